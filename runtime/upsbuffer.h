// The shared records of the suite: the UPS information record kept in
// segments "1" and "3", and the small records of segments "4" and "5".
// Every offset and size is a shared-memory and file format.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixes one byte layout for memory that several programs map at once, using fixed-width integers
// and inline char arrays instead of pointers, so a record reads the same at whatever address it is
// attached. The compile-time checks pin the position of the fields and the total sizes, and a
// build stops when an edit moves one. Tables are stored at full capacity with a count in front,
// and texts go in through CopyField, which keeps them inside their field. The records carry no
// lock, so programs depend on write order: the test fixture's Target, for example, stores both
// communities before the host text that makes agentpoll take them up.
constexpr std::size_t UPS_BUFFER_SIZE = 17552;
// Sum of the ShareHistory fields: 64 + 512 + 4 + 4 = 584.
constexpr std::size_t SHARE_HISTORY_SIZE = 584;
constexpr std::size_t SHARE_TRAP_SIZE = 132;

// The capacities below are part of the layout, not tuning values. Raising this one from 20 to 21
// would push every field after ScheduleTestTable 36 bytes further on and fail the offset checks.
constexpr int MAX_SCHEDULE_TEST = 20;
constexpr int MAX_SCHEDULE_ONOFF = 40;
constexpr int MAX_MANAGER = 10;
constexpr int MAX_TRAP_RECEIVER = 30;
constexpr int MAX_DEPENDENT_AGENT = 10;
constexpr int MAX_OUTLET = 7;  // switchable groups; row 0 is the main group
constexpr int POPUP_SLOTS = 4;  // the fifth slot of szPopupText is never used
constexpr int POPUP_TEXT_LEN = 512;

// Nine 4-byte integers without padding, so rows follow each other every 36 bytes: 20 test rows
// take 720 bytes and 40 on/off rows take 1440.
struct ScheduleEntry {
    int32_t nKind;
    int32_t nSec;
    int32_t nMin;
    int32_t nHour;
    int32_t nDay;
    int32_t nMonth;  // 1..12
    int32_t nYear;
    int32_t nWeekDay;  // 0..6, Sunday 0
    int32_t nRepeat;  // 1 once, 2 daily, 3 weekly, 4 monthly
};
static_assert(sizeof(ScheduleEntry) == 36);

// Four bytes longer than IpCommunityEntry because of nAccess, so the two row types cannot be read
// through each other even though both begin with the same two texts.
struct AuthorizedManagerEntry {
    char szIp[64];
    char szCommunity[64];
    int32_t nAccess;  // 1 read, 2 write, 3 read/write
};
static_assert(sizeof(AuthorizedManagerEntry) == 132);

// Serves two tables of different capacity: 30 trap receivers take 3840 bytes and 10 dependent
// agents take 1280.
struct IpCommunityEntry {
    char szIp[64];
    char szCommunity[64];
};
static_assert(sizeof(IpCommunityEntry) == 128);

// The 16-byte name keeps the integers after it on a 4-byte boundary; filled through CopyField it
// holds at most 15 characters.
struct OutletEntry {
    int32_t nOnOff;
    char szName[16];
    int32_t nDontCare;
    int32_t nOnDelay;
    int32_t nOffDelay;
};
static_assert(sizeof(OutletEntry) == 32);

