/*
 * Converts SNMP datagrams to and from SnmpMessage by way of net-snmp's own parser and builder.
 * Decoding parses the bytes into a library PDU and turns each variable into a type letter plus
 * text; encoding takes the reverse path and yields an empty string if any step fails. ParseOid and
 * LibOidText translate between dotted text and numeric OIDs on both paths. The remaining helpers
 * order OIDs and escape raw bytes into printable text and back. No state is kept between calls.
 */
#include "snmpcodec.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace zlh {

namespace {

// snmp_free_pdu also frees the community, the enterprise OID and the variable list, so whatever is
// hung on a PDU must come from malloc or calloc.
struct PduDeleter {
    void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduDeleter>;

// The session is never opened; it only supplies the protocol version that snmp_parse and
// snmp_build expect.
netsnmp_session V1Session() {
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_1;
    return s;
}

// Copies element by element because the library's oid type may be wider than 32 bits, so the
// arrays can't simply be cast.
std::vector<oid> ToLib(const std::vector<uint32_t>& sub) { return std::vector<oid>(sub.begin(), sub.end()); }

std::string LibOidText(const oid* name, std::size_t len) {
    std::string out;
    for (std::size_t i = 0; i < len; ++i) out += "." + std::to_string(static_cast<unsigned long>(name[i]));
    return out;
}

SnmpVar FromLib(const netsnmp_variable_list* v) {
    SnmpVar out;
    out.oid = LibOidText(v->name, v->name_length);
    switch (v->type) {
    case ASN_INTEGER:
        out.type = 'i';
        out.value = std::to_string(*v->val.integer);
        break;
    case ASN_OCTET_STR:
        out.type = 's';
        out.value.assign(reinterpret_cast<const char*>(v->val.string), v->val_len);
        break;
    case ASN_OBJECT_ID:
        out.type = 'o';
        // val_len counts bytes, not sub-identifiers, hence the division.
        out.value = LibOidText(v->val.objid, v->val_len / sizeof(oid));
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        out.type = v->type == ASN_COUNTER ? 'c' : v->type == ASN_GAUGE ? 'g' : 't';
        // These types are unsigned 32-bit but sit in a signed long. The mask keeps a sign-extended
        // value in range: a stored -1 reads as 4294967295.
        out.value = std::to_string(static_cast<unsigned long>(*v->val.integer) & 0xFFFFFFFFul);
        break;
    case ASN_IPADDRESS:
        out.type = 'a';
        // An address of any other length keeps type 'a' with an empty value.
        if (v->val_len == 4) {
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, v->val.string, text, sizeof text);
            out.value = text;
        }
        break;
    case ASN_NULL:
        out.type = 'n';
        break;
    default: {
        // Anything else: its tag and hex bytes, so that a test sees it.
        char tag[8];
        // A variable with tag 0x44 and bytes 01 FF becomes "44:01FF".
        std::snprintf(tag, sizeof tag, "%02X:", v->type);
        out.type = '?';
        out.value = tag;
        for (std::size_t i = 0; i < v->val_len; ++i) {
            std::snprintf(tag, sizeof tag, "%02X", v->val.string[i]);
            out.value += tag;
        }
    }
    }
    return out;
}

// Appends one variable to the PDU, which then owns it. The library copies name and value, so
// passing locals is fine. Returns false for an empty or malformed OID, a value that doesn't parse
// as its type, or an unknown type letter, including the '?' that FromLib produces.
bool AddVar(netsnmp_pdu* pdu, const SnmpVar& v) {
    std::vector<uint32_t> sub;
    if (!ParseOid(v.oid, sub) || sub.empty()) return false;
    std::vector<oid> name = ToLib(sub);
    char* end = nullptr;
    switch (v.type) {
    case 'i': {
        long n = std::strtol(v.value.c_str(), &end, 10);
        // Rejects text with no digits as well as trailing characters, such as "12x".
        if (end == v.value.c_str() || *end != '\0') return false;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &n, sizeof n) != nullptr;
    }
    case 'c':
    case 'g':
    case 't': {
        u_long n = std::strtoul(v.value.c_str(), &end, 10);
        if (end == v.value.c_str() || *end != '\0') return false;
        u_char type = v.type == 'c' ? ASN_COUNTER : v.type == 'g' ? ASN_GAUGE : ASN_TIMETICKS;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &n, sizeof n) != nullptr;
    }
    case 's':
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR, v.value.data(),
                                     v.value.size()) != nullptr;
    case 'o': {
        std::vector<uint32_t> val;
        if (!ParseOid(v.value, val)) return false;
        std::vector<oid> lib = ToLib(val);
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, lib.data(),
                                     lib.size() * sizeof(oid)) != nullptr;
    }
    case 'a': {
        in_addr addr{};
        if (inet_pton(AF_INET, v.value.c_str(), &addr) != 1) return false;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_IPADDRESS, &addr, 4) != nullptr;
    }
    case 'n':
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_NULL, nullptr, 0) != nullptr;
    default:
        return false;
    }
}

}  // namespace

