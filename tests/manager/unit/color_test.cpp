// Colour lookup: exact colours on a TrueColor screen, and on a colour map with
// no free cell the substitutes, the log lines and the black (or white) that remain.
#include "draw_fixture.h"

#include <array>

#include "color.h"

using namespace drawtest;

TEST(Colours, ExactOnTrueColor) {
    Xvfb x;
    ASSERT_TRUE(x.Up()) << x.Why();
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
    ASSERT_TRUE(x.Up()) << x.Why();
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

// Every row of the substitute table, on a colour map with no free cell: the
// colour asked for, then each substitute in its order, one log line each, and
// black at the end.
TEST(Colours, EverySubstituteIsTriedInItsOrder) {
    struct Row {
        unsigned long asked[3];
        std::vector<std::array<unsigned long, 3>> substitutes;
    };
    const Row rows[] = {
        {{0x0000, 0x0000, 0x8080}, {{0x0000, 0x0000, 0x8207}}},
        {{0x0000, 0x8B8B, 0x0000}, {{0x0000, 0x8207, 0x0000}}},
        {{0x0000, 0x8B8B, 0x8B8B}, {{0x0000, 0x8207, 0x8207}, {0x0000, 0x8A28, 0x8A28}}},
        {{0x3232, 0xCDCD, 0x3232}, {{0x30C2, 0xCF3C, 0x30C2}}},
        {{0x4040, 0x4040, 0x4040}, {{0x30C2, 0x30C2, 0x30C2}}},
        {{0x6666, 0x6666, 0x6666}, {{0x69A6, 0x69A6, 0x69A6}}},
        {{0x6969, 0x6969, 0x6969}, {{0x69A6, 0x69A6, 0x69A6}}},
        {{0x7F7F, 0x7F7F, 0x7F7F}, {{0x8207, 0x8207, 0x8207}}},
        {{0x8B8B, 0x0000, 0x0000}, {{0x8207, 0x0000, 0x0000}, {0x8A28, 0x0000, 0x0000}}},
        {{0x8B8B, 0x0000, 0x8B8B}, {{0x8A28, 0x0000, 0x8A28}, {0x8207, 0x0000, 0x8207}}},
        {{0x8B8B, 0x8B8B, 0x0000}, {{0x8A28, 0x8A28, 0x0000}, {0x8207, 0x8207, 0x0000}}},
        {{0xBFBF, 0xBFBF, 0xBFBF}, {{0xC30B, 0xC30B, 0xC30B}}},
        {{0xE0E0, 0xE0E0, 0xE0E0}, {{0xDB6C, 0xDB6C, 0xDB6C}}},
        {{0xF2F2, 0xF2F2, 0xF2F2}, {{0xE79D, 0xE79D, 0xE79D}}},
    };
    Xvfb x(8);
    ASSERT_TRUE(x.Up()) << x.Why();
    Display* d = XOpenDisplay(":7");
    ASSERT_NE(d, nullptr);
    const int scr = DefaultScreen(d);
    ASSERT_EQ(DefaultVisual(d, scr)->c_class, PseudoColor);
    Colormap full = XCreateColormap(d, RootWindow(d, scr), DefaultVisual(d, scr), AllocAll);
    auto line = [](const unsigned long* rgb) {
        return "color RGB " + std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]) +
               " get fail";
    };
    for (const Row& row : rows) {
        std::vector<std::string> want = {line(row.asked)};
        for (const auto& s : row.substitutes) want.push_back(line(s.data()));
        SCOPED_TRACE(want[0]);
        unlink("/etc/zoltplus/ZOLTPRO.ERR");
        EXPECT_EQ(GetRGBColor(d, full, row.asked[0], row.asked[1], row.asked[2]), BlackPixel(d, scr));
        // The log's lines, in order, with nothing else.
        std::vector<std::string> got;
        const std::string log = ReadText("/etc/zoltplus/ZOLTPRO.ERR");
        for (std::size_t at = 0; at < log.size();) {
            std::size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            const std::string text = log.substr(at, end - at);
            const std::size_t where = text.find("color RGB");
            got.push_back(where == std::string::npos ? text : text.substr(where));
            at = end + 1;
        }
        EXPECT_EQ(got, want) << log;
    }
    // A triple outside the table has no substitute.
    unlink("/etc/zoltplus/ZOLTPRO.ERR");
    EXPECT_EQ(GetRGBColor(d, full, 0x8080, 0, 0), BlackPixel(d, scr));
    EXPECT_EQ(Count(ReadText("/etc/zoltplus/ZOLTPRO.ERR"), "\n"), 1);
    XFreeColormap(d, full);
    XCloseDisplay(d);
}
