// Contact closure: a UPS without a data link.
#pragma once

int TRV_BASIC_ExecuteUpsCommand(int mode, int command, int argument, void* output);
void TRV_BASIC_Reset();
