// The suite stopper against the running suite and against forged words.
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "haltword.h"
#include "osdep.h"
#include "sharemem.h"
#include "suite_fixture.h"
#include "upsbuffer.h"

using namespace zlh;
using namespace zlsuite;

namespace {

// Runs the real haltall program against a live suite, hand-made segments, missing segments, wrong
// arguments and unprivileged users, and compares its exit code, its exact output and the signals
// it sent. RunHaltall is the centre: it runs the program under strace, then turns the trace into a
// HaltRun that the tests check. Segments "1" and "3" hold the process ids haltall goes by, and a
// test either lets the suite fill them or writes them itself. Where a real program isn't needed, a
// copy of sleep at the expected path takes its place. The output and trace files have fixed names,
// so two runs can't overlap.
constexpr const char* kTrace = "/tmp/haltall.strace";
constexpr const char* kHaltOut = "/tmp/haltall.out";
constexpr const char* kHaltErr = "/tmp/haltall.err";
constexpr const char* kAgentExe = "/etc/zoltplus/mibserve";

// One SIGTERM haltall sent: to whom and when (seconds, wall clock).
struct Sent {
    int pid;
    double at;
};

// opened holds attempts, including ones that failed, while sent holds only signals the kernel
// accepted. An empty opened therefore proves that haltall did not even try to reach a process this
// way.
struct HaltRun {
    int exit = -1;
    double seconds = 0;  // how long haltall ran
    std::vector<int> opened;  // process descriptors asked for, in order
    std::vector<Sent> sent;
};

// Runs haltall under strace, which notes every process descriptor it opens
// and every signal it sends, with times.
HaltRun RunHaltall(const std::vector<std::string>& args = {}, const std::vector<std::string>& as = {}) {
    HaltRun run;
    // The prefix comes before strace, so strace and haltall both run under the reduced identity.
    std::vector<std::string> argv = as;
    for (const char* word : {"strace", "-qq", "-ttt", "-o", kTrace, "-e", "trace=pidfd_open,pidfd_send_signal,kill",
                             kHaltallExe})
        argv.push_back(word);
    argv.insert(argv.end(), args.begin(), args.end());
    StartOptions options;
    // strace writes to its own file through -o, so these two files hold what haltall printed and
    // can be compared word for word.
    options.stdoutPath = kHaltOut;
    options.stderrPath = kHaltErr;
    const int64_t start = MonotonicUs();
    const int rc = RunCommand(argv, 10000, options);
    // This includes the start of strace, so upper limits in the tests need some slack.
    run.seconds = (MonotonicUs() - start) / 1e6;
    run.exit = rc;
    // A signal sent through a descriptor doesn't name its process, so the latest pidfd_open
    // supplies it. This works as long as each open is followed by its own signal before the next
    // open.
    int pending = -1;
    for (const std::string& line : ReadLines(kTrace)) {
        double at = 0;
        int pid = 0, fd = 0, result = -1;
        // For example, "1700000000.25 pidfd_open(412, 0) = 3" sets pending to 412, and a following
        // "pidfd_send_signal(3, SIGTERM, NULL, 0) = 0" is then recorded as sent to 412. A failed
        // open shows -1 as its result and still matches here.
        if (std::sscanf(line.c_str(), "%lf pidfd_open(%d, 0) = %d", &at, &pid, &fd) == 3) {
            run.opened.push_back(pid);
            pending = pid;
        } else if (std::sscanf(line.c_str(), "%lf pidfd_send_signal(%d, SIGTERM, NULL, 0) = %d", &at, &fd,
                               &result) == 3 &&
                   result == 0) {
            run.sent.push_back({pending, at});
        } else if (std::sscanf(line.c_str(), "%lf kill(%d, SIGTERM) = %d", &at, &pid, &result) == 3 &&
                   result == 0) {
            // Plain kill is counted as well, so a signal can't escape the checks by going out the
            // other way.
            run.sent.push_back({pid, at});
        }
    }
    return run;
}

// A `sleep` started under the given executable name.
int StartAs(Process& p, const std::string& exe) {
    // The copy makes the kernel report exe as the program being run, which a changed argv[0] alone
    // would not do.
    if (exe != "/bin/sleep" && !InstallFile("/bin/sleep", exe)) return -1;
    if (p.Start({exe, "60"}) != 0) return -1;
    // Until exec has happened, the child still shows the test's own command line. Waiting for the
    // argument "60" keeps haltall from meeting it under the wrong program.
    return WaitUntil([&] { return ReadFile("/proc/" + std::to_string(p.pid()) + "/cmdline").find("60") !=
                                  std::string::npos; },
                     3000)
               ? 0
               : -1;
}

// What haltall says when no word names a process.
constexpr const char* kNoneRegistered =
    "skipped notepop: not registered\n"
    "skipped mibserve: not registered\n"
    "skipped agentpoll: not registered\n"
    "skipped zlmonpro: not registered\n";

std::string Stopped(const char* name, int pid) {
    return std::string("stopped ") + name + " (pid " + std::to_string(pid) + ")\n";
}

using Haltall = SuiteFixture;

TEST_F(Haltall, StopsTheSuiteInOrderAHundredMillisecondsApart) {
    StartSuite(false);
    Process notepop, agent;
    ASSERT_EQ(StartNotepop(notepop), 0);
    // haltall knows notepop only by this word, so running it earlier would give a "not registered"
    // line instead.
    ASSERT_TRUE(WaitUntil([&] { return record()->nNotepopPid == notepop.pid(); }, 10000));
    // The agent program's word, which no program of the suite writes.
    ASSERT_TRUE(WaitUntil([] { return StandInRecords("mibserve").size() == 1; }, 5000));
    ASSERT_EQ(StartAs(agent, kAgentExe), 0);
    record()->nAgentPid = agent.pid();
    auto* remote = static_cast<const UpsBuffer*>(GetShareMem("3", UPS_BUFFER_SIZE));
    ASSERT_NE(remote, nullptr);
    // The pids are noted before the run, because they are needed for comparison after the programs
    // have gone.
    const int agentpoll = remote->nAgentpollPid;
    ASSERT_GT(agentpoll, 0);
    const int monitor = daemon_;

    const HaltRun run = RunHaltall();
    EXPECT_EQ(run.exit, 0) << ReadFile(kTrace);
    // One line per program stopped.
    EXPECT_EQ(ReadFile(kHaltOut), "stopped notepop (pid " + std::to_string(notepop.pid()) + ")\n" +
                                      "stopped mibserve (pid " + std::to_string(agent.pid()) + ")\n" +
                                      "stopped agentpoll (pid " + std::to_string(agentpoll) + ")\n" +
                                      "stopped zlmonpro (pid " + std::to_string(monitor) + ")\n");
    EXPECT_EQ(ReadFile(kHaltErr), "");
    // A fatal check, because the loops below index sent by position.
    ASSERT_EQ(run.sent.size(), 4u) << ReadFile(kTrace);
    const std::vector<int> order = {notepop.pid(), agent.pid(), agentpoll, monitor};
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(run.sent[i].pid, order[i]) << "signal " << i;
    // Four signals give three gaps. The lower limit allows 5 ms of measuring error under the 100
    // ms pause, the upper one leaves room for a busy machine.
    for (std::size_t i = 1; i < run.sent.size(); ++i) {
        const double gap = run.sent[i].at - run.sent[i - 1].at;
        EXPECT_GE(gap, 0.095) << "gap " << i;
        EXPECT_LE(gap, 0.5) << "gap " << i;
    }

    // Each stopped in its own way.
    EXPECT_EQ(notepop.Wait(5000), 0);
    EXPECT_EQ(ReadFile("/tmp/notepop.out"), kStopText);
    EXPECT_EQ(agent.Wait(5000), 128 + SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(agentpoll); }, 5000));
    EXPECT_EQ(DaemonExit(10000), 0);
    // Segment "1" must be gone as soon as the monitor has ended, while segment "3" is given up to
    // five seconds.
    EXPECT_LT(SegmentId('1'), 0);
    EXPECT_TRUE(WaitUntil([] { return SegmentId('3') < 0; }, 5000));
    ReleaseShareMem(const_cast<UpsBuffer*>(remote));
}

