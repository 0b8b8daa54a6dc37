/*
 * Draws half-circle gauges with coloured zones, a scale and a needle into Motif drawing areas.
 * ResizeGaugePanel renders the fixed face into a pixmap kept in the GaugeRecord, and
 * ShowGaugeValue copies it to the window and puts the needle on top, so a new reading needs no new
 * face. InitialGauge ties a record to its area and hooks up the callbacks; the nominal-scale
 * routines change the limits and find the area again through g_areas. The gauges share one GC, one
 * font and the size globals, which must be set before DrawScale runs.
 */
#include "gauge.h"

#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "color.h"
#include "errorlog.h"

namespace {

constexpr const char* kTag = "gauge";
constexpr float kPi = 3.14159265358979f;
constexpr int kMaxZones = 3;
// X coordinates and sizes are 16-bit on the wire.
constexpr int kMaxPixels = 32767;

int ClampPixels(int v, int low) {
    if (v < low) return low;
    if (v > kMaxPixels) return kMaxPixels;
    return v;
}

// Drawing areas of the gauges, so that the nominal-scale routines can redraw.
struct AreaOfRecord {
    GaugeRecord* record;
    Widget area;
};
// A null record marks a free row. If no row is free, the area is not remembered and the
// nominal-scale routines do not redraw it; its own callbacks still do.
std::array<AreaOfRecord, 16> g_areas{};

Widget AreaOf(GaugeRecord* record) {
    for (const auto& a : g_areas)
        if (a.record == record) return a.area;
    return nullptr;
}

void RememberArea(GaugeRecord* record, Widget area) {
    // The whole table is searched for the record before a free row is taken. Otherwise a free row
    // ahead of the existing one would give the record two rows, and AreaOf could return the old
    // area.
    for (auto& a : g_areas)
        if (a.record == record) {
            a.area = area;
            return;
        }
    for (auto& a : g_areas)
        if (a.record == nullptr) {
            a = {record, area};
            return;
        }
}

// A destroyed area is no longer drawn by the nominal-scale routines.
void ForgetArea(Widget area, XtPointer, XtPointer) {
    for (auto& a : g_areas)
        if (a.area == area) a = {nullptr, nullptr};
}

void AreaSize(Widget area, int* width, int* height) {
    Dimension w = 0, h = 0;
    XtVaGetValues(area, XmNwidth, &w, XmNheight, &h, nullptr);
    *width = w;
    *height = h;
}

Colormap ColormapOf(Widget area) {
    // The global colormap wins, then the widget's own, then the screen default.
    if (gaugeColormap != None) return gaugeColormap;
    Colormap cm = None;
    XtVaGetValues(area, XmNcolormap, &cm, nullptr);
    if (cm == None) cm = DefaultColormapOfScreen(XtScreen(area));
    return cm;
}

// An unrealized widget has no window to draw to. Its face can still be rendered, since that goes
// to a pixmap.
bool HasWindow(Widget area) { return XtIsRealized(area) && XtWindow(area) != None; }

bool TryRgb(Display* display, Colormap cmap, unsigned r, unsigned g, unsigned b, unsigned long* pixel) {
    XColor c{};
    c.red = static_cast<unsigned short>(r);
    c.green = static_cast<unsigned short>(g);
    c.blue = static_cast<unsigned short>(b);
    c.flags = DoRed | DoGreen | DoBlue;
    // XAllocColor returns 0 when it gets no colour cell; *pixel then stays as it was, and the
    // caller tries another shade.
    if (XAllocColor(display, cmap, &c) == 0) return false;
    *pixel = c.pixel;
    return true;
}

unsigned short Mix(unsigned short colour, unsigned short base, float share) {
    // Share is the weight of the colour, the rest goes to the base: colour 0 over base 65535 with
    // share 0.1 gives 58981.
    float v = share * colour + (1.0f - share) * base;
    if (v < 0) v = 0;
    if (v > 65535.0f) v = 65535.0f;
    return static_cast<unsigned short>(v);
}

// A point at radius r from the centre for angle a (0 = left end, pi = right end).
XPoint PointAt(int cx, int cy, double r, float a) {
    // Window y grows downwards, so subtracting the sine goes up. With centre (100,100) and radius
    // 50, angle 0 gives (50,100) and pi/2 gives (100,50).
    XPoint p;
    p.x = static_cast<short>(static_cast<int>(cx - r * std::cos(a)));
    p.y = static_cast<short>(static_cast<int>(cy - r * std::sin(a)));
    return p;
}

// X takes arc angles in 1/64 degree, so pi becomes 180 * 64 = 11520.
int Angle64(float radians) { return static_cast<int>(radians / kPi * 180.0f * 64.0f); }

void Needle(Display* display, Widget area, GaugeRecord* record, int width, int height) {
    if (record->value == nullptr || gaugeGC == nullptr || !HasWindow(area)) return;
    GaugeGeometry g = GaugeGeometryFor(width, height);
    int m = record->margin;
    // This centre, raised by the margin, must match the one in DrawScale and the hub, or the
    // needle would point beside the ticks.
    int cx = g.x0 + g.half, cy = g.y0 + g.half - m;
    XPoint tip = PointAt(cx, cy, g.half, GetDegree(*record->value, record));
    XSetForeground(display, gaugeGC, BlackPixel(display, DefaultScreen(display)));
    // The GC is shared and may still hold the wide band stroke, so the line width is set anew.
    XSetLineAttributes(display, gaugeGC, 2, LineSolid, CapButt, JoinMiter);
    XDrawLine(display, XtWindow(area), gaugeGC, cx, cy, tip.x, tip.y);
}

void InitVoltGauge(GaugeRecord& rec, int32_t nominal) {
    // An unknown nominal of 0 counts as 110 V, with zones ending at 90, 130 and 300; 220 V gives
    // 200, 240 and 300. The range array must have three entries.
    double n = nominal == 0 ? 110.0 : nominal;
    rec.minimum = 0;
    rec.maximum = 300;
    rec.minorStep = 25;
    rec.majorStep = 75;
    rec.range[0] = static_cast<float>(n - 20);
    rec.range[1] = static_cast<float>(n + 20);
    rec.range[2] = 300;
}

void InitFreqGauge(GaugeRecord& rec, int32_t nominal) {
    // The nominal comes in tenths of a hertz: 500 means 50.0 Hz, with zones ending at 48, 52 and
    // 100. Zero falls back to 60 Hz.
    double f = nominal == 0 ? 60.0 : nominal / 10.0;
    rec.minimum = 0;
    rec.maximum = 100;
    rec.minorStep = 5;
    rec.majorStep = 25;
    rec.range[0] = static_cast<float>(f - 2);
    rec.range[1] = static_cast<float>(f + 2);
    rec.range[2] = 100;
}

// Without a remembered area only the limits change; they are used when a face is next rendered.
void ShowIfKnown(GaugeRecord* record) {
    if (Widget area = AreaOf(record)) ShowGauge(area, record);
}

}  // namespace

