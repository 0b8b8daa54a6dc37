/*
 * Carries out the manager's settings, actions and log reads either on this host or through a
 * remote agent, as the mode in type decides. Most setters build an AccessOp and hand it to Run,
 * which in local mode notifies the monitor and writes the configuration file, and in remote mode
 * sends one request and waits for its acknowledgement. Answers with data come back through segment
 * "4", which must be prepared before the request goes out. SetAccessParam switches the mode and
 * points lpUpsBuffer at the record shown.
 */
#include "access.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "init.h"
#include "ipc.h"
#include "osdep.h"

// Each of these three pointers may be null while its segment is not attached, and the code here
// tests them before use.
UpsBuffer* lpLocalUpsBuffer = nullptr;
UpsBuffer* lpRemoteUpsBuffer = nullptr;
ShareHistory* shareHistory = nullptr;

int type = ACCESS_LOCAL;
// The last known state; GetCommunicationStatus refreshes it only while the remote record is the
// one shown.
int commStatus = COMM_OK;
// Set by MessageSink and polled by SendAccessMessage. One flag serves all requests, so only one
// may be waiting at a time.
volatile sig_atomic_t receiveDone = 0;

namespace {

// What an operation does in local mode.
enum class Local {
    None,    // nothing
    Save,    // the configuration file only
    Notice,  // a settings notice, then the configuration file
};

// One operation: its local action (notice code and the field whose value it
// carries, none = 0) and its remote request (0 = none), which carries the
// field's value only where remoteValue says so.
struct AccessOp {
    Local local;
    int notice;
    // A pointer to member, so the value is read from the record when Run executes and not when the
    // operation is built.
    int32_t UpsBuffer::*field;
    int request;
    bool remoteValue;
};

constexpr AccessOp Op(Local local, int notice, int32_t UpsBuffer::*field, int request,
                      bool remoteValue = false) {
    return AccessOp{local, notice, field, request, remoteValue};
}
// An operation with no local side: in local mode Run does nothing for it, not even a file write.
constexpr AccessOp Get(int request) { return Op(Local::None, 0, nullptr, request); }
constexpr AccessOp Saved(int request) { return Op(Local::Save, 0, nullptr, request); }

// The local record while local mode can act on it: the configuration file is
// only ever written from segment "1", never from the remote record.
UpsBuffer* LocalRecord() { return type == ACCESS_LOCAL ? lpLocalUpsBuffer : nullptr; }

// The mode is tested first, so remote mode never writes the configuration file through here. An
// acknowledgement that fails to come is not reported to the caller.
void Run(const AccessOp& op) {
    if (type == ACCESS_REMOTE) {
        if (op.request == 0) return;
        // The value is 0 unless the operation asks for it, names a field and a record is shown.
        int value = op.remoteValue && op.field && lpUpsBuffer ? lpUpsBuffer->*op.field : 0;
        SendAccessMessage(op.request, value);
        return;
    }
    UpsBuffer* local = LocalRecord();
    if (!local) return;
    switch (op.local) {
    case Local::None:
        break;
    case Local::Save:
        TryToRecord();
        break;
    case Local::Notice:
        // This also writes the configuration file, so the Notice case needs no TryToRecord of its
        // own.
        SendSettingsMessage(op.notice, op.field ? local->*op.field : 0);
        break;
    }
}

// An outlet order: row in the low 16 bits, the argument in the high 16 bits.
int OutletValue(int outlet, int argument) {
    // Outlet 2 with argument 5 gives 5 * 65536 + 2 = 327682. The unsigned casts keep a negative
    // argument from being shifted as a signed number; only the low 16 bits of each part survive.
    return static_cast<int>((static_cast<uint32_t>(outlet) & 0xFFFFu) |
                            (static_cast<uint32_t>(argument) << 16));
}

void RunOutlet(int notice, int request, int outlet, int argument) {
    int value = OutletValue(outlet, argument);
    if (type == ACCESS_REMOTE) {
        // A request of 0 marks an order that exists only in local mode, so nothing is sent for it.
        if (request) SendAccessMessage(request, value);
        return;
    }
    if (notice && LocalRecord()) SendSettingsMessage(notice, value);
}

// Prepares segment "4" for a request whose answer comes back through it.
void ClearAnswer() {
    // Must run before the request is sent: the marker and the empty text keep the answer to an
    // earlier request from being taken for this one's.
    shareHistory->nResult = ACCESS_NO_ANSWER;
    shareHistory->szData[0] = '\0';
}

// The result word of an answered request; -1 when no answer came.
int Answer(bool acknowledged) {
    // Callers pass the result of SendAccessMessage as the argument, so the wait is over before
    // this word is read. An acknowledgement alone is not enough: if the marker still stands, the
    // result is -1.
    int32_t result = shareHistory->nResult;
    if (!acknowledged || result == ACCESS_NO_ANSWER) return -1;
    return result;
}

// Remote record n of a log, through segment "4".
int RemoteLogData(int request, char* buffer, int n, int length) {
    if (!shareHistory) return 0;
    // The record number travels in the segment, since the message itself carries 0; it has to be
    // in place before the request goes out.
    shareHistory->nIndex = n;
    ClearAnswer();
    int result = Answer(SendAccessMessage(request, 0));
    if (result < 0) {
        if (buffer) buffer[0] = '\0';
        return -1;
    }
    if (buffer) {
        // The length is bounded twice, by the segment's field in case it holds no terminator and
        // by the caller's record length.
        std::size_t size = strnlen(shareHistory->szData, sizeof shareHistory->szData);
        if (size > static_cast<std::size_t>(length)) size = static_cast<std::size_t>(length);
        std::memcpy(buffer, shareHistory->szData, size);
        // The terminator is added only where it fits. With a length of 60, a text of 59 bytes gets
        // one and a text of 60 fills the buffer without it, so callers must go by the length.
        if (size < static_cast<std::size_t>(length)) buffer[size] = '\0';
    }
    return result;
}

// Gives 0 without segment "4" but -1 when no answer came, so the two cases can be told apart.
int RemoteCount(int request) {
    if (!shareHistory) return 0;
    ClearAnswer();
    return Answer(SendAccessMessage(request, 0));
}

int LocalLogData(const char* path, char* buffer, int n, int length) {
    if (!path || n < 0) return -1;
    Fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return -1;
    // Records have a fixed length, so number 2 of a log with 60-byte records starts at byte 120.
    // The cast comes before the multiplication to compute the offset in off_t and not in int.
    off_t at = static_cast<off_t>(n) * length;
    if (lseek(fd.get(), at, SEEK_SET) != at) return -1;
    // Seeking past the end succeeds, so it is the short read that turns a number beyond the last
    // record, or a partly written record, into -1. The buffer gets no terminator.
    return ReadFull(fd.get(), buffer, static_cast<std::size_t>(length)) == length ? 1 : -1;
}

int LocalLogRecords(const char* path, int length) {
    if (!path) return -1;
    struct stat st {};
    if (stat(path, &st) != 0) return -1;
    // Whole records only: 125 bytes at 60 each count as 2, and the tail is left out.
    return static_cast<int>(st.st_size / length);
}

// The suite's log, or none: the trap log is on this host only for the local
// UPS (the remote record names no trap log), and nothing is read while the
// local record is absent.
const char* LocalLog(const char* path) {
    return type == ACCESS_LOCAL && lpLocalUpsBuffer ? path : nullptr;
}

}  // namespace

