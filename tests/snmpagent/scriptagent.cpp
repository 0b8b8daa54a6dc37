// zlscriptagent: a small scriptable SNMPv1 agent for the tests, for what
// snmpd cannot be made to do: refuse communities per request, stay silent,
// answer from another address or port, answer with an error status at a
// chosen index or with another request id, answer late.
//
//   zlscriptagent --control PATH --record PATH [--listen ADDR:PORT]...
//                 [--read COMMUNITY]... [--write COMMUNITY]...
//
// It answers GET, GETNEXT and SET from its value table. Control: a UNIX
// stream socket at PATH taking one command line per connection and
// answering "ok ..." or "error ...". Commands:
//   ping
//   value OID TYPE VALUE [rw|ro] (TYPE as net-snmp's tools: i s x o c g t a n;
//                                VALUE escaped as in the record, \x41 etc.)
//   remove OID | clear-values
//   read [COMMUNITY...] | write [COMMUNITY...]   (replace the lists)
//   silence on|off              (drop every request)
//   drop N                      (drop the next N requests)
//   reply-from ADDR:PORT|off    (send answers from that address and port)
//   error STATUS INDEX [COUNT]|off  (answers carry that error status and
//                                index, the request's variables echoed;
//                                COUNT answers, default all)
//   reqid same|previous|offset N|fixed N  (request id of the answers)
//   delay MS                    (send each answer MS milliseconds late)
//   raw HEX|off                 (send these bytes instead of each answer)
//   reset                       (every fault off)
//   clear-record | quit
// Record: one line per datagram received:
//   TIME LOCAL PEER ACTION COMMUNITY REQID TYPE VAR... (tab-separated;
//   VAR is "OID TYPE VALUE"; community and values escaped)
// ACTION: answered, silent, dropped, refused, undecodable, ignored.
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "snmpcodec.h"

using namespace zlh;

namespace {

// Set by the signal handler and by the quit command, and read at the top of the main loop. The
// poll there waits at most 200 ms, so the flag is noticed soon even when nothing arrives.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Sole owner of a descriptor, with -1 meaning none. It can be moved but not copied, because two
// owners would close the same number twice, and the second close could hit a descriptor opened in
// between.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        // Without this test a self-assignment would close the descriptor and then keep its number.
        if (this != &o) {
            Reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    void Reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Steady time for deadlines and delays, so a change of the system clock neither hurries nor holds
// back an answer.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Wall time in seconds with a microsecond fraction, used for the TIME field of the record and not
// for any deadline.
double WallTime() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

// Takes a numeric IPv4 address and a port, and the colon is required. Port 0 passes the check, and
// bind then lets the kernel pick a port. On false, out may already be partly filled.
bool ParseEndpoint(const std::string& text, sockaddr_in& out) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    char* end = nullptr;
    long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    // strtol stops at the first character that is no digit, so "161x" leaves end on the x and is
    // rejected.
    if (*end != '\0' || port < 0 || port > 65535) return false;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out.sin_addr) == 1;
}

std::string EndpointText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Returns an empty Fd when either the socket or the bind fails, so callers need only test get() <
// 0.
Fd BindUdp(const sockaddr_in& addr) {
    Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return fd;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) fd.Reset();
    return fd;
}

// One entry of the value table. type is the one-letter code a SET has to match, and writable
// decides whether a SET may touch the entry at all.
struct Value {
    char type = 'n';
    std::string value;
    bool writable = true;
};

struct Listener {
    sockaddr_in addr{};
    Fd fd;
};

// An answer waiting for its time. fd is a plain number: the descriptor stays owned by the Listener
// or by replyFrom.
struct Pending {
    int64_t due = 0;
    int fd = -1;
    sockaddr_in to{};
    std::string bytes;
};

