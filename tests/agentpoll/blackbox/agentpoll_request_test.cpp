// The graphical manager's remote requests (301 to 421 on port 2559) carried
// out by agentpoll on the real snmpd with the pass_persist handler: every
// code is acknowledged once with 1001, and does what it says on the agent
// (its journal) and in segments "3" and "4".
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

#include "agentpoll_fixture.h"
#include "snmpagent.h"

using namespace zlap;
using zlh::AgentTable;
using zlh::UpsOid;
using zlh::VekOid;

namespace {

// One SET that the agent's journal must show. The result defaults to "DONE", so a table row names
// one only where the handler is expected to refuse, such as "not-writable" or "wrong-value".
struct Set {
    std::string oid;
    std::string value;
    std::string result = "DONE";  // as the agent's handler answered it
};

// One request and what must follow from it. A null prepare or check is skipped, and an empty
// journal is itself an expectation: the request must lead to no SET at all.
struct RequestCase {
    int code;
    // The number sent along with the code. For a setter it does not reach the agent:
    // MSG_SET_BATTERY_WARRANTY is sent with 55 while the buffer holds 3, and the SET must carry
    // "3". MSG_SWITCH_OUTLET is the one that takes its work from it.
    int value;
    std::function<void(UpsBuffer&, ShareHistory&, zlh::SnmpdAgent&)> prepare;
    std::vector<Set> journal;  // the SETs the agent must have applied, in order
    std::function<void(const UpsBuffer&, const ShareHistory&, zlh::SnmpdAgent&)> check;
};

// Takes the date and time in the order in which the agent's rows print them and reorders them for
// the struct, which stores seconds first and the day before the month. Entry(1, 3, 4, 2027, 5, 6,
// 7, 1, 1) is sent as "1, 03/04/2027, 05:06:07, 1, 1".
ScheduleEntry Entry(int kind, int month, int day, int year, int h, int m, int s, int weekday, int repeat) {
    return ScheduleEntry{kind, s, m, h, day, month, year, weekday, repeat};
}

// Fills the text with NUL bytes up to size: the 12 characters of "/dev/ttyUSB0" get 248 more to
// make 260. The text must not be longer than size, because the unsigned subtraction would wrap to
// a huge count.
std::string Padded(const std::string& text, std::size_t size) { return text + std::string(size - text.size(), '\0'); }

// Holds a listener on the manager's port, an agent and an agentpoll process that has polled the
// agent once and then been quietened. What the journal shows afterwards therefore comes from the
// requests a test sends.
class AgentpollRequests : public ::testing::Test {
protected:
    // The listener and the agent are up before agentpoll starts, so its first poll finds an agent.
    // A failed ASSERT here makes the framework skip the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(manager_.ok());
        ASSERT_EQ(agent_.Start(options_), 0) << zlh::ReadFile(agent_.logPath());
        ASSERT_EQ(run_.Start(), 0);
        run_.Target("127.0.0.1", "public", "private");
        // The manufacturer text comes from the agent, so seeing it in the shared buffer shows that
        // the target was taken over and that a poll has got through.
        ASSERT_TRUE(zlh::WaitUntil([&] { return std::string(run_.ups()->upsIdentManufacturer) == "Test Power Works"; },
                                   15000));
        // Polling stops with an empty host text; the target stays for the requests.
        CopyField(run_.ups()->szRemoteHost, "");
        // The condition is constantly false, so this is a plain pause of 1.2 seconds. It gives a
        // poll already under way time to end before a test changes the buffer.
        zlh::WaitUntil([] { return false; }, 1200);
        agent_.ClearJournal();
    }
    // Stops agentpoll before reading its error log, so the printed text includes what it wrote
    // while ending. The log is shown only for a failed test.
    void TearDown() override {
        run_.Stop();
        if (HasFailure()) std::fprintf(stderr, "%s\n", zlh::ReadFile(kErrorLog).c_str());
    }

    // Prepares the state, sends the code, waits for its acknowledgement and then compares the
    // journal and runs the check. A failed ASSERT leaves only this method, so a loop over cases
    // goes on with the next one; the trace tells which code failed.
    void Run(const RequestCase& c) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        if (c.prepare) c.prepare(*run_.ups(), *run_.history(), agent_);
        // Comes after prepare, so that nothing the preparation leaves in the journal is counted as
        // the work of the request.
        agent_.ClearJournal();
        ASSERT_EQ(zlh::SendIpcMessage(SNMP_MANAGER_PORT, c.code, c.value), 8);
        IpcMessage ack{};
        // The acknowledgement is the point of synchronisation. The journal and the segments are
        // read only after it, which relies on agentpoll sending it when the work is done. The 20
        // seconds leave room for requests that need many SNMP exchanges.
        ASSERT_TRUE(manager_.Next(20000, ack));
        EXPECT_EQ(ack.code, MSG_ACCESS_DONE);
        EXPECT_EQ(ack.value, 0);
        const std::vector<zlh::JournalEntry> j = agent_.Journal();
        // Must be an ASSERT: the loop below indexes the expected list by the position in the
        // journal, and a longer journal would read past its end.
        ASSERT_EQ(j.size(), c.journal.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            EXPECT_EQ(j[i].oid, c.journal[i].oid) << i;
            // The value is compared byte for byte, so spacing and padding count: "DELETE:1, 2" has
            // no blank after the colon, while "ADD: 1, ..." has one.
            EXPECT_EQ(j[i].value, c.journal[i].value) << i << " " << j[i].detail;
            EXPECT_EQ(j[i].result, c.journal[i].result) << i << " " << j[i].detail;
        }
        if (c.check) c.check(*run_.ups(), *run_.history(), agent_);
    }

    zlh::SnmpdOptions options_;
    PortListener manager_{MANAGER_GUI_PORT};
    zlh::SnmpdAgent agent_;
    AgentpollProcess run_;
};

// Short form that keeps the tables of expected SETs narrow.
std::string V(const char* rest) { return VekOid(rest); }