// ---- Transport ----

bool SendAccessMessage(int code, int value) {
    // An acknowledgement of an earlier request that gave up is not this one's.
    GetSocketData();
    // Cleared after the old datagrams are read, as one of them may set it, and before sending, so
    // that a quick reply is not lost.
    receiveDone = 0;
    SendMessage(SNMP_MANAGER_PORT, code, value);
    int waited = 0;
    while (!receiveDone) {
        MyDelay(ACCESS_WAIT_STEP_MS);
        waited += ACCESS_WAIT_STEP_MS;
        // Our input signal only notes the datagram; it is read here.
        GetSocketData();
        // Tested after the read, so an acknowledgement that arrives during the last step still
        // counts.
        if (waited > ACCESS_WAIT_LIMIT_MS) break;
    }
    return receiveDone != 0;
}

void SendSettingsMessage(int code, int value) {
    // The monitor is notified first and the file written afterwards, whether or not the notice was
    // received.
    SendMessage(MONITOR_PORT, code, value);
    TryToRecord();
}

void TryToRecord() {
    // Takes segment "1" whatever record is shown, and does nothing while it is absent.
    if (lpLocalUpsBuffer) WriteConfigFile(lpLocalUpsBuffer);
}

void MessageSink(int code, int) {
    if (code == MSG_ACCESS_DONE) receiveDone = 1;
}

