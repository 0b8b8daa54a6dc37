#include "omron_v1.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "osdep.h"
#include "protocol.h"
#include "trv_vb.h"
#include "upsbuffer.h"
#include "upstool.h"

namespace {

constexpr int OMRON_TIMEOUT_MS = 300;
constexpr int ORDER_GAP_MS = 10;
constexpr int ORDER_REPLY_MAX = 20;
constexpr int STATUS_MAX = 50;
constexpr int BRACKET_MAX = 63;
constexpr int TEXT_FIELD = 64;

// The order text has two digits of minutes and five of restore minutes.
constexpr int MAX_SHUTDOWN_DELAY = 99 * 60 + 59;
constexpr int MAX_STARTUP_DELAY = 99999 * 60 + 59;

// Columns of the status line.
struct Column {
    int position;
    bool tenths;  // value x 10, else whole units
};
constexpr Column kInputVoltage{1, false};
constexpr Column kOutputVoltage{13, false};
constexpr Column kOutputLoad{19, false};
constexpr Column kInputFrequency{23, true};
constexpr Column kTemperature{33, false};
constexpr int FLAGS_POSITION = 38;
constexpr int FLAG_COUNT = 7;
constexpr int STATUS_LENGTH = FLAGS_POSITION + FLAG_COUNT;  // shortest reply holding every column

// Bracketed queries: the value at position 1, ended by its separator.
struct Bracketed {
    const char* text;
    char separator;
    bool tenths;
};
constexpr Bracketed kModelQuery{"(SiCC)\r", ' ', false};
constexpr Bracketed kBatteryVoltage{"(BvB8)\r", 'V', true};
constexpr Bracketed kNominalVoltage{"(Lv ?21)\r", 'V', false};
constexpr Bracketed kNominalFreq{"(Lf ?11)\r", 'H', true};
constexpr Bracketed kNominalBattery{"(Bv ?17)\r", 'V', true};

struct OmronState {
    int nInputVoltage = 0;
    int nOutputVoltage = 0;
    int nOutputLoad = 0;
    int nInputFrequency = 0;
    int nTemperature = 0;
    int nUpsStatus = 0;
    char szModel[TEXT_FIELD] = {};
    int nConfigFrequency = 0;
    int nStartupAfterDelay = 0;
    uint32_t nStartupAfterDelayTime = 0;
    int nShutdownDelay = -1;
    uint32_t nShutdownStartTime = 0;
    int statusFailures = 0;
};
OmronState g;
char scratch[100];

UpsBuffer& Buf() { return *lpUpsBuffer; }
int* Word(void* out) { return static_cast<int*>(out); }

// A decimal number that may carry a fraction, read from text[pos] up to end:
// leading spaces skipped, stopped at the first character that cannot continue
// it. Whole units or tenths, the fraction cut off toward zero.
int ReadNumber(const char* text, int end, int pos, bool tenths) {
    while (pos < end && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < end && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    long long whole = 0;
    for (; pos < end && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        if (whole < 100000000) whole = whole * 10 + (text[pos] - '0');
    int tenth = 0;
    if (pos < end && text[pos] == '.' && pos + 1 < end && text[pos + 1] >= '0' && text[pos + 1] <= '9')
        tenth = text[pos + 1] - '0';
    long long v = tenths ? whole * 10 + tenth : whole;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(negative ? -v : v);
}

int ReadColumn(const char* reply, int length, const Column& c) {
    return ReadNumber(reply, length, c.position, c.tenths);
}

void CopyText(char* out, const char* text, std::size_t count) {
    std::size_t i = 0;
    for (; i < count && i + 1 < TEXT_FIELD && text[i]; ++i) out[i] = text[i];
    out[i] = '\0';
}

// A bracketed reply; the separator's position, or -1 when the reply is not valid.
int AskBracketed(const Bracketed& q, char (&reply)[BRACKET_MAX + 1], int& length) {
    length = OMRON_V1_GetString(q.text, reply, -1, BRACKET_MAX);
    if (length < 1 || reply[0] != '[') return -1;
    for (int i = 1; i < length; ++i)
        if (reply[i] == q.separator) return i;
    return -1;
}

// A bracketed number into its field; the field stays when the reply does not fit.
int GetBracketedNumber(const Bracketed& q, void* out) {
    char reply[BRACKET_MAX + 1];
    int length = 0;
    const int sep = AskBracketed(q, reply, length);
    if (sep > 0) *Word(out) = ReadNumber(reply, sep, 1, q.tenths);
    return UPS_CMD_OK;
}

// ---- commands ----------------------------------------------------------

int OmManufacturer(int, void* out) {
    CopyText(static_cast<char*>(out), "OMRON", TEXT_FIELD);
    return UPS_CMD_OK;
}

int OmModel(int, void* out) {
    char reply[BRACKET_MAX + 1];
    int length = 0;
    const int sep = AskBracketed(kModelQuery, reply, length);
    auto* field = static_cast<char*>(out);
    if (sep > 0) CopyText(field, reply + 1, static_cast<std::size_t>(sep - 1));
    CopyText(g.szModel, field, TEXT_FIELD);
    return UPS_CMD_OK;
}

int OmVersion(int, void* out) {
    char reply[BRACKET_MAX + 1];
    int length = 0;
    const int sep = AskBracketed(kModelQuery, reply, length);
    if (sep > 0) {
        const int avail = length - (sep + 1);
        CopyText(static_cast<char*>(out), reply + sep + 1, static_cast<std::size_t>(avail < 2 ? avail : 2));
    }
    return UPS_CMD_OK;
}

int OmBatteryStatus(int, void* out) {
    *Word(out) = (g.nUpsStatus & OMRON_BATTERY_LOW) ? 3 : 2;
    return UPS_CMD_OK;
}

int OmSecondsOnBattery(int, void* out) { return TRV_Vb_GetSecondsOnBattery(Word(out)); }
int OmEstMinutes(int, void* out) { return TRV_Vb_GetEstMinRemaining(Word(out)); }
int OmEstCharge(int, void* out) { return TRV_Vb_GetEstChargeRemaining(Word(out)); }
int OmBatteryVoltage(int, void* out) { return GetBracketedNumber(kBatteryVoltage, out); }

int OmTemperature(int, void* out) {
    *Word(out) = g.nTemperature;
    return UPS_CMD_OK;
}

int OmOne(int, void* out) {
    *Word(out) = 1;
    return UPS_CMD_OK;
}

int OmInputFrequency(int line, void* out) {
    if (line != 1) return UPS_CMD_UNSUPPORTED;
    if (OMRON_V1_GetData() != UPS_CMD_OK) return UPS_CMD_FAILED;
    *Word(out) = g.nInputFrequency;
    return UPS_CMD_OK;
}

int CachedLine(int line, void* out, int value) {
    if (line != 1) return UPS_CMD_UNSUPPORTED;
    *Word(out) = value;
    return UPS_CMD_OK;
}

int OmInputVoltage(int line, void* out) { return CachedLine(line, out, g.nInputVoltage); }
int OmOutputVoltage(int line, void* out) { return CachedLine(line, out, g.nOutputVoltage); }
int OmOutputLoad(int line, void* out) { return CachedLine(line, out, g.nOutputLoad); }

int OmOutputSource(int, void* out) {
    *Word(out) = (g.nUpsStatus & OMRON_UTILITY_FAIL) ? 5 : 3;
    return UPS_CMD_OK;
}

int OmOutputFrequency(int, void* out) {
    if (g.nConfigFrequency == 0) g.nConfigFrequency = g.nInputFrequency < 551 ? 500 : 600;
    *Word(out) = g.nConfigFrequency;
    return UPS_CMD_OK;
}

int OmAlarm(int, void* out) {
    auto* alarm = static_cast<uint32_t*>(out);
    const UpsBuffer& b = Buf();
    if (OMRON_V1_GetData() != UPS_CMD_OK) {
        // Mains failed or a test running: the UPS may be busy, allow it seven tries.
        if (b.upsTestResultsSummary == 5 || (*alarm & ALARM_INPUT_BAD)) {
            if (g.statusFailures < 7) ++g.statusFailures;
            if (g.statusFailures >= 7) *alarm |= ALARM_COMM_LOST;
        } else {
            *alarm |= ALARM_COMM_LOST;
        }
        return UPS_CMD_FAILED;
    }
    g.statusFailures = 0;
    uint32_t w = 0;
    if (g.nUpsStatus & OMRON_BATTERY_LOW) w |= ALARM_LOW_BATTERY;
    if (g.nUpsStatus & OMRON_UTILITY_FAIL) w |= ALARM_ON_BATTERY | ALARM_INPUT_BAD;
    if (b.upsTestResultsSummary == 5) w |= ALARM_TEST_IN_PROGRESS;
    if (g.nOutputVoltage <= 49) w |= ALARM_UPS_OUTPUT_OFF;
    if (b.upsShutdownAfterDelay != -1) w |= ALARM_SHUTDOWN_PENDING;
    if (static_cast<uint32_t>(b.upsShutdownAfterDelay) <= 5) w |= ALARM_SHUTDOWN_IMMINENT;
    if (g.nOutputLoad >= 110) w |= ALARM_OUTPUT_OVERLOAD;
    *alarm = w;
    return UPS_CMD_OK;
}

int OmSetTestStart(int value, void*) {
    if (value != 3) return UPS_CMD_BAD_VALUE;
    OMRON_V1_SendOutCommand("T\r", 2);
    UpsBuffer& b = Buf();
    b.upsTestResultsSummary = 5;
    b.upsTestStartTime = static_cast<int32_t>(RunningTimer() / 10);
    b.vekUpsAlarmDescr |= ALARM_TEST_IN_PROGRESS;
    return UPS_CMD_OK;
}

int OmTestSummary(int, void* out) {
    if (OMRON_V1_GetData() != UPS_CMD_OK) return UPS_CMD_FAILED;
    return TRV_GetTestSummaryFromFlag((g.nUpsStatus & OMRON_TEST_RUNNING) != 0, Word(out));
}

int OmTestDetail(int, void* out) { return TRV_GetTestResultsDetail(static_cast<char*>(out)); }
int OmTestStartTime(int, void* out) { return TRV_Vb_GetTestStartTime(Word(out)); }

int OmTestElapsed(int, void* out) { return TRV_GetTestElapsedHundredths(Word(out)); }

int OmShutdownType(int, void* out) {
    *Word(out) = (g.nUpsStatus & OMRON_UTILITY_FAIL) ? 2 : 1;
    return UPS_CMD_OK;
}

int OmSetShutdownType(int type, void*) {
    if (type != 1 || (g.nUpsStatus & OMRON_UTILITY_FAIL)) return UPS_CMD_BAD_VALUE;
    return UPS_CMD_OK;
}

int ElapsedSeconds(uint32_t since) { return static_cast<int>((RunningTimer() - since) / 1000); }

int OmShutdownDelay(int, void* out) {
    if (g.nShutdownDelay == -1) return UPS_CMD_OK;
    const int remaining = g.nShutdownDelay - ElapsedSeconds(g.nShutdownStartTime);
    if (remaining < 0) {
        *Word(out) = -1;
        g.nShutdownDelay = -1;
        Buf().vekUpsAlarmDescr |= ALARM_UPS_SYSTEM_OFF;
    } else {
        *Word(out) = remaining;
    }
    return UPS_CMD_OK;
}

int OmSetShutdownDelay(int delay, void*) {
    if (delay < -1 || delay > MAX_SHUTDOWN_DELAY) return UPS_CMD_BAD_VALUE;
    int restore = g.nStartupAfterDelay - ElapsedSeconds(g.nStartupAfterDelayTime);
    if (restore < 0) restore = 0;  // already due: switch on again at once
    const bool withRestore = g.nStartupAfterDelay > 0;
    g.nShutdownDelay = delay;
    g.nShutdownStartTime = RunningTimer();

    char text[32];
    int n;
    if (delay == -1) {
        n = std::snprintf(text, sizeof text, "C");
        // No countdown of the old delay may run on in the record.
        Buf().upsShutdownAfterDelay = -1;
    } else if (delay < 60) {
        n = withRestore ? std::snprintf(text, sizeof text, "%s.%1d%s%05d%c", "S", delay / 6, "R", restore / 60, '\r')
                        : std::snprintf(text, sizeof text, "%s.%1d%c", "S", delay / 6, '\r');
    } else {
        n = withRestore ? std::snprintf(text, sizeof text, "%s%02d%s%05d%c", "S", delay / 60, "R", restore / 60, '\r')
                        : std::snprintf(text, sizeof text, "%s%02d%c", "S", delay / 60, '\r');
    }
    // The restart delay is used up by this order.
    g.nStartupAfterDelay = 0;
    g.nStartupAfterDelayTime = 0;
    OMRON_V1_SendOutCommand(text, n);
    return UPS_CMD_OK;
}

int OmStartupDelay(int, void* out) {
    if (g.nStartupAfterDelay == -1) return UPS_CMD_OK;
    const int remaining = g.nStartupAfterDelay - ElapsedSeconds(g.nStartupAfterDelayTime);
    if (remaining < 0) {
        *Word(out) = -1;
        g.nStartupAfterDelay = -1;
    } else {
        *Word(out) = remaining;
    }
    return UPS_CMD_OK;
}

int OmSetStartupDelay(int delay, void*) {
    if (delay < -1 || delay > MAX_STARTUP_DELAY) return UPS_CMD_BAD_VALUE;
    g.nStartupAfterDelay = delay;
    g.nStartupAfterDelayTime = RunningTimer();
    return UPS_CMD_OK;
}

int OmRebootDuration(int, void* out) { return TRV_Vb_GetRebootWithDuration(Word(out)); }

int OmSetRebootDuration(int duration, void*) {
    // A restore that does not fit refuses the whole reboot: a switch-off
    // without its restore part would leave the UPS off.
    if (OmSetStartupDelay(duration, nullptr) != UPS_CMD_OK) return UPS_CMD_BAD_VALUE;
    OmSetShutdownDelay(0, nullptr);
    return UPS_CMD_OK;
}

int OmNominalVoltage(int, void* out) { return GetBracketedNumber(kNominalVoltage, out); }
int OmNominalFreq(int, void* out) { return GetBracketedNumber(kNominalFreq, out); }
int OmNominalBattery(int, void* out) { return GetBracketedNumber(kNominalBattery, out); }

int OmOutputVA(int, void* out) {
    *Word(out) = std::strcmp(g.szModel, "BU1007") == 0 ? 1000 : std::strcmp(g.szModel, "BU707") == 0 ? 700 : 0;
    return UPS_CMD_OK;
}

int OmOutputPower(int, void* out) {
    *Word(out) = std::strcmp(g.szModel, "BU1007") == 0 ? 700 : std::strcmp(g.szModel, "BU707") == 0 ? 490 : 0;
    return UPS_CMD_OK;
}

int OmAudible(int, void* out) {
    *Word(out) = 2;
    return UPS_CMD_OK;
}

int OmSetAudible(int, void*) { return UPS_CMD_OK; }


// Every command this protocol serves; any other number is unsupported.
constexpr DriverCommand kCommands[] = {
    {GetIdentManufacturer, OmManufacturer},
    {GetIdentModel, OmModel},
    {GetIdentUPSSoftwareVersion, OmVersion},
    {GetBatteryStatus, OmBatteryStatus},
    {GetSecondsOnBattery, OmSecondsOnBattery},
    {GetEstMinutesRemaining, OmEstMinutes},
    {GetEstChargeRemaining, OmEstCharge},
    {GetBatteryVoltage, OmBatteryVoltage},
    {GetBatteryTemperature, OmTemperature},
    {GetInputNumLines, OmOne},
    {GetInputFrequency, OmInputFrequency},
    {GetInputVoltage, OmInputVoltage},
    {GetOutputSource, OmOutputSource},
    {GetOutputFrequency, OmOutputFrequency},
    {GetOutputNumLines, OmOne},
    {GetOutputVoltage, OmOutputVoltage},
    {GetOutputPercentLoad, OmOutputLoad},
    {GetAlarmDescr, OmAlarm},
    {SetTestStart, OmSetTestStart},
    {GetTestResultsSummary, OmTestSummary},
    {GetTestResultsDetail, OmTestDetail},
    {GetTestStartTime, OmTestStartTime},
    {GetTestElapsedTime, OmTestElapsed},
    {GetShutdownType, OmShutdownType},
    {SetShutdownType, OmSetShutdownType},
    {GetShutdownAfterDelay, OmShutdownDelay},
    {SetShutdownAfterDelay, OmSetShutdownDelay},
    {GetStartupAfterDelay, OmStartupDelay},
    {SetStartupAfterDelay, OmSetStartupDelay},
    {GetRebootWithDuration, OmRebootDuration},
    {SetRebootWithDuration, OmSetRebootDuration},
    {GetConfigAutoStart, OmOne},
    {GetConfigInputVoltage, OmNominalVoltage},
    {GetConfigInputFreq, OmNominalFreq},
    {GetConfigOutputVoltage, OmNominalVoltage},
    {GetConfigOutputFreq, OmNominalFreq},
    {GetConfigOutputVA, OmOutputVA},
    {GetConfigOutputPower, OmOutputPower},
    {GetConfigAudibleStatus, OmAudible},
    {SetConfigAudibleStatus, OmSetAudible},
    {GetConfigBattVolt, OmNominalBattery},
};

}  // namespace

int OMRON_V1_ExecuteUpsCommand(int, int command, int argument, void* output) {
    return DispatchDriverCommand(kCommands, command, argument, output);
}

void OMRON_V1_Reset() { g = OmronState{}; }

int OMRON_V1_GetString(const char* text, char* reply, int terminator, int maximum) {
    int n = 0;
    reply[0] = '\0';
    if (upsCommunication(text, static_cast<int>(std::strlen(text)), 0, reply, &n, terminator, maximum,
                         OMRON_TIMEOUT_MS) != 0)
        n = 0;
    if (n < 0 || n > maximum) n = 0;
    reply[n] = '\0';
    return n;
}

void OMRON_V1_SendOutCommand(const char* text, int length) {
    int n = 0;
    upsCommunication(text, length, ORDER_GAP_MS, scratch, &n, -1, ORDER_REPLY_MAX, OMRON_TIMEOUT_MS);
}

int OMRON_V1_GetData() {
    char reply[STATUS_MAX + 1];
    int length = OMRON_V1_GetString("Q1\r", reply, '\r', STATUS_MAX);
    if (length > 0 && reply[length - 1] == '\r') --length;
    // Every column must lie inside the line.
    if (length < STATUS_LENGTH || reply[0] != '(') return UPS_CMD_FAILED;
    g.nInputVoltage = ReadColumn(reply, length, kInputVoltage);
    g.nOutputVoltage = ReadColumn(reply, length, kOutputVoltage);
    g.nOutputLoad = ReadColumn(reply, length, kOutputLoad);
    g.nInputFrequency = ReadColumn(reply, length, kInputFrequency);
    g.nTemperature = ReadColumn(reply, length, kTemperature);
    int flags = 0;
    for (int i = 0; i < FLAG_COUNT; ++i)
        if (reply[FLAGS_POSITION + i] == '1') flags |= 0x80 >> i;
    g.nUpsStatus = flags;
    return UPS_CMD_OK;
}
