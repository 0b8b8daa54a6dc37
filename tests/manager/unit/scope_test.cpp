// The scope window: the data log turned into point lists, the value axis,
// the date label, the day and hour steps, the zoom click and the live mode,
// with the real tree and the picture read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "mgrdriver.h"
#include "scope.h"
#include "util.h"

using mgrtest::ManagerUi;

namespace {

// The date comes from the globals mon, day and year, so a reading belongs to the day being shown
// at the moment of the call. To get a record of another day, set the globals first or change the
// returned copy.
ScopeReading At(int hour, int minute, int in, int out, float battery = 27.3f, int temperature = 25) {
    ScopeReading r{};
    r.month = mon, r.day = day, r.year = year, r.hour = hour, r.minute = minute;
    r.inVolt = in, r.outVolt = out, r.battVolt = battery, r.inFreq = 50.0f, r.outFreq = 49.9f;
    r.load = 40, r.temperature = temperature;
    return r;
}

// Counts only the entries below ShowDataIndex; the entry at that index holds the SCOPE_END mark
// and is not part of the count.
int PenUps() {
    int n = 0;
    for (int i = 0; i < ShowDataIndex; ++i) n += ShowData[i].x == SCOPE_PEN_UP;
    return n;
}

// A SCOPE_COLOUR entry is no point: its x is the mark and its y carries the colour code.
std::vector<int> Colours() {
    std::vector<int> codes;
    for (int i = 0; i < ShowDataIndex; ++i)
        if (ShowData[i].x == SCOPE_COLOUR) codes.push_back(ShowData[i].y);
    return codes;
}

class ScopeLists : public ::testing::Test {
protected:
    // The lists, switches and date are globals that outlive a test, so each test starts from a
    // reset. The date has to be set before At() is used, which copies it.
    void SetUp() override {
        ResetScopeWindow();
        year = 2026, mon = 5, day = 1, hour = 0;
    }
};

TEST_F(ScopeLists, AxisWidensToTens) {
    float top = 229, bottom = 201;
    WidenScopeRange(&top, &bottom);
    EXPECT_EQ(top, 240.0f);
    EXPECT_EQ(bottom, 200.0f);
    // A flat trace must still get an axis with some height, because the point formula divides by
    // top minus bottom. A value already on a ten moves a full ten both ways: 230 gives 220..240.
    top = bottom = 230;
    WidenScopeRange(&top, &bottom);
    EXPECT_EQ(top, 240.0f);
    EXPECT_EQ(bottom, 220.0f);
}

TEST_F(ScopeLists, GapsOfMoreThanThirtyMinutesStartASegment) {
    Class = 3;
    // From 10:00 to 10:30 is exactly 30 minutes and stays joined; from 10:30 to 11:01 is 31 and
    // breaks. That makes two segments, each with its own pen-up and its own colour entry.
    ScopeBuildLists({At(10, 0, 230, 229), At(10, 30, 230, 229), At(11, 1, 230, 229)}, 1);
    EXPECT_EQ(PenUps(), 2);
    EXPECT_EQ(Colours(), std::vector<int>({4, 4}));
    EXPECT_EQ(ShowData[ShowDataIndex].x, SCOPE_END);
    // A record earlier than the one before starts one as well.
    ScopeBuildLists({At(10, 0, 230, 229), At(9, 50, 230, 229)}, 1);
    EXPECT_EQ(PenUps(), 2);
}

TEST_F(ScopeLists, PointsOfTheDayAndOfOneHour) {
    Class = 1;
    ScopeBuildLists({At(12, 0, 230, 229), At(12, 30, 232, 229), At(13, 0, 231, 229)}, 1);
    // 229..232 widens to 220..240.
    EXPECT_EQ(y_max, 240.0f);
    EXPECT_EQ(y_min, 220.0f);
    // Input first (red), then output (green), each after its colour and pen-up.
    ASSERT_GE(ShowDataIndex, 10);
    // With three readings each trace takes five entries: colour, pen-up and three points. Input
    // fills 0 to 4 and output starts at 5, so its first point is entry 7.
    EXPECT_EQ(ShowData[0].x, SCOPE_COLOUR);
    EXPECT_EQ(ShowData[0].y, 1);
    EXPECT_EQ(ShowData[1].x, SCOPE_PEN_UP);
    // The day's 1440 minutes spread over 456 pixels from x 63: noon is minute 720, so 228 + 63 =
    // 291.
    EXPECT_EQ(ShowData[2].x, 720 * 456 / 1440 + 63);
    // The plot is 210 pixels high from y 43, with the top value uppermost: 230 on 220..240 lands
    // at 105 + 43 = 148.
    EXPECT_EQ(ShowData[2].y, (240 - 230) * 210 / 20 + 43);
    EXPECT_EQ(ShowData[5].x, SCOPE_COLOUR);
    EXPECT_EQ(ShowData[5].y, 2);
    EXPECT_EQ(ShowData[7].y, static_cast<int>((240 - 229) * 210 / 20.0f) + 43);
    // Zoomed into 12 o'clock: only that hour, minutes across the plot.
    ZoomOut = 1, hour = 12;
    // The readings on either side of the hour carry 200 and 250 volts, so letting one in would
    // widen the axis as well as add a point. 13:00 already belongs to the next hour.
    ScopeBuildLists({At(11, 59, 200, 200), At(12, 30, 230, 229), At(13, 0, 250, 250)}, 1);
    EXPECT_EQ(ShowData[2].x, 30 * 456 / 60 + 63);
    EXPECT_EQ(y_max, 240.0f);
}

TEST_F(ScopeLists, TracesFollowTheirSwitches) {
    Class = 1;
    // A trace that is switched off must also stay out of the range: counting the 230 volts of the
    // input would push the top far above 120.
    wmzInput = 0;
    ScopeBuildLists({At(12, 0, 230, 110)}, 1);
    EXPECT_EQ(Colours(), std::vector<int>({2}));
    EXPECT_EQ(y_max, 120.0f);  // the output alone: 110 widens to 100..120
    EXPECT_EQ(y_min, 100.0f);
    wmzOutput = 0;
    ScopeBuildLists({At(12, 0, 230, 110)}, 1);
    EXPECT_EQ(ShowDataIndex, 0);
    EXPECT_EQ(ShowData[0].x, SCOPE_END);
}

TEST_F(ScopeLists, ADayWithoutRecordsShowsOneHundredToOneHundredTwenty) {
    ScopeBuildLists({}, 1);
    EXPECT_EQ(ShowData[0].x, SCOPE_END);
    EXPECT_EQ(y_max, 120.0f);
    EXPECT_EQ(y_min, 100.0f);
    ScopeReading other = At(12, 0, 230, 229);
    other.day = 2;
    ScopeBuildLists({other}, 1);
    EXPECT_EQ(ShowData[0].x, SCOPE_END);
    EXPECT_EQ(y_max, 120.0f);
}

TEST_F(ScopeLists, TemperatureInFahrenheit) {
    Class = 5;
    // The second argument is 0 here, and the reading's 25 degrees Celsius are converted before the
    // axis is chosen: 25 * 9 / 5 + 32 = 77.
    ScopeBuildLists({At(12, 0, 230, 229, 27.3f, 25)}, 0);
    // 25 C is 77 F: the axis 70..80.
    EXPECT_EQ(y_max, 80.0f);
    EXPECT_EQ(y_min, 70.0f);
}

TEST_F(ScopeLists, ListsStopAtTheirCapacity) {
    Class = 1;
    std::vector<ScopeReading> many;
    // Hour and minute both advance by one, so neighbours are mostly 61 minutes apart and nearly
    // every reading opens a new segment. This costs colour and pen-up entries on top of the point
    // and fills the lists fastest.
    for (int i = 0; i < 7000; ++i) many.push_back(At(i % 24, i % 60, 200 + i % 30, 210));
    ScopeBuildLists(many, 1);
    EXPECT_LE(InputShowDataIndex, TRACE_DATA_SIZE);
    EXPECT_LE(OutputShowDataIndex, TRACE_DATA_SIZE);
    // Strictly less, because the SCOPE_END mark still needs the slot at ShowDataIndex.
    EXPECT_LT(ShowDataIndex, SHOW_DATA_SIZE);
    EXPECT_EQ(ShowData[ShowDataIndex].x, SCOPE_END);
}

TEST(ScopeRules, DataRecordsAsTheMonitorWritesThem) {
    const char* record = "05/01/2026,14:30,230,229,27.3,50.0,49.9,085,025,0x00000000\r\n";
    ASSERT_EQ(std::strlen(record), 60u);
    ScopeReading r{};
    ASSERT_TRUE(ReadScopeRecord(record, &r));
    EXPECT_EQ(r.month, 5);
    EXPECT_EQ(r.day, 1);
    EXPECT_EQ(r.year, 2026);
    EXPECT_EQ(r.hour, 14);
    EXPECT_EQ(r.minute, 30);
    EXPECT_EQ(r.inVolt, 230);
    EXPECT_EQ(r.outVolt, 229);
    EXPECT_FLOAT_EQ(r.battVolt, 27.3f);
    EXPECT_FLOAT_EQ(r.outFreq, 49.9f);
    // The zero-padded fields must be read as decimal; taken as octal, 085 would stop at the 8 and
    // 025 would become 21.
    EXPECT_EQ(r.load, 85);
    EXPECT_EQ(r.temperature, 25);
    EXPECT_FALSE(ReadScopeRecord("garbage that is not a record at all.........................", &r));
}

TEST(ScopeRules, DateLabelByModeAndFormat) {
    struct Case {
        int realTime, zoomed, format;
        const char* text;
    } cases[] = {
        {2, 0, 1, "--05/07/2026--RealTime"}, {2, 0, 2, "--07/05/2026--RealTime"},
        {2, 0, 3, "--2026/05/07--RealTime"}, {1, 1, 1, "05/07/2026 09H ZoomOut"},
        {1, 1, 2, "07/05/2026 09H ZoomOut"}, {1, 1, 3, "2026/05/07 09H ZoomOut"},
        {1, 0, 1, "---05/07/2026---Normal"}, {1, 0, 2, "---07/05/2026---Normal"},
        {1, 0, 3, "---2026/05/07---Normal"}, {1, 0, 0, "---05/07/2026---Normal"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScopeDateText(c.realTime, c.zoomed, c.format, 2026, 5, 7, 9), c.text) << c.text;
}

TEST(ScopeRules, ClickChoosesTheHour) {
    // An hour is 456 / 24 = 19 pixels wide: x 100 is 37 pixels into the plot, and 37 / 19 gives
    // hour 1. The last column is 518, and 519 is already outside. A strip left of the plot still
    // counts as hour 0.
    EXPECT_EQ(ScopeClickHour(100), 1);
    for (int x = 45; x <= 62; ++x) EXPECT_EQ(ScopeClickHour(x), 0) << x;
    EXPECT_EQ(ScopeClickHour(30), -1);
    EXPECT_EQ(ScopeClickHour(519), -1);
    EXPECT_EQ(ScopeClickHour(518), 23);
}

// ---- The window ----

std::string Record(int month, int dayOf, int y, int h, int m, int in, int out) {
    // The padding keeps the fields at the fixed widths of the 60-character record that the parser
    // test reads.
    char text[128];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d,%02d:%02d,%03d,%03d,27.3,50.0,49.9,040,025,0x00000000\r\n",
                  month, dayOf, y, h, m, in, out);
    return text;
}

class ScopeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &today_);
        ASSERT_TRUE(ui_.Start());
    }
    // Replaces the whole log, so a test passes all its records in one call, and does so before
    // Open().
    void WriteLog(const std::vector<std::string>& records) {
        std::string all;
        for (const std::string& r : records) all += r;
        int fd = open(MANAGER_DATA_LOG, O_WRONLY | O_CREAT | O_TRUNC, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
        close(fd);
    }
    void Open() {
        ManagerUi::Press(ui_.Find("scope_button"));
        ui_.Tick();
    }
    unsigned long Pixel(int x, int y) { return ui_.WindowPixel(Scope_inlet, x + 3, y + 3); }
    std::tm today_{};
    ManagerUi ui_;
};

