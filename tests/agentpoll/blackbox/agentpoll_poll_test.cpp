// agentpoll polling a remote agent into segment "3": the real snmpd with the
// pass_persist handler, and the scriptable agent for silence, other ports,
// foreign and stale answers and noSuchName.
#include <cstddef>
#include <gtest/gtest.h>
#include <set>
#include <sys/prctl.h>

#include "agentpoll_fixture.h"
#include "snmpagent.h"

using namespace zlap;
using zlh::UpsOid;

namespace {

// One polled object: where the agent has it, the value it serves, and the
// field of segment "3" it must reach.
struct Polled {
    bool vek;          // private subtree, else UPS-MIB
    const char* rest;  // after the subtree
    char type;
    const char* value;
    std::size_t offset;
    std::size_t textSize;  // 0: an integer field
};

#define INT_FIELD(f) offsetof(UpsBuffer, f), 0
#define TEXT_FIELD(f) offsetof(UpsBuffer, f), sizeof(UpsBuffer::f)
const Polled kPolled[] = {
    {true, "8.1.0", 'i', "2", INT_FIELD(vekSignalType)},
    {false, "9.7.0", 'i', "7", INT_FIELD(upsConfigLowBattTime)},
    {true, "1.5.0", 'i', "250", INT_FIELD(vekCountdownTimer)},
    {true, "1.6.0", 'i', "1", INT_FIELD(vekPauseCountdown)},
    {true, "1.2.0", 'i', "1700000000", INT_FIELD(vekSystemStartTime)},
    {true, "1.10.0", 's', "SN-4711", TEXT_FIELD(vekSerialNo)},
    {false, "9.9.0", 'i', "190", INT_FIELD(upsConfigLowVoltageTransferPoint)},
    {true, "1.1.0", 's', "Linux", TEXT_FIELD(vekPlatForm)},
    {true, "7.1.0", 'i', "480", INT_FIELD(vekConfigBattVolt)},
    {true, "128.1.0", 'i', "6", INT_FIELD(vekUpsAlarmDescr)},
    {false, "9.8.0", 'i', "13", INT_FIELD(upsConfigAudibleStatus)},
    {false, "9.10.0", 'i', "262", INT_FIELD(upsConfigHighVoltageTransferPoint)},
    {false, "1.1.0", 's', "Maker", TEXT_FIELD(upsIdentManufacturer)},
    {false, "1.2.0", 's', "Model X", TEXT_FIELD(upsIdentModel)},
    {false, "1.3.0", 's', "fw 2.1", TEXT_FIELD(upsIdentUPSSoftwareVersion)},
    {false, "1.4.0", 's', "agent 9", TEXT_FIELD(upsIdentAgentSoftwareVersion)},
    {false, "1.5.0", 's', "Rack 4", TEXT_FIELD(upsIdentName)},
    {false, "1.6.0", 's', "servers", TEXT_FIELD(upsIdentAttachedDevices)},
    {false, "2.1.0", 'i', "3", INT_FIELD(upsBatteryStatus)},
    {false, "2.2.0", 'i', "45", INT_FIELD(upsSecondsOnBattery)},
    {false, "2.3.0", 'i', "33", INT_FIELD(upsEstimatedMinutesRemaining)},
    {false, "2.4.0", 'i', "88", INT_FIELD(upsEstimatedChargeRemaining)},
    {false, "2.5.0", 'i', "271", INT_FIELD(upsBatteryVoltage)},
    {false, "2.7.0", 'i', "31", INT_FIELD(upsBatteryTemperature)},
    {false, "3.1.0", 'c', "12", INT_FIELD(upsInputLineBads)},
    {false, "3.2.0", 'i', "14", INT_FIELD(upsInputNumLines)},
    {false, "3.3.1.2.1", 'i', "499", INT_FIELD(upsInputFrequency)},
    {false, "3.3.1.3.1", 'i', "229", INT_FIELD(upsInputVoltage)},
    {false, "4.1.0", 'i', "5", INT_FIELD(upsOutputSource)},
    {false, "4.2.0", 'i', "501", INT_FIELD(upsOutputFrequency)},
    {false, "4.3.0", 'i', "15", INT_FIELD(upsOutputNumLines)},
    {false, "4.4.1.2.1", 'i', "231", INT_FIELD(upsOutputVoltage)},
    {false, "4.4.1.5.1", 'i', "42", INT_FIELD(upsOutputPercentLoad)},
    {false, "7.3.0", 'i', "16", INT_FIELD(upsTestResultsSummary)},
    {false, "9.1.0", 'i', "230", INT_FIELD(upsConfigInputVoltage)},
    {false, "9.2.0", 'i', "50", INT_FIELD(upsConfigInputFreq)},
    {false, "9.3.0", 'i', "232", INT_FIELD(upsConfigOutputVoltage)},
    {false, "9.4.0", 'i', "51", INT_FIELD(upsConfigOutputFreq)},
    {false, "9.5.0", 'i', "1500", INT_FIELD(upsConfigOutputVA)},
    {false, "9.6.0", 'i', "1000", INT_FIELD(upsConfigOutputPower)},
};
#undef INT_FIELD
#undef TEXT_FIELD

std::string OidOf(const Polled& p) { return p.vek ? zlh::VekOid(p.rest) : UpsOid(p.rest); }

bool Holds(const UpsBuffer* b, const Polled& p) {
    return p.textSize ? TextAt(b, p.offset, p.textSize) == p.value : IntAt(b, p.offset) == std::stol(p.value);
}

std::string Differences(const UpsBuffer* b) {
    std::string out;
    for (const auto& p : kPolled)
        if (!Holds(b, p)) out += OidOf(p) + " ";
    return out;
}

// Every polled object has a value of its own, so that two objects swapped
// (or one stored into another's field) fail.
TEST(AgentpollPoll, EveryPolledObjectHasADistinctTestValue) {
    std::set<std::string> values;
    std::set<std::size_t> fields;
    for (const auto& p : kPolled) {
        EXPECT_TRUE(values.insert(p.value).second) << OidOf(p) << " shares its value " << p.value;
        EXPECT_TRUE(fields.insert(p.offset).second) << OidOf(p);
    }
    EXPECT_EQ(values.size(), 40u);
}

TEST(AgentpollPoll, FillsSegment3FromSnmpd) {
    zlh::SnmpdAgent agent;
    ASSERT_EQ(agent.Prepare(), 0);
    std::vector<zlh::SnmpVar> values;
    for (const auto& p : kPolled) values.push_back({OidOf(p), p.type, p.value});
    values.push_back({UpsOid("2.6.0"), 'i', "12"});  // upsBatteryCurrent: not polled
    ASSERT_EQ(agent.Set(values), 0);
    ASSERT_EQ(agent.Start(), 0) << zlh::ReadFile(agent.logPath());
    AgentpollProcess run;
    ASSERT_EQ(run.Start(), 0);
    run.Target("127.0.0.1", "public", "private");
    // A full round is 8 requests, one a pass of 500 ms.
    EXPECT_TRUE(zlh::WaitUntil([&] { return Differences(run.ups()).empty(); }, 20000))
        << "not stored: " << Differences(run.ups());
    EXPECT_EQ(run.ups()->upsBatteryCurrent, 0);
    EXPECT_EQ(run.ups()->nCommStatus & 1u, 0u);
    // Later values follow.
    agent.Set(UpsOid("2.4.0"), 'i', "17");
    EXPECT_TRUE(zlh::WaitUntil([&] { return run.ups()->upsEstimatedChargeRemaining == 17; }, 15000));
    EXPECT_EQ(run.Stop(), 0);
}

class ScriptedPoll : public ::testing::Test {
protected:
    void SetUp() override {
        zlh::ScriptAgentOptions o;
        o.listen = {"127.0.0.1:161", "127.0.0.1:11161"};
        ASSERT_EQ(agent_.Start(o), 0);
        ASSERT_TRUE(agent_.SetValues(zlh::DefaultAgentObjects()));
        ASSERT_EQ(run_.Start(), 0);
    }
    void TearDown() override { run_.Stop(); }

