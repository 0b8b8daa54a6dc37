// The installed manager's log windows as the operator meets them: the real
// monitor polls the UPS simulator and writes the real event log; the manager
// runs on a private Xvfb and is driven through its menus with xdotool. The
// rows a view shows are read back through the list's PRIMARY selection.
// Screenshots of every window are kept under test-artifacts/manager.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "../../blackbox/monitor_fixture.h"
#include "harness.h"
#include "mgrdriver.h"
#include "program.h"
#include "osdep.h"
#include "upsfile.h"

using namespace zlh;

namespace {

constexpr int kDisplay = 7;

std::string Record(int code, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_year = 2026 - 1900;
    t.tm_hour = hour;
    t.tm_min = minute;
    char out[EVENT_RECORD_LEN + 8];
    return FormatEventRecord(out, code, t) == EVENT_RECORD_LEN ? std::string(out, EVENT_RECORD_LEN) : "";
}

class HistProgram : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        ASSERT_EQ(mgrtest::InstallManager(), 0);
        // Days before the monitor's own records: 30 April stays, 1 May goes.
        kept_ = Record(3, 4, 30, 8, 0) + Record(1, 4, 30, 14, 30);
        WriteFile(kEventLog, kept_ + Record(0, 5, 1, 9, 0) + Record(3, 5, 1, 9, 5));
        UseSimulator("trv-b");
        StartMonitor();
        ASSERT_TRUE(Registered());
        ASSERT_TRUE(WaitUntil([&] { return record()->upsInputVoltage[0] > 0; }, 60000, 100));
        ASSERT_EQ(x_.StartManager(manager_), 0);
        main_ = x_.WaitWindow("KWEN-ZOLT+ v4.0 Manager - Local");
        ASSERT_FALSE(main_.empty());
        MyDelay(1500);
    }
    void TearDown() override {
        manager_.Signal(SIGKILL);
        MonitorFixture::TearDown();
    }
    // A menu of the menu bar, then its item by mnemonic.
    void Menu(int cascadeX, const char* key) {
        x_.Click(main_, cascadeX, 15);
        MyDelay(300);
        x_.Xdo(std::string("key ") + key);
        MyDelay(500);
    }
    // What the manager's list offers as the PRIMARY selection.
    std::string Primary() {
        Display* d = XOpenDisplay((":" + std::to_string(kDisplay)).c_str());
        if (!d) return "";
        ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(d, "HIST_PRIMARY", False);
        XConvertSelection(d, XA_PRIMARY, XA_STRING, property, w, CurrentTime);
        XFlush(d);
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            if (!XPending(d)) {
                usleep(10000);
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionNotify) continue;
            if (e.xselection.property != None) {
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, w, property, 0, 4096, True, AnyPropertyType, &type, &format, &n, &after, &data);
                if (data) text.assign(reinterpret_cast<char*>(data), n);
                if (data) XFree(data);
            }
            break;
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
        return text;
    }

    mgrtest::Xvfb xvfb_{kDisplay};
    mgrtest::XDisplay x_{kDisplay};
    Process manager_;
    std::string main_;
    std::string kept_;
};

// Positions in the main window's menu bar and in the dialogs (fixed font).
constexpr int kSettingsX = 85, kLogsX = 317;