// Each entry is the upper end of a zone and pairs by index with the colour arrays below. A zone
// starts where the previous one ends, the first at the minimum: here 0-90 is yellow, 90-130 green
// and 130-300 red.
float in_v_range[3] = {90, 130, 300};
float in_f_range[3] = {50, 70, 100};
float bt_v_range[2] = {20, 32};
float bt_t_range[2] = {70, 100};
float out_v_range[3] = {90, 130, 300};
float out_f_range[3] = {50, 70, 100};

GaugeColorName in_v_colors[3] = {"Yellow", "Green", "Red"};
GaugeColorName in_f_colors[3] = {"Yellow", "Green", "Red"};
GaugeColorName bt_v_colors[2] = {"Yellow", "Green"};
GaugeColorName bt_t_colors[2] = {"Green", "Red"};
GaugeColorName out_v_colors[3] = {"Yellow", "Green", "Red"};
GaugeColorName out_f_colors[3] = {"Yellow", "Green", "Red"};

// Minus one lies below each scale's minimum of 0, so the needle rests at the left end until a
// reading arrives.
float input_v = -1.0f, input_f = -1.0f, batt_v = 0.0f, batt_t = -1.0f, output_v = -1.0f,
      output_f = -1.0f;

// The final None means no face has been rendered yet, which makes the first expose build one.
GaugeRecord in_v_ga = {3, 0, 300, 25, 75, 5, &input_v, in_v_range, in_v_colors, None};
GaugeRecord in_f_ga = {3, 0, 100, 5, 25, 5, &input_f, in_f_range, in_f_colors, None};
GaugeRecord bt_v_ga = {2, 0, 32, 2, 8, 5, &batt_v, bt_v_range, bt_v_colors, None};
GaugeRecord bt_t_ga = {2, 0, 100, 5, 25, 5, &batt_t, bt_t_range, bt_t_colors, None};
GaugeRecord out_v_ga = {3, 0, 300, 25, 75, 5, &output_v, out_v_range, out_v_colors, None};
GaugeRecord out_f_ga = {3, 0, 100, 5, 25, 5, &output_f, out_f_range, out_f_colors, None};

