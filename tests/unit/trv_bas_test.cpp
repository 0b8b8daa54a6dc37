// Contact closure: the contacts through the line seam, their levels, the
// debounce, the start-up check and the shutdown output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../harness/ptypair.h"
#include "osdep.h"
#include "protocol.h"
#include "trv_bas.h"
#include "unit_helpers.h"
#include "upsbuffer.h"
#include "upsinfo.h"

namespace {

using Clock = std::chrono::steady_clock;

// The modem-control lines as the test sets them, and every change driven.
struct SetCall {
    int bits;
    bool on;
    Clock::time_point when;
};
// bits is what the driver reads and sets is what it drives. The mutex covers both, so take it, or
// use Contacts and Sets, while a port is open.
struct FakeLines {
    int bits = 0;
    bool failGet = false;
    std::mutex mu;
    std::vector<SetCall> sets;
};
FakeLines lines;

int FakeGet(int, int* bits) {
    std::lock_guard<std::mutex> lock(lines.mu);
    // A failed read leaves the caller's bits untouched.
    if (lines.failGet) return -1;
    *bits = lines.bits;
    return 0;
}
int FakeSet(int, int bits, bool on) {
    std::lock_guard<std::mutex> lock(lines.mu);
    // Driven lines are only noted and never fed back into bits, so an output cannot disturb the
    // contacts.
    lines.sets.push_back({bits, on, Clock::now()});
    return 0;
}
const ModemLineOps kFakeOps{FakeGet, FakeSet};

// Seconds the test advances by hand, so debounce sequences run without waiting.
long fakeSeconds = 0;
long FakeClock() { return fakeSeconds; }

UpsBuffer record;

// Calls the contact driver directly, past the dispatcher, with the mode fixed at 2.
int Basic(int command, int argument, void* output) { return TRV_BASIC_ExecuteUpsCommand(2, command, argument, output); }

// Both contacts watched, both active when their line is asserted.
constexpr unsigned kActiveHigh = SIGNAL_WATCH_POWER_FAIL | SIGNAL_WATCH_BATTERY_LOW | SIGNAL_POWER_FAIL_HIGH |
                                 SIGNAL_BATTERY_LOW_HIGH;
// A power failure raises and clears these two bits together.
constexpr uint32_t kPowerFail = ALARM_ON_BATTERY | ALARM_INPUT_BAD;

class ContactClosure : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&record, 0, sizeof record);
        lpUpsBuffer = &record;
        record.vekSignalType = 0;
        record.nSignalSettings = kActiveHigh;
        record.upsOutputSource = 3;
        TRV_BASIC_Reset();
        TRV_BASIC_SetClock(FakeClock);
        fakeSeconds = 1000;
        lines.bits = 0;
        lines.failGet = false;
        lines.sets.clear();
        // Has to come before CreateComPort, which already sets the output lines through these
        // operations.
        SetModemLineOps(&kFakeOps);
        ASSERT_EQ(pty_.OpenAsMade(), 0);
        ASSERT_EQ(CreateComPort(UPS_PORT, pty_.Name()), 0);
        lines.sets.clear();  // the resting levels set at the open
    }
    void TearDown() override {
        // The port is closed while the fake lines are still installed, and only then do the real
        // operations come back.
        TerminateComPort(UPS_PORT);
        SetModemLineOps(nullptr);
        TRV_BASIC_SetClock(nullptr);
    }
    // Power failure is wired to CTS and battery low to carrier detect. Whether an asserted line
    // means an alarm depends on nSignalSettings.
    void Contacts(bool powerFail, bool batteryLow) {
        std::lock_guard<std::mutex> lock(lines.mu);
        lines.bits = (powerFail ? TIOCM_CTS : 0) | (batteryLow ? TIOCM_CAR : 0);
    }
    uint32_t Poll(int atOnce = 0) {
        // The answer goes into the record's own alarm word, so bits set by one poll are still
        // there for the next. With atOnce at 1 the contact is judged on this single look.
        EXPECT_EQ(Basic(GetAlarmDescr, atOnce, &record.vekUpsAlarmDescr), 0);
        return record.vekUpsAlarmDescr;
    }
    std::vector<SetCall> Sets() {
        std::lock_guard<std::mutex> lock(lines.mu);
        return lines.sets;
    }
    zlh::PtyPair pty_;
};

// ---- debounce -------------------------------------------------------------------

struct Look {
    // Seconds after the start of the sequence, and the alarm word expected from the poll made
    // then.
    long second;
    bool powerFail;
    bool batteryLow;
    uint32_t word;
};
struct DebounceCase {
    const char* name;
    std::vector<Look> looks;
};

