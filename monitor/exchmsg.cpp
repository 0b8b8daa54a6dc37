/*
 * Acts on the code and value pairs sent to the monitor: UPS settings are passed on, and the other
 * known codes reopen the port, reload the signal settings, handle a remote alarm or raise a
 * shutdown. A remote shutdown takes two steps: SetAlarm posts MSG_LOCAL_SHUTDOWN to the monitor's
 * port, and SendMsgToComm answers that code with RaiseShutdown.
 */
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

struct RemoteAlarmText {
    uint32_t flag;
    const char* format;
};

constexpr RemoteAlarmText kRemoteAlarms[] = {
    {ALARM_INPUT_BAD, "Power Failure alarm from HOST %s\n"},
    {ALARM_SHUTDOWN_PENDING, "Shutdown Pending alarm from HOST %s\n"},
    {ALARM_SHUTDOWN_IMMINENT, "Shutdown imminent alarm from HOST %s\n"},
};

// The old port is closed first, and it stays closed when the newly set device does not pass
// VerifyComPort. lpUpsBuffer must be set.
void ReopenUpsPort() {
    TerminateComPort(UPS_PORT);
    if (VerifyComPort(lpUpsBuffer->vekUpsComPort) == 0) CreateComPort(UPS_PORT, lpUpsBuffer->vekUpsComPort);
}

}  // namespace

void MessageSink(int code, int value) { SendMsgToComm(code, value); }

void SendMsgToComm(int code, int value) {
    if (IsUpsSettingCode(code)) {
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
            SetAlarm(1, static_cast<uint32_t>(value));
            break;
        case MSG_LOCAL_SHUTDOWN:
            RaiseShutdown(ShutdownCause::Remote);
            break;
        default:
            break;  // 81, 97, 121, 128, 412 and unknown codes
    }
}

void SetAlarm(int kind, uint32_t flags) {
    // Only root's segment: anyone may create "5" before the SNMP manager does.
    auto* trap = static_cast<const ShareTrap*>(GetRootShareMem("5", SHARE_TRAP_SIZE));
    // Without flags in the notice the segment is all there is.
    if (!trap && flags == 0) return;
    if (kind == 1) {
        if (flags == 0) flags = trap->nAlarmFlags;
        // The remote alarm has cleared: its next one may shut down again.
        if (!(flags & ALARM_SHUTDOWN_IMMINENT)) ClearShutdownCause(ShutdownCause::Remote);
        char source[sizeof ShareTrap::szSource] = "unknown";
        if (trap) {
            // The segment's text may fill the whole field without a NUL, so the copy is terminated
            // by hand.
            std::memcpy(source, trap->szSource, sizeof source);
            source[sizeof source - 1] = '\0';
        }
        // Each flag that is set gives its own notice, in table order.
        for (const auto& alarm : kRemoteAlarms) {
            if (!(flags & alarm.flag)) continue;
            char text[sizeof source + 64];
            std::snprintf(text, sizeof text, alarm.format, source);
            NotifyUpsEvent(EVENT_KIND_RAISED, EVENT_REMOTE_ALARM, text);
            // Posted even when notices are switched off, because NotifyUpsEvent checks that
            // setting only for its own work.
            if (alarm.flag == ALARM_SHUTDOWN_IMMINENT) SendMessage(MONITOR_PORT, MSG_LOCAL_SHUTDOWN, 0);
        }
    }
    if (trap) ReleaseShareMem(const_cast<ShareTrap*>(trap));
}
