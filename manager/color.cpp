/*
 * Turns colour names and 16-bit triples into pixels of a colour map, and still hands back a pixel
 * when the server refuses. A triple goes to AllocRgb first, then through the near colours
 * RgbSubstitutes finds in a fixed table, and ends at the screen's black; a name has one attempt
 * before black. Refusals go to the error log, and the caller cannot tell from the pixel that a
 * replacement was used.
 */
#include "color.h"

#include <cstdio>

#include "errorlog.h"

namespace {

constexpr const char* kTag = "util";

struct SubstituteRow {
    RgbTriple asked;
    // How many places of tried are filled; the rest are zero and would read as black.
    int count;
    RgbTriple tried[2];
};

// Colours a server with a small colour map may refuse, and the near colours
// that such servers usually hold.
constexpr SubstituteRow kSubstitutes[] = {
    {{0x0000, 0x0000, 0x8080}, 1, {{0x0000, 0x0000, 0x8207}}},
    {{0x0000, 0x8B8B, 0x0000}, 1, {{0x0000, 0x8207, 0x0000}}},
    {{0x0000, 0x8B8B, 0x8B8B}, 2, {{0x0000, 0x8207, 0x8207}, {0x0000, 0x8A28, 0x8A28}}},
    {{0x3232, 0xCDCD, 0x3232}, 1, {{0x30C2, 0xCF3C, 0x30C2}}},
    {{0x4040, 0x4040, 0x4040}, 1, {{0x30C2, 0x30C2, 0x30C2}}},
    {{0x6666, 0x6666, 0x6666}, 1, {{0x69A6, 0x69A6, 0x69A6}}},
    {{0x6969, 0x6969, 0x6969}, 1, {{0x69A6, 0x69A6, 0x69A6}}},
    {{0x7F7F, 0x7F7F, 0x7F7F}, 1, {{0x8207, 0x8207, 0x8207}}},
    {{0x8B8B, 0x0000, 0x0000}, 2, {{0x8207, 0x0000, 0x0000}, {0x8A28, 0x0000, 0x0000}}},
    {{0x8B8B, 0x0000, 0x8B8B}, 2, {{0x8A28, 0x0000, 0x8A28}, {0x8207, 0x0000, 0x8207}}},
    {{0x8B8B, 0x8B8B, 0x0000}, 2, {{0x8A28, 0x8A28, 0x0000}, {0x8207, 0x8207, 0x0000}}},
    {{0xBFBF, 0xBFBF, 0xBFBF}, 1, {{0xC30B, 0xC30B, 0xC30B}}},
    {{0xE0E0, 0xE0E0, 0xE0E0}, 1, {{0xDB6C, 0xDB6C, 0xDB6C}}},
    {{0xF2F2, 0xF2F2, 0xF2F2}, 1, {{0xE79D, 0xE79D, 0xE79D}}},
};

bool AllocRgb(Display* display, Colormap cmap, unsigned long r, unsigned long g, unsigned long b,
              unsigned long* pixel) {
    XColor c{};
    c.red = static_cast<unsigned short>(r);
    c.green = static_cast<unsigned short>(g);
    c.blue = static_cast<unsigned short>(b);
    c.flags = DoRed | DoGreen | DoBlue;
    // On success c holds the pixel and the closest colour the hardware has, so true does not
    // promise the exact triple.
    if (XAllocColor(display, cmap, &c) == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "color RGB %lu %lu %lu get fail", r, g, b);
        WriteErrorLog(kTag, text);
        return false;
    }
    *pixel = c.pixel;
    return true;
}

}  // namespace

int RgbSubstitutes(unsigned long red, unsigned long green, unsigned long blue, RgbTriple out[2]) {
    for (const auto& row : kSubstitutes) {
        // The match is exact: 0x8B8B, 0, 0 finds a row, while 0x8B8A, 0, 0 finds none, returns 0
        // and leaves out untouched.
        if (row.asked.red == red && row.asked.green == green && row.asked.blue == blue) {
            for (int i = 0; i < row.count; ++i) out[i] = row.tried[i];
            return row.count;
        }
    }
    return 0;
}

unsigned long GetNamedColor(Display* display, Colormap cmap, const char* name) {
    XColor shown{}, exact{};
    if (name != nullptr && XAllocNamedColor(display, cmap, name, &shown, &exact) != 0)
        return shown.pixel;
    char text[96];
    // The bound of 60 keeps the text within the buffer: 11 + 60 + 9 characters and the terminator
    // make 81 of 96 bytes.
    std::snprintf(text, sizeof text, "color name %.60s get fail", name ? name : "");
    WriteErrorLog(kTag, text);
    return BlackPixel(display, DefaultScreen(display));
}

unsigned long GetRGBColor(Display* display, Colormap cmap, unsigned long red, unsigned long green,
                          unsigned long blue) {
    unsigned long pixel = 0;
    if (AllocRgb(display, cmap, red, green, blue, &pixel)) return pixel;
    RgbTriple tried[2];
    int n = RgbSubstitutes(red, green, blue, tried);
    // When 0x8B8B, 0, 0 is refused, this asks for 0x8207, 0, 0 and then 0x8A28, 0, 0; if both
    // fail, three lines are logged and black is returned.
    for (int i = 0; i < n; ++i)
        if (AllocRgb(display, cmap, tried[i].red, tried[i].green, tried[i].blue, &pixel))
            return pixel;
    return BlackPixel(display, DefaultScreen(display));
}
