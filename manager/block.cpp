/*
 * Draws a block diagram of the UPS with moving arrows and keeps the labels, two voltage bars and
 * status texts around it in step with the record at lpUpsBuffer. Block_timer is the refresh: it
 * picks a mode from the record, rewrites the labels whose value differs from a cached copy, then
 * redraws the bars and the diagram. The diagram comes from tables of boxes, channels and arrows,
 * painted in layers into a pixmap. Painting shares one drawing state and palette, which UseDisplay
 * has to prepare first. ReleaseBlockDrawing gives that state up and clears the caches, so a later
 * refresh starts afresh.
 */
#include "block.h"

#include <cstdio>
#include <cstring>
#include <X11/Xutil.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "color.h"
#include "kwenview.h"
#include "util.h"

// The same widget list is expanded here, in Forget and in kCallbacks, so a widget added to the
// list is defined, forgotten and registered together.
ZL_DEFINE_WIDGETS(ZL_BLOCK_WIDGETS)

MeterRecord Block_inlet_ma = {0, 0, nullptr, nullptr, None};
MeterRecord Block_input_form_ma = {0, 150, nullptr, nullptr, None};
MeterRecord Block_output_form_ma = {0, 150, nullptr, nullptr, None};
// Numbers last written to the labels, -1 before the first refresh. The input number also serves as
// the previous reading for BlockMode, where 0 has a meaning that -1 must not trigger.
int wmz_Block_input_num = -1, wmz_Block_output_num = -1, wmz_Block_outputload_num = -1;
int wmzdraw_count = 0;

