// OMRON family: the "Q1" status line of fixed columns, bracketed identity and
// rating queries, and the test, switch-off and restore orders.
#include <algorithm>
#include <cctype>

#include "sim.h"

namespace upssim {
namespace {

double Clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// "(MMM.M NNN.N PPP.P QQQ RR.R S.SS TT.T b7b6b5b4b3b2b1b0\r": 47 bytes, every
// value clamped so that it keeps its columns.
std::string StatusLine(const SimState& st) {
    // The state keeps volts in tenths, so 1005 becomes 100.5. The cap of 999.9 is the largest
    // value that "%05.1f" prints in five characters; one digit more would shift every later
    // column.
    double in = Clamp(st.inVolt / 10.0, 0, 999.9);
    double out = Clamp(st.OutVoltNow() / 10.0, 0, 999.9);
    int load = std::min(999, std::max(0, st.LoadNow()));
    double freq = Clamp(st.inFreq / 10.0, 0, 99.9);
    // nomBatt is also in tenths of a volt, so dividing by 20 counts cells: 240 gives 12, and a
    // battVolt of 270 then reads 2.25 V per cell. The minimum of 1 keeps the next division away
    // from zero when nomBatt is below 20.
    int cells = std::max(1, st.nomBatt / 20);  // 2 V cells
    double cell = Clamp(st.battVolt / 10.0 / cells, 0, 9.99);
    // The lower limit is -9.9 because the minus sign takes one of the four columns.
    double temp = Clamp(st.temp, -9.9, 99.9);
    char flags[9] = "00000000";
    flags[0] = st.mainsFailed ? '1' : '0';                          // utility fail
    flags[1] = st.battLow ? '1' : '0';                              // battery low
    // On battery this flag reads 0 even while st.boost stays set.
    flags[2] = st.boost && !st.mainsFailed ? '1' : '0';             // boost
    flags[3] = '0';                                                 // UPS failed
    flags[4] = '0';                                                 // on-line type
    flags[5] = st.TestRunning() ? '1' : '0';                        // test in progress
    // Set from the moment a shutdown is pending and still set once the output is off; a negative
    // shutdownAtMs means that none is pending.
    flags[6] = st.shutdownAtMs >= 0 || st.outputOff ? '1' : '0';    // shutdown active
    flags[7] = st.audible ? '1' : '0';                              // beeper on
    // The present input voltage fills the first two columns, so in is passed twice.
    return Format("(%05.1f %05.1f %05.1f %03d %04.1f %4.2f %04.1f %s\r", in, in, out, load, freq, cell, temp, flags);
}

using Run = std::string (*)(SimState&, std::string_view command);

// Execute tries the rows in order and the first match wins. Without prefix the whole command must
// equal cmd; with it, run has to check the rest itself, as it receives the full command.
struct OmronRow {
    std::string_view cmd;
    bool prefix;  // the command carries parameters after these bytes
    Run run;
};

// "S.5", "S02", each maybe followed by "R" and five digits of restore minutes.
bool ParseShutdown(std::string_view c, int* seconds, int* restoreMinutes) {
    // The results count only when this returns true: *seconds may already be written when a later
    // part of the text is refused.
    if (c.empty() || c[0] != 'S') return false;
    std::size_t i = 1;
    // Checks the length before the character, so the tests below may look past the end of a short
    // command.
    auto digit = [&](std::size_t at) { return at < c.size() && std::isdigit(static_cast<unsigned char>(c[at])); };
    if (i < c.size() && c[i] == '.') {
        // One digit after the point is tenths of a minute, six seconds each: "S.5" gives 30.
        if (!digit(i + 1)) return false;
        *seconds = (c[i + 1] - '0') * 6;
        i += 2;
    } else {
        // Whole minutes need both digits: "S02" gives 120 seconds, "S2" is refused.
        if (!digit(i) || !digit(i + 1)) return false;
        *seconds = ((c[i] - '0') * 10 + (c[i + 1] - '0')) * 60;
        i += 2;
    }
    *restoreMinutes = -1;
    // In "S02R00010" the R stands at index 3, the five digits give 10 and i ends at 9, the length
    // of the text.
    if (i < c.size() && c[i] == 'R') {
        int m = 0;
        for (std::size_t k = i + 1; k < i + 6; ++k) {
            if (!digit(k)) return false;
            m = m * 10 + (c[k] - '0');
        }
        *restoreMinutes = m;
        i += 6;
    }
    // Leftover characters refuse the order, so "S021" does nothing.
    return i == c.size();
}

// Orders get no reply.
const OmronRow ROWS[] = {
    {"Q1", false, [](SimState& s, std::string_view) { return StatusLine(s); }},
    {"(SiCC)", false, [](SimState& s, std::string_view) { return "[" + s.ident + "\r"; }},
    {"(BvB8)", false, [](SimState& s, std::string_view) { return Format("[%.1fV\r", s.battVolt / 10.0); }},
    {"(Lv ?21)", false, [](SimState& s, std::string_view) { return Format("[%d.0V\r", s.nomInVolt); }},
    {"(Lf ?11)", false, [](SimState& s, std::string_view) { return Format("[%.1fHz\r", s.nomInFreq / 10.0); }},
    {"(Bv ?17)", false, [](SimState& s, std::string_view) { return Format("[%.1fV\r", s.nomBatt / 10.0); }},
    {"T", false,
     [](SimState& s, std::string_view) {
         s.StartTest();
         return std::string();
     }},
    {"C", false,
     [](SimState& s, std::string_view) {
         s.OrderShutdown(-1);
         // On battery the output is not switched on here.
         if (!s.mainsFailed) s.OutputOn();
         return std::string();
     }},
    {"S", true,
     [](SimState& s, std::string_view c) {
         int seconds = 0, restore = -1;
         if (ParseShutdown(c, &seconds, &restore)) {
             // Minutes become seconds, so 10 is stored as 600, while -1 is kept to mean that no
             // restore time was given.
             s.restartDelay = restore < 0 ? -1 : restore * 60;
             s.OrderShutdown(seconds);
         }
         return std::string();
     }},
};

constexpr std::size_t MAX_COMMAND = 64;

class Omron : public Protocol {
public:
    const char* Name() const override { return "omron"; }

