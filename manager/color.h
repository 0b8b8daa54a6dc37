// Colour lookup for the manager: every colour is allocated in one colour map,
// and a colour the server cannot give is replaced, at worst by black.
#pragma once

#include <X11/Xlib.h>

// Pixel of an X colour name; on failure logs "color name %s get fail" (tag
// "util") and returns the screen's black pixel.
unsigned long GetNamedColor(Display* display, Colormap cmap, const char* name);

// Pixel of the exact 16-bit triple. When the server refuses it, the fixed
// substitutes of that triple are tried in order, each failure logged as
// "color RGB %lu %lu %lu get fail" (tag "util"); at the end the screen's
// black pixel.
unsigned long GetRGBColor(Display* display, Colormap cmap, unsigned long red, unsigned long green,
                          unsigned long blue);

// The substitutes tried for a triple that cannot be allocated (the triple
// itself is not part of the list). Returns the count (0..2) and fills out.
struct RgbTriple {
    unsigned short red, green, blue;
};
int RgbSubstitutes(unsigned long red, unsigned long green, unsigned long blue, RgbTriple out[2]);