bool DecodeSnmp(const void* data, std::size_t size, SnmpMessage& out) {
    if (size == 0) return false;
    netsnmp_session s = V1Session();
    PduPtr pdu(static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu))));
    if (!pdu) return false;
    // snmp_parse takes a writable buffer, so it works on a copy of the caller's const data.
    std::vector<u_char> copy(static_cast<const u_char*>(data), static_cast<const u_char*>(data) + size);
    if (snmp_parse(nullptr, &s, pdu.get(), copy.data(), copy.size()) != 0) return false;
    // Reset only after a successful parse: a failed decode leaves out untouched, and a good one
    // carries over no variables or trap fields from an earlier message.
    out = SnmpMessage{};
    out.version = pdu->version;
    if (pdu->community) out.community.assign(reinterpret_cast<const char*>(pdu->community), pdu->community_len);
    out.pduType = pdu->command;
    out.requestId = pdu->reqid;
    out.errorStatus = pdu->errstat;
    out.errorIndex = pdu->errindex;
    if (pdu->command == SNMP_MSG_TRAP) {
        out.enterprise = LibOidText(pdu->enterprise, pdu->enterprise ? pdu->enterprise_length : 0);
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, pdu->agent_addr, text, sizeof text);
        out.agentAddr = text;
        out.genericTrap = pdu->trap_type;
        out.specificTrap = pdu->specific_type;
        out.timestamp = pdu->time;
    }
    for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable) out.vars.push_back(FromLib(v));
    return true;
}

std::string EncodeSnmp(const SnmpMessage& m) {
    PduPtr pdu(snmp_pdu_create(m.pduType));
    if (!pdu) return "";
    pdu->version = m.version;
    pdu->reqid = m.requestId;
    pdu->errstat = m.errorStatus;
    pdu->errindex = m.errorIndex;
    // The extra byte keeps the request above zero for an empty community, since malloc(0) may
    // return null and would look like a failure. The enterprise allocation below does the same.
    pdu->community = static_cast<u_char*>(std::malloc(m.community.size() + 1));
    if (!pdu->community) return "";
    std::memcpy(pdu->community, m.community.data(), m.community.size());
    pdu->community_len = m.community.size();
    if (m.pduType == PDU_TRAP) {
        std::vector<uint32_t> ent;
        if (!ParseOid(m.enterprise, ent)) return "";
        pdu->enterprise = static_cast<oid*>(std::malloc((ent.size() + 1) * sizeof(oid)));
        if (!pdu->enterprise) return "";
        for (std::size_t i = 0; i < ent.size(); ++i) pdu->enterprise[i] = ent[i];
        pdu->enterprise_length = ent.size();
        if (inet_pton(AF_INET, m.agentAddr.c_str(), pdu->agent_addr) != 1) return "";
        pdu->trap_type = m.genericTrap;
        pdu->specific_type = m.specificTrap;
        pdu->time = m.timestamp;
    }
    for (const SnmpVar& v : m.vars)
        if (!AddVar(pdu.get(), v)) return "";
    netsnmp_session s = V1Session();
    std::size_t len = 16384;
    std::size_t off = 0;
    // Must be heap memory passed by address, because snmp_build may reallocate it and update len
    // when the packet outgrows it.
    u_char* buf = static_cast<u_char*>(std::malloc(len));
    if (!buf) return "";
    std::string out;
    // The packet is built backwards from the end of the buffer, and off counts the bytes used.
    // With len 16384 and off 40, the message starts at buf + 16344.
    if (snmp_build(&buf, &len, &off, &s, pdu.get()) == 0 && off <= len)
        out.assign(reinterpret_cast<const char*>(buf + len - off), off);
    std::free(buf);
    return out;
}

std::string PduTypeName(int type) {
    switch (type) {
    case PDU_GET: return "get";
    case PDU_GETNEXT: return "getnext";
    case PDU_RESPONSE: return "response";
    case PDU_SET: return "set";
    case PDU_TRAP: return "trap";
    default: return std::to_string(type);
    }
}

// Parses dotted decimal with an optional leading dot. Both "" and "." succeed with an empty list.
// On failure out may still hold the components read so far, so callers must not use it.
bool ParseOid(std::string_view text, std::vector<uint32_t>& out) {
    out.clear();
    if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    if (text.empty()) return true;
    std::size_t i = 0;
    // The <= gives a trailing dot one more pass, which finds an empty component and fails: for
    // "1.3." the last pass has i = j = 4.
    while (i <= text.size()) {
        std::size_t j = text.find('.', i);
        if (j == std::string_view::npos) j = text.size();
        // Ten digits are enough for 4294967295 and can't overflow the 64-bit accumulator; the
        // range check after the loop rejects 4294967296 and up.
        if (j == i || j - i > 10) return false;
        unsigned long long n = 0;
        for (std::size_t k = i; k < j; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            n = n * 10 + static_cast<unsigned>(text[k] - '0');
        }
        if (n > 0xFFFFFFFFull) return false;
        out.push_back(static_cast<uint32_t>(n));
        i = j + 1;
    }
    return true;
}

std::string OidText(const std::vector<uint32_t>& sub) {
    std::string out;
    for (uint32_t n : sub) out += "." + std::to_string(n);
    return out;
}

// Compares component by component as numbers, so .1.9 sorts before .1.10, and a prefix sorts
// before its extensions. Unparsable text counts as the empty OID: it sorts first and equals other
// unparsable text.
int CompareOid(std::string_view a, std::string_view b) {
    std::vector<uint32_t> x;
    std::vector<uint32_t> y;
    if (!ParseOid(a, x)) x.clear();
    if (!ParseOid(b, y)) y.clear();
    if (x < y) return -1;
    return x == y ? 0 : 1;
}

std::string EscapeText(std::string_view raw) {
    std::string out;
    // Unsigned, so that byte 0xFF prints as \xFF and isn't sign-extended to a longer number.
    for (unsigned char c : raw) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Reverses EscapeText. Unknown or incomplete escapes, such as a lone final backslash or "\x4", are
// copied through unchanged rather than rejected.
std::string UnescapeText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == 't' || n == 'n' || n == '\\') {
                out += n == 't' ? '\t' : n == 'n' ? '\n' : '\\';
                ++i;
                continue;
            }
            if (n == 'x' && i + 3 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
                out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
                // Together with the loop's own increment this skips all four characters of the
                // escape.
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace zlh
