// The monitor's message handler.
#pragma once

#include <cstdint>

void SendMsgToComm(int code, int value);
// A remote alarm notice (411). flags not 0: the alarm flags of the trusted
// trap, carried by the notice, are exactly what is acted on; segment "5"
// gives only the source text. flags 0: the flags are read from segment "5".
// Segment "5" counts only when root created it.
void SetAlarm(int kind, uint32_t flags = 0);
