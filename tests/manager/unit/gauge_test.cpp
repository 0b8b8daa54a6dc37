// Dial gauges drawn on a private Xvfb: scales from the nominal values, the
// face's zones, edges and hub read back from the pixmap, the needle on the
// window only, exposes, fonts and sizes that leave nothing to draw.
#include "draw_fixture.h"

#include <cmath>
#include <climits>
#include <cstring>
#include <limits>

using namespace drawtest;

namespace {

constexpr float kPi = 3.14159265f;

// Zeroed record the nominal scales are read from.
UpsBuffer g_record;

// Later changes to g_record are seen through the pointer, so a test calls this once and then sets
// single fields before each Init call.
void ShowRecord() {
    std::memset(&g_record, 0, sizeof g_record);
    lpShownUpsBuffer = &g_record;
}

// A band point of a 200 by 80 face (S 160, x0 20, y0 0, arc centre 100,80) at
// radius r for value v of a scale 0..max.
XPoint BandPoint(float v, float max, double r) {
    // The angle runs from 0 at the left end of the scale to pi at the right. For v 150 of 300 and
    // r 65 it is pi/2, which gives the point 100,15. The casts cut off fractions, so a point can
    // lie up to a pixel off; the radii used stay clear of the borders between stripes.
    double a = v / max * kPi;
    XPoint p;
    p.x = static_cast<short>(100 - r * std::cos(a));
    p.y = static_cast<short>(80 - r * std::sin(a));
    return p;
}

int g_xErrors = 0;
// Stands in for Xlib's default handler, which would end the process at the first error. Xlib
// ignores the value returned.
int CountError(Display*, XErrorEvent*) {
    ++g_xErrors;
    return 0;
}

}  // namespace

