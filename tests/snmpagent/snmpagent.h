// Test agents for the SNMP manager, run inside the test sandbox:
//  - SnmpdAgent: net-snmp's real snmpd on loopback with the pass_persist
//    handler upsagent.py serving the RFC 1628 UPS-MIB objects and the private
//    subtree from a state file, applying table commands, purges and outlet
//    texts, and journalling every SET;
//  - ScriptAgent: the scriptable SNMPv1 agent zlscriptagent (communities per
//    request, silence, other source address or port, error statuses, stale
//    request ids, late answers) with a record of every request;
//  - SnmpClient / SnmpExchange: a raw SNMPv1 client;
//  - SendTrap: traps through net-snmp's snmptrap.
// None of it shares code with the suite.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "harness.h"
#include "snmpcodec.h"

namespace zlh {

constexpr long DEFAULT_ENTERPRISE = 99999;
constexpr const char* UPS_MIB_OBJECTS = ".1.3.6.1.2.1.33.1";
constexpr const char* UPS_TRAPS = ".1.3.6.1.2.1.33.2";
// upsWellKnownAlarms: alarm n is UPS_WELL_KNOWN_ALARMS + "." + n.
constexpr const char* UPS_WELL_KNOWN_ALARMS = ".1.3.6.1.2.1.33.1.6.3";

// ".1.3.6.1.2.1.33.1." + rest, e.g. UpsOid("2.1.0") = upsBatteryStatus.0.
std::string UpsOid(std::string_view rest);
// The private subtree V = .1.3.6.1.4.1.ENTERPRISE.1, then rest:
// VekOid("9.2.0") is the outlet-group text.
std::string VekOid(std::string_view rest, long enterprise = DEFAULT_ENTERPRISE);

// ---- snmpd with the pass_persist handler ------------------------------------

// The pass_persist handler (run it with /usr/bin/python3).
const char* SnmpAgentScript();

// The agent's list-shaped objects: rows in the column, count derived.
enum class AgentTable { TestSchedule, OnOffSchedule, Managers, TrapReceivers, DependentAgents, EventLog, DataLog };
const char* AgentTableName(AgentTable table);  // "test-schedule", ... as in the journal

struct SnmpdOptions {
    std::string address = "127.0.0.1";
    std::vector<int> ports{161};
    std::vector<std::string> readCommunities{"public"};
    std::vector<std::string> writeCommunities{"private"};
    long enterprise = DEFAULT_ENTERPRISE;
    std::string dir = "/tmp/snmpd";  // configuration, state, journal, log
};

// One SET as the handler saw it (snmpd sends one "set" per variable).
struct JournalEntry {
    std::string oid;     // ".1.3.6..."
    std::string type;    // snmpd's word: integer, string, octet, objectid, ...
    std::string value;   // raw bytes (octet strings) or text
    std::string result;  // DONE, not-writable, wrong-type, wrong-value
    std::string detail;  // "stored", "add test-schedule row 1: ...", "purge data-log, 2 records removed", ...
};

class SnmpdAgent {
public:
    SnmpdAgent() = default;
    ~SnmpdAgent();
    SnmpdAgent(const SnmpdAgent&) = delete;
    SnmpdAgent& operator=(const SnmpdAgent&) = delete;

    // Writes the default state (every object with a plausible value) into
    // options.dir, unless this agent holds one there for the same enterprise
    // already, without starting snmpd. 0 or -1.
    int Prepare(const SnmpdOptions& options = {});
    // Prepare, then start snmpd; 0 once it answers on every port, -1
    // otherwise. A restart keeps the state and the journal.
    int Start(const SnmpdOptions& options = {});
    // SIGTERM, then SIGKILL after 5 s. 0 or -1.
    int Stop();
    bool Running() { return process_.Running(); }
    pid_t pid() const { return process_.pid(); }
    const SnmpdOptions& options() const { return options_; }
    std::string Vek(std::string_view rest) const { return VekOid(rest, options_.enterprise); }