namespace {

// Caches of the refresh: -1 and empty at start, never reset while running.
int shownRemaining = -1, shownOnBattery = -1, shownCountdown = -1, shownTest = -1;
int shownComm = -1, shownSource = -1;
// This start value could also be a real alarm word, so alarmsShown, not the value, is what forces
// the first status update.
uint32_t shownAlarms = 0xFFFFFFFFu;
bool alarmsShown = false;
char shownIdent[5][64];

// ---- Colours and the drawing state of the display in use ----

struct Palette {
    unsigned long red, black, blue, cyan, yellow, green, darkGrey, lightGrey;
};
WindowDrawing drawing;
// Pixel values belong to one display and colormap; they are 0 until UseDisplay has filled them, so
// ShowColoured and wmzdraw_arrow depend on an earlier call.
Palette palette{};

// A further record drawn with this state must be added here, or neither the release nor the reset
// will reach its face.
const std::vector<MeterRecord*> kFaces = {&Block_inlet_ma, &Block_input_form_ma, &Block_output_form_ma};

// Cheap to call before each drawing: the eight colours are looked up again only when
// UseWindowDrawing returns true, otherwise the palette stays as it is.
void UseDisplay(Display* d) {
    if (!UseWindowDrawing(&drawing, d, kFaces)) return;
    palette.red = GetRGBColor(d, cmap, 0xFFFF, 0, 0);
    palette.black = GetRGBColor(d, cmap, 0, 0, 0);
    palette.blue = GetRGBColor(d, cmap, 0, 0, 0xFFFF);
    palette.cyan = GetRGBColor(d, cmap, 0, 0xFFFF, 0xFFFF);
    palette.yellow = GetRGBColor(d, cmap, 0xFFFF, 0xFFFF, 0);
    palette.green = GetRGBColor(d, cmap, 0, 0xFFFF, 0);
    palette.darkGrey = GetRGBColor(d, cmap, 0x4040, 0x4040, 0x4040);
    palette.lightGrey = GetRGBColor(d, cmap, 0xF2F2, 0xF2F2, 0xF2F2);
}

// ---- The picture, as data ----

struct Box {
    short x0, y0, x1, y1;
};
// Corners are inclusive pixels of the 600 by 300 picture. The channels and arrows below use the
// same coordinates, so moving a box means moving what touches it.
const Box kBoxes[9] = {
    {1, 55, 64, 108},    {167, 58, 230, 111}, {263, 18, 326, 71},   {263, 104, 326, 157}, {263, 220, 326, 273},
    {359, 58, 422, 111}, {359, 154, 422, 207}, {167, 154, 230, 207}, {525, 58, 588, 111},
};

// Channel interiors, 10 pixels across, from wall to wall (so filling them
// opens the walls they cross).
enum Path { MAINS, DIRECT, TOP, MIDDLE, CHARGING, BATTERY, OUTPUT, PATHS };
struct Segment {
    Path path;
    XRectangle r;
};
// Pieces of one path overlap at the bends so that no wall is left between them: the first TOP
// piece covers x 229 to 249, the second x 240 to 249, and both cover y 66 to 75 there.
const Segment kChannels[] = {
    {MAINS, {63, 80, 108, 10}},   {DIRECT, {229, 80, 134, 10}},
    {TOP, {229, 66, 21, 10}},     {TOP, {240, 39, 10, 37}},     {TOP, {240, 39, 26, 10}},
    {TOP, {325, 39, 23, 10}},     {TOP, {338, 39, 10, 37}},     {TOP, {338, 66, 25, 10}},
    {MIDDLE, {229, 94, 21, 10}},  {MIDDLE, {240, 94, 10, 40}},  {MIDDLE, {240, 124, 26, 10}},
    {MIDDLE, {325, 124, 23, 10}}, {MIDDLE, {338, 94, 10, 40}},  {MIDDLE, {338, 94, 25, 10}},
    {CHARGING, {194, 110, 10, 45}}, {CHARGING, {229, 175, 56, 10}}, {CHARGING, {275, 175, 10, 47}},
    {BATTERY, {305, 175, 10, 47}}, {BATTERY, {305, 175, 56, 10}}, {BATTERY, {385, 110, 10, 45}},
    {OUTPUT, {421, 80, 108, 10}},
};
// The mains feed and the output leave their edges open between the boxes.
const XRectangle kEdgeGaps[] = {{86, 70, 60, 30}, {444, 70, 59, 30}};

// Which paths each mode lights.
const bool kLit[5][PATHS] = {
    // MAINS DIRECT TOP MIDDLE CHARGING BATTERY OUTPUT
    {false, false, false, false, false, false, false},
    {true, false, true, false, true, false, true},
    {true, true, false, false, true, false, true},
    {true, false, false, true, true, false, true},
    {false, false, false, false, false, true, true},
};

// Arrow anchors: a direction, the fixed coordinate and the positions along it.
struct ArrowRun {
    char direction;  // 'r' right, 'd' down, 'u' up
    // The y of a run going right, the x of a run going down or up.
    short fixed;
    // Must equal the number of positions listed, at most 10; a larger count would draw arrows at
    // the zeros that fill the rest of the array.
    short count;
    short at[10];
};
// Used by modes 1 to 3, each of which adds its own run table; mode 4 uses kBatteryArrows alone.
// Neighbouring arrows in a stretch stand 15 pixels apart, which the step in wmzdraw relies on.
const ArrowRun kMainsArrows[] = {
    {'r', 84, 6, {50, 65, 80, 133, 148, 163}}, {'d', 198, 4, {99, 114, 129, 144}},
    {'r', 180, 4, {215, 230, 245, 260}},       {'d', 279, 3, {179, 194, 209}},
    {'r', 84, 6, {410, 425, 440, 491, 506, 521}},
};
const ArrowRun kReducerArrows[] = {
    {'r', 71, 2, {214, 229}}, {'u', 245, 2, {75, 60}}, {'r', 43, 2, {245, 260}},
    {'r', 44, 2, {311, 326}}, {'d', 342, 2, {42, 57}}, {'r', 71, 2, {341, 356}},
};
const ArrowRun kDirectArrows[] = {
    {'r', 84, 10, {218, 233, 248, 263, 278, 293, 308, 323, 338, 353}},
};
const ArrowRun kBoosterArrows[] = {
    {'r', 99, 1, {228}}, {'d', 245, 2, {97, 112}}, {'r', 129, 4, {244, 259, 311, 326}},
    {'u', 343, 2, {132, 117}}, {'r', 99, 2, {342, 357}},
};
const ArrowRun kBatteryArrows[] = {
    {'r', 84, 6, {410, 425, 440, 491, 506, 521}}, {'u', 309, 3, {229, 214, 199}},
    {'r', 180, 4, {310, 325, 340, 355}},          {'u', 390, 4, {119, 134, 149, 164}},
};

// N is deduced from the table, so a run added to a table is drawn without any count to update.
template <std::size_t N>
void DrawArrows(Display* d, Drawable to, GC gc, const ArrowRun (&runs)[N], int offset) {
    for (const ArrowRun& run : runs)
        for (int i = 0; i < run.count; ++i) {
            if (run.direction == 'r') wmzdraw_arrow_right(d, to, gc, run.at[i], run.fixed, offset);
            if (run.direction == 'd') wmzdraw_arrow_down(d, to, gc, run.fixed, run.at[i], offset);
            if (run.direction == 'u') wmzdraw_arrow_up(d, to, gc, run.fixed, run.at[i], offset);
        }
}

void Line(Display* d, Drawable to, int x0, int y0, int x1, int y1) { XDrawLine(d, to, drawing.gc, x0, y0, x1, y1); }

// A bevel two pixels thick, dark above and left, light below and right, which makes the box look
// sunken. The light lines start one pixel in, leaving the top right and bottom left corners dark.
void DrawBox(Display* d, Drawable to, const Box& b) {
    XSetForeground(d, drawing.gc, palette.darkGrey);
    Line(d, to, b.x0, b.y0, b.x1, b.y0);
    Line(d, to, b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y0 + 1);
    Line(d, to, b.x0, b.y0, b.x0, b.y1);
    Line(d, to, b.x0 + 1, b.y0 + 1, b.x0 + 1, b.y1 - 1);
    XSetForeground(d, drawing.gc, palette.lightGrey);
    Line(d, to, b.x0 + 1, b.y1, b.x1, b.y1);
    Line(d, to, b.x0 + 2, b.y1 - 1, b.x1 - 1, b.y1 - 1);
    Line(d, to, b.x1, b.y0 + 1, b.x1, b.y1);
    Line(d, to, b.x1 - 1, b.y0 + 2, b.x1 - 1, b.y1 - 1);
}

// Two dark lines on the upper or left side of a channel, two light ones on
// the lower or right side; never across another channel's interior, so the
// joints stay open.
void DrawEdges(Display* d, Drawable to) {
    // Becomes the area where edge lines may appear: the whole picture minus the channel interiors
    // and the gaps. Clipping to it lets each channel draw its full edges without working out where
    // others join it.
    Region open = XCreateRegion();
    XRectangle all = {0, 0, 600, 300};
    XUnionRectWithRegion(&all, open, open);
    Region closed = XCreateRegion();
    for (const Segment& s : kChannels) {
        // A copy, because XUnionRectWithRegion takes a pointer to a rectangle that is not const.
        XRectangle r = s.r;
        XUnionRectWithRegion(&r, closed, closed);
    }
    for (XRectangle gap : kEdgeGaps) XUnionRectWithRegion(&gap, closed, closed);
    XSubtractRegion(open, closed, open);
    XSetRegion(d, drawing.gc, open);
    for (const Segment& s : kChannels) {
        const XRectangle& r = s.r;
        const bool across = r.width > r.height;
        XSetForeground(d, drawing.gc, palette.darkGrey);
        // Starts at 1 because r.x and r.y already belong to the interior; the light side starts at
        // 0 because r.y + r.height is the first pixel beyond it.
        for (int k = 1; k <= 2; ++k) {
            if (across)
                Line(d, to, r.x, r.y - k, r.x + r.width - 1, r.y - k);
            else
                Line(d, to, r.x - k, r.y, r.x - k, r.y + r.height - 1);
        }
        XSetForeground(d, drawing.gc, palette.lightGrey);
        for (int k = 0; k < 2; ++k) {
            if (across)
                Line(d, to, r.x, r.y + r.height + k, r.x + r.width - 1, r.y + r.height + k);
            else
                Line(d, to, r.x + r.width + k, r.y, r.x + r.width + k, r.y + r.height - 1);
        }
    }
    // The GC is shared, and the arrows drawn next lie inside the channels, which this clip
    // excludes; left in place, it would hide them.
    XSetClipMask(d, drawing.gc, None);
    XDestroyRegion(open);
    XDestroyRegion(closed);
}

void ShowText(Widget label, const char* text) { SetLabelText(label, text); }

void ShowColoured(Widget label, const char* text, bool red) {
    ShowText(label, text);
    SetForeground(label, red ? palette.red : palette.black);
}

// The length is bounded by the field size, so a field filled to its last byte without a terminator
// is not read past its end.
bool Empty(const char* text, std::size_t size) { return strnlen(text, size) == 0; }

}  // namespace

