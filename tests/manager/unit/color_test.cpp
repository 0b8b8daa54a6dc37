// Colour lookup: exact colours on a TrueColor screen, and on a colour map with
// no free cell the substitutes, the log lines and the black (or white) that remain.
#include "draw_fixture.h"

#include "color.h"

using namespace drawtest;

TEST(Colours, ExactOnTrueColor) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << Xvfb::Log();
    Display* d = XOpenDisplay(":7");
    ASSERT_NE(d, nullptr);
    Colormap cm = DefaultColormap(d, DefaultScreen(d));
    EXPECT_EQ(GetRGBColor(d, cm, 0xFFFF, 0xFFFF, 0), kYellow);
    EXPECT_EQ(GetRGBColor(d, cm, 0x4040, 0x4040, 0x4040), kGrey40);
    EXPECT_EQ(GetNamedColor(d, cm, "Green"), kGreen);
    EXPECT_EQ(GetNamedColor(d, cm, "Red"), kRed);
    EXPECT_EQ(GetShadowColor(d, cm, "Red", "Black", 1), 0x8B0000u);
    EXPECT_EQ(GetShadowColor(d, cm, "Green", "White", 0), 0xE6FFE6u);
    // A name no server knows: black and one log line.
    EXPECT_EQ(GetNamedColor(d, cm, "NoSuchColour"), BlackPixel(d, DefaultScreen(d)));
    std::string log = ReadText("/etc/zoltplus/ZOLTPRO.ERR");
    EXPECT_EQ(Count(log, "color name NoSuchColour get fail"), 1) << log;
    EXPECT_EQ(Count(log, "util"), 1) << log;
    // A zone colour without its own dark shades: 0.8 of it.
    EXPECT_EQ(GetShadowColor(d, cm, "Blue", "Black", 1), 0x0000CCu);
    log = ReadText("/etc/zoltplus/ZOLTPRO.ERR");
    EXPECT_EQ(Count(log, "Unknow Shadow Color."), 1) << log;
    XCloseDisplay(d);
}

TEST(Colours, FullColourMapFallsBack) {
    Xvfb x(8);
    ASSERT_TRUE(x.Up()) << Xvfb::Log();
    Display* d = XOpenDisplay(":7");
    ASSERT_NE(d, nullptr);
    int scr = DefaultScreen(d);
    ASSERT_EQ(DefaultVisual(d, scr)->c_class, PseudoColor);
    // Every cell of a private colour map taken: no colour can be allocated.
    Colormap full = XCreateColormap(d, RootWindow(d, scr), DefaultVisual(d, scr), AllocAll);
    struct Case {
        unsigned long r, g, b;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {0x4040, 0x4040, 0x4040, {"color RGB 16448 16448 16448 get fail", "color RGB 12482 12482 12482 get fail"}},
        {0x8B8B, 0, 0, {"color RGB 35723 0 0 get fail", "color RGB 33287 0 0 get fail", "color RGB 35368 0 0 get fail"}},
        {0xFFFF, 0xFFFF, 0, {"color RGB 65535 65535 0 get fail"}},
        {0xE0E0, 0xE0E0, 0xE0E0, {"color RGB 57568 57568 57568 get fail", "color RGB 56172 56172 56172 get fail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        unlink("/etc/zoltplus/ZOLTPRO.ERR");
        EXPECT_EQ(GetRGBColor(d, full, c.r, c.g, c.b), BlackPixel(d, scr));
        std::string log = ReadText("/etc/zoltplus/ZOLTPRO.ERR");
        EXPECT_EQ(Count(log, "\n"), static_cast<int>(c.lines.size())) << log;
        size_t at = 0;
        for (const char* line : c.lines) {
            size_t next = log.find(line, at);
            EXPECT_NE(next, std::string::npos) << line << " in order in\n" << log;
            if (next != std::string::npos) at = next;
        }
    }
    unlink("/etc/zoltplus/ZOLTPRO.ERR");
    EXPECT_EQ(GetNamedColor(d, full, "Yellow"), BlackPixel(d, scr));
    EXPECT_EQ(Count(ReadText("/etc/zoltplus/ZOLTPRO.ERR"), "color name Yellow get fail"), 1);
    // Shaded edges: dark ends in black, light in white.
    EXPECT_EQ(GetShadowColor(d, full, "Red", "Black", 1), BlackPixel(d, scr));
    EXPECT_EQ(GetShadowColor(d, full, "Red", "White", 0), WhitePixel(d, scr));
    EXPECT_EQ(GetShadowColor(d, full, "Blue", "Black", 1), BlackPixel(d, scr));
    XFreeColormap(d, full);
    XCloseDisplay(d);
}