// Runs the whole table against one agentpoll and one agent, without a reset between cases. The
// order matters: several cases build on fields or agent rows that an earlier case left behind, so
// moving or removing one can change what its successors must send.
TEST_F(AgentpollRequests, EveryCodeIsCarriedOutAndAcknowledgedOnce) {
    using B = UpsBuffer;
    using H = ShareHistory;
    using A = zlh::SnmpdAgent;
    // Builds a prepare step that stores one number in the given buffer field. The field and the
    // number are captured by value because the step runs long after this call has returned.
    auto setInt = [](int32_t B::*field, int32_t v) {
        return [field, v](B& b, H&, A&) { b.*field = v; };
    };
    const std::vector<RequestCase> cases = {
        // Settings, notices, modem, voice, e-mail.
        {MSG_GET_SETTINGS_DATA, 0,
         [](B& b, H&, A&) {
             // Polling or an earlier request may already have filled these fields. Overwriting
             // them with other values first means that the 5, the 10 and the port name below can
             // only come from this read.
             b.vekCountdownSetting = 0;
             b.vekShutdownClientDelay = 0;
             CopyField(b.vekUpsComPort, "x");
         },
         {},
         [](const B& b, const H&, A&) {
             EXPECT_EQ(b.vekCountdownSetting, 5);
             EXPECT_EQ(b.vekShutdownClientDelay, 10);
             EXPECT_STREQ(b.vekUpsComPort, "/dev/ttyS0");
             EXPECT_STREQ(b.vekPlatForm, "UNIX");
         }},
        {MSG_SET_SETTINGS_DATA, 0,
         [](B& b, H&, A&) {
             // Only four fields change, yet eleven SETs are expected: the request writes its whole
             // group, and the others carry what the buffer already holds. The port name goes out
             // padded with NULs to 260 bytes, while the shutdown file goes as plain text.
             CopyField(b.vekUpsComPort, "/dev/ttyUSB0");
             b.vekCountdownSetting = 9;
             b.vekEnablePopUpMessage = 0;
             CopyField(b.vekShutdownFile, "/sbin/halt");
         },
         {{V("1.3.0"), Padded("/dev/ttyUSB0", 260)},
          {V("1.4.0"), "9"},
          {V("1.7.0"), "60"},
          {V("1.8.0"), "0"},
          {V("1.9.0"), "60"},
          {V("1.11.0"), "/sbin/halt"},
          {V("1.12.0"), "0"},
          {V("1.13.0"), "1"},
          {V("1.14.0"), "10"},
          {V("1.15.0"), "1"},
          {V("1.16.0"), "0"}},
         nullptr},
        {MSG_GET_MESSAGE_SETTINGS, 0, [](B& b, H&, A&) { CopyField(b.vekAlarmMessage, ""); }, {},
         [](const B& b, const H&, A&) {
             // The placeholders #HOST# and #TIME# must arrive as they are stored on the agent, not
             // filled in. The set that follows changes this one text and expects the other four
             // notices to go back unaltered.
             EXPECT_STREQ(b.vekAlarmMessage, "ALARM, HOST #HOST# will be down in #TIME# min!");
         }},
        {MSG_SET_MESSAGE_SETTINGS, 0, [](B& b, H&, A&) { CopyField(b.vekAlarmMessage, "ALARM now"); },
         {{V("2.6.0"), "Power failed, HOST #HOST# will be down in #TIME# min!"},
          {V("2.7.0"), "ALARM now"},
          {V("2.8.0"), "Power restored, HOST #HOST# is on commercial power."},
          {V("2.9.0"), "Battery low, HOST #HOST# is being shut down now!"},
          {V("2.10.0"), "HOST #HOST# is being shut down."}},
         nullptr},
        {MSG_GET_MODEM_SETTINGS, 0, [](B& b, H&, A&) { CopyField(b.vekModemComPort, ""); }, {},
         [](const B& b, const H&, A&) { EXPECT_STREQ(b.vekModemComPort, "/dev/modem"); }},
        {MSG_SET_MODEM_SETTINGS, 0,
         [](B& b, H&, A&) {
             // Two of the five modem texts are filled in. The three empty ones must be sent too,
             // as empty strings, so that clearing a text in the buffer also clears it on the
             // agent.
             CopyField(b.vekModemComPort, "/dev/ttyS3");
             CopyField(b.vekPowerFailureModem, "ATDT123");
         },
         {{V("2.1.0"), "/dev/ttyS3"}, {V("2.2.0"), "ATDT123"}, {V("2.3.0"), ""}, {V("2.4.0"), ""}, {V("2.5.0"), ""}},
         nullptr},
        {MSG_GET_VOICE_SETTINGS, 0, [](B& b, H&, A&) { CopyField(b.vekAlarmVoice, "x"); }, {},
         [](const B& b, const H&, A&) { EXPECT_STREQ(b.vekAlarmVoice, ""); }},
        {MSG_SET_VOICE_SETTINGS, 0, [](B& b, H&, A&) { CopyField(b.vekShutdownVoice, "bye"); },
         {{V("2.11.0"), ""}, {V("2.12.0"), ""}, {V("2.13.0"), ""}, {V("2.14.0"), ""}, {V("2.15.0"), "bye"}}, nullptr},
        {MSG_GET_EMAIL_SETTINGS, 0, setInt(&B::vekEnableEMail, 7), {},
         [](const B& b, const H&, A&) { EXPECT_EQ(b.vekEnableEMail, 0); }},
        {MSG_SET_EMAIL_SETTINGS, 0,
         [](B& b, H&, A&) {
             // The switch and the address change, and the two remaining texts are sent empty,
             // which makes four SETs in the order of their OIDs.
             b.vekEnableEMail = 1;
             CopyField(b.vekEMailAddress, "ops@example.com");
         },
         {{V("2.16.0"), "1"}, {V("2.17.0"), "ops@example.com"}, {V("2.18.0"), ""}, {V("2.19.0"), ""}}, nullptr},
        // UPS configuration, row by row.
        {MSG_GET_CONFIG_DATA, 0,
         [](B& b, H&, A&) {
             // Zeroes fields from both branches of the tree, so the check covers the standard UPS
             // values as well as the vek ones. Each set code after this case is expected to send
             // exactly one SET.
             b.upsConfigInputVoltage = 0;
             b.upsConfigOutputVA = 0;
             b.vekConfigBatteryWarranty = 0;
             b.upsConfigAutoStart = 0;
         },
         {},
         [](const B& b, const H&, A&) {
             EXPECT_EQ(b.upsConfigInputVoltage, 230);
             EXPECT_EQ(b.upsConfigOutputVA, 1500);
             EXPECT_EQ(b.vekConfigBatteryWarranty, 4);
             EXPECT_EQ(b.upsConfigAutoStart, 1);
         }},
        {MSG_SET_CONFIG_IN_VOLT, 0, setInt(&B::upsConfigInputVoltage, 240), {{UpsOid("9.1.0"), "240"}}, nullptr},
        {MSG_SET_CONFIG_OUT_VOLT, 0, setInt(&B::upsConfigOutputVoltage, 220), {{UpsOid("9.3.0"), "220"}}, nullptr},
        {MSG_SET_CONFIG_IN_FREQ, 0, setInt(&B::upsConfigInputFreq, 500), {{UpsOid("9.2.0"), "500"}}, nullptr},
        {MSG_SET_CONFIG_OUT_FREQ, 0, setInt(&B::upsConfigOutputFreq, 501), {{UpsOid("9.4.0"), "501"}}, nullptr},
        {MSG_SET_CONFIG_AUDIBLE, 0, setInt(&B::upsConfigAudibleStatus, 1), {{UpsOid("9.8.0"), "1"}}, nullptr},
        {MSG_SET_CONFIG_LOW_POINT, 0, setInt(&B::upsConfigLowVoltageTransferPoint, 180), {{UpsOid("9.9.0"), "180"}},
         nullptr},
        {MSG_SET_CONFIG_HIGH_POINT, 0, setInt(&B::upsConfigHighVoltageTransferPoint, 270),
         {{UpsOid("9.10.0"), "270"}}, nullptr},
        {MSG_SET_CONFIG_BATT_LOW_TIME, 0, setInt(&B::upsConfigLowBattTime, 5), {{UpsOid("9.7.0"), "5"}}, nullptr},
        {MSG_SET_CONFIG_BATT_REPLACE_DATE, 0, setInt(&B::upsConfigBattReplaceDate, 20270101),
         {{V("7.2.0"), "20270101"}}, nullptr},
        {MSG_SET_CONFIG_SENSITIVE, 0, setInt(&B::vekConfigSensitive, 2), {{V("9.3.0"), "2"}}, nullptr},
        {MSG_SET_SELF_SCHEDULE, 0, setInt(&B::vekConfigSelfSchedule, 1), {{V("9.5.0"), "1"}}, nullptr},
        {MSG_SET_SILENCE_ALARM, 0, setInt(&B::vekConfigSilenceAlarm, 1), {{V("9.6.0"), "1"}}, nullptr},
        {MSG_SET_CONTROL_AUTO_START, 0, setInt(&B::upsConfigAutoStart, 2), {{UpsOid("8.5.0"), "2"}}, nullptr},
        {MSG_SET_BATTERY_WARRANTY, 55, setInt(&B::vekConfigBatteryWarranty, 3), {{V("9.8.0"), "3"}}, nullptr},
        {MSG_SET_ENABLE_BATTERY_WARRANTY_MSG, 55, setInt(&B::vekSetEnableBatteryWarrantyMsg, 1), {{V("9.7.0"), "1"}},
         nullptr},
        // Tables: read by walking the column, replaced by table commands.
        {MSG_GET_SCHEDULE_TEST, 0,
         [](B& b, H&, A& a) {
             // The rows are put on the agent and the count in the buffer is zeroed, so a count of
             // 2 afterwards must come from the walk. The next case relies on these two rows still
             // being there.
             a.SetRows(AgentTable::TestSchedule, {"1, 01/02/2027, 03:04:05, 2, 1", "2, 12/31/2027, 23:59:00, 6, 3"});
             b.nScheduleTestCount = 0;
         },
         {},
         [](const B& b, const H&, A&) {
             // An ASSERT, since the entries below mean nothing if the rows were not read. It
             // leaves only this lambda, and the later cases still run.
             ASSERT_EQ(b.nScheduleTestCount, 2);
             // The rows put the month first: "01/02/2027, 03:04:05" has to give day 2 and second
             // 5. The differing numbers would expose a mix-up of fields.
             EXPECT_EQ(b.ScheduleTestTable[0].nDay, 2);
             EXPECT_EQ(b.ScheduleTestTable[0].nSec, 5);
             EXPECT_EQ(b.ScheduleTestTable[1].nYear, 2027);
             EXPECT_EQ(b.ScheduleTestTable[1].nRepeat, 3);
         }},
        {MSG_ADD_SCHEDULE_TEST, 0,
         [](B& b, H&, A&) {
             // Replaces the two rows of the previous case with three. The old ones must go in a
             // single command with a range, "DELETE:1, 2", followed by one ADD per entry in table
             // order.
             b.nScheduleTestCount = 3;
             b.ScheduleTestTable[0] = Entry(1, 3, 4, 2027, 5, 6, 7, 1, 1);
             b.ScheduleTestTable[1] = Entry(2, 4, 5, 2027, 6, 7, 8, 2, 2);
             b.ScheduleTestTable[2] = Entry(3, 5, 6, 2027, 7, 8, 9, 3, 4);
         },
         {{V("4.2.0"), "DELETE:1, 2"},
          {V("4.2.0"), "ADD: 1, 03/04/2027, 05:06:07, 1, 1"},
          {V("4.2.0"), "ADD: 2, 04/05/2027, 06:07:08, 2, 2"},
          {V("4.2.0"), "ADD: 3, 05/06/2027, 07:08:09, 3, 4"}},
         [](const B&, const H&, A& a) {
             // Looks at the table the agent ends up with, which also shows that its handler
             // understood the commands and not only that they were sent.
             EXPECT_EQ(a.Rows(AgentTable::TestSchedule),
                       (std::vector<std::string>{"1, 03/04/2027, 05:06:07, 1, 1", "2, 04/05/2027, 06:07:08, 2, 2",
                                                 "3, 05/06/2027, 07:08:09, 3, 4"}));
         }},
        // The off/on schedule is read even without a platform text.
        {MSG_GET_SCHEDULE_ONOFF, 0,
         [](B& b, H&, A& a) {
             // The platform text is emptied here, under which a read of the test schedule would be
             // left undone. This read must still fetch its row.
             a.SetRows(AgentTable::OnOffSchedule, {"1, 06/07/2027, 08:09:10, 4, 2"});
             CopyField(b.vekPlatForm, "");
         },
         {},
         [](const B& b, const H&, A&) {
             ASSERT_EQ(b.nScheduleOnOffCount, 1);
             EXPECT_EQ(b.ScheduleOnOffTable[0].nMonth, 6);
         }},
        {MSG_ADD_SCHEDULE_ONOFF, 0,
         [](B& b, H&, A& a) {
             // Puts back the platform text that the previous case removed, and empties the agent's
             // table. With no old rows there is nothing to delete, so a single ADD is expected.
             CopyField(b.vekPlatForm, "UNIX");
             a.SetRows(AgentTable::OnOffSchedule, {});
             b.nScheduleOnOffCount = 1;
             // All zeros in the time test the padding: midnight has to be sent as "00:00:00" and
             // the date as "01/01/2028".
             b.ScheduleOnOffTable[0] = Entry(2, 1, 1, 2028, 0, 0, 0, 6, 3);
         },
         {{V("5.2.0"), "ADD: 2, 01/01/2028, 00:00:00, 6, 3"}}, nullptr},
        {MSG_GET_AUTHORIZED_MANAGER, 0,
         [](B& b, H&, A& a) {
             a.SetRows(AgentTable::Managers, {"10.0.0.1, public, 2", "10.0.0.2, private, 3"});
             // The 9 is a marker that the agent's row does not contain. Finding 3 there afterwards
             // proves that the second row was written too.
             b.ManagerTable[1].nAccess = 9;
         },
         {},
         [](const B& b, const H&, A&) {
             ASSERT_EQ(b.nManagerCount, 2);
             EXPECT_STREQ(b.ManagerTable[0].szIp, "10.0.0.1");
             EXPECT_STREQ(b.ManagerTable[0].szCommunity, "public");
             EXPECT_EQ(b.ManagerTable[0].nAccess, 2);
             EXPECT_EQ(b.ManagerTable[1].nAccess, 3);
         }},
        // Every step goes with the write community: this agent does not let
        // the read community write, and still applies the final "DELETE:1, 1".
        {MSG_ADD_AUTHORIZED_MANAGER, 0,
         [](B& b, H&, A& a) {
             // Three old rows make the whole sequence visible. Row 1 becomes a temporary
             // read/write entry for the read community, rows 2 to 3 are deleted, the new manager
             // is added behind it, and finally row 1 is removed.
             a.SetRows(AgentTable::Managers, {"10.0.0.1, public, 2", "10.0.0.2, x, 1", "10.0.0.3, y, 1"});
             b.nManagerCount = 1;
             CopyField(b.ManagerTable[0].szIp, "192.0.2.1");
             CopyField(b.ManagerTable[0].szCommunity, "ops");
             b.ManagerTable[0].nAccess = 3;
         },
         {{V("6.2.0"), "REPLACE: 1, 0.0.0.0, public, 3"},
          {V("6.2.0"), "DELETE:2, 3"},
          {V("6.2.0"), "ADD: 192.0.2.1, ops, 3"},
          {V("6.2.0"), "DELETE:1, 1"}},
         [](const B&, const H&, A& a) {
             // Only the new manager may remain. A temporary row left behind would show up here as
             // a first entry.
             EXPECT_EQ(a.Rows(AgentTable::Managers), (std::vector<std::string>{"192.0.2.1, ops, 3"}));
         }},
        {MSG_GET_TRAP_RECEIVER, 0,
         [](B&, H&, A& a) { a.SetRows(AgentTable::TrapReceivers, {"10.1.1.1, traps"}); }, {},
         [](const B& b, const H&, A&) {
             ASSERT_EQ(b.nTrapReceiverCount, 1);
             EXPECT_STREQ(b.TrapReceiverTable[0].szIp, "10.1.1.1");
             EXPECT_STREQ(b.TrapReceiverTable[0].szCommunity, "traps");
         }},
        {MSG_ADD_TRAP_RECEIVER, 0,
         [](B& b, H&, A& a) {
             // One old row and two new ones: the range shrinks to "DELETE:1, 1", and the ADD
             // commands follow in the order of the buffer.
             a.SetRows(AgentTable::TrapReceivers, {"10.1.1.1, traps"});
             b.nTrapReceiverCount = 2;
             CopyField(b.TrapReceiverTable[0].szIp, "10.2.2.2");
             CopyField(b.TrapReceiverTable[0].szCommunity, "t2");
             CopyField(b.TrapReceiverTable[1].szIp, "10.3.3.3");
             CopyField(b.TrapReceiverTable[1].szCommunity, "t3");
         },
         {{V("6.5.0"), "DELETE:1, 1"}, {V("6.5.0"), "ADD: 10.2.2.2, t2"}, {V("6.5.0"), "ADD: 10.3.3.3, t3"}},
         [](const B&, const H&, A& a) {
             EXPECT_EQ(a.Rows(AgentTable::TrapReceivers), (std::vector<std::string>{"10.2.2.2, t2", "10.3.3.3, t3"}));
         }},
        {MSG_GET_DEPENDENT_AGENT, 0,
         [](B&, H&, A& a) { a.SetRows(AgentTable::DependentAgents, {"10.4.4.4, dep"}); }, {},
         [](const B& b, const H&, A&) {
             ASSERT_EQ(b.nDependentAgentCount, 1);
             EXPECT_STREQ(b.DependentAgentTable[0].szCommunity, "dep");
         }},
        {MSG_ADD_DEPENDENT_AGENT, 0,
         [](B& b, H&, A& a) {
             // An empty table on the agent again means that no DELETE goes ahead of the ADD.
             a.SetRows(AgentTable::DependentAgents, {});
             b.nDependentAgentCount = 1;
             CopyField(b.DependentAgentTable[0].szIp, "10.5.5.5");
             CopyField(b.DependentAgentTable[0].szCommunity, "d5");
         },
         {{V("6.8.0"), "ADD: 10.5.5.5, d5"}}, nullptr},
        // A text that would split the command is refused before anything is sent.
        {MSG_ADD_DEPENDENT_AGENT, 0,
         [](B& b, H&, A& a) {
             // The row is planted to show that refusing comes before deleting. If the texts were
             // checked only when the ADD is built, the old row would already be gone.
             a.SetRows(AgentTable::DependentAgents, {"10.5.5.5, d5"});
             b.nDependentAgentCount = 1;
             // Fields are separated by commas, so this community would bring its own ones into the
             // command. The address still holds what the previous case stored, which leaves the
             // community as the reason for the refusal.
             CopyField(b.DependentAgentTable[0].szCommunity, "d5, ADD: 6.6.6.6");
         },
         {},
         [](const B&, const H&, A& a) {
             EXPECT_EQ(a.Rows(AgentTable::DependentAgents), (std::vector<std::string>{"10.5.5.5, d5"}));
         }},
        // Identification, test, shutdown, countdown, platform.
        {MSG_GET_IDENTIFY_DATA, 0, [](B& b, H&, A&) { CopyField(b.upsIdentName, ""); }, {},
         [](const B& b, const H&, A&) {
             // The name was cleared before the request, so it shows a fresh read.
             EXPECT_STREQ(b.upsIdentName, "Rack UPS");
             EXPECT_STREQ(b.upsIdentAttachedDevices, "Servers");
         }},
        {MSG_SET_IDENTIFY_DATA, 0,
         [](B& b, H&, A&) {
             // Both texts go in one request, the name first. The new values stay on the agent for
             // the rest of the table.
             CopyField(b.upsIdentName, "Rack 9");
             CopyField(b.upsIdentAttachedDevices, "NAS");
         },
         {{UpsOid("1.5.0"), "Rack 9"}, {UpsOid("1.6.0"), "NAS"}}, nullptr},
        {MSG_TEST_NOW, 0, setInt(&B::upsTestId, 3), {{UpsOid("7.1.0"), UpsOid("7.7.3")}}, nullptr},
        {MSG_SHUTDOWN_NOW, 0,
         [](B& b, H&, A&) {
             // The type must be sent before the delay. The next case depends on that order, as it
             // makes the first of the two fail.
             b.upsShutdownType = 2;
             b.upsShutdownAfterDelay = 30;
         },
         {{UpsOid("8.1.0"), "2"}, {UpsOid("8.2.0"), "30"}}, nullptr},
        // When the first SET fails, no second one goes.
        {MSG_SHUTDOWN_NOW, 0,
         [](B& b, H&, A& a) {
             // The type is still 2 from the previous case. The refused SET appears in the journal
             // with its result, and the delay of 40 must not follow. The check makes the object
             // writable again for whatever comes later.
             a.SetWritable(UpsOid("8.1.0"), false);
             b.upsShutdownAfterDelay = 40;
         },
         {{UpsOid("8.1.0"), "2", "not-writable"}},
         [](const B&, const H&, A& a) { a.SetWritable(UpsOid("8.1.0"), true); }},
        {MSG_PAUSE_COUNTDOWN, 0, setInt(&B::vekPauseCountdown, 1), {{V("1.6.0"), "1"}}, nullptr},
        {MSG_GET_PLATFORM, 0, [](B& b, H&, A&) { CopyField(b.vekPlatForm, ""); }, {},
         [](const B& b, const H&, A&) { EXPECT_STREQ(b.vekPlatForm, "UNIX"); }},
        {MSG_GET_HISTORY_DATA, 0,
         [](B& b, H&, A&) {
             // Zero differs from both values expected below, so the interval of 1 and the event
             // file length of 32000 must have been read.
             b.vekDataRecordInterval = 0;
             b.vekMaxEventFileLength = 0;
         },
         {},
         [](const B& b, const H&, A&) {
             EXPECT_EQ(b.vekDataRecordInterval, 1);
             EXPECT_EQ(b.vekMaxDataFileLength, 32000);
             EXPECT_EQ(b.vekMaxEventFileLength, 32000);
         }},
        {MSG_SET_HISTORY_DATA, 0,
         [](B& b, H&, A&) {
             // The SETs follow in the order interval, data length, event length, which is not the
             // order of their OIDs: 3.1.0 comes last.
             b.vekDataRecordInterval = 5;
             b.vekMaxDataFileLength = 64000;
             b.vekMaxEventFileLength = 16000;
         },
         {{V("3.4.0"), "5"}, {V("3.5.0"), "64000"}, {V("3.1.0"), "16000"}}, nullptr},
        // Logs: records, counts, purge.
        {MSG_GET_DATA_LOG_DATA, 0, [](B&, H& h, A&) { h.nIndex = 1; }, {},
         [](const B&, const H& h, A&) {
             // The index counts from zero, so 1 asks for the second record. The result is the
             // length of the text: 19 characters of date and time plus 22 for the six values with
             // their blanks make 41.
             EXPECT_STREQ(h.szData, "12/18/2026 08:02:00 231 230 600 24 100 31");
             EXPECT_EQ(h.nResult, 41);
         }},
        {MSG_GET_EVENT_LOG_DATA, 0, [](B&, H& h, A&) { h.nIndex = 0; }, {},
         [](const B&, const H& h, A&) {
             // This text is 41 characters long as well: 19 for date and time, one blank and 21 for
             // the message.
             EXPECT_STREQ(h.szData, "12/18/2026 08:00:00 Monitor program start");
             EXPECT_EQ(h.nResult, 41);
         }},
        {MSG_GET_EVENT_LOG_DATA, 0, [](B&, H& h, A&) { h.nIndex = 3; }, {},
         [](const B&, const H& h, A&) {
             // The event log holds three records with the indexes 0 to 2, so 3 is the first one
             // past the end and must be reported as -1.
             EXPECT_EQ(h.nResult, -1) << "no fourth record";
         }},
        {MSG_GET_DATA_LOG_RECORDS, 0, [](B&, H& h, A&) { h.nResult = 0; }, {},
         [](const B&, const H& h, A&) { EXPECT_EQ(h.nResult, 2); }},
        {MSG_GET_EVENT_LOG_RECORDS, 0, [](B&, H& h, A&) { h.nResult = 0; }, {},
         [](const B&, const H& h, A&) { EXPECT_EQ(h.nResult, 3); }},
        {MSG_PURGE_LOG, 0, [](B&, H& h, A&) { CopyField(h.szCommand, "PURGE, DATA, ALL"); },
         {{V("3.8.0"), "PURGE, DATA, ALL"}},
         [](const B&, const H& h, A& a) {
             // A purge the agent accepts gives 1, and one it answers with "wrong-value", as in the
             // next case, gives -1. The event log must keep its three records, since the command
             // names only the data log.
             EXPECT_EQ(h.nResult, 1);
             EXPECT_TRUE(a.Rows(AgentTable::DataLog).empty());
             EXPECT_EQ(a.Rows(AgentTable::EventLog).size(), 3u);
         }},
        {MSG_PURGE_LOG, 0, [](B&, H& h, A&) { CopyField(h.szCommand, "PURGE, EVERYTHING"); },
         {{V("3.8.0"), "PURGE, EVERYTHING", "wrong-value"}},
         [](const B&, const H& h, A&) { EXPECT_EQ(h.nResult, -1); }},
        // Outlet groups.
        {MSG_GET_OUTLET_DATA, 0,
         [](B& b, H&, A&) {
             b.nOutletCount = 0;
             CopyField(b.OutletTable[1].szName, "");
         },
         {},
         [](const B& b, const H&, A&) {
             // The count does not include entry 0, "Main": with a count of 3 the groups are
             // entries 1 to 3. Entry 4 lies beyond them and must read as off.
             EXPECT_EQ(b.nOutletCount, 3);
             EXPECT_STREQ(b.OutletTable[0].szName, "Main");
             EXPECT_STREQ(b.OutletTable[1].szName, "Group 1");
             EXPECT_EQ(b.OutletTable[3].nOnOff, 1);
             EXPECT_EQ(b.OutletTable[4].nOnOff, 0);
         }},
        {MSG_SET_OUTLET_DATA, 0, [](B&, H& h, A&) { CopyField(h.szData, "1[0,,5,,Disks]"); },
         {{V("9.2.0"), "1[0,,5,,Disks]"}},
         [](const B&, const H&, A& a) {
             // Fields left empty in the command are left as they were. The agent shows its zeros
             // in the second and fourth place next to the new 5 and the new name.
             EXPECT_NE(a.GetText(V("9.2.0")).find("1[0,0,5,0,Disks]"), std::string::npos) << a.GetText(V("9.2.0"));
         }},
        {MSG_SWITCH_OUTLET, 0x00010003, nullptr, {{V("9.2.0"), "3[1,,,,]"}}, nullptr},
        {MSG_SWITCH_OUTLET, 0x00000002, nullptr, {{V("9.2.0"), "2[0,,,,]"}},
         [](const B&, const H&, A& a) {
             // The upper half of the message value is the state and the lower half the group:
             // 0x00010003 gives "3[1,,,,]" and 0x00000002 gives "2[0,,,,]". The name must survive
             // the switching because its field is sent empty. Group 9 in the next case leads to no
             // SET but is acknowledged all the same.
             EXPECT_NE(a.GetText(V("9.2.0")).find("2[0,0,0,0,Group 2]"), std::string::npos);
         }},
        {MSG_SWITCH_OUTLET, 0x00010009, nullptr, {}, nullptr},
        // Codes without a request.
        {350, 0, nullptr, {}, nullptr},
        {999, 0, nullptr, {}, nullptr},
    };
    for (const auto& c : cases) Run(c);
    IpcMessage extra{};
    // Run takes one acknowledgement per case. Had a request been acknowledged twice, the surplus
    // would have been taken for that of the next case and one would be left over here at the end.
    EXPECT_FALSE(manager_.Next(500, extra)) << "one acknowledgement per request";
}

