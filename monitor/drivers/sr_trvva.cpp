/*
 * Turns the raw bytes a UPS reports into volts, percent, tenths of a hertz or degrees by looking
 * them up in constant tables. Two table shapes are used: key and value rows that are searched, and
 * full 256-entry arrays indexed by the reading itself. The nominal value passed in picks the table
 * or the scaling, so a reading makes sense only with the right nominal. No state is kept, so the
 * searches may be called in any order; -1 is passed through as "no value" and must not be mixed
 * into arithmetic.
 */
#include "sr_trvva.h"

#include <array>
#include <cstddef>

namespace {

// Nominal voltage by the mode byte of the "m" reply.
constexpr std::array<TrvTableRow, 37> ConfigVoltage = {{
    {95, 100}, {103, 110}, {104, 110}, {105, 110}, {106, 110}, {107, 110}, {108, 110}, {109, 110},
    {116, 115}, {117, 115}, {118, 115}, {119, 115}, {120, 115}, {121, 115}, {122, 115}, {124, 120},
    {125, 120}, {126, 120}, {127, 120}, {231, 220}, {232, 220}, {233, 220}, {234, 220}, {235, 220},
    {236, 220}, {237, 220}, {244, 230}, {245, 230}, {246, 230}, {247, 230}, {248, 230}, {249, 230},
    {250, 230}, {252, 240}, {253, 240}, {254, 240}, {255, 240},
}};

// Output load (%) by raw reading, per nominal voltage; rows in key order.
constexpr std::array<TrvTableRow, 7> OutputLoad110VTable = {{
    {0, 0}, {30, 25}, {69, 50}, {110, 75}, {153, 100}, {179, 110}, {206, 120},
}};
// The rows up to 100 % equal those of the 110 V table; only the two overload rows differ. Raw 170
// reads 110 % here but 106 % by the 110 V table.
constexpr std::array<TrvTableRow, 7> OutputLoad115VTable = {{
    {0, 0}, {30, 25}, {69, 50}, {110, 75}, {153, 100}, {170, 110}, {195, 120},
}};
// Shares the rows up to 100 % as well and reaches overload soonest: raw 162 is already 110 %.
constexpr std::array<TrvTableRow, 7> OutputLoad120VTable = {{
    {0, 0}, {30, 25}, {69, 50}, {110, 75}, {153, 100}, {162, 110}, {186, 120},
}};

// Frequency (0.1 Hz) by raw reading; the reading falls as the frequency rises.
constexpr std::array<TrvTableRow, 19> Freq60HzTable = {{
    {92, 656}, {93, 649}, {94, 643}, {95, 636}, {96, 631}, {97, 625}, {98, 618}, {99, 613},
    {100, 603}, {101, 599}, {102, 593}, {103, 588}, {104, 584}, {105, 576}, {106, 570}, {107, 566},
    {108, 560}, {109, 556}, {110, 551},
}};
// The keys 220 to 238 do not overlap the 60 Hz keys 92 to 110, so a raw reading can match in one
// of the two tables at most.
constexpr std::array<TrvTableRow, 19> Freq50HzTable = {{
    {220, 550}, {221, 543}, {222, 538}, {223, 534}, {224, 525}, {225, 520}, {226, 514}, {227, 509},
    {228, 504}, {229, 500}, {230, 497}, {231, 490}, {232, 485}, {233, 480}, {234, 477}, {235, 472},
    {236, 467}, {237, 465}, {238, 460},
}};

// Battery voltage (0.1 V) by raw reading.
constexpr std::array<TrvTableRow, 66> BatteryVol48VTable = {{
    {190, 395}, {191, 396}, {192, 397}, {193, 398}, {194, 399}, {195, 410}, {196, 411}, {197, 412},
    {198, 413}, {199, 414}, {200, 415}, {201, 416}, {202, 417}, {203, 418}, {204, 419}, {205, 420},
    {206, 422}, {207, 424}, {208, 426}, {209, 428}, {210, 430}, {211, 432}, {212, 435}, {213, 436},
    {214, 438}, {215, 440}, {216, 442}, {217, 443}, {218, 445}, {219, 448}, {220, 450}, {221, 452},
    {222, 453}, {223, 455}, {224, 456}, {225, 458}, {226, 460}, {227, 462}, {228, 464}, {229, 466},
    {230, 468}, {231, 470}, {232, 472}, {233, 474}, {234, 476}, {235, 478}, {236, 480}, {237, 482},
    {238, 484}, {239, 485}, {240, 486}, {241, 488}, {242, 489}, {243, 491}, {244, 495}, {245, 496},
    {246, 498}, {247, 500}, {248, 504}, {249, 505}, {250, 506}, {251, 508}, {252, 510}, {253, 511},
    {254, 512}, {255, 513},
}};
// Covers the same raw keys as the 48 V table, 190 to 255 without a gap; a reading below 190 has no
// value. Neighbouring keys may share a value, as 190 and 191 do.
constexpr std::array<TrvTableRow, 66> BatteryVol24VTable = {{
    {190, 208}, {191, 208}, {192, 210}, {193, 211}, {194, 212}, {195, 213}, {196, 214}, {197, 216},
    {198, 216}, {199, 217}, {200, 218}, {201, 220}, {202, 221}, {203, 222}, {204, 223}, {205, 224},
    {206, 225}, {207, 226}, {208, 227}, {209, 228}, {210, 229}, {211, 230}, {212, 232}, {213, 233},
    {214, 234}, {215, 235}, {216, 236}, {217, 237}, {218, 238}, {219, 239}, {220, 240}, {221, 241},
    {222, 242}, {223, 244}, {224, 245}, {225, 246}, {226, 247}, {227, 248}, {228, 249}, {229, 250},
    {230, 251}, {231, 252}, {232, 253}, {233, 254}, {234, 255}, {235, 256}, {236, 257}, {237, 258},
    {238, 260}, {239, 261}, {240, 261}, {241, 262}, {242, 264}, {243, 265}, {244, 266}, {245, 267},
    {246, 268}, {247, 269}, {248, 270}, {249, 271}, {250, 272}, {251, 273}, {252, 274}, {253, 275},
    {254, 276}, {255, 277},
}};

// Input volts on the 2xx scale, indexed by the raw reading.
constexpr std::array<int32_t, 256> InputVol2xxTable = {{
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  50,  51,  52,  53,  54,
     55,  56,  57,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,
     73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,
     89,  90,  91,  93,  94,  95,  96,  97,  98,  99, 100, 101, 102, 103, 104, 105,
    106, 107, 108, 109, 110, 111, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122,
    123, 124, 125, 126, 127, 128, 129, 130, 131, 133, 134, 135, 136, 137, 138, 139,
    140, 141, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156,
    157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172,
    173, 174, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189,
    190, 191, 192, 193, 194, 195, 196, 198, 199, 200, 201, 202, 203, 204, 205, 206,
    207, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 241,
    242, 243, 244, 245, 246, 247, 248, 249, 250, 252, 253, 254, 255, 256, 257, 258,
    259, 260, 261, 263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 274, 275, 276,
}};

// Output volts on the 2xx scale by raw reading.
constexpr std::array<TrvTableRow, 80> OutputVol2xxVTable = {{
    {165, 184}, {166, 185}, {167, 186}, {168, 187}, {169, 188}, {170, 189}, {171, 190}, {172, 191},
    {173, 193}, {174, 194}, {175, 195}, {176, 196}, {177, 197}, {178, 198}, {179, 199}, {180, 200},
    {181, 201}, {182, 202}, {183, 204}, {184, 205}, {185, 206}, {186, 207}, {187, 208}, {188, 209},
    {189, 210}, {190, 211}, {191, 212}, {192, 213}, {193, 214}, {194, 215}, {195, 217}, {196, 218},
    {197, 219}, {198, 220}, {199, 221}, {200, 222}, {201, 223}, {202, 224}, {203, 225}, {204, 226},
    {205, 227}, {206, 228}, {207, 229}, {208, 231}, {209, 232}, {210, 233}, {211, 234}, {212, 235},
    {213, 236}, {214, 237}, {215, 238}, {216, 239}, {217, 240}, {218, 241}, {219, 242}, {220, 243},
    {221, 244}, {222, 245}, {223, 246}, {224, 248}, {225, 249}, {226, 250}, {227, 251}, {228, 252},
    {229, 253}, {230, 254}, {231, 255}, {232, 256}, {233, 257}, {234, 258}, {235, 260}, {236, 261},
    {237, 262}, {238, 263}, {239, 264}, {240, 265}, {241, 266}, {242, 267}, {243, 268}, {244, 269},
}};

// Degrees Celsius, indexed by the raw reading.
constexpr std::array<int32_t, 256> TemperatureTable = {{
      8,   8,   8,   8,   8,   8,   9,  10,  12,  13,  14,  15,  16,  16,  17,  18,  // 0-15
     19,  19,  20,  20,  20,  21,  21,  22,  22,  23,  24,  25,  26,  26,  26,  27,  // 16-31
     27,  28,  29,  29,  30,  30,  30,  30,  31,  31,  31,  32,  32,  33,  33,  34,  // 32-47
     34,  35,  35,  35,  36,  36,  37,  37,  38,  38,  38,  39,  39,  40,  40,  40,  // 48-63
     40,  41,  41,  42,  42,  43,  44,  44,  44,  44,  45,  45,  46,  46,  46,  47,  // 64-79
     47,  47,  48,  48,  48,  48,  49,  49,  49,  49,  50,  51,  51,  51,  51,  52,  // 80-95
     52,  52,  52,  53,  53,  53,  54,  54,  54,  54,  55,  55,  55,  55,  55,  55,  // 96-111
     56,  56,  57,  57,  57,  57,  58,  58,  58,  58,  59,  59,  59,  60,  60,  60,  // 112-127
     61,  61,  61,  62,  62,  62,  62,  62,  63,  63,  63,  64,  64,  64,  64,  65,  // 128-143
     65,  66,  66,  66,  67,  67,  67,  67,  67,  67,  68,  68,  68,  68,  69,  69,  // 144-159
     69,  69,  70,  70,  70,  70,  71,  71,  72,  73,  73,  73,  73,  74,  74,  74,  // 160-175
     74,  75,  75,  75,  75,  76,  77,  78,  78,  78,  79,  79,  79,  80,  80,  80,  // 176-191
     80,  80,  81,  81,  82,  82,  82,  82,  82,  83,  83,  83,  83,  84,  84,  85,  // 192-207
     85,  85,  86,  86,  87,  87,  87,  88,  88,  88,  88,  89,  89,  89,  89,  90,  // 208-223
     90,  90,  91,  91,  91,  92,  92,  92,  93,  93,  94,  94,  95,  95,  95,  95,  // 224-239
     96,  96,  97,  97,  97,  98,  98,  98,  98,  98,  98,  99,  99, 100, 100, 101,  // 240-255
}};

// Linear search for an equal key, with no rounding to a neighbour. The -1 that stands for an
// unreadable reply byte falls out here by itself, since no table has a negative key, and as no
// table holds a negative value, -1 cannot be taken for a result.
template <std::size_t N>
int ExactKey(const std::array<TrvTableRow, N>& table, int key) {
    for (const TrvTableRow& row : table)
        if (row.key == key) return row.value;
    return -1;
}

// Must be asked before a full table is indexed: a raw of -1 cast to size_t would become a huge
// index.
bool IsRaw(int raw) { return raw >= 0 && raw <= 255; }

// The input and output readings are on the 2xx scale; lower nominals halve them.
int ScaleVolt(int v, int nominalVolt) {
    // Two integer divisions, each dropping its remainder. A table value of 222 gives 111, then
    // 11100 / 110 = 100.
    if (nominalVolt == 100) return (v / 2) * 100 / 110;
    // Reached by the 110, 115 and 120 V nominals: 222 gives 111.
    if (nominalVolt < 200) return v / 2;
    return v;
}

}  // namespace

