// The test schedule editor and test now.
#pragma once

#include <X11/Intrinsic.h>

#include "create.h"

// The dialog's widgets: W(create callback, global), A(create callback, global, count).
#define ZL_DO_TEST_WIDGETS(W, A)                                                            \
    W(sch_test_type_e_create_cb, sch_test_type_e)                                          \
    W(sch_test_type_shell_create_cb, sch_test_type_shell)                                  \
    W(sch_test_day_e_create_cb, sch_test_day_e)                                            \
    W(sch_test_day_shell_create_cb, sch_test_day_shell)                                    \
    W(sch_test_date_e_create_cb, sch_test_date_e) W(sch_test_date_s_create_cb, sch_test_date_s) \
    W(sch_test_time_e_create_cb, sch_test_time_e) W(sch_test_time_s_create_cb, sch_test_time_s) \
    W(sch_test_freq_e_create_cb, sch_test_freq_e)                                          \
    W(sch_test_freq_shell_create_cb, sch_test_freq_shell)                                  \
    W(sch_test_list_create_cb, sch_test_list)

ZL_DECLARE_WIDGETS(ZL_DO_TEST_WIDGETS)

// The choice lists (selection boxes); their create callbacks also bind the
// boxes' OK and Cancel.
extern Widget sch_test_type_list, sch_test_day_list, sch_test_freq_list;
void sch_test_type_list_create_cb(Widget widget, XtPointer client, XtPointer call);
void sch_test_day_list_create_cb(Widget widget, XtPointer client, XtPointer call);
void sch_test_freq_list_create_cb(Widget widget, XtPointer client, XtPointer call);

// Opener (client data: the dialog), choice pop-ups and their OK/Cancel.
void popup_test_shell_cb(Widget widget, XtPointer client, XtPointer call);
void popup_sch_test_type_shell_cb(Widget widget, XtPointer client, XtPointer call);
void popup_sch_test_day_shell_cb(Widget widget, XtPointer client, XtPointer call);
void popup_sch_test_freq_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_sch_test_type_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_sch_test_day_shell_cb(Widget widget, XtPointer client, XtPointer call);
void unmap_sch_test_freq_shell_cb(Widget widget, XtPointer client, XtPointer call);
// Date and weekday fields changed; the steppers.
void sch_test_date_e_work_cb(Widget widget, XtPointer client, XtPointer call);
void sch_test_day_e_work_cb(Widget widget, XtPointer client, XtPointer call);
void sch_test_date_s_cb(Widget widget, XtPointer client, XtPointer call);
void sch_test_time_s_cb(Widget widget, XtPointer client, XtPointer call);
// The list buttons (client data: int 0 add, 1 delete, 2 replace, 3 clear) and OK.
void active_sch_test(Widget widget, XtPointer client, XtPointer call);
void sch_test_ok_cb(Widget widget, XtPointer client, XtPointer call);

// One schedule line into row i of the test table: 0, or -1 (row unchanged)
// when i is outside the table or the line does not read back.
int StoreSchTest(int i, const char* line);

// Test now: refused with a warning while communication is lost (-1);
// otherwise upsTestId 3 is sent (0).
int TestNowChecked();
void test_now_cb(Widget widget, XtPointer client, XtPointer call);
