/*
 * Polls the UPS one item at a time into the record lpUpsBuffer and sends queued settings to it.
 * Each SmartUpsInfoCenter call makes sure a protocol is known, then handles one waiting setting
 * or, with none waiting, one poll item. For polling, AdaptGroups switches groups by the alarm
 * word, GetNextItem moves the position, and GetUpsInfo leads to ReadItem, which looks the item up
 * in kPollItems. Settings enter through SetSmartUpsInfo and leave through CarryOut, mostly
 * followed by a read-back. Queue, position and group table are file-level state without a lock.
 */
#include "upsinfo.h"

#include <cstddef>
#include <cstdio>

#include "errorlog.h"
#include "ipc.h"
#include "osdep.h"
#include "protocol.h"
#include "upsbuffer.h"

// While this is 0, polling does nothing and a setting taken from the queue is not sent.
int fUpsCommandFound = 0;

namespace {

constexpr int kGroupIdentification = 1;
constexpr int kGroupAlarm = 6;
constexpr int kGroupTest = 7;
constexpr int kGroupControl = 8;
constexpr int kGroupConfiguration = 9;
constexpr int kGroupOutlet = 10;
// Counts failed detections in a row; a single success starts the count again.
constexpr int kCommLostAfter = 3;
constexpr int kTestRuleGroups[] = {kGroupIdentification, kGroupControl, kGroupConfiguration, kGroupOutlet};
// Stops the counter from running on to overflow during a long outage; it must stay above
// kCommLostAfter.
constexpr int kErrorCountCap = 1000;

// {items, period, counter, enabled}
constexpr UpsGroupRow kGroupsAtStart[UPS_GROUPS + 1] = {
    {0, 0, 0, 0},  {3, 8, 8, 1}, {7, 0, 0, 1}, {6, 0, 0, 1},  {7, 0, 0, 1}, {5, 4, 4, 1},
    {2, 0, 0, 1},  {3, 0, 0, 1}, {5, 1, 1, 1}, {18, 8, 8, 1}, {5, 8, 8, 1},
};

// Indexed by group number from 1, so row 0 is a filler that is never polled.
UpsGroupRow UpsGroup[UPS_GROUPS + 1];
// Polling starts with the configuration. Item 0 stands before the first item, as GetNextItem steps
// forward before it reads.
int groupId = kGroupConfiguration;
int itemId = 0;
// The alarm word as the previous poll step saw it; AdaptGroups compares it with the current one to
// notice that a condition has ended.
uint32_t last_alarm = 0;
int InProcess = 0;
int error_count = 0;

// A ring in which equal indexes mean empty. One place therefore stays free, and at most
// SET_QUEUE_SIZE - 1 settings can wait.
SetQueueEntry SetQueue[SET_QUEUE_SIZE];
int setQueueHead = 0;  // next free place
int setQueueRear = 0;  // oldest entry

// Fills the table before main runs, so polling works without a call to ResetInfoCenter. Counters
// start at their periods, which makes each group due in the first round.
struct GroupsInit {
    GroupsInit() {
        for (int g = 0; g <= UPS_GROUPS; ++g) UpsGroup[g] = kGroupsAtStart[g];
    }
} groupsInit;

// ---- poll items ----

enum class Span {
    One,
    Lines,            // lines 1..3, element k-1 with argument k
    Rows,             // outlet rows 1..nOutletCount, row r with argument r
    ShutdownOrStartup,  // 37, or 39 when the startup delay is to be polled
};

// Holds an offset, not a pointer, because the record's address is known only at run time; Field
// adds the two.
struct PollItem {
    int group;
    int item;
    int command;
    std::size_t offset;  // of the field (element 0, or the field in row 0)
    Span span;
};

#define AT(field) offsetof(UpsBuffer, field)
// Points into row 0, which is not polled itself; readers add the row number times the size of
// OutletEntry.
#define OUTLET_AT(field) (offsetof(UpsBuffer, OutletTable) + offsetof(OutletEntry, field))

// Items must run from 1 without gaps up to the count in kGroupsAtStart. A pair missing here would
// be passed over with UPS_CMD_OK, and a row beyond the count would never be polled.
constexpr PollItem kPollItems[] = {
    {1, 1, GetIdentManufacturer, AT(upsIdentManufacturer), Span::One},
    {1, 2, GetIdentModel, AT(upsIdentModel), Span::One},
    {1, 3, GetIdentUPSSoftwareVersion, AT(upsIdentUPSSoftwareVersion), Span::One},
    {2, 1, GetBatteryStatus, AT(upsBatteryStatus), Span::One},
    {2, 2, GetSecondsOnBattery, AT(upsSecondsOnBattery), Span::One},
    {2, 3, GetEstMinutesRemaining, AT(upsEstimatedMinutesRemaining), Span::One},
    {2, 4, GetEstChargeRemaining, AT(upsEstimatedChargeRemaining), Span::One},
    {2, 5, GetBatteryVoltage, AT(upsBatteryVoltage), Span::One},
    {2, 6, GetBatteryCurrent, AT(upsBatteryCurrent), Span::One},
    {2, 7, GetBatteryTemperature, AT(upsBatteryTemperature), Span::One},
    {3, 1, GetInputLineBads, AT(upsInputLineBads), Span::One},
    {3, 2, GetInputNumLines, AT(upsInputNumLines), Span::One},
    {3, 3, GetInputFrequency, AT(upsInputFrequency), Span::Lines},
    {3, 4, GetInputVoltage, AT(upsInputVoltage), Span::Lines},
    {3, 5, GetInputCurrent, AT(upsInputCurrent), Span::Lines},
    {3, 6, GetInputTruePower, AT(upsInputTruePower), Span::Lines},
    {4, 1, GetOutputSource, AT(upsOutputSource), Span::One},
    {4, 2, GetOutputFrequency, AT(upsOutputFrequency), Span::One},
    {4, 3, GetOutputNumLines, AT(upsOutputNumLines), Span::One},
    {4, 4, GetOutputVoltage, AT(upsOutputVoltage), Span::Lines},
    {4, 5, GetOutputCurrent, AT(upsOutputCurrent), Span::Lines},
    {4, 6, GetOutputPower, AT(upsOutputPower), Span::Lines},
    {4, 7, GetOutputPercentLoad, AT(upsOutputPercentLoad), Span::Lines},
    {5, 1, GetBypassFreq, AT(upsBypassFrequency), Span::One},
    {5, 2, GetBypassNumLines, AT(upsBypassNumLines), Span::One},
    {5, 3, GetBypassVolt, AT(upsBypassVoltage), Span::Lines},
    {5, 4, GetBypassCurrent, AT(upsBypassCurrent), Span::Lines},
    {5, 5, GetBypassPower, AT(upsBypassPower), Span::Lines},
    {6, 1, GetAlarmsPresent, AT(upsAlarmsPresent), Span::One},
    {6, 2, GetAlarmDescr, AT(vekUpsAlarmDescr), Span::One},
    {7, 1, GetTestResultsDetail, AT(upsTestResultsDetail), Span::One},
    {7, 2, GetTestElapsedTime, AT(upsTestElapsedTime), Span::One},
    {7, 3, GetTestResultsSummary, AT(upsTestResultsSummary), Span::One},
    {8, 1, GetShutdownType, AT(upsShutdownType), Span::One},
    {8, 2, GetShutdownAfterDelay, AT(upsShutdownAfterDelay), Span::ShutdownOrStartup},
    {8, 3, GetStartupAfterDelay, AT(upsStartupAfterDelay), Span::One},
    {8, 4, GetRebootWithDuration, AT(upsRebootWithDuration), Span::One},
    {8, 5, GetConfigAutoStart, AT(upsConfigAutoStart), Span::One},
    {9, 1, GetConfigInputVoltage, AT(upsConfigInputVoltage), Span::One},
    {9, 2, GetConfigInputFreq, AT(upsConfigInputFreq), Span::One},
    {9, 3, GetConfigOutputVoltage, AT(upsConfigOutputVoltage), Span::One},
    {9, 4, GetConfigOutputFreq, AT(upsConfigOutputFreq), Span::One},
    {9, 5, GetConfigOutputVA, AT(upsConfigOutputVA), Span::One},
    {9, 6, GetConfigOutputPower, AT(upsConfigOutputPower), Span::One},
    {9, 7, GetConfigLowBattTime, AT(upsConfigLowBattTime), Span::One},
    {9, 8, GetConfigAudibleStatus, AT(upsConfigAudibleStatus), Span::One},
    {9, 9, GetConfigLowTransferPoint, AT(upsConfigLowVoltageTransferPoint), Span::One},
    {9, 10, GetConfigHighTransferPoint, AT(upsConfigHighVoltageTransferPoint), Span::One},
    {9, 11, GetConfigBattVolt, AT(vekConfigBattVolt), Span::One},
    {9, 12, GetSerialNo, AT(vekSerialNo), Span::One},
    {9, 13, GetConfigBattReplaceDate, AT(upsConfigBattReplaceDate), Span::One},
    {9, 14, GetConfigSensitive, AT(vekConfigSensitive), Span::One},
    {9, 15, GetConfigShutdownDelay, AT(vekConfigShutdownDelay), Span::One},
    {9, 16, GetConfigSelfSchedule, AT(vekConfigSelfSchedule), Span::One},
    {9, 17, GetConfigSilenceAlarm, AT(vekConfigSilenceAlarm), Span::One},
    {9, 18, GetConfigBatteryWarranty, AT(vekConfigBatteryWarranty), Span::One},
    {10, 1, GetOutletCount, AT(nOutletCount), Span::One},
    {10, 2, GetOutletOnOff, OUTLET_AT(nOnOff), Span::Rows},
    {10, 3, GetOutletDontCare, OUTLET_AT(nDontCare), Span::Rows},
    {10, 4, GetOutletOnDelay, OUTLET_AT(nOnDelay), Span::Rows},
    {10, 5, GetOutletOffDelay, OUTLET_AT(nOffDelay), Span::Rows},
};

// ---- settings read back after they were sent ----

constexpr int kNoReadBack = -1;

// Links a queued code to the command that sets it and, for settings the UPS can report, to the one
// that reads it back.
struct SettingRow {
    int code;
    int set;
    // The mark is negative because 0 is a real command, GetIdentManufacturer.
    int get;             // kNoReadBack for orders
    std::size_t offset;  // field read back into (in row 0 for outlet codes)
    bool outlet;         // value: row in the low 16 bits, new value in the high 16
};

// IsUpsSettingCode accepts exactly the codes listed here, so a new setting needs its row before it
// can be recognised or sent.
constexpr SettingRow kSettings[] = {
    {CMD_TEST_NOW, SetTestStart, kNoReadBack, 0, false},
    {CMD_SHUTDOWN_KIND, SetShutdownType, kNoReadBack, 0, false},
    {CMD_SHUTDOWN_DELAY, SetShutdownAfterDelay, kNoReadBack, 0, false},
    {CMD_STARTUP_DELAY, SetStartupAfterDelay, kNoReadBack, 0, false},
    {CMD_REBOOT_DURATION, SetRebootWithDuration, kNoReadBack, 0, false},
    {CMD_AUTO_START, SetConfigAutoStart, GetConfigAutoStart, AT(upsConfigAutoStart), false},
    {CMD_CONFIG_IN_VOLT, SetConfigInputVoltage, GetConfigInputVoltage, AT(upsConfigInputVoltage),
     false},
    {CMD_CONFIG_IN_FREQ, SetConfigInputFreq, GetConfigInputFreq, AT(upsConfigInputFreq), false},
    {CMD_CONFIG_OUT_VOLT, SetConfigOutputVoltage, GetConfigOutputVoltage,
     AT(upsConfigOutputVoltage), false},
    {CMD_CONFIG_OUT_FREQ, SetConfigOutputFreq, GetConfigOutputFreq, AT(upsConfigOutputFreq),
     false},
    {CMD_CONFIG_AUDIBLE, SetConfigAudibleStatus, GetConfigAudibleStatus,
     AT(upsConfigAudibleStatus), false},
    {CMD_CONFIG_LOW_POINT, SetConfigLowTransferPoint, GetConfigLowTransferPoint,
     AT(upsConfigLowVoltageTransferPoint), false},
    {CMD_CONFIG_HIGH_POINT, SetConfigHighTransferPoint, GetConfigHighTransferPoint,
     AT(upsConfigHighVoltageTransferPoint), false},
    {CMD_CONFIG_BATT_LOW_TIME, SetConfigLowBattTime, GetConfigLowBattTime,
     AT(upsConfigLowBattTime), false},
    {CMD_CONFIG_BATT_REPLACE_DATE, SetConfigBattReplaceDate, GetConfigBattReplaceDate,
     AT(upsConfigBattReplaceDate), false},
    {CMD_SWITCH_OUTLET, SetOutletOnOff, GetOutletOnOff, OUTLET_AT(nOnOff), true},
    {CMD_OUTLET_DONT_CARE, SetOutletDontCare, GetOutletDontCare, OUTLET_AT(nDontCare), true},
    {CMD_OUTLET_ON_DELAY, SetOutletOnDelay, GetOutletOnDelay, OUTLET_AT(nOnDelay), true},
    {CMD_OUTLET_OFF_DELAY, SetOutletOffDelay, GetOutletOffDelay, OUTLET_AT(nOffDelay), true},
    {CMD_CONFIG_SENSITIVE, SetConfigSensitive, GetConfigSensitive, AT(vekConfigSensitive), false},
    {CMD_SELF_SCHEDULE, SetConfigSelfSchedule, GetConfigSelfSchedule, AT(vekConfigSelfSchedule),
     false},
    {CMD_SILENCE_ALARM, SetConfigSilenceAlarm, GetConfigSilenceAlarm, AT(vekConfigSilenceAlarm),
     false},
};

#undef AT
#undef OUTLET_AT

// Needs lpUpsBuffer to be set; ReadItem and ProcessUpsSetCommand check that before they get here.
void* Field(std::size_t offset) { return reinterpret_cast<char*>(lpUpsBuffer) + offset; }

// Outlet rows 1..nOutletCount exist; the count is clamped to the table.
int OutletRows() {
    // Read once into a local, so the range test and the result use the same number.
    int count = lpUpsBuffer->nOutletCount;
    return count < 0 ? 0 : count > MAX_OUTLET ? MAX_OUTLET : count;
}

int Execute(int command, int argument, void* output) {
    return ExecuteUpsCommand(UPS_MODE_EXECUTE, command, argument, output);
}

// A reading that would shut the host down at once is confirmed by a second
// status query first: one reply with a bit flipped by line noise must not.
int ReadAlarmWord() {
    UpsBuffer& b = *lpUpsBuffer;
    const uint32_t before = b.vekUpsAlarmDescr;
    const int result = Execute(GetAlarmDescr, 0, &b.vekUpsAlarmDescr);
    // Just a bit that was clear before and is set now needs confirming. A low battery alarm
    // already standing costs one query, not two.
    const uint32_t risen = b.vekUpsAlarmDescr & ~before & ALARM_LOW_BATTERY;
    if (result != UPS_CMD_OK || !risen) return result;
    // Starts from the old word, in which the bit is clear, so a query that leaves it untouched
    // does not confirm the alarm.
    uint32_t again = before;
    // Without confirmation just the low battery bit is taken back; the other bits of the first
    // reading stay. A real alarm is noticed again at the next poll.
    if (Execute(GetAlarmDescr, 0, &again) != UPS_CMD_OK || !(again & ALARM_LOW_BATTERY))
        b.vekUpsAlarmDescr &= ~risen;
    return result;
}

// The same for the UPS's own switch-off delay: a value that would end the
// ordered switch-off countdown within its first seconds.
int ReadShutdownDelay(void* field) {
    UpsBuffer& b = *lpUpsBuffer;
    const int32_t before = b.upsShutdownAfterDelay;
    // The field passed in must be upsShutdownAfterDelay itself, since the new value is then read
    // from the record and not through the pointer.
    const int result = Execute(GetShutdownAfterDelay, 0, field);
    const int32_t now = b.upsShutdownAfterDelay;
    // Negative values do not count as imminent.
    const auto imminent = [](int32_t v) { return v >= 0 && v <= SHUTDOWN_IMMINENT_SECONDS; };
    // Only the step into the imminent range is checked. When the old value was already in it, the
    // countdown is running out and the reading is taken as it is.
    if (result != UPS_CMD_OK || !imminent(now) || imminent(before)) return result;
    int32_t again = before;
    // The second value serves as confirmation alone: if it agrees, the first one stays in the
    // record, otherwise the old delay returns.
    if (Execute(GetShutdownAfterDelay, 0, &again) != UPS_CMD_OK || !imminent(again))
        b.upsShutdownAfterDelay = before;
    return result;
}

// Reads one item into its field. A pair that kPollItems lacks counts as done, so the polling moves
// on.
int ReadItem(int group, int item) {
    if (!lpUpsBuffer) return UPS_CMD_OK;
    const PollItem* p = nullptr;
    for (const PollItem& row : kPollItems)
        if (row.group == group && row.item == item) p = &row;
    if (!p) return UPS_CMD_OK;

    int result = UPS_CMD_OK;
    switch (p->span) {
        case Span::One:
            // The alarm word can start a shutdown, so it goes through the confirming read and not
            // straight into the field.
            if (p->command == GetAlarmDescr) return ReadAlarmWord();
            return Execute(p->command, 0, Field(p->offset));
        case Span::ShutdownOrStartup:
            // One poll place serves two delays. While the startup delay is asked for here,
            // upsShutdownAfterDelay keeps its last value.
            if (lpUpsBuffer->nPollStartupDelay != 0 || lpUpsBuffer->vekSignalType == 0)
                return Execute(GetStartupAfterDelay, 0,
                               Field(offsetof(UpsBuffer, upsStartupAfterDelay)));
            return ReadShutdownDelay(Field(p->offset));
        case Span::Lines:
            for (int line = 1; line <= 3; ++line) {
                result = Execute(p->command, line, Field(p->offset + sizeof(int32_t) * (line - 1)));
                // A failed exchange ends the loop and leaves the remaining lines at their old
                // values. A refused or unsupported line does not stop the next one from being
                // asked.
                if (result == UPS_CMD_FAILED) break;
            }
            return result;
        case Span::Rows:
            for (int row = 1, rows = OutletRows(); row <= rows; ++row) {
                // Unlike the lines above, the row number is used undiminished, because row 0 of
                // the outlet table is not an outlet.
                result = Execute(p->command, row, Field(p->offset + sizeof(OutletEntry) * row));
                if (result == UPS_CMD_FAILED) break;
            }
            return result;
    }
    return result;
}

// Publishes the length in the record. Adding the size keeps the difference from going negative
// after a wrap: in a ring of 10, head 1 and rear 8 give (1 - 8 + 10) % 10 = 3.
void UpdateQueueLength() {
    if (lpUpsBuffer)
        lpUpsBuffer->nSetQueueLength =
            (setQueueHead - setQueueRear + SET_QUEUE_SIZE) % SET_QUEUE_SIZE;
}

// One budget for every "queue full" line, however fast settings come.
LogLimit gQueueFullLog(2);

bool Enqueue(const SetQueueEntry& entry) {
    int next = (setQueueHead + 1) % SET_QUEUE_SIZE;
    // Storing into the last free place would make head equal rear, and a full queue would then
    // look empty.
    if (next == setQueueRear) {
        // Full: the waiting settings keep their order; the newest is lost.
        char text[80];
        std::snprintf(text, sizeof text, "settings queue full, setting %d (%d) dropped",
                      static_cast<int>(entry.code), static_cast<int>(entry.value));
        WriteErrorLogLimited(gQueueFullLog, "upsinfo", text);
        return false;
    }
    SetQueue[setQueueHead] = entry;
    setQueueHead = next;
    UpdateQueueLength();
    return true;
}

// Sends one setting and refreshes its field from the UPS. A code without a row is dropped with
// UPS_CMD_OK.
int CarryOut(const SetQueueEntry& entry) {
    const SettingRow* row = nullptr;
    for (const SettingRow& r : kSettings)
        if (r.code == entry.code) row = &r;
    if (!row) return UPS_CMD_OK;

    if (row->outlet) {
        uint32_t value = static_cast<uint32_t>(entry.value);
        int outlet = static_cast<int16_t>(value & 0xFFFFu);
        // Both halves are signed 16-bit numbers: 0x00050002 means outlet 2 and new value 5, while
        // 0xFFFF in the high half means -1.
        int32_t newValue = static_cast<int16_t>(value >> 16);
        // A row outside the table is refused before anything is sent.
        if (outlet < 1 || outlet > OutletRows()) return UPS_CMD_BAD_VALUE;
        // For an outlet the argument carries the row, so the new value travels through the output
        // pointer. Other settings pass their value as the argument.
        int result = Execute(row->set, outlet, &newValue);
        if (result != UPS_CMD_FAILED)
            result = Execute(row->get, outlet, Field(row->offset + sizeof(OutletEntry) * outlet));
        return result;
    }
    int result = Execute(row->set, entry.value, nullptr);
    // The field is also read back after a refusal, so the record shows what the UPS really holds.
    // Just a failed exchange skips it, and an order has nothing to read.
    if (row->get != kNoReadBack && result != UPS_CMD_FAILED)
        result = Execute(row->get, 0, Field(row->offset));
    return result;
}

// Wraps from the last group to 1, skipping the filler row 0.
int NextGroup(int group) { return group >= UPS_GROUPS ? 1 : group + 1; }

// Acts on changes first, then on the present state, so the rules further down can switch off again
// what a change has just switched on. Among them bad input goes before a running test, and a test
// before lost communication. Must run before last_alarm is updated.
void AdaptGroups() {
    uint32_t alarm = lpUpsBuffer->vekUpsAlarmDescr;
    // Communication is back: every group is polled again from the
    // configuration on, whatever else the alarm word says.
    if ((last_alarm & ALARM_COMM_LOST) && !(alarm & ALARM_COMM_LOST)) {
        for (int g = 1; g <= UPS_GROUPS; ++g) {
            UpsGroup[g].enabled = 1;
            // A full counter makes the group due at once. GetNextItem adds nothing to the group it
            // starts in, so without this the configuration would be passed over until its period
            // had run.
            UpsGroup[g].counter = UpsGroup[g].period;
        }
        groupId = kGroupConfiguration;
        itemId = 0;
    }
    // A test has ended: what the test rule switched off is polled again,
    // also when the mains failed during the test (the rule below then
    // keeps the groups it switches off itself).
    if ((last_alarm & ALARM_TEST_IN_PROGRESS) && !(alarm & ALARM_TEST_IN_PROGRESS))
        for (int g : kTestRuleGroups) UpsGroup[g].enabled = 1;
    if (alarm & ALARM_INPUT_BAD) {
        // Leaves out the three groups with a period of 8 and keeps the line for battery, input and
        // alarm readings. The other groups stay as they were.
        for (int g : {kGroupIdentification, kGroupConfiguration, kGroupOutlet}) UpsGroup[g].enabled = 0;
    } else if (alarm & ALARM_TEST_IN_PROGRESS) {
        for (int g : kTestRuleGroups) UpsGroup[g].enabled = 0;
        UpsGroup[kGroupTest].counter = UpsGroup[kGroupTest].period;
    } else if (alarm & ALARM_COMM_LOST) {
        // The alarm group stays on because its reading refreshes the alarm word that decides here.
        for (int g = 1; g <= UPS_GROUPS; ++g) UpsGroup[g].enabled = g == kGroupAlarm;
    } else {
        for (int g = 1; g <= UPS_GROUPS; ++g) UpsGroup[g].enabled = 1;
    }
}

}  // namespace

