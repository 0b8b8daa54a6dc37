// TRV versions B and C (two-letter ASCII protocol).
#pragma once

int TRV_Vb_ExecuteUpsCommand(int mode, int command, int argument, void* output);
int TRV_Vc_ExecuteUpsCommand(int mode, int command, int argument, void* output);

int TRV_Vb_SendOutCommand(const char* command, char* reply, int terminator, int maximum);
int TRV_Vb_GetString(char* output, int outputSize, const char* command, int terminator, int maximum);
int TRV_Vb_GetInt(int* output, const char* command, int terminator, int maximum);

// Shared with version A and OMRON.
int TRV_Vb_GetSecondsOnBattery(int* output);
int TRV_Vb_GetEstMinRemaining(int* output);
int TRV_Vb_GetEstChargeRemaining(int* output);
int TRV_Vb_GetTestStartTime(int* output);
int TRV_Vb_GetRebootWithDuration(int* output);
int TRV_GetTestResultsDetail(char* output);  // command 32, all smart drivers

void TRV_Vb_Reset();  // statics back to their start values (tests)
