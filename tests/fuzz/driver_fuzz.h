// What the driver fuzz targets share: UPS replies taken from the fuzz input,
// byte ranges of the record, and the whole harness of the single-line drivers
// (one status query, cached readings) that answer the same command set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../harness/linereply.h"
#include "protocol.h"
#include "trv_vb.h"
#include "upsbuffer.h"
#include "upstool.h"

namespace driverfuzz {

// ---- replies from the input -------------------------------------------------

// What is left of the input for the replies: a length byte and that many
// bytes each.
inline const uint8_t* replies;
inline std::size_t repliesLeft;

inline void FeedReplies(const uint8_t* data, std::size_t size) {
    replies = data;
    repliesLeft = size;
}

// An exchange hook: the next reply, at most `maximum` bytes; with a
// terminator (>= 0) it is cut after the first one, as the line would cut it.
inline int NextReply(const char*, int, char* reply, int* replyLength, int terminator, int maximum) {
    std::size_t n = 0;
    if (repliesLeft > 0) {
        n = replies[0];
        ++replies;
        --repliesLeft;
        if (n > repliesLeft) n = repliesLeft;
    }
    zlh::HandOverReply(replies, n, reply, replyLength, terminator, maximum);
    replies += n;
    repliesLeft -= n;
    return 0;
}

// ---- byte ranges of the record ------------------------------------------------

struct Range {
    std::size_t offset, size;
};

inline bool In(std::size_t at, const Range& r) { return at >= r.offset && at < r.offset + r.size; }

// ---- the single-line drivers ----------------------------------------------------
//
// Input: [0] nominal values and record state, [1] number of commands (1..4),
// then per command its number and an argument (4 bytes, little-endian), then
// the replies. Only the expected fields change, texts stay terminated,
// nothing is written past the record.

namespace line {

// Bytes right after the record: a write past its end shows there.
struct Arena {
    UpsBuffer ups;
    unsigned char tail[64];
};
inline Arena arena;
inline UpsBuffer& ups = arena.ups;
inline unsigned char (&tail)[64] = arena.tail;
inline UpsBuffer before;

#define AT(field) offsetof(UpsBuffer, field)

struct Target {
    int command;
    Range field;
    bool perLine;
};

constexpr Target kTargets[] = {
    {0, {AT(upsIdentManufacturer), 64}, false},
    {1, {AT(upsIdentModel), 64}, false},
    {2, {AT(upsIdentUPSSoftwareVersion), 64}, false},
    {3, {AT(upsBatteryStatus), 4}, false},
    {4, {AT(upsSecondsOnBattery), 4}, false},
    {5, {AT(upsEstimatedMinutesRemaining), 4}, false},
    {6, {AT(upsEstimatedChargeRemaining), 4}, false},
    {7, {AT(upsBatteryVoltage), 4}, false},
    {9, {AT(upsBatteryTemperature), 4}, false},
    {11, {AT(upsInputNumLines), 4}, false},
    {12, {AT(upsInputFrequency), 4}, true},
    {13, {AT(upsInputVoltage), 4}, true},
    {16, {AT(upsOutputSource), 4}, false},
    {17, {AT(upsOutputFrequency), 4}, false},
    {18, {AT(upsOutputNumLines), 4}, false},
    {19, {AT(upsOutputVoltage), 4}, true},
    {22, {AT(upsOutputPercentLoad), 4}, true},
    {29, {AT(vekUpsAlarmDescr), 4}, false},
    {31, {AT(upsTestResultsSummary), 4}, false},
    {32, {AT(upsTestResultsDetail), 256}, false},
    {33, {AT(upsTestStartTime), 4}, false},
    {34, {AT(upsTestElapsedTime), 4}, false},
    {35, {AT(upsShutdownType), 4}, false},
    {37, {AT(upsShutdownAfterDelay), 4}, false},
    {39, {AT(upsStartupAfterDelay), 4}, false},
    {41, {AT(upsRebootWithDuration), 4}, false},
    {43, {AT(upsConfigAutoStart), 4}, false},
    {45, {AT(upsConfigInputVoltage), 4}, false},
    {47, {AT(upsConfigInputFreq), 4}, false},
    {49, {AT(upsConfigOutputVoltage), 4}, false},
    {51, {AT(upsConfigOutputFreq), 4}, false},
    {53, {AT(upsConfigOutputVA), 4}, false},
    {54, {AT(upsConfigOutputPower), 4}, false},
    {57, {AT(upsConfigAudibleStatus), 4}, false},
    {63, {AT(vekConfigBattVolt), 4}, false},
};

// Fields a command may change besides its output: the alarm word, the test
// start (30), the on-battery base (4), the switch-off delay (a cancel).
constexpr Range kShared[] = {
    {AT(vekUpsAlarmDescr), 4},     {AT(upsTestResultsSummary), 4}, {AT(upsTestStartTime), 4},
    {AT(nOnBatteryBase), 4},       {AT(upsShutdownAfterDelay), 4},
};

constexpr Range kTexts[] = {
    {AT(upsIdentManufacturer), 64}, {AT(upsIdentModel), 64}, {AT(upsIdentUPSSoftwareVersion), 64},
    {AT(upsTestResultsDetail), 256},
};

#undef AT

inline void Check(const Range& out) {
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&ups);
    for (std::size_t i = 0; i < sizeof ups; ++i) {
        if (a[i] == b[i] || In(i, out)) continue;
        bool shared = false;
        for (const Range& r : kShared) shared = shared || In(i, r);
        if (!shared) {
            std::fprintf(stderr, "byte %zu of the record changed\n", i);
            std::abort();
        }
    }
    for (const Range& t : kTexts)
        if (strnlen(reinterpret_cast<const char*>(b) + t.offset, t.size) == t.size) std::abort();
    for (unsigned char c : tail)
        if (c != 0xA5) std::abort();
}

inline void Prepare(uint8_t flags) {
    std::memset(&ups, 0, sizeof ups);
    std::memset(tail, 0xA5, sizeof tail);
    static const int kVolts[] = {230, 120, 100, 110, 115, 220, 240, 0};
    static const int kFreqs[] = {500, 600, 0, 550};
    static const int kBatteries[] = {240, 480, 360, 120};
    ups.vekSignalType = 1;
    ups.upsConfigInputVoltage = kVolts[flags & 7];
    ups.upsConfigInputFreq = kFreqs[(flags >> 3) & 3];
    ups.vekConfigBattVolt = kBatteries[(flags >> 5) & 3];
    ups.upsTestResultsSummary = (flags & 0x80) ? 5 : 6;
    ups.upsShutdownAfterDelay = -1;
    ups.upsStartupAfterDelay = -1;
    ups.upsOutputSource = 3;
    ups.vekUpsAlarmDescr = (flags & 0x40) ? ALARM_INPUT_BAD : 0;
    std::memcpy(ups.upsIdentModel, "1000 VA", 8);
}

using Driver = int (*)(int, int, int, void*);

// One command: a get writes only its own field (a line other than 1 must
// answer 2 and write nothing), a set only the shared fields.
inline void Step(int command, int argument, Driver driver) {
    before = ups;
    const Target* target = nullptr;
    for (const Target& t : kTargets)
        if (t.command == command) target = &t;
    int result;
    if (target) {
        Range out = target->field;
        int32_t stray = 0x7E7E7E7E;
        void* output = reinterpret_cast<char*>(&ups) + out.offset;
        if (target->perLine) {
            argument = argument % 5 - 1;
            if (argument != 1) {
                output = &stray;
                out = Range{0, 0};
            }
        }
        result = driver(UPS_MODE_EXECUTE, command, argument, output);
        if (target->perLine && argument != 1 && (result != UPS_CMD_UNSUPPORTED || stray != 0x7E7E7E7E)) std::abort();
        Check(out);
    } else {
        result = driver(UPS_MODE_EXECUTE, command, argument, nullptr);
        Check(Range{0, 0});
    }
    if (result < UPS_CMD_OK || result > UPS_CMD_BAD_VALUE) std::abort();
}

}  // namespace line

// One fuzz input run through a single-line driver; `reset` puts its statics
// back to their start values.
inline int FuzzLineDriver(const uint8_t* data, std::size_t size, void (*reset)(), line::Driver driver) {
    if (size < 2) return 0;
    const int steps = data[1] % 4 + 1;
    const std::size_t head = 2 + 5 * static_cast<std::size_t>(steps);
    if (size < head) return 0;
    line::Prepare(data[0]);
    FeedReplies(data + head, size - head);
    lpUpsBuffer = &line::ups;
    SetUpsExchangeHook(NextReply);
    ResetUpsExchange();
    TRV_Vb_Reset();
    reset();
    for (int i = 0; i < steps; ++i) {
        const uint8_t* s = data + 2 + 5 * i;
        int32_t argument;
        std::memcpy(&argument, s + 1, sizeof argument);
        line::Step(s[0] % 90, argument, driver);
    }
    SetUpsExchangeHook(nullptr);
    return 0;
}

}  // namespace driverfuzz
