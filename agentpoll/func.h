// The objects of a remote agent mapped onto the fields of the remote record
// (segment "3"): constant tables, one row per object, and the value handler
// families that move one value between an SNMP variable and its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "snmpapi.h"
#include "upsbuffer.h"

// Row flags.
constexpr int32_t MIB_SETTABLE = 0x01;  // written by Set requests
constexpr int32_t MIB_POLLED = 0x02;    // polled (in upsmib) and stored from answers
constexpr int32_t MIB_NO_SUCH = 0x80;   // the agent answered noSuchName (kept apart, at run time)

// Where a row's identifier starts: the RFC 1628 UPS-MIB objects
// (1.3.6.1.2.1.33.1) or the private subtree V (1.3.6.1.4.1.ENTERPRISE.1).
enum MibBase : uint8_t { MIB_UPS, MIB_PRIVATE };

constexpr uint32_t DEFAULT_ENTERPRISE = 99999;
constexpr std::size_t MIB_SUFFIX_MAX = 8;
constexpr std::size_t MIB_OID_MAX = 64;  // sub-identifiers a walk may carry

struct MibVariable;
// build 0: store value (length bytes) into the row's field of the remote
// record; build 1: fill var (type and value) from the field. Returns 0.
using MibHandler = int (*)(const MibVariable& row, SnmpVar* var, const void* value, std::size_t length, int build);

struct MibVariable {
    const char* name;
    MibBase base;
    uint8_t length;  // sub-identifiers after the base; 0 ends a table
    uint32_t suffix[MIB_SUFFIX_MAX];
    int32_t syntax;
    int32_t flags;
    MibHandler handler;  // none for objects the manager never stores or sends
    uint16_t offset;     // the field in UpsBuffer
    uint16_t size;       // the field's size in bytes
};

constexpr std::size_t UPSMIB_ROWS = 52;
extern const MibVariable upsmib[UPSMIB_ROWS + 1];
extern const MibVariable extupsmib[3 + 1];
extern const MibVariable configmib[18 + 1];
extern const MibVariable settingmib[12 + 1];
extern const MibVariable messagemib[5 + 1];
extern const MibVariable modemmib[5 + 1];
extern const MibVariable voicemib[5 + 1];
extern const MibVariable emailmib[4 + 1];
extern const MibVariable idmib[2];

// The record the handlers work on (segment "3" in agentpoll).
extern UpsBuffer* remoteUps;

void SetMibEnterprise(uint32_t enterprise);
uint32_t MibEnterprise();

// Full identifiers.
Oid MibOid(const MibVariable& row);
Oid UpsMibOid(std::initializer_list<uint32_t> suffix);      // 1.3.6.1.2.1.33.1.suffix
Oid PrivateOid(std::initializer_list<uint32_t> suffix);     // V.suffix
Oid PrivateOid(std::initializer_list<uint32_t> suffix, uint32_t instance);

// 1 when the identifier is at least as long as the row's and equal to it in
// every sub-identifier but the row's last (the instance), else 0.
int SNMPEquOID(const uint32_t* id, std::size_t length, const Oid& row);
// Index of the first upsmib row that matches, -1 for none.
int SNMPGetMIB(const Oid& name);
// Stores a polled answer through its upsmib row when the row is polled;
// 1 stored, 0 not.
int SNMPStoreValue(const SnmpVar& var);

// The noSuchName marks of upsmib rows.
void MarkNoSuchName(int row);
bool IsNoSuchName(int row);
void ClearNoSuchNames();

// Whether a received value's type is the one the row's object has.
bool MibTypeFits(const MibVariable& row, uint8_t type);
// Through a row's handler: store a received value (false: the row has no
// handler or the value is of another type than the object's) / build the
// variable a Set sends (false: nothing to send).
bool MibStore(const MibVariable& row, const SnmpVar& var);
bool MibBuild(const MibVariable& row, SnmpVar& var);

// Sets the variable's type and a copy of size bytes as its value.
void AddVariable(SnmpVar& var, const void* source, std::size_t size, uint8_t type);
