/*
 * Runs the configuration dialog: it decides from the model and firmware texts which settings may
 * be changed, shows the record's values, and on OK stores and sends the ones that differ. Opening
 * goes through config_shell_cb, GetConfigData and FillConfigDialog, which leaves its rules in the
 * shared variable offered; ConfigOk relies on them, so a fill has to come before an OK. The
 * transfer voltages on offer come from a fixed-column text file, searched by model and input
 * voltage. The list pop-ups are described by Popup rows, whose flags decide whether they may open.
 */
#include "config.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <Xm/List.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "errorlog.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_CONFIG_WIDGETS)

Widget battery_low_time_list = nullptr, low_transfer_list = nullptr, high_transfer_list = nullptr,
       cfg_silence_alarm_list = nullptr, cfg_selftest_sch_list = nullptr, cfg_battery_life_list = nullptr;

// The codes are what the record holds for each text.
const Choice batterylifeType[6] = {{1, "2 years"}, {2, "3 years"}, {3, "4 years"},
                                   {4, "5 years"}, {5, "6 years"}, {6, "7 years"}};
const Choice selftestschType[4] = {{1, "None"}, {2, "Startup"}, {3, "Every 7 Days"}, {4, "Startup + 7 Days"}};
const Choice silencealarmType[4] = {{0, "No Delay"}, {1, "05 Secs"}, {2, "30 Secs"}, {3, "Until Low Battery"}};

// Each row holds four digits and the terminator. ParseTransferLine admits only four-digit values
// and a count of 1 to 4, which keeps the writes in GetTransferVoltFrom inside these tables.
char lowtransferType[4][6] = {"1111", "2222", "3333", "4444"};
char hightransferType[4][6] = {"1111", "2222", "3333", "4444"};
// Rows of the two tables above that are in use. Rows past this number keep whatever text they had,
// so readers must stop here.
int transfer_list_num = 4;

// 1 while the pop-up may open, 0 while its setting is not offered. Offer writes these together
// with the widgets' sensitivity, and Open tests them.
int battery_life_popup = 1, selftest_sch_popup = 1, silence_alarm_popup = 1, battery_low_time_popup = 1,
    low_transfer_popup = 1, high_transfer_popup = 1;

// ---- Model and firmware rules ----

namespace {

// Compares exactly two characters whatever the prefix's length, so it suits two-letter prefixes
// only. Callers check first that the text has two characters.
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, 2) == 0; }

// The model text as the record holds it, bounded by its field.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// Recognises the family by its first two characters or by a "VZ" ending. The length is bounded by
// the field, so a text that fills it without a terminator is not read past its end.
bool ExtendedFamily(const char* model) {
    const std::size_t n = strnlen(model, sizeof(UpsBuffer::upsIdentModel));
    if (n >= 2 && (StartsWith(model, "Q-") || StartsWith(model, "QK") || StartsWith(model, "YJ"))) return true;
    return n >= 2 && std::strncmp(model + n - 2, "VZ", 2) == 0;
}

// Looks at fixed places: the sixth character being '1' or the fifth being 'C' is enough. "12.3C"
// passes by the fifth and "12.341" by the sixth, while "12.34" fails both.
bool ExtendedFirmware(const char* firmware) {
    const std::size_t n = strnlen(firmware, sizeof(UpsBuffer::upsIdentUPSSoftwareVersion));
    return (n >= 6 && firmware[5] == '1') || (n >= 5 && firmware[4] == 'C');
}

// Starts with each setting offered and only withdraws, so the order of the rules does not bring
// one back. For model "YJ500ZW" with firmware "12.3C", the family rule drops the last two audible
// choices and the "ZW" rule drops sensitivity, self-test and transfer; restart, silence, battery
// life and low battery time remain.
ConfigChoices ConfigChoicesFor(const char* model, const char* firmware) {
    ConfigChoices c{{true, true, true, true}, true, true, true, true, true, true, true, false};
    const std::size_t n = strnlen(model, sizeof(UpsBuffer::upsIdentModel));
    const bool zw = n >= 2 && std::strncmp(model + n - 2, "ZW", 2) == 0;
    if (!ExtendedFamily(model)) {
        c.restart = c.sensitivity = c.selfTest = c.silence = c.batteryLife = false;
    } else {
        c.audible[2] = c.audible[3] = false;
        if (zw) c.sensitivity = c.selfTest = c.transfer = false;
    }
    if (n >= 2 && StartsWith(model, "BU"))
        for (bool& a : c.audible) a = false;
    c.extendedFirmware = ExtendedFirmware(firmware);
    // The fourth audible choice therefore needs extended firmware and a model that is outside the
    // extended family and does not begin with "BU".
    if (!c.extendedFirmware) c.lowBattTime = c.transfer = c.audible[3] = false;
    return c;
}

