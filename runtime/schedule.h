// Test and switch-off/switch-on schedules.
#pragma once

#include <ctime>
#include "upsbuffer.h"

// Kinds of the on/off table.
constexpr int SCHEDULE_KIND_OFF = 1;
constexpr int SCHEDULE_KIND_ON = 2;

// Seconds to the nearest occurrence in the record of lpUpsBuffer; -1 none.
// The table counts of the record are used only up to 20 and 40 entries.
int GetNextSchTest(int* kind, int* seconds);
int GetNextSchOff(int* seconds);
int GetNextSchOn(int* seconds);

// The same against a given time; kindFilter 0 takes every entry. Returns the
// seconds (-1 none) and, when kind is given, the winning entry's kind (-1 none).
int NextScheduleSeconds(const ScheduleEntry* table, int count, int kindFilter, time_t now, int* kind);

// Text form "%1d, %02d/%02d/%04d, %02d:%02d:%02d, %1d, %1d".
int SetSchEntry(ScheduleEntry* entry, const char* text);
int SearchSchTestEntry(const char* text);
int SearchSchOnOffEntry(const char* text);
// Removes entries first..last (from 1, inclusive); the new count, or -1 when
// the range is not within 1..count (count at most 40); nothing changes then.
int DeleteSchEntry(ScheduleEntry* entries, int* count, int first, int last);
void FormatSchEntry(const ScheduleEntry& entry, char* out, int size);

// The record's table counts, clamped to the tables' sizes.
int ScheduleTestCount(const UpsBuffer& buffer);
int ScheduleOnOffCount(const UpsBuffer& buffer);