    // The GETs the agent has seen (any action).
    std::vector<zlh::ReceivedRequest> Gets() {
        std::vector<zlh::ReceivedRequest> out;
        for (auto& r : agent_.Requests())
            if (r.type == "get") out.push_back(r);
        return out;
    }
    bool WaitGets(std::size_t n, int ms) {
        return zlh::WaitUntil([&] { return Gets().size() >= n; }, ms, 50);
    }

    zlh::ScriptAgent agent_;
    AgentpollProcess run_;
};

TEST_F(ScriptedPoll, RequestsWalkTheFortyObjectsFiveAtATime) {
    agent_.Communities({"readme"}, {"private"});
    run_.Target("127.0.0.1", "readme", "private");
    ASSERT_TRUE(WaitGets(9, 15000));
    const auto gets = Gets();
    const char* first[] = {".1.3.6.1.4.1.99999.1.8.1.0", ".1.3.6.1.2.1.33.1.9.7.0", ".1.3.6.1.4.1.99999.1.1.5.0",
                           ".1.3.6.1.4.1.99999.1.1.6.0", ".1.3.6.1.4.1.99999.1.1.2.0"};
    ASSERT_EQ(gets[0].vars.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(gets[0].vars[i].oid, first[i]) << i;
        EXPECT_EQ(gets[0].vars[i].type, 'n');
    }
    std::set<std::string> round;
    for (std::size_t r = 0; r < 8; ++r) {
        EXPECT_EQ(gets[r].community, "readme");
        EXPECT_EQ(gets[r].local, "127.0.0.1:161");
        EXPECT_EQ(gets[r].action, "answered");
        ASSERT_EQ(gets[r].vars.size(), 5u) << "request " << r + 1;
        for (const auto& v : gets[r].vars) EXPECT_TRUE(round.insert(v.oid).second) << v.oid << " twice";
    }
    EXPECT_EQ(round.size(), 40u);
    for (const auto& p : kPolled) EXPECT_EQ(round.count(OidOf(p)), 1u) << OidOf(p);
    EXPECT_EQ(gets[8].vars.at(0).oid, first[0]) << "the ninth request starts the walk again";
    // Requests leave about every 500 ms.
    const double span = gets[8].time - gets[0].time;
    EXPECT_GT(span, 3.5);
    EXPECT_LT(span, 8.0);
}

TEST_F(ScriptedPoll, SilentAgentMarksLostContactAtTheSeventhRequest) {
    agent_.Silence(true);
    run_.Target("127.0.0.1");
    // The flag just after each request has gone.
    std::vector<bool> lostAfter;
    for (std::size_t n = 1; n <= 10; ++n) {
        ASSERT_TRUE(WaitGets(n, 5000)) << n;
        zlh::WaitUntil([] { return false; }, 150);
        lostAfter.push_back((run_.ups()->nCommStatus & 1u) != 0);
    }
    const auto gets = Gets();
    const char* ports[] = {"161", "161", "161", "161", "161", "161", "161", "11161", "161", "11161"};
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(gets[i].local, std::string("127.0.0.1:") + ports[i]) << "request " << i + 1;
        EXPECT_EQ(gets[i].action, "silent");
    }
    // Bit 0 is set once the seventh request has gone.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_FALSE(lostAfter[i]) << "after request " << i + 1;
    for (std::size_t i = 6; i < 10; ++i) EXPECT_TRUE(lostAfter[i]) << "after request " << i + 1;
    // The walk restarts with every request once contact is lost.
    EXPECT_EQ(gets[6].vars.at(0).oid, UpsOid("4.3.0")) << "the seventh continues the walk";
    EXPECT_EQ(gets[7].vars.at(0).oid, ".1.3.6.1.4.1.99999.1.8.1.0");
    EXPECT_EQ(gets[8].vars.at(0).oid, ".1.3.6.1.4.1.99999.1.8.1.0");