// ---- What the window shows ----

int BlockMode(const UpsBuffer& r, int previousInput) {
    // Without a model name nothing is lit and no arrows are drawn, whatever the other fields say.
    if (Empty(r.upsIdentModel, sizeof r.upsIdentModel)) return 0;
    // Tested before the output source, so battery operation wins over boost or buck. An input of 0
    // counts as battery even without the alarm; the initial -1 does not.
    if ((r.vekUpsAlarmDescr & ALARM_ON_BATTERY) || previousInput == 0) return 4;
    if (r.upsOutputSource == OUTPUT_BOOSTER) return 3;
    if (r.upsOutputSource == OUTPUT_REDUCER) return 1;
    return 2;
}

// Minutes and seconds: 3725 gives "062:05". Three digits are a minimum, so 60000 gives "1000:00".
std::string BlockTimeText(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%03d:%02d", seconds / 60, seconds % 60);
    return text;
}

std::string BlockLoadText(int load) { return " " + std::to_string(load) + " %"; }

// Returns a string literal, so the caller need not free or copy it. The red flag is written on
// every path, including the one for an unlisted summary.
const char* BlockTestText(int summary, bool* red) {
    struct Row {
        int summary;
        const char* text;
        bool red;
    };
    static const Row kRows[] = {
        {1, "Test Passed", false}, {2, "Test Warning", true},     {3, "Test Error", true},
        {4, "Test Aborted", true}, {5, "Test In Progress", true}, {6, "No Test Init", false},
    };
    for (const Row& row : kRows)
        if (row.summary == summary) {
            *red = row.red;
            return row.text;
        }
    *red = true;
    return "Test Unknow";
}