// Counterpart to the off/on schedule, which is read without a platform text. Here the request must
// do nothing but acknowledge.
TEST_F(AgentpollRequests, TestScheduleReadNeedsThePlatformText) {
    agent_.SetRows(AgentTable::TestSchedule, {"1, 01/02/2027, 03:04:05, 2, 1"});
    // The agent has one row, so a count that stays at 5 shows that the table was not touched.
    run_.ups()->nScheduleTestCount = 5;
    CopyField(run_.ups()->vekPlatForm, "");
    // The polls of SetUp have left accesses in the record, which would spoil the check for an
    // empty one.
    agent_.ClearAccesses();
    Run({MSG_GET_SCHEDULE_TEST, 0, nullptr, {}, nullptr});
    EXPECT_EQ(run_.ups()->nScheduleTestCount, 5) << "unchanged";
    // The journal lists only SETs, so the record of accesses is needed to show that no read went
    // out either.
    EXPECT_TRUE(agent_.Accesses().empty()) << "no SNMP request";
}

TEST_F(AgentpollRequests, CountThatCannotBeReadEmptiesTheTable) {
    // Hiding the count makes the agent unable to answer the first thing a table read needs. The
    // old count of 4 must then become 0, so that stale rows are not shown as the agent's.
    agent_.Hide(V("6.4.0"));
    run_.ups()->nTrapReceiverCount = 4;
    Run({MSG_GET_TRAP_RECEIVER, 0, nullptr, {}, nullptr});
    EXPECT_EQ(run_.ups()->nTrapReceiverCount, 0);
}

