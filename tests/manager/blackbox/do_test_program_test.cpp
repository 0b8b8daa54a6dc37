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
#include "osdep.h"
#include "upsbuffer.h"

using namespace zlh;

namespace {

constexpr const char* kManager = "/etc/zoltplus/zlmgrpro";
constexpr int kDisplay = 6;

std::string Shell(const std::string& command, int timeoutMs = 10000) {
    const std::string out = "/tmp/shell.out";
    RunCommand({"/bin/sh", "-c", command + " >" + out + " 2>&1"}, timeoutMs);
    return ReadFile(out);
}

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
        const std::string build = ZL_BUILD_DIR, source = ZL_SOURCE_DIR;
        ASSERT_EQ(RunCommand({"/bin/cp", ProgramPath("zlmgrpro"), build + "/manager/zlmgrpro.uid",
                              source + "/manager/zlmgrpro.res", source + "/manager/icon.xpm", "/etc/zoltplus/"},
                             5000),
                  0);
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
    std::string X() const { return "DISPLAY=:" + std::to_string(kDisplay) + " xdotool "; }
    // The id of the first window with this title, "" when none comes.
    std::string WaitWindow(const std::string& title) {
        std::string id;
        WaitUntil(
            [&] {
                id = Shell(X() + "search --onlyvisible --name '^" +
                           std::regex_replace(title, std::regex(R"([.+*?()\[\]^$/])"), R"(\$&)") + "$'");
                return !id.empty() && id.find_first_not_of("0123456789\n") == std::string::npos;
            },
            15000, 200);
        return id.substr(0, id.find('\n'));
    }
    void Click(const std::string& window, int x, int y) {
        Shell(X() + "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
              " click 1");
        MyDelay(300);
    }
    void KeepScreenshot(const std::string& name) {
        Shell("import -display :" + std::to_string(kDisplay) + " -window root '" + mgrtest::ArtifactPath(name) +
              "'");
    }

    mgrtest::Xvfb xvfb_{kDisplay};
    Process manager_;
};

TEST_F(TestScheduleProgram, ATestAddedThroughTheScheduleMenuRunsWhenDue) {
    const std::string main = WaitWindow("KWEN-ZOLT+ v4.0 Manager - Local");
    ASSERT_FALSE(main.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(1500);
    // File, then right along the menu bar to Schedule, and its Test Schedule... by mnemonic.
    Click(main, 25, 15);
    Shell(X() + "key Right Right Right");
    MyDelay(300);
    Shell(X() + "key t");
    const std::string dialog = WaitWindow("KWEN-ZOLT+ Test Schedule");
    ASSERT_FALSE(dialog.empty());
    MyDelay(500);

    // Today's date, weekday and "Once" are preset: the time goes 30 s ahead.
    const time_t due = time(nullptr) + 30;
    std::tm t{};
    localtime_r(&due, &t);
    char when[16];
    std::snprintf(when, sizeof when, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    Click(dialog, 250, 323);  // the time field
    Shell(X() + "key End");
    Shell(X() + "key --repeat 12 BackSpace");
    Shell(X() + "type '" + std::string(when) + "'");
    MyDelay(300);
    Click(dialog, 55, 400);  // Add
    KeepScreenshot("do_test_program_added.png");
    const std::size_t mark = sim_.Mark();
    Click(dialog, 55, 449);  // OK
    ASSERT_TRUE(WaitUntil([&] { return record()->nScheduleTestCount == 1; }, 5000))
        << "the dialog's OK did not store the row";
    const ScheduleEntry& e = record()->ScheduleTestTable[0];
    EXPECT_EQ(e.nKind, 1);
    EXPECT_EQ(e.nHour * 3600 + e.nMin * 60 + e.nSec, t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
    EXPECT_EQ(e.nRepeat, 1);
    EXPECT_EQ(record()->nNextTestKind, 1);
    EXPECT_GT(record()->nNextTestTimer, 0);
    EXPECT_LE(record()->nNextTestTimer, 31);
    KeepScreenshot("do_test_program_ok.png");

    // Due: the general system test reaches the UPS once.
    ASSERT_TRUE(sim_.WaitReceived(mark, "Ts\r\n", 60000)) << sim_.ReceivedSince(mark);
    EXPECT_GE(time(nullptr), due - 1);
    EXPECT_TRUE(sim_.WaitEvent(mark, "test started", 5000));
    // The main window shows the test under way.
    MyDelay(4000);
    KeepScreenshot("do_test_program_ran.png");
}

}  // namespace
