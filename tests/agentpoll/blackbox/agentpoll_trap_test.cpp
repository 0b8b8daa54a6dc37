// Traps from net-snmp's snmptrap reaching agentpoll: the trap log's 75-byte
// records, segment "5", the notice to the monitor's port (411 only for an
// alarm from a trusted agent and community) and the remote alarm word.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "agentpoll_fixture.h"
#include "snmpagent.h"

using namespace zlap;

namespace {

class AgentpollTraps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(monitor_.ok());
        // Written before Start, so that the trust line is there when agentpoll goes through its
        // settings. Address and community both have to match; the tests below change one or the
        // other.
        zlh::WriteFile(kConf, "trust 127.0.0.1 trusted\n", 0640);
        ASSERT_EQ(run_.Start(), 0);
        run_.Target("127.0.0.1");  // the watched agent (silent here)
        // Taken up at the next pass.
        zlh::WaitUntil([] { return false; }, 1200);
    }
    // gtest calls this after a failed assertion too, so a broken test does not leave agentpoll
    // running for the next one.
    void TearDown() override { run_.Stop(); }

    // Declared before run_, so the port is bound before agentpoll starts and stays open until run_
    // is destroyed.
    PortListener monitor_{MONITOR_PORT};
    AgentpollProcess run_;
};

