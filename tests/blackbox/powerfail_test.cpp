// A power failure as the whole monitor lives it, against the version-C
// simulator: the notices, the countdown, the shutdown procedure to the UPS's
// switch-off and the site's down file, the mains' return and remote alarms.
#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "ipc.h"
#include "osdep.h"
#include "powerfail_fixture.h"
#include "schedule.h"
#include "sharemem.h"
#include "upsbuffer.h"

using namespace zlh;
using namespace zle2e;

namespace {

constexpr const char* kModemLink = "/tmp/modem.tty";
constexpr const char* kShutdownNotice = "HOST #HOST# is being shut down.";
constexpr const char* kRestoreNotice = "Power restored, HOST #HOST# is on commercial power.";
constexpr const char* kBatteryLowNotice = "Battery low, HOST #HOST# is being shut down now!";

// Position of text in bytes, npos when missing.
std::size_t Find(const std::string& bytes, const std::string& text) { return bytes.find(text); }

// ---- The mains fail -----------------------------------------------------------

using MainsFailure = PowerFailFixture;

TEST_F(MainsFailure, IsLoggedAnnouncedAndMailed) {
    StartPolling();
    const time_t failed = time(nullptr);
    ASSERT_TRUE(MainsFail());

    // The notice: the template with the host and the time left filled in,
    // at the first countdown second.
    ASSERT_TRUE(WaitUntil([] { return FileExists(kMessageFile); }, 5000));
    const std::string message = ReadFile(kMessageFile);
    static const std::regex shape("^Power failed, HOST (.*) will be down in ([0-9]+):([0-9][0-9]) min!\n$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(message, m, shape)) << message;
    EXPECT_EQ(m[1].str(), HostName());
    const int left = std::stoi(m[2]) * 60 + std::stoi(m[3]);
    EXPECT_LT(left, 300);
    EXPECT_GE(left, 290);
    const std::string notice = message.substr(0, message.size() - 1);
    EXPECT_EQ(Queued(notice.c_str()), 1);
    EXPECT_EQ(record()->nPopupCount, 1);
    EXPECT_TRUE(OutputHas(notice + "\n"));

    // The mail: the address as its one argument, the whole text on its input.
    ASSERT_TRUE(WaitUntil([] { return MailCalls().size() == 1; }, 5000));
    const MailCall mail = MailCalls()[0];
    EXPECT_EQ(mail.args, std::vector<std::string>{kMailAddress});
    EXPECT_EQ(mail.input, MailText(notice));

    // The event log: the exact 70-byte record.
    ASSERT_TRUE(WaitUntil([] { return EventsOf(0).size() == 1; }, 5000)) << ReadFile(kEventLog);
    std::string line;
    for (const std::string& l : Records(kEventLog, kEventRecordLen))
        if (l.compare(0, 2, "00") == 0) line = l;
    const EventRecord r = ParseEventRecord(line);
    ASSERT_TRUE(r.ok) << line;
    EXPECT_EQ(line.substr(26), "[Power failure: AC line failure          ]\r\n");
    EXPECT_GE(r.when, failed - 1);
    EXPECT_LE(r.when, time(nullptr) + 1);
    EXPECT_EQ(record()->upsInputLineBads, 1);

    // The UPS now feeds its output from the battery: a record, no notice.
    EXPECT_TRUE(WaitUntil([] { return EventsOf(12).size() == 1; }, 15000)) << ReadFile(kEventLog);
    EXPECT_EQ(EventsOf(12)[0].text, "Output: On battery");
    EXPECT_EQ(MailCalls().size(), 1u);
    EXPECT_EQ(record()->nPopupCount, 1);
    EXPECT_TRUE(ProcessAlive(daemon_));

    // The countdown runs once a second, and stands while it is paused.
    const int running = record()->vekCountdownTimer;
    EXPECT_GT(running, 250);
    // Counted in whole seconds of the clock, however long a pass takes.
    const int64_t since = MonotonicUs();
    EXPECT_TRUE(WaitUntil([&] { return record()->vekCountdownTimer <= running - 2; }, 8000));
    const int elapsed = static_cast<int>((MonotonicUs() - since) / 1000000);
    EXPECT_GE(record()->vekCountdownTimer, running - elapsed - 2);
    record()->vekPauseCountdown = 1;
    MyDelay(1100);
    const int paused = record()->vekCountdownTimer;
    MyDelay(2000);
    EXPECT_EQ(record()->vekCountdownTimer, paused);
}

// The dial-out of the power-failure notice on a pseudo-terminal modem.
class ModemDialOut : public PowerFailFixture {
protected:
    void SetUp() override {
        PowerFailFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(modem_.Open(kModemLink), 0);
        CopyField(config().vekModemComPort, kModemLink);
        CopyField(config().vekPowerFailureModem, "atdt555,0123");
    }
    PtyPair modem_;
};

TEST_F(ModemDialOut, SendsTheAtSequenceInOrderWithItsPauses) {
    // The dial-out's fixed pauses a tenth as long (its reads are not): the
    // sequence and its proportions, without half a minute of waiting.
    StartMonitor({}, {"ZL_DIAL_PAUSE_DIVISOR=10"});
    ASSERT_TRUE(Registered());
    ASSERT_EQ(sim_.Command("mains fail"), "ok");
    // The first poll round reads the configuration and the outlets before
    // the alarm word (some 20 s): the failure goes into segment "1" as the
    // poll will find it.
    record()->vekUpsAlarmDescr |= ALARM_INPUT_BAD;

    ASSERT_TRUE(modem_.ReadUntil("ATH0\rATZ\r", 30000)) << modem_.Received();
    EXPECT_EQ(modem_.Received(), "ATZ\rATDT555,0123\r+++\rATH0\rATZ\r");
    const std::vector<Arrival>& a = modem_.arrivals();
    auto at = [&](std::size_t i) { return a[i].timeUs / 1000; };
    const std::size_t dial = 4, escape = dial + 13, hangup = escape + 4, reset = hangup + 5;
    ASSERT_EQ(a.size(), reset + 4);
    // 1 s, the read of 300 ms, 2 s; 15 s and 2 s per comma, the read, 4 s;
    // then 1 s, the read, 1 s twice (each pause a tenth).
    EXPECT_GE(at(dial) - at(0), 100 + 300 + 200 - 50);
    EXPECT_LT(at(dial) - at(0), 100 + 300 + 200 + 2000);
    EXPECT_GE(at(escape) - at(dial), 1500 + 200 + 300 + 400 - 50);
    EXPECT_LT(at(escape) - at(dial), 1500 + 200 + 300 + 400 + 3000);
    EXPECT_GE(at(hangup) - at(escape), 100 + 300 + 100 - 50);
    EXPECT_GE(at(reset) - at(hangup), 100 + 400 + 100 - 50);
    // A command goes out byte after byte, without a pause.
    for (std::size_t i = dial; i + 1 < escape; ++i) EXPECT_LT(at(i + 1) - at(i), 20) << "byte " << i;
    // The line is closed after the last reset; the monitor goes on.
    modem_.Clear();
    modem_.ReadFor(1500);
    EXPECT_EQ(modem_.Received(), "");
    EXPECT_TRUE(ProcessAlive(daemon_));
    EXPECT_EQ(MailCalls().size(), 1u);
}

// ---- The countdown runs out: the shutdown procedure ----------------------------------

struct ShutdownCase {
    const char* name;
    int switchOnIn;         // seconds to a scheduled switch-on, -1 none
    double commandSeconds;  // how long the shutdown command runs
    int minimumSeconds;     // vekMaxShutdownFileExecTime
    int clientDelay;        // vekShutdownClientDelay
    int restartLow;         // the restart delay sent ("Cu"), -1: none is sent
    int restartHigh;
};

void PrintTo(const ShutdownCase& c, std::ostream* os) { *os << c.name; }

class CountdownEnd : public PowerFailFixture, public ::testing::WithParamInterface<ShutdownCase> {
protected:
    CountdownEnd() { standIns_.shutdownSeconds = GetParam().commandSeconds; }
    void SetUp() override {
        PowerFailFixture::SetUp();
        if (HasFatalFailure()) return;
        config().vekMaxShutdownFileExecTime = GetParam().minimumSeconds;
        config().vekShutdownClientDelay = GetParam().clientDelay;
    }
};

TEST_P(CountdownEnd, RunsTheProcedureSwitchesTheUpsOffAndHaltsTheHost) {
    const ShutdownCase& c = GetParam();
    StartPolling();
    ASSERT_TRUE(MainsFail());
    ASSERT_TRUE(WaitUntil([] { return MailCalls().size() == 1; }, 5000));
    if (c.switchOnIn >= 0) {
        // The manager puts a switch-on into the schedule.
        record()->ScheduleOnOffTable[0] = EntryIn(SCHEDULE_KIND_ON, c.switchOnIn, 1);
        record()->nScheduleOnOffCount = 1;
    }
    const std::size_t mark = sim_.Mark();
    ASSERT_TRUE(ShortenCountdown(2));

    // The shutdown event: bit 22, the shutdown type; from here on the
    // procedure holds the loop, so the readings stand still.
    ASSERT_TRUE(WaitUntil([&] { return (record()->vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT) != 0; }, 10000));
    const UpsBuffer snapshot = *record();
    EXPECT_EQ(snapshot.upsShutdownType, 2);
    EXPECT_EQ(snapshot.nShutdownKind, 2);
    EXPECT_EQ(snapshot.vekCountdownTimer, 0);

    ASSERT_EQ(DaemonExit(30000), 0) << ReadFile(kMonitorOut);
    EXPECT_EQ(SegmentId('1'), -1);

    // Its texts, in order.
    const std::string out = ReadFile(kMonitorOut);
    std::vector<std::string> texts;
    if (c.clientDelay > 0) {
        texts.push_back("\nKWEN-ZOLT+:Notifying all clients to shut down.\n");
        texts.push_back("KWEN-ZOLT+:Waiting for " + std::to_string(c.clientDelay) + " seconds.\n");
    }
    texts.push_back("KWEN-ZOLT+:Executing the shutdown command file.\n");
    texts.push_back("Turn off the UPS after 60 seconds\n");
    std::size_t from = 0;
    for (const std::string& t : texts) {
        const std::size_t at = out.find(t, from);
        EXPECT_NE(at, std::string::npos) << "missing or out of order: " << t << "\n" << out;
        if (at != std::string::npos) from = at + t.size();
    }
    if (c.clientDelay == 0) {
        EXPECT_EQ(out.find("Notifying all clients"), std::string::npos);
    }

    // The shutdown notice and its mail, the event-log record.
    const std::string notice = Expand(kShutdownNotice);
    EXPECT_EQ(ReadFile(kMessageFile), notice + "\n");
    const std::vector<MailCall> mails = MailCalls();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].input, MailText(notice));
    ASSERT_EQ(EventsOf(2).size(), 1u) << ReadFile(kEventLog);
    EXPECT_EQ(EventsOf(2)[0].text, "Shutdown: UPS was shut down");

