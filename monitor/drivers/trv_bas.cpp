/*
 * Serves the UPS commands for a unit that has only signal contacts, by turning contact levels into
 * alarm bits. BasAlarm is the one handler that reads the contacts; it debounces them with the
 * marks and times in g and changes the caller's alarm word. Battery status, output source and
 * seconds on battery look only at the alarm word in the shared record, so they are as fresh as
 * that word. The signal settings in the record decide which contacts count and which level is
 * active.
 */
#include "trv_bas.h"

#include <cstdint>
#include <ctime>

#include "osdep.h"
#include "protocol.h"
#include "upsbuffer.h"

namespace {

// Text outputs must have room for this many bytes, the terminator included.
constexpr int TEXT_FIELD = 64;

// Marks of the contacts seen active.
constexpr unsigned MARK_POWER_FAIL = 0x20;
constexpr unsigned MARK_BATTERY_LOW = 0x04;

long MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec);
}

// A first-seen time means something only while its mark is set.
struct BasicState {
    unsigned marks = 0;
    long PowerFailTime = 0;
    long BatteryLowTime = 0;
    // The alarm word at the last BasSecondsOnBattery call, kept to tell a new battery run from a
    // continuing one.
    uint32_t previousAlarm = 0;
};
BasicState g;
BasicClock clockNow = MonotonicSeconds;

UpsBuffer& Buf() { return *lpUpsBuffer; }
int* Word(void* out) { return static_cast<int*>(out); }

// Copies at most 63 characters and always terminates the result.
void CopyText(void* output, const char* text) {
    auto* out = static_cast<char*>(output);
    std::size_t i = 0;
    for (; i + 1 < TEXT_FIELD && text[i]; ++i) out[i] = text[i];
    out[i] = '\0';
}

// One watched contact: its status bit, its level bit, its mark, its alarm bits.
struct Contact {
    unsigned watch;
    unsigned status;
    // Names the setting that says whether a set or a clear status bit means active.
    unsigned level;
    unsigned mark;
    long* firstSeen;
    uint32_t raise;
    // May be wider than raise: when the power fail contact is released, the low battery alarm goes
    // too.
    uint32_t clear;
};

// 1 when the caller must stop (a contact judged at once), else 0.
int JudgeContact(const Contact& c, unsigned settings, unsigned status, int atOnce, uint32_t& alarm) {
    if (!(settings & c.watch)) return 0;
    // Compares the status bit with the wanted level: with the level setting on, a 1 is active;
    // with it off, a 0 is.
    const bool active = ((status & c.status) != 0) == ((settings & c.level) != 0);
    if (!active) {
        alarm &= ~c.clear;
        g.marks &= ~c.mark;
        return 0;
    }
    // Skips the debounce and leaves mark and time as they were.
    if (atOnce) {
        alarm |= c.raise;
        return 1;
    }
    const long now = clockNow();
    if (g.marks & c.mark) {
        // The first sighting only records the time, so an alarm needs a second call. Seen at 100,
        // the contact does not count at 106 (6 > 6 fails) but does at 107.
        if (now - *c.firstSeen > BASIC_DEBOUNCE_SECONDS) alarm |= c.raise;
    } else {
        *c.firstSeen = now;
    }
    g.marks |= c.mark;
    return 0;
}

int BasManufacturer(int, void* out) {
    CopyText(out, "KWEN-UPS & Tervain Technology");
    return UPS_CMD_OK;
}

int BasModel(int, void* out) {
    CopyText(out, "Dry-Contact");
    return UPS_CMD_OK;
}

int BasBatteryStatus(int, void* out) {
    UpsBuffer& b = Buf();
    // A null output is accepted; the record is updated either way.
    b.upsBatteryStatus = (b.vekUpsAlarmDescr & ALARM_LOW_BATTERY) ? 3 : 2;
    if (out) *Word(out) = b.upsBatteryStatus;
    return UPS_CMD_OK;
}

