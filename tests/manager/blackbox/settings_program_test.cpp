// The settings dialogs as the operator meets them: the installed manager on a
// private Xvfb beside the real monitor polling the UPS simulator, driven
// through the Settings menu with xdotool. A change made there reaches the
// monitor's segment "1" and ZOLTPRO.CFG. Screenshots are kept under
// test-artifacts/manager.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <unistd.h>

#include "../../blackbox/monitor_fixture.h"
#include "harness.h"
#include "init.h"
#include "mgrdriver.h"
#include "osdep.h"

using namespace zlh;

namespace {

constexpr const char* kManager = "/etc/zoltplus/zlmgrpro";
constexpr const char* kTitle = "KWEN-ZOLT+ v4.0 Manager - Local";
constexpr int kDisplay = 7;

// Where the tree puts things (dialog coordinates): entries start right of the
// 260-pixel label column, rows follow each other down the form.
constexpr int kEntryX = 300;
constexpr int kCountdownY = 65;
constexpr int kButtonsRowY = 397;  // Pop-up Texts... / Modem... / E-mail...
constexpr int kOkY = 447;
constexpr int kLeftButtonX = 113;
constexpr int kRightButtonX = 567;

class SettingsProgram : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        UseSimulator("trv-b");
        StartMonitor();
        ASSERT_TRUE(Registered());
        ASSERT_TRUE(WaitUntil([&] { return record()->upsInputVoltage[0] > 0; }, 60000, 100));
        const std::string build = ZL_BUILD_DIR;
        const std::string source = ZL_SOURCE_DIR;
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
        window_ = WaitWindow(kTitle);
        ASSERT_FALSE(window_.empty()) << ReadFile("/tmp/manager.err");
        MyDelay(1500);
    }
    void TearDown() override {
        manager_.Signal(SIGKILL);
        MonitorFixture::TearDown();
    }
    std::string Shell(const std::string& command, int timeoutMs = 10000) {
        RunCommand({"/bin/sh", "-c", command + " >/tmp/shell.out 2>&1"}, timeoutMs);
        return ReadFile("/tmp/shell.out");
    }
    std::string X(const std::string& args) {
        return Shell("DISPLAY=:" + std::to_string(kDisplay) + " xdotool " + args);
    }
    // The first window with exactly this title, "" when none comes.
    std::string WaitWindow(const std::string& title, int timeoutMs = 15000) {
        std::string id;
        const std::string pattern = std::regex_replace(title, std::regex(R"([.+*?()\[\]^$])"), R"(\$&)");
        WaitUntil(
            [&] {
                id = X("search --onlyvisible --name '^" + pattern + "$'");
                return !id.empty() && id.find_first_not_of("0123456789\n") == std::string::npos;
            },
            timeoutMs, 200);
        return id.substr(0, id.find('\n'));
    }
    bool Gone(const std::string& title) {
        return WaitUntil([&] { return WaitWindow(title, 200).empty(); }, 5000, 100);
    }
    void Click(const std::string& window, int x, int y) {
        X("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        MyDelay(300);
    }
    // Settings menu, then its first item by the item's mnemonic.
    std::string OpenSettings() {
        Click(window_, 75, 15);
        X("key s");
        return WaitWindow("KWEN-ZOLT+ Settings");
    }
    // Replaces the text of the entry under (x, y) of a window.
    void Retype(const std::string& window, int x, int y, const std::string& text, int erase) {
        Click(window, x, y);
        X("key End");
        for (int i = 0; i < erase; ++i) X("key BackSpace");
        X("type '" + text + "'");
        MyDelay(200);
    }
    void KeepScreenshot(const std::string& name) {
        Shell("import -display :" + std::to_string(kDisplay) + " -window root '" + mgrtest::ArtifactPath(name) +
              "'");
    }

    mgrtest::Xvfb xvfb_{kDisplay};
    Process manager_;
    std::string window_;
};

TEST_F(SettingsProgram, ACountdownChangedInTheDialogReachesTheMonitorAndTheFile) {
    ASSERT_EQ(record()->vekCountdownSetting, 5);
    const std::string dialog = OpenSettings();
    ASSERT_FALSE(dialog.empty()) << "the Settings menu opened no dialog";
    KeepScreenshot("program_settings.png");
    Retype(dialog, kEntryX + 20, kCountdownY, "7", 4);
    Click(dialog, kLeftButtonX, kOkY);
    EXPECT_TRUE(Gone("KWEN-ZOLT+ Settings"));
    ASSERT_TRUE(WaitUntil([&] { return record()->vekCountdownSetting == 7; }, 5000, 50))
        << record()->vekCountdownSetting;
    EXPECT_EQ(record()->vekCountdownTimer, 420);
    UpsBuffer saved{};
    ASSERT_EQ(ReadConfigFile(&saved), 0);
    EXPECT_EQ(saved.vekCountdownSetting, 7);
    EXPECT_EQ(saved.vekCountdownTimer, 420);
    // The port the monitor reopened on the notice is the one it polls.
    EXPECT_STREQ(saved.vekUpsComPort, kUpsLink);
    MyDelay(2500);
    EXPECT_EQ(record()->vekCountdownSetting, 7);
    EXPECT_TRUE(ProcessAlive(record()->nMonitorPid));
}

TEST_F(SettingsProgram, AnEmptiedCountdownIsRefusedAndNothingChanges) {
    const std::string dialog = OpenSettings();
    ASSERT_FALSE(dialog.empty());
    Retype(dialog, kEntryX + 20, kCountdownY, "", 4);
    Click(dialog, kLeftButtonX, kOkY);
    EXPECT_FALSE(WaitWindow("KWEN-ZOLT+ Warning", 5000).empty());
    KeepScreenshot("program_settings_refused.png");
    EXPECT_FALSE(WaitWindow("KWEN-ZOLT+ Settings", 1000).empty());
    EXPECT_EQ(record()->vekCountdownSetting, 5);
}

TEST_F(SettingsProgram, TheMailAddressSetFromTheSettingsDialogReachesTheFile) {
    const std::string dialog = OpenSettings();
    ASSERT_FALSE(dialog.empty());
    Click(dialog, kRightButtonX, kButtonsRowY);
    const std::string mail = WaitWindow("KWEN-ZOLT+ E-mail");
    ASSERT_FALSE(mail.empty()) << "E-mail... opened no dialog";
    // The switch, then the address entry below it.
    Click(mail, 150, 25);
    Retype(mail, 250, 58, "ops@example.org", 0);
    KeepScreenshot("program_email.png");
    Click(mail, 120, 110);
    EXPECT_TRUE(Gone("KWEN-ZOLT+ E-mail"));
    ASSERT_TRUE(WaitUntil([&] { return record()->vekEnableEMail == 1; }, 5000, 50));
    EXPECT_STREQ(record()->vekEMailAddress, "ops@example.org");
    UpsBuffer saved{};
    ASSERT_EQ(ReadConfigFile(&saved), 0);
    EXPECT_EQ(saved.vekEnableEMail, 1);
    EXPECT_STREQ(saved.vekEMailAddress, "ops@example.org");
}

}  // namespace
