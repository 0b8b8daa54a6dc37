// Contact closure as the whole monitor runs it: the six-second debounce of
// the power-failure contact, the refusal to start on a critical condition and
// the resting level of the shutdown output. The contacts are the modem-line
// shim's input lines, driven by the simulator.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "families.h"

using namespace zlh;

namespace {

constexpr uint32_t kOnBattery = ALARM_ON_BATTERY | ALARM_INPUT_BAD;

using ContactMonitor = FamilyFixture;

TEST_F(ContactMonitor, PowerFailureShorterThanSixSecondsRaisesNothing) {
    UseSimulator("contact");
    StartFamily("contact");
    ASSERT_TRUE(WaitUntil([&] { return record_->upsIdentManufacturer[0] != '\0'; }, 10000));

    // A dip of four seconds, seen by one or two polls: never an alarm.
    bool raised = false;
    auto watch = [&](int ms) {
        WaitUntil(
            [&] {
                raised = raised || (Alarm() & kOnBattery) != 0;
                return false;
            },
            ms, 10);
    };
    Sim("mains fail");
    watch(4000);
    Sim("mains ok");
    watch(9000);
    EXPECT_FALSE(raised);
    EXPECT_EQ(CountEventRecords(0, kPowerFailure), 0) << ReadFile(kEventLog);
    EXPECT_EQ(record_->upsInputLineBads, 0);

    // A lasting one: the alarm once the contact has been seen active for more
    // than six whole seconds.
    const int64_t failedAt = MonotonicUs();
    Sim("mains fail");
    ASSERT_TRUE(WaitAlarm(kOnBattery, true, 20000));
    const int64_t raisedAfterMs = (MonotonicUs() - failedAt) / 1000;
    EXPECT_GE(raisedAfterMs, 6000);
    EXPECT_TRUE(WaitEventRecord(0, kPowerFailure, 1, 3000));
    EXPECT_EQ(CountEventRecords(0, kPowerFailure), 1);
    EXPECT_EQ(record_->upsInputLineBads, 1);
    // Contact closure never reports a lost UPS, whatever the lines do.
    EXPECT_EQ(Alarm() & ALARM_COMM_LOST, 0u);
    EXPECT_EQ(Printable(sim_.ReceivedSince(0)), "") << "not a byte on the line";
}

struct CriticalCase {
    const char* name;
    const char* condition;  // simulator command before the start
};

void PrintTo(const CriticalCase& c, std::ostream* os) { *os << c.name; }

class ContactCriticalStart : public FamilyFixture, public ::testing::WithParamInterface<CriticalCase> {};

constexpr const char* kCriticalText =
    "ZOLT Lite will be terminated because a critical power condition is detected when it is started.  Check "
    "the cable and the signal settings and then start ZOLT Lite again.";

// One look at the lines at start, no debounce: a UPS already on battery (or
// at the end of it) would be shut down before the countdown could run.
TEST_P(ContactCriticalStart, RefusesToRun) {
    UseSimulator("contact");
    Sim(GetParam().condition);
    config().vekSignalType = 0;
    config().nSignalSettings = kContactActiveHigh;
    contact_ = true;
    StartMonitor({}, ShimEnv());
    // The detached monitor lives for the two seconds of its start-up.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<pid_t> running = FindProcesses("zlmonpro");
            if (running.empty()) return false;
            daemon_ = running.front();
            return true;
        },
        3000));
    EXPECT_EQ(DaemonExit(10000), 0);
    EXPECT_TRUE(OutputHas(kCriticalText));
    EXPECT_EQ(ReadFile(kMonitorOut).find(std::string(kCriticalText) + "\n"), std::string::npos) << "no newline";
    EXPECT_TRUE(ErrorLogHas("program abort(zoltlite)"));
    EXPECT_EQ(SegmentId('1'), -1) << "segment removed at the exit";
    EXPECT_EQ(Printable(sim_.ReceivedSince(0)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactCriticalStart,
                         ::testing::Values(CriticalCase{"PowerFailure", "mains fail"},
                                           CriticalCase{"BatteryLow", "battery low"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactMonitor, ReleasedLinesAtStartLetItRun) {
    UseSimulator("contact");
    StartFamily("contact");
    MyDelay(3000);
    EXPECT_TRUE(ProcessAlive(daemon_));
    EXPECT_EQ(ReadFile(kMonitorOut).find("critical power condition"), std::string::npos);
}

struct RestCase {
    const char* name;
    uint32_t signals;
    const char* rts;  // the shutdown output at rest
};

void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }

class ContactShutdownOutput : public FamilyFixture, public ::testing::WithParamInterface<RestCase> {};

// The shutdown output rests at the level opposite to its active one from the
// start on, and the supply line for the contacts is raised.
TEST_P(ContactShutdownOutput, RestsOppositeToItsActiveLevel) {
    UseSimulator("contact");
    StartFamily("contact", GetParam().signals);
    EXPECT_TRUE(WaitUntil([&] { return sim_.Command("get rts") == GetParam().rts; }, 5000)) << sim_.Command("get rts");
    EXPECT_EQ(sim_.Command("get dtr"), "ok 1");
    // And stays there while the monitor polls.
    MyDelay(2000);
    EXPECT_EQ(sim_.Command("get rts"), GetParam().rts);

    // The manager turns the active level round: notice 67 applies it at once.
    record_->nSignalSettings ^= 0x40;  // bit 6: the shutdown output's active level
    Notice(CMD_SIGNAL_SETTINGS, 0);
    const std::string other = std::string(GetParam().rts) == "ok 0" ? "ok 1" : "ok 0";
    EXPECT_TRUE(WaitUntil([&] { return sim_.Command("get rts") == other; }, 5000)) << sim_.Command("get rts");
    EXPECT_EQ(sim_.Command("get dtr"), "ok 1");
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactShutdownOutput,
                         ::testing::Values(RestCase{"ActiveHigh", 0x77, "ok 0"}, RestCase{"ActiveLow", 0x37, "ok 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
