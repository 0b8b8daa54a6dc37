// The test schedule as the operator meets it: the installed manager on a
// private Xvfb beside the real monitor polling the UPS simulator, driven
// through its Schedule menu with xdotool. A test added for a few seconds
// from now reaches the UPS when it is due.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <unistd.h>

#include "../../blackbox/monitor_fixture.h"
#include "harness.h"
#include "mgrdriver.h"
#include "program.h"
#include "osdep.h"
#include "upsbuffer.h"

using namespace zlh;

namespace {

constexpr int kDisplay = 6;

class TestScheduleProgram : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        UseSimulator("trv-c");
        ASSERT_EQ(sim_.Command("set test_seconds 2"), "ok");
        config().nScheduleTestCount = 0;
        config().nDateFormat = 1;
        StartMonitor();
        ASSERT_TRUE(Registered());
        ASSERT_TRUE(WaitUntil([&] { return record()->upsInputVoltage[0] > 0; }, 60000, 100));
        ASSERT_EQ(mgrtest::InstallManager(), 0);
        ASSERT_EQ(x_.StartManager(manager_), 0);
    }
    void TearDown() override {
        manager_.Signal(SIGKILL);
        MonitorFixture::TearDown();
    }
    mgrtest::Xvfb xvfb_{kDisplay};
    mgrtest::XDisplay x_{kDisplay};
    Process manager_;
};

TEST_F(TestScheduleProgram, ATestAddedThroughTheScheduleMenuRunsWhenDue) {
    const std::string main = x_.WaitWindow("KWEN-ZOLT+ v4.0 Manager - Local");
    ASSERT_FALSE(main.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(1500);
    // File, then right along the menu bar to Schedule, and its Test Schedule... by mnemonic.
    x_.Click(main, 25, 15);
    x_.Xdo("key Right Right Right");
    MyDelay(300);
    x_.Xdo("key t");
    const std::string dialog = x_.WaitWindow("KWEN-ZOLT+ Test Schedule");
    ASSERT_FALSE(dialog.empty());
    MyDelay(500);

    // Today's date, weekday and "Once" are preset: the time goes 30 s ahead.
    const time_t due = time(nullptr) + 30;
    std::tm t{};
    localtime_r(&due, &t);
    char when[16];
    std::snprintf(when, sizeof when, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    x_.Click(dialog, 250, 323);  // the time field
    x_.Xdo("key End");
    x_.Xdo("key --repeat 12 BackSpace");
    x_.Xdo("type '" + std::string(when) + "'");
    MyDelay(300);
    x_.Click(dialog, 55, 400);  // Add
    x_.KeepScreenshot("do_test_program_added.png");
    const std::size_t mark = sim_.Mark();
    x_.Click(dialog, 55, 449);  // OK
    ASSERT_TRUE(WaitUntil([&] { return record()->nScheduleTestCount == 1; }, 5000))
        << "the dialog's OK did not store the row";
    const ScheduleEntry& e = record()->ScheduleTestTable[0];
    EXPECT_EQ(e.nKind, 1);
    EXPECT_EQ(e.nHour * 3600 + e.nMin * 60 + e.nSec, t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
    EXPECT_EQ(e.nRepeat, 1);
    EXPECT_EQ(record()->nNextTestKind, 1);
    EXPECT_GT(record()->nNextTestTimer, 0);
    EXPECT_LE(record()->nNextTestTimer, 31);
    x_.KeepScreenshot("do_test_program_ok.png");

    // Due: the general system test reaches the UPS once.
    ASSERT_TRUE(sim_.WaitReceived(mark, "Ts\r\n", 60000)) << sim_.ReceivedSince(mark);
    EXPECT_GE(time(nullptr), due - 1);
    EXPECT_TRUE(sim_.WaitEvent(mark, "test started", 5000));
    // The main window shows the test under way.
    MyDelay(4000);
    x_.KeepScreenshot("do_test_program_ran.png");
}

}  // namespace
