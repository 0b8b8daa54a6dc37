/*
 * Turns changes in the UPS alarm word and the passing of seconds into notices, log records, queued
 * UPS settings and shutdowns. UpsSoftwareAction is one pass: it runs the countdowns, checks the
 * output source, then compares the alarm word with the copy kept from the pass before. A shutdown
 * raised by an alarm or a timer goes through RaiseShutdown to UpsEventHandle, which runs
 * DoShutdownProcedure inside the call, so whatever the procedure needs must be set beforehand. The
 * timers live in the shared buffer, the memory between passes in gState; without a buffer a pass
 * does nothing.
 */
#include "upsmain.h"

#include <cstdint>
#include <ctime>

#include "exchmsg.h"
#include "ipc.h"
#include "notifnov.h"
#include "schedule.h"
#include "shutproc.h"
#include "upsbuffer.h"
#include "upsfile.h"

namespace {

// Each bit number is also the event number passed to UpsEventHandle, and the order here is the
// order of handling. A change in an unlisted bit is remembered but raises no event.
constexpr int kWatchedBits[] = {0, 1, 2, 3, 4, 5, 7, 8, 13, 14, 17, 18, 19, 21, 22, 23};
// Stored in nPowerFailNoticeTimer once the notice is out; it stops that timer until the mains
// branch reloads it.
constexpr int kNoticeGiven = -999;

struct EventState {
    uint32_t nAlarmDescr = 0;
    int32_t nOutputSource = OUTPUT_NORMAL;
    int InProcess = 0;
    bool started = false;
    time_t tLast = 0;      // of the elapsed-time clock
    time_t tLastWall = 0;  // of the wall clock, for the schedules
    // Below every possible distance, so the first sample of a period is taken even when it
    // deviates by 0.
    int64_t lMaxDiffInVolt = -1;
    int64_t lMaxDiffInFreq = -1;
    int32_t lWorstInVolt = 0;
    int32_t lWorstInFreq = 0;
    uint32_t lWorstAlarm = 0;
    int bShutdownInProcess = 0;
    unsigned causesDone = 0;  // ShutdownCause bits whose procedure has run
};
EventState gState;

time_t SystemClock() { return time(nullptr); }
time_t MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}
UpsClock gClock = SystemClock;
UpsClock gElapsedClock = MonotonicSeconds;

// Causes that stay done until their alarm clears or the mains return.
constexpr unsigned CauseBit(ShutdownCause cause) {
    switch (cause) {
        case ShutdownCause::LowBattery: return 1u;
        case ShutdownCause::BatteryCountdown: return 2u;
        case ShutdownCause::Remote: return 4u;
        // A zero bit never matches in causesDone, so these causes are never held back as already
        // done.
        default: return 0u;
    }
}
UpsSettingSink gSettingSink = SendMsgToComm;

// Keeps 64-bit timer arithmetic from wrapping: 40,000,000 minutes are 2,400,000,000 seconds,
// stored as 2,147,483,647.
int32_t Saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int64_t Distance(int32_t a, int32_t b) {
    const int64_t d = int64_t{a} - b;
    return d < 0 ? -d : d;
}

void QueueSetting(int code, int value) { gSettingSink(code, value); }

// The next occurrence strictly after now, as seconds from now; -1 none. An
// entry that has just fired is thereby not taken again in the next second.
int NextAfter(const ScheduleEntry* table, int count, int kindFilter, time_t now, int* kind) {
    // An entry 60 seconds ahead is 59 seconds from now + 1, and the added second makes it 60
    // again.
    const int s = NextScheduleSeconds(table, count, kindFilter, now + 1, kind);
    return s < 0 ? -1 : Saturate(int64_t{s} + 1);
}

void SampleDataLog(UpsBuffer& b) {
    const uint32_t alarm = b.vekUpsAlarmDescr;
    if (alarm == 0 && b.upsInputVoltage[0] == 0 && b.upsOutputVoltage[0] == 0) return;
    const int64_t dv = Distance(b.upsConfigInputVoltage, b.upsInputVoltage[0]);
    // On a tie the later sample wins: with 230 configured, readings of 228, 235 and 225 give
    // distances 2, 5 and 5, and 225 is kept. The alarm word is kept with the voltage sample, not
    // with the frequency one.
    if (dv >= gState.lMaxDiffInVolt) {
        gState.lMaxDiffInVolt = dv;
        gState.lWorstInVolt = b.upsInputVoltage[0];
        gState.lWorstAlarm = alarm;
    }
    const int64_t df = Distance(b.upsConfigInputFreq, b.upsInputFrequency[0]);
    if (df >= gState.lMaxDiffInFreq) {
        gState.lMaxDiffInFreq = df;
        gState.lWorstInFreq = b.upsInputFrequency[0];
    }
}

