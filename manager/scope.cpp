/*
 * Plots one logged or live quantity on a fixed grid and keeps the choices that decide what is
 * plotted. In log mode the callbacks only change shared state and set ShowScope to 2; the next
 * wmzScope call then reads the log, builds the point lists, writes the date label and draws. In
 * live mode each wmzScope call draws at once, and the drawing itself takes the new sample. The
 * lists and the axis limits y_max and y_min are shared by both modes, so a mode or class change
 * has to empty or restart them first.
 */
#include "scope.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <X11/Xlib.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "color.h"
#include "kwenview.h"
#include "util.h"

// The list in scope.h also drives the forgetting and the registration at the end, so a new widget
// is added only there.
ZL_DEFINE_WIDGETS(ZL_SCOPE_WIDGETS)

int RealTime = 1, Class = 1, wmzInput = 1, wmzOutput = 1, ZoomOut = 0;
int year = 1970, mon = 1, day = 1, hour = 0;
long timenow = 0;
float y_max = 120.0f, y_min = 100.0f;
int wmz_X1 = 63, wmz_Y1 = 43, wmz_X2 = 519, wmz_Y2 = 253;
// ShowScope 2 asks for a fresh log drawing and 0 means none is due; addTimer counts wmzScope calls
// since the last one.
int ShowScope = 0, addTimer = 0;
ScopePoint ShowData[SHOW_DATA_SIZE];
ScopePoint InputShowData[TRACE_DATA_SIZE], OutputShowData[TRACE_DATA_SIZE];
int ShowDataIndex = 0, InputShowDataIndex = 0, OutputShowDataIndex = 0;
MeterRecord Scope_inlet_ma = {0, 0, nullptr, nullptr, None};

namespace {

// These must match the corners above: 519 - 63 = 456 and 253 - 43 = 210. The grid divides them
// into 12 columns of 38 and 10 rows of 21 pixels.
constexpr int kPlotWidth = 456, kPlotHeight = 210;
// The plot has room for 229 samples at two pixels each. Dropping 50 once the index reaches 301
// leaves 250, so trimming never uncovers a gap at the left.
constexpr int kLiveKeep = 300, kLiveDrop = 50;

WindowDrawing drawing;

// Appends to a point list, never past its capacity (the end entry keeps one
// slot of ShowData free).
void Append(ScopePoint* list, int* count, int capacity, int32_t x, int32_t y) {
    // When the list is full the new point is dropped silently and the earlier ones stay.
    if (*count < capacity) list[(*count)++] = {x, y};
}
void AppendShow(int32_t x, int32_t y) { Append(ShowData, &ShowDataIndex, SHOW_DATA_SIZE - 1, x, y); }

// The value axis never has zero height.
float Span() {
    const float span = y_max - y_min;
    return span > 0.0f ? span : 1.0f;
}
// Maps y_max to the top edge and y_min to the bottom one. With an axis of 200 to 240, 229 gives 11
// * 210 / 40 = 57, so y is 100. Nothing is clamped, so the limits must already enclose the value.
int PlotY(float value) { return static_cast<int>((y_max - value) * kPlotHeight / Span()) + wmz_Y1; }

// The fraction is cut off, not rounded: 21 gives 69.8 and so 69.
int Fahrenheit(int celsius) { return static_cast<int>(celsius * 9.0 / 5.0 + 32.0); }

// The shown day from a day count (calendar steps, not 86400 s).
void ShowDay(long days) {
    CivilFromDays(days, &year, &mon, &day);
    // Noon keeps the result on the same date whether or not daylight saving applies, and tm_isdst
    // -1 lets mktime find that out.
    std::tm noon{};
    noon.tm_year = year - 1900, noon.tm_mon = mon - 1, noon.tm_mday = day, noon.tm_hour = 12;
    noon.tm_isdst = -1;
    timenow = static_cast<long>(std::mktime(&noon));
}
void ShowToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    ShowDay(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
}
// Going through the day count carries over month and year ends, so a step of -1 from the first of
// a month needs no special case.
void MoveDay(int step) { ShowDay(DaysFromCivil(year, mon, day) + step); }

// Requests a log drawing without doing it. The lists are emptied and the refresh count starts
// again.
void Redraw() {
    ShowScope = 2;
    addTimer = 0;
    ShowDataIndex = InputShowDataIndex = OutputShowDataIndex = 0;
}
// The limits start inverted so that the first sample sets both. Live samples begin at index 1;
// slot 0 is not drawn.
void RestartLive() {
    y_max = 0.0f;
    y_min = 999.0f;
    InputShowDataIndex = OutputShowDataIndex = 1;
}

void SetRadio(Widget* group, int count, int chosen) {
    for (int i = 0; i < count; ++i) SetToggle(group[i], i == chosen);
}

// The client data points to an int. Without it the result is -1, which the callers reject as out
// of range.
int ClientIndex(XtPointer client) { return client ? *static_cast<int*>(client) : -1; }

}  // namespace

