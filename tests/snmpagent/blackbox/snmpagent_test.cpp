// The test agents themselves: real snmpd with the pass_persist handler, seen
// through net-snmp's tools and a raw client; the scriptable agent's faults;
// traps from snmptrap.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "harness.h"
#include "snmpagent.h"

using namespace zlh;

namespace {

// Default target of the helpers below. Port 161 is a privileged port, which the tests can bind
// because they run as root of a private network namespace.
const std::string kAgent = "127.0.0.1:161";

std::vector<std::string> Tool(const char* tool, const std::string& community, std::vector<std::string> rest,
                              const std::string& to = kAgent) {
    // -On and -Oq give numeric OIDs and bare values, which the expected strings match exactly.
    // With no retries and a timeout of 2 seconds, a silent agent fails after one try. The objects
    // in rest must follow the address.
    std::vector<std::string> argv{tool, "-v1", "-c", community, "-On", "-Oq", "-m", "", "-r", "0", "-t", "2", to};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
}

// snmpget/snmpgetnext/snmpset output, one "OID VALUE" line each.
std::string RunTool(const char* tool, const std::string& community, std::vector<std::string> rest, int* rc = nullptr,
                const std::string& to = kAgent) {
    std::string out;
    int code = RunSnmpTool(Tool(tool, community, std::move(rest), to), &out);
    // Without rc the exit code is dropped, and the caller judges by the output alone.
    if (rc) *rc = code;
    return out;
}

class Snmpd : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test's body, so no test runs against an agent that
    // did not start.
    void SetUp() override { ASSERT_EQ(agent_.Start(), 0) << ReadFile("/tmp/snmpd/snmpd.log"); }
    void TearDown() override {
        // The log is printed only for a failed test.
        if (HasFailure()) std::fprintf(stderr, "snmpd log:\n%s\n", ReadFile(agent_.logPath()).c_str());
    }

    // One GET through the raw client.
    SnmpMessage Get(const std::vector<std::string>& oids, const std::string& community = "public") {
        std::vector<SnmpVar> vars;
        // A request carries no values, so each variable is sent with the null type 'n'.
        for (const std::string& o : oids) vars.push_back({o, 'n', ""});
        SnmpMessage reply;
        // A helper that returns a value cannot use ASSERT. On a timeout the test is marked failed
        // but goes on with the reply as it stands, so callers check the size of vars or use at(0),
        // which throws instead of reading past the end.
        EXPECT_TRUE(SnmpExchange(kAgent, SnmpRequest(PDU_GET, community, 77, vars), 3000, reply));
        return reply;
    }
    // GETNEXT for one object. The answer names the object that follows, so callers look at the OID
    // as well as at the value.
    SnmpMessage Next(const std::string& oid) {
        SnmpMessage reply;
        EXPECT_TRUE(SnmpExchange(kAgent, SnmpRequest(PDU_GETNEXT, "public", 78, {{oid, 'n', ""}}), 3000, reply));
        return reply;
    }
    // Uses the write community by default. Tests of refusals pass "public" and look at
    // errorStatus, since a refused SET is still answered.
    SnmpMessage SetVar(const SnmpVar& var, const std::string& community = "private") {
        SnmpMessage reply;
        EXPECT_TRUE(SnmpExchange(kAgent, SnmpRequest(PDU_SET, community, 79, {var}), 3000, reply));
        return reply;
    }
    std::string Vek(const std::string& rest) { return agent_.Vek(rest); }

    SnmpdAgent agent_;
};

TEST_F(Snmpd, ServesTheUpsMibAndPrivateObjects) {
    struct Row {
        std::string oid;
        char type;
        std::string value;
    };
    // The letters are the value types: s text, i integer, c counter, g gauge, o object id. They
    // are compared too, so the right number sent as a gauge instead of an integer fails. The
    // record counts must match the default tables: 3 events and 2 data records.
    const Row rows[] = {
        {UpsOid("1.1.0"), 's', "Test Power Works"},  // upsIdentManufacturer
        {UpsOid("1.5.0"), 's', "Rack UPS"},          // upsIdentName
        {UpsOid("2.1.0"), 'i', "2"},                 // upsBatteryStatus
        {UpsOid("2.5.0"), 'i', "273"},               // upsBatteryVoltage
        {UpsOid("3.1.0"), 'c', "0"},                 // upsInputLineBads
        {UpsOid("3.3.1.3.1"), 'i', "230"},           // upsInputVoltage.1
        {UpsOid("4.1.0"), 'i', "3"},                 // upsOutputSource
        {UpsOid("4.4.1.5.1"), 'i', "23"},            // upsOutputPercentLoad.1
        {UpsOid("6.1.0"), 'g', "0"},                 // upsAlarmsPresent
        {UpsOid("7.1.0"), 'o', UpsOid("7.7.1")},     // upsTestId
        {UpsOid("7.3.0"), 'i', "6"},                 // upsTestResultsSummary
        {UpsOid("8.5.0"), 'i', "1"},                 // upsAutoRestart
        {UpsOid("9.10.0"), 'i', "264"},              // upsConfigHighVoltageTransferPoint
        {Vek("1.1.0"), 's', "UNIX"},                 // vekPlatForm
        {Vek("1.3.0"), 's', "/dev/ttyS0"},           // vekUpsComPort
        {Vek("2.7.0"), 's', "ALARM, HOST #HOST# will be down in #TIME# min!"},
        {Vek("3.2.0"), 'i', "3"},                    // event-log record count
        {Vek("3.3.1.2.1"), 's', "12/18/2026 08:00:00 Monitor program start"},
        {Vek("3.6.0"), 'i', "2"},                    // data-log record count
        {Vek("4.1.0"), 'i', "0"},                    // test-schedule count
        {Vek("6.7.0"), 'i', "0"},                    // dependent-agent count
        {Vek("7.1.0"), 'i', "240"},                  // vekConfigBattVolt
        {Vek("8.1.0"), 'i', "1"},                    // vekSignalType
        {Vek("9.1.0"), 'i', "3"},                    // outlet-group count
        {Vek("9.2.0"), 's', "0[1,0,0,0,Main]1[1,0,0,0,Group 1]2[1,0,0,0,Group 2]3[1,0,0,0,Group 3]"},
        {Vek("9.8.0"), 'i', "4"},                    // vekConfigBatteryWarranty
        {Vek("128.1.0"), 'i', "0"},                  // vekUpsAlarmDescr
    };
    // One GET for each object, so that a failure names it and one missing object does not spoil
    // the rest.
    for (const Row& r : rows) {
        SnmpMessage reply = Get({r.oid});
        ASSERT_EQ(reply.errorStatus, 0) << r.oid;
        ASSERT_EQ(reply.vars.size(), 1u);
        EXPECT_EQ(reply.vars[0], (SnmpVar{r.oid, r.type, r.value})) << r.oid;
    }
    // Five at once, as the poll asks, answered in order.
    SnmpMessage five = Get({Vek("8.1.0"), UpsOid("9.7.0"), Vek("1.5.0"), Vek("1.6.0"), Vek("1.2.0")});
    // The five objects are spread over both subtrees, so one answer has to combine the results of
    // two handlers in the order asked.
    ASSERT_EQ(five.errorStatus, 0);
    ASSERT_EQ(five.vars.size(), 5u);
    EXPECT_EQ(five.vars[1].oid, UpsOid("9.7.0"));
    EXPECT_EQ(five.vars[3].value, "0");
    // net-snmp's own tool sees the same.
    EXPECT_EQ(RunTool("snmpget", "public", {UpsOid("1.2.0"), Vek("1.10.0")}),
              UpsOid("1.2.0") + " \"TP-1500\"\n" + Vek("1.10.0") + " \"SN-000123\"\n");
    // An unknown object: noSuchName at its index (with several, snmpd names
    // the last one).
    SnmpMessage missing = Get({UpsOid("1.1.0"), UpsOid("7.7.3"), Vek("1.1.0")});
    EXPECT_EQ(missing.errorStatus, SNMP_NO_SUCH_NAME);
    // Indexes count from 1, so 2 is the middle one of the three objects. Only one is unknown here,
    // which makes the index definite.
    EXPECT_EQ(missing.errorIndex, 2);
    // snmpd took the whole configuration, the handlers never failed.
    std::string log = ReadFile(agent_.logPath());
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    // Without its first letter the word matches both "Error" and "error".
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
    // A handler that hits a fault writes its trace to this file, as
    // AnswersEvenWhenItsStateIsUnreadable shows, so its absence means that no fault was traced.
    EXPECT_FALSE(FileExists(agent_.journalPath() + ".err"));
}

