/*
 * Turns the event log into counts per hour of the day and draws them in two windows. The chart is
 * built of Motif labels whose heights draw_chart sets, while the analysis is painted into a pixmap
 * and copied to its drawing area. Both take their first date range from the log and later ones
 * from one shared date dialog, and both count through CountEventsByHour. The chart redraws at once
 * when its range changes; the analysis callbacks only set Analyze_read_data, and the next
 * wmzdrawAnalyze recounts.
 */
#include "do_chart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "color.h"
#include "do_hist.h"
#include "gauge.h"
#include "kwenview.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_DO_CHART_WIDGETS)

int chart_event = 1;
// Ten characters of date and the terminator, in the form DateText gives; empty until the first
// opening fills them from the log.
char draw_from_date[11] = "", draw_to_date[11] = "";
Widget chart_scale_l[CHART_HOURS] = {}, chart_scale_v[CHART_HOURS] = {}, chart_scale[CHART_HOURS] = {};
Widget chart_message = nullptr;

// 1 is power failure and 2 is battery low; these are not the event codes, which Recount derives
// from them.
int Analyze_status = 1;
char Analyze_begin_date[11] = "", Analyze_end_date[11] = "";
// Set to 1 when the event kind or the range changes and back to 0 by Recount, so redraws in
// between reuse analyze_counts without reading the log.
int Analyze_read_data = 1;
MeterRecord Analyze_inlet_ma = {0, 0, nullptr, nullptr, None};
int Analyze_y_max = 20;
int analyze_counts[CHART_HOURS] = {};

namespace {

// A full bar ends 5 pixels above the hour label, so its top is at 315 - 5 - 290 = 20, which leaves
// 20 pixels for the count.
constexpr int CHART_HOUR_Y = 315;
// Each flag stays true until its window has taken a first range from the log; after that the
// chosen range is kept between openings.
bool gChartFirst = true;
bool gAnalyzeFirst = true;
GC gAnalyzeGC = nullptr;
struct AnalyzeColours {
    bool known = false;
    Colormap map = None;
    Pixel black = 0, green = 0, darkGreen = 0, lime = 0, blue = 0, cyan = 0, red = 0;
} gColours;

// Callers can read the record without testing the pointer: when there is none they get a
// value-initialised one that lives as long as the program.
const UpsBuffer& Shown() {
    static const UpsBuffer blank{};
    return lpUpsBuffer ? *lpUpsBuffer : blank;
}

// Taking the array by reference makes sizeof give 11 and not a pointer's size; longer text is cut
// to ten characters and still terminated.
void CopyDate(char (&to)[11], const std::string& text) {
    std::snprintf(to, sizeof to, "%s", text.c_str());
}

// The date of an event record (10 characters at byte 4) as text.
std::string RecordDate(const char* record) { return std::string(record + 4, 10); }

// An event record's code, date and hour from its first three blank-separated
// tokens; false when it is not such a record.
bool ParseEvent(const char* record, int* code, char date[11], int* hour) {
    char text[EVENT_LOG_RECORD + 1];
    std::memcpy(text, record, EVENT_LOG_RECORD);
    text[EVENT_LOG_RECORD] = '\0';
    char when[16] = {};
    char day[16] = {};
    if (std::sscanf(text, "%d %15s %15s", code, day, when) != 3) return false;
    // Exactly ten characters make the 11-byte copy below end with the terminator; a longer token
    // would leave date without one.
    if (std::strlen(day) != 10 || std::strlen(when) < 2) return false;
    std::memcpy(date, day, 11);
    // Two digits are asked for but not a real hour: "08:15" gives 8 and "99" gives 99, which
    // CountEventsByHour drops. On false, code and date may already have been written.
    if (when[0] < '0' || when[0] > '9' || when[1] < '0' || when[1] > '9') return false;
    *hour = (when[0] - '0') * 10 + (when[1] - '0');
    return true;
}

// Level 0 goes to 2 and level 1 to 0, and other levels stay, so two calls starting from 1 end at
// 2.
void RaiseLevel() {
    if (TimerCanRun == 0) TimerCanRun = 2;
    else if (TimerCanRun == 1) TimerCanRun = 0;
}

// The first and last dates of the event log; today when it has no record.
void LogRange(char (&first)[11], char (&last)[11]) {
    const int n = GetEventLogRecords();
    char a[EVENT_LOG_RECORD + 1] = {}, b[EVENT_LOG_RECORD + 1] = {};
    // Records 0 and n - 1 bound the range only while the log is in date order. Both reads must
    // succeed, or both dates become today.
    if (n > 0 && GetEventLogData(a, 0) > 0 && GetEventLogData(b, n - 1) > 0) {
        int m, d, y;
        GetDate(a + 4, &m, &d, &y);
        CopyDate(first, DateText(m, d, y));
        GetDate(b + 4, &m, &d, &y);
        CopyDate(last, DateText(m, d, y));
        return;
    }
    int m, d, y;
    Today(&m, &d, &y);
    CopyDate(first, DateText(m, d, y));
    CopyDate(last, DateText(m, d, y));
}

}  // namespace