// The cases form one sequence: the alarm word, the test summary and segment "5" carry over from
// case to case. Inserting, removing or reordering a case changes what the later ones must expect.
TEST_F(AgentpollTraps, RecordsSegment5NoticesAndTheAlarmWord) {
    // Alarm number n shows up as bit n-1 of the mask: 3 gives 0x4, 8 gives 0x80, 23 gives
    // 0x00400000. Number 0 gives an empty mask.
    auto trap = [](int specific, int alarm, const char* community, const char* source = "",
                   const char* enterprise = zlh::UPS_TRAPS) {
        zlh::TrapOptions t = zlh::UpsTrap(specific, alarm);
        t.community = community;
        t.source = source;
        t.enterprise = enterprise;
        return t;
    };
    struct Case {
        const char* what;
        zlh::TrapOptions trap;
        const char* record;  // columns 20 to 74, "" for no record
        int notice;
        int32_t value;        // of the notice: the alarm flags of a 411
        const char* source;   // segment "5" afterwards: only trusted alarms reach it
        const char* community;
        uint32_t flags;
        uint32_t alarmWord;   // the remote record's alarm word afterwards
        int testSummary;
    };
    // The alarm word step by step: trap 1 sets the on-battery bit 0x2, alarms 3 and 5 add 0x4 and
    // 0x10, removing alarm 2 leaves 0x14, and alarm 6 makes 0x34. The agent's own communities may
    // change this word but earn no 411. Segment "5" is replaced rather than merged: its flags go
    // from 0x4 to 0x20.
    const Case cases[] = {
        {"on battery, the agent's read community", trap(1, 0, "public"), "127.0.0.1 1 0x00000000", MSG_REMOTE_TRAP, 0,
         "", "", 0, ALARM_ON_BATTERY, 6},
        {"test completed, the agent's write community", trap(2, 0, "private"), "127.0.0.1 2 0x00000000",
         MSG_REMOTE_TRAP, 0, "", "", 0, ALARM_ON_BATTERY, 1},
        {"alarm added, trusted", trap(3, 3, "trusted"), "127.0.0.1 3 0x00000004", MSG_REMOTE_ALARM, 0x4, "127.0.0.1",
         "trusted", 0x4, ALARM_ON_BATTERY | 0x4, 1},
        {"alarm added, an outsider's community", trap(3, 23, "evil"), "127.0.0.1 3 0x00400000", MSG_REMOTE_TRAP, 0,
         "127.0.0.1", "trusted", 0x4, ALARM_ON_BATTERY | 0x4, 1},
        {"alarm added, the agent's community", trap(3, 5, "public"), "127.0.0.1 3 0x00000010", MSG_REMOTE_TRAP, 0,
         "127.0.0.1", "trusted", 0x4, ALARM_ON_BATTERY | 0x14, 1},
        {"alarm removed, trusted", trap(4, 2, "trusted"), "127.0.0.1 4 0x00000002", MSG_REMOTE_TRAP, 0, "127.0.0.1",
         "trusted", 0x4, 0x14, 1},
        {"on battery, an outsider's community", trap(1, 0, "evil"), "127.0.0.1 1 0x00000000", MSG_REMOTE_TRAP, 0,
         "127.0.0.1", "trusted", 0x4, 0x14, 1},
        {"alarm removed, an outsider's community", trap(4, 5, "evil"), "127.0.0.1 4 0x00000010", MSG_REMOTE_TRAP, 0,
         "127.0.0.1", "trusted", 0x4, 0x14, 1},
        {"alarm added, other agent", trap(3, 8, "trusted", "127.0.0.2"), "127.0.0.2 3 0x00000080", MSG_REMOTE_TRAP, 0,
         "127.0.0.1", "trusted", 0x4, 0x14, 1},
        {"foreign enterprise", trap(3, 2, "trusted", "", ".1.3.6.1.2.1.33.3"), "", MSG_REMOTE_TRAP, 0, "127.0.0.1",
         "trusted", 0x4, 0x14, 1},
        {"alarm added, trusted, again", trap(3, 6, "trusted"), "127.0.0.1 3 0x00000020", MSG_REMOTE_ALARM, 0x20,
         "127.0.0.1", "trusted", 0x20, 0x34, 1},
    };
    // Fixes the starting point of the sequence; the loop never resets these two.
    run_.ups()->vekUpsAlarmDescr = 0;
    run_.ups()->upsTestResultsSummary = 6;
    // Log and segments are read without further waiting once the notice is in, so the test also
    // demands that agentpoll updates them before it announces the trap.
    for (const auto& c : cases) {
        const std::string before = zlh::ReadFile(kTrapLog);
        const int64_t sent = zlh::MonotonicUs();
        ASSERT_EQ(zlh::SendTrap(c.trap), 0) << c.what;
        IpcMessage m{};
        ASSERT_TRUE(monitor_.Next(5000, m)) << c.what << zlh::ReadFile(kErrorLog);
        const int64_t tookMs = (zlh::MonotonicUs() - sent) / 1000;
        EXPECT_EQ(m.code, c.notice) << c.what;
        EXPECT_EQ(m.value, c.value) << c.what;
        EXPECT_LT(tookMs, 1500) << c.what << ": announced within a pass or so";

        const std::string after = zlh::ReadFile(kTrapLog);
        if (*c.record) {
            ASSERT_EQ(after.size(), before.size() + 75) << c.what;
            const std::string r = after.substr(before.size());
            // mm/dd/yyyy hh:mm:ss, then the source padded to 40, kind and mask.
            EXPECT_EQ(r[2], '/');
            EXPECT_EQ(r[5], '/');
            EXPECT_EQ(r[10], ' ');
            EXPECT_EQ(r[13], ':');
            EXPECT_EQ(r[19], ' ');
            std::string expected = c.record;
            const std::string src = expected.substr(0, expected.find(' '));
            expected = src + std::string(40 - src.size(), ' ') + expected.substr(src.size()) + "\r\n";
            EXPECT_EQ(r.substr(20), expected) << c.what;
        } else {
            EXPECT_EQ(after, before) << c.what << ": not a UPS trap, not logged";
        }
        EXPECT_STREQ(run_.trap()->szSource, c.source) << c.what;
        EXPECT_STREQ(run_.trap()->szCommunity, c.community) << c.what;
        EXPECT_EQ(run_.trap()->nAlarmFlags, c.flags) << c.what;
        EXPECT_EQ(run_.ups()->vekUpsAlarmDescr, c.alarmWord) << c.what;
        EXPECT_EQ(run_.ups()->upsTestResultsSummary, c.testSummary) << c.what;
    }
    // A surplus notice from an earlier case would be read by the case after it; this wait catches
    // one that follows the last trap.
    IpcMessage extra{};
    EXPECT_FALSE(monitor_.Next(700, extra)) << "one notice per trap";
}