// Rows the agent holds that do not parse as schedule entries are neither
// stored nor counted, so a later replace cannot send them back as zeros.
TEST_F(AgentpollRequests, ScheduleRowsThatDoNotParseAreLeftOut) {
    // Both schedules go through the same steps, with the table, the rows and the count picked by
    // code. The count is a reference into the shared buffer and thus sees what agentpoll writes.
    for (const int code : {MSG_GET_SCHEDULE_TEST, MSG_GET_SCHEDULE_ONOFF}) {
        SCOPED_TRACE(code);
        const AgentTable table = code == MSG_GET_SCHEDULE_TEST ? AgentTable::TestSchedule : AgentTable::OnOffSchedule;
        // The two bad rows stand between the good ones. The second good row must therefore move up
        // to entry 1 instead of leaving a gap.
        agent_.SetRows(table, {"1, 01/02/2027, 03:04:05, 2, 1", "garbage", "", "2, 12/31/2027, 23:59:00, 6, 3"});
        UpsBuffer& b = *run_.ups();
        ScheduleEntry* rows = code == MSG_GET_SCHEDULE_TEST ? b.ScheduleTestTable : b.ScheduleOnOffTable;
        int32_t& count = code == MSG_GET_SCHEDULE_TEST ? b.nScheduleTestCount : b.nScheduleOnOffCount;
        count = 0;
        // Fills the first four entries with a byte pattern that no parsed row produces. An entry
        // left alone then reads 0x7F7F7F7F in its numbers, whereas zeros could be mistaken for a
        // stored row.
        std::memset(rows, 0x7F, sizeof(ScheduleEntry) * 4);
        Run({code, 0, nullptr, {}, nullptr});
        ASSERT_EQ(count, 2);
        EXPECT_EQ(rows[0].nMonth, 1);
        EXPECT_EQ(rows[0].nSec, 5);
        // Month 12 belongs to the fourth row on the agent and proves that the garbage and the
        // empty row took no place.
        EXPECT_EQ(rows[1].nMonth, 12);
        EXPECT_EQ(rows[1].nRepeat, 3);
        EXPECT_EQ(rows[2].nKind, 0x7F7F7F7F) << "nothing stored past the rows that parsed";
    }
}

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class AgentpollManagerReplace : public AgentpollRequests {};

