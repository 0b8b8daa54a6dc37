// Arbitrary UPS replies to every command of the version-B/C driver and to
// the protocol detection: only the expected fields change and every text
// field stays terminated.
//
// Input: [0] command (0..84; 0x80 set: detection instead), [1] flags,
// [2..5] argument / value, [6] outlet count, then the replies, each a length
// byte and its bytes, handed to the exchanges in turn.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver_fuzz.h"
#include "omron_v1.h"
#include "protocol.h"
#include "trv_vb.h"
#include "upsbuffer.h"
#include "upstool.h"

namespace {

using driverfuzz::In;
using driverfuzz::Range;

// The record under test. It is static, so lpUpsBuffer still points at valid memory after a run
// returns, and Prepare refills it for each input.
UpsBuffer ups;
// Snapshot of ups taken just before the command or detection runs; CheckRecord compares against
// it.
UpsBuffer before;

// The whole reply reaches the driver, never cut at a terminator.
int Exchange(const char* command, int length, char* reply, int* replyLength, int, int maximum) {
    // A terminator of -1 replaces the one the driver asked for, since NextReply cuts only for
    // values of 0 and up. Terminator bytes in mid-reply therefore reach the parser, while maximum
    // still applies.
    return driverfuzz::NextReply(command, length, reply, replyLength, -1, maximum);
}

#define AT(field) offsetof(UpsBuffer, field)
// Offset within row 0 of the outlet table; the get branch adds whole OutletEntry sizes for later
// rows.
#define ROW(field) (offsetof(UpsBuffer, OutletTable) + offsetof(OutletEntry, field))

// Where a get command may write. At most one of perLine and perRow is set, and with neither the
// command runs with argument 0.
struct Target {
    int command;
    std::size_t offset;  // of the output field
    std::size_t size;
    bool perLine;        // element of the line given
    bool perRow;         // field of the outlet row given
};

// This table also separates gets from sets: a command number from 0 to 84 without an entry runs as
// a set, mostly with a null output. A new get needs its entry here.
constexpr Target kTargets[] = {
    {0, AT(upsIdentManufacturer), 64, false, false},
    {1, AT(upsIdentModel), 64, false, false},
    {2, AT(upsIdentUPSSoftwareVersion), 64, false, false},
    {3, AT(upsBatteryStatus), 4, false, false},
    {4, AT(upsSecondsOnBattery), 4, false, false},
    {5, AT(upsEstimatedMinutesRemaining), 4, false, false},
    {6, AT(upsEstimatedChargeRemaining), 4, false, false},
    {7, AT(upsBatteryVoltage), 4, false, false},
    {8, AT(upsBatteryCurrent), 4, false, false},
    {9, AT(upsBatteryTemperature), 4, false, false},
    {10, AT(upsInputLineBads), 4, false, false},
    {11, AT(upsInputNumLines), 4, false, false},
    {12, AT(upsInputFrequency), 4, true, false},
    {13, AT(upsInputVoltage), 4, true, false},
    {14, AT(upsInputCurrent), 4, true, false},
    {15, AT(upsInputTruePower), 4, true, false},
    {16, AT(upsOutputSource), 4, false, false},
    {17, AT(upsOutputFrequency), 4, false, false},
    {18, AT(upsOutputNumLines), 4, false, false},
    {19, AT(upsOutputVoltage), 4, true, false},
    {20, AT(upsOutputCurrent), 4, true, false},
    {21, AT(upsOutputPower), 4, true, false},
    {22, AT(upsOutputPercentLoad), 4, true, false},
    {23, AT(upsBypassFrequency), 4, false, false},
    {24, AT(upsBypassNumLines), 4, false, false},
    {25, AT(upsBypassVoltage), 4, true, false},
    {26, AT(upsBypassCurrent), 4, true, false},
    {27, AT(upsBypassPower), 4, true, false},
    {28, AT(upsAlarmsPresent), 4, false, false},
    {29, AT(vekUpsAlarmDescr), 4, false, false},
    {31, AT(upsTestResultsSummary), 4, false, false},
    {32, AT(upsTestResultsDetail), 256, false, false},
    {33, AT(upsTestStartTime), 4, false, false},
    {34, AT(upsTestElapsedTime), 4, false, false},
    {35, AT(upsShutdownType), 4, false, false},
    {37, AT(upsShutdownAfterDelay), 4, false, false},
    {39, AT(upsStartupAfterDelay), 4, false, false},
    {41, AT(upsRebootWithDuration), 4, false, false},
    {43, AT(upsConfigAutoStart), 4, false, false},
    {45, AT(upsConfigInputVoltage), 4, false, false},
    {47, AT(upsConfigInputFreq), 4, false, false},
    {49, AT(upsConfigOutputVoltage), 4, false, false},
    {51, AT(upsConfigOutputFreq), 4, false, false},
    {53, AT(upsConfigOutputVA), 4, false, false},
    {54, AT(upsConfigOutputPower), 4, false, false},
    {55, AT(upsConfigLowBattTime), 4, false, false},
    {57, AT(upsConfigAudibleStatus), 4, false, false},
    {59, AT(upsConfigLowVoltageTransferPoint), 4, false, false},
    {61, AT(upsConfigHighVoltageTransferPoint), 4, false, false},
    {63, AT(vekConfigBattVolt), 4, false, false},
    {64, AT(upsConfigBattReplaceDate), 4, false, false},
    {66, AT(vekSerialNo), 64, false, false},
    {67, AT(nOutletCount), 4, false, false},
    {68, ROW(nOnOff), 4, false, true},
    {70, ROW(nDontCare), 4, false, true},
    {72, ROW(nOnDelay), 4, false, true},
    {74, ROW(nOffDelay), 4, false, true},
    {76, AT(vekConfigSensitive), 4, false, false},
    {78, AT(vekConfigShutdownDelay), 4, false, false},
    {80, AT(vekConfigSelfSchedule), 4, false, false},
    {82, AT(vekConfigSilenceAlarm), 4, false, false},
    {84, AT(vekConfigBatteryWarranty), 4, false, false},
};

// Record fields that some commands change besides their output.
constexpr Range kAlarm{AT(vekUpsAlarmDescr), 4};
constexpr Range kShutdownDelay{AT(upsShutdownAfterDelay), 4};
constexpr Range kStartupDelay{AT(upsStartupAfterDelay), 4};
constexpr Range kSummary{AT(upsTestResultsSummary), 4};
constexpr Range kStartTime{AT(upsTestStartTime), 4};
constexpr Range kBatteryBase{AT(nOnBatteryBase), 4};

// Prepare terminates these fields and CheckRecord tests them after the run, so a missing
// terminator comes from the driver.
constexpr Range kTexts[] = {
    {AT(upsIdentManufacturer), 64}, {AT(upsIdentModel), 64}, {AT(upsIdentUPSSoftwareVersion), 64},
    {AT(vekSerialNo), 64},          {AT(upsTestResultsDetail), 256},
};

#undef AT
#undef ROW

// The abort makes the fuzzer keep the current input as a crash.
void Fail() { std::abort(); }

bool Allowed(std::size_t at, const Range* ranges, int count) {
    for (int i = 0; i < count; ++i)
        if (In(at, ranges[i])) return true;
    return false;
}

// Compares every byte, so a stray write into a field no table names is caught too. Only the first
// count ranges are allowed; nullptr with 0 allows no change at all.
void CheckRecord(const Range* allowed, int count) {
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&ups);
    for (std::size_t i = 0; i < sizeof ups; ++i)
        if (a[i] != b[i] && !Allowed(i, allowed, count)) {
            fprintf(stderr, "changed at %zu\n", i);
            Fail();
        }
    for (const Range& t : kTexts)
        if (strnlen(reinterpret_cast<const char*>(b) + t.offset, t.size) == t.size) Fail();
}