// ---- Plain parts ----

bool ReadScopeRecord(const char* record, ScopeReading* r) {
    // The buffer is zeroed and longer than the 60 bytes copied, so sscanf always finds an end. The
    // caller's record must have 60 readable bytes.
    char text[96] = {};
    std::memcpy(text, record, 60);
    char alarm[64];
    // Twelve fields reach as far as the temperature; the text after it may be missing. After a
    // failure *r can be partly filled, so the caller must discard it.
    return std::sscanf(text, "%2d/%2d/%4d,%2d:%2d,%3d,%3d,%f,%f,%f,%3d,%3d,%63s", &r->month, &r->day, &r->year,
                       &r->hour, &r->minute, &r->inVolt, &r->outVolt, &r->battVolt, &r->inFreq, &r->outFreq,
                       &r->load, &r->temperature, alarm) >= 12;
}

// One is added or taken off before rounding, which leaves room beyond the extreme values: a top of
// 228 gives 230 but 229 gives 240, and a bottom of 200 gives 190. A bottom of 0 stays 0, because
// the division truncates towards zero.
void WidenScopeRange(float* top, float* bottom) {
    *top = static_cast<float>((static_cast<int>(*top + 1) / 10 + 1) * 10);
    *bottom = static_cast<float>((static_cast<int>(*bottom - 1) / 10) * 10);
}

// Format 3 puts the year first, 2 the day first, and other values the month first. Live mode is
// tested before zoom, so a zoom flag still set does not show in the live label.
std::string ScopeDateText(int realTime, int zoomed, int dateFormat, int y, int m, int d, int h) {
    const bool yearFirst = dateFormat == 3;
    const int a = yearFirst ? y : dateFormat == 2 ? d : m;
    const int b = yearFirst ? m : dateFormat == 2 ? m : d;
    const int c = yearFirst ? d : y;
    char text[64];
    if (realTime == 2)
        std::snprintf(text, sizeof text, yearFirst ? "--%04d/%02d/%02d--RealTime" : "--%02d/%02d/%04d--RealTime", a,
                      b, c);
    else if (zoomed)
        std::snprintf(text, sizeof text, yearFirst ? "%04d/%02d/%02d %02dH ZoomOut" : "%02d/%02d/%04d %02dH ZoomOut",
                      a, b, c, h);
    else
        std::snprintf(text, sizeof text, yearFirst ? "---%04d/%02d/%02d---Normal" : "---%02d/%02d/%04d---Normal", a,
                      b, c);
    return text;
}

int ScopeClickHour(int x) {
    // An hour is 19 pixels wide: x 100 gives 37 * 24 / 456 = 1. The right edge, 519, would give 24
    // and is refused.
    const int h = (x - 63) * 24 / kPlotWidth;
    return h >= 0 && h <= 23 ? h : -1;
}