// Found by GoogleTest through the argument's type, so a failure shows the case's name and not its
// raw bytes.
void PrintTo(const DebounceCase& c, std::ostream* os) { *os << c.name; }

// A contact counts after more than six seconds of unbroken activity: 6 is too short, 7 is enough.
// In the dropout case the wait starts again at 5, so 11 gives 6 and raises nothing, and 12 gives
// 7. Each contact has its own wait: in the last case power fails at 7 and counts at 14, while
// battery low has counted since 7. Clearing needs no wait.
const DebounceCase kDebounceCases[] = {
    {"power failure seen at 0, 3 and 7 s", {{0, true, false, 0}, {3, true, false, 0}, {7, true, false, kPowerFail}}},
    {"six seconds are not enough", {{0, true, false, 0}, {6, true, false, 0}, {7, true, false, kPowerFail}}},
    {"a dropout restarts the wait",
     {{0, true, false, 0}, {3, false, false, 0}, {5, true, false, 0}, {11, true, false, 0}, {12, true, false, kPowerFail}}},
    {"power back clears the bits at once",
     {{0, true, false, 0}, {7, true, false, kPowerFail}, {8, false, false, 0}, {9, true, false, 0}}},
    {"battery low alone", {{0, false, true, 0}, {7, false, true, ALARM_LOW_BATTERY}, {8, false, false, 0}}},
    {"power back, battery still low",
     {{0, false, true, 0},
      {7, true, true, ALARM_LOW_BATTERY},
      {14, true, true, kPowerFail | ALARM_LOW_BATTERY},
      {15, false, true, ALARM_LOW_BATTERY}}},
};

class ContactDebounce : public ContactClosure, public ::testing::WithParamInterface<DebounceCase> {};

TEST_P(ContactDebounce, AContactCountsAfterMoreThanSixSeconds) {
    for (const Look& look : GetParam().looks) {
        fakeSeconds = 1000 + look.second;
        Contacts(look.powerFail, look.batteryLow);
        EXPECT_EQ(Poll(), look.word) << "at " << look.second << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ContactDebounce, ::testing::ValuesIn(kDebounceCases),
                         zltest::CaseName());

TEST_F(ContactClosure, DebounceUsesTheRealClockByDefault) {
    // A null clock selects the real one. The two polls follow each other at once, far inside the
    // six seconds.
    TRV_BASIC_SetClock(nullptr);
    Contacts(true, false);
    EXPECT_EQ(Poll(), 0u);
    EXPECT_EQ(Poll(), 0u) << "a short failure raises nothing";
}

// ---- levels and watch bits ----------------------------------------------------------

TEST_F(ContactClosure, ActiveLevelsDecideWhichLineStateIsAnAlarm) {
    // Without its HIGH bit a contact is active when its line is dropped, so a setting with the
    // watch bit alone raises the alarm on a line at rest. In the last case both contacts are
    // active, yet only the power failure is expected, since a look made at once stops at it.
    struct {
        unsigned settings;
        bool powerLine, batteryLine;
        uint32_t word;
    } cases[] = {
        {SIGNAL_WATCH_POWER_FAIL | SIGNAL_POWER_FAIL_HIGH, true, false, kPowerFail},
        {SIGNAL_WATCH_POWER_FAIL | SIGNAL_POWER_FAIL_HIGH, false, false, 0},
        {SIGNAL_WATCH_POWER_FAIL, false, false, kPowerFail},
        {SIGNAL_WATCH_POWER_FAIL, true, false, 0},
        {SIGNAL_WATCH_BATTERY_LOW | SIGNAL_BATTERY_LOW_HIGH, false, true, ALARM_LOW_BATTERY},
        {SIGNAL_WATCH_BATTERY_LOW | SIGNAL_BATTERY_LOW_HIGH, false, false, 0},
        {SIGNAL_WATCH_BATTERY_LOW, false, false, ALARM_LOW_BATTERY},
        {SIGNAL_WATCH_BATTERY_LOW, false, true, 0},
        // The default settings: both watched, both active when the line drops.
        {0x47, false, false, kPowerFail},
    };
    for (const auto& c : cases) {
        record.nSignalSettings = c.settings;
        // The alarm word and the driver's debounce state both outlive a poll, so each case has to
        // reset the two.
        record.vekUpsAlarmDescr = 0;
        TRV_BASIC_Reset();
        Contacts(c.powerLine, c.batteryLine);
        EXPECT_EQ(Poll(1), c.word) << std::hex << c.settings << " lines " << c.powerLine << c.batteryLine;
    }
}

TEST_F(ContactClosure, AnUnwatchedContactChangesNothing) {
    record.nSignalSettings = SIGNAL_POWER_FAIL_HIGH | SIGNAL_BATTERY_LOW_HIGH;
    Contacts(true, true);
    record.vekUpsAlarmDescr = ALARM_TEMP_BAD;
    // Goes past the six seconds, so an ignored watch bit would show up here.
    for (long s : {0, 7, 14}) {
        fakeSeconds = 1000 + s;
        EXPECT_EQ(Poll(), ALARM_TEMP_BAD);
    }
    Contacts(false, false);
    record.vekUpsAlarmDescr = kPowerFail | ALARM_LOW_BATTERY;
    EXPECT_EQ(Poll(), kPowerFail | ALARM_LOW_BATTERY) << "an unwatched input leaves its bits as they are";
}

TEST_F(ContactClosure, StartupCheckJudgesAtOnce) {
    Contacts(true, true);
    EXPECT_EQ(Poll(1), kPowerFail) << "the battery-low contact is not looked at";
    // The previous poll left its power-failure bits in the word; they are removed so that the next
    // result stands alone.
    record.vekUpsAlarmDescr = 0;
    Contacts(false, true);
    EXPECT_EQ(Poll(1), ALARM_LOW_BATTERY);
    // Through the dispatcher, as the start-up check asks it.
    ASSERT_EQ(DetermineUpsCommand(), 0);
    EXPECT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_CONTACT);
    Contacts(true, false);
    // A word of its own shows that the answer goes to the caller's pointer and not to the record.
    uint32_t word = 0;
    EXPECT_EQ(ExecuteUpsCommand(2, GetAlarmDescr, 1, &word), 0);
    EXPECT_EQ(word, kPowerFail);
    // Anything the driver sent would become readable on the master side of the pseudo-terminal
    // within this tenth of a second.
    pollfd p{pty_.Master(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0) << "contact closure sends nothing";
}

// Either contact alone is enough, and no debounce applies: each case gets one look after a reset.
TEST_F(ContactClosure, CriticalConditionAtStartOnASingleLook) {
    struct {
        bool powerLine, batteryLine;
        int critical;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 1}};
    for (const auto& c : cases) {
        TRV_BASIC_Reset();
        Contacts(c.powerLine, c.batteryLine);
        EXPECT_EQ(StartOnCriticalCondition(), c.critical) << c.powerLine << c.batteryLine;
    }
}