// ---- Mode ----

void SetAccessParam(const char* host, const char* readCommunity, const char* writeCommunity, int kind) {
    // Both values are read before InitialUpsInfo runs on the remote record, which may be the very
    // one lpUpsBuffer shows, and are put back after it. haltall finds agentpoll by this process
    // id.
    const int32_t signalType = lpUpsBuffer ? lpUpsBuffer->vekSignalType : 0;
    const int32_t agentpollPid = lpRemoteUpsBuffer ? lpRemoteUpsBuffer->nAgentpollPid : 0;
    type = kind == ACCESS_REMOTE ? ACCESS_REMOTE : ACCESS_LOCAL;
    if (lpRemoteUpsBuffer) {
        InitialUpsInfo(lpRemoteUpsBuffer);
        lpRemoteUpsBuffer->vekSignalType = signalType;
        lpRemoteUpsBuffer->nAgentpollPid = agentpollPid;
    }
    // This status stands only if the chosen record is missing; in that case lpUpsBuffer also keeps
    // pointing where it did.
    commStatus = type == ACCESS_REMOTE ? COMM_NO_AGENT : COMM_NO_LOCAL;
    // Has to follow InitialUpsInfo, so that the host and communities are written into the fresh
    // record.
    SetRemoteParam(host, readCommunity, writeCommunity);
    UpsBuffer* shown = type == ACCESS_REMOTE ? lpRemoteUpsBuffer : lpLocalUpsBuffer;
    if (shown) {
        lpUpsBuffer = shown;
        commStatus = static_cast<int>(shown->nCommStatus);
    }
}

int GetAccessType() { return type; }

void SetRemoteParam(const char* host, const char* readCommunity, const char* writeCommunity) {
    if (!lpRemoteUpsBuffer) return;
    CopyField(lpRemoteUpsBuffer->szRemoteHost, host ? host : "");
    CopyField(lpRemoteUpsBuffer->szReadCommunity, readCommunity ? readCommunity : "");
    CopyField(lpRemoteUpsBuffer->szWriteCommunity, writeCommunity ? writeCommunity : "");
}

namespace {
// The caller's buffer must hold N bytes: at most N - 1 are copied, then the terminator, even if
// the field itself has none.
template <std::size_t N>
void CopyOut(char* out, const char (&field)[N]) {
    std::size_t size = strnlen(field, N - 1);
    std::memcpy(out, field, size);
    out[size] = '\0';
}
}  // namespace

void GetRemoteParam(char* host, char* readCommunity, char* writeCommunity) {
    if (!lpUpsBuffer) {
        host[0] = readCommunity[0] = writeCommunity[0] = '\0';
        return;
    }
    CopyOut(host, lpUpsBuffer->szRemoteHost);
    CopyOut(readCommunity, lpUpsBuffer->szReadCommunity);
    CopyOut(writeCommunity, lpUpsBuffer->szWriteCommunity);
}

// In local mode only the host and the kind are written; both community buffers keep what they
// held.
void GetAccessParam(char* host, char* readCommunity, char* writeCommunity, int* kind) {
    *kind = type;
    if (type == ACCESS_REMOTE)
        GetRemoteParam(host, readCommunity, writeCommunity);
    else
        std::strcpy(host, "Local");
}