// All state of the agent: the value table, the community lists, the faults and the answers not yet
// sent. Commands and datagrams are handled in turn by one thread, so nothing here is locked.
struct Agent {
    std::vector<Listener> listeners;
    // Keyed by the numeric parts, not the text, so that map order is OID order: .1.3.9 comes
    // before .1.3.10, which a text key would reverse. GETNEXT depends on this.
    std::map<std::vector<uint32_t>, Value> values;
    std::vector<std::string> readCommunities{"public"};
    std::vector<std::string> writeCommunities{"private"};
    std::string recordPath;
    // Faults.
    bool silent = false;
    long dropCount = 0;
    bool replyFromOn = false;
    sockaddr_in replyFromAddr{};
    Fd replyFrom;
    bool errorOn = false;
    long errorStatus = 0;
    long errorIndex = 0;
    long errorCount = -1;  // -1 = every answer
    std::string reqidMode = "same";
    long reqidArg = 0;
    // Updated by each GET, GETNEXT or SET that decodes, even one that is then refused or dropped,
    // so "previous" means the last request received and not the last one answered.
    long lastRequestId = 0;
    bool haveLast = false;
    int delayMs = 0;
    bool rawOn = false;
    std::string rawBytes;
    // Kept in order of arrival, and SendDue looks only at the front. After the delay is lowered, a
    // newer answer therefore still waits behind older ones with a later due time.
    std::deque<Pending> pending;

    bool Known(const std::vector<std::string>& list, const std::string& c) const {
        for (const auto& x : list)
            if (x == c) return true;
        return false;
    }

    // The file is opened and closed for each line, so a line is flushed before the next datagram
    // is handled and a reader in another process can see it. It also lets clear-record truncate
    // the file between two lines.
    void Record(const sockaddr_in& local, const sockaddr_in& peer, const char* action, const SnmpMessage* m) {
        FILE* f = std::fopen(recordPath.c_str(), "a");
        if (!f) return;
        std::fprintf(f, "%.6f\t%s\t%s\t%s", WallTime(), EndpointText(local).c_str(), EndpointText(peer).c_str(),
                     action);
        if (m) {
            std::fprintf(f, "\t%s\t%ld\t%s", EscapeText(m->community).c_str(), m->requestId,
                         PduTypeName(m->pduType).c_str());
            for (const SnmpVar& v : m->vars)
                std::fprintf(f, "\t%s %c %s", v.oid.c_str(), v.type, EscapeText(v.value).c_str());
        } else {
            // Three empty fields stand in for community, request id and type, so a line has at
            // least seven fields whether or not the datagram could be decoded.
            std::fprintf(f, "\t\t\t");
        }
        std::fprintf(f, "\n");
        std::fclose(f);
    }

    // The answer to a request from the value table.
    void Answer(const SnmpMessage& req, SnmpMessage& resp) {
        // Begins as an echo of the request with its variables, which is what an error answer must
        // carry. The variables are replaced only when the whole request has succeeded, so each
        // early return leaves a complete error answer.
        resp = SnmpMessage{};
        resp.version = req.version;
        resp.community = req.community;
        resp.pduType = PDU_RESPONSE;
        resp.requestId = req.requestId;
        resp.vars = req.vars;
        if (req.pduType == PDU_SET && !Known(writeCommunities, req.community)) {
            // A reader may not write: noSuchName, as net-snmp answers SNMPv1.
            resp.errorStatus = SNMP_NO_SUCH_NAME;
            resp.errorIndex = 1;
            return;
        }
        std::vector<SnmpVar> out;
        // Writes are collected here and applied after the last variable has passed, so a SET
        // changes either all of its objects or none.
        std::vector<std::pair<std::vector<uint32_t>, Value>> sets;
        // The first variable that fails ends the work, and its position counted from 1 becomes the
        // error index: a failure at i = 2 is reported as index 3.
        for (std::size_t i = 0; i < req.vars.size(); ++i) {
            const SnmpVar& v = req.vars[i];
            std::vector<uint32_t> name;
            long fail = 0;
            if (!ParseOid(v.oid, name)) {
                fail = SNMP_NO_SUCH_NAME;
            } else if (req.pduType == PDU_GET) {
                auto it = values.find(name);
                if (it == values.end())
                    fail = SNMP_NO_SUCH_NAME;
                else
                    out.push_back({v.oid, it->second.type, it->second.value});
            } else if (req.pduType == PDU_GETNEXT) {
                // upper_bound finds the first name strictly after the one asked for, which need
                // not exist itself. With .1.3.5.0 and .1.3.7.0 in the table, a request for
                // .1.3.5.0 or for .1.3.6 gets .1.3.7.0.
                auto it = values.upper_bound(name);
                if (it == values.end())
                    fail = SNMP_NO_SUCH_NAME;
                else
                    out.push_back({OidText(it->first), it->second.type, it->second.value});
            } else {
                // A SET cannot create an object: a missing or read-only name gives noSuchName, and
                // a type other than the stored one gives badValue.
                auto it = values.find(name);
                if (it == values.end() || !it->second.writable)
                    fail = SNMP_NO_SUCH_NAME;
                else if (it->second.type != v.type)
                    fail = SNMP_BAD_VALUE;
                else
                    sets.push_back({name, Value{v.type, v.value, true}});
                out.push_back(v);
            }
            if (fail) {
                resp.errorStatus = fail;
                resp.errorIndex = static_cast<long>(i + 1);
                return;
            }
        }
        // When one request names the same object twice, the later value stays.
        for (auto& s : sets) values[s.first] = s.second;
        resp.vars = out;
    }