// ---- Counting ----

int SeekEventAfter(const char* date) {
    // A binary search, so the log must be in date order. With five records of which number 3 is
    // the first on or after the date, low and high go from 0 and 5 to 2 and 5, then 2 and 3, and 3
    // is returned. When all are earlier the result is the record count.
    const int n = GetEventLogRecords();
    char record[EVENT_LOG_RECORD + 1] = {};
    if (n <= 0) return 0;
    if (GetEventLogData(record, 0) <= 0 || CompDate(RecordDate(record).c_str(), date) >= 0) return 0;
    // Record 0 is earlier; find the first one that is not.
    int low = 0, high = n;  // record low is earlier; high is on or after (or the end)
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        std::memset(record, 0, sizeof record);
        // An unreadable record is taken as not earlier, which can only move the result towards the
        // start. That costs time but no accuracy, as CountEventsByHour checks each date itself.
        if (GetEventLogData(record, mid) <= 0) {
            high = mid;
            continue;
        }
        if (CompDate(RecordDate(record).c_str(), date) < 0) low = mid;
        else high = mid;
    }
    return high;
}

long CountEventsByHour(int code, const char* from, const char* to, long first, int counts[CHART_HOURS]) {
    // Cleared first, so a caller may pass an uninitialised array, as draw_chart does, and an empty
    // log gives zero for every hour.
    for (int h = 0; h < CHART_HOURS; ++h) counts[h] = 0;
    return ForEachEventRecord(first, [&](const char* record) {
        int c = 0, hour = 0;
        char date[11];
        if (!ParseEvent(record, &c, date, &hour)) return true;
        // Both ends of the range are included. The test against the start is needed even with
        // SeekEventAfter, since Recount begins at record 0.
        if (c != code || CompDate(date, from) < 0 || CompDate(date, to) > 0) return true;
        if (hour >= 0 && hour < CHART_HOURS) ++counts[hour];
        return true;
    });
}

// Ten pixels per event up to a cap: 7 gives 70, 28 gives 280, and 29 or more give 290, where only
// the printed count tells them apart.
int ChartBarHeight(int count) { return count >= 29 ? 290 : (count > 0 ? count * 10 : 0); }

std::string ChartMessage(int code, const char* from, const char* to, int largest) {
    char text[160];
    std::snprintf(text, sizeof text, "Times of %s from %.10s to %.10s (max = %d)",
                  code == 1 ? "BATTERY LOW" : "POWER FAILURE", from, to, largest);
    return text;
}

