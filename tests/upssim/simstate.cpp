// State model of the simulated UPS, its settings table and the record file.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "sim.h"

namespace upssim {

// The monotonic clock keeps a change of the system time from moving replies or record stamps.
// Nanoseconds are cut to whole microseconds: 5 s and 1234567 ns give 5001234.
int64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A longer result is cut to 511 characters: vsnprintf returns the length it wanted, not the length
// it wrote. A formatting failure gives an empty string.
std::string Format(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n < 0) return {};
    return std::string(text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n)
                                                                       : sizeof text - 1);
}

namespace {

// Ties a command name to a SimState member through a member pointer, so Set and Get share one
// table. The bounds are inclusive and are checked in Set, not in Get.
struct IntSetting {
    std::string_view name;
    int SimState::*field;
    long lo;
    long hi;
};

constexpr long BIG = 100000000;

// Every reading and setting a test may change, by its command name.
constexpr IntSetting INT_SETTINGS[] = {
    {"in_volt", &SimState::inVolt, 0, 9999},
    {"glitch_alarms", &SimState::glitchAlarms, 0, 0xFFFFFF},
    {"glitch_replies", &SimState::glitchReplies, 0, 1000},
    {"in_freq", &SimState::inFreq, 0, 999},
    {"out_volt", &SimState::outVolt, 0, 9999},
    {"out_freq", &SimState::outFreq, 0, 999},
    {"load", &SimState::load, 0, 999},
    {"batt_volt", &SimState::battVolt, 0, 9999},
    {"temp", &SimState::temp, -99, 999},
    {"mains_volt", &SimState::mainsVolt, 0, 9999},
    {"mains_freq", &SimState::mainsFreq, 0, 999},
    {"nom_in_volt", &SimState::nomInVolt, 0, 999},
    {"nom_in_freq", &SimState::nomInFreq, 0, 999},
    {"nom_out_volt", &SimState::nomOutVolt, 0, 999},
    {"nom_out_freq", &SimState::nomOutFreq, 0, 999},
    {"va", &SimState::va, 0, BIG},
    {"power", &SimState::power, 0, BIG},
    {"nom_batt", &SimState::nomBatt, 0, 9999},
    {"mains_failed", &SimState::mainsFailed, 0, 1},
    {"batt_low", &SimState::battLow, 0, 1},
    {"batt_bad", &SimState::battBad, 0, 1},
    {"boost", &SimState::boost, 0, 1},
    {"test_result", &SimState::testResult, -BIG, BIG},
    {"test_seconds", &SimState::testSeconds, 0, 100000},
    {"shutdown_type", &SimState::shutdownType, -BIG, BIG},
    {"auto_start", &SimState::autoStart, 0, 1},
    {"audible", &SimState::audible, -BIG, BIG},
    {"low_batt_time", &SimState::lowBattTime, -BIG, BIG},
    {"low_transfer", &SimState::lowTransfer, -BIG, BIG},
    {"high_transfer", &SimState::highTransfer, -BIG, BIG},
    {"batt_date", &SimState::battDate, -BIG, BIG},
    {"sensitive", &SimState::sensitive, -BIG, BIG},
    {"shutdown_setting", &SimState::shutdownSetting, -BIG, BIG},
    {"self_schedule", &SimState::selfSchedule, -BIG, BIG},
    {"silence", &SimState::silence, -BIG, BIG},
    {"outlet_count", &SimState::outletCount, 0, MAX_OUTLETS},
    {"restart_delay", &SimState::restartDelay, -1, BIG},
    {"output_off", &SimState::outputOff, 0, 1},
    {"piece_size", &SimState::pieceSize, 1, 1000},
    {"piece_gap", &SimState::pieceGapMs, 0, 10000},
    {"short_len", &SimState::shortLen, 0, 1000},
    {"cts_invert", &SimState::ctsInvert, 0, 1},
    {"dcd_invert", &SimState::dcdInvert, 0, 1},
    {"shutdown_level", &SimState::shutdownLevel, 0, 1},
};

struct TextSetting {
    std::string_view name;
    std::string SimState::*field;
};

constexpr TextSetting TEXT_SETTINGS[] = {
    {"manufacturer", &SimState::manufacturer},
    {"model", &SimState::model},
    {"ident", &SimState::ident},
    {"serial", &SimState::serial},
};

// Long enough to play replies that overrun the monitor's 64-byte fields.
constexpr std::size_t MAX_TEXT = 200;

struct OutletSetting {
    std::string_view suffix;
    int Outlet::*field;
};

constexpr OutletSetting OUTLET_SETTINGS[] = {
    {"_on", &Outlet::on},
    {"_dontcare", &Outlet::dontCare},
    {"_ondelay", &Outlet::onDelay},
    {"_offdelay", &Outlet::offDelay},
};

// "outletN_suffix" with N 1..7 gives the field, else nullptr.
int* OutletField(SimState& st, std::string_view name) {
    constexpr std::string_view prefix = "outlet";
    // The two extra characters are the digit and at least one of the suffix, so the indexing below
    // stays inside the name.
    if (name.size() < prefix.size() + 2 || name.substr(0, prefix.size()) != prefix) return nullptr;
    char digit = name[prefix.size()];
    // The digit is the index itself: "outlet3_on" is outlets[3].on, and slot 0 cannot be reached
    // by name. "outlet_count" fails here and is left for INT_SETTINGS.
    if (digit < '1' || digit > '0' + MAX_OUTLETS) return nullptr;
    std::string_view suffix = name.substr(prefix.size() + 1);
    for (const auto& s : OUTLET_SETTINGS)
        if (s.suffix == suffix) return &(st.outlets[static_cast<std::size_t>(digit - '0')].*s.field);
    return nullptr;
}

// "12x", an empty text and a value that overflows fail and leave *out as it was.
bool ParseLong(std::string_view text, int base, long* out) {
    std::string s(text);
    if (s.empty()) return false;
    // strtol and strtoul set errno on overflow but do not clear it, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    // strtoul lets a 32-bit word with its top bit set, such as 80000000, parse even where long has
    // 32 bits.
    long v = base == 16 ? static_cast<long>(std::strtoul(s.c_str(), &end, 16)) : std::strtol(s.c_str(), &end, base);
    if (errno != 0 || !end || *end != '\0') return false;
    *out = v;
    return true;
}

}  // namespace

