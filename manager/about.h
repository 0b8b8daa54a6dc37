// The about box: the product line and the maker's line.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
// Both labels' creation callbacks also set their text (below, by hand).
#define ZL_ABOUT_WIDGETS(W, A)

ZL_DECLARE_WIDGETS(ZL_ABOUT_WIDGETS)

constexpr const char* ABOUT_PRODUCT_LINE = "KWEN-ZOLT+ v4.0 Manager";
constexpr const char* ABOUT_MAKER_LINE = "Made by the KWEN-ZOLT+ developers";

extern Widget about_string_1, about_string_3;
void about_string_1_create_cb(Widget widget, XtPointer client, XtPointer call);
void about_string_3_create_cb(Widget widget, XtPointer client, XtPointer call);

// Opener (client data: the dialog); the generic close closes it.
void about_shell_cb(Widget widget, XtPointer client, XtPointer call);
