/*
 * Wires the dialog that edits scheduled UPS tests to the schedule editor routines, and starts a
 * test on demand. The callbacks carry almost no logic: they pass kEditor, or one of the three
 * pop-up records, to the Schedule and ChoicePopup functions, which work on this dialog's widgets
 * through the addresses stored there. StoreSchTest and TestNowChecked act on lpUpsBuffer directly
 * and return -1 without it. The table at the end registers the widget globals and callbacks by
 * name.
 */
#include "do_test.h"

#include <string>

#include "access.h"
#include "callback.h"
#include "sched_edit.h"
#include "util.h"

// The three choice lists are defined by hand because their create callbacks also bind the box, so
// they are not in the widget macro.
ZL_DEFINE_WIDGETS(ZL_DO_TEST_WIDGETS)
Widget sch_test_type_list = nullptr;
Widget sch_test_day_list = nullptr;
Widget sch_test_freq_list = nullptr;

namespace {

// Holds the addresses of the widget globals, not their values: the widgets do not exist yet when
// this constant is initialised, and the create callbacks fill them in later.
const ScheduleEditor kEditor{ScheduleSide::Test, &sch_test_type_e,  &sch_test_day_e,
                             &sch_test_date_e,   &sch_test_date_s,  &sch_test_time_e,
                             &sch_test_time_s,   &sch_test_freq_e,  &sch_test_list,
                             GetScheduleTest,    AddScheduleTest};
const ChoicePopup kType{&sch_test_type_shell, &sch_test_type_list, &sch_test_type_e};
const ChoicePopup kDay{&sch_test_day_shell, &sch_test_day_list, &sch_test_day_e};
const ChoicePopup kFreq{&sch_test_freq_shell, &sch_test_freq_list, &sch_test_freq_e};

}  // namespace

void sch_test_type_list_create_cb(Widget w, XtPointer, XtPointer) {
    sch_test_type_list = w;
    ChoicePopupBind(w, unmap_sch_test_type_shell_cb);
}
void sch_test_day_list_create_cb(Widget w, XtPointer, XtPointer) {
    sch_test_day_list = w;
    ChoicePopupBind(w, unmap_sch_test_day_shell_cb);
}
void sch_test_freq_list_create_cb(Widget w, XtPointer, XtPointer) {
    sch_test_freq_list = w;
    ChoicePopupBind(w, unmap_sch_test_freq_shell_cb);
}

void popup_test_shell_cb(Widget, XtPointer client, XtPointer) { ScheduleOpen(kEditor, static_cast<Widget>(client)); }
void popup_sch_test_type_shell_cb(Widget, XtPointer, XtPointer) { ChoicePopupOpen(kType); }
void popup_sch_test_day_shell_cb(Widget, XtPointer, XtPointer) { ChoicePopupOpen(kDay); }
void popup_sch_test_freq_shell_cb(Widget, XtPointer, XtPointer) { ChoicePopupOpen(kFreq); }
void unmap_sch_test_type_shell_cb(Widget, XtPointer, XtPointer call) { ChoicePopupClose(kType, call); }
void unmap_sch_test_day_shell_cb(Widget, XtPointer, XtPointer call) { ChoicePopupClose(kDay, call); }
void unmap_sch_test_freq_shell_cb(Widget, XtPointer, XtPointer call) { ChoicePopupClose(kFreq, call); }

void sch_test_date_e_work_cb(Widget, XtPointer, XtPointer) { ScheduleDateChanged(kEditor); }
void sch_test_day_e_work_cb(Widget, XtPointer, XtPointer) { ScheduleDayChanged(kEditor); }
void sch_test_date_s_cb(Widget, XtPointer, XtPointer) { ScheduleDateStep(kEditor); }
void sch_test_time_s_cb(Widget, XtPointer, XtPointer) { ScheduleTimeStep(kEditor); }

void active_sch_test(Widget, XtPointer client, XtPointer) {
    // The client data points to an int rather than carrying the number in the pointer itself; null
    // is ignored.
    if (client) ScheduleListButton(kEditor, *static_cast<int*>(client));
}
void sch_test_ok_cb(Widget, XtPointer client, XtPointer) { ScheduleOk(kEditor, static_cast<Widget>(client)); }

int StoreSchTest(int i, const char* line) {
    if (!lpUpsBuffer || !line || i < 0 || i >= MAX_SCHEDULE_TEST) return -1;
    // Parsing goes into a local entry, so a line that fails halfway cannot leave a mixed row in
    // the table.
    ScheduleEntry e;
    if (ParseScheduleLine(ScheduleSide::Test, line, lpUpsBuffer->nDateFormat, &e) != LineFault::NoFault) return -1;
    lpUpsBuffer->ScheduleTestTable[i] = e;
    return 0;
}

int TestNowChecked() {
    if (!lpUpsBuffer) return -1;
    if (lpUpsBuffer->vekUpsAlarmDescr & ALARM_COMM_LOST) {
        popup_warning_message("Communication is lost now.\nCan not test the UPS.");
        return -1;
    }
    // TestNow takes no argument, so the test id has to be in the buffer before the call.
    lpUpsBuffer->upsTestId = 3;  // the general system test
    TestNow();
    return 0;
}
void test_now_cb(Widget, XtPointer, XtPointer) { TestNowChecked(); }

namespace {
// The macro clears only the widgets it lists; the three choice lists need their own line.
void Forget() {
    ZL_FORGET_WIDGETS(ZL_DO_TEST_WIDGETS)
    sch_test_type_list = sch_test_day_list = sch_test_freq_list = nullptr;
    wmz_date = wmz_day = 0;
}
// Mrm finds callbacks by registered name, so a callback added to the dialog needs an entry here as
// well.
const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_DO_TEST_WIDGETS)
    ZL_CALLBACK(sch_test_type_list_create_cb),
    ZL_CALLBACK(sch_test_day_list_create_cb),
    ZL_CALLBACK(sch_test_freq_list_create_cb),
    ZL_CALLBACK(popup_test_shell_cb),
    ZL_CALLBACK(popup_sch_test_type_shell_cb),
    ZL_CALLBACK(popup_sch_test_day_shell_cb),
    ZL_CALLBACK(popup_sch_test_freq_shell_cb),
    ZL_CALLBACK(unmap_sch_test_type_shell_cb),
    ZL_CALLBACK(unmap_sch_test_day_shell_cb),
    ZL_CALLBACK(unmap_sch_test_freq_shell_cb),
    ZL_CALLBACK(sch_test_date_e_work_cb),
    ZL_CALLBACK(sch_test_day_e_work_cb),
    ZL_CALLBACK(sch_test_date_s_cb),
    ZL_CALLBACK(sch_test_time_s_cb),
    ZL_CALLBACK(active_sch_test),
    ZL_CALLBACK(sch_test_ok_cb),
    ZL_CALLBACK(test_now_cb),
};
}  // namespace

const CallbackList do_test_callbacks = MakeCallbackList("do_test", kCallbacks, Forget);