    void Queue(int fd, const sockaddr_in& to, std::string bytes) {
        // The due time is fixed here, so a later delay command does not move answers already
        // queued.
        pending.push_back({NowMs() + delayMs, fd, to, std::move(bytes)});
    }

    void SendDue() {
        // The time is read once, so the loop ends even if sending takes a while; what falls due
        // meanwhile goes out on the next pass.
        int64_t now = NowMs();
        while (!pending.empty() && pending.front().due <= now) {
            Pending& p = pending.front();
            sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
            pending.pop_front();
        }
    }

    // Takes one datagram through the checks in a fixed order: decoding, kind of request,
    // community, silence, drop count, answer. Past a successful receive, each way out writes
    // exactly one record line.
    void OnDatagram(Listener& l) {
        // Larger than any UDP payload over IPv4, so a datagram is never cut short.
        char buf[65536];
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        ssize_t n = recvfrom(l.fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &plen);
        if (n < 0) return;
        SnmpMessage req;
        if (!DecodeSnmp(buf, static_cast<std::size_t>(n), req)) {
            Record(l.addr, peer, "undecodable", nullptr);
            return;
        }
        if (req.pduType != PDU_GET && req.pduType != PDU_GETNEXT && req.pduType != PDU_SET) {
            Record(l.addr, peer, "ignored", &req);
            return;
        }
        // The first request has no predecessor, so its id less one is used and the answer still
        // carries a wrong id. Requests 7 and then 9 are answered with 6 and 7 in "previous" mode.
        long previous = haveLast ? lastRequestId : req.requestId - 1;
        lastRequestId = req.requestId;
        haveLast = true;
        // A write community may also read. Answer checks separately that a SET carries a write
        // community.
        if (!Known(readCommunities, req.community) && !Known(writeCommunities, req.community)) {
            Record(l.addr, peer, "refused", &req);
            return;
        }
        // Tested before the drop count, so requests swallowed by silence do not use up the N of
        // "drop N".
        if (silent) {
            Record(l.addr, peer, "silent", &req);
            return;
        }
        if (dropCount > 0) {
            --dropCount;
            Record(l.addr, peer, "dropped", &req);
            return;
        }
        SnmpMessage resp;
        Answer(req, resp);
        // This comes after Answer, so a SET that was accepted has changed the table even though
        // its answer now reports an error.
        if (errorOn && errorCount != 0) {
            resp.errorStatus = errorStatus;
            resp.errorIndex = errorIndex;
            resp.vars = req.vars;
            // Counts down only when a positive count was given. With "error 5 1 2" two answers
            // carry the error and the third is normal; -1 is never decremented and lasts until
            // switched off.
            if (errorCount > 0 && --errorCount == 0) errorOn = false;
        }
        if (reqidMode == "previous")
            resp.requestId = previous;
        else if (reqidMode == "offset")
            resp.requestId = req.requestId + reqidArg;
        else if (reqidMode == "fixed")
            resp.requestId = reqidArg;
        // The raw bytes replace the finished answer whole, so the error and request id faults have
        // no visible effect while raw is on.
        std::string bytes = rawOn ? rawBytes : EncodeSnmp(resp);
        int fd = replyFromOn && replyFrom.get() >= 0 ? replyFrom.get() : l.fd.get();
        // Written when the answer is queued, not when it is sent: with a delay set, a test can see
        // "answered" in the record before the datagram leaves.
        Record(l.addr, peer, "answered", &req);
        Queue(fd, peer, std::move(bytes));
    }

