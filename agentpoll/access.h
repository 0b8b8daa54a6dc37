// Session set-up, the watched target, the poll request count, and the
// dispatcher of the graphical manager's remote requests (codes 301 to 421).
#pragma once

#include <cstdint>
#include <string>

#include "upsnmp.h"

// Opens the sessions (ready 1) and sets the defaults: no target, "public".
void InitManager();
void TermManager();

// Takes a new target: the host's address (none when it is not valid), the
// communities, the walk from the top.
void SetRemoteParam(const char* host, const char* readCommunity, const char* writeCommunityText);
// Sends one poll request and counts it; the seventh unanswered one in a row
// marks lost contact and the port alternates from then on. A host text
// without an address marks the agent as not answering; a name the resolver
// did not know is tried again every 30 s.
void GetInfo();
// The pass's receipt: every waiting answer and trap within the pass's
// budgets, each trap announced. An accepted answer clears the count and bit
// 0 of nCommStatus; traps never do. The last trap's notice code (none when
// no trap came).
int Poll(bool* trapSeen, TrapNotice* notice);
// Hands a trap to the monitor: a trusted alarm goes into segment "5" and as
// 411 with its alarm flags as the value; any other trap leaves segment "5"
// alone and is announced with 412 (value 0), a few a pass.
void AnnounceTrap(const TrapNotice& notice);
// Starts a pass and waits ms, reading every datagram as it arrives (within
// the pass's budgets); traps are announced at once.
void PauseForTrap(unsigned ms, bool* trapSeen, TrapNotice* notice);

// Dotted text to an address in network order; 0xFFFFFFFF when not four
// numbers (the first three at most 255, the fourth at most 254).
uint32_t MapIPStr2Dword(const char* text);
// 1 when every character is a digit or a dot (an empty text too).
int IsIpAddress(const char* text);
// First IPv4 address of a name, 0 when unknown.
uint32_t GetIpAddress(const char* name);

// Carries out one request of the graphical manager and acknowledges it with
// MSG_ACCESS_DONE to MANAGER_GUI_PORT.
void DispatchRequest(int code, int value);

// Agent table commands refuse texts with ',' or control characters.
bool TableText(const char* text);
// The OutletParamText that switches one group (353); "" when the group is
// not 0 to 7.
std::string SwitchOutletText(int value);
