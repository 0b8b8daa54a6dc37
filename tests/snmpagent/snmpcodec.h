// SNMPv1 messages as plain values, encoded and decoded with net-snmp's
// library, for the test agents and the tests' raw client. Shares nothing
// with the suite's own SNMP code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zlh {

// PDU tags of SNMPv1.
constexpr int PDU_GET = 0xA0;
constexpr int PDU_GETNEXT = 0xA1;
constexpr int PDU_RESPONSE = 0xA2;
constexpr int PDU_SET = 0xA3;
constexpr int PDU_TRAP = 0xA4;

// Error statuses of SNMPv1.
constexpr long SNMP_NO_ERROR = 0;
constexpr long SNMP_TOO_BIG = 1;
constexpr long SNMP_NO_SUCH_NAME = 2;
constexpr long SNMP_BAD_VALUE = 3;
constexpr long SNMP_READ_ONLY = 4;
constexpr long SNMP_GEN_ERR = 5;

// One variable binding. type is the letter of net-snmp's tools:
// i INTEGER, s OCTET STRING, o OBJECT IDENTIFIER, c Counter32, g Gauge32,
// t TimeTicks, a IpAddress, n NULL. value: decimal for the numbers, the raw
// bytes of a string, dotted text (leading dot) of an identifier or address.
struct SnmpVar {
    std::string oid;  // ".1.3.6..."
    char type = 'n';
    std::string value;

    bool operator==(const SnmpVar& o) const { return oid == o.oid && type == o.type && value == o.value; }
};

struct SnmpMessage {
    long version = 0;  // 0 = SNMPv1
    std::string community;
    int pduType = PDU_GET;
    long requestId = 0;
    long errorStatus = 0;
    long errorIndex = 0;
    // Trap-PDU only.
    std::string enterprise;  // ".1.3.6.1.2.1.33.2"
    std::string agentAddr = "0.0.0.0";
    long genericTrap = 0;
    long specificTrap = 0;
    unsigned long timestamp = 0;
    std::vector<SnmpVar> vars;
};

// Decodes one datagram; false when net-snmp cannot parse it.
bool DecodeSnmp(const void* data, std::size_t size, SnmpMessage& out);
// Encodes a message; "" when net-snmp refuses it.
std::string EncodeSnmp(const SnmpMessage& message);

// "get", "getnext", "response", "set", "trap" or the tag in decimal.
std::string PduTypeName(int type);

// ".1.3.6" to its sub-identifiers (each below 2^32); false for anything else.
bool ParseOid(std::string_view text, std::vector<uint32_t>& out);
std::string OidText(const std::vector<uint32_t>& sub);
// Lexicographic order of two dotted identifiers (-1, 0, 1); unparsable texts
// compare as empty identifiers.
int CompareOid(std::string_view a, std::string_view b);

// Escapes backslash, tab, newline and other non-printable bytes (\t, \n, \\,
// \xHH) and reads that form back, as the agents' record and journal lines do.
std::string EscapeText(std::string_view raw);
std::string UnescapeText(std::string_view text);

}  // namespace zlh
