/*
 * Checks how the UPS event logic turns alarm bits, readings and schedules into countdowns,
 * notices, event codes, data records and setting orders. A test writes to the shared buffer b(),
 * then runs a pass with Step(), which moves no time, or with Tick(n), which also advances the
 * clock by n seconds. Event codes, data records and gSettings pile up over a whole test, while
 * TakeNotices() empties its list, so each call returns only what came since the last one. Codes 0
 * to 3 stand here for power failure, low battery, shutdown and power restored.
 */
#include "upsmain.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "event_fixture.h"
#include "ipc.h"
#include "upsbuffer.h"

namespace evt {
namespace {

using Setting = std::pair<int, int>;

class CountdownTest : public EventTest {
protected:
    // The mains fail in the current second (the record is due at once).
    void PowerFails() {
        // The bit is ORed in so that alarms a test raised earlier stay up. The pass uses no time:
        // the countdown still stands at 300 afterwards, and the next Tick(1) makes it 299.
        b().vekUpsAlarmDescr |= ALARM_INPUT_BAD;
        Step();
    }
    std::string Fail(const char* time) {
        return "Power failed, HOST " + Host() + " will be down in " + time + " min!";
    }
    // Differs from Fail() only in its opening words, so comparing the text also proves whether a
    // notice was the first one or a repeat.
    std::string Reminder(const char* time) {
        return "ALARM, HOST " + Host() + " will be down in " + time + " min!";
    }
    std::string Restore() { return "Power restored, HOST " + Host() + " is on commercial power."; }
    std::string Shutdown() { return "HOST " + Host() + " is being shut down."; }
};

TEST_F(CountdownTest, PowerFailureWithTheDefaultsRunsToTheShutdown) {
    Tick(5);  // mains present: the countdowns are reloaded
    EXPECT_EQ(b().vekCountdownTimer, 300);
    PowerFails();
    EXPECT_EQ(EventCodes(), std::vector<int>{0}) << "the power-failure record at once";
    EXPECT_TRUE(TakeNotices().empty()) << "the notice waits for the first countdown second";
    EXPECT_EQ(b().upsInputLineBads, 1);

    Tick(1);
    auto notices = TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    // One second is gone: 300 - 1 = 299, printed as 4:59.
    EXPECT_EQ(notices[0].text, Fail("4:59"));
    // -999 marks the first notice as sent; the later notices are reminders run by their own timer.
    EXPECT_EQ(b().nPowerFailNoticeTimer, -999);

    // 1 + 298 = 299 seconds on battery, one short of the shutdown.
    Tick(298);
    notices = TakeNotices();
    ASSERT_EQ(notices.size(), 4u) << "a reminder every 60 seconds";
    // Seconds count from the start of the test, so the five mains seconds are added: 65, 125, 185
    // and 245. At 305, where a fifth reminder would fall, only the shutdown notice appears.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(notices[i].second, 5 + 60 * (i + 1));
    EXPECT_EQ(notices[0].text, Reminder("4:00"));
    EXPECT_EQ(b().vekCountdownTimer, 1);
    EXPECT_TRUE(gSettings.empty());
    EXPECT_EQ(ShutdownInProcess(), 0);

    Tick(1);  // 300 seconds on battery
    EXPECT_EQ(b().vekCountdownTimer, 0);
    EXPECT_EQ(b().upsShutdownType, 2);
    EXPECT_EQ(b().nShutdownKind, 2);
    // A countdown that runs out changes the shutdown type to 2 and orders it as a setting. The
    // low-battery path does neither and stays at type 1.
    EXPECT_EQ(gSettings, (std::vector<Setting>{{CMD_SHUTDOWN_KIND, 2}}));
    notices = TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, Shutdown());
    EXPECT_EQ(EventCodes(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(b().vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT);
    EXPECT_EQ(ShutdownInProcess(), 1) << "still on battery: the countdowns stay frozen";
    ASSERT_FALSE(DataRecords().empty());
    // The seven reading fields with their commas take 4 + 4 + 5 + 5 + 5 + 4 + 4 = 31 characters,
    // so the alarm word starts at offset 31.
    EXPECT_EQ(DataRecords().back().substr(31), "0x10000000") << "the shutdown mark";

    // Frozen: nothing more counts, a second shutdown order does nothing.
    const int reminder = b().nAlarmReminderTimer;
    const auto records = DataRecords().size();
    Tick(120);
    UpsEventHandle(EVENT_KIND_RAISED, EVENT_SHUTDOWN);
    EXPECT_TRUE(TakeNotices().empty());
    EXPECT_EQ(b().nAlarmReminderTimer, reminder);
    EXPECT_EQ(DataRecords().size(), records);
    EXPECT_EQ(EventCodes(), (std::vector<int>{0, 2}));
    EXPECT_EQ(gSettings.size(), 1u);

    // The mains return: the flag is cleared and the countdowns run again.
    b().vekUpsAlarmDescr &= ~ALARM_INPUT_BAD;
    Tick(1);
    EXPECT_EQ(ShutdownInProcess(), 0);
    notices = TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, Restore());
    EXPECT_EQ(EventCodes(), (std::vector<int>{0, 2, 3}));
    // After a freeze the reload is checked one pass later than the release. A return before the
    // shutdown reloads within the same pass, as PowerReturnsAfterAHundredSeconds expects.
    Tick(1);
    EXPECT_EQ(b().vekCountdownTimer, 300);
    EXPECT_EQ(b().nAlarmReminderTimer, 60);
}

TEST_F(CountdownTest, PausedCountdownStandsWhileRemindersGoOn) {
    b().vekPauseCountdown = 1;
    PowerFails();
    // Long enough for the notice and the reminders at 60 and 120; the next would come at 180. The
    // reminder interval runs from the failure, not from the first notice.
    Tick(130);
    EXPECT_EQ(b().vekCountdownTimer, 300);
    const auto notices = TakeNotices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].text, Fail("5:00"));
    EXPECT_EQ(notices[1].second, 60);
    EXPECT_EQ(notices[2].second, 120);
    b().vekPauseCountdown = 0;
    // Counting resumes from where it was held, so the 130 paused seconds are not made up.
    Tick(1);
    EXPECT_EQ(b().vekCountdownTimer, 299);
}