    // An answer clears the flag.
    agent_.Silence(false);
    EXPECT_TRUE(zlh::WaitUntil([&] { return (run_.ups()->nCommStatus & 1u) == 0; }, 5000));
}

// An answer counts only from the port its request went to: an agent that
// answers from 11161 what was sent to 161 is not heard until the requests
// alternate to 11161, and is polled there from then on.
TEST_F(ScriptedPoll, AnAnswerFromAnotherPortCountsNot) {
    agent_.ReplyFrom("127.0.0.1:11161");
    run_.Target("127.0.0.1");
    ASSERT_TRUE(WaitGets(12, 15000));
    const auto gets = Gets();
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(gets[i].local, "127.0.0.1:161") << "request " << i + 1;
    for (std::size_t i = 7; i < gets.size(); ++i) EXPECT_EQ(gets[i].local, "127.0.0.1:11161") << "request " << i + 1;
    EXPECT_TRUE(zlh::WaitUntil([&] { return (run_.ups()->nCommStatus & 1u) == 0; }, 3000));
    EXPECT_TRUE(zlh::WaitUntil([&] { return run_.ups()->upsEstimatedChargeRemaining == 100; }, 8000))
        << "the answers from 11161 to 11161 are stored";
}

// Four one-byte datagrams to the poll socket must not starve the answers.
TEST_F(ScriptedPoll, JunkDatagramsDoNotStarveTheAnswers) {
    run_.Target("127.0.0.1");
    ASSERT_TRUE(WaitGets(2, 5000));
    const std::string peer = Gets().at(0).peer;  // the poll socket
    const int port = std::stoi(peer.substr(peer.find(':') + 1));
    ASSERT_TRUE(zlh::WaitUntil([&] { return run_.ups()->upsEstimatedChargeRemaining == 100; }, 8000));
    zlh::SnmpClient outsider;
    ASSERT_TRUE(outsider.ok());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(outsider.SendRaw("127.0.0.1:" + std::to_string(port), "x"));
    agent_.SetValue(UpsOid("2.4.0"), 'i', "61");
    bool lost = false;
    const int64_t end = zlh::MonotonicUs() + 12000 * 1000;
    while (zlh::MonotonicUs() < end) {
        lost = lost || (run_.ups()->nCommStatus & 1u) != 0;
        zlh::WaitUntil([] { return false; }, 100);
    }
    EXPECT_FALSE(lost) << "the answers behind the junk still counted";
    EXPECT_EQ(run_.ups()->upsEstimatedChargeRemaining, 61);
}