// Works in two passes because PlotY needs the final axis limits: the first finds the range of the
// records in view, the second turns them into points.
void ScopeBuildLists(const std::vector<ScopeReading>& records, int celsius) {
    ShowDataIndex = InputShowDataIndex = OutputShowDataIndex = 0;
    auto inView = [](const ScopeReading& r) {
        return r.year == year && r.month == mon && r.day == day && (ZoomOut == 0 || r.hour == hour);
    };
    // The values of a class: input and output trace (classes 1, 2) or one.
    auto values = [&](const ScopeReading& r, float* in, float* out) {
        switch (Class) {
        case 1:
            *in = static_cast<float>(r.inVolt), *out = static_cast<float>(r.outVolt);
            break;
        case 2:
            *in = r.inFreq, *out = r.outFreq;
            break;
        case 3:
            *in = *out = r.battVolt;
            break;
        case 4:
            *in = *out = static_cast<float>(r.load);
            break;
        default:
            *in = *out = static_cast<float>(celsius ? r.temperature : Fahrenheit(r.temperature));
            break;
        }
    };
    const bool twoTraces = Class == 1 || Class == 2;
    // An inverted range stands for "no value yet"; if it is still inverted after the pass, nothing
    // was in view or both traces are off.
    y_max = 0.0f;
    y_min = 999.0f;
    for (const ScopeReading& r : records) {
        if (!inView(r)) continue;
        float in, out;
        values(r, &in, &out);
        // A trace that is switched off does not stretch the axis.
        if (!twoTraces || wmzInput == 1) y_max = std::max(y_max, in), y_min = std::min(y_min, in);
        if (twoTraces && wmzOutput == 1) y_max = std::max(y_max, out), y_min = std::min(y_min, out);
    }
    const bool none = y_max < y_min;
    if (!none) WidenScopeRange(&y_max, &y_min);

    // Not a calendar count: 13 months and 32 days are just wide enough to keep dates apart. Only
    // differences from base are used, in minutes.
    const long base = ((static_cast<long>(year) * 13 + mon) * 32 + day) * 1440 + (ZoomOut ? hour * 60 : 0);
    const long period = ZoomOut ? 60 : 1440;
    long previous = 0;
    bool first = true;
    for (const ScopeReading& r : records) {
        if (!inView(r)) continue;
        // When zoomed, base already holds the hour, so only the minute is added.
        const long u = base + (ZoomOut ? 0 : r.hour * 60) + r.minute;
        // A new stroke starts at the first record, after a gap of more than 30 minutes, or when
        // the time runs backwards; exactly 30 minutes is still joined. Without the pen-up a line
        // would be drawn across the gap.
        if (first || u > previous + 30 || u < previous) {
            if (twoTraces) {
                if (wmzInput == 1) {
                    Append(InputShowData, &InputShowDataIndex, TRACE_DATA_SIZE, SCOPE_COLOUR, 1);
                    Append(InputShowData, &InputShowDataIndex, TRACE_DATA_SIZE, SCOPE_PEN_UP, 0);
                }
                if (wmzOutput == 1) {
                    Append(OutputShowData, &OutputShowDataIndex, TRACE_DATA_SIZE, SCOPE_COLOUR, 2);
                    Append(OutputShowData, &OutputShowDataIndex, TRACE_DATA_SIZE, SCOPE_PEN_UP, 0);
                }
            } else {
                AppendShow(SCOPE_COLOUR, 4);
                AppendShow(SCOPE_PEN_UP, 0);
            }
        }
        first = false;
        previous = u;
        float in, out;
        values(r, &in, &out);
        // In the day view 13:30 is 810 minutes, and 810 * 456 / 1440 = 256 puts it at x 319. In
        // the hour view minute 30 lands at 228 + 63 = 291.
        const int32_t x = static_cast<int32_t>((u - base) * kPlotWidth / period + wmz_X1);
        if (twoTraces) {
            // A disabled trace still gets an entry, marked SCOPE_END. The copy below has to leave
            // these out, since the drawing loop stops at the first such mark.
            Append(InputShowData, &InputShowDataIndex, TRACE_DATA_SIZE, wmzInput == 1 ? x : SCOPE_END, PlotY(in));
            Append(OutputShowData, &OutputShowDataIndex, TRACE_DATA_SIZE, wmzOutput == 1 ? x : SCOPE_END,
                   PlotY(out));
        } else {
            AppendShow(x, PlotY(in));
        }
    }
    if (twoTraces) {
        // The input trace goes first. The output trace opens with its own colour and a pen-up, so
        // the two are not joined; if ShowData fills up, it is the output trace that loses points.
        for (int i = 0; i < InputShowDataIndex; ++i)
            if (InputShowData[i].x != SCOPE_END) AppendShow(InputShowData[i].x, InputShowData[i].y);
        for (int i = 0; i < OutputShowDataIndex; ++i)
            if (OutputShowData[i].x != SCOPE_END) AppendShow(OutputShowData[i].x, OutputShowData[i].y);
    }
    ShowData[ShowDataIndex] = {SCOPE_END, 0};
    // With nothing to show, the axis gets a plain 100 to 120 instead of the inverted search
    // values.
    if (none) y_max = 120.0f, y_min = 100.0f;
}

