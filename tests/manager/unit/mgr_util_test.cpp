// The manager's plain rules: dates, the digit guard, number ranges, choice
// tables, the panel sizes, and the records followed when their owner makes
// them anew.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "access.h"
#include "main_scr.h"
#include "segments.h"
#include "sharemem.h"
#include "util.h"

namespace {

// The rows sit on both sides of the leap rule: 2000 divides by 400 and has a 29 February, while
// 1900 divides by 100 but not by 400 and has none. Months 0 and 13 must be refused before they can
// select a month length.
TEST(ManagerDates, ValidateDate) {
    struct {
        int month, day, year, valid;
    } cases[] = {
        {2, 29, 2000, 1}, {2, 29, 2004, 1}, {2, 29, 1900, 0}, {2, 29, 2003, 0}, {2, 28, 2003, 1},
        {4, 31, 2024, 0}, {4, 30, 2024, 1}, {12, 31, 2024, 1}, {13, 1, 2024, 0}, {0, 1, 2024, 0},
        {1, 31, 2024, 1}, {9, 31, 2024, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validate_date(c.month, c.day, c.year), c.valid) << c.month << "/" << c.day << "/" << c.year;
    EXPECT_EQ(leap_year(2000), 1);
    EXPECT_EQ(leap_year(2100), 0);
    EXPECT_EQ(leap_year(2024), 1);
    EXPECT_EQ(leap_year(2023), 0);
}

// OverMaximum returns whether the text had to be cut and drops one last digit per call, so the
// result may still be too large: eleven nines against 300 leave ten nines. That row also exceeds a
// 32-bit int.
TEST(ManagerDigitGuard, KeepsTextsWithinTheMaximum) {
    struct {
        const char* text;
        int maximum;
        bool cut;
        const char* kept;
    } cases[] = {
        {"3001", 300, true, "300"}, {"300", 300, false, "300"}, {"", 300, false, ""},
        {"0", 0, false, "0"},       {"12", 9, true, "1"},       {"99999999999", 300, true, "9999999999"},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so a text within the maximum must be copied into it as well: "300"
        // returns false and still yields "300".
        std::string kept;
        EXPECT_EQ(OverMaximum(c.text, c.maximum, &kept), c.cut) << c.text;
        EXPECT_EQ(kept, c.kept) << c.text;
    }
    EXPECT_EQ(NonDigitCount("12a", 3), 1);
    EXPECT_EQ(NonDigitCount("-1.5", 4), 2);
    EXPECT_EQ(NonDigitCount("0123456789", 10), 0);
}

// ClampToRange corrects the value in place and returns the side it left by: 1 for above, -1 for
// below, 0 for inside.
TEST(ManagerNumbers, ClampWithASideAndWrapAtTheBounds) {
    int v = 541;
    EXPECT_EQ(ClampToRange(&v, 1, 540), 1);
    EXPECT_EQ(v, 540);
    v = -1;
    EXPECT_EQ(ClampToRange(&v, 0, 30), -1);
    EXPECT_EQ(v, 0);
    v = 20;
    EXPECT_EQ(ClampToRange(&v, 0, 30), 0);
    EXPECT_EQ(v, 20);
    // Wrapping jumps to the opposite bound however far the value is outside: 0 in 1..540 becomes
    // 540, and 1000 in 30..999 becomes 30.
    EXPECT_EQ(WrapToRange(29, 30, 999), 999);
    EXPECT_EQ(WrapToRange(1000, 30, 999), 30);
    EXPECT_EQ(WrapToRange(0, 1, 540), 540);
    EXPECT_EQ(WrapToRange(100, 1, 540), 100);
}

TEST(ManagerChoices, MapTextsAndCodes) {
    static const Choice kPorts[] = {{1, "COM1"}, {2, "COM2"}, {3, "COM3"}, {4, "COM4"}};
    EXPECT_EQ(ChoiceCode(kPorts, "COM3", -1), 3);
    // A text or code missing from the table gives back the caller's fallback, here -1 and "?".
    EXPECT_EQ(ChoiceCode(kPorts, "COM9", -1), -1);
    EXPECT_STREQ(ChoiceText(kPorts, 2, "?"), "COM2");
    EXPECT_STREQ(ChoiceText(kPorts, 7, "?"), "?");
}

TEST(ManagerPanel, SizesFromThreeHeights) {
    const PanelSizes s = PanelSizesFor(266, 104, 40);
    EXPECT_EQ(s.a, 140);
    EXPECT_EQ(s.gaugeHeight, 79);
    EXPECT_EQ(s.valueHeight, 23);
    EXPECT_EQ(s.logoWidth, 196);
    EXPECT_EQ(s.loadHeight, 98);
    EXPECT_EQ(s.loadWidth, 65);
}

// 25 C is 25 * 9 / 5 + 32 = 77 F, and 125 seconds are 2 * 60 + 5. Seconds on battery pad the
// minutes to three digits; the countdown does not pad them.
TEST(ManagerTexts, Formats) {
    EXPECT_EQ(TempText(25, true), "Temp: 77 F");
    EXPECT_EQ(TempText(-40, true), "Temp: -40 F");
    EXPECT_EQ(SecondsOnBatteryText(125), "002:05");
    EXPECT_EQ(CountdownText(300), "5:00");
    EXPECT_EQ(ChargeText(85, 20), "85% 20M\nCapacity");
    EXPECT_EQ(RatingFreqText(500), "50.0  Hz");
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 127 and 0 mean January 2027.
    t.tm_year = 127;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    EXPECT_EQ(TestDateText(t, 1), "01/02/2027 03:04:05");
    EXPECT_EQ(TestDateText(t, 2), "02/01/2027 03:04:05");
    EXPECT_EQ(TestDateText(t, 3), "2027/01/02 03:04:05");
    // An unknown format number falls back to the month-first order of format 1.
    EXPECT_EQ(TestDateText(t, 9), "01/02/2027 03:04:05");
}

// Segment "1" made anew by its owner: the manager follows it.
TEST(ManagerSegments, FollowASegmentMadeAnew) {
    // With the first time at zero, a check takes up a new record as soon as nMonitorPid is set;
    // otherwise the test would have to wait.
    SetSettleTimes(0, 60);
    auto* first = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(first, nullptr);
    first->upsInputVoltage[0] = 111;
    const AttachResults r = AttachSegments();
    EXPECT_EQ(r.local, Attach::Present);
    EXPECT_EQ(r.remote, Attach::Absent);
    ASSERT_NE(lpLocalUpsBuffer, nullptr);
    EXPECT_EQ(lpUpsBuffer, lpLocalUpsBuffer);
    EXPECT_EQ(lpUpsBuffer->upsInputVoltage[0], 111);
    CheckSegments();
    EXPECT_EQ(lpUpsBuffer->upsInputVoltage[0], 111);

    // The owner goes: its last values are shown until its successor comes.
    FreeShareMem(first, "1", UPS_BUFFER_SIZE);
    CheckSegments();
    // The live pointer is dropped, but lpUpsBuffer moves to the blank record, which now carries
    // the 111, so readers still have a record to point at.
    EXPECT_EQ(lpLocalUpsBuffer, nullptr);
    EXPECT_EQ(lpUpsBuffer, BlankLocalRecord());
    EXPECT_EQ(lpUpsBuffer->upsInputVoltage[0], 111);
    auto* second = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(second, nullptr);
    second->upsInputVoltage[0] = 222;
    CheckSegments();
    // Shown once its owner has set it up.
    EXPECT_EQ(lpUpsBuffer, BlankLocalRecord());
    second->nMonitorPid = 1;
    CheckSegments();
    ASSERT_NE(lpLocalUpsBuffer, nullptr);
    EXPECT_EQ(lpUpsBuffer, lpLocalUpsBuffer);
    EXPECT_EQ(lpUpsBuffer->upsInputVoltage[0], 222);

    // Replaced between two ticks: the next tick takes the new one.
    FreeShareMem(second, "1", UPS_BUFFER_SIZE);
    // No check runs between the free and this call, so the manager never sees the segment absent
    // and must notice that it is a different one.
    auto* third = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(third, nullptr);
    third->upsInputVoltage[0] = 333;
    third->nMonitorPid = 1;
    CheckSegments();
    EXPECT_EQ(lpUpsBuffer->upsInputVoltage[0], 333);
    DetachSegments();
    FreeShareMem(third, "1", UPS_BUFFER_SIZE);
    // The settle times outlast this test, so 30 and 60 are put back for those that follow.
    SetSettleTimes(30, 60);
}

// A remote record alone does not become the shown one: lpUpsBuffer stays on the blank record and
// the status reports the lack of a local one.
TEST(ManagerSegments, WithoutSegmentOneABlankRecordIsShown) {
    auto* remote = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
    ASSERT_NE(remote, nullptr);
    ResetAccessLayer();
    const AttachResults r = AttachSegments();
    EXPECT_EQ(r.local, Attach::Absent);
    EXPECT_EQ(r.remote, Attach::Present);
    EXPECT_EQ(lpUpsBuffer, BlankLocalRecord());
    EXPECT_EQ(GetCommunicationStatus(), COMM_NO_LOCAL);
    // A segment absent at start is not picked up later.
    auto* local = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    CheckSegments();
    EXPECT_EQ(lpLocalUpsBuffer, nullptr);
    // The manager lets go of its attachments before the owner's segments are freed.
    DetachSegments();
    FreeShareMem(local, "1", UPS_BUFFER_SIZE);
    FreeShareMem(remote, "3", UPS_BUFFER_SIZE);
}

}  // namespace