// One step of the monitor, meant to be called again and again. Because a waiting setting goes
// before polling, a long queue holds up the readings by one call for each entry.
void SmartUpsInfoCenter() {
    // A nested call, made while an exchange is still going on, returns at once and does not mix
    // two commands on the line.
    if (InProcess || !lpUpsBuffer) return;
    InProcess = 1;
    if (DetermineUpsCommand() == 0) {
        error_count = 0;
        fUpsCommandFound = 1;
    } else {
        if (error_count < kErrorCountCap) ++error_count;
        // The first and second failure in a row raise nothing, so a brief disturbance does not
        // count as lost communication; the third sets the bit.
        if (error_count >= kCommLostAfter) lpUpsBuffer->vekUpsAlarmDescr |= ALARM_COMM_LOST;
        fUpsCommandFound = 0;
    }
    if (!IsSetQueueEmpty())
        ProcessUpsSetCommand();
    else
        ProcessUpsGetCommand();
    InProcess = 0;
}

bool IsUpsSettingCode(int code) {
    for (const SettingRow& r : kSettings)
        if (r.code == code) return true;
    return false;
}

// A result of 0 means queued, not carried out, and -1 means the queue was full. The code is not
// checked here; an unknown one is dropped later by CarryOut.
int SetSmartUpsInfo(int16_t code, int32_t value) {
    SetQueueEntry entry{};
    entry.code = code;
    entry.value = value;
    return Enqueue(entry) ? 0 : -1;
}