TEST_F(HistProgram, AMainsFailureShowsInTheEventViewAndAPurgeEmptiesTheChosenDays) {
    ASSERT_EQ(sim_.Command("mains fail", 10000).substr(0, 2), "ok");
    ASSERT_TRUE(WaitUntil([] { return CountEventRecords(0, "Power failure: AC line failure") > 1; }, 60000, 100));
    ASSERT_EQ(sim_.Command("mains ok", 10000).substr(0, 2), "ok");
    ASSERT_TRUE(WaitUntil([] { return CountEventRecords(3, "Power restored: AC power restored") > 2; }, 60000, 100));
    MyDelay(1500);

    // Logs > Event Log...
    Menu(kLogsX, "e");
    const std::string view = x_.WaitWindow("KWEN-ZOLT+ Event Log");
    ASSERT_FALSE(view.empty());
    MyDelay(500);
    x_.KeepScreenshot("program_event_view.png", view);
    // The rows one by one: the simulator's mains failure is among them, today.
    std::vector<std::string> rows;
    for (int row = 1; row <= 20; ++row) {
        x_.Click(view, 100, 27 + 4 + 16 * row - 8);
        const std::string text = Primary();
        if (!rows.empty() && text == rows.back()) break;
        rows.push_back(text);
    }
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0].substr(0, 20), "04/30/2026  08:00:00");
    EXPECT_NE(rows[0].find("Power restored: AC power restored"), std::string::npos) << rows[0];
    std::tm now{};
    const time_t t = time(nullptr);
    localtime_r(&t, &now);
    char today[48];
    std::snprintf(today, sizeof today, "%02d/%02d/%04d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
    bool seen = false;
    for (const std::string& r : rows)
        seen = seen || (r.substr(0, 10) == today && r.find("Power failure: AC line failure") != std::string::npos);
    EXPECT_TRUE(seen) << rows.back();
    x_.Click(view, 444, 393);  // Close

    // Settings > Log Settings..., Purge Event Log...: from 5/1/2026 to the last day.
    Menu(kSettingsX, "l");
    const std::string settings = x_.WaitWindow("KWEN-ZOLT+ Log Settings");
    ASSERT_FALSE(settings.empty());
    x_.KeepScreenshot("program_log_settings.png", settings);
    x_.Click(settings, 77, 172);
    const std::string dates = x_.WaitWindow("KWEN-ZOLT+ Select Dates");
    ASSERT_FALSE(dates.empty());
    x_.KeepScreenshot("program_purge_dates.png", dates);
    x_.Click(dates, 78, 48);
    x_.Xdo("key End BackSpace BackSpace 5");
    x_.Click(dates, 129, 48);
    x_.Xdo("key End BackSpace BackSpace 1");
    MyDelay(300);
    x_.KeepScreenshot("program_purge_dates_typed.png", dates);
    const std::string before = ReadFile(kEventLog);
    ASSERT_GT(before.size(), kept_.size());
    x_.Click(dates, 48, 133);  // OK
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(kEventLog) == kept_; }, 5000)) << ReadFile(kEventLog);
    const std::string names = mgrtest::Shell("ls -a /etc/zoltplus");
    EXPECT_EQ(names.find(".bak"), std::string::npos) << names;
    EXPECT_EQ(names.find("ZOLTPRO.LOG."), std::string::npos) << names;

    // The view again: the two records of 30 April alone.
    Menu(kLogsX, "e");
    const std::string again = x_.WaitWindow("KWEN-ZOLT+ Event Log");
    ASSERT_FALSE(again.empty());
    MyDelay(500);
    x_.KeepScreenshot("program_event_view_purged.png", again);
    x_.Click(again, 100, 27 + 4 + 16 * 2 - 8);
    EXPECT_EQ(Primary().substr(0, 20), "04/30/2026  14:30:00");
    x_.Click(again, 444, 393);

    // The chart and the analysis open from the same menu.
    Menu(kLogsX, "b");
    const std::string chart = x_.WaitWindow("KWEN-ZOLT+ Battery Low Chart");
    ASSERT_FALSE(chart.empty());
    MyDelay(500);
    x_.KeepScreenshot("program_chart.png", chart);
    Menu(kLogsX, "a");
    const std::string analysis = x_.WaitWindow("KWEN-ZOLT+ Power Event Analysis");
    ASSERT_FALSE(analysis.empty());
    MyDelay(2500);  // drawn by the one-second refresh
    x_.KeepScreenshot("program_analysis.png", analysis);
    EXPECT_TRUE(manager_.Running());
    EXPECT_EQ(ReadFile("/tmp/manager.err"), "");
}

}  // namespace
