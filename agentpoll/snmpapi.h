// The SNMP manager's additions to the SNMP library: its own sessions (one UDP
// socket each), non-blocking send and receive of SNMPv1 messages built and
// decoded by the library's encoder and decoder. Values cross into this
// program as 32-bit numbers and identifiers; nothing of the library's types
// leaves this unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// PDU types and value syntaxes (SNMPv1 tags).
constexpr int PDU_GET = 0xA0;
constexpr int PDU_GETNEXT = 0xA1;
constexpr int PDU_RESPONSE = 0xA2;
constexpr int PDU_SET = 0xA3;
constexpr int PDU_TRAP = 0xA4;

constexpr uint8_t SYNTAX_INTEGER = 0x02;
constexpr uint8_t SYNTAX_OCTET_STRING = 0x04;
constexpr uint8_t SYNTAX_NULL = 0x05;
constexpr uint8_t SYNTAX_OBJECT_ID = 0x06;
constexpr uint8_t SYNTAX_IPADDRESS = 0x40;
constexpr uint8_t SYNTAX_COUNTER = 0x41;
constexpr uint8_t SYNTAX_GAUGE = 0x42;
constexpr uint8_t SYNTAX_TIMETICKS = 0x43;

constexpr int SNMP_ERR_NOSUCHNAME = 2;
constexpr std::size_t SNMP_MAX_OID = 128;     // longest identifier decoded
constexpr std::size_t SNMP_PACKET_MAX = 8000;  // largest message built or read

using Oid = std::vector<uint32_t>;

// One variable. value holds the bytes of an OCTET STRING, 4 host-order bytes
// of an INTEGER or Counter/Gauge/TimeTicks that fits 32 bits (8 bytes when it
// does not, so that handlers refuse it), 4 bytes per sub-identifier of an
// OBJECT IDENTIFIER, nothing for NULL.
struct SnmpVar {
    Oid name;
    uint8_t type = SYNTAX_NULL;
    std::string value;
};

struct SnmpPdu {
    int command = 0;
    int32_t reqid = 0;  // 0: taken from the send counter
    int32_t errstat = 0;
    int32_t errindex = 0;
    std::string community;  // empty: the session's
    // Traps.
    Oid enterprise;
    uint32_t agentAddr = 0;  // network order
    int32_t trapType = 0;
    int32_t specificType = 0;
    // Where it came from (received PDUs): address in network order, port in host order.
    uint32_t sourceAddr = 0;
    uint16_t sourcePort = 0;
    std::vector<SnmpVar> vars;
};

// A session: a UDP socket and the community used when a PDU has none.
struct SnmpSession {
    int fd = -1;
    std::string community = "public";
    uint16_t localPort = 0;
};

// Opens a session whose socket is bound to any address and the given port
// (0: any). false when the socket cannot be made or bound.
bool SnmpOpenSession(SnmpSession& session, uint16_t localPort);
void SnmpCloseSession(SnmpSession& session);
// The session's socket; 1, or 0 when the session is not open.
int GetSocketDesc(const SnmpSession& session, int* fd);

// Encodes an SNMPv1 message; false when the library cannot build it.
bool SnmpEncode(const SnmpPdu& pdu, const std::string& community, std::string& packet);
// Decodes one SNMPv1 message (other versions are refused); false when it is
// not decodable or holds values outside 32 bits where 32 bits are due.
bool SnmpDecode(const void* data, std::size_t size, SnmpPdu& pdu);

// Completes and sends a PDU without waiting for an answer: a missing request
// id from the send counter, a missing community from the session. ip in
// network order, port in host order. The request id, 0 on failure (logged
// under "snmp_api").
int32_t SnmpAsyncSend(SnmpSession& session, SnmpPdu& pdu, uint32_t ip, uint16_t port);
// Receives and decodes one waiting datagram of the session; false when none
// waits or it is not decodable (logged, at most once a minute).
bool SnmpAsyncRead(SnmpSession& session, SnmpPdu& pdu);

// The next request id of the send counter (never 0).
int32_t SnmpNextRequestId();

// Helpers for values.
SnmpVar IntegerVar(const Oid& name, int32_t value);
SnmpVar StringVar(const Oid& name, const void* bytes, std::size_t size);
SnmpVar OidVar(const Oid& name, const Oid& value);
// The 32-bit value of an INTEGER-like variable; false when it is not 4 bytes.
bool VarInteger(const SnmpVar& var, int32_t* value);
// The identifier an OBJECT IDENTIFIER variable holds; empty when it is none.
Oid VarOid(const SnmpVar& var);