void draw_chart(const char* from, const char* to) {
    int counts[CHART_HOURS];
    CountEventsByHour(chart_event, from, to, SeekEventAfter(from), counts);
    // All hours are hidden first, because the loop below skips zero counts and would otherwise
    // leave bars of the former range standing.
    for (int h = 0; h < CHART_HOURS; ++h) {
        if (chart_scale[h]) XtUnmanageChild(chart_scale[h]);
        if (chart_scale_v[h]) XtUnmanageChild(chart_scale_v[h]);
    }
    int largest = 0;
    for (int h = 0; h < CHART_HOURS; ++h) {
        if (counts[h] <= 0) continue;
        if (counts[h] > largest) largest = counts[h];
        char text[16];
        std::snprintf(text, sizeof text, "%d", counts[h]);
        if (chart_scale[h]) SetLabelText(chart_scale[h], text);
        // The height is set before the bar is managed, so it appears at its final size; the count
        // is attached to the bar's top and moves with it.
        if (chart_scale_v[h]) XtVaSetValues(chart_scale_v[h], XmNheight, ChartBarHeight(counts[h]), nullptr);
        if (chart_scale_v[h]) XtManageChild(chart_scale_v[h]);
        if (chart_scale[h]) XtManageChild(chart_scale[h]);
    }
    if (chart_message) SetLabelText(chart_message, ChartMessage(chart_event, from, to, largest).c_str());
}

// ---- The chart's callbacks ----

void draw_event_chart_cb(Widget, XtPointer, XtPointer) {
    chart_event = 1;
    if (gChartFirst) {
        char first[11], last[11];
        LogRange(first, last);
        CopyDate(draw_from_date, first);
        CopyDate(draw_to_date, last);
        int a[3], b[3];
        GetDate(draw_from_date, &a[0], &a[1], &a[2]);
        GetDate(draw_to_date, &b[0], &b[1], &b[2]);
        std::string warning;
        // On a bad range gChartFirst stays true, so the next opening reads the log again instead
        // of drawing with dates that failed the check.
        if (CheckDateRange(a, b, &warning) != 0) {
            popup_warning_message(warning.c_str());
            TimerCanRun = 0;
            return;
        }
        gChartFirst = false;
    }
    draw_chart(draw_from_date, draw_to_date);
}

void show_event_chart_cb(Widget widget, XtPointer client, XtPointer call) {
    // The bars are set before the window is shown. The window is also shown when the range was
    // refused and only the warning came up.
    draw_event_chart_cb(widget, client, call);
    if (event_chart_shell) XtManageChild(event_chart_shell);
}