    // The client delay, then the command for at least its minimum time,
    // then the saved configuration, then the site's down file.
    const std::vector<StandInRecord> command = StandInRecords("shutdown");
    const std::vector<StandInRecord> down = StandInRecords("down");
    ASSERT_EQ(command.size(), 2u);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(command[0].word, "start");
    EXPECT_EQ(command[1].word, "end");
    EXPECT_GE(command[0].time - mails[1].time, c.clientDelay - 0.1);
    EXPECT_LT(command[0].time - mails[1].time, c.clientDelay + 1.5);
    const double waited = std::max(c.commandSeconds, static_cast<double>(c.minimumSeconds));
    const double saved = FileMtime(CONFIG_PATH);
    EXPECT_GE(saved - command[0].time, waited - 0.05) << "the configuration is saved after the wait";
    EXPECT_LT(saved - command[0].time, waited + 0.8) << "the wait is the longer time, not the sum";
    EXPECT_GE(down[0].time, saved - 0.01);
    EXPECT_EQ(ReadFile(CONFIG_PATH).size(), CONFIG_SIZE);

    // The data log's shutdown record: the readings of that moment and the mark.
    const std::vector<std::string> data = Records(kDataLog, kDataRecordLen);
    ASSERT_FALSE(data.empty());
    const DataRecord d = ParseDataRecord(data.back());
    ASSERT_TRUE(d.ok) << data.back();
    EXPECT_EQ(d.alarm, DATALOG_SHUTDOWN_MARK);
    EXPECT_EQ(d.inVolt, snapshot.upsInputVoltage[0]);
    EXPECT_EQ(d.outVolt, 230);
    EXPECT_EQ(d.battTenths, snapshot.upsBatteryVoltage);
    EXPECT_EQ(d.inFreqTenths, snapshot.upsInputFrequency[0]);
    EXPECT_EQ(d.outFreqTenths, 500);
    EXPECT_EQ(d.load, 23);
    EXPECT_EQ(d.temp, 35);