TEST(GaugeScales, NominalValuesSetScalesAndZones) {
    ShowRecord();
    struct Case {
        const char* what;
        // A member pointer lets each row name the nominal field it sets, so one loop serves
        // voltages, frequencies and the battery.
        int32_t UpsBuffer::*field;
        int32_t nominal;
        void (*init)();
        GaugeRecord* record;
        int max, minor, major;
        std::vector<float> limits;
    };
    // Voltage zones end 20 either side of the nominal value, so 230 gives 210 and 250, and 0
    // counts as 110. Frequencies are in tenths: 500 is 50 Hz, with limits 48 and 52, and 0 counts
    // as 60 Hz. Battery volts are in tenths too: 240 is 24 V, the scale ends at 24 * 4 / 3 = 32,
    // the zones meet at 16, and the steps are 32 / 12 = 2 and 32 / 4 = 8 in whole numbers. Under
    // one volt the battery counts as 24 V.
    const Case cases[] = {
        {"230 V", &UpsBuffer::upsConfigInputVoltage, 230, InitInVoltGauge, &in_v_ga, 300, 25, 75, {210, 250, 300}},
        {"0 V", &UpsBuffer::upsConfigInputVoltage, 0, InitInVoltGauge, &in_v_ga, 300, 25, 75, {90, 130, 300}},
        {"out 120 V", &UpsBuffer::upsConfigOutputVoltage, 120, InitOutVoltGauge, &out_v_ga, 300, 25, 75, {100, 140, 300}},
        {"out 0 V", &UpsBuffer::upsConfigOutputVoltage, 0, InitOutVoltGauge, &out_v_ga, 300, 25, 75, {90, 130, 300}},
        {"50.0 Hz", &UpsBuffer::upsConfigInputFreq, 500, InitInFreqGauge, &in_f_ga, 100, 5, 25, {48, 52, 100}},
        {"0 Hz", &UpsBuffer::upsConfigInputFreq, 0, InitInFreqGauge, &in_f_ga, 100, 5, 25, {58, 62, 100}},
        {"out 60.0 Hz", &UpsBuffer::upsConfigOutputFreq, 600, InitOutFreqGauge, &out_f_ga, 100, 5, 25, {58, 62, 100}},
        {"24.0 V battery", &UpsBuffer::vekConfigBattVolt, 240, InitBattVoltGauge, &bt_v_ga, 32, 2, 8, {16, 32}},
        {"12.0 V battery", &UpsBuffer::vekConfigBattVolt, 120, InitBattVoltGauge, &bt_v_ga, 16, 1, 4, {8, 16}},
        {"0 V battery", &UpsBuffer::vekConfigBattVolt, 0, InitBattVoltGauge, &bt_v_ga, 32, 2, 8, {16, 32}},
        {"48.0 V battery", &UpsBuffer::vekConfigBattVolt, 480, InitBattVoltGauge, &bt_v_ga, 64, 5, 16, {32, 64}},
        // Nonsense nominal values give a usable scale, never a wrapped one.
        {"0.7 V battery", &UpsBuffer::vekConfigBattVolt, 7, InitBattVoltGauge, &bt_v_ga, 32, 2, 8, {16, 32}},
        {"negative battery", &UpsBuffer::vekConfigBattVolt, INT_MIN, InitBattVoltGauge, &bt_v_ga, 32, 2, 8, {16, 32}},
        {"huge battery", &UpsBuffer::vekConfigBattVolt, INT_MAX, InitBattVoltGauge, &bt_v_ga, 286331152, 23860929, 71582788,
         {143165576.0f, 286331152.0f}},
        {"huge voltage", &UpsBuffer::upsConfigInputVoltage, INT_MAX, InitInVoltGauge, &in_v_ga, 300, 25, 75,
         {2147483627.0f, 2147483667.0f, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The field has to be set before init runs, since init works out the scale from the record
        // at that moment.
        g_record.*c.field = c.nominal;
        c.init();
        EXPECT_EQ(c.record->minimum, 0);
        EXPECT_EQ(c.record->maximum, c.max);
        EXPECT_EQ(c.record->minorStep, c.minor);
        EXPECT_EQ(c.record->majorStep, c.major);
        // Stops the test on a wrong zone count, because the loop below indexes range by the number
        // of expected limits.
        ASSERT_EQ(static_cast<size_t>(c.record->zones), c.limits.size());
        // Compares with float tolerance. Near INT_MAX neighbouring floats are 128 apart, so the
        // two huge voltage limits, 40 apart on paper, are the same float.
        for (size_t i = 0; i < c.limits.size(); ++i) EXPECT_FLOAT_EQ(c.record->range[i], c.limits[i]) << i;
        // Back to zero, so that a row starts from an otherwise empty record.
        g_record.*c.field = 0;
    }
    // No record to show reads as zeros.
    lpShownUpsBuffer = nullptr;
    // The same results as the rows with a nominal value of 0: a first limit of 90 and a battery
    // scale up to 32.
    InitInVoltGauge();
    EXPECT_FLOAT_EQ(in_v_range[0], 90);
    InitBattVoltGauge();
    EXPECT_EQ(bt_v_ga.maximum, 32);
}

TEST(GaugeScales, DegreeOfValues) {
    // Works on a copy, so the changed scale does not stay behind in the global gauge.
    GaugeRecord r = in_v_ga;
    r.minimum = 0;
    r.maximum = 300;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value, degree;
    } cases[] = {{0, 0}, {150, kPi / 2}, {300, kPi}, {-50, 0}, {400, kPi}, {-inf, 0}, {inf, kPi}, {nan, 0}};
    // Values off the scale are held to its ends, infinities included, and NaN goes to the left
    // end. Without that the needle's angle would leave the half circle or be no number at all.
    for (const Case& c : cases) EXPECT_NEAR(GetDegree(c.value, &r), c.degree, 1e-5) << c.value;
    // An empty scale shows every value at the left end.
    r.maximum = 0;
    EXPECT_EQ(GetDegree(10, &r), 0.0f);
}

TEST(GaugeScales, FontPatternBySize) {
    struct Case {
        int pixels;
        const char* pattern;
    } cases[] = {{40, "*x24*"}, {24, "*x24*"}, {23, "*x20*"}, {20, "*x20*"}, {19, "*x12*"}, {12, "*x12*"},
                 {11, "*x10*"}, {10, "*x10*"}, {9, "*x8*"},   {8, "*x8*"},   {7, "*6x*"},   {6, "*6x*"},
                 {5, "fixed"},  {0, "fixed"}};
    // The rows sit on both sides of each step, such as 24 and 23, so a limit moved by one pixel
    // fails here.
    for (const Case& c : cases) EXPECT_STREQ(GaugeFontPattern(c.pixels), c.pattern) << c.pixels;
    // The dial is a half circle, twice as wide as high. At 200 by 80 the height decides: the size
    // is 2 * 80 = 160, and the 40 columns left over are split to give x0 = 20.
    GaugeGeometry g = GaugeGeometryFor(200, 80);
    EXPECT_EQ(g.size, 160);
    EXPECT_EQ(g.x0, 20);
    EXPECT_EQ(g.y0, 0);
    EXPECT_EQ(g.half, 80);
    EXPECT_EQ(g.band, 20);
    EXPECT_EQ(g.hub, 8);
    EXPECT_EQ(g.tick, 2);
    EXPECT_STREQ(GaugeFontPattern(g.fontPixels), "*x8*");
    // Sizes beyond what X can draw are held to its 16-bit coordinates.
    g = GaugeGeometryFor(INT_MAX, INT_MAX);
    EXPECT_EQ(g.size, 32767);
    EXPECT_EQ(g.x0, 0);
    // Negative sizes count as nothing to draw and must not wrap to a large size.
    g = GaugeGeometryFor(-1, INT_MIN);
    EXPECT_EQ(g.size, 0);
    // A tall area: S is the width, centred vertically.
    g = GaugeGeometryFor(100, 200);
    // Here the width decides: a size of 100 makes a half circle 50 high, and (200 - 50) / 2 = 75
    // rows stay free above it.
    EXPECT_EQ(g.size, 100);
    EXPECT_EQ(g.x0, 0);
    EXPECT_EQ(g.y0, 75);
}

TEST(GaugeFace, ZonesEdgesHubAndNeedle) {
    // Declared before the shell, so it is destroyed after it: the shell's destructor still frees
    // drawing state on the display and needs a running server.
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(200, 80);
    ASSERT_NE(shell.display(), nullptr);
    Display* d = shell.display();
    ShowRecord();
    // Comes before Realize, so that the first expose, handled inside Realize, already finds the
    // gauge set up and draws its face. The address of input_v is where the gauge reads its value
    // from now on.
    InitialGauge(shell.area(), &in_v_ga, in_v_range, in_v_colors, &input_v);
    shell.Realize();

    struct Pixel {
        float value;  // the needle
        bool window;  // read the window, else the face pixmap
        int x, y;
        unsigned long colour;
        bool same = true;  // false: any colour but this one
    };
    // Fixes the voltage scale at 300. Radius 65 hits the plain zone colour, 75 the light outer
    // edge and 55 the dark inner one.
    auto band = [](float v, double r) { return BandPoint(v, 300, r); };
    struct Case {
        const char* what;
        int32_t nominal;
        std::vector<Pixel> pixels;
    };
    // For a nominal 230 the samples at 205 and 215, and at 245 and 255, straddle the limits 210
    // and 250. The needle is probed at 75,75 and 120,75, which lie beside the hub, and at 100,30
    // straight above it. Rows that read the face at a needle position expect anything but black,
    // which shows that the needle is kept out of the pixmap.
    const Case cases[] = {
        {"nominal 230",
         230,
         {
             {150, false, band(110, 65).x, band(110, 65).y, kYellow},
             {150, false, band(205, 65).x, band(205, 65).y, kYellow},
             {150, false, band(215, 65).x, band(215, 65).y, kGreen},
             {150, false, band(245, 65).x, band(245, 65).y, kGreen},
             {150, false, band(255, 65).x, band(255, 65).y, kRed},
             {150, false, band(285, 65).x, band(285, 65).y, kRed},
             // Light outer and dark inner edges of each zone.
             {150, false, band(110, 75).x, band(110, 75).y, 0xFFFFE6},
             {150, false, band(110, 55).x, band(110, 55).y, 0x8B8B00},
             {150, false, band(235, 75).x, band(235, 75).y, 0xE6FFE6},
             {150, false, band(235, 55).x, band(235, 55).y, 0x008B00},
             {150, false, band(285, 75).x, band(285, 75).y, 0xFFE6E6},
             {150, false, band(285, 55).x, band(285, 55).y, 0x8B0000},
             // The band's ends at the scale's minimum and maximum.
             {150, false, 35, 77, 0x8B8B00},
             {150, false, 165, 77, 0x8B0000},
             // Hub.
             {150, false, 100, 75, kBlack},
             {150, true, 100, 75, kBlack},
             // Needle below the scale: on the left end, on the window only.
             {-50, true, 75, 75, kBlack},
             {-50, false, 75, 75, kBlack, false},
             {-50, true, 120, 75, kBlack, false},
             // Above the scale: on the right end.
             {400, true, 120, 75, kBlack},
             {400, false, 120, 75, kBlack, false},
             {400, true, 75, 75, kBlack, false},
             // Straight up at the middle of the scale.
             {150, true, 100, 30, kBlack},
             {-50, true, 100, 30, kBlack, false},
             // The rest of the window is the face.
             {150, true, band(110, 65).x, band(110, 65).y, kYellow},
             {150, true, 165, 77, 0x8B0000},
         }},
        {"nominal 0",
         0,
         {
             {0, false, band(80, 65).x, band(80, 65).y, kYellow},
             {0, false, band(110, 65).x, band(110, 65).y, kGreen},
             {0, false, band(140, 65).x, band(140, 65).y, kRed},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_record.upsConfigInputVoltage = c.nominal;
        // Changing the nominal value must repaint a face that is already there; the second case
        // relies on it to find its zones at 90 and 130.
        InitInVoltGauge();
        shell.Drain();
        ASSERT_NE(in_v_ga.face, None);
        for (const Pixel& p : c.pixels) {
            // ShowGaugeValue takes no value; it finds this one through the pointer given to
            // InitialGauge. It is drawn again for every row, so that the needle of the row before
            // must be gone from the window.
            input_v = p.value;
            ShowGaugeValue(d, shell.area(), &in_v_ga);
            Drawable from = p.window ? static_cast<Drawable>(shell.window()) : in_v_ga.face;
            unsigned long got = PixelAt(d, from, p.x, p.y);
            // Passes when the pixel matches and should, or differs and should; same = false turns
            // the row into a check that the colour is absent.
            EXPECT_EQ(got == p.colour, p.same)
                << "value " << p.value << (p.window ? " window " : " face ") << p.x << "," << p.y
                << std::hex << " got " << got << " colour " << p.colour;
        }
    }
}

TEST(GaugeFace, BatteryScaleZones) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(200, 80);
    Display* d = shell.display();
    ShowRecord();
    InitialGauge(shell.area(), &bt_v_ga, bt_v_range, bt_v_colors, &batt_v);
    shell.Realize();
    struct Case {
        int32_t nominal;
        // The sample values keep the same share of their scale: 13 / 32 equals 6.5 / 16, and 23 /
        // 32 equals 11.5 / 16. Every row therefore reads the same two points, one on each side of
        // the border at half scale.
        float max, yellowAt, greenAt;
    } cases[] = {{240, 32, 13, 23}, {120, 16, 6.5f, 11.5f}, {0, 32, 13, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nominal);
        g_record.vekConfigBattVolt = c.nominal;
        // The face is read right after this call, with no Drain in between, so the call has to
        // repaint the pixmap itself and not wait for an expose.
        InitBattVoltGauge();
        XPoint y = BandPoint(c.yellowAt, c.max, 65), g = BandPoint(c.greenAt, c.max, 65);
        EXPECT_EQ(PixelAt(d, bt_v_ga.face, y.x, y.y), kYellow);
        EXPECT_EQ(PixelAt(d, bt_v_ga.face, g.x, g.y), kGreen);
        // Two zones: the last ends at the scale's maximum in dark green.
        EXPECT_EQ(PixelAt(d, bt_v_ga.face, 165, 77), 0x008B00u);
    }
}

TEST(GaugeFace, FontFromFaceSize) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(200, 80);
    Display* d = shell.display();
    ShowRecord();
    InitialGauge(shell.area(), &in_f_ga, in_f_range, in_f_colors, &input_f);
    shell.Realize();
    ShowGauge(shell.area(), &in_f_ga);
    // AreaShell's destructor clears the shared font, so one found here was loaded on this display
    // and is not left over from an earlier test.
    ASSERT_NE(gaugeFont, nullptr);
    EXPECT_EQ(fontHeight, 8);  // the 5x8 font
    EXPECT_EQ(gaugeSize, 160);
    Window root;
    int px, py;
    unsigned w, h, border, depth;
    ASSERT_TRUE(XGetGeometry(d, in_f_ga.face, &root, &px, &py, &w, &h, &border, &depth));
    EXPECT_EQ(w, 200u);
    // The pixmap is taller than the area by two lines of text: 80 + 2 * 8 = 96 rows.
    EXPECT_EQ(h, 80u + 2 * 8);
    EXPECT_EQ(Count(ReadText("/etc/zoltplus/ZOLTPRO.ERR"), "font in gauge"), 0);
}

TEST(GaugeFace, MissingFontFallsBackToFixed) {
    // A font path that holds only the fixed and cursor fonts.
    mkdir("/tmp/fonts", 0755);
    symlink("/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz", "/tmp/fonts/6x13-ISO8859-1.pcf.gz");
    symlink("/usr/share/fonts/X11/misc/cursor.pcf.gz", "/tmp/fonts/cursor.pcf.gz");
    if (FILE* f = std::fopen("/tmp/fonts/fonts.dir", "w")) {
        // The first line gives the number of entries and must match the lines that follow. No name
        // in this path contains "x8", so the pattern for a 160 pixel dial finds nothing.
        std::fputs("2\n6x13-ISO8859-1.pcf.gz -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n"
                   "cursor.pcf.gz cursor\n",
                   f);
        std::fclose(f);
    }
    if (FILE* f = std::fopen("/tmp/fonts/fonts.alias", "w")) {
        // Gives the 13 pixel font the short name "fixed", which the fallback asks for.
        std::fputs("fixed -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n", f);
        std::fclose(f);
    }
    // Started after the font directory is complete, since the server reads its font path at
    // startup.
    Xvfb x(24, "/tmp/fonts");
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(200, 80);
    Display* d = shell.display();
    ShowRecord();
    InitialGauge(shell.area(), &in_v_ga, in_v_range, in_v_colors, &input_v);
    shell.Realize();
    ShowGauge(shell.area(), &in_v_ga);
    // The program goes on, with the scale in the fixed font.
    std::string log = ReadText("/etc/zoltplus/ZOLTPRO.ERR");
    EXPECT_GE(Count(log, "gauge"), 1) << log;
    EXPECT_GE(Count(log, "Can not load *x8* font in gauge"), 1) << log;
    ASSERT_NE(gaugeFont, nullptr);
    // 13 is the height of the 6x13 font and shows that the fallback was loaded, where the usual
    // font for this size has 8.
    EXPECT_EQ(fontHeight, 13);
    EXPECT_EQ(PixelAt(d, in_v_ga.face, 100, 75), kBlack);
    EXPECT_EQ(PixelAt(d, shell.window(), BandPoint(80, 300, 65).x, BandPoint(80, 300, 65).y), kYellow);
}

TEST(GaugeExpose, CountsTwoOneZeroRedrawOnceOnTheLast) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(200, 80);
    Display* d = shell.display();
    ShowRecord();
    InitialGauge(shell.area(), &out_v_ga, out_v_range, out_v_colors, &output_v);
    // The middle of the 0 to 300 scale, so the needle points straight up and can be probed at
    // 100,30.
    output_v = 150;
    // Before any expose there is no face; the first expose draws it.
    EXPECT_EQ(out_v_ga.face, None);
    shell.Realize();
    ASSERT_NE(out_v_ga.face, None);
    EXPECT_EQ(PixelAt(d, shell.window(), 100, 30), kBlack);  // needle

    // A hand-made event gives control over count, the number of exposes still to follow; a server
    // would decide that itself.
    XEvent ev{};
    ev.type = Expose;
    ev.xexpose.window = shell.window();
    XmDrawingAreaCallbackStruct cbs{XmCR_EXPOSE, &ev, shell.window()};
    GC white = XCreateGC(d, shell.window(), 0, nullptr);
    XSetForeground(d, white, WhitePixel(d, DefaultScreen(d)));

    // With a face: only the last expose copies it back, without drawing it anew.
    Pixmap face = out_v_ga.face;
    // White paint wipes the window, so black at the hub afterwards can only come from a redraw. No
    // XSync is needed: PixelAt waits for a reply, and the server handles requests in order.
    XFillRectangle(d, shell.window(), white, 0, 0, 200, 80);
    for (int count : {2, 1}) {
        ev.xexpose.count = count;
        RedisplayGauge(shell.area(), &out_v_ga, &cbs);
        EXPECT_EQ(PixelAt(d, shell.window(), 100, 75), kWhite) << count;
    }
    ev.xexpose.count = 0;
    RedisplayGauge(shell.area(), &out_v_ga, &cbs);
    EXPECT_EQ(PixelAt(d, shell.window(), 100, 75), kBlack);
    // The needle is not part of the face, so copying the pixmap is not enough; the redraw has to
    // put the needle on top again.
    EXPECT_EQ(PixelAt(d, shell.window(), 100, 30), kBlack);
    // The same pixmap id as before: the face was reused.
    EXPECT_EQ(out_v_ga.face, face);

    // Without a face: the last expose draws it.
    XFreePixmap(d, out_v_ga.face);
    // Must go with the XFreePixmap above, or the gauge would go on using the id of a freed pixmap.
    out_v_ga.face = None;
    XFillRectangle(d, shell.window(), white, 0, 0, 200, 80);
    for (int count : {2, 1}) {
        ev.xexpose.count = count;
        RedisplayGauge(shell.area(), &out_v_ga, &cbs);
        EXPECT_EQ(out_v_ga.face, None) << count;
        EXPECT_EQ(PixelAt(d, shell.window(), 100, 75), kWhite) << count;
    }
    ev.xexpose.count = 0;
    RedisplayGauge(shell.area(), &out_v_ga, &cbs);
    EXPECT_NE(out_v_ga.face, None);
    EXPECT_EQ(PixelAt(d, shell.window(), 100, 75), kBlack);

    // The main window's redraw has no call data.
    XFillRectangle(d, shell.window(), white, 0, 0, 200, 80);
    // Null call data counts as a last expose and redraws at once, so the callback must test the
    // pointer before it reads the event.
    RedisplayGauge(shell.area(), &out_v_ga, nullptr);
    EXPECT_EQ(PixelAt(d, shell.window(), 100, 75), kBlack);

    // A real expose from the server goes through the registered callback.
    XFillRectangle(d, shell.window(), white, 0, 0, 200, 80);
    // Width and height 0 reach to the window's far edges, and True asks the server for exposes.
    // Drain then hands them to the callback.
    XClearArea(d, shell.window(), 0, 0, 0, 0, True);
    shell.Drain();
    EXPECT_EQ(PixelAt(d, shell.window(), 100, 75), kBlack);
    XFreeGC(d, white);
}

