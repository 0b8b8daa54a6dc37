/*
 * Checks the text and number helpers and the battery estimates, mostly by running tables of inputs
 * and expected results through one loop each. A further case is usually one more row. Null
 * pointers, values that don't fit and numbers at the ends of the integer range have cases of their
 * own, since the helpers answer them with a fixed result.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "misc.h"
#include "trv_util.h"

namespace {

struct HtolCase {
    const char* text;
    uint32_t value;
};

TEST(Htol, ReadsHexadecimalText) {
    // Reading ends at the first character that is neither a hex digit nor a small x, and keeps
    // what it has: "1G" gives 1. A small x is skipped wherever it stands, so "1x2x3" gives 0x123,
    // while a capital X ends the number.
    const HtolCase cases[] = {
        {"0x1A", 26}, {"1G", 1}, {"", 0}, {"G1", 0}, {"ff", 255}, {"1x2x3", 0x123}, {"X1", 0},
        {"FFFFFFFF", 0xFFFFFFFFu}, {"02", 2}, {"20", 0x20},
        // Bytes count by their low 7 bits: 0xB1 is '1', 0xF8 is 'x'.
        {"\xB1\xF8" "2", 0x12}, {"1\x80" "2", 1},
    };
    for (const HtolCase& c : cases) EXPECT_EQ(htol(c.text), c.value) << c.text;
}

TEST(Htol, NullGivesZero) { EXPECT_EQ(htol(nullptr), 0u); }

TEST(HexDigitToInt, EveryByte) {
    // Where char is signed, the values from 128 up become negative, so this also covers negative
    // input. Unlike in htol the top bit counts here: 0xB1 gives -1, not 1.
    for (int c = 0; c < 256; ++c) {
        int expected = -1;
        if (c >= '0' && c <= '9') expected = c - '0';
        if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
        EXPECT_EQ(HexDigitToInt(static_cast<char>(c)), expected) << c;
    }
}

TEST(TruncateCrLf, CutsAtTheLastCr) {
    char text[] = "12\r34\r\n";
    char* at = TruncateCrLf(text);
    ASSERT_NE(at, nullptr);
    // The last CR is at index 5. The terminator goes there, which also cuts off the LF, while the
    // CR at index 2 stays.
    EXPECT_EQ(at, text + 5);
    EXPECT_STREQ(text, "12\r34");
}

TEST(TruncateCrLf, WithoutCrChangesNothing) {
    char text[] = "1234\n";
    EXPECT_EQ(TruncateCrLf(text), nullptr);
    EXPECT_STREQ(text, "1234\n");
    EXPECT_EQ(TruncateCrLf(nullptr), nullptr);
}

TEST(Decimal, ItoaAndLtoa) {
    char text[24];
    // Written as a subtraction because 2147483648 alone doesn't fit an int.
    EXPECT_STREQ(itoa(-2147483647 - 1, text), "-2147483648");
    EXPECT_STREQ(itoa(60, text), "60");
    EXPECT_STREQ(ltoa(-9223372036854775807L - 1, text), "-9223372036854775808");
}

struct PadCase {
    long value;
    int width;
    const char* text;  // nullptr: refused
};

TEST(PadDecimal, FillsWithZerosAndRefusesWhatDoesNotFit) {
    // The width includes the minus sign: -999999 just fills seven places and -1000000 would need
    // eight. Zeros go in front of the sign, so -1 becomes 00000-1.
    const PadCase cases[] = {
        {60, 7, "0000060"}, {-1, 7, "00000-1"}, {10, 7, "0000010"}, {9999999, 7, "9999999"},
        {10000000, 7, nullptr}, {-999999, 7, "-999999"}, {-1000000, 7, nullptr},
        {230, 3, "230"}, {1000, 3, nullptr}, {5, 2, "05"}, {100, 2, nullptr}, {0, 5, "00000"},
    };
    for (const PadCase& c : cases) {
        char out[12];
        // With no zero byte left in the buffer, a missing terminator would make the comparison
        // fail.
        std::memset(out, 'Z', sizeof out);
        int result = PadDecimal(out, sizeof out, c.value, c.width);
        if (!c.text) {
            EXPECT_EQ(result, -1) << c.value;
            continue;
        }
        ASSERT_EQ(result, 0) << c.value;
        EXPECT_STREQ(out, c.text);
    }
    char small[4];
    EXPECT_EQ(PadDecimal(small, sizeof small, 1, 7), -1) << "the output must hold the field";
}

struct EstimateCase {
    int nominal, voltage, load;
    int charge, minutes;
};

TEST(BatteryEstimates, Table) {
    // For a nominal 240 the curve runs from 208 to 260, which is 52 wide, and the factor 96 is
    // 5000/52. A voltage of 234 lies 26 above the lower end, hence 50 percent. Minutes are capped
    // at 99.
    const EstimateCase cases[] = {
        {240, 234, 50, 50, 5},    // (100*26+26)/52 = 50; 96*26/50 = 49 -> (49+5)/10 = 5
        {240, 260, 10, 100, 50},  // charge capped; 96*52/10 = 499 -> 50
        {240, 208, 10, 0, 0},     // lower bound
        {240, 200, 10, 0, 0},     // below: limited to 0
        {120, 130, 100, 100, 5},  // 192*26/100 = 49 -> (49+5)/10 = 5
        {120, 130, 0, 100, 99},   // no load
        {0, 130, 100, 0, 0},      // no nominal
        {-5, 130, 0, 0, 0},
        {180, 175, 40, 50, 7},    // (1900+19)/38 = 50; 144*19/40 = 68 -> 7
        {360, 351, 50, 50, 5},    // (3900+39)/78 = 50; 64*39/50 = 49 -> 5
        {480, 454, 50, 50, 5},    // (5900+59)/118 = 50; 42*59/50 = 49 -> 5
        // Other nominal: lo = 200*104/120 = 173, d = 216-173 = 43, 5000/43 = 116.
        {200, 195, 50, 51, 5},    // (2200+21)/43 = 51; 116*22/50 = 51 -> 5
        {1, 1, 1, 100, 99},       // lo 0, d 1: nothing divides by zero
        // Values far outside the curve saturate instead of overflowing.
        {240, 2147483647, 1, 100, 99},
        {240, -2147483647 - 1, 1, 0, 0},
        {2147483647, 0, 1, 0, 0},
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "N " << c.nominal << " V " << c.voltage << " L " << c.load);
        EXPECT_EQ(GetBatteryRemainCharge(c.voltage, c.nominal), c.charge);
        EXPECT_EQ(GetBatteryRemainTime(c.load, c.voltage, c.nominal), c.minutes);
    }
}

TEST(BatteryEstimates, NegativeLoadGivesZeroMinutes) {
    // A load of 0 gives 99 minutes on a charged battery, but a negative one gives 0.
    EXPECT_EQ(GetBatteryRemainTime(-10, 234, 240), 0);
}

}  // namespace
