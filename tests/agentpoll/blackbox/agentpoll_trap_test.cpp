// Traps from net-snmp's snmptrap reaching agentpoll: the trap log's 75-byte
// records, segment "5", the notice to the monitor's port (411 only for an
// alarm from a trusted agent and community) and the remote alarm word.
#include <gtest/gtest.h>

#include "agentpoll_fixture.h"
#include "snmpagent.h"

using namespace zlap;

namespace {

class AgentpollTraps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(monitor_.ok());
        zlh::WriteFile(kConf, "trust 127.0.0.1 trusted\n", 0640);
        ASSERT_EQ(run_.Start(), 0);
        run_.Target("127.0.0.1");  // the watched agent (silent here)
        // Taken up at the next pass.
        zlh::WaitUntil([] { return false; }, 1200);
    }
    void TearDown() override { run_.Stop(); }

    PortListener monitor_{MONITOR_PORT};
    AgentpollProcess run_;
};

TEST_F(AgentpollTraps, RecordsSegment5NoticesAndTheAlarmWord) {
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
        const char* source;
        uint32_t flags;
        int notice;
        uint32_t alarmWord;   // the remote record's alarm word afterwards
        int testSummary;
    };
    const std::string pad(31, ' ');
    const Case cases[] = {
        {"on battery", trap(1, 0, "public"), "127.0.0.1 1 0x00000000", "127.0.0.1", 0, MSG_REMOTE_TRAP,
         ALARM_ON_BATTERY, 6},
        {"test completed", trap(2, 0, "public"), "127.0.0.1 2 0x00000000", "127.0.0.1", 0, MSG_REMOTE_TRAP,
         ALARM_ON_BATTERY, 1},
        {"alarm added, trusted", trap(3, 3, "trusted"), "127.0.0.1 3 0x00000004", "127.0.0.1", 0x4,
         MSG_REMOTE_ALARM, ALARM_ON_BATTERY | 0x4, 1},
        {"alarm added, other community", trap(3, 5, "public"), "127.0.0.1 3 0x00000010", "127.0.0.1", 0x10,
         MSG_REMOTE_TRAP, ALARM_ON_BATTERY | 0x14, 1},
        {"alarm removed, trusted", trap(4, 2, "trusted"), "127.0.0.1 4 0x00000002", "127.0.0.1", 0x2,
         MSG_REMOTE_TRAP, 0x14, 1},
        {"alarm added, other agent", trap(3, 8, "trusted", "127.0.0.2"), "127.0.0.2 3 0x00000080", "127.0.0.2",
         0x80, MSG_REMOTE_TRAP, 0x14, 1},
        {"foreign enterprise", trap(3, 2, "trusted", "", ".1.3.6.1.2.1.33.3"), "", "127.0.0.1", 0, MSG_REMOTE_TRAP,
         0x14, 1},
    };
    run_.ups()->vekUpsAlarmDescr = 0;
    run_.ups()->upsTestResultsSummary = 6;
    for (const auto& c : cases) {
        const std::string before = zlh::ReadFile(kTrapLog);
        const int64_t sent = zlh::MonotonicUs();
        ASSERT_EQ(zlh::SendTrap(c.trap), 0) << c.what;
        IpcMessage m{};
        ASSERT_TRUE(monitor_.Next(5000, m)) << c.what;
        const int64_t tookMs = (zlh::MonotonicUs() - sent) / 1000;
        EXPECT_EQ(m.code, c.notice) << c.what;
        EXPECT_EQ(m.value, 0) << c.what;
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
        EXPECT_STREQ(run_.trap()->szCommunity, c.trap.community.c_str()) << c.what;
        EXPECT_EQ(run_.trap()->nAlarmFlags, c.flags) << c.what;
        EXPECT_EQ(run_.ups()->vekUpsAlarmDescr, c.alarmWord) << c.what;
        EXPECT_EQ(run_.ups()->upsTestResultsSummary, c.testSummary) << c.what;
    }
    IpcMessage extra{};
    EXPECT_FALSE(monitor_.Next(700, extra)) << "one notice per trap";
}

TEST_F(AgentpollTraps, LongCommunityIsCutAndUntrustedAlarmsStayPlainTraps) {
    zlh::TrapOptions t = zlh::UpsTrap(3, 2);
    t.community = std::string(100, 'c');
    ASSERT_EQ(zlh::SendTrap(t), 0);
    IpcMessage m{};
    ASSERT_TRUE(monitor_.Next(5000, m));
    EXPECT_EQ(m.code, MSG_REMOTE_TRAP);
    EXPECT_EQ(std::string(run_.trap()->szCommunity), std::string(63, 'c'));
    EXPECT_EQ(run_.trap()->nAlarmFlags, 0x2u);
    // A community that only begins like the trusted one is not trusted.
    t.community = "trusted-not";
    ASSERT_EQ(zlh::SendTrap(t), 0);
    ASSERT_TRUE(monitor_.Next(5000, m));
    EXPECT_EQ(m.code, MSG_REMOTE_TRAP);
}

TEST(AgentpollTrapDefaults, NoAgentIsTrustedWithoutTheSettingsFile) {
    PortListener monitor(MONITOR_PORT);
    AgentpollProcess run;
    ASSERT_EQ(run.Start(), 0);
    ASSERT_EQ(zlh::SendTrap(zlh::UpsTrap(3, 2)), 0);
    IpcMessage m{};
    ASSERT_TRUE(monitor.Next(5000, m));
    EXPECT_EQ(m.code, MSG_REMOTE_TRAP);
    EXPECT_EQ(run.trap()->nAlarmFlags, 0x2u);
    EXPECT_EQ(zlh::ReadFile(kTrapLog).size(), 75u);
    EXPECT_EQ(run.Stop(), 0);
}

}  // namespace
