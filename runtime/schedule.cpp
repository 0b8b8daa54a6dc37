/*
 * Works out how many seconds remain until an entry of a schedule table next falls due, and
 * converts entries to and from a nine-number text form. The lookups on lpUpsBuffer clamp its
 * counts and pass the current time to NextScheduleSeconds, which asks Candidate about each entry
 * of the wanted kind and keeps the smallest answer. Text goes through ParseEntry both when it is
 * stored and when it is searched for, so the same range checks apply to both.
 */
#include "schedule.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// February allows 29 here; ParseEntry rejects that day separately when the year is not divisible
// by four.
constexpr std::array<int, 12> EndDay = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 604800;

// A negative count reads as an empty table and an excessive one as a full table: 25 with 20 places
// gives 20.
int ClampCount(int32_t count, int places) {
    if (count < 0) return 0;
    return count > places ? places : count;
}

bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// Local time of the given clock fields; false when they cannot be put into a
// struct tm (the calendar normalises everything else).
bool MakeLocal(int64_t sec, int64_t min, int64_t hour, int64_t day, int64_t mon0, int64_t year1900,
               time_t* out) {
    // Callers compute in 64 bits so that their sums cannot overflow; each value must fit an int
    // again before the casts below.
    if (!FitsInt(sec) || !FitsInt(min) || !FitsInt(hour) || !FitsInt(day) || !FitsInt(mon0) ||
        !FitsInt(year1900))
        return false;
    struct tm tm {};
    tm.tm_sec = static_cast<int>(sec);
    tm.tm_min = static_cast<int>(min);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_mon = static_cast<int>(mon0);
    tm.tm_year = static_cast<int>(year1900);
    // Lets mktime decide whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    *out = mktime(&tm);
    return true;
}

// Signed distance between two clock times, dates ignored: an entry for 09:00:00 seen at 10:30:00
// gives -3600 - 1800 = -5400.
int64_t ClockDiff(const ScheduleEntry& e, const struct tm& now) {
    return (int64_t{e.nHour} - now.tm_hour) * 3600 + (int64_t{e.nMin} - now.tm_min) * 60 +
           (int64_t{e.nSec} - now.tm_sec);
}

// Seconds from now to the entry's next occurrence; false when it has none.
bool Candidate(const ScheduleEntry& e, time_t now, const struct tm& local, int64_t* d) {
    time_t t;
    if (!MakeLocal(e.nSec, e.nMin, e.nHour, e.nDay, int64_t{e.nMonth} - 1, int64_t{e.nYear} - 1900, &t))
        return false;
    // A stored date that is still ahead, or exactly now, wins whatever the repeat is, so a
    // repeating entry is not due before its first date.
    if (t >= now) {
        *d = static_cast<int64_t>(t) - now;
        return true;
    }
    switch (e.nRepeat) {
        case 2:
            *d = ClockDiff(e, local);
            // Today's time has passed or is this very second, so tomorrow's counts: at 10:00:00 an
            // entry for 09:00:00 gives -3600 + 86400 = 82800.
            if (*d <= 0) *d += kDay;
            return true;
        case 3:
            *d = (int64_t{e.nWeekDay} - local.tm_wday) * kDay + ClockDiff(e, local);
            // Weekdays count from Sunday as 0, like tm_wday. A Monday entry seen on Wednesday at
            // the same clock time gives -2 days plus a week, 432000 seconds.
            if (*d <= 0) *d += kWeek;
            return true;
        case 4: {
            time_t m;
            if (!MakeLocal(e.nSec, e.nMin, e.nHour, e.nDay, local.tm_mon, local.tm_year, &m)) return false;
            // In December this asks for month 12, which mktime turns into January of the next
            // year.
            if (m < now && !MakeLocal(e.nSec, e.nMin, e.nHour, e.nDay, int64_t{local.tm_mon} + 1,
                                      local.tm_year, &m))
                return false;
            *d = static_cast<int64_t>(m) - now;
            return true;
        }
        default:  // once, in the past; or an unknown repeat
            return false;
    }
}

bool ParseEntry(const char* text, ScheduleEntry* e) {
    if (!text) return false;
    // Filled as a local copy, so the caller's entry stays unchanged when the text is rejected.
    ScheduleEntry v{};
    if (std::sscanf(text, "%d, %d/%d/%d, %d:%d:%d, %d, %d", &v.nKind, &v.nMonth, &v.nDay, &v.nYear,
                    &v.nHour, &v.nMin, &v.nSec, &v.nWeekDay, &v.nRepeat) != 9)
        return false;
    if (v.nKind < -1 || v.nKind > 3) return false;
    if (v.nMonth < 1 || v.nMonth > 12) return false;
    if (v.nDay < 1 || v.nDay > EndDay[v.nMonth - 1]) return false;
    if (v.nMonth == 2 && v.nDay == 29 && (v.nYear & 3) != 0) return false;
    if (v.nHour < 0 || v.nHour > 23) return false;
    if (v.nMin < 0 || v.nMin > 59) return false;
    if (v.nSec < 0 || v.nSec > 59) return false;
    if (v.nWeekDay < 0 || v.nWeekDay > 6) return false;
    // Candidate treats 2, 3 and 4 as daily, weekly and monthly; 1 takes its default branch and
    // occurs once.
    if (v.nRepeat < 1 || v.nRepeat > 4) return false;
    *e = v;
    return true;
}