    std::string Command(const std::string& line);
};

// Turns a type letter and escaped text into a table value. False means the type is unknown or the
// value does not fit it, and out may have been changed by then.
bool ParseValue(const std::string& typeWord, const std::string& text, Value& out) {
    if (typeWord.size() != 1) return false;
    char t = typeWord[0];
    std::string raw = UnescapeText(text);
    if (t == 'x') {
        std::string bytes;
        // Only hex digits are kept, so "41 42" and "4142" both give the bytes "AB". An odd number
        // of digits is rejected, and the result is stored as a plain string, type s.
        std::string hex;
        for (char c : raw)
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
        if (hex.size() % 2) return false;
        for (std::size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        out.type = 's';
        out.value = bytes;
        return true;
    }
    if (std::string("isocgtan").find(t) == std::string::npos) return false;
    out.type = t;
    out.value = raw;
    // The encoder serves as the validity check: the value is put in a throwaway message, and an
    // empty encoding means it cannot be sent as that type.
    SnmpMessage probe;
    probe.vars.push_back({".1.3", t, raw});
    return !EncodeSnmp(probe).empty();
}

// Runs one control line and returns the reply without its newline. Words are split at blanks;
// commands whose last argument may hold blanks go back to the line itself.
std::string Agent::Command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    if (w.empty()) return "error empty command";
    const std::string& c = w[0];
    auto onoff = [&](bool& flag) -> std::string {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return "error " + c + " on|off";
        flag = w[1] == "on";
        return "ok";
    };
    if (c == "ping") return "ok";
    if (c == "value") {
        std::vector<uint32_t> name;
        Value v;
        // The value may hold blanks: it is the rest of the line after the type.
        if (w.size() < 3 || !ParseOid(w[1], name) || name.empty()) return "error value OID TYPE VALUE [ro]";
        // The search for the type word starts behind the OID, so a letter in the command word
        // cannot match. For "value .1.3.6 s a b" the rest is " a b", and with one blank removed
        // the value is "a b"; further blanks belong to the value.
        std::size_t pos = line.find(w[2], line.find(w[1]) + w[1].size());
        std::string rest = pos == std::string::npos ? "" : line.substr(pos + w[2].size());
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        // A last word rw or ro is the access (the test library always gives it).
        bool writable = true;
        // Only one access word is taken off. The line "value .1.3.6 s rw" therefore sets an empty
        // writable string, and a value that itself ends in " ro" needs an access word after it.
        for (const char* access : {"rw", "ro"}) {
            std::string tail = std::string(" ") + access;
            if (rest == access || (rest.size() >= 3 && rest.compare(rest.size() - 3, 3, tail) == 0)) {
                writable = access[1] == 'w';
                rest.erase(rest == access ? 0 : rest.size() - 3);
                break;
            }
        }
        if (!ParseValue(w[2], rest, v)) return "error bad value";
        v.writable = writable;
        values[name] = v;
        return "ok";
    }
    if (c == "remove") {
        std::vector<uint32_t> name;
        if (w.size() != 2 || !ParseOid(w[1], name)) return "error remove OID";
        values.erase(name);
        return "ok";
    }
    if (c == "clear-values") {
        values.clear();
        return "ok";
    }
    // With no words after the command the list becomes empty, and no community matches it any
    // more.
    if (c == "read" || c == "write") {
        (c == "read" ? readCommunities : writeCommunities).assign(w.begin() + 1, w.end());
        return "ok";
    }
    if (c == "silence") return onoff(silent);
    if (c == "drop") {
        if (w.size() != 2) return "error drop N";
        // Zero, a negative number or text without digits all end the dropping, since only a count
        // above 0 drops a request.
        dropCount = std::strtol(w[1].c_str(), nullptr, 10);
        return "ok";
    }
    if (c == "reply-from") {
        if (w.size() != 2) return "error reply-from ADDR:PORT|off";
        if (w[1] == "off") {
            replyFromOn = false;
            replyFrom.Reset();
            return "ok";
        }
        sockaddr_in a{};
        if (!ParseEndpoint(w[1], a)) return "error bad address";
        // A port the agent listens on already is answered from that socket.
        for (Listener& l : listeners) {
            if (l.addr.sin_addr.s_addr == a.sin_addr.s_addr && l.addr.sin_port == a.sin_port) {
                // dup gives replyFrom a descriptor of its own on the same socket, so resetting it
                // later leaves the listener open. Binding the address a second time would fail
                // because it is in use.
                replyFrom = Fd(dup(l.fd.get()));
                replyFromOn = true;
                return "ok";
            }
        }
        // Bound into a local first, so a failed bind leaves the previous reply-from setting as it
        // was.
        Fd fd = BindUdp(a);
        if (fd.get() < 0) return std::string("error bind: ") + std::strerror(errno);
        replyFrom = std::move(fd);
        replyFromAddr = a;
        replyFromOn = true;
        return "ok";
    }
    if (c == "error") {
        if (w.size() == 2 && w[1] == "off") {
            errorOn = false;
            return "ok";
        }
        if (w.size() != 3 && w.size() != 4) return "error error STATUS INDEX [COUNT]|off";
        errorStatus = std::strtol(w[1].c_str(), nullptr, 10);
        errorIndex = std::strtol(w[2].c_str(), nullptr, 10);
        errorCount = w.size() == 4 ? std::strtol(w[3].c_str(), nullptr, 10) : -1;
        errorOn = true;
        return "ok";
    }
    if (c == "reqid") {
        if (w.size() == 2 && (w[1] == "same" || w[1] == "previous")) {
            reqidMode = w[1];
            return "ok";
        }
        if (w.size() == 3 && (w[1] == "offset" || w[1] == "fixed")) {
            reqidMode = w[1];
            reqidArg = std::strtol(w[2].c_str(), nullptr, 10);
            return "ok";
        }
        return "error reqid same|previous|offset N|fixed N";
    }
    if (c == "delay") {
        if (w.size() != 2) return "error delay MS";
        delayMs = static_cast<int>(std::strtol(w[1].c_str(), nullptr, 10));
        return "ok";
    }
    if (c == "raw") {
        if (w.size() == 2 && w[1] == "off") {
            rawOn = false;
            return "ok";
        }
        Value v;
        if (w.size() < 2 || !ParseValue("x", line.substr(line.find(w[1])), v)) return "error raw HEX|off";
        rawBytes = v.value;
        rawOn = true;
        return "ok";
    }
    // The last request id and the record are also kept, so "previous" after a reset can still
    // refer to a request from before it.
    if (c == "reset") {
        // Every fault off; values and communities stay.
        silent = false;
        dropCount = 0;
        replyFromOn = false;
        replyFrom.Reset();
        errorOn = false;
        reqidMode = "same";
        delayMs = 0;
        rawOn = false;
        return "ok";
    }
    if (c == "clear-record") {
        FILE* f = std::fopen(recordPath.c_str(), "w");
        if (f) std::fclose(f);
        return f ? "ok" : "error cannot write the record";
    }
    if (c == "quit") {
        g_stop = 1;
        return "ok";
    }
    return "error unknown command " + c;
}

