// Contact closure: a UPS without a data link.
#pragma once

int TRV_BASIC_ExecuteUpsCommand(int mode, int command, int argument, void* output);
void TRV_BASIC_Reset();  // statics back to their start values (tests)

// Seconds clock of the contact debounce: monotonic, so a change of the time of
// day neither raises nor hides an alarm. Tests install their own.
using BasicClock = long (*)();
void TRV_BASIC_SetClock(BasicClock clock);  // nullptr restores the default

// Bits of nSignalSettings.
constexpr unsigned SIGNAL_WATCH_POWER_FAIL = 0x01;
constexpr unsigned SIGNAL_WATCH_BATTERY_LOW = 0x02;
constexpr unsigned SIGNAL_USE_SHUTDOWN = 0x04;
constexpr unsigned SIGNAL_POWER_FAIL_HIGH = 0x10;
constexpr unsigned SIGNAL_BATTERY_LOW_HIGH = 0x20;
constexpr unsigned SIGNAL_SHUTDOWN_HIGH = 0x40;

// A contact must stay active longer than this before it counts.
constexpr long BASIC_DEBOUNCE_SECONDS = 6;