    // ---- State (also before Start, after Prepare or with the default
    // options: Start with the same folder and enterprise keeps it) ----
    // Sets objects (created when new, writable then); type letters as in
    // SnmpVar (i s o c g t a). A count object set explicitly stops being
    // derived from its table. 0 or -1.
    int Set(const std::string& oid, char type, const std::string& value);
    int Set(const std::vector<SnmpVar>& vars);
    // The object as the agent serves it (counts derived); false when not served.
    bool Get(const std::string& oid, SnmpVar& out) const;
    std::string GetText(const std::string& oid) const;  // "" when not served
    // The object is no longer served (GET gives noSuchName), even a derived count.
    int Hide(const std::string& oid);
    // SETs of the object are refused with notWritable when false.
    int SetWritable(const std::string& oid, bool writable);
    // A SET of the object to exactly this value is refused with wrongValue
    // (the object is left as it was); other values are applied as before.
    int Refuse(const std::string& oid, const std::string& value);
    int SetRows(AgentTable table, const std::vector<std::string>& rows);
    std::vector<std::string> Rows(AgentTable table) const;
    // Every served object, "OID\tTYPE\tVALUE" lines (for failure messages).
    std::string Dump() const;

    // ---- Journal ----
    std::vector<JournalEntry> Journal() const;
    // The entries of one object only.
    std::vector<JournalEntry> Journal(const std::string& oid) const;
    void ClearJournal();
    // Waits until the journal holds at least n entries.
    bool WaitJournal(std::size_t n, int timeoutMs) const;

    // Every request the handler answered, in order: "get .OID .ANSWER|NONE",
    // "getnext .OID .ANSWER|NONE", "set .OID RESULT" (snmpd asks with a get
    // before each set; a request it refuses itself never reaches the handler).
    std::vector<std::string> Accesses() const;
    void ClearAccesses();

    std::string statePath() const { return options_.dir + "/state"; }
    std::string journalPath() const { return options_.dir + "/journal"; }
    std::string logPath() const { return options_.dir + "/snmpd.log"; }
    std::string confPath() const { return options_.dir + "/agent.conf"; }

private:
    int Tool(const std::vector<std::string>& words, std::string* out = nullptr) const;
    int EnsureState();

    SnmpdOptions options_;
    Process process_;
    bool stateReady_ = false;
};

// Every object the snmpd handler serves in its default state (counts and
// the outlet text as served), e.g. to load into a ScriptAgent.
std::vector<SnmpVar> DefaultAgentObjects(long enterprise = DEFAULT_ENTERPRISE);

// ---- The scriptable agent ---------------------------------------------------

struct ScriptAgentOptions {
    std::vector<std::string> listen{"127.0.0.1:161"};  // ADDR:PORT
    std::vector<std::string> readCommunities{"public"};
    std::vector<std::string> writeCommunities{"private"};
    std::string dir = "/tmp/scriptagent";  // control socket and record
};

// One datagram that reached the scriptable agent.
struct ReceivedRequest {
    double time = 0;     // seconds since 1970
    std::string local;   // "127.0.0.1:161": where it arrived
    std::string peer;    // the sender's "ADDR:PORT"
    std::string action;  // answered, silent, dropped, refused, undecodable, ignored
    std::string community;
    long requestId = 0;
    std::string type;  // get, getnext, set, response, trap, or the tag
    std::vector<SnmpVar> vars;
};

class ScriptAgent {
public:
    ScriptAgent() = default;
    ~ScriptAgent();
    ScriptAgent(const ScriptAgent&) = delete;
    ScriptAgent& operator=(const ScriptAgent&) = delete;

    // 0 once the control socket answers; -1 when it does not start (a port
    // taken, say).
    int Start(const ScriptAgentOptions& options = {});
    int Stop();
    bool Running() { return process_.Running(); }
    pid_t pid() const { return process_.pid(); }

    // One control command (see scriptagent.cpp); the reply line, "" when
    // the agent did not answer.
    std::string Command(const std::string& line) const;
    bool Ok(const std::string& line) const { return Command(line).rfind("ok", 0) == 0; }

