#include "omron_v1.h"

#include "protocol.h"

int OMRON_V1_ExecuteUpsCommand(int, int, int, void*) { return UPS_CMD_UNSUPPORTED; }
int OMRON_V1_GetData() { return UPS_CMD_FAILED; }
void OMRON_V1_Reset() {}