// Connection trouble comes first and puts one red text in all three places, since the alarm bits
// then say nothing current about the parts. Otherwise battery, input and output are judged
// separately, and within each the first matching condition wins: a battery both bad and low reads
// "Battery Bad".
BlockStatus BlockStatusFor(uint32_t alarms, int source, int comm) {
    auto all = [](const char* text) { return BlockStatus{text, true, text, true, text, true}; };
    if (comm == COMM_NO_LOCAL) return all("No Local Agent");
    if (comm == COMM_NO_AGENT || (alarms & 0x80000000u)) return all("No Remote Agent");
    if (alarms & ALARM_COMM_LOST) return all("Comm. Lost");
    BlockStatus s{};
    if (alarms & ALARM_BATTERY_BAD)
        s.battery = "Battery Bad", s.batteryRed = true;
    else if (alarms & ALARM_LOW_BATTERY)
        s.battery = "Battery Low", s.batteryRed = true;
    else
        s.battery = "Battery Normal", s.batteryRed = false;
    if (alarms & ALARM_INPUT_BAD)
        s.input = "Input Bad", s.inputRed = true;
    else
        s.input = "Input Normal", s.inputRed = false;
    // The same order as in BlockMode, with overload placed between battery operation and the
    // output source. Here only the alarm bit counts, not an input of 0 volts.
    if (alarms & ALARM_ON_BATTERY)
        s.output = "On Battery", s.outputRed = true;
    else if (alarms & ALARM_OUTPUT_OVERLOAD)
        s.output = "Output Overload", s.outputRed = true;
    else if (source == OUTPUT_BOOSTER)
        s.output = "Boost Mode", s.outputRed = true;
    else if (source == OUTPUT_REDUCER)
        s.output = "Buck Mode", s.outputRed = true;
    else
        s.output = "Output Normal", s.outputRed = false;
    return s;
}