void chart_canvas_create_cb(Widget form, XtPointer, XtPointer) {
    Display* d = XtDisplay(form);
    Colormap map = cmap != None ? cmap : DefaultColormap(d, DefaultScreen(d));
    const Pixel green = GetRGBColor(d, map, 0, 0xFFFF, 0);
    const Pixel black = GetRGBColor(d, map, 0, 0, 0);
    const Pixel white = GetRGBColor(d, map, 0xFFFF, 0xFFFF, 0xFFFF);
    for (int i = 0; i < CHART_HOURS; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "%2d", i);
        Arg a[12];
        int n = 0;
        // XtSetArg evaluates its first argument twice, so the index is raised in a separate
        // expression; a[n++] would split the name and value over two entries.
        XtSetArg(a[n], XmNrecomputeSize, False), ++n;
        XtSetArg(a[n], XmNwidth, 26), ++n;
        // Each hour label hangs on the one before it, so the loop must run upwards. Only label 0
        // fixes a vertical position, and the others share its top.
        if (i == 0) {
            XtSetArg(a[n], XmNtopAttachment, XmATTACH_FORM), ++n;
            // 10 pixels below the designed 305, so that the count above a
            // full bar of 290 shows whole.
            XtSetArg(a[n], XmNtopOffset, CHART_HOUR_Y), ++n;
            XtSetArg(a[n], XmNleftAttachment, XmATTACH_FORM), ++n;
        } else {
            XtSetArg(a[n], XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET), ++n;
            XtSetArg(a[n], XmNtopWidget, chart_scale_l[i - 1]), ++n;
            XtSetArg(a[n], XmNleftAttachment, XmATTACH_WIDGET), ++n;
            XtSetArg(a[n], XmNleftWidget, chart_scale_l[i - 1]), ++n;
        }
        XtSetArg(a[n], XmNleftOffset, 3), ++n;
        if (i == CHART_HOURS - 1) {
            XtSetArg(a[n], XmNrightAttachment, XmATTACH_FORM), ++n;
            XtSetArg(a[n], XmNrightOffset, 3), ++n;
        }
        chart_scale_l[i] = XmCreateLabelGadget(form, name, a, n);
        XtManageChild(chart_scale_l[i]);

        n = 0;
        // The bar takes both sides from its hour label and rests its bottom on that label's top,
        // so a new height makes it grow upwards. XmNrecomputeSize False keeps the label text from
        // changing that height.
        XtSetArg(a[n], XmNbackground, green), ++n;
        XtSetArg(a[n], XmNrecomputeSize, False), ++n;
        XtSetArg(a[n], XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET), ++n;
        XtSetArg(a[n], XmNleftWidget, chart_scale_l[i]), ++n;
        XtSetArg(a[n], XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET), ++n;
        XtSetArg(a[n], XmNrightWidget, chart_scale_l[i]), ++n;
        XtSetArg(a[n], XmNbottomAttachment, XmATTACH_WIDGET), ++n;
        XtSetArg(a[n], XmNbottomWidget, chart_scale_l[i]), ++n;
        XtSetArg(a[n], XmNbottomOffset, 5), ++n;
        XtSetArg(a[n], XmNheight, 10), ++n;
        chart_scale_v[i] = XmCreateLabel(form, const_cast<char*>(""), a, n);
        SetLabelText(chart_scale_v[i], "");
        XtManageChild(chart_scale_v[i]);

        n = 0;
        // Attached to the bar and not to the hour label, so the count rides on the bar's top,
        // overlapping it by 2 pixels. It is left unmanaged here; draw_chart shows it for hours
        // that have events.
        XtSetArg(a[n], XmNbackground, black), ++n;
        XtSetArg(a[n], XmNforeground, white), ++n;
        XtSetArg(a[n], XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET), ++n;
        XtSetArg(a[n], XmNleftWidget, chart_scale_l[i]), ++n;
        XtSetArg(a[n], XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET), ++n;
        XtSetArg(a[n], XmNrightWidget, chart_scale_l[i]), ++n;
        XtSetArg(a[n], XmNbottomAttachment, XmATTACH_WIDGET), ++n;
        XtSetArg(a[n], XmNbottomWidget, chart_scale_v[i]), ++n;
        XtSetArg(a[n], XmNbottomOffset, -2), ++n;
        chart_scale[i] = XmCreateLabel(form, const_cast<char*>(""), a, n);
        SetLabelText(chart_scale[i], "");
    }
    Arg a[10];
    int n = 0;
    XtSetArg(a[n], XmNrecomputeSize, False), ++n;
    XtSetArg(a[n], XmNtopAttachment, XmATTACH_WIDGET), ++n;
    XtSetArg(a[n], XmNtopWidget, chart_scale_l[0]), ++n;
    XtSetArg(a[n], XmNtopOffset, 10), ++n;
    XtSetArg(a[n], XmNleftAttachment, XmATTACH_FORM), ++n;
    XtSetArg(a[n], XmNrightAttachment, XmATTACH_FORM), ++n;
    XtSetArg(a[n], XmNbottomAttachment, XmATTACH_FORM), ++n;
    chart_message = XmCreateLabelGadget(form, const_cast<char*>(" "), a, n);
    XtManageChild(chart_message);
}

