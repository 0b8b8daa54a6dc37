#include "upstool.h"

#include "osdep.h"
#include "upsbuffer.h"

namespace {

int UPS_ComPortBusy = 0;
int UPS_VIP = 0;
UpsExchangeHook exchangeHook = nullptr;

constexpr int kFlushMs = 60;
constexpr int kReplyPauseMs = 200;
constexpr unsigned kBusyWaitMs = 1000;

// Everything runs on one thread, so the port is only ever found busy when an
// exchange is started from inside another one; waiting cannot end that, so the
// wait is bounded and the exchange then fails.
bool AcquirePort() {
    uint32_t start = RunningTimer();
    while (UPS_ComPortBusy && !UPS_VIP) {
        if (RunningTimer() - start > kBusyWaitMs) return false;
        MyDelay(5);
    }
    UPS_ComPortBusy = 1;
    return true;
}

struct PortHold {
    ~PortHold() { UPS_ComPortBusy = 0; }
};

}  // namespace

void SetUpsExchangeHook(UpsExchangeHook hook) { exchangeHook = hook; }

void ResetUpsExchange() {
    UPS_ComPortBusy = 0;
    UPS_VIP = 0;
}

int upsCommunication(const char* command, int length, int gapMs, char* reply, int* replyLength,
                     int terminator, int maximum, int timeoutMs) {
    if (!reply || !replyLength || maximum < 0 || length < 0 || (length > 0 && !command)) return -1;
    reply[0] = '\0';
    *replyLength = 0;
    if (!AcquirePort()) return -1;
    PortHold hold;

    if (exchangeHook) {
        int result = exchangeHook(command, length, reply, replyLength, terminator, maximum);
        // The hook is outside input too: keep its reply inside the buffer.
        if (*replyLength < 0) *replyLength = 0;
        if (*replyLength > maximum) *replyLength = maximum;
        reply[*replyLength] = '\0';
        return result;
    }

    if (ClearComBuffer(UPS_PORT, kFlushMs) != 0) return -1;
    if (WriteComData(UPS_PORT, command, length, gapMs) != 0) return -1;
    MyDelay(kReplyPauseMs);
    // The drivers judge the reply by its length and contents.
    ReadComData(UPS_PORT, reply, replyLength, terminator, maximum, timeoutMs);
    if (*replyLength < 0) *replyLength = 0;
    if (*replyLength > maximum) *replyLength = maximum;
    reply[*replyLength] = '\0';
    return 0;
}

int upsClearComBuffer(int waitMs) {
    if (!AcquirePort()) return -1;
    PortHold hold;
    if (exchangeHook) return 0;
    return ClearComBuffer(UPS_PORT, waitMs);
}

void upsSetVIP(int flag) { UPS_VIP = flag; }

void upsCheckOnOffStatus(uint32_t* alarm) {
    if (!alarm || !lpUpsBuffer) return;
    const UpsBuffer& ups = *lpUpsBuffer;
    uint32_t word = *alarm & ~(ALARM_UPS_OUTPUT_OFF | ALARM_UPS_SYSTEM_OFF | ALARM_SHUTDOWN_PENDING |
                               ALARM_SHUTDOWN_IMMINENT);
    if (ups.upsOutputSource == 2)
        word |= ups.upsShutdownType == 1 ? ALARM_UPS_OUTPUT_OFF : ALARM_UPS_SYSTEM_OFF;
    if (ups.upsShutdownAfterDelay != -1 ||
        (ups.nNextOffTimer > 0 &&
         static_cast<int64_t>(ups.nNextOffTimer) <= static_cast<int64_t>(ups.vekCountdownSetting) * 60))
        word |= ALARM_SHUTDOWN_PENDING;
    if (static_cast<uint32_t>(ups.upsShutdownAfterDelay) <= 10) word |= ALARM_SHUTDOWN_IMMINENT;
    *alarm = word;
}
