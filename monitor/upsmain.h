// Alarm events and countdowns.
#pragma once

#include <ctime>

constexpr int EVENT_KIND_RAISED = 1;
constexpr int EVENT_KIND_CLEARED = 2;

constexpr int EVENT_POWER_FAILURE = 5;  // the input-bad alarm bit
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

// What raises the shutdown event. Its procedure runs once per cause: a low
// battery again only after the alarm cleared, the battery countdown and a
// remote alarm only after the mains failed and returned (a remote alarm
// also once it cleared); each scheduled or ordered switch-off is a cause of
// its own.
enum class ShutdownCause { LowBattery, BatteryCountdown, ScheduledOff, OrderedOff, Remote };
void RaiseShutdown(ShutdownCause cause);
void ClearShutdownCause(ShutdownCause cause);
int ShutdownInProcess();

// The wall clock of the schedules, in whole seconds; nullptr restores
// time(). It also drives the countdowns' elapsed time until
// SetUpsElapsedClock gives them their own (by default CLOCK_MONOTONIC).
using UpsClock = time_t (*)();
void SetUpsClock(UpsClock clock);
void SetUpsElapsedClock(UpsClock clock);
time_t UpsClockNow();

// Where the event step queues its UPS settings (SendMsgToComm by default;
// nullptr restores it).
using UpsSettingSink = void (*)(int code, int value);
void SetUpsSettingSink(UpsSettingSink sink);

// Back to the state of a fresh process (tests).
void ResetUpsMainState();