// Both traps come from the trusted address, so the community alone decides, and it must match as a
// whole.
TEST_F(AgentpollTraps, LongCommunityIsCutAndUntrustedAlarmsStayPlainTraps) {
    zlh::TrapOptions t = zlh::UpsTrap(3, 2);
    t.community = std::string(100, 'c');
    ASSERT_EQ(zlh::SendTrap(t), 0);
    IpcMessage m{};
    ASSERT_TRUE(monitor_.Next(5000, m));
    EXPECT_EQ(m.code, MSG_REMOTE_TRAP);
    EXPECT_STREQ(run_.trap()->szCommunity, "") << "segment 5 holds trusted alarms only";
    EXPECT_EQ(run_.trap()->nAlarmFlags, 0u);
    // A community that only begins like the trusted one is not trusted.
    t.community = "trusted-not";
    ASSERT_EQ(zlh::SendTrap(t), 0);
    ASSERT_TRUE(monitor_.Next(5000, m));
    EXPECT_EQ(m.code, MSG_REMOTE_TRAP);
}

// Traps say nothing about whether the agent answers: a silent agent stays
// "lost" whatever traps come from its address with its own community.
TEST_F(AgentpollTraps, TrapsDoNotMakeASilentAgentLookReachable) {
    // The first polls need time to fail. Without this wait the loop below could look before the
    // lost bit, bit 0, is set at all.
    ASSERT_TRUE(zlh::WaitUntil([&] { return (run_.ups()->nCommStatus & 1u) != 0; }, 8000));
    const int64_t end = zlh::MonotonicUs() + 5000 * 1000;
    int traps = 0;
    while (zlh::MonotonicUs() < end) {
        // The remainders mix kinds and communities: trap 0 is kind 1 with "trusted", trap 1 is
        // kind 3 with "public", trap 3 is kind 3 with "trusted".
        zlh::TrapOptions t = zlh::UpsTrap(traps % 2 ? 3 : 1, 2);
        t.community = traps % 3 ? "public" : "trusted";
        ASSERT_EQ(zlh::SendTrap(t), 0);
        ++traps;
        // Looks three times, 100 ms apart, so that a bit cleared for a moment by a trap has a
        // chance to be seen. The condition that is never true makes WaitUntil a plain sleep.
        for (int i = 0; i < 3; ++i) {
            zlh::WaitUntil([] { return false; }, 100);
            ASSERT_NE(run_.ups()->nCommStatus & 1u, 0u) << "after " << traps << " traps";
        }
    }
    // Guards against a pass in which hardly any trap was sent.
    EXPECT_GE(traps, 5);
}