TEST_F(ScopeWindow, OpensOnTodaysLogWithBothTraces) {
    const int m = today_.tm_mon + 1, d = today_.tm_mday, y = today_.tm_year + 1900;
    WriteLog({Record(m, d, y, 10, 0, 230, 229), Record(m, d, y, 10, 10, 230, 229),
              Record(m, d, y, 10, 20, 230, 229)});
    Open();
    EXPECT_EQ(TimerCanRun, 3);
    EXPECT_EQ(Scope_create, 1);
    EXPECT_TRUE(ToggleSet(Scope_input));
    EXPECT_TRUE(ToggleSet(Scope_output));
    EXPECT_TRUE(ToggleSet(Scope_class[0]));
    EXPECT_FALSE(ToggleSet(Scope_class[1]));
    EXPECT_TRUE(ToggleSet(Scope_realtime[0]));
    EXPECT_EQ(ManagerUi::Text(Scope_date_label), ScopeDateText(1, 0, 1, y, m, d, 0));
    EXPECT_EQ(y_max, 240.0f);
    EXPECT_EQ(y_min, 220.0f);
    // 10:05 lies between the first two records: input red at 148, output green at 158.
    const int x = 605 * 456 / 1440 + 63;
    EXPECT_EQ(Pixel(x, 148), 0xFF0000u);
    EXPECT_EQ(Pixel(x, 158), 0x008B00u);
    EXPECT_EQ(Pixel(300, 200), 0xFFFFFFu);  // the plot's white ground
    ui_.ScreenshotOf(Scope_inlet, mgrtest::ArtifactPath("scope_day.png"));
}

