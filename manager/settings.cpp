#include "settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "errorlog.h"

ZL_DEFINE_WIDGETS(ZL_SETTINGS_WIDGETS)

Widget switch_dis_popup_message = nullptr, switch_dis_popup_message_95 = nullptr, dis_down_procedure = nullptr,
       dis_down_procedure_95 = nullptr, switch_dis_auto_savefile_95 = nullptr, comm_port_com_list = nullptr;

int popup_unix = 1;
const char* const comportType[COM_PORTS] = {"COM1", "COM2", "COM3", "COM4"};

namespace {

constexpr const char* LESSER = "Can not accept input lesser than %d";
constexpr const char* SMALL = "Can not accept input small than %d";
constexpr const char* GREATER = "Can not accept input greater than %d";

constexpr const char* DEFAULT_UPS_PORT = "/dev/ttyS0";
constexpr int DEFAULT_COM_INDEX = 1;  // "COM2"
constexpr int UPS_PORT_LONGEST = 63;
constexpr int SHUTDOWN_FILE_LONGEST = 99;

constexpr int UNIX_VARIANT = 0;
constexpr int VARIANT_95 = 1;


// The inverse toggles of a variant and the fields they switch off.
struct Switch {
    Widget* toggle[2];  // UNIX (none for the save-file switch), _95
    int32_t UpsBuffer::*field;
};
const Switch kSwitches[] = {
    {{&switch_dis_popup_message, &switch_dis_popup_message_95}, &UpsBuffer::vekEnablePopUpMessage},
    {{&dis_down_procedure, &dis_down_procedure_95}, &UpsBuffer::vekEnableShutdown},
    {{nullptr, &switch_dis_auto_savefile_95}, &UpsBuffer::vekEnableSaveFile},
};

const TextRow kShutdownFile[2] = {
    {&shutdown_file, ZL_TEXT_FIELD(vekShutdownFile), SHUTDOWN_FILE_LONGEST, "The shutdown command", ""},
    {&shutdown_file_95, ZL_TEXT_FIELD(vekShutdownFile), SHUTDOWN_FILE_LONGEST, "The shutdown command", ""},
};
const TextRow kUnixPort = {&comm_port, ZL_TEXT_FIELD(vekUpsComPort), UPS_PORT_LONGEST, "The UPS port",
                           DEFAULT_UPS_PORT};

void SetToggle(Widget toggle, bool set) {
    if (toggle) XmToggleButtonSetState(toggle, set ? True : False, False);
}
bool ToggleSet(Widget toggle) { return toggle && XmToggleButtonGetState(toggle); }

void ShowSwitches(int variant, const UpsBuffer& r) {
    for (const Switch& s : kSwitches)
        if (s.toggle[variant]) SetToggle(*s.toggle[variant], r.*s.field != 1);
}

void ShowNumbers(int variant, const UpsBuffer& r) {
    for (int row = 0; row < SETTINGS_NUMBERS; ++row)
        NumberShow(SettingsNumberEntry(row, variant), r.*settingsNumbers[row].field);
}

// OK holds every number to its range: an entry outside it (an emptied one
// reads as 0) is clamped in place with its warning, and nothing is stored.
bool CheckNumbers(int variant) {
    bool accepted = true;
    for (int row = 0; row < SETTINGS_NUMBERS; ++row) {
        const NumberEntry number = SettingsNumberEntry(row, variant);
        int value = GetTextInt(*number.entry);
        if (ClampToRange(&value, number.minimum, number.maximum) != 0) {
            NumberEntryChecked(number);
            accepted = false;
        }
    }
    return accepted;
}

void StoreNumbersAndSwitches(int variant, UpsBuffer* r) {
    for (int row = 0; row < SETTINGS_NUMBERS; ++row)
        r->*settingsNumbers[row].field = GetTextInt(*settingsNumbers[row].entry[variant]);
    r->vekCountdownTimer = r->vekCountdownSetting * 60;
    for (const Switch& s : kSwitches)
        if (s.toggle[variant]) r->*s.field = ToggleSet(*s.toggle[variant]) ? 0 : 1;
}

void DefaultNumbersAndSwitches(int variant) {
    for (int row = 0; row < SETTINGS_NUMBERS; ++row)
        NumberShow(SettingsNumberEntry(row, variant), settingsNumbers[row].defaultValue);
    for (const Switch& s : kSwitches)
        if (s.toggle[variant]) SetToggle(*s.toggle[variant], false);
    DefaultTextRows(&kShutdownFile[variant], 1);
}

void EntryChecked(int row, int variant) { NumberEntryChecked(SettingsNumberEntry(row, variant)); }
void Stepped(int row, int variant) { NumberStepped(SettingsNumberEntry(row, variant)); }

}  // namespace