int GetCommunicationStatus() {
    // Only segment "3" itself tells whether the agent answers.
    if (type == ACCESS_REMOTE && lpRemoteUpsBuffer && lpUpsBuffer == lpRemoteUpsBuffer)
        commStatus = (lpUpsBuffer->nCommStatus & 1u) ? COMM_NO_AGENT : COMM_OK;
    // Only bit 0 decides: a status word of 3 means no agent, while 2 means the agent answers. In
    // local mode the value set by SetAccessParam is returned unchanged.
    return commStatus;
}

void ResetAccessLayer() {
    type = ACCESS_LOCAL;
    commStatus = COMM_OK;
    receiveDone = 0;
}

// ---- Settings, tables, actions and outlets ----

void GetSettingsData() { Run(Get(MSG_GET_SETTINGS_DATA)); }
void SetSettingsData() {
    // No field is named, so the monitor gets the notice with value 0.
    Run(Op(Local::Notice, CMD_SETTINGS_CHANGED, nullptr, MSG_SET_SETTINGS_DATA));
}
void GetMessageSettingsData() { Run(Get(MSG_GET_MESSAGE_SETTINGS)); }
void SetMessageSettingsData() { Run(Saved(MSG_SET_MESSAGE_SETTINGS)); }
void GetModemSettingsData() { Run(Get(MSG_GET_MODEM_SETTINGS)); }
void SetModemSettingsData() { Run(Saved(MSG_SET_MODEM_SETTINGS)); }
void GetVoiceSettingsData() { Run(Get(MSG_GET_VOICE_SETTINGS)); }
void SetVoiceSettingsData() { Run(Saved(MSG_SET_VOICE_SETTINGS)); }
void GetEmailSettingsData() { Run(Get(MSG_GET_EMAIL_SETTINGS)); }
void SetEmailSettingsData() { Run(Saved(MSG_SET_EMAIL_SETTINGS)); }
void GetHistoryData() { Run(Get(MSG_GET_HISTORY_DATA)); }
void SetHistoryData() { Run(Saved(MSG_SET_HISTORY_DATA)); }
void GetConfigData() { Run(Get(MSG_GET_CONFIG_DATA)); }
void SetConfigInVolt() {
    Run(Op(Local::Notice, CMD_CONFIG_IN_VOLT, &UpsBuffer::upsConfigInputVoltage, MSG_SET_CONFIG_IN_VOLT));
}
void SetConfigOutVolt() {
    Run(Op(Local::Notice, CMD_CONFIG_OUT_VOLT, &UpsBuffer::upsConfigOutputVoltage, MSG_SET_CONFIG_OUT_VOLT));
}
void SetConfigInFreq() {
    Run(Op(Local::Notice, CMD_CONFIG_IN_FREQ, &UpsBuffer::upsConfigInputFreq, MSG_SET_CONFIG_IN_FREQ));
}
void SetConfigOutFreq() {
    Run(Op(Local::Notice, CMD_CONFIG_OUT_FREQ, &UpsBuffer::upsConfigOutputFreq, MSG_SET_CONFIG_OUT_FREQ));
}
void SetConfigAudible() {
    Run(Op(Local::Notice, CMD_CONFIG_AUDIBLE, &UpsBuffer::upsConfigAudibleStatus, MSG_SET_CONFIG_AUDIBLE));
}
void SetConfigLowPoint() {
    Run(Op(Local::Notice, CMD_CONFIG_LOW_POINT, &UpsBuffer::upsConfigLowVoltageTransferPoint,
           MSG_SET_CONFIG_LOW_POINT));
}
void SetConfigHighPoint() {
    Run(Op(Local::Notice, CMD_CONFIG_HIGH_POINT, &UpsBuffer::upsConfigHighVoltageTransferPoint,
           MSG_SET_CONFIG_HIGH_POINT));
}
void SetConfigBattLowTime() {
    Run(Op(Local::Notice, CMD_CONFIG_BATT_LOW_TIME, &UpsBuffer::upsConfigLowBattTime,
           MSG_SET_CONFIG_BATT_LOW_TIME));
}
void SetConfigBattReplaceDate() {
    Run(Op(Local::Notice, CMD_CONFIG_BATT_REPLACE_DATE, &UpsBuffer::upsConfigBattReplaceDate,
           MSG_SET_CONFIG_BATT_REPLACE_DATE));
}
void SetConfigSensitive() {
    Run(Op(Local::Notice, CMD_CONFIG_SENSITIVE, &UpsBuffer::vekConfigSensitive, MSG_SET_CONFIG_SENSITIVE));
}
void SetSelfSchedule() {
    Run(Op(Local::Notice, CMD_SELF_SCHEDULE, &UpsBuffer::vekConfigSelfSchedule, MSG_SET_SELF_SCHEDULE));
}
void SetSilenceAlarm() {
    Run(Op(Local::Notice, CMD_SILENCE_ALARM, &UpsBuffer::vekConfigSilenceAlarm, MSG_SET_SILENCE_ALARM));
}
void SetControlAutoStart() {
    Run(Op(Local::Notice, CMD_AUTO_START, &UpsBuffer::upsConfigAutoStart, MSG_SET_CONTROL_AUTO_START));
}
void SetBatteryWarranty() {
    // The final true makes the remote request carry the value as well; without it the request
    // would carry 0.
    Run(Op(Local::Notice, CMD_BATTERY_WARRANTY, &UpsBuffer::vekConfigBatteryWarranty,
           MSG_SET_BATTERY_WARRANTY, true));
}
void SetEnableBatteryWarrantyMsg() {
    Run(Op(Local::Notice, CMD_ENABLE_BATTERY_WARRANTY_MSG, &UpsBuffer::vekSetEnableBatteryWarrantyMsg,
           MSG_SET_ENABLE_BATTERY_WARRANTY_MSG, true));
}
int GetIdentifyData() {
    Run(Get(MSG_GET_IDENTIFY_DATA));
    // The result is fixed and says nothing about whether the request was answered.
    return 2;
}
int SetIdentifyData() {
    Run(Get(MSG_SET_IDENTIFY_DATA));
    return 2;
}
int GetPlateform() {
    Run(Get(MSG_GET_PLATFORM));
    return 0;
}
// Request 0 makes this local only: the file is written, and remote mode sends nothing.
void SetSignalSettingsData() { Run(Saved(0)); }
int GetScheduleTest() {
    Run(Get(MSG_GET_SCHEDULE_TEST));
    return 0;
}
int AddScheduleTest() {
    Run(Op(Local::Notice, CMD_ADD_SCHEDULE_TEST, nullptr, MSG_ADD_SCHEDULE_TEST));
    return 0;
}
int GetScheduleOnOff() {
    Run(Get(MSG_GET_SCHEDULE_ONOFF));
    return 0;
}
int AddScheduleOnOff() {
    Run(Op(Local::Notice, CMD_ADD_SCHEDULE_ONOFF, nullptr, MSG_ADD_SCHEDULE_ONOFF));
    return 0;
}
int GetAuthorizedManager() {
    Run(Get(MSG_GET_AUTHORIZED_MANAGER));
    return 0;
}
int AddAuthorizedManager() {
    Run(Saved(MSG_ADD_AUTHORIZED_MANAGER));
    return 0;
}
int GetTrapReceiver() {
    Run(Get(MSG_GET_TRAP_RECEIVER));
    return 0;
}
int AddTrapReceiver() {
    Run(Saved(MSG_ADD_TRAP_RECEIVER));
    return 0;
}
int GetDependentAgent() {
    Run(Get(MSG_GET_DEPENDENT_AGENT));
    return 0;
}
int AddDependentAgent() {
    Run(Saved(MSG_ADD_DEPENDENT_AGENT));
    return 0;
}
int TestNow() {
    Run(Op(Local::Notice, CMD_TEST_NOW, &UpsBuffer::upsTestId, MSG_TEST_NOW));
    return 0;
}
int ShutdownNow() {
    // In local mode this sends the kind as one notice and the delay as a second, each followed by
    // a file write.
    Run(Op(Local::Notice, CMD_SHUTDOWN_KIND, &UpsBuffer::upsShutdownType, MSG_SHUTDOWN_NOW));
    // The delay follows the kind; remote mode has one request for both.
    if (type == ACCESS_LOCAL)
        Run(Op(Local::Notice, CMD_SHUTDOWN_DELAY, &UpsBuffer::upsShutdownAfterDelay, 0));
    return 0;
}
int PauseCountdown() {
    Run(Saved(MSG_PAUSE_COUNTDOWN));
    return 0;
}
void GetOutletData() { Run(Get(MSG_GET_OUTLET_DATA)); }
void SetOutletData() { Run(Get(MSG_SET_OUTLET_DATA)); }
void SwitchOutlet(int outlet, int state) { RunOutlet(CMD_SWITCH_OUTLET, MSG_SWITCH_OUTLET, outlet, state); }
// This and the two delay orders have no remote request, so they act in local mode only.
void SetOutletDontCare(int outlet, int value) { RunOutlet(CMD_OUTLET_DONT_CARE, 0, outlet, value); }
void SetOutletOnDelay(int outlet, int delay) { RunOutlet(CMD_OUTLET_ON_DELAY, 0, outlet, delay); }
void SetOutletOffDelay(int outlet, int delay) { RunOutlet(CMD_OUTLET_OFF_DELAY, 0, outlet, delay); }

