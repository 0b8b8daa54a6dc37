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
#include "osdep.h"
#include "sharemem.h"
#include "suite_fixture.h"
#include "upsbuffer.h"

using namespace zlh;
using namespace zlsuite;

namespace {

constexpr const char* kTrace = "/tmp/haltall.strace";
constexpr const char* kHaltOut = "/tmp/haltall.out";
constexpr const char* kHaltErr = "/tmp/haltall.err";
constexpr const char* kAgentExe = "/etc/zoltplus/mibserve";

// One SIGTERM haltall sent: to whom and when (seconds, wall clock).
struct Sent {
    int pid;
    double at;
};

struct HaltRun {
    int exit = -1;
    double seconds = 0;  // how long haltall ran
    std::vector<int> opened;  // process descriptors asked for, in order
    std::vector<Sent> sent;
};

// Runs haltall under strace, which notes every process descriptor it opens
// and every signal it sends, with times.
HaltRun RunHaltall() {
    HaltRun run;
    StartOptions options;
    options.stdoutPath = kHaltOut;
    options.stderrPath = kHaltErr;
    const int64_t start = MonotonicUs();
    const int rc = RunCommand({"strace", "-qq", "-ttt", "-o", kTrace, "-e", "trace=pidfd_open,pidfd_send_signal,kill",
                               kHaltallExe},
                              10000, options);
    run.seconds = (MonotonicUs() - start) / 1e6;
    run.exit = rc;
    int pending = -1;
    for (const std::string& line : ReadLines(kTrace)) {
        double at = 0;
        int pid = 0, fd = 0, result = -1;
        if (std::sscanf(line.c_str(), "%lf pidfd_open(%d, 0) = %d", &at, &pid, &fd) == 3) {
            run.opened.push_back(pid);
            pending = pid;
        } else if (std::sscanf(line.c_str(), "%lf pidfd_send_signal(%d, SIGTERM, NULL, 0) = %d", &at, &fd,
                               &result) == 3 &&
                   result == 0) {
            run.sent.push_back({pending, at});
        } else if (std::sscanf(line.c_str(), "%lf kill(%d, SIGTERM) = %d", &at, &pid, &result) == 3 &&
                   result == 0) {
            run.sent.push_back({pid, at});
        }
    }
    return run;
}

// A `sleep` started under the given executable name.
int StartAs(Process& p, const std::string& exe) {
    if (exe != "/bin/sleep" && !InstallFile("/bin/sleep", exe)) return -1;
    if (p.Start({exe, "60"}) != 0) return -1;
    return WaitUntil([&] { return ReadFile("/proc/" + std::to_string(p.pid()) + "/cmdline").find("60") !=
                                  std::string::npos; },
                     3000)
               ? 0
               : -1;
}

using Haltall = SuiteFixture;

TEST_F(Haltall, StopsTheSuiteInOrderAHundredMillisecondsApart) {
    StartSuite(false);
    Process notepop, agent;
    ASSERT_EQ(StartNotepop(notepop), 0);
    ASSERT_TRUE(WaitUntil([&] { return record()->nNotepopPid == notepop.pid(); }, 10000));
    // The agent program's word, which no program of the suite writes.
    ASSERT_TRUE(WaitUntil([] { return StandInRecords("mibserve").size() == 1; }, 5000));
    ASSERT_EQ(StartAs(agent, kAgentExe), 0);
    record()->nAgentPid = agent.pid();
    auto* remote = static_cast<const UpsBuffer*>(GetShareMem("3", UPS_BUFFER_SIZE));
    ASSERT_NE(remote, nullptr);
    const int agentpoll = remote->nAgentpollPid;
    ASSERT_GT(agentpoll, 0);
    const int monitor = daemon_;

    const HaltRun run = RunHaltall();
    EXPECT_EQ(run.exit, 0) << ReadFile(kTrace);
    EXPECT_EQ(ReadFile(kHaltOut), "");
    EXPECT_EQ(ReadFile(kHaltErr), "");
    ASSERT_EQ(run.sent.size(), 4u) << ReadFile(kTrace);
    const std::vector<int> order = {notepop.pid(), agent.pid(), agentpoll, monitor};
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(run.sent[i].pid, order[i]) << "signal " << i;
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
        if (HasFatalFailure()) return;
        local_ = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
        remote_ = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
        ASSERT_NE(local_, nullptr);
        ASSERT_NE(remote_, nullptr);
    }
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
    EXPECT_TRUE(run.opened.empty()) << ReadFile(kTrace);
    EXPECT_TRUE(run.sent.empty());
    EXPECT_GE(run.seconds, 0.3);
    EXPECT_EQ(ReadFile(kHaltOut), "");
}

