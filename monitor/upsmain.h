// Alarm events and countdowns.
#pragma once

#include <ctime>

constexpr int EVENT_KIND_RAISED = 1;
constexpr int EVENT_KIND_CLEARED = 2;

constexpr int EVENT_POWER_RESTORED = 24;
constexpr int EVENT_ALARM_REMINDER = 25;
constexpr int EVENT_SHUTDOWN = 26;
constexpr int EVENT_OUTPUT_SOURCE = 28;
constexpr int EVENT_REMOTE_ALARM = 30;

void UpsSoftwareAction();
void UpdateUpsCountdownTimer();
void CheckOutputSource();
void UpsEventHandle(int kind, int event);
void SetShutdownInProcess(int flag);
int ShutdownInProcess();

// The clock of the countdowns, in whole seconds; nullptr restores time().
using UpsClock = time_t (*)();
void SetUpsClock(UpsClock clock);
time_t UpsClockNow();

// Where the event step queues its UPS settings (SendMsgToComm by default;
// nullptr restores it).
using UpsSettingSink = void (*)(int code, int value);
void SetUpsSettingSink(UpsSettingSink sink);

// Back to the state of a fresh process (tests).
void ResetUpsMainState();
