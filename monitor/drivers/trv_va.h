// TRV version A (one-letter binary protocol).
#pragma once

int TRV_Va_ExecuteUpsCommand(int mode, int command, int argument, void* output);
void TRV_Va_Reset();