void PutSetQueue(const SetQueueEntry& entry) { Enqueue(entry); }

// Takes the oldest entry. A null pointer still removes it, which discards the setting.
bool GetSetQueue(SetQueueEntry* entry) {
    if (IsSetQueueEmpty()) return false;
    if (entry) *entry = SetQueue[setQueueRear];
    setQueueRear = (setQueueRear + 1) % SET_QUEUE_SIZE;
    UpdateQueueLength();
    return true;
}

int IsSetQueueEmpty() { return setQueueHead == setQueueRear ? 1 : 0; }

int ProcessUpsSetCommand() {
    SetQueueEntry entry{};
    if (!GetSetQueue(&entry)) return UPS_CMD_OK;
    // The entry has already left the queue, so a setting that meets no known protocol is given up
    // and not sent later to a UPS that has come back.
    if (!fUpsCommandFound || !lpUpsBuffer) return UPS_CMD_FAILED;
    // Tells readers of the record that a setting is on its way to the UPS; cleared again whatever
    // the result.
    lpUpsBuffer->nSetInProgress = 1;
    int result = CarryOut(entry);
    lpUpsBuffer->nSetInProgress = 0;
    return result;
}

void ProcessUpsGetCommand() {
    if (!fUpsCommandFound || !lpUpsBuffer) return;
    AdaptGroups();
    // Stored before the read below. If that read changes the alarm word, the next call still finds
    // the old word here and sees the change.
    last_alarm = lpUpsBuffer->vekUpsAlarmDescr;
    if (GetNextItem(&groupId, &itemId)) GetUpsInfo(groupId, itemId);
}

