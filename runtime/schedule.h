// Test and switch-off/switch-on schedules.
#pragma once

#include <ctime>
#include "upsbuffer.h"

// Seconds to the nearest occurrence in the record of lpUpsBuffer; -1 none.
int GetNextSchTest(int* kind, int* seconds);
int GetNextSchOff(int* seconds);
int GetNextSchOn(int* seconds);

// The same against a given time; kindFilter 0 takes every entry.
int NextScheduleSeconds(const ScheduleEntry* table, int count, int kindFilter, time_t now, int* kind);

// Text form "%1d, %02d/%02d/%04d, %02d:%02d:%02d, %1d, %1d".
int SetSchEntry(ScheduleEntry* entry, const char* text);
int SearchSchTestEntry(const char* text);
int SearchSchOnOffEntry(const char* text);
int DeleteSchEntry(ScheduleEntry* entries, int* count, int first, int last);
void FormatSchEntry(const ScheduleEntry& entry, char* out, int size);