TEST_F(ContactClosure, NeverSetsCommunicationsLost) {
    record.vekUpsAlarmDescr = ALARM_LOW_BATTERY;
    // A failed read returns 1 and leaves the alarm word as it was, so a known low battery is
    // neither lost nor joined by another alarm.
    lines.failGet = true;
    EXPECT_EQ(Basic(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 1);
    EXPECT_EQ(record.vekUpsAlarmDescr, ALARM_LOW_BATTERY);
    lines.failGet = false;
    TerminateComPort(UPS_PORT);
    EXPECT_EQ(Basic(GetAlarmDescr, 1, &record.vekUpsAlarmDescr), 1) << "line not open";
    EXPECT_EQ(record.vekUpsAlarmDescr, ALARM_LOW_BATTERY);
}

// ---- the shutdown output --------------------------------------------------------------

class ContactShutdown : public ContactClosure, public ::testing::WithParamInterface<bool> {};

// Runs in real time, over ten seconds for each level, because the call returns only after the
// hold. The first recorded change must be RTS going to its active level, which for active low
// means off.
TEST_P(ContactShutdown, OutputIsHeldTenSecondsAtItsActiveLevel) {
    const bool high = GetParam();
    record.nSignalSettings = SIGNAL_USE_SHUTDOWN | (high ? SIGNAL_SHUTDOWN_HIGH : 0);
    const auto start = Clock::now();
    EXPECT_EQ(Basic(SetShutdownAfterDelay, 200, nullptr), 0);
    const auto end = Clock::now();
    const auto sets = Sets();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front().bits, TIOCM_RTS);
    EXPECT_EQ(sets.front().on, high);
    // The delay is 200 ms here; the bounds of 195 and 9990 allow a few milliseconds of timer
    // difference.
    EXPECT_GE(sets.front().when - start, std::chrono::milliseconds(195)) << "the delay (ms) comes first";
    EXPECT_GE(end - sets.front().when, std::chrono::milliseconds(9990));
}

