/*
 * Tests how schedule entries are turned into a number of seconds until the next event, and how
 * they are parsed, printed, searched and deleted. The search for the next event is tried first
 * with a fixed time passed in, then through the functions that read the tables in the shared
 * record and the real clock. The fixture points lpUpsBuffer at a zeroed record for each test, and
 * those record functions depend on it. Failures and "nothing found" are both reported as -1.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "schedule.h"
#include "unit_helpers.h"
#include "upsbuffer.h"

namespace {

time_t Local(int y, int mo, int d, int h, int mi, int s) { return zltest::LocalSeconds(y, mo, d, h, mi, s); }

// Takes the date and time from year down to second for easy reading, and reorders them:
// ScheduleEntry stores kind, second, minute, hour, day, month, year, weekday, repeat.
ScheduleEntry Entry(int kind, int y, int mo, int d, int h, int mi, int s, int weekday, int repeat) {
    return ScheduleEntry{kind, s, mi, h, d, mo, y, weekday, repeat};
}

class ScheduleTest : public ::testing::Test {
protected:
    // UTC has no daylight saving, so a day is 86400 seconds in each expected value. tzset makes
    // the new TZ take effect before local times are worked out.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        record_ = std::make_unique<UpsBuffer>();
        std::memset(record_.get(), 0, sizeof(UpsBuffer));
        lpUpsBuffer = record_.get();
    }
    // Cleared before record_ frees the buffer, so the global never points at released memory.
    void TearDown() override { lpUpsBuffer = nullptr; }
    std::unique_ptr<UpsBuffer> record_;
};

struct NextCase {
    const char* name;
    std::vector<ScheduleEntry> entries;
    // 0 accepts entries of every kind; SCHEDULE_KIND_OFF and SCHEDULE_KIND_ON limit the search to
    // one.
    int kindFilter;
    time_t now;
    // Seconds from now to the event. 0 means it is due this very second, -1 that there is none,
    // and kind is then -1 as well.
    int seconds;
    int kind;
};

TEST_F(ScheduleTest, NextOccurrenceEdgeCases) {
    // Saturday 2025-03-15 12:00:00; 2025-03-14 is a Friday.
    const time_t sat = Local(2025, 3, 15, 12, 0, 0);
    const time_t april = Local(2025, 4, 2, 8, 0, 0);
    const time_t december = Local(2025, 12, 31, 12, 0, 0);
    // Repeat 1 is once, 2 daily, 3 weekly, 4 monthly. Only a single event may be due at 0 seconds:
    // a daily one at exactly the current time is put a full day ahead. The weekly entry at
    // 11:58:20 passed 100 s before noon, giving 604800 - 100. Day 43 of February 2025 is 43 - 28 =
    // 15 March, hence due now.
    const NextCase cases[] = {
        {"empty table", {}, 0, sat, -1, -1},
        {"once in the past is ignored", {Entry(1, 2025, 3, 15, 11, 59, 59, 0, 1)}, 0, sat, -1, -1},
        {"once due this second", {Entry(2, 2025, 3, 15, 12, 0, 0, 0, 1)}, 0, sat, 0, 2},
        {"once ahead", {Entry(1, 2025, 3, 15, 13, 0, 0, 0, 1)}, 0, sat, 3600, 1},
        {"daily, same time of day", {Entry(1, 2025, 3, 1, 12, 0, 0, 0, 2)}, 0, sat, 86400, 1},
        {"daily, one second later", {Entry(1, 2025, 3, 1, 12, 0, 1, 0, 2)}, 0, sat, 1, 1},
        {"daily, earlier time of day", {Entry(1, 2025, 3, 1, 11, 0, 0, 0, 2)}, 0, sat, 86400 - 3600, 1},
        {"weekly today, passed 100 s ago", {Entry(1, 2025, 1, 4, 11, 58, 20, 6, 3)}, 0, sat, 604800 - 100, 1},
        {"weekly tomorrow", {Entry(1, 2025, 1, 4, 12, 0, 0, 0, 3)}, 0, sat, 86400, 1},
        {"monthly day 31 in April runs to 1 May", {Entry(1, 2025, 1, 31, 10, 0, 0, 0, 4)}, 0, april,
         static_cast<int>(Local(2025, 5, 1, 10, 0, 0) - april), 1},
        {"monthly day 31 after 31 December runs to January", {Entry(1, 2024, 1, 31, 10, 0, 0, 0, 4)}, 0,
         december, static_cast<int>(Local(2026, 1, 31, 10, 0, 0) - december), 1},
        {"monthly later this month", {Entry(1, 2025, 1, 20, 12, 0, 0, 0, 4)}, 0, sat, 5 * 86400, 1},
        {"unknown repeat in the past is skipped", {Entry(1, 2025, 3, 1, 12, 0, 0, 0, 5)}, 0, sat, -1, -1},
        {"tie keeps the earlier entry", {Entry(3, 2025, 3, 15, 13, 0, 0, 0, 1), Entry(1, 2025, 3, 15, 13, 0, 0, 0, 1)},
         0, sat, 3600, 3},
        {"tie keeps the earlier entry, reversed",
         {Entry(1, 2025, 3, 15, 13, 0, 0, 0, 1), Entry(3, 2025, 3, 15, 13, 0, 0, 0, 1)}, 0, sat, 3600, 1},
        {"nearest wins whatever its place",
         {Entry(1, 2025, 3, 15, 14, 0, 0, 0, 1), Entry(2, 2025, 3, 15, 12, 30, 0, 0, 1)}, 0, sat, 1800, 2},
        {"switch-off ignores switch-on entries",
         {Entry(2, 2025, 3, 15, 12, 10, 0, 0, 1), Entry(1, 2025, 3, 15, 12, 20, 0, 0, 1)}, SCHEDULE_KIND_OFF, sat,
         1200, 1},
        {"switch-on ignores switch-off entries",
         {Entry(1, 2025, 3, 15, 12, 10, 0, 0, 1), Entry(2, 2025, 3, 15, 12, 20, 0, 0, 1)}, SCHEDULE_KIND_ON, sat,
         1200, 2},
        {"only switch-on entries give no switch-off", {Entry(2, 2025, 3, 15, 12, 10, 0, 0, 1)}, SCHEDULE_KIND_OFF, sat,
         -1, -1},
        {"out-of-range day is normalised", {Entry(1, 2025, 2, 43, 12, 0, 0, 0, 1)}, 0, sat, 0, 1},
    };
    for (const auto& c : cases) {
        // A value no case expects, so the check also fails if kind is left unwritten when nothing
        // is found.
        int kind = 99;
        const int s = NextScheduleSeconds(c.entries.data(), static_cast<int>(c.entries.size()), c.kindFilter, c.now,
                                          &kind);
        EXPECT_EQ(s, c.seconds) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

// The rows take the daily, weekly and monthly repeats with fields at the limits of int, where
// plain int sums such as minutes times 60 would overflow. The third has a sound time of day, so
// that only its date is out of reach.
TEST_F(ScheduleTest, GarbageFieldsDoNotOverflow) {
    const int big = 2147483647;
    const ScheduleEntry entries[] = {
        {1, big, big, big, big, big, big, big, 2},
        {1, -big, -big, -big, -big, -big, -big - 1, -big, 3},
        {1, 0, 0, 0, big, big, big, 0, 4},
    };
    const time_t now = Local(2025, 3, 15, 12, 0, 0);
    int kind = 99;
    // No time can be told from them: no entry, and no overflowed count of seconds.
    EXPECT_EQ(NextScheduleSeconds(entries, 3, 0, now, &kind), -1);
    EXPECT_EQ(kind, -1);
    // They do not spoil the search for a sound entry after them.
    const ScheduleEntry mixed[] = {entries[0], entries[1], entries[2], Entry(3, 2025, 3, 15, 13, 0, 0, 0, 1)};
    kind = 99;
    EXPECT_EQ(NextScheduleSeconds(mixed, 4, 0, now, &kind), 3600);
    EXPECT_EQ(kind, 3);
}

// These functions read the clock themselves, so the entries are built from the current time:
// switch-on 1000 s ahead, switch-off and test 2000 s ahead. The tolerance of 2 covers seconds that
// pass between building the entries and asking.
TEST_F(ScheduleTest, RecordComputationsUseTheTablesOfTheRecord) {
    const time_t now = time(nullptr);
    struct tm at {};
    const time_t later = now + 1000;
    localtime_r(&later, &at);
    UpsBuffer& b = *lpUpsBuffer;
    b.nScheduleOnOffCount = 2;
    b.ScheduleOnOffTable[0] =
        Entry(SCHEDULE_KIND_ON, at.tm_year + 1900, at.tm_mon + 1, at.tm_mday, at.tm_hour, at.tm_min, at.tm_sec, 0, 1);
    const time_t offAt = now + 2000;
    localtime_r(&offAt, &at);
    b.ScheduleOnOffTable[1] = Entry(SCHEDULE_KIND_OFF, at.tm_year + 1900, at.tm_mon + 1, at.tm_mday, at.tm_hour,
                                    at.tm_min, at.tm_sec, 0, 1);
    b.nScheduleTestCount = 1;
    b.ScheduleTestTable[0] = b.ScheduleOnOffTable[1];
    b.ScheduleTestTable[0].nKind = 1;

    int off = 0, on = 0, kind = 0, test = 0;
    GetNextSchOff(&off);
    GetNextSchOn(&on);
    GetNextSchTest(&kind, &test);
    EXPECT_NEAR(off, 2000, 2);
    EXPECT_NEAR(on, 1000, 2);
    EXPECT_NEAR(test, 2000, 2);
    EXPECT_EQ(kind, 1);
}

// A count in the record may exceed its table, so it is limited to 20 test entries or 40 on/off
// entries, and a negative count becomes 0. The zeroed rows then yield no event, whatever the
// stored count says.
TEST_F(ScheduleTest, CountsFromTheRecordAreClampedToTheTables) {
    UpsBuffer& b = *lpUpsBuffer;
    b.nScheduleTestCount = 1000000;
    b.nScheduleOnOffCount = 1000000;
    int kind = 0, s = 0;
    EXPECT_EQ(GetNextSchTest(&kind, &s), -1);
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(GetNextSchOff(&s), -1);
    EXPECT_EQ(GetNextSchOn(&s), -1);
    EXPECT_EQ(ScheduleTestCount(b), 20);
    EXPECT_EQ(ScheduleOnOffCount(b), 40);
    b.nScheduleTestCount = -5;
    EXPECT_EQ(ScheduleTestCount(b), 0);

    // The 36 bytes after the test table would read as a matching entry.
    b.nScheduleTestCount = 21;
    ScheduleEntry wanted;
    ASSERT_EQ(SetSchEntry(&wanted, "1, 03/15/2025, 08:30:00, 6, 3"), 0);
    std::memcpy(&b.nScheduleOnOffCount, &wanted, sizeof wanted);
    EXPECT_EQ(SearchSchTestEntry("1, 03/15/2025, 08:30:00, 6, 3"), -1);
}

struct TextCase {
    const char* text;
    bool accepted;
};

// The date is month/day/year and must exist: 29 February passes for 2024 but not for 2023. The
// weekday only has to lie in 0 to 6 and is not compared with the date, since 15 March 2025, a
// Saturday, is accepted with 0. Repeat runs from 1 to 4, and of the kinds tried -1, 1 and 3 pass
// while -2 and 4 do not.
TEST_F(ScheduleTest, ValidationOfTheTextForm) {
    const TextCase cases[] = {
        {"1, 03/15/2025, 08:30:00, 6, 3", true},
        {"1, 02/29/2023, 10:00:00, 0, 1", false},
        {"1, 02/29/2024, 10:00:00, 0, 1", true},
        {"1, 02/28/2023, 10:00:00, 0, 1", true},
        {"1, 02/30/2024, 10:00:00, 0, 1", false},
        {"1, 04/31/2025, 10:00:00, 0, 1", false},
        {"1, 01/31/2025, 10:00:00, 0, 1", true},
        {"1, 01/00/2025, 10:00:00, 0, 1", false},
        {"1, 13/15/2025, 10:00:00, 0, 1", false},
        {"1, 00/15/2025, 10:00:00, 0, 1", false},
        {"1, 03/15/2025, 24:00:00, 0, 1", false},
        {"1, 03/15/2025, 23:59:59, 0, 1", true},
        {"1, 03/15/2025, 10:60:00, 0, 1", false},
        {"1, 03/15/2025, 10:00:60, 0, 1", false},
        {"1, 03/15/2025, -1:00:00, 0, 1", false},
        {"1, 03/15/2025, 10:00:00, 7, 1", false},
        {"1, 03/15/2025, 10:00:00, -1, 1", false},
        {"1, 03/15/2025, 10:00:00, 0, 0", false},
        {"1, 03/15/2025, 10:00:00, 0, 5", false},
        {"1, 03/15/2025, 10:00:00, 0, 4", true},
        {"-1, 03/15/2025, 10:00:00, 0, 1", true},
        {"3, 03/15/2025, 10:00:00, 0, 1", true},
        {"4, 03/15/2025, 10:00:00, 0, 1", false},
        {"-2, 03/15/2025, 10:00:00, 0, 1", false},
        {"1, 03/15/2025, 10:00:00, 0", false},
        {"", false},
        {"garbage", false},
    };
    for (const auto& c : cases) {
        // Filled with 7 so that a refused text which still changed the kind would be noticed.
        ScheduleEntry e{7, 7, 7, 7, 7, 7, 7, 7, 7};
        const int rc = SetSchEntry(&e, c.text);
        EXPECT_EQ(rc, c.accepted ? 0 : -1) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(e.nKind, 7) << "a refused text leaves the entry: " << c.text;
        }
    }
    EXPECT_EQ(SetSchEntry(nullptr, "1, 03/15/2025, 08:30:00, 6, 3"), -1);
    ScheduleEntry e{};
    EXPECT_EQ(SetSchEntry(&e, nullptr), -1);
}

// Formatting must give back the exact text that was parsed, with zero padding in date and time but
// not in the other fields.
TEST_F(ScheduleTest, TextFormRoundTripAndSearch) {
    ScheduleEntry e{};
    ASSERT_EQ(SetSchEntry(&e, "1, 03/15/2025, 08:30:00, 6, 3"), 0);
    EXPECT_EQ(e.nKind, 1);
    EXPECT_EQ(e.nMonth, 3);
    EXPECT_EQ(e.nDay, 15);
    EXPECT_EQ(e.nYear, 2025);
    EXPECT_EQ(e.nHour, 8);
    EXPECT_EQ(e.nMin, 30);
    EXPECT_EQ(e.nSec, 0);
    EXPECT_EQ(e.nWeekDay, 6);
    EXPECT_EQ(e.nRepeat, 3);
    char text[64];
    FormatSchEntry(e, text, sizeof text);
    EXPECT_STREQ(text, "1, 03/15/2025, 08:30:00, 6, 3");
    // Room for four characters and the terminator, so the text is cut to "1, 0" and still ends
    // properly.
    char tiny[5];
    FormatSchEntry(e, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "1, 0");

    UpsBuffer& b = *lpUpsBuffer;
    // Rows 1 and 2 are identical, so a result of 1 shows that the first match is returned. Row 0
    // differs only in its weekday, which proves that this field takes part in the comparison.
    b.nScheduleTestCount = 3;
    SetSchEntry(&b.ScheduleTestTable[0], "1, 03/15/2025, 08:30:00, 5, 3");
    SetSchEntry(&b.ScheduleTestTable[1], "1, 03/15/2025, 08:30:00, 6, 3");
    SetSchEntry(&b.ScheduleTestTable[2], "1, 03/15/2025, 08:30:00, 6, 3");
    EXPECT_EQ(SearchSchTestEntry("1, 03/15/2025, 08:30:00, 6, 3"), 1);
    EXPECT_EQ(SearchSchTestEntry("1, 03/15/2025, 08:30:01, 6, 3"), -1);
    // An impossible date cannot be parsed, so the answer is the same -1 as for an entry that isn't
    // in the table.
    EXPECT_EQ(SearchSchTestEntry("1, 02/29/2023, 08:30:00, 6, 3"), -1);
    // The on/off table is still empty here: a match in the test table must not count for it.
    EXPECT_EQ(SearchSchOnOffEntry("1, 03/15/2025, 08:30:00, 6, 3"), -1);
    b.nScheduleOnOffCount = 1;
    b.ScheduleOnOffTable[0] = b.ScheduleTestTable[1];
    EXPECT_EQ(SearchSchOnOffEntry("1, 03/15/2025, 08:30:00, 6, 3"), 0);
}

// Positions count from 1 and both ends are included. With seconds 1 to 5 as marks, deleting 2 to 3
// leaves 1, 4, 5 packed at the front; the result and the updated count are both 3.
TEST_F(ScheduleTest, DeleteEntries) {
    ScheduleEntry table[MAX_SCHEDULE_ONOFF] = {};
    for (int i = 0; i < 5; ++i) table[i].nSec = i + 1;
    int count = 5;
    EXPECT_EQ(DeleteSchEntry(table, &count, 2, 3), 3);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(table[0].nSec, 1);
    EXPECT_EQ(table[1].nSec, 4);
    EXPECT_EQ(table[2].nSec, 5);
    EXPECT_EQ(DeleteSchEntry(table, &count, 3, 3), 2);
    EXPECT_EQ(table[1].nSec, 4);

    struct Range {
        int first, last;
    };
    // With two entries left, these are a start below 1, a reversed range, an end past the count
    // and a negative start. Each must be refused without changing the count.
    for (const Range r : {Range{0, 1}, Range{2, 1}, Range{1, 3}, Range{-1, 1}}) {
        EXPECT_EQ(DeleteSchEntry(table, &count, r.first, r.last), -1) << r.first << ".." << r.last;
        EXPECT_EQ(count, 2);
    }
    // A count larger than the array is refused, even though the range 1 to 1 is valid by itself.
    int huge = 1000;
    EXPECT_EQ(DeleteSchEntry(table, &huge, 1, 1), -1);
    // Deleting everything returns 0, the number left, which is a success and distinct from the -1
    // of a refusal.
    EXPECT_EQ(DeleteSchEntry(table, &count, 1, 2), 0);
    EXPECT_EQ(count, 0);
}

}  // namespace