// ---- Forged or empty words ---------------------------------------------------

// Segments "1" and "3" as their owners would make them, words set by the test.
class HaltallWords : public SuiteFixture {
protected:
    void SetUp() override {
        SuiteFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return;
        local_ = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
        remote_ = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
        ASSERT_NE(local_, nullptr);
        ASSERT_NE(remote_, nullptr);
    }
    // Runs even when SetUp stopped half-way, hence the null checks. The segments go before the
    // base fixture cleans up.
    void TearDown() override {
        if (local_) FreeShareMem(local_, "1", UPS_BUFFER_SIZE);
        if (remote_) FreeShareMem(remote_, "3", UPS_BUFFER_SIZE);
        SuiteFixture::TearDown();
    }
    UpsBuffer* local_ = nullptr;
    UpsBuffer* remote_ = nullptr;
};

TEST_F(HaltallWords, ZeroWordsAreSkippedButTheStepsStillTakeTheirTime) {
    const HaltRun run = RunHaltall();
    EXPECT_EQ(run.exit, 0);
    // A zero word must not lead to an attempt to open process 0.
    EXPECT_TRUE(run.opened.empty()) << ReadFile(kTrace);
    EXPECT_TRUE(run.sent.empty());
    // Four steps with three pauses of 0.1 seconds between them, kept even though there is nothing
    // to stop.
    EXPECT_GE(run.seconds, 0.3);
    EXPECT_EQ(ReadFile(kHaltOut), std::string(kNoneRegistered));
}