// ---- Reading, the label and the drawing ----

void ScopeReadData() {
    ShowDataIndex = InputShowDataIndex = OutputShowDataIndex = 0;
    const int n = GetDataLogRecords();
    if (n <= 0) {
        // The end mark at the front keeps the points of an earlier drawing from being shown again.
        ShowData[0] = {SCOPE_END, 0};
        return;
    }
    // Each record is read once; both passes work on the copy.
    std::vector<ScopeReading> records;
    records.reserve(static_cast<std::size_t>(n));
    char buffer[DATA_LOG_RECORD + 4];
    for (int i = 0; i < n; ++i) {
        // Cleared for each record, so that bytes of the previous one cannot be read as part of
        // this one.
        std::memset(buffer, 0, sizeof buffer);
        // A record that cannot be fetched or parsed is skipped and the rest are still shown.
        if (GetDataLogData(buffer, i) <= 0) continue;
        ScopeReading r{};
        if (ReadScopeRecord(buffer, &r)) records.push_back(r);
    }
    ScopeBuildLists(records, lpUpsBuffer ? lpUpsBuffer->nTempCelsius : 1);
}

void DisplayDate() {
    const int format = lpUpsBuffer ? lpUpsBuffer->nDateFormat : 1;
    SetLabelText(Scope_date_label, ScopeDateText(RealTime, ZoomOut, format, year, mon, day, hour).c_str());
}

namespace {

// Has to run before Colour, Text or any use of drawing.gc, which all take their display and
// context from drawing.
void UseDisplay(Display* d) { UseWindowDrawing(&drawing, d, {&Scope_inlet_ma}); }

unsigned long Colour(unsigned long r, unsigned long g, unsigned long b) {
    return GetRGBColor(drawing.display, cmap, r, g, b);
}

void Text(Drawable to, int x, int y, const char* text) {
    XDrawString(drawing.display, to, drawing.gc, x, y, text, static_cast<int>(std::strlen(text)));
}

// One live sample of the class, in the colour its trace is drawn in.
int LiveSample(const UpsBuffer& r, unsigned long* colour) {
    const unsigned long red = Colour(65535, 0, 0), green = Colour(0, 35723, 0);
    // Live mode follows a single trace: the input when it is switched on, otherwise the output,
    // whatever wmzOutput says. Classes 3 to 5 leave *colour alone, so the caller's preset stands.
    // The divisions by ten drop the fraction: 599 becomes 59.
    switch (Class) {
    case 1:
        *colour = wmzInput == 1 ? red : green;
        return wmzInput == 1 ? r.upsInputVoltage[0] : r.upsOutputVoltage[0];
    case 2:
        *colour = wmzInput == 1 ? red : green;
        return (wmzInput == 1 ? r.upsInputFrequency[0] : r.upsOutputFrequency) / 10;
    case 3:
        return r.upsBatteryVoltage / 10;
    case 4:
        return r.upsOutputPercentLoad[0];
    default:
        return r.nTempCelsius == 0 ? Fahrenheit(r.upsBatteryTemperature) : r.upsBatteryTemperature;
    }
}

}  // namespace