// Must stay a plain standard-layout struct: programs cast the attached segment address straight to
// it, and offsetof needs that form. A virtual function or a std::string member would put
// process-local pointers into shared memory. A newly created System V segment is filled with
// zeros, so a field reads 0 or empty until some program writes it.
struct UpsBuffer {
    // ProcessWords
    int32_t nReserved0;
    int32_t nReserved4;
    // Check that a process id is above 0 before passing it to kill: an id of 0 would signal the
    // caller's own process group.
    int32_t nMonitorPid;
    // Doubles as agentpoll's ready signal in segment "3": it is registered after segments "3", "4"
    // and "5" exist, so a program that waits for a value above 0 can then attach all three.
    int32_t nAgentpollPid;
    int32_t nAgentPid;
    int32_t nNotepopPid;
    // PopupQueue
    int32_t nPopupCount;
    // The unused fifth slot still has to be there: 5 * 512 = 2560 bytes from offset 28 put the
    // next field at 2588.
    char szPopupText[POPUP_SLOTS + 1][POPUP_TEXT_LEN];
    int32_t nNotepopRunning;
    // MonitorSettings
    char vekPlatForm[32];
    int32_t vekSystemStartTime;
    char vekUpsComPort[260];
    int32_t vekCountdownSetting;
    int32_t vekCountdownTimer;
    int32_t vekPauseCountdown;
    int32_t vekOffDelayTime;
    int32_t vekAlarmDelayTime;
    int32_t vekAlarmInterval;
    char vekSerialNo[64];
    int32_t vekMaxShutdownFileExecTime;
    char vekShutdownFile[100];
    int32_t vekEnableSaveFile;
    int32_t vekShutdownClientDelay;
    int32_t vekEnableShutdown;
    int32_t nLowBatteryShutdown;
    int32_t vekEnablePopUpMessage;
    int32_t vekConfigBatteryWarranty;
    int32_t vekSetEnableBatteryWarrantyMsg;
    int32_t nTempCelsius;
    // NotifySettings
    char vekModemComPort[260];
    // These odd-sized texts run on without padding up to the next integer: five of 71, four of 61
    // and five of 261 bytes make 1904, and 3372 + 1904 = 5276, a multiple of 4. Changing one
    // length breaks that alignment as well as the offsets.
    char vekPowerFailureMessage[71];
    char vekAlarmMessage[71];
    char vekPowerRestoreMessage[71];
    char vekBatteryLowMessage[71];
    char vekShutdownMessage[71];
    char vekPowerFailureModem[61];
    char vekPowerRestoreModem[61];
    char vekBatteryLowModem[61];
    char vekShutdownModem[61];
    char vekPowerFailureVoice[261];
    char vekAlarmVoice[261];
    char vekPowerRestoreVoice[261];
    char vekBatteryLowVoice[261];
    char vekShutdownVoice[261];
    int32_t vekEnableEMail;
    char vekEMailAddress[160];
    char vekEMailUser[30];
    char vekEMailDirectory[261];
    // Names the byte that alignment would insert anyway: vekEMailDirectory ends at 5470 + 261 =
    // 5731, and the next integer needs a multiple of 4, 5732.
    char reserved5731;
    // LogSettings
    int32_t vekMaxEventFileLength;
    int32_t vekDataRecordInterval;
    int32_t vekMaxDataFileLength;
    int32_t lScopeData[5];
    // Tables
    int32_t nScheduleTestCount;
    ScheduleEntry ScheduleTestTable[MAX_SCHEDULE_TEST];
    int32_t nScheduleOnOffCount;
    ScheduleEntry ScheduleOnOffTable[MAX_SCHEDULE_ONOFF];
    int32_t nManagerCount;
    AuthorizedManagerEntry ManagerTable[MAX_MANAGER];
    int32_t nTrapReceiverCount;
    IpCommunityEntry TrapReceiverTable[MAX_TRAP_RECEIVER];
    int32_t nDependentAgentCount;
    IpCommunityEntry DependentAgentTable[MAX_DEPENDENT_AGENT];
    int32_t nOutletCount;
    // One row more than MAX_OUTLET because row 0 is taken by the main group: valid indexes are 0
    // to 7, and 8 * 32 = 256 bytes end at 14644.
    OutletEntry OutletTable[MAX_OUTLET + 1];
    // MonitorState
    int32_t reserved14644;
    int32_t nPollStartupDelay;
    int32_t nAutoSearchPort;
    int32_t reserved14656[2];
    char szDataLogFile[260];
    char szEventLogFile[260];
    char szTrapLogFile[260];
    char szConfigFile[260];
    char szTempFile[260];
    int32_t vekConfigBattVolt;
    int32_t upsConfigBattReplaceDate;
    int32_t nShutdownKind;
    int32_t nPowerFailNoticeTimer;
    int32_t nAlarmReminderTimer;
    int32_t nDataLogTimer;
    int32_t nNextTestKind;
    int32_t nNextTestTimer;
    int32_t nNextOffTimer;
    int32_t reserved16000[2];
    uint32_t nOnBatteryBase;
    // Test bit 0 with a mask: set means no contact with the agent. In segment "3" agentpoll sets
    // it once the seventh unanswered request has gone, or when the host name does not resolve, and
    // an accepted answer clears it. A tooBig reply does not count as an answer.
    uint32_t nCommStatus;
    int32_t nSetInProgress;
    int32_t nSetQueueLength;
    char szComPortInUse[260];
    // SignalSettings
    int32_t vekSignalType;
    uint32_t nSignalSettings;
    // RemoteParam
    char szRemoteHost[68];
    char szReadCommunity[64];
    char szWriteCommunity[64];
    // UpsMibData
    char upsIdentManufacturer[64];
    char upsIdentModel[64];
    char upsIdentUPSSoftwareVersion[64];
    char upsIdentAgentSoftwareVersion[64];
    char upsIdentName[64];
    char upsIdentAttachedDevices[64];
    int32_t upsBatteryStatus;
    int32_t upsSecondsOnBattery;
    int32_t upsEstimatedMinutesRemaining;
    int32_t upsEstimatedChargeRemaining;
    int32_t upsBatteryVoltage;
    // Agentpoll does not request this object, so in segment "3" it stays 0 even when the remote
    // agent serves a value.
    int32_t upsBatteryCurrent;
    int32_t upsBatteryTemperature;
    int32_t upsInputLineBads;
    int32_t upsInputNumLines;
    int32_t upsInputFrequency[3];
    int32_t upsInputVoltage[3];
    int32_t upsInputCurrent[3];
    int32_t upsInputTruePower[3];
    int32_t upsOutputSource;
    int32_t upsOutputFrequency;
    int32_t upsOutputNumLines;
    int32_t upsOutputVoltage[3];
    int32_t upsOutputCurrent[3];
    int32_t upsOutputPower[3];
    int32_t upsOutputPercentLoad[3];
    // None of the bypass fields are among the forty objects agentpoll polls, so a 0 here in
    // segment "3" is no measurement.
    int32_t upsBypassFrequency;
    int32_t upsBypassNumLines;
    int32_t upsBypassVoltage[3];
    int32_t upsBypassCurrent[3];
    int32_t upsBypassPower[3];
    int32_t upsAlarmsPresent;
    uint32_t vekUpsAlarmDescr;
    char reserved17068[128];
    int32_t upsTestId;
    int32_t nTestCount;
    // Takes the TEST_ values below, which start at 1; a 0 therefore means that nothing has been
    // stored yet, which differs from TEST_NONE.
    int32_t upsTestResultsSummary;
    char upsTestResultsDetail[256];
    int32_t upsTestStartTime;
    int32_t upsTestElapsedTime;
    int32_t upsShutdownType;
    int32_t upsShutdownAfterDelay;
    int32_t upsStartupAfterDelay;
    int32_t upsRebootWithDuration;
    int32_t upsConfigAutoStart;
    int32_t upsConfigInputVoltage;
    int32_t upsConfigInputFreq;
    int32_t upsConfigOutputVoltage;
    int32_t upsConfigOutputFreq;
    int32_t upsConfigOutputVA;
    int32_t upsConfigOutputPower;
    int32_t upsConfigLowBattTime;
    int32_t upsConfigAudibleStatus;
    int32_t upsConfigLowVoltageTransferPoint;
    int32_t upsConfigHighVoltageTransferPoint;
    int32_t vekConfigSensitive;
    int32_t vekConfigShutdownDelay;
    int32_t vekConfigSelfSchedule;
    int32_t vekConfigSilenceAlarm;
    // Last field: 17548 + 4 gives the total of 17552. Anything appended here changes the size of
    // the record for every program that shares it.
    int32_t nDateFormat;
};