TEST_F(HaltallWords, AWordNamingAnotherProgramIsNotSignalled) {
    // A plain `sleep` in every word, and one under the name of the program
    // expected in the first word but started from elsewhere.
    Process sleeper, lookalike;
    ASSERT_EQ(StartAs(sleeper, "/bin/sleep"), 0);
    ASSERT_EQ(StartAs(lookalike, "/tmp/notepop"), 0);
    // This one has the right file name in the wrong directory, so a check of the name alone would
    // let it through.
    local_->nNotepopPid = lookalike.pid();
    local_->nAgentPid = sleeper.pid();
    remote_->nAgentpollPid = sleeper.pid();
    local_->nMonitorPid = sleeper.pid();

    const HaltRun run = RunHaltall();
    EXPECT_EQ(run.exit, 0);
    EXPECT_TRUE(run.sent.empty()) << ReadFile(kTrace);
    // The words are followed in order, and a pid that appears three times is opened three times.
    // The refusal shows in the missing signals, not in missing opens.
    EXPECT_EQ(run.opened, (std::vector<int>{lookalike.pid(), sleeper.pid(), sleeper.pid(), sleeper.pid()}));
    EXPECT_GE(run.seconds, 0.3);
    // Gives a signal sent by mistake time to take effect before the processes are checked.
    MyDelay(200);
    EXPECT_TRUE(sleeper.Running());
    EXPECT_TRUE(lookalike.Running());
    EXPECT_EQ(ReadFile(kHaltOut), "");
    EXPECT_EQ(CountLines(kHaltErr, "not signalled"), 4) << ReadFile(kHaltErr);
}

// ---- Missing segments --------------------------------------------------------

struct MissingCase {
    // Becomes part of the test's name, so it must be unique and made only of letters, digits and
    // underscores.
    const char* name;
    bool local;   // segment "1" exists, its notepop word naming a live notepop
    bool remote;  // segment "3" exists, its word naming a live agentpoll
    const char* text;  // what haltall prints, %L and %R standing for the two lines of programs stopped
};

// Lets googletest show the case by name in its messages instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const MissingCase& c) { return os << c.name; }

class HaltallMissing : public SuiteFixture, public ::testing::WithParamInterface<MissingCase> {};

// A missing segment gives its text; the words of the other are still
// stopped in order.
TEST_P(HaltallMissing, SegmentGivesItsTextAndTheRestIsStillStopped) {
    const MissingCase& c = GetParam();
    UpsBuffer* local = nullptr;
    UpsBuffer* remote = nullptr;
    Process notepop, agentpoll;
    std::string want = c.text;
    // Puts a line that is known only at run time, because of its pid, in place of a two-character
    // mark. A text without the mark stays as it is.
    const auto put = [&](const char* mark, const std::string& line) {
        const std::size_t at = want.find(mark);
        if (at != std::string::npos) want.replace(at, 2, line);
    };
    if (c.local) {
        local = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
        ASSERT_NE(local, nullptr);
        // A process that passes the check of the first word.
        ASSERT_EQ(StartAs(notepop, kNotepopExe), 0);
        local->nNotepopPid = notepop.pid();
        put("%L", Stopped("notepop", notepop.pid()));
    }
    if (c.remote) {
        remote = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
        ASSERT_NE(remote, nullptr);
        // The path matters here: haltall signals this sleep only because it runs from where
        // agentpoll is expected.
        ASSERT_EQ(StartAs(agentpoll, kAgentpollExe), 0);
        remote->nAgentpollPid = agentpoll.pid();
        put("%R", Stopped("agentpoll", agentpoll.pid()));
    }
    const HaltRun run = RunHaltall();
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(ReadFile(kHaltOut), want);
    EXPECT_EQ(ReadFile(kHaltErr), "");
    // The local program comes first, as notepop precedes agentpoll in the stopping order.
    std::vector<int> stopped;
    if (c.local) stopped.push_back(notepop.pid());
    if (c.remote) stopped.push_back(agentpoll.pid());
    std::vector<int> sent;
    for (const Sent& s : run.sent) sent.push_back(s.pid);
    EXPECT_EQ(sent, stopped) << ReadFile(kTrace);
    if (c.local) {
        // Wait also collects the child. 143 shows that it died of SIGTERM and did not run to its
        // end.
        EXPECT_EQ(notepop.Wait(3000), 128 + SIGTERM);
        FreeShareMem(local, "1", UPS_BUFFER_SIZE);
    }
    if (c.remote) {
        EXPECT_EQ(agentpoll.Wait(3000), 128 + SIGTERM);
        FreeShareMem(remote, "3", UPS_BUFFER_SIZE);
    }
}