// A name the resolver does not know yet: the record shows the agent as not
// answering, and the name is tried again every 30 s.
TEST_F(ScriptedPoll, AHostNameThatDoesNotResolveIsTriedAgain) {
    const std::string hosts = zlh::ReadFile("/etc/hosts");
    run_.Target("ups-agent.test");
    const int64_t targeted = zlh::MonotonicUs();
    EXPECT_TRUE(zlh::WaitUntil([&] { return (run_.ups()->nCommStatus & 1u) != 0; }, 2000)) << "not answering";
    ASSERT_TRUE(zlh::WriteFile("/etc/hosts", hosts + "127.0.0.1 ups-agent.test\n", 0644));
    ASSERT_TRUE(WaitGets(1, 40000)) << "never tried again";
    const double afterS = (zlh::MonotonicUs() - targeted) / 1e6;
    EXPECT_GT(afterS, 25.0);
    EXPECT_LT(afterS, 36.0);
    EXPECT_TRUE(zlh::WaitUntil([&] { return (run_.ups()->nCommStatus & 1u) == 0; }, 5000));
    zlh::WriteFile("/etc/hosts", hosts, 0644);
}

// net-snmp's own complaints about a malformed message stay off standard
// error; the error log gets one line a minute.
TEST_F(ScriptedPoll, MalformedAnswersKeepTheLibraryQuiet) {
    run_.Target("127.0.0.1");
    ASSERT_TRUE(WaitGets(1, 5000));
    const std::string peer = Gets().at(0).peer;
    const std::string to = "127.0.0.1:" + peer.substr(peer.find(':') + 1);
    // A response whose value has a type no SNMP message has.
    const std::string badType("\x30\x1f\x02\x01\x00\x04\x06public\xa2\x12\x02\x01\x05\x02\x01\x00\x02\x01\x00"
                              "\x30\x07\x30\x05\x06\x01\x2b\x99\x00",
                              33);
    zlh::SnmpClient outsider;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(outsider.SendRaw(to, badType));
        ASSERT_TRUE(outsider.SendRaw("127.0.0.1:162", badType));
    }
    zlh::WaitUntil([] { return false; }, 1500);
    const std::string out = zlh::ReadFile(kOut);
    EXPECT_EQ(out.find("bad type"), std::string::npos) << out;
    EXPECT_EQ(out, "") << "nothing on standard output or error";
    EXPECT_EQ(zlh::CountLines(kErrorLog, "net-snmp"), 1) << zlh::ReadFile(kErrorLog);
    EXPECT_TRUE(zlh::ProcessAlive(run_.pid()));
}

