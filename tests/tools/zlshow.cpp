// zlshow [--wait SECONDS] [--pid]
// Prints the main fields of segment "1": identity, readings, the alarm word
// decoded, the countdown and the pop-up queue. --pid prints only the
// monitor's process id. Exit 1 when the segment does not exist.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"

namespace {

// RFC 1628 well-known alarms; bit n is alarm n+1.
constexpr const char* kAlarmNames[24] = {
    "batteryBad",        "onBattery",          "lowBattery",       "depletedBattery",
    "tempBad",           "inputBad",           "outputBad",        "outputOverload",
    "onBypass",          "bypassBad",          "outputOffAsRequested", "upsOffAsRequested",
    "chargerFailed",     "upsOutputOff",       "upsSystemOff",     "fanFailure",
    "fuseFailure",       "generalFault",       "diagnosticTestFailed", "communicationsLost",
    "awaitingPower",     "shutdownPending",    "shutdownImminent", "testInProgress",
};

// Entries are looked up by the code itself, so a code outside 0..size-1 and a null entry both come
// out as "?". The size must match the table passed, as it is the only bound on the index.
const char* Name(const char* const* table, int size, int code) {
    return code >= 0 && code < size && table[code] ? table[code] : "?";
}

// The index is the status value of RFC 1628, which starts at 1; the null entry at 0 makes a zeroed
// record print "?". Show passes the lengths of these two tables as the literals 5 and 8, so a new
// entry needs its literal raised too.
constexpr const char* kBatteryStatus[] = {nullptr, "unknown", "normal", "low", "depleted"};
constexpr const char* kOutputSource[] = {nullptr,   "other",   "none",    "normal",
                                         "bypass",  "battery", "booster", "reducer"};

// A text field of the record, never read past its end.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
    // strnlen stops at the first zero byte or at N, so a field filled to its last byte without a
    // terminator still gives exactly N characters.
    return std::string(field, strnlen(field, N));
}

// Turns a value in tenths into decimal text: 273 becomes "27.3". The sign is printed apart because
// -5 / 10 is 0 and would lose it; this way -5 gives "-0.5".
std::string Tenths(int v) {
    char s[32];
    std::snprintf(s, sizeof s, "%s%d.%d", v < 0 ? "-" : "", std::abs(v) / 10, std::abs(v) % 10);
    return s;
}

void Show(const UpsBuffer& b) {
    // Mode and group belong to the segment and not to the record, so they are asked for here and
    // are not part of the snapshot.
    const zlh::SegmentPerm perm = zlh::SegmentPermissions('1');
    std::printf("Segment   monitor pid %d, platform %s, mode %04o gid %u\n", b.nMonitorPid,
                Text(b.vekPlatForm).c_str(), static_cast<unsigned>(perm.mode),
                static_cast<unsigned>(perm.gid));
    std::printf("Port      %s (in use: %s), signal type %d (%s), signals 0x%x\n",
                Text(b.vekUpsComPort).c_str(), Text(b.szComPortInUse).c_str(), b.vekSignalType,
                b.vekSignalType == 0 ? "contact closure" : "smart", b.nSignalSettings);
    std::printf("Identity  %s / %s, firmware %s, name %s\n", Text(b.upsIdentManufacturer).c_str(),
                Text(b.upsIdentModel).c_str(), Text(b.upsIdentUPSSoftwareVersion).c_str(),
                Text(b.upsIdentName).c_str());
    std::printf("Battery   %s, charge %d%%, %d min left, %s V, %d C, %d s on battery\n",
                Name(kBatteryStatus, 5, b.upsBatteryStatus), b.upsEstimatedChargeRemaining,
                b.upsEstimatedMinutesRemaining, Tenths(b.upsBatteryVoltage).c_str(),
                b.upsBatteryTemperature, b.upsSecondsOnBattery);
    std::printf("Input     %d V, %s Hz, line bads %d\n", b.upsInputVoltage[0],
                Tenths(b.upsInputFrequency[0]).c_str(), b.upsInputLineBads);
    std::printf("Output    %s, %d V, %s Hz, load %d%%\n", Name(kOutputSource, 8, b.upsOutputSource),
                b.upsOutputVoltage[0], Tenths(b.upsOutputFrequency).c_str(),
                b.upsOutputPercentLoad[0]);
    std::string alarms;
    // Walks all 32 bits from the lowest, so the names come out in alarm order: 0x00000003 prints "
    // batteryBad onBattery". The leading blank of each name also separates the list from the hex
    // word.
    for (int bit = 0; bit < 32; ++bit) {
        if (!(b.vekUpsAlarmDescr & (1u << bit))) continue;
        alarms += ' ';
        // The name table ends at bit 23; a higher bit is still shown, as "bit24" for example, and
        // never indexes the table.
        alarms += bit < 24 ? kAlarmNames[bit] : ("bit" + std::to_string(bit));
    }
    std::printf("Alarms    0x%08x%s\n", b.vekUpsAlarmDescr, alarms.empty() ? " none" : alarms.c_str());
    std::printf("Countdown %d s of %d min%s, next test %d s, next switch-off %d s\n",
                b.vekCountdownTimer, b.vekCountdownSetting, b.vekPauseCountdown ? " (paused)" : "",
                b.nNextTestTimer, b.nNextOffTimer);
    int count = b.nPopupCount;
    std::printf("Pop-ups   %d waiting, notepop %s (pid %d)\n", count,
                b.nNotepopRunning ? "running" : "not running", b.nNotepopPid);
    // The line above prints the count as stored; only the loop is limited, so that it stays within
    // the szPopupText slots.
    if (count > POPUP_SLOTS) count = POPUP_SLOTS;
    for (int i = 0; i < count; ++i)
        std::printf("  [%d] %s\n", i, Text(b.szPopupText[i]).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    double wait = 0;
    bool pidOnly = false;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but stands last fails this test and ends in the usage
        // message with exit status 2.
        if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
            wait = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--pid") == 0) {
            pidOnly = true;
        } else {
            std::fprintf(stderr, "usage: zlshow [--wait SECONDS] [--pid]\n");
            return 2;
        }
    }
    // Seconds become milliseconds, so --wait 1.5 waits up to 1500. The result is not looked at,
    // since Attach below decides whether the segment is there.
    if (wait > 0) zlh::WaitSegment1(true, static_cast<int>(wait * 1000));
    zlh::Segment1 segment;
    if (!segment.Attach()) {
        std::fprintf(stderr, "zlshow: segment \"1\" does not exist\n");
        return 1;
    }
    // One snapshot, so the lines agree with each other.
    static UpsBuffer snapshot;
    std::memcpy(&snapshot, segment.get(), sizeof snapshot);
    // Everything printed from here on comes from the copy, so the segment can be let go before the
    // output.
    segment.Detach();
    if (pidOnly)
        std::printf("%d\n", snapshot.nMonitorPid);
    else
        Show(snapshot);
    return 0;
}
