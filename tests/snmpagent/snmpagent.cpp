/*
 * Starts and steers two kinds of SNMP agent for the tests and offers a plain UDP client to talk to
 * them. SnmpdAgent runs a Python script, once as the long-lived server and again for each change
 * or query, so server and test share state through files in one directory. ScriptAgent runs
 * zlscriptagent, sends it one command line per connection over a UNIX socket and reads what it
 * received from its record file. SnmpClient sends and receives single messages, and SnmpExchange
 * builds on it to tell when snmpd is ready. The remaining functions build and run command-line
 * trap calls.
 */
#include "snmpagent.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zlh {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Both sides of the agent have private state: remove it and start afresh.
int MakeDir(const std::string& dir) {
    // Everything below dir is lost, so the path must belong to the test alone.
    RunCommand({"/bin/rm", "-rf", dir}, 10000);
    return RunCommand({"/bin/mkdir", "-p", dir}, 10000) == 0 ? 0 : -1;
}

// Empty fields are kept: "a", two tabs and "b" give three fields, and an empty line gives one
// empty field. Callers rely on this because they check the field count and read by position.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

// The words the script uses for types. Any letter not listed gives nullptr, which Set takes as an
// error.
const char* TypeWord(char type) {
    switch (type) {
    case 'i': return "integer";
    case 's': return "string";
    case 'o': return "objectid";
    case 'c': return "counter";
    case 'g': return "gauge";
    case 't': return "timeticks";
    case 'a': return "ipaddress";
    default: return nullptr;
    }
}

// Accepts "octet" as well as "string", so a type read back and written again may change its word.
// Unknown words give '?', and callers decide whether to skip them.
char TypeLetter(const std::string& word) {
    if (word == "integer") return 'i';
    if (word == "string" || word == "octet") return 's';
    if (word == "objectid") return 'o';
    if (word == "counter") return 'c';
    if (word == "gauge") return 'g';
    if (word == "timeticks") return 't';
    if (word == "ipaddress") return 'a';
    return '?';
}

bool ParseEndpoint(const std::string& text, sockaddr_in& out, int defaultPort) {
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    std::string host = text;
    int port = defaultPort;
    std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        char* end = nullptr;
        long p = std::strtol(text.c_str() + colon + 1, &end, 10);
        if (*end != '\0' || p < 0 || p > 65535) return false;
        port = static_cast<int>(p);
    }
    out.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1;
}

std::string EndpointText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Points the tools' persistent files and their configuration search at dir, so settings of the
// host do not leak into a test.
std::vector<std::string> SnmpEnvironment(const std::string& dir) {
    return {"SNMP_PERSISTENT_DIR=" + dir, "MIBS=", "SNMPCONFPATH=" + dir};
}

}  // namespace

// rest carries no leading dot, since the dot is added here: "1.1.0" becomes UPS_MIB_OBJECTS
// followed by ".1.1.0".
std::string UpsOid(std::string_view rest) { return std::string(UPS_MIB_OBJECTS) + "." + std::string(rest); }

// With enterprise 42, "1.1.0" gives ".1.3.6.1.4.1.42.1.1.1.0".
std::string VekOid(std::string_view rest, long enterprise) {
    return ".1.3.6.1.4.1." + std::to_string(enterprise) + ".1." + std::string(rest);
}

const char* SnmpAgentScript() { return ZL_SNMPAGENT_SCRIPT; }

// The names are passed to the script's "rows" command, so they have to stay equal to the ones it
// knows.
const char* AgentTableName(AgentTable table) {
    switch (table) {
    case AgentTable::TestSchedule: return "test-schedule";
    case AgentTable::OnOffSchedule: return "onoff-schedule";
    case AgentTable::Managers: return "managers";
    case AgentTable::TrapReceivers: return "trap-receivers";
    case AgentTable::DependentAgents: return "dependent-agents";
    case AgentTable::EventLog: return "event-log";
    case AgentTable::DataLog: return "data-log";
    }
    return "";
}

// ---- SnmpdAgent ---------------------------------------------------------------

SnmpdAgent::~SnmpdAgent() { Stop(); }

