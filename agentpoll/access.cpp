/*
 * Keeps one remote UPS agent under watch over SNMP, passes its traps on to the monitor and carries
 * out the settings, table and log requests of the local manager program. SetRemoteParam stores the
 * target and communities in shared globals; each pass then sends a request through GetInfo, waits
 * in PauseForTrap and takes a last receipt in Poll. communicationCounter ties these together: a
 * send raises it and an accepted answer clears it, while traps leave it alone. DispatchRequest
 * looks a code up in kRequests and runs that row's action, which moves data between the agent and
 * the shared records. InitManager has to run first, because GetInfo and the receiving loop do
 * nothing until ready is set.
 */
#include "access.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <string>
#include <vector>

#include "errorlog.h"
#include "init.h"
#include "ipc.h"
#include "osdep.h"
#include "schedule.h"

namespace {

constexpr const char* TAG = "access";

// Cuts the text at 63 characters or at the array's size less one, whichever comes first, and
// terminates it in every case. A null text gives an empty string; a 70-character community keeps
// its first 63.
template <std::size_t N>
void CopyText(char (&out)[N], const char* text) {
    std::size_t i = 0;
    if (text)
        for (; i + 1 < N && i < 63 && text[i]; ++i) out[i] = text[i];
    out[i] = '\0';
}

}  // namespace

void InitManager() {
    ready = SNMPInitManager();
    if (!ready) WriteErrorLog(TAG, "SNMP initalize error!\n");
    // Zero stands for "no target" throughout: GetInfo then marks lost contact instead of sending.
    ip = 0;
    CopyText(community, "public");
    CopyText(writeCommunity, "public");
}

// Clearing ready makes a second call harmless and turns GetInfo into a no-op.
void TermManager() {
    if (ready) SNMPTerminateManager();
    ready = 0;
}

// Chooses between parsing and resolving, nothing more: "300.1" passes here and is refused later by
// MapIPStr2Dword, so a mistyped address never reaches the resolver.
int IsIpAddress(const char* text) {
    if (!text) return 0;
    for (const char* p = text; *p; ++p)
        if (!(*p >= '0' && *p <= '9') && *p != '.') return 0;
    return 1;
}

uint32_t MapIPStr2Dword(const char* text) {
    constexpr uint32_t INVALID = 0xFFFFFFFFu;
    if (!text) return INVALID;
    unsigned long part[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return INVALID;
        unsigned long v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + static_cast<unsigned long>(*p - '0');
            // Tested after each digit, so v never exceeds 2559 before it is refused and a long run
            // of digits cannot overflow it.
            if (v > 255) return INVALID;
        }
        part[i] = v;
        if (i < 3) {
            if (*p != '.') return INVALID;
            ++p;
        }
    }
    if (*p != '\0' || part[3] > 254) return INVALID;
    const unsigned char bytes[4] = {static_cast<unsigned char>(part[0]), static_cast<unsigned char>(part[1]),
                                    static_cast<unsigned char>(part[2]), static_cast<unsigned char>(part[3])};
    uint32_t address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

// The lookup blocks the caller until the resolver replies or gives up, and both GetInfo and
// SetRemoteParam can run it within a polling pass.
uint32_t GetIpAddress(const char* name) {
    if (!name || !*name) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return 0;
    uint32_t address = 0;
    for (addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            // The address is copied out here because the list it lives in is freed below.
            address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            break;
        }
    freeaddrinfo(found);
    return address;
}

namespace {

constexpr uint32_t RESOLVE_RETRY_MS = 30000;
// Plain-trap notices (412): a burst of 16, then 8 a second, so that a
// flood cannot fill the monitor's queue ahead of an alarm (it reads 16 a pass).
constexpr int NOTICE_BURST = 16;
constexpr uint32_t NOTICE_EVERY_MS = 125;

// A host name the resolver did not know: tried again every 30 s.
char g_unresolved[sizeof UpsBuffer::szRemoteHost] = "";
// Time of the last lookup. It is compared by unsigned subtraction, which stays right when the
// timer wraps.
uint32_t g_resolvedAt = 0;
int g_noticesLeft = NOTICE_BURST;
uint32_t g_noticeRefill = 0;

// A token bucket: each notice takes one token, and one comes back every 125 ms up to 16. With 3
// left and 300 ms gone, 2 are gained, the bucket holds 5 and one is taken, leaving 4.
bool TakeNotice() {
    const uint32_t now = RunningTimer();
    const uint32_t gained = (now - g_noticeRefill) / NOTICE_EVERY_MS;
    if (gained > 0) {
        // The gain is cut to 16 before the cast, so a long quiet spell cannot overflow the sum.
        g_noticesLeft = std::min<int>(NOTICE_BURST, g_noticesLeft + static_cast<int>(std::min<uint32_t>(gained, NOTICE_BURST)));
        // Moves on by whole steps only. After 300 ms it advances 250, and the other 50 ms count
        // towards the next token.
        g_noticeRefill += gained * NOTICE_EVERY_MS;
    }
    if (g_noticesLeft <= 0) return false;
    --g_noticesLeft;
    return true;
}

// Sets the bit without touching communicationCounter, since no request was sent.
void NoAnswer() {
    if (remoteUps) remoteUps->nCommStatus |= COMM_LOST_BIT;
}

// Runs at the head of GetInfo, so a name that resolves now is polled in the same call. An empty
// g_unresolved means nothing is pending.
void RetryResolve() {
    if (g_unresolved[0] == '\0' || RunningTimer() - g_resolvedAt < RESOLVE_RETRY_MS) return;
    // Stamped before the lookup, so a failure also waits the full interval before the next try.
    g_resolvedAt = RunningTimer();
    const uint32_t address = GetIpAddress(g_unresolved);
    if (address == 0) return;
    // Ends the retries; the steps below then start the new target as SetRemoteParam does.
    g_unresolved[0] = '\0';
    ip = address;
    ForgetPollRequestIds();
    InitMib();
}

}  // namespace

