#include "trv_bas.h"

#include "protocol.h"

int TRV_BASIC_ExecuteUpsCommand(int, int, int, void*) { return UPS_CMD_UNSUPPORTED; }
void TRV_BASIC_Reset() {}