TEST(GaugeExpose, ResizeDrawsTheFaceAtTheNewSize) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(200, 80);
    Display* d = shell.display();
    ShowRecord();
    InitialGauge(shell.area(), &bt_t_ga, bt_t_range, bt_t_colors, &batt_t);
    shell.Realize();
    // Both sides double, so the dial grows from 160 to 2 * 160 = 320 and the old pixmap no longer
    // fits.
    XtResizeWidget(shell.area(), 400, 160, 0);
    shell.Drain();
    Window root;
    int px, py;
    unsigned w, h, border, depth;
    ASSERT_TRUE(XGetGeometry(d, bt_t_ga.face, &root, &px, &py, &w, &h, &border, &depth));
    EXPECT_EQ(w, 400u);
    EXPECT_EQ(gaugeSize, 320);
    // Uses fontHeight, not a fixed number, because the larger face may pick another font.
    EXPECT_EQ(h, 160u + 2u * fontHeight);
    // The hub of the larger face: centre 200, 160 - 5.
    EXPECT_EQ(PixelAt(d, bt_t_ga.face, 200, 155), kBlack);
}

TEST(GaugeFace, SizesWithNothingToDrawDoNotFail) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(200, 80);
    Display* d = shell.display();
    ShowRecord();
    InitialGauge(shell.area(), &in_v_ga, in_v_range, in_v_colors, &input_v);
    shell.Realize();
    // Set to zero after Realize, so that the count covers just the sizes below.
    g_xErrors = 0;
    // The handler holds for the whole process, so the old one is kept and put back at the end.
    XErrorHandler old = XSetErrorHandler(CountError);
    struct Size {
        int w, h;
    } sizes[] = {{0, 0}, {0, 80}, {200, 0}, {1, 1}, {3, 2}, {9, 1}, {-5, -5}, {INT_MIN, 40}, {2000, 1500}};
    for (const Size& s : sizes) {
        ResizeGaugePanel(d, shell.area(), &in_v_ga, s.w, s.h);
        // Far off the scale, so the needle's end must come from the held angle and not from the
        // raw value.
        input_v = 1e30f;
        ShowGaugeValue(d, shell.area(), &in_v_ga);
        // X errors arrive later than the calls that cause them; without this wait the count would
        // be read too early.
        XSync(d, False);
        EXPECT_EQ(g_xErrors, 0) << s.w << "x" << s.h;
        // X refuses a pixmap of zero width or height, so a face for an empty or negative size
        // shows that the size was raised to something usable.
        EXPECT_NE(in_v_ga.face, None);
    }
    // An empty scale and zone limits beyond it.
    GaugeRecord odd = in_v_ga;
    // One limit for each of the three zones of in_v_ga, out of range and with a NaN between them,
    // so no zone can count on ordered limits.
    float limits[3] = {-1e30f, std::numeric_limits<float>::quiet_NaN(), 1e30f};
    odd.range = limits;
    odd.maximum = 0;
    // The copy must not share the face of in_v_ga, or both records would name one pixmap; None
    // makes it start without a face.
    odd.face = None;
    ResizeGaugePanel(d, shell.area(), &odd, 200, 80);
    XSync(d, False);
    EXPECT_EQ(g_xErrors, 0);
    XSetErrorHandler(old);
}

