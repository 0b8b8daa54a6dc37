// Alarm events and countdowns.
#pragma once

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