// The input values are the worst of the period, the others are those of the moment of writing.
void WriteDataPeriod(UpsBuffer& b) {
    const uint32_t alarm = gState.lWorstAlarm;
    if (alarm & ALARM_COMM_LOST)
        RecordToDataLog(0, 0, 0, 0, 0, 0, 0, alarm);
    else
        RecordToDataLog(gState.lWorstInVolt, b.upsOutputVoltage[0], b.upsBatteryVoltage, gState.lWorstInFreq,
                        b.upsOutputFrequency, b.upsOutputPercentLoad[0], b.upsBatteryTemperature, alarm);
}

}  // namespace

void SetUpsClock(UpsClock clock) {
    gClock = clock ? clock : SystemClock;
    // This replaces an elapsed clock set earlier, so SetUpsElapsedClock must be called after
    // SetUpsClock.
    gElapsedClock = clock ? clock : MonotonicSeconds;
}

void SetUpsElapsedClock(UpsClock clock) { gElapsedClock = clock ? clock : MonotonicSeconds; }

time_t UpsClockNow() { return gClock(); }

void SetUpsSettingSink(UpsSettingSink sink) { gSettingSink = sink ? sink : SendMsgToComm; }

void ResetUpsMainState() { gState = EventState{}; }

void SetShutdownInProcess(int flag) { gState.bShutdownInProcess = flag; }

int ShutdownInProcess() { return gState.bShutdownInProcess; }

void UpsSoftwareAction() {
    // InProcess turns away a nested call made while a pass is still handling its events.
    if (!lpUpsBuffer || gState.InProcess) return;
    gState.InProcess = 1;
    UpsBuffer& b = *lpUpsBuffer;

    UpdateUpsCountdownTimer();
    CheckOutputSource();

    // The loop works on this copy. A bit that a handler sets meanwhile is not in it, and counts as
    // a change on the next pass if it is still set.
    const uint32_t alarm = b.vekUpsAlarmDescr;
    // An old word of 0x20 and a new one of 0x21 give 0x01, so only bit 0 is handled.
    const uint32_t changed = alarm ^ gState.nAlarmDescr;
    if (changed) {
        for (const int bit : kWatchedBits) {
            const uint32_t mask = 1u << bit;
            if (!(changed & mask)) continue;
            const bool set = (alarm & mask) != 0;
            if (mask == ALARM_LOW_BATTERY && set) {
                b.vekCountdownTimer = 0;
                // The low-battery event goes out before the shutdown procedure starts, and the
                // continue below keeps it from being sent twice.
                UpsEventHandle(EVENT_KIND_RAISED, bit);
                RaiseShutdown(ShutdownCause::LowBattery);
                continue;
            }
            if (mask == ALARM_LOW_BATTERY) ClearShutdownCause(ShutdownCause::LowBattery);
            // The mains failed and returned: every cause may shut down again.
            if (mask == ALARM_INPUT_BAD && !set) gState.causesDone = 0;
            if (mask == ALARM_TEST_IN_PROGRESS && !set) b.nTestCount = Saturate(int64_t{b.nTestCount} + 1);
            UpsEventHandle(set ? EVENT_KIND_RAISED : EVENT_KIND_CLEARED, bit);
            if (mask == ALARM_INPUT_BAD && set) b.upsInputLineBads = Saturate(int64_t{b.upsInputLineBads} + 1);
            if (mask == ALARM_COMM_LOST && set) {
                // This runs once, as the alarm is raised. A reading of 0 against a configured 230
                // is a distance of 230, which outweighs ordinary samples and makes the period
                // count as lost communication.
                b.upsBatteryVoltage = 0;
                b.upsBatteryTemperature = 0;
                b.upsInputFrequency[0] = 0;
                b.upsInputVoltage[0] = 0;
                b.upsOutputFrequency = 0;
                b.upsOutputVoltage[0] = 0;
                b.upsOutputPercentLoad[0] = 0;
            }
        }
        gState.nAlarmDescr = alarm;
    }
    gState.InProcess = 0;
}