void OpenChartDateDialog() {
    RaiseLevel();
    // The chart and the analysis share one date dialog, so the callbacks are bound before each
    // showing; without this OK could act on the other window's range. The end date is preset to
    // today, not to draw_to_date.
    DateDialogBind(draw_date_cb, nullptr, purge_cancel, nullptr);
    int a[3], t[3];
    GetDate(draw_from_date, &a[0], &a[1], &a[2]);
    Today(&t[0], &t[1], &t[2]);
    DateDialogFill(a[0], a[1], a[2], t[0], t[1], t[2]);
    if (purge_date_shell) XtManageChild(purge_date_shell);
}

namespace {
// A range from the date dialog: stored when it is valid, else the warning
// and level 0 (the dialog stays open).
bool TakeRange(char (&from)[11], char (&to)[11]) {
    int a[3], b[3];
    DateDialogRead(a, b);
    std::string warning;
    // When the check fails, from and to keep their old values, and false tells the caller not to
    // redraw or recount.
    if (CheckDateRange(a, b, &warning) != 0) {
        popup_warning_message(warning.c_str());
        TimerCanRun = 0;
        return false;
    }
    if (purge_date_shell) XtUnmanageChild(purge_date_shell);
    CopyDate(from, DateText(a[0], a[1], a[2]));
    CopyDate(to, DateText(b[0], b[1], b[2]));
    return true;
}
}  // namespace

void draw_date_cb(Widget, XtPointer, XtPointer) {
    if (TakeRange(draw_from_date, draw_to_date)) draw_chart(draw_from_date, draw_to_date);
}

// ---- The analysis window ----

void popup_Analyze_shell_cb(Widget, XtPointer client, XtPointer) {
    TimerCanRun = 3;
    Analyze_create = 1;
    // Makes the next wmzdrawAnalyze read the log again, so events logged while the window was
    // closed are counted too.
    Analyze_read_data = 1;
    if (client) XtManageChild(static_cast<Widget>(client));
}

namespace {
// A radio choice that is being unset selects nothing.
bool Unset(XtPointer call) { return call && !static_cast<XmToggleButtonCallbackStruct*>(call)->set; }
}  // namespace

void Analyze_power_failure_cb(Widget, XtPointer, XtPointer call) {
    // In a radio group the button going off reports as well; without this test its callback could
    // put the old choice back. A null call structure counts as a selection.
    if (Unset(call)) return;
    Analyze_status = 1;
    Analyze_read_data = 1;
}

void Analyze_battery_low_cb(Widget, XtPointer, XtPointer call) {
    if (Unset(call)) return;
    Analyze_status = 2;
    Analyze_read_data = 1;
}

void popup_Analyze_date_shell_cb(Widget, XtPointer, XtPointer) {
    DateDialogBind(Analyze_date_cb, nullptr, nullptr, nullptr);
    int a[3], t[3];
    GetDate(Analyze_begin_date, &a[0], &a[1], &a[2]);
    Today(&t[0], &t[1], &t[2]);
    DateDialogFill(a[0], a[1], a[2], t[0], t[1], t[2]);
    if (purge_date_shell) XtManageChild(purge_date_shell);
}

void Analyze_date_cb(Widget, XtPointer, XtPointer) {
    if (TakeRange(Analyze_begin_date, Analyze_end_date)) Analyze_read_data = 1;
}

// The result is a multiple of ten and lies above the largest count, so no bar fills the whole
// scale: 19 gives 20, while 20 and 25 both give 30.
int AnalyzeScaleTop(int largest) { return largest <= 19 ? 20 : (largest / 10 + 1) * 10; }