TEST_F(CountdownTest, LowBatteryShutsDownAtOnce) {
    PowerFails();
    Tick(10);
    EXPECT_EQ(b().vekCountdownTimer, 290);
    // Drops the power-failure notice, so that the list below holds only what the low battery
    // caused.
    TakeNotices();
    b().vekUpsAlarmDescr |= ALARM_LOW_BATTERY;
    Step();
    // The countdown falls from 290 to 0 in a pass in which no second went by.
    EXPECT_EQ(b().vekCountdownTimer, 0);
    EXPECT_EQ(EventCodes(), (std::vector<int>{0, 1, 2}));
    const auto notices = TakeNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, "Battery low, HOST " + Host() + " is being shut down now!");
    EXPECT_EQ(notices[1].text, Shutdown());
    EXPECT_EQ(ShutdownInProcess(), 1);
    EXPECT_TRUE(gSettings.empty()) << "the low-battery shutdown keeps the shutdown type";
    EXPECT_EQ(b().upsShutdownType, 1);

    // Clearing it again gives neither notice nor record.
    b().vekUpsAlarmDescr &= ~ALARM_LOW_BATTERY;
    Step();
    EXPECT_TRUE(TakeNotices().empty());
    EXPECT_EQ(EventCodes().size(), 3u);
}

TEST_F(CountdownTest, PowerReturnsAfterAHundredSeconds) {
    PowerFails();
    // Covers the reminder at 60 seconds but not the one at 120, hence a single reminder below.
    Tick(100);
    EXPECT_EQ(b().vekCountdownTimer, 200);
    b().vekUpsAlarmDescr &= ~ALARM_INPUT_BAD;
    Tick(1);
    EXPECT_EQ(b().vekCountdownTimer, 300);
    const auto notices = TakeNotices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].text, Fail("4:59"));
    EXPECT_EQ(notices[1].text, Reminder("4:00"));
    EXPECT_EQ(notices[2].text, Restore());
    EXPECT_EQ(EventCodes(), (std::vector<int>{0, 3}));
    EXPECT_TRUE(gSettings.empty());
}

TEST_F(CountdownTest, DelayedNoticeAndItsReminders) {
    b().vekAlarmDelayTime = 10;
    b().vekAlarmInterval = 30;
    // One second with mains present loads the new delay and interval into the timers before the
    // failure starts to use them. It also shifts the expected seconds by one: 1 + 10 = 11 and 1 +
    // 10 + 30 = 41.
    Tick(1);
    PowerFails();
    Tick(40);
    const auto notices = TakeNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].second, 11);
    EXPECT_EQ(notices[0].text, Fail("4:50"));
    EXPECT_EQ(notices[1].second, 41) << "the first reminder after delay + interval";
}

