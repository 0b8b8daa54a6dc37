// OMRON protocol ("Q1" status line).
#pragma once

int OMRON_V1_ExecuteUpsCommand(int mode, int command, int argument, void* output);
int OMRON_V1_GetData();  // the status query into the caches; 0 valid, 1 invalid
void OMRON_V1_Reset();   // statics back to their start values (tests)

// Status flags of the "Q1" reply, in the order of its flag columns.
constexpr int OMRON_UTILITY_FAIL = 0x80;
constexpr int OMRON_BATTERY_LOW = 0x40;
constexpr int OMRON_TEST_RUNNING = 0x04;

// Exchanges; they report nothing, the callers judge the reply.
// An order: 10 ms after each byte, the reply read and dropped.
void OMRON_V1_SendOutCommand(const char* text, int length);
// A query: no gap; reply holds maximum + 1 bytes; the reply length comes back.
int OMRON_V1_GetString(const char* text, char* reply, int terminator, int maximum);