TEST_F(ScriptedPoll, ForeignAndStaleAnswersAreIgnored) {
    struct Case {
        const char* what;
        bool foreign;
        const char* ids;
    };
    const Case cases[] = {{"from another address", true, "same"},
                          {"for a request long gone", false, "offset -40"},
                          {"for a request never sent", false, "fixed 999999"}};
    for (const auto& c : cases) {
        agent_.ClearRequests();
        agent_.SetValue(UpsOid("2.4.0"), 'i', "55");
        if (c.foreign) agent_.ReplyFrom("127.0.0.2:161");
        agent_.RequestIds(c.ids);
        run_.Target("");
        zlh::WaitUntil([] { return false; }, 600);
        run_.ups()->upsEstimatedChargeRemaining = -9;
        run_.ups()->nCommStatus = 0;
        run_.Target("127.0.0.1");
        ASSERT_TRUE(WaitGets(9, 10000)) << c.what;
        EXPECT_EQ(run_.ups()->upsEstimatedChargeRemaining, -9) << c.what << ": nothing stored";
        EXPECT_NE(run_.ups()->nCommStatus & 1u, 0u) << c.what << ": they are no answers";
        agent_.ReplyFrom("");
        agent_.RequestIds("same");
        run_.Target("");
        zlh::WaitUntil([] { return false; }, 600);
    }
    // The same agent answering properly is heard at once.
    run_.Target("127.0.0.1");
    EXPECT_TRUE(zlh::WaitUntil([&] { return run_.ups()->upsEstimatedChargeRemaining == 55; }, 10000));
}

TEST_F(ScriptedPoll, NewCommunitiesWaitForANewHostText) {
    agent_.Communities({"public", "other"}, {"private"});
    run_.Target("127.0.0.1", "public", "private");
    ASSERT_TRUE(WaitGets(2, 5000));
    // Only the communities change: the ones in use stay.
    CopyField(run_.ups()->szReadCommunity, "other");
    agent_.ClearRequests();
    ASSERT_TRUE(WaitGets(3, 5000));
    for (const auto& g : Gets()) EXPECT_EQ(g.community, "public");
    // A new host text (the same agent by name) takes them.
    run_.Target("localhost", "other", "private");
    zlh::WaitUntil([] { return false; }, 700);
    agent_.ClearRequests();
    ASSERT_TRUE(WaitGets(2, 5000));
    for (const auto& g : Gets()) EXPECT_EQ(g.community, "other");
    EXPECT_EQ(Gets().at(0).local, "127.0.0.1:161");
}