GC gaugeGC = nullptr;
XFontStruct* gaugeFont = nullptr;
int fontHeight = 0;
// These describe the gauge rendered last, not a particular record.
int gaugeSize = 0, halfGaugeSize = 0, curveWidth = 0, scaleLength = 0;

UpsBuffer* lpShownUpsBuffer = nullptr;
Colormap gaugeColormap = None;

// The half circle needs twice as much width as height, so the tighter side sets the size. A
// 200x150 area gives size 200, half 100, band 25, x0 0 and y0 25; a 400x100 area also gives size
// 200, but x0 100 and y0 0.
GaugeGeometry GaugeGeometryFor(int width, int height) {
    width = ClampPixels(width, 0);
    height = ClampPixels(height, 0);
    GaugeGeometry g{};
    g.size = width <= 2 * height ? width : 2 * height;
    g.half = g.size >> 1;
    g.band = g.size >> 3;
    g.hub = static_cast<int>(0.05 * g.size);
    g.tick = static_cast<int>(0.01 * g.size + 0.5);
    g.fontPixels = static_cast<int>(0.05 * g.size);
    g.x0 = g.size < width ? (width - g.size) / 2 : 0;
    g.y0 = (height - g.half) >> 1;
    return g;
}

void InitialGauge(Widget area, GaugeRecord* record, float* range, GaugeColorName* colors,
                  float* value) {
    // The record's address becomes callback data, so the record must outlive the area. Each call
    // adds the callbacks again, so make it once for an area.
    record->range = range;
    record->colors = colors;
    record->value = value;
    if (record->face != None) XFreePixmap(XtDisplay(area), record->face);
    record->face = None;
    RememberArea(record, area);
    XtAddCallback(area, XmNdestroyCallback, ForgetArea, nullptr);
    XtAddCallback(area, XmNresizeCallback, Resize, record);
    XtAddCallback(area, XmNexposeCallback, RedisplayGauge, record);
}

void Resize(Widget area, XtPointer client, XtPointer call) {
    auto* record = static_cast<GaugeRecord*>(client);
    auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
    // Only a real resize rebuilds the face; for another reason the existing one is just shown
    // again.
    if (cbs != nullptr && cbs->reason == XmCR_RESIZE) {
        int w, h;
        AreaSize(area, &w, &h);
        ResizeGaugePanel(XtDisplay(area), area, record, w, h);
    }
    ShowGaugeValue(XtDisplay(area), area, record);
}

void RedisplayGauge(Widget area, XtPointer client, XtPointer call) {
    auto* record = static_cast<GaugeRecord*>(client);
    auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
    // Expose events come in a series, and count tells how many still follow. The whole face is
    // copied at once, so drawing waits for the last.
    if (cbs != nullptr && cbs->event != nullptr && cbs->event->type == Expose &&
        cbs->event->xexpose.count != 0)
        return;
    if (record->face == None) {
        int w, h;
        AreaSize(area, &w, &h);
        ResizeGaugePanel(XtDisplay(area), area, record, w, h);
    }
    // Copies the face to the window before the needle.
    ShowGaugeValue(XtDisplay(area), area, record);
}