// ---- Logs ----

int GetDataLogData(char* buffer, int n) {
    if (type == ACCESS_REMOTE) return RemoteLogData(MSG_GET_DATA_LOG_DATA, buffer, n, DATA_LOG_RECORD);
    return LocalLogData(LocalLog(MANAGER_DATA_LOG), buffer, n, DATA_LOG_RECORD);
}

int GetEventLogData(char* buffer, int n) {
    if (type == ACCESS_REMOTE) return RemoteLogData(MSG_GET_EVENT_LOG_DATA, buffer, n, EVENT_LOG_RECORD);
    return LocalLogData(LocalLog(MANAGER_EVENT_LOG), buffer, n, EVENT_LOG_RECORD);
}

int GetTrapLogData(char* buffer, int n) {
    // LocalLog gives no path in remote mode, so the trap log then reads as -1 without any request.
    return LocalLogData(LocalLog(MANAGER_TRAP_LOG), buffer, n, TRAP_LOG_RECORD);
}

int GetDataLogRecords() {
    if (type == ACCESS_REMOTE) return RemoteCount(MSG_GET_DATA_LOG_RECORDS);
    return LocalLogRecords(LocalLog(MANAGER_DATA_LOG), DATA_LOG_RECORD);
}

int GetEventLogRecords() {
    if (type == ACCESS_REMOTE) return RemoteCount(MSG_GET_EVENT_LOG_RECORDS);
    return LocalLogRecords(LocalLog(MANAGER_EVENT_LOG), EVENT_LOG_RECORD);
}