TEST_F(Snmpd, GetNextFollowsNumericOrderThroughTablesAndSubtrees) {
    struct Step {
        std::string from;
        std::string next;
    };
    // Each pair is a starting point and the object that must follow it. The start need not exist:
    // a subtree root, a prefix such as 9.1 or an instance 0 each lead to the first object after
    // them.
    const Step steps[] = {
        {".1.3.6.1.2.1.33", UpsOid("1.1.0")},
        {UpsOid("1.6.0"), UpsOid("2.1.0")},
        {UpsOid("3.2.0"), UpsOid("3.3.1.1.1")},        // into the input table
        {UpsOid("3.3.1.1.1"), UpsOid("3.3.1.2.1")},    // column by column
        {UpsOid("3.3.1.5.1"), UpsOid("4.1.0")},        // out of the table
        {UpsOid("9.9.0"), UpsOid("9.10.0")},           // 10 after 9, not after 1
        {UpsOid("9.1"), UpsOid("9.1.0")},              // a prefix
        {Vek("3.3.1.2.0"), Vek("3.3.1.2.1")},          // instance 0 starts a column walk
        {Vek("3.3.1.2.3"), Vek("3.4.0")},              // the column ends
        {Vek("9.8.0"), Vek("128.1.0")},
        {".1.3.6.1.4.1.99999", Vek("1.1.0")},
    };
    for (const Step& s : steps) {
        SnmpMessage reply = Next(s.from);
        ASSERT_EQ(reply.errorStatus, 0) << s.from;
        ASSERT_EQ(reply.vars.size(), 1u);
        EXPECT_EQ(reply.vars[0].oid, s.next) << "after " << s.from;
    }
    // The handler saw them all, in order.
    std::vector<std::string> seen = agent_.Accesses();
    // Guards the subtraction below, which would wrap round if fewer accesses were recorded than
    // steps made.
    ASSERT_GE(seen.size(), std::size(steps));
    // An access line holds the request, the OID asked and the OID answered. Counting back from the
    // end finds the first of the 11 steps, whatever was recorded before them.
    EXPECT_EQ(seen[seen.size() - std::size(steps)], "getnext .1.3.6.1.2.1.33 " + UpsOid("1.1.0"));
    EXPECT_EQ(seen.back(), "getnext .1.3.6.1.4.1.99999 " + Vek("1.1.0"));
    // The last object of each subtree leads out of it.
    EXPECT_NE(Next(Vek("128.1.0")).vars.at(0).oid.rfind(".1.3.6.1.4.1.99999.", 0), 0u);
    // rfind with position 0 can match only at the very start, so a result other than 0 means that
    // the answer lies outside the subtree. The final dot in the prefix keeps a longer number from
    // matching.
    EXPECT_NE(Next(UpsOid("9.10.0")).vars.at(0).oid.rfind(".1.3.6.1.2.1.33.", 0), 0u);
    // snmpgetnext agrees.
    EXPECT_EQ(RunTool("snmpgetnext", "public", {UpsOid("4.4.1.4.1")}), UpsOid("4.4.1.5.1") + " 23\n");
    // A table added by a test is walked in row order, 2 before 10.
    std::vector<std::string> rows;
    // Eleven rows are needed: sorted as text, rows 10 and 11 would come before row 2.
    for (int i = 1; i <= 11; ++i) rows.push_back("10.0.0." + std::to_string(i) + ", c" + std::to_string(i));
    ASSERT_EQ(agent_.SetRows(AgentTable::TrapReceivers, rows), 0);
    // Instance 0 does not exist, so the first GETNEXT yields row 1. Each answer is then the next
    // starting point.
    std::string at = Vek("6.6.1.2.0");
    for (int i = 1; i <= 11; ++i) {
        SnmpMessage reply = Next(at);
        ASSERT_EQ(reply.vars.size(), 1u);
        EXPECT_EQ(reply.vars[0].oid, Vek("6.6.1.2." + std::to_string(i)));
        EXPECT_EQ(reply.vars[0].value, rows[static_cast<std::size_t>(i - 1)]);
        at = reply.vars[0].oid;
    }
    // After row 11 the column ends, and the walk goes on to the next object outside the table.
    EXPECT_EQ(Next(at).vars.at(0).oid, Vek("6.7.0"));
    // The count object follows the rows set by SetRows, without being set itself.
    EXPECT_EQ(Get({Vek("6.4.0")}).vars.at(0).value, "11");
}

TEST_F(Snmpd, SetsAreTypedCheckedAndJournalled) {
    struct Case {
        SnmpVar var;
        const char* community;
        long status;         // SNMPv1 error status of the answer
        const char* result;  // journal result, "" when snmpd refuses before the handler
        const char* type;    // journal type word
    };
    // Each result comes from the first check that fails: snmpd's own for the last two cases, where
    // the handler is never asked, then the handler's for writability and type. The serial port's
    // text holds NULs, which is why its journal type is "octet" and not "string".
    const Case cases[] = {
        {{UpsOid("1.5.0"), 's', "Lab UPS"}, "private", 0, "DONE", "string"},
        {{UpsOid("9.8.0"), 'i', "3"}, "private", 0, "DONE", "integer"},
        {{UpsOid("8.2.0"), 'i', "-1"}, "private", 0, "DONE", "integer"},
        {{UpsOid("7.1.0"), 'o', UpsOid("7.7.3")}, "private", 0, "DONE", "objectid"},
        {{Vek("1.6.0"), 'i', "1"}, "private", 0, "DONE", "integer"},
        {{Vek("1.3.0"), 's', std::string("/dev/ttyS1\0\0\0", 13)}, "private", 0, "DONE", "octet"},
        {{UpsOid("1.1.0"), 's', "Other"}, "private", SNMP_NO_SUCH_NAME, "not-writable", "string"},
        {{UpsOid("9.1.0"), 's', "231"}, "private", SNMP_BAD_VALUE, "wrong-type", "string"},
        {{Vek("1.1.0"), 'i', "1"}, "private", SNMP_BAD_VALUE, "wrong-type", "integer"},
        {{UpsOid("9.1.0"), 'i', "220"}, "public", SNMP_NO_SUCH_NAME, "", ""},  // a reader may not write
        {{Vek("77.1.0"), 'i', "1"}, "private", SNMP_NO_SUCH_NAME, "", ""},     // no such object
    };
    // Counts the cases that reach the handler: six accepted and three refused by it, 9 of 11. The
    // check after the loop catches a table edit that quietly drops one.
    std::size_t journalled = 0;
    for (const Case& c : cases) {
        // Cleared for each case, so a journal of size 1 can only come from this SET.
        agent_.ClearJournal();
        SnmpMessage reply = SetVar(c.var, c.community);
        EXPECT_EQ(reply.errorStatus, c.status) << c.var.oid << " " << c.var.value;
        std::vector<JournalEntry> j = agent_.Journal();
        // snmpd refused the request itself, so there is nothing journalled to compare. One of
        // these objects does not even exist, so the reading below could not succeed.
        if (*c.result == '\0') {
            EXPECT_TRUE(j.empty()) << c.var.oid;
            continue;
        }
        ++journalled;
        ASSERT_EQ(j.size(), 1u) << c.var.oid;
        EXPECT_EQ(j[0].oid, c.var.oid);
        EXPECT_EQ(j[0].type, c.type);
        EXPECT_EQ(j[0].value, c.var.value);
        EXPECT_EQ(j[0].result, c.result);
        SnmpVar now;
        ASSERT_TRUE(agent_.Get(c.var.oid, now));
        // A refused SET must leave the old value. The refused values therefore have to differ from
        // the stored ones, as "Other" does from "Test Power Works".
        if (c.status == 0)
            EXPECT_EQ(now.value, c.var.value) << c.var.oid;
        else
            EXPECT_NE(now.value, c.var.value) << c.var.oid;
    }
    EXPECT_EQ(journalled, 9u);
    // snmpd asked for the object before it set it.
    agent_.ClearAccesses();
    // One SET causes two accesses: a get whose asked and answered OIDs are the same, then the set
    // with its result. Clearing the accesses first lets the list be compared as a whole.
    SetVar({UpsOid("9.7.0"), 'i', "3"});
    EXPECT_EQ(agent_.Accesses(), (std::vector<std::string>{"get " + UpsOid("9.7.0") + " " + UpsOid("9.7.0"),
                                                            "set " + UpsOid("9.7.0") + " DONE"}));
    // A second object is set to show that Journal with an OID filters: two entries exist by now,
    // but one belongs to 9.7.0.
    SetVar({Vek("1.7.0"), 'i', "30"});
    ASSERT_EQ(agent_.Journal(UpsOid("9.7.0")).size(), 1u);
    EXPECT_EQ(agent_.Journal(UpsOid("9.7.0"))[0].value, "3");
    // The stored text comes back byte for byte, NULs included.
    EXPECT_EQ(Get({Vek("1.3.0")}).vars.at(0).value, std::string("/dev/ttyS1\0\0\0", 13));
    // snmpset sees the same errors.
    int rc = 0;
    // The tool reports an error in the answer through both its exit code and its output, so both
    // are checked.
    std::string out = RunTool("snmpset", "private", {UpsOid("2.1.0"), "i", "3"}, &rc);
    EXPECT_NE(rc, 0);
    EXPECT_NE(out.find("noSuchName"), std::string::npos) << out;
    // On success snmpset prints the object with its new value in the same form as snmpget.
    EXPECT_EQ(RunTool("snmpset", "private", {UpsOid("9.7.0"), "i", "5"}, &rc), UpsOid("9.7.0") + " 5\n");
    EXPECT_EQ(rc, 0);
}