// The order is the priority: an output that is off hides a mains failure, and a mains failure
// hides boost.
int SimState::OutputSource() const {
    if (outputOff) return 2;
    if (mainsFailed) return 5;
    if (boost) return 6;
    return 3;
}

// Worked out afresh from the state and ORed onto the bits set through "alarms", which can add a
// bit but not hide a derived one. Mains failed with the output on adds bits 1 and 5, 0x22; once
// the output is off, bits 5 and 13, 0x2020.
uint32_t SimState::AlarmBits() const {
    uint32_t bits = static_cast<uint32_t>(extraAlarms);
    if (battBad) bits |= 1u << 0;
    if (mainsFailed && !outputOff) bits |= 1u << 1;
    if (battLow) bits |= 1u << 2;
    if (mainsFailed) bits |= 1u << 5;
    if (LoadNow() >= 110) bits |= 1u << 7;
    if (outputOff) bits |= 1u << 13;
    if (shutdownAtMs >= 0) bits |= 1u << 21;
    if (TestRunning()) bits |= 1u << 23;
    return bits;
}

// Rounded up to whole seconds, so 0 means the time has come: 1500 ms left gives 2, and 1 ms left
// gives 1. With no shutdown ordered the result is -1.
int SimState::ShutdownRemaining() const {
    if (shutdownAtMs < 0) return -1;
    int64_t left = shutdownAtMs - nowMs;
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

// Counts down while the output is off with a restart time set; otherwise it reports the setting,
// which may be -1.
int SimState::RestartRemaining() const {
    if (outputOff && restartAtMs >= 0) {
        int64_t left = restartAtMs - nowMs;
        return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
    }
    return restartDelay;
}

namespace {
// The battery's voltage floats while charging, sags on battery, and is low
// near the end: scaled from a 24 V battery to the nominal one.
int BatteryLevel(const SimState& st) {
    // A low battery outranks a mains failure. A nominal 240 gives 273, 250 or 220. Multiplying
    // before dividing keeps the precision, and the rest is cut: 120 while charging gives 136.
    int per240 = st.battLow ? 220 : st.mainsFailed ? 250 : 273;
    return st.nomBatt * per240 / 240;
}
}  // namespace

void SimState::MainsFail() {
    mainsFailed = 1;
    inVolt = 0;
    inFreq = 0;
    // Comes after the flag is set, because BatteryLevel reads mainsFailed.
    battVolt = BatteryLevel(*this);
}

void SimState::MainsOk() {
    // Must run before mainsFailed is cleared below. Tick needs to know that mains came back while
    // the output was off when there is no restart time to go by.
    if (mainsFailed && outputOff) mainsReturned = 1;
    mainsFailed = 0;
    inVolt = mainsVolt;
    inFreq = mainsFreq;
    battVolt = BatteryLevel(*this);
}

void SimState::BatteryLow(bool low) {
    battLow = low ? 1 : 0;
    battVolt = BatteryLevel(*this);
}

// The result stays 5 until Tick reaches testEndMs and makes it 1. Starting again during a test
// moves the end: with testSeconds 10 at nowMs 4000 it is 14000.
void SimState::StartTest() {
    testResult = 5;
    testEndMs = nowMs + static_cast<int64_t>(testSeconds) * 1000;
    events.emplace_back("test started");
}

// A negative time cancels, with an event only if something was pending. Zero is due at once but is
// carried out by the next Tick. A new order replaces the pending one.
void SimState::OrderShutdown(int seconds) {
    if (seconds < 0) {
        if (shutdownAtMs >= 0) events.emplace_back("shutdown cancelled");
        shutdownAtMs = -1;
        return;
    }
    shutdownAtMs = nowMs + static_cast<int64_t>(seconds) * 1000;
    events.push_back(Format("shutdown in %d s", seconds));
}

void SimState::OutputOn() {
    if (!outputOff) return;
    outputOff = 0;
    restartAtMs = -1;
    mainsReturned = 0;
    events.emplace_back("output on");
}

// The caller sets nowMs first. Shutdown is handled before restart, so with restartDelay 0 and
// mains present the output goes off and on again within one call, and both events are logged.
void SimState::Tick() {
    if (testEndMs >= 0 && nowMs >= testEndMs) {
        testEndMs = -1;
        testResult = 1;
        events.emplace_back("test passed");
    }
    if (shutdownAtMs >= 0 && nowMs >= shutdownAtMs) {
        shutdownAtMs = -1;
        outputOff = 1;
        mainsReturned = 0;
        restartAtMs = restartDelay >= 0 ? nowMs + static_cast<int64_t>(restartDelay) * 1000 : -1;
        events.emplace_back("output off");
    }
    if (outputOff && !mainsFailed) {
        // A restart time decides alone, and one that passes during a mains failure takes effect at
        // the first Tick after mains return. Without one, mains must have returned while the
        // output was off, and autoStart must be set.
        bool due = restartAtMs >= 0 ? nowMs >= restartAtMs : (mainsReturned && autoStart);
        if (due) OutputOn();
    }
}

// Writes the named field and nothing else: setting mains_failed leaves in_volt alone, unlike
// MainsFail. Beyond the text names the value is parsed before the name is looked up, so an unknown
// name with a non-number gets "error bad value".
std::string SimState::Set(std::string_view name, std::string_view value) {
    for (const auto& s : TEXT_SETTINGS)
        if (s.name == name) {
            if (value.size() > MAX_TEXT) return "error text too long";
            this->*s.field = std::string(value);
            return "ok";
        }
    long v = 0;
    if (name == "alarms") {
        if (!ParseLong(value, 16, &v)) return "error bad value";
        extraAlarms = static_cast<int>(static_cast<uint32_t>(v));
        return "ok";
    }
    if (!ParseLong(value, 10, &v)) return "error bad value";
    if (int* f = OutletField(*this, name)) {
        if (v < -BIG || v > BIG) return "error out of range";
        *f = static_cast<int>(v);
        return "ok";
    }
    for (const auto& s : INT_SETTINGS)
        if (s.name == name) {
            if (v < s.lo || v > s.hi) return "error out of range";
            this->*s.field = static_cast<int>(v);
            return "ok";
        }
    return "error unknown name";
}

std::string SimState::Get(std::string_view name) const {
    for (const auto& s : TEXT_SETTINGS)
        if (s.name == name) return "ok " + this->*s.field;
    if (name == "alarms") return Format("ok %X", static_cast<unsigned>(extraAlarms));
    if (name == "alarm_word") return Format("ok %X", AlarmBits());
    if (name == "output_source") return Format("ok %d", OutputSource());
    if (name == "shutdown_remaining") return Format("ok %d", ShutdownRemaining());
    if (name == "rts") return Format("ok %d", rts);
    if (name == "dtr") return Format("ok %d", dtr);
    // The cast lets a const method reuse OutletField; the field is read here and not written.
    if (int* f = OutletField(const_cast<SimState&>(*this), name)) return Format("ok %d", *f);
    for (const auto& s : INT_SETTINGS)
        if (s.name == name) return Format("ok %d", this->*s.field);
    return "error unknown name";
}

// ---- Record ---------------------------------------------------------------

Record::~Record() {
    if (fd_ >= 0) close(fd_);
}

// An empty path is a success without a file: fd_ stays -1 and Put returns early. The start time is
// stored even then, because Simulator counts nowMs from it.
bool Record::Open(const std::string& path, int64_t startUs) {
    startUs_ = startUs;
    if (path.empty()) return true;
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void Record::Put(const char* tag, int64_t us, std::string_view text) {
    if (fd_ < 0) return;
    std::string line = Format("%s %" PRId64 " ", tag, us - startUs_);
    // Appended outside Format, which would cut a long text at 511 characters.
    line.append(text);
    line.push_back('\n');
    // One write per line: readers never see half a line.
    ssize_t n = write(fd_, line.data(), line.size());
    (void)n;
}

void Record::Rx(int64_t us, unsigned char byte) { Put("RX", us, Format("%02X", byte)); }

void Record::Tx(int64_t us, std::string_view bytes) {
    std::string hex;
    // Reading the bytes as unsigned char keeps each to two digits; a negative char would print as
    // FFFFFF80.
    for (unsigned char c : bytes) hex += Format("%02X", c);
    Put("TX", us, hex);
}

void Record::Event(int64_t us, std::string_view text) { Put("EV", us, text); }
void Record::Line(int64_t us, std::string_view text) { Put("LN", us, text); }

}  // namespace upssim
