#include "modem.h"

#include <string>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "settings.h"

ZL_DEFINE_WIDGETS(ZL_MODEM_WIDGETS)

Widget modem_port_list = nullptr;
const char* const modemportType[4] = {"COM1", "COM2", "COM3", "COM4"};

namespace {

constexpr const char* DEFAULT_MODEM_PORT = "/dev/modem";
constexpr int DEFAULT_COM_INDEX = 1;  // "COM2"

const TextRow kDialStrings[] = {
    {&mpower_failure_e, ZL_TEXT_FIELD(vekPowerFailureModem), DIAL_STRING_LONGEST, "The power failure dial string",
     ""},
    {&mpower_restored_e, ZL_TEXT_FIELD(vekPowerRestoreModem), DIAL_STRING_LONGEST,
     "The power restored dial string", ""},
    {&mbattery_low_e, ZL_TEXT_FIELD(vekBatteryLowModem), DIAL_STRING_LONGEST, "The battery low dial string", ""},
    {&mshutdown_e, ZL_TEXT_FIELD(vekShutdownModem), DIAL_STRING_LONGEST, "The shutdown dial string", ""},
};
constexpr int kDials = static_cast<int>(sizeof kDialStrings / sizeof kDialStrings[0]);
const TextRow kUnixPort = {&modem_port_e, ZL_TEXT_FIELD(vekModemComPort), MODEM_PORT_LONGEST, "The modem port",
                           DEFAULT_MODEM_PORT};

int ModemIndexOfText(const std::string& text) {
    for (int i = 0; i < 4; ++i)
        if (text == modemportType[i]) return i;
    return -1;
}

void SetEditable(Widget entry, bool editable) {
    if (entry) XtVaSetValues(entry, XmNeditable, editable ? True : False, nullptr);
}

}  // namespace

void set_modem_shell_cb(Widget, XtPointer client, XtPointer) {
    TimerCanRun = 2;
    if (client) XtManageChild(static_cast<Widget>(client));
    GetModemSettingsData();
    if (!lpUpsBuffer) return;
    UpsBuffer& r = *lpUpsBuffer;
    if (popup_unix == 1) {
        SetEditable(modem_port_e, true);
        ShowTextRows(&kUnixPort, 1, r);
    } else {
        const int index = SafeComIndex(r.vekModemComPort, "modem", "Modem Port No Error!!!", DEFAULT_COM_INDEX);
        SetEditable(modem_port_e, false);
        SetEntryText(modem_port_e, modemportType[index]);
    }
    // The COM list serves the COM form only.
    if (modem_port_b) XtSetSensitive(modem_port_b, popup_unix == 1 ? False : True);
    ShowTextRows(kDialStrings, kDials, r);
}

void modem_default_cb(Widget, XtPointer, XtPointer) {
    SetEntryText(modem_port_e, popup_unix == 1 ? DEFAULT_MODEM_PORT : modemportType[DEFAULT_COM_INDEX]);
    DefaultTextRows(kDialStrings, kDials);
}

void modem_ok_cb(Widget, XtPointer client, XtPointer) {
    if (!lpUpsBuffer) return;
    if (popup_unix == 1 && !CheckTextRows(&kUnixPort, 1)) return;
    if (!CheckTextRows(kDialStrings, kDials)) return;
    UpsBuffer* r = lpUpsBuffer;
    if (popup_unix == 1) {
        StoreTextRows(&kUnixPort, 1, r);
    } else {
        // A text that names no COM port keeps the stored index.
        const int index = ModemIndexOfText(GetTextString(modem_port_e));
        if (index >= 0) SetComIndex(r->vekModemComPort, index);
    }
    StoreTextRows(kDialStrings, kDials, r);
    SetModemSettingsData();
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = 0;
}

void popup_modem_port_shell_cb(Widget, XtPointer, XtPointer) {
    if (popup_unix != 0 || !modem_port_shell) return;
    XtManageChild(modem_port_shell);
    if (modem_port_list) XtUnmanageChild(XmSelectionBoxGetChild(modem_port_list, XmDIALOG_HELP_BUTTON));
}

void unmap_modem_port_shell_cb(Widget, XtPointer, XtPointer call) {
    auto* cbs = static_cast<XmSelectionBoxCallbackStruct*>(call);
    if (cbs && cbs->reason == XmCR_OK && lpUpsBuffer) {
        char* chosen = static_cast<char*>(
            XmStringUnparse(cbs->value, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        const std::string text = chosen ? chosen : "";
        XtFree(chosen);
        if (!text.empty()) {
            SetEntryText(modem_port_e, text);
            const int index = ModemIndexOfText(text);
            if (index >= 0 && index != ComIndexOf(lpUpsBuffer->vekModemComPort))
                SetComIndex(lpUpsBuffer->vekModemComPort, index);
        }
    }
    if (modem_port_shell) XtUnmanageChild(modem_port_shell);
}

void modem_port_list_create_cb(Widget widget, XtPointer, XtPointer) {
    modem_port_list = widget;
    XtAddCallback(widget, XmNokCallback, unmap_modem_port_shell_cb, nullptr);
    XtAddCallback(widget, XmNcancelCallback, unmap_modem_port_shell_cb, nullptr);
}

namespace {
void Forget() {
    ZL_FORGET_WIDGETS(ZL_MODEM_WIDGETS)
    modem_port_list = nullptr;
}

const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_MODEM_WIDGETS)
    ZL_CALLBACK(set_modem_shell_cb),
    ZL_CALLBACK(modem_default_cb),
    ZL_CALLBACK(modem_ok_cb),
    ZL_CALLBACK(popup_modem_port_shell_cb),
    ZL_CALLBACK(unmap_modem_port_shell_cb),
    ZL_CALLBACK(modem_port_list_create_cb),
};
}  // namespace

const CallbackList modem_callbacks = MakeCallbackList("modem", kCallbacks, Forget);