// Scales 150 volts to 144 pixels, yellow up to 100 volts and green above. 60 volts give 57 yellow;
// 120 give 96 yellow and (17280 - 14400) / 150 = 19 green. From 150 volts on green stays at 48, so
// the bar cannot outgrow its 144 pixels.
void BlockBarHeights(int volts, int* yellow, int* green) {
    *yellow = *green = 0;
    // Covers the -1 of a number not yet read as well as 0: both bars stay empty.
    if (volts <= 0) return;
    if (volts > 100) {
        *yellow = 96;
        *green = volts >= 150 ? 48 : (volts * 144 - 14400) / 150;
    } else {
        *yellow = volts * 144 / 150;
    }
}

// ---- Drawing ----

void wmzdraw_arrow_right(Display* d, Drawable to, GC gc, int x, int y, int c) {
    // A shaft 4 long and 2 thick, then a head of four lines shrinking 7, 5, 3, 1 pixels; 8 pixels
    // in all, which leaves 7 free before the next arrow.
    XFillRectangle(d, to, gc, x + c, y, 4, 2);
    for (int i = 0; i < 4; ++i) XDrawLine(d, to, gc, x + c + 4 + i, y - 2 + i, x + c + 4 + i, y + 4 - i);
}

void wmzdraw_arrow_down(Display* d, Drawable to, GC gc, int x, int y, int c) {
    XFillRectangle(d, to, gc, x, y + c, 2, 4);
    for (int i = 0; i < 4; ++i) XDrawLine(d, to, gc, x - 2 + i, y + c + 4 + i, x + 4 - i, y + c + 4 + i);
}

void wmzdraw_arrow_up(Display* d, Drawable to, GC gc, int x, int y, int c) {
    // The offset is subtracted, so a growing count moves these arrows up the picture.
    const int top = y - c;
    XFillRectangle(d, to, gc, x, top - 4, 2, 4);
    for (int i = 0; i < 4; ++i) XDrawLine(d, to, gc, x - 2 + i, top - 4 - i, x + 4 - i, top - 4 - i);
}

void wmzdraw_arrow(Display* d, Drawable to, GC gc, int mode) {
    if (mode < 1 || mode > 4) return;
    // Reads the palette directly, so UseDisplay must have run for this display. Only the direct
    // path has blue arrows.
    XSetForeground(d, gc, mode == 2 ? palette.blue : palette.red);
    const int c = wmzdraw_count;
    if (mode == 4) {
        DrawArrows(d, to, gc, kBatteryArrows, c);
        return;
    }
    DrawArrows(d, to, gc, kMainsArrows, c);
    if (mode == 1) DrawArrows(d, to, gc, kReducerArrows, c);
    if (mode == 2) DrawArrows(d, to, gc, kDirectArrows, c);
    if (mode == 3) DrawArrows(d, to, gc, kBoosterArrows, c);
}

// Paints in a fixed order: boxes, channels over their walls, edges, arrows. Boxes drawn later
// would close the channels again, and channels filled later would cover the arrows.
void wmzdraw(Widget area, MeterRecord* record, int mode) {
    if (!area) return;
    Display* d = XtDisplay(area);
    UseDisplay(d);
    Pixel background = 0;
    XtVaGetValues(area, XmNbackground, &background, nullptr);
    Dimension w = 0, h = 0;
    Pixmap face = NewWindowFace(area, record, drawing, background, &w, &h, 7);
    for (const Box& b : kBoxes) DrawBox(d, face, b);
    // Open the walls the channels cross, then light the channels of the mode.
    XSetForeground(d, drawing.gc, background);
    for (const Segment& s : kChannels) XFillRectangle(d, face, drawing.gc, s.r.x, s.r.y, s.r.width, s.r.height);
    // kLit has five rows, so a mode outside 0 to 4 is drawn as 0, with all channels dark and no
    // arrows.
    const int m = mode >= 0 && mode <= 4 ? mode : 0;
    XSetForeground(d, drawing.gc, palette.cyan);
    for (const Segment& s : kChannels)
        if (kLit[m][s.path]) XFillRectangle(d, face, drawing.gc, s.r.x, s.r.y, s.r.width, s.r.height);
    DrawEdges(d, face);
    wmzdraw_arrow(d, face, drawing.gc, m);
    ShowWindowFace(area, *record, drawing, w, h, 3);
    // Offsets run 0, 3, 6, 9, 12 and back to 0. A sixth step of 15 would put each arrow on its
    // neighbour's starting place, so the wrap looks like steady movement.
    wmzdraw_count += 3;
    if (wmzdraw_count > 12) wmzdraw_count = 0;
}

