// The e-mail dialog: the mail switch and the address the notices go to.
#pragma once

#include <string>
#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_EMAIL_WIDGETS(W, A) W(enable_email_create_cb, enable_email) W(to_email_e_create_cb, to_email_e)

ZL_DECLARE_WIDGETS(ZL_EMAIL_WIDGETS)

constexpr const char* EMAIL_NOT_PLAIN_TEXT =
    "The e-mail address must be a plain address: no blanks, and not starting with - | / + ~";
constexpr const char* EMAIL_MISSING_TEXT = "Enter the e-mail address the notices go to";

// The address mail(1) may be given: no leading '-', '|', '/', '+' or '~',

void set_email_shell_cb(Widget widget, XtPointer client, XtPointer call);
void switch_email_cb(Widget widget, XtPointer client, XtPointer call);
void email_ok_cb(Widget widget, XtPointer client, XtPointer call);