// Moves to the next item of the group or, after its last one, to the next group that is enabled
// and due. Returns 0 when a whole round finds none.
int GetNextItem(int* group, int* item) {
    if (!group || !item) return 0;
    if (*group < 1 || *group > UPS_GROUPS) {
        *group = 1;
        *item = 0;
    }
    if (*item < 0 || *item > UpsGroup[*group].items) *item = UpsGroup[*group].items;  // on to the next group
    int g0 = *group;
    ++*item;
    if (*item > UpsGroup[g0].items) {
        // The group is finished, so its waiting rounds are counted from zero again.
        UpsGroup[g0].counter = 0;
        *item = 1;
        *group = NextGroup(g0);
    }
    for (int tries = 0; tries < UPS_GROUPS; ++tries) {
        UpsGroupRow& row = UpsGroup[*group];
        if (row.enabled) {
            // Counts once for each arrival from another group. With period 8 the group is skipped
            // seven times and read on the eighth arrival; with period 0 or 1 it is read in each
            // round.
            if (*group != g0) ++row.counter;
            if (row.counter >= row.period) return 1;
        }
        *item = 1;
        *group = NextGroup(*group);
    }
    return 0;
}

int GetUpsInfo(int group, int item) {
    using Reader = int (*)(int);
    // The position in this table is the group number, so the order must follow the groups in
    // kPollItems.
    static constexpr Reader kReaders[UPS_GROUPS + 1] = {
        nullptr,        GetUPSIdentification, GetUPSBattery, GetUPSInput,
        GetUPSOutput,   GetUPSBypass,         GetUPSAlarm,   GetUPSTest,
        GetUPSControl,  GetUPSConfiguration,  GetUPSOutlet,
    };
    if (group < 1 || group > UPS_GROUPS) return UPS_CMD_OK;
    return kReaders[group](item);
}