// ---- The transfer-voltage file ----

namespace {

// The '*' stands in the last of these columns: 26 for the model, 8 for " NN VVVV" and 8 times 5
// for the choices make 74, so its index is 74.
constexpr std::size_t TSF_LINE = 75;     // columns of a line
constexpr std::size_t TSF_MODEL = 26;    // columns of the model text

// Digits only in columns [from, from + width) of the line (0-based).
bool Digits(const std::string& line, std::size_t from, std::size_t width, int* value) {
    // No sign, blank or short number is accepted, so the file must pad with zeros: "0096" gives 96
    // and "  96" is refused. The fields here are at most four digits wide, which rules out
    // overflow. The caller must have checked that the line reaches from + width.
    int v = 0;
    for (std::size_t i = from; i < from + width; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
        v = v * 10 + (line[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

// Returns 0 for a good row, 1 for a line that ends the table and -1 for a malformed row. The
// record is written only on 0, because the fields are collected in a local copy first.
int ParseTransferLine(const std::string& text, TransferVoltRecord* record) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A short line, an empty one included, or one without its '*' counts as the end of the table
    // and not as an error. This test must stay ahead of the others: the fixed indexes below rely
    // on at least 75 characters.
    if (line.size() < TSF_LINE || line[TSF_LINE - 1] != '*') return 1;
    // Nothing but blanks after the '*'.
    for (std::size_t i = TSF_LINE; i < line.size(); ++i)
        if (line[i] != ' ') return -1;
    TransferVoltRecord r{};
    // The model: left-aligned, no blanks inside, blank-padded.
    std::size_t end = 0;
    while (end < TSF_MODEL && line[end] != ' ') {
        if (!std::isgraph(static_cast<unsigned char>(line[end]))) return -1;
        ++end;
    }
    // A row that begins with a blank has no model and is refused, even if the model follows
    // further right.
    if (end == 0) return -1;
    for (std::size_t i = end; i < TSF_MODEL; ++i)
        if (line[i] != ' ') return -1;
    std::memcpy(r.model, line.data(), end);
    r.model[end] = '\0';
    // Blank, N, blank, V, then four low and four high choices, each after a blank.
    if (line[26] != ' ' || !Digits(line, 27, 2, &r.count) || line[29] != ' ' || !Digits(line, 30, 4, &r.voltage))
        return -1;
    for (int k = 0; k < 8; ++k) {
        // For k = 0 the blank is at 34 and the digits at 35 to 38; for k = 7 they are at 69 and 70
        // to 73, just before the '*'. All eight fields must hold digits, also those beyond the
        // row's count.
        const std::size_t at = 34 + 5 * static_cast<std::size_t>(k);
        int value = 0;
        if (line[at] != ' ' || !Digits(line, at + 1, 4, &value)) return -1;
        (k < 4 ? r.low[k] : r.high[k - 4]) = value;
    }
    // The choice tables have four places.
    if (r.count < 1 || r.count > 4) return -1;
    *record = r;
    return 0;
}

// Finds the row for the shown model and input voltage and copies its choices into the shared
// tables. Returns 1 when a row matched and 0 otherwise; on 0 the tables and transfer_list_num keep
// their earlier contents.
int GetTransferVoltFrom(const char* path, const UpsBuffer& shown) {
    // The model compared without its blanks; the record keeps its owner's text.
    std::string model;
    // A row's model cannot contain blanks, so they are dropped from the record's text as well: "QK
    // 1000 " is looked up as "QK1000".
    for (char ch : FieldText(shown.upsIdentModel, sizeof shown.upsIdentModel))
        if (ch != ' ') model.push_back(ch);
    char text[128];
    FILE* file = std::fopen(path, "r");
    if (!file) {
        std::snprintf(text, sizeof text, "Config TSF File Can't Open!!  *%s*", path);
        WriteErrorLog("config", text);
        return 0;
    }
    // Room for the 75 columns, up to six more characters such as trailing blanks or a carriage
    // return, the newline and the terminator.
    char line[TSF_LINE + 8];
    bool ended = false;
    while (std::fgets(line, sizeof line, file)) {
        std::string whole = line;
        // A missing newline means the line was cut by the buffer, unless the file ended there: a
        // last line without a newline is still parsed.
        if (whole.back() != '\n' && !std::feof(file)) {
            // Longer than any line of the table: the rest is dropped, the line refused.
            int ch;
            while ((ch = std::fgetc(file)) != EOF && ch != '\n') {
            }
            continue;
        }
        TransferVoltRecord r{};
        const int parsed = ParseTransferLine(whole, &r);
        // Rows after the end line are not looked at, so a blank line in the middle of the table
        // hides what follows it.
        if (parsed == 1) {
            ended = true;
            break;
        }
        // Malformed rows are passed over and the search goes on. Model and voltage must both be
        // equal, and the first such row wins.
        if (parsed != 0 || model != r.model || shown.upsConfigInputVoltage != r.voltage) continue;
        transfer_list_num = r.count;
        for (int k = 0; k < r.count; ++k) {
            // Printing the number drops the zeros that pad the file's field, so "0096" appears in
            // the list as "96".
            std::snprintf(lowtransferType[k], sizeof lowtransferType[k], "%d", r.low[k]);
            std::snprintf(hightransferType[k], sizeof hightransferType[k], "%d", r.high[k]);
        }
        std::fclose(file);
        return 1;
    }
    // Keeps a failed read apart from a table that was read through without a match; only the
    // latter is logged as data not found.
    if (!ended && std::ferror(file)) {
        std::fclose(file);
        return 0;
    }
    std::fclose(file);
    std::snprintf(text, sizeof text, "Config TSF Data Not Found!!  *%s %d*", model.c_str(),
                  static_cast<int>(shown.upsConfigInputVoltage));
    WriteErrorLog("config", text);
    return 0;
}

// Without a record there is nothing to look up, and the caller gets the same 0 as for a row not
// found.
int get_transfer_volt() { return lpUpsBuffer ? GetTransferVoltFrom(TSF_FILE, *lpUpsBuffer) : 0; }

// ---- The replacement date ----

std::string ReplaceDateText(int days, int dateFormat) {
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    return FormatDate(month, day, year, dateFormat);
}

// Gives -1 when ParseDate refuses the text. ConfigOk accepts only results above 0, since 0 in the
// record means that there is no date.
long ReplaceDateDays(const std::string& text, int dateFormat) {
    int month = 0, day = 0, year = 0;
    if (ParseDate(text, dateFormat, &month, &day, &year) != 0) return -1;
    // Day 30 of February counts on into March, as the calendar does.
    return DaysFromCivil(year, month, day);
}

// ---- The dialog ----

namespace {

// The rules of the last opening; OK reads only what they offered.
ConfigChoices offered{};

// One row per list pop-up: the pop-up, the button that opens it, its flag.
struct Popup {
    // Addresses of the widget variables, not their values: the rows are set up before the create
    // callbacks store the widgets, so each use has to look through the pointer.
    ChoicePopup popup;
    Widget* button;
    int* flag;
};
const Popup kBatteryLowTime{{&battery_low_time_shell, &battery_low_time_list, &battery_low_time},
                            &battery_low_time_pb, &battery_low_time_popup};
const Popup kLowTransfer{{&low_transfer_shell, &low_transfer_list, &low_transfer}, &low_transfer_pb,
                         &low_transfer_popup};
const Popup kHighTransfer{{&high_transfer_shell, &high_transfer_list, &high_transfer}, &high_transfer_pb,
                          &high_transfer_popup};
const Popup kSilence{{&cfg_silence_alarm_shell, &cfg_silence_alarm_list, &cfg_silence_alarm_e},
                     &cfg_silence_alarm_pb, &silence_alarm_popup};
const Popup kSelfTest{{&cfg_selftest_sch_shell, &cfg_selftest_sch_list, &cfg_selftest_sch_e},
                      &cfg_selftest_sch_pb, &selftest_sch_popup};
const Popup kBatteryLife{{&cfg_battery_life_shell, &cfg_battery_life_list, &cfg_battery_life_e},
                         &cfg_battery_life_pb, &battery_life_popup};

// A null widget is skipped here and in the helpers below, so the dialog can be filled and read
// while some of its widgets do not exist.
void Sensitive(Widget w, bool on) {
    if (w) XtSetSensitive(w, on ? True : False);
}

// An entry and its pop-up: both follow the rule, and the flag with them.
void Offer(const Popup& p, bool on) {
    Sensitive(*p.popup.entry, on);
    Sensitive(*p.popup.box, on);
    Sensitive(*p.button, on);
    *p.flag = on ? 1 : 0;
}

void SetToggleState(Widget w, bool set) {
    // The last False keeps the toggle's value-changed callbacks from running, so filling the
    // dialog does not look like a click.
    if (w) XmToggleButtonSetState(w, set ? True : False, False);
}

bool IsSet(Widget w) { return w && XmToggleButtonGetState(w); }

void SetEntry(Widget entry, const std::string& text) {
    if (entry) XmTextFieldSetString(entry, const_cast<char*>(text.c_str()));
}

// A table's text for a value: the first entry at or below the first code, none
// above the table (an unknown value shows empty and OK leaves it alone).
template <std::size_t N>
std::string TableText(const Choice (&table)[N], int value) {
    // In batterylifeType a value of 0 shows "2 years" through this test, while 9 is in no row and
    // gives the empty text.
    if (value <= table[0].code) return table[0].text;
    return ChoiceText(table, value, "");
}

void FillList(Widget box, char (*texts)[6], int count) {
    if (!box) return;
    // The box is a selection box; the items belong to the list inside it.
    Widget list = XmSelectionBoxGetChild(box, XmDIALOG_LIST);
    XmListDeleteAllItems(list);
    for (int i = 0; i < count; ++i) {
        XmString xs = XmStringCreateLocalized(texts[i]);
        // Position 0 appends at the end, which keeps the order of the file. The list copies the
        // string, so it is freed right after.
        XmListAddItemUnselected(list, xs, 0);
        XmStringFree(xs);
    }
    // Motif wants a count above zero here, which ParseTransferLine's lower bound of 1 ensures.
    XtVaSetValues(list, XmNvisibleItemCount, count, nullptr);
}

void Open(const Popup& p) {
    // The flag is the gate for a pop-up whose setting is not offered, whatever triggers the
    // callback.
    if (*p.flag == 1) ChoicePopupOpen(p.popup);
}

void Close(const Popup& p, XtPointer call) { ChoicePopupClose(p.popup, call); }

// The list's create callback: store the box, bind its OK and Cancel.
void StoreList(Widget box, Widget* global, XtCallbackProc close) {
    *global = box;
    // A choice is taken with OK; Apply would do nothing.
    XtUnmanageChild(XmSelectionBoxGetChild(box, XmDIALOG_APPLY_BUTTON));
    ChoicePopupBind(box, close);
}

// For lists whose choices are fixed: they are filled once at creation. The transfer lists depend
// on the model and are refilled by FillConfigDialog at each opening.
template <std::size_t N>
void StoreTableList(Widget box, Widget* global, XtCallbackProc close, const Choice (&table)[N]) {
    StoreList(box, global, close);
    FillChoiceList(box, table, static_cast<int>(N));
}

}  // namespace

// Works in three passes: it resets everything to offered, shows the record's values, then greys
// out what the rules withdraw. The reset matters because the widgets outlive an opening and would
// otherwise keep the greying of the last one.
void FillConfigDialog(UpsBuffer& r) {
    // Every pop-up may open again, every control is offered again.
    for (const Popup* p : {&kBatteryLowTime, &kLowTransfer, &kHighTransfer, &kSilence, &kSelfTest, &kBatteryLife})
        Offer(*p, true);
    SetEntry(cfg_battery_life_e, TableText(batterylifeType, r.vekConfigBatteryWarranty));
    SetEntry(cfg_selftest_sch_e, TableText(selftestschType, r.vekConfigSelfSchedule));
    SetEntry(cfg_silence_alarm_e, TableText(silencealarmType, r.vekConfigSilenceAlarm));
    // The record counts from 1 and the toggles from 0, so a status of 3 sets audi_toggle[2]. A
    // status outside 1 to 4 sets none, and ConfigOk then leaves the field alone.
    for (int k = 0; k < 4; ++k) SetToggleState(audi_toggle[k], r.upsConfigAudibleStatus == k + 1);
    for (int k = 0; k < 3; ++k) SetToggleState(sensitive_toggle[k], r.vekConfigSensitive == k + 1);
    SetToggleState(acrecovery_toggle[0], r.upsConfigAutoStart == 1);
    SetToggleState(acrecovery_toggle[1], r.upsConfigAutoStart != 1);

    // Kept for ConfigOk, so that OK applies the same rules the operator saw, including a transfer
    // choice withdrawn just below.
    offered = ConfigChoicesFor(r.upsIdentModel, r.upsIdentUPSSoftwareVersion);
    if (offered.extendedFirmware && offered.transfer) {
        // Has to run before the sensitivities are set: without a matching row there are no
        // transfer choices, so the setting is withdrawn and the operator is told.
        if (get_transfer_volt() == 1) {
            FillList(high_transfer_list, hightransferType, transfer_list_num);
            FillList(low_transfer_list, lowtransferType, transfer_list_num);
        } else {
            offered.transfer = false;
            popup_warning_message(TSF_READ_ERROR_TEXT);
        }
    }
    for (int k = 0; k < 4; ++k) Sensitive(audi_toggle[k], offered.audible[k]);
    for (Widget t : sensitive_toggle) Sensitive(t, offered.sensitivity);
    for (Widget t : acrecovery_toggle) Sensitive(t, offered.restart);
    Offer(kSelfTest, offered.selfTest);
    Offer(kSilence, offered.silence);
    Offer(kBatteryLife, offered.batteryLife);
    Sensitive(dis_battery_life_warn, offered.batteryLife);
    Offer(kBatteryLowTime, offered.lowBattTime);
    Offer(kLowTransfer, offered.transfer);
    Offer(kHighTransfer, offered.transfer);
    // The values are shown with extended firmware even when transfer is not offered; the entries
    // are then greyed but still readable. In the other case they are emptied, so no numbers remain
    // from an earlier fill.
    if (offered.extendedFirmware) {
        SetTextInt(high_transfer, r.upsConfigHighVoltageTransferPoint);
        SetTextInt(low_transfer, r.upsConfigLowVoltageTransferPoint);
        SetTextInt(battery_low_time, r.upsConfigLowBattTime);
    } else {
        SetEntry(high_transfer, "");
        SetEntry(low_transfer, "");
        SetEntry(battery_low_time, "");
    }

    // A date of 0 means none is held: the entry is blank and greyed with its stepper, and ConfigOk
    // skips the field by the same test.
    const bool dated = r.upsConfigBattReplaceDate != 0;
    Sensitive(battery_replace_date, dated);
    Sensitive(battery_replace_date_s, dated);
    SetEntry(battery_replace_date, dated ? ReplaceDateText(r.upsConfigBattReplaceDate, r.nDateFormat) : "");
    SetToggleState(dis_battery_life_warn, r.vekSetEnableBatteryWarrantyMsg != 0);
    if (battery_replace_date_s) XtVaSetValues(battery_replace_date_s, XmNvalue, 500, nullptr);
}

namespace {

// The number of the first toggle set (1-based), 0 for none.
template <std::size_t N>
int FirstSet(Widget (&toggles)[N]) {
    // Counts from 1 to match the record's codes, which leaves 0 free to mean that no toggle is
    // set.
    for (std::size_t k = 0; k < N; ++k)
        if (IsSet(toggles[k])) return static_cast<int>(k) + 1;
    return 0;
}

bool AnyOffered(const bool* offers, int count) {
    for (int k = 0; k < count; ++k)
        if (offers[k]) return true;
    return false;
}

// Stores a changed value and sends it.
void Changed(int32_t& field, int value, void (*send)()) {
    // Unchanged values are not sent, so an OK without edits sends nothing for them. The field is
    // stored before the call because send takes no argument: the new value can reach it only
    // through shared data.
    if (field == value) return;
    field = value;
    send();
}

template <std::size_t N>
void ChangedChoice(int32_t& field, Widget entry, const Choice (&table)[N], void (*send)()) {
    const int code = ChoiceCode(table, GetTextString(entry), -1);
    // Code 0 is a real choice, "No Delay" in silencealarmType, so -1 marks a text that is in no
    // row and the field stays as it was.
    if (code >= 0) Changed(field, code, send);
}

// A typed number within [1, maximum]; 0 (not sent) otherwise.
int TypedNumber(Widget entry, int maximum) {
    const int value = GetTextInt(entry);
    return value >= 1 && value <= maximum ? value : 0;
}

}  // namespace

// Takes over each setting only if the last fill offered it and the dialog holds a usable value.
// Settings are handled one at a time, so a value that is refused does not hold back the others.
void ConfigOk(UpsBuffer& r) {
    const int audible = FirstSet(audi_toggle);
    // Asks whether any level was offered, not whether this one was. A record level whose own
    // toggle is greyed still reads back as itself, and Changed then does nothing.
    if (audible && AnyOffered(offered.audible, 4)) Changed(r.upsConfigAudibleStatus, audible, SetConfigAudible);
    const int sensitivity = FirstSet(sensitive_toggle);
    if (sensitivity && offered.sensitivity) Changed(r.vekConfigSensitive, sensitivity, SetConfigSensitive);
    if (offered.restart) Changed(r.upsConfigAutoStart, IsSet(acrecovery_toggle[0]) ? 1 : 0, SetControlAutoStart);
    if (offered.extendedFirmware) {
        // A number outside 1 to the maximum comes back as 0 and is dropped without a message; the
        // record keeps its old value.
        int value = TypedNumber(battery_low_time, CONFIG_MAX_LOW_BATT_TIME);
        if (value && offered.lowBattTime) Changed(r.upsConfigLowBattTime, value, SetConfigBattLowTime);
        value = TypedNumber(low_transfer, CONFIG_MAX_TRANSFER);
        if (value && offered.transfer) Changed(r.upsConfigLowVoltageTransferPoint, value, SetConfigLowPoint);
        value = TypedNumber(high_transfer, CONFIG_MAX_TRANSFER);
        if (value && offered.transfer) Changed(r.upsConfigHighVoltageTransferPoint, value, SetConfigHighPoint);
    }
    if (r.upsConfigBattReplaceDate != 0) {
        const long days = ReplaceDateDays(GetTextString(battery_replace_date), r.nDateFormat);
        // Refuses both -1 for an unreadable date and 0, which would turn the field into "no date"
        // and lock the entry at the next opening.
        if (days > 0) Changed(r.upsConfigBattReplaceDate, static_cast<int>(days), SetConfigBattReplaceDate);
    }
    if (offered.batteryLife) {
        // A set toggle stores 1 and a cleared one 0. The tests on the old value leave a record
        // value other than 0 or 1 as it is.
        const bool off = IsSet(dis_battery_life_warn);
        if (off && r.vekSetEnableBatteryWarrantyMsg == 0) Changed(r.vekSetEnableBatteryWarrantyMsg, 1,
                                                                  SetEnableBatteryWarrantyMsg);
        if (!off && r.vekSetEnableBatteryWarrantyMsg == 1) Changed(r.vekSetEnableBatteryWarrantyMsg, 0,
                                                                   SetEnableBatteryWarrantyMsg);
        ChangedChoice(r.vekConfigBatteryWarranty, cfg_battery_life_e, batterylifeType, SetBatteryWarranty);
    }
    if (offered.selfTest) ChangedChoice(r.vekConfigSelfSchedule, cfg_selftest_sch_e, selftestschType, SetSelfSchedule);
    if (offered.silence) ChangedChoice(r.vekConfigSilenceAlarm, cfg_silence_alarm_e, silencealarmType, SetSilenceAlarm);
    // Runs once, after all the fields are stored, and only for local access.
    if (GetAccessType() == ACCESS_LOCAL) TryToRecord();
}

// ---- Callbacks ----

void config_shell_cb(Widget, XtPointer client, XtPointer) {
    // Marks a first-level dialog as open before any data is fetched, so the main window's refresh
    // is held off while the dialog is filled and edited.
    TimerCanRun = 0;
    Widget dialog = client ? static_cast<Widget>(client) : config_shell;
    if (dialog) XtManageChild(dialog);
    // Comes before the fill, which reads the record. If there is no record, the dialog still opens
    // but keeps its former contents.
    GetConfigData();
    if (lpUpsBuffer) FillConfigDialog(*lpUpsBuffer);
}

void config_ok_cb(Widget, XtPointer client, XtPointer) {
    if (lpUpsBuffer) ConfigOk(*lpUpsBuffer);
    Widget dialog = client ? static_cast<Widget>(client) : config_shell;
    if (dialog) XtUnmanageChild(dialog);
    // Sets the level directly instead of lowering it: this dialog is opened at level 0, and
    // closing it leads back to the main window.
    TimerCanRun = 1;
}

// Moves only the date shown in the entry. The record changes when ConfigOk parses that text, so
// leaving without OK drops the steps. With no date held, or a step of 0, nothing moves.
void battery_replace_date_s_cb(Widget widget, XtPointer, XtPointer) {
    const int step = StepperStep(widget ? widget : battery_replace_date_s);
    if (!lpUpsBuffer || lpUpsBuffer->upsConfigBattReplaceDate == 0 || step == 0) return;
    StepDateField(battery_replace_date, step, lpUpsBuffer->nDateFormat);
}

// A click needs no action, since ConfigOk reads the toggle's state. The function exists so that
// its name can be bound.
void switch_dis_battery_life_warn_cb(Widget, XtPointer, XtPointer) {}

void config_shell_unmap_cb(Widget, XtPointer, XtPointer) {
    // However the dialog goes (OK, Cancel), its list pop-ups go with it.
    for (const Popup* p : {&kBatteryLowTime, &kLowTransfer, &kHighTransfer, &kSilence, &kSelfTest, &kBatteryLife})
        if (*p->popup.shell && XtIsManaged(*p->popup.shell)) XtUnmanageChild(*p->popup.shell);
}

// One function for each pop-up, because the widget tree binds callbacks by name; the Popup row
// carries the differences.
void popup_battery_low_time_shell_cb(Widget, XtPointer, XtPointer) { Open(kBatteryLowTime); }
void popup_low_transfer_shell_cb(Widget, XtPointer, XtPointer) { Open(kLowTransfer); }
void popup_high_transfer_shell_cb(Widget, XtPointer, XtPointer) { Open(kHighTransfer); }
void popup_cfg_silence_alarm_sh_cb(Widget, XtPointer, XtPointer) { Open(kSilence); }
void popup_cfg_selftest_sch_shell_cb(Widget, XtPointer, XtPointer) { Open(kSelfTest); }
void popup_cfg_battery_life_shell_cb(Widget, XtPointer, XtPointer) { Open(kBatteryLife); }

// These serve as the close callbacks that the list create callbacks bind to OK and Cancel, and the
// call data is passed on to ChoicePopupClose.
void unmap_battery_low_time_shell_cb(Widget, XtPointer, XtPointer call) { Close(kBatteryLowTime, call); }
void unmap_low_transfer_shell_cb(Widget, XtPointer, XtPointer call) { Close(kLowTransfer, call); }
void unmap_high_transfer_shell_cb(Widget, XtPointer, XtPointer call) { Close(kHighTransfer, call); }
void unmap_cfg_silence_alarm_sh_cb(Widget, XtPointer, XtPointer call) { Close(kSilence, call); }
void unmap_cfg_selftest_sch_shell_cb(Widget, XtPointer, XtPointer call) { Close(kSelfTest, call); }
void unmap_cfg_battery_life_shell_cb(Widget, XtPointer, XtPointer call) { Close(kBatteryLife, call); }

// The create callbacks store the box that the Popup rows point to; until they have run, FillList
// finds null and does nothing.
void battery_low_time_list_create_cb(Widget w, XtPointer, XtPointer) {
    StoreList(w, &battery_low_time_list, unmap_battery_low_time_shell_cb);
}
void low_transfer_list_create_cb(Widget w, XtPointer, XtPointer) {
    StoreList(w, &low_transfer_list, unmap_low_transfer_shell_cb);
}
void high_transfer_list_create_cb(Widget w, XtPointer, XtPointer) {
    StoreList(w, &high_transfer_list, unmap_high_transfer_shell_cb);
}
void cfg_silence_alarm_list_cr_cb(Widget w, XtPointer, XtPointer) {
    StoreTableList(w, &cfg_silence_alarm_list, unmap_cfg_silence_alarm_sh_cb, silencealarmType);
}
void cfg_selftest_sch_list_create_cb(Widget w, XtPointer, XtPointer) {
    StoreTableList(w, &cfg_selftest_sch_list, unmap_cfg_selftest_sch_shell_cb, selftestschType);
}
void cfg_battery_life_list_create_cb(Widget w, XtPointer, XtPointer) {
    StoreTableList(w, &cfg_battery_life_list, unmap_cfg_battery_life_shell_cb, batterylifeType);
}

namespace {

// Sets the widget variables to null, so that the null tests in the helpers skip them instead of
// using stale widgets. The six lists are cleared by hand because they are defined apart from
// ZL_CONFIG_WIDGETS.
void Forget() {
    ZL_FORGET_WIDGETS(ZL_CONFIG_WIDGETS)
    battery_low_time_list = low_transfer_list = high_transfer_list = nullptr;
    cfg_silence_alarm_list = cfg_selftest_sch_list = cfg_battery_life_list = nullptr;
}

// A callback named in the widget tree must have a row here; a new pop-up needs its open, close and
// list create functions added.
const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_CONFIG_WIDGETS)
    ZL_CALLBACK(config_shell_cb),
    ZL_CALLBACK(config_ok_cb),
    ZL_CALLBACK(battery_replace_date_s_cb),
    ZL_CALLBACK(switch_dis_battery_life_warn_cb),
    ZL_CALLBACK(config_shell_unmap_cb),
    ZL_CALLBACK(popup_battery_low_time_shell_cb),
    ZL_CALLBACK(popup_low_transfer_shell_cb),
    ZL_CALLBACK(popup_high_transfer_shell_cb),
    ZL_CALLBACK(popup_cfg_silence_alarm_sh_cb),
    ZL_CALLBACK(popup_cfg_selftest_sch_shell_cb),
    ZL_CALLBACK(popup_cfg_battery_life_shell_cb),
    ZL_CALLBACK(unmap_battery_low_time_shell_cb),
    ZL_CALLBACK(unmap_low_transfer_shell_cb),
    ZL_CALLBACK(unmap_high_transfer_shell_cb),
    ZL_CALLBACK(unmap_cfg_silence_alarm_sh_cb),
    ZL_CALLBACK(unmap_cfg_selftest_sch_shell_cb),
    ZL_CALLBACK(unmap_cfg_battery_life_shell_cb),
    ZL_CALLBACK(battery_low_time_list_create_cb),
    ZL_CALLBACK(low_transfer_list_create_cb),
    ZL_CALLBACK(high_transfer_list_create_cb),
    ZL_CALLBACK(cfg_silence_alarm_list_cr_cb),
    ZL_CALLBACK(cfg_selftest_sch_list_create_cb),
    ZL_CALLBACK(cfg_battery_life_list_create_cb),
};

}  // namespace

// No release function is given, as this dialog keeps no graphics contexts or pixmaps of its own.
const CallbackList config_callbacks = MakeCallbackList("config", kCallbacks, Forget);
