// The e-mail dialog, opened from the settings dialog: the switch and the
// address, the plain-address rule (the one the monitor applies before it
// runs mail), and what OK writes and sends.
#include "settings_fixture.h"

#include "email.h"
#include "files.h"

using namespace settingstest;

namespace {

// A plain address only: what the monitor gives mail(1) as one argument.
TEST(EmailAddress, OnlyAPlainAddressIsTaken) {
    const struct {
        const char* address;
        bool plain;
    } cases[] = {
        {"ops@example.org", true}, {"root", true},           {"a.b+c@d.e", true},    {"x-y@z", true},
        {"-oProxyCommand=x", false}, {"|/bin/sh", false},    {"/etc/passwd", false}, {"+list", false},
        {"~user", false},          {"a b@c.d", false},       {"a\tb@c.d", false},    {"a@b.c\n", false},
        {"", false},               {"\x7f@x", false},        {"a@b\x01", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PlainMailAddress(c.address), c.plain) << c.address;
}

// Starting record of most dialog cases, also used directly by the screenshot test. Kept checks for
// these same two values, so change both together.
void Mail(UpsBuffer& r) {
    r.vekEnableEMail = 1;
    CopyField(r.vekEMailAddress, "ops@example.org");
}

// One test for each row of kCases; the row carries the record to start from, the steps in the
// dialog and the check made on the record.
class EmailOk : public SettingsUi, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(EmailOk, WritesTheRecordAndSends) { Run(GetParam(), "settings_email_b"); }

// Holds after a refused OK because nothing was stored, and in SwitchOnMakesTheAddressSensitive
// because the same switch and address were entered by hand.
void Kept(const UpsBuffer& r) {
    EXPECT_EQ(r.vekEnableEMail, 1);
    EXPECT_STREQ(r.vekEMailAddress, "ops@example.org");
}

// Builds a row in which OK must leave the record as Mail set it and the given warning is expected.
// The steps keep the pointer typed, not a copy of the text, so pass a string literal or something
// that lives as long as the table.
DialogCase Refused(const char* name, const char* typed, const char* warning) {
    return {name, nullptr, Mail,
            [typed](SettingsUi& t) {
                t.Type("to_email_e", typed);
                t.Press("email_ok");
                // A refusal leaves the dialog open; an accepted OK closes it, as the first row of
                // kCases checks.
                EXPECT_TRUE(t.Managed("set_email_shell"));
            },
            Kept, {}, {}, false, warning};
}

const DialogCase kCases[] = {
    {"OpensWithTheSwitchAndTheAddress", nullptr, Mail,
     [](SettingsUi& t) {
         EXPECT_TRUE(t.Set("enable_email"));
         EXPECT_TRUE(t.Sensitive("to_email_e"));
         EXPECT_EQ(t.TextOf("to_email_e"), "ops@example.org");
         t.Type("to_email_e", "night-shift@example.org");
         t.Press("email_ok");
         EXPECT_FALSE(t.Managed("set_email_shell"));
         EXPECT_EQ(TimerCanRun, 0);
     },
     [](const UpsBuffer& r) {
         EXPECT_EQ(r.vekEnableEMail, 1);
         EXPECT_STREQ(r.vekEMailAddress, "night-shift@example.org");
     },
     {}, {}, true, nullptr},
    {"SwitchOffStoresZeroAndStillCopiesTheAddress", nullptr, Mail,
     [](SettingsUi& t) {
         // Switching off greys the address field but does not empty it. OK still copies its text,
         // so the address typed next must reach the record along with a switch of 0.
         t.SetToggleByOperator("enable_email", false);
         EXPECT_FALSE(t.Sensitive("to_email_e"));
         t.Type("to_email_e", "later@example.org");
         t.Press("email_ok");
     },
     [](const UpsBuffer& r) {
         EXPECT_EQ(r.vekEnableEMail, 0);
         EXPECT_STREQ(r.vekEMailAddress, "later@example.org");
     },
     {}, {}, true, nullptr},
    {"SwitchOnMakesTheAddressSensitive", nullptr, [](UpsBuffer& r) { r.vekEnableEMail = 0; },
     [](SettingsUi& t) {
         // Only the switch is cleared in this starting record, so the field has to start greyed
         // and follow the toggle at once, before OK is pressed.
         EXPECT_FALSE(t.Set("enable_email"));
         EXPECT_FALSE(t.Sensitive("to_email_e"));
         t.SetToggleByOperator("enable_email", true);
         EXPECT_TRUE(t.Sensitive("to_email_e"));
         t.Type("to_email_e", "ops@example.org");
         t.Press("email_ok");
     },
     Kept, {}, {}, true, nullptr},
    {"SwitchOffWithNoAddress", nullptr, Mail,
     [](SettingsUi& t) {
         // The empty address is accepted here because the switch is off; with the switch on, the
         // same input gives EMAIL_MISSING_TEXT.
         t.SetToggleByOperator("enable_email", false);
         t.Type("to_email_e", "");
         t.Press("email_ok");
     },
     [](const UpsBuffer& r) {
         EXPECT_EQ(r.vekEnableEMail, 0);
         EXPECT_STREQ(r.vekEMailAddress, "");
     },
     {}, {}, true, nullptr},
    Refused("SwitchOnWithNoAddressIsRefused", "", EMAIL_MISSING_TEXT),
    Refused("LeadingDashIsRefused", "-oProxyCommand=/tmp/x", EMAIL_NOT_PLAIN_TEXT),
    Refused("PipeIsRefused", "|/bin/sh", EMAIL_NOT_PLAIN_TEXT),
    Refused("PathIsRefused", "/root/.forward", EMAIL_NOT_PLAIN_TEXT),
    Refused("PlusIsRefused", "+list", EMAIL_NOT_PLAIN_TEXT),
    Refused("TildeIsRefused", "~escape", EMAIL_NOT_PLAIN_TEXT),
    Refused("BlankIsRefused", "ops@example.org root", EMAIL_NOT_PLAIN_TEXT),
    Refused("ControlCharacterIsRefused", "ops@example.org\r", "E-mail address: no control characters"),
    {"RemoteRecord", "Windows NT", Mail,
     [](SettingsUi& t) {
         // For a remote record the row also lists the messages expected, in order: the settings
         // are fetched, then the e-mail settings, and OK sends the latter back.
         t.Type("to_email_e", "remote@example.org");
         t.Press("email_ok");
     },
     [](const UpsBuffer& r) { EXPECT_STREQ(r.vekEMailAddress, "remote@example.org"); }, {},
     {MSG_GET_SETTINGS_DATA, MSG_GET_EMAIL_SETTINGS, MSG_SET_EMAIL_SETTINGS}, false, nullptr},
};

// The row's name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, EmailOk, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Email : public SettingsUi {};

TEST_F(Email, Screenshot) {
    // The record is filled before the dialogs open, so that the picture shows the switch on and an
    // address.
    Mail(record());
    Press("settings_button");
    Press("settings_email_b");
    Shoot("set_email_shell", "email.png");
}

}  // namespace