const SettingsNumber settingsNumbers[SETTINGS_NUMBERS] = {
    {{&alarm_interval, &alarm_interval_95}, {&alarm_interval_s, &alarm_interval_s_95}, &UpsBuffer::vekAlarmInterval,
     30, 999, 60, LESSER, GREATER},
    {{&alarm_delay, &alarm_delay_95}, {&alarm_delay_s, &alarm_delay_s_95}, &UpsBuffer::vekAlarmDelayTime, 0, 30, 0,
     SMALL, GREATER},
    {{&off_delay, &off_delay_95}, {&off_delay_s, &off_delay_s_95}, &UpsBuffer::vekOffDelayTime, 1, 600, 60, LESSER,
     GREATER},
    {{&shutdown_limit, &shutdown_limit_95}, {&shutdown_limit_s, &shutdown_limit_s_95},
     &UpsBuffer::vekCountdownSetting, 1, 540, 5, LESSER, GREATER},
    {{&shutdown_client, &shutdown_client_95}, {&shutdown_client_s, &shutdown_client_s_95},
     &UpsBuffer::vekShutdownClientDelay, 0, 120, 10, LESSER, GREATER},
    {{&exec_time, &exec_time_95}, {&exec_time_s, &exec_time_s_95}, &UpsBuffer::vekMaxShutdownFileExecTime, 0, 300,
     0, LESSER, GREATER},
};

NumberEntry SettingsNumberEntry(int row, int variant) {
    const SettingsNumber& n = settingsNumbers[row];
    return NumberEntry{n.entry[variant], n.stepper[variant], n.minimum, n.maximum, n.warnBelow, n.warnAbove};
}

// ---- Plain rules ----

std::string PlatformText(const UpsBuffer& record) {
    return std::string(record.vekPlatForm, strnlen(record.vekPlatForm, sizeof record.vekPlatForm));
}

bool IsUnixPlatform(const UpsBuffer& record) { return PlatformText(record) == "UNIX"; }

bool IsComPlatform(const UpsBuffer& record) {
    const std::string p = PlatformText(record);
    return p == "OS/2" || p == "Windows 3.1x" || p == "Windows 95" || p == "Windows NT";
}

int32_t ComIndexOf(const char* field) {
    int32_t index = 0;
    std::memcpy(&index, field, sizeof index);
    return index;
}

void SetComIndex(char* field, int32_t index) { std::memcpy(field, &index, sizeof index); }

int ComIndexOfText(const std::string& text) {
    for (int i = 0; i < COM_PORTS; ++i)
        if (text == comportType[i]) return i;
    return -1;
}

int SafeComIndex(char* field, const char* tag, const char* line, int fallback) {
    if (static_cast<uint32_t>(ComIndexOf(field)) > COM_PORTS - 1) {
        WriteErrorLog(tag, line);
        SetComIndex(field, fallback);
    }
    return ComIndexOf(field);
}

std::string FieldText(const UpsBuffer& record, std::size_t offset, std::size_t size) {
    const char* field = reinterpret_cast<const char*>(&record) + offset;
    return std::string(field, strnlen(field, size));
}

std::string TextRefusal(const std::string& text, int longest, const char* what) {
    char message[128];
    if (static_cast<int>(text.size()) > longest) {
        std::snprintf(message, sizeof message, TEXT_TOO_LONG, what, longest);
        return message;
    }
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(message, sizeof message, TEXT_CONTROL, what);
            return message;
        }
    return "";
}

