// Small text routines shared by the TRV drivers.
#pragma once

#include <cstddef>
#include <cstdint>

// Cuts the text at its last CR; returns where the CR stood, or nullptr (text
// unchanged) when it holds none.
char* TruncateCrLf(char* text);

// '0'..'9', 'A'..'F', 'a'..'f' give 0..15; anything else -1.
int HexDigitToInt(char c);

// Hexadecimal text to a 32-bit word: bytes taken as 7-bit, 'x' skipped
// anywhere, the first other character ends the number; nothing gives 0.
uint32_t htol(const char* text);

// Decimal text of value; text holds at least 12 (itoa) / 21 (ltoa) bytes.
char* itoa(int value, char* text);
char* ltoa(long value, char* text);

// The decimal text of value right-aligned in exactly width characters,
// filled on the left with '0' (60 in 7 gives "0000060", -1 gives "00000-1").
// -1 when the text does not fit width or out (size bytes with the NUL).
int PadDecimal(char* out, std::size_t size, long value, int width);
