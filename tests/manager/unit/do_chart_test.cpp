// The battery-low chart and the power-event analysis over fixture event logs
// of exact 70-byte records: counts, bar heights, the analysis picture's
// edges and scales read back from its pixmap, and the date dialog's openings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "ipc.h"
#include "standin.h"
#include "callback.h"
#include "do_chart.h"
#include "do_hist.h"
#include "kwenview.h"
#include "log_fixture.h"
#include "mgrdriver.h"
#include "util.h"

using mgrtest::ManagerUi;
using namespace logfix;

namespace {

// These are the event codes stored in the log records. The analysis numbers its two kinds
// differently: in Analyze_status and AnalyzeTitle, 1 is POWER FAILURE and 2 is BATTERY LOW.
constexpr int BATTERY_LOW = 1, POWER_FAILURE = 0, RESTORED = 3;

// Each test starts from a running manager with no event log. It writes its own log before it calls
// the chart or analysis callbacks, then reads the results from the program's globals and widgets.
class Chart : public ::testing::Test {
protected:
    void SetUp() override {
        // A log left by an earlier test would change the counts and the opening date range. The
        // result is ignored because the file may not exist.
        unlink(MANAGER_EVENT_LOG);
        ASSERT_TRUE(ui_.Start());
        // Format 1 is month/day/year, the order the expected chart messages use.
        ui_.record().nDateFormat = 1;
    }
    // A pixel of the analysis pixmap as 0xRRGGBB.
    unsigned long PixmapPixel(int x, int y) {
        XImage* image = XGetImage(ui_.display(), Analyze_inlet_ma.face, x, y, 1, 1, AllPlanes, ZPixmap);
        // ~0ul lies outside the 0xRRGGBB range, so a failed read can never equal an expected
        // colour.
        if (!image) return ~0ul;
        XColor c{};
        c.pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        XQueryColor(ui_.display(), cmap, &c);
        // X gives each channel in 16 bits and the top eight are kept: a full 0xffff becomes 0xff,
        // so pure blue reads as 0x0000ff.
        return ((c.red >> 8) << 16) | ((c.green >> 8) << 8) | (c.blue >> 8);
    }
    int ManagedBars() {
        int n = 0;
        // A bar counts by being managed, whatever its height, so an hour without events must have
        // its bar unmanaged.
        for (int h = 0; h < CHART_HOURS; ++h) n += ManagerUi::Managed(chart_scale_v[h]);
        return n;
    }
    ManagerUi ui_;
};

// Records of `code` at the hour on the day, count of them, minute by minute.
std::string At(int code, int month, int day, int hour, int count) {
    std::string out;
    // The minute wraps after 60 records, so a larger count repeats minutes but stays within the
    // hour. Callers join the pieces in date order, and a count of 0 adds nothing.
    for (int i = 0; i < count; ++i) out += Event(code, When(month, day, 2026, hour, i % 60, 0));
    return out;
}

// ---- The chart ----

TEST(ChartBars, TenPixelsAnEventUpTo290) {
    // 29 is the first count to reach the limit (29 * 10 = 290). 35 would need 350 pixels and is
    // cut to 290.
    const int cases[][2] = {{0, 0}, {1, 10}, {7, 70}, {28, 280}, {29, 290}, {30, 290}, {35, 290}, {100000, 290}};
    for (const auto& c : cases) EXPECT_EQ(ChartBarHeight(c[0]), c[1]) << c[0];
}

TEST_F(Chart, ThirtyFiveBatteryLowsAtFourteenHours) {
    // Only the May battery lows may count. At hour 14 the 5 of 04/30 and the 7 of 06/02 fall
    // outside the range, and the 4 power failures have another code, so 35 remain. The outer
    // records also set the range the chart opens with.
    Write(MANAGER_EVENT_LOG, At(BATTERY_LOW, 4, 30, 14, 5) + At(BATTERY_LOW, 5, 10, 14, 35) +
                                 At(POWER_FAILURE, 5, 10, 14, 4) + At(BATTERY_LOW, 5, 11, 3, 2) +
                                 At(BATTERY_LOW, 6, 2, 14, 7));
    show_event_chart_cb(nullptr, nullptr, nullptr);
    ASSERT_TRUE(ManagerUi::Managed(event_chart_shell));
    EXPECT_STREQ(draw_from_date, "04/30/2026");
    EXPECT_STREQ(draw_to_date, "06/02/2026");
    draw_chart("05/01/2026", "05/31/2026");
    EXPECT_EQ(ManagedBars(), 2);
    Dimension height = 0;
    XtVaGetValues(chart_scale_v[14], XmNheight, &height, nullptr);
    // The bar stops at its limit while the label and the message still give the true count of 35.
    EXPECT_EQ(height, 290);
    EXPECT_EQ(ManagerUi::Text(chart_scale[14]), "35");
    EXPECT_TRUE(ManagerUi::Managed(chart_scale[14]));
    XtVaGetValues(chart_scale_v[3], XmNheight, &height, nullptr);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(ManagerUi::Text(chart_scale[3]), "2");
    EXPECT_EQ(ManagerUi::Text(chart_message), "Times of BATTERY LOW from 05/01/2026 to 05/31/2026 (max = 35)");
    ui_.Drain();
    EXPECT_EQ(ui_.ScreenshotOf(event_chart_shell, mgrtest::ArtifactPath("chart_battery_low.png")), 0);

    // The same widgets are drawn again for a range without records, so the bars and labels of the
    // May chart must be hidden.
    draw_chart("07/01/2026", "07/31/2026");
    EXPECT_EQ(ManagedBars(), 0);
    for (int h = 0; h < CHART_HOURS; ++h) EXPECT_FALSE(ManagerUi::Managed(chart_scale[h]));
    EXPECT_EQ(ManagerUi::Text(chart_message), "Times of BATTERY LOW from 07/01/2026 to 07/31/2026 (max = 0)");
}

TEST_F(Chart, ARangeStartingOnADayCountsAllOfItsRecords) {
    // The wanted day has one battery low each at hours 9, 11 and 23, with other events between
    // them. The three of 04/30 share hour 9, so counting from too early a record would show there
    // as 4 instead of 1.
    Write(MANAGER_EVENT_LOG, At(RESTORED, 4, 28, 9, 30) + At(BATTERY_LOW, 4, 30, 9, 3) +
                                 At(BATTERY_LOW, 5, 1, 9, 1) + At(RESTORED, 5, 1, 10, 3) + At(BATTERY_LOW, 5, 1, 11, 1) +
                                 At(BATTERY_LOW, 5, 1, 23, 1) + At(RESTORED, 5, 2, 0, 9));
    show_event_chart_cb(nullptr, nullptr, nullptr);
    draw_chart("05/01/2026", "05/01/2026");
    int total = 0;
    // Only labels on show are added up; the text of a hidden label does not count.
    for (int h = 0; h < CHART_HOURS; ++h)
        if (ManagerUi::Managed(chart_scale[h])) total += std::atoi(ManagerUi::Text(chart_scale[h]).c_str());
    EXPECT_EQ(total, 3);
    EXPECT_EQ(ManagedBars(), 3);
}

TEST_F(Chart, SeekFindsTheFirstRecordOnOrAfterADate) {
    EXPECT_EQ(SeekEventAfter("05/01/2026"), 0);  // no log
    // 3 of 04/29, 2 of 05/01, 4 of 05/03.
    Write(MANAGER_EVENT_LOG, At(RESTORED, 4, 29, 1, 3) + At(RESTORED, 5, 1, 1, 2) + At(RESTORED, 5, 3, 1, 4));
    // The result is the zero-based index of the first record not before the date. 04/30 has no
    // records, so it gives 3, the first of 05/01, just as 05/01 itself does. A date after the last
    // record gives 9, the number of records.
    const std::pair<const char*, int> cases[] = {
        {"01/01/2020", 0}, {"04/29/2026", 0}, {"04/30/2026", 3}, {"05/01/2026", 3},
        {"05/02/2026", 5}, {"05/03/2026", 5}, {"05/04/2026", 9}, {"01/01/2027", 9},
    };
    for (const auto& c : cases) EXPECT_EQ(SeekEventAfter(c.first), c.second) << c.first;
}

TEST_F(Chart, OnlyWholeWellFormedRecordsCount) {
    std::string torn = Event(BATTERY_LOW, When(5, 1, 2026, 14));
    // Ten characters replace ten, so the record keeps its length and only its date becomes
    // unreadable.
    torn.replace(4, 10, "xx/yy/zzzz");
    // Two good records are followed by a blank one, one with a bad date and a 40-byte piece of a
    // third good one. Only the first two may count.
    Write(MANAGER_EVENT_LOG, At(BATTERY_LOW, 5, 1, 14, 2) + std::string(70, ' ') + torn +
                                 Event(BATTERY_LOW, When(5, 1, 2026, 14)).substr(0, 40));
    int counts[CHART_HOURS];
    CountEventsByHour(BATTERY_LOW, "05/01/2026", "05/01/2026", 0, counts);
    EXPECT_EQ(counts[14], 2);
}

TEST_F(Chart, AnEmptyLogChartsToday) {
    show_event_chart_cb(nullptr, nullptr, nullptr);
    EXPECT_TRUE(ManagerUi::Managed(event_chart_shell));
    int m, d, y;
    Today(&m, &d, &y);
    // Without records to take a range from, the chart still opens, with today as its start and no
    // bars.
    EXPECT_EQ(draw_from_date, DateText(m, d, y));
    EXPECT_EQ(ManagedBars(), 0);
}

TEST_F(Chart, TheDateDialogGetsTodayAndRaisesTheLevel) {
    Write(MANAGER_EVENT_LOG, At(BATTERY_LOW, 4, 30, 14, 2));
    show_event_chart_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(TimerCanRun, 1);  // opening the chart leaves the level
    ManagerUi::Press(ui_.Find("chart_date"));
    // Opening the dates from the chart takes TimerCanRun from 1 to 0, and Cancel below puts it
    // back to 1.
    EXPECT_EQ(TimerCanRun, 0);
    ASSERT_TRUE(ManagerUi::Managed(purge_date_shell));
    int m, d, y;
    Today(&m, &d, &y);
    // The start comes from the first record and the end from today. The fields hold plain numbers,
    // so April is "4", not "04".
    EXPECT_EQ(ManagerUi::TextOf(purge_begin_mm), "4");
    EXPECT_EQ(ManagerUi::TextOf(purge_begin_dd), "30");
    EXPECT_EQ(ManagerUi::TextOf(purge_end_mm), std::to_string(m));
    EXPECT_EQ(ManagerUi::TextOf(purge_end_dd), std::to_string(d));
    EXPECT_EQ(ManagerUi::TextOf(purge_end_yy), std::to_string(y));
    // A reversed range is refused: level 0, the range kept, the dialog open.
    ManagerUi::Type(purge_begin_yy, std::to_string(y + 1));
    ManagerUi::Press(purge_ok_b);
    // Only the fixed first 11 characters are compared, since the rest of the message depends on
    // today's date.
    EXPECT_EQ(WarningText().substr(0, 11), "from date: ");
    EXPECT_STREQ(draw_from_date, "04/30/2026");
    EXPECT_TRUE(ManagerUi::Managed(purge_date_shell));
    ManagerUi::Press(purge_cancel_b);
    EXPECT_EQ(TimerCanRun, 1);
    EXPECT_FALSE(ManagerUi::Managed(purge_date_shell));
}

// ---- The analysis ----

TEST(AnalyzeScale, TopForTheLargestCount) {
    // The top is the next multiple of ten strictly above the count, but at least 20: 19 gives 20,
    // while 20 already gives 30.
    const int cases[][2] = {{0, 20}, {1, 20}, {19, 20}, {20, 30}, {29, 30}, {30, 40}, {45, 50}, {99, 100}};
    for (const auto& c : cases) EXPECT_EQ(AnalyzeScaleTop(c[0]), c[1]) << c[0];
}

TEST(AnalyzeBars, EdgesAtTheirPixels) {
    struct EdgeCase {
        // The right edge is the first column past the front face. Hour 0 spans 32 to 45, so its
        // front fills columns 32 to 44 and its side begins at 45.
        int hour, left, right;
    };
    // left = 32 + 17.916666 h, right = 28 + 17.916666 (h + 1), truncated (the
    // step held in single precision puts hour 12 at 246, not 247).
    const EdgeCase cases[] = {{0, 32, 45}, {1, 49, 63}, {5, 121, 135}, {12, 246, 260}, {14, 282, 296}, {23, 444, 457}};
    for (const EdgeCase& c : cases) {
        const AnalyzeBar b = AnalyzeBarOf(c.hour, 1, 20);
        EXPECT_EQ(b.left, c.left) << c.hour;
        EXPECT_EQ(b.right, c.right) << c.hour;
    }
    // The height is the count's share of 200 pixels, truncated: 20 of 30 is 133.3, drawn as 133.
    EXPECT_EQ(AnalyzeBarOf(3, 0, 20).height, 0);
    EXPECT_EQ(AnalyzeBarOf(3, 7, 20).height, 70);
    EXPECT_EQ(AnalyzeBarOf(3, 20, 30).height, 133);
    EXPECT_EQ(AnalyzeBarOf(3, 45, 50).height, 180);
    EXPECT_EQ(AnalyzeBarOf(3, 20, 20).height, 200);
}

TEST(AnalyzeTitle, DatesInThePreferredOrder) {
    // The dates go in as month/day/year whatever the order shown. The last argument picks the
    // output: 1 month first, 2 day first, 3 year first.
    EXPECT_EQ(AnalyzeTitle(1, "05/01/2026", "06/30/2026", 1), "Times of POWER FAILURE from 05/01/2026 to 06/30/2026");
    EXPECT_EQ(AnalyzeTitle(2, "05/01/2026", "06/30/2026", 2), "Times of BATTERY LOW from 01/05/2026 to 30/06/2026");
    EXPECT_EQ(AnalyzeTitle(2, "05/01/2026", "06/30/2026", 3), "Times of BATTERY LOW from 2026/05/01 to 2026/06/30");
}

TEST_F(Chart, AnalysisBarsAndScaleAtChosenPixels) {
    // The equal counts at hours 0 and 23 test both ends of the picture. The battery lows must stay
    // out of the first drawing, and the RESTORED records still move the end date to 05/03, as the
    // range covers events of all kinds.
    Write(MANAGER_EVENT_LOG, At(POWER_FAILURE, 5, 1, 0, 20) + At(POWER_FAILURE, 5, 2, 23, 20) +
                                 At(BATTERY_LOW, 5, 2, 12, 19) + At(RESTORED, 5, 3, 6, 5));
    Widget shell = ui_.Find("Analyze_shell");
    popup_Analyze_shell_cb(nullptr, shell, nullptr);
    EXPECT_EQ(TimerCanRun, 3);
    EXPECT_EQ(Analyze_create, 1);
    // The counts and the pixmap are read only after a tick, because the drawing is done by the
    // timer and not by the popup callback.
    ui_.Tick();
    ASSERT_NE(Analyze_inlet_ma.face, static_cast<Pixmap>(None));
    EXPECT_STREQ(Analyze_begin_date, "05/01/2026");
    EXPECT_STREQ(Analyze_end_date, "05/03/2026");
    EXPECT_EQ(analyze_counts[0], 20);
    EXPECT_EQ(analyze_counts[23], 20);
    EXPECT_EQ(analyze_counts[12], 0);
    // 20 is not strictly above the largest count of 20, so the scale goes up to 30.
    EXPECT_EQ(Analyze_y_max, 30);
    // 20 of 30: 133 pixels high, from y 107 to 240.
    const unsigned long blue = 0x0000ff, red = 0xff0000, green = 0x00ff00, black = 0;
    EXPECT_EQ(PixmapPixel(31, 200), green);  // the wall beside hour 0
    EXPECT_EQ(PixmapPixel(32, 200), blue);
    EXPECT_EQ(PixmapPixel(44, 200), blue);
    EXPECT_EQ(PixmapPixel(45, 200), red);  // its side
    EXPECT_EQ(PixmapPixel(38, 106), 0x00ffffu);  // its top, cyan
    EXPECT_EQ(PixmapPixel(38, 108), blue);
    EXPECT_EQ(PixmapPixel(444, 200), blue);
    EXPECT_EQ(PixmapPixel(456, 200), blue);
    EXPECT_EQ(PixmapPixel(457, 200), red);
    // Column 443 is just left of the last bar, which shows that the bar starts exactly at 444.
    EXPECT_NE(PixmapPixel(443, 200), blue);
    // Grid lines of the scale 0..30: 235 - 66 and 235 - 132.
    EXPECT_EQ(PixmapPixel(300, 169), black);
    EXPECT_EQ(PixmapPixel(300, 103), black);
    // Row 135 is where the middle line of a 0..20 scale would be, so it must be empty here. Column
    // 300 is clear of the bars drawn in this test.
    EXPECT_NE(PixmapPixel(300, 135), black);
    EXPECT_EQ(PixmapPixel(300, 35), black);  // the top of the back wall
    ui_.Drain();
    EXPECT_EQ(ui_.ScreenshotOf(shell, mgrtest::ArtifactPath("analysis_power_failure.png")), 0);

    // Battery lows: 19 at 12 o'clock give the scale 0..20 with one line at 135.
    XmToggleButtonSetState(ui_.Find("Analyze_battery_low"), True, True);
    EXPECT_EQ(Analyze_status, 2);
    ui_.Tick();
    EXPECT_EQ(analyze_counts[12], 19);
    EXPECT_EQ(analyze_counts[0], 0);
    EXPECT_EQ(Analyze_y_max, 20);
    EXPECT_EQ(PixmapPixel(300, 135), black);
    EXPECT_NE(PixmapPixel(300, 169), black);
    const AnalyzeBar b = AnalyzeBarOf(12, 19, 20);  // 190 high
    // The bar reaches up to row 50 (240 - 190). On the old scale of 30 it would be 126 high and
    // stop at row 114, so blue at row 60 also proves the new scale.
    EXPECT_EQ(PixmapPixel(b.left, 60), blue);
    EXPECT_NE(PixmapPixel(b.left - 1, 60), blue);
    EXPECT_NE(PixmapPixel(32, 200), blue);
    ui_.Drain();
    EXPECT_EQ(ui_.ScreenshotOf(shell, mgrtest::ArtifactPath("analysis_battery_low.png")), 0);
}

TEST_F(Chart, TheAnalysisRedrawsEverySecondWhileOpenAndRecountsWhenAsked) {
    Write(MANAGER_EVENT_LOG, At(POWER_FAILURE, 5, 1, 8, 3));
    popup_Analyze_shell_cb(nullptr, ui_.Find("Analyze_shell"), nullptr);
    ui_.Tick();
    EXPECT_EQ(analyze_counts[8], 3);
    // Each drawing makes a new pixmap, so comparing this id later tells whether a tick has
    // redrawn.
    const Pixmap first = Analyze_inlet_ma.face;
    // More records: drawn again each tick, but counted only when asked.
    Write(MANAGER_EVENT_LOG, At(POWER_FAILURE, 5, 1, 8, 5));
    ui_.Tick();
    EXPECT_NE(Analyze_inlet_ma.face, first);
    EXPECT_EQ(analyze_counts[8], 3);
    // Choosing the event kind again, even the same one, asks for a recount, which the next tick
    // carries out.
    Analyze_power_failure_cb(nullptr, nullptr, nullptr);
    ui_.Tick();
    EXPECT_EQ(analyze_counts[8], 5);
    // The generic close ends the drawing.
    unmap_popup_shell_cb(nullptr, ui_.Find("Analyze_shell"), nullptr);
    // With Analyze_create cleared, the tick below leaves the pixmap alone.
    EXPECT_EQ(Analyze_create, 0);
    EXPECT_EQ(TimerCanRun, 2);
    const Pixmap last = Analyze_inlet_ma.face;
    ui_.Tick();
    EXPECT_EQ(Analyze_inlet_ma.face, last);
    // Reopening recounts with the stored range.
    popup_Analyze_shell_cb(nullptr, ui_.Find("Analyze_shell"), nullptr);
    EXPECT_EQ(Analyze_read_data, 1);
}

TEST_F(Chart, AnalysisDatesOkOrRefused) {
    Write(MANAGER_EVENT_LOG, At(POWER_FAILURE, 5, 1, 8, 3) + At(POWER_FAILURE, 5, 9, 8, 3));
    popup_Analyze_shell_cb(nullptr, ui_.Find("Analyze_shell"), nullptr);
    ui_.Tick();
    const int level = TimerCanRun;
    ManagerUi::Press(ui_.Find("Analyze_date"));
    EXPECT_EQ(TimerCanRun, level);  // no level change, no root check
    ASSERT_TRUE(ManagerUi::Managed(purge_date_shell));
    EXPECT_EQ(ManagerUi::TextOf(purge_begin_dd), "1");
    ManagerUi::Type(purge_begin_mm, "5");
    ManagerUi::Type(purge_begin_dd, "31");
    ManagerUi::Type(purge_begin_yy, "2026");
    ManagerUi::Type(purge_end_mm, "5");
    ManagerUi::Type(purge_end_dd, "9");
    ManagerUi::Type(purge_end_yy, "2026");
    ManagerUi::Press(purge_ok_b);
    // The refusal leaves the stored range and the typed fields as they were, so changing the start
    // day to 2 is enough for the next OK.
    EXPECT_EQ(WarningText(), "from date: 05/31/2026 can not be greater than to date: 05/09/2026");
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_STREQ(Analyze_begin_date, "05/01/2026");
    ManagerUi::Type(purge_begin_dd, "2");
    // The flag is cleared by hand so that the 1 found afterwards can only come from OK.
    Analyze_read_data = 0;
    ManagerUi::Press(purge_ok_b);
    EXPECT_STREQ(Analyze_begin_date, "05/02/2026");
    EXPECT_STREQ(Analyze_end_date, "05/09/2026");
    EXPECT_EQ(Analyze_read_data, 1);
    EXPECT_FALSE(ManagerUi::Managed(purge_date_shell));
    ui_.Tick();
    // Both days have three failures at hour 8. The new range starts on 05/02 and drops the first
    // three; without it the count would be 6.
    EXPECT_EQ(analyze_counts[8], 3);
    // Cancel of the analysis's opening only closes the dialog.
    ManagerUi::Press(ui_.Find("Analyze_date"));
    // The level is set by hand to show that this Cancel leaves it alone, unlike the chart's
    // Cancel, which sets it to 1.
    TimerCanRun = 3;
    ManagerUi::Press(purge_cancel_b);
    EXPECT_EQ(TimerCanRun, 3);
    EXPECT_FALSE(ManagerUi::Managed(purge_date_shell));
}

// The remote event log, counted through the stand-in SNMP manager's port.
TEST_F(Chart, TheRemoteLogIsChartedThroughAgentpoll) {
    ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
    UpsBuffer remote{};
    ShareHistory history{};
    // These globals point at locals of this test, so they must be null again before it returns.
    // Checks added after this point should not be fatal ones, which would return early and skip
    // the reset.
    lpRemoteUpsBuffer = &remote;
    shareHistory = &history;
    SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
    std::vector<std::string> log;
    // The remote records are served as their first 68 characters, without the last two of the
    // 70-byte file record.
    for (int i = 0; i < 4; ++i) log.push_back(Event(RESTORED, When(6, 1, 2026, 9, i, 0)).substr(0, 68));
    for (int i = 0; i < 3; ++i) log.push_back(Event(BATTERY_LOW, When(6, 2, 2026, 14, i, 0)).substr(0, 68));
    log.push_back(Event(BATTERY_LOW, When(6, 3, 2026, 2, 0, 0)).substr(0, 68));
    {
        mgrtest::StandInPort agentpoll(SNMP_MANAGER_PORT, true, 0, [&](int code, int) {
            // The answers go back through the shared history: first the number of records, then
            // for each index the text with its length in nResult, or -1 for an index outside the
            // log.
            if (code == MSG_GET_EVENT_LOG_RECORDS) history.nResult = static_cast<int32_t>(log.size());
            if (code == MSG_GET_EVENT_LOG_DATA) {
                const int i = history.nIndex;
                if (i < 0 || i >= static_cast<int>(log.size())) {
                    history.nResult = -1;
                    return;
                }
                CopyField(history.szData, log[static_cast<std::size_t>(i)].c_str());
                history.nResult = static_cast<int32_t>(std::strlen(history.szData));
            }
        });
        show_event_chart_cb(nullptr, nullptr, nullptr);
        draw_chart("06/02/2026", "06/02/2026");
    }
    // Only the three battery lows of 06/02 fit. The RESTORED records have another code, and the
    // battery low of 06/03 at hour 2 would have added a second bar.
    EXPECT_EQ(ManagedBars(), 1);
    EXPECT_EQ(ManagerUi::Text(chart_scale[14]), "3");
    lpRemoteUpsBuffer = nullptr;
    shareHistory = nullptr;
    CloseConnect();
}

}  // namespace