void UpdateUpsCountdownTimer() {
    if (!lpUpsBuffer) return;
    UpsBuffer& b = *lpUpsBuffer;
    // Elapsed seconds from a clock that no step of the wall clock moves;
    // the schedules below still follow the wall clock.
    const time_t now = gClock();
    const time_t elapsed = gElapsedClock();
    // The first call only sets the starting points: dt is then 0 and no timer moves.
    if (!gState.started) {
        gState.started = true;
        gState.tLast = elapsed;
        gState.tLastWall = now;
    }
    const int64_t dt = static_cast<int64_t>(elapsed) - gState.tLast;
    gState.tLast = elapsed;
    // Further passes within the same second end here, before tLastWall moves, so wall-clock
    // seconds gained meanwhile are counted by the next pass that goes on.
    if (dt <= 0) return;
    // The schedule timers were set from the wall clock: counted in its seconds
    // they end when it reaches the entry, never a second before (the two
    // clocks' seconds do not begin together); a clock set back counts nothing.
    int64_t dtWall = static_cast<int64_t>(now) - gState.tLastWall;
    gState.tLastWall = now;
    if (dtWall < 0) dtWall = 0;
    // Both clocks have already moved on, so seconds spent frozen are not charged when the
    // countdowns resume.
    if (gState.bShutdownInProcess) return;

    if (b.vekUpsAlarmDescr & ALARM_INPUT_BAD) {
        // A pause holds only the battery countdown; the reminder and notice timers run on.
        if (!b.vekPauseCountdown) b.vekCountdownTimer = Saturate(b.vekCountdownTimer - dt);
        b.nAlarmReminderTimer = Saturate(b.nAlarmReminderTimer - dt);
        if (b.nPowerFailNoticeTimer != kNoticeGiven) b.nPowerFailNoticeTimer = Saturate(b.nPowerFailNoticeTimer - dt);
        if (b.vekCountdownTimer <= 0) {
            b.vekCountdownTimer = 0;
            // The shutdown kind is stored and queued first because RaiseShutdown runs the
            // procedure before it returns.
            b.upsShutdownType = 2;
            b.nShutdownKind = 2;
            QueueSetting(CMD_SHUTDOWN_KIND, 2);
            RaiseShutdown(ShutdownCause::BatteryCountdown);
            return;
        }
        if (b.nPowerFailNoticeTimer <= 0 && b.nPowerFailNoticeTimer != kNoticeGiven) {
            b.nPowerFailNoticeTimer = kNoticeGiven;
            NotifyUpsEvent(EVENT_KIND_RAISED, 5);
        }
        if (b.nAlarmReminderTimer <= 0) {
            UpsEventHandle(EVENT_KIND_RAISED, EVENT_ALARM_REMINDER);
            b.nAlarmReminderTimer = b.vekAlarmInterval;
        }
    } else {
        // Reloaded on each counted second with the mains present, so a failure starts from the
        // full, current setting: 5 minutes give 300 seconds.
        b.vekCountdownTimer = Saturate(int64_t{b.vekCountdownSetting} * 60);
        // With a delay of 30 and an interval of 60, the notice comes after 30 seconds on battery,
        // the first reminder after 90 and the next after 150.
        b.nAlarmReminderTimer = Saturate(int64_t{b.vekAlarmInterval} + b.vekAlarmDelayTime);
        b.nPowerFailNoticeTimer = b.vekAlarmDelayTime;
    }

    if (b.nDataLogTimer > 0) {
        SampleDataLog(b);
        b.nDataLogTimer = Saturate(b.nDataLogTimer - dt);
        if (b.nDataLogTimer <= 0) {
            WriteDataPeriod(b);
            // An interval of 0 leaves the timer at 0, and the check above then skips the data log.
            b.nDataLogTimer = Saturate(int64_t{b.vekDataRecordInterval} * 60);
            gState.lMaxDiffInVolt = -1;
            gState.lMaxDiffInFreq = -1;
        }
    }

    if (b.nNextTestKind != -1 && b.nNextTestTimer >= 0) {
        b.nNextTestTimer = Saturate(b.nNextTestTimer - dtWall);
        if (b.nNextTestTimer <= 0) {
            // Kind 0 is queued as 2 and kind 1 as 3. This must precede the lookup below, which
            // overwrites nNextTestKind.
            QueueSetting(CMD_TEST_NOW, Saturate(int64_t{b.nNextTestKind} + 2));
            int kind = -1;
            b.nNextTestTimer = NextAfter(b.ScheduleTestTable, ScheduleTestCount(b), 0, now, &kind);
            b.nNextTestKind = kind;
        }
    }

    if (b.nNextOffTimer >= 0) {
        b.nNextOffTimer = Saturate(b.nNextOffTimer - dtWall);
        if (b.nNextOffTimer <= 0) {
            b.upsShutdownType = 1;
            b.nShutdownKind = 1;
            QueueSetting(CMD_SHUTDOWN_KIND, 1);
            // Set before the shutdown is raised, so a procedure that returns finds the timer on
            // the next entry, or at -1 when none is left.
            b.nNextOffTimer = NextAfter(b.ScheduleOnOffTable, ScheduleOnOffCount(b), SCHEDULE_KIND_OFF, now, nullptr);
            RaiseShutdown(ShutdownCause::ScheduledOff);
        }
    }

    if (b.upsShutdownAfterDelay >= 0) {
        b.upsShutdownAfterDelay = Saturate(b.upsShutdownAfterDelay - dt);
        if (b.upsShutdownAfterDelay <= 0) {
            // Disarmed first, so one order raises one shutdown.
            b.upsShutdownAfterDelay = -1;
            RaiseShutdown(ShutdownCause::OrderedOff);
        }
    }
}