int GetUPSIdentification(int item) { return ReadItem(1, item); }
int GetUPSBattery(int item) { return ReadItem(2, item); }
int GetUPSInput(int item) { return ReadItem(3, item); }
int GetUPSOutput(int item) { return ReadItem(4, item); }
int GetUPSBypass(int item) { return ReadItem(5, item); }
int GetUPSAlarm(int item) { return ReadItem(6, item); }
int GetUPSTest(int item) { return ReadItem(7, item); }
int GetUPSControl(int item) { return ReadItem(8, item); }
int GetUPSConfiguration(int item) { return ReadItem(9, item); }
int GetUPSOutlet(int item) { return ReadItem(10, item); }

// Tries the serial ports in turn and returns the first on which a protocol answers. A null result
// means that none did, or that a protocol was known already and no port was touched.
const char* SearchUpsComPort() {
    static constexpr const char* kPorts[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                             "/dev/ttyS3"};
    if (GetUpsFirmwareVersion() != UPS_PROTOCOL_NONE) return nullptr;
    for (const char* path : kPorts) {
        // Never open over a port that is still open: close first.
        TerminateComPort(UPS_PORT);
        if (CreateComPort(UPS_PORT, path) != 0) continue;
        int found = DetermineUpsCommand();
        // The port is closed after a success too, so the caller has to open the returned path
        // itself.
        TerminateComPort(UPS_PORT);
        if (found == 0) return path;
    }
    return nullptr;
}

// Returns 1 when the UPS reports low battery or bad input, and also when no UPS answers at all.
int StartOnCriticalCondition() {
    if (DetermineUpsCommand() != 0) return 1;
    fUpsCommandFound = 1;
    uint32_t word = 0;
    ExecuteUpsCommand(UPS_MODE_EXECUTE, GetAlarmDescr, 1, &word);
    return (word & (ALARM_LOW_BATTERY | ALARM_INPUT_BAD)) ? 1 : 0;
}

// Returns the centre to its starting state. Waiting settings are discarded, while the readings and
// the alarm word in the record stay.
void ResetInfoCenter() {
    for (int g = 0; g <= UPS_GROUPS; ++g) UpsGroup[g] = kGroupsAtStart[g];
    groupId = kGroupConfiguration;
    itemId = 0;
    last_alarm = 0;
    InProcess = 0;
    error_count = 0;
    fUpsCommandFound = 0;
    setQueueHead = setQueueRear = 0;
    UpdateQueueLength();
}

// Hands out the live table, not a copy, so its counters change as polling goes on.
const UpsGroupRow* InfoCenterGroups() { return UpsGroup; }

void InfoCenterPosition(int* group, int* item) {
    if (group) *group = groupId;
    if (item) *item = itemId;
}
