#include "message.h"

#include "access.h"
#include "callback.h"
#include "settings.h"

ZL_DEFINE_WIDGETS(ZL_MESSAGE_WIDGETS)

namespace {

const TextRow kTemplates[] = {
    {&power_failure_e, ZL_TEXT_FIELD(vekPowerFailureMessage), MESSAGE_LONGEST, "The power failure text",
     "Power failed, HOST #HOST# will be down in #TIME# min!"},
    {&alarm_e, ZL_TEXT_FIELD(vekAlarmMessage), MESSAGE_LONGEST, "The alarm text",
     "ALARM, HOST #HOST# will be down in #TIME# min!"},
    {&power_restored_e, ZL_TEXT_FIELD(vekPowerRestoreMessage), MESSAGE_LONGEST, "The power restored text",
     "Power restored, HOST #HOST# is on commercial power."},
    {&battery_low_e, ZL_TEXT_FIELD(vekBatteryLowMessage), MESSAGE_LONGEST, "The battery low text",
     "Battery low, HOST #HOST# is being shut down now!"},
    {&shutdown_e, ZL_TEXT_FIELD(vekShutdownMessage), MESSAGE_LONGEST, "The shutdown text",
     "HOST #HOST# is being shut down."},
};
constexpr int kRows = static_cast<int>(sizeof kTemplates / sizeof kTemplates[0]);

}  // namespace

void set_message_shell_create_cb(Widget, XtPointer client, XtPointer) {
    if (client) XtManageChild(static_cast<Widget>(client));
    TimerCanRun = 2;
    GetMessageSettingsData();
    if (lpUpsBuffer) ShowTextRows(kTemplates, kRows, *lpUpsBuffer);
}

void message_default_cb(Widget, XtPointer, XtPointer) { DefaultTextRows(kTemplates, kRows); }

void message_ok_cb(Widget, XtPointer client, XtPointer) {
    if (!lpUpsBuffer || !CheckTextRows(kTemplates, kRows)) return;
    StoreTextRows(kTemplates, kRows, lpUpsBuffer);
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
