// The modem dialog, opened from the settings dialog: the UNIX form (a device
// path) and the COM form (an index chosen from a list) by the variant of the
// last settings opening, the dial strings, Default, and what OK writes and
// sends.
#include "settings_fixture.h"

#include <cstring>

#include "modem.h"
#include "settings.h"

using namespace settingstest;

namespace {

// Xt writes the resource through the pointer in its own size, so the variable has to be a Boolean
// and not a C++ bool.
bool Editable(SettingsUi& t, const char* name) {
    Boolean editable = False;
    XtVaGetValues(t.W(name), XmNeditable, &editable, nullptr);
    return editable;
}

// Four different numbers, so that a dial string shown in or stored to the wrong field is noticed.
void Dials(UpsBuffer& r) {
    CopyField(r.vekPowerFailureModem, "ATDT5550101");
    CopyField(r.vekPowerRestoreModem, "ATDT5550102");
    CopyField(r.vekBatteryLowModem, "ATDT5550103");
    CopyField(r.vekShutdownModem, "ATDT5550104");
}

// The platform text selects the COM form, in which vekModemComPort holds a zero-based index
// instead of a path: 2 is shown as COM3.
void ComRecord(UpsBuffer& r) {
    CopyField(r.vekPlatForm, "Windows NT");
    SetComIndex(r.vekModemComPort, 2);
    Dials(r);
}

// Compares the first and last dial strings only; cases use it after a cancel or a refusal, and one
// also while the dialog is still open.
void DialsKept(const UpsBuffer& r) {
    EXPECT_STREQ(r.vekPowerFailureModem, "ATDT5550101");
    EXPECT_STREQ(r.vekShutdownModem, "ATDT5550104");
}

class ModemOk : public SettingsUi, public ::testing::WithParamInterface<DialogCase> {};

// The settings dialog has two variants, each with its own modem button. A case goes through the
// "_95" one if it names a remote platform or has "Com" in its name, so a new local COM case needs
// that spelling and a UNIX case must avoid it.
TEST_P(ModemOk, WritesTheRecordAndSends) {
    Run(GetParam(), GetParam().remotePlatform || std::strstr(GetParam().name, "Com") ? "settings_modem_b_95"
                                                                                     : "settings_modem_b");
}

// In each row the last flag is true where OK is accepted on the local record, and false for
// cancelled, refused and remote cases. The final entry is the expected error text, or nullptr when
// none is expected.
const DialogCase kCases[] = {
    {"UnixFormShowsAnEditablePathAndStoresIt", nullptr, Dials,
     [](SettingsUi& t) {
         EXPECT_TRUE(t.Managed("set_modem_shell"));
         EXPECT_TRUE(Editable(t, "modem_port_e"));
         EXPECT_FALSE(t.Sensitive("modem_port_b"));
         EXPECT_EQ(t.TextOf("modem_port_e"), "/dev/modem");
         EXPECT_EQ(t.TextOf("mpower_failure_e"), "ATDT5550101");
         EXPECT_EQ(t.TextOf("mpower_restored_e"), "ATDT5550102");
         EXPECT_EQ(t.TextOf("mbattery_low_e"), "ATDT5550103");
         EXPECT_EQ(t.TextOf("mshutdown_e"), "ATDT5550104");
         // The list belongs to the COM form.
         popup_modem_port_shell_cb(nullptr, nullptr, nullptr);
         // The callback was called directly because modem_port_b is insensitive here; the list
         // staying closed shows that the callback itself checks the form.
         EXPECT_FALSE(t.Managed("modem_port_shell"));
         t.Type("modem_port_e", "/dev/ttyACM0");
         t.Type("mpower_failure_e", "ATDT5559999");
         // Sixty characters are the longest dial string accepted; a later case has 61 refused.
         t.Type("mshutdown_e", std::string(60, '9'));
         t.Press("modem_ok");
         EXPECT_FALSE(t.Managed("set_modem_shell"));
         EXPECT_EQ(TimerCanRun, 0);
     },
     [](const UpsBuffer& r) {
         EXPECT_STREQ(r.vekModemComPort, "/dev/ttyACM0");
         EXPECT_STREQ(r.vekPowerFailureModem, "ATDT5559999");
         EXPECT_STREQ(r.vekPowerRestoreModem, "ATDT5550102");
         EXPECT_EQ(std::string(r.vekShutdownModem), std::string(60, '9'));
     },
     {}, {}, true, nullptr},
    {"UnixFormStoresAnEmptyPathToo", nullptr, Dials,
     [](SettingsUi& t) {
         // An empty path is no error: OK stores it over the old one.
         t.Type("modem_port_e", "");
         t.Press("modem_ok");
     },
     [](const UpsBuffer& r) { EXPECT_STREQ(r.vekModemComPort, ""); }, {}, {}, true, nullptr},
    {"UnixFormDefault", nullptr, Dials,
     [](SettingsUi& t) {
         t.Type("modem_port_e", "/dev/ttyS7");
         t.Press("modem_default");
         EXPECT_EQ(t.TextOf("modem_port_e"), "/dev/modem");
         for (const char* e : {"mpower_failure_e", "mpower_restored_e", "mbattery_low_e", "mshutdown_e"})
             EXPECT_EQ(t.TextOf(e), "") << e;
         // Default changes only the text fields. The record keeps its dial strings until OK, so
         // the cancel that follows loses nothing.
         DialsKept(t.record());
         t.Press("modem_cancel");
     },
     DialsKept, {}, {}, false, nullptr},
    {"OverlongDialStringIsRefused", nullptr, Dials,
     [](SettingsUi& t) {
         // Raises the field's own length limit so that all 61 characters reach the check made by
         // OK.
         XtVaSetValues(t.W("mbattery_low_e"), XmNmaxLength, 500, nullptr);
         t.Type("mbattery_low_e", std::string(61, '1'));
         t.Press("modem_ok");
         // A refusal leaves the dialog open, with the record unchanged.
         EXPECT_TRUE(t.Managed("set_modem_shell"));
     },
     [](const UpsBuffer& r) { EXPECT_STREQ(r.vekBatteryLowModem, "ATDT5550103"); }, {}, {}, false,
     "Battery low dial string: at most 60 characters"},
    {"DialStringWithAControlCharacterIsRefused", nullptr, Dials,
     [](SettingsUi& t) {
         // The carriage return sits in the middle, so looking at the ends of the text alone would
         // miss it.
         t.Type("mpower_restored_e", "ATDT555\r+++");
         t.Press("modem_ok");
     },
     DialsKept, {}, {}, false, "Power restored dial string: no control characters"},
    {"ComFormShowsTheIndexAndTheListStoresAtOnce", nullptr, ComRecord,
     [](SettingsUi& t) {
         EXPECT_EQ(popup_unix, 0);
         EXPECT_FALSE(Editable(t, "modem_port_e"));
         EXPECT_TRUE(t.Sensitive("modem_port_b"));
         EXPECT_EQ(t.TextOf("modem_port_e"), "COM3");
         t.Press("modem_port_b");
         EXPECT_TRUE(t.Managed("modem_port_shell"));
         t.ChooseFromList("modem_port_list", "COM1");
         EXPECT_FALSE(t.Managed("modem_port_shell"));
         EXPECT_EQ(t.TextOf("modem_port_e"), "COM1");
         // The list writes the record as soon as a port is chosen, before OK in the modem dialog:
         // COM1 is index 0.
         EXPECT_EQ(ComIndexOf(t.record().vekModemComPort), 0);
         t.Press("modem_ok");
     },
     [](const UpsBuffer& r) { EXPECT_EQ(ComIndexOf(r.vekModemComPort), 0); }, {}, {}, true, nullptr},
    {"ComFormListCancelledChangesNothing", nullptr, ComRecord,
     [](SettingsUi& t) {
         t.Press("modem_port_b");
         // The false argument cancels the list after COM4 is selected, so neither the field nor
         // the record may follow the selection.
         t.ChooseFromList("modem_port_list", "COM4", false);
         EXPECT_EQ(t.TextOf("modem_port_e"), "COM3");
         t.Press("modem_cancel");
     },
     [](const UpsBuffer& r) { EXPECT_EQ(ComIndexOf(r.vekModemComPort), 2); }, {}, {}, false, nullptr},
    {"ComFormIndexOutsideTheTableIsLoggedAndReplacedByOne", nullptr,
     [](UpsBuffer& r) {
         ComRecord(r);
         SetComIndex(r.vekModemComPort, 9);
     },
     [](SettingsUi& t) {
         // Index 9 has no port name, so opening the dialog logs it and shows index 1, COM2, which
         // OK then stores.
         EXPECT_EQ(t.TextOf("modem_port_e"), "COM2");
         EXPECT_NE(ErrorLog().find("modem       Modem Port No Error!!!\n"), std::string::npos) << ErrorLog();
         t.Press("modem_ok");
     },
     [](const UpsBuffer& r) { EXPECT_EQ(ComIndexOf(r.vekModemComPort), 1); }, {}, {}, true, nullptr},
    {"ComFormDefault", nullptr, ComRecord,
     [](SettingsUi& t) {
         // Default picks the same index 1 that replaces an invalid one and empties the dial
         // strings; here OK follows, so both reach the record.
         t.Press("modem_default");
         EXPECT_EQ(t.TextOf("modem_port_e"), "COM2");
         t.Press("modem_ok");
     },
     [](const UpsBuffer& r) {
         EXPECT_EQ(ComIndexOf(r.vekModemComPort), 1);
         EXPECT_STREQ(r.vekPowerFailureModem, "");
     },
     {}, {}, true, nullptr},
    {"RemoteComRecord", "Windows NT",
     [](UpsBuffer& r) {
         // The platform comes from the case's second entry, so only the index and the dial strings
         // are set. Both records are fetched before the edit, and OK sends the modem settings back
         // as the third message.
         SetComIndex(r.vekModemComPort, 3);
         Dials(r);
     },
     [](SettingsUi& t) {
         EXPECT_EQ(t.TextOf("modem_port_e"), "COM4");
         t.Type("mbattery_low_e", "ATDT0");
         t.Press("modem_ok");
     },
     [](const UpsBuffer& r) {
         EXPECT_EQ(ComIndexOf(r.vekModemComPort), 3);
         EXPECT_STREQ(r.vekBatteryLowModem, "ATDT0");
     },
     {}, {MSG_GET_SETTINGS_DATA, MSG_GET_MODEM_SETTINGS, MSG_SET_MODEM_SETTINGS}, false, nullptr},
};

// The case names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, ModemOk, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Modem : public SettingsUi {};

// Before any settings opening the modem dialog has its UNIX form, and it
// keeps the form of the last settings opening.
TEST_F(Modem, TheFormFollowsTheLastSettingsOpening) {
    Widget dialog = W("set_modem_shell");
    // Calling the callback directly opens the modem dialog without opening the settings dialog
    // first, which would choose the form anew.
    set_modem_shell_cb(nullptr, dialog, nullptr);
    EXPECT_TRUE(Editable(*this, "modem_port_e"));
    EXPECT_EQ(TextOf("modem_port_e"), "/dev/modem");
    Press("modem_cancel");
    CopyField(record().vekPlatForm, "Windows 95");
    SetComIndex(record().vekModemComPort, 0);
    // Opening the settings dialog is enough to switch the form; cancelling it does not switch it
    // back.
    Press("settings_button");
    Press("settings_cancel_95");
    set_modem_shell_cb(nullptr, dialog, nullptr);
    EXPECT_FALSE(Editable(*this, "modem_port_e"));
    EXPECT_EQ(TextOf("modem_port_e"), "COM1");
    Press("modem_cancel");
    CopyField(record().vekPlatForm, "UNIX");
    // The same field now holds a path in place of the index, and the UNIX form shows it as it
    // stands.
    CopyField(record().vekModemComPort, "/dev/ttyS2");
    Press("settings_button");
    Press("settings_cancel");
    set_modem_shell_cb(nullptr, dialog, nullptr);
    EXPECT_TRUE(Editable(*this, "modem_port_e"));
    EXPECT_EQ(TextOf("modem_port_e"), "/dev/ttyS2");
}

TEST_F(Modem, Screenshots) {
    Dials(record());
    Press("settings_button");
    Press("settings_modem_b");
    Shoot("set_modem_shell", "modem_unix.png");
    Press("modem_cancel");
    // The settings dialog is closed so that the next opening reads the changed platform and brings
    // up the COM variant.
    Press("settings_cancel");
    ComRecord(record());
    Press("settings_button");
    Press("settings_modem_b_95");
    Shoot("set_modem_shell", "modem_com.png");
    Press("modem_port_b");
    Shoot("modem_port_shell", "modem_port_list.png");
}

}  // namespace
