/*
 * Converts between numbers and text and cuts replies at a CR. No routine allocates memory; results
 * go into the caller's buffers.
 */
#include "misc.h"

#include <cstdio>
#include <cstring>

char* TruncateCrLf(char* text) {
    if (!text) return nullptr;
    char* cr = std::strrchr(text, '\r');
    // "OK\rxy" becomes "OK".
    if (cr) *cr = '\0';
    return cr;
}

int HexDigitToInt(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

uint32_t htol(const char* text) {
    uint32_t value = 0;
    if (!text) return 0;
    for (; *text; ++text) {
        char c = static_cast<char>(*text & 0x7F);
        if (c == 'x') continue;
        int digit = HexDigitToInt(c);
        if (digit < 0) break;
        // "0x1F" runs through 0, 1 and 31. Beyond eight digits the earliest ones are shifted out.
        value = (value << 4) + static_cast<uint32_t>(digit);
    }
    return value;
}

char* itoa(int value, char* text) {
    std::snprintf(text, 12, "%d", value);
    return text;
}

char* ltoa(long value, char* text) {
    std::snprintf(text, 21, "%ld", value);
    return text;
}

int PadDecimal(char* out, std::size_t size, long value, int width) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%ld", value);
    // All checks come before the first write, so out is untouched on failure.
    if (!out || width < 0 || n < 0 || n > width || static_cast<std::size_t>(width) + 1 > size)
        return -1;
    int fill = width - n;
    std::memset(out, '0', static_cast<std::size_t>(fill));
    // The extra byte is the NUL. For 60 in 7, five zeros precede two digits.
    std::memcpy(out + fill, digits, static_cast<std::size_t>(n) + 1);
    return 0;
}