// Mode byte 107 gives 110 V. The bytes missing between the rows, such as 123, give -1.
int SearchConfigVoltage(int mode) { return ExactKey(ConfigVoltage, mode); }

// 127 lies between the two ranges of frequency keys, 92 to 110 and 220 to 238. A raw of -1 would
// come out as 600, so the caller has to reject a negative reading first.
int SearchConfigFreq(int raw) { return raw > 127 ? 500 : 600; }

int SearchConfigBatteryVoltage(int va) {
    // The rating is judged by its low 16 bits, so the comparisons below see values from -32768 to
    // 32767.
    const auto v = static_cast<int16_t>(va);
    if (v < 801) return 240;
    // Only a rating of exactly 1000 gives 36 V. With the tests around it, 800 gives 240, 1000
    // gives 360, 1200 gives 480, and the other ratings from 801 to 1199 fall through to 240.
    if (v == 1000) return 360;
    if (v > 1199) return 480;
    return 240;
}

// The table has an entry for each byte, so a reading in range always finds a temperature; -1 comes
// only from a raw value outside the range.
int SearchTemperature(int raw) {
    if (!IsRaw(raw)) return -1;
    return TemperatureTable[static_cast<std::size_t>(raw)];
}

int SearchFreq(int raw, int nominalFreq) {
    // Tested before the nominal, so a zero reading is a valid 0 Hz even when the nominal frequency
    // is not known yet.
    if (raw == 0) return 0;
    if (nominalFreq == 500) return ExactKey(Freq50HzTable, raw);
    if (nominalFreq == 600) return ExactKey(Freq60HzTable, raw);
    // A nominal that is neither 500 nor 600 selects no table, so any reading but zero has no
    // value.
    return -1;
}

