// The pop-up text dialog, opened from the settings dialog: the five
// templates shown, Default, the checks of OK and what it writes and sends.
#include "settings_fixture.h"

#include <cstring>

#include "message.h"

using namespace settingstest;

namespace {

// Runs the text dialog through a table of cases, each of which seeds the record, acts on the open
// dialog and then checks the record. Custom() is the seed: its five texts all differ from the
// defaults, so a check can tell an untouched record from one that was reset. Two further tests
// stand outside the table, one reading the length limit of the entry fields and one taking a
// picture of the dialog.
void Custom(UpsBuffer& r) {
    CopyField(r.vekPowerFailureMessage, "PF on #HOST#, #TIME# min");
    CopyField(r.vekAlarmMessage, "AL on #HOST#");
    CopyField(r.vekPowerRestoreMessage, "PR on #HOST#");
    CopyField(r.vekBatteryLowMessage, "BL on #HOST#");
    CopyField(r.vekShutdownMessage, "SD on #HOST#");
}

// The #HOST# and #TIME# marks are expected literally, since the record holds templates and not
// finished messages. All five texts are compared, so a single one left over from the seed fails
// the check.
void ExpectDefaults(const UpsBuffer& r) {
    EXPECT_STREQ(r.vekPowerFailureMessage, "Power failed, HOST #HOST# will be down in #TIME# min!");
    EXPECT_STREQ(r.vekAlarmMessage, "ALARM, HOST #HOST# will be down in #TIME# min!");
    EXPECT_STREQ(r.vekPowerRestoreMessage, "Power restored, HOST #HOST# is on commercial power.");
    EXPECT_STREQ(r.vekBatteryLowMessage, "Battery low, HOST #HOST# is being shut down now!");
    EXPECT_STREQ(r.vekShutdownMessage, "HOST #HOST# is being shut down.");
}

// Compares three of the five seeded texts; the power-restored and battery-low texts are not looked
// at.
void ExpectCustom(const UpsBuffer& r) {
    EXPECT_STREQ(r.vekPowerFailureMessage, "PF on #HOST#, #TIME# min");
    EXPECT_STREQ(r.vekAlarmMessage, "AL on #HOST#");
    EXPECT_STREQ(r.vekShutdownMessage, "SD on #HOST#");
}

class MessageOk : public SettingsUi, public ::testing::WithParamInterface<DialogCase> {};

// The second argument names the button in the settings dialog that opens this one; the screenshot
// test presses the same button by hand.
TEST_P(MessageOk, WritesTheRecordAndSends) { Run(GetParam(), "settings_texts_b"); }

// The longest template accepted. One more character, k70 + "x" with 71, is refused in the overlong
// case.
const std::string k70(70, 'm');

const DialogCase kCases[] = {
    {"OpensWithTheFiveTemplatesAndOkStoresTheTyped", nullptr, Custom,
     [](SettingsUi& t) {
         EXPECT_TRUE(t.Managed("set_message_shell"));
         EXPECT_EQ(t.TextOf("power_failure_e"), "PF on #HOST#, #TIME# min");
         EXPECT_EQ(t.TextOf("alarm_e"), "AL on #HOST#");
         EXPECT_EQ(t.TextOf("power_restored_e"), "PR on #HOST#");
         EXPECT_EQ(t.TextOf("battery_low_e"), "BL on #HOST#");
         EXPECT_EQ(t.TextOf("shutdown_e"), "SD on #HOST#");
         t.Type("power_failure_e", "Mains gone: #HOST# stops in #TIME# min");
         t.Type("alarm_e", "Alarm #HOST#");
         t.Type("power_restored_e", "Mains back #HOST#");
         t.Type("battery_low_e", k70);
         // An empty template is valid and is stored as an empty string, not replaced by the
         // default.
         t.Type("shutdown_e", "");
         t.Press("message_ok");
         EXPECT_FALSE(t.Managed("set_message_shell"));
         // Unlike the identification dialog, closing this one does not set TimerCanRun back to 1,
         // because it was opened on top of the settings dialog.
         EXPECT_EQ(TimerCanRun, 0);
     },
     [](const UpsBuffer& r) {
         EXPECT_STREQ(r.vekPowerFailureMessage, "Mains gone: #HOST# stops in #TIME# min");
         EXPECT_STREQ(r.vekAlarmMessage, "Alarm #HOST#");
         EXPECT_STREQ(r.vekPowerRestoreMessage, "Mains back #HOST#");
         EXPECT_EQ(std::string(r.vekBatteryLowMessage), k70);
         EXPECT_STREQ(r.vekShutdownMessage, "");
     },
     {}, {}, true, nullptr},
    {"DefaultShowsTheTemplatesAndStoresNothing", nullptr, Custom,
     [](SettingsUi& t) {
         t.Press("message_default");
         EXPECT_EQ(t.TextOf("power_failure_e"), "Power failed, HOST #HOST# will be down in #TIME# min!");
         EXPECT_EQ(t.TextOf("shutdown_e"), "HOST #HOST# is being shut down.");
         // Checked before Cancel is pressed, to show that Default changes only the fields and
         // leaves the record alone.
         ExpectCustom(t.record());
         t.Press("message_cancel");
         EXPECT_EQ(TimerCanRun, 0);
     },
     ExpectCustom, {}, {}, false, nullptr},
    {"DefaultThenOkStoresTheDefaults", nullptr, Custom,
     [](SettingsUi& t) {
         t.Press("message_default");
         t.Press("message_ok");
     },
     ExpectDefaults, {}, {}, true, nullptr},
    {"ControlCharacterIsRefused", nullptr, Custom,
     [](SettingsUi& t) {
         // The space after \x07 ends the hexadecimal escape; a hex digit in its place would be
         // read as part of the character's code.
         t.Type("alarm_e", "Alarm\x07 #HOST#");
         t.Press("message_ok");
         // A refused OK leaves the dialog open, so the text can be corrected.
         EXPECT_TRUE(t.Managed("set_message_shell"));
     },
     ExpectCustom, {}, {}, false, "Alarm text: no control characters"},
    {"OverlongTemplateIsRefused", nullptr, Custom,
     [](SettingsUi& t) {
         // The field normally stops at 70 characters. Raising its limit lets 71 through, so that
         // the length check behind OK is the one being tested.
         XtVaSetValues(t.W("shutdown_e"), XmNmaxLength, 500, nullptr);
         t.Type("shutdown_e", k70 + "x");
         t.Press("message_ok");
     },
     ExpectCustom, {}, {}, false, "Shutdown text: at most 70 characters"},
    {"RemoteRecord", "Windows NT", Custom,
     [](SettingsUi& t) {
         // For a remote record, opening the settings and then this dialog each sends its own
         // request, and OK adds the set message as the third. The local cases expect no messages.
         t.Type("power_failure_e", "Remote #HOST#");
         t.Press("message_ok");
     },
     [](const UpsBuffer& r) { EXPECT_STREQ(r.vekPowerFailureMessage, "Remote #HOST#"); }, {},
     {MSG_GET_SETTINGS_DATA, MSG_GET_MESSAGE_SETTINGS, MSG_SET_MESSAGE_SETTINGS}, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, MessageOk, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Message : public SettingsUi {};

// The tree keeps a template within its field while it is typed.
TEST_F(Message, EntriesTakeAtMostSeventyCharacters) {
    for (const char* e : {"power_failure_e", "alarm_e", "power_restored_e", "battery_low_e", "shutdown_e"}) {
        // Starting from 0 means a limit that could not be read fails the comparison.
        int longest = 0;
        XtVaGetValues(W(e), XmNmaxLength, &longest, nullptr);
        EXPECT_EQ(longest, 70) << e;
    }
}

TEST_F(Message, Screenshot) {
    // The settings dialog has to be opened first, because the button for the texts is inside it.
    Press("settings_button");
    Press("settings_texts_b");
    Shoot("set_message_shell", "message.png");
}

}  // namespace