// The first call that finds the battery bit set only records the start time. Later calls count
// from it: 5000 ms on gives 5. Once the bit clears, the next run gets a new start.
int BasSecondsOnBattery(int, void* out) {
    UpsBuffer& b = Buf();
    const uint32_t alarm = b.vekUpsAlarmDescr;
    if (!(alarm & ALARM_ON_BATTERY))
        *Word(out) = 0;
    else if (g.previousAlarm & ALARM_ON_BATTERY)
        *Word(out) = static_cast<int>((RunningTimer() - b.nOnBatteryBase) / 1000);
    else
        b.nOnBatteryBase = RunningTimer();
    g.previousAlarm = alarm;
    return UPS_CMD_OK;
}

int BasOutputSource(int, void* out) {
    UpsBuffer& b = Buf();
    const uint32_t alarm = b.vekUpsAlarmDescr;
    // Output off outranks on battery when both bits are set.
    b.upsOutputSource = (alarm & ALARM_UPS_OUTPUT_OFF) ? OUTPUT_NONE : (alarm & ALARM_ON_BATTERY) ? OUTPUT_BATTERY : OUTPUT_NORMAL;
    if (out) *Word(out) = b.upsOutputSource;
    return UPS_CMD_OK;
}

int BasAlarm(int atOnce, void* out) {
    auto* alarm = static_cast<uint32_t*>(out);
    unsigned status = 0;
    // On a failed read the caller's alarm word stays as it was.
    if (GetBasicUpsStatus(&status) != 0) return UPS_CMD_FAILED;
    const unsigned settings = Buf().nSignalSettings;
    const Contact powerFail{SIGNAL_WATCH_POWER_FAIL, BASIC_POWER_FAIL, SIGNAL_POWER_FAIL_HIGH, MARK_POWER_FAIL,
                            &g.PowerFailTime, ALARM_ON_BATTERY | ALARM_INPUT_BAD,
                            ALARM_ON_BATTERY | ALARM_LOW_BATTERY | ALARM_INPUT_BAD};
    const Contact batteryLow{SIGNAL_WATCH_BATTERY_LOW, BASIC_BATTERY_LOW, SIGNAL_BATTERY_LOW_HIGH, MARK_BATTERY_LOW,
                             &g.BatteryLowTime, ALARM_LOW_BATTERY, ALARM_LOW_BATTERY};
    // Starts from the caller's word, so bits that belong to neither contact survive.
    uint32_t w = *alarm;
    // Power fail goes first, since its release also clears the low battery bit, which the second
    // call can then raise again. A power fail judged at once ends the check.
    if (!JudgeContact(powerFail, settings, status, atOnce, w)) JudgeContact(batteryLow, settings, status, atOnce, w);
    *alarm = w;
    return UPS_CMD_OK;
}

int BasShutdown(int delay, void*) {
    // A negative delay cancels a switch-off; this UPS has nothing to cancel.
    if (delay < 0) return UPS_CMD_OK;
    const unsigned settings = Buf().nSignalSettings;
    // Without the shutdown line enabled the order is accepted but nothing is switched.
    if (!(settings & SIGNAL_USE_SHUTDOWN)) return UPS_CMD_OK;
    // For a line that is active low, the complement of the level bit is passed.
    ShutdownBasicUps(delay, (settings & SIGNAL_SHUTDOWN_HIGH) ? BASIC_SHUTDOWN_LEVEL : ~BASIC_SHUTDOWN_LEVEL);
    return UPS_CMD_OK;
}


// The software version is answered with the model text, as there is no data link to ask for one.
constexpr DriverCommand kCommands[] = {
    {GetIdentManufacturer, BasManufacturer},
    {GetIdentModel, BasModel},
    {GetIdentUPSSoftwareVersion, BasModel},
    {GetBatteryStatus, BasBatteryStatus},
    {GetSecondsOnBattery, BasSecondsOnBattery},
    {GetOutputSource, BasOutputSource},
    {GetAlarmDescr, BasAlarm},
    {SetShutdownAfterDelay, BasShutdown},
};

}  // namespace

int TRV_BASIC_ExecuteUpsCommand(int, int command, int argument, void* output) {
    return DispatchDriverCommand(kCommands, command, argument, output);
}

// Leaves an installed clock in place.
void TRV_BASIC_Reset() { g = BasicState{}; }

void TRV_BASIC_SetClock(BasicClock clock) { clockNow = clock ? clock : MonotonicSeconds; }