// Checks position, which the total size alone cannot: swapping nMonitorPid and nAgentpollPid would
// keep sizeof unchanged but fail here. The #field text puts the field's name into the compile
// error.
#define UPSBUF_AT(field, off) static_assert(offsetof(UpsBuffer, field) == (off), #field)
UPSBUF_AT(nReserved0, 0);
UPSBUF_AT(nReserved4, 4);
UPSBUF_AT(nMonitorPid, 8);
UPSBUF_AT(nAgentpollPid, 12);
UPSBUF_AT(nAgentPid, 16);
UPSBUF_AT(nNotepopPid, 20);
UPSBUF_AT(nPopupCount, 24);
UPSBUF_AT(szPopupText, 28);
UPSBUF_AT(nNotepopRunning, 2588);
UPSBUF_AT(vekPlatForm, 2592);
UPSBUF_AT(vekSystemStartTime, 2624);
UPSBUF_AT(vekUpsComPort, 2628);
UPSBUF_AT(vekCountdownSetting, 2888);
UPSBUF_AT(vekCountdownTimer, 2892);
UPSBUF_AT(vekPauseCountdown, 2896);
UPSBUF_AT(vekOffDelayTime, 2900);
UPSBUF_AT(vekAlarmDelayTime, 2904);
UPSBUF_AT(vekAlarmInterval, 2908);
UPSBUF_AT(vekSerialNo, 2912);
UPSBUF_AT(vekMaxShutdownFileExecTime, 2976);
UPSBUF_AT(vekShutdownFile, 2980);
UPSBUF_AT(vekEnableSaveFile, 3080);
UPSBUF_AT(vekShutdownClientDelay, 3084);
UPSBUF_AT(vekEnableShutdown, 3088);
UPSBUF_AT(nLowBatteryShutdown, 3092);
UPSBUF_AT(vekEnablePopUpMessage, 3096);
UPSBUF_AT(vekConfigBatteryWarranty, 3100);
UPSBUF_AT(vekSetEnableBatteryWarrantyMsg, 3104);
UPSBUF_AT(nTempCelsius, 3108);
UPSBUF_AT(vekModemComPort, 3112);
UPSBUF_AT(vekPowerFailureMessage, 3372);
UPSBUF_AT(vekAlarmMessage, 3443);
UPSBUF_AT(vekPowerRestoreMessage, 3514);
UPSBUF_AT(vekBatteryLowMessage, 3585);
UPSBUF_AT(vekShutdownMessage, 3656);
UPSBUF_AT(vekPowerFailureModem, 3727);
UPSBUF_AT(vekPowerRestoreModem, 3788);
UPSBUF_AT(vekBatteryLowModem, 3849);
UPSBUF_AT(vekShutdownModem, 3910);
UPSBUF_AT(vekPowerFailureVoice, 3971);
UPSBUF_AT(vekAlarmVoice, 4232);
UPSBUF_AT(vekPowerRestoreVoice, 4493);
UPSBUF_AT(vekBatteryLowVoice, 4754);
UPSBUF_AT(vekShutdownVoice, 5015);
UPSBUF_AT(vekEnableEMail, 5276);
UPSBUF_AT(vekEMailAddress, 5280);
UPSBUF_AT(vekEMailUser, 5440);
UPSBUF_AT(vekEMailDirectory, 5470);
UPSBUF_AT(reserved5731, 5731);
UPSBUF_AT(vekMaxEventFileLength, 5732);
UPSBUF_AT(vekDataRecordInterval, 5736);
UPSBUF_AT(vekMaxDataFileLength, 5740);
UPSBUF_AT(lScopeData, 5744);
UPSBUF_AT(nScheduleTestCount, 5764);
UPSBUF_AT(ScheduleTestTable, 5768);
UPSBUF_AT(nScheduleOnOffCount, 6488);
UPSBUF_AT(ScheduleOnOffTable, 6492);
UPSBUF_AT(nManagerCount, 7932);
UPSBUF_AT(ManagerTable, 7936);
UPSBUF_AT(nTrapReceiverCount, 9256);
UPSBUF_AT(TrapReceiverTable, 9260);
UPSBUF_AT(nDependentAgentCount, 13100);
UPSBUF_AT(DependentAgentTable, 13104);
UPSBUF_AT(nOutletCount, 14384);
UPSBUF_AT(OutletTable, 14388);
UPSBUF_AT(reserved14644, 14644);
UPSBUF_AT(nPollStartupDelay, 14648);
UPSBUF_AT(nAutoSearchPort, 14652);
UPSBUF_AT(reserved14656, 14656);
UPSBUF_AT(szDataLogFile, 14664);
UPSBUF_AT(szEventLogFile, 14924);
UPSBUF_AT(szTrapLogFile, 15184);
UPSBUF_AT(szConfigFile, 15444);
UPSBUF_AT(szTempFile, 15704);
UPSBUF_AT(vekConfigBattVolt, 15964);
UPSBUF_AT(upsConfigBattReplaceDate, 15968);
UPSBUF_AT(nShutdownKind, 15972);
UPSBUF_AT(nPowerFailNoticeTimer, 15976);
UPSBUF_AT(nAlarmReminderTimer, 15980);
UPSBUF_AT(nDataLogTimer, 15984);
UPSBUF_AT(nNextTestKind, 15988);
UPSBUF_AT(nNextTestTimer, 15992);
UPSBUF_AT(nNextOffTimer, 15996);
UPSBUF_AT(reserved16000, 16000);
UPSBUF_AT(nOnBatteryBase, 16008);
UPSBUF_AT(nCommStatus, 16012);
UPSBUF_AT(nSetInProgress, 16016);
UPSBUF_AT(nSetQueueLength, 16020);
UPSBUF_AT(szComPortInUse, 16024);
UPSBUF_AT(vekSignalType, 16284);
UPSBUF_AT(nSignalSettings, 16288);
UPSBUF_AT(szRemoteHost, 16292);
UPSBUF_AT(szReadCommunity, 16360);
UPSBUF_AT(szWriteCommunity, 16424);
UPSBUF_AT(upsIdentManufacturer, 16488);
UPSBUF_AT(upsIdentModel, 16552);
UPSBUF_AT(upsIdentUPSSoftwareVersion, 16616);
UPSBUF_AT(upsIdentAgentSoftwareVersion, 16680);
UPSBUF_AT(upsIdentName, 16744);
UPSBUF_AT(upsIdentAttachedDevices, 16808);
UPSBUF_AT(upsBatteryStatus, 16872);
UPSBUF_AT(upsSecondsOnBattery, 16876);
UPSBUF_AT(upsEstimatedMinutesRemaining, 16880);
UPSBUF_AT(upsEstimatedChargeRemaining, 16884);
UPSBUF_AT(upsBatteryVoltage, 16888);
UPSBUF_AT(upsBatteryCurrent, 16892);
UPSBUF_AT(upsBatteryTemperature, 16896);
UPSBUF_AT(upsInputLineBads, 16900);
UPSBUF_AT(upsInputNumLines, 16904);
UPSBUF_AT(upsInputFrequency, 16908);
UPSBUF_AT(upsInputVoltage, 16920);
UPSBUF_AT(upsInputCurrent, 16932);
UPSBUF_AT(upsInputTruePower, 16944);
UPSBUF_AT(upsOutputSource, 16956);
UPSBUF_AT(upsOutputFrequency, 16960);
UPSBUF_AT(upsOutputNumLines, 16964);
UPSBUF_AT(upsOutputVoltage, 16968);
UPSBUF_AT(upsOutputCurrent, 16980);
UPSBUF_AT(upsOutputPower, 16992);
UPSBUF_AT(upsOutputPercentLoad, 17004);
UPSBUF_AT(upsBypassFrequency, 17016);
UPSBUF_AT(upsBypassNumLines, 17020);
UPSBUF_AT(upsBypassVoltage, 17024);
UPSBUF_AT(upsBypassCurrent, 17036);
UPSBUF_AT(upsBypassPower, 17048);
UPSBUF_AT(upsAlarmsPresent, 17060);
UPSBUF_AT(vekUpsAlarmDescr, 17064);
UPSBUF_AT(reserved17068, 17068);
UPSBUF_AT(upsTestId, 17196);
UPSBUF_AT(nTestCount, 17200);
UPSBUF_AT(upsTestResultsSummary, 17204);
UPSBUF_AT(upsTestResultsDetail, 17208);
UPSBUF_AT(upsTestStartTime, 17464);
UPSBUF_AT(upsTestElapsedTime, 17468);
UPSBUF_AT(upsShutdownType, 17472);
UPSBUF_AT(upsShutdownAfterDelay, 17476);
UPSBUF_AT(upsStartupAfterDelay, 17480);
UPSBUF_AT(upsRebootWithDuration, 17484);
UPSBUF_AT(upsConfigAutoStart, 17488);
UPSBUF_AT(upsConfigInputVoltage, 17492);
UPSBUF_AT(upsConfigInputFreq, 17496);
UPSBUF_AT(upsConfigOutputVoltage, 17500);
UPSBUF_AT(upsConfigOutputFreq, 17504);
UPSBUF_AT(upsConfigOutputVA, 17508);
UPSBUF_AT(upsConfigOutputPower, 17512);
UPSBUF_AT(upsConfigLowBattTime, 17516);
UPSBUF_AT(upsConfigAudibleStatus, 17520);
UPSBUF_AT(upsConfigLowVoltageTransferPoint, 17524);
UPSBUF_AT(upsConfigHighVoltageTransferPoint, 17528);
UPSBUF_AT(vekConfigSensitive, 17532);
UPSBUF_AT(vekConfigShutdownDelay, 17536);
UPSBUF_AT(vekConfigSelfSchedule, 17540);
UPSBUF_AT(vekConfigSilenceAlarm, 17544);
UPSBUF_AT(nDateFormat, 17548);
#undef UPSBUF_AT
// Catches what the offset checks miss: a field added at the end, or a last field that grows.
static_assert(sizeof(UpsBuffer) == UPS_BUFFER_SIZE);

