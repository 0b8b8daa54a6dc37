// The modem dialog: the modem port (a device path in the UNIX form, a COM
// index otherwise) and the four dial strings.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
// modem_port_b is the button that opens the COM list.
#define ZL_MODEM_WIDGETS(W, A)                                                                 \
    W(modem_port_e_create_cb, modem_port_e) W(modem_port_shell_create_cb, modem_port_shell)    \
    W(modem_port_b_create_cb, modem_port_b)                                                    \
    W(mpower_failure_e_create_cb, mpower_failure_e)                                            \
    W(mpower_restored_e_create_cb, mpower_restored_e)                                          \
    W(mbattery_low_e_create_cb, mbattery_low_e) W(mshutdown_e_create_cb, mshutdown_e)

ZL_DECLARE_WIDGETS(ZL_MODEM_WIDGETS)

// The COM list's selection box (stored by its hand-written creation callback).
extern Widget modem_port_list;
// Entry i stands for COM index i.
extern const char* const modemportType[4];


void set_modem_shell_cb(Widget widget, XtPointer client, XtPointer call);
void modem_default_cb(Widget widget, XtPointer client, XtPointer call);
void modem_ok_cb(Widget widget, XtPointer client, XtPointer call);
void popup_modem_port_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_modem_port_shell_cb(Widget widget, XtPointer client, XtPointer call);
void modem_port_list_create_cb(Widget widget, XtPointer client, XtPointer call);