// Junk traps from an ordinary user, thousands of them from many ports: a
// trusted alarm sent in their midst reaches the monitor within a few
// seconds, with its flags, and segment "5" never shows a junk trap.
TEST_F(AgentpollTraps, FloodOfUntrustedTrapsDelaysATrustedAlarmAFewSecondsAtMost) {
    // One junk trap as snmptrap makes it: shutdown imminent, community "evil".
    const int capture = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(16200);
    ASSERT_EQ(bind(capture, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    zlh::TrapOptions junk = zlh::UpsTrap(3, 23, "127.0.0.1:16200");
    junk.community = "evil";
    ASSERT_EQ(zlh::SendTrap(junk), 0);
    // Bounds the wait, since recv alone would block for good if the packet never came.
    pollfd pf{capture, POLLIN, 0};
    ASSERT_EQ(::poll(&pf, 1, 3000), 1);
    char bytes[1500];
    const ssize_t size = recv(capture, bytes, sizeof bytes, 0);
    close(capture);
    ASSERT_GT(size, 0);

    // At 25 per 10 ms the flood lasts about two seconds, so it is still running when the alarm
    // goes out after 0.7 s.
    constexpr int kJunk = 5000;
    const pid_t flooder = fork();
    if (flooder == 0) {
        // The group has to change first: once the user is no longer root, setgid would be refused.
        if (setgid(4321) != 0 || setuid(4321) != 0) _exit(2);
        int fds[16];
        // Unbound sockets each get a source port of their own at their first send, so the junk
        // comes from 16 ports in turn.
        for (int& fd : fds) fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(162);
        // About 2500 a second, in bursts of 25.
        for (int i = 0; i < kJunk; ++i) {
            sendto(fds[i % 16], bytes, static_cast<std::size_t>(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            if (i % 25 == 24) usleep(10000);
        }
        _exit(0);
    }
    ASSERT_GT(flooder, 0);
    zlh::WaitUntil([] { return false; }, 700);  // the flood is under way
    zlh::TrapOptions alarm = zlh::UpsTrap(3, 2);  // on battery: the mains failed
    alarm.community = "trusted";
    const int64_t sent = zlh::MonotonicUs();
    ASSERT_EQ(zlh::SendTrap(alarm), 0);
    int64_t arrivedMs = -1;
    int alarms = 0;
    bool junkInSegment = false;
    // The loop runs its full six seconds even after the alarm has arrived, so that a second 411
    // would be counted and the segment is watched beyond the end of the flood.
    const int64_t end = sent + 6000 * 1000;
    IpcMessage m{};
    while (zlh::MonotonicUs() < end) {
        if (std::string(run_.trap()->szCommunity) == "evil" || run_.trap()->nAlarmFlags == ALARM_SHUTDOWN_IMMINENT)
            junkInSegment = true;
        // Next also drains the notices of junk traps, which are skipped here by their code.
        if (!monitor_.Next(50, m) || m.code != MSG_REMOTE_ALARM) continue;
        ++alarms;
        EXPECT_EQ(m.value, static_cast<int32_t>(ALARM_ON_BATTERY)) << "the alarm travels with the notice";
        if (arrivedMs < 0) arrivedMs = (zlh::MonotonicUs() - sent) / 1000;
    }
    int status = 0;
    // Exit status 2 means the child could not change its user and sent nothing, which would make
    // the result above worthless.
    waitpid(flooder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GE(arrivedMs, 0) << "the trusted alarm never reached the monitor";
    EXPECT_LT(arrivedMs, 3000);
    EXPECT_EQ(alarms, 1);
    EXPECT_FALSE(junkInSegment);
    EXPECT_STREQ(run_.trap()->szCommunity, "trusted");
    EXPECT_EQ(run_.trap()->nAlarmFlags, ALARM_ON_BATTERY);
    EXPECT_TRUE(zlh::ProcessAlive(run_.pid()));
}

// Stands outside the fixture because SetUp there writes a trust line. The trap is still logged and
// announced, but as a plain trap with value 0.
TEST(AgentpollTrapDefaults, NoAgentIsTrustedWithoutTheSettingsFile) {
    PortListener monitor(MONITOR_PORT);
    AgentpollProcess run;
    ASSERT_EQ(run.Start(), 0);
    ASSERT_EQ(zlh::SendTrap(zlh::UpsTrap(3, 2)), 0);
    IpcMessage m{};
    ASSERT_TRUE(monitor.Next(5000, m));
    EXPECT_EQ(m.code, MSG_REMOTE_TRAP);
    EXPECT_EQ(m.value, 0);
    EXPECT_EQ(run.trap()->nAlarmFlags, 0u) << "segment 5 untouched";
    EXPECT_EQ(zlh::ReadFile(kTrapLog).size(), 75u);
    EXPECT_EQ(run.Stop(), 0);
}

}  // namespace