void wmz_Block_input_output_draw(Widget area, MeterRecord* record, int volts) {
    if (!area) return;
    Display* d = XtDisplay(area);
    UseDisplay(d);
    Dimension w = 0, h = 0;
    Pixmap face = NewWindowFace(area, record, drawing, palette.darkGrey, &w, &h, 7);
    int yellow = 0, green = 0;
    BlockBarHeights(volts, &yellow, &green);
    XSetForeground(d, drawing.gc, palette.yellow);
    // The bar grows upward from row 144, so its height is subtracted to find the top.
    if (yellow > 0) XFillRectangle(d, face, drawing.gc, 0, 144 - yellow, 44, yellow);
    XSetForeground(d, drawing.gc, palette.green);
    // Stands on the full yellow part, whose top is row 48 (144 - 96).
    if (green > 0) XFillRectangle(d, face, drawing.gc, 0, 48 - green, 44, green);
    XSetForeground(d, drawing.gc, palette.black);
    for (int y = 0; y <= 3; ++y) Line(d, face, 0, y, 43, y);
    // Black bars cut the colour into cells 6 pixels high: for 10 the rows 10-12, 19-21 and 28-31
    // are covered, leaving 4-9, 13-18 and 22-27. The groups repeat every 28 rows, giving 15 cells.
    for (int a : {10, 38, 66, 94, 122}) {
        for (int y = a; y <= a + 2; ++y) Line(d, face, 0, y, 43, y);
        for (int y = a + 9; y <= a + 11; ++y) Line(d, face, 0, y, 43, y);
        for (int y = a + 18; y <= a + 21; ++y) Line(d, face, 0, y, 43, y);
    }
    for (int x : {0, 1, 2, 41, 42, 43}) Line(d, face, x, 0, x, 143);
    ShowWindowFace(area, *record, drawing, w, h, 3);
}

// ---- The refresh ----