TEST_F(CountdownTest, ShutdownDisabledStillFreezesOnBattery) {
    b().vekEnableShutdown = 0;
    b().nSignalSettings |= 0x4;
    PowerFails();
    Tick(300);
    EXPECT_EQ(EventCodes(), (std::vector<int>{0, 2}));
    // The list still holds the power-failure notice and the reminders, so only its last entry is
    // compared.
    EXPECT_EQ(TakeNotices().back().text, Shutdown());
    EXPECT_TRUE(b().vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT);
    EXPECT_EQ(ShutdownInProcess(), 1);
    EXPECT_TRUE(gOps.empty()) << "the UPS is not switched off";
    EXPECT_EQ(ReadFile("/etc/zoltplus/ZOLTPRO.CFG"), "") << "the procedure stops before its steps";
    const int reminder = b().nAlarmReminderTimer;
    Tick(90);
    EXPECT_EQ(b().nAlarmReminderTimer, reminder);
    EXPECT_TRUE(TakeNotices().empty());
}

TEST_F(CountdownTest, WorstSampleOfADataPeriodIsLogged) {
    b().upsConfigInputVoltage = 230;
    b().upsConfigInputFreq = 500;
    b().upsOutputVoltage[0] = 229;
    // Battery voltage and frequencies are kept in tenths, so 136 is logged as 13.6 and 499 as
    // 49.9. The other readings are whole numbers padded to three digits.
    b().upsBatteryVoltage = 136;
    b().upsOutputFrequency = 499;
    b().upsOutputPercentLoad[0] = 40;
    b().upsBatteryTemperature = 31;
    b().vekUpsAlarmDescr = ALARM_OUTPUT_OVERLOAD;
    // Matches the 60 samples, one per Tick(1), so that the last sample closes exactly one record.
    b().nDataLogTimer = 60;
    struct Sample {
        int volt, freq;
    };
    std::vector<Sample> samples(60, Sample{230, 500});
    samples[20] = {221, 495};
    // Both odd samples lie equally far from nominal, 9 in voltage and 5 in frequency. The record
    // shows this later, higher one.
    samples[21] = {239, 505};
    for (const auto& s : samples) {
        b().upsInputVoltage[0] = s.volt;
        b().upsInputFrequency[0] = s.freq;
        Tick(1);
    }
    auto records = DataRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], "239,229,13.6,50.5,49.9,040,031,0x00000080");
    EXPECT_EQ(b().nDataLogTimer, 60);

    // A period without any sample repeats the worst values.
    b().vekUpsAlarmDescr = 0;
    // A zero input voltage does not count as a sample, so 239 is logged again. The alarm word also
    // stays at 0x00000080 although the bit is now clear, while the output voltage follows the
    // buffer to 000.
    b().upsInputVoltage[0] = 0;
    b().upsOutputVoltage[0] = 0;
    Tick(60);
    records = DataRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], "239,000,13.6,50.5,49.9,040,031,0x00000080");
}

TEST_F(CountdownTest, CommunicationLossZeroesTheReadings) {
    b().upsInputVoltage[0] = 230;
    b().upsOutputVoltage[0] = 230;
    b().upsBatteryVoltage = 136;
    b().upsInputFrequency[0] = 500;
    b().upsOutputFrequency = 500;
    b().upsOutputPercentLoad[0] = 20;
    b().upsBatteryTemperature = 30;
    b().nDataLogTimer = 5;
    b().vekUpsAlarmDescr = ALARM_COMM_LOST;
    // The readings must be zero after this single pass, without a second going by.
    Step();
    for (const int v : {b().upsInputVoltage[0], b().upsOutputVoltage[0], b().upsBatteryVoltage,
                        b().upsInputFrequency[0], b().upsOutputFrequency, b().upsOutputPercentLoad[0],
                        b().upsBatteryTemperature})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(EventCodes(), std::vector<int>{4});
    auto notices = TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Communication Lost: Check connection and port setting.");

    // Must not reach the record written five seconds later, whose output field is still expected
    // as 000.
    b().upsOutputVoltage[0] = 120;  // a stray reading while the line is lost
    Tick(5);
    const auto records = DataRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], "000,000,00.0,00.0,00.0,000,000,0x00080000");

    b().vekUpsAlarmDescr = 0;
    Step();
    EXPECT_EQ(EventCodes(), (std::vector<int>{4, 5}));
    notices = TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Communication Restored.");
}

