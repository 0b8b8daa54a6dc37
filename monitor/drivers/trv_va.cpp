#include "trv_va.h"

#include "protocol.h"

int TRV_Va_ExecuteUpsCommand(int, int, int, void*) { return UPS_CMD_UNSUPPORTED; }
void TRV_Va_Reset() {}