void ShowGauge(Widget area, GaugeRecord* record) {
    int w, h;
    AreaSize(area, &w, &h);
    // This leaves the window without a needle, so ShowGaugeValue has to follow.
    ResizeGaugePanel(XtDisplay(area), area, record, w, h);
    ShowGaugeValue(XtDisplay(area), area, record);
}

void ShowGaugeValue(Display* display, Widget area, GaugeRecord* record) {
    int w, h;
    AreaSize(area, &w, &h);
    if (!HasWindow(area)) return;
    // Copying the face also wipes out the needle's previous position.
    if (record->face != None && gaugeGC != nullptr && w > 0 && h > 0)
        XCopyArea(display, record->face, XtWindow(area), gaugeGC, 0, 0, w, h, 0, 0);
    Needle(display, area, record, w, h);
}

void ResizeGaugePanel(Display* display, Widget area, GaugeRecord* record, int width, int height) {
    int scr = DefaultScreen(display);
    Window root = RootWindow(display, scr);
    // Created on the root window so that its depth matches the face pixmap, which uses the default
    // depth; X rejects a GC of another depth.
    if (gaugeGC == nullptr) gaugeGC = XCreateGC(display, root, 0, nullptr);
    width = ClampPixels(width, 0);
    height = ClampPixels(height, 0);

    GaugeGeometry g = GaugeGeometryFor(width, height);
    // Has to come after the GC exists, because loading also selects the font into it, and before
    // the pixmap is made, because fontHeight is part of its height.
    fontHeight = LoadFont(display, g.fontPixels);
    gaugeSize = g.size;
    halfGaugeSize = g.half;
    curveWidth = g.band;
    scaleLength = g.tick;
    const int S = g.size, b = g.band, m = record->margin, x0 = g.x0, y0 = g.y0;

    if (record->face != None) XFreePixmap(display, record->face);
    // A zero-sized pixmap is a protocol error: keep at least one pixel.
    record->face = XCreatePixmap(display, root, ClampPixels(width, 1),
                                 ClampPixels(height + 2 * fontHeight, 1), DefaultDepth(display, scr));
    if (HasWindow(area)) XClearWindow(display, XtWindow(area));
    Pixel background = 0;
    XtVaGetValues(area, XmNbackground, &background, nullptr);
    // A new pixmap has undefined contents, so it is filled completely, including the extra rows
    // for the font.
    XSetForeground(display, gaugeGC, background);
    XFillRectangle(display, record->face, gaugeGC, 0, 0, ClampPixels(width, 1),
                   ClampPixels(height + 2 * fontHeight, 1));

    Colormap cmap = ColormapOf(area);
    int zones = record->zones < 0 ? 0 : (record->zones > kMaxZones ? kMaxZones : record->zones);
    for (int i = 0; i < zones && record->range != nullptr && record->colors != nullptr; ++i) {
        const char* name = record->colors[i];
        unsigned long k = GetNamedColor(display, cmap, name);
        float lower = i == 0 ? static_cast<float>(record->minimum) : record->range[i - 1];
        float upper = record->range[i];
        // X counts angles anticlockwise from the right, the gauge clockwise from the left, so the
        // zone's upper end becomes the arc's start. For 90 to 130 on a 0-300 scale, A is about
        // 4992 and B about 3456, giving start 6528 (102 degrees) and extent 1536 (24 degrees).
        int A = Angle64(GetDegree(upper, record));
        int B = Angle64(GetDegree(lower, record));
        int start = 11520 - A, extent = A - B;
        unsigned long light = GetShadowColor(display, cmap, name, "White", 0);
        unsigned long dark = GetShadowColor(display, cmap, name, "Black", 1);

        // X centres the stroke on the arc, so the box is inset by half the band on each side: size
        // 200, band 25 and margin 5 give 165. Boxes of zero or less are skipped, since X takes the
        // size as unsigned and a negative one would turn huge.
        int bandBox = S - b - 2 * m;
        if (extent != 0 && bandBox > 0) {
            XSetForeground(display, gaugeGC, k);
            XSetLineAttributes(display, gaugeGC, b, LineSolid, CapButt, JoinMiter);
            XDrawArc(display, record->face, gaugeGC, x0 + b / 2 + m, y0 + b / 2 + m, bandBox, bandBox,
                     start, extent);
        }
        XSetLineAttributes(display, gaugeGC, m, LineSolid, CapButt, JoinMiter);
        int outerBox = S - 2 * m;
        if (extent != 0 && outerBox > 0) {
            XSetForeground(display, gaugeGC, light);
            XDrawArc(display, record->face, gaugeGC, x0 + m, y0 + m, outerBox, outerBox, start, extent);
        }
        int innerBox = S - 2 * (b + m);
        // Set outside the condition because the end lines below use the dark colour too. Only the
        // first and last zones have an open end to close.
        XSetForeground(display, gaugeGC, dark);
        if (extent != 0 && innerBox > 0)
            XDrawArc(display, record->face, gaugeGC, x0 + b + m, y0 + b + m, innerBox, innerBox, start,
                     extent);
        int y = y0 + (S - m) / 2;
        if (i == zones - 1) XDrawLine(display, record->face, gaugeGC, x0 + S - m, y, x0 + S - m - b, y);
        if (i == 0) XDrawLine(display, record->face, gaugeGC, x0 + m, y, x0 + m + b, y);
    }

    DrawScale(display, cmap, record, x0, y0);

    int u = g.hub;
    if (u > 0) {
        XSetForeground(display, gaugeGC, BlackPixel(display, scr));
        XFillArc(display, record->face, gaugeGC, x0 + g.half - u / 2, y0 + g.half - u / 2 - m, u, u, 0,
                 360 * 64);
    }
    if (HasWindow(area) && width > 0 && height > 0)
        XCopyArea(display, record->face, XtWindow(area), gaugeGC, 0, 0, width, height, 0, 0);
}