// Paints a whole new face off screen and then shows it. In live mode each call also adds a sample
// and may widen the axis, so an extra call changes the data and not just the picture.
void wmzdrawScope(Widget area, MeterRecord* record) {
    if (!area) return;
    Display* d = XtDisplay(area);
    UseDisplay(d);
    Dimension w = 0, h = 0;
    Pixel background = 0;
    XtVaGetValues(area, XmNbackground, &background, nullptr);
    const Pixmap face = NewWindowFace(area, record, drawing, background, &w, &h, 7);
    GC gc = drawing.gc;
    XSetForeground(d, gc, Colour(65535, 65535, 65535));
    // The frame is three pixels wide on each side, which leaves the plot at 63 to 519 and 43 to
    // 253. Dark lines at the top and left and light ones at the bottom and right make it look
    // sunken.
    XFillRectangle(d, face, gc, 60, 40, 462, 216);
    XSetForeground(d, gc, Colour(26214, 26214, 26214));
    for (int k = 0; k < 3; ++k) {
        XDrawLine(d, face, gc, 60 + k, 40, 60 + k, 256);
        XDrawLine(d, face, gc, 60, 40 + k, 522, 40 + k);
    }
    XSetForeground(d, gc, Colour(49087, 49087, 49087));
    for (int k = 0; k < 3; ++k) {
        XDrawLine(d, face, gc, 60 + k, 256 - k, 522, 256 - k);
        XDrawLine(d, face, gc, 522 - k, 40 + k, 522 - k, 256);
    }
    XSetForeground(d, gc, Colour(35723, 35723, 0));
    for (int i = 0; i <= 12; ++i) XDrawLine(d, face, gc, 63 + 38 * i, 43, 63 + 38 * i, 253);
    for (int i = 0; i <= 10; ++i) XDrawLine(d, face, gc, 63, 43 + 21 * i, 519, 43 + 21 * i);
    const unsigned long black = Colour(0, 0, 0);
    XSetForeground(d, gc, black);
    char label[16];
    if (RealTime == 1)
        for (int i = 0; i <= 12; ++i) {
            // A column is five minutes when zoomed and two hours otherwise, so the labels end at
            // 60 or 24.
            std::snprintf(label, sizeof label, "%02d", ZoomOut ? i * 5 : i * 2);
            Text(face, 63 + 38 * i - 4, 273, label);
        }
    Text(face, (w - 140) / 2, 20, "  KWEN-ZOLT+ Scope   ");

    if (RealTime == 1) {
        // The point lists: colour codes, pen-ups and joined points.
        bool penUp = true;
        int px = 0, py = 0;
        for (int i = 0; i < SHOW_DATA_SIZE && ShowData[i].x != SCOPE_END; ++i) {
            const ScopePoint& p = ShowData[i];
            if (p.x == SCOPE_COLOUR) {
                static const unsigned long kCodes[][3] = {
                    {65535, 0, 0}, {0, 35723, 0}, {0, 0, 0}, {0, 0, 65535}};
                // Colour codes count from one; one outside 1 to 4 leaves the current colour in
                // place.
                if (p.y >= 1 && p.y <= 4)
                    XSetForeground(d, gc, Colour(kCodes[p.y - 1][0], kCodes[p.y - 1][1], kCodes[p.y - 1][2]));
                continue;
            }
            if (p.x == SCOPE_PEN_UP) {
                penUp = true;
                continue;
            }
            // The first point after a pen-up only sets the position, so a lone record between two
            // gaps draws nothing.
            if (!penUp) XDrawLine(d, face, gc, px, py, p.x, p.y);
            penUp = false;
            px = p.x, py = p.y;
        }
    } else if (lpUpsBuffer) {
        unsigned long colour = Colour(0, 0, 65535);
        const int sample = LiveSample(*lpUpsBuffer, &colour);
        XSetForeground(d, gc, colour);
        // A reset or Redraw leaves the index at 0, but live samples must start at 1.
        if (InputShowDataIndex < 1) InputShowDataIndex = 1;
        // The x member holds the raw value here, not a coordinate, so the whole history can be
        // rescaled whenever the axis changes.
        if (InputShowDataIndex < TRACE_DATA_SIZE) InputShowData[InputShowDataIndex++] = {sample, 0};
        const float s = static_cast<float>(sample);
        // The live axis only widens until RestartLive. A first sample of 229 sets both limits; the
        // top becomes 230, the bottom goes to 228 and then down to 220, so the sample never lies
        // on the edge.
        if (s > y_max) y_max = s;
        if (s < y_min) y_min = s;
        if (y_max == s) y_max += 1.0f;
        if (static_cast<int>(y_max) % 10 != 0) y_max = static_cast<float>((static_cast<int>(y_max) / 10 + 1) * 10);
        if (y_min == s) y_min -= 1.0f;
        y_min = static_cast<float>(static_cast<int>(y_min) / 10 * 10);
        std::vector<XPoint> polygon;
        const int count = InputShowDataIndex;
        // The newest sample sits at the right edge and each older one two pixels further left.
        for (int i = count - 1, k = 0; i >= 1; --i, ++k) {
            int x = 519 - 2 * k;
            int y = PlotY(static_cast<float>(InputShowData[i].x));
            // Samples too old to fit collapse onto the top left corner. They only retrace the left
            // edge and add no area to the polygon.
            if (x < 63) x = 63, y = 43;
            polygon.push_back({static_cast<short>(x), static_cast<short>(y)});
        }
        std::reverse(polygon.begin(), polygon.end());
        if (!polygon.empty()) {
            // Both ends are taken down to the base line, so the fill covers the area under the
            // curve. This needs the points in left-to-right order, hence the reversal.
            polygon.insert(polygon.begin(), XPoint{polygon.front().x, 253});
            polygon.push_back({519, 253});
            XFillPolygon(d, face, gc, polygon.data(), static_cast<int>(polygon.size()), Complex, CoordModeOrigin);
        }
    }
    // The value labels come after the plot because the live branch may just have moved the limits.
    XSetForeground(d, gc, black);
    for (int i = 0; i <= 10; ++i) {
        std::snprintf(label, sizeof label, "%03d", static_cast<int>(y_max - (y_max - y_min) / 10 * i));
        Text(face, 33, 43 + 21 * i + 4, label);
    }
    ShowWindowFace(area, *record, drawing, w, h, 3);
    if (RealTime == 2 && InputShowDataIndex > kLiveKeep) {
        // The ranges overlap, so memmove is needed. At index 301 it moves 250 samples down to slot
        // 1.
        std::memmove(&InputShowData[1], &InputShowData[1 + kLiveDrop],
                     static_cast<std::size_t>(InputShowDataIndex - 1 - kLiveDrop) * sizeof(ScopePoint));
        InputShowDataIndex -= kLiveDrop;
    }
}