TEST_F(HaltallWords, AWordNamingAnotherProgramIsNotSignalled) {
    // A plain `sleep` in every word, and one under the name of the program
    // expected in the first word but started from elsewhere.
    Process sleeper, lookalike;
    ASSERT_EQ(StartAs(sleeper, "/bin/sleep"), 0);
    ASSERT_EQ(StartAs(lookalike, "/tmp/notepop"), 0);
    local_->nNotepopPid = lookalike.pid();
    local_->nAgentPid = sleeper.pid();
    remote_->nAgentpollPid = sleeper.pid();
    local_->nMonitorPid = sleeper.pid();

    const HaltRun run = RunHaltall();
    EXPECT_EQ(run.exit, 0);
    EXPECT_TRUE(run.sent.empty()) << ReadFile(kTrace);
    EXPECT_EQ(run.opened, (std::vector<int>{lookalike.pid(), sleeper.pid(), sleeper.pid(), sleeper.pid()}));
    EXPECT_GE(run.seconds, 0.3);
    MyDelay(200);
    EXPECT_TRUE(sleeper.Running());
    EXPECT_TRUE(lookalike.Running());
    EXPECT_EQ(ReadFile(kHaltOut), "");
    EXPECT_EQ(CountLines(kHaltErr, "not signalled"), 4) << ReadFile(kHaltErr);
}

// ---- Missing segments --------------------------------------------------------

struct MissingCase {
    const char* name;
    bool local;  // segment "1" exists
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const MissingCase& c) { return os << c.name; }

class HaltallMissing : public SuiteFixture, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(HaltallMissing, SegmentGivesItsTextSignalsNothingAndExits0) {
    const MissingCase& c = GetParam();
    UpsBuffer* local = nullptr;
    Process notepop;
    if (c.local) {
        local = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
        ASSERT_NE(local, nullptr);
        // A process that passes the check of the first word.
        ASSERT_EQ(StartAs(notepop, kNotepopExe), 0);
        local->nNotepopPid = notepop.pid();
    }
    const HaltRun run = RunHaltall();
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(ReadFile(kHaltOut), c.text);
    EXPECT_TRUE(run.opened.empty()) << ReadFile(kTrace);
    EXPECT_TRUE(run.sent.empty());
    if (c.local) {
        EXPECT_TRUE(notepop.Running());
        FreeShareMem(local, "1", UPS_BUFFER_SIZE);
    }
}

// A user outside the key file's group is told so, not that nothing runs.
TEST_F(Haltall, OutsiderIsToldPermissionDenied) {
    ASSERT_EQ(chown(KEY_FILE_PATH, 0, 100), 0);
    ASSERT_EQ(chmod(KEY_FILE_PATH, 0640), 0);
    StartSuite(false);
    StartOptions options;
    options.stdoutPath = kHaltOut;
    EXPECT_EQ(RunCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kHaltallExe}, 5000, options),
              0);
    EXPECT_EQ(ReadFile(kHaltOut), "Segment \"1\": permission denied\n");
    EXPECT_TRUE(ProcessAlive(daemon_));
}

INSTANTIATE_TEST_SUITE_P(Each, HaltallMissing,
                         ::testing::Values(MissingCase{"Monitor", false, "KWEN-ZOLT+ Monitor program is not running!\n"},
                                           MissingCase{"Agentpoll", true,
                                                       "KWEN-ZOLT+ Agentpoll program is not running!\n"}),
                         [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

}  // namespace
