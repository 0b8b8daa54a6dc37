// The UPS configuration dialog of the installed manager, driven through its
// UPS menu with xdotool as an operator would, beside the real monitor polling
// the UPS simulator: a changed audible alarm and low transfer voltage reach
// the monitor's segment "1", the configuration file and the UPS itself.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "../../blackbox/monitor_fixture.h"
#include "access.h"
#include "callback.h"
#include "config.h"
#include "create.h"
#include "files.h"
#include "harness.h"
#include "kwenview.h"
#include "osdep.h"
#include "mgrdriver.h"
#include "program.h"

using namespace zlh;
using mgrtest::ManagerUi;

namespace {

constexpr const char* kTitle = "KWEN-ZOLT+ v4.0 Manager - Local";
constexpr const char* kDialogTitle = "KWEN-ZOLT+ UPS Configuration";
// The driver that measures the layout has :6; the program gets its own server.
constexpr int kDisplay = 7;

// Where the operator clicks, relative to the window the point lies in; read
// from the same compiled tree on a private server of the same size.
struct Point {
    int x = 0, y = 0;
};
struct Layout {
    Point upsMenu;     // in the main window
    Point muted;       // third audible toggle, in the dialog
    Point lowTransfer; // the entry's right end, in the dialog
    Point ok;          // in the dialog
};

Point Centre(Widget w, Widget top, bool rightEnd = false) {
    Position wx = 0, wy = 0, tx = 0, ty = 0;
    XtTranslateCoords(w, 0, 0, &wx, &wy);
    XtTranslateCoords(top, 0, 0, &tx, &ty);
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    return Point{wx - tx + (rightEnd ? width - 6 : width / 2), wy - ty + height / 2};
}

Layout Measure() {
    Layout l;
    ManagerUi ui;
    ui.record().upsConfigBattReplaceDate = 19737;
    if (!ui.Start()) return l;
    Widget ups = XtNameToWidget(app_main, "*ups_cascade");
    if (ups) l.upsMenu = Centre(ups, ui.shell());
    config_shell_cb(nullptr, config_shell, nullptr);
    for (int i = 0; i < 10; ++i) {
        ui.Drain();
        usleep(20000);
    }
    Widget dialog = XtParent(config_shell);
    l.muted = Centre(audi_toggle[2], dialog);
    l.lowTransfer = Centre(low_transfer, dialog, true);
    Widget ok = XtNameToWidget(config_shell, "config_ok");
    if (ok) l.ok = Centre(ok, dialog);
    return l;
}

class ConfigProgram : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        layout_ = Measure();
        ASSERT_GT(layout_.ok.y, 0);
        UseSimulator("trv-c");
        StartMonitor();
        ASSERT_TRUE(Registered());
        // The extended readings are in once the transfer points are.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return record()->upsConfigLowVoltageTransferPoint > 0 && record()->upsConfigInputVoltage > 0 &&
                       record()->upsIdentUPSSoftwareVersion[0] != 0;
            },
            90000, 100));
        ASSERT_EQ(mgrtest::InstallManager(), 0);
        unlink("/etc/zoltplus/ZOLTPRO.CFG");
    }
    void TearDown() override {
        manager_.Signal(SIGKILL);
        MonitorFixture::TearDown();
    }
    void Click(const std::string& window, Point p) { x_.Click(window, p.x, p.y); }
    int SimValue(const std::string& name) {
        const std::string reply = sim_.Command("get " + name, 10000);
        return reply.rfind("ok ", 0) == 0 ? std::atoi(reply.c_str() + 3) : -1;
    }

    Layout layout_;
    mgrtest::XDisplay x_{kDisplay};
    mgrtest::Xvfb xvfb_{kDisplay};
    Process manager_;
};

TEST_F(ConfigProgram, AChangeThroughTheUpsMenuReachesTheMonitorAndTheUps) {
    ASSERT_EQ(SimValue("audible"), 1);
    ASSERT_EQ(SimValue("low_transfer"), 180);
    ASSERT_EQ(x_.StartManager(manager_), 0);
    const std::string main = x_.WaitWindow(kTitle);
    ASSERT_FALSE(main.empty());
    MyDelay(1500);
    // UPS, then Configuration... by its mnemonic.
    Click(main, layout_.upsMenu);
    x_.Xdo("key c");
    const std::string dialog = x_.WaitWindow(kDialogTitle);
    ASSERT_FALSE(dialog.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(800);
    x_.KeepScreenshot("program_config_opened.png");
    // The simulator's model and voltage are in the installed table: no warning.
    EXPECT_EQ(CountLines(kErrorLog, "Config TSF"), 0) << ReadFile(kErrorLog);
    Click(dialog, layout_.muted);
    Click(dialog, layout_.lowTransfer);
    x_.Xdo("key End BackSpace BackSpace BackSpace");
    x_.Xdo("type 190");
    MyDelay(300);
    x_.KeepScreenshot("program_config_changed.png");
    Click(dialog, layout_.ok);
    // The notices reach the monitor, which sets the UPS and reads it back.
    EXPECT_TRUE(WaitUntil([&] { return SimValue("audible") == 3; }, 60000, 500)) << SimValue("audible");
    EXPECT_TRUE(WaitUntil([&] { return SimValue("low_transfer") == 190; }, 60000, 500))
        << SimValue("low_transfer");
    EXPECT_TRUE(WaitUntil(
        [&] { return record()->upsConfigAudibleStatus == 3 && record()->upsConfigLowVoltageTransferPoint == 190; },
        60000, 200));
    struct stat st {};
    EXPECT_EQ(stat("/etc/zoltplus/ZOLTPRO.CFG", &st), 0);
    EXPECT_EQ(st.st_size, CONFIG_FILE_SIZE);
    // The dialog has gone; the main window refreshes again.
    EXPECT_TRUE(WaitUntil([&] { return x_.Xdo("search --onlyvisible --name '^KWEN-ZOLT\\+ UPS Configuration$'")
                                           .empty(); },
                          5000, 200));
    x_.KeepScreenshot("program_config_done.png");
    EXPECT_TRUE(manager_.Running());
}

// The install puts the sample table where the manager reads it, and never
// replaces a site's own.
TEST(ConfigInstall, PutsTheSampleTransferTableAndKeepsTheSitesOwn) {
    constexpr const char* kTable = "/tmp/stage/etc/zoltplus/ZOLTPRO.TSF";
    StartOptions options;
    options.env = {"DESTDIR=/tmp/stage"};
    options.stdoutPath = "/tmp/install.out";
    ASSERT_EQ(RunCommand({"cmake", "--install", ZL_BUILD_DIR}, 60000, options), 0) << ReadFile("/tmp/install.out");
    EXPECT_EQ(ReadFile(kTable), ReadFile(std::string(ZL_SOURCE_DIR) + "/manager/ZOLTPRO.TSF"));
    const std::string site = "SITE1                      01 0230 0180 0000 0000 0000 0260 0000 0000 0000*\n";
    ASSERT_TRUE(WriteFile(kTable, site, 0640));
    ASSERT_EQ(RunCommand({"cmake", "--install", ZL_BUILD_DIR}, 60000, options), 0);
    EXPECT_EQ(ReadFile(kTable), site);
}

}  // namespace
