// The identification dialog: the UPS name and the attached-devices text.
#pragma once

#include <string>
#include <X11/Intrinsic.h>

#include "create.h"
#include "upsbuffer.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_IDENTIFY_WIDGETS(W, A) \
    W(identify_shell_create_cb, identify_shell) W(id_name_e_create_cb, id_name_e) W(attached_e_create_cb, attached_e)

ZL_DECLARE_WIDGETS(ZL_IDENTIFY_WIDGETS)

// The record's texts into the entries.
void FillIdentifyDialog(const UpsBuffer& record);
// Both entries checked (at most 63 characters, no control characters) and
// stored; 0, or -1 with the warning and nothing stored.
int StoreIdentifyDialog(UpsBuffer* record, std::string* warning);

void identify_shell_cb(Widget widget, XtPointer client, XtPointer call);
void identify_ok_cb(Widget widget, XtPointer client, XtPointer call);