bool SameEntry(const ScheduleEntry& a, const ScheduleEntry& b) {
    return a.nKind == b.nKind && a.nSec == b.nSec && a.nMin == b.nMin && a.nHour == b.nHour &&
           a.nDay == b.nDay && a.nMonth == b.nMonth && a.nYear == b.nYear && a.nWeekDay == b.nWeekDay &&
           a.nRepeat == b.nRepeat;
}

// Compares parsed fields, not characters, so leading zeros or extra spaces after a comma do not
// matter. Malformed text and an absent entry both give -1.
int Search(const ScheduleEntry* table, int count, const char* text) {
    ScheduleEntry wanted;
    if (!ParseEntry(text, &wanted)) return -1;
    for (int i = 0; i < count; ++i)
        if (SameEntry(table[i], wanted)) return i;
    return -1;
}

}  // namespace

int ScheduleTestCount(const UpsBuffer& buffer) { return ClampCount(buffer.nScheduleTestCount, MAX_SCHEDULE_TEST); }

int ScheduleOnOffCount(const UpsBuffer& buffer) {
    return ClampCount(buffer.nScheduleOnOffCount, MAX_SCHEDULE_ONOFF);
}

int NextScheduleSeconds(const ScheduleEntry* table, int count, int kindFilter, time_t now, int* kind) {
    int best = -1;
    int bestKind = -1;
    struct tm local {};
    if (table && count > 0 && localtime_r(&now, &local)) {
        for (int i = 0; i < count; ++i) {
            const ScheduleEntry& e = table[i];
            if (kindFilter != 0 && e.nKind != kindFilter) continue;
            int64_t d;
            if (!Candidate(e, now, local, &d) || !FitsInt(d)) continue;
            // Strictly less, so among entries due at the same second the first in the table
            // supplies the kind.
            if (best == -1 || d < best) {
                best = static_cast<int>(d);
                bestKind = e.nKind;
            }
        }
    }
    if (kind) *kind = best == -1 ? -1 : bestKind;
    return best;
}

int GetNextSchTest(int* kind, int* seconds) {
    int k = -1;
    int s = -1;
    if (lpUpsBuffer)
        s = NextScheduleSeconds(lpUpsBuffer->ScheduleTestTable, ScheduleTestCount(*lpUpsBuffer), 0,
                                time(nullptr), &k);
    if (kind) *kind = k;
    if (seconds) *seconds = s;
    return s;
}

static int NextOnOff(int wantedKind, int* seconds) {
    int s = -1;
    if (lpUpsBuffer)
        s = NextScheduleSeconds(lpUpsBuffer->ScheduleOnOffTable, ScheduleOnOffCount(*lpUpsBuffer),
                                wantedKind, time(nullptr), nullptr);
    if (seconds) *seconds = s;
    return s;
}

int GetNextSchOff(int* seconds) { return NextOnOff(SCHEDULE_KIND_OFF, seconds); }

int GetNextSchOn(int* seconds) { return NextOnOff(SCHEDULE_KIND_ON, seconds); }

int SetSchEntry(ScheduleEntry* entry, const char* text) {
    ScheduleEntry parsed;
    if (!entry || !ParseEntry(text, &parsed)) return -1;
    *entry = parsed;
    return 0;
}

int SearchSchTestEntry(const char* text) {
    if (!lpUpsBuffer) return -1;
    return Search(lpUpsBuffer->ScheduleTestTable, ScheduleTestCount(*lpUpsBuffer), text);
}

int SearchSchOnOffEntry(const char* text) {
    if (!lpUpsBuffer) return -1;
    return Search(lpUpsBuffer->ScheduleOnOffTable, ScheduleOnOffCount(*lpUpsBuffer), text);
}

int DeleteSchEntry(ScheduleEntry* entries, int* count, int first, int last) {
    if (!entries || !count) return -1;
    const int n = *count;
    if (n > MAX_SCHEDULE_ONOFF || first < 1 || first > last || last > n) return -1;
    // Closes the gap: with 5 entries, removing 2..3 moves entries 4 and 5 to places 2 and 3, and
    // the count becomes 3. Source and target may overlap, hence memmove.
    std::memmove(&entries[first - 1], &entries[last], sizeof(ScheduleEntry) * static_cast<std::size_t>(n - last));
    *count = n - (last - first + 1);
    return *count;
}

void FormatSchEntry(const ScheduleEntry& e, char* out, int size) {
    if (!out || size <= 0) return;
    // Text longer than size - 1 characters is cut, but still terminated.
    std::snprintf(out, static_cast<std::size_t>(size), "%1d, %02d/%02d/%04d, %02d:%02d:%02d, %1d, %1d", e.nKind,
                  e.nMonth, e.nDay, e.nYear, e.nHour, e.nMin, e.nSec, e.nWeekDay, e.nRepeat);
}