    // The UPS: restart delay when due, shutdown type, switch-off delay, in order.
    const std::string line = sim_.ReceivedSince(mark);
    const std::size_t type = Find(line, "Ct1\r\n");
    const std::size_t off = Find(line, "Cs0000060\r\n");
    ASSERT_NE(type, std::string::npos) << line;
    ASSERT_NE(off, std::string::npos) << line;
    EXPECT_LT(type, off);
    EXPECT_EQ(line.find("Ct", type + 1), std::string::npos) << "the type was acknowledged at once";
    static const std::regex restart("Cu([0-9]{7})\r\n");
    std::smatch m;
    const bool sent = std::regex_search(line, m, restart);
    if (c.restartLow < 0) {
        EXPECT_FALSE(sent) << line;
    } else {
        ASSERT_TRUE(sent) << line;
        EXPECT_LT(static_cast<std::size_t>(m.position(0)), type);
        const int t = std::stoi(m[1]);
        EXPECT_GE(t, c.restartLow);
        EXPECT_LE(t, c.restartHigh);
    }
    EXPECT_TRUE(sim_.WaitEvent(mark, "shutdown in 60 s", 2000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountdownEnd,
    ::testing::Values(
        ShutdownCase{"NoRestartDue", -1, 0.5, 2, 1, -1, -1},
        // A switch-on before the switch-off has happened is put 5 s after it.
        ShutdownCase{"SwitchOnSoonComesAfterTheSwitchOff", 30, 0.3, 1, 0, 65, 65},
        ShutdownCase{"SwitchOnInAnHour", 3600, 0.3, 1, 0, 3570, 3600},
        ShutdownCase{"CommandLongerThanItsMinimum", -1, 3.0, 1, 0, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The battery runs low ---------------------------------------------------------

using BatteryLow = PowerFailFixture;

TEST_F(BatteryLow, ShutsDownAtOnceWhateverTheCountdownHeld) {
    StartPolling();
    ASSERT_TRUE(MainsFail());
    ASSERT_TRUE(WaitUntil([] { return MailCalls().size() == 1; }, 5000));
    const std::size_t mark = sim_.Mark();
    ASSERT_EQ(sim_.Command("battery low"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return (record()->vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT) != 0; }, 20000));
    EXPECT_EQ(record()->vekCountdownTimer, 0);
    ASSERT_EQ(DaemonExit(20000), 0) << ReadFile(kMonitorOut);

    ASSERT_EQ(EventsOf(1).size(), 1u) << ReadFile(kEventLog);
    EXPECT_EQ(EventsOf(1)[0].text, "Battery low: UPS battery depleted");
    EXPECT_EQ(EventsOf(2).size(), 1u);
    const std::vector<MailCall> mails = MailCalls();
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[1].input, MailText(Expand(kBatteryLowNotice)));
    EXPECT_EQ(mails[2].input, MailText(Expand(kShutdownNotice)));
    EXPECT_EQ(StandInRecords("shutdown").size(), 2u);
    EXPECT_EQ(StandInRecords("down").size(), 1u);
    // Not the end of the countdown: the UPS keeps the type it reported.
    const std::string line = sim_.ReceivedSince(mark);
    EXPECT_NE(Find(line, "Ct0\r\nCs0000060\r\n"), std::string::npos) << line;
}

// ---- The mains return in time -----------------------------------------------------

using MainsReturn = PowerFailFixture;

TEST_F(MainsReturn, CancelsTheShutdownAndReloadsTheCountdown) {
    StartPolling();
    ASSERT_TRUE(MainsFail());
    ASSERT_TRUE(WaitUntil([] { return MailCalls().size() == 1; }, 5000));
    const std::size_t mark = sim_.Mark();
    ASSERT_TRUE(ShortenCountdown(25));
    ASSERT_TRUE(MainsOk(20000));
    EXPECT_GT(record()->vekCountdownTimer, 0) << "restored before the end";

    // The power-restored record and notice, by message and mail.
    const std::string notice = Expand(kRestoreNotice);
    ASSERT_TRUE(WaitUntil([] { return EventsOf(3).size() == 1; }, 5000)) << ReadFile(kEventLog);
    EXPECT_EQ(EventsOf(3)[0].text, "Power restored: AC power restored");
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(kMessageFile) == notice + "\n"; }, 5000));
    EXPECT_EQ(Queued(notice.c_str()), 1);
    ASSERT_TRUE(WaitUntil([] { return MailCalls().size() == 2; }, 5000));
    EXPECT_EQ(MailCalls()[1].input, MailText(notice));