TEST_F(Snmpd, TestsChangeStateHideObjectsAndRefuseWrites) {
    // A test's own Set is not bound by the manager's rights: 2.1.0, which snmpset may not write,
    // is changed here. The three changes go in one call, and the tab checks that control
    // characters survive the way to the handler and back.
    ASSERT_EQ(agent_.Set({{UpsOid("2.1.0"), 'i', "3"}, {Vek("1.10.0"), 's', "tab\there"}, {UpsOid("7.1.0"), 'o', UpsOid("7.7.4")}}), 0);
    SnmpMessage reply = Get({UpsOid("2.1.0"), Vek("1.10.0"), UpsOid("7.1.0")});
    ASSERT_EQ(reply.vars.size(), 3u);
    EXPECT_EQ(reply.vars[0].value, "3");
    EXPECT_EQ(reply.vars[1].value, "tab\there");
    EXPECT_EQ(reply.vars[2].value, UpsOid("7.7.4"));
    EXPECT_EQ(agent_.GetText(Vek("1.10.0")), "tab\there");
    // A new line of the input table.
    ASSERT_EQ(agent_.Set(UpsOid("3.3.1.3.2"), 'i', "228"), 0);
    EXPECT_EQ(Next(UpsOid("3.3.1.3.1")).vars.at(0).oid, UpsOid("3.3.1.3.2"));
    // Hidden: noSuchName, also for a derived count, and skipped by GETNEXT.
    ASSERT_EQ(agent_.Hide(Vek("4.1.0")), 0);
    ASSERT_EQ(agent_.Hide(UpsOid("2.6.0")), 0);
    EXPECT_EQ(Get({Vek("4.1.0")}).errorStatus, SNMP_NO_SUCH_NAME);
    // With 2.6.0 hidden, the step from 2.5.0 lands on 2.7.0.
    EXPECT_EQ(Next(UpsOid("2.5.0")).vars.at(0).oid, UpsOid("2.7.0"));
    // A count set by the test stays as set.
    ASSERT_EQ(agent_.Set(Vek("5.1.0"), 'i', "7"), 0);
    // The table behind this count is empty, so a derived count would be 0. Getting 7 shows that
    // the set value wins.
    EXPECT_EQ(Get({Vek("5.1.0")}).vars.at(0).value, "7");
    // A writable object made read-only refuses the SET.
    ASSERT_EQ(agent_.SetWritable(UpsOid("8.1.0"), false), 0);
    // SNMPv1 has no separate status in use here for a read-only object, so the manager sees
    // noSuchName. The journal below keeps the exact reason.
    EXPECT_EQ(SetVar({UpsOid("8.1.0"), 'i', "2"}).errorStatus, SNMP_NO_SUCH_NAME);
    ASSERT_EQ(agent_.Journal().size(), 1u);
    EXPECT_EQ(agent_.Journal()[0].result, "not-writable");
    ASSERT_EQ(agent_.SetWritable(UpsOid("8.1.0"), true), 0);
    EXPECT_EQ(SetVar({UpsOid("8.1.0"), 'i', "2"}).errorStatus, 0);
    // The state survives a restart of snmpd.
    ASSERT_EQ(agent_.Stop(), 0);
    // The same agent object is started again, so it goes on with its earlier state: the 2 written
    // by SNMP just before is still there.
    ASSERT_EQ(agent_.Start(), 0);
    EXPECT_EQ(Get({UpsOid("8.1.0")}).vars.at(0).value, "2");
}

TEST_F(Snmpd, TableCommandsEditTheTables) {
    struct Step {
        const char* edit;  // edit object under V
        std::string command;
        const char* result;
        std::string detail;
    };
    // The steps build on each other, so their order matters. Three rows are added, rows 1-2 are
    // deleted and the last one becomes row 1, which is why "DELETE:2, 2" is then refused as 2-2 of
    // 1 rows. The schedule with an unpadded date is refused, and so is PURGE, which the object of
    // the logs, 3.8.0, accepts.
    const Step steps[] = {
        {"4.2.0", "ADD: 1, 01/02/2027, 03:04:05, 2, 0", "DONE", "add test-schedule row 1: 1, 01/02/2027, 03:04:05, 2, 0"},
        {"4.2.0", "ADD: 2, 12/31/2027, 23:59:00, 5, 1", "DONE", "add test-schedule row 2: 2, 12/31/2027, 23:59:00, 5, 1"},
        {"4.2.0", "ADD: 3, 06/15/2028, 08:00:00, 0, 2", "DONE", "add test-schedule row 3: 3, 06/15/2028, 08:00:00, 0, 2"},
        {"4.2.0", "DELETE:1, 2", "DONE", "delete test-schedule rows 1-2, 1 left"},
        {"4.2.0", "ADD: 1, 1/2/2027, 3:04:05, 2, 0", "wrong-value", "bad schedule row"},
        {"4.2.0", "DELETE:2, 2", "wrong-value", "DELETE 2-2 of 1 rows"},
        {"4.2.0", "PURGE, DATA, ALL", "wrong-value", "unknown command"},
        {"5.2.0", "ADD: 4, 01/01/2027, 00:00:00, 1, 1", "DONE", "add onoff-schedule row 1: 4, 01/01/2027, 00:00:00, 1, 1"},
        {"6.5.0", "ADD: 10.0.0.1, public", "DONE", "add trap-receivers row 1: 10.0.0.1, public"},
        {"6.5.0", "ADD: 10.0.0.2, traps", "DONE", "add trap-receivers row 2: 10.0.0.2, traps"},
        {"6.5.0", "ADD: 10.0.0.3", "wrong-value", "bad ipcommunity row"},
        {"6.8.0", "ADD: 10.0.0.9, dep", "DONE", "add dependent-agents row 1: 10.0.0.9, dep"},
        {"6.8.0", "DELETE:1, 1", "DONE", "delete dependent-agents rows 1-1, 0 left"},
        // The authorised-manager replace as the manager sends it.
        {"6.2.0", "REPLACE: 1, 0.0.0.0, public, 3", "DONE", "replace managers row 1: 0.0.0.0, public, 3"},
        {"6.2.0", "ADD: 192.168.1.5, admin, 2", "DONE", "add managers row 2: 192.168.1.5, admin, 2"},
        {"6.2.0", "ADD: 192.168.1.6, viewer, 1", "DONE", "add managers row 3: 192.168.1.6, viewer, 1"},
        {"6.2.0", "ADD: 192.168.1.7, bad, 4", "wrong-value", "bad manager row"},
        {"6.2.0", "DELETE:1, 1", "DONE", "delete managers rows 1-1, 2 left"},
    };
    for (const Step& s : steps) {
        agent_.ClearJournal();
        SnmpMessage reply = SetVar({Vek(s.edit), 's', s.command});
        // Compares two truths: the status is 0 exactly when the step expects DONE. The kind of
        // error is checked through the journal, which tells more than the SNMPv1 status.
        EXPECT_EQ(reply.errorStatus == 0, std::string(s.result) == "DONE") << s.command;
        std::vector<JournalEntry> j = agent_.Journal();
        // Refused commands are journalled as well, so every step leaves one entry.
        ASSERT_EQ(j.size(), 1u) << s.command;
        EXPECT_EQ(j[0].oid, Vek(s.edit));
        EXPECT_EQ(j[0].value, s.command);
        EXPECT_EQ(j[0].result, s.result) << s.command;
        EXPECT_EQ(j[0].detail, s.detail) << s.command;
    }
    // The first two of three rows were deleted and the refused commands added nothing, so only the
    // third is left.
    EXPECT_EQ(agent_.Rows(AgentTable::TestSchedule), (std::vector<std::string>{"3, 06/15/2028, 08:00:00, 0, 2"}));
    // Row 1, the open entry put in by REPLACE, is deleted last. The two managers added after it
    // move up to rows 1 and 2.
    EXPECT_EQ(agent_.Rows(AgentTable::Managers),
              (std::vector<std::string>{"192.168.1.5, admin, 2", "192.168.1.6, viewer, 1"}));
    EXPECT_TRUE(agent_.Rows(AgentTable::DependentAgents).empty());
    // What the manager reads back: the counts and the columns, renumbered.
    SnmpMessage counts = Get({Vek("4.1.0"), Vek("5.1.0"), Vek("6.1.0"), Vek("6.4.0"), Vek("6.7.0")});
    // The expected counts follow from the accepted steps: 1 test schedule, 1 on/off schedule, 2
    // managers, 2 trap receivers, and 0 dependent agents after one was added and deleted.
    ASSERT_EQ(counts.vars.size(), 5u);
    EXPECT_EQ(counts.vars[0].value, "1");
    EXPECT_EQ(counts.vars[1].value, "1");
    EXPECT_EQ(counts.vars[2].value, "2");
    EXPECT_EQ(counts.vars[3].value, "2");
    EXPECT_EQ(counts.vars[4].value, "0");
    // Instance 0 leads to row 1, which now holds the schedule that was added as row 3. This shows
    // the renumbering as a manager would see it.
    EXPECT_EQ(Next(Vek("4.3.1.2.0")).vars.at(0), (SnmpVar{Vek("4.3.1.2.1"), 's', "3, 06/15/2028, 08:00:00, 0, 2"}));
    EXPECT_EQ(Next(Vek("6.3.1.2.1")).vars.at(0), (SnmpVar{Vek("6.3.1.2.2"), 's', "192.168.1.6, viewer, 1"}));
    // A failed command leaves the table as it was.
    EXPECT_EQ(agent_.Rows(AgentTable::TrapReceivers).size(), 2u);
}

