// The pop-up message program as a process, with the monitor, the SNMP
// manager and an X server of its own: windows per notice, registration,
// stops and start-up errors.
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "ipc.h"
#include "osdep.h"
#include "sharemem.h"
#include "suite_fixture.h"
#include "upsbuffer.h"

using namespace zlh;
using namespace zlsuite;

namespace {

// Waits until this notepop is the registered one.
bool RegisteredAs(const UpsBuffer* b, pid_t pid, int timeoutMs = 10000) {
    return WaitUntil([&] { return b->nNotepopRunning == 1 && b->nNotepopPid == pid; }, timeoutMs);
}

// A process id that names no process: a child that has been reaped.
pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// When each new window was first seen, in seconds from `since`.
struct Sighting {
    unsigned long window;
    double at;
    int queued;  // nPopupCount just after
};

using Notepop = SuiteFixture;

TEST_F(Notepop, ShowsFourQueuedNoticesOneASecondOldestFirst) {
    StartSuite(false);
    const std::vector<std::string> texts = {
        "first notice: mains failed", "second notice: on battery",
        "third notice: battery low", "fourth notice: shutting down"};
    ASSERT_EQ(QueueNotices(record(), texts), 4);

    Process notepop;
    const int64_t start = MonotonicUs();
    ASSERT_EQ(StartNotepop(notepop), 0);
    std::vector<Sighting> seen;
    WaitUntil(
        [&] {
            for (unsigned long w : WarnWindows()) {
                bool known = false;
                for (const Sighting& s : seen) known = known || s.window == w;
                if (!known) seen.push_back({w, (MonotonicUs() - start) / 1e6, record()->nPopupCount});
            }
            return seen.size() >= 4;
        },
        15000, 50);
    Screenshot("four-notices");
    ASSERT_EQ(seen.size(), 4u) << "windows seen: " << seen.size();

    // Oldest first, one window each, the queue emptied one text at a time.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(IconName(seen[i].window), texts[i]) << "window " << i;
        EXPECT_LE(seen[i].queued, 3 - static_cast<int>(i)) << "window " << i;
    }
    // About a second apart: three gaps over some three seconds.
    const double span = seen[3].at - seen[0].at;
    EXPECT_GE(span, 2.4) << "span " << span;
    EXPECT_LE(span, 6.0) << "span " << span;
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].at - seen[i - 1].at, 0.6) << "gap " << i;
    EXPECT_EQ(record()->nPopupCount, 0);
    EXPECT_TRUE(RegisteredAs(record(), notepop.pid()));

    // No fifth window; the windows stay until OK is pressed.
    MyDelay(1500);
    EXPECT_EQ(WarnWindows().size(), 4u);
    // OK, at the foot of the newest window (on top), closes that one only.
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display_, seen[3].window, &a));
    ASSERT_EQ(Click(seen[3].window, a.width / 2, a.height - 30), 0);
    EXPECT_TRUE(WaitUntil([&] { return WarnWindows().size() == 3u; }, 5000, 50));
    EXPECT_EQ(WarnWindows(), (std::vector<unsigned long>{seen[0].window, seen[1].window, seen[2].window}));
    EXPECT_TRUE(notepop.Running());

    ASSERT_EQ(notepop.Signal(SIGTERM), 0);
    EXPECT_EQ(notepop.Wait(5000), 0);
    EXPECT_EQ(ReadFile("/tmp/notepop.out"), kStopText);
    EXPECT_EQ(record()->nNotepopRunning, 0);
    EXPECT_EQ(record()->nNotepopPid, 0);
}

TEST_F(Notepop, MainsFailureStartsItAndTheNoticeAppears) {
    StartSuite();
    ASSERT_TRUE(MainsFail());
    // The monitor starts /etc/zoltplus/notepop, which shows the notice.
    std::vector<unsigned long> windows;
    ASSERT_TRUE(WaitUntil([&] { return !(windows = WarnWindows()).empty(); }, 20000, 100))
        << ReadFile(kMonitorOut);
    Screenshot("mains-failure");
    static const std::regex notice("^Power failed, HOST .* will be down in [0-9]+:[0-9][0-9] min!$");
    EXPECT_TRUE(std::regex_match(IconName(windows[0]), notice)) << IconName(windows[0]);
    EXPECT_EQ(IconName(windows[0]) + "\n", ReadFile(zle2e::kMessageFile));

    // Registered by the program the monitor started, and the queue taken.
    const pid_t pid = record()->nNotepopPid;
    EXPECT_EQ(record()->nNotepopRunning, 1);
    EXPECT_EQ(FindProcesses("notepop"), std::vector<pid_t>{pid});
    EXPECT_TRUE(WaitUntil([&] { return record()->nPopupCount == 0; }, 3000));
}

