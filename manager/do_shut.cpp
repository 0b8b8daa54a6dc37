/*
 * Connects the off/on schedule dialog and the immediate shutdown buttons to the code that does the
 * work. The schedule callbacks hold almost no logic: they pass one constant editor description, or
 * one of three choice popup descriptions, to shared Schedule and ChoicePopup routines. Immediate
 * shutdown goes through ShutdownRefused first and ends in ShutdownWithType, which fills the shared
 * UPS buffer before calling ShutdownNow. Widget globals are filled by create callbacks or by the
 * opening callback, and Forget clears them together. The callback table at the end ties these
 * functions to their names.
 */
#include "do_shut.h"

#include <unistd.h>
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "errorlog.h"
#include "kwenview.h"
#include "sched_edit.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_DO_SHUT_WIDGETS)
Widget sch_shutdown_type_list = nullptr;
Widget sch_shutdown_day_list = nullptr;
Widget sch_shutdown_freq_list = nullptr;
Widget sch_shutdown_shell = nullptr;
Widget shutdown_now_shell = nullptr;

namespace {

constexpr uint32_t kShutdownSignalEnabled = 1u << 2;  // bit 2 of nSignalSettings

// Holds the addresses of the widget globals, not their values, because the widgets do not exist
// yet when this constant is built. The order of the entries must match the fields of
// ScheduleEditor; several neighbours share a type, so a swap would still compile.
const ScheduleEditor kEditor{ScheduleSide::OnOff,  &sch_shutdown_type_e,  &sch_shutdown_day_e,
                             &sch_shutdown_date_e, &sch_shutdown_date_s,  &sch_shutdown_time_e,
                             &sch_shutdown_time_s, &sch_shutdown_freq_e,  &sch_shutdown_list,
                             GetScheduleOnOff,     AddScheduleOnOff};
// Each popup description ties together a shell, its selection list and the entry field it belongs
// to, again by address so that later widget creation is seen.
const ChoicePopup kType{&sch_shutdown_type_shell, &sch_shutdown_type_list, &sch_shutdown_type_e};
const ChoicePopup kDay{&sch_shutdown_day_shell, &sch_shutdown_day_list, &sch_shutdown_day_e};
const ChoicePopup kFreq{&sch_shutdown_freq_shell, &sch_shutdown_freq_list, &sch_shutdown_freq_e};

void SetButtonLabel(Widget box, unsigned char child, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    // Motif copies the compound string into the label, so the local one can and must be freed
    // afterwards.
    XtVaSetValues(XmMessageBoxGetChild(box, child), XmNlabelString, s, nullptr);
    XmStringFree(s);
}

}  // namespace

// Remembers the list and binds its buttons to the matching unmap callback, so the popup's closing
// path is set up as soon as the widget exists.
void sch_shutdown_type_list_cr_cb(Widget w, XtPointer, XtPointer) {
    sch_shutdown_type_list = w;
    ChoicePopupBind(w, unmap_sch_shutdown_type_sh_cb);
}
void sch_shutdown_day_list_create_cb(Widget w, XtPointer, XtPointer) {
    sch_shutdown_day_list = w;
    ChoicePopupBind(w, unmap_sch_shutdown_day_shell_cb);
}
void sch_shutdown_freq_list_cr_cb(Widget w, XtPointer, XtPointer) {
    sch_shutdown_freq_list = w;
    ChoicePopupBind(w, unmap_sch_shutdown_freq_sh_cb);
}

void popup_shutdown_shell_cb(Widget, XtPointer client, XtPointer) {
    // Client data is the dialog itself. It is stored before the editor opens because
    // shutdown_now_cb later uses it to choose a parent.
    sch_shutdown_shell = static_cast<Widget>(client);
    ScheduleOpen(kEditor, sch_shutdown_shell);
}
void popup_sch_shutdown_type_sh_cb(Widget, XtPointer, XtPointer) { ChoicePopupOpen(kType); }
void popup_sch_shutdown_day_shell_cb(Widget, XtPointer, XtPointer) { ChoicePopupOpen(kDay); }
void popup_sch_shutdown_freq_sh_cb(Widget, XtPointer, XtPointer) { ChoicePopupOpen(kFreq); }
// The call data is passed on because Motif puts the reason for the callback and the selected text
// there, and the close routine has no other source for them.
void unmap_sch_shutdown_type_sh_cb(Widget, XtPointer, XtPointer call) { ChoicePopupClose(kType, call); }
void unmap_sch_shutdown_day_shell_cb(Widget, XtPointer, XtPointer call) { ChoicePopupClose(kDay, call); }
void unmap_sch_shutdown_freq_sh_cb(Widget, XtPointer, XtPointer call) { ChoicePopupClose(kFreq, call); }

