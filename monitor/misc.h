// Small text routines shared by the TRV drivers.
#pragma once

#include <cstdint>

char* TruncateCrLf(char* text);
int HexDigitToInt(char c);
uint32_t htol(const char* text);
char* itoa(int value, char* text);
char* ltoa(long value, char* text);
