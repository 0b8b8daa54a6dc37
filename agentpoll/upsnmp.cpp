/*
 * Talks to one watched SNMP agent over three sockets: asynchronous polls on ss, blocking requests
 * on ss2 and traps on ss1. SNMPGetInfo walks the upsmib table a few rows at a time and remembers
 * each request id with its port; SNMPPoll later matches answers against these and stores their
 * values. Traps come in through SNMPReadTrap, which fills a notice and may change the remote
 * record. SNMPInitManager must succeed before any of this, and SNMPPoll, SNMPReadTrap and
 * SyncRequest do nothing while ready is 0. SNMPStartPass has to run at the start of each pass,
 * because the read budgets only count down.
 */
#include "upsnmp.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "errorlog.h"
#include "init.h"
#include "ipc.h"
#include "osdep.h"

ShareHistory* shareHistory = nullptr;
ShareTrap* shareTrap = nullptr;
int ready = 0;
// Separate sockets keep the kinds of traffic apart: a blocking wait on ss2 cannot swallow a poll
// answer due on ss, and draining late replies from ss2 cannot lose a trap.
SnmpSession ss2, ss, ss1;
uint32_t ip = 0;
char community[64] = "public";
char writeCommunity[64] = "public";
// Follows the agent: SNMPPollRespond sets it to the port of the last accepted answer, and both
// polls and blocking requests are sent there.
uint16_t snmp_port = SNMP_PORT;
// The row where the poll walk goes on. It is kept between requests, so successive polls cover the
// whole table.
int currentObject = 0;
int communicationCounter = 0;
AgentpollSettings settings;

namespace {

constexpr const char* TAG = "upsnmp";
// Limits how many unpollable rows one GetNextMibEntry call passes over before it reports a miss.
constexpr int MAX_SKIPPED = 20;
constexpr uint32_t REPLY_WAIT_MS = 1000;

// upsTraps, the enterprise of the UPS-MIB traps.
const Oid kUpsTraps = {1, 3, 6, 1, 2, 1, 33, 2};

struct PendingPoll {
    int32_t id = 0;
    uint16_t port = 0;  // where the request went
};
// A ring of the latest poll requests; id 0 marks an empty slot, which works because the send
// counter never yields 0. With four slots, a fifth request overwrites the oldest, whose answer is
// then refused.
std::array<PendingPoll, POLL_IDS_KEPT> g_pollIds{};
std::size_t g_pollNext = 0;

// The port is kept with the id because snmp_port may have changed by the time the answer arrives.
void RememberPollRequestId(int32_t id, uint16_t port) {
    g_pollIds[g_pollNext] = PendingPoll{id, port};
    g_pollNext = (g_pollNext + 1) % g_pollIds.size();
}

int g_answersLeft = ANSWERS_PER_PASS;
int g_lateLeft = LATE_PER_PASS;
int g_trapsLeft = TRAPS_PER_PASS;

// The watched agent's communities as its requests carry them (an empty
// text goes as the session's "public").
std::string SentCommunity(const char* text) {
    // Reads at most 63 characters, so a 64-byte buffer without a terminator is not overrun.
    std::string c(text, strnlen(text, 63));
    return c.empty() ? std::string("public") : c;
}

bool IsPollable(int row) {
    // Rows with flags 0 or 1 are not polled, nor are rows the agent has reported as missing,
    // whether by the flag bit or by the mark SNMPPollRespond sets.
    return upsmib[row].flags > 1 && !(upsmib[row].flags & MIB_NO_SUCH) && !IsNoSuchName(row);
}

std::string CommunityText(const char* text) { return std::string(text, strnlen(text, 63)); }

// Copies what fits and always terminates. With size 64 and length 70, 63 bytes are copied and
// out[63] is the terminator. size must be at least 1, since size - 1 would wrap at 0.
void CopyCut(char* out, std::size_t size, const char* from, std::size_t length) {
    const std::size_t n = length < size - 1 ? length : size - 1;
    if (n) std::memcpy(out, from, n);
    out[n] = '\0';
}

}  // namespace