TEST_F(CountdownTest, OutputSourceChangesAreLoggedOnly) {
    b().upsOutputSource = 5;
    Step();
    // A second pass with the same source adds nothing: the code comes from the change, not from
    // the state.
    Step();
    EXPECT_EQ(EventCodes(), std::vector<int>{12});
    // Source 2 has no code here, so the list goes straight from 12 to 10.
    b().upsOutputSource = 2;
    Step();
    b().upsOutputSource = 3;
    Step();
    EXPECT_EQ(EventCodes(), (std::vector<int>{12, 10}));
    EXPECT_TRUE(TakeNotices().empty());
}

TEST_F(CountdownTest, WatchedBitsGiveTheirEventsInOrder) {
    // Seven bits rise together but only two codes and one notice follow. The codes come in the
    // order of the checks, 8 before 6, not in numeric order.
    b().vekUpsAlarmDescr = ALARM_BATTERY_BAD | ALARM_OUTPUT_OVERLOAD | ALARM_TEST_IN_PROGRESS | (1u << 6) |
                           (1u << 9) | (1u << 20) | ALARM_SHUTDOWN_PENDING;
    // 125 = 2 * 60 + 5, shown as 02:05; Step() moves no time, so nothing has been taken off yet.
    b().nNextOffTimer = 125;
    Step();
    EXPECT_EQ(EventCodes(), (std::vector<int>{8, 6}));
    auto notices = TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "System will be shut down in 02:05 on schedule.");

    // Read after the raising pass, so the increase of one belongs to the clearing pass alone.
    const int tests = b().nTestCount;
    b().vekUpsAlarmDescr = 0;
    Step();
    EXPECT_EQ(EventCodes(), (std::vector<int>{8, 6, 7, 15})) << "battery bad cleared writes nothing";
    EXPECT_EQ(b().nTestCount, tests + 1);
    notices = TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Shutdown schedule has been canceled.");
}

TEST_F(CountdownTest, ScheduledTestFiresOnce) {
    b().nScheduleTestCount = 2;
    // Both entries are due in the same second. The last argument sets the repetition: 1 for once,
    // 2 for daily.
    b().ScheduleTestTable[0] = EntryAt(gNow + 10, 1, 1);
    b().ScheduleTestTable[1] = EntryAt(gNow + 10, 1, 2);
    b().nNextTestKind = 1;
    b().nNextTestTimer = 10;
    Tick(9);
    EXPECT_TRUE(gSettings.empty());
    Tick(1);
    // Kind 1 is sent as 3, and the two entries due together give one order, not two.
    EXPECT_EQ(gSettings, (std::vector<Setting>{{CMD_TEST_NOW, 3}}));
    EXPECT_EQ(b().nNextTestKind, 1);
    EXPECT_EQ(b().nNextTestTimer, 86400) << "the daily entry, not the one just fired";
    Tick(5);
    EXPECT_EQ(gSettings.size(), 1u);

    // A single once entry leaves no next test.
    b().nScheduleTestCount = 1;
    b().nNextTestTimer = 3;
    Tick(3);
    EXPECT_EQ(gSettings.size(), 2u);
    EXPECT_EQ(b().nNextTestKind, -1);
    EXPECT_EQ(b().nNextTestTimer, -1);
    Tick(3);
    EXPECT_EQ(gSettings.size(), 2u);
}

TEST_F(CountdownTest, ScheduledSwitchOffFiresOnceAndUnfreezes) {
    b().nScheduleOnOffCount = 2;
    b().ScheduleOnOffTable[0] = EntryAt(gNow + 10, SCHEDULE_KIND_OFF, 1);
    // A switch-on must not be taken for the next switch-off, which is why nNextOffTimer ends at -1
    // and not at 3590.
    b().ScheduleOnOffTable[1] = EntryAt(gNow + 3600, SCHEDULE_KIND_ON, 1);
    b().nNextOffTimer = 10;
    // -1 means no delayed switch-off is pending, so the single code 2 below belongs to the
    // schedule.
    b().upsShutdownAfterDelay = -1;
    Tick(10);
    EXPECT_EQ(gSettings, (std::vector<Setting>{{CMD_SHUTDOWN_KIND, 1}}));
    EXPECT_EQ(b().upsShutdownType, 1);
    EXPECT_EQ(b().nShutdownKind, 1);
    EXPECT_EQ(EventCodes(), std::vector<int>{2});
    EXPECT_EQ(b().nNextOffTimer, -1) << "no later switch-off";
    EXPECT_EQ(ShutdownInProcess(), 0) << "the procedure returned with the mains present";
    Tick(5);
    EXPECT_EQ(gSettings.size(), 1u);
    EXPECT_EQ(EventCodes().size(), 1u);

    // The countdowns run again: an ordered switch-off still comes.
    b().upsShutdownAfterDelay = 3;
    Tick(3);
    EXPECT_EQ(b().upsShutdownAfterDelay, -1);
    EXPECT_EQ(EventCodes(), (std::vector<int>{2, 2}));
    EXPECT_EQ(ShutdownInProcess(), 0);

    // A daily switch-off is due again a day later.
    b().ScheduleOnOffTable[0] = EntryAt(gNow + 2, SCHEDULE_KIND_OFF, 2);
    b().nNextOffTimer = 2;
    Tick(2);
    EXPECT_EQ(b().nNextOffTimer, 86400);
    // Two orders for three shutdowns: the delayed switch-off sent no setting.
    EXPECT_EQ(gSettings.size(), 2u);
}

