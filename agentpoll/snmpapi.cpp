/*
 * Turns SnmpPdu values into SNMPv1 messages and back with net-snmp's encoder and decoder, and
 * moves them through a UDP socket of its own. SnmpAsyncSend settles request id and community,
 * calls SnmpEncode and sends one datagram; SnmpAsyncRead takes one datagram and passes it to
 * SnmpDecode, which checks the raw bytes before the library parses them and copies the result into
 * the program's types. Values are kept as bytes in host order, numbers in 4 bytes or in 8 when
 * wider. SnmpOpenSession has to succeed before either call can move a packet.
 */
#include "snmpapi.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "errorlog.h"
#include "osdep.h"

namespace {

constexpr const char* TAG = "snmp_api";
constexpr uint32_t LOG_INTERVAL_MS = 60000;

// Lines about what outsiders send are limited, so that a flood costs no log.
bool LogAllowed(uint32_t& last, bool& logged) {
    const uint32_t now = RunningTimer();
    // The unsigned difference stays right when the timer wraps. The flag lets the first line
    // through whatever the timer reads, since a last of 0 alone could suppress it.
    if (logged && now - last < LOG_INTERVAL_MS) return false;
    last = now;
    logged = true;
    return true;
}

void LogLimited(const char* text) {
    // This time stamp is shared by the callers of LogLimited, so a "sendto" line can hold back a
    // "recvfrom" line within the same interval. LibraryLog keeps its own.
    static uint32_t last = 0;
    static bool logged = false;
    if (LogAllowed(last, logged)) WriteErrorLog(TAG, text);
}

// What the library would print on standard error (a malformed message, for
// one) goes to the error log instead, once a minute at most.
int LibraryLog(int, int, void* serverArg, void*) {
    const auto* message = static_cast<const snmp_log_message*>(serverArg);
    static uint32_t last = 0;
    static bool logged = false;
    if (!message || !message->msg || !LogAllowed(last, logged)) return 0;
    char text[200];
    // The prefix and at most 150 characters fit the buffer with room to spare; longer messages are
    // cut.
    std::snprintf(text, sizeof text, "net-snmp: %.150s", message->msg);
    // One line per entry.
    for (char* p = text; *p; ++p)
        if (*p == '\n' || *p == '\r') *p = ' ';
    WriteErrorLog(TAG, text);
    return 0;
}

void QuietLibrary() {
    // Two steps belong together: the handler turns the library's log lines into callbacks, and the
    // registration below makes LibraryLog receive them.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, LibraryLog, nullptr);
}

// The library's encoder and decoder need a session record only for their
// settings; set up once, without reading any configuration or MIB file.
netsnmp_session* CodecSession() {
    static netsnmp_session session;
    static bool ready = false;
    if (!ready) {
        // Comes first so that messages from the set-up below already reach the error log.
        QuietLibrary();
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        // SnmpEncode takes the message from the end of its buffer and depends on this option; with
        // forward encoding it would copy the wrong bytes.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE, 1);
        snmp_sess_init(&session);
        // Leaves the version to each message: SnmpEncode sets it and LooksLikeVersion1 has checked
        // it on input.
        session.version = SNMP_DEFAULT_VERSION;
        ready = true;
    }
    return &session;
}


// Needed where long has 64 bits; a cast without this test would silently drop the upper half.
bool FitsInt32(long v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Reads a BER length at p (within end); false when malformed.
bool BerLength(const unsigned char*& p, const unsigned char* end, std::size_t& length) {
    if (p >= end) return false;
    unsigned char first = *p++;
    // Below 0x80 the byte is the length itself. Otherwise its low seven bits count the length
    // bytes that follow: 82 01 2C means two bytes, (1 << 8) | 0x2C = 300.
    if (first < 0x80) {
        length = first;
        return true;
    }
    const int bytes = first & 0x7F;
    // A count of 0 is the indefinite form, which SNMP does not use. The count is compared with the
    // bytes left before the loop reads them, and p ends on the first content byte.
    if (bytes == 0 || bytes > 4 || end - p < bytes) return false;
    length = 0;
    for (int i = 0; i < bytes; ++i) length = (length << 8) | *p++;
    return true;
}

// Only SNMPv1 messages go to the library's decoder: SEQUENCE, INTEGER 0.
bool LooksLikeVersion1(const unsigned char* data, std::size_t size) {
    const unsigned char* p = data;
    const unsigned char* end = data + size;
    std::size_t length = 0;
    // The declared length may be shorter than the datagram but not longer. Bytes behind the
    // message pass here, and NumbersFit walks over them as well.
    if (p >= end || *p++ != 0x30 || !BerLength(p, end, length) || length > static_cast<std::size_t>(end - p))
        return false;
    // The version must be encoded in its shortest form, 02 01 00; a longer encoding of zero is
    // refused.
    return end - p >= 3 && p[0] == 0x02 && p[1] == 0x01 && p[2] == 0x00;
}

// Every number of the message fits 32 bits: the library would cut wider
// ones to 32 bits without a word, so they are refused before it sees them.
bool NumbersFit(const unsigned char* p, const unsigned char* end, int depth) {
    // Limits the recursion, and with it the stack, for input that nests one element in another.
    if (depth > 12) return false;
    while (p < end) {
        const unsigned char tag = *p++;
        std::size_t length = 0;
        if (!BerLength(p, end, length) || length > static_cast<std::size_t>(end - p)) return false;
        const unsigned char* content = p;
        // p moves past the element before its content is examined, so content to p are the exact
        // bounds for the nested call and no inner element can reach beyond its parent.
        p += length;
        // This bit marks a constructed element, such as a SEQUENCE or a PDU, whose content is
        // again a row of elements.
        if (tag & 0x20) {
            if (!NumbersFit(content, p, depth + 1)) return false;
            continue;
        }
        switch (tag) {
        case 0x02:  // INTEGER: two's complement in at most 4 bytes
            if (length < 1 || length > 4) return false;
            break;
        case 0x41:  // Counter, Gauge, TimeTicks, UInteger32: at most 32 bits
        case 0x42:
        case 0x43:
        case 0x47:
            // An unsigned number with its top bit set needs a leading zero byte: 4294967295 is
            // sent as 00 FF FF FF FF. Five bytes are therefore allowed only when the first is 0.
            if (length < 1 || length > 5 || (length == 5 && content[0] != 0)) return false;
            break;
        case 0x06: {  // OBJECT IDENTIFIER: every sub-identifier within 32 bits
            uint64_t value = 0;
            for (const unsigned char* q = content; q < p; ++q) {
                // Each byte adds seven bits, and a clear top bit ends the sub-identifier. 8F FF FF
                // FF 7F gives 4294967295 and passes; with 90 as first byte the sum exceeds 32
                // bits. Testing after each byte also keeps value from overflowing its 64 bits.
                value = (value << 7) | (*q & 0x7F);
                if (value > UINT32_MAX) return false;
                if (!(*q & 0x80)) value = 0;
            }
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool CopyOid(const oid* ids, std::size_t count, Oid& out) {
    // Tested before the resize, so a bad count costs no memory. On a later failure out may be
    // partly filled.
    if (count > SNMP_MAX_OID || (count > 0 && !ids)) return false;
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (ids[i] > UINT32_MAX) return false;
        out[i] = static_cast<uint32_t>(ids[i]);
    }
    return true;
}

// The library's oid type can be wider than 32 bits, so the numbers are converted one by one and
// the memory is not reinterpreted.
std::vector<oid> ToLibraryOid(const Oid& ids) { return std::vector<oid>(ids.begin(), ids.end()); }

// The bytes are in host order, as VarInteger and the handlers that copy them into an int32_t
// expect.
std::string Int32Bytes(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

bool ConvertVar(const netsnmp_variable_list* v, SnmpVar& out) {
    if (!CopyOid(v->name, v->name_length, out.name)) return false;
    out.type = static_cast<uint8_t>(v->type);
    out.value.clear();
    switch (v->type) {
    case ASN_INTEGER:
        if (!v->val.integer) return false;
        if (FitsInt32(*v->val.integer)) {
            out.value = Int32Bytes(static_cast<int32_t>(*v->val.integer));
        } else {
            // A number that does not fit is kept whole in 8 bytes. Readers that demand 4 bytes,
            // such as VarInteger, then refuse it and do not see a cut value.
            const int64_t wide = *v->val.integer;
            out.value.assign(reinterpret_cast<const char*>(&wide), sizeof wide);
        }
        return true;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS: {
        if (!v->val.integer) return false;
        // The library keeps unsigned types in a signed long as well, so the value is reinterpreted
        // before it is compared.
        const unsigned long u = static_cast<unsigned long>(*v->val.integer);
        if (u <= UINT32_MAX) {
            const uint32_t narrow = static_cast<uint32_t>(u);
            out.value.assign(reinterpret_cast<const char*>(&narrow), sizeof narrow);
        } else {
            const uint64_t wide = u;
            out.value.assign(reinterpret_cast<const char*>(&wide), sizeof wide);
        }
        return true;
    }
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
        if (v->val_len > SNMP_PACKET_MAX || (v->val_len > 0 && !v->val.string)) return false;
        out.value.assign(reinterpret_cast<const char*>(v->val.string), v->val_len);
        return true;
    case ASN_OBJECT_ID: {
        Oid value;
        // val_len counts bytes, not sub-identifiers. The value is stored as an array of 32-bit
        // numbers, the layout VarOid reads back.
        if (!CopyOid(v->val.objid, v->val_len / sizeof(oid), value)) return false;
        out.value.assign(reinterpret_cast<const char*>(value.data()), value.size() * sizeof(uint32_t));
        return true;
    }
    default:
        return true;  // NULL and syntaxes this program does not read
    }
}

bool ConvertPdu(const netsnmp_pdu* p, SnmpPdu& out) {
    if (p->version != SNMP_VERSION_1) return false;
    switch (p->command) {
    case SNMP_MSG_GET:
    case SNMP_MSG_GETNEXT:
    case SNMP_MSG_RESPONSE:
    case SNMP_MSG_SET:
    case SNMP_MSG_TRAP:
        break;
    default:
        return false;
    }
    out.command = p->command;
    // These fields are checked for all commands, not just traps, because they are copied for all
    // of them below.
    if (!FitsInt32(p->reqid) || !FitsInt32(p->errstat) || !FitsInt32(p->errindex) || !FitsInt32(p->trap_type) ||
        !FitsInt32(p->specific_type))
        return false;
    out.reqid = static_cast<int32_t>(p->reqid);
    out.errstat = static_cast<int32_t>(p->errstat);
    out.errindex = static_cast<int32_t>(p->errindex);
    out.trapType = static_cast<int32_t>(p->trap_type);
    out.specificType = static_cast<int32_t>(p->specific_type);
    out.community.clear();
    if (p->community) out.community.assign(reinterpret_cast<const char*>(p->community), p->community_len);
    out.enterprise.clear();
    // Only a trap carries an enterprise identifier; for other commands it stays empty.
    if (p->command == SNMP_MSG_TRAP && !CopyOid(p->enterprise, p->enterprise_length, out.enterprise)) return false;
    std::memcpy(&out.agentAddr, p->agent_addr, sizeof out.agentAddr);
    out.vars.clear();
    for (const netsnmp_variable_list* v = p->variables; v; v = v->next_variable) {
        // Bounds the list; a message with more than 256 variables is refused as a whole, not
        // shortened.
        if (out.vars.size() >= 256) return false;
        SnmpVar var;
        if (!ConvertVar(v, var)) return false;
        out.vars.push_back(std::move(var));
    }
    return true;
}

}  // namespace

int32_t SnmpNextRequestId() {
    // Drawn afresh each time: an outsider cannot tell the next from the last.
    for (;;) {
        uint32_t r = 0;
        if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
            // Used when the kernel does not deliver four bytes. The state is seeded once from
            // timer and process number and steps on with each use; the shift keeps its top 31
            // bits.
            static uint64_t fallback = static_cast<uint64_t>(RunningTimer()) * 0x9E3779B97F4A7C15ull ^ getpid();
            fallback = fallback * 6364136223846793005ull + 1442695040888963407ull;
            r = static_cast<uint32_t>(fallback >> 33);
        }
        // The mask makes the id non-negative. 0 is drawn again because SnmpAsyncSend takes it as
        // "no id yet" and returns it for failure.
        const int32_t id = static_cast<int32_t>(r & 0x7FFFFFFFu);
        if (id != 0 && id != INT32_MAX) return id;
    }
}

bool SnmpOpenSession(SnmpSession& session, uint16_t localPort) {
    // Reopening replaces the old socket, and after a failure the session stays closed. fd must be
    // -1 or an open descriptor on entry, or a foreign one would be closed.
    SnmpCloseSession(session);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(localPort);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close may change errno, and the caller needs the reason bind gave.
        const int saved = errno;  // EADDRINUSE tells a taken port
        close(fd);
        errno = saved;
        return false;
    }
    socklen_t len = sizeof addr;
    // With localPort 0 the system picks a port, and this call finds out which. If it fails,
    // localPort stays 0 and the session still works.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) session.localPort = ntohs(addr.sin_port);
    session.fd = fd;
    return true;
}

void SnmpCloseSession(SnmpSession& session) {
    if (session.fd >= 0) close(session.fd);
    // Makes a second close harmless and lets the other calls see that there is no socket.
    session.fd = -1;
    session.localPort = 0;
}

int GetSocketDesc(const SnmpSession& session, int* fd) {
    if (session.fd < 0) return 0;
    if (fd) *fd = session.fd;
    return 1;
}

bool SnmpEncode(const SnmpPdu& pdu, const std::string& community, std::string& packet) {
    netsnmp_session* session = CodecSession();
    netsnmp_pdu* p = snmp_pdu_create(pdu.command);
    if (!p) return false;
    p->version = SNMP_VERSION_1;
    p->reqid = pdu.reqid;
    p->errstat = pdu.errstat;
    p->errindex = pdu.errindex;
    // Allocated with malloc because snmp_free_pdu releases it with the message. The extra byte
    // keeps the request above zero for an empty community.
    p->community = static_cast<u_char*>(std::malloc(community.size() + 1));
    bool ok = p->community != nullptr;
    if (ok) {
        std::memcpy(p->community, community.data(), community.size());
        p->community_len = community.size();
    }
    for (const SnmpVar& var : pdu.vars) {
        if (!ok) break;
        const std::vector<oid> name = ToLibraryOid(var.name);
        netsnmp_variable_list* added = nullptr;
        switch (var.type) {
        case SYNTAX_INTEGER: {
            int32_t narrow = 0;
            if (!VarInteger(var, &narrow)) {
                ok = false;
                // Leaves only the switch; ok ends the loop on its next pass, and the common exit
                // below frees the message.
                break;
            }
            // The library reads an ASN_INTEGER value as a long, so a pointer to the 32-bit number
            // would not do.
            const long wide = narrow;
            added = snmp_pdu_add_variable(p, name.data(), name.size(), ASN_INTEGER, &wide, sizeof wide);
            break;
        }
        case SYNTAX_OCTET_STRING:
            added = snmp_pdu_add_variable(p, name.data(), name.size(), ASN_OCTET_STR, var.value.data(),
                                          var.value.size());
            break;
        case SYNTAX_OBJECT_ID: {
            const std::vector<oid> value = ToLibraryOid(VarOid(var));
            added = snmp_pdu_add_variable(p, name.data(), name.size(), ASN_OBJECT_ID, value.data(),
                                          value.size() * sizeof(oid));
            break;
        }
        default:
            // Any other type goes out with its name and a NULL value, the form a Get request
            // needs.
            added = snmp_add_null_var(p, name.data(), name.size());
            break;
        }
        ok = ok && added != nullptr;
    }
    if (!ok) {
        snmp_free_pdu(p);
        return false;
    }
    size_t length = SNMP_PACKET_MAX;
    size_t offset = 0;
    u_char* buffer = static_cast<u_char*>(std::malloc(length));
    // snmp_build may replace the buffer by a larger one and updates buffer and length, so both
    // must be read after the call. Such a grown message can exceed SNMP_PACKET_MAX and is then
    // refused.
    ok = buffer && snmp_build(&buffer, &length, &offset, session, p) == 0 && offset <= SNMP_PACKET_MAX &&
         offset <= length;
    // Reverse encoding: the message is the last offset bytes.
    if (ok) packet.assign(reinterpret_cast<const char*>(buffer + length - offset), offset);
    std::free(buffer);
    snmp_free_pdu(p);
    return ok;
}

bool SnmpDecode(const void* data, std::size_t size, SnmpPdu& pdu) {
    if (!data || size == 0 || size > SNMP_PACKET_MAX) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Both checks must precede the library call, as the width of a number can no longer be told
    // after parsing.
    if (!LooksLikeVersion1(bytes, size) || !NumbersFit(bytes, bytes + size, 0)) return false;
    // The decoder may look at its input in place: a private copy.
    std::string copy(static_cast<const char*>(data), size);
    // Zeroed memory leaves the pointers null, so snmp_free_pdu can release the message even when
    // parsing stops early.
    netsnmp_pdu* p = static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
    if (!p) return false;
    // ConvertPdu runs only on a parsed message. When it fails midway pdu is partly filled, so its
    // contents count only when the result is true.
    const bool ok = snmp_parse(nullptr, CodecSession(), p, reinterpret_cast<u_char*>(copy.data()), copy.size()) == 0 &&
                    ConvertPdu(p, pdu);
    snmp_free_pdu(p);
    return ok;
}

int32_t SnmpAsyncSend(SnmpSession& session, SnmpPdu& pdu, uint32_t ip, uint16_t port) {
    if (ip == 0) {
        WriteErrorLog(TAG, "No remote IP address specified\n");
        return 0;
    }
    if (session.fd < 0) return 0;
    // The id is written into the caller's pdu, where it can be compared with the answer's id. It
    // stays there even if sending fails, so a repeated send uses the same one.
    if (pdu.reqid == 0) pdu.reqid = SnmpNextRequestId();
    // A community in the pdu takes precedence over that of the session.
    const std::string& community = pdu.community.empty() ? session.community : pdu.community;
    std::string packet;
    if (!SnmpEncode(pdu, community, packet)) {
        WriteErrorLog(TAG, "Error building packet\n");
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // ip is already in network order, while port is in host order and is converted.
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    ssize_t n;
    do
        n = sendto(session.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (n < 0 && errno == EINTR);
    // A datagram goes out whole or not at all, so any other count is a failure.
    if (n != static_cast<ssize_t>(packet.size())) {
        LogLimited("sendto");
        return 0;
    }
    return pdu.reqid;
}

bool SnmpAsyncRead(SnmpSession& session, SnmpPdu& pdu) {
    if (session.fd < 0) return false;
    unsigned char buffer[SNMP_PACKET_MAX];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n;
    do
        n = recvfrom(session.fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                     &fromLen);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // An empty queue is the normal end of reading and is not logged.
        if (errno != EAGAIN && errno != EWOULDBLOCK) LogLimited("recvfrom");
        return false;
    }
    // Clears what an earlier packet left, including the source fields that are set only on
    // success.
    pdu = SnmpPdu{};
    if (static_cast<std::size_t>(n) > sizeof buffer || from.sin_family != AF_INET ||
        !SnmpDecode(buffer, static_cast<std::size_t>(n), pdu)) {
        // The bad datagram is already consumed. The result is false as for an empty queue, so
        // false does not prove that nothing more is waiting.
        LogLimited("Unrecognizable or unauthentic packet received\n");
        return false;
    }
    pdu.sourceAddr = from.sin_addr.s_addr;
    pdu.sourcePort = ntohs(from.sin_port);
    return true;
}

SnmpVar IntegerVar(const Oid& name, int32_t value) {
    SnmpVar v;
    v.name = name;
    v.type = SYNTAX_INTEGER;
    v.value = Int32Bytes(value);
    return v;
}

SnmpVar StringVar(const Oid& name, const void* bytes, std::size_t size) {
    SnmpVar v;
    v.name = name;
    v.type = SYNTAX_OCTET_STRING;
    // bytes may be null when size is 0; the value then stays empty.
    if (size) v.value.assign(static_cast<const char*>(bytes), size);
    return v;
}

SnmpVar OidVar(const Oid& name, const Oid& value) {
    SnmpVar v;
    v.name = name;
    v.type = SYNTAX_OBJECT_ID;
    v.value.assign(reinterpret_cast<const char*>(value.data()), value.size() * sizeof(uint32_t));
    return v;
}

bool VarInteger(const SnmpVar& var, int32_t* value) {
    // Only the length is tested, not the type, so a 4-byte Counter is accepted too and read as
    // signed. value may be null to test alone.
    if (var.value.size() != sizeof(int32_t)) return false;
    if (value) std::memcpy(value, var.value.data(), sizeof(int32_t));
    return true;
}

Oid VarOid(const SnmpVar& var) {
    Oid out;
    if (var.type != SYNTAX_OBJECT_ID) return out;
    // Bytes that do not make up a full 32-bit number at the end are dropped. Another type gives an
    // empty Oid, the same as an empty value.
    out.resize(var.value.size() / sizeof(uint32_t));
    if (!out.empty()) std::memcpy(out.data(), var.value.data(), out.size() * sizeof(uint32_t));
    return out;
}
