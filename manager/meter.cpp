/*
 * Draws the charge and load bars as coloured runs stacked on a grey face, built in an off-screen
 * pixmap and then copied to the window. The Initial functions hook the Display functions to resize
 * and expose; these turn the current reading into runs and hand them to DrawBar. Both bars share
 * meterGC and one colour cache. The functions at the end give other windows similar pixmap
 * handling, with a GC of their own held in a WindowDrawing.
 */
#include "meter.h"

#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <initializer_list>

#include "color.h"
#include "gauge.h"

namespace {

// X drawing coordinates are signed 16-bit, so sizes stop here.
constexpr int kMaxPixels = 32767;

// Indexes into BarColours::run, carried in MeterRun::color.
enum { kYellow = 0, kGreen = 1, kRed = 2 };

// Pixels of the bar colours, looked up again with each new meterGC (a new
// display) and each change of colour map.
struct BarColours {
    bool known = false;
    Colormap cmap = None;
    unsigned long grey = 0, black = 0, run[3] = {0, 0, 0};
};
BarColours g_colours;

const BarColours& ColoursFor(Display* display, Colormap cmap) {
    // The display is not compared here; DrawBar clears known when it makes a new GC, which forces
    // a fresh lookup.
    if (!g_colours.known || g_colours.cmap != cmap) {
        g_colours.known = true;
        g_colours.cmap = cmap;
        g_colours.grey = GetRGBColor(display, cmap, 0x4040, 0x4040, 0x4040);
        g_colours.black = GetRGBColor(display, cmap, 0, 0, 0);
        g_colours.run[kYellow] = GetRGBColor(display, cmap, 0xFFFF, 0xFFFF, 0);
        g_colours.run[kGreen] = GetRGBColor(display, cmap, 0, 0xFFFF, 0);
        g_colours.run[kRed] = GetRGBColor(display, cmap, 0xFFFF, 0, 0);
    }
    return g_colours;
}

// Keeps the runs within the bar: a reading beyond the top only fills it.
int Fit(MeterRun* runs, int n, int areaHeight) {
    // With an area of 50 and runs of 24 and 56, the first is kept whole and the second is cut to
    // the 26 left.
    int used = 0, kept = 0;
    for (int i = 0; i < n; ++i) {
        int room = areaHeight - used;
        int h = runs[i].height < room ? runs[i].height : room;
        // An empty or negative run ends the list, so a reading of 0 or -1 draws no run.
        if (h <= 0) break;
        runs[kept++] = {runs[i].color, h};
        used += h;
    }
    return kept;
}

void DrawBar(Widget area, MeterRecord* record, const MeterRun* runs, int n) {
    Display* display = XtDisplay(area);
    int scr = DefaultScreen(display);
    Window root = RootWindow(display, scr);
    if (meterGC == nullptr) {
        meterGC = XCreateGC(display, root, 0, nullptr);
        g_colours.known = false;
    }
    Dimension w = 0, h = 0;
    XtVaGetValues(area, XmNwidth, &w, XmNheight, &h, nullptr);
    // X rejects a pixmap with a zero side, so an area without size still gets one pixel.
    int width = w < 1 ? 1 : (w > kMaxPixels ? kMaxPixels : w);
    int height = h < 1 ? 1 : (h > kMaxPixels ? kMaxPixels : h);

    // The gauge colour map comes first, then the widget's own, then the screen's default.
    Colormap cmap = gaugeColormap;
    if (cmap == None) XtVaGetValues(area, XmNcolormap, &cmap, nullptr);
    if (cmap == None) cmap = DefaultColormap(display, scr);
    const BarColours& c = ColoursFor(display, cmap);

    // The face is rebuilt on each draw to follow the area's size, so the old pixmap is freed
    // first.
    if (record->face != None) XFreePixmap(display, record->face);
    record->face = XCreatePixmap(display, root, width, height, DefaultDepth(display, scr));
    XSetLineAttributes(display, meterGC, 0, LineSolid, CapButt, JoinMiter);
    XSetForeground(display, meterGC, c.grey);
    XFillRectangle(display, record->face, meterGC, 0, 0, width, height);

    int bottom = h;  // runs stack up from the area's bottom edge
    for (int i = 0; i < n; ++i) {
        XSetForeground(display, meterGC, c.run[runs[i].color]);
        // For an area 100 high and runs of 24 and 56, the first starts at y 76 and the second at y
        // 20.
        bottom -= runs[i].height;
        XFillRectangle(display, record->face, meterGC, 0, bottom, width, runs[i].height);
    }

    // The frame and scale lines of the 61 by 94 face.
    XSetForeground(display, meterGC, c.black);
    // Drawn after the runs so that the lines stay visible over them.
    for (int y : {0, 1, 2, 91, 92, 93}) XDrawLine(display, record->face, meterGC, 0, y, 60, y);
    for (int x : {0, 1, 2, 58, 59, 60}) XDrawLine(display, record->face, meterGC, x, 0, x, 93);
    for (int y : {9, 19, 28, 37, 46, 55, 64, 73, 82})
        for (int t = 0; t < 3; ++t) XDrawLine(display, record->face, meterGC, 1, y + t, 60, y + t);

    // Before the widget is realized there is no window to copy to.
    if (XtIsRealized(area) && XtWindow(area) != None)
        XCopyArea(display, record->face, XtWindow(area), meterGC, 0, 0, width, height, 0, 0);
}

// The record becomes the callbacks' client data, so it must outlive the widget. Its face must be
// None or a live pixmap on the area's display, since it is freed here.
void InitialMeter(Widget area, MeterRecord* record, const char* const* colors, int32_t* value,
                  XtCallbackProc draw) {
    record->colors = colors;
    record->value = value;
    if (record->face != None) XFreePixmap(XtDisplay(area), record->face);
    record->face = None;
    XtAddCallback(area, XmNresizeCallback, draw, record);
    XtAddCallback(area, XmNexposeCallback, draw, record);
}

}  // namespace