void SetRemoteParam(const char* host, const char* readCommunity, const char* writeCommunityText) {
    char text[sizeof UpsBuffer::szRemoteHost];
    // Works on a bounded copy, so the text that is tested, resolved and perhaps kept for later is
    // one and the same.
    CopyField(text, host);
    // An empty host counts as dotted. It then maps to the invalid value, becomes 0 below and is
    // not queued for a retry.
    const bool dotted = IsIpAddress(text);
    uint32_t address = dotted ? MapIPStr2Dword(text) : GetIpAddress(text);
    // Folds the parser's failure value into 0, the value the resolver uses, so that one test
    // covers both.
    if (address == 0xFFFFFFFFu) address = 0;
    ip = address;
    // Drops the name of the former target. Left in place, a later retry would overwrite ip with
    // the old host's address.
    g_unresolved[0] = '\0';
    if (address == 0 && !dotted && text[0] != '\0') {
        // The resolver may know it later (a name server back, a hosts entry).
        CopyField(g_unresolved, text);
        g_resolvedAt = RunningTimer();
        WriteErrorLog(TAG, "remote host name not resolved; tried again every 30 s");
    }
    CopyText(community, readCommunity);
    CopyText(writeCommunity, writeCommunityText);
    ForgetPollRequestIds();
    InitMib();
}

// Lost contact is judged at send time, from the requests that had already gone unanswered before
// this one.
void GetInfo() {
    if (!ready) return;
    RetryResolve();
    // A host text without an address: the agent is not answering.
    if (ip == 0) {
        NoAnswer();
        return;
    }
    SNMPGetInfo(ip, community);
    // Taken before the increment: the request just sent has had no chance of an answer and must
    // not count against the agent.
    const int old = communicationCounter;
    // The ceiling keeps a long outage from overflowing the counter.
    if (communicationCounter < 1000000) ++communicationCounter;
    if (!remoteUps) return;
    if (old >= LOST_AFTER) {
        remoteUps->nCommStatus |= COMM_LOST_BIT;
        // The port is read before InitMib and set after it, so the alternation holds whatever
        // InitMib does to snmp_port. Each further unanswered request swaps the ports again; once
        // an answer clears the counter, the port in use stays.
        const uint16_t port = snmp_port;
        InitMib();
        snmp_port = port == SNMP_PORT ? SNMP_PORT_ALT : SNMP_PORT;
    } else {
        remoteUps->nCommStatus &= ~COMM_LOST_BIT;
    }
}

namespace {

// Every trap waiting, within the pass's budget; each is announced at once.
// No trap counts as an answer of the watched agent.
void ReceiveTraps(bool* trapSeen, TrapNotice* notice) {
    // One object is reused for each trap, so the caller ends up with the last one read. trapSeen
    // is only ever set here, never cleared; the caller has to start it at false.
    TrapNotice one;
    while (SNMPReadTrap(&one)) {
        AnnounceTrap(one);
        *trapSeen = true;
        *notice = one;
    }
}

// A single accepted answer is enough to restart the count of unanswered requests and clear the
// lost-contact bit.
void ReceiveAnswers() {
    if (SNMPPoll() > 0) {
        communicationCounter = 0;
        if (remoteUps) remoteUps->nCommStatus &= ~COMM_LOST_BIT;
    }
}

}  // namespace

int Poll(bool* trapSeen, TrapNotice* notice) {
    *trapSeen = false;
    ReceiveAnswers();
    ReceiveTraps(trapSeen, notice);
    // notice is read only when a trap came; otherwise the caller's object is left as it was.
    return *trapSeen ? notice->code : NOTICE_NONE;
}

