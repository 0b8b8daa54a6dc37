// TRV versions B and C: two-letter ASCII commands, replies "text\r\n".
// Version C knows every command of B and the C-only rows of the table.
#include <algorithm>
#include <cstdlib>

#include "sim.h"

namespace upssim {
namespace {

using Run = std::string (*)(SimState&, std::string_view param);

// run receives only the text after the two letters, with the line end removed. A paramLen of 0 or
// more completes the command by count, without waiting for LF.
struct BcRow {
    std::string_view cmd;
    bool cOnly;
    int paramLen;  // characters after the two letters; -1: up to LF
    Run run;
};

const std::string OK_REPLY = "OK\r\n";

std::string Int(long v) { return Format("%ld\r\n", v); }
std::string Text(const std::string& s) { return s + "\r\n"; }

// A 230 V model reports its line voltages halved.
long LineVolts(int tenths, int nominal) {
    // Tenths are rounded to volts first, then halved with the half rounded up: 2304 becomes 230
    // and is sent as 115, while 231 is sent as 116. Nominals up to 199 are sent unhalved.
    long v = (tenths + 5) / 10;
    return nominal > 199 ? (v + 1) / 2 : v;
}

// The least significant hexadecimal digit goes first.
std::string AlarmReply(SimState& st) {
    uint32_t bits = st.AlarmBits();
    // The extra alarm bits are mixed in for a set number of replies. Each such reply uses one up
    // and leaves an event with the combined bits; st.AlarmBits() itself is not altered.
    if (st.glitchReplies > 0) {
        bits |= static_cast<uint32_t>(st.glitchAlarms);
        --st.glitchReplies;
        st.events.push_back(Format("glitch %X", bits));
    }
    // Padding to eight digits has to come before the reversal, so that each digit keeps its place:
    // 0x12 is "00000012" and is sent as "21000000".
    std::string hex = Format("%08X", bits);
    std::reverse(hex.begin(), hex.end());
    return hex + "\r\n";
}

// A number, maybe padded on the left with the character 0 ("00000-1").
bool ParsePadded(std::string_view text, long* out) {
    // The zeros are stripped by hand because strtol would stop at the minus sign of "00000-1" and
    // return 0.
    std::size_t i = 0;
    while (i < text.size() && text[i] == '0') ++i;
    std::string rest(text.substr(i));
    // Nothing left means the text was all zeros, which is the value 0, or was empty, which is
    // refused.
    if (rest.empty()) {
        if (text.empty()) return false;
        *out = 0;
        return true;
    }
    char* end = nullptr;
    long v = std::strtol(rest.c_str(), &end, 10);
    // The whole rest must be a number, so "12a" fails and *out keeps its old value. A number too
    // large for long comes back from strtol as its limit and is caught by the callers' range
    // checks.
    if (!end || *end != '\0' || end == rest.c_str()) return false;
    *out = v;
    return true;
}

// For commands that take no parameter: any text after the two letters turns the reply into a NAK.
std::string NoParam(std::string_view p, const std::string& reply) { return p.empty() ? reply : NAK_REPLY; }

// The field is written only after both the parse and the range check succeed, so a NAK leaves the
// setting as it was. The limits passed in must fit an int.
std::string SetInt(std::string_view p, long lo, long hi, int& field) {
    long v = 0;
    if (!ParsePadded(p, &v) || v < lo || v > hi) return NAK_REPLY;
    field = static_cast<int>(v);
    return OK_REPLY;
}

// Outlet n is the first character of the parameter.
Outlet* OutletOf(SimState& st, std::string_view p) {
    // Outlets are numbered from 1 and the number is used directly as the index, so element 0 is
    // never returned. The number is a single character, which holds only while MAX_OUTLETS is at
    // most 9.
    if (p.empty() || p[0] < '1' || p[0] > '0' + MAX_OUTLETS) return nullptr;
    int n = p[0] - '0';
    // A digit within the array is still refused when this UPS has fewer outlets.
    if (n > st.outletCount) return nullptr;
    return &st.outlets[static_cast<std::size_t>(n)];
}

// The member pointer picks which value of the outlet is read, so one function serves the OI, OM,
// OA and OD rows. The parameter must be the outlet digit alone.
std::string GetOutlet(SimState& st, std::string_view p, int Outlet::*field) {
    Outlet* o = OutletOf(st, p);
    if (!o || p.size() != 1) return NAK_REPLY;
    return Int(o->*field);
}

std::string SetOutlet(SimState& st, std::string_view p, int Outlet::*field, long lo, long hi) {
    Outlet* o = OutletOf(st, p);
    // A digit without a value after it is refused. In "210" the 2 is the outlet and the remaining
    // "10" is the value.
    if (!o || p.size() < 2) return NAK_REPLY;
    long v = 0;
    if (!ParsePadded(p.substr(1), &v) || v < lo || v > hi) return NAK_REPLY;
    o->*field = static_cast<int>(v);
    return OK_REPLY;
}

// Differs from SetInt in that the value goes through OrderShutdown instead of into a field. The
// upper limit is the largest number that the seven characters of Cs can hold, and "00000-1" passes
// as -1.
std::string SetShutdown(SimState& st, std::string_view p) {
    long v = 0;
    if (!ParsePadded(p, &v) || v < -1 || v > 9999999) return NAK_REPLY;
    st.OrderShutdown(static_cast<int>(v));
    return OK_REPLY;
}

// One row per command: the bytes after which it is complete and its reply.
const BcRow ROWS[] = {
    // Identity and readings.
    {"IM", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Text(s.manufacturer)); }},
    {"IO", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Text(s.model)); }},
    {"IS", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Text(s.ident)); }},
    {"BS", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.BatteryStatus())); }},
    {"BV", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.battVolt)); }},
    {"BT", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.temp)); }},
    {"NF", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.inFreq)); }},
    {"NV", false, -1,
     [](SimState& s, std::string_view p) { return NoParam(p, Int(LineVolts(s.inVolt, s.nomInVolt))); }},
    {"OS", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.OutputSource())); }},
    {"OF", false, -1,
     [](SimState& s, std::string_view p) { return NoParam(p, Int(s.outputOff ? 0 : s.outFreq)); }},
    {"OV", false, -1,
     [](SimState& s, std::string_view p) { return NoParam(p, Int(LineVolts(s.OutVoltNow(), s.nomOutVolt))); }},
    {"OL", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.LoadNow())); }},
    {"AG", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, AlarmReply(s)); }},
    {"TR", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.testResult)); }},
    {"CT", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.shutdownType)); }},
    {"CA", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.autoStart)); }},
    // Nominal values.
    {"FV", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.nomInVolt)); }},
    {"FF", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.nomInFreq)); }},
    {"FO", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.nomOutVolt)); }},
    {"FR", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.nomOutFreq)); }},
    {"FA", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.va)); }},
    {"FP", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.power)); }},
    {"FU", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.audible)); }},
    {"FT", false, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.nomBatt)); }},
    // Version C reads.
    {"FB", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.lowBattTime)); }},
    {"FL", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.lowTransfer)); }},
    {"FH", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.highTransfer)); }},
    {"BD", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.battDate)); }},
    {"IZ", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Text(s.serial)); }},
    {"ON", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.outletCount)); }},
    {"OI", true, -1, [](SimState& s, std::string_view p) { return GetOutlet(s, p, &Outlet::on); }},
    {"OM", true, -1, [](SimState& s, std::string_view p) { return GetOutlet(s, p, &Outlet::dontCare); }},
    {"OA", true, -1, [](SimState& s, std::string_view p) { return GetOutlet(s, p, &Outlet::onDelay); }},
    {"OD", true, -1, [](SimState& s, std::string_view p) { return GetOutlet(s, p, &Outlet::offDelay); }},
    {"FS", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.sensitive)); }},
    {"FD", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.shutdownSetting)); }},
    {"TK", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.selfSchedule)); }},
    {"AS", true, -1, [](SimState& s, std::string_view p) { return NoParam(p, Int(s.silence)); }},
    // Orders and settings.
    {"Ts", false, -1,
     [](SimState& s, std::string_view p) {
         // Tested before StartTest, so an order that is refused does not start a test.
         if (!p.empty()) return NAK_REPLY;
         s.StartTest();
         return OK_REPLY;
     }},
    {"Ct", false, -1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 1, s.shutdownType); }},
    {"Cs", false, 7, [](SimState& s, std::string_view p) { return SetShutdown(s, p); }},
    {"Cu", false, 7, [](SimState& s, std::string_view p) { return SetInt(p, -1, 9999999, s.restartDelay); }},
    {"Ca", false, 1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 1, s.autoStart); }},
    {"Fu", false, 1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 4, s.audible); }},
    {"Fv", true, -1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 999, s.nomInVolt); }},
    {"Ff", true, -1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 999, s.nomInFreq); }},
    {"Fo", true, -1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 999, s.nomOutVolt); }},
    {"Fr", true, -1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 999, s.nomOutFreq); }},
    {"Fb", true, -1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 99, s.lowBattTime); }},
    {"Fl", true, -1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 999, s.lowTransfer); }},
    {"Fh", true, -1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 999, s.highTransfer); }},
    {"Bd", true, -1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 99999, s.battDate); }},
    {"Oi", true, -1, [](SimState& s, std::string_view p) { return SetOutlet(s, p, &Outlet::on, 0, 1); }},
    {"Om", true, -1,
     [](SimState& s, std::string_view p) { return SetOutlet(s, p, &Outlet::dontCare, 0, 9999); }},
    {"Oa", true, -1,
     [](SimState& s, std::string_view p) { return SetOutlet(s, p, &Outlet::onDelay, 0, 9999); }},
    {"Od", true, -1,
     [](SimState& s, std::string_view p) { return SetOutlet(s, p, &Outlet::offDelay, 0, 9999); }},
    {"Fs", true, 1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 3, s.sensitive); }},
    {"Fd", true, 1, [](SimState& s, std::string_view p) { return SetInt(p, 1, 4, s.shutdownSetting); }},
    {"Tk", true, 1, [](SimState& s, std::string_view p) { return SetInt(p, 1, 4, s.selfSchedule); }},
    {"As", true, 1, [](SimState& s, std::string_view p) { return SetInt(p, 0, 4, s.silence); }},
};