// -1 until a reading is stored, which leaves the bar empty.
int batt_capacity = -1, output_load = -1;

MeterRecord batt_cap_ma = {0, 100, &batt_capacity, nullptr, None};
MeterRecord load_ma = {0, 120, &output_load, nullptr, None};

GC meterGC = nullptr;

// One pixel per percent, the first 24 in yellow. A charge of 100 in an area 94 high gives 24
// yellow and 70 green, the last 6 being cut by Fit.
int ChargeRuns(int q, int areaHeight, MeterRun out[3]) {
    int n = 0;
    if (q <= 24) {
        out[n++] = {kYellow, q};
    } else {
        out[n++] = {kYellow, 24};
        out[n++] = {kGreen, q - 24};
    }
    return Fit(out, n, areaHeight);
}

int LoadRuns(int load, int areaHeight, MeterRun out[3]) {
    // 120 % fills 100 pixels.
    int64_t k64 = static_cast<int64_t>(load) * 100 / 120;
    // Clamped while still 64-bit, so no load can overflow the int.
    int k = k64 > kMaxPixels ? kMaxPixels : (k64 < 0 ? 0 : static_cast<int>(k64));
    int n = 0;
    // Pixel 66 matches 80 % load and pixel 83 matches 100 %. A load of 90 scales to 75, giving 66
    // green and 9 yellow; 110 scales to 91, giving 66 green, 17 yellow and 8 red.
    if (k <= 66) {
        out[n++] = {kGreen, k};
    } else {
        out[n++] = {kGreen, 66};
        if (k <= 83) {
            out[n++] = {kYellow, k - 66};
        } else {
            out[n++] = {kYellow, 17};
            out[n++] = {kRed, k - 83};
        }
    }
    return Fit(out, n, areaHeight);
}

void InitialChargeMeter(Widget area, MeterRecord* record, const char* const* colors, int32_t* value) {
    InitialMeter(area, record, colors, value, DisplayChargeMeter);
}

void InitialLoadMeter(Widget area, MeterRecord* record, const char* const* colors, int32_t* value) {
    InitialMeter(area, record, colors, value, DisplayLoadMeter);
}

// Client must be the bar's MeterRecord; the runs are fitted to the area's present height, so a
// resize recomputes them.
void DisplayChargeMeter(Widget area, XtPointer client, XtPointer) {
    Dimension h = 0;
    XtVaGetValues(area, XmNheight, &h, nullptr);
    MeterRun runs[3];
    int n = ChargeRuns(batt_capacity, h, runs);
    DrawBar(area, static_cast<MeterRecord*>(client), runs, n);
}

void DisplayLoadMeter(Widget area, XtPointer client, XtPointer) {
    Dimension h = 0;
    XtVaGetValues(area, XmNheight, &h, nullptr);
    MeterRun runs[3];
    int n = LoadRuns(output_load, h, runs);
    DrawBar(area, static_cast<MeterRecord*>(client), runs, n);
}

// ---- The backing pixmaps of the other windows ----

bool UseWindowDrawing(WindowDrawing* drawing, Display* d, const std::vector<MeterRecord*>& faces) {
    // False means the GC already belongs to this display and the faces stay valid.
    if (d == drawing->display && drawing->gc) return false;
    drawing->display = d;
    drawing->gc = XCreateGC(d, RootWindow(d, DefaultScreen(d)), 0, nullptr);
    // Old handles belong to the earlier display, so they are forgotten; NewWindowFace would
    // otherwise free them on the wrong one.
    for (MeterRecord* r : faces) r->face = None;
    return true;
}

// Needs the GC from UseWindowDrawing. The size used, raised to least where smaller, goes back
// through w and h; the record keeps ownership of the returned pixmap.
Pixmap NewWindowFace(Widget area, MeterRecord* record, const WindowDrawing& drawing, unsigned long fill,
                     Dimension* w, Dimension* h, Dimension least) {
    Display* d = XtDisplay(area);
    XtVaGetValues(area, XmNwidth, w, XmNheight, h, nullptr);
    if (*w < least) *w = least;
    if (*h < least) *h = least;
    if (record->face != None) XFreePixmap(d, record->face);
    record->face = XCreatePixmap(d, RootWindow(d, DefaultScreen(d)), *w, *h, DefaultDepth(d, DefaultScreen(d)));
    XSetForeground(d, drawing.gc, fill);
    XFillRectangle(d, record->face, drawing.gc, 0, 0, *w, *h);
    return record->face;
}

// With w 100, h 80 and inset 2, the face's top left 96 by 76 pixels land at (2, 2), leaving a
// 2-pixel border untouched.
void ShowWindowFace(Widget area, const MeterRecord& record, const WindowDrawing& drawing, Dimension w,
                    Dimension h, int inset) {
    if (XtIsRealized(area))
        XCopyArea(XtDisplay(area), record.face, XtWindow(area), drawing.gc, 0, 0, w - 2 * inset, h - 2 * inset,
                  inset, inset);
}

// The stored display must still be open, as pixmaps and GC are freed through it. Everything is
// then reset, so a second call frees nothing.
void ReleaseWindowDrawing(WindowDrawing* drawing, const std::vector<MeterRecord*>& faces) {
    if (drawing->display) {
        for (MeterRecord* r : faces)
            if (r->face != None) XFreePixmap(drawing->display, r->face);
        if (drawing->gc) XFreeGC(drawing->display, drawing->gc);
    }
    for (MeterRecord* r : faces) r->face = None;
    *drawing = WindowDrawing{};
}
