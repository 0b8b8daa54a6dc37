// The SNMP manager's sessions, the poll walk, trap receipt and the
// synchronous requests the dispatcher uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "func.h"
#include "settings.h"
#include "snmpapi.h"
#include "upsbuffer.h"

constexpr uint16_t SNMP_PORT = 161;
constexpr uint16_t SNMP_PORT_ALT = 11161;
constexpr uint16_t SNMP_TRAP_PORT = 162;
constexpr uint16_t SNMP_TRAP_PORT_ALT = 11162;
constexpr int POLL_OBJECTS = 5;      // objects per poll request
constexpr int LOST_AFTER = 6;        // unanswered requests before the seventh marks lost contact
constexpr int POLL_IDS_KEPT = 4;     // poll requests whose answers are still taken
constexpr uint32_t COMM_LOST_BIT = 0x1;  // nCommStatus

// Notice codes of a trap.
constexpr int NOTICE_NONE = 0;

// Program state.
extern ShareHistory* shareHistory;
extern ShareTrap* shareTrap;
extern int ready;
extern SnmpSession ss2, ss, ss1;
extern uint32_t ip;  // watched agent, network order; 0 none
extern char community[64];
extern char writeCommunity[64];
extern uint16_t snmp_port;
extern int currentObject;
extern int communicationCounter;
extern AgentpollSettings settings;

// Sessions: ss2 requests, ss polls, ss1 traps (162, else 11162). 1 all open, 0 not.
int SNMPInitManager();
void SNMPTerminateManager();
// Whether the last SNMPInitManager failed because another process holds
// both trap ports.
bool TrapPortsTaken();

// Clears the noSuchName marks, port 161, walk from the top.
void InitMib();
// Index of the next pollable upsmib row (advancing the walk), -1 for none.
int GetNextMibEntry();
// Sends one GET of up to five polled rows on ss without waiting.
void SNMPGetInfo(uint32_t address, const char* readCommunity);

// What one trap brought.
struct TrapNotice {
    char source[16] = "";      // dotted source address
    std::string community;     // cut to 63 characters
    uint32_t flags = 0;
    int code = NOTICE_NONE;    // MSG_REMOTE_ALARM, MSG_REMOTE_TRAP or none
    uint32_t sourceAddr = 0;   // network order
    bool trusted = false;      // source and whole community a trusted pair
};

// A GetResponse on the poll session: accepted only from the watched agent,
// from the port its request went to, for one of the last poll request ids;
// values of another type than their objects' are not stored. The number of
// variables stored (> 0 an accepted answer), else 0.
int SNMPPollRespond(const SnmpPdu& pdu, uint32_t address);
// A trap: logs UPS traps; updates the remote record only for a trap of the
// watched agent that carries its read or write community or is from a
// trusted pair. The specific number for such a trap, else 0. No trap counts
// as an answer.
int SNMPPollTrap(const SnmpPdu& pdu, uint32_t address, TrapNotice& notice);
// Decodes a UPS trap's flags and notice code; writes the trap log.
void GetAlarm(const SnmpPdu& pdu, const char* source, uint32_t* flags, int* code);
uint32_t AlarmFlag(int n);

// Datagrams a pass reads at most from each socket (the rest wait, or the
// kernel drops them): enough to keep up with thousands of junk datagrams a
// second, bounded all the same.
constexpr int ANSWERS_PER_PASS = 1024;
constexpr int LATE_PER_PASS = 64;
constexpr int TRAPS_PER_PASS = 2048;

// A new pass: the per-pass budgets start again.
void SNMPStartPass();
// Reads every datagram waiting on the poll and request sessions, within the
// pass's budgets. The number of accepted answers.
int SNMPPoll();

// Reads and handles one waiting trap within the pass's budget; false when
// none was there (or the budget is spent).
bool SNMPReadTrap(TrapNotice* notice);
bool TrapBudgetLeft();
bool AnswerBudgetLeft();

// Whether the poll request id is one of the last few sent, to the port the
// answer came from (and forgets it).
bool TakePollRequestId(int32_t reqid, uint16_t port);
void ForgetPollRequestIds();

// ---- synchronous requests on ss2 ---------------------------------------------

// One request to the watched agent; the reply must come from it and carry
// the request's id. tries: 1 for the one-reply requests (1 s), 6 for the
// library-like ones (5 retries of 1 s). true when a reply came.
bool SyncRequest(SnmpPdu& request, SnmpPdu& reply, int tries);
// One try with a 1 s wait, no retransmission.
int snmp_synch_response2(SnmpPdu& request, SnmpPdu& reply);

// Results 0 success, 1 failure.
int SNMPGetObject2(const char* readCommunity, const MibVariable& row);
int SNMPSetObject2(const char* writeCommunity, const MibVariable& row);
int SNMPGetData(const char* readCommunity, const MibVariable* table, int count);
int SNMPSetData(const char* writeCommunity, const MibVariable* table, int count);
// type: the syntax the answer must have (0 any).
int SNMPGetObject(const char* readCommunity, const Oid& id, void* buffer, std::size_t size, std::size_t* valueLength,
                  uint8_t type = 0);
int SNMPSetObject(const char* writeCommunity, uint8_t type, const Oid& id, const void* buffer, std::size_t size);
int SNMPGetString(const char* readCommunity, const Oid& id, char* buffer, std::size_t size);
int SNMPSetString(const char* writeCommunity, const Oid& id, const char* text);
int SNMPGetLong(const char* readCommunity, const Oid& id, int32_t* value);
int SNMPSetLong(const char* writeCommunity, const Oid& id, int32_t value);
// GET-NEXT from id; id becomes the answer's identifier (at most 64
// sub-identifiers), its value goes into buffer (cut, terminated).
int SNMPGetNextString(const char* readCommunity, Oid& id, char* buffer, std::size_t size);

// Splits "address, community[, access]": address before the first ',', the
// community from two characters after it to the next ',' or the end (each
// cut to 63 characters). The position two characters after the second comma,
// or nullptr when there is none. Never reads past the text's end.
const char* ParseIpCommunity(const char* text, char* address, char* communityOut);

// Dotted text of an address in network order.
void DottedAddress(uint32_t address, char out[16]);