TEST_F(Notepop, SecondInstanceExitsAtOnceAndLeavesTheRegistration) {
    StartSuite(false);
    Process first, second;
    ASSERT_EQ(StartNotepop(first), 0);
    ASSERT_TRUE(RegisteredAs(record(), first.pid()));
    ASSERT_TRUE(WaitUntil([&] { return !Windows("notepop").empty(); }, 10000));

    const int64_t start = MonotonicUs();
    ASSERT_EQ(StartNotepop(second, "/tmp/second.out", "/tmp/second.err"), 0);
    EXPECT_EQ(second.Wait(5000), 0);
    EXPECT_LT(MonotonicUs() - start, 2000000);
    EXPECT_EQ(ReadFile("/tmp/second.out"), "");
    EXPECT_EQ(ReadFile("/tmp/second.err"), "");
    EXPECT_EQ(record()->nNotepopRunning, 1);
    EXPECT_EQ(record()->nNotepopPid, first.pid());
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(Windows("notepop").size(), 1u);
}

TEST_F(Notepop, TakesOverARegistrationWhoseProcessIsGone) {
    StartSuite(false);
    // As the monitor leaves it: flag set, the program it started long gone.
    record()->nNotepopRunning = 1;
    record()->nNotepopPid = DeadPid();
    ASSERT_EQ(QueueNotices(record(), {"left from before"}), 1);

    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    ASSERT_TRUE(RegisteredAs(record(), notepop.pid()));
    std::vector<unsigned long> windows;
    ASSERT_TRUE(WaitUntil([&] { return !(windows = WarnWindows()).empty(); }, 10000, 50));
    EXPECT_EQ(IconName(windows[0]), "left from before");
    EXPECT_EQ(record()->nPopupCount, 0);
}

// ---- Stops: SIGTERM, the window manager's close, the confirmed Quit ----------

enum class Stop { Sigterm, WindowManagerClose, ConfirmedQuit };

std::ostream& operator<<(std::ostream& os, Stop s) {
    return os << (s == Stop::Sigterm ? "SIGTERM" : s == Stop::WindowManagerClose ? "window manager close" : "Quit, OK");
}

class NotepopStop : public SuiteFixture, public ::testing::WithParamInterface<Stop> {};

TEST_P(NotepopStop, ClearsTheRegistrationPrintsTheStopTextAndExits0) {
    StartSuite(false);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    ASSERT_TRUE(RegisteredAs(record(), notepop.pid()));
    std::vector<unsigned long> main;
    ASSERT_TRUE(WaitUntil([&] { return !(main = Windows("notepop")).empty(); }, 10000, 50));

    switch (GetParam()) {
        case Stop::Sigterm:
            ASSERT_EQ(notepop.Signal(SIGTERM), 0);
            break;
        case Stop::WindowManagerClose:
            CloseByWindowManager(main[0]);
            break;
        case Stop::ConfirmedQuit: {
            // Quit asks first; Cancel keeps the program, OK ends it.
            ASSERT_EQ(Click(main[0], 150, 70), 0);
            std::vector<unsigned long> ask;
            ASSERT_TRUE(WaitUntil([&] { return !(ask = Windows("Quit Messages Manager")).empty(); }, 5000, 50));
            Screenshot("quit-question");
            ASSERT_EQ(Click(ask[0], 210, 70), 0);
            EXPECT_TRUE(WaitUntil([&] { return Windows("Quit Messages Manager").empty(); }, 5000, 50));
            MyDelay(300);
            EXPECT_TRUE(notepop.Running());
            EXPECT_EQ(record()->nNotepopPid, notepop.pid());
            ASSERT_EQ(Click(main[0], 150, 70), 0);
            ASSERT_TRUE(WaitUntil([&] { return !(ask = Windows("Quit Messages Manager")).empty(); }, 5000, 50));
            ASSERT_EQ(Click(ask[0], 90, 70), 0);
            break;
        }
    }
    EXPECT_EQ(notepop.Wait(5000), 0);
    EXPECT_EQ(ReadFile("/tmp/notepop.out"), kStopText);
    EXPECT_EQ(ReadFile("/tmp/notepop.err"), "");
    EXPECT_EQ(record()->nNotepopRunning, 0);
    EXPECT_EQ(record()->nNotepopPid, 0);
}