void wmzScope() {
    if (RealTime == 1) {
        // Even without a request the log is read again on the 61st call, which brings in newly
        // logged records.
        if (++addTimer > 60) ShowScope = 2, addTimer = 0;
        if (ShowScope == 2) {
            ScopeReadData();
            DisplayDate();
            wmzdrawScope(Scope_inlet, &Scope_inlet_ma);
            ShowScope = 0;
        }
    } else {
        wmzdrawScope(Scope_inlet, &Scope_inlet_ma);
        // Sends the drawing to the server at once instead of leaving it in the output buffer.
        if (Scope_inlet) XFlush(XtDisplay(Scope_inlet));
    }
}

// ---- Callbacks ----

void Scope_default_cb(Widget, XtPointer, XtPointer) {
    ZoomOut = 0;
    RealTime = 1;
    Class = 1;
    wmzInput = wmzOutput = 1;
    Redraw();
    ShowToday();
    hour = 0;
    SetToggle(Scope_input, true);
    SetToggle(Scope_output, true);
    SetRadio(Scope_class, 5, 0);
    SetRadio(Scope_realtime, 2, 0);
}

void popup_Scope_shell_cb(Widget w, XtPointer client, XtPointer call) {
    // Each opening starts from the defaults, today's voltage log, and not from the last choice.
    Scope_default_cb(w, nullptr, call);
    TimerCanRun = 3;
    Scope_create = 1;
    if (client) XtManageChild(static_cast<Widget>(client));
}

void switch_Scope_realtime(Widget, XtPointer client, XtPointer call) {
    auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
    if (cbs && !cbs->set) return;  // the toggle being cleared by its group
    const int index = ClientIndex(client);
    if (index < 0 || index > 1) return;
    RealTime = index + 1;
    SetRadio(Scope_realtime, 2, index);
    if (RealTime == 1) {
        Redraw();
    } else {
        // Live samples belong to today, so a day chosen in the log is given up. The label is
        // written here because wmzScope does not update it in live mode.
        ShowToday();
        RestartLive();
        DisplayDate();
    }
}