void DrawScale(Display* display, Colormap, GaugeRecord* record, int x0, int y0) {
    if (gaugeGC == nullptr || record->face == None) return;
    const int h = halfGaugeSize, b = curveWidth, m = record->margin, len = scaleLength;
    const int cx = x0 + h, cy = y0 + h - m;
    XSetForeground(display, gaugeGC, BlackPixel(display, DefaultScreen(display)));
    XSetLineAttributes(display, gaugeGC, 2, LineSolid, CapButt, JoinMiter);

    // With 64-bit counters, adding a step near the top of the int range cannot overflow.
    const int64_t lo = record->minimum, hi = record->maximum;
    // A step of 0 would never reach the end of the scale; InitBattVoltGauge can produce one for a
    // very low voltage.
    if (record->minorStep > 0) {
        for (int64_t v = lo; v <= hi; v += record->minorStep) {
            float a = GetDegree(static_cast<float>(v), record);
            // Ticks start at the inner edge of the band and run towards the centre. At size 400
            // with margin 5, minor ticks go from radius 145 to 138 and major ones to 126.
            XPoint p1 = PointAt(cx, cy, h - b - m, a);
            XPoint p2 = PointAt(cx, cy, h - b - 3 * len, a);
            XDrawLine(display, record->face, gaugeGC, p1.x, p1.y, p2.x, p2.y);
        }
    }
    if (record->majorStep > 0) {
        for (int64_t v = lo; v <= hi; v += record->majorStep) {
            float a = GetDegree(static_cast<float>(v), record);
            XPoint p1 = PointAt(cx, cy, h - b - m, a);
            XPoint p2 = PointAt(cx, cy, h - b - 6 * len, a);
            if (gaugeFont != nullptr) {
                char label[24];
                int n = std::snprintf(label, sizeof label, "%d", static_cast<int>(v));
                int t = XTextWidth(gaugeFont, label, n);
                // The label is centred under the tick at the top and pushed inwards at the sides:
                // at the left end it starts half its width right of the tick, at the right end it
                // stops half its width short of it.
                int x = p2.x - t / 2 + static_cast<int>(t * std::cos(a));
                int y = p2.y + fontHeight / 2 + static_cast<int>((fontHeight / 2) * std::sin(a));
                XDrawString(display, record->face, gaugeGC, x, y, label, n);
            }
            XDrawLine(display, record->face, gaugeGC, p1.x, p1.y, p2.x, p2.y);
        }
    }
}