INSTANTIATE_TEST_SUITE_P(Each, NotepopStop,
                         ::testing::Values(Stop::Sigterm, Stop::WindowManagerClose, Stop::ConfirmedQuit),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                             switch (info.param) {
                                 case Stop::Sigterm: return std::string("Sigterm");
                                 case Stop::WindowManagerClose: return std::string("WindowManagerClose");
                                 default: return std::string("ConfirmedQuit");
                             }
                         });

// ---- Start-up errors ----------------------------------------------------------

struct MissingCase {
    const char* name;
    bool monitor;  // the monitor (segment "1") runs
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const MissingCase& c) { return os << c.name; }

class NotepopMissing : public SuiteFixture, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(NotepopMissing, SegmentGivesItsTextAndExit1) {
    const MissingCase& c = GetParam();
    if (c.monitor) {
        // An SNMP manager that never makes its segment.
        ASSERT_NO_FATAL_FAILURE(StartSuiteWithoutAgentpoll());
    }
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    EXPECT_EQ(notepop.Wait(5000), 1);
    EXPECT_EQ(ReadFile("/tmp/notepop.err"), std::string("notepop: ") + c.text + "\n");
    EXPECT_EQ(ReadFile("/tmp/notepop.out"), "");
    EXPECT_TRUE(Windows("notepop").empty());
    EXPECT_EQ(CountLines(kErrorLog, std::string("  notepop     ") + std::string(c.text, std::strlen(c.text) - 1)), 1);
    if (c.monitor) {
        EXPECT_EQ(record()->nNotepopRunning, 0);
        EXPECT_EQ(record()->nNotepopPid, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, NotepopMissing,
                         ::testing::Values(MissingCase{"Monitor", false, "KWEN-ZOLT+ Monitor program is not running!\n"},
                                           MissingCase{"Agentpoll", true,
                                                       "KWEN-ZOLT+ Agentpoll program is not running!\n"}),
                         [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// ---- The monitor appends while notepop removes --------------------------------

TEST_F(Notepop, EveryTextAppearsOnceWhileTheMonitorAppends) {
    StartSuite();
    // Segment "5" as the SNMP manager fills it for an alarm trap.
    auto* trap = static_cast<ShareTrap*>(GetShareMem("5", SHARE_TRAP_SIZE));
    if (!trap) trap = static_cast<ShareTrap*>(AllocShareMem("5", SHARE_TRAP_SIZE));
    ASSERT_NE(trap, nullptr);

    // Ten remote alarms, each queued by the monitor (and notepop started by
    // it) while notepop takes earlier ones; never more than the queue holds.
    constexpr int kAlarms = 10;
    std::vector<std::string> texts;
    for (int i = 0; i < kAlarms; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return record()->nPopupCount < POPUP_SLOTS; }, 10000, 10));
        const std::string host = "host-" + std::to_string(i);
        CopyField(trap->szSource, host.c_str());
        trap->nAlarmFlags = ALARM_INPUT_BAD;
        texts.push_back("Power Failure alarm from HOST " + host + "\n");
        ASSERT_EQ(SendIpcMessage(MONITOR_PORT, MSG_REMOTE_ALARM, 0), 8);
        // The monitor has read the segment once it prints the notice.
        ASSERT_TRUE(OutputHas(texts.back(), 10000)) << ReadFile(kMonitorOut);
    }
    std::vector<unsigned long> windows;
    WaitUntil([&] { return (windows = WarnWindows()).size() >= kAlarms; }, 30000, 100);
    MyDelay(1500);
    windows = WarnWindows();
    Screenshot("remote-alarms");
    ASSERT_EQ(windows.size(), static_cast<std::size_t>(kAlarms));
    std::vector<std::string> shown;
    for (unsigned long w : windows) shown.push_back(IconName(w));
    EXPECT_EQ(shown, texts);
    EXPECT_EQ(record()->nPopupCount, 0);
    // One program did the work; the monitor's later starts left at once.
    EXPECT_EQ(FindProcesses("notepop").size(), 1u);
    ReleaseShareMem(trap);
}

}  // namespace