int GetTrapLogRecords() { return LocalLogRecords(LocalLog(MANAGER_TRAP_LOG), TRAP_LOG_RECORD); }

namespace {
int DeleteLocal(const char* path, int n) {
    // Remote mode deletes nothing and returns 0, distinct from 1 for a deleted record and -1 for a
    // failure or an absent local record.
    if (type == ACCESS_REMOTE) return 0;
    if (!LocalLog(path)) return -1;
    return DeleteLogRecord(path, n) == 1 ? 1 : -1;
}
}  // namespace

int DeleteDataLogRecord(int n, int) { return DeleteLocal(MANAGER_DATA_LOG, n); }
int DeleteEventLogRecord(int n, int) { return DeleteLocal(MANAGER_EVENT_LOG, n); }
int DeleteTrapLogRecord(int n, int) { return DeleteLocal(MANAGER_TRAP_LOG, n); }

int PurgeLog(const char* text) {
    // Purging by request exists in remote mode only; local mode gets -1 at once.
    if (type != ACCESS_REMOTE) return -1;
    if (!shareHistory) return 0;
    // The command text goes through segment "4" and must be there before the request is sent. A
    // null text is passed on as an empty one.
    CopyField(shareHistory->szCommand, text ? text : "");
    ClearAnswer();
    return Answer(SendAccessMessage(MSG_PURGE_LOG, 0));
}