TEST_F(Snmpd, PurgeEmptiesOneLog) {
    // The cases run in order on one agent, and events and data are the numbers of records left
    // after each. The refused command leaves the default 3 and 2, then each purge empties its own
    // log and not the other.
    const struct {
        const char* command;
        const char* result;
        std::size_t events, data;
    } cases[] = {
        {"PURGE, EVENT, SOME", "wrong-value", 3, 2},
        {"PURGE, DATA, ALL", "DONE", 3, 0},
        {"PURGE, EVENT, ALL", "DONE", 0, 0},
    };
    for (const auto& c : cases) {
        agent_.ClearJournal();
        SetVar({Vek("3.8.0"), 's', c.command});
        ASSERT_EQ(agent_.Journal().size(), 1u);
        EXPECT_EQ(agent_.Journal()[0].result, c.result) << c.command;
        EXPECT_EQ(agent_.Rows(AgentTable::EventLog).size(), c.events) << c.command;
        EXPECT_EQ(agent_.Rows(AgentTable::DataLog).size(), c.data) << c.command;
    }
    // The journal is cleared at the start of each round, so it still holds the entry of the last
    // purge.
    EXPECT_EQ(agent_.Journal()[0].detail, "purge event-log, 3 records removed");
    SnmpMessage counts = Get({Vek("3.2.0"), Vek("3.6.0")});
    EXPECT_EQ(counts.vars.at(0).value, "0");
    EXPECT_EQ(counts.vars.at(1).value, "0");
    // A row of an emptied log is no longer an object, so asking for it is an error and not an
    // empty answer.
    EXPECT_EQ(Get({Vek("3.7.1.2.1")}).errorStatus, SNMP_NO_SUCH_NAME);
    // Records set by a test are served as the manager asks for them.
    ASSERT_EQ(agent_.SetRows(AgentTable::DataLog, {"first", "second"}), 0);
    // Rows set from a list are numbered from 1, so the second text is found at instance 2.
    EXPECT_EQ(Get({Vek("3.7.1.2.2")}).vars.at(0).value, "second");
}

TEST_F(Snmpd, OutletTextChangesOnlyTheGivenFields) {
    const std::string text = Vek("9.2.0");
    struct Case {
        std::string change;
        const char* result;
        std::string full;  // what a GET answers afterwards
    };
    // A group is written as its number and five fields in brackets, and a field left blank keeps
    // its value: "2[0,1,,,]" turns "2[1,0,0,0,Group 2]" into "2[0,1,0,0,Group 2]". Changes add up
    // from case to case. Refused are a group with two fields, a group number not configured, a
    // letter in a number field and a name of 16 characters.
    const Case cases[] = {
        {"2[0,1,,,]", "DONE", "0[1,0,0,0,Main]1[1,0,0,0,Group 1]2[0,1,0,0,Group 2]3[1,0,0,0,Group 3]"},
        {"0[,,,,Servers]2[,1,,,Lab]3[,,2,6,Printers]", "DONE",
         "0[1,0,0,0,Servers]1[1,0,0,0,Group 1]2[0,1,0,0,Lab]3[1,0,2,6,Printers]"},
        {" 1 [ 0 , , , , ]", "DONE", "0[1,0,0,0,Servers]1[0,0,0,0,Group 1]2[0,1,0,0,Lab]3[1,0,2,6,Printers]"},
        {"3[1,,,,]", "DONE", "0[1,0,0,0,Servers]1[0,0,0,0,Group 1]2[0,1,0,0,Lab]3[1,0,2,6,Printers]"},
        {"2[0,1]", "wrong-value", ""},
        {"8[1,,,,]", "wrong-value", ""},
        {"1[x,,,,]", "wrong-value", ""},
        {"1[,,,,Sixteen chars 16]", "wrong-value", ""},
        {"", "wrong-value", ""},
        {std::string(256, ' '), "wrong-value", ""},
    };
    // The text expected from a GET. Only an accepted change replaces it, so after a refused one
    // the check in the loop proves that nothing was altered.
    std::string last = "0[1,0,0,0,Main]1[1,0,0,0,Group 1]2[1,0,0,0,Group 2]3[1,0,0,0,Group 3]";
    for (const Case& c : cases) {
        agent_.ClearJournal();
        SnmpMessage reply = SetVar({text, 's', c.change});
        std::vector<JournalEntry> j = agent_.Journal();
        ASSERT_EQ(j.size(), 1u) << c.change;
        EXPECT_EQ(j[0].result, c.result) << c.change;
        if (!c.full.empty()) {
            EXPECT_EQ(reply.errorStatus, 0);
            last = c.full;
            // The journal records the resulting text of all groups, not just the change that was
            // sent.
            EXPECT_EQ(j[0].detail, "outlets " + c.full);
        } else {
            EXPECT_EQ(reply.errorStatus, SNMP_BAD_VALUE) << c.change;
        }
        EXPECT_EQ(Get({text}).vars.at(0).value, last) << c.change;
    }
    // The count decides how many groups the full text holds.
    ASSERT_EQ(agent_.Set(Vek("9.1.0"), 'i', "1"), 0);
    // Group 0 comes on top of the count: a count of 3 gave groups 0 to 3, and 1 gives groups 0 and
    // 1. The changes made earlier are still in them.
    EXPECT_EQ(Get({text}).vars.at(0).value, "0[1,0,0,0,Servers]1[0,0,0,0,Group 1]");
}

