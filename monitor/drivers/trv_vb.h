// TRV versions B and C (two-letter ASCII protocol).
#pragma once

int TRV_Vb_ExecuteUpsCommand(int mode, int command, int argument, void* output);
int TRV_Vc_ExecuteUpsCommand(int mode, int command, int argument, void* output);

// Setting exchange: 10 ms after each byte, 600 ms idle time-out. reply holds
// maximum + 1 bytes and keeps the reply cut at its last CR. 0 valid, 1 not.
int TRV_Vb_SendOutCommand(const char* command, char* reply, int terminator, int maximum);
// Queries: no gap, 600 ms idle time-out. On a valid reply the text (cut at
// its last CR, bounded by outputSize) or its decimal value is stored and 0
// returned; otherwise 1 and the output is left as it was.
int TRV_Vb_GetString(char* output, int outputSize, const char* command, int terminator, int maximum);
int TRV_Vb_GetInt(int* output, const char* command, int terminator, int maximum);

// Shared with version A and OMRON.
int TRV_Vb_GetSecondsOnBattery(int* output);
int TRV_Vb_GetEstMinRemaining(int* output);
int TRV_Vb_GetEstChargeRemaining(int* output);
int TRV_Vb_GetTestStartTime(int* output);
int TRV_Vb_GetRebootWithDuration(int* output);

// Command 63: nominal battery voltage from the model text, else "FT".
int TRV_Vb_GetExtConfigBattVolt(int* output);

void TRV_Vb_Reset();  // statics back to their start values (tests)