    void Defaults(SimState& st) const override {
        st.manufacturer = "OMRON";
        st.model = "BU1007";
        st.ident = "BU1007 01";  // model, a space, the version
        st.serial = "";
        st.va = 1000;
        st.power = 700;
        st.nomBatt = 240;
    }

    bool Frame(unsigned char byte, std::string& command) override {
        // These special cases hold only for the first byte of a frame. The C letters inside
        // "(SiCC)" arrive with a filled buffer and are stored like any other byte.
        if (buf_.empty()) {
            if (byte == '\r' || byte == '\n') return false;
            if (byte == 'C') {  // the cancel order has no CR
                command = "C";
                return true;
            }
        }
        if (byte == '\r') {
            // The swap hands over the frame without its CR; the clear then drops whatever the
            // caller's string held before.
            command.swap(buf_);
            buf_.clear();
            return true;
        }
        buf_.push_back(static_cast<char>(byte));
        // The 65th byte without a CR discards the buffer, and the bytes that follow start a new
        // frame.
        if (buf_.size() > MAX_COMMAND) buf_.clear();
        return false;
    }

    bool Partial() const override { return !buf_.empty(); }
    void ResetFrame() override { buf_.clear(); }

    std::string Execute(const std::string& command, SimState& st) override {
        std::string_view c(command);
        for (const auto& row : ROWS) {
            // substr shortens itself to the command's length, so a command shorter than the prefix
            // compares unequal instead of throwing.
            bool match = row.prefix ? c.substr(0, row.cmd.size()) == row.cmd : c == row.cmd;
            if (match) return row.run(st, c);
        }
        return {};  // unknown commands are ignored
    }

private:
    std::string buf_;
};

}  // namespace

std::unique_ptr<Protocol> MakeOmron() { return std::make_unique<Omron>(); }

}  // namespace upssim
