/*
 * Handles the dialog that edits the notice templates. One table ties each widget to a record
 * member, a default text and a label, and the opener, Default and OK handlers all pass it to
 * shared field helpers. Opening sets TimerCanRun to 2, and an accepted OK sets it back to 0.
 */
#include "message.h"

#include <string>

#include "access.h"
#include "callback.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_MESSAGE_WIDGETS)

namespace {

const FieldBinding kTemplates[] = {
    ZL_FIELD_TEXT(power_failure_e, vekPowerFailureMessage, "Power failed, HOST #HOST# will be down in #TIME# min!",
                  "Power failure text"),
    ZL_FIELD_TEXT(alarm_e, vekAlarmMessage, "ALARM, HOST #HOST# will be down in #TIME# min!", "Alarm text"),
    ZL_FIELD_TEXT(power_restored_e, vekPowerRestoreMessage, "Power restored, HOST #HOST# is on commercial power.",
                  "Power restored text"),
    ZL_FIELD_TEXT(battery_low_e, vekBatteryLowMessage, "Battery low, HOST #HOST# is being shut down now!",
                  "Battery low text"),
    ZL_FIELD_TEXT(shutdown_e, vekShutdownMessage, "HOST #HOST# is being shut down.", "Shutdown text"),
};

}  // namespace

void set_message_shell_create_cb(Widget, XtPointer client, XtPointer) {
    if (client) XtManageChild(static_cast<Widget>(client));
    TimerCanRun = 2;
    GetMessageSettingsData();
    // The settings are requested before the fields are filled from the record; with no record the
    // fields stay as they are.
    if (lpUpsBuffer) FillFields(kTemplates, *lpUpsBuffer);
}

void message_default_cb(Widget, XtPointer, XtPointer) { DefaultFields(kTemplates); }

void message_ok_cb(Widget, XtPointer client, XtPointer) {
    if (!lpUpsBuffer) return;
    std::string warning;
    // A failed check leaves the dialog open and the record untouched.
    if (CheckFields(kTemplates, &warning) != 0) {
        popup_warning_message(warning.c_str());
        return;
    }
    StoreFields(kTemplates, lpUpsBuffer);
    // Takes no arguments, so the record must already hold the new texts.
    SetMessageSettingsData();
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = 0;
}

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_MESSAGE_WIDGETS) }

const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_MESSAGE_WIDGETS)
    ZL_CALLBACK(set_message_shell_create_cb),
    ZL_CALLBACK(message_default_cb),
    ZL_CALLBACK(message_ok_cb),
};
}  // namespace

const CallbackList message_callbacks = MakeCallbackList("message", kCallbacks, Forget);