void AnnounceTrap(const TrapNotice& notice) {
    // Segment "5" holds trusted alarms only, and the alarm travels with the
    // notice: no later or untrusted trap can change what the monitor acts on.
    if (notice.code == MSG_REMOTE_ALARM && notice.trusted) {
        // The segment is filled before the message goes out, so a monitor woken by the message
        // finds this alarm's data. Without the segment the alarm is still sent, with its flags as
        // the value.
        if (shareTrap) {
            CopyField(shareTrap->szSource, notice.source);
            CopyField(shareTrap->szCommunity, notice.community.c_str());
            shareTrap->nAlarmFlags = notice.flags;
        }
        // Sent without asking TakeNotice: alarms are not subject to the rate limit on plain
        // notices.
        SendMessage(MONITOR_PORT, MSG_REMOTE_ALARM, static_cast<int>(notice.flags));
        return;
    }
    // A flood of plain traps must not fill the monitor's queue before an
    // alarm: the ones beyond the rate are only in the trap log.
    if (TakeNotice()) {
        SendMessage(MONITOR_PORT, MSG_REMOTE_TRAP, 0);
        return;
    }
    // Static, so the limiter keeps its state from one call to the next.
    static LogLimit limit(1);
    WriteErrorLogLimited(limit, TAG, "too many traps: plain trap notices beyond 8 a second not sent (trap log only)");
}

void PauseForTrap(unsigned ms, bool* trapSeen, TrapNotice* notice) {
    *trapSeen = false;
    // Must come before the loop, which asks for the budgets of the pass started here.
    SNMPStartPass();
    const uint32_t start = RunningTimer();
    // Every socket is read as datagrams arrive, within the pass's budgets.
    while (ready) {
        const uint32_t spent = RunningTimer() - start;
        if (spent >= ms) return;
        // A socket whose budget is spent is left alone until the next pass.
        pollfd p[2] = {{TrapBudgetLeft() ? ss1.fd : -1, POLLIN, 0}, {AnswerBudgetLeft() ? ss.fd : -1, POLLIN, 0}};
        // poll ignores a negative descriptor, so with both budgets spent it could only sleep. The
        // delay at the end does that instead.
        if (p[0].fd < 0 && p[1].fd < 0) break;
        // Waits only for what remains: with ms at 500 and a datagram after 120 ms, the next wait
        // is at most 380. Traffic therefore cannot stretch the pass.
        const int n = ::poll(p, 2, static_cast<int>(ms - spent));
        // An interrupted wait goes back to the top, where the remaining time is worked out afresh.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) return;
        bool seen = false;
        // Kept local to the round, so a later round without a trap does not wipe what an earlier
        // one reported.
        TrapNotice last;
        ReceiveTraps(&seen, &last);
        if (seen) {
            *trapSeen = true;
            *notice = last;
        }
        ReceiveAnswers();
    }
    // The rest of the pause, to its deadline.
    const uint32_t spent = RunningTimer() - start;
    // Reached when the sessions are not ready, both budgets are spent or poll failed. Without it
    // the caller's loop would spin at full speed in those cases.
    if (spent < ms) MyDelay(ms - spent);
}

// ---- the dispatcher ------------------------------------------------------------------

bool TableText(const char* text) {
    // The comma is refused because it separates the fields of an ADD command: a name holding one
    // would be read as two fields. An empty text passes.
    if (!text) return false;
    // Read as unsigned bytes, so characters from 0x80 up pass instead of turning negative and
    // looking like control codes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p == ',' || *p < 0x20 || *p == 0x7F) return false;
    return true;
}

// The group travels in the low 16 bits and the state in the high 16. The value 0x00010002 gives
// group 2 and state 1, hence "2[1,,,,]".
std::string SwitchOutletText(int value) {
    // The signed cast turns a low half of 0xFFFF into -1, which the range test below refuses.
    const int group = static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
    const int state = static_cast<int16_t>((static_cast<uint32_t>(value) >> 16) & 0xFFFFu);
    if (group < 0 || group > MAX_OUTLET) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%d[%d,,,,]", group, state);
    return text;
}

