/*
 * Writes the monitor's start values into the shared buffer, which must already be attached to
 * lpUpsBuffer. Settings come first and the timers that copy or scale them come later, so that
 * order has to stay. Fields not assigned here, such as the modem dial strings, keep what the
 * segment held.
 */
#include "initbuff.h"

#include <cstring>
#include <iterator>
#include <ctime>

#include "upsbuffer.h"

namespace {

struct ManagerDefault {
    const char* ip;
    const char* community;
    int access;
};

// The default communities are installation settings that the record keeps.
constexpr ManagerDefault kDefaultManagers[] = {
    {"0.0.0.0", "public", 1},
    {"0.0.0.0", "qjw", 1},
    {"0.0.0.0", "public", 2},
    {"0.0.0.0", "mav_kopple", 2},
};

}  // namespace

void InitOutlet() { lpUpsBuffer->OutletTable[0].nOnOff = 1; }

void InitialUpsBuffer() {
    UpsBuffer& b = *lpUpsBuffer;
    const time_t now = time(nullptr);

    b.nReserved0 = 1;
    b.nReserved4 = 1;

    CopyField(b.vekPlatForm, "UNIX");
    b.vekSystemStartTime = static_cast<int32_t>(now);
    CopyField(b.vekUpsComPort, "/dev/tty01");
    // The timer is the setting times 60: 5 gives 300 seconds, which a notice shows as 5:00.
    b.vekCountdownSetting = 5;
    b.vekCountdownTimer = 300;
    b.vekPauseCountdown = 0;
    b.vekOffDelayTime = 60;
    b.vekAlarmDelayTime = 0;
    b.vekAlarmInterval = 60;
    b.vekMaxShutdownFileExecTime = 0;
    b.vekEnableSaveFile = 1;
    b.vekShutdownClientDelay = 0;
    b.vekEnableShutdown = 1;
    b.nLowBatteryShutdown = 1;
    b.vekEnablePopUpMessage = 1;
    b.vekConfigBatteryWarranty = 4;
    b.vekSetEnableBatteryWarrantyMsg = 0;
    b.nTempCelsius = 1;

    CopyField(b.vekModemComPort, "/dev/tty02");
    // The markers are stored as they are; MakeEventMessage fills them each time a notice is built.
    CopyField(b.vekPowerFailureMessage, "Power failed, HOST #HOST# will be down in #TIME# min!");
    CopyField(b.vekAlarmMessage, "ALARM, HOST #HOST# will be down in #TIME# min!");
    CopyField(b.vekPowerRestoreMessage, "Power restored, HOST #HOST# is on commercial power.");
    CopyField(b.vekBatteryLowMessage, "Battery low, HOST #HOST# is being shut down now!");
    CopyField(b.vekShutdownMessage, "HOST #HOST# is being shut down.");
    b.vekEnableEMail = 0;

    b.vekMaxEventFileLength = 32000;
    b.vekDataRecordInterval = 1;
    b.vekMaxDataFileLength = 32000;
    const int32_t scope[5] = {0, 0, 600, 5, 1};
    std::memcpy(b.lScopeData, scope, sizeof scope);

    b.nScheduleTestCount = 0;
    b.nScheduleOnOffCount = 0;
    // The count comes from the same array as the loop below, so a new default row needs no other
    // change here, but ManagerTable must have room for it.
    b.nManagerCount = static_cast<int32_t>(std::size(kDefaultManagers));
    for (std::size_t i = 0; i < std::size(kDefaultManagers); ++i) {
        CopyField(b.ManagerTable[i].szIp, kDefaultManagers[i].ip);
        CopyField(b.ManagerTable[i].szCommunity, kDefaultManagers[i].community);
        b.ManagerTable[i].nAccess = kDefaultManagers[i].access;
    }
    b.nTrapReceiverCount = 0;
    b.nDependentAgentCount = 0;
    b.nOutletCount = 0;

    b.vekConfigBattVolt = 120;
    b.nShutdownKind = 0;

    b.vekSignalType = 1;
    // Bit 6 (0x40) is set in 0x47, so with signal type 0 SetupCommValues rests the shutdown output
    // at its low level.
    b.nSignalSettings = 0x47;

    CopyField(b.upsIdentAgentSoftwareVersion, "v4.0");
    CopyField(b.upsIdentName, "UPS");
    CopyField(b.upsIdentAttachedDevices, "NA");
    b.upsBatteryStatus = 2;
    b.upsInputNumLines = 1;
    b.upsOutputSource = 3;
    b.upsOutputNumLines = 1;
    b.nTestCount = 1;
    b.upsTestResultsSummary = 6;
    b.upsShutdownType = 1;
    b.upsShutdownAfterDelay = -1;
    b.upsStartupAfterDelay = -1;
    b.upsRebootWithDuration = -1;
    b.upsConfigAutoStart = 1;
    b.upsConfigAudibleStatus = 2;
    b.vekConfigSensitive = 1;
    b.nDateFormat = 1;

    // Timers derived from the settings.
    b.nPowerFailNoticeTimer = b.vekAlarmDelayTime;
    b.nAlarmReminderTimer = b.vekAlarmInterval;
    // The interval is turned from minutes into seconds: 1 gives 60.
    b.nDataLogTimer = b.vekDataRecordInterval * 60;
    b.nNextTestKind = -1;
    // -1 means no countdown; PendingSeconds would take 0 as a shutdown due now.
    b.nNextOffTimer = -1;

    // A date already in the segment is kept. Otherwise today is stored in whole days since 1970:
    // 1700000000 seconds give day 19675.
    if (b.upsConfigBattReplaceDate <= 0) b.upsConfigBattReplaceDate = static_cast<int32_t>(now / 86400);

    InitOutlet();
}
