#include "identify.h"

#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_IDENTIFY_WIDGETS)

namespace {

void SetEntry(Widget entry, const char* field, std::size_t size) {
    if (!entry) return;
    const std::string text(field, strnlen(field, size));
    XmTextFieldSetString(entry, const_cast<char*>(text.c_str()));
}

}  // namespace

void FillIdentifyDialog(const UpsBuffer& r) {
    SetEntry(id_name_e, r.upsIdentName, sizeof r.upsIdentName);
    SetEntry(attached_e, r.upsIdentAttachedDevices, sizeof r.upsIdentAttachedDevices);
}

int StoreIdentifyDialog(UpsBuffer* r, std::string* warning) {
    const std::string name = GetTextString(id_name_e);
    const std::string attached = GetTextString(attached_e);
    if (CheckFieldText(name, sizeof r->upsIdentName, "UPS Name", warning) != 0 ||
        CheckFieldText(attached, sizeof r->upsIdentAttachedDevices, "Attached Devices", warning) != 0)
        return -1;
    CopyField(r->upsIdentName, name.c_str());
    CopyField(r->upsIdentAttachedDevices, attached.c_str());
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