// The handler alone, spoken to as snmpd does: PING before each request,
// blank lines between them, a get before each set.
TEST(Handler, SpeaksThePassPersistProtocol) {
    SnmpdAgent agent;
    // Prepare and not Start, because the handler is run by hand below and reads the agent's state
    // path without snmpd.
    ASSERT_EQ(agent.Prepare(), 0);
    // The prefix ends in a dot, so the numbers can be appended directly.
    const std::string v = agent.Vek("");
    // Blank lines are put between requests and also between the OID and the value of the first
    // set, where the handler has to skip them too. The octet value is given in hexadecimal, and
    // the last line is no command at all.
    const std::string input = "PING\n"
                              "get\n" + UpsOid("1.1.0") + "\n"
                              "\n"
                              "PING\n"
                              "getnext\n" + UpsOid("9.9.0") + "\n"
                              "PING\n\n"
                              "get\n" + v + "1.3.0\n"
                              "PING\n"
                              "get\n" + v + "4.2.0\n"
                              "set\n" + v + "4.2.0\n\nstring \"ADD: 1, 01/02/2027, 03:04:05, 2, 0\"\n"
                              "\nPING\n"
                              "set\n" + v + "1.3.0\noctet \"2F 64 65 76 00 \"\n"
                              "get\n" + v + "1.3.0\n"
                              "set\n" + UpsOid("9.7.0") + "\nstring \"x\"\n"
                              "get\n" + UpsOid("7.7.3") + "\n"
                              "getnext\n" + UpsOid("9.10.0") + "\n"
                              "bogus\n";
    // Fed from a file, the handler meets the end of its input after the last line and exits, so
    // RunCommand can wait for it.
    ASSERT_TRUE(WriteFile("/tmp/pp.in", input));
    StartOptions ups;
    ups.stdinPath = "/tmp/pp.in";
    ups.stdoutPath = "/tmp/pp.ups";
    // The same input for the second run, with only the output going elsewhere.
    StartOptions vekOut = ups;
    vekOut.stdoutPath = "/tmp/pp.vek";
    ASSERT_EQ(RunCommand({"/usr/bin/python3", SnmpAgentScript(), "--state", agent.statePath(), "--journal",
                          agent.journalPath(), "--root", ".1.3.6.1.2.1.33", "--enterprise", "99999"},
                         20000, ups),
              0);
    // Each get or getnext answers with three lines, OID, type and value, or with NONE. The
    // wrong-type line is the refusal of a text for the integer 9.7.0, and the last NONE answers
    // the bogus command.
    EXPECT_EQ(ReadFile("/tmp/pp.ups"), "PONG\n" + UpsOid("1.1.0") + "\nstring\nTest Power Works\n"
                                       "PONG\n" + UpsOid("9.10.0") + "\ninteger\n264\n"
                                       "PONG\nNONE\n"   // outside this handler's subtree
                                       "PONG\nNONE\n"
                                       "DONE\n"          // the set does not check the root: snmpd routes it
                                       "PONG\nDONE\n"
                                       "NONE\n"
                                       "wrong-type\n"
                                       "NONE\n"
                                       "NONE\n"          // the subtree ends
                                       "NONE\n");
    // The private subtree's handler answers the same requests its own way.
    ASSERT_EQ(RunCommand({"/usr/bin/python3", SnmpAgentScript(), "--state", agent.statePath(), "--journal",
                          agent.journalPath(), "--root", ".1.3.6.1.4.1.99999", "--enterprise", "99999"},
                         20000, vekOut),
              0);
    std::string vek = ReadFile("/tmp/pp.vek");
    // A text with a NUL comes back as octets in hexadecimal, not as a string.
    EXPECT_NE(vek.find(v + "1.3.0\noctet\n2F 64 65 76 00\n"), std::string::npos) << vek;
    // In this run the get of 4.2.0 comes before its set, so the command text it returns was stored
    // by the first run. The state is thus shared through the file and not kept in one process.
    EXPECT_NE(vek.find(v + "4.2.0\nstring\nADD: 1, 01/02/2027, 03:04:05, 2, 0\n"), std::string::npos) << vek;
    std::vector<JournalEntry> j = agent.Journal();
    // Three sets in each of two runs, the refused ones included.
    ASSERT_EQ(j.size(), 6u);
    EXPECT_EQ(j[0].detail, "add test-schedule row 1: 1, 01/02/2027, 03:04:05, 2, 0");
    // The five octets 2F 64 65 76 00 are "/dev" and a NUL, so the length must be given.
    EXPECT_EQ(j[1].value, std::string("/dev\0", 5));
    EXPECT_EQ(j[2].result, "wrong-type");
    // The first entry of the second run: the same command now makes row 2, because row 1 from the
    // first run is still in the state file.
    EXPECT_EQ(j[3].detail, "add test-schedule row 2: 1, 01/02/2027, 03:04:05, 2, 0");
    EXPECT_EQ(agent.Rows(AgentTable::TestSchedule).size(), 2u);
}

TEST(Handler, AnswersEvenWhenItsStateIsUnreadable) {
    SnmpdAgent agent;
    ASSERT_EQ(agent.Start(), 0);
    SnmpMessage reply;
    // Sends the same GET each time and writes into the shared reply, so the checks after each call
    // see the latest answer.
    const auto get = [&] {
        return SnmpExchange(kAgent, SnmpRequest(PDU_GET, "public", 3, {{UpsOid("1.1.0"), 'n', ""}}), 3000, reply);
    };
    ASSERT_TRUE(get());
    EXPECT_EQ(reply.errorStatus, 0);
    // The state file turned into a folder: every request is answered, as
    // unknown, and the fault traced beside the journal.
    ASSERT_EQ(RunCommand({"/bin/sh", "-c", "mv '" + agent.statePath() + "' /tmp/saved && mkdir '" + agent.statePath() + "'"}, 5000), 0);
    // A true result means that an answer came within 3 seconds. That is the point here: a handler
    // that died or hung would leave the request without a proper reply.
    ASSERT_TRUE(get());
    EXPECT_EQ(reply.errorStatus, SNMP_NO_SUCH_NAME);
    ASSERT_TRUE(SnmpExchange(kAgent, SnmpRequest(PDU_SET, "private", 4, {{UpsOid("9.7.0"), 'i', "5"}}), 3000, reply));
    // Only that the SET failed is checked, since its exact status is not what this test is about.
    EXPECT_NE(reply.errorStatus, 0);
    // The name of the Python exception for opening a folder as a file.
    EXPECT_NE(ReadFile(agent.journalPath() + ".err").find("IsADirectoryError"), std::string::npos);
    // Back to normal without a restart.
    ASSERT_EQ(RunCommand({"/bin/sh", "-c", "rmdir '" + agent.statePath() + "' && mv /tmp/saved '" + agent.statePath() + "'"}, 5000), 0);
    // The handler reads the state anew for the requests, so putting the file back is enough.
    ASSERT_TRUE(get());
    EXPECT_EQ(reply.errorStatus, 0);
    EXPECT_EQ(reply.vars.at(0).value, "Test Power Works");
}

TEST(SnmpdPorts, ServesBothPortsAnotherEnterpriseAndItsCommunities) {
    SnmpdAgent agent;
    SnmpdOptions o;
    o.ports = {161, 11161};
    o.enterprise = 4242;
    o.readCommunities = {"watch"};
    // "public", a read community in the other tests, may write here, which shows that the given
    // lists replace the defaults.
    o.writeCommunities = {"ctl", "public"};
    ASSERT_EQ(agent.Start(o), 0) << ReadFile(agent.logPath());
    for (const char* to : {"127.0.0.1:161", "127.0.0.1:11161"}) {
        SnmpMessage reply;
        // Both ports are served by one agent, so the same object must be found through either.
        ASSERT_TRUE(SnmpExchange(to, SnmpRequest(PDU_GET, "watch", 5, {{VekOid("1.1.0", 4242), 'n', ""}}), 3000, reply));
        EXPECT_EQ(reply.vars.at(0).value, "UNIX") << to;
    }
    SnmpMessage reply;
    // Without a second argument VekOid uses the default enterprise number.
    ASSERT_TRUE(SnmpExchange("127.0.0.1:11161", SnmpRequest(PDU_GET, "watch", 6, {{VekOid("1.1.0"), 'n', ""}}), 3000, reply));
    EXPECT_EQ(reply.errorStatus, SNMP_NO_SUCH_NAME);  // 99999 is not served now
    // A community snmpd does not know gets no answer at all.
    EXPECT_FALSE(SnmpExchange("127.0.0.1:161", SnmpRequest(PDU_GET, "nobody", 7, {{UpsOid("1.1.0"), 'n', ""}}), 1000, reply));
    // The read community may not write; both write communities may.
    ASSERT_TRUE(SnmpExchange("127.0.0.1:161", SnmpRequest(PDU_SET, "watch", 8, {{UpsOid("9.7.0"), 'i', "4"}}), 3000, reply));
    // "watch" can read this agent, so it gets an answer with an error and not silence as an
    // unknown community does.
    EXPECT_NE(reply.errorStatus, 0);
    for (const char* c : {"ctl", "public"}) {
        ASSERT_TRUE(SnmpExchange("127.0.0.1:161", SnmpRequest(PDU_SET, c, 9, {{UpsOid("9.7.0"), 'i', "4"}}), 3000, reply));
        EXPECT_EQ(reply.errorStatus, 0) << c;
    }
    // Only the two accepted SETs: snmpd stopped the one from "watch" before the handler.
    EXPECT_EQ(agent.Journal().size(), 2u);
    EXPECT_EQ(agent.Stop(), 0);
    // Silence is the expected result, so the wait is kept to half a second.
    EXPECT_FALSE(SnmpExchange("127.0.0.1:161", SnmpRequest(PDU_GET, "watch", 10, {{UpsOid("1.1.0"), 'n', ""}}), 500, reply));
}

