// Charge and load bars drawn on a private Xvfb: pixels per colour for chosen
// readings, the frame and scale lines, and the registered callbacks.
#include "draw_fixture.h"

#include <climits>
#include <map>

using namespace drawtest;

namespace {

// Rows of each colour in column x of a drawable height rows high.
std::map<unsigned long, int> Rows(Display* d, Drawable from, int x, int height) {
    std::map<unsigned long, int> n;
    for (unsigned long p : Column(d, from, x, height)) ++n[p];
    return n;
}

}  // namespace

TEST(MeterBars, PixelsPerColourForReadings) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    // Wider than the 61-pixel frame, so column 70 shows the bar alone.
    AreaShell shell(80, 100);
    ASSERT_NE(shell.display(), nullptr);
    Display* d = shell.display();
    static const char* const names[] = {"Yellow", "Green", "Red"};
    InitialChargeMeter(shell.area(), &batt_cap_ma, names, &batt_capacity);
    shell.Realize();
    struct Case {
        bool load;  // else charge
        int value;
        int yellow, green, red;
    };
    const Case cases[] = {
        {false, 24, 24, 0, 0},  {false, 25, 24, 1, 0},   {false, 0, 0, 0, 0},
        {false, -1, 0, 0, 0},   {false, 85, 24, 61, 0},  {false, 100, 24, 76, 0},
        // Beyond the top: the bar is full, nothing is drawn outside it.
        {false, 150, 24, 76, 0}, {false, INT_MAX, 24, 76, 0}, {false, INT_MIN, 0, 0, 0},
        {true, 80, 0, 66, 0},   {true, 81, 1, 66, 0},    {true, 100, 17, 66, 0},
        {true, 101, 17, 66, 1}, {true, 0, 0, 0, 0},      {true, -1, 0, 0, 0},
        {true, 60, 0, 50, 0},   {true, 120, 17, 66, 17}, {true, INT_MAX, 17, 66, 17},
        {true, INT_MIN, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.load ? "load " : "charge ") + std::to_string(c.value));
        MeterRecord* record = c.load ? &load_ma : &batt_cap_ma;
        if (c.load) {
            output_load = c.value;
            DisplayLoadMeter(shell.area(), record, nullptr);
        } else {
            batt_capacity = c.value;
            DisplayChargeMeter(shell.area(), record, nullptr);
        }
        ASSERT_NE(record->face, None);
        auto rows = Rows(d, record->face, 70, 100);
        EXPECT_EQ(rows[kYellow], c.yellow);
        EXPECT_EQ(rows[kGreen], c.green);
        EXPECT_EQ(rows[kRed], c.red);
        EXPECT_EQ(rows[kGrey40], 100 - c.yellow - c.green - c.red);
        // Stacked from the bottom: the grey is all above the coloured rows.
        auto column = Column(d, record->face, 70, 100);
        int filled = c.yellow + c.green + c.red;
        if (filled > 0) {
            EXPECT_NE(column[99], kGrey40);
        }
        if (filled < 100) {
            EXPECT_EQ(column[99 - filled], kGrey40);
        }
        // The window shows the face.
        EXPECT_EQ(Column(d, shell.window(), 70, 100), column);
    }
    // The order of the load colours: green at the bottom, then yellow, red on top.
    output_load = 120;
    DisplayLoadMeter(shell.area(), &load_ma, nullptr);
    auto column = Column(d, load_ma.face, 70, 100);
    EXPECT_EQ(column[99], kGreen);
    EXPECT_EQ(column[34], kGreen);
    EXPECT_EQ(column[33], kYellow);
    EXPECT_EQ(column[17], kYellow);
    EXPECT_EQ(column[16], kRed);
    EXPECT_EQ(column[0], kRed);
    batt_capacity = 30;
    DisplayChargeMeter(shell.area(), &batt_cap_ma, nullptr);
    column = Column(d, batt_cap_ma.face, 70, 100);
    EXPECT_EQ(column[76], kYellow);
    EXPECT_EQ(column[75], kGreen);
    EXPECT_EQ(column[70], kGreen);
    EXPECT_EQ(column[69], kGrey40);
}

TEST(MeterBars, FrameAndScaleLines) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(70, 100);
    Display* d = shell.display();
    InitialLoadMeter(shell.area(), &load_ma, nullptr, &output_load);
    shell.Realize();
    output_load = 0;
    DisplayLoadMeter(shell.area(), &load_ma, nullptr);
    // Column 30: frame rows and the nine three-row separators are black.
    auto column = Column(d, load_ma.face, 30, 100);
    std::vector<int> black = {0, 1, 2, 91, 92, 93};
    for (int y : {9, 19, 28, 37, 46, 55, 64, 73, 82})
        for (int t = 0; t < 3; ++t) black.push_back(y + t);
    for (int y = 0; y < 100; ++y) {
        bool expected = std::find(black.begin(), black.end(), y) != black.end();
        EXPECT_EQ(column[y] == kBlack, expected) << "row " << y;
    }
    // Row 50: the three-pixel sides at 0..2 and 58..60, nothing past the frame.
    for (int xpos = 0; xpos < 70; ++xpos) {
        bool expected = xpos <= 2 || (xpos >= 58 && xpos <= 60);
        EXPECT_EQ(PixelAt(d, load_ma.face, xpos, 50) == kBlack, expected) << "column " << xpos;
    }
    // Separators start at x 1, inside the left side.
    EXPECT_EQ(PixelAt(d, load_ma.face, 1, 10), kBlack);
}

TEST(MeterBars, ExposeAndResizeRedrawTheBar) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
    AreaShell shell(80, 100);
    Display* d = shell.display();
    InitialChargeMeter(shell.area(), &batt_cap_ma, nullptr, &batt_capacity);
    batt_capacity = 50;
    EXPECT_EQ(batt_cap_ma.face, None);
    shell.Realize();  // the first expose draws it
    ASSERT_NE(batt_cap_ma.face, None);
    EXPECT_EQ(PixelAt(d, shell.window(), 70, 60), kGreen);

    GC white = XCreateGC(d, shell.window(), 0, nullptr);
    XSetForeground(d, white, WhitePixel(d, DefaultScreen(d)));
    XFillRectangle(d, shell.window(), white, 0, 0, 80, 100);
    XClearArea(d, shell.window(), 0, 0, 0, 0, True);
    shell.Drain();
    EXPECT_EQ(PixelAt(d, shell.window(), 70, 60), kGreen);
    XFreeGC(d, white);

    XtResizeWidget(shell.area(), 90, 120, 0);
    shell.Drain();
    Window root;
    int px, py;
    unsigned w, h, border, depth;
    ASSERT_TRUE(XGetGeometry(d, batt_cap_ma.face, &root, &px, &py, &w, &h, &border, &depth));
    EXPECT_EQ(w, 90u);
    EXPECT_EQ(h, 120u);
    // Still one pixel per percent from the new bottom.
    auto rows = Rows(d, batt_cap_ma.face, 80, 120);
    EXPECT_EQ(rows[kYellow], 24);
    EXPECT_EQ(rows[kGreen], 26);
}