// Segment "4": the manager's remote log and outlet requests.
struct ShareHistory {
    char szCommand[64];
    char szData[512];
    int32_t nIndex;
    int32_t nResult;
};
static_assert(offsetof(ShareHistory, szData) == 64);
static_assert(offsetof(ShareHistory, nIndex) == 576);
static_assert(offsetof(ShareHistory, nResult) == 580);
static_assert(sizeof(ShareHistory) == SHARE_HISTORY_SIZE);

// Segment "5": the last trap from a remote agent.
struct ShareTrap {
    char szSource[64];
    char szCommunity[64];
    // Combines ALARM_ bits, so several alarms can be present in one value.
    uint32_t nAlarmFlags;
};
static_assert(offsetof(ShareTrap, szCommunity) == 64);
static_assert(offsetof(ShareTrap, nAlarmFlags) == 128);
static_assert(sizeof(ShareTrap) == SHARE_TRAP_SIZE);

// Alarm word bits (bit n is RFC 1628 well-known alarm n+1).
constexpr uint32_t ALARM_BATTERY_BAD = 1u << 0;
// RFC alarm 2 sits in bit 1 and has the value 0x2. Alarms are combined with OR: on battery
// together with low battery gives 0x2 | 0x4 = 0x6.
constexpr uint32_t ALARM_ON_BATTERY = 1u << 1;
constexpr uint32_t ALARM_LOW_BATTERY = 1u << 2;
constexpr uint32_t ALARM_DEPLETED_BATTERY = 1u << 3;
constexpr uint32_t ALARM_TEMP_BAD = 1u << 4;
constexpr uint32_t ALARM_INPUT_BAD = 1u << 5;
constexpr uint32_t ALARM_OUTPUT_BAD = 1u << 6;
constexpr uint32_t ALARM_OUTPUT_OVERLOAD = 1u << 7;
constexpr uint32_t ALARM_ON_BYPASS = 1u << 8;
constexpr uint32_t ALARM_OUTPUT_OFF_AS_REQUESTED = 1u << 9;
constexpr uint32_t ALARM_SYSTEM_OFF_AS_REQUESTED = 1u << 10;
constexpr uint32_t ALARM_CHARGER_FAILED = 1u << 11;
constexpr uint32_t ALARM_UPS_OUTPUT_OFF_REQUESTED = 1u << 12;
constexpr uint32_t ALARM_UPS_OUTPUT_OFF = 1u << 13;
constexpr uint32_t ALARM_UPS_SYSTEM_OFF = 1u << 14;
constexpr uint32_t ALARM_FAN_FAILURE = 1u << 15;
constexpr uint32_t ALARM_FUSE_FAILURE = 1u << 16;
constexpr uint32_t ALARM_GENERAL_FAULT = 1u << 17;
constexpr uint32_t ALARM_DIAG_TEST_FAILED = 1u << 18;
constexpr uint32_t ALARM_COMM_LOST = 1u << 19;
constexpr uint32_t ALARM_AWAITING_POWER = 1u << 20;
constexpr uint32_t ALARM_SHUTDOWN_PENDING = 1u << 21;
constexpr uint32_t ALARM_SHUTDOWN_IMMINENT = 1u << 22;
constexpr uint32_t ALARM_TEST_IN_PROGRESS = 1u << 23;
// Covers bits 0 to 23: (1 << 24) - 1 = 0x00FFFFFF.
constexpr uint32_t ALARM_WORD_MASK = 0x00FFFFFFu;  // the 24 well-known alarms
// Bit 28, outside ALARM_WORD_MASK, so it cannot collide with an alarm, and masking a word removes
// it.
constexpr uint32_t DATALOG_SHUTDOWN_MARK = 0x10000000u;

