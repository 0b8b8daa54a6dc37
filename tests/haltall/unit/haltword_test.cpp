// The stopper's check of a registered process before it signals it.
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "haltword.h"

namespace {

TEST(HaltWord, ExpectedExeIsThePathItselfOrItsReplacedFile) {
    struct Case {
        const char* exe;
        bool expected;
    };
    const Case cases[] = {
        {"/etc/zoltplus/notepop", true},
        {"/etc/zoltplus/notepop (deleted)", true},
        {"/etc/zoltplus/notepop2", false},
        {"/tmp/etc/zoltplus/notepop", false},
        {"/usr/bin/sleep", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsExpectedExe(c.exe, "/etc/zoltplus/notepop"), c.expected) << c.exe;
}

pid_t StartSleep() {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Until exec is done the child still runs this test's program.
    for (int i = 0; i < 200 && ProcessExe(pid).find("sleep") == std::string::npos; ++i) usleep(5000);
    return pid;
}

// Exit signal of a child, 0 when it is still running after waitMs.
int EndSignal(pid_t pid, int waitMs) {
    for (int i = 0; i < waitMs / 10; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        usleep(10000);
    }
    return 0;
}

TEST(HaltWord, SignalsOnlyTheExpectedProgram) {
    const pid_t other = StartSleep();
    EXPECT_EQ(TerminateSuiteProgram(other, "/etc/zoltplus/zlmonpro"), HaltResult::Foreign);
    EXPECT_EQ(EndSignal(other, 300), 0) << "a foreign process was signalled";

    const std::string exe = ProcessExe(other);
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(TerminateSuiteProgram(other, exe.c_str()), HaltResult::Signalled);
    EXPECT_EQ(EndSignal(other, 3000), SIGTERM);

    // Its id is now stale.
    EXPECT_EQ(TerminateSuiteProgram(other, exe.c_str()), HaltResult::Gone);
    EXPECT_EQ(TerminateSuiteProgram(0, exe.c_str()), HaltResult::Gone);
    EXPECT_EQ(TerminateSuiteProgram(-1, exe.c_str()), HaltResult::Gone);
}

}  // namespace
