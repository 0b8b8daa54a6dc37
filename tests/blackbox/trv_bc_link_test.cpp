// The line to a version-B/C UPS over time: communication lost and back,
// one detection per process (also across a reopened port), and readings
// that follow a UPS whose state changes.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "trv_bc.h"

using namespace trvbc;

namespace {

constexpr const char* kAlarmQuery = "AG\r\n";
constexpr const char* kLostNotice = "Communication Lost: Check connection and port setting.";
constexpr const char* kRestoredNotice = "Communication Restored.";
constexpr const char* kLostRecord = "Communication with UPS lost";
constexpr const char* kNormalRecord = "Communication with UPS normal";

// ---- Communications lost and restored -------------------------------------

// "IS" as the detection query: not the third query of the identification
// group (after "IM" and "IO").
std::size_t Detections(const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = line.find("IS\r\n"); at != std::string::npos; at = line.find("IS\r\n", at + 1))
        if (at < 4 || line.compare(at - 4, 4, "IO\r\n") != 0) ++n;
    return n;
}

struct LostCase {
    const char* name;
    const char* faultOn;   // simulator command that stops the answers
    const char* faultOff;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class TrvLink : public TrvFixture {
protected:
    // The next alarm query goes unanswered (the fault only around it, so that
    // the rounds stay short: the other queries are answered, and the failures
    // count all the same); with `keep` the fault stays.
    bool FailNextAlarmQuery(const char* on, const char* off, bool keep) {
        const std::size_t mark = sim_.Mark();
        if (!WaitAnswered(mark, "OL\r\n", 15000)) return false;
        Sim(on);
        if (!sim_.WaitReceived(mark, kAlarmQuery, 3000)) return false;
        if (keep) return true;
        Sim(off);
        // The failure is counted once the reply's idle time has passed.
        return WaitAnswered(mark, "TR\r\n", 5000);
    }
};

class TrvCommLost : public TrvLink, public ::testing::WithParamInterface<LostCase> {};

TEST_P(TrvCommLost, RaisedAtTheThirdFailedAlarmQueryOnMainsAndClearedByAnAnswer) {
    const LostCase& c = GetParam();
    StartOn("trv-c", "", {"set outlet_count 0"});
    ASSERT_TRUE(WaitPolling());
    const std::size_t mark = sim_.Mark();
    auto alarmQueries = [&] { return Count(Line(mark), kAlarmQuery); };

    // The first and second failures leave the alarm word alone.
    for (int failures = 1; failures <= 2; ++failures) {
        ASSERT_TRUE(FailNextAlarmQuery(c.faultOn, c.faultOff, false)) << Printable(Line(mark));
        EXPECT_EQ(Alarm() & ALARM_COMM_LOST, 0u) << "after failure " << failures;
    }
    // The third one sets bit 19, before any fourth alarm query; from now on
    // the UPS stays silent (or refusing).
    ASSERT_TRUE(FailNextAlarmQuery(c.faultOn, c.faultOff, true)) << Printable(Line(mark));
    ASSERT_TRUE(WaitUntil([&] { return (Alarm() & ALARM_COMM_LOST) != 0; }, 3000)) << Printable(Line(mark));
    EXPECT_EQ(alarmQueries(), 3u);
    const std::size_t lost = sim_.Mark();
    // The readings are cleared; the event is logged and announced.
    const std::vector<IntField> cleared = {{"upsBatteryVoltage", 16888, 0},
                                           {"upsBatteryTemperature", 16896, 0},
                                           {"upsInputFrequency", 16908, 0},
                                           {"upsInputVoltage", 16920, 0},
                                           {"upsOutputFrequency", 16960, 0},
                                           {"upsOutputVoltage", 16968, 0},
                                           {"upsOutputPercentLoad", 17004, 0}};
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(record_, cleared).empty(); }, 2000))
        << Mismatches(record_, cleared);
    EXPECT_TRUE(WaitUntil([] { return CountEventRecords(4, kLostRecord) == 1; }, 3000)) << ReadFile(kEventLog);
    EXPECT_TRUE(WaitUntil([&] { return Queued(kLostNotice) == 1; }, 3000));
    EXPECT_TRUE(OutputHas(kLostNotice));

    // Meanwhile only the alarm query goes out, and no detection.
    ASSERT_TRUE(WaitUntil([&] { return Count(Line(lost), kAlarmQuery) >= 2; }, 5000));
    const std::string whileLost = Line(lost);
    std::string onlyAlarm;
    for (std::size_t i = 0; i < Count(whileLost, kAlarmQuery); ++i) onlyAlarm += kAlarmQuery;
    EXPECT_EQ(Printable(whileLost), Printable(onlyAlarm));
    EXPECT_EQ(Detections(Line()), 1u) << Printable(Line());

    // The first answer clears the bit; polling starts again with the
    // configuration group.
    Sim(c.faultOff);
    const std::size_t back = sim_.Mark();
    ASSERT_TRUE(WaitUntil([&] { return (Alarm() & ALARM_COMM_LOST) == 0; }, 5000));
    EXPECT_TRUE(sim_.WaitReceived(back, "AG\r\nFV\r\n", 3000)) << Printable(Line(back));
    EXPECT_TRUE(WaitUntil([] { return CountEventRecords(5, kNormalRecord) == 1; }, 3000)) << ReadFile(kEventLog);
    EXPECT_TRUE(WaitUntil([&] { return Queued(kRestoredNotice) == 1; }, 3000));
    EXPECT_EQ(CountEventRecords(4, kLostRecord), 1);
    EXPECT_EQ(Alarm(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrvCommLost,
                         ::testing::Values(LostCase{"Silent", "silent on", "silent off"},
                                           LostCase{"Refusing", "nak on", "nak off"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the mains failed the alarm query comes once a round, so the twelve
// failures take about a minute and a half.
TEST_F(TrvLink, WithTheMainsFailedRaisedOnlyAtTheTwelfthFailedAlarmQuery) {
    config().vekCountdownSetting = 60;  // no shutdown within the test
    config().vekCountdownTimer = 3600;
    StartOn("trv-c", "", {"set outlet_count 0", "mains fail"});
    const uint32_t onBattery = ALARM_ON_BATTERY | ALARM_INPUT_BAD;
    ASSERT_TRUE(WaitUntil([&] { return Alarm() == onBattery; }, 30000)) << Printable(Line());
    for (int failures = 1; failures <= 11; ++failures) {
        ASSERT_TRUE(FailNextAlarmQuery("silent on", "silent off", false)) << Printable(Line());
        ASSERT_EQ(Alarm(), onBattery) << "after failure " << failures;
    }
    ASSERT_TRUE(FailNextAlarmQuery("silent on", "silent off", true)) << Printable(Line());
    // Bit 19 joins the bits of the last answer.
    EXPECT_TRUE(WaitUntil([&] { return Alarm() == (onBattery | ALARM_COMM_LOST); }, 3000)) << std::hex << Alarm();
    EXPECT_TRUE(WaitUntil([] { return CountEventRecords(4, kLostRecord) == 1; }, 3000)) << ReadFile(kEventLog);
}

// ---- Detection once per process --------------------------------------------

TEST_F(TrvLink, DetectsOnceEvenAcrossAReopenedPort) {
    StartOn("trv-c", "", {"set outlet_count 0"});
    ASSERT_TRUE(sim_.WaitReceived(0, "IM\r\nIO\r\nIS\r\nBS\r\n", 30000)) << Printable(Line());
    EXPECT_EQ(Detections(Line()), 1u) << Printable(Line());

    // Notice 66 on the same port: closed and opened again, polling goes on.
    std::size_t mark = sim_.Mark();
    Notice(CMD_SETTINGS_CHANGED, 0);
    ASSERT_TRUE(WaitUntil([&] { return Count(Line(mark), "\r\n") >= 4; }, 5000));
    Notice(CMD_SETTINGS_CHANGED, 0);
    ASSERT_TRUE(WaitUntil([&] { return Count(Line(mark), "\r\n") >= 8; }, 5000));
    EXPECT_EQ(Detections(Line()), 1u) << Printable(Line(mark));

    // The operator moves the UPS to another port: the monitor goes on with
    // the protocol it knows, without a detection on the new line.
    upssim::Simulator other;
    upssim::SimOptions options;
    options.protocol = "trv-c";
    options.link = "/tmp/ups2.tty";
    options.record = "/tmp/upssim2.rec";
    options.control = "/tmp/upssim2.ctl";
    ASSERT_EQ(other.Start(options), 0);
    SimOn(other, "set batt_volt 251");
    SimOn(other, "set temp 44");
    CopyField(record_->vekUpsComPort, "/tmp/ups2.tty");
    mark = sim_.Mark();
    Notice(CMD_SETTINGS_CHANGED, 0);
    ASSERT_TRUE(WaitUntil([&] { return record_->upsBatteryVoltage == 251 && record_->upsBatteryTemperature == 44; },
                          15000))
        << Printable(other.ReceivedSince(0));
    const std::string moved = other.ReceivedSince(0);
    EXPECT_EQ(Detections(moved), 0u) << Printable(moved);
    EXPECT_NE(moved.compare(0, 4, "IS\r\n"), 0) << Printable(moved);
    // The old line hears nothing more once the notice has been handled.
    const std::string old = Line(mark);
    EXPECT_LE(Count(old, "\r\n"), 1u) << Printable(old);
    EXPECT_EQ(Detections(Line()), 1u);
    EXPECT_EQ(Alarm() & ALARM_COMM_LOST, 0u);
}

// ---- A UPS whose state changes ----------------------------------------------

TEST_F(TrvLink, RecordFollowsTheScenario) {
    config().vekCountdownSetting = 60;
    config().vekCountdownTimer = 3600;
    const std::string scenario = "/tmp/trv-bc.scenario";
    ASSERT_TRUE(WriteFile(scenario,
                          "# seconds after the simulator's start, then a simulator command\n"
                          "0 set outlet_count 0\n"
                          "19 set temp 41\n"
                          "19 set load 37\n"
                          "19 mains fail\n"
                          "32 mains ok\n"));
    StartOn("trv-c", "", {}, scenario);

    struct Phase {
        const char* name;
        std::vector<IntField> fields;
    };
    const Phase phases[] = {
        {"on mains",
         {{"upsBatteryTemperature", 16896, 35},
          {"upsOutputPercentLoad", 17004, 23},
          {"upsInputVoltage", 16920, 230},
          {"upsBatteryVoltage", 16888, 273},
          {"upsOutputSource", 16956, 3},
          {"vekUpsAlarmDescr", 17064, 0}}},
        {"mains failed",
         {{"upsBatteryTemperature", 16896, 41},
          {"upsOutputPercentLoad", 17004, 37},
          {"upsInputVoltage", 16920, 0},
          {"upsInputFrequency", 16908, 0},
          {"upsBatteryVoltage", 16888, 250},
          {"upsOutputSource", 16956, 5},
          {"vekUpsAlarmDescr", 17064, static_cast<int32_t>(ALARM_ON_BATTERY | ALARM_INPUT_BAD)}}},
        {"mains back",
         {{"upsBatteryTemperature", 16896, 41},
          {"upsInputVoltage", 16920, 230},
          {"upsInputFrequency", 16908, 500},
          {"upsBatteryVoltage", 16888, 273},
          {"upsOutputSource", 16956, 3},
          {"vekUpsAlarmDescr", 17064, 0}}},
    };
    for (const Phase& p : phases) {
        EXPECT_TRUE(WaitUntil([&] { return Mismatches(record_, p.fields).empty(); }, 15000, 50))
            << p.name << ":\n"
            << Mismatches(record_, p.fields);
    }
    EXPECT_TRUE(WaitUntil([] { return CountEventRecords(3, "Power restored: AC power restored") == 1; }, 3000))
        << ReadFile(kEventLog);
    EXPECT_EQ(CountEventRecords(0, "Power failure: AC line failure"), 1) << ReadFile(kEventLog);
}

}  // namespace
