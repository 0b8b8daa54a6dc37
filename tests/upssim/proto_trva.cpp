// TRV version A: one-letter commands with binary parameters, fixed-length
// replies carrying raw 8-bit readings as two hexadecimal digits. The UPS
// sends raw values that the monitor's conversion tables turn back into the
// readings of the state, so the tables are kept here as the UPS's scaling.
#include <cstdlib>

#include "sim.h"

namespace upssim {
namespace {

// The direction differs by table: MODE_BYTES goes from nominal volts to the raw byte, the LOAD
// tables from the raw byte to percent.
struct KeyValue {
    int key;
    int value;
};

// Nominal voltage by mode byte: the first mode byte of each voltage.
constexpr KeyValue MODE_BYTES[] = {{100, 95},  {110, 103}, {115, 116}, {120, 124},
                                   {220, 231}, {230, 244}, {240, 252}};

// The keys must rise and there must be seven points, because LoadOf stops at the first key above
// the raw value and counts to seven. The three tables differ only above raw 153, which is 100
// percent.
constexpr KeyValue LOAD_110[] = {{0, 0}, {30, 25}, {69, 50}, {110, 75}, {153, 100}, {179, 110}, {206, 120}};
constexpr KeyValue LOAD_115[] = {{0, 0}, {30, 25}, {69, 50}, {110, 75}, {153, 100}, {170, 110}, {195, 120}};
constexpr KeyValue LOAD_120[] = {{0, 0}, {30, 25}, {69, 50}, {110, 75}, {153, 100}, {162, 110}, {186, 120}};

// Tenths of a hertz, falling as the raw byte rises. FreqOf has the length of 19 written into its
// range test, so this table and FREQ50 have to keep it.
constexpr int FREQ60[] = {656, 649, 643, 636, 631, 625, 618, 613, 603, 599,
                          593, 588, 584, 576, 570, 566, 560, 556, 551};  // raw 92..110
constexpr int FREQ60_FIRST = 92;
constexpr int FREQ50[] = {550, 543, 538, 534, 525, 520, 514, 509, 504, 500,
                          497, 490, 485, 480, 477, 472, 467, 465, 460};  // raw 220..238
constexpr int FREQ50_FIRST = 220;

constexpr int BATT_FIRST = 190;  // raw 190..255
// Tenths of a volt, one entry for each raw byte from BATT_FIRST up to 255.
constexpr int BATT48[] = {395, 396, 397, 398, 399, 410, 411, 412, 413, 414, 415, 416, 417, 418, 419, 420, 422,
                          424, 426, 428, 430, 432, 435, 436, 438, 440, 442, 443, 445, 448, 450, 452, 453, 455,
                          456, 458, 460, 462, 464, 466, 468, 470, 472, 474, 476, 478, 480, 482, 484, 485, 486,
                          488, 489, 491, 495, 496, 498, 500, 504, 505, 506, 508, 510, 511, 512, 513};
constexpr int BATT24[] = {208, 208, 210, 211, 212, 213, 214, 216, 216, 217, 218, 220, 221, 222, 223, 224, 225,
                          226, 227, 228, 229, 230, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 244,
                          245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 260, 261, 261,
                          262, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277};
// BattOf checks only the raw byte, whose highest index is 255 - 190 = 65. This assertion is what
// ties that range to the table lengths.
static_assert(sizeof BATT48 / sizeof BATT48[0] == 66 && sizeof BATT24 / sizeof BATT24[0] == 66);

// One entry for each possible byte, so a raw value indexes it without a range check. Several raw
// values share a reading; RawFor picks the lowest of them, raw 18 for a temperature of 20.
constexpr int TEMPERATURE[256] = {
    8,  8,  8,  8,  8,  8,  9,  10, 12, 13, 14, 15, 16, 16,  17,  18,  19, 19, 20, 20, 20, 21, 21, 22,
    22, 23, 24, 25, 26, 26, 26, 27, 27, 28, 29, 29, 30, 30,  30,  30,  31, 31, 31, 32, 32, 33, 33, 34,
    34, 35, 35, 35, 36, 36, 37, 37, 38, 38, 38, 39, 39, 40,  40,  40,  40, 41, 41, 42, 42, 43, 44, 44,
    44, 44, 45, 45, 46, 46, 46, 47, 47, 47, 48, 48, 48, 48,  49,  49,  49, 49, 50, 51, 51, 51, 51, 52,
    52, 52, 52, 53, 53, 53, 54, 54, 54, 54, 55, 55, 55, 55,  55,  55,  56, 56, 57, 57, 57, 57, 58, 58,
    58, 58, 59, 59, 59, 60, 60, 60, 61, 61, 61, 62, 62, 62,  62,  62,  63, 63, 63, 64, 64, 64, 64, 65,
    65, 66, 66, 66, 67, 67, 67, 67, 67, 67, 68, 68, 68, 68,  69,  69,  69, 69, 70, 70, 70, 70, 71, 71,
    72, 73, 73, 73, 73, 74, 74, 74, 74, 75, 75, 75, 75, 76,  77,  78,  78, 78, 79, 79, 79, 80, 80, 80,
    80, 80, 81, 81, 82, 82, 82, 82, 82, 83, 83, 83, 83, 84,  84,  85,  85, 85, 86, 86, 87, 87, 87, 88,
    88, 88, 88, 89, 89, 89, 89, 90, 90, 90, 91, 91, 91, 92,  92,  92,  93, 93, 94, 94, 95, 95, 95, 95,
    96, 96, 97, 97, 97, 98, 98, 98, 98, 98, 98, 99, 99, 100, 100, 101};

// Input scale: raw 43 is 50 V, each raw one volt more, two at these raws.
constexpr int INPUT_STEP2[] = {51, 64, 83, 102, 121, 130, 162, 183, 193, 212, 223, 233, 243, 253};
constexpr int OUTPUT_STEP2[] = {173, 183, 195, 208, 224, 235};  // output scale: raw 165 is 184 V

template <std::size_t N>
bool In(const int (&list)[N], int v) {
    for (int x : list)
        if (x == v) return true;
    return false;
}

// Counts up from raw 43 on each call. Raw 50 gives 57, and raw 51, being listed, adds two and
// gives 59. Raws below 43 read 0, a valid reading, so an input of 0 V is sent as raw 0.
int InputScale(int raw) {
    if (raw < 43) return 0;
    int v = 50;
    for (int r = 44; r <= raw; ++r) v += In(INPUT_STEP2, r) ? 2 : 1;
    return v;
}

// Raws outside 165 to 244 have no reading and give -1, which RawFor skips. Raw 172 gives 191 and
// raw 173, a double step, gives 193.
int OutputScale(int raw) {
    if (raw < 165 || raw > 244) return -1;
    int v = 184;
    for (int r = 166; r <= raw; ++r) v += In(OUTPUT_STEP2, r) ? 2 : 1;
    return v;
}

// Volts on the 2xx scale as a model of nominal V reads them.
int ScaleVolts(int v, int nominal) {
    // The -1 has to be passed on before any halving, since -1 / 2 is 0 in integer arithmetic and
    // would turn "no reading" into 0 V.
    if (v < 0) return -1;
    // 220 on the 2xx scale is first halved to 110 and then becomes 100. The divisions round down,
    // so neighbouring raws can share a reading.
    if (nominal == 100) return (v / 2) * 100 / 110;
    if (nominal < 200) return v / 2;
    return v;
}

int FreqOf(int raw, int nominalFreq) {
    // Raw 0 stands for 0 Hz with either nominal; otherwise a raw outside the window of the nominal
    // frequency has no reading. At 500, raw 229 is index 9 and reads 500.
    if (raw == 0) return 0;
    if (nominalFreq == 500 && raw >= FREQ50_FIRST && raw < FREQ50_FIRST + 19) return FREQ50[raw - FREQ50_FIRST];
    if (nominalFreq == 600 && raw >= FREQ60_FIRST && raw < FREQ60_FIRST + 19) return FREQ60[raw - FREQ60_FIRST];
    return -1;
}

// Takes the nominal in tenths of a volt and has a scale for 240, 360 and 480 only. The 36 V scale
// is three quarters of the 48 V one, so an entry of 480 reads 360.
int BattOf(int raw, int nominal) {
    if (raw < BATT_FIRST || raw > 255) return -1;
    int i = raw - BATT_FIRST;
    if (nominal == 240) return BATT24[i];
    if (nominal == 480) return BATT48[i];
    if (nominal == 360) return BATT48[i] * 3 / 4;
    return -1;
}

// A 2xx nominal shares the table of its half: 220 with 110, 230 with 115, 240 with 120. Without a
// table every raw gives -1, and RawFor then settles on 0.
int LoadOf(int raw, int nominal) {
    const KeyValue* t = nullptr;
    if (nominal == 100 || nominal == 110 || nominal == 220) t = LOAD_110;
    else if (nominal == 115 || nominal == 230) t = LOAD_115;
    else if (nominal == 120 || nominal == 240) t = LOAD_120;
    if (!t) return -1;
    // An exact key returns its percentage; otherwise the value is interpolated between the two
    // points around it, rounded down. Raw 40 lies between 30 and 69: 10 * 25 / 39 + 25 = 31.
    for (int i = 0; i < 7; ++i) {
        if (t[i].key == raw) return t[i].value;
        if (t[i].key > raw && i > 0)
            return (raw - t[i - 1].key) * (t[i].value - t[i - 1].value) / (t[i].key - t[i - 1].key) + t[i - 1].value;
    }
    // Raws above the last key stay at 120 percent.
    return t[6].value;
}

// The raw byte whose reading comes closest to the wanted value.
template <typename F>
int RawFor(int wanted, F reading) {
    // Inverts a scale by trying all 256 bytes, so no reverse table has to be kept in step.
    // Negative readings are skipped, and if nothing is readable the result is 0.
    int best = 0;
    int bestDiff = -1;
    for (int raw = 0; raw < 256; ++raw) {
        int v = reading(raw);
        if (v < 0) continue;
        int diff = std::abs(v - wanted);
        // The strict comparison keeps the lower raw on a tie: a temperature of 11 is equally far
        // from 10 (raw 7) and 12 (raw 8), and raw 7 is sent.
        if (bestDiff < 0 || diff < bestDiff) {
            best = raw;
            bestDiff = diff;
        }
    }
    return best;
}

// The nominal battery the monitor derives from the VA at the model's start.
int NominalBatteryOf(const std::string& model) {
    // atoi stops at the first character that is not a digit, so "700 ZP-A" gives 700, and a model
    // without leading digits gives 0 and so 240. The number is then taken as a signed 16-bit
    // value: 40000 becomes -25536, which also ends at 240.
    int va = std::atoi(model.c_str()) & 0xFFFF;
    if (va & 0x8000) va -= 0x10000;
    if (va < 801) return 240;
    // Only exactly 1000 gives 36 V; 801 to 999 and 1001 to 1199 fall through to the last return.
    if (va == 1000) return 360;
    if (va > 1199) return 480;
    return 240;
}

int ModeByteOf(int nominal) {
    for (const auto& m : MODE_BYTES)
        if (m.key == nominal) return m.value;
    return 0;  // no mode: the monitor cannot tell the voltage
}

// Five bytes per group, for example "@FDC" and a CR for raw 220. The mask holds the number to two
// digits.
std::string Group(char letter, int raw) { return Format("@%c%02X\r", letter, raw & 0xFF); }

std::string DataReply(const SimState& st) {
    // Any nominal other than 600 is treated as 50 Hz, so FreqOf always has a table to search.
    int freqNominal = st.nomInFreq == 600 ? 600 : 500;
    int v = st.nomInVolt;
    // The battery scale follows the model string, not st.nomBatt, so a changed model also changes
    // how battVolt is encoded.
    int nb = NominalBatteryOf(st.model);
    // Zero is sent as raw 0, and the search for a positive frequency leaves raw 0 out. Otherwise
    // 100 at 50 Hz would be nearer to 0 than to 460, the lowest entry, and a running input would
    // read as dead.
    auto freq = [&](int wanted) {
        return wanted <= 0 ? 0 : RawFor(wanted, [&](int r) { return r == 0 ? -1 : FreqOf(r, freqNominal); });
    };
    int rawF = freq(st.inFreq);
    int rawf = freq(st.outputOff ? 0 : st.outFreq);
    // Adding 5 before the division rounds tenths to the nearest volt: 2296 becomes 230.
    int rawi = RawFor((st.inVolt + 5) / 10, [&](int r) { return ScaleVolts(InputScale(r), v); });
    int outV = (st.OutVoltNow() + 5) / 10;
    // The output scale begins at 184 and has no zero, so a switched-off output needs raw 0 chosen
    // here; the search would return the lowest voltage instead.
    int rawo = outV <= 0 ? 0 : RawFor(outV, [&](int r) { return ScaleVolts(OutputScale(r), v); });
    int rawb = RawFor(st.battVolt, [&](int r) { return BattOf(r, nb); });
    int rawl = RawFor(st.LoadNow(), [&](int r) { return LoadOf(r, v); });
    int rawt = RawFor(st.temp, [](int r) { return TEMPERATURE[r]; });
    return Group('F', rawF) + Group('f', rawf) + Group('i', rawi) + Group('o', rawo) + Group('b', rawb) +
           Group('l', rawl) + Group('t', rawt);
}

constexpr unsigned char FLAG_INPUT_BAD = 0x01;
constexpr unsigned char FLAG_SELF_TEST = 0x02;
constexpr unsigned char FLAG_BATTERY_BAD = 0x04;
constexpr unsigned char FLAG_BOOST = 0x08;
constexpr unsigned char FLAG_BATTERY_LOW = 0x10;
constexpr unsigned char FLAG_OVERLOAD = 0x20;

// The flags travel as one raw byte that may be zero, so the reply must be handled by its length
// and not as a C string.
std::string StatusReply(const SimState& st) {
    unsigned char flags = 0;
    if (st.mainsFailed) flags |= FLAG_INPUT_BAD;
    if (st.TestRunning()) flags |= FLAG_SELF_TEST;
    if (st.battBad) flags |= FLAG_BATTERY_BAD;
    if (st.boost && !st.mainsFailed) flags |= FLAG_BOOST;
    if (st.battLow) flags |= FLAG_BATTERY_LOW;
    if (st.LoadNow() >= 110) flags |= FLAG_OVERLOAD;
    std::string r = "@s";
    r.push_back(static_cast<char>(flags));
    return r + "\r\n";
}

// Keeps the low bytes only: 300 in two bytes is 2C 01, and a negative value converted by the
// caller keeps its two's complement form, so -1 gives FF FF.
std::string LittleEndian(uint32_t v, int bytes) {
    std::string r;
    for (int i = 0; i < bytes; ++i) r.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return r;
}

// The cast to unsigned char stops a byte such as 0xFF from sign-extending over the higher bits. At
// most four bytes fit; the callers pass two and four.
uint32_t FromLittleEndian(std::string_view b) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < b.size(); ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    return v;
}

const std::string SET_REPLY = "@\r";

using Run = std::string (*)(SimState&, std::string_view command);

// There is no terminator, so length alone tells Frame when a command is complete. It also lets run
// index the parameter bytes without checking the size.
struct ARow {
    char letter;
    int length;  // bytes of the command, its letter included
    Run run;
};

// One row per command letter.
const ARow ROWS[] = {
    {'m', 1, [](SimState& s, std::string_view) { return Format("@m%02X\r", ModeByteOf(s.nomInVolt)); }},
    {'d', 1, [](SimState& s, std::string_view) { return DataReply(s); }},
    {'s', 1, [](SimState& s, std::string_view) { return StatusReply(s); }},
    {'I', 2,
     [](SimState& s, std::string_view c) {
         switch (c[1]) {
             case 'M': return s.manufacturer + "\r\n";
             case 'O': return s.model + "\r\n";
             case 'S': return s.ident + "\r\n";
             default: return std::string();
         }
     }},
    {'A', 1,
     [](SimState& s, std::string_view) {
         std::string r = "@";
         r.push_back(static_cast<char>(s.shutdownType));
         return r + "\r";
     }},
    {'X', 1,
     [](SimState& s, std::string_view) {
         return "@" + LittleEndian(static_cast<uint32_t>(s.ShutdownRemaining()), 2) + "\r";
     }},
    {'W', 1,
     [](SimState& s, std::string_view) {
         return "@" + LittleEndian(static_cast<uint32_t>(s.RestartRemaining()), 4) + "\r";
     }},
    {'Q', 1,
     [](SimState& s, std::string_view) {
         // Unlike the A, X and W replies, this one does not begin with "@".
         std::string r;
         r.push_back(static_cast<char>(s.audible));
         return r + "\r";
     }},
    {'h', 1,
     [](SimState& s, std::string_view) {
         s.StartTest();
         return SET_REPLY;
     }},
    {'a', 2,
     [](SimState& s, std::string_view c) {
         // Read as signed, so bytes from 0x80 up are negative and are refused along with those
         // above 1.
         auto v = static_cast<signed char>(c[1]);
         if (v < 0 || v > 1) return NAK_REPLY;
         s.shutdownType = v;
         return SET_REPLY;
     }},
    {'q', 2,
     [](SimState& s, std::string_view c) {
         auto v = static_cast<unsigned char>(c[1]);
         if (v > 4) return NAK_REPLY;
         s.audible = v;
         return SET_REPLY;
     }},
    {'x', 4,
     [](SimState& s, std::string_view c) {
         // The narrowing to 16 bits restores the sign: FF FF becomes -1. The last of the four
         // bytes is framed but not used.
         auto v = static_cast<int16_t>(FromLittleEndian(c.substr(1, 2)));
         s.OrderShutdown(v);
         return SET_REPLY;
     }},
    {'w', 6,
     [](SimState& s, std::string_view c) {
         auto v = static_cast<int32_t>(FromLittleEndian(c.substr(1, 4)));
         // Every negative delay is stored as -1.
         s.restartDelay = v < -1 ? -1 : v;
         return SET_REPLY;
     }},
};

const ARow* Find(char letter) {
    for (const auto& row : ROWS)
        if (row.letter == letter) return &row;
    return nullptr;
}

class TrvA : public Protocol {
public:
    const char* Name() const override { return "trv-a"; }