void SetEntryText(Widget entry, const std::string& text) {
    if (!entry) return;
    if (XmIsTextField(entry))
        XmTextFieldSetString(entry, const_cast<char*>(text.c_str()));
    else
        XmTextSetString(entry, const_cast<char*>(text.c_str()));
}

void ShowTextRows(const TextRow* rows, int count, const UpsBuffer& record) {
    for (int i = 0; i < count; ++i) SetEntryText(*rows[i].entry, FieldText(record, rows[i].offset, rows[i].size));
}

void DefaultTextRows(const TextRow* rows, int count) {
    for (int i = 0; i < count; ++i) SetEntryText(*rows[i].entry, rows[i].defaultText);
}

bool CheckTextRows(const TextRow* rows, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string refusal = TextRefusal(GetTextString(*rows[i].entry), rows[i].longest, rows[i].what);
        if (!refusal.empty()) {
            popup_warning_message(refusal.c_str());
            return false;
        }
    }
    return true;
}

void StoreTextRows(const TextRow* rows, int count, UpsBuffer* record) {
    for (int i = 0; i < count; ++i) {
        char* field = reinterpret_cast<char*>(record) + rows[i].offset;
        const std::string text = GetTextString(*rows[i].entry);
        const std::size_t n = std::min(text.size(), rows[i].size - 1);
        std::memcpy(field, text.data(), n);
        std::memset(field + n, 0, rows[i].size - n);
    }
}

// ---- Filling, storing and defaults of the variants ----

void settings_shell_unix_cb(Widget) {
    if (!lpUpsBuffer) return;
    const UpsBuffer& r = *lpUpsBuffer;
    ShowTextRows(&kUnixPort, 1, r);
    ShowNumbers(UNIX_VARIANT, r);
    ShowTextRows(&kShutdownFile[UNIX_VARIANT], 1, r);
    ShowSwitches(UNIX_VARIANT, r);
}

void settings_shell_95_cb() {
    if (!lpUpsBuffer) return;
    UpsBuffer& r = *lpUpsBuffer;
    if (comm_port_usb_95) XtSetSensitive(comm_port_usb_95, False);
    if (IsComPlatform(r)) {
        // An index from another host's record never reaches past the table.
        const int index = SafeComIndex(r.vekUpsComPort, "settings", "Com Port No Error", 0);
        SetEntryText(comm_port_com, comportType[index]);
    }
    ShowNumbers(VARIANT_95, r);
    ShowTextRows(&kShutdownFile[VARIANT_95], 1, r);
    ShowSwitches(VARIANT_95, r);
}

bool settings_ok_unix() {
    if (!lpUpsBuffer) return false;
    const std::string port = GetTextString(comm_port);
    if (!CheckNumbers(UNIX_VARIANT)) return false;
    if (!port.empty() && !CheckTextRows(&kUnixPort, 1)) return false;
    if (!CheckTextRows(&kShutdownFile[UNIX_VARIANT], 1)) return false;
    UpsBuffer* r = lpUpsBuffer;
    // An empty port entry keeps the stored device path.
    if (!port.empty()) StoreTextRows(&kUnixPort, 1, r);
    StoreNumbersAndSwitches(UNIX_VARIANT, r);
    StoreTextRows(&kShutdownFile[UNIX_VARIANT], 1, r);
    return true;
}

bool settings_ok_95() {
    if (!lpUpsBuffer) return false;
    if (!CheckNumbers(VARIANT_95)) return false;
    if (!CheckTextRows(&kShutdownFile[VARIANT_95], 1)) return false;
    UpsBuffer* r = lpUpsBuffer;
    if (IsComPlatform(*r)) {
        // A text that names no COM port keeps the stored index, so no index
        // outside the table is ever written.
        const int index = ComIndexOfText(GetTextString(comm_port_com));
        if (index >= 0) SetComIndex(r->vekUpsComPort, index);
    }
    StoreNumbersAndSwitches(VARIANT_95, r);
    StoreTextRows(&kShutdownFile[VARIANT_95], 1, r);
    return true;
}