TEST_F(ScopeWindow, AnEmptyLogKeepsTheFirstRange) {
    Open();
    EXPECT_EQ(y_max, 120.0f);
    EXPECT_EQ(y_min, 100.0f);
    EXPECT_EQ(ShowData[0].x, SCOPE_END);
}

TEST_F(ScopeWindow, DayAndHourStepsGoThroughTheCalendar) {
    Open();
    // Set after Open(), which puts the window on today's date. 2024 is a leap year, so one hour
    // back from 1 March 00:00 is 29 February 23:00.
    year = 2024, mon = 3, day = 1, hour = 0, ZoomOut = 1;
    Scope_left_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(hour, 23);
    EXPECT_EQ(year * 10000 + mon * 100 + day, 20240229);
    Scope_right_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(hour, 0);
    EXPECT_EQ(year * 10000 + mon * 100 + day, 20240301);
    ZoomOut = 0;
    year = 2026, mon = 12, day = 31;
    Scope_right_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(year * 10000 + mon * 100 + day, 20270101);
    EXPECT_EQ(ShowScope, 2);
}

TEST_F(ScopeWindow, AClickZoomsIntoItsHourAndBack) {
    Open();
    XEvent press{};
    press.type = ButtonPress;
    press.xbutton.x = 100;
    XmDrawingAreaCallbackStruct cbs{};
    cbs.reason = XmCR_INPUT;
    cbs.event = &press;
    XtCallCallbacks(Scope_inlet, XmNinputCallback, &cbs);
    EXPECT_EQ(hour, 1);
    EXPECT_EQ(ZoomOut, 1);
    // The release of the same click changes nothing.
    XEvent release = press;
    release.type = ButtonRelease;
    cbs.event = &release;
    XtCallCallbacks(Scope_inlet, XmNinputCallback, &cbs);
    EXPECT_EQ(ZoomOut, 1);
    // Here x 30 lies left of the plot, where ScopeClickHour gives -1. In the zoomed view the click
    // moves from hour 1 to hour 0 and the zoom stays on.
    press.xbutton.x = 30;
    cbs.event = &press;
    XtCallCallbacks(Scope_inlet, XmNinputCallback, &cbs);
    EXPECT_EQ(hour, 0);
    EXPECT_EQ(ZoomOut, 1);
    ui_.Tick();
    // Skips the ten characters of the date and the blank, so the check does not depend on the day
    // of the run.
    EXPECT_EQ(ManagerUi::Text(Scope_date_label).substr(11), "00H ZoomOut");
}

TEST_F(ScopeWindow, LiveModeKeepsThreeHundredSamplesAtMost) {
    ui_.record().upsInputVoltage[0] = 230;
    Open();
    int live = 1;
    switch_Scope_realtime(Scope_realtime[1], &live, nullptr);
    EXPECT_EQ(RealTime, 2);
    EXPECT_EQ(ManagerUi::Text(Scope_date_label).substr(12), "--RealTime");
    for (int i = 0; i < 299; ++i) ui_.Tick();
    // The index is the next free entry: 299 samples in entries 1 to 299 leave it at 300. One more
    // would make 301, and dropping 50 gives 251.
    EXPECT_EQ(InputShowDataIndex, 300);  // 299 samples from entry 1
    ui_.Tick();
    EXPECT_EQ(InputShowDataIndex, 251);  // the 300th drops the oldest 50
    // The newest sample at the right edge, filled down to the floor in red.
    EXPECT_EQ(Pixel(518, 250), 0xFF0000u);
    EXPECT_EQ(y_max, 240.0f);
    EXPECT_EQ(y_min, 220.0f);
    ui_.ScreenshotOf(Scope_inlet, mgrtest::ArtifactPath("scope_live.png"));
}

}  // namespace