namespace {

// The main window destroyed from outside (not closed): the program says so,
// gives up its run flag and goes on showing notices.
TEST_F(Notepop, MainWindowDestroyedFromOutsideKeepsItRunningWithoutTheFlag) {
    StartSuite(false);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    ASSERT_TRUE(RegisteredAs(record(), notepop.pid()));
    std::vector<unsigned long> main;
    ASSERT_TRUE(WaitUntil([&] { return !(main = Windows("notepop")).empty(); }, 10000, 50));
    XDestroyWindow(display_, main[0]);
    XFlush(display_);
    EXPECT_TRUE(WaitUntil([] { return ReadFile("/tmp/notepop.out") == "Messages Manager program stoped\n"; }, 5000))
        << ReadFile("/tmp/notepop.out");
    EXPECT_EQ(record()->nNotepopRunning, 0);
    EXPECT_TRUE(ErrorLogHas("  notepop     Messages Manager program stoped"));

    ASSERT_EQ(QueueNotices(record(), {"after the main window"}), 1);
    std::vector<unsigned long> windows;
    EXPECT_TRUE(WaitUntil([&] { return !(windows = WarnWindows()).empty(); }, 5000, 50));
    EXPECT_TRUE(notepop.Running()) << ReadFile("/tmp/notepop.err");
    if (!windows.empty()) {
        EXPECT_EQ(IconName(windows[0]), "after the main window");
    }
}

}  // namespace

namespace {

// A restarted monitor makes segment "1" anew: notepop attaches the new one,
// registers there and shows what the new monitor queues.
TEST_F(Notepop, FollowsTheSegmentOfARestartedMonitor) {
    StartSuite(false);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    ASSERT_TRUE(RegisteredAs(record(), notepop.pid()));

    ASSERT_EQ(kill(daemon_, SIGTERM), 0);
    ASSERT_EQ(DaemonExit(10000), 0);
    ReleaseShareMem(record_);
    record_ = nullptr;
    ASSERT_LT(SegmentId('1'), 0);
    // The guard of a monitor that stopped seconds ago still counts for ten.
    unlink("/tmp/INSTANCE");
    zlh::StartOptions options;
    options.stdoutPath = kMonitorOut;
    ASSERT_EQ(RunCommand({kMonitorExe}, 5000, options), 0);
    ASSERT_TRUE(Registered());

    EXPECT_TRUE(RegisteredAs(record(), notepop.pid(), 5000));
    ASSERT_EQ(QueueNotices(record(), {"from the new monitor"}), 1);
    std::vector<unsigned long> windows;
    ASSERT_TRUE(WaitUntil([&] { return !(windows = WarnWindows()).empty(); }, 5000, 50));
    EXPECT_EQ(IconName(windows[0]), "from the new monitor");
    EXPECT_TRUE(ErrorLogHas("  notepop     segment 1 was replaced, attached the new one"));
    EXPECT_TRUE(notepop.Running());
}

}  // namespace

namespace {

// Segments belong to the key file's group: a user outside it is told so, a
// member runs the program as root would.
TEST_F(Notepop, OnlyMembersOfTheKeyFilesGroupMayRunIt) {
    constexpr gid_t kOperators = 100;
    ASSERT_EQ(chown(KEY_FILE_PATH, 0, kOperators), 0);
    ASSERT_EQ(chmod(KEY_FILE_PATH, 0640), 0);
    StartSuite(false);

    Process outsider;
    StartOptions options;
    options.stdoutPath = "/tmp/outsider.out";
    options.stderrPath = "/tmp/outsider.err";
    ASSERT_EQ(outsider.Start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kNotepopExe}, options),
              0);
    EXPECT_EQ(outsider.Wait(5000), 1);
    EXPECT_EQ(ReadFile("/tmp/outsider.err"), "notepop: Segment \"1\" of the monitor program: permission denied\n\n");
    EXPECT_EQ(record()->nNotepopPid, 0);

    Process member;
    options.stdoutPath = "/tmp/member.out";
    options.stderrPath = "/tmp/member.err";
    ASSERT_EQ(member.Start({"setpriv", "--reuid=65534", "--regid=65534", "--groups=100", kNotepopExe}, options), 0);
    ASSERT_TRUE(RegisteredAs(record(), member.pid())) << ReadFile("/tmp/member.err");
    ASSERT_EQ(QueueNotices(record(), {"for the operators"}), 1);
    std::vector<unsigned long> windows;
    ASSERT_TRUE(WaitUntil([&] { return !(windows = WarnWindows()).empty(); }, 5000, 50));
    EXPECT_EQ(IconName(windows[0]), "for the operators");
    ASSERT_EQ(member.Signal(SIGTERM), 0);
    EXPECT_EQ(member.Wait(5000), 0);
    EXPECT_EQ(record()->nNotepopPid, 0);
}

}  // namespace

