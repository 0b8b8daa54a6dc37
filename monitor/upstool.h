// The guarded exchange on the UPS line that every driver uses, and the
// on/off rule of the version-B/C alarm word.
#pragma once

#include <cstdint>

// Flush 60 ms, write with the gap after each byte, wait 200 ms, read.
// 0, or -1 when the port cannot be used. reply holds maximum + 1 bytes.
int upsCommunication(const char* command, int length, int gapMs, char* reply, int* replyLength,
                     int terminator, int maximum, int timeoutMs);
int upsClearComBuffer(int waitMs);
void upsSetVIP(int flag);
void upsCheckOnOffStatus(uint32_t* alarm);

// Test seam: when set, every exchange is answered by the hook instead of the
// line (fake UPSes in unit tests, fuzzing). The hook fills reply (terminated,
// at most maximum bytes) and *replyLength; its result is the exchange's.
using UpsExchangeHook = int (*)(const char* command, int length, char* reply, int* replyLength,
                                int terminator, int maximum);
void SetUpsExchangeHook(UpsExchangeHook hook);

// For tests: the busy and VIP flags back to 0.
void ResetUpsExchange();
