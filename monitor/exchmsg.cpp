#include "exchmsg.h"

#include <cstdio>
#include <cstring>

#include "ipc.h"
#include "notifnov.h"
#include "osdep.h"
#include "sharemem.h"
#include "upsbuffer.h"
#include "upsinfo.h"
#include "upsmain.h"
#include "protocol.h"

namespace {

// Codes that go through the settings queue to the UPS.
bool IsQueuedSetting(int code) {
    switch (code) {
        case CMD_TEST_NOW:
        case CMD_SHUTDOWN_KIND:
        case CMD_SHUTDOWN_DELAY:
        case CMD_STARTUP_DELAY:
        case CMD_REBOOT_DURATION:
        case CMD_AUTO_START:
        case CMD_SWITCH_OUTLET:
        case CMD_OUTLET_DONT_CARE:
        case CMD_OUTLET_ON_DELAY:
        case CMD_OUTLET_OFF_DELAY:
        case CMD_CONFIG_SENSITIVE:
        case CMD_SELF_SCHEDULE:
        case CMD_SILENCE_ALARM:
            return true;
        default:
            return code >= CMD_CONFIG_IN_VOLT && code <= CMD_CONFIG_BATT_REPLACE_DATE;
    }
}

struct RemoteAlarmText {
    uint32_t flag;
    const char* format;
};

constexpr RemoteAlarmText kRemoteAlarms[] = {
    {ALARM_INPUT_BAD, "Power Failure alarm from HOST %s\n"},
    {ALARM_SHUTDOWN_PENDING, "Shutdown Pending alarm from HOST %s\n"},
    {ALARM_SHUTDOWN_IMMINENT, "Shutdown imminent alarm from HOST %s\n"},
};

void ReopenUpsPort() {
    TerminateComPort(UPS_PORT);
    if (VerifyComPort(lpUpsBuffer->vekUpsComPort) == 0) CreateComPort(UPS_PORT, lpUpsBuffer->vekUpsComPort);
}

}  // namespace

void MessageSink(int code, int value) { SendMsgToComm(code, value); }

void SendMsgToComm(int code, int value) {
    if (IsQueuedSetting(code)) {
        SetSmartUpsInfo(static_cast<int16_t>(code), value);
        return;
    }
    switch (code) {
        case CMD_SETTINGS_CHANGED:
            ReopenUpsPort();
            break;
        case CMD_SIGNAL_SETTINGS:
            SetupCommValues();
            break;
        case MSG_REMOTE_ALARM:
            SetAlarm(1);
            break;
        case MSG_LOCAL_SHUTDOWN:
            UpsEventHandle(EVENT_KIND_RAISED, EVENT_SHUTDOWN);
            break;
        default:
            break;  // 81, 97, 121, 128, 412 and unknown codes
    }
}

void SetAlarm(int kind) {
    auto* trap = static_cast<ShareTrap*>(GetShareMem("5", SHARE_TRAP_SIZE));
    if (!trap) return;
    if (kind == 1) {
        const uint32_t flags = trap->nAlarmFlags;
        char source[sizeof trap->szSource];
        std::memcpy(source, trap->szSource, sizeof source);
        source[sizeof source - 1] = '\0';
        for (const auto& alarm : kRemoteAlarms) {
            if (!(flags & alarm.flag)) continue;
            char text[sizeof source + 64];
            std::snprintf(text, sizeof text, alarm.format, source);
            NotifyUpsEvent(EVENT_KIND_RAISED, EVENT_REMOTE_ALARM, text);
            if (alarm.flag == ALARM_SHUTDOWN_IMMINENT) SendMessage(MONITOR_PORT, MSG_LOCAL_SHUTDOWN, 0);
        }
    }
    ReleaseShareMem(trap);
}