void sch_shutdown_date_e_work_cb(Widget, XtPointer, XtPointer) { ScheduleDateChanged(kEditor); }
void sch_shutdown_day_e_work_cb(Widget, XtPointer, XtPointer) { ScheduleDayChanged(kEditor); }
void sch_shutdown_date_s_cb(Widget, XtPointer, XtPointer) { ScheduleDateStep(kEditor); }
void sch_shutdown_time_s_cb(Widget, XtPointer, XtPointer) { ScheduleTimeStep(kEditor); }

void active_sch_shutdown(Widget, XtPointer client, XtPointer) {
    // Client data must point to an int naming the button; a null pointer is ignored.
    if (client) ScheduleListButton(kEditor, *static_cast<int*>(client));
}
void sch_shutdown_ok_cb(Widget, XtPointer client, XtPointer) { ScheduleOk(kEditor, static_cast<Widget>(client)); }

int StoreSchOnOff(int i, const char* line) {
    // Valid rows run from 0 to MAX_SCHEDULE_ONOFF - 1. The buffer test must come first, since the
    // date format used for parsing is read from it.
    if (!lpUpsBuffer || !line || i < 0 || i >= MAX_SCHEDULE_ONOFF) return -1;
    // Parsing goes into a local entry, and the table is written only after success, so a faulty
    // line cannot leave a half-filled row.
    ScheduleEntry e;
    if (ParseScheduleLine(ScheduleSide::OnOff, line, lpUpsBuffer->nDateFormat, &e) != LineFault::NoFault) return -1;
    lpUpsBuffer->ScheduleOnOffTable[i] = e;
    return 0;
}

// ---- Shutdown now ----

int ShutdownRefused(const char* lostText) {
    // Without a UPS buffer the refusal is silent; the two refusals below show a warning. The root
    // test precedes the communication test, so a user who fails both sees only the login message.
    if (!lpUpsBuffer) return -1;
    // The real user, whatever platform the record names.
    if (getuid() != 0) {
        popup_warning_message("You must login as root.\n");
        return -1;
    }
    if (lpUpsBuffer->vekUpsAlarmDescr & ALARM_COMM_LOST) {
        popup_warning_message(lostText);
        return -1;
    }
    return 0;
}

int ShutdownWithType(int shutdownType) {
    // The signal bit is tested before anything is written, so a disabled signal leaves the stored
    // type and delay untouched.
    if (!lpUpsBuffer || !(lpUpsBuffer->nSignalSettings & kShutdownSignalEnabled)) return -1;
    // Type and delay must be in the buffer before ShutdownNow, which takes no arguments.
    lpUpsBuffer->upsShutdownType = shutdownType;
    lpUpsBuffer->upsShutdownAfterDelay = 0;
    ShutdownNow();
    return 0;
}