// Replacing the list must not cut off the access it needs midway. The temporary row stays first
// until both managers are added, and only then is it deleted.
TEST_F(AgentpollManagerReplace, KeepsTheManagerAbleToWrite) {
    auto prepare = [](UpsBuffer& b, ShareHistory&, zlh::SnmpdAgent&) {
        b.nManagerCount = 2;
        CopyField(b.ManagerTable[0].szIp, "192.0.2.1");
        CopyField(b.ManagerTable[0].szCommunity, "ops");
        b.ManagerTable[0].nAccess = 3;
        CopyField(b.ManagerTable[1].szIp, "192.0.2.2");
        CopyField(b.ManagerTable[1].szCommunity, "view");
        b.ManagerTable[1].nAccess = 1;
    };
    // With a single old row, which the REPLACE overwrites, there are no rows from 2 on. The
    // sequence thus has no DELETE between the REPLACE and the first ADD.
    agent_.SetRows(AgentTable::Managers, {"10.0.0.1, public, 2"});
    Run({MSG_ADD_AUTHORIZED_MANAGER, 0, prepare,
         {{V("6.2.0"), "REPLACE: 1, 0.0.0.0, public, 3"},
          {V("6.2.0"), "ADD: 192.0.2.1, ops, 3"},
          {V("6.2.0"), "ADD: 192.0.2.2, view, 1"},
          {V("6.2.0"), "DELETE:1, 1"}},
         [](const UpsBuffer&, const ShareHistory&, zlh::SnmpdAgent& a) {
             EXPECT_EQ(a.Rows(AgentTable::Managers),
                       (std::vector<std::string>{"192.0.2.1, ops, 3", "192.0.2.2, view, 1"}));
         }});
}