namespace {

const char* R() { return community; }
const char* W() { return writeCommunity; }
// Does not check the pointer. DispatchRequest runs an action only when remoteUps is set, and any
// other caller must ensure the same.
UpsBuffer& Rec() { return *remoteUps; }
// True once a platform text is in the record, for example after GetPlatform has succeeded.
bool PlatformKnown() { return remoteUps && remoteUps->vekPlatForm[0] != '\0'; }

// The agent's list-shaped settings.
struct AgentTable {
    const char* name;
    uint32_t group;
    uint32_t count;   // V.group.count.0
    uint32_t edit;    // V.group.edit.0
    uint32_t rows;    // V.group.rows.1.2
    // Row limit of the shared record's array, which may differ from the number of rows the agent
    // has.
    int capacity;
};
// These descriptors are told apart by address, not by content. Pass them by reference: a copy
// would match none of the comparisons and be handled as the dependent agents.
constexpr AgentTable kTestTable{"test schedule", 4, 1, 2, 3, MAX_SCHEDULE_TEST};
constexpr AgentTable kOnOffTable{"off/on schedule", 5, 1, 2, 3, MAX_SCHEDULE_ONOFF};
constexpr AgentTable kManagerTable{"authorised managers", 6, 1, 2, 3, MAX_MANAGER};
constexpr AgentTable kReceiverTable{"trap receivers", 6, 4, 5, 6, MAX_TRAP_RECEIVER};
constexpr AgentTable kDependentTable{"dependent agents", 6, 7, 8, 9, MAX_DEPENDENT_AGENT};

// The final 0 is the instance of a scalar object.
Oid CountOid(const AgentTable& t) { return PrivateOid({t.group, t.count, 0}); }
Oid EditOid(const AgentTable& t) { return PrivateOid({t.group, t.edit, 0}); }
// Stops at the column; TableRead appends the row instance.
Oid ColumnOid(const AgentTable& t) { return PrivateOid({t.group, t.rows, 1, 2}); }

// Returns -1 for a failed read, so that callers can tell it from an empty table, which gives 0.
int AgentCount(const AgentTable& t) {
    int32_t count = -1;
    return SNMPGetLong(R(), CountOid(t), &count) == 0 ? count : -1;
}

// A new table needs its own branch here and in StoreRow and AddCommands, since the last line takes
// whatever is left.
int32_t* CountWord(const AgentTable& t) {
    if (&t == &kTestTable) return &Rec().nScheduleTestCount;
    if (&t == &kOnOffTable) return &Rec().nScheduleOnOffCount;
    if (&t == &kManagerTable) return &Rec().nManagerCount;
    if (&t == &kReceiverTable) return &Rec().nTrapReceiverCount;
    return &Rec().nDependentAgentCount;
}

// Stores row j from the agent's text; false when a schedule text does not
// parse (nothing stored).
bool StoreRow(const AgentTable& t, int j, const char* text) {
    UpsBuffer& b = Rec();
    if (&t == &kTestTable || &t == &kOnOffTable) {
        ScheduleEntry* table = &t == &kTestTable ? b.ScheduleTestTable : b.ScheduleOnOffTable;
        ScheduleEntry entry{};
        // Parsed into a local entry first, so a bad text leaves row j of the record as it was.
        if (SetSchEntry(&entry, text) != 0) return false;
        table[j] = entry;
    } else if (&t == &kManagerTable) {
        AuthorizedManagerEntry& e = b.ManagerTable[j];
        const char* access = ParseIpCommunity(text, e.szIp, e.szCommunity);
        if (access) e.nAccess = std::atoi(access);
    } else {
        IpCommunityEntry& e = (&t == &kReceiverTable ? b.TrapReceiverTable : b.DependentAgentTable)[j];
        ParseIpCommunity(text, e.szIp, e.szCommunity);
    }
    // Manager, receiver and dependent rows always count as stored; only a schedule text can be
    // refused.
    return true;
}

// Walks the table's column from instance 0 as far as the agent's count, the
// record's capacity and the column go.
int TableRead(const AgentTable& t) {
    // A failed count of -1 skips the loop and leaves the record with zero rows.
    const int count = AgentCount(t);
    const Oid column = ColumnOid(t);
    Oid id = column;
    // Instance 0 lies just before the first row, so the first get-next yields row 1.
    id.push_back(0);
    int rows = 0;
    int read = 0;
    int skipped = 0;
    char text[300];
    // Only the rows that parse are stored and counted.
    while (read < count && rows < t.capacity) {
        // A failed read ends the walk, but the rows stored so far are kept and counted.
        if (SNMPGetNextString(R(), id, text, sizeof text) != 0) break;
        // Past the column: the walk has left the table.
        if (id.size() != column.size() + 1 || !std::equal(column.begin(), column.end(), id.begin())) break;
        // read follows the agent's rows and rows the record's. If the third of five does not
        // parse, read ends at 5 and rows at 4, with the fourth text stored in slot 2 so that no
        // gap is left.
        ++read;
        if (StoreRow(t, rows, text))
            ++rows;
        else
            ++skipped;
    }
    *CountWord(t) = rows;
    if (skipped > 0) {
        char line[128];
        std::snprintf(line, sizeof line, "%s: %d row(s) of the agent not stored: not a schedule entry", t.name,
                      skipped);
        WriteErrorLog(TAG, line);
    }
    return rows;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The ADD commands of the record's table, or false when a text cannot go
// into a command.
bool AddCommands(const AgentTable& t, std::vector<std::string>& out) {
    UpsBuffer& b = Rec();
    char text[400];
    // The count lies in shared memory, where another process can change it; the clamp keeps the
    // loop inside the array.
    const int n = Clamp(*CountWord(t), 0, t.capacity);
    for (int j = 0; j < n; ++j) {
        if (&t == &kTestTable || &t == &kOnOffTable) {
            const ScheduleEntry& e = (&t == &kTestTable ? b.ScheduleTestTable : b.ScheduleOnOffTable)[j];
            // Fields are padded to fixed widths: kind 1 on 5 March 2024 at 07:30:00, weekday 2,
            // repeat 1 becomes "ADD: 1, 03/05/2024, 07:30:00, 2, 1".
            std::snprintf(text, sizeof text, "ADD: %ld, %02ld/%02ld/%04ld, %02ld:%02ld:%02ld, %ld, %ld",
                          static_cast<long>(e.nKind), static_cast<long>(e.nMonth), static_cast<long>(e.nDay),
                          static_cast<long>(e.nYear), static_cast<long>(e.nHour), static_cast<long>(e.nMin),
                          static_cast<long>(e.nSec), static_cast<long>(e.nWeekDay), static_cast<long>(e.nRepeat));
        } else if (&t == &kManagerTable) {
            const AuthorizedManagerEntry& e = b.ManagerTable[j];
            char address[64], name[64];
            // Copied out of shared memory before the test, so the text that was checked is the
            // text that is sent.
            CopyField(address, e.szIp);
            CopyField(name, e.szCommunity);
            if (!TableText(address) || !TableText(name)) return false;
            std::snprintf(text, sizeof text, "ADD: %s, %s, %ld", address, name, static_cast<long>(e.nAccess));
        } else {
            const IpCommunityEntry& e = (&t == &kReceiverTable ? b.TrapReceiverTable : b.DependentAgentTable)[j];
            char address[64], name[64];
            CopyField(address, e.szIp);
            CopyField(name, e.szCommunity);
            if (!TableText(address) || !TableText(name)) return false;
            std::snprintf(text, sizeof text, "ADD: %s, %s", address, name);
        }
        // The commands are only collected here. Both callers build the full list before sending
        // anything, so a refused text leaves the agent's table untouched.
        out.emplace_back(text);
    }
    return true;
}

void LogRefused(const AgentTable& t) {
    char text[128];
    std::snprintf(text, sizeof text, "%s not written: a text holds ',' or a control character", t.name);
    WriteErrorLog(TAG, text);
}

// Marks the case in which the agent has lost its old rows without getting all the new ones; the
// two counts show how far the adds came.
void LogAfterDelete(const AgentTable& t, std::size_t added, std::size_t wanted) {
    char text[160];
    std::snprintf(text, sizeof text, "%s replace failed after its delete: %zu of %zu entries added", t.name, added,
                  wanted);
    WriteErrorLog(TAG, text);
}

// Deletes the agent's rows, then adds the record's one by one, and returns how many were added.
// Every check that can refuse the job comes before the delete, because the old rows are not put
// back.
int TableReplace(const AgentTable& t) {
    std::vector<std::string> adds;
    if (!AddCommands(t, adds)) {
        LogRefused(t);
        return 0;
    }
    const int count = AgentCount(t);
    // Without the agent's count a delete cannot be sized: adding alone would
    // double the rows it has.
    if (count < 0) return 0;
    char text[64];
    if (count > 0) {
        // One command covers the whole range: with four rows at the agent it reads "DELETE:1, 4".
        std::snprintf(text, sizeof text, "DELETE:1, %ld", static_cast<long>(count));
        if (SNMPSetString(W(), EditOid(t), text) != 0) return 0;
    }
    std::size_t added = 0;
    for (const auto& command : adds) {
        // Stops at the first failure, so the agent holds an unbroken first part of the list.
        if (SNMPSetString(W(), EditOid(t), command.c_str()) != 0) break;
        ++added;
    }
    if (count > 0 && added < adds.size()) LogAfterDelete(t, added, adds.size());
    return static_cast<int>(added);
}

// Rebuilds the manager list while keeping this manager able to write: row 1
// first becomes a writer for the read community from anywhere.
int ManagerReplace() {
    const AgentTable& t = kManagerTable;
    std::vector<std::string> adds;
    // The read community goes into a command too, so it has to pass the same test as the table's
    // texts.
    if (!AddCommands(t, adds) || !TableText(R())) {
        LogRefused(t);
        return 0;
    }
    const int count = AgentCount(t);
    if (count < 0) return 0;
    char text[160];
    std::snprintf(text, sizeof text, "REPLACE: 1, %s, %s, %ld", "0.0.0.0", R(), 3L);
    if (SNMPSetString(W(), EditOid(t), text) != 0) return 0;
    std::size_t added = 0;
    // Stays true when there is no row beyond the first, as nothing then has to go before the adds.
    bool deleted = true;
    if (count > 1) {
        std::snprintf(text, sizeof text, "DELETE:2, %ld", static_cast<long>(count));
        // If this fails the adds are skipped, but the last step still runs, so that the temporary
        // row is not left behind.
        deleted = SNMPSetString(W(), EditOid(t), text) == 0;
    }
    if (deleted) {
        for (const auto& command : adds) {
            if (SNMPSetString(W(), EditOid(t), command.c_str()) != 0) break;
            ++added;
        }
        if (count > 1 && added < adds.size()) LogAfterDelete(t, added, adds.size());
    }
    // Row 1 lets the read community write from anywhere until it is gone:
    // removing it changes the agent, so it goes with the write community.
    if (SNMPSetString(W(), EditOid(t), "DELETE:1, 1") != 0) {
        WriteErrorLog(TAG, "authorised managers: the last step (DELETE:1, 1) failed; row 1 still lets the read "
                           "community write from any address");
        return 0;
    }
    // Zero tells the caller that the old rows could not be removed, even though the temporary one
    // was.
    return deleted ? static_cast<int>(added) : 0;
}

// ---- actions, one per family -------------------------------------------------------

struct DispatchRow;
using Action = void (*)(const DispatchRow& row, int value);

// Which fields count depends on the action: ReadRows and WriteRows use table, first and last,
// while the table actions use agentTable. The rest are null or 0 and must not be read by an action
// that does not own them.
struct DispatchRow {
    int code;
    Action action;
    const MibVariable* table;
    int first;  // rows first..last of table, from 1
    int last;
    const AgentTable* agentTable;
};

// Turns rows counted from 1 into a pointer and a length: first 7 and last 7 give table + 6 and one
// row, first 1 and last 18 give the whole block.
void ReadRows(const DispatchRow& r, int) { SNMPGetData(R(), r.table + r.first - 1, r.last - r.first + 1); }
void WriteRows(const DispatchRow& r, int) { SNMPSetData(W(), r.table + r.first - 1, r.last - r.first + 1); }

// Monitor settings: row 1, then rows 3 to 12 (the platform text is the agent's own).
void WriteSettings(const DispatchRow& r, int) {
    // If the first row is refused, the remaining settings are not sent.
    if (SNMPSetObject2(W(), r.table[0]) != 0) return;
    SNMPSetData(W(), r.table + 2, 10);
}

void ReadTable(const DispatchRow& r, int) {
    // Reading the off/on schedule works without a known platform; the other tables are left unread
    // until there is one.
    if (r.code != MSG_GET_SCHEDULE_ONOFF && !PlatformKnown()) return;
    TableRead(*r.agentTable);
}

void ReplaceTable(const DispatchRow& r, int) {
    // The reverse of ReadTable: here only the off/on schedule has to wait for a known platform.
    if (r.code == MSG_ADD_SCHEDULE_ONOFF && !PlatformKnown()) return;
    TableReplace(*r.agentTable);
}

void ReplaceManagers(const DispatchRow&, int) { ManagerReplace(); }

void TestNow(const DispatchRow&, int) {
    const int32_t test = Rec().upsTestId;
    // A negative id cannot be an OID component and means there is no test to start.
    if (test < 0) return;
    // The value written is itself an object identifier: test 3 is sent as the UPS MIB's 7.7.3. Its
    // length is given in bytes, four for each component.
    const Oid value = UpsMibOid({7, 7, static_cast<uint32_t>(test)});
    SNMPSetObject(W(), SYNTAX_OBJECT_ID, UpsMibOid({7, 1, 0}), value.data(), value.size() * sizeof(uint32_t));
}

void ShutdownNow(const DispatchRow&, int) {
    // The type goes first because in the standard UPS MIB writing the delay starts the countdown.
    // If the type is refused, the delay is not sent and no shutdown begins.
    if (SNMPSetLong(W(), UpsMibOid({8, 1, 0}), Rec().upsShutdownType) != 0) return;
    SNMPSetLong(W(), UpsMibOid({8, 2, 0}), Rec().upsShutdownAfterDelay);
}

void PauseCountdown(const DispatchRow&, int) { SNMPSetLong(W(), PrivateOid({1, 6, 0}), Rec().vekPauseCountdown); }

void GetPlatform(const DispatchRow&, int) {
    // Read into a local buffer, so a failed request keeps the platform text already known.
    char text[sizeof UpsBuffer::vekPlatForm];
    if (SNMPGetString(R(), PrivateOid({1, 1, 0}), text, sizeof text) == 0) CopyField(Rec().vekPlatForm, text);
}

void PurgeLog(const DispatchRow&, int) {
    char command[sizeof ShareHistory::szCommand];
    CopyField(command, shareHistory ? shareHistory->szCommand : "");
    const int rc = SNMPSetString(W(), PrivateOid({3, 8, 0}), command);
    // The requester learns the outcome from nResult: 1 when the agent took the command, -1 when
    // not.
    if (shareHistory) shareHistory->nResult = rc == 0 ? 1 : -1;
}

void LogRecord(const DispatchRow& r, int) {
    if (!shareHistory) return;
    const int32_t index = shareHistory->nIndex;
    const uint32_t column = r.code == MSG_GET_DATA_LOG_DATA ? 7 : 3;
    char text[sizeof ShareHistory::szData];
    // The index counts from 0 and the agent's rows from 1, so index 0 asks for row 1. Negative
    // values and INT32_MAX are turned away before any request is sent.
    if (index < 0 || index == INT32_MAX ||
        SNMPGetString(R(), PrivateOid({3, column, 1, 2}, static_cast<uint32_t>(index) + 1), text, sizeof text) != 0) {
        shareHistory->szData[0] = '\0';
        shareHistory->nResult = -1;
        return;
    }
    std::memcpy(shareHistory->szData, text, std::strlen(text) + 1);
    // The length doubles as the status: 0 is an empty record, -1 a failure.
    shareHistory->nResult = static_cast<int32_t>(std::strlen(text));
}

void LogRecordCount(const DispatchRow& r, int) {
    int32_t count = -1;
    const uint32_t object = r.code == MSG_GET_DATA_LOG_RECORDS ? 6 : 2;
    // Set back to -1 on failure, so the requester can tell it from an empty log, which gives 0.
    if (SNMPGetLong(R(), PrivateOid({3, object, 0}), &count) != 0) count = -1;
    if (shareHistory) shareHistory->nResult = count;
}

void GetOutlets(const DispatchRow&, int) {
    int32_t count = 0;
    if (SNMPGetLong(R(), PrivateOid({9, 1, 0}), &count) != 0) count = 0;
    // The agent's figure is clamped because the record has room for MAX_OUTLET outlets only.
    Rec().nOutletCount = Clamp(count, 0, MAX_OUTLET);
    char text[OUTLET_PARAM_MAX + 1];
    if (SNMPGetString(R(), PrivateOid({9, 2, 0}), text, sizeof text) == 0) ParseOutletParam(Rec().OutletTable, text);
}

// Unlike TableText it lets commas through, since an outlet text uses them between its fields.
bool OutletText(const char* text) {
    if (std::strlen(text) > static_cast<std::size_t>(OUTLET_PARAM_MAX)) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return false;
    return true;
}

// Outlet texts switch power: they go with the write community.
void SetOutlets(const DispatchRow&, int) {
    char text[sizeof ShareHistory::szData];
    // Copied from the segment before the check, so a change by another process cannot slip in
    // between check and send.
    CopyField(text, shareHistory ? shareHistory->szData : "");
    if (!OutletText(text)) {
        WriteErrorLog(TAG, "outlet text not sent: too long or holds a control character");
        return;
    }
    SNMPSetString(W(), PrivateOid({9, 2, 0}), text);
}

void SwitchOutlet(const DispatchRow&, int value) {
    const std::string text = SwitchOutletText(value);
    // An empty text is the refusal of SwitchOutletText; sending stops here and the agent sees
    // nothing.
    if (text.empty()) {
        WriteErrorLog(TAG, "outlet switch not sent: no such group");
        return;
    }
    SNMPSetString(W(), PrivateOid({9, 2, 0}), text.c_str());
}

// Maps each request code to its action and data. The row numbers must follow the order of the MIB
// arrays: configmib is read as rows 1 to 18 but written one row at a time, so inserting a row
// there without renumbering here would send a different setting.
const DispatchRow kRequests[] = {
    {MSG_GET_SETTINGS_DATA, ReadRows, settingmib, 1, 12, nullptr},
    {MSG_SET_SETTINGS_DATA, WriteSettings, settingmib, 1, 12, nullptr},
    {MSG_GET_MESSAGE_SETTINGS, ReadRows, messagemib, 1, 5, nullptr},
    {MSG_SET_MESSAGE_SETTINGS, WriteRows, messagemib, 1, 5, nullptr},
    {MSG_GET_MODEM_SETTINGS, ReadRows, modemmib, 1, 5, nullptr},
    {MSG_SET_MODEM_SETTINGS, WriteRows, modemmib, 1, 5, nullptr},
    {MSG_GET_VOICE_SETTINGS, ReadRows, voicemib, 1, 5, nullptr},
    {MSG_SET_VOICE_SETTINGS, WriteRows, voicemib, 1, 5, nullptr},
    {MSG_GET_EMAIL_SETTINGS, ReadRows, emailmib, 1, 4, nullptr},
    {MSG_SET_EMAIL_SETTINGS, WriteRows, emailmib, 1, 4, nullptr},
    {MSG_GET_CONFIG_DATA, ReadRows, configmib, 1, 18, nullptr},
    {MSG_SET_CONFIG_IN_VOLT, WriteRows, configmib, 1, 1, nullptr},
    {MSG_SET_CONFIG_OUT_VOLT, WriteRows, configmib, 3, 3, nullptr},
    {MSG_SET_CONFIG_IN_FREQ, WriteRows, configmib, 2, 2, nullptr},
    {MSG_SET_CONFIG_OUT_FREQ, WriteRows, configmib, 4, 4, nullptr},
    {MSG_SET_CONFIG_AUDIBLE, WriteRows, configmib, 8, 8, nullptr},
    {MSG_SET_CONFIG_LOW_POINT, WriteRows, configmib, 9, 9, nullptr},
    {MSG_SET_CONFIG_HIGH_POINT, WriteRows, configmib, 10, 10, nullptr},
    {MSG_SET_CONFIG_BATT_LOW_TIME, WriteRows, configmib, 7, 7, nullptr},
    {MSG_SET_CONFIG_BATT_REPLACE_DATE, WriteRows, configmib, 11, 11, nullptr},
    {MSG_SET_CONFIG_SENSITIVE, WriteRows, configmib, 12, 12, nullptr},
    {MSG_SET_SELF_SCHEDULE, WriteRows, configmib, 14, 14, nullptr},
    {MSG_SET_SILENCE_ALARM, WriteRows, configmib, 15, 15, nullptr},
    {MSG_SET_CONTROL_AUTO_START, WriteRows, configmib, 18, 18, nullptr},
    {MSG_SET_BATTERY_WARRANTY, WriteRows, configmib, 17, 17, nullptr},
    {MSG_SET_ENABLE_BATTERY_WARRANTY_MSG, WriteRows, configmib, 16, 16, nullptr},
    {MSG_GET_SCHEDULE_TEST, ReadTable, nullptr, 0, 0, &kTestTable},
    {MSG_ADD_SCHEDULE_TEST, ReplaceTable, nullptr, 0, 0, &kTestTable},
    {MSG_GET_SCHEDULE_ONOFF, ReadTable, nullptr, 0, 0, &kOnOffTable},
    {MSG_ADD_SCHEDULE_ONOFF, ReplaceTable, nullptr, 0, 0, &kOnOffTable},
    {MSG_GET_AUTHORIZED_MANAGER, ReadTable, nullptr, 0, 0, &kManagerTable},
    {MSG_ADD_AUTHORIZED_MANAGER, ReplaceManagers, nullptr, 0, 0, &kManagerTable},
    {MSG_GET_TRAP_RECEIVER, ReadTable, nullptr, 0, 0, &kReceiverTable},
    {MSG_ADD_TRAP_RECEIVER, ReplaceTable, nullptr, 0, 0, &kReceiverTable},
    {MSG_GET_DEPENDENT_AGENT, ReadTable, nullptr, 0, 0, &kDependentTable},
    {MSG_ADD_DEPENDENT_AGENT, ReplaceTable, nullptr, 0, 0, &kDependentTable},
    {MSG_GET_IDENTIFY_DATA, ReadRows, idmib, 1, 2, nullptr},
    {MSG_SET_IDENTIFY_DATA, WriteRows, idmib, 1, 2, nullptr},
    {MSG_TEST_NOW, TestNow, nullptr, 0, 0, nullptr},
    {MSG_SHUTDOWN_NOW, ShutdownNow, nullptr, 0, 0, nullptr},
    {MSG_PAUSE_COUNTDOWN, PauseCountdown, nullptr, 0, 0, nullptr},
    {MSG_GET_PLATFORM, GetPlatform, nullptr, 0, 0, nullptr},
    {MSG_GET_HISTORY_DATA, ReadRows, extupsmib, 1, 3, nullptr},
    {MSG_SET_HISTORY_DATA, WriteRows, extupsmib, 1, 3, nullptr},
    {MSG_PURGE_LOG, PurgeLog, nullptr, 0, 0, nullptr},
    {MSG_GET_DATA_LOG_DATA, LogRecord, nullptr, 0, 0, nullptr},
    {MSG_GET_EVENT_LOG_DATA, LogRecord, nullptr, 0, 0, nullptr},
    {MSG_GET_DATA_LOG_RECORDS, LogRecordCount, nullptr, 0, 0, nullptr},
    {MSG_GET_EVENT_LOG_RECORDS, LogRecordCount, nullptr, 0, 0, nullptr},
    {MSG_GET_OUTLET_DATA, GetOutlets, nullptr, 0, 0, nullptr},
    {MSG_SET_OUTLET_DATA, SetOutlets, nullptr, 0, 0, nullptr},
    {MSG_SWITCH_OUTLET, SwitchOutlet, nullptr, 0, 0, nullptr},
};

}  // namespace

// Actions return nothing; results reach the requester through the shared records. Codes are
// compared in table order and the first match wins.
void DispatchRequest(int code, int value) {
    if (remoteUps)
        for (const auto& row : kRequests)
            if (row.code == code) {
                row.action(row, value);
                break;
            }
    // Sent in every case, also for an unknown code or a missing record, so the requester is not
    // left waiting. It reports that the request is over, not that it succeeded.
    SendMessage(MANAGER_GUI_PORT, MSG_ACCESS_DONE, 0);
}