INSTANTIATE_TEST_SUITE_P(Levels, ContactShutdown, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ActiveHigh" : "ActiveLow"; });

TEST_F(ContactClosure, CancelAndUnusedOutputDoNotSwitchTheUpsOff) {
    // The output is enabled here, so only the negative argument can keep the line still; below it
    // is the other way round, with a valid delay of 0 and the output disabled.
    record.nSignalSettings = SIGNAL_USE_SHUTDOWN | SIGNAL_SHUTDOWN_HIGH;
    const auto start = Clock::now();
    EXPECT_EQ(Basic(SetShutdownAfterDelay, -1, nullptr), 0);
    EXPECT_EQ(Basic(SetShutdownAfterDelay, -300, nullptr), 0);
    record.nSignalSettings = SIGNAL_SHUTDOWN_HIGH;  // output not to be used
    EXPECT_EQ(Basic(SetShutdownAfterDelay, 0, nullptr), 0);
    // A hold that had started would take ten seconds, so the short time confirms the empty list of
    // changes.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(Sets().empty());
}

// ---- identity, battery, output source, seconds on battery ----------------------------------

TEST_F(ContactClosure, FixedIdentityTexts) {
    char text[64];
    // The buffer holds no terminator, so a text copied without its own would fail the comparison.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(Basic(GetIdentManufacturer, 0, text), 0);
    EXPECT_STREQ(text, "KWEN-UPS & Tervain Technology");
    EXPECT_EQ(Basic(GetIdentModel, 0, text), 0);
    EXPECT_STREQ(text, "Dry-Contact");
    EXPECT_EQ(Basic(GetIdentUPSSoftwareVersion, 0, text), 0);
    EXPECT_STREQ(text, "Dry-Contact");
}

TEST_F(ContactClosure, BatteryStatusAndOutputSourceFromTheAlarmWord) {
    // Battery status is 3 with the low-battery bit and 2 without it. The source is 3 normally and
    // 5 on battery, but 2 when the output is off, which takes precedence even with the on-battery
    // bit set.
    struct {
        uint32_t word;
        int battery, source;
    } cases[] = {{0, 2, 3},
                 {ALARM_LOW_BATTERY, 3, 3},
                 {kPowerFail, 2, 5},
                 {kPowerFail | ALARM_LOW_BATTERY, 3, 5},
                 {ALARM_UPS_OUTPUT_OFF | ALARM_ON_BATTERY, 2, 2}};
    for (const auto& c : cases) {
        record.vekUpsAlarmDescr = c.word;
        EXPECT_EQ(Basic(GetBatteryStatus, 0, &record.upsBatteryStatus), 0);
        EXPECT_EQ(record.upsBatteryStatus, c.battery) << std::hex << c.word;
        EXPECT_EQ(Basic(GetOutputSource, 0, &record.upsOutputSource), 0);
        EXPECT_EQ(record.upsOutputSource, c.source) << std::hex << c.word;
    }
}

TEST_F(ContactClosure, SecondsOnBatteryCountFromTheFirstLook) {
    record.upsSecondsOnBattery = 42;
    EXPECT_EQ(Basic(GetSecondsOnBattery, 0, &record.upsSecondsOnBattery), 0);
    EXPECT_EQ(record.upsSecondsOnBattery, 0) << "on mains";
    record.vekUpsAlarmDescr = kPowerFail;
    // A value the driver would not produce by itself, to tell a field left alone from one written
    // with 0.
    record.upsSecondsOnBattery = 42;
    EXPECT_EQ(Basic(GetSecondsOnBattery, 0, &record.upsSecondsOnBattery), 0);
    EXPECT_EQ(record.upsSecondsOnBattery, 42) << "the first look only notes the start";
    // Moves the running timer on by 5000 ms without waiting, which the driver reports as 5 seconds
    // since the first look.
    SetRunningTimerBias(5000);
    EXPECT_EQ(Basic(GetSecondsOnBattery, 0, &record.upsSecondsOnBattery), 0);
    EXPECT_EQ(record.upsSecondsOnBattery, 5);
    // The bias belongs to the process and not to this fixture, so it is put back for the tests
    // that follow.
    SetRunningTimerBias(0);
    record.vekUpsAlarmDescr = 0;
    EXPECT_EQ(Basic(GetSecondsOnBattery, 0, &record.upsSecondsOnBattery), 0);
    EXPECT_EQ(record.upsSecondsOnBattery, 0);
}

// Uses no fixture and opens no port, so the refusal cannot depend on the line.
TEST(ContactClosureCommands, EveryOtherCommandIsUnsupported) {
    std::memset(&record, 0, sizeof record);
    lpUpsBuffer = &record;
    int v = 7;
    for (int cmd = 0; cmd <= 90; ++cmd) {
        // The eight commands skipped are those the driver handles; the other 83 from 0 to 90 must
        // return 2 and leave the output at 7.
        if (cmd <= 4 || cmd == 16 || cmd == 29 || cmd == 38) continue;
        EXPECT_EQ(Basic(cmd, 0, &v), 2) << cmd;
    }
    EXPECT_EQ(v, 7);
}

}  // namespace