// Serves one connection to its end. For up to about two seconds of waiting for the line, no
// datagram is read and no delayed answer is sent, so clients should send their line at once.
void ServeControl(Agent& agent, int listenFd) {
    Fd conn(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.get() < 0) return;
    std::string line;
    int64_t deadline = NowMs() + 2000;
    while (line.find('\n') == std::string::npos && NowMs() < deadline) {
        pollfd p{conn.get(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(conn.get(), buf, sizeof buf);
        // End of input or an error ends the wait, and what has arrived is still run as a command.
        // Nothing at all gives the reply "error empty command".
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t nl = line.find('\n');
    // Anything after the first newline is discarded: a connection carries one command.
    if (nl != std::string::npos) line.erase(nl);
    std::string reply = agent.Command(line) + "\n";
    ssize_t w = write(conn.get(), reply.data(), reply.size());
    (void)w;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zlscriptagent --control PATH --record PATH [--listen ADDR:PORT]... "
                 "[--read COMMUNITY]... [--write COMMUNITY]...\n");
    return 2;
}

}  // namespace

// Sets up in order: options, UDP sockets, record file, control socket, signals. The control socket
// comes after the UDP sockets, so a client that gets an answer to ping knows the ports are bound.
// Exit code 2 means wrong usage, 1 a failure of the system.
int main(int argc, char** argv) {
    Agent agent;
    std::string controlPath;
    std::vector<std::string> listenOn;
    bool readGiven = false;
    bool writeGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Every option takes a value, so a last word standing alone is an error.
        if (i + 1 >= argc) return Usage();
        std::string v = argv[++i];
        if (a == "--control") {
            controlPath = v;
        } else if (a == "--record") {
            agent.recordPath = v;
        } else if (a == "--listen") {
            listenOn.push_back(v);
        } else if (a == "--read") {
            // The first --read replaces the built-in "public" and later ones add to the list;
            // --write treats "private" the same way.
            if (!readGiven) agent.readCommunities.clear();
            readGiven = true;
            agent.readCommunities.push_back(v);
        } else if (a == "--write") {
            if (!writeGiven) agent.writeCommunities.clear();
            writeGiven = true;
            agent.writeCommunities.push_back(v);
        } else {
            return Usage();
        }
    }
    if (controlPath.empty() || agent.recordPath.empty()) return Usage();
    if (listenOn.empty()) listenOn.push_back("127.0.0.1:161");
    for (const std::string& e : listenOn) {
        Listener l;
        if (!ParseEndpoint(e, l.addr)) return Usage();
        l.fd = BindUdp(l.addr);
        if (l.fd.get() < 0) {
            std::fprintf(stderr, "zlscriptagent: cannot bind %s: %s\n", e.c_str(), std::strerror(errno));
            return 1;
        }
        agent.listeners.push_back(std::move(l));
    }
    {
        // Creates the file if need be and proves it can be written, because Record later gives up
        // silently when it cannot open it.
        FILE* f = std::fopen(agent.recordPath.c_str(), "a");
        if (!f) {
            std::fprintf(stderr, "zlscriptagent: cannot write %s\n", agent.recordPath.c_str());
            return 1;
        }
        std::fclose(f);
    }
    Fd control(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    // The path must be shorter than the field, to leave room for the terminating zero that strcpy
    // writes.
    if (controlPath.size() >= sizeof un.sun_path) return Usage();
    std::strcpy(un.sun_path, controlPath.c_str());
    // A socket file left by an earlier run would make the bind fail with "address in use".
    unlink(controlPath.c_str());
    if (control.get() < 0 || bind(control.get(), reinterpret_cast<sockaddr*>(&un), sizeof un) != 0 ||
        ::listen(control.get(), 8) != 0) {
        std::fprintf(stderr, "zlscriptagent: cannot open %s: %s\n", controlPath.c_str(), std::strerror(errno));
        return 1;
    }
    chmod(controlPath.c_str(), 0600);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // A control client that hangs up before reading its reply would otherwise end the agent with
    // SIGPIPE; with it ignored the write just fails.
    std::signal(SIGPIPE, SIG_IGN);

    while (!g_stop) {
        std::vector<pollfd> fds;
        fds.push_back({control.get(), POLLIN, 0});
        for (Listener& l : agent.listeners) fds.push_back({l.fd.get(), POLLIN, 0});
        int timeout = 200;
        // Wakes in time for the oldest queued answer, within 0 to 200 ms: due in 50 ms gives 50,
        // overdue gives 0. The lower bound matters because a negative timeout would make poll wait
        // without end.
        if (!agent.pending.empty())
            timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(timeout, agent.pending.front().due - NowMs())));
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        if (n > 0) {
            // Control goes first, so a command that is waiting together with a datagram already
            // applies to it. Listener i is at i + 1 because the control socket holds slot 0.
            if (fds[0].revents & POLLIN) ServeControl(agent, control.get());
            for (std::size_t i = 0; i < agent.listeners.size(); ++i)
                if (fds[i + 1].revents & POLLIN) agent.OnDatagram(agent.listeners[i]);
        }
        // Runs on each pass, also after a timeout, so an answer without delay leaves in the same
        // pass that received its request.
        agent.SendDue();
    }
    unlink(controlPath.c_str());
    return 0;
}
