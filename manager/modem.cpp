/*
 * Runs the modem dialog on the shared record lpUpsBuffer: opening it fetches the settings and
 * fills the port entry and the dial strings, and OK checks the entries, writes them to the record
 * and then calls SetModemSettingsData. The flag popup_unix picks the form while filling and
 * storing: at 1 the port is free text, otherwise it is one of four COM names kept in the record as
 * an index. A choice in the COM list goes into the record as soon as the list closes, while the
 * dial strings wait for OK.
 */
#include "modem.h"

#include <string>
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

const FieldBinding kDialStrings[] = {
    ZL_FIELD_TEXT(mpower_failure_e, vekPowerFailureModem, "", "Power failure dial string"),
    ZL_FIELD_TEXT(mpower_restored_e, vekPowerRestoreModem, "", "Power restored dial string"),
    ZL_FIELD_TEXT(mbattery_low_e, vekBatteryLowModem, "", "Battery low dial string"),
    ZL_FIELD_TEXT(mshutdown_e, vekShutdownModem, "", "Shutdown dial string"),
};
const FieldBinding kUnixPort[] = {ZL_FIELD_TEXT(modem_port_e, vekModemComPort, DEFAULT_MODEM_PORT, "Modem port")};
const ChoicePopup kComList = {&modem_port_shell, &modem_port_list, &modem_port_e};

// Shows the collected warning itself on a refusal, so a caller that gets false only has to return
// before it stores anything.
bool Accepted(const FieldBinding* fields, int count) {
    std::string warning;
    if (CheckFields(fields, count, &warning) == 0) return true;
    popup_warning_message(warning.c_str());
    return false;
}

// Needs an exact match: "COM3" gives 2, while "com3" or an empty text gives -1.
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
    // Without a record the dialog is already up, and its entries keep whatever they held.
    if (!lpUpsBuffer) return;
    UpsBuffer& r = *lpUpsBuffer;
    if (popup_unix == 1) {
        SetEditable(modem_port_e, true);
        FillFields(kUnixPort, r);
    } else {
        // The result indexes modemportType directly, so it has to lie in 0 to 3.
        const int index = SafeComIndex(r.vekModemComPort, "modem", "Modem Port No Error!!!", DEFAULT_COM_INDEX);
        // Typing is off here because only the four names can be turned back into an index.
        SetEditable(modem_port_e, false);
        SetTextString(modem_port_e, modemportType[index]);
    }
    // The COM list serves the COM form only.
    if (modem_port_b) XtSetSensitive(modem_port_b, popup_unix == 1 ? False : True);
    FillFields(kDialStrings, r);
}

// Changes the entries alone; the record keeps its values until OK.
void modem_default_cb(Widget, XtPointer, XtPointer) {
    SetTextString(modem_port_e, popup_unix == 1 ? DEFAULT_MODEM_PORT : modemportType[DEFAULT_COM_INDEX]);
    DefaultFields(kDialStrings);
}

void modem_ok_cb(Widget, XtPointer client, XtPointer) {
    if (!lpUpsBuffer) return;
    if (popup_unix == 1 && !Accepted(kUnixPort, 1)) return;
    // Both checks come before the first store, so a refused dial string leaves the stored port
    // untouched too.
    if (!Accepted(kDialStrings, 4)) return;
    UpsBuffer* r = lpUpsBuffer;
    if (popup_unix == 1) {
        StoreFields(kUnixPort, r);
    } else {
        // A text that names no COM port keeps the stored index.
        const int index = ModemIndexOfText(GetTextString(modem_port_e));
        if (index >= 0) SetComIndex(r->vekModemComPort, index);
    }
    StoreFields(kDialStrings, r);
    // The call carries no values itself, so the record has to be complete by now.
    SetModemSettingsData();
    if (client) XtUnmanageChild(static_cast<Widget>(client));
    TimerCanRun = 0;
}

void popup_modem_port_shell_cb(Widget, XtPointer, XtPointer) {
    if (popup_unix != 0) return;
    ChoicePopupOpen(kComList);
}

void unmap_modem_port_shell_cb(Widget, XtPointer, XtPointer call) {
    const std::string chosen = ChoicePopupClose(kComList, call);
    // The one value stored at once, before OK.
    const int index = ModemIndexOfText(chosen);
    if (lpUpsBuffer && index >= 0 && index != ComIndexOf(lpUpsBuffer->vekModemComPort))
        SetComIndex(lpUpsBuffer->vekModemComPort, index);
}

void modem_port_list_create_cb(Widget widget, XtPointer, XtPointer) {
    modem_port_list = widget;
    ChoicePopupBind(widget, unmap_modem_port_shell_cb);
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