    bool SetValue(const std::string& oid, char type, const std::string& value, bool writable = true) const;
    // Values of every object of a table of SnmpVar.
    bool SetValues(const std::vector<SnmpVar>& vars) const;
    bool Remove(const std::string& oid) const { return Ok("remove " + oid); }
    bool Silence(bool on) const { return Ok(std::string("silence ") + (on ? "on" : "off")); }
    bool Drop(int n) const { return Ok("drop " + std::to_string(n)); }
    // Answers go out from ADDR:PORT ("" = from where the request arrived).
    bool ReplyFrom(const std::string& endpoint) const { return Ok("reply-from " + (endpoint.empty() ? "off" : endpoint)); }
    // Every answer (count -1) or the next count answers carry this error.
    bool Error(long status, long index, int count = -1) const;
    bool ClearError() const { return Ok("error off"); }
    // "same", "previous", "offset N", "fixed N".
    bool RequestIds(const std::string& mode) const { return Ok("reqid " + mode); }
    bool Delay(int ms) const { return Ok("delay " + std::to_string(ms)); }
    bool Communities(const std::vector<std::string>& read, const std::vector<std::string>& write) const;
    // Every fault off (silence, drops, other source, errors, request ids,
    // delay, raw bytes); values and communities stay.
    bool Reset() const { return Ok("reset"); }

    std::vector<ReceivedRequest> Requests() const;
    void ClearRequests() const { Ok("clear-record"); }
    bool WaitRequests(std::size_t n, int timeoutMs) const;

    std::string controlPath() const { return options_.dir + "/control"; }
    std::string recordPath() const { return options_.dir + "/record"; }

private:
    ScriptAgentOptions options_;
    Process process_;
};

// ---- Raw SNMPv1 client ------------------------------------------------------

// A UDP socket for sending requests and reading whatever comes back.
class SnmpClient {
public:
    // Bound to source "ADDR" or "ADDR:PORT" when given, else any port of
    // 127.0.0.1's choosing.
    explicit SnmpClient(const std::string& source = "");
    ~SnmpClient();
    SnmpClient(const SnmpClient&) = delete;
    SnmpClient& operator=(const SnmpClient&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::string local() const;  // "ADDR:PORT"

    bool Send(const std::string& to, const SnmpMessage& message) const;
    bool SendRaw(const std::string& to, const std::string& bytes) const;
    // One datagram within timeoutMs; from gets "ADDR:PORT". False on
    // time-out or an undecodable datagram (raw gets its bytes either way).
    bool Receive(int timeoutMs, SnmpMessage& out, std::string* from = nullptr, std::string* raw = nullptr) const;

private:
    int fd_ = -1;
};

// A request with the given community, PDU type, request id and variables
// (NULL values for GET/GETNEXT: type 'n').
SnmpMessage SnmpRequest(int pduType, const std::string& community, long requestId, const std::vector<SnmpVar>& vars);
// Send and wait for one answer: false on time-out.
bool SnmpExchange(const std::string& to, const SnmpMessage& request, int timeoutMs, SnmpMessage& reply,
                  std::string* from = nullptr);

// ---- net-snmp's tools ------------------------------------------------------

// Runs snmpget, snmpset, snmpgetnext, snmpwalk, ... (argv[0]) with their state
// under /tmp and no MIB files; standard output and error into *out. Exit code
// as RunCommand.
int RunSnmpTool(const std::vector<std::string>& argv, std::string* out = nullptr, int timeoutMs = 20000);

// ---- Traps through snmptrap -------------------------------------------------

struct TrapOptions {
    std::string to = "127.0.0.1:162";
    std::string community = "public";
    std::string enterprise = UPS_TRAPS;
    std::string agentAddr = "127.0.0.1";  // the agent-addr field of the trap
    std::string source;                   // local address to send from ("" = any)
    int generic = 6;
    int specific = 0;
    std::vector<SnmpVar> vars;
};

// The RFC 1628 trap `specific` (1 on battery, 2 test completed, 3 alarm entry
// added, 4 alarm entry removed) with its variables; for 3 and 4 the second
// variable upsAlarmDescr holds well-known alarm `alarm`.
TrapOptions UpsTrap(int specific, int alarm = 0, const std::string& to = "127.0.0.1:162");
// Runs snmptrap -v 1; its exit code (0 sent), -1 when it did not run.
int SendTrap(const TrapOptions& trap);
// The snmptrap command line SendTrap runs.
std::vector<std::string> TrapCommand(const TrapOptions& trap);

}  // namespace zlh
