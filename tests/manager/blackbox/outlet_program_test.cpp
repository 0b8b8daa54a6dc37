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
#include "osdep.h"

using namespace zlh;

namespace {

constexpr const char* kManager = "/etc/zoltplus/zlmgrpro";
constexpr const char* kMainTitle = "KWEN-ZOLT+ v4.0 Manager - Local";
constexpr const char* kOutletTitle = "KWEN-ZOLT+ Outlet Groups";
constexpr int kDisplay = 6;

std::string Shell(const std::string& command, int timeoutMs = 10000) {
    const std::string out = "/tmp/shell.out";
    RunCommand({"/bin/sh", "-c", command + " >" + out + " 2>&1"}, timeoutMs);
    return ReadFile(out);
}

std::string Xdotool(const std::string& arguments) {
    return Shell("DISPLAY=:" + std::to_string(kDisplay) + " xdotool " + arguments);
}

class OutletProgram : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        const std::string build = ZL_BUILD_DIR, source = ZL_SOURCE_DIR;
        ASSERT_EQ(RunCommand({"/bin/cp", ProgramPath("zlmgrpro"), build + "/manager/zlmgrpro.uid",
                              source + "/manager/zlmgrpro.res", source + "/manager/icon.xpm", "/etc/zoltplus/"},
                             5000),
                  0);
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
        StartOptions o;
        o.stdoutPath = "/tmp/manager.out";
        o.stderrPath = "/tmp/manager.err";
        o.workDir = "/tmp";
        o.env.push_back("DISPLAY=:" + std::to_string(kDisplay));
        ASSERT_EQ(manager_.Start({kManager}, o), 0);
    }
    void TearDown() override {
        manager_.Signal(SIGKILL);
        MonitorFixture::TearDown();
    }
    // The id of the window with this title, "" when none comes.
    std::string WaitWindow(const std::string& title) {
        const std::string pattern = std::regex_replace(title, std::regex(R"([.+*?()\[\]^$])"), R"(\$&)");
        std::string id;
        WaitUntil(
            [&] {
                id = Xdotool("search --onlyvisible --name '^" + pattern + "$'");
                return !id.empty() && id.find_first_not_of("0123456789\n") == std::string::npos;
            },
            15000, 200);
        return id.substr(0, id.find('\n'));
    }
    void KeepScreenshot(const std::string& name) {
        Shell("import -display :" + std::to_string(kDisplay) + " -window root '" + mgrtest::ArtifactPath(name) + "'");
    }
    std::string SimGet(const std::string& name) { return sim_.Command("get " + name, 10000); }

    mgrtest::Xvfb xvfb_{kDisplay};
    Process manager_;
};

TEST_F(OutletProgram, SwitchingFromTheUpsMenuReachesTheUps) {
    const std::string main = WaitWindow(kMainTitle);
    ASSERT_FALSE(main.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(1500);
    // File is the first cascade; the arrow keys go on to UPS, the third, and
    // the item's mnemonic opens the dialog.
    Xdotool("mousemove --window " + main + " 25 15 click 1");
    MyDelay(500);
    Xdotool("key Right Right");
    MyDelay(500);
    KeepScreenshot("outlet_program_menu.png");
    Xdotool("key o");
    const std::string dialog = WaitWindow(kOutletTitle);
    ASSERT_FALSE(dialog.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(1000);
    KeepScreenshot("outlet_program_dialog.png");

    // Group 2 is off: its button (dialog row 3, "Set 4") switches it on at once.
    const std::size_t mark = sim_.Mark();
    Xdotool("mousemove --window " + dialog + " 328 131 click 1");
    ASSERT_TRUE(sim_.WaitReceived(mark, "Oi21\r\n", 15000)) << ReadFile(kErrorLog);
    EXPECT_TRUE(WaitUntil([&] { return SimGet("outlet2_on") == "ok 1"; }, 10000, 200));
    EXPECT_TRUE(WaitUntil([&] { return record()->OutletTable[2].nOnOff == 1; }, 30000, 200));
    MyDelay(500);
    KeepScreenshot("outlet_program_switched_on.png");

    // Group 1 is on: its button asks first, and OK switches it off.
    Xdotool("mousemove --window " + dialog + " 328 93 click 1");
    const std::string question = WaitWindow("Outlet Shutoff");
    ASSERT_FALSE(question.empty());
    MyDelay(500);
    KeepScreenshot("outlet_program_question.png");
    EXPECT_EQ(SimGet("outlet1_on"), "ok 1");
    Xdotool("mousemove --window " + question + " 45 70 click 1");
    EXPECT_TRUE(WaitUntil([&] { return SimGet("outlet1_on") == "ok 0"; }, 15000, 200)) << ReadFile(kErrorLog);
    EXPECT_TRUE(WaitUntil([&] { return record()->OutletTable[1].nOnOff == 0; }, 30000, 200));
    // The third group was never touched.
    EXPECT_EQ(SimGet("outlet3_on"), "ok 1");
    MyDelay(500);
    KeepScreenshot("outlet_program_switched_off.png");

    // Group 1's on-delay stepper one step up, then OK: a settings notice the
    // monitor passes to the UPS.
    ASSERT_EQ(SimGet("outlet1_ondelay"), "ok 0");
    Xdotool("mousemove --window " + dialog + " 500 84 click 1");
    MyDelay(500);
    KeepScreenshot("outlet_program_stepped.png");
    Xdotool("mousemove --window " + dialog + " 215 377 click 1");
    EXPECT_TRUE(WaitUntil([&] { return SimGet("outlet1_ondelay") == "ok 1"; }, 15000, 200)) << ReadFile(kErrorLog);
    EXPECT_TRUE(WaitUntil([&] { return Xdotool("search --onlyvisible --name '^" + std::string(kOutletTitle) + "$'")
                                           .empty(); },
                          5000, 200));
    EXPECT_EQ(SimGet("outlet1_offdelay"), "ok 0");
    EXPECT_TRUE(manager_.Running());
}

}  // namespace
