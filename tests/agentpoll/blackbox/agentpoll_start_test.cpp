// agentpoll's start and stop: its segments, a second start, SIGTERM, a taken
// message port, and segments left behind by a dead or foreign creator.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "agentpoll_fixture.h"

using namespace zlap;

namespace {

int CountIn(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Makes segment `digit` from a child process (as uid when given) that then
// exits: a segment whose creator is dead.
void LeaveSegment(char digit, std::size_t size, uid_t uid = 0) {
    const pid_t child = fork();
    if (child == 0) {
        if (uid != 0 && setuid(uid) != 0) _exit(2);
        const int id = shmget(zlh::SegmentKey(digit), size, IPC_CREAT | IPC_EXCL | 0666);
        if (id < 0) _exit(1);
        void* p = shmat(id, nullptr, 0);
        if (p != reinterpret_cast<void*>(-1)) std::memset(p, 0x41, size);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "segment " << digit;
}

TEST(AgentpollStart, SegmentsSecondStartAndStop) {
    chown(zlh::KEY_FILE_PATH, static_cast<uid_t>(-1), 4242);
    AgentpollProcess first;
    ASSERT_EQ(first.Start(), 0) << zlh::ReadFile(kErrorLog);
    struct Seg {
        char digit;
        std::size_t size;
    };
    for (const Seg s : {Seg{'3', UPS_BUFFER_SIZE}, Seg{'4', SHARE_HISTORY_SIZE}, Seg{'5', SHARE_TRAP_SIZE}}) {
        const zlh::SegmentPerm p = zlh::SegmentPermissions(s.digit);
        ASSERT_TRUE(p.exists) << s.digit;
        EXPECT_EQ(p.size, s.size) << s.digit;
        EXPECT_EQ(p.mode & 0777, 0660u) << s.digit;
        EXPECT_EQ(p.gid, 4242u) << s.digit;
    }
    // Segment "3" starts with the manager-side defaults, and no target.
    EXPECT_STREQ(first.ups()->vekPlatForm, "UNIX");
    EXPECT_STREQ(first.ups()->upsIdentName, "NA");
    EXPECT_EQ(first.ups()->upsTestResultsSummary, 6);
    EXPECT_STREQ(first.ups()->szRemoteHost, "");
    EXPECT_TRUE(zlh::ProcessAlive(first.pid()));

    // A second start finds the segments taken and ends with its message.
    zlh::StartOptions o;
    o.stdoutPath = "/tmp/second.out";
    zlh::Process second;
    ASSERT_EQ(second.Start({zlh::ProgramPath("agentpoll")}, o), 0);
    EXPECT_EQ(second.Wait(5000), 0);
    EXPECT_TRUE(zlh::WaitUntil([] { return !zlh::ReadFile("/tmp/second.out").empty(); }, 5000));
    EXPECT_EQ(zlh::ReadFile("/tmp/second.out"),
              "Memory allocation error!.\nPlease close all the KWEN-ZOLT+ programs and then restart it\n");
    EXPECT_TRUE(zlh::WaitUntil([] { return zlh::CountLines(kErrorLog, "Memory allocation error") == 1; }, 5000));
    EXPECT_TRUE(zlh::SegmentPermissions('3').exists) << "the first instance keeps its segments";
    EXPECT_TRUE(zlh::ProcessAlive(first.pid()));

    const pid_t pid = first.pid();
    ASSERT_EQ(first.Stop(), 0);
    EXPECT_FALSE(zlh::ProcessAlive(pid));
    for (char d : {'3', '4', '5'}) EXPECT_EQ(zlh::SegmentId(d), -1) << d;
    EXPECT_EQ(zlh::ReadFile(kOut), "KWEN-ZOLT+ Agentpoll program stop\n");
    const std::string log = zlh::ReadFile(kErrorLog);
    EXPECT_EQ(CountIn(log, "agentpoll program start"), 2) << log;
    EXPECT_EQ(CountIn(log, "agentpoll program stop"), 1) << log;
}

// A fixed port that another process holds is a failed start: the launcher
// says which port and exits 1, and nothing is left behind.
// agentpoll started while a port it needs is taken: it ends with 1; what it said.
std::string FailedStartOutput() {
    zlh::StartOptions o;
    o.stdoutPath = "/tmp/taken.out";
    zlh::Process p;
    EXPECT_EQ(p.Start({zlh::ProgramPath("agentpoll")}, o), 0);
    EXPECT_EQ(p.Wait(5000), 1);
    return zlh::ReadFile("/tmp/taken.out");
}

TEST(AgentpollStart, TakenMessagePortIsAFailedStart) {
    PortListener taken(SNMP_MANAGER_PORT);
    ASSERT_TRUE(taken.ok());
    const std::string out = FailedStartOutput();
    EXPECT_NE(out.find("2559"), std::string::npos) << out;
    EXPECT_NE(out.find("another process"), std::string::npos) << out;
    EXPECT_EQ(zlh::CountLines(kErrorLog, "Unable to bind"), 1) << zlh::ReadFile(kErrorLog);
    // Gone by the time the launcher has ended.
    EXPECT_LT(zlh::SegmentId('3'), 0);
    EXPECT_LT(zlh::SegmentId('4'), 0);
    EXPECT_LT(zlh::SegmentId('5'), 0);
    EXPECT_TRUE(zlh::WaitUntil([] { return zlh::FindProcesses("agentpoll").empty(); }, 3000));
}

// Traps come on 162, else 11162: with both held, no trap could arrive.
TEST(AgentpollStart, BothTrapPortsTakenIsAFailedStart) {
    std::vector<int> held;
    for (const uint16_t port : {162, 11162}) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
        held.push_back(fd);
    }
    const std::string out = FailedStartOutput();
    EXPECT_NE(out.find("11162"), std::string::npos) << out;
    EXPECT_NE(out.find("another process"), std::string::npos) << out;
    EXPECT_LT(zlh::SegmentId('3'), 0);
    EXPECT_LT(zlh::SegmentId('5'), 0);
    for (int fd : held) close(fd);
    EXPECT_TRUE(zlh::WaitUntil([] { return zlh::FindProcesses("agentpoll").empty(); }, 3000));
}

// Root's program refuses an ordinary user at once, with exit 1.
TEST(AgentpollStart, RefusesAtOnceWhenNotRoot) {
    zlh::StartOptions o;
    o.stdoutPath = "/tmp/user.out";
    const int64_t start = zlh::MonotonicUs();
    EXPECT_EQ(zlh::RunCommand({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               zlh::ProgramPath("agentpoll")},
                              5000, o),
              1);
    EXPECT_LT((zlh::MonotonicUs() - start) / 1000, 2000);
    const std::string out = zlh::ReadFile("/tmp/user.out");
    EXPECT_NE(out.find("permission denied: run as root"), std::string::npos) << out;
    EXPECT_LT(zlh::SegmentId('3'), 0);
    EXPECT_TRUE(zlh::FindProcesses("agentpoll").empty());
}

TEST(AgentpollStart, SegmentsOfADeadOrForeignCreatorAreRecovered) {
    LeaveSegment('3', UPS_BUFFER_SIZE);        // creator dead
    LeaveSegment('5', SHARE_TRAP_SIZE, 1234);  // creator not root
    AgentpollProcess run;
    ASSERT_EQ(run.Start(), 0) << zlh::ReadFile(kErrorLog);
    EXPECT_STREQ(run.ups()->vekPlatForm, "UNIX") << "made anew, not the old contents";
    EXPECT_EQ(run.trap()->szSource[0], '\0');
    const zlh::SegmentPerm p5 = zlh::SegmentPermissions('5');
    EXPECT_EQ(p5.uid, 0u);
    EXPECT_EQ(p5.mode & 0777, 0660u);
    const std::string log = zlh::ReadFile(kErrorLog);
    EXPECT_NE(log.find("removed stale segment 3 of process"), std::string::npos) << log;
    EXPECT_NE(log.find("removed segment 5 created by user 1234"), std::string::npos) << log;
    EXPECT_EQ(run.Stop(), 0);
}

TEST(AgentpollStart, SettingsFileLinesAreCheckedAtStart) {
    zlh::WriteFile(kConf, "enterprise 4242\ntrust 127.0.0.1 traps\nbogus line\ntrust 1.2.3 x\n", 0640);
    AgentpollProcess run;
    ASSERT_EQ(run.Start(), 0);
    ASSERT_TRUE(zlh::WaitUntil([] { return zlh::CountLines(kErrorLog, "agentpoll.conf line") == 2; }, 3000))
        << zlh::ReadFile(kErrorLog);
    EXPECT_EQ(zlh::CountLines(kErrorLog, "agentpoll.conf line 3 ignored"), 1);
    EXPECT_EQ(zlh::CountLines(kErrorLog, "agentpoll.conf line 4 ignored"), 1);
    EXPECT_EQ(run.Stop(), 0);
}

}  // namespace