void switch_Scope_class(Widget, XtPointer client, XtPointer call) {
    auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
    if (cbs && !cbs->set) return;
    const int index = ClientIndex(client);
    if (index < 0 || index > 4) return;
    Class = index + 1;
    SetRadio(Scope_class, 5, index);
    // The samples kept so far belong to another quantity and scale, so live mode has to start
    // over.
    if (RealTime == 1)
        Redraw();
    else
        RestartLive();
}

void switch_Scope_input(Widget widget, XtPointer, XtPointer) {
    wmzInput = ToggleSet(widget) ? 1 : 0;
    // In live mode this toggle decides which of the two values is sampled, so the history restarts
    // for classes 1 and 2. The other classes do not depend on it.
    if (RealTime == 1)
        Redraw();
    else if (Class == 1 || Class == 2)
        RestartLive();
}

void switch_Scope_output(Widget widget, XtPointer, XtPointer) {
    wmzOutput = ToggleSet(widget) ? 1 : 0;
    // LiveSample does not look at wmzOutput, so a live trace runs on and the choice shows in the
    // next log drawing.
    if (RealTime == 1) Redraw();
}

void Scope_left_cb(Widget, XtPointer, XtPointer) {
    if (RealTime != 1) return;
    // When zoomed the step is one hour, and from hour 0 it goes to 23 of the day before; otherwise
    // it is a whole day.
    if (ZoomOut) {
        if (hour > 0)
            --hour;
        else
            hour = 23, MoveDay(-1);
    } else {
        MoveDay(-1);
    }
    Redraw();
}

void Scope_right_cb(Widget, XtPointer, XtPointer) {
    if (RealTime != 1) return;
    if (ZoomOut) {
        if (hour <= 22)
            ++hour;
        else
            hour = 0, MoveDay(1);
    } else {
        MoveDay(1);
    }
    Redraw();
}

void Scope_inlet_input_callback(Widget, XtPointer, XtPointer call) {
    if (RealTime != 1) return;
    auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
    // A press chooses the hour; the release that follows it is not a second click.
    if (!cbs || !cbs->event || cbs->event->type != ButtonPress) return;
    const int h = ScopeClickHour(cbs->event->xbutton.x);
    if (h < 0) {
        hour = 0;
        return;
    }
    hour = h;
    // The same click zooms in and out. On the way out the hour just set has no effect, because the
    // day view ignores it.
    ZoomOut = !ZoomOut;
    ShowScope = 2;
}

void ResetScopeWindow() {
    RealTime = 1, Class = 1, wmzInput = wmzOutput = 1, ZoomOut = 0;
    y_max = 120.0f, y_min = 100.0f;
    ShowScope = addTimer = 0;
    ShowDataIndex = InputShowDataIndex = OutputShowDataIndex = 0;
    // This forgets the handles without freeing them, so a drawing still in use has to go through
    // ReleaseScopeDrawing, which releases first and resets afterwards. The shown day is left
    // alone; the next opening sets it.
    drawing = WindowDrawing{};
    Scope_inlet_ma.face = None;
}

void ReleaseScopeDrawing() {
    ReleaseWindowDrawing(&drawing, {&Scope_inlet_ma});
    ResetScopeWindow();
}

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_SCOPE_WIDGETS) }
// ZL_REGISTER_WIDGETS brings its own commas, so none follows it.
const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_SCOPE_WIDGETS)
    ZL_CALLBACK(popup_Scope_shell_cb),
    ZL_CALLBACK(Scope_default_cb),
    ZL_CALLBACK(switch_Scope_realtime),
    ZL_CALLBACK(switch_Scope_class),
    ZL_CALLBACK(switch_Scope_input),
    ZL_CALLBACK(switch_Scope_output),
    ZL_CALLBACK(Scope_left_cb),
    ZL_CALLBACK(Scope_right_cb),
    ZL_CALLBACK(Scope_inlet_input_callback),
};
}  // namespace

const CallbackList scope_callbacks = MakeCallbackList("scope", kCallbacks, Forget, ReleaseScopeDrawing);