// A change is logged but not notified. The first comparison is with OUTPUT_NORMAL, so starting on
// another source is logged too.
void CheckOutputSource() {
    if (!lpUpsBuffer) return;
    if (lpUpsBuffer->upsOutputSource == gState.nOutputSource) return;
    gState.nOutputSource = lpUpsBuffer->upsOutputSource;
    RecordToEventLog(EVENT_KIND_RAISED, EVENT_OUTPUT_SOURCE);
}

void RaiseShutdown(ShutdownCause cause) {
    if (!lpUpsBuffer) return;
    const unsigned bit = CauseBit(cause);
    // The procedure runs once per cause; a running one is not started again.
    if ((gState.causesDone & bit) || gState.bShutdownInProcess) return;
    // Only an accepted cause is marked; one refused above can be raised again later.
    gState.causesDone |= bit;
    UpsEventHandle(EVENT_KIND_RAISED, EVENT_SHUTDOWN);
}

void ClearShutdownCause(ShutdownCause cause) { gState.causesDone &= ~CauseBit(cause); }

void UpsEventHandle(int kind, int event) {
    if (!lpUpsBuffer) return;
    if (kind == EVENT_KIND_RAISED) {
        if (event == EVENT_SHUTDOWN) {
            if (gState.bShutdownInProcess) return;
            // The alarm bit and the flag are set before the notice, the log record and the
            // procedure, so all three run with the shutdown already marked.
            lpUpsBuffer->vekUpsAlarmDescr |= ALARM_SHUTDOWN_IMMINENT;
            gState.bShutdownInProcess = 1;
        }
        // A power failure is only logged here; its notice waits for nPowerFailNoticeTimer, so a
        // failure shorter than the delay sends none.
        if (event != EVENT_POWER_FAILURE) NotifyUpsEvent(EVENT_KIND_RAISED, event);
        RecordToEventLog(EVENT_KIND_RAISED, event);
        if (event == EVENT_SHUTDOWN) {
            // If the mains are still bad on return, the flag stays 1: the countdowns remain frozen
            // and RaiseShutdown refuses until the flag is cleared elsewhere.
            DoShutdownProcedure();
            // Back with the mains present: the countdowns run again (no power
            // restore will unfreeze them), while the cause stays done.
            if (!(lpUpsBuffer->vekUpsAlarmDescr & ALARM_INPUT_BAD)) gState.bShutdownInProcess = 0;
        }
    } else if (kind == EVENT_KIND_CLEARED) {
        NotifyUpsEvent(EVENT_KIND_CLEARED, event);
        RecordToEventLog(EVENT_KIND_CLEARED, event);
    }
}