// ---- The scriptable agent -------------------------------------------------------

class Scripted : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptAgentOptions o;
        // Two addresses, so that tests can send to one and tell it apart from the other in the
        // records and as a source of answers.
        o.listen = {"127.0.0.1:161", "127.0.0.1:11161"};
        ASSERT_EQ(agent_.Start(o), 0) << ReadFile("/tmp/scriptagent/agent.out");
        // The counter stands at the largest unsigned 32-bit value, which would come back negative
        // if it were handled as a signed one.
        ASSERT_TRUE(agent_.SetValues({{UpsOid("1.1.0"), 's', "Scripted"},
                                      {UpsOid("2.1.0"), 'i', "2"},
                                      {UpsOid("2.2.0"), 'i', "0"},
                                      {UpsOid("7.1.0"), 'o', UpsOid("7.7.1")},
                                      {UpsOid("3.1.0"), 'c', "4294967295"}}));
        // The last argument makes the object read-only, which the SET cases rely on.
        ASSERT_TRUE(agent_.SetValue(UpsOid("1.2.0"), 's', "RO", false));
        // A text with blanks at its start and inside, to check that it is not trimmed or split on
        // its way to the agent.
        ASSERT_TRUE(agent_.SetValue(UpsOid("1.3.0"), 's', " v ro"));
        ASSERT_TRUE(agent_.SetValue(UpsOid("1.4.0"), 's', ""));
    }

    SnmpMessage Request(int type, const std::string& community, long id, const std::vector<SnmpVar>& vars) {
        return SnmpRequest(type, community, id, vars);
    }

    ScriptAgent agent_;
    // One socket for the whole test, with sending and receiving apart. A test can therefore give
    // up waiting and still receive the late answer afterwards.
    SnmpClient client_;
};

TEST_F(Scripted, AnswersFromItsValueTableAndRecordsEveryRequest) {
    SnmpMessage reply;
    std::string from;
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", 41, {{UpsOid("1.1.0"), 'n', ""}, {UpsOid("3.1.0"), 'n', ""}})));
    ASSERT_TRUE(client_.Receive(2000, reply, &from));
    EXPECT_EQ(from, kAgent);
    EXPECT_EQ(reply.pduType, PDU_RESPONSE);
    // The id ties an answer to its request. The ids differ within this test, so a stale answer
    // would show.
    EXPECT_EQ(reply.requestId, 41);
    EXPECT_EQ(reply.community, "public");
    EXPECT_EQ(reply.vars, (std::vector<SnmpVar>{{UpsOid("1.1.0"), 's', "Scripted"}, {UpsOid("3.1.0"), 'c', "4294967295"}}));
    // Texts come back as set, blanks and all.
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", 43, {{UpsOid("1.3.0"), 'n', ""}, {UpsOid("1.4.0"), 'n', ""}})));
    ASSERT_TRUE(client_.Receive(2000, reply));
    EXPECT_EQ(reply.vars, (std::vector<SnmpVar>{{UpsOid("1.3.0"), 's', " v ro"}, {UpsOid("1.4.0"), 's', ""}}));
    // GETNEXT in numeric order.
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GETNEXT, "public", 42, {{UpsOid("2.1.0"), 'n', ""}})));
    ASSERT_TRUE(client_.Receive(2000, reply));
    // 2.2.0 follows 2.1.0 although the values were handed over in another order.
    EXPECT_EQ(reply.vars.at(0).oid, UpsOid("2.2.0"));
    // SET: the write community, the right type, a writable object.
    const struct {
        const char* community;
        SnmpVar var;
        long status;
    } sets[] = {
        {"private", {UpsOid("2.2.0"), 'i', "30"}, 0},
        {"public", {UpsOid("2.2.0"), 'i', "31"}, SNMP_NO_SUCH_NAME},
        {"private", {UpsOid("2.2.0"), 's', "x"}, SNMP_BAD_VALUE},
        {"private", {UpsOid("1.2.0"), 's', "new"}, SNMP_NO_SUCH_NAME},
        {"private", {UpsOid("7.1.0"), 'o', UpsOid("7.7.3")}, 0},
    };
    long id = 50;
    // A SET passes only if community, type and writability all fit. The three refused cases each
    // break one of them. The value 31 from the read community must not be stored, which the GET
    // after the loop confirms by finding 30.
    for (const auto& s : sets) {
        ASSERT_TRUE(client_.Send(kAgent, Request(PDU_SET, s.community, id++, {s.var})));
        ASSERT_TRUE(client_.Receive(2000, reply));
        EXPECT_EQ(reply.errorStatus, s.status) << s.community << " " << s.var.value;
    }
    // The write community may read as well.
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "private", 60, {{UpsOid("2.2.0"), 'n', ""}, {UpsOid("7.1.0"), 'n', ""}})));
    ASSERT_TRUE(client_.Receive(2000, reply));
    EXPECT_EQ(reply.vars.at(0).value, "30");
    EXPECT_EQ(reply.vars.at(1).value, UpsOid("7.7.3"));

    std::vector<ReceivedRequest> r = agent_.Requests();
    // Two GETs, one GETNEXT, five SETs and the last GET, refused SETs included.
    ASSERT_EQ(r.size(), 9u);
    // With this entry gone, r[2] to r[6] are the five SETs in the order of the table above.
    r.erase(r.begin() + 1);  // the texts' GET
    EXPECT_EQ(r[0].type, "get");
    EXPECT_EQ(r[0].requestId, 41);
    EXPECT_EQ(r[0].community, "public");
    EXPECT_EQ(r[0].local, kAgent);
    // The address the agent saw must be the client's own, so a test can tell from the records who
    // asked.
    EXPECT_EQ(r[0].peer, client_.local());
    EXPECT_EQ(r[0].action, "answered");
    EXPECT_EQ(r[0].vars, (std::vector<SnmpVar>{{UpsOid("1.1.0"), 'n', ""}, {UpsOid("3.1.0"), 'n', ""}}));
    EXPECT_EQ(r[1].type, "getnext");
    EXPECT_EQ(r[2].type, "set");
    EXPECT_EQ(r[2].vars, (std::vector<SnmpVar>{{UpsOid("2.2.0"), 'i', "30"}}));
    EXPECT_EQ(r[3].community, "public");
    EXPECT_EQ(r[6].vars.at(0), (SnmpVar{UpsOid("7.1.0"), 'o', UpsOid("7.7.3")}));
    agent_.ClearRequests();
    EXPECT_TRUE(agent_.Requests().empty());
}