TEST_F(ScriptedPoll, NoSuchNameMarksOneObject) {
    const std::string hidden = UpsOid("2.4.0");  // upsEstimatedChargeRemaining, request 5
    agent_.Remove(hidden);
    run_.Target("127.0.0.1");
    ASSERT_TRUE(WaitGets(18, 20000));
    const auto gets = Gets();
    int asked = 0;
    for (const auto& g : gets)
        for (const auto& v : g.vars) asked += v.oid == hidden;
    EXPECT_EQ(asked, 1) << "asked once, then left out of the walk";
    // The rest of that request is asked again and stored.
    EXPECT_TRUE(zlh::WaitUntil([&] { return run_.ups()->upsBatteryVoltage != 0; }, 8000));
    EXPECT_EQ(run_.ups()->nCommStatus & 1u, 0u);
    // tooBig is no answer.
    agent_.Error(zlh::SNMP_TOO_BIG, 0);
    EXPECT_TRUE(zlh::WaitUntil([&] { return (run_.ups()->nCommStatus & 1u) != 0; }, 10000));
}

}  // namespace

namespace {

// The whole chain: the monitor starts the installed agentpoll, which watches
// the test agent once segment "3" names it, and hands its traps on.
TEST(AgentpollFromTheMonitor, StartedByTheMonitorItWatchesTheAgent) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_EQ(zlh::InstallStandIns(), 0);
    // The real program in place of the stand-in.
    ASSERT_TRUE(zlh::WriteFile("/etc/zoltplus/agentpoll", zlh::ReadFile(zlh::ProgramPath("agentpoll")), 0755));
    zlh::SnmpdAgent agent;
    ASSERT_EQ(agent.Start(), 0);
    zlh::ConfigFile config;
    CopyField(config->vekUpsComPort, "/tmp/no-ups");
    ASSERT_EQ(config.Write(), 0);
    zlh::StartOptions o;
    o.stdoutPath = "/tmp/monitor.out";
    ASSERT_EQ(zlh::RunCommand({zlh::MonitorBin()}, 5000, o), 0);
    ASSERT_TRUE(zlh::WaitUntil([] { return zlh::SegmentId('3') >= 0; }, 15000)) << zlh::ReadFile(kErrorLog);
    auto* ups = AttachSegment<UpsBuffer>('3');
    ASSERT_NE(ups, nullptr);
    ASSERT_TRUE(zlh::WaitUntil([&] { return ups->nAgentpollPid > 0; }, 5000));
    const pid_t pid = ups->nAgentpollPid;
    CopyField(ups->szReadCommunity, "public");
    CopyField(ups->szWriteCommunity, "private");
    CopyField(ups->szRemoteHost, "127.0.0.1");
    EXPECT_TRUE(zlh::WaitUntil([&] { return std::string(ups->upsIdentModel) == "TP-1500"; }, 15000));
    EXPECT_TRUE(zlh::WaitUntil([&] { return ups->upsEstimatedChargeRemaining == 100; }, 15000));
    // A trap reaches the trap log with the monitor listening on its port.
    ASSERT_EQ(zlh::SendTrap(zlh::UpsTrap(1)), 0);
    EXPECT_TRUE(zlh::WaitUntil([] { return zlh::ReadFile(kTrapLog).size() == 75; }, 5000));
    shmdt(ups);
    kill(pid, SIGTERM);
    EXPECT_TRUE(zlh::WaitUntil([&] { return !zlh::ProcessAlive(pid); }, 5000));
    EXPECT_EQ(zlh::SegmentId('3'), -1);
    zlh::Segment1 monitor;
    if (monitor.Attach() && monitor->nMonitorPid > 0) kill(monitor->nMonitorPid, SIGTERM);
}

}  // namespace