TEST_F(CountdownTest, LocalShutdownOrderWithTheMainsPresentDoesNotFreeze) {
    UpsEventHandle(EVENT_KIND_RAISED, EVENT_SHUTDOWN);
    EXPECT_EQ(EventCodes(), std::vector<int>{2});
    EXPECT_EQ(ShutdownInProcess(), 0);
    b().nDataLogTimer = 100;
    // The log timer shows whether counting goes on: 100 - 3 = 97, where a freeze would leave 100.
    Tick(3);
    EXPECT_EQ(b().nDataLogTimer, 97);
}

TEST_F(CountdownTest, CountdownsRunInWholeClockSeconds) {
    PowerFails();
    Step();
    Step();
    EXPECT_EQ(b().vekCountdownTimer, 300) << "no second has passed";
    // One pass takes off all the seconds since the last one: 300 - 7 = 293.
    gNow += 7;  // a slow pass
    Step();
    EXPECT_EQ(b().vekCountdownTimer, 293);
    // A negative step counts as zero, but the earlier time becomes the new base. The next second
    // therefore counts at once instead of after the clock has caught up 100 seconds.
    gNow -= 100;  // the clock steps back
    Step();
    EXPECT_EQ(b().vekCountdownTimer, 293);
    Tick(1);
    EXPECT_EQ(b().vekCountdownTimer, 292);
}

// Keeps its value from one test to the next, which is harmless since only differences between
// readings count.
time_t gElapsed = 5000;
time_t FakeElapsed() { return gElapsed; }

// The countdowns take their seconds from a clock that a step of the wall
// clock does not move; the schedules follow the wall clock.
TEST_F(CountdownTest, StepOfTheWallClockDoesNotEndACountdown) {
    SetUpsElapsedClock(FakeElapsed);
    // The reset and the pass after it let the new clock give the starting second before any
    // countdown is measured.
    ResetUpsMainState();
    Step();
    PowerFails();
    gElapsed += 1;
    Step();
    EXPECT_EQ(b().vekCountdownTimer, 299);
    gNow += 3600;  // the wall clock jumps an hour
    Step();
    EXPECT_EQ(b().vekCountdownTimer, 299);
    EXPECT_EQ(EventCodes(), std::vector<int>{0}) << "no shutdown";
    gElapsed += 2;
    Step();
    EXPECT_EQ(b().vekCountdownTimer, 297);
    // Tests that advance only gNow would see their countdowns stand still if the fake clock stayed
    // installed.
    SetUpsElapsedClock(nullptr);
}

// The schedule timers count the wall clock's seconds: an elapsed-time clock
// whose seconds run ahead of it cannot end one before its entry is due (the
// entry would then be found again and the test ordered twice).
TEST_F(CountdownTest, ScheduledTestWaitsForTheWallClock) {
    SetUpsElapsedClock(FakeElapsed);
    ResetUpsMainState();
    Step();
    b().nScheduleTestCount = 1;
    b().ScheduleTestTable[0] = EntryAt(gNow + 5, 1, 1);
    b().nNextTestKind = 1;
    b().nNextTestTimer = 5;
    for (int i = 0; i < 5; ++i) {  // five elapsed seconds, three of the wall clock
        gElapsed += 1;
        // True for i = 0, 2 and 4, so the wall clock gains 3 seconds and the entry is still 2
        // away.
        if (i % 2 == 0) gNow += 1;
        Step();
    }
    EXPECT_TRUE(gSettings.empty()) << "not due before the wall clock reaches the entry";
    // The entry is reached in the second round; the other two show that it is not ordered again.
    for (int i = 0; i < 4; ++i) {
        gElapsed += 1;
        gNow += 1;
        Step();
    }
    EXPECT_EQ(gSettings, (std::vector<Setting>{{CMD_TEST_NOW, 3}}));
    EXPECT_EQ(b().nNextTestKind, -1);
    EXPECT_EQ(b().nNextTestTimer, -1);
    SetUpsElapsedClock(nullptr);
}