// Despite the name, the result is in radians, from 0 at the minimum to pi at the maximum: 75 on a
// 0-300 scale gives a quarter of pi.
float GetDegree(float value, const GaugeRecord* record) {
    float lo = static_cast<float>(record->minimum), hi = static_cast<float>(record->maximum);
    // An empty scale or an unreadable value shows at the left end.
    if (!(hi > lo) || std::isnan(value) || value < lo) return 0.0f;
    if (value > hi) return kPi;
    return (value - lo) / (hi - lo) * kPi;
}

// Rounds down to the next size in the list, so labels do not outgrow the gauge: 18 selects the 12
// pattern.
const char* GaugeFontPattern(int p) {
    if (p >= 24) return "*x24*";
    if (p >= 20) return "*x20*";
    if (p >= 12) return "*x12*";
    if (p >= 10) return "*x10*";
    if (p >= 8) return "*x8*";
    if (p >= 6) return "*6x*";
    return "fixed";
}

namespace {

// Loads the first font of the listing that loads; its listed height, or -1.
int LoadListed(Display* display, const char* pattern, bool* listed) {
    int count = 0;
    XFontStruct* info = nullptr;
    char** names = XListFontsWithInfo(display, pattern, 10, &count, &info);
    *listed = names != nullptr && count > 0;
    int height = -1;
    for (int i = 0; *listed && i < count; ++i) {
        XFontStruct* font = XLoadQueryFont(display, names[i]);
        if (font == nullptr) continue;
        // The GC gets the new font before the old one is freed.
        if (gaugeGC != nullptr) XSetFont(display, gaugeGC, font->fid);
        if (gaugeFont != nullptr) XFreeFont(display, gaugeFont);
        gaugeFont = font;
        height = info[i].ascent + info[i].descent;
        break;
    }
    // Names and font information are freed together, so the height has to be read from info before
    // this.
    if (names != nullptr) XFreeFontInfo(names, info, count);
    return height;
}

}  // namespace

int LoadFont(Display* display, int pixelSize) {
    const char* pattern = GaugeFontPattern(pixelSize);
    bool listed = false;
    int height = LoadListed(display, pattern, &listed);
    if (height >= 0) return height;
    // Nothing listed, or nothing of the listing loads.
    char text[96];
    std::snprintf(text, sizeof text, "Can not load %s font in gauge", pattern);
    WriteErrorLog(kTag, text);
    // The scale is still worth drawing in the server's plain font.
    if (std::strcmp(pattern, "fixed") != 0) {
        height = LoadListed(display, "fixed", &listed);
        if (height >= 0) return height;
    }
    // With no font at all, the null pointer makes DrawScale leave out the labels, and height 0
    // adds no rows to the face.
    if (gaugeFont != nullptr) XFreeFont(display, gaugeFont);
    gaugeFont = nullptr;
    return 0;
}