namespace {

// Without its widget tree the program says so and gives the registration
// back, which it had already taken.
TEST_F(Notepop, MissingWidgetTreeClearsTheRegistrationAndExits1) {
    ASSERT_EQ(unlink(kNotepopUid), 0);
    StartSuite(false);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    EXPECT_EQ(notepop.Wait(10000), 1);
    const std::string err = ReadFile("/tmp/notepop.err");
    EXPECT_NE(err.find("notepop: Unable to open notepop.uid file.\n"), std::string::npos) << err;
    EXPECT_EQ(record()->nNotepopRunning, 0);
    EXPECT_EQ(record()->nNotepopPid, 0);
    EXPECT_TRUE(ErrorLogHas("  notepop     Unable to open notepop.uid file."));
}

}  // namespace

namespace {

// ---- The X server goes away ----------------------------------------------------

// The program cannot go on without its display: it gives the registration
// back (so the monitor's next notice starts a new instance at once), says so
// once in the error log and exits 1.
TEST_F(Notepop, XServerGoneClearsTheRegistrationLogsOnceAndExits1) {
    StartSuite(false);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    ASSERT_TRUE(RegisteredAs(record(), notepop.pid()));
    ASSERT_TRUE(WaitUntil([&] { return !Windows("notepop").empty(); }, 10000, 50));
    ASSERT_EQ(QueueNotices(record(), {"shown before the server goes"}), 1);
    ASSERT_TRUE(WaitUntil([&] { return !WarnWindows().empty(); }, 5000, 50));
    Screenshot("before-the-server-goes");

    // This test's own connection goes first, or its teardown would end it.
    XCloseDisplay(display_);
    display_ = nullptr;
    ASSERT_EQ(xvfb_.Signal(SIGKILL), 0);
    xvfb_.Wait(5000);

    EXPECT_EQ(notepop.Wait(5000), 1);
    EXPECT_EQ(record()->nNotepopRunning, 0);
    EXPECT_EQ(record()->nNotepopPid, 0);
    EXPECT_EQ(ReadFile("/tmp/notepop.err"), "notepop: Connection to the X server lost.\n");
    EXPECT_EQ(ReadFile("/tmp/notepop.out"), "");
    EXPECT_EQ(CountLines(kErrorLog, "  notepop     "), 1) << ReadFile(kErrorLog);
    EXPECT_EQ(CountLines(kErrorLog, "  notepop     Connection to the X server lost."), 1) << ReadFile(kErrorLog);
}

// ---- Long notices and control characters -----------------------------------------

// Where a window lies on the screen.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
};

Place PlaceOf(Display* d, unsigned long window) {
    Place p;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a)) return p;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
    p.width = a.width;
    p.height = a.height;
    return p;
}

std::string Repeat(const std::string& piece, std::size_t length) {
    std::string s;
    while (s.size() < length) s += piece;
    s.resize(length);
    return s;
}

struct LongCase {
    const char* name;
    std::string text;  // 511 characters, the most a slot holds
};

std::ostream& operator<<(std::ostream& os, const LongCase& c) { return os << c.name; }

class NotepopLong : public SuiteFixture, public ::testing::WithParamInterface<LongCase> {};

// However long the notice, its window and its OK lie on the 1024x768 screen,
// also the later windows cascaded towards the right.
TEST_P(NotepopLong, WindowAndItsOkFitTheScreen) {
    const LongCase& c = GetParam();
    ASSERT_EQ(c.text.size(), 511u);
    StartSuite(false);
    ASSERT_EQ(QueueNotices(record(), {"short one first", "short two", "short three", c.text}), 4);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    std::vector<unsigned long> windows;
    ASSERT_TRUE(WaitUntil([&] { return (windows = WarnWindows()).size() == 4u; }, 15000, 50));
    MyDelay(300);
    const unsigned long window = windows.back();
    Screenshot("long-notice");
    EXPECT_EQ(IconName(window), c.text);
    const Place p = PlaceOf(display_, window);
    EXPECT_GT(p.width, 0);
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.x + p.width, 1024) << p.x << "+" << p.width;
    EXPECT_LE(p.y + p.height, 768) << p.y << "+" << p.height;
    // OK, at the foot of the window, closes it.
    ASSERT_EQ(Click(window, p.width / 2, p.height - 30), 0);
    EXPECT_TRUE(WaitUntil([&] { return WarnWindows().size() == 3u; }, 5000, 50));
    EXPECT_TRUE(notepop.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Each, NotepopLong,
    ::testing::Values(LongCase{"Words", Repeat("Power failed on the line of HOST server-room-7, shutting down. ", 511)},
                      LongCase{"OneWord", std::string(511, 'W')},
                      LongCase{"WordsAndALongOne", "Battery low: " + std::string(200, 'M') + " " +
                                                       Repeat("then again the mains ", 511 - 214)},
                      LongCase{"ManyLines", Repeat("line\n", 511)},
                      LongCase{"LinesOfWords", Repeat(Repeat("mains failed ", 12) + "\n", 511)}),
    [](const ::testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });

