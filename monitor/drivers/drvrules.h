// The rules every smart driver follows, in one place: how a table row is
// checked before it is served, the test start and its summary, the
// communication-lost counter, the countdowns the drivers keep themselves,
// the alarm bits taken from the record, and the copies into text fields.
#pragma once

#include <cstddef>
#include <cstdint>

// Values of the command set that no record constant names.
constexpr int BATTERY_STATUS_NORMAL = 2;  // upsBatteryStatus
constexpr int BATTERY_STATUS_LOW = 3;
constexpr int SHUTDOWN_TYPE_OUTPUT = 1;  // upsShutdownType
constexpr int SHUTDOWN_TYPE_SYSTEM = 2;
constexpr int TEST_GENERAL = 3;  // the only test command 30 starts

// ---- command tables ----------------------------------------------------------

// Flags of a table row that the shared check looks at.
constexpr unsigned ROW_LINE1 = 1u << 0;   // per-line command: line 1 only
constexpr unsigned ROW_OUTPUT = 1u << 1;  // needs the output pointer

// The row of a driver table for a command, nullptr when the driver lacks it.
template <typename Row, std::size_t N>
const Row* FindDriverRow(const Row (&table)[N], int command) {
    for (const Row& row : table)
        if (row.number == command) return &row;
    return nullptr;
}

// Before any exchange: 2 for another line than 1, 3 for a missing output,
// otherwise 0 (go on).
int CheckDriverCall(unsigned flags, int argument, const void* output);

// Handlers for any driver's row type: the command is served by a routine
// of the output word or text, or by nothing at all (result 0).
template <typename Row, int (*Routine)(int*)>
int ServeWord(const Row&, int, void* output) {
    return Routine(static_cast<int*>(output));
}
template <typename Row, int (*Routine)(char*)>
int ServeText(const Row&, int, void* output) {
    return Routine(static_cast<char*>(output));
}
template <typename Row>
int ServeNothing(const Row&, int, void*) {
    return 0;
}

// ---- texts ---------------------------------------------------------------------

constexpr std::size_t TEXT_FIELD = 64;     // every text output of the command set
constexpr std::size_t DETAIL_FIELD = 256;  // the test-result text

// At most count characters of text into a 64-byte field, always terminated.
void CopyTextField(void* field, const char* text, std::size_t count = TEXT_FIELD);
// The manufacturer text as a TRV UPS reports it, OEM names replaced.
void CopyManufacturer(void* field, const char* text);

// ---- the test ---------------------------------------------------------------------

// Command 30 once the order is out: summary "in progress", the start time in
// the driver's unit, alarm bit 23.
void MarkTestStarted(int32_t startTime);
// 1/100 s of the wrapping millisecond clock (versions A and OMRON).
int32_t TestClockHundredths();
// Command 32 from the stored summary; output is DETAIL_FIELD bytes.
int TRV_GetTestResultsDetail(char* output);
// Versions A and OMRON: the summary from the UPS's test-running flag (5
// while it runs, 1 once a test that was running ended), and the time the
// test has run in 1/100 s of the wrapping clock.
int TRV_GetTestSummaryFromFlag(bool testRunning, int* output);
int TRV_GetTestElapsedHundredths(int* output);

// ---- communication lost --------------------------------------------------------

// When a failed status query sets bit 19: at the fastAfter-th failure in a
// row, or the slowAfter-th while a test runs or the alarm word has one of
// slowBits. Without fastCounts a failure outside those states is not counted.
struct CommLostRule {
    uint32_t slowBits;
    int slowAfter;
    int fastAfter;
    bool fastCounts;
};

class CommLostCounter {
public:
    void Good() { failures_ = 0; }
    // Counts a failure and sets bit 19 in *alarm when the rule says so.
    void Failed(const CommLostRule& rule, uint32_t* alarm);
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

// ---- countdowns the drivers keep themselves -----------------------------------

struct Countdown {
    int delay = -1;  // seconds last ordered, -1 none
    uint32_t start = 0;
    bool cancelled = false;  // the last order was -1: the field must read -1

    // Ordered now; -1 cancels.
    void Start(int seconds);
    // Seconds still to run; below 0 once over.
    int64_t Remaining() const;
    // The get of the countdown: nothing written while none runs (-1 after a
    // cancel), else the seconds left; once over, -1 is written, the
    // countdown ends and endBits are set in the alarm word.
    int Read(int32_t* field, uint32_t endBits);
};

// ---- alarm word ---------------------------------------------------------------------

// A status flag of the UPS and the alarm bits it stands for.
struct FlagAlarm {
    unsigned flag;
    uint32_t bits;
};

template <std::size_t N>
uint32_t AlarmFromFlags(unsigned flags, const FlagAlarm (&table)[N]) {
    uint32_t word = 0;
    for (const FlagAlarm& f : table)
        if (flags & f.flag) word |= f.bits;
    return word;
}

// Bits the record gives: 23 while a test runs; with the shutdown delay also
// 21 while a switch-off is pending and 22 while it is 0..5 s away (versions
// A and OMRON).
uint32_t AlarmBitsFromRecord(bool shutdownDelay);