// upsTestResultsSummary values (RFC 1628).
constexpr int TEST_DONE_PASS = 1;
constexpr int TEST_DONE_WARNING = 2;
constexpr int TEST_DONE_ERROR = 3;
constexpr int TEST_ABORTED = 4;
constexpr int TEST_IN_PROGRESS = 5;
constexpr int TEST_NONE = 6;

// upsOutputSource values (RFC 1628).
constexpr int OUTPUT_OTHER = 1;
constexpr int OUTPUT_NONE = 2;
constexpr int OUTPUT_NORMAL = 3;
constexpr int OUTPUT_BYPASS = 4;
constexpr int OUTPUT_BATTERY = 5;
constexpr int OUTPUT_BOOSTER = 6;
constexpr int OUTPUT_REDUCER = 7;

// The record the running program works on (segment "1" in the monitor).
extern UpsBuffer* lpUpsBuffer;

// Copies a text into a fixed field, always terminated, never beyond it.
template <std::size_t N>
inline void CopyField(char (&field)[N], const char* text) {
    // N is deduced from the array itself, so a plain char pointer does not compile and the limit
    // cannot disagree with the field.
    std::size_t i = 0;
    // A null text skips the loop and leaves an empty field. Stopping at i + 1 < N reserves the
    // last byte: a 16-byte field takes up to 15 characters, and longer text is cut without notice.
    if (text)
        for (; i + 1 < N && text[i]; ++i) field[i] = text[i];
    // Only one terminator is written and the bytes behind it keep their old content: "other"
    // copied over "private" leaves the final "e" in place. Compare fields as strings, not with
    // memcmp over the whole array.
    field[i] = '\0';
}
