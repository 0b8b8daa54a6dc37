// The pop-up text dialog: the five notice templates (#HOST# and #TIME# are
// kept as typed; the monitor fills them in).
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_MESSAGE_WIDGETS(W, A)                                                     \
    W(power_failure_e_create_cb, power_failure_e) W(alarm_e_create_cb, alarm_e)      \
    W(power_restored_e_create_cb, power_restored_e)                                  \
    W(battery_low_e_create_cb, battery_low_e) W(shutdown_e_create_cb, shutdown_e)

ZL_DECLARE_WIDGETS(ZL_MESSAGE_WIDGETS)


// Opener (client data: the dialog), Default and OK (client data: the dialog).
void set_message_shell_create_cb(Widget widget, XtPointer client, XtPointer call);
void message_default_cb(Widget widget, XtPointer client, XtPointer call);
void message_ok_cb(Widget widget, XtPointer client, XtPointer call);