unsigned long GetShadowColor(Display* display, Colormap cmap, const char* color, const char* base,
                             int dark) {
    GetNamedColor(display, cmap, color);
    GetNamedColor(display, cmap, base);
    XColor c{}, screenDef{}, b{};
    XLookupColor(display, cmap, color, &c, &screenDef);
    if (XLookupColor(display, cmap, base, &b, &screenDef) == 0) {
        // A base name the server cannot look up is replaced by plain black or white, depending on
        // the shade wanted.
        b.red = b.green = b.blue = dark ? 0 : 0xFFFF;
    }
    unsigned long pixel = 0;
    if (!dark) {
        if (TryRgb(display, cmap, Mix(c.red, b.red, 0.1f), Mix(c.green, b.green, 0.1f),
                   Mix(c.blue, b.blue, 0.1f), &pixel))
            return pixel;
        return WhitePixel(display, DefaultScreen(display));
    }
    struct Try {
        unsigned r, g, b;
    };
    // Dark shades of the known colours are fixed values, tried in order until one can be
    // allocated; black is the last resort.
    static constexpr Try kRed[] = {{0x8B8B, 0, 0}, {0x8207, 0, 0}, {0x8A28, 0, 0}};
    static constexpr Try kGreen[] = {{0, 0x8B8B, 0}, {0, 0x8207, 0}};
    static constexpr Try kYellow[] = {{0x8B8B, 0x8B8B, 0}, {0x8A28, 0x8A28, 0}, {0x8207, 0x8207, 0}};
    const Try* tries = nullptr;
    int n = 0;
    if (std::strcmp(color, "Red") == 0) {
        tries = kRed;
        n = 3;
    } else if (std::strcmp(color, "Green") == 0) {
        tries = kGreen;
        n = 2;
    } else if (std::strcmp(color, "Yellow") == 0) {
        tries = kYellow;
        n = 3;
    }
    for (int i = 0; i < n; ++i)
        if (TryRgb(display, cmap, tries[i].r, tries[i].g, tries[i].b, &pixel)) return pixel;
    // Only a name outside the three known ones is logged and mixed, with 80 percent of the colour
    // kept.
    if (n == 0) {
        WriteErrorLog(kTag, "Unknow Shadow Color.");
        if (TryRgb(display, cmap, Mix(c.red, b.red, 0.8f), Mix(c.green, b.green, 0.8f),
                   Mix(c.blue, b.blue, 0.8f), &pixel))
            return pixel;
    }
    return BlackPixel(display, DefaultScreen(display));
}

void InitInVoltGauge() {
    // Without a shown buffer the nominal is 0, which selects the default scale.
    InitVoltGauge(in_v_ga, lpShownUpsBuffer ? lpShownUpsBuffer->upsConfigInputVoltage : 0);
    ShowIfKnown(&in_v_ga);
}

void InitInFreqGauge() {
    InitFreqGauge(in_f_ga, lpShownUpsBuffer ? lpShownUpsBuffer->upsConfigInputFreq : 0);
    ShowIfKnown(&in_f_ga);
}

void InitOutVoltGauge() {
    InitVoltGauge(out_v_ga, lpShownUpsBuffer ? lpShownUpsBuffer->upsConfigOutputVoltage : 0);
    ShowIfKnown(&out_v_ga);
}

void InitOutFreqGauge() {
    InitFreqGauge(out_f_ga, lpShownUpsBuffer ? lpShownUpsBuffer->upsConfigOutputFreq : 0);
    ShowIfKnown(&out_f_ga);
}

void InitBattVoltGauge() {
    int64_t volt = lpShownUpsBuffer ? lpShownUpsBuffer->vekConfigBattVolt : 0;
    // Nominal 0.1 V units; the scale reaches a third above the nominal voltage.
    int m = static_cast<int>(static_cast<double>(volt * 4 / 3) / 10.0);
    // A nominal of 240 (24.0 V) gives 240 * 4 / 3 / 10 = 32, with major step 8, minor step 2 and
    // zones ending at 16 and 32. Zero or a negative nominal falls back to the same 32.
    if (m <= 0) m = 32;
    bt_v_ga.minimum = 0;
    bt_v_ga.maximum = m;
    bt_v_ga.majorStep = static_cast<int>(m / 4.0);
    bt_v_ga.minorStep = static_cast<int>(bt_v_ga.majorStep / 3.0);
    bt_v_ga.range[0] = static_cast<float>(m / 2);
    bt_v_ga.range[1] = static_cast<float>(m);
    ShowIfKnown(&bt_v_ga);
}