// Event 26 runs its procedure once per cause, while the countdowns run
// again after a procedure that returned with the mains present.
TEST_F(CountdownTest, ShutdownProcedureRunsOncePerCause) {
    // Counts over the whole test, so each expected number below includes the shutdowns before it.
    auto shutdowns = [&] {
        int n = 0;
        for (int code : EventCodes()) n += code == 2;
        return n;
    };
    RaiseShutdown(ShutdownCause::Remote);
    EXPECT_EQ(shutdowns(), 1);
    EXPECT_EQ(ShutdownInProcess(), 0) << "the countdowns run again";
    b().nDataLogTimer = 100;
    Tick(2);
    EXPECT_EQ(b().nDataLogTimer, 98);
    RaiseShutdown(ShutdownCause::Remote);  // a second 600
    EXPECT_EQ(shutdowns(), 1);

    // A low battery on mains: once, until the alarm has cleared.
    b().vekUpsAlarmDescr |= ALARM_LOW_BATTERY;
    Tick();
    EXPECT_EQ(shutdowns(), 2);
    Tick(3);
    EXPECT_EQ(shutdowns(), 2);
    b().vekUpsAlarmDescr &= ~ALARM_LOW_BATTERY;
    // This pass has to see the bit clear; without it the alarm would look like one that never
    // ended, and the third shutdown would not come.
    Tick();
    b().vekUpsAlarmDescr |= ALARM_LOW_BATTERY;
    Tick();
    EXPECT_EQ(shutdowns(), 3);
    b().vekUpsAlarmDescr &= ~ALARM_LOW_BATTERY;
    Tick();

    // The mains fail and return: the remote cause may shut down again.
    RaiseShutdown(ShutdownCause::Remote);
    // The end of the low battery does not free the remote cause; only a mains failure and return
    // does so below.
    EXPECT_EQ(shutdowns(), 3);
    PowerFails();
    b().vekUpsAlarmDescr &= ~ALARM_INPUT_BAD;
    Tick();
    RaiseShutdown(ShutdownCause::Remote);
    EXPECT_EQ(shutdowns(), 4);
    // Each scheduled switch-off is a cause of its own.
    RaiseShutdown(ShutdownCause::ScheduledOff);
    RaiseShutdown(ShutdownCause::ScheduledOff);
    EXPECT_EQ(shutdowns(), 6);
}

TEST_F(CountdownTest, GarbageCountersDoNotOverflow) {
    b().vekUpsAlarmDescr = ALARM_INPUT_BAD;
    // Without the pause the million seconds below would end the countdown and add a shutdown order
    // to gSettings.
    b().vekPauseCountdown = 1;
    b().vekCountdownTimer = 5;
    b().nAlarmReminderTimer = INT32_MIN + 1;
    b().nPowerFailNoticeTimer = INT32_MIN;
    b().nDataLogTimer = 1;
    b().nNextTestKind = INT32_MAX;
    b().nNextTestTimer = 0;
    b().nNextOffTimer = INT32_MIN;
    b().upsInputVoltage[0] = INT32_MIN;
    // With the reading at INT32_MIN, the distance from nominal does not fit into 32 bits.
    b().upsConfigInputVoltage = INT32_MAX;
    b().upsInputLineBads = INT32_MAX;
    // Taking a million seconds off timers already at or next to INT32_MIN would pass the lower
    // limit.
    gNow += 1000000;
    Step();  // no undefined behaviour under the sanitizers
    // The failure would add one to this counter, which has to stop at its maximum.
    EXPECT_EQ(b().upsInputLineBads, INT32_MAX);
    EXPECT_EQ(gSettings, (std::vector<Setting>{{CMD_TEST_NOW, INT32_MAX}}));
    EXPECT_EQ(b().nAlarmReminderTimer, b().vekAlarmInterval);
    EXPECT_EQ(b().nPowerFailNoticeTimer, -999);
    ASSERT_EQ(DataRecords().size(), 1u);
    EXPECT_EQ(DataRecords()[0].substr(0, 4), "-02,");
}

}  // namespace
}  // namespace evt