// Cases are named after what is missing. Without segment "3" the agentpoll text comes first and
// agentpoll gets no line of its own; without segment "1" its three words get none. The exit code
// is 0 in all three cases.
INSTANTIATE_TEST_SUITE_P(
    Each, HaltallMissing,
    ::testing::Values(MissingCase{"Both", false, false,
                                  "KWEN-ZOLT+ Monitor program is not running!\n"
                                  "KWEN-ZOLT+ Agentpoll program is not running!\n"},
                      MissingCase{"Agentpoll", true, false,
                                  "KWEN-ZOLT+ Agentpoll program is not running!\n"
                                  "%L"
                                  "skipped mibserve: not registered\n"
                                  "skipped zlmonpro: not registered\n"},
                      MissingCase{"Monitor", false, true,
                                  "KWEN-ZOLT+ Monitor program is not running!\n"
                                  "%R"}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// ---- agentpoll not running -----------------------------------------------------

// SNMP turned off: an agentpoll that never makes its segment. The monitor
// and the rest are still stopped.
TEST_F(Haltall, WithoutAgentpollTheMonitorIsStillStopped) {
    // A fatal failure inside the helper would only leave the helper, and the test would go on
    // without a suite.
    ASSERT_NO_FATAL_FAILURE(StartSuiteWithoutAgentpoll());
    const int monitor = daemon_;

    const HaltRun run = RunHaltall();
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(ReadFile(kHaltOut), std::string("KWEN-ZOLT+ Agentpoll program is not running!\n"
                                              "skipped notepop: not registered\n"
                                              "skipped mibserve: not registered\n") +
                                      Stopped("zlmonpro", monitor));
    ASSERT_EQ(run.sent.size(), 1u) << ReadFile(kTrace);
    EXPECT_EQ(run.sent[0].pid, monitor);
    EXPECT_EQ(DaemonExit(10000), 0);
    EXPECT_LT(SegmentId('1'), 0);
}

// agentpoll killed: its word names a dead process; notepop before it and the
// monitor after it are stopped all the same.
TEST_F(Haltall, DeadAgentpollIsSkippedAndTheRestStopped) {
    StartSuite(false);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    ASSERT_TRUE(WaitUntil([&] { return record()->nNotepopPid == notepop.pid(); }, 10000));
    auto* remote = static_cast<const UpsBuffer*>(GetShareMem("3", UPS_BUFFER_SIZE));
    ASSERT_NE(remote, nullptr);
    const int agentpoll = remote->nAgentpollPid;
    ASSERT_GT(agentpoll, 0);
    // Whatever starts it again starts nothing.
    ASSERT_TRUE(WriteFile(kAgentpollExe, "#!/bin/sh\nexit 0\n", 0755));
    // SIGKILL gives agentpoll no chance to clear its word, so the old pid stays in the segment.
    ASSERT_EQ(kill(agentpoll, SIGKILL), 0);
    // haltall must meet a process that is already dead, not one still on its way out, or the line
    // about it could differ.
    ASSERT_TRUE(WaitUntil([&] { return ProcessExe(agentpoll).empty(); }, 5000));
    const int monitor = daemon_;

    const HaltRun run = RunHaltall();
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(ReadFile(kHaltOut), Stopped("notepop", notepop.pid()) + "skipped mibserve: not registered\n" +
                                      "skipped agentpoll: pid " + std::to_string(agentpoll) + " is not running\n" +
                                      Stopped("zlmonpro", monitor));
    // One signal fewer than words that were set: the dead pid gets a line in the output but no
    // signal.
    ASSERT_EQ(run.sent.size(), 2u) << ReadFile(kTrace);
    EXPECT_EQ(run.sent[0].pid, notepop.pid());
    EXPECT_EQ(run.sent[1].pid, monitor);
    EXPECT_EQ(notepop.Wait(5000), 0);
    EXPECT_EQ(DaemonExit(10000), 0);
    EXPECT_LT(SegmentId('1'), 0);
    ReleaseShareMem(const_cast<UpsBuffer*>(remote));
}

// ---- Arguments -------------------------------------------------------------------

constexpr const char* kUsage =
    "usage: haltall\n"
    "Stops the suite's background programs by their registrations, in order:\n"
    "notepop, the agent program, agentpoll, zlmonpro. Run as root.\n";

// args is what follows the program's name. Help that was asked for ends with 0 on standard output,
// a wrong call with 2 on standard error.
struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    int exit;
    bool toStdout;  // the usage on standard output (asked for), else on standard error
};

std::ostream& operator<<(std::ostream& os, const ArgCase& c) { return os << c.name; }

class HaltallArgs : public SuiteFixture, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(HaltallArgs, UsageIsPrintedAndNothingStopped) {
    const ArgCase& c = GetParam();
    // The suite is really running, so a wrong call that stopped something would be noticed.
    StartSuite(false);
    const HaltRun run = RunHaltall(c.args);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_EQ(ReadFile(kHaltOut), c.toStdout ? kUsage : "");
    EXPECT_EQ(ReadFile(kHaltErr), c.toStdout ? "" : kUsage);
    EXPECT_TRUE(run.opened.empty()) << ReadFile(kTrace);
    EXPECT_TRUE(run.sent.empty());
    EXPECT_LT(run.seconds, 2.0);
    MyDelay(200);
    // The monitor and agentpoll's segment are looked at after the delay, since a stop would not
    // show at once.
    EXPECT_TRUE(ProcessAlive(daemon_));
    EXPECT_GE(SegmentId('3'), 0);
}

// Only a lone --help or -h counts as asking for help. An empty argument, a single dash, or --help
// with another word after it is a wrong call.
INSTANTIATE_TEST_SUITE_P(Each, HaltallArgs,
                         ::testing::Values(ArgCase{"Help", {"--help"}, 0, true}, ArgCase{"H", {"-h"}, 0, true},
                                           ArgCase{"Word", {"anything"}, 2, false},
                                           ArgCase{"Option", {"--force"}, 2, false},
                                           ArgCase{"Empty", {""}, 2, false},
                                           ArgCase{"HelpAndMore", {"--help", "now"}, 2, false},
                                           ArgCase{"Dash", {"-"}, 2, false}),
                         [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// ---- Not root ----------------------------------------------------------------------

struct UserCase {
    const char* name;
    // The command placed in front of strace, which drops the rights before haltall starts.
    std::vector<std::string> setpriv;
};

std::ostream& operator<<(std::ostream& os, const UserCase& c) { return os << c.name; }

class HaltallUser : public SuiteFixture, public ::testing::WithParamInterface<UserCase> {};

// An ordinary user is refused at once, also one of the key file's group who
// could attach the segments.
TEST_P(HaltallUser, IsRefusedAtOnceAndSignalsNothing) {
    // Group 100 may read the key file and others may not, which is what sets KeyGroupMember apart
    // from Outsider.
    ASSERT_EQ(chown(KEY_FILE_PATH, 0, 100), 0);
    ASSERT_EQ(chmod(KEY_FILE_PATH, 0640), 0);
    StartSuite(false);
    Process notepop;
    ASSERT_EQ(StartNotepop(notepop), 0);
    ASSERT_TRUE(WaitUntil([&] { return record()->nNotepopPid == notepop.pid(); }, 10000));
    const HaltRun run = RunHaltall({}, GetParam().setpriv);
    // 1 means refused for lack of rights, as distinct from 2 for a wrong call.
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(ReadFile(kHaltOut), "");
    EXPECT_EQ(ReadFile(kHaltErr), "haltall: permission denied: run as root\n");
    // No process was even opened, so the refusal comes before any word is followed.
    EXPECT_TRUE(run.opened.empty()) << ReadFile(kTrace);
    EXPECT_LT(run.seconds, 2.0);
    MyDelay(200);
    EXPECT_TRUE(ProcessAlive(daemon_));
    EXPECT_TRUE(notepop.Running());
}

// RealUidOnly changes just the real uid and keeps effective root, so a check of the effective uid
// alone would fail this case.
INSTANTIATE_TEST_SUITE_P(
    Each, HaltallUser,
    ::testing::Values(UserCase{"Outsider", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}},
                      UserCase{"KeyGroupMember", {"setpriv", "--reuid=65534", "--regid=65534", "--groups=100"}},
                      // Effective root with a user's real uid.
                      UserCase{"RealUidOnly", {"setpriv", "--ruid=65534", "--clear-groups"}}),
    [](const ::testing::TestParamInfo<UserCase>& info) { return std::string(info.param.name); });

}  // namespace
