// The battery-low event chart (24 label bars) and the power-event analysis (a
// bar chart drawn into an off-screen pixmap every second while it is open).
// Both count the event log's records by hour between two dates.
#pragma once

#include <string>
#include <X11/Intrinsic.h>

#include "create.h"
#include "meter.h"

#define ZL_DO_CHART_WIDGETS(W, A) \
    W(event_chart_shell_create_cb, event_chart_shell) W(Analyze_inlet_create_cb, Analyze_inlet)

ZL_DECLARE_WIDGETS(ZL_DO_CHART_WIDGETS)

constexpr int CHART_HOURS = 24;

// ---- Event chart ----
extern int chart_event;  // the event code counted: 1 battery low (0 power failure)
extern char draw_from_date[11], draw_to_date[11];
// Made by chart_canvas_create_cb.
extern Widget chart_scale_l[CHART_HOURS], chart_scale_v[CHART_HOURS], chart_scale[CHART_HOURS];
extern Widget chart_message;

// Index of the first event record dated on or after the date (mm/dd/yyyy);
// the record count when every record is earlier.
int SeekEventAfter(const char* date);
// Counts of `code` per hour for records dated from..to, from record `first`
// on, whole records only; the records visited.
long CountEventsByHour(int code, const char* from, const char* to, long first, int counts[CHART_HOURS]);
// The chart's bar height for a count: 10 pixels an event, at most 290.
int ChartBarHeight(int count);
void draw_chart(const char* from, const char* to);
// The chart's message for the range and the largest count.
std::string ChartMessage(int code, const char* from, const char* to, int largest);
// The "DRAW" opening of the shared date dialog.
void OpenChartDateDialog();

// ---- Power-event analysis ----
extern int Analyze_status;  // 1 power failures (code 0), 2 battery lows (code 1)
extern char Analyze_begin_date[11], Analyze_end_date[11];
extern int Analyze_read_data;
extern MeterRecord Analyze_inlet_ma;
// The scale top and the hourly counts of the last recount.
extern int Analyze_y_max;
extern int analyze_counts[CHART_HOURS];

// The scale top for the largest count: 20 up to 19, else the next ten above.
int AnalyzeScaleTop(int largest);
// Pixel edges of hour h's bar for a count n (height 0 when n is 0).
struct AnalyzeBar {
    int left, right, height;
};
AnalyzeBar AnalyzeBarOf(int hour, int n, int yMax);
// The title drawn at the top.
std::string AnalyzeTitle(int status, const char* begin, const char* end, int dateFormat);
// Counts when asked and draws the window (reserved is not read).
void wmzdrawAnalyze(Widget area, MeterRecord* record, XtPointer reserved);

#define ZL_CHART_CALLBACK(name) void name(Widget widget, XtPointer client, XtPointer call);
ZL_CHART_CALLBACK(show_event_chart_cb)
ZL_CHART_CALLBACK(draw_event_chart_cb)
ZL_CHART_CALLBACK(chart_canvas_create_cb)
ZL_CHART_CALLBACK(draw_date_cb)
ZL_CHART_CALLBACK(popup_Analyze_shell_cb)
ZL_CHART_CALLBACK(Analyze_power_failure_cb)
ZL_CHART_CALLBACK(Analyze_battery_low_cb)
ZL_CHART_CALLBACK(popup_Analyze_date_shell_cb)
ZL_CHART_CALLBACK(Analyze_date_cb)
#undef ZL_CHART_CALLBACK

// Back to the start state (tests): first-use flags set, ranges and counts cleared.
void ResetChartState();
