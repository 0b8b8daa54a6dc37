/*
 * Runs the e-mail dialog: opening it loads the stored settings into the widgets, and OK checks the
 * entries, writes them to lpUpsBuffer and passes them on. The switch also decides whether the
 * address field can be edited.
 */
#include "email.h"

#include "files.h"

#include <cctype>
#include <cstring>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "settings.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_EMAIL_WIDGETS)

namespace {
const FieldBinding kAddress[] = {ZL_FIELD_TEXT(to_email_e, vekEMailAddress, "", "E-mail address")};

bool SwitchOn() { return ToggleSet(enable_email); }
}  // namespace

void set_email_shell_cb(Widget, XtPointer client, XtPointer) {
    TimerCanRun = 2;
    if (client) XtManageChild(static_cast<Widget>(client));
    GetEmailSettingsData();
    if (!lpUpsBuffer) return;
    FillFields(kAddress, *lpUpsBuffer);
    SetToggle(enable_email, lpUpsBuffer->vekEnableEMail != 0, true);
    // SwitchOn reads the toggle widget, so this has to follow SetToggle.
    if (to_email_e) XtSetSensitive(to_email_e, SwitchOn() ? True : False);
}

void switch_email_cb(Widget, XtPointer, XtPointer) {
    if (to_email_e) XtSetSensitive(to_email_e, SwitchOn() ? True : False);
}

void email_ok_cb(Widget, XtPointer client, XtPointer) {
    if (!lpUpsBuffer) return;
    std::string warning;
    // All checks come before the first store, so a refused entry leaves the buffer unchanged and
    // the dialog open.
    if (CheckFields(kAddress, &warning) != 0) {
        popup_warning_message(warning.c_str());
        return;
    }
    // The address becomes an argument of mail(1): only a plain one is taken.
    const std::string address = GetTextString(to_email_e);
    if (SwitchOn() && address.empty()) {
        popup_warning_message(EMAIL_MISSING_TEXT);
        return;
    }
    // Checked even with the switch off, because the address is stored either way; an empty one
    // passes only while mail is off.
    if (!address.empty() && !PlainMailAddress(address.c_str())) {
        popup_warning_message(EMAIL_NOT_PLAIN_TEXT);
        return;
    }
    lpUpsBuffer->vekEnableEMail = SwitchOn() ? 1 : 0;
    StoreFields(kAddress, lpUpsBuffer);
    SetEmailSettingsData();
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = 0;
}

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_EMAIL_WIDGETS) }

const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_EMAIL_WIDGETS)
    ZL_CALLBACK(set_email_shell_cb),
    ZL_CALLBACK(switch_email_cb),
    ZL_CALLBACK(email_ok_cb),
};
}  // namespace

const CallbackList email_callbacks = MakeCallbackList("email", kCallbacks, Forget);
