// The schedules of the configuration file as the running monitor carries
// them out against the version-C simulator: a scheduled test reaches the
// UPS once, a scheduled switch-off runs the shutdown procedure.
#include <gtest/gtest.h>
#include <regex>
#include <string>

#include "harness.h"
#include "osdep.h"
#include "powerfail_fixture.h"
#include "schedule.h"
#include "upsbuffer.h"

using namespace zlh;
using namespace zle2e;

namespace {

// Occurrences of text in bytes.
int Count(const std::string& bytes, const std::string& text) {
    int n = 0;
    for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
    return n;
}

struct TestScheduleCase {
    const char* name;
    int dueIn;       // seconds from the test's start to the entry's first occurrence
    int repeat;      // 1 once, 2 daily, 3 weekly
    bool fires;
    int nextLow;     // nNextTestTimer after it fired (-1: no further test)
    int nextHigh;
};

void PrintTo(const TestScheduleCase& c, std::ostream* os) { *os << c.name; }

class ScheduledTest : public PowerFailFixture, public ::testing::WithParamInterface<TestScheduleCase> {
protected:
    void SetUp() override {
        PowerFailFixture::SetUp();
        if (HasFatalFailure()) return;
        const TestScheduleCase& c = GetParam();
        config().nScheduleTestCount = 1;
        config().ScheduleTestTable[0] = EntryIn(1, c.dueIn, c.repeat);
        ASSERT_EQ(sim_.Command("set test_seconds 2"), "ok");
    }
};

TEST_P(ScheduledTest, ReachesTheUpsOnceWhenDue) {
    const TestScheduleCase& c = GetParam();
    const std::size_t mark = sim_.Mark();
    StartMonitor();
    ASSERT_TRUE(Registered());
    // Read from the configuration at start: the kind, and the seconds left.
    EXPECT_EQ(record()->nNextTestKind, c.fires || c.repeat != 1 ? 1 : -1);

    if (!c.fires) {
        MyDelay(8000);
        EXPECT_EQ(Count(sim_.ReceivedSince(mark), "Ts\r\n"), 0);
        EXPECT_EQ(record()->nNextTestKind, -1);
        EXPECT_EQ(record()->nNextTestTimer, -1);
        return;
    }
    // Test id 3 (kind 1 + 2), the general systems test: "Ts".
    ASSERT_TRUE(sim_.WaitReceived(mark, "Ts\r\n", (c.dueIn + 10) * 1000));
    EXPECT_TRUE(sim_.WaitEvent(mark, "test started", 2000));
    const int next = record()->nNextTestTimer;
    if (c.nextLow < 0) {
        EXPECT_EQ(record()->nNextTestKind, -1);
        EXPECT_EQ(next, -1);
    } else {
        EXPECT_EQ(record()->nNextTestKind, 1);
        EXPECT_GE(next, c.nextLow);
        EXPECT_LE(next, c.nextHigh);
    }
    // The UPS ends its test: the monitor logs it once it sees the alarm go.
    ASSERT_TRUE(WaitUntil([] { return EventsOf(15).size() == 1; }, 25000)) << ReadFile(kEventLog);
    EXPECT_EQ(EventsOf(15)[0].text, "UPS self-test: Passed");
    EXPECT_EQ(record()->nTestCount, config().nTestCount + 1);
    MyDelay(2000);
    EXPECT_EQ(Count(sim_.ReceivedSince(mark), "Ts\r\n"), 1) << "the test is ordered exactly once";
    EXPECT_TRUE(ProcessAlive(daemon_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduledTest,
    ::testing::Values(TestScheduleCase{"Once", 6, 1, true, -1, -1},
                      TestScheduleCase{"DailyRunsAgainTomorrow", 6, 2, true, 86400 - 30, 86400},
                      TestScheduleCase{"WeeklyRunsAgainNextWeek", 6, 3, true, 604800 - 30, 604800},
                      TestScheduleCase{"OnceInThePastNeverFires", -120, 1, false, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A scheduled switch-off with a switch-on an hour later: the shutdown
// procedure switches the output off and has the UPS restart on schedule.
class ScheduledSwitchOff : public PowerFailFixture {
protected:
    void SetUp() override {
        PowerFailFixture::SetUp();
        if (HasFatalFailure()) return;
        config().vekMaxShutdownFileExecTime = 1;
        config().nScheduleOnOffCount = 2;
        config().ScheduleOnOffTable[0] = EntryIn(SCHEDULE_KIND_ON, 3600, 1);
        config().ScheduleOnOffTable[1] = EntryIn(SCHEDULE_KIND_OFF, 6, 1);
    }
};

TEST_F(ScheduledSwitchOff, SwitchesTheOutputOffAndOnAgain) {
    const std::size_t mark = sim_.Mark();
    StartMonitor();
    ASSERT_TRUE(Registered());
    EXPECT_GT(record()->nNextOffTimer, 0);
    EXPECT_LE(record()->nNextOffTimer, 6);
    ASSERT_TRUE(WaitUntil([&] { return (record()->vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT) != 0; }, 15000));
    EXPECT_EQ(record()->upsShutdownType, 1);
    EXPECT_EQ(record()->nShutdownKind, 1);
    ASSERT_EQ(DaemonExit(20000), 0) << ReadFile(kMonitorOut);

    EXPECT_EQ(EventsOf(2).size(), 1u) << ReadFile(kEventLog);
    EXPECT_EQ(StandInRecords("shutdown").size(), 2u);
    EXPECT_EQ(StandInRecords("down").size(), 1u);
    const std::string line = sim_.ReceivedSince(mark);
    static const std::regex order("Cu([0-9]{7})\r\nCt0\r\nCs0000060\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, order)) << line;
    EXPECT_GE(std::stoi(m[1]), 3600 - 40);
    EXPECT_LE(std::stoi(m[1]), 3600);
}

}  // namespace
