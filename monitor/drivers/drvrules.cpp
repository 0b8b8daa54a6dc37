/*
 * Holds the driver logic shared through the common record at lpUpsBuffer. The test start marks the
 * record as in progress, and the summary, elapsed time, failure rule and alarm bits then all
 * depend on that stored summary. Countdowns and failure counts live in objects the driver owns;
 * they write through the pointers they are given, and an expiring countdown also raises bits in
 * the record's alarm word.
 */
#include "drvrules.h"

#include <cstring>

#include "osdep.h"
#include "protocol.h"
#include "upsbuffer.h"

namespace {

// Counting stops here; only the comparison with the rule's thresholds matters.
constexpr int kFailureCap = 1000;

// The pointer is not tested here, so callers must have checked lpUpsBuffer first.
UpsBuffer& Ups() { return *lpUpsBuffer; }

bool TestRunning() { return Ups().upsTestResultsSummary == TEST_IN_PROGRESS; }

}  // namespace

int CheckDriverCall(unsigned flags, int argument, const void* output) {
    if ((flags & ROW_LINE1) && argument != 1) return UPS_CMD_UNSUPPORTED;
    if ((flags & ROW_OUTPUT) && !output) return UPS_CMD_BAD_VALUE;
    return UPS_CMD_OK;
}

// The count is tested before text[i] is read, so a slice of a longer reply needs no terminator:
// "BU707 12" with count 5 gives "BU707". At most 63 characters are copied.
void CopyTextField(void* field, const char* text, std::size_t count) {
    auto* out = static_cast<char*>(field);
    std::size_t i = 0;
    for (; i < count && i + 1 < TEXT_FIELD && text[i]; ++i) out[i] = text[i];
    out[i] = '\0';
}

void CopyManufacturer(void* field, const char* text) {
    CopyTextField(field, std::strcmp(text, "DELMORACK") == 0 ? "Pellavine" : text);
}

void MarkTestStarted(int32_t startTime) {
    UpsBuffer& b = Ups();
    b.upsTestResultsSummary = TEST_IN_PROGRESS;
    b.upsTestStartTime = startTime;
    b.vekUpsAlarmDescr |= ALARM_TEST_IN_PROGRESS;
}

int32_t TestClockHundredths() { return static_cast<int32_t>(RunningTimer() / 10); }

int TRV_GetTestResultsDetail(char* output) {
    if (!output || !lpUpsBuffer) return UPS_CMD_BAD_VALUE;
    const char* text = nullptr;
    switch (Ups().upsTestResultsSummary) {
        case TEST_NONE: text = "No test requested"; break;
        case TEST_IN_PROGRESS: text = "Test did not yet finish"; break;
        case TEST_DONE_PASS: text = "Test finished without failure"; break;
        // Any other summary succeeds with the output untouched.
        default: return UPS_CMD_OK;
    }
    std::size_t n = strnlen(text, DETAIL_FIELD - 1);
    std::memcpy(output, text, n);
    output[n] = '\0';
    return UPS_CMD_OK;
}

// The end of a test is seen as a cleared flag while the record still says in progress; with
// neither, *output keeps its value.
int TRV_GetTestSummaryFromFlag(bool testRunning, int* output) {
    if (testRunning)
        *output = TEST_IN_PROGRESS;
    else if (TestRunning())
        *output = TEST_DONE_PASS;
    return UPS_CMD_OK;
}

int TRV_GetTestElapsedHundredths(int* output) {
    // The difference wraps with the clock.
    if (TestRunning())
        *output = static_cast<int32_t>(RunningTimer() / 10 - static_cast<uint32_t>(Ups().upsTestStartTime));
    return UPS_CMD_OK;
}

// The slow state is judged from *alarm as passed in, before this failure changes it. With
// slowAfter 7, six slow failures leave bit 19 as it was and the seventh sets it.
void CommLostCounter::Failed(const CommLostRule& rule, uint32_t* alarm) {
    const bool slow = TestRunning() || (*alarm & rule.slowBits);
    if (slow || rule.fastCounts) {
        if (failures_ < kFailureCap) ++failures_;
        if (failures_ >= (slow ? rule.slowAfter : rule.fastAfter)) *alarm |= ALARM_COMM_LOST;
    } else {
        *alarm |= ALARM_COMM_LOST;
    }
}

void Countdown::Start(int seconds) {
    delay = seconds;
    start = RunningTimer();
    cancelled = seconds == -1;
}

// Elapsed time is cut to whole seconds, so a delay of 5 still gives 0 at 5.9 s and -1 at 6.0 s.
int64_t Countdown::Remaining() const {
    return static_cast<int64_t>(delay) - (RunningTimer() - start) / 1000;
}

int Countdown::Read(int32_t* field, uint32_t endBits) {
    if (delay == -1) {
        // A cancelled order must not leave its last remaining time behind.
        if (cancelled) *field = -1;
        return UPS_CMD_OK;
    }
    const int64_t remaining = Remaining();
    if (remaining < 0) {
        *field = -1;
        // Ending the countdown here makes endBits a one-time event; later reads leave the field
        // alone.
        delay = -1;
        Ups().vekUpsAlarmDescr |= endBits;
    } else {
        *field = static_cast<int32_t>(remaining);
    }
    return UPS_CMD_OK;
}

uint32_t AlarmBitsFromRecord(bool shutdownDelay) {
    const UpsBuffer& b = Ups();
    uint32_t word = TestRunning() ? ALARM_TEST_IN_PROGRESS : 0;
    if (shutdownDelay) {
        // A delay of 60 gives pending only, 3 gives pending and imminent.
        if (b.upsShutdownAfterDelay != -1) word |= ALARM_SHUTDOWN_PENDING;
        // Compared unsigned, so -1 never counts as imminent.
        if (static_cast<uint32_t>(b.upsShutdownAfterDelay) <= 5) word |= ALARM_SHUTDOWN_IMMINENT;
    }
    return word;
}