TEST(GaugeFace, NeedleFollowsItsOwnAreaWhenGaugesDiffer) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(200, 80, 400, 160);
    Display* d = shell.display();
    ShowRecord();
    InitialGauge(shell.area(), &in_v_ga, in_v_range, in_v_colors, &input_v);
    InitialGauge(shell.area2(), &in_f_ga, in_f_range, in_f_colors, &input_f);
    shell.Realize();
    // The larger face drawn last; the smaller gauge's needle still starts at
    // its own hub and points straight up.
    ShowGauge(shell.area2(), &in_f_ga);
    // gaugeSize is shared by the gauges and holds the size of the face drawn last, here 2 * 160.
    // This shows that the smaller gauge's needle is drawn while the shared size belongs to the
    // other one.
    ASSERT_EQ(gaugeSize, 320);
    input_v = 150;
    ShowGaugeValue(d, shell.area(), &in_v_ga);
    // Two points on the vertical above the small hub, one far up and one close to it. Placed by
    // the larger dial, the hub would be at 200,155, outside this area.
    EXPECT_EQ(PixelAt(d, XtWindow(shell.area()), 100, 30), kBlack);
    EXPECT_EQ(PixelAt(d, XtWindow(shell.area()), 100, 70), kBlack);
    // The middle of a 0 to 100 scale, so this needle points straight up too, over the larger
    // area's centre at x 200.
    input_f = 50;
    ShowGaugeValue(d, shell.area2(), &in_f_ga);
    EXPECT_EQ(PixelAt(d, XtWindow(shell.area2()), 200, 60), kBlack);
}