// The sides and height of a bar's front face, in pixels. Seven events on a scale of 20 are 7 * 200
// / 20 = 70 high, and 25 on a scale of 30 are 166. A scale of zero gives height 0 instead of a
// division by zero.
AnalyzeBar AnalyzeBarOf(int hour, int n, int yMax) {
    // 430 / 24 held in single precision, the products taken in double: the
    // last bar ends at 457, not at 458.
    const double step = static_cast<double>(430.0f / 24.0f);
    AnalyzeBar bar;
    // The starts of 32 and 28 leave a gap between neighbours: hour 0 runs from 32 to 45 and hour 1
    // from 49 to 63.
    bar.left = static_cast<int>(32.0 + step * hour);
    bar.right = static_cast<int>(28.0 + step * (hour + 1));
    // Whole-number arithmetic: a count at the scale top is exactly 200 high.
    bar.height = n > 0 && yMax > 0 ? static_cast<int>(static_cast<long>(n) * 200 / yMax) : 0;
    return bar;
}

std::string AnalyzeTitle(int status, const char* begin, const char* end, int dateFormat) {
    // The stored dates keep one form, and the format is applied only here for display, so
    // comparing and counting do not depend on the setting.
    auto shown = [&](const char* date) {
        int m, d, y;
        GetDate(date, &m, &d, &y);
        return FormatDate(m, d, y, dateFormat);
    };
    char text[160];
    std::snprintf(text, sizeof text, "Times of %s from %s to %s", status == 2 ? "BATTERY LOW" : "POWER FAILURE",
                  shown(begin).c_str(), shown(end).c_str());
    return text;
}