void shutdown_now_wmz_cb(Widget parent) {
    if (!parent) {
        WriteErrorLog("do_shut", "Null point!!\n");
        return;
    }
    if (ShutdownRefused("Communication is lost now.\nCan not shutdown the UPS.") != 0) return;
    if (shutdown_now_shell) {
        // XmCreateWarningDialog puts the box inside a dialog shell of its own, so that shell is
        // destroyed along with the box. If the parent is some other widget, only the box goes,
        // which spares the parent.
        Widget old = XtParent(shutdown_now_shell);
        XtDestroyWidget(old && XmIsDialogShell(old) ? old : shutdown_now_shell);
        shutdown_now_shell = nullptr;
    }
    Arg args[2];
    XtSetArg(args[0], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    XtSetArg(args[1], XmNdefaultButtonType, XmDIALOG_CANCEL_BUTTON);
    Widget box = XmCreateWarningDialog(parent, const_cast<char*>("Shutdown"), args, 2);
    shutdown_now_shell = box;
    XmString message = XmStringCreateLocalized(
        const_cast<char*>("Do you really want to shut down the output of the UPS or the entire UPS system?"));
    XmString title = XmStringCreateLocalized(const_cast<char*>("KWEN-ZOLT+ Shutdown"));
    XtVaSetValues(box, XmNmessageString, message, XmNdialogTitle, title, nullptr);
    XmStringFree(message);
    XmStringFree(title);
    // The stock buttons take on new meanings: OK is system shutdown, Cancel is output shutdown,
    // and Help is the one that backs out. The callbacks below follow the same mapping, so labels
    // and callbacks must change together.
    SetButtonLabel(box, XmDIALOG_OK_BUTTON, "System Shutdown");
    SetButtonLabel(box, XmDIALOG_CANCEL_BUTTON, "Output Shutdown");
    SetButtonLabel(box, XmDIALOG_HELP_BUTTON, "Cancel");
    XtAddCallback(box, XmNokCallback, system_shutdown_cb, nullptr);
    XtAddCallback(box, XmNcancelCallback, output_shutdown_cb, nullptr);
    XtAddCallback(box, XmNhelpCallback, cancel_shutdown_now_cb, nullptr);
    XtManageChild(box);
    XtPopup(XtParent(box), XtGrabNone);
}

void shutdown_now_cb(Widget, XtPointer, XtPointer) {
    // Over the off/on dialog while it is open; from the menu over the main window.
    Widget parent = sch_shutdown_shell && XtIsManaged(sch_shutdown_shell) ? sch_shutdown_shell : app_main;
    shutdown_now_wmz_cb(parent);
}

void system_shutdown_cb(Widget, XtPointer, XtPointer) {
    // The box is only hidden here. Its pointer stays set, and the next opening destroys the old
    // box before making a new one.
    if (shutdown_now_shell) XtUnmanageChild(shutdown_now_shell);
    ShutdownWithType(2);
}
void output_shutdown_cb(Widget, XtPointer, XtPointer) {
    if (shutdown_now_shell) XtUnmanageChild(shutdown_now_shell);
    ShutdownWithType(1);
}
void cancel_shutdown_now_cb(Widget, XtPointer, XtPointer) {
    if (shutdown_now_shell) XtUnmanageChild(shutdown_now_shell);
}

void shutdown_cb(Widget, XtPointer client, XtPointer) {
    const int which = client ? *static_cast<int*>(client) : 0;
    // A null client gives 0, which is rejected here like every value other than 1 and 2. Testing
    // the signal bit this early means a disabled signal neither warns nor greys out the buttons.
    if ((which != 1 && which != 2) || !lpUpsBuffer || !(lpUpsBuffer->nSignalSettings & kShutdownSignalEnabled))
        return;
    if (ShutdownRefused("Communication is lost now.\nCan not shutdown the UPS.") != 0) return;
    // Once only in a run: the buttons stay insensitive.
    for (Widget b : {system_shutdown_b, output_shutdown_b})
        if (b) XtSetSensitive(b, False);
    // The button numbers run opposite to the shutdown types: client value 1 becomes type 2
    // (system), and 2 becomes type 1 (output).
    ShutdownWithType(which == 1 ? 2 : 1);
}

namespace {
// Resets pointers and the two schedule counters without destroying any widget.
void Forget() {
    ZL_FORGET_WIDGETS(ZL_DO_SHUT_WIDGETS)
    sch_shutdown_type_list = sch_shutdown_day_list = sch_shutdown_freq_list = nullptr;
    sch_shutdown_shell = shutdown_now_shell = nullptr;
    wmz_date = wmz_day = 0;
}
// Each entry pairs a name with a function address, so a callback that is to be found by name needs
// its line here.
const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_DO_SHUT_WIDGETS)
    ZL_CALLBACK(sch_shutdown_type_list_cr_cb),
    ZL_CALLBACK(sch_shutdown_day_list_create_cb),
    ZL_CALLBACK(sch_shutdown_freq_list_cr_cb),
    ZL_CALLBACK(popup_shutdown_shell_cb),
    ZL_CALLBACK(popup_sch_shutdown_type_sh_cb),
    ZL_CALLBACK(popup_sch_shutdown_day_shell_cb),
    ZL_CALLBACK(popup_sch_shutdown_freq_sh_cb),
    ZL_CALLBACK(unmap_sch_shutdown_type_sh_cb),
    ZL_CALLBACK(unmap_sch_shutdown_day_shell_cb),
    ZL_CALLBACK(unmap_sch_shutdown_freq_sh_cb),
    ZL_CALLBACK(sch_shutdown_date_e_work_cb),
    ZL_CALLBACK(sch_shutdown_day_e_work_cb),
    ZL_CALLBACK(sch_shutdown_date_s_cb),
    ZL_CALLBACK(sch_shutdown_time_s_cb),
    ZL_CALLBACK(active_sch_shutdown),
    ZL_CALLBACK(sch_shutdown_ok_cb),
    ZL_CALLBACK(shutdown_now_cb),
    ZL_CALLBACK(system_shutdown_cb),
    ZL_CALLBACK(output_shutdown_cb),
    ZL_CALLBACK(cancel_shutdown_now_cb),
    ZL_CALLBACK(shutdown_cb),
};
}  // namespace

const CallbackList do_shut_callbacks = MakeCallbackList("do_shut", kCallbacks, Forget);