// Runs the script once on the state file and returns its exit code. The output goes through one
// fixed file in the directory, so two calls at the same time on one directory would mix their
// results. out is filled even when the call fails.
int SnmpdAgent::Tool(const std::vector<std::string>& words, std::string* out) const {
    std::vector<std::string> argv{kPython, ZL_SNMPAGENT_SCRIPT, "--state", statePath(), "--enterprise",
                                  std::to_string(options_.enterprise), "--"};
    argv.insert(argv.end(), words.begin(), words.end());
    StartOptions so;
    std::string outPath = options_.dir + "/tool.out";
    so.stdoutPath = outPath;
    so.stderrPath = options_.dir + "/tool.err";
    unlink(outPath.c_str());  // the harness appends
    int rc = RunCommand(argv, 20000, so);
    if (out) *out = ReadFile(outPath);
    return rc;
}

// Creates the state on first use, so values can be set before Start. After a failure stateReady_
// stays false and the next call begins again from an empty directory.
int SnmpdAgent::EnsureState() {
    if (stateReady_) return 0;
    if (MakeDir(options_.dir) != 0) return -1;
    if (Tool({"init"}) != 0) return -1;
    stateReady_ = true;
    return 0;
}

int SnmpdAgent::Prepare(const SnmpdOptions& options) {
    // Refused while the server runs, because a new state would delete the files it is working on.
    if (process_.Running()) return -1;
    // Compared with the old options, so this must stay ahead of the assignment below. The same
    // directory and enterprise keep the state, and values survive a stop and restart; a change of
    // either wipes the new directory and initialises it.
    if (!stateReady_ || options.dir != options_.dir || options.enterprise != options_.enterprise)
        stateReady_ = false;
    options_ = options;
    return EnsureState();
}

// At least one read or write community is required, because the readiness check needs one to ask
// with. Any failure after the process has started stops it again before returning.
int SnmpdAgent::Start(const SnmpdOptions& options) {
    if (Prepare(options) != 0) return -1;
    // An existing journal is kept, so entries from before a restart still count until ClearJournal
    // is called.
    if (!FileExists(journalPath())) WriteFile(journalPath(), "");

    // The handler's command line writes snmpd's configuration and becomes snmpd.
    std::vector<std::string> argv{kPython, ZL_SNMPAGENT_SCRIPT, "--state", statePath(), "--enterprise",
                                  std::to_string(options_.enterprise), "--address", options_.address};
    for (int port : options_.ports) argv.insert(argv.end(), {"--port", std::to_string(port)});
    for (const std::string& c : options_.readCommunities) argv.insert(argv.end(), {"--read", c});
    for (const std::string& c : options_.writeCommunities) argv.insert(argv.end(), {"--write", c});
    argv.insert(argv.end(), {"--", "serve"});
    StartOptions so;
    so.stdoutPath = options_.dir + "/snmpd.out";
    if (process_.Start(argv, so) != 0) return -1;
    // Ready when each port answers a GET of both subtrees (both handlers run).
    const std::string community =
        options_.readCommunities.empty() ? options_.writeCommunities.at(0) : options_.readCommunities.front();
    for (int port : options_.ports) {
        std::string to = options_.address + ":" + std::to_string(port);
        // Each port has up to 15 seconds of its own. An answer with an error status does not
        // count: snmpd may already reply while one of the subtrees is still unknown to it.
        bool up = WaitUntil(
            [&] {
                SnmpMessage reply;
                return SnmpExchange(to,
                                    SnmpRequest(PDU_GET, community, 1,
                                                {{UpsOid("1.1.0"), 'n', ""}, {Vek("1.1.0"), 'n', ""}}),
                                    1000, reply) &&
                       reply.errorStatus == 0;
            },
            15000, 50);
        // The process is checked as well, because another agent on the same port could have given
        // the answer.
        if (!up || !process_.Running()) {
            Stop();
            return -1;
        }
    }
    return 0;
}

// Can be called repeatedly, and with nothing started it returns 0. SIGTERM gets five seconds
// before SIGKILL. The directory stays, so the journal and the values can still be read afterwards.
int SnmpdAgent::Stop() {
    if (process_.pid() <= 0) return 0;
    if (process_.Running()) {
        process_.Signal(SIGTERM);
        if (process_.Wait(5000) == -1) {
            process_.Signal(SIGKILL);
            process_.Wait(5000);
        }
    }
    return process_.Running() ? -1 : 0;
}

int SnmpdAgent::Set(const std::string& oid, char type, const std::string& value) { return Set({{oid, type, value}}); }

