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
#include "program.h"
#include "osdep.h"

using namespace zlh;

namespace {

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
        ASSERT_EQ(mgrtest::InstallManager(), 0);
        ASSERT_EQ(x_.StartManager(manager_), 0);
        window_ = x_.WaitWindow(kTitle);
        ASSERT_FALSE(window_.empty()) << ReadFile("/tmp/manager.err");
        MyDelay(1500);
    }
    void TearDown() override {
        manager_.Signal(SIGKILL);
        MonitorFixture::TearDown();
    }
    // Settings menu, then its first item by the item's mnemonic.
    std::string OpenSettings() {
        x_.Click(window_, 75, 15);
        x_.Xdo("key s");
        return x_.WaitWindow("KWEN-ZOLT+ Settings");
    }
    // Replaces the text of the entry under (x, y) of a window.
    void Retype(const std::string& window, int x, int y, const std::string& text, int erase) {
        x_.Click(window, x, y);
        x_.Xdo("key End");
        for (int i = 0; i < erase; ++i) x_.Xdo("key BackSpace");
        x_.Xdo("type '" + text + "'");
        MyDelay(200);
    }
    mgrtest::Xvfb xvfb_{kDisplay};
    mgrtest::XDisplay x_{kDisplay};
    Process manager_;
    std::string window_;
};

TEST_F(SettingsProgram, ACountdownChangedInTheDialogReachesTheMonitorAndTheFile) {
    ASSERT_EQ(record()->vekCountdownSetting, 5);
    const std::string dialog = OpenSettings();
    ASSERT_FALSE(dialog.empty()) << "the Settings menu opened no dialog";
    x_.KeepScreenshot("program_settings.png");
    Retype(dialog, kEntryX + 20, kCountdownY, "7", 4);
    x_.Click(dialog, kLeftButtonX, kOkY);
    EXPECT_TRUE(x_.Gone("KWEN-ZOLT+ Settings"));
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
    x_.Click(dialog, kLeftButtonX, kOkY);
    EXPECT_FALSE(x_.WaitWindow("KWEN-ZOLT+ Warning", 5000).empty());
    x_.KeepScreenshot("program_settings_refused.png");
    EXPECT_FALSE(x_.WaitWindow("KWEN-ZOLT+ Settings", 1000).empty());
    EXPECT_EQ(record()->vekCountdownSetting, 5);
}

TEST_F(SettingsProgram, TheMailAddressSetFromTheSettingsDialogReachesTheFile) {
    const std::string dialog = OpenSettings();
    ASSERT_FALSE(dialog.empty());
    x_.Click(dialog, kRightButtonX, kButtonsRowY);
    const std::string mail = x_.WaitWindow("KWEN-ZOLT+ E-mail");
    ASSERT_FALSE(mail.empty()) << "E-mail... opened no dialog";
    // The switch, then the address entry below it.
    x_.Click(mail, 150, 25);
    Retype(mail, 250, 58, "ops@example.org", 0);
    x_.KeepScreenshot("program_email.png");
    x_.Click(mail, 120, 110);
    EXPECT_TRUE(x_.Gone("KWEN-ZOLT+ E-mail"));
    ASSERT_TRUE(WaitUntil([&] { return record()->vekEnableEMail == 1; }, 5000, 50));
    EXPECT_STREQ(record()->vekEMailAddress, "ops@example.org");
    UpsBuffer saved{};
    ASSERT_EQ(ReadConfigFile(&saved), 0);
    EXPECT_EQ(saved.vekEnableEMail, 1);
    EXPECT_STREQ(saved.vekEMailAddress, "ops@example.org");
}

}  // namespace