    void Defaults(SimState& st) const override {
        st.manufacturer = "TERVAIN";
        st.model = "700 ZP-A";  // the VA at the start gives the 24 V battery
        st.ident = "TRV-A1.00";
        st.serial = "";
        st.va = 700;
        st.power = 466;
        st.nomBatt = 240;
    }

    bool Frame(unsigned char byte, std::string& command) override {
        if (buf_.empty()) {
            // Skipped only between commands. Inside one, 0x0D or 0x0A can be a parameter byte,
            // such as a delay of 10 or 13, and has to be kept.
            if (byte == '\r' || byte == '\n') return false;  // tail of "IS\r\n" and the like
            // The first byte fixes how many to collect. An unknown letter gets a length of 1, so
            // it goes straight to Execute, which drops it, and the next byte starts afresh.
            const ARow* row = Find(static_cast<char>(byte));
            want_ = row ? static_cast<std::size_t>(row->length) : 1;
        }
        buf_.push_back(static_cast<char>(byte));
        if (buf_.size() < want_) return false;
        command.swap(buf_);
        buf_.clear();
        return true;
    }

    bool Partial() const override { return !buf_.empty(); }
    // want_ can stay as it is, because the first byte of the next command sets it again.
    void ResetFrame() override { buf_.clear(); }

    std::string Execute(const std::string& command, SimState& st) override {
        if (command.empty()) return {};
        const ARow* row = Find(command[0]);
        if (!row) return {};  // unknown letters are ignored
        // Relies on Frame for the full length; a shorter string would make the rows index past its
        // end.
        return row->run(st, command);
    }

private:
    std::string buf_;
    std::size_t want_ = 1;
};

}  // namespace

std::unique_ptr<Protocol> MakeTrvA() { return std::make_unique<TrvA>(); }

}  // namespace upssim
