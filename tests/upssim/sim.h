// The simulated UPS: its state, the record of the line and the interface
// that every protocol unit implements.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace upssim {

// Monotonic microseconds (absolute, as CLOCK_MONOTONIC gives them).
int64_t MonotonicUs();

struct Outlet {
    int on = 1;
    int dontCare = 0;
    int onDelay = 0;
    int offDelay = 0;
};
constexpr int MAX_OUTLETS = 7;

// One healthy 230 V UPS on mains. Voltages and frequencies in tenths unless
// the name says otherwise; every field named in the settings table of
// simstate.cpp can be read and written by the "get"/"set" commands.
struct SimState {
    int64_t nowMs = 0;  // monotonic ms since start, set by the main loop

    // Readings.
    int inVolt = 2304;
    int inFreq = 500;
    int outVolt = 2300;
    int outFreq = 500;
    int load = 23;       // %
    int battVolt = 273;  // 0.1 V
    int temp = 35;       // degrees Celsius
    int mainsVolt = 2304;  // what the input returns to on "mains ok"
    int mainsFreq = 500;

    // Nominal values.
    int nomInVolt = 230;  // V
    int nomInFreq = 500;
    int nomOutVolt = 230;  // V
    int nomOutFreq = 500;
    int va = 1500;
    int power = 1050;     // W
    int nomBatt = 240;    // 0.1 V

    // Conditions.
    int mainsFailed = 0;
    int battLow = 0;
    int battBad = 0;
    int boost = 0;
    int extraAlarms = 0;  // bits ORed into the alarm word (RFC 1628 order)

    // Self test.
    int testResult = 6;  // 1 passed, 5 in progress, 6 none
    int testSeconds = 10;
    int64_t testEndMs = -1;

    // Settings kept by the UPS.
    int shutdownType = 0;  // as on the wire: 0 output, 1 system
    int autoStart = 1;
    int audible = 1;
    int lowBattTime = 2;
    int lowTransfer = 180;
    int highTransfer = 270;
    int battDate = 10124;
    int sensitive = 1;
    int shutdownSetting = 2;
    int selfSchedule = 1;
    int silence = 0;
    int outletCount = 3;
    std::array<Outlet, MAX_OUTLETS + 1> outlets{};  // row 0 unused

    // Output switching: a countdown to switch-off, then off until the restart
    // delay has run (or, with no delay, until the mains come back).
    int outputOff = 0;
    int64_t shutdownAtMs = -1;
    int restartDelay = -1;  // s
    int64_t restartAtMs = -1;
    int mainsReturned = 0;

    std::string manufacturer;
    std::string model;
    std::string ident;
    std::string serial;

    // Faults played on the replies.
    int silent = 0;
    int nak = 0;
    int can = 0;
    int pieces = 0;
    int pieceSize = 3;
    int pieceGapMs = 50;
    int shortReply = 0;
    int shortLen = 0;  // 0: half the reply
    int noCr = 0;
    int delayMs = 0;
    // Line noise: the next glitch_replies alarm-status replies carry these
    // extra bits (RFC 1628 order), then the true word again.
    int glitchAlarms = 0;
    int glitchReplies = 0;

    // Contact closure: inverts the input lines; level of the shutdown output
    // (RTS) that switches the UPS off while on battery.
    int ctsInvert = 0;
    int dcdInvert = 0;
    int shutdownLevel = 1;
    int rts = -1;  // last reported state of the outputs, -1 unknown
    int dtr = -1;

    std::vector<std::string> events;  // drained into the record by the main loop

    // Derived values as the UPS reports them.
    int OutputSource() const;  // 2 none, 3 normal, 5 battery, 6 booster
    int BatteryStatus() const { return battLow ? 3 : 2; }
    int OutVoltNow() const { return outputOff ? 0 : outVolt; }
    int LoadNow() const { return outputOff ? 0 : load; }
    bool TestRunning() const { return testEndMs >= 0; }
    uint32_t AlarmBits() const;
    int ShutdownRemaining() const;  // s, -1 none
    int RestartRemaining() const;   // s, the stored delay while not counting

    void MainsFail();
    void MainsOk();
    void BatteryLow(bool low);
    void StartTest();
    void OrderShutdown(int seconds);  // -1 cancels
    void OutputOn();
    void Tick();

    // "set NAME VALUE" and "get NAME": "ok", "ok VALUE" or "error ...".
    std::string Set(std::string_view name, std::string_view value);
    std::string Get(std::string_view name) const;
};

// The record file: one line per received byte, per reply sent and per event.
class Record {
public:
    Record() = default;
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    bool Open(const std::string& path, int64_t startUs);  // "" = no record
    void Rx(int64_t us, unsigned char byte);
    void Tx(int64_t us, std::string_view bytes);
    void Event(int64_t us, std::string_view text);
    void Line(int64_t us, std::string_view text);
    int64_t startUs() const { return startUs_; }

private:
    void Put(const char* tag, int64_t us, std::string_view text);
    int fd_ = -1;
    int64_t startUs_ = 0;
};

// One UPS family on the line.
class Protocol {
public:
    virtual ~Protocol() = default;
    virtual const char* Name() const = 0;
    // The identity and nominal values of a typical UPS of the family.
    virtual void Defaults(SimState& st) const = 0;
    // Takes one received byte; true when it completes a command, which is
    // then left in `command`.
    virtual bool Frame(unsigned char byte, std::string& command) = 0;
    virtual bool Partial() const = 0;  // bytes of an incomplete command wait
    virtual void ResetFrame() = 0;
    // Carries out a complete command; the reply bytes, "" for none.
    virtual std::string Execute(const std::string& command, SimState& st) = 0;
    // Called on every pass of the main loop (contact lines).
    virtual void Poll(SimState&, Record&) {}
};

struct ContactPaths {
    std::string lines;   // written: the input lines' states
    std::string modem;   // read: the output calls recorded by the shim
};

std::unique_ptr<Protocol> MakeTrvB();
std::unique_ptr<Protocol> MakeTrvC();
std::unique_ptr<Protocol> MakeTrvA();
std::unique_ptr<Protocol> MakeOmron();
std::unique_ptr<Protocol> MakeContact(const ContactPaths& paths);

// Reply texts shared by the units.
inline const std::string NAK_REPLY = "\x15\r\n";
inline const std::string CAN_REPLY = "\x18\r\n";

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace upssim
