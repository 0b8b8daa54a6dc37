// The off/on schedule editor, shutdown now with its confirmation box, and
// the second pair of shutdown buttons.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_DO_SHUT_WIDGETS(W, A)                                                                     \
    W(sch_shutdown_type_e_create_cb, sch_shutdown_type_e)                                           \
    W(sch_shutdown_type_shell_cr_cb, sch_shutdown_type_shell)                                       \
    W(sch_shutdown_day_e_create_cb, sch_shutdown_day_e)                                             \
    W(sch_shutdown_day_shell_cr_cb, sch_shutdown_day_shell)                                         \
    W(sch_shutdown_date_e_create_cb, sch_shutdown_date_e)                                           \
    W(sch_shutdown_date_s_create_cb, sch_shutdown_date_s)                                           \
    W(sch_shutdown_time_e_create_cb, sch_shutdown_time_e)                                           \
    W(sch_shutdown_time_s_create_cb, sch_shutdown_time_s)                                           \
    W(sch_shutdown_freq_e_create_cb, sch_shutdown_freq_e)                                           \
    W(sch_shutdown_freq_shell_cr_cb, sch_shutdown_freq_shell)                                       \
    W(sch_shutdown_list_create_cb, sch_shutdown_list)                                               \
    W(system_shutdown_b_create_cb, system_shutdown_b) W(output_shutdown_b_create_cb, output_shutdown_b)

ZL_DECLARE_WIDGETS(ZL_DO_SHUT_WIDGETS)

// The choice lists (selection boxes); their create callbacks also bind the
// boxes' OK and Cancel.
extern Widget sch_shutdown_type_list, sch_shutdown_day_list, sch_shutdown_freq_list;
void sch_shutdown_type_list_cr_cb(Widget widget, XtPointer client, XtPointer call);
void sch_shutdown_day_list_create_cb(Widget widget, XtPointer client, XtPointer call);
void sch_shutdown_freq_list_cr_cb(Widget widget, XtPointer client, XtPointer call);

// The off/on dialog, kept by its opener; the confirmation box, made anew on
// every use.
extern Widget sch_shutdown_shell;
extern Widget shutdown_now_shell;

void popup_shutdown_shell_cb(Widget widget, XtPointer client, XtPointer call);
void popup_sch_shutdown_type_sh_cb(Widget widget, XtPointer client, XtPointer call);
void popup_sch_shutdown_day_shell_cb(Widget widget, XtPointer client, XtPointer call);
void popup_sch_shutdown_freq_sh_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_sch_shutdown_type_sh_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_sch_shutdown_day_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_sch_shutdown_freq_sh_cb(Widget widget, XtPointer client, XtPointer call);
void sch_shutdown_date_e_work_cb(Widget widget, XtPointer client, XtPointer call);
void sch_shutdown_day_e_work_cb(Widget widget, XtPointer client, XtPointer call);
void sch_shutdown_date_s_cb(Widget widget, XtPointer client, XtPointer call);
void sch_shutdown_time_s_cb(Widget widget, XtPointer client, XtPointer call);
void active_sch_shutdown(Widget widget, XtPointer client, XtPointer call);
void sch_shutdown_ok_cb(Widget widget, XtPointer client, XtPointer call);

// One schedule line into row i of the off/on table: 0, or -1 (row unchanged).
int StoreSchOnOff(int i, const char* line);

// Who may switch the UPS off now: the real user must be root and the UPS
// must be heard. 0, or -1 after the warning (lostText while communication
// is lost).
int ShutdownRefused(const char* lostText);
// Shutdown now over a parent (the off/on dialog while it is open, else the
// main window; the outlet dialog gives its own): the checks, then the
// System/Output confirmation box.
void shutdown_now_wmz_cb(Widget parent);
void shutdown_now_cb(Widget widget, XtPointer client, XtPointer call);
void system_shutdown_cb(Widget widget, XtPointer client, XtPointer call);
void output_shutdown_cb(Widget widget, XtPointer client, XtPointer call);
void cancel_shutdown_now_cb(Widget widget, XtPointer client, XtPointer call);
// The second pair (client data: int 1 system, 2 output), with the same checks.
void shutdown_cb(Widget widget, XtPointer client, XtPointer call);
// Shutdown type 2 (system) or 1 (output) with no delay, sent when the UPS
// shutdown signal is enabled (bit 2 of nSignalSettings): 0, or -1 silently.
int ShutdownWithType(int shutdownType);