// The last step undoes the read/write row for the read community from any
// address: when the agent refuses it, that is logged.
TEST_F(AgentpollManagerReplace, AFailedLastStepIsLogged) {
    agent_.SetRows(AgentTable::Managers, {"10.0.0.1, public, 2"});
    // Makes the agent refuse exactly this one command, so the steps before it still succeed.
    ASSERT_EQ(agent_.Refuse(V("6.2.0"), "DELETE:1, 1"), 0);
    auto prepare = [](UpsBuffer& b, ShareHistory&, zlh::SnmpdAgent&) {
        b.nManagerCount = 1;
        CopyField(b.ManagerTable[0].szIp, "192.0.2.1");
        CopyField(b.ManagerTable[0].szCommunity, "ops");
        b.ManagerTable[0].nAccess = 3;
    };
    // The refused DELETE is in the journal with its result. Run also expects the usual
    // acknowledgement with the value 0, so the log is where this failure shows.
    Run({MSG_ADD_AUTHORIZED_MANAGER, 0, prepare,
         {{V("6.2.0"), "REPLACE: 1, 0.0.0.0, public, 3"},
          {V("6.2.0"), "ADD: 192.0.2.1, ops, 3"},
          {V("6.2.0"), "DELETE:1, 1", "wrong-value"}},
         nullptr});
    // Polls the log for up to three seconds, as the line need not be in the file yet when the
    // acknowledgement arrives. Exactly one line may name the command.
    EXPECT_TRUE(zlh::WaitUntil([] { return zlh::CountLines(kErrorLog, "DELETE:1, 1") == 1; }, 3000))
        << zlh::ReadFile(kErrorLog);
}