// Only the 24 V and 48 V batteries have a table of their own; 36 V is derived from the 48 V one,
// and other nominals give -1.
int SearchBatteryVol(int raw, int nominalBattery) {
    if (nominalBattery == 240) return ExactKey(BatteryVol24VTable, raw);
    if (nominalBattery == 480) return ExactKey(BatteryVol48VTable, raw);
    if (nominalBattery == 360) {
        const int v = ExactKey(BatteryVol48VTable, raw);
        // Three quarters of the 48 V value: raw 236 gives 480, so 360. The sign test has to come
        // first, because -1 * 3 / 4 is 0 in integer arithmetic and a missing value would turn into
        // 0 V.
        return v < 0 ? -1 : v * 3 / 4;
    }
    return -1;
}

// Raw readings 0 to 42 give 0 V, which is a valid result and not a failure. Raw 200 reads 216, so
// a 120 V unit reports 108.
int SearchInputVol(int raw, int nominalVolt) {
    if (!IsRaw(raw)) return -1;
    return ScaleVolt(InputVol2xxTable[static_cast<std::size_t>(raw)], nominalVolt);
}

// Here only the keys 165 to 244 exist, so a low or high reading gives -1, where the input search
// would still find a number.
int SearchOutputVol(int raw, int nominalVolt) {
    const int v = ExactKey(OutputVol2xxVTable, raw);
    // The test keeps -1 away from the scaling, where -1 / 2 would become 0 V.
    return v < 0 ? -1 : ScaleVolt(v, nominalVolt);
}