// The comparison is case-sensitive, and the table depends on it: "CT" reads the shutdown type and
// "Ct" sets it.
const BcRow* Find(std::string_view cmd) {
    for (const auto& row : ROWS)
        if (row.cmd == cmd) return &row;
    return nullptr;
}

constexpr std::size_t MAX_COMMAND = 80;

// One class serves both versions; versionC_ changes the name, the identity and which rows Execute
// accepts, but not the framing. Between calls it keeps only the bytes of an unfinished command.
class TrvBc : public Protocol {
public:
    explicit TrvBc(bool versionC) : versionC_(versionC) {}
    const char* Name() const override { return versionC_ ? "trv-c" : "trv-b"; }

    void Defaults(SimState& st) const override {
        st.manufacturer = "TERVAIN";
        st.model = "ZP 1500";
        // The fifth and sixth characters tell the monitor the version.
        st.ident = versionC_ ? "TRV-C3.00" : "TRV-B2.10";
        // Set for both versions, though only C has a command, IZ, that reads it.
        st.serial = "ZP15C0000417";
    }

    bool Frame(unsigned char byte, std::string& command) override {
        // "Cs0000060" is complete at its ninth byte, so a CR LF sent after it arrives with the
        // buffer empty and would otherwise become a command of its own.
        if (buf_.empty() && (byte == '\r' || byte == '\n')) return false;  // tail of a fixed-length order
        buf_.push_back(static_cast<char>(byte));
        // LF ends any command, including unknown ones and fixed-length ones that came up short.
        bool done = byte == '\n';
        if (!done && buf_.size() >= 2) {
            // Framing knows every command of the family, whatever the version.
            const BcRow* row = Find(std::string_view(buf_).substr(0, 2));
            // Cs and Cu complete at 2 + 7 = 9 bytes, Ca at 3. Rows with -1 and unknown letters
            // keep collecting until LF. Version B thus also frames "Fs1" at three bytes, and
            // Execute then answers NAK.
            done = row && row->paramLen >= 0 && buf_.size() == 2 + static_cast<std::size_t>(row->paramLen);
        }
        if (done) {
            // A command ended by LF is handed over with its line end, which Execute strips.
            command.swap(buf_);
            buf_.clear();
            return true;
        }
        // The 81st byte without an end discards the buffer, so a stream without LF cannot grow it;
        // the bytes that follow begin a new command.
        if (buf_.size() > MAX_COMMAND) buf_.clear();
        return false;
    }

    bool Partial() const override { return !buf_.empty(); }
    void ResetFrame() override { buf_.clear(); }

    std::string Execute(const std::string& command, SimState& st) override {
        std::string_view c(command);
        while (!c.empty() && (c.back() == '\n' || c.back() == '\r')) c.remove_suffix(1);
        // Also protects the last line, where substr(2) would throw on a text shorter than two
        // characters.
        if (c.size() < 2) return NAK_REPLY;
        const BcRow* row = Find(c.substr(0, 2));
        // To version B a C-only command looks the same as an unknown one: both get a NAK.
        if (!row || (row->cOnly && !versionC_)) return NAK_REPLY;
        return row->run(st, c.substr(2));
    }

private:
    bool versionC_;
    std::string buf_;
};

}  // namespace

std::unique_ptr<Protocol> MakeTrvB() { return std::make_unique<TrvBc>(false); }
std::unique_ptr<Protocol> MakeTrvC() { return std::make_unique<TrvBc>(true); }

}  // namespace upssim
