// The manager's dialogs: the time from a menu item to its dialog mapped and
// filled, from a dialog's OK to the notice on the monitor's port (local
// mode), and the scope's day plot of a full data log. Runs in-process on the
// real widget tree through the test driver (its own Xvfb) with a stand-in
// for the monitor's port; bench/run.sh starts it in a sandbox.
//   open     the slowest dialog from its menu item   target <= 50 ms
//   ok       the slowest OK to its notice             target <= 10 ms
//   scope    the day plot of a full data log          target <= 50 ms
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "ipc.h"
#include "mgrdriver.h"
#include "scope.h"
#include "standin.h"
#include "util.h"

using mgrtest::ManagerUi;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

bool Report(const char* name, double value, double target, const char* unit, const std::string& what) {
    const bool pass = value >= 0 && value <= target;
    std::printf("%-9s %8.2f %-10s target <= %-6.1f %s  (%s)\n", name, value, unit, target, pass ? "PASS" : "MISS",
                what.c_str());
    return pass;
}

void CloseAll(ManagerUi& ui) {
    for (Widget d : mgrtest::DialogsOf(ui.Find("app_main")))
        if (XtIsManaged(d)) XtUnmanageChild(d);
    TimerCanRun = 1;
    Block_create = Analyze_create = Scope_create = 0;
    ui.Drain();
}

// A full data log: the default maximum of 32000 bytes, one day of records.
void WriteDataLog() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::string all;
    const int records = 32000 / DATA_LOG_RECORD;
    for (int i = 0; i < records; ++i) {
        char line[128];
        const int minute = i * 1440 / records;
        std::snprintf(line, sizeof line, "%02d/%02d/%04d,%02d:%02d,%03d,%03d,27.3,50.0,49.9,040,025,0x00000000\r\n",
                      t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, minute / 60, minute % 60, 220 + i % 20, 229);
        all += line;
    }
    int fd = open(MANAGER_DATA_LOG, O_WRONLY | O_CREAT | O_TRUNC, 0640);
    if (fd >= 0) {
        if (write(fd, all.data(), all.size()) < 0) std::perror("zldialogbench: data log");
        close(fd);
    }
}

}  // namespace

int main(int, char**) {
    // The sandbox's own folders: the UPS list writes remote.dat where it runs.
    mkdir("/etc/zoltplus", 0750);
    if (chdir("/tmp") != 0) {
        std::perror("zldialogbench: /tmp");
        return 2;
    }
    mgrtest::StandInPort monitor(MONITOR_PORT);
    // The manager's own port: its notices go out from there.
    if (OpenConnect(MANAGER_GUI_PORT) != 0) {
        std::fprintf(stderr, "zldialogbench: port %d is taken\n", MANAGER_GUI_PORT);
        return 2;
    }
    ManagerUi ui;
    mgrtest::FillUpsForEveryDialog(ui.record());
    if (!ui.Start()) {
        std::fprintf(stderr, "zldialogbench: the widget tree did not load\n");
        return 2;
    }
    const std::vector<Widget> items = mgrtest::FindAll(ui.Find("main_menu"), mgrtest::IsPushButton);
    double worstOpen = -1, worstOk = -1;
    std::string slowestOpen, slowestOk;
    int dialogs = 0;
    for (Widget item : items) {
        const std::string label = ManagerUi::Text(item);
        if (label.size() < 3 || label.compare(label.size() - 3, 3, "...") != 0) continue;
        CloseAll(ui);
        const Clock::time_point t0 = Clock::now();
        ManagerUi::Press(item);
        ui.Drain();
        const double open = Ms(t0);
        Widget shown = nullptr;
        for (Widget d : mgrtest::DialogsOf(ui.Find("app_main")))
            if (XtIsManaged(d)) shown = d;
        if (!shown) continue;
        ++dialogs;
        if (open > worstOpen) worstOpen = open, slowestOpen = label;
        // Its OK, when it has one, and the notice it sends.
        for (Widget b : mgrtest::FindAll(shown, mgrtest::IsPushButton)) {
            if (ManagerUi::Text(b) != "OK") continue;
            const std::size_t before = monitor.Received().size();
            const Clock::time_point t1 = Clock::now();
            ManagerUi::Press(b);
            double ok = -1;
            while (Ms(t1) < 200) {
                if (monitor.Received().size() > before) {
                    ok = Ms(t1);
                    break;
                }
                usleep(100);
            }
            if (ok > worstOk) worstOk = ok, slowestOk = label;
            break;
        }
    }
    CloseAll(ui);
    WriteDataLog();
    const Clock::time_point t2 = Clock::now();
    popup_Scope_shell_cb(nullptr, ui.Find("Scope_shell"), nullptr);
    wmzScope();
    ui.Drain();
    const double scope = Ms(t2);

    std::printf("Manager dialogs (%d opened from the menus)\n", dialogs);
    bool pass = Report("open", worstOpen, 50, "ms", slowestOpen);
    pass = Report("ok", worstOk, 10, "ms", worstOk < 0 ? "no OK sent a notice" : slowestOk) && pass;
    pass = Report("scope", scope, 50, "ms", std::to_string(32000 / DATA_LOG_RECORD) + " records") && pass;
    return pass ? 0 : 1;
}