// The tenth window of the cascade starts far right and low: a long notice
// there is pulled back onto the screen.
TEST_F(Notepop, LongNoticeAtTheEndOfTheCascadeIsKeptOnTheScreen) {
    StartSuite(false);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    std::vector<std::string> texts;
    for (int i = 1; i <= 9; ++i) texts.push_back("short notice " + std::to_string(i));
    texts.push_back(Repeat("Power failed on the line of HOST server-room-7, shutting down. ", 511));
    for (std::size_t sent = 0; sent < texts.size();) {
        ASSERT_TRUE(WaitUntil([&] { return record()->nPopupCount < POPUP_SLOTS; }, 10000, 20));
        sent += static_cast<std::size_t>(QueueNotices(record(), {texts[sent]}));
    }
    std::vector<unsigned long> windows;
    ASSERT_TRUE(WaitUntil([&] { return (windows = WarnWindows()).size() == 10u; }, 20000, 50));
    MyDelay(300);
    Screenshot("tenth-window");
    EXPECT_EQ(IconName(windows.back()), texts.back());
    const Place p = PlaceOf(display_, windows.back());
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.x + p.width, 1024) << p.x << "+" << p.width;
    EXPECT_LE(p.y + p.height, 768) << p.y << "+" << p.height;
    ASSERT_EQ(Click(windows.back(), p.width / 2, p.height - 30), 0);
    EXPECT_TRUE(WaitUntil([&] { return WarnWindows().size() == 9u; }, 5000, 50));
}

// Grabs one window as a PNG kept with the test's files.
std::string Grab(const std::string& dir, const std::string& name, unsigned long window) {
    const std::string path = dir + "/" + name + ".png";
    unlink(path.c_str());
    RunCommand({"import", "-display", kDisplayName, "-window", std::to_string(window), path}, 20000);
    std::printf("window: %s\n", path.c_str());
    return path;
}

// Two images pixel for pixel the same.
bool SameImage(const std::string& a, const std::string& b) {
    return RunCommand({"compare", "-metric", "AE", a, b, "null:"}, 20000) == 0;
}

// A tab or another control character is a blank on the screen, a newline a
// line break.
TEST_F(Notepop, ControlCharactersShowAsBlanksNewlinesBreakTheLine) {
    StartSuite(false);
    const std::vector<std::string> texts = {
        "tab\there\x01one\x7f" "end", "tab here one end",
        "first line\nsecond line", "first line second line"};
    ASSERT_EQ(QueueNotices(record(), texts), 4);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    std::vector<unsigned long> windows;
    ASSERT_TRUE(WaitUntil([&] { return (windows = WarnWindows()).size() == 4u; }, 15000, 50));
    MyDelay(300);
    Screenshot("control-characters");
    const std::string dir = ArtifactDir();
    std::vector<std::string> shots;
    for (std::size_t i = 0; i < windows.size(); ++i) shots.push_back(Grab(dir, "window-" + std::to_string(i), windows[i]));
    EXPECT_TRUE(SameImage(shots[0], shots[1])) << "control characters do not show as blanks";
    EXPECT_EQ(IconName(windows[0]), "tab here one end");
    const Place broken = PlaceOf(display_, windows[2]);
    const Place whole = PlaceOf(display_, windows[3]);
    EXPECT_GT(broken.height, whole.height) << "the newline is no line break";
    EXPECT_LT(broken.width, whole.width);
    EXPECT_EQ(IconName(windows[2]), texts[2]);
}

}  // namespace