void set_default_unix() {
    DefaultTextRows(&kUnixPort, 1);
    DefaultNumbersAndSwitches(UNIX_VARIANT);
}

void set_default_95() {
    if (lpUpsBuffer && IsComPlatform(*lpUpsBuffer)) SetEntryText(comm_port_com, comportType[DEFAULT_COM_INDEX]);
    DefaultNumbersAndSwitches(VARIANT_95);
}

// ---- Callbacks ----

void settings_shell_cb(Widget, XtPointer client, XtPointer) {
    TimerCanRun = 0;
    GetSettingsData();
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
    const bool unixVariant = popup_unix != 0;
    // A refused value keeps the dialog open with its warning.
    if (!(unixVariant ? settings_ok_unix() : settings_ok_95())) return;
    Widget dialog = unixVariant ? static_cast<Widget>(client) : settings_shell_95;
    if (dialog) XtUnmanageChild(dialog);
    SetSettingsData();
    TimerCanRun = 1;
}

void set_default_cb(Widget, XtPointer, XtPointer) {
    if (popup_unix)
        set_default_unix();
    else
        set_default_95();
}

void popup_comm_port_com_shell_cb(Widget, XtPointer, XtPointer) {
    if (popup_unix != 0 || !comm_port_com_shell) return;
    XtManageChild(comm_port_com_shell);
    if (comm_port_com_list) XtUnmanageChild(XmSelectionBoxGetChild(comm_port_com_list, XmDIALOG_HELP_BUTTON));
}

void unmap_comm_port_com_shell_cb(Widget, XtPointer, XtPointer call) {
    auto* cbs = static_cast<XmSelectionBoxCallbackStruct*>(call);
    if (cbs && cbs->reason == XmCR_OK && lpUpsBuffer) {
        char* chosen = static_cast<char*>(
            XmStringUnparse(cbs->value, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        const std::string text = chosen ? chosen : "";
        XtFree(chosen);
        if (!text.empty()) {
            SetEntryText(comm_port_com, text);
            // The one value stored at once, before OK.
            const int index = ComIndexOfText(text);
            if (index >= 0 && index != ComIndexOf(lpUpsBuffer->vekUpsComPort))
                SetComIndex(lpUpsBuffer->vekUpsComPort, index);
        }
    }
    if (comm_port_com_shell) XtUnmanageChild(comm_port_com_shell);
}

void comm_port_com_list_create_cb(Widget widget, XtPointer, XtPointer) {
    comm_port_com_list = widget;
    XtAddCallback(widget, XmNokCallback, unmap_comm_port_com_shell_cb, nullptr);
    XtAddCallback(widget, XmNcancelCallback, unmap_comm_port_com_shell_cb, nullptr);
}

#define ZL_SETTINGS_NUMBER_DEFINE(name, row)                                              \
    void name##_cb(Widget, XtPointer, XtPointer) { EntryChecked(row, UNIX_VARIANT); }     \
    void name##_95_cb(Widget, XtPointer, XtPointer) { EntryChecked(row, VARIANT_95); }    \
    void name##_s_cb(Widget, XtPointer, XtPointer) { Stepped(row, UNIX_VARIANT); }        \
    void name##_s_95_cb(Widget, XtPointer, XtPointer) { Stepped(row, VARIANT_95); }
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
    if (lpUpsBuffer) SetToggle(widget, lpUpsBuffer->*field != 1);
}
}  // namespace

void switch_dis_popup_message_cr_cb(Widget w, XtPointer, XtPointer) {
    ToggleCreated(&switch_dis_popup_message, w, &UpsBuffer::vekEnablePopUpMessage);
}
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

void Forget() {
    ZL_FORGET_WIDGETS(ZL_SETTINGS_WIDGETS)
    for (Widget* w : {&switch_dis_popup_message, &switch_dis_popup_message_95, &dis_down_procedure,
                      &dis_down_procedure_95, &switch_dis_auto_savefile_95, &comm_port_com_list})
        *w = nullptr;
    popup_unix = 1;
}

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

const CallbackList settings_callbacks = MakeCallbackList("settings", kCallbacks, Forget);
