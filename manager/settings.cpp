/*
 * Fills, checks and stores the settings dialog, which has one variant for records of the UNIX
 * platform and one for the rest. Opening it picks the variant from the record's platform and notes
 * it in popup_unix, which OK and the defaults button then follow. Both variants run on tables that
 * bind widgets to record fields with their ranges and defaults, so one set of routines serves
 * them. OK checks every bound field before the first one is stored, and only then closes the
 * dialog and calls SetSettingsData.
 */
#include "settings.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "errorlog.h"

ZL_DEFINE_WIDGETS(ZL_SETTINGS_WIDGETS)

Widget switch_dis_popup_message = nullptr, switch_dis_popup_message_95 = nullptr, dis_down_procedure = nullptr,
       dis_down_procedure_95 = nullptr, switch_dis_auto_savefile_95 = nullptr, comm_port_com_list = nullptr;

// The variant opened last: 1 for UNIX, 0 for the other. OK, the defaults and the COM list depend
// on it.
int popup_unix = 1;
// The position is the number kept in the record, so the order must not change: "COM3" is stored as
// 2.
const char* const comportType[COM_PORTS] = {"COM1", "COM2", "COM3", "COM4"};

namespace {

// Each text takes the bound as its %d. A row of settingsNumbers picks one of the two lower-bound
// wordings, while GREATER serves them all.
constexpr const char* LESSER = "Can not accept input lesser than %d";
constexpr const char* SMALL = "Can not accept input small than %d";
constexpr const char* GREATER = "Can not accept input greater than %d";

constexpr const char* DEFAULT_UPS_PORT = "/dev/ttyS0";
constexpr int DEFAULT_COM_INDEX = 1;  // "COM2"

// These index both SettingsNumber::field and the tables of SettingsFields.
constexpr int UNIX_VARIANT = 0;
constexpr int VARIANT_95 = 1;

// Kept out of SettingsFields because an empty port is allowed on OK and means that the stored path
// stays.
const FieldBinding kUnixPort = ZL_FIELD_TEXT(comm_port, vekUpsComPort, DEFAULT_UPS_PORT, "UPS port");

void EntryChecked(int row, int variant) { NumberEntryChecked(SettingsNumberEntry(row, variant)); }
void Stepped(int row, int variant) { NumberStepped(SettingsNumberEntry(row, variant)); }

// The variant's fields checked (the first refusal shown): true when OK may store.
bool Accepted(const std::vector<FieldBinding>& fields) {
    std::string warning;
    if (CheckFields(fields.data(), static_cast<int>(fields.size()), &warning) == 0) return true;
    popup_warning_message(warning.c_str());
    return false;
}

}  // namespace