// All variables go to the script in a single call. A type without a word returns before that call,
// so in that case none of them is set.
int SnmpdAgent::Set(const std::vector<SnmpVar>& vars) {
    if (EnsureState() != 0) return -1;
    std::vector<std::string> words{"set"};
    for (const SnmpVar& v : vars) {
        const char* word = TypeWord(v.type);
        if (!word) return -1;
        words.push_back(v.oid);
        words.push_back(word);
        // Only strings are escaped, matching Get, which unescapes only strings.
        words.push_back(v.type == 's' ? EscapeText(v.value) : v.value);
    }
    return Tool(words) == 0 ? 0 : -1;
}

// Being const it does not create the state, and reports false when there is none. The script
// prints the type word, a tab and the value; an unknown word still returns true, with the type
// '?'.
bool SnmpdAgent::Get(const std::string& oid, SnmpVar& out) const {
    if (!stateReady_) return false;
    std::string text;
    if (Tool({"get", oid}, &text) != 0) return false;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<std::string> f = SplitTabs(text);
    if (f.size() != 2) return false;
    out.oid = oid;
    out.type = TypeLetter(f[0]);
    out.value = out.type == 's' ? UnescapeText(f[1]) : f[1];
    return true;
}

// An empty result can mean an empty value or a failed read; use Get where the difference matters.
std::string SnmpdAgent::GetText(const std::string& oid) const {
    SnmpVar v;
    return Get(oid, v) ? v.value : "";
}

int SnmpdAgent::Hide(const std::string& oid) {
    if (EnsureState() != 0) return -1;
    return Tool({"hide", oid}) == 0 ? 0 : -1;
}

int SnmpdAgent::SetWritable(const std::string& oid, bool writable) {
    if (EnsureState() != 0) return -1;
    return Tool({"access", oid, writable ? "rw" : "ro"}) == 0 ? 0 : -1;
}

int SnmpdAgent::Refuse(const std::string& oid, const std::string& value) {
    if (EnsureState() != 0) return -1;
    return Tool({"refuse", oid, EscapeText(value)}) == 0 ? 0 : -1;
}

// Each row becomes one escaped argument, and Rows undoes the same escaping when it reads the table
// back.
int SnmpdAgent::SetRows(AgentTable table, const std::vector<std::string>& rows) {
    if (EnsureState() != 0) return -1;
    std::vector<std::string> words{"rows", AgentTableName(table)};
    for (const std::string& r : rows) words.push_back(EscapeText(r));
    return Tool(words) == 0 ? 0 : -1;
}

std::vector<std::string> SnmpdAgent::Rows(AgentTable table) const {
    std::vector<std::string> out;
    std::string text;
    if (!stateReady_ || Tool({"dump"}, &text) != 0) return out;
    // The column of the table: the count object's group with its row column.
    static const char* const kColumns[] = {"4.3.1.2", "5.3.1.2", "6.3.1.2", "6.6.1.2", "6.9.1.2", "3.3.1.2", "3.7.1.2"};
    // The entries of kColumns must stand in the order of the AgentTable enumerators, which index
    // it. The closing dot keeps column 2 from also matching column 20.
    std::string column = Vek(kColumns[static_cast<int>(table)]) + ".";
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = SplitTabs(line);
        if (f.size() == 3 && f[0].rfind(column, 0) == 0 && f[0].find('.', column.size()) == std::string::npos)
            out.push_back(UnescapeText(f[2]));
    }
    return out;
}

std::string SnmpdAgent::Dump() const {
    std::string text;
    if (stateReady_) Tool({"dump"}, &text);
    return text;
}

// Reads the file anew at each call. Lines that are not a SET with six fields are skipped, which
// also passes over a line the server has only partly written.
std::vector<JournalEntry> SnmpdAgent::Journal() const {
    std::vector<JournalEntry> out;
    for (const std::string& line : ReadLines(journalPath())) {
        std::vector<std::string> f = SplitTabs(line);
        if (f.size() != 6 || f[0] != "SET") continue;
        out.push_back({f[1], f[2], UnescapeText(f[3]), f[4], UnescapeText(f[5])});
    }
    return out;
}

std::vector<JournalEntry> SnmpdAgent::Journal(const std::string& oid) const {
    std::vector<JournalEntry> out;
    for (JournalEntry& e : Journal())
        if (e.oid == oid) out.push_back(std::move(e));
    return out;
}

void SnmpdAgent::ClearJournal() { WriteFile(journalPath(), ""); }

std::vector<std::string> SnmpdAgent::Accesses() const {
    std::vector<std::string> out;
    for (const std::string& line : ReadLines(journalPath() + ".access")) {
        std::vector<std::string> f = SplitTabs(line);
        if (f.size() == 3) out.push_back(f[0] + " " + f[1] + " " + f[2]);
    }
    return out;
}

