// The off/on schedule editor, shutdown now with its confirmation box and the
// second pair of shutdown buttons through the test driver: the lines for
// each date format, the list buttons, OK's round trip, and who may switch
// the UPS off (root by the real uid, communication present, the shutdown
// signal enabled), with what reaches the monitor (2557) and agentpoll (2559).
#include "sched_fixture.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <Xm/MessageB.h>
#include <Xm/SelectioB.h>

#include "do_shut.h"
#include "errorlog.h"
#include "kwenview.h"

using mgrtest::ManagerUi;
using namespace schedtest;

namespace {

// Used as the real uid in the refusal test. It differs from root's 0, while the effective uid
// stays 0 there.
constexpr uid_t kNobody = 65534;
// Bit 2, value 4, of nSignalSettings. SetUp sets this bit alone, and one test sets the complement,
// so both states are covered.
constexpr uint32_t kSignalEnabled = 1u << 2;

// The arguments run kind, month, day, year, hour, minute, second, weekday, repeat. Weekdays count
// from Sunday as 0, so 6 is Saturday; repeats count from 1 as Once, Daily, Weekly, Monthly, so 3
// is Weekly.
const ScheduleEntry kOff = Entry(1, 3, 7, 2026, 8, 0, 0, 6, 3);   // switch off, weekly on Saturday
const ScheduleEntry kOn = Entry(2, 12, 31, 2026, 23, 5, 9, 4, 2);  // switch on, daily

// One date format with the lines expected for kOff and kOn under it.
struct FormatCase {
    int dateFormat;
    const char* off;
    const char* on;
};
// Formats 1, 2 and 3 put the month, the day and the year first; 0 and 4 lie outside that range and
// must come out month first. Entry 0 has to stay a month-first row, since other tests take their
// expected lines from kFormats[0].
const FormatCase kFormats[] = {
    {1, "Start Shut down UPS from Saturday 03/07/2026 08:00:00 Weekly",
     "Start Start up UPS from Thursday 12/31/2026 23:05:09 Daily"},
    {2, "Start Shut down UPS from Saturday 07/03/2026 08:00:00 Weekly",
     "Start Start up UPS from Thursday 31/12/2026 23:05:09 Daily"},
    {3, "Start Shut down UPS from Saturday 2026/03/07 08:00:00 Weekly",
     "Start Start up UPS from Thursday 2026/12/31 23:05:09 Daily"},
    {0, "Start Shut down UPS from Saturday 03/07/2026 08:00:00 Weekly",
     "Start Start up UPS from Thursday 12/31/2026 23:05:09 Daily"},
    {4, "Start Shut down UPS from Saturday 03/07/2026 08:00:00 Weekly",
     "Start Start up UPS from Thursday 12/31/2026 23:05:09 Daily"},
};

// Calls the line reader directly, so it needs no dialog. The same entry is read into twice, and
// the kind must change from off to on with the second line.
TEST(OnOffScheduleLines, ActionsAreNamedExactly) {
    ScheduleEntry e{};
    EXPECT_EQ(ParseScheduleLine(ScheduleSide::OnOff, kFormats[0].off, 1, &e), LineFault::NoFault);
    EXPECT_EQ(e.nKind, SCHEDULE_KIND_OFF);
    EXPECT_EQ(ParseScheduleLine(ScheduleSide::OnOff, kFormats[0].on, 1, &e), LineFault::NoFault);
    EXPECT_EQ(e.nKind, SCHEDULE_KIND_ON);
    // A mistyped start-up is refused rather than stored as a switch-off.
    for (const char* line : {"Start Start up  UPS from Thursday 12/31/2026 23:05:09 Daily",
                             "Start start up UPS from Thursday 12/31/2026 23:05:09 Daily",
                             "Start General System Test from Thursday 12/31/2026 23:05:09 Daily"})
        EXPECT_EQ(ParseScheduleLine(ScheduleSide::OnOff, line, 1, &e), LineFault::Kind) << line;
}

// ---- The dialog ----

class OnOffSchedule : public ScheduleUi {
protected:
    // The base class comes first because the record is written straight after it. The two -1
    // values are marks: a shutdown writes type 1 or 2 and delay 0, so a remaining -1 proves that
    // nothing was written.
    void SetUp() override {
        ScheduleUi::SetUp();
        record().nSignalSettings = kSignalEnabled;
        record().upsShutdownType = -1;
        record().upsShutdownAfterDelay = -1;
    }
    Widget Shell() { return ui_.Find("sch_shutdown_shell"); }
    // Calls the popup callback directly with the shell as client data, then drains the interface
    // so that the lists and fields can be inspected at once.
    void Open() {
        popup_shutdown_shell_cb(nullptr, Shell(), nullptr);
        ui_.Drain();
    }
    // The callback gets the address of the parameter, which is good only until this call returns.
    // It takes the SCHEDULE_ constants.
    void Button(int which) { active_sch_shutdown(nullptr, &which, nullptr); }
    // The date is typed before the weekday, although the parameters name the weekday first.
    // Callers give a weekday that fits the date, such as Monday for 06/08/2026, so the two fields
    // agree.
    void Fields(const char* kind, const char* day, const char* date, const char* time, const char* repeat) {
        ManagerUi::Type(sch_shutdown_type_e, kind);
        ManagerUi::Type(sch_shutdown_date_e, date);
        ManagerUi::Type(sch_shutdown_day_e, day);
        ManagerUi::Type(sch_shutdown_time_e, time);
        ManagerUi::Type(sch_shutdown_freq_e, repeat);
    }
    void Ok() { sch_shutdown_ok_cb(nullptr, Shell(), nullptr); }
    // 1 and 2 name the two buttons; another number, such as 3, must have no effect.
    static void Pair(int which) { shutdown_cb(nullptr, &which, nullptr); }
    // The confirmation box's button, as a click on it.
    void BoxButton(unsigned char child) {
        // A failed ASSERT leaves this helper only, not the test that called it. The box must
        // already be open, because its buttons are looked up through the global that the callback
        // sets.
        ASSERT_NE(shutdown_now_shell, nullptr);
        Widget b = XmMessageBoxGetChild(shutdown_now_shell, child);
        ManagerUi::Press(b);
        ui_.Drain();
    }
    // Reads the whole log anew at each call. A log that cannot be opened gives an empty string, so
    // a search in it fails the test instead of stopping it.
    static std::string ErrorLog() {
        std::ifstream in(ERROR_LOG_FILE);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Checks both ports and the record: a refused shutdown must leave the -1 marks from SetUp in
    // place as well as send no message.
    void ExpectNothingSent() {
        EXPECT_TRUE(ports_.monitor.Settle().empty());
        EXPECT_TRUE(ports_.agentpoll.Received().empty());
        EXPECT_EQ(record().upsShutdownType, -1);
        EXPECT_EQ(record().upsShutdownAfterDelay, -1);
    }
    // The two notices of a local shutdown, kind then delay.
    void ExpectShutdownSent(int type) {
        // Type 1 is the output shutdown and 2 the system shutdown. The record has to hold the
        // choice as well as the messages carrying it.
        EXPECT_EQ(record().upsShutdownType, type);
        EXPECT_EQ(record().upsShutdownAfterDelay, 0);
        const std::vector<IpcMessage> sent = ports_.monitor.Settle(2);
        // Guards the indexing below: with fewer than two messages, sent[1] would be read out of
        // bounds.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].code, CMD_SHUTDOWN_KIND);
        EXPECT_EQ(sent[0].value, type);
        EXPECT_EQ(sent[1].code, CMD_SHUTDOWN_DELAY);
        EXPECT_EQ(sent[1].value, 0);
    }
};

TEST_F(OnOffSchedule, EveryWidgetIsStoredAndTheChoicesAreTheTablesTexts) {
// The widget macro expands its arguments once per widget, so each global is checked, and a failure
// prints the name of the callback that should have stored it.
#define ZL_CHECK(cb, global) EXPECT_NE(global, nullptr) << #cb;
    ZL_DO_SHUT_WIDGETS(ZL_CHECK, ZL_CHECK)
#undef ZL_CHECK
    auto items = [](Widget box) {
        // EXPECT, since ASSERT cannot be used in a function that returns a value. A null box then
        // yields an empty list, and the comparison fails without a crash.
        EXPECT_NE(box, nullptr);
        return box ? ListRows(XmSelectionBoxGetChild(box, XmDIALOG_LIST)) : std::vector<std::string>();
    };
    // Both ends of the range point into the text table itself, so the choices must match it in
    // text, order and number.
    EXPECT_EQ(items(sch_shutdown_type_list), std::vector<std::string>(shutdownType, shutdownType + 2));
    EXPECT_EQ(items(sch_shutdown_day_list), std::vector<std::string>(week, week + 7));
    EXPECT_EQ(items(sch_shutdown_freq_list), std::vector<std::string>(period, period + 4));
    ManagerUi::Press(ui_.Find("onoff_schedule_button"));
    EXPECT_TRUE(ManagerUi::Managed(Shell()));
    EXPECT_EQ(sch_shutdown_shell, Shell());
    // The timer flag is 0 while the dialog is open; OK sets it back to 1, as a later test checks.
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_EQ(ManagerUi::TextOf(sch_shutdown_type_e), "Shut down UPS");
}

TEST_F(OnOffSchedule, ListsBothActionsInEachDateFormatAndOkStoresThemBack) {
    for (const FormatCase& c : kFormats) {
        record().nDateFormat = c.dateFormat;
        // The rows are written again for each format because OK packs the table: row 1 has kind 3
        // and is dropped, so kOn moves from index 2 to index 1 and the count falls from 3 to 2.
        record().nScheduleOnOffCount = 3;
        record().ScheduleOnOffTable[0] = kOff;
        record().ScheduleOnOffTable[1] = Entry(3, 6, 1, 2026, 9, 0, 0, 1, 2);  // no such action: not listed
        record().ScheduleOnOffTable[2] = kOn;
        Open();
        EXPECT_EQ(ListRows(sch_shutdown_list), std::vector<std::string>({c.off, c.on})) << c.dateFormat;
        Ok();
        ASSERT_EQ(record().nScheduleOnOffCount, 2);
        // 03/07 and 07/03 are both real dates, so a line read in the wrong order would raise no
        // fault. Comparing the whole entry shows such a swap.
        EXPECT_TRUE(SameEntry(record().ScheduleOnOffTable[0], kOff)) << c.dateFormat;
        EXPECT_TRUE(SameEntry(record().ScheduleOnOffTable[1], kOn)) << c.dateFormat;
    }
}

TEST_F(OnOffSchedule, OkComputesTheNextSwitchOffAndSendsTheNoticeLocally) {
    // -7 is neither the -1 that means no switch-off nor the expected count, so a timer that OK
    // leaves alone is noticed.
    record().nNextOffTimer = -7;
    Open();
    ListSetRows(sch_shutdown_list, {});
    // A switch-on sooner than the switch-off does not count.
    const time_t inHour = time(nullptr) + 3600, inTwo = time(nullptr) + 7200;
    std::tm on{}, off{};
    // Schedule rows hold local time. Date, weekday and clock time all come from the same tm, so
    // the rows stay consistent even when the hour ahead falls past midnight.
    localtime_r(&inHour, &on);
    localtime_r(&inTwo, &off);
    auto fill = [&](const char* action, const std::tm& t) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
        // tm_mon counts from 0 and tm_year from 1900, hence the two corrections. The final 1
        // writes the month first, which has to agree with the record's date format or the line is
        // refused.
        Fields(action, week[t.tm_wday], FormatDate(t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, 1).c_str(), time,
               "Once");
        Button(SCHEDULE_ADD);
    };
    fill("Start up UPS", on);
    fill("Shut down UPS", off);
    ASSERT_EQ(ListCount(sch_shutdown_list), 2);
    Ok();
    EXPECT_FALSE(ManagerUi::Managed(Shell()));
    EXPECT_EQ(TimerCanRun, 1);
    ASSERT_EQ(record().nScheduleOnOffCount, 2);
    EXPECT_EQ(record().ScheduleOnOffTable[0].nKind, SCHEDULE_KIND_ON);
    EXPECT_EQ(record().ScheduleOnOffTable[1].nKind, SCHEDULE_KIND_OFF);
    // Had the switch-on counted, the timer would be near 3600. The margin of 5 allows for the
    // seconds that pass between taking the time and pressing OK.
    EXPECT_NEAR(record().nNextOffTimer, 7200, 5);
    const std::vector<IpcMessage> sent = ports_.monitor.Settle(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, CMD_ADD_SCHEDULE_ONOFF);
    // The notice carries no data, just 0; the table itself is in the record.
    EXPECT_EQ(sent[0].value, 0);
    EXPECT_TRUE(ports_.agentpoll.Received().empty());
}

TEST_F(OnOffSchedule, ListButtonsAndTheFortyRowLimit) {
    Open();
    ListSetRows(sch_shutdown_list, {});
    Fields("Shut down UPS", "Monday", "06/08/2026", "22:00:00", "Daily");
    // Forty identical lines are accepted: Add does not refuse duplicates, only a row past the
    // limit.
    for (int i = 0; i < 40; ++i) Button(SCHEDULE_ADD);
    EXPECT_EQ(ListCount(sch_shutdown_list), 40);
    EXPECT_FALSE(WarningShown());
    Button(SCHEDULE_ADD);
    EXPECT_EQ(ListCount(sch_shutdown_list), 40);
    EXPECT_EQ(WarningText(), "The off/on schedule holds at most 40 entries.");
    // Closed so that the next warning text read belongs to the next refusal.
    CloseWarning();
    // Replace the last, delete two, clear.
    Fields("Start up UPS", "Tuesday", "06/09/2026", "06:00:00", "Daily");
    // List positions count from 1, so 40 is the last row.
    ListSelect(sch_shutdown_list, 40);
    Button(SCHEDULE_REPLACE);
    EXPECT_EQ(ListRows(sch_shutdown_list).back(), "Start Start up UPS from Tuesday 06/09/2026 06:00:00 Daily");
    // One row is removed, 40 down to 39. The line that moves up into position 1 is then the
    // selected one.
    ListSelect(sch_shutdown_list, 1);
    Button(SCHEDULE_DELETE);
    EXPECT_EQ(ListCount(sch_shutdown_list), 39);
    EXPECT_EQ(ListSelected(sch_shutdown_list), std::vector<int>({1}));
    // The trailing blank makes the name differ from the table's text; names are compared exactly,
    // without trimming.
    Fields("Start up UPS ", "Tuesday", "06/09/2026", "06:00:00", "Daily");  // no such action
    Button(SCHEDULE_ADD);
    EXPECT_EQ(WarningText(), "Unknown schedule kind: choose one from the list.");
    CloseWarning();
    EXPECT_EQ(ListCount(sch_shutdown_list), 39);
    Ok();
    EXPECT_EQ(record().nScheduleOnOffCount, 39);
    // Index 38 is the replaced line, moved up one place by the deletion, so order survives the
    // trip through the list.
    EXPECT_EQ(record().ScheduleOnOffTable[38].nKind, SCHEDULE_KIND_ON);
    Open();
    Button(SCHEDULE_CLEAR);
    Ok();
    EXPECT_EQ(record().nScheduleOnOffCount, 0);
    // With no switch-off left, the timer is -1 rather than 0.
    EXPECT_EQ(record().nNextOffTimer, -1);
}

TEST_F(OnOffSchedule, RemotelyTheTableIsFetchedAndHandedToAgentpoll) {
    // From here on the remote record holds the table, and messages go to agentpoll instead of the
    // monitor.
    GoRemote();
    remote_->nScheduleOnOffCount = 1;
    remote_->ScheduleOnOffTable[0] = kOn;
    Open();
    EXPECT_EQ(Codes(ports_.agentpoll.Settle(1)), std::vector<int>({MSG_GET_SCHEDULE_ONOFF}));
    EXPECT_EQ(ListRows(sch_shutdown_list), std::vector<std::string>({kFormats[0].on}));
    Fields("Shut down UPS", "Monday", "06/08/2026", "22:00:00", "Weekly");
    Button(SCHEDULE_ADD);
    Ok();
    // Received codes accumulate over the test, so the fetch made on opening is listed again before
    // the add.
    EXPECT_EQ(Codes(ports_.agentpoll.Settle(2)),
              std::vector<int>({MSG_GET_SCHEDULE_ONOFF, MSG_ADD_SCHEDULE_ONOFF}));
    EXPECT_TRUE(ports_.monitor.Received().empty());
    ASSERT_EQ(remote_->nScheduleOnOffCount, 2);
    // The new line comes after the fetched one: kind 1, 8 June 2026, 22:00:00, weekday 1 for
    // Monday, repeat 3 for Weekly.
    EXPECT_TRUE(SameEntry(remote_->ScheduleOnOffTable[1], Entry(1, 6, 8, 2026, 22, 0, 0, 1, 3)));
    // The exact count depends on the day the test runs, so only its sign is checked. It comes from
    // the added row, as kOn is a switch-on.
    EXPECT_GT(remote_->nNextOffTimer, 0);
}

// ---- Shutdown now ----

TEST_F(OnOffSchedule, ShutdownNowIsRefusedToAnyoneButTheRealRoot) {
    {
        // The object lives for this inner block only; the final check on what was sent comes after
        // it.
        RealUid nobody(kNobody);
        ASSERT_TRUE(nobody.ok());
        ASSERT_EQ(geteuid(), 0u);  // only the real id tells
        std::strcpy(record().vekPlatForm, "WIN95");  // whatever the record names
        ManagerUi::Press(ui_.Find("shutdown_now_button"));
        EXPECT_EQ(WarningText(), "You must login as root.\n");
        // The uid is checked before the box is built, so a refused user never sees the choice.
        EXPECT_EQ(shutdown_now_shell, nullptr);
        CloseWarning();
        // The second pair asks the same, and stays usable.
        Pair(1);
        EXPECT_EQ(WarningText(), "You must login as root.\n");
        // A refusal must not grey the pair; only a shutdown that goes through does that.
        EXPECT_TRUE(ManagerUi::Sensitive(system_shutdown_b));
        EXPECT_TRUE(ManagerUi::Sensitive(output_shutdown_b));
    }
    ExpectNothingSent();
}

TEST_F(OnOffSchedule, ShutdownNowIsRefusedWhileCommunicationIsLost) {
    record().vekUpsAlarmDescr = ALARM_COMM_LOST;
    ManagerUi::Press(ui_.Find("shutdown_now_button"));
    EXPECT_EQ(WarningText(), "Communication is lost now.\nCan not shutdown the UPS.");
    EXPECT_EQ(shutdown_now_shell, nullptr);
    CloseWarning();
    // The second pair has no confirmation box, so it must make the same communication check
    // itself.
    Pair(2);
    EXPECT_EQ(WarningText(), "Communication is lost now.\nCan not shutdown the UPS.");
    EXPECT_TRUE(ManagerUi::Sensitive(output_shutdown_b));
    ExpectNothingSent();
}

TEST_F(OnOffSchedule, ConfirmedSystemShutdownByRoot) {
    std::strcpy(record().vekPlatForm, "UNIX");
    ManagerUi::Press(ui_.Find("shutdown_now_button"));
    ASSERT_NE(shutdown_now_shell, nullptr);
    EXPECT_FALSE(WarningShown());
    // Over the main window when the off/on dialog is closed.
    EXPECT_EQ(XtParent(XtParent(shutdown_now_shell)), app_main);
    EXPECT_STREQ(XtName(shutdown_now_shell), "Shutdown");
    EXPECT_TRUE(ManagerUi::Managed(shutdown_now_shell));
    EXPECT_EQ(ManagerUi::Text(XmMessageBoxGetChild(shutdown_now_shell, XmDIALOG_MESSAGE_LABEL)),
              "Do you really want to shut down the output of the UPS or the entire UPS system?");
    // The Motif roles do not match the labels: the OK button is System Shutdown, the Cancel button
    // is Output Shutdown and the Help button cancels. Code that handles these buttons must go by
    // this mapping.
    EXPECT_EQ(ManagerUi::Text(XmMessageBoxGetChild(shutdown_now_shell, XmDIALOG_OK_BUTTON)), "System Shutdown");
    EXPECT_EQ(ManagerUi::Text(XmMessageBoxGetChild(shutdown_now_shell, XmDIALOG_CANCEL_BUTTON)), "Output Shutdown");
    EXPECT_EQ(ManagerUi::Text(XmMessageBoxGetChild(shutdown_now_shell, XmDIALOG_HELP_BUTTON)), "Cancel");
    // The resource is an unsigned char, and XtVaGetValues writes through the pointer, so the
    // variable must have just that type.
    unsigned char defaultType = 0;
    XtVaGetValues(shutdown_now_shell, XmNdefaultButtonType, &defaultType, nullptr);
    EXPECT_EQ(defaultType, XmDIALOG_CANCEL_BUTTON);
    EXPECT_EQ(ui_.ScreenshotOf(shutdown_now_shell, mgrtest::ArtifactPath("do_shut_confirm.png")), 0);
    EXPECT_TRUE(ports_.monitor.Settle().empty());  // nothing before the choice
    BoxButton(XmDIALOG_OK_BUTTON);
    EXPECT_FALSE(ManagerUi::Managed(shutdown_now_shell));
    ExpectShutdownSent(2);
    EXPECT_EQ(TimerCanRun, 1);
}

TEST_F(OnOffSchedule, ConfirmedOutputShutdownOverTheOpenDialogAndAFreshBoxEachTime) {
    Open();
    shutdown_now_cb(nullptr, nullptr, nullptr);
    ASSERT_NE(shutdown_now_shell, nullptr);
    // With the dialog open, the box belongs to it instead of the main window, even though the
    // callback got no widget.
    EXPECT_EQ(XtParent(XtParent(shutdown_now_shell)), Shell());
    BoxButton(XmDIALOG_HELP_BUTTON);  // Cancel
    EXPECT_FALSE(ManagerUi::Managed(shutdown_now_shell));
    EXPECT_TRUE(ports_.monitor.Settle().empty());
    // Kept only for comparison with the next box; it is not used as a widget again.
    Widget first = shutdown_now_shell;
    ManagerUi::Press(ui_.Find("sch_shutdown_now"));
    ASSERT_NE(shutdown_now_shell, nullptr);
    EXPECT_NE(shutdown_now_shell, first);
    BoxButton(XmDIALOG_CANCEL_BUTTON);  // Output Shutdown
    ExpectShutdownSent(1);
}

TEST_F(OnOffSchedule, WithTheShutdownSignalOffTheButtonsDoNothing) {
    // Sets all the other bits, so a test for a nonzero setting instead of the one bit would be
    // caught here.
    record().nSignalSettings = ~kSignalEnabled;
    ManagerUi::Press(ui_.Find("shutdown_now_button"));
    // The box still opens with the signal off; it is the choice that has no effect. Neither path
    // shows a warning.
    BoxButton(XmDIALOG_OK_BUTTON);
    Pair(1);
    EXPECT_TRUE(ManagerUi::Sensitive(system_shutdown_b));
    EXPECT_FALSE(WarningShown());
    ExpectNothingSent();
}

TEST_F(OnOffSchedule, WithoutAParentOnlyTheLogHearsOfIt) {
    // A null parent leaves nothing to put a box on, so the callback logs and returns.
    shutdown_now_wmz_cb(nullptr);
    EXPECT_EQ(shutdown_now_shell, nullptr);
    EXPECT_FALSE(WarningShown());
    EXPECT_NE(ErrorLog().find("do_shut"), std::string::npos) << ErrorLog();
    EXPECT_NE(ErrorLog().find("Null point!!"), std::string::npos) << ErrorLog();
    ExpectNothingSent();
}

TEST_F(OnOffSchedule, TheSecondPairSwitchesOnceAndStaysInsensitive) {
    Pair(3);  // neither: nothing
    EXPECT_TRUE(ManagerUi::Sensitive(system_shutdown_b));
    EXPECT_TRUE(ports_.monitor.Settle().empty());
    ManagerUi::Press(system_shutdown_b);
    ExpectShutdownSent(2);
    EXPECT_FALSE(ManagerUi::Sensitive(system_shutdown_b));
    // One successful shutdown disables both buttons, not just the one pressed.
    EXPECT_FALSE(ManagerUi::Sensitive(output_shutdown_b));
    // Opening the dialog again does not make them usable.
    Open();
    EXPECT_FALSE(ManagerUi::Sensitive(system_shutdown_b));
}

TEST_F(OnOffSchedule, OutputShutdownOfTheSecondPairRemotely) {
    GoRemote();
    // SetUp set the bit before the switch to remote, so it is set again in the record now in use.
    lpUpsBuffer->nSignalSettings = kSignalEnabled;
    ManagerUi::Press(output_shutdown_b);
    EXPECT_EQ(remote_->upsShutdownType, 1);
    EXPECT_EQ(remote_->upsShutdownAfterDelay, 0);
    // Remotely one message replaces the two notices sent locally; type and delay are left in the
    // record.
    EXPECT_EQ(Codes(ports_.agentpoll.Settle(1)), std::vector<int>({MSG_SHUTDOWN_NOW}));
    EXPECT_TRUE(ports_.monitor.Received().empty());
}

TEST_F(OnOffSchedule, Screenshot) {
    record().nScheduleOnOffCount = 2;
    record().ScheduleOnOffTable[0] = kOff;
    record().ScheduleOnOffTable[1] = kOn;
    Open();
    // Checks only that the picture could be made; its content is not compared.
    EXPECT_EQ(ui_.ScreenshotOf(Shell(), mgrtest::ArtifactPath("do_shut.png")), 0);
    popup_sch_shutdown_type_sh_cb(nullptr, nullptr, nullptr);
    ui_.Drain();
    EXPECT_EQ(ui_.ScreenshotOf(sch_shutdown_type_shell, mgrtest::ArtifactPath("do_shut_action.png")), 0);
}

}  // namespace