    // The countdown is reloaded and stays so: no shutdown comes.
    EXPECT_TRUE(WaitUntil([&] { return record()->vekCountdownTimer == 300; }, 3000));
    MyDelay(3000);
    EXPECT_EQ(record()->vekCountdownTimer, 300);
    EXPECT_EQ(record()->vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT, 0u);
    EXPECT_TRUE(ProcessAlive(daemon_));
    EXPECT_TRUE(StandInRecords("shutdown").empty());
    EXPECT_TRUE(EventsOf(2).empty());
    EXPECT_EQ(sim_.ReceivedSince(mark).find("Ct"), std::string::npos);
}

// ---- Remote alarms from segment "5" ------------------------------------------------

struct RemoteCase {
    const char* name;
    uint32_t flags;
    std::vector<std::string> texts;  // the notices, in order
    bool shutdown;
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

// Segment "5" as agentpoll fills it for a trusted agent's trap.
ShareTrap* MakeTrapSegment() {
    auto* trap = static_cast<ShareTrap*>(AllocShareMem("5", SHARE_TRAP_SIZE));
    if (!trap) return nullptr;
    CopyField(trap->szSource, "198.51.100.4");
    CopyField(trap->szCommunity, "public");
    return trap;
}

class RemoteAlarm : public PowerFailFixture, public ::testing::WithParamInterface<RemoteCase> {
protected:
    void SetUp() override {
        PowerFailFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(trap_ = MakeTrapSegment(), nullptr);
        trap_->nAlarmFlags = GetParam().flags;
    }
    void TearDown() override {
        if (trap_) FreeShareMem(trap_, "5", SHARE_TRAP_SIZE);
        PowerFailFixture::TearDown();
    }
    ShareTrap* trap_ = nullptr;
};

TEST_P(RemoteAlarm, GivesItsNoticesAndForImminentTheShutdown) {
    const RemoteCase& c = GetParam();
    StartMonitor();
    ASSERT_TRUE(Registered());
    ASSERT_TRUE(WaitUntil([] { return PortBound(MONITOR_PORT); }, 10000));
    const std::size_t mark = sim_.Mark();
    // The monitor looks the sending socket up when it reads the datagram, a
    // poll exchange later: the socket stays open meanwhile, as the SNMP
    // manager's does.
    Sender manager;
    manager.holdMs = 5000;
    ASSERT_EQ(SendIpcMessage(MONITOR_PORT, MSG_REMOTE_ALARM, 0, manager), 8);

    ASSERT_TRUE(WaitUntil([&] { return record()->nPopupCount >= static_cast<int>(c.texts.size()); }, 5000))
        << ReadFile(kErrorLog);
    for (std::size_t i = 0; i < c.texts.size(); ++i)
        EXPECT_STREQ(record()->szPopupText[i], c.texts[i].c_str()) << "slot " << i;
    EXPECT_TRUE(OutputHas(c.texts.back() + "\n"));
    // Remote alarms are pop-up notices only.
    if (!c.shutdown) {
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(kMessageFile) == c.texts.back() + "\n"; }, 3000))
            << ReadFile(kMessageFile);
        MyDelay(2000);
        EXPECT_EQ(record()->nPopupCount, static_cast<int>(c.texts.size()));
        EXPECT_TRUE(MailCalls().empty());
        EXPECT_EQ(record()->vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT, 0u);
        EXPECT_TRUE(ProcessAlive(daemon_));
        EXPECT_TRUE(StandInRecords("shutdown").empty());
        return;
    }
    // The order to itself starts the local shutdown a pass later.
    ASSERT_EQ(DaemonExit(20000), 0) << ReadFile(kMonitorOut);
    const std::string notice = Expand(kShutdownNotice);
    EXPECT_STREQ(record()->szPopupText[c.texts.size()], notice.c_str());
    const std::vector<MailCall> mails = MailCalls();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].input, MailText(notice));
    EXPECT_EQ(EventsOf(2).size(), 1u) << ReadFile(kEventLog);
    EXPECT_EQ(StandInRecords("shutdown").size(), 2u);
    EXPECT_EQ(StandInRecords("down").size(), 1u);
    const std::string line = sim_.ReceivedSince(mark);
    EXPECT_NE(Find(line, "Ct0\r\nCs0000060\r\n"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteAlarm,
    ::testing::Values(
        RemoteCase{"PowerFailure", ALARM_INPUT_BAD, {"Power Failure alarm from HOST 198.51.100.4\n"}, false},
        RemoteCase{"ShutdownPending", ALARM_SHUTDOWN_PENDING, {"Shutdown Pending alarm from HOST 198.51.100.4\n"},
                   false},
        RemoteCase{"AllThree",
                   ALARM_INPUT_BAD | ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT,
                   {"Power Failure alarm from HOST 198.51.100.4\n", "Shutdown Pending alarm from HOST 198.51.100.4\n",
                    "Shutdown imminent alarm from HOST 198.51.100.4\n"},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// The alarm travels with the notice: a 411 whose value is not 0 is acted on
// with exactly those flags; segment "5" gives only the source text, and a
// rewrite of it before the monitor reads it changes nothing.
class RemoteAlarmInTheNotice : public PowerFailFixture {
protected:
    void SetUp() override {
        PowerFailFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(trap_ = MakeTrapSegment(), nullptr);
        StartMonitor();
        ASSERT_TRUE(Registered());
        ASSERT_TRUE(WaitUntil([] { return PortBound(MONITOR_PORT); }, 10000));
    }
    void TearDown() override {
        if (trap_) FreeShareMem(trap_, "5", SHARE_TRAP_SIZE);
        PowerFailFixture::TearDown();
    }
    // Sends the notice; the segment is rewritten at once, before the monitor
    // reads the datagram (it looks the sender up a poll exchange later).
    void Notice(uint32_t value, uint32_t segmentBefore, uint32_t segmentAfter) {
        trap_->nAlarmFlags = segmentBefore;
        Sender manager;
        manager.holdMs = 5000;
        ASSERT_EQ(SendIpcMessage(MONITOR_PORT, MSG_REMOTE_ALARM, static_cast<int32_t>(value), manager), 8);
        trap_->nAlarmFlags = segmentAfter;
    }
    ShareTrap* trap_ = nullptr;
};

TEST_F(RemoteAlarmInTheNotice, ShutdownImminentInTheNoticeShutsDownWhateverTheSegmentHolds) {
    Notice(ALARM_SHUTDOWN_IMMINENT, ALARM_INPUT_BAD, 0);
    ASSERT_EQ(DaemonExit(20000), 0) << ReadFile(kMonitorOut);
    EXPECT_STREQ(record()->szPopupText[0], "Shutdown imminent alarm from HOST 198.51.100.4\n");
    EXPECT_EQ(Queued("Power Failure alarm from HOST 198.51.100.4\n"), 0);
    EXPECT_EQ(EventsOf(2).size(), 1u) << ReadFile(kEventLog);
    EXPECT_EQ(StandInRecords("shutdown").size(), 2u);
    EXPECT_EQ(StandInRecords("down").size(), 1u);
}

TEST_F(RemoteAlarmInTheNotice, PowerFailureInTheNoticeIsOnlyANoticeWhateverTheSegmentHolds) {
    Notice(ALARM_INPUT_BAD, ALARM_SHUTDOWN_IMMINENT, ALARM_SHUTDOWN_IMMINENT | ALARM_SHUTDOWN_PENDING);
    const char* failure = "Power Failure alarm from HOST 198.51.100.4\n";
    ASSERT_TRUE(WaitUntil([&] { return Queued(failure) == 1; }, 5000)) << ReadFile(kErrorLog);
    MyDelay(3000);
    EXPECT_EQ(record()->nPopupCount, 1);
    EXPECT_EQ(record()->vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT, 0u);
    EXPECT_TRUE(ProcessAlive(daemon_));
    EXPECT_TRUE(StandInRecords("shutdown").empty());
    EXPECT_TRUE(EventsOf(2).empty());
}

// Without the segment (or with an outsider's) the flags still count; the
// source is then unknown.
TEST_F(RemoteAlarmInTheNotice, NoticeWithoutARootSegmentStillCounts) {
    FreeShareMem(trap_, "5", SHARE_TRAP_SIZE);
    trap_ = nullptr;
    Sender manager;
    manager.holdMs = 5000;
    ASSERT_EQ(SendIpcMessage(MONITOR_PORT, MSG_REMOTE_ALARM, static_cast<int32_t>(ALARM_SHUTDOWN_PENDING), manager), 8);
    ASSERT_TRUE(WaitUntil([&] { return record()->nPopupCount == 1; }, 5000)) << ReadFile(kErrorLog);
    EXPECT_STREQ(record()->szPopupText[0], "Shutdown Pending alarm from HOST unknown\n");
    EXPECT_TRUE(ProcessAlive(daemon_));
}

}  // namespace