// Every GET of the dispatcher goes with the read community, every SET with
// the write community. The agent lets the write community read, so only its
// record of each request's community tells them apart.
TEST(AgentpollDispatcherCommunities, ReadsGoWithTheReadCommunityWritesWithTheWrite) {
    PortListener manager(MANAGER_GUI_PORT);
    ASSERT_TRUE(manager.ok());
    zlh::ScriptAgent agent;
    zlh::ScriptAgentOptions o;
    // The two names differ from each other and from those in the other tests, so each request can
    // be assigned to one of the two communities.
    o.readCommunities = {"readme"};
    o.writeCommunities = {"writeme"};
    ASSERT_EQ(agent.Start(o), 0);
    ASSERT_TRUE(agent.SetValues(zlh::DefaultAgentObjects()));
    AgentpollProcess run;
    ASSERT_EQ(run.Start(), 0);
    run.Target("127.0.0.1", "readme", "writeme");
    ASSERT_TRUE(zlh::WaitUntil([&] { return std::string(run.ups()->upsIdentManufacturer) == "Test Power Works"; },
                               15000));
    // Ends the polling as the fixture does. Its GETs would otherwise be counted as reads of the
    // codes below, and a code that only writes would fail.
    CopyField(run.ups()->szRemoteHost, "");
    zlh::WaitUntil([] { return false; }, 1200);
    UpsBuffer& b = *run.ups();
    CopyField(b.vekPlatForm, "UNIX");
    b.nScheduleTestCount = 1;
    b.ScheduleTestTable[0] = Entry(1, 3, 4, 2027, 5, 6, 7, 1, 1);
    b.nScheduleOnOffCount = 1;
    b.ScheduleOnOffTable[0] = Entry(2, 4, 5, 2027, 6, 7, 8, 2, 2);
    b.nManagerCount = 1;
    CopyField(b.ManagerTable[0].szIp, "192.0.2.1");
    CopyField(b.ManagerTable[0].szCommunity, "ops");
    b.ManagerTable[0].nAccess = 3;
    b.upsTestId = 3;
    CopyField(run.history()->szCommand, "PURGE, DATA, ALL");
    CopyField(run.history()->szData, "1[0,,5,,Disks]");

    // What kinds of request a code must cause. Both flags are exact: a false one means that no
    // request of that kind may be seen.
    struct Code {
        int code;
        bool reads;   // at least one GET or GET-NEXT
        bool writes;  // at least one SET
    };
    // The plain setters must write without reading. The ADD codes do both, because they have to
    // learn how many rows the agent holds before they can name the range to delete.
    const Code codes[] = {
        {MSG_GET_SETTINGS_DATA, true, false},         {MSG_SET_SETTINGS_DATA, false, true},
        {MSG_GET_MESSAGE_SETTINGS, true, false},      {MSG_SET_MESSAGE_SETTINGS, false, true},
        {MSG_GET_MODEM_SETTINGS, true, false},        {MSG_SET_MODEM_SETTINGS, false, true},
        {MSG_GET_VOICE_SETTINGS, true, false},        {MSG_SET_VOICE_SETTINGS, false, true},
        {MSG_GET_EMAIL_SETTINGS, true, false},        {MSG_SET_EMAIL_SETTINGS, false, true},
        {MSG_GET_CONFIG_DATA, true, false},           {MSG_SET_CONFIG_IN_VOLT, false, true},
        {MSG_SET_CONFIG_OUT_VOLT, false, true},       {MSG_SET_CONFIG_IN_FREQ, false, true},
        {MSG_SET_CONFIG_OUT_FREQ, false, true},       {MSG_SET_CONFIG_AUDIBLE, false, true},
        {MSG_SET_CONFIG_LOW_POINT, false, true},      {MSG_SET_CONFIG_HIGH_POINT, false, true},
        {MSG_SET_CONFIG_BATT_LOW_TIME, false, true},  {MSG_SET_CONFIG_BATT_REPLACE_DATE, false, true},
        {MSG_SET_CONFIG_SENSITIVE, false, true},      {MSG_SET_SELF_SCHEDULE, false, true},
        {MSG_SET_SILENCE_ALARM, false, true},         {MSG_SET_CONTROL_AUTO_START, false, true},
        {MSG_SET_BATTERY_WARRANTY, false, true},      {MSG_SET_ENABLE_BATTERY_WARRANTY_MSG, false, true},
        {MSG_GET_SCHEDULE_TEST, true, false},         {MSG_ADD_SCHEDULE_TEST, true, true},
        {MSG_GET_SCHEDULE_ONOFF, true, false},        {MSG_ADD_SCHEDULE_ONOFF, true, true},
        {MSG_GET_AUTHORIZED_MANAGER, true, false},    {MSG_ADD_AUTHORIZED_MANAGER, true, true},
        {MSG_GET_TRAP_RECEIVER, true, false},         {MSG_ADD_TRAP_RECEIVER, true, true},
        {MSG_GET_DEPENDENT_AGENT, true, false},       {MSG_ADD_DEPENDENT_AGENT, true, true},
        {MSG_GET_IDENTIFY_DATA, true, false},         {MSG_SET_IDENTIFY_DATA, false, true},
        {MSG_TEST_NOW, false, true},                  {MSG_SHUTDOWN_NOW, false, true},
        {MSG_PAUSE_COUNTDOWN, false, true},           {MSG_GET_PLATFORM, true, false},
        {MSG_GET_HISTORY_DATA, true, false},          {MSG_SET_HISTORY_DATA, false, true},
        {MSG_PURGE_LOG, false, true},                 {MSG_GET_DATA_LOG_DATA, true, false},
        {MSG_GET_EVENT_LOG_DATA, true, false},        {MSG_GET_DATA_LOG_RECORDS, true, false},
        {MSG_GET_EVENT_LOG_RECORDS, true, false},     {MSG_GET_OUTLET_DATA, true, false},
        {MSG_SET_OUTLET_DATA, false, true},           {MSG_SWITCH_OUTLET, false, true},
    };
    for (const Code& c : codes) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        // The manager's table replaces may shrink the record's tables: set again.
        b.nScheduleTestCount = 1;
        b.nScheduleOnOffCount = 1;
        b.nManagerCount = 1;
        b.nTrapReceiverCount = 1;
        CopyField(b.TrapReceiverTable[0].szIp, "10.2.2.2");
        CopyField(b.TrapReceiverTable[0].szCommunity, "t2");
        b.nDependentAgentCount = 1;
        CopyField(b.DependentAgentTable[0].szIp, "10.5.5.5");
        CopyField(b.DependentAgentTable[0].szCommunity, "d5");
        // Without this text MSG_GET_SCHEDULE_TEST sends no request, and the read expected of it
        // would be missing.
        CopyField(b.vekPlatForm, "UNIX");
        agent.ClearRequests();
        // Switching needs a group in the lower half of the value: 0x00010003 turns group 3 on. The
        // other codes get 0.
        ASSERT_EQ(zlh::SendIpcMessage(SNMP_MANAGER_PORT, c.code, c.code == MSG_SWITCH_OUTLET ? 0x00010003 : 0), 8);
        IpcMessage ack{};
        ASSERT_TRUE(manager.Next(20000, ack));
        int reads = 0, writes = 0;
        for (const auto& r : agent.Requests()) {
            // A table walk uses GET-NEXT, so both kinds count as reads and both must carry the
            // read community.
            if (r.type == "get" || r.type == "getnext") {
                ++reads;
                EXPECT_EQ(r.community, "readme") << r.type << " " << (r.vars.empty() ? "" : r.vars[0].oid);
            } else if (r.type == "set") {
                ++writes;
                EXPECT_EQ(r.community, "writeme") << (r.vars.empty() ? "" : r.vars[0].oid);
            } else {
                // Any other type fails the test, so a change to another kind of request cannot
                // slip past the two counters.
                ADD_FAILURE() << "unexpected request " << r.type;
            }
        }
        // Compares whether there were reads, not how many, so the test does not depend on the
        // number of objects a code covers.
        EXPECT_EQ(reads > 0, c.reads) << reads << " reads";
        EXPECT_EQ(writes > 0, c.writes) << writes << " writes";
    }
    EXPECT_EQ(run.Stop(), 0);
}

