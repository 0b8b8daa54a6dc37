#include "identify.h"

#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_IDENTIFY_WIDGETS)

namespace {

// One row per field: the dialog's fill and OK are one call each.
const FieldBinding kFields[] = {
    ZL_FIELD_TEXT(id_name_e, upsIdentName, "UPS", "UPS Name"),
    ZL_FIELD_TEXT(attached_e, upsIdentAttachedDevices, "NA", "Attached Devices"),
};

}  // namespace

void FillIdentifyDialog(const UpsBuffer& r) { FillFields(kFields, r); }

int StoreIdentifyDialog(UpsBuffer* r, std::string* warning) {
    if (CheckFields(kFields, warning) != 0) return -1;
    StoreFields(kFields, r);
    return 0;
}

void identify_shell_cb(Widget, XtPointer client, XtPointer) {
    TimerCanRun = 0;
    Widget dialog = client ? static_cast<Widget>(client) : identify_shell;
    if (dialog) XtManageChild(dialog);
    GetIdentifyData();
    if (lpUpsBuffer) FillIdentifyDialog(*lpUpsBuffer);
}

void identify_ok_cb(Widget, XtPointer client, XtPointer) {
    if (lpUpsBuffer) {
        std::string warning;
        // A refused text keeps the dialog open for the operator to mend.
        if (StoreIdentifyDialog(lpUpsBuffer, &warning) != 0) {
            popup_warning_message(warning.c_str());
            return;
        }
        SetIdentifyData();
        // Locally the record is all the monitor reads; the file keeps the texts too.
        if (GetAccessType() == ACCESS_LOCAL) TryToRecord();
    }
    Widget dialog = client ? static_cast<Widget>(client) : identify_shell;
    if (dialog) XtUnmanageChild(dialog);
    TimerCanRun = 1;
}

namespace {

void Forget() { ZL_FORGET_WIDGETS(ZL_IDENTIFY_WIDGETS) }

const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_IDENTIFY_WIDGETS)
    ZL_CALLBACK(identify_shell_cb),
    ZL_CALLBACK(identify_ok_cb),
};

}  // namespace

const CallbackList identify_callbacks = MakeCallbackList("identify", kCallbacks, Forget);