void DottedAddress(uint32_t address, char out[16]) {
    // Network order puts the first part of the address in the lowest byte in memory, so reading
    // bytes in sequence works on any host. The longest text is 15 characters plus the terminator,
    // exactly 16.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// Bit n for 0 to 31, otherwise 0. The range check matters because shifting a 32-bit value by a
// negative count or by 32 or more is undefined.
uint32_t AlarmFlag(int n) { return n >= 0 && n <= 31 ? 1u << n : 0u; }

namespace {
bool g_trapPortsTaken = false;
}  // namespace

bool TrapPortsTaken() { return g_trapPortsTaken; }

int SNMPInitManager() {
    g_trapPortsTaken = false;
    // The && chain stops at the first failure, so the trap port is tried only when both other
    // sessions are open.
    bool ok = SnmpOpenSession(ss2, 0) && SnmpOpenSession(ss, 0);
    if (ok && !SnmpOpenSession(ss1, SNMP_TRAP_PORT)) {
        WriteErrorLog(TAG, "open port SNMP_TRAP_PORT error, try port 11162");
        if (!SnmpOpenSession(ss1, SNMP_TRAP_PORT_ALT)) {
            WriteErrorLog(TAG, "open port 11162 error");
            g_trapPortsTaken = errno == EADDRINUSE;
            ok = false;
        }
    }
    // Room for a burst of traps while a pass does other work (root may
    // exceed the system's default limit).
    if (ok) {
        const int size = 1 << 20;
        // SO_RCVBUFFORCE may pass the system limit but needs privilege; the plain option is the
        // fallback and is capped. Its result is ignored, since a smaller buffer is no reason to
        // fail the start.
        if (setsockopt(ss1.fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(ss1.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // All or nothing: a partial start closes whatever was opened, so a later attempt begins
    // afresh.
    if (!ok) {
        WriteErrorLog(TAG, "Couldn't open snmp\n");
        SNMPTerminateManager();
        return 0;
    }
    return 1;
}

void SNMPTerminateManager() {
    SnmpCloseSession(ss2);
    SnmpCloseSession(ss);
    SnmpCloseSession(ss1);
}

// Resets what was learned from an agent, so rows one agent lacks are asked for again. Request ids
// still pending are not cleared here; ForgetPollRequestIds does that.
void InitMib() {
    ClearNoSuchNames();
    snmp_port = SNMP_PORT;
    currentObject = 0;
}

int GetNextMibEntry() {
    int skipped = 0;
    // The table ends at UPSMIB_ROWS or at the first row of length 0, whichever comes first.
    while (currentObject >= 0 && currentObject < static_cast<int>(UPSMIB_ROWS) && upsmib[currentObject].length != 0) {
        const int row = currentObject++;
        if (IsPollable(row)) return row;
        // The walk position is kept on this return, so the next call goes on after the skipped
        // rows. Only reaching the end of the table sends it back to the top.
        if (++skipped >= MAX_SKIPPED) return -1;
    }
    currentObject = 0;
    return -1;
}

void SNMPGetInfo(uint32_t address, const char* readCommunity) {
    SnmpPdu pdu;
    pdu.command = PDU_GET;
    // The id is drawn here rather than left to the send, so that it can be remembered before the
    // request goes out.
    pdu.reqid = SnmpNextRequestId();
    pdu.community = CommunityText(readCommunity);
    // Up to five rows; a walk that reaches the end restarts at the top once,
    // and sends nothing when no row is pollable.
    // A miss ends a run of skipped rows or the table; this many misses in a
    // row without a row found have passed the whole table.
    constexpr int FULL_PASS = static_cast<int>(UPSMIB_ROWS) / MAX_SKIPPED + 2;
    // With 45 rows, FULL_PASS is 45 / 20 + 2 = 4. If none is pollable, the misses fall after rows
    // 19 and 39 and at the end, and the fifth miss gives up instead of looping forever.
    int misses = 0;
    while (pdu.vars.size() < static_cast<std::size_t>(POLL_OBJECTS)) {
        const int row = GetNextMibEntry();
        if (row >= 0) {
            SnmpVar var;
            var.name = MibOid(upsmib[row]);
            pdu.vars.push_back(std::move(var));
            continue;
        }
        // A miss after some rows were found sends a shorter request: three rows and then the end
        // of the table make a GET of three.
        if (!pdu.vars.empty()) break;
        if (++misses > FULL_PASS) return;
    }
    RememberPollRequestId(pdu.reqid, snmp_port);
    SnmpAsyncSend(ss, pdu, address, snmp_port);
}

// Clearing the slot on a match means a duplicate of the same answer is refused the second time. An
// id of 0 never matches, as that is the empty slot.
bool TakePollRequestId(int32_t reqid, uint16_t port) {
    for (auto& pending : g_pollIds)
        if (pending.id != 0 && pending.id == reqid && pending.port == port) {
            pending = PendingPoll{};
            return true;
        }
    return false;
}

void ForgetPollRequestIds() { g_pollIds.fill(PendingPoll{}); }

int SNMPPollRespond(const SnmpPdu& pdu, uint32_t address) {
    if (address == 0 || pdu.sourceAddr != address) return 0;
    // Answers only to the last few requests, from the port each went to: a
    // late, foreign or forged one is not stored.
    if (!TakePollRequestId(pdu.reqid, pdu.sourcePort)) return 0;
    // An SNMPv1 agent fails the whole GET when one name is missing, so the row is marked and later
    // polls leave it out; otherwise its neighbours would never be answered. errindex counts from
    // 1: 3 means vars[2].
    if (pdu.errstat == SNMP_ERR_NOSUCHNAME && pdu.errindex >= 1 &&
        pdu.errindex <= static_cast<int32_t>(pdu.vars.size())) {
        const int row = SNMPGetMIB(pdu.vars[static_cast<std::size_t>(pdu.errindex - 1)].name);
        if (row >= 0) MarkNoSuchName(row);
    }
    // An answer with an error stores nothing and returns 0, so SNMPPoll does not count it as
    // accepted, even if a row was just marked.
    if (pdu.errstat != 0) return 0;
    int stored = 0;
    for (const SnmpVar& var : pdu.vars) stored += SNMPStoreValue(var);
    // The agent answers on the port this request went to.
    if (stored > 0) snmp_port = pdu.sourcePort;
    return stored;
}

void GetAlarm(const SnmpPdu& pdu, const char* source, uint32_t* flags, int* code) {
    *flags = 0;
    *code = NOTICE_NONE;
    // Generic trap 2 yields a flag but no notice code and no log entry. Everything else of
    // interest is generic type 6, enterprise-specific.
    if (pdu.trapType == 2) {
        *flags = ALARM_SHUTDOWN_IMMINENT;
        return;
    }
    if (pdu.trapType != 6) return;
    const int specific = pdu.specificType;
    if (specific == TRAP_ALARM_ADDED || specific == TRAP_ALARM_REMOVED) {
        *code = specific == TRAP_ALARM_ADDED ? MSG_REMOTE_ALARM : MSG_REMOTE_TRAP;
        // The well-known alarm is the last sub-identifier of upsAlarmDescr.
        if (pdu.vars.size() >= 2) {
            const Oid alarm = VarOid(pdu.vars[1]);
            // Alarm numbers start at 1 and bits at 0: a last sub-identifier of 3 gives
            // AlarmFlag(2), which is 0x4. Numbers 0 or above 32 give no flag.
            if (!alarm.empty()) *flags = AlarmFlag(static_cast<int>(alarm.back()) - 1);
        }
    }
    if (specific >= TRAP_ON_BATTERY && specific <= TRAP_ALARM_REMOVED) RecordToTrapLog(source, specific, *flags);
}

// Fills the notice for any sender before it decides about the record, so a return of 0 can still
// come with a usable notice. Traps of another enterprise stop early, with no flags or code.
int SNMPPollTrap(const SnmpPdu& pdu, uint32_t address, TrapNotice& notice) {
    DottedAddress(pdu.sourceAddr, notice.source);
    notice.sourceAddr = pdu.sourceAddr;
    notice.community = pdu.community.substr(0, 63);
    notice.flags = 0;
    notice.code = NOTICE_NONE;
    // The whole community decides, not the part that is kept.
    notice.trusted = IsTrusted(settings, pdu.sourceAddr, pdu.community);
    if (pdu.enterprise != kUpsTraps) return 0;
    GetAlarm(pdu, notice.source, &notice.flags, &notice.code);
    if (address == 0 || pdu.sourceAddr != address || pdu.trapType != 6 || !remoteUps) return 0;
    // Anyone can send from the agent's address: only its own communities
    // (or a trusted pair) change what the record says of it.
    const bool own =
        pdu.community == SentCommunity(community) || pdu.community == SentCommunity(writeCommunity) || notice.trusted;
    if (!own) return 0;
    switch (pdu.specificType) {
    case TRAP_ON_BATTERY:
        // Set directly, because GetAlarm derives flags only for the added and removed traps and
        // notice.flags is 0 here.
        remoteUps->vekUpsAlarmDescr |= ALARM_ON_BATTERY;
        break;
    case TRAP_TEST_COMPLETED:
        remoteUps->upsTestResultsSummary = TEST_DONE_PASS;
        break;
    case TRAP_ALARM_ADDED:
        remoteUps->vekUpsAlarmDescr |= notice.flags;
        break;
    case TRAP_ALARM_REMOVED:
        // Clears only the named alarm. When no alarm could be read, flags is 0 and the record
        // stays as it is.
        remoteUps->vekUpsAlarmDescr &= ~notice.flags;
        break;
    default:
        return 0;
    }
    return pdu.specificType;
}

void SNMPStartPass() {
    g_answersLeft = ANSWERS_PER_PASS;
    g_lateLeft = LATE_PER_PASS;
    g_trapsLeft = TRAPS_PER_PASS;
}

int SNMPPoll() {
    if (!ready) return 0;
    int accepted = 0;
    SnmpPdu pdu;
    // Every waiting datagram, within the pass's budget: junk ahead of an
    // answer cannot keep it from counting.
    while (g_answersLeft > 0) {
        pollfd p{ss.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) break;
        // Counted before decoding, so junk uses up budget too and a flood cannot hold the pass
        // here.
        --g_answersLeft;
        if (SnmpAsyncRead(ss, pdu) && pdu.command == PDU_RESPONSE && SNMPPollRespond(pdu, ip) > 0) ++accepted;
    }
    // Late answers to given-up requests are dropped.
    while (g_lateLeft > 0) {
        // SyncRequest blocks until it is done, so whatever waits on ss2 between requests is a
        // leftover. Reading it away keeps the queue short for the next reply.
        pollfd p{ss2.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) break;
        --g_lateLeft;
        SnmpAsyncRead(ss2, pdu);
    }
    return accepted;
}

bool TrapBudgetLeft() { return g_trapsLeft > 0; }
bool AnswerBudgetLeft() { return g_answersLeft > 0; }

bool SNMPReadTrap(TrapNotice* notice) {
    // False does not prove the socket empty: a datagram that is no trap also gives false, after
    // using up budget. Without a datagram the notice is left untouched.
    if (!ready || g_trapsLeft <= 0) return false;
    pollfd p{ss1.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    --g_trapsLeft;
    SnmpPdu pdu;
    // An undecodable datagram or another PDU: read away all the same.
    if (!SnmpAsyncRead(ss1, pdu) || pdu.command != PDU_TRAP) {
        notice->code = NOTICE_NONE;
        notice->source[0] = '\0';
        return false;
    }
    SNMPPollTrap(pdu, ip, *notice);
    return true;
}

bool SyncRequest(SnmpPdu& request, SnmpPdu& reply, int tries) {
    if (!ready) {
        if (ip == 0) WriteErrorLog("snmp_api", "No remote IP address specified\n");
        return false;
    }
    // The first send fills in a new id through the reference, and later tries find it set and keep
    // it.
    request.reqid = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        // The same request id on every try: any of its answers counts.
        if (SnmpAsyncSend(ss2, request, ip, snmp_port) == 0) return false;
        const uint32_t start = RunningTimer();
        for (;;) {
            // Unsigned subtraction stays right when the timer wraps. The time left is worked out
            // anew each round, so stray datagrams or an interrupted poll cannot extend a try
            // beyond its wait.
            const uint32_t spent = RunningTimer() - start;
            if (spent >= REPLY_WAIT_MS) break;
            pollfd pfd{ss2.fd, POLLIN, 0};
            const int n = ::poll(&pfd, 1, static_cast<int>(REPLY_WAIT_MS - spent));
            if (n <= 0) continue;
            if (!SnmpAsyncRead(ss2, reply)) continue;
            // Only from the watched address and the port the request went to.
            if (reply.command == PDU_RESPONSE && reply.reqid == request.reqid && reply.sourceAddr == ip &&
                reply.sourcePort == snmp_port)
                return true;
        }
    }
    return false;
}

// Turns the result round: 0 is success here, as in the functions below.
int snmp_synch_response2(SnmpPdu& request, SnmpPdu& reply) { return SyncRequest(request, reply, 1) ? 0 : 1; }

namespace {

// A reply that answers the request without an error, for its first name.
bool GoodReply(const SnmpPdu& reply, const Oid* name) {
    // A null name skips the comparison, which GETNEXT needs because its answer carries a different
    // name from the one asked.
    if (reply.errstat != 0 || reply.vars.empty()) return false;
    return !name || reply.vars[0].name == *name;
}

SnmpPdu NewRequest(int command, const char* communityText) {
    SnmpPdu pdu;
    pdu.command = command;
    pdu.community = CommunityText(communityText);
    return pdu;
}

}  // namespace

// A row of length 0 is the table's end mark and fails without sending. With six tries, a silent
// agent blocks the caller for about six seconds.
int SNMPGetObject2(const char* readCommunity, const MibVariable& row) {
    if (row.length == 0) return 1;
    SnmpPdu request = NewRequest(PDU_GET, readCommunity);
    SnmpVar var;
    var.name = MibOid(row);
    const Oid name = var.name;
    request.vars.push_back(std::move(var));
    SnmpPdu reply;
    if (!SyncRequest(request, reply, 6) || !GoodReply(reply, &name)) return 1;
    return MibStore(row, reply.vars[0]) ? 0 : 1;
}

int SNMPSetObject2(const char* writeCommunityText, const MibVariable& row) {
    if (row.length == 0 || !(row.flags & MIB_SETTABLE)) return 1;
    SnmpPdu request = NewRequest(PDU_SET, writeCommunityText);
    SnmpVar var;
    if (!MibBuild(row, var)) return 1;
    request.vars.push_back(std::move(var));
    SnmpPdu reply;
    return SyncRequest(request, reply, 6) && reply.errstat == 0 ? 0 : 1;
}

// Stops at the first failure. Rows read before it stay stored, so a failure can leave the data
// partly updated.
int SNMPGetData(const char* readCommunity, const MibVariable* table, int count) {
    for (int i = 0; i < count; ++i)
        if (SNMPGetObject2(readCommunity, table[i]) != 0) return 1;
    return 0;
}

// Not atomic: rows set before a failure keep their new values on the agent.
int SNMPSetData(const char* writeCommunityText, const MibVariable* table, int count) {
    for (int i = 0; i < count; ++i)
        if (SNMPSetObject2(writeCommunityText, table[i]) != 0) return 1;
    return 0;
}

int SNMPGetObject(const char* readCommunity, const Oid& id, void* buffer, std::size_t size, std::size_t* valueLength,
                  uint8_t type) {
    if (valueLength) *valueLength = 0;
    SnmpPdu request = NewRequest(PDU_GET, readCommunity);
    SnmpVar var;
    var.name = id;
    request.vars.push_back(std::move(var));
    SnmpPdu reply;
    if (snmp_synch_response2(request, reply) != 0 || !GoodReply(reply, &id)) return 1;
    if (type != 0 && reply.vars[0].type != type) return 1;  // not what the object holds
    const std::string& value = reply.vars[0].value;
    const std::size_t n = value.size() < size ? value.size() : size;
    if (n) std::memcpy(buffer, value.data(), n);
    // Reports the full length even when the copy was cut, so callers can detect truncation.
    if (valueLength) *valueLength = value.size();
    return 0;
}

int SNMPSetObject(const char* writeCommunityText, uint8_t type, const Oid& id, const void* buffer, std::size_t size) {
    SnmpPdu request = NewRequest(PDU_SET, writeCommunityText);
    SnmpVar var;
    var.name = id;
    AddVariable(var, buffer, size, type);
    request.vars.push_back(std::move(var));
    SnmpPdu reply;
    return snmp_synch_response2(request, reply) == 0 && reply.errstat == 0 ? 0 : 1;
}

int SNMPGetString(const char* readCommunity, const Oid& id, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return 1;
    std::size_t length = 0;
    buffer[0] = '\0';
    if (SNMPGetObject(readCommunity, id, buffer, size - 1, &length, SYNTAX_OCTET_STRING) != 0) return 1;
    // size - 1 bytes were offered above, leaving room for the terminator. A 10-byte value in a
    // buffer of 8 copies 7 bytes and puts the terminator at index 7.
    buffer[length < size - 1 ? length : size - 1] = '\0';
    return 0;
}

int SNMPSetString(const char* writeCommunityText, const Oid& id, const char* text) {
    return SNMPSetObject(writeCommunityText, SYNTAX_OCTET_STRING, id, text, std::strlen(text));
}

int SNMPGetLong(const char* readCommunity, const Oid& id, int32_t* value) {
    int32_t v = 0;
    std::size_t length = 0;
    // The length check refuses integers that do not fit 32 bits, which the decoder hands over as 8
    // bytes. value is written only on success.
    if (SNMPGetObject(readCommunity, id, &v, sizeof v, &length, SYNTAX_INTEGER) != 0 || length != sizeof v) return 1;
    *value = v;
    return 0;
}

int SNMPSetLong(const char* writeCommunityText, const Oid& id, int32_t value) {
    return SNMPSetObject(writeCommunityText, SYNTAX_INTEGER, id, &value, sizeof value);
}

// Calling it again with the updated id steps through a table. The returned name is not checked
// against the starting one, so the caller must notice when the walk has left its table. On failure
// id is unchanged.
int SNMPGetNextString(const char* readCommunity, Oid& id, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return 1;
    buffer[0] = '\0';
    SnmpPdu request = NewRequest(PDU_GETNEXT, readCommunity);
    SnmpVar var;
    var.name = id;
    request.vars.push_back(std::move(var));
    SnmpPdu reply;
    if (snmp_synch_response2(request, reply) != 0 || !GoodReply(reply, nullptr)) return 1;
    const SnmpVar& got = reply.vars[0];
    if (got.type != SYNTAX_OCTET_STRING) return 1;  // table rows are texts
    if (got.name.size() > MIB_OID_MAX) return 1;
    id = got.name;
    CopyCut(buffer, size, got.value.data(), got.value.size());
    return 0;
}

// Both output buffers must hold 64 bytes. For "host, public, rw" address becomes "host",
// communityOut "public", and the result points at "rw". Null text returns at once and leaves both
// buffers untouched.
const char* ParseIpCommunity(const char* text, char* address, char* communityOut) {
    constexpr std::size_t FIELD = 64;
    if (!text) return nullptr;
    const char* comma = std::strchr(text, ',');
    if (!comma) {
        CopyCut(address, FIELD, text, std::strlen(text));
        communityOut[0] = '\0';
        return nullptr;
    }
    CopyCut(address, FIELD, text, static_cast<std::size_t>(comma - text));
    // Two characters after the comma (", "), but never past the end.
    const char* start = comma + 1;
    // Skips one character whatever it is, but not the terminator: "host," gives an empty
    // community.
    if (*start) ++start;
    const char* second = std::strchr(start, ',');
    const std::size_t length = second ? static_cast<std::size_t>(second - start) : std::strlen(start);
    CopyCut(communityOut, FIELD, start, length);
    if (!second) return nullptr;
    const char* access = second + 1;
    if (*access) ++access;
    return access;
}