void Block_timer() {
    const UpsBuffer* r = lpUpsBuffer;
    // Nothing to show without a record, and nothing to draw on before the widgets exist.
    if (!r || !Block_inlet) return;
    // Needed before the labels, not just the drawings, because ShowColoured takes its colours from
    // the palette.
    UseDisplay(XtDisplay(Block_inlet));
    // Taken before the input number is updated below, so it sees the voltage of the previous
    // refresh. When 120 drops to 0 without the battery alarm, the picture changes to mode 4 one
    // refresh later, and it likewise leaves it one refresh after the voltage returns.
    const int mode = BlockMode(*r, wmz_Block_input_num);

    struct Ident {
        Widget label;
        const char* text;
        std::size_t size;
        const char* empty;
    };
    const Ident idents[5] = {
        {Block_g_message6, r->upsIdentManufacturer, sizeof r->upsIdentManufacturer, "NA"},
        {Block_g_message7, r->upsIdentModel, sizeof r->upsIdentModel, "NA"},
        {Block_g_message8, r->upsIdentUPSSoftwareVersion, sizeof r->upsIdentUPSSoftwareVersion, "NA"},
        {Block_g_message9, r->upsIdentName, sizeof r->upsIdentName, "UPS"},
        {Block_g_message10, r->vekSerialNo, sizeof r->vekSerialNo, "999999999999"},
    };
    for (int i = 0; i < 5; ++i) {
        char now[64] = {};
        // At most 63 bytes into a zeroed array, so the copy is terminated even when the record's
        // field is not.
        std::memcpy(now, idents[i].text, std::min(idents[i].size, sizeof now - 1));
        if (std::strcmp(now, shownIdent[i]) == 0) continue;
        std::memcpy(shownIdent[i], now, sizeof now);
        // The cache starts empty, so a placeholder is written only once a text that was shown has
        // become empty.
        ShowText(idents[i].label, now[0] ? now : idents[i].empty);
    }

    if (r->upsInputVoltage[0] != wmz_Block_input_num) {
        wmz_Block_input_num = r->upsInputVoltage[0];
        ShowText(Block_input_num, std::to_string(wmz_Block_input_num).c_str());
    }
    // Outside the comparison: the bar is repainted on each refresh, even when the number has not
    // changed.
    wmz_Block_input_output_draw(Block_input_form, &Block_input_form_ma, wmz_Block_input_num);
    if (r->upsOutputVoltage[0] != wmz_Block_output_num) {
        wmz_Block_output_num = r->upsOutputVoltage[0];
        ShowText(Block_output_num, std::to_string(wmz_Block_output_num).c_str());
    }
    wmz_Block_input_output_draw(Block_output_form, &Block_output_form_ma, wmz_Block_output_num);
    if (r->upsOutputPercentLoad[0] != wmz_Block_outputload_num) {
        wmz_Block_outputload_num = r->upsOutputPercentLoad[0];
        ShowText(Block_outputload_num, BlockLoadText(wmz_Block_outputload_num).c_str());
    }
    if (r->upsEstimatedMinutesRemaining != shownRemaining) {
        shownRemaining = r->upsEstimatedMinutesRemaining;
        ShowText(Block_remaining_num, (std::to_string(shownRemaining) + " min").c_str());
    }
    if (r->upsSecondsOnBattery != shownOnBattery) {
        shownOnBattery = r->upsSecondsOnBattery;
        ShowText(Block_countdown_form1_num, BlockTimeText(shownOnBattery).c_str());
    }
    if (r->vekCountdownTimer != shownCountdown) {
        shownCountdown = r->vekCountdownTimer;
        ShowText(Block_countdown_form_num, BlockTimeText(shownCountdown).c_str());
    }
    if (r->upsTestResultsSummary != shownTest) {
        shownTest = r->upsTestResultsSummary;
        bool red = false;
        const char* text = BlockTestText(shownTest, &red);
        ShowColoured(Block_message5_label, text, red);
    }
    const int comm = GetCommunicationStatus();
    // The texts depend on alarms, output source and connection together, so a change in one of
    // them rewrites all three labels.
    if (!alarmsShown || r->vekUpsAlarmDescr != shownAlarms || r->upsOutputSource != shownSource ||
        comm != shownComm) {
        alarmsShown = true;
        shownAlarms = r->vekUpsAlarmDescr;
        shownSource = r->upsOutputSource;
        shownComm = comm;
        const BlockStatus s = BlockStatusFor(shownAlarms, shownSource, shownComm);
        ShowColoured(Block_message2_label, s.input, s.inputRed);
        ShowColoured(Block_message3_label, s.output, s.outputRed);
        ShowColoured(Block_message4_label, s.battery, s.batteryRed);
    }
    // Runs on each refresh, since every call also moves the arrows one step.
    wmzdraw(Block_inlet, &Block_inlet_ma, mode);
}

void ReleaseBlockDrawing() {
    // Must come before the reset, which overwrites the drawing state and the face handles that the
    // release needs.
    ReleaseWindowDrawing(&drawing, kFaces);
    ResetBlockWindow();
}

// Only forgets: pixmaps and the GC are not freed here, so with live ones call ReleaseBlockDrawing
// instead. The alarm word keeps its old value, as clearing alarmsShown is enough to force a new
// status.
void ResetBlockWindow() {
    wmz_Block_input_num = wmz_Block_output_num = wmz_Block_outputload_num = -1;
    shownRemaining = shownOnBattery = shownCountdown = shownTest = shownComm = shownSource = -1;
    alarmsShown = false;
    std::memset(shownIdent, 0, sizeof shownIdent);
    wmzdraw_count = 0;
    drawing = WindowDrawing{};
    for (MeterRecord* rec : kFaces) rec->face = None;
}

void popup_Block_shell_cb(Widget, XtPointer client, XtPointer) {
    Block_create = 1;
    TimerCanRun = 0;
    // The client data is the widget to manage; with null both flags above are still set.
    if (client) XtManageChild(static_cast<Widget>(client));
}

namespace {
void Forget() { ZL_FORGET_WIDGETS(ZL_BLOCK_WIDGETS) }
// The widget macro brings its own separators, so no comma follows it.
const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_BLOCK_WIDGETS)
    ZL_CALLBACK(popup_Block_shell_cb),
};
}  // namespace

const CallbackList block_callbacks = MakeCallbackList("block", kCallbacks, Forget, ReleaseBlockDrawing);