void Prepare(uint8_t flags, int8_t outlets) {
    // A non-zero fill makes a stray write of zeros show up as a change; zeros over a zeroed record
    // would pass unseen.
    std::memset(&ups, 0x5A, sizeof ups);
    for (const Range& t : kTexts) {
        char* text = reinterpret_cast<char*>(&ups) + t.offset;
        // Each text starts at full length, 63 characters in a 64-byte field, so a driver that
        // overwrites the last byte without terminating the text is caught.
        std::memset(text, 'T', t.size);
        text[t.size - 1] = '\0';
    }
    ups.vekSignalType = 1;
    ups.upsTestResultsSummary = (flags & 0x02) ? 5 : 6;
    ups.upsConfigInputVoltage = (flags & 0x04) ? 230 : 120;
    ups.upsConfigOutputVoltage = (flags & 0x04) ? 230 : 120;
    ups.vekUpsAlarmDescr = (flags & 0x08) ? ALARM_INPUT_BAD : 0;
    ups.upsOutputSource = (flags & 0x10) ? 2 : 3;
    ups.upsShutdownAfterDelay = (flags & 0x20) ? 8 : -1;
    ups.vekConfigBattVolt = (flags & 0x40) ? 240 : 120;
    // The count comes from a signed byte, so the driver also meets impossible values: an input
    // byte of 200 arrives as -56.
    ups.nOutletCount = outlets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Exactly 7 bytes is enough: the reply list is then empty and every exchange gets a
    // zero-length reply.
    if (size < 7) return 0;
    const uint8_t selector = data[0];
    const uint8_t flags = data[1];
    int32_t value;
    std::memcpy(&value, data + 2, sizeof value);
    Prepare(flags, static_cast<int8_t>(data[6]));
    driverfuzz::FeedReplies(data + 7, size - 7);

    lpUpsBuffer = &ups;
    SetUpsExchangeHook(Exchange);
    ResetUpsExchange();
    // The drivers keep state in statics. Without these resets a result would depend on earlier
    // inputs and a crash could not be repeated from its own input.
    TRV_Vb_Reset();
    OMRON_V1_Reset();
    // Taken after the setup and resets, so only what the call under test changes is counted.
    before = ups;

    if (selector & 0x80) {
        // Detection reads the record and writes nothing in it.
        ForceUpsProtocol(UPS_PROTOCOL_NONE);
        int result = DetermineUpsCommand();
        int id = GetUpsFirmwareVersion();
        // Success and a selected protocol must go together: a result of 0 with no protocol fails,
        // and so does an error that leaves one selected.
        if ((result == 0) != (id != UPS_PROTOCOL_NONE)) Fail();
        if (id != UPS_PROTOCOL_NONE && id != UPS_PROTOCOL_TRV_A && id != UPS_PROTOCOL_TRV_B &&
            id != UPS_PROTOCOL_TRV_C && id != UPS_PROTOCOL_OMRON)
            Fail();
        CheckRecord(nullptr, 0);
        ForceUpsProtocol(UPS_PROTOCOL_NONE);
        return 0;
    }

    // Bit 7 is clear here, so the selector is at most 127. Values from 85 up wrap round to
    // commands 0 to 42, as 127 gives 42.
    const int command = selector % 85;
    const bool versionC = flags & 0x01;
    auto run = [&](int argument, void* output) {
        return versionC ? TRV_Vc_ExecuteUpsCommand(UPS_MODE_EXECUTE, command, argument, output)
                        : TRV_Vb_ExecuteUpsCommand(UPS_MODE_EXECUTE, command, argument, output);
    };

    const Target* target = nullptr;
    for (const Target& t : kTargets)
        if (t.command == command) target = &t;

    int result;
    if (target) {
        // A get: argument is a line or an outlet row, maybe out of range.
        int argument = static_cast<int>(static_cast<uint32_t>(value) % 11) - 1;
        Range out{target->offset, target->size};
        int32_t stray = 0;
        void* output = reinterpret_cast<char*>(&ups) + target->offset;
        if (target->perLine) {
            if (argument >= 1 && argument <= 3)
                out.offset += 4 * static_cast<std::size_t>(argument - 1);
            else
                output = &stray;
        } else if (target->perRow) {
            // Row 0 gets its real place in the table, although the driver must still refuse it
            // below.
            if (argument >= 0 && argument <= MAX_OUTLET)
                out.offset += sizeof(OutletEntry) * static_cast<std::size_t>(argument);
            else
                output = &stray;
        } else {
            argument = 0;
        }
        // An empty range matches no offset, so an out-of-range line or row may not change its
        // field in the record.
        if (output == &stray)
            out = Range{0, 0};
        else
            output = reinterpret_cast<char*>(&ups) + out.offset;
        // The order matters, because count takes a prefix: command 37 may change its output and
        // the alarm word, command 4 the battery base as well.
        const Range allowed[] = {out, kAlarm, kBatteryBase};
        // 37 sets bit 14 when its countdown ends; 4 takes its base.
        int count = command == 37 ? 2 : command == 4 ? 3 : 1;
        result = run(argument, output);
        CheckRecord(allowed, count);
        if ((command >= 68 && command <= 74) && (argument < 1 || argument > MAX_OUTLET) &&
            result != UPS_CMD_BAD_VALUE && result != UPS_CMD_UNSUPPORTED)
            Fail();
    } else {
        // A set: the value, and for outlet settings the row and a new value.
        int32_t newValue = value;
        int argument = value;
        void* output = nullptr;
        // One value supplies both the row and the new setting: 25 gives row 2 and newValue 25.
        // Other sets receive the full 32-bit value, negative ones included.
        if (command == 69 || command == 71 || command == 73 || command == 75) {
            argument = static_cast<int>(static_cast<uint32_t>(value) % 11) - 1;
            output = &newValue;
        }
        const Range allowed[] = {kAlarm, kSummary, kStartTime, kShutdownDelay, kStartupDelay};
        result = run(argument, output);
        // Again a prefix: command 30 may touch the first three ranges, the sets 38, 40 and 42 all
        // five. With 0, the set must leave the record unchanged.
        CheckRecord(allowed, command == 30 ? 3 : (command == 38 || command == 40 || command == 42) ? 5 : 0);
    }
    if (result < UPS_CMD_OK || result > UPS_CMD_BAD_VALUE) Fail();
    return 0;
}