// No target is set after the start. The three codes stand for an outlet read, a table read and a
// log count, which report failure in different fields.
TEST(AgentpollNoTarget, EveryRequestFailsAtOnceAndIsAcknowledged) {
    PortListener manager(MANAGER_GUI_PORT);
    AgentpollProcess run;
    ASSERT_EQ(run.Start(), 0);
    // Values that a failed read must replace: the counts have to drop to 0 and the result to -1.
    run.ups()->nOutletCount = 4;
    run.ups()->nManagerCount = 2;
    run.history()->nResult = 9;
    for (int code : {MSG_GET_OUTLET_DATA, MSG_GET_AUTHORIZED_MANAGER, MSG_GET_EVENT_LOG_RECORDS}) {
        const int64_t start = zlh::MonotonicUs();
        ASSERT_EQ(zlh::SendIpcMessage(SNMP_MANAGER_PORT, code, 0), 8);
        IpcMessage ack{};
        ASSERT_TRUE(manager.Next(5000, ack)) << code;
        EXPECT_EQ(ack.code, MSG_ACCESS_DONE);
        // Microseconds become milliseconds here. Staying under 1.5 seconds shows that the missing
        // address is noticed before any wait for an SNMP answer.
        EXPECT_LT((zlh::MonotonicUs() - start) / 1000, 1500) << code << ": fails at once";
    }
    EXPECT_EQ(run.ups()->nOutletCount, 0);
    EXPECT_EQ(run.ups()->nManagerCount, 0);
    EXPECT_EQ(run.history()->nResult, -1);
    EXPECT_GE(zlh::CountLines(kErrorLog, "No remote IP address specified"), 1);
    EXPECT_EQ(run.Stop(), 0);
}

// Sends the same code first as a foreign user and then as the default sender. Only the second may
// be acknowledged.
TEST(AgentpollSenders, RequestsFromOutsidersAreDropped) {
    PortListener manager(MANAGER_GUI_PORT);
    AgentpollProcess run;
    ASSERT_EQ(run.Start(), 0);
    zlh::Sender outsider;
    outsider.uid = 4321;
    outsider.gid = 4321;
    // Code 350 has no SNMP work behind it, so no target is needed and the acknowledgement depends
    // on the sender alone. The send itself succeeds, since the message is dropped on the receiving
    // side.
    ASSERT_EQ(zlh::SendIpcMessage(SNMP_MANAGER_PORT, 350, 0, outsider), 8);
    IpcMessage ack{};
    EXPECT_FALSE(manager.Next(2000, ack)) << "no acknowledgement for an outsider";
    EXPECT_TRUE(zlh::WaitUntil([] { return zlh::CountLines(kErrorLog, "not an operator") == 1; }, 3000));
    // Shows that the silence before was due to the sender: agentpoll is still running and
    // acknowledges the same code.
    ASSERT_EQ(zlh::SendIpcMessage(SNMP_MANAGER_PORT, 350, 0), 8);
    EXPECT_TRUE(manager.Next(3000, ack));
    EXPECT_EQ(run.Stop(), 0);
}

}  // namespace