// Builds both variants of a row from one name: alarm_interval also yields alarm_interval_s,
// alarm_interval_95 and alarm_interval_s_95. Both bind the same record field with the same range
// and default, so the variants cannot drift apart.
#define ZL_SETTINGS_NUMBER_ROW(name, field, minimum, maximum, byDefault, label, below)              \
    SettingsNumber {                                                                              \
        {ZL_FIELD_NUMBER(name, field, minimum, maximum, byDefault, &name##_s, label),              \
         ZL_FIELD_NUMBER(name##_95, field, minimum, maximum, byDefault, &name##_s_95, label)},     \
            below, GREATER                                                                        \
    }
// The order is fixed by the row numbers given to ZL_SETTINGS_NUMBER_DEFINE below: a row inserted
// or moved here must be renumbered there. Each row gives minimum, maximum and default, such as 30,
// 999 and 60 for the notice interval.
const SettingsNumber settingsNumbers[SETTINGS_NUMBERS] = {
    ZL_SETTINGS_NUMBER_ROW(alarm_interval, vekAlarmInterval, 30, 999, 60, "Notice interval", LESSER),
    ZL_SETTINGS_NUMBER_ROW(alarm_delay, vekAlarmDelayTime, 0, 30, 0, "First notice delay", SMALL),
    ZL_SETTINGS_NUMBER_ROW(off_delay, vekOffDelayTime, 1, 600, 60, "UPS off delay", LESSER),
    ZL_SETTINGS_NUMBER_ROW(shutdown_limit, vekCountdownSetting, 1, 540, 5, "Shutdown countdown", LESSER),
    ZL_SETTINGS_NUMBER_ROW(shutdown_client, vekShutdownClientDelay, 0, 120, 10, "Wait for the clients", LESSER),
    ZL_SETTINGS_NUMBER_ROW(exec_time, vekMaxShutdownFileExecTime, 0, 300, 0, "Longest wait for the command", LESSER),
};
#undef ZL_SETTINGS_NUMBER_ROW

// Neither index is checked: row must lie below SETTINGS_NUMBERS and variant must be 0 or 1.
NumberEntry SettingsNumberEntry(int row, int variant) {
    const SettingsNumber& n = settingsNumbers[row];
    const FieldBinding& f = n.field[variant];
    return NumberEntry{f.widget, f.stepper, f.minimum, f.maximum, n.warnBelow, n.warnAbove};
}

// Both tables are built on the first call and live until the program ends, so the reference
// returned stays valid. They hold the addresses of the widget globals, not the widgets, and so
// remain right when the widgets are created later or anew.
const std::vector<FieldBinding>& SettingsFields(int variant) {
    static const std::vector<FieldBinding> fields[2] = {
        [] {
            std::vector<FieldBinding> t;
            for (const SettingsNumber& n : settingsNumbers) t.push_back(n.field[UNIX_VARIANT]);
            t.push_back(ZL_FIELD_TEXT(shutdown_file, vekShutdownFile, "", "Shutdown command"));
            t.push_back(ZL_FIELD_TOGGLE(switch_dis_popup_message, vekEnablePopUpMessage, InverseToggle, 1, "Notices"));
            t.push_back(ZL_FIELD_TOGGLE(dis_down_procedure, vekEnableShutdown, InverseToggle, 1, "Shutdown"));
            return t;
        }(),
        [] {
            std::vector<FieldBinding> t;
            for (const SettingsNumber& n : settingsNumbers) t.push_back(n.field[VARIANT_95]);
            t.push_back(ZL_FIELD_TEXT(shutdown_file_95, vekShutdownFile, "", "Shutdown command"));
            t.push_back(
                ZL_FIELD_TOGGLE(switch_dis_popup_message_95, vekEnablePopUpMessage, InverseToggle, 1, "Notices"));
            t.push_back(ZL_FIELD_TOGGLE(dis_down_procedure_95, vekEnableShutdown, InverseToggle, 1, "Shutdown"));
            // Only this variant has a toggle for file saving, so storing the UNIX one leaves
            // vekEnableSaveFile alone.
            t.push_back(
                ZL_FIELD_TOGGLE(switch_dis_auto_savefile_95, vekEnableSaveFile, InverseToggle, 1, "File saving"));
            return t;
        }(),
    };
    return fields[variant];
}

// ---- Plain rules ----

std::string PlatformText(const UpsBuffer& record) {
    // strnlen stops at the field's size, so a name that fills it without a terminator is not read
    // beyond its end.
    return std::string(record.vekPlatForm, strnlen(record.vekPlatForm, sizeof record.vekPlatForm));
}

bool IsUnixPlatform(const UpsBuffer& record) { return PlatformText(record) == "UNIX"; }

// The names must match exactly, case included. For these platforms vekUpsComPort holds a binary
// index instead of the device path a UNIX record has there.
bool IsComPlatform(const UpsBuffer& record) {
    const std::string p = PlatformText(record);
    return p == "OS/2" || p == "Windows 3.1x" || p == "Windows 95" || p == "Windows NT";
}

// The index occupies the first bytes of a character field. memcpy reads it without requiring that
// the field be aligned for an int32_t.
int32_t ComIndexOf(const char* field) {
    int32_t index = 0;
    std::memcpy(&index, field, sizeof index);
    return index;
}

void SetComIndex(char* field, int32_t index) { std::memcpy(field, &index, sizeof index); }

// Needs the exact text, so an empty or unknown one gives -1, which callers take as "leave the
// stored index".
int ComIndexOfText(const std::string& text) {
    for (int i = 0; i < COM_PORTS; ++i)
        if (text == comportType[i]) return i;
    return -1;
}

// Repairs the record itself, not just the value returned: an index outside the table is logged and
// overwritten with fallback, which must itself be a valid index.
int SafeComIndex(char* field, const char* tag, const char* line, int fallback) {
    // The unsigned cast covers both ends with one comparison: -1 becomes 4294967295 and is refused
    // like any index that is too large.
    if (static_cast<uint32_t>(ComIndexOf(field)) > COM_PORTS - 1) {
        WriteErrorLog(tag, line);
        SetComIndex(field, fallback);
    }
    return ComIndexOf(field);
}

// ---- Filling, storing and defaults of the variants ----

namespace {
// Reads the number through the byte offset in its binding, so one loop can serve all the number
// rows.
int32_t IntAt(const UpsBuffer& r, const FieldBinding& f) {
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(&r) + f.offset, sizeof value);
    return value;
}

// A value outside its range (another host's record) is shown as it is, so
// that OK refuses it; its stepper, which cannot hold it, rests at the bound.
void Fill(int variant, const UpsBuffer& r) {
    const std::vector<FieldBinding>& fields = SettingsFields(variant);
    // Clamping is done on a copy, so that filling the dialog does not change the record.
    auto shown = std::make_unique<UpsBuffer>(r);
    for (const SettingsNumber& n : settingsNumbers) {
        const FieldBinding& f = n.field[variant];
        int value = IntAt(r, f);
        ClampToRange(&value, f.minimum, f.maximum);
        const int32_t stored = value;
        std::memcpy(reinterpret_cast<char*>(shown.get()) + f.offset, &stored, sizeof stored);
    }
    FillFields(fields.data(), static_cast<int>(fields.size()), *shown);
    // Has to follow FillFields, which was given the clamped numbers. With a stored notice interval
    // of 5, the copy holds 30 for the stepper, and this puts the 5 back into the entry.
    for (const SettingsNumber& n : settingsNumbers) SetTextInt(*n.field[variant].widget, IntAt(r, n.field[variant]));
}

// Does no checking of its own: both callers run Accepted on the same variant first.
void Store(int variant, UpsBuffer* r) {
    const std::vector<FieldBinding>& fields = SettingsFields(variant);
    StoreFields(fields.data(), static_cast<int>(fields.size()), r);
    // The timer is derived from the setting and starts over with each OK: a setting of 5 gives
    // 300, the largest, 540, gives 32400.
    r->vekCountdownTimer = r->vekCountdownSetting * 60;
}
// No record is passed here: the defaults go to the dialog's fields, and OK stores them.
void Defaults(int variant) {
    const std::vector<FieldBinding>& fields = SettingsFields(variant);
    DefaultFields(fields.data(), static_cast<int>(fields.size()));
}
}  // namespace

void settings_shell_unix_cb(Widget) {
    if (!lpUpsBuffer) return;
    FillFields(&kUnixPort, 1, *lpUpsBuffer);
    Fill(UNIX_VARIANT, *lpUpsBuffer);
}

// On a platform that is not in IsComPlatform the port entry is not filled, since the field holds
// no index there.
void settings_shell_95_cb() {
    if (!lpUpsBuffer) return;
    UpsBuffer& r = *lpUpsBuffer;
    if (comm_port_usb_95) XtSetSensitive(comm_port_usb_95, False);
    if (IsComPlatform(r)) {
        // An index from another host's record never reaches past the table.
        const int index = SafeComIndex(r.vekUpsComPort, "settings", "Com Port No Error", 0);
        // The index comes from SafeComIndex, so it lies within the table. A bad one has become 0
        // and shows "COM1".
        SetTextString(comm_port_com, comportType[index]);
    }
    Fill(VARIANT_95, r);
}

// OK holds every number to its range and every text to its field: a value
// refused (an emptied entry among them) is warned and nothing is stored.
bool settings_ok_unix() {
    if (!lpUpsBuffer) return false;
    const std::string port = GetTextString(comm_port);
    if (!Accepted(SettingsFields(UNIX_VARIANT))) return false;
    std::string warning;
    if (!port.empty() && CheckFieldText(port, UPS_PORT_LONGEST + 1, kUnixPort.label, &warning) != 0) {
        popup_warning_message(warning.c_str());
        return false;
    }
    // An empty port entry keeps the stored device path.
    if (!port.empty()) StoreFields(&kUnixPort, 1, lpUpsBuffer);
    Store(UNIX_VARIANT, lpUpsBuffer);
    return true;
}

// A port text that is not in the table is not refused: the other fields are stored and the dialog
// closes as usual.
bool settings_ok_95() {
    if (!lpUpsBuffer) return false;
    if (!Accepted(SettingsFields(VARIANT_95))) return false;
    UpsBuffer* r = lpUpsBuffer;
    if (IsComPlatform(*r)) {
        // A text that names no COM port keeps the stored index, so no index
        // outside the table is ever written.
        const int index = ComIndexOfText(GetTextString(comm_port_com));
        if (index >= 0) SetComIndex(r->vekUpsComPort, index);
    }
    Store(VARIANT_95, r);
    return true;
}

void set_default_unix() {
    DefaultFields(&kUnixPort, 1);
    Defaults(UNIX_VARIANT);
}

// Offers "COM2", whereas a bad stored index is shown as "COM1". The port entry is left as it is
// without a record or on a platform without COM ports.
void set_default_95() {
    if (lpUpsBuffer && IsComPlatform(*lpUpsBuffer)) SetTextString(comm_port_com, comportType[DEFAULT_COM_INDEX]);
    Defaults(VARIANT_95);
}

// ---- Callbacks ----

void settings_shell_cb(Widget, XtPointer client, XtPointer) {
    // Stays 0 until an accepted OK sets it to 1.
    TimerCanRun = 0;
    GetSettingsData();
    // Without a record the second branch is taken: its dialog opens, but nothing is filled in, and
    // OK stores nothing.
    if (lpUpsBuffer && IsUnixPlatform(*lpUpsBuffer)) {
        popup_unix = 1;
        if (client) XtManageChild(static_cast<Widget>(client));
        settings_shell_unix_cb(static_cast<Widget>(client));
    } else {
        popup_unix = 0;
        if (settings_shell_95) XtManageChild(settings_shell_95);
        settings_shell_95_cb();
    }
}

void settings_ok_cb(Widget, XtPointer client, XtPointer) {
    // The platform is not tested again, so OK acts on the variant that was opened even if the
    // record has changed since.
    const bool unixVariant = popup_unix != 0;
    // A refused value keeps the dialog open with its warning.
    if (!(unixVariant ? settings_ok_unix() : settings_ok_95())) return;
    // The client widget is used for the UNIX dialog only; the other one is reached through its
    // global.
    Widget dialog = unixVariant ? static_cast<Widget>(client) : settings_shell_95;
    if (dialog) XtUnmanageChild(dialog);
    // Must come after the store above, so that it finds the new values in the record.
    SetSettingsData();
    TimerCanRun = 1;
}

void set_default_cb(Widget, XtPointer, XtPointer) {
    if (popup_unix)
        set_default_unix();
    else
        set_default_95();
}

namespace {
// Holds the addresses of the globals, since the widgets do not exist yet when this is initialised.
const ChoicePopup kComList = {&comm_port_com_shell, &comm_port_com_list, &comm_port_com};
}  // namespace

// Does nothing in the UNIX variant, whose port is a typed device path.
void popup_comm_port_com_shell_cb(Widget, XtPointer, XtPointer) {
    if (popup_unix != 0) return;
    ChoicePopupOpen(kComList);
}

void unmap_comm_port_com_shell_cb(Widget, XtPointer, XtPointer call) {
    const std::string chosen = ChoicePopupClose(kComList, call);
    // The one value stored at once, before OK.
    const int index = ComIndexOfText(chosen);
    // Written only when a known port was chosen and it differs from the stored one. A choice made
    // here stays in the record even if OK is later refused or never pressed.
    if (lpUpsBuffer && index >= 0 && index != ComIndexOf(lpUpsBuffer->vekUpsComPort))
        SetComIndex(lpUpsBuffer->vekUpsComPort, index);
}

// Besides noting the widget, this binds the handler that takes the choice and closes the popup.
void comm_port_com_list_create_cb(Widget widget, XtPointer, XtPointer) {
    comm_port_com_list = widget;
    ChoicePopupBind(widget, unmap_comm_port_com_shell_cb);
}

// Generates four callbacks per setting: entry and stepper, each for both variants. They differ
// only in the row and variant passed on.
#define ZL_SETTINGS_NUMBER_DEFINE(name, row)                                              \
    void name##_cb(Widget, XtPointer, XtPointer) { EntryChecked(row, UNIX_VARIANT); }     \
    void name##_95_cb(Widget, XtPointer, XtPointer) { EntryChecked(row, VARIANT_95); }    \
    void name##_s_cb(Widget, XtPointer, XtPointer) { Stepped(row, UNIX_VARIANT); }        \
    void name##_s_95_cb(Widget, XtPointer, XtPointer) { Stepped(row, VARIANT_95); }
// The number is the row in settingsNumbers. A wrong one would hold the entry to another setting's
// range.
ZL_SETTINGS_NUMBER_DEFINE(alarm_interval, 0)
ZL_SETTINGS_NUMBER_DEFINE(alarm_delay, 1)
ZL_SETTINGS_NUMBER_DEFINE(off_delay, 2)
ZL_SETTINGS_NUMBER_DEFINE(shutdown_limit, 3)
ZL_SETTINGS_NUMBER_DEFINE(shutdown_client, 4)
ZL_SETTINGS_NUMBER_DEFINE(exec_time, 5)
#undef ZL_SETTINGS_NUMBER_DEFINE

// The toggles are read on OK.
void switch_dis_popup_message_cb(Widget, XtPointer, XtPointer) {}
void switch_dis_popup_message_95_cb(Widget, XtPointer, XtPointer) {}
void switch_dis_down_procedure_cb(Widget, XtPointer, XtPointer) {}
void switch_dis_down_procedure_95_cb(Widget, XtPointer, XtPointer) {}
void switch_dis_auto_savefile_95_cb(Widget, XtPointer, XtPointer) {}

namespace {
// Stores a toggle and sets it from its field (set when the field is not 1).
void ToggleCreated(Widget* global, Widget widget, int32_t UpsBuffer::*field) {
    *global = widget;
    // The toggle shows the opposite of the field: 1 in the record leaves it clear, any other value
    // sets it. Without a record only the widget is noted, and Fill sets the toggle when the dialog
    // opens.
    if (lpUpsBuffer) SetToggle(widget, lpUpsBuffer->*field != 1);
}
}  // namespace

void switch_dis_popup_message_cr_cb(Widget w, XtPointer, XtPointer) {
    ToggleCreated(&switch_dis_popup_message, w, &UpsBuffer::vekEnablePopUpMessage);
}
// Reads the same field as its UNIX counterpart, so both dialogs start from one value.
void sw_dis_popup_message_95_cr_cb(Widget w, XtPointer, XtPointer) {
    ToggleCreated(&switch_dis_popup_message_95, w, &UpsBuffer::vekEnablePopUpMessage);
}
void dis_down_procedure_create_cb(Widget w, XtPointer, XtPointer) {
    ToggleCreated(&dis_down_procedure, w, &UpsBuffer::vekEnableShutdown);
}
void dis_down_procedure_95_create_cb(Widget w, XtPointer, XtPointer) {
    ToggleCreated(&dis_down_procedure_95, w, &UpsBuffer::vekEnableShutdown);
}
void sw_dis_auto_savefile_95_cr_cb(Widget w, XtPointer, XtPointer) {
    ToggleCreated(&switch_dis_auto_savefile_95, w, &UpsBuffer::vekEnableSaveFile);
}

namespace {

// The six widgets in the loop are not defined through ZL_SETTINGS_WIDGETS, so they are cleared by
// hand. A new global of that kind must be added here too.
void Forget() {
    ZL_FORGET_WIDGETS(ZL_SETTINGS_WIDGETS)
    for (Widget* w : {&switch_dis_popup_message, &switch_dis_popup_message_95, &dis_down_procedure,
                      &dis_down_procedure_95, &switch_dis_auto_savefile_95, &comm_port_com_list})
        *w = nullptr;
    popup_unix = 1;
}

// The macro supplies the commas itself, so its uses in the table below stand without one.
#define ZL_SETTINGS_NUMBER_REGISTER(name) \
    ZL_CALLBACK(name##_cb), ZL_CALLBACK(name##_95_cb), ZL_CALLBACK(name##_s_cb), ZL_CALLBACK(name##_s_95_cb),

const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_SETTINGS_WIDGETS)
    ZL_CALLBACK(settings_shell_cb),
    ZL_CALLBACK(settings_ok_cb),
    ZL_CALLBACK(set_default_cb),
    ZL_CALLBACK(popup_comm_port_com_shell_cb),
    ZL_CALLBACK(unmap_comm_port_com_shell_cb),
    ZL_CALLBACK(comm_port_com_list_create_cb),
    ZL_SETTINGS_NUMBER_REGISTER(alarm_interval)
    ZL_SETTINGS_NUMBER_REGISTER(alarm_delay)
    ZL_SETTINGS_NUMBER_REGISTER(off_delay)
    ZL_SETTINGS_NUMBER_REGISTER(shutdown_limit)
    ZL_SETTINGS_NUMBER_REGISTER(shutdown_client)
    ZL_SETTINGS_NUMBER_REGISTER(exec_time)
    ZL_CALLBACK(switch_dis_popup_message_cb),
    ZL_CALLBACK(switch_dis_popup_message_95_cb),
    ZL_CALLBACK(switch_dis_down_procedure_cb),
    ZL_CALLBACK(switch_dis_down_procedure_95_cb),
    ZL_CALLBACK(switch_dis_auto_savefile_95_cb),
    ZL_CALLBACK(switch_dis_popup_message_cr_cb),
    ZL_CALLBACK(sw_dis_popup_message_95_cr_cb),
    ZL_CALLBACK(dis_down_procedure_create_cb),
    ZL_CALLBACK(dis_down_procedure_95_create_cb),
    ZL_CALLBACK(sw_dis_auto_savefile_95_cr_cb),
};
#undef ZL_SETTINGS_NUMBER_REGISTER

}  // namespace

// Ties the name table and Forget together under the name "settings". A callback left out of
// kCallbacks would not be part of this list.
const CallbackList settings_callbacks = MakeCallbackList("settings", kCallbacks, Forget);