void SnmpdAgent::ClearAccesses() { WriteFile(journalPath() + ".access", ""); }

// n is the total in the journal, not the number of new entries. To wait for fresh ones, clear the
// journal first or add the current size.
bool SnmpdAgent::WaitJournal(std::size_t n, int timeoutMs) const {
    return WaitUntil([&] { return Journal().size() >= n; }, timeoutMs, 20);
}

// Lists the objects a fresh state holds by preparing a scratch agent that is never started. An
// empty result means the state could not be made.
std::vector<SnmpVar> DefaultAgentObjects(long enterprise) {
    std::vector<SnmpVar> out;
    SnmpdAgent scratch;
    SnmpdOptions o;
    o.enterprise = enterprise;
    // The process id keeps test programs running side by side from deleting each other's
    // directory.
    o.dir = "/tmp/snmpagent-defaults." + std::to_string(getpid());
    if (scratch.Prepare(o) != 0) return out;
    std::istringstream in(scratch.Dump());
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = SplitTabs(line);
        if (f.size() != 3) continue;
        char type = TypeLetter(f[1]);
        if (type == '?') continue;
        out.push_back({f[0], type, type == 's' ? UnescapeText(f[2]) : f[2]});
    }
    RunCommand({"/bin/rm", "-rf", o.dir}, 10000);
    return out;
}

// ---- ScriptAgent --------------------------------------------------------------

ScriptAgent::~ScriptAgent() { Stop(); }

int ScriptAgent::Start(const ScriptAgentOptions& options) {
    if (process_.Running()) return -1;
    options_ = options;
    if (MakeDir(options_.dir) != 0) return -1;
    std::vector<std::string> argv{ZL_SCRIPTAGENT_BIN, "--control", controlPath(), "--record", recordPath()};
    for (const std::string& l : options_.listen) argv.insert(argv.end(), {"--listen", l});
    for (const std::string& c : options_.readCommunities) argv.insert(argv.end(), {"--read", c});
    for (const std::string& c : options_.writeCommunities) argv.insert(argv.end(), {"--write", c});
    StartOptions so;
    so.stdoutPath = options_.dir + "/agent.out";
    if (process_.Start(argv, so) != 0) return -1;
    // The wait also ends when the process dies, for example because a port is taken, instead of
    // using up the ten seconds. The second check then tells the two outcomes apart.
    if (!WaitUntil([&] { return !process_.Running() || Ok("ping"); }, 10000, 20) || !process_.Running()) {
        Stop();
        return -1;
    }
    // An empty list cannot be given on the command line: without the option the agent keeps its
    // defaults "public" and "private". It is therefore sent as a command, and both lists are sent
    // again even if only one is empty.
    if (options_.readCommunities.empty() || options_.writeCommunities.empty())
        Communities(options_.readCommunities, options_.writeCommunities);
    return 0;
}

int ScriptAgent::Stop() {
    if (process_.pid() <= 0) return 0;
    if (process_.Running()) {
        process_.Signal(SIGTERM);
        if (process_.Wait(5000) == -1) {
            process_.Signal(SIGKILL);
            process_.Wait(5000);
        }
    }
    return process_.Running() ? -1 : 0;
}

// Opens a new connection for each command, since the agent closes after one line. An empty result
// means the agent could not be reached or did not answer, whereas a refusal comes back as text
// starting with "error".
std::string ScriptAgent::Command(const std::string& line) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::string path = controlPath();
    if (path.size() >= sizeof un.sun_path) {
        close(fd);
        return "";
    }
    std::strcpy(un.sun_path, path.c_str());
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&un), sizeof un) == 0) {
        std::string msg = line + "\n";
        if (write(fd, msg.data(), msg.size()) == static_cast<ssize_t>(msg.size())) {
            // Three seconds is longer than the two the agent itself waits for a line, so its reply
            // can still arrive after it has given up waiting.
            int64_t deadline = MonotonicUs() + 3000000;
            while (reply.find('\n') == std::string::npos && MonotonicUs() < deadline) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                char buf[512];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) break;
                reply.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    close(fd);
    std::size_t nl = reply.find('\n');
    if (nl != std::string::npos) reply.erase(nl);
    return reply;
}

// The access word is always added: the agent strips only the last one, so a value such as "a ro"
// arrives whole.
bool ScriptAgent::SetValue(const std::string& oid, char type, const std::string& value, bool writable) const {
    return Ok("value " + oid + " " + std::string(1, type) + " " + EscapeText(value) + (writable ? " rw" : " ro"));
}