// Finds the load by exact row, or by a straight line between the two rows around the reading. A
// reading above the last row is held at that row's value.
int SearchOutputLoad(int raw, int nominalVolt) {
    // One pointer type serves the three tables because they all have seven rows; a table of
    // another length would not fit it.
    const std::array<TrvTableRow, 7>* table = nullptr;
    switch (nominalVolt) {
    // The 2xx nominals share the table of their half, 220 with 110, 230 with 115 and 240 with 120;
    // 100 V borrows the 110 V table.
    case 100: case 110: case 220: table = &OutputLoad110VTable; break;
    case 115: case 230: table = &OutputLoad115VTable; break;
    case 120: case 240: table = &OutputLoad120VTable; break;
    default: return -1;
    }
    // Below the first row there is nothing to interpolate from.
    if (raw < (*table)[0].key) return -1;
    for (std::size_t i = 0; i < table->size(); ++i) {
        const TrvTableRow& row = (*table)[i];
        if (row.key == raw) return row.value;
        // The first larger key ends the search, which relies on rows in ascending order. Here i is
        // at least 1: a raw below row 0 was refused above, and one equal to it has returned.
        if (row.key > raw) {
            const TrvTableRow& before = (*table)[i - 1];
            // Multiplying before dividing keeps the precision. At 110 V, raw 50 lies between 30
            // and 69: 20 * 25 / 39 = 12, plus 25 gives 37 %.
            return (raw - before.key) * (row.value - before.value) / (row.key - before.key) + before.value;
        }
    }
    // Past the last key the load stays at 120 %, so a heavy overload still gives a value instead
    // of -1.
    return table->back().value;
}
