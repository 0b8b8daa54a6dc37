// The monitor's message handler.
#pragma once

void SendMsgToComm(int code, int value);
void SetAlarm(int kind);
