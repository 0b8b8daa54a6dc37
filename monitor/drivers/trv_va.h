// TRV version A (one-letter binary protocol).
#pragma once

#include <cstdint>

int TRV_Va_ExecuteUpsCommand(int mode, int command, int argument, void* output);
void TRV_Va_Reset();  // statics back to their start values (tests)

// The queries behind the commands; 0 valid reply, 1 invalid.
int TRV_Va_GetMode(int* nominalVolt);  // 1 also for a mode byte in no row (-1 stored)
int TRV_Va_GetData();                  // converted readings into the caches
int TRV_Va_GetDataIndex(int raw[7]);   // raw F, f, i, o, b, l, t; -1 for a non-hex reading
int TRV_Va_GetStatus(uint16_t* flags);

// Status flags of the "s" reply.
constexpr uint16_t TRV_VA_INPUT_BAD = 0x01;
constexpr uint16_t TRV_VA_SELF_TEST = 0x02;
constexpr uint16_t TRV_VA_BATTERY_BAD = 0x04;
constexpr uint16_t TRV_VA_BOOST = 0x08;
constexpr uint16_t TRV_VA_BATTERY_LOW = 0x10;
constexpr uint16_t TRV_VA_OVERLOAD = 0x20;

// Exchanges; they report nothing, the callers judge the reply.
// A setting: 10 ms after each byte, the reply read and dropped.
void TRV_Va_SendOutCommand(const char* bytes, int length);
// A query: no gap; reply holds maximum + 1 bytes; the reply length comes back.
int TRV_Va_GetString(const char* bytes, int length, char* reply, int maximum);