TEST_F(Scripted, RefusesUnknownCommunitiesAndStaysSilentWhenTold) {
    SnmpMessage reply;
    const SnmpVar name{UpsOid("1.1.0"), 'n', ""};
    // An unknown community: no answer, recorded as refused.
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "guess", 1, {name})));
    // Nothing is expected, so the wait is short. Where an answer must come, 2 seconds are allowed.
    EXPECT_FALSE(client_.Receive(500, reply));
    // Communities changed at run time.
    ASSERT_TRUE(agent_.Communities({"guess"}, {"rw"}));
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "guess", 2, {name})));
    EXPECT_TRUE(client_.Receive(2000, reply));
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", 3, {name})));
    // The new lists replace the old ones, so "public" is now as unknown as "guess" was before.
    EXPECT_FALSE(client_.Receive(500, reply));
    // Silence: every request dropped until it is lifted.
    ASSERT_TRUE(agent_.Silence(true));
    for (long id = 4; id < 7; ++id) {
        ASSERT_TRUE(client_.Send("127.0.0.1:11161", Request(PDU_GET, "guess", id, {name})));
        // Sent to the second address: silence covers every address the agent listens on, not just
        // the first.
        EXPECT_FALSE(client_.Receive(300, reply));
    }
    ASSERT_TRUE(agent_.Silence(false));
    // Drop the next two requests only.
    ASSERT_TRUE(agent_.Drop(2));
    for (long id = 7; id < 10; ++id) {
        ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "guess", id, {name})));
        // Drop counts requests down: 7 and 8 get no answer and 9 does.
        EXPECT_EQ(client_.Receive(300, reply), id == 9) << id;
    }
    std::vector<std::string> actions;
    for (const ReceivedRequest& r : agent_.Requests()) actions.push_back(r.action);
    // All nine requests are recorded in the order sent, with the reason where no answer came. This
    // lets a test tell a request that was never made from one left unanswered.
    EXPECT_EQ(actions, (std::vector<std::string>{"refused", "answered", "refused", "silent", "silent", "silent",
                                                 "dropped", "dropped", "answered"}));
    EXPECT_EQ(agent_.Requests()[3].local, "127.0.0.1:11161");
    // Undecodable datagrams are recorded too.
    ASSERT_TRUE(client_.SendRaw(kAgent, "not snmp"));
    // No answer comes for these bytes, so the test waits for the tenth record instead of for a
    // reply.
    ASSERT_TRUE(agent_.WaitRequests(10, 2000));
    EXPECT_EQ(agent_.Requests().back().action, "undecodable");
}

TEST_F(Scripted, AnswersFromAnotherPortOrAddress) {
    SnmpMessage reply;
    std::string from;
    const SnmpVar name{UpsOid("1.1.0"), 'n', ""};
    const struct {
        std::string replyFrom;
        std::string seen;
    } cases[] = {
        {"127.0.0.1:11161", "127.0.0.1:11161"},  // a port the agent listens on
        {"127.0.0.2:161", "127.0.0.2:161"},      // another loopback address
        {"127.0.0.1:3161", "127.0.0.1:3161"},
        {"", kAgent},
    };
    long id = 100;
    // The request always goes to kAgent and only the source of the answer changes, as with a host
    // that has several addresses. The id must still match, so a client could be tested on whether
    // it accepts such an answer.
    for (const auto& c : cases) {
        ASSERT_TRUE(agent_.ReplyFrom(c.replyFrom)) << c.replyFrom;
        ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", id, {name})));
        ASSERT_TRUE(client_.Receive(2000, reply, &from)) << c.replyFrom;
        EXPECT_EQ(from, c.seen);
        EXPECT_EQ(reply.requestId, id++);
    }
}

TEST_F(Scripted, AnswersWithErrorsAndOtherRequestIds) {
    SnmpMessage reply;
    // The third of the five is an object the agent does not hold.
    const std::vector<SnmpVar> five{{UpsOid("1.1.0"), 'n', ""}, {UpsOid("2.1.0"), 'n', ""}, {UpsOid("9.9.9.0"), 'n', ""},
                                    {UpsOid("2.2.0"), 'n', ""}, {UpsOid("7.1.0"), 'n', ""}};
    // An object it does not hold: noSuchName at its index, variables echoed.
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", 1, five)));
    ASSERT_TRUE(client_.Receive(2000, reply));
    EXPECT_EQ(reply.errorStatus, SNMP_NO_SUCH_NAME);
    EXPECT_EQ(reply.errorIndex, 3);
    // SNMPv1 returns the variables as they were sent when there is an error, so no value is filled
    // in even for the four known objects.
    EXPECT_EQ(reply.vars, five);
    // Forced errors: noSuchName at index 4, tooBig for the next answer only.
    ASSERT_TRUE(agent_.Remove(UpsOid("9.9.9.0")) && agent_.Error(SNMP_NO_SUCH_NAME, 4));
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", 2, five)));
    ASSERT_TRUE(client_.Receive(2000, reply));
    EXPECT_EQ(reply.errorStatus, SNMP_NO_SUCH_NAME);
    // The unknown object is still at index 3, so an answer of 4 shows that the forced error takes
    // precedence over the agent's own check.
    EXPECT_EQ(reply.errorIndex, 4);
    ASSERT_TRUE(agent_.Error(SNMP_TOO_BIG, 0, 1));
    // The last argument of Error limited it to one answer: request 3 gets tooBig and request 4 is
    // answered normally. The earlier forced error does not come back.
    for (long id : {3, 4}) {
        ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", id, {five[0]})));
        ASSERT_TRUE(client_.Receive(2000, reply));
        EXPECT_EQ(reply.errorStatus, id == 3 ? SNMP_TOO_BIG : 0) << id;
    }
    // Request ids: the previous request's, an offset, a fixed one, the same again.
    const struct {
        const char* mode;
        // The order matters for "previous". The last request before this table had id 4, so the
        // request with id 20 is answered with 4, and the one with id 30 with 20. The last mode
        // restores normal ids.
        long sent, answered;
    } ids[] = {{"previous", 20, 4}, {"previous", 30, 20}, {"offset -1", 40, 39}, {"fixed 7", 50, 7}, {"same", 60, 60}};
    for (const auto& c : ids) {
        ASSERT_TRUE(agent_.RequestIds(c.mode));
        ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", c.sent, {five[0]})));
        ASSERT_TRUE(client_.Receive(2000, reply)) << c.mode;
        EXPECT_EQ(reply.requestId, c.answered) << c.mode;
    }
    // Late answers.
    ASSERT_TRUE(agent_.Delay(800));
    int64_t start = MonotonicUs();
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", 70, {five[0]})));
    // The wait of 300 ms ends before the delay of 800 ms, so nothing has arrived yet. The next
    // call then picks up the answer to the same request.
    EXPECT_FALSE(client_.Receive(300, reply));
    ASSERT_TRUE(client_.Receive(3000, reply));
    EXPECT_EQ(reply.requestId, 70);
    // In microseconds: 700 ms, which leaves 100 ms of tolerance below the delay that was set.
    EXPECT_GE(MonotonicUs() - start, 700000);
    // Raw bytes instead of an answer.
    ASSERT_TRUE(agent_.Delay(0) && agent_.Ok("raw 30 03 02 01 00"));
    std::string raw;
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", 80, {five[0]})));
    // Receive returns false because the bytes are no message, but still hands them over through
    // its last argument.
    EXPECT_FALSE(client_.Receive(2000, reply, nullptr, &raw));
    EXPECT_EQ(raw, std::string("\x30\x03\x02\x01\x00", 5));
    // Reset lifts every fault at once.
    ASSERT_TRUE(agent_.Ok("raw off") && agent_.Silence(true) && agent_.Error(SNMP_GEN_ERR, 1) &&
                agent_.RequestIds("fixed 3") && agent_.Delay(5000) && agent_.Reset());
    // Any one of the faults left in place would show: the silence and the delay of 5 seconds as no
    // answer within 2 seconds, the others in the id or the status.
    ASSERT_TRUE(client_.Send(kAgent, Request(PDU_GET, "public", 90, {five[0]})));
    ASSERT_TRUE(client_.Receive(2000, reply));
    EXPECT_EQ(reply.requestId, 90);
    EXPECT_EQ(reply.errorStatus, 0);
    // Bad commands are refused.
    EXPECT_EQ(agent_.Command("frobnicate").rfind("error", 0), 0u);
    // The text has to be a number for an integer object, so the command is refused.
    EXPECT_FALSE(agent_.SetValue(UpsOid("1.1.0"), 'i', "twelve"));
}

// Walks a subtree with GETNEXT from its root until the answer leaves it.
std::vector<SnmpVar> Walk(const std::string& to, const std::string& root) {
    std::vector<SnmpVar> out;
    std::string at = root;
    // The bound ends the walk even if an agent keeps answering with the same object.
    for (int i = 0; i < 1000; ++i) {
        SnmpMessage reply;
        // The dot after the root keeps a longer number, such as 999990 after 99999, from counting
        // as part of the subtree. A timeout or an error ends the walk in the same way as leaving
        // the subtree, so a short result can also mean a fault.
        if (!SnmpExchange(to, SnmpRequest(PDU_GETNEXT, "public", i + 1, {{at, 'n', ""}}), 3000, reply) ||
            reply.errorStatus != 0 || reply.vars.size() != 1 || reply.vars[0].oid.rfind(root + ".", 0) != 0)
            break;
        out.push_back(reply.vars[0]);
        at = reply.vars[0].oid;
    }
    return out;
}

