// The installed manager's outlet groups against the real monitor polling the
// UPS simulator: the operator opens "Outlet Groups..." from the UPS menu and
// clicks a group's button on a private Xvfb (xdotool); the switch reaches the
// monitor as a settings notice and the UPS as its outlet command.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>

#include "../../blackbox/monitor_fixture.h"
#include "harness.h"
#include "ipc.h"
#include "mgrdriver.h"
#include "program.h"
#include "osdep.h"

using namespace zlh;

namespace {

constexpr const char* kMainTitle = "KWEN-ZOLT+ v4.0 Manager - Local";
constexpr const char* kOutletTitle = "KWEN-ZOLT+ Outlet Groups";
constexpr int kDisplay = 6;

class OutletProgram : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        ASSERT_EQ(mgrtest::InstallManager(), 0);
        // Outlets need the version-C protocol: three groups, the second off.
        UseSimulator("trv-c");
        for (const char* c : {"set outlet_count 3", "set outlet1_on 1", "set outlet2_on 0", "set outlet3_on 1"})
            ASSERT_EQ(sim_.Command(c, 10000).substr(0, 2), "ok") << c;
        StartMonitor();
        ASSERT_TRUE(Registered());
        ASSERT_TRUE(WaitUntil(
            [&] {
                const UpsBuffer& r = *record();
                return r.nOutletCount == 3 && r.OutletTable[1].nOnOff == 1 && r.OutletTable[2].nOnOff == 0;
            },
            60000, 100));
        ASSERT_TRUE(xvfb_.Up());
        ASSERT_EQ(x_.StartManager(manager_), 0);
    }
    void TearDown() override {
        manager_.Signal(SIGKILL);
        MonitorFixture::TearDown();
    }
    std::string SimGet(const std::string& name) { return sim_.Command("get " + name, 10000); }

    mgrtest::Xvfb xvfb_{kDisplay};
    mgrtest::XDisplay x_{kDisplay};
    Process manager_;
};

TEST_F(OutletProgram, SwitchingFromTheUpsMenuReachesTheUps) {
    const std::string main = x_.WaitWindow(kMainTitle);
    ASSERT_FALSE(main.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(1500);
    // File is the first cascade; the arrow keys go on to UPS, the third, and
    // the item's mnemonic opens the dialog.
    x_.Xdo("mousemove --window " + main + " 25 15 click 1");
    MyDelay(500);
    x_.Xdo("key Right Right");
    MyDelay(500);
    x_.KeepScreenshot("outlet_program_menu.png");
    x_.Xdo("key o");
    const std::string dialog = x_.WaitWindow(kOutletTitle);
    ASSERT_FALSE(dialog.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(1000);
    x_.KeepScreenshot("outlet_program_dialog.png");

    // Group 2 is off: its button (dialog row 3, "Set 4") switches it on at once.
    const std::size_t mark = sim_.Mark();
    x_.Xdo("mousemove --window " + dialog + " 328 131 click 1");
    ASSERT_TRUE(sim_.WaitReceived(mark, "Oi21\r\n", 15000)) << ReadFile(kErrorLog);
    EXPECT_TRUE(WaitUntil([&] { return SimGet("outlet2_on") == "ok 1"; }, 10000, 200));
    EXPECT_TRUE(WaitUntil([&] { return record()->OutletTable[2].nOnOff == 1; }, 30000, 200));
    MyDelay(500);
    x_.KeepScreenshot("outlet_program_switched_on.png");

    // Group 1 is on: its button asks first, and OK switches it off.
    x_.Xdo("mousemove --window " + dialog + " 328 93 click 1");
    const std::string question = x_.WaitWindow("Outlet Shutoff");
    ASSERT_FALSE(question.empty());
    MyDelay(500);
    x_.KeepScreenshot("outlet_program_question.png");
    EXPECT_EQ(SimGet("outlet1_on"), "ok 1");
    x_.Xdo("mousemove --window " + question + " 45 70 click 1");
    EXPECT_TRUE(WaitUntil([&] { return SimGet("outlet1_on") == "ok 0"; }, 15000, 200)) << ReadFile(kErrorLog);
    EXPECT_TRUE(WaitUntil([&] { return record()->OutletTable[1].nOnOff == 0; }, 30000, 200));
    // The third group was never touched.
    EXPECT_EQ(SimGet("outlet3_on"), "ok 1");
    MyDelay(500);
    x_.KeepScreenshot("outlet_program_switched_off.png");

    // Group 1's on-delay stepper one step up, then OK: a settings notice the
    // monitor passes to the UPS.
    ASSERT_EQ(SimGet("outlet1_ondelay"), "ok 0");
    x_.Xdo("mousemove --window " + dialog + " 500 84 click 1");
    MyDelay(500);
    x_.KeepScreenshot("outlet_program_stepped.png");
    x_.Xdo("mousemove --window " + dialog + " 215 377 click 1");
    EXPECT_TRUE(WaitUntil([&] { return SimGet("outlet1_ondelay") == "ok 1"; }, 15000, 200)) << ReadFile(kErrorLog);
    EXPECT_TRUE(WaitUntil([&] { return x_.Xdo("search --onlyvisible --name '^" + std::string(kOutletTitle) + "$'")
                                           .empty(); },
                          5000, 200));
    EXPECT_EQ(SimGet("outlet1_offdelay"), "ok 0");
    EXPECT_TRUE(manager_.Running());
}

}  // namespace
