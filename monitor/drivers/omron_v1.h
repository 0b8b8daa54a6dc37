// OMRON protocol ("Q1" status line).
#pragma once

int OMRON_V1_ExecuteUpsCommand(int mode, int command, int argument, void* output);
int OMRON_V1_GetData();
void OMRON_V1_Reset();