TEST(ScriptedDefaults, ServesTheDefaultObjectsAsSnmpdDoes) {
    std::vector<SnmpVar> defaults = DefaultAgentObjects();
    ASSERT_GT(defaults.size(), 100u);
    SnmpdAgent snmpd;
    ASSERT_EQ(snmpd.Start(), 0);
    ScriptAgent scripted;
    ScriptAgentOptions o;
    // snmpd holds port 161, so the scripted agent takes another one and both can be walked side by
    // side.
    o.listen = {"127.0.0.1:11161"};
    ASSERT_EQ(scripted.Start(o), 0);
    ASSERT_TRUE(scripted.SetValues(defaults));
    for (const char* root : {".1.3.6.1.2.1.33", ".1.3.6.1.4.1.99999"}) {
        std::vector<SnmpVar> real = Walk("127.0.0.1:161", root);
        std::vector<SnmpVar> fake = Walk("127.0.0.1:11161", root);
        // Two failed walks would both be empty and therefore equal. This check rules that out.
        EXPECT_GT(real.size(), 40u);
        // Compares OIDs, types, values and order at once, so tests may use either agent with the
        // same default objects.
        EXPECT_EQ(real, fake) << root;
    }
}

TEST(ScriptedStart, FailsOnATakenPort) {
    ScriptAgent first;
    ASSERT_EQ(first.Start(), 0);
    ScriptAgent second;
    ScriptAgentOptions o;
    // Only the folder differs and the addresses stay at their defaults, so the taken port is what
    // makes the start fail.
    o.dir = "/tmp/scriptagent2";
    EXPECT_EQ(second.Start(o), -1);
    EXPECT_EQ(first.Stop(), 0);
    // A failed start leaves the object usable: it succeeds as soon as the port is free.
    EXPECT_EQ(second.Start(o), 0);
}

// ---- Traps from snmptrap --------------------------------------------------------

TEST(Traps, SnmptrapSendsTheUpsTrapsAndForeignOnes) {
    // Must be open before the first trap is sent: traps are not acknowledged or repeated, so one
    // that finds no receiver is lost.
    SnmpClient receiver("127.0.0.1:162");
    ASSERT_TRUE(receiver.ok());
    const struct {
        TrapOptions trap;
        std::string enterprise;
        long specific;
        std::size_t vars;
        std::string second;  // value of the second variable
    } cases[] = {
        {UpsTrap(1), UPS_TRAPS, 1, 3, "12"},
        {UpsTrap(2), UPS_TRAPS, 2, 6, "1"},
        {UpsTrap(3, 2), UPS_TRAPS, 3, 2, std::string(UPS_WELL_KNOWN_ALARMS) + ".2"},
        {UpsTrap(4, 12), UPS_TRAPS, 4, 2, std::string(UPS_WELL_KNOWN_ALARMS) + ".12"},
    };
    // The alarm number given to UpsTrap ends up as the last part of the second variable:
    // UpsTrap(4, 12) yields the well-known alarm prefix and ".12".
    for (const auto& c : cases) {
        ASSERT_EQ(SendTrap(c.trap), 0);
        SnmpMessage m;
        std::string from;
        ASSERT_TRUE(receiver.Receive(3000, m, &from)) << c.specific;
        EXPECT_EQ(m.pduType, PDU_TRAP);
        EXPECT_EQ(m.version, 0);
        EXPECT_EQ(m.community, "public");
        EXPECT_EQ(m.enterprise, c.enterprise);
        // Generic number 6 means enterprise specific, so the enterprise and the specific number
        // identify the trap. The 0 in version stands for SNMPv1.
        EXPECT_EQ(m.genericTrap, 6);
        EXPECT_EQ(m.specificTrap, c.specific);
        EXPECT_EQ(m.agentAddr, "127.0.0.1");
        ASSERT_EQ(m.vars.size(), c.vars);
        EXPECT_EQ(m.vars[1].value, c.second);
        // The sender's port is chosen by the system, so only the address is compared.
        EXPECT_EQ(from.rfind("127.0.0.1:", 0), 0u);
    }
    // A foreign enterprise of the same length, another community, another
    // source address and agent address, a generic trap.
    TrapOptions foreign = UpsTrap(3, 2);
    foreign.enterprise = ".1.3.6.1.2.1.33.3";
    foreign.community = std::string(100, 'c');
    foreign.source = "127.0.0.2";
    foreign.agentAddr = "10.1.2.3";
    ASSERT_EQ(SendTrap(foreign), 0);
    SnmpMessage m;
    std::string from;
    ASSERT_TRUE(receiver.Receive(3000, m, &from));
    EXPECT_EQ(m.enterprise, ".1.3.6.1.2.1.33.3");
    EXPECT_EQ(m.community, std::string(100, 'c'));
    EXPECT_EQ(m.agentAddr, "10.1.2.3");
    EXPECT_EQ(from.rfind("127.0.0.2:", 0), 0u) << from;
    TrapOptions cold;
    // Generic number 0 is a cold start, which here carries no variables.
    cold.generic = 0;
    cold.enterprise = ".1.3.6.1.4.1.8072.3.2.10";
    cold.to = "127.0.0.1:162";
    ASSERT_EQ(SendTrap(cold), 0);
    ASSERT_TRUE(receiver.Receive(3000, m));
    EXPECT_EQ(m.genericTrap, 0);
    EXPECT_TRUE(m.vars.empty());
}

TEST(Codec, EncodesAndDecodesEveryValueType) {
    // The values sit at the limits of their types: the smallest signed and the largest unsigned
    // 32-bit number, the largest arc of an OID, the largest request id. The community holds a
    // control character and one text a NUL.
    SnmpMessage m = SnmpRequest(PDU_SET, "c\x01mm", 2147483647,
                                {{".1.3.6.1.2.1.1.0", 'i', "-2147483648"},
                                 {".1.3.6.1.2.1.2.0", 's', std::string("a\0b", 3)},
                                 {".1.3.6.1.2.1.3.0", 'o', ".1.3.6.1.4.1.4294967295"},
                                 {".1.3.6.1.2.1.4.0", 'c', "4294967295"},
                                 {".1.3.6.1.2.1.5.0", 'g', "7"},
                                 {".1.3.6.1.2.1.6.0", 't', "100"},
                                 {".1.3.6.1.2.1.7.0", 'a', "10.0.0.255"},
                                 {".1.3.6.1.2.1.8.0", 'n', ""}});
    std::string bytes = EncodeSnmp(m);
    // An empty result is how EncodeSnmp reports failure, as the two checks near the end show.
    ASSERT_FALSE(bytes.empty());
    SnmpMessage back;
    ASSERT_TRUE(DecodeSnmp(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.community, m.community);
    EXPECT_EQ(back.requestId, m.requestId);
    EXPECT_EQ(back.pduType, PDU_SET);
    EXPECT_EQ(back.vars, m.vars);
    // Every cut of the message fails to decode rather than reading past it.
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeSnmp(bytes.data(), n, back)) << n;
    // An OID that holds a letter cannot be encoded. In the next line the last arc, 4294967296, is
    // one more than 32 bits can hold.
    EXPECT_TRUE(EncodeSnmp(SnmpRequest(PDU_GET, "c", 1, {{"1.3.x", 'n', ""}})).empty());
    EXPECT_TRUE(EncodeSnmp(SnmpRequest(PDU_GET, "c", 1, {{".1.3.6.1.2.1.1.0", 'o', ".1.3.4294967296"}})).empty());
    // Compared as text, 10 would sort before 9. The line below checks that a longer OID comes
    // after its own prefix.
    EXPECT_EQ(CompareOid(".1.3.6.1.2.1.33.1.9.9.0", ".1.3.6.1.2.1.33.1.9.10.0"), -1);
    EXPECT_EQ(CompareOid(".1.3.6.1", ".1.3.6"), 1);
    // The text mixes a tab, a backslash, a newline, a control byte and a byte above 0x7f, eight
    // bytes in all. Escaping and unescaping must give back each of them.
    EXPECT_EQ(UnescapeText(EscapeText(std::string("a\tb\\c\n\x01\xff", 8))), std::string("a\tb\\c\n\x01\xff", 8));
}

}  // namespace