namespace {

void Polygon(Display* d, Drawable p, GC gc, std::initializer_list<XPoint> points) {
    // XFillPolygon wants a pointer to non-const points, which an initializer list cannot give,
    // hence the copy.
    std::vector<XPoint> v(points);
    XFillPolygon(d, p, gc, v.data(), static_cast<int>(v.size()), Complex, CoordModeOrigin);
}

void Text(Display* d, Drawable p, GC gc, int x, int y, const std::string& text) {
    XDrawString(d, p, gc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void Recount() {
    Analyze_read_data = 0;
    const int code = Analyze_status == 2 ? 1 : 0;
    // Counting from record 0 does not rely on the log being in date order, at the price of reading
    // all of it once per change.
    CountEventsByHour(code, Analyze_begin_date, Analyze_end_date, 0, analyze_counts);
    int largest = 0;
    for (int c : analyze_counts)
        if (c > largest) largest = c;
    Analyze_y_max = AnalyzeScaleTop(largest);
}

}  // namespace

void wmzdrawAnalyze(Widget area, MeterRecord* record, XtPointer) {
    if (!area || !record) return;
    Display* d = XtDisplay(area);
    const int scr = DefaultScreen(d);
    Dimension w = 0, h = 0;
    Pixel background = 0;
    XtVaGetValues(area, XmNwidth, &w, XmNheight, &h, XmNbackground, &background, nullptr);
    // The copy at the end takes w - 6 by h - 6 pixels as unsigned sizes; 7 is the smallest value
    // that keeps them above zero.
    if (w < 7) w = 7;
    if (h < 7) h = 7;
    // The pixmap is made anew for each drawing, as the area may have been resized; without this
    // call every redraw would leave one behind on the server.
    if (record->face != None) XFreePixmap(d, record->face);
    record->face = XCreatePixmap(d, RootWindow(d, scr), w, h, DefaultDepth(d, scr));
    if (!gAnalyzeGC) gAnalyzeGC = XCreateGC(d, RootWindow(d, scr), 0, nullptr);
    // This must come before Recount, which counts between the two dates LogRange sets here.
    if (gAnalyzeFirst) {
        gAnalyzeFirst = false;
        Analyze_y_max = 20;
        for (int& c : analyze_counts) c = 0;
        LogRange(Analyze_begin_date, Analyze_end_date);
    }
    if (Analyze_read_data == 1) Recount();

    const Colormap map = cmap != None ? cmap : DefaultColormap(d, scr);
    GC gc = gAnalyzeGC;
    Pixmap p = record->face;
    // Allocated once per colour map, not every second.
    if (!gColours.known || gColours.map != map) {
        gColours.known = true;
        gColours.map = map;
        gColours.black = GetRGBColor(d, map, 0, 0, 0);
        gColours.green = GetRGBColor(d, map, 0, 0xFFFF, 0);
        gColours.darkGreen = GetRGBColor(d, map, 0, 0x8B8B, 0);
        gColours.lime = GetRGBColor(d, map, 0x3232, 0xCDCD, 0x3232);
        gColours.blue = GetRGBColor(d, map, 0, 0, 0xFFFF);
        gColours.cyan = GetRGBColor(d, map, 0, 0xFFFF, 0xFFFF);
        gColours.red = GetRGBColor(d, map, 0xFFFF, 0, 0);
    }
    const Pixel black = gColours.black, green = gColours.green, darkGreen = gColours.darkGreen;
    const Pixel lime = gColours.lime, blue = gColours.blue, cyan = gColours.cyan, red = gColours.red;

    // A new pixmap has undefined contents, so the whole of it is painted before anything else.
    XSetForeground(d, gc, background);
    XFillRectangle(d, p, gc, 0, 0, w, h);
    XSetForeground(d, gc, black);
    Text(d, p, gc, 10, 20, AnalyzeTitle(Analyze_status, Analyze_begin_date, Analyze_end_date, Shown().nDateFormat));

    XSetForeground(d, gc, green);
    // The picture is a box in depth: its front plane runs from 30 to 460 across and 40 to 240
    // down, and its back plane lies 7 pixels to the right and 5 up. The bars use the same shift.
    Polygon(d, p, gc, {{30, 40}, {30, 240}, {37, 235}, {37, 35}});
    Polygon(d, p, gc, {{468, 235}, {460, 240}, {460, 245}, {468, 240}});
    XSetForeground(d, gc, darkGreen);
    Polygon(d, p, gc, {{26, 40}, {26, 244}, {30, 244}, {30, 40}});
    Polygon(d, p, gc, {{26, 240}, {26, 245}, {461, 245}, {461, 240}});
    XSetForeground(d, gc, lime);
    Polygon(d, p, gc, {{37, 235}, {30, 240}, {460, 240}, {467, 235}});
    Polygon(d, p, gc, {{30, 40}, {37, 35}, {32, 35}, {25, 40}});

    // The outlines come after the filled faces, which would otherwise cover them.
    XSetForeground(d, gc, black);
    const int lines[][4] = {{30, 40, 30, 240},   {37, 35, 37, 235},   {30, 40, 37, 35},
                            {30, 240, 37, 235},  {30, 240, 460, 240}, {37, 235, 467, 235},
                            {460, 240, 467, 235}, {37, 35, 467, 35},  {467, 235, 467, 35}};
    for (const auto& l : lines) XDrawLine(d, p, gc, l[0], l[1], l[2], l[3]);
    // One grid line per ten events. A scale of 30 gives k 3 and step 66, so the back wall has
    // lines at 169 and 103, labelled 10 and 20. The top line belongs to the frame above, so the
    // loop stops before k and only its label follows.
    const int k = Analyze_y_max / 10 > 0 ? Analyze_y_max / 10 : 1;
    const int step = 200 / k;
    char label[16];
    for (int i = 1; i < k; ++i) {
        XDrawLine(d, p, gc, 37, 235 - i * step, 467, 235 - i * step);
        XDrawLine(d, p, gc, 30, 240 - i * step, 37, 235 - i * step);
        std::snprintf(label, sizeof label, "%2d", 10 * i);
        Text(d, p, gc, 5, 240 - i * step, label);
    }
    std::snprintf(label, sizeof label, "%2d", 10 * k);
    Text(d, p, gc, 5, 240 - k * step, label);
    Text(d, p, gc, 5, 240, " 0");
    Text(d, p, gc, 33, 260, " 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23");

    // Hours must be drawn upwards: the side face of hour 0 reaches 45 + 7 = 52, past the start of
    // hour 1 at 49, and the later front face has to cover it.
    for (int hour = 0; hour < CHART_HOURS; ++hour) {
        const int n = analyze_counts[hour];
        if (n <= 0) continue;
        const AnalyzeBar b = AnalyzeBarOf(hour, n, Analyze_y_max);
        const short l = static_cast<short>(b.left), r = static_cast<short>(b.right);
        // Ten events on a scale of 20 give height 100, so the front top is at 140, the back edge
        // at 135, and the number's baseline at 132, just above the bar.
        const short top = static_cast<short>(240 - b.height), back = static_cast<short>(235 - b.height);
        XSetForeground(d, gc, blue);
        Polygon(d, p, gc, {{l, top}, {l, 240}, {r, 240}, {r, top}});
        XSetForeground(d, gc, cyan);
        Polygon(d, p, gc, {{l, top}, {r, top}, {static_cast<short>(r + 7), back}, {static_cast<short>(l + 7), back}});
        XSetForeground(d, gc, red);
        Polygon(d, p, gc, {{r, top}, {r, 240}, {static_cast<short>(r + 7), 235}, {static_cast<short>(r + 7), back}});
        XSetForeground(d, gc, black);
        std::snprintf(label, sizeof label, "%2d", n);
        Text(d, p, gc, b.left + 7, 232 - b.height, label);
    }
    // Before the widget is realized it has no window to copy to; the pixmap is drawn all the same.
    // The copy leaves a margin of 3 pixels on each side.
    if (XtIsRealized(area) && XtWindow(area) != None)
        XCopyArea(d, p, XtWindow(area), gc, 0, 0, w - 6, h - 6, 3, 3);
}

void wmzAnalyze() { wmzdrawAnalyze(Analyze_inlet, &Analyze_inlet_ma, nullptr); }

// Returns both windows to their state before the first opening, so each takes its range from the
// log again. The handles of the server objects are dropped without being freed.
void ResetChartState() {
    chart_event = 1;
    draw_from_date[0] = draw_to_date[0] = '\0';
    gChartFirst = true;
    Analyze_status = 1;
    Analyze_begin_date[0] = Analyze_end_date[0] = '\0';
    Analyze_read_data = 1;
    gAnalyzeFirst = true;
    Analyze_y_max = 20;
    for (int& c : analyze_counts) c = 0;
    // The display these belonged to is gone (tests open a new one).
    gAnalyzeGC = nullptr;
    gColours = AnalyzeColours{};
    Analyze_inlet_ma.face = None;
}

namespace {

void Forget() {
    ZL_FORGET_WIDGETS(ZL_DO_CHART_WIDGETS)
    for (int h = 0; h < CHART_HOURS; ++h) chart_scale_l[h] = chart_scale_v[h] = chart_scale[h] = nullptr;
    // The widget arrays and this label lie outside the macro list and are cleared by hand. Null
    // handles make draw_chart skip its widgets instead of using destroyed ones.
    chart_message = nullptr;
    ResetChartState();
}

const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_DO_CHART_WIDGETS)
    ZL_CALLBACK(show_event_chart_cb),
    ZL_CALLBACK(draw_event_chart_cb),
    ZL_CALLBACK(chart_canvas_create_cb),
    ZL_CALLBACK(draw_date_cb),
    ZL_CALLBACK(popup_Analyze_shell_cb),
    ZL_CALLBACK(Analyze_power_failure_cb),
    ZL_CALLBACK(Analyze_battery_low_cb),
    ZL_CALLBACK(popup_Analyze_date_shell_cb),
    ZL_CALLBACK(Analyze_date_cb),
};

}  // namespace

// Forget travels with the table, because ForgetAllWidgets reaches a window's handles through the
// forget pointer of its list.
const CallbackList do_chart_callbacks = MakeCallbackList("do_chart", kCallbacks, Forget);