// Stops at the first value the agent refuses; those before it stay set.
bool ScriptAgent::SetValues(const std::vector<SnmpVar>& vars) const {
    for (const SnmpVar& v : vars)
        if (!SetValue(v.oid, v.type, v.value)) return false;
    return true;
}

bool ScriptAgent::Error(long status, long index, int count) const {
    std::string line = "error " + std::to_string(status) + " " + std::to_string(index);
    // A negative count is left out, which the agent reads as every answer: (5, 1, 2) sends "error
    // 5 1 2" and (5, 1, -1) sends "error 5 1".
    if (count >= 0) line += " " + std::to_string(count);
    return Ok(line);
}

// Communities must not contain blanks, because the agent splits the line at them. An empty list
// sends the bare word, which clears the agent's list. If the read list is refused, the write list
// is not sent.
bool ScriptAgent::Communities(const std::vector<std::string>& read, const std::vector<std::string>& write) const {
    std::string r = "read";
    for (const std::string& c : read) r += " " + c;
    std::string w = "write";
    for (const std::string& c : write) w += " " + c;
    return Ok(r) && Ok(w);
}

std::vector<ReceivedRequest> ScriptAgent::Requests() const {
    std::vector<ReceivedRequest> out;
    for (const std::string& line : ReadLines(recordPath())) {
        std::vector<std::string> f = SplitTabs(line);
        // An undecodable datagram still has seven fields, the last three empty, and comes back
        // with request id 0. Shorter lines, such as one caught half written, are passed over.
        if (f.size() < 7) continue;
        ReceivedRequest r;
        r.time = std::atof(f[0].c_str());
        r.local = f[1];
        r.peer = f[2];
        r.action = f[3];
        r.community = UnescapeText(f[4]);
        r.requestId = std::atol(f[5].c_str());
        r.type = f[6];
        for (std::size_t i = 7; i < f.size(); ++i) {
            // Only the first two blanks separate, so the value may hold more: ".1.3 s a b" has
            // them at 4 and 6, which gives type s and value "a b".
            std::size_t a = f[i].find(' ');
            std::size_t b = a == std::string::npos ? a : f[i].find(' ', a + 1);
            if (b == std::string::npos) continue;
            r.vars.push_back({f[i].substr(0, a), f[i][a + 1], UnescapeText(f[i].substr(b + 1))});
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Counts every recorded datagram, including refused and dropped ones, from the start of the
// record.
bool ScriptAgent::WaitRequests(std::size_t n, int timeoutMs) const {
    return WaitUntil([&] { return Requests().size() >= n; }, timeoutMs, 20);
}

// ---- Raw client ---------------------------------------------------------------

SnmpClient::SnmpClient(const std::string& source) {
    // Without a source the socket is bound to the loopback address on a port chosen by the kernel.
    // If anything fails fd_ is -1, and the other methods then return false or an empty string.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in a{};
    if (!ParseEndpoint(source.empty() ? "127.0.0.1:0" : source, a, 0) ||
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

SnmpClient::~SnmpClient() {
    if (fd_ >= 0) close(fd_);
}

std::string SnmpClient::local() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Asks the kernel, because after binding to port 0 the real port is known only there.
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
    return EndpointText(a);
}

bool SnmpClient::Send(const std::string& to, const SnmpMessage& message) const {
    std::string bytes = EncodeSnmp(message);
    // An empty encoding counts as a failure, so a message that cannot be encoded is not sent as an
    // empty datagram.
    return !bytes.empty() && SendRaw(to, bytes);
}

bool SnmpClient::SendRaw(const std::string& to, const std::string& bytes) const {
    sockaddr_in a{};
    if (fd_ < 0 || !ParseEndpoint(to, a, 161)) return false;
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
}

// Waits for one datagram and decodes it. False can mean a timeout or bytes that do not decode; in
// the second case from and raw have been filled, so a caller can tell the difference.
bool SnmpClient::Receive(int timeoutMs, SnmpMessage& out, std::string* from, std::string* raw) const {
    if (fd_ < 0) return false;
    int64_t deadline = MonotonicUs() + int64_t{timeoutMs} * 1000;
    while (true) {
        // The time left is worked out again on each round, so interrupted polls do not lengthen
        // the wait. A timeout of 0 still polls once, as the division rounds a few microseconds
        // past the deadline to 0.
        int left = static_cast<int>((deadline - MonotonicUs()) / 1000);
        if (left < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        int n = poll(&p, 1, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        char buf[65536];
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ssize_t got = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (got < 0) return false;
        if (from) *from = EndpointText(a);
        if (raw) raw->assign(buf, static_cast<std::size_t>(got));
        return DecodeSnmp(buf, static_cast<std::size_t>(got), out);
    }
}

SnmpMessage SnmpRequest(int pduType, const std::string& community, long requestId, const std::vector<SnmpVar>& vars) {
    SnmpMessage m;
    m.pduType = pduType;
    m.community = community;
    m.requestId = requestId;
    m.vars = vars;
    return m;
}

// A new socket for each exchange means a late answer to an earlier one goes to another port and is
// not mistaken for this reply. The request id is not compared, so callers that care must check it.
bool SnmpExchange(const std::string& to, const SnmpMessage& request, int timeoutMs, SnmpMessage& reply,
                  std::string* from) {
    SnmpClient client;
    return client.Send(to, request) && client.Receive(timeoutMs, reply, from);
}

// ---- Tools ----------------------------------------------------------------------

int RunSnmpTool(const std::vector<std::string>& argv, std::string* out, int timeoutMs) {
    // The folder is shared between test programs, so the output file has the process id in its
    // name.
    const std::string dir = "/tmp/snmptools";
    // With its folder there already, a tool does not say it made it.
    RunCommand({"/bin/mkdir", "-p", dir + "/cert_indexes"}, 10000);
    StartOptions so;
    so.env = SnmpEnvironment(dir);
    so.stdoutPath = dir + "/out." + std::to_string(getpid());
    unlink(so.stdoutPath.c_str());  // the harness appends
    int rc = RunCommand(argv, timeoutMs, so);
    if (out) *out = ReadFile(so.stdoutPath);
    unlink(so.stdoutPath.c_str());
    return rc;
}

// ---- Traps ----------------------------------------------------------------------

TrapOptions UpsTrap(int specific, int alarm, const std::string& to) {
    // Builds the variables that go with each specific trap number; alarm is used only for 3 and 4.
    // Any other number gives a trap without variables.
    TrapOptions t;
    t.to = to;
    t.specific = specific;
    switch (specific) {
    case 1:  // upsTrapOnBattery
        t.vars = {{UpsOid("2.3.0"), 'i', "40"}, {UpsOid("2.2.0"), 'i', "12"}, {UpsOid("9.7.0"), 'i', "2"}};
        break;
    case 2:  // upsTrapTestCompleted
        t.vars = {{UpsOid("7.1.0"), 'o', UpsOid("7.7.3")}, {UpsOid("7.2.0"), 'i', "1"},
                  {UpsOid("7.3.0"), 'i', "1"},            {UpsOid("7.4.0"), 's', "Test passed"},
                  {UpsOid("7.5.0"), 't', "100"},          {UpsOid("7.6.0"), 'i', "30"}};
        break;
    case 3:  // upsTrapAlarmEntryAdded
    case 4:  // upsTrapAlarmEntryRemoved
        t.vars = {{UpsOid("6.2.1.1.1"), 'i', "1"},
                  {UpsOid("6.2.1.2.1"), 'o', std::string(UPS_WELL_KNOWN_ALARMS) + "." + std::to_string(alarm)}};
        break;
    default:
        break;
    }
    return t;
}

// snmptrap reads its arguments by position: enterprise, agent address, generic, specific and
// uptime follow the destination, then three words for each variable. Values are passed unescaped,
// since no shell comes between.
std::vector<std::string> TrapCommand(const TrapOptions& trap) {
    std::vector<std::string> argv{"snmptrap", "-v", "1", "-c", trap.community, "-m", "", "-On"};
    if (!trap.source.empty()) argv.push_back("--clientaddr=" + trap.source);
    argv.insert(argv.end(), {trap.to, trap.enterprise, trap.agentAddr, std::to_string(trap.generic),
                             std::to_string(trap.specific), ""});
    for (const SnmpVar& v : trap.vars) {
        // snmptrap has no letter g; it takes a gauge as u, unsigned.
        std::string type(1, v.type == 'g' ? 'u' : v.type);
        argv.insert(argv.end(), {v.oid, type, v.value});
    }
    return argv;
}

// A version 1 trap is not acknowledged, so 0 says that the tool ran without error and not that
// anyone received the trap.
int SendTrap(const TrapOptions& trap) {
    return RunSnmpTool(TrapCommand(trap), nullptr, 10000);
}

}  // namespace zlh
