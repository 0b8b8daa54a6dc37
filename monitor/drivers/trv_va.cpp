#include "trv_va.h"

#include <array>
#include <climits>
#include <cstring>

#include "misc.h"
#include "osdep.h"
#include "protocol.h"
#include "sr_trvva.h"
#include "trv_vb.h"
#include "upsbuffer.h"
#include "upstool.h"

namespace {

constexpr int VA_TIMEOUT_MS = 300;
constexpr int VA_SETTING_GAP_MS = 10;
constexpr int VA_SETTING_REPLY_MAX = 20;
constexpr int VA_TEXT_MAX = 63;
constexpr int TEXT_FIELD = 64;  // every text output of the command set

// One query of the protocol and what its reply must look like.
struct VaQuery {
    const char* bytes;
    int maximum;  // most bytes read
    int need;     // bytes a valid reply holds (exactly, or at least)
    bool exact;
    char first;   // first byte, 0 unchecked
    char second;  // second byte, 0 unchecked
};

constexpr VaQuery kMode{"m", 10, 5, true, '@', 'm'};
constexpr VaQuery kData{"d", 39, 35, true, 0, 0};
constexpr VaQuery kDataNominal{"d", 40, 35, true, 0, 0};
constexpr VaQuery kStatus{"s", 10, 5, true, '@', 's'};
constexpr VaQuery kShutdownType{"A", 10, 2, false, '@', 0};
constexpr VaQuery kShutdownDelay{"X", 10, 3, false, '@', 0};
constexpr VaQuery kStartupDelay{"W", 10, 5, false, '@', 0};
constexpr VaQuery kAudible{"Q", 10, 2, true, 0, '\r'};

// The "d" reply: seven groups of "@", letter, two hex digits, one byte.
constexpr int DATA_GROUPS = 7;
constexpr int DATA_GROUP_LEN = 5;
constexpr std::array<char, DATA_GROUPS> kDataLetters = {'F', 'f', 'i', 'o', 'b', 'l', 't'};
enum DataIndex { D_IN_FREQ, D_OUT_FREQ, D_IN_VOLT, D_OUT_VOLT, D_BATT_VOLT, D_LOAD, D_TEMP };

struct Reply {
    char bytes[VA_TEXT_MAX + 1];
    int length;
};

// Reading caches of the last "d" query, and the flags of the last "s".
struct VaState {
    std::array<int32_t, DATA_GROUPS> reading{};
    uint16_t flags = 0;
    int statusFailures = 0;
};
VaState g;
char scratch[100];

UpsBuffer& Buf() { return *lpUpsBuffer; }

bool Ask(const VaQuery& q, Reply& r) {
    r.length = TRV_Va_GetString(q.bytes, static_cast<int>(std::strlen(q.bytes)), r.bytes, q.maximum);
    if (q.exact ? r.length != q.need : r.length < q.need) return false;
    if (q.first && r.bytes[0] != q.first) return false;
    if (q.second && r.bytes[1] != q.second) return false;
    return true;
}

// Two hex digits, high first; -1 when either is not a hex digit.
int RawByte(const char* p) {
    const int hi = HexDigitToInt(p[0]);
    const int lo = HexDigitToInt(p[1]);
    if (hi < 0 || lo < 0) return -1;
    return hi * 16 + lo;
}

int ReadData(const VaQuery& q, std::array<int, DATA_GROUPS>& raw) {
    Reply r;
    if (!Ask(q, r)) return UPS_CMD_FAILED;
    for (int i = 0; i < DATA_GROUPS; ++i) {
        const char* grp = r.bytes + i * DATA_GROUP_LEN;
        if (grp[0] != '@' || grp[1] != kDataLetters[static_cast<std::size_t>(i)]) return UPS_CMD_FAILED;
        raw[static_cast<std::size_t>(i)] = RawByte(grp + 2);
    }
    return UPS_CMD_OK;
}

// Converts one reading; the nominal values come from the record.
int Convert(int index, int raw) {
    const UpsBuffer& b = Buf();
    switch (index) {
    case D_IN_FREQ:
    case D_OUT_FREQ: return SearchFreq(raw, b.upsConfigInputFreq);
    case D_IN_VOLT: return SearchInputVol(raw, b.upsConfigInputVoltage);
    case D_OUT_VOLT: return SearchOutputVol(raw, b.upsConfigInputVoltage);
    case D_BATT_VOLT: return SearchBatteryVol(raw, b.vekConfigBattVolt);
    case D_LOAD: return SearchOutputLoad(raw, b.upsConfigInputVoltage);
    default: return SearchTemperature(raw);
    }
}

void CopyText(void* output, const char* text) {
    auto* out = static_cast<char*>(output);
    std::size_t i = 0;
    for (; i + 1 < TEXT_FIELD && text[i]; ++i) out[i] = text[i];
    out[i] = '\0';
}

// ---- commands ----------------------------------------------------------

int GetIdentText(const char* query, void* output, bool manufacturer) {
    char reply[VA_TEXT_MAX + 1];
    TRV_Va_GetString(query, 2, reply, VA_TEXT_MAX);
    TruncateCrLf(reply);
    if (manufacturer && std::strcmp(reply, "DELMORACK") == 0)
        CopyText(output, "Pellavine");
    else
        CopyText(output, reply);
    return UPS_CMD_OK;
}

int VaManufacturer(int, void* out) { return GetIdentText("IM", out, true); }
int VaModel(int, void* out) { return GetIdentText("IO", out, false); }
int VaSoftwareVersion(int, void* out) { return GetIdentText("IS", out, false); }

int* Word(void* out) { return static_cast<int*>(out); }

int VaBatteryStatus(int, void* out) {
    uint16_t flags;
    if (TRV_Va_GetStatus(&flags) != 0) return UPS_CMD_FAILED;
    *Word(out) = (flags & TRV_VA_BATTERY_LOW) ? 3 : 2;
    return UPS_CMD_OK;
}

int VaSecondsOnBattery(int, void* out) { return TRV_Vb_GetSecondsOnBattery(Word(out)); }
int VaEstMinutes(int, void* out) { return TRV_Vb_GetEstMinRemaining(Word(out)); }
int VaEstCharge(int, void* out) { return TRV_Vb_GetEstChargeRemaining(Word(out)); }

int VaBatteryVoltage(int, void* out) {
    if (TRV_Va_GetData() != 0) return UPS_CMD_FAILED;
    *Word(out) = g.reading[D_BATT_VOLT];
    return UPS_CMD_OK;
}

int VaTemperature(int, void* out) {
    *Word(out) = g.reading[D_TEMP];
    return UPS_CMD_OK;
}

int VaOne(int, void* out) {
    *Word(out) = 1;
    return UPS_CMD_OK;
}

bool InputBad() { return (Buf().vekUpsAlarmDescr & ALARM_INPUT_BAD) != 0; }

int VaInputFrequency(int line, void* out) {
    if (line != 1) return UPS_CMD_UNSUPPORTED;
    if (TRV_Va_GetData() != 0) return UPS_CMD_FAILED;
    *Word(out) = InputBad() ? 0 : g.reading[D_IN_FREQ];
    return UPS_CMD_OK;
}

int VaInputVoltage(int line, void* out) {
    if (line != 1) return UPS_CMD_UNSUPPORTED;
    *Word(out) = InputBad() ? 0 : g.reading[D_IN_VOLT];
    return UPS_CMD_OK;
}

int VaOutputSource(int, void* out) {
    if (TRV_Va_GetData() != 0) return UPS_CMD_FAILED;
    if (g.reading[D_OUT_VOLT] < 70) {
        *Word(out) = 2;
        return UPS_CMD_OK;
    }
    uint16_t flags;
    if (TRV_Va_GetStatus(&flags) != 0) return UPS_CMD_FAILED;
    *Word(out) = (flags & TRV_VA_INPUT_BAD) ? 5 : (flags & TRV_VA_BOOST) ? 6 : 3;
    return UPS_CMD_OK;
}

int VaOutputFrequency(int, void* out) {
    *Word(out) = g.reading[D_OUT_FREQ];
    return UPS_CMD_OK;
}

int VaOutputVoltage(int line, void* out) {
    if (line != 1) return UPS_CMD_UNSUPPORTED;
    *Word(out) = g.reading[D_OUT_VOLT];
    return UPS_CMD_OK;
}

int VaOutputLoad(int line, void* out) {
    if (line != 1) return UPS_CMD_UNSUPPORTED;
    *Word(out) = g.reading[D_LOAD];
    return UPS_CMD_OK;
}

int VaAlarm(int, void* out) {
    auto* alarm = static_cast<uint32_t*>(out);
    const UpsBuffer& b = Buf();
    uint16_t flags;
    if (TRV_Va_GetStatus(&flags) != 0) {
        // Mains failed or a test running: the UPS may be busy, allow it ten tries.
        if (b.upsTestResultsSummary == 5 || (*alarm & ALARM_INPUT_BAD)) {
            if (g.statusFailures < 10) ++g.statusFailures;
            if (g.statusFailures >= 10) *alarm |= ALARM_COMM_LOST;
        } else {
            *alarm |= ALARM_COMM_LOST;
        }
        return UPS_CMD_FAILED;
    }
    g.statusFailures = 0;
    uint32_t w = 0;
    if (flags & TRV_VA_BATTERY_BAD) w |= ALARM_BATTERY_BAD;
    if (flags & TRV_VA_OVERLOAD) w |= ALARM_OUTPUT_OVERLOAD;
    if (flags & TRV_VA_BATTERY_LOW) w |= ALARM_LOW_BATTERY;
    if (flags & TRV_VA_INPUT_BAD) w |= ALARM_ON_BATTERY | ALARM_INPUT_BAD;
    if (b.upsTestResultsSummary == 5) w |= ALARM_TEST_IN_PROGRESS;
    if (b.upsOutputSource == 2) w |= ALARM_UPS_OUTPUT_OFF;
    if (b.upsShutdownAfterDelay != -1) w |= ALARM_SHUTDOWN_PENDING;
    if (static_cast<uint32_t>(b.upsShutdownAfterDelay) <= 5) w |= ALARM_SHUTDOWN_IMMINENT;
    *alarm = w;
    return UPS_CMD_OK;
}

int VaSetTestStart(int value, void*) {
    if (value != 3) return UPS_CMD_BAD_VALUE;
    TRV_Va_SendOutCommand("h", 1);
    UpsBuffer& b = Buf();
    b.upsTestResultsSummary = 5;
    b.upsTestStartTime = static_cast<int32_t>(RunningTimer() / 10);
    b.vekUpsAlarmDescr |= ALARM_TEST_IN_PROGRESS;
    return UPS_CMD_OK;
}

int VaTestSummary(int, void* out) {
    uint16_t flags;
    if (TRV_Va_GetStatus(&flags) != 0) return UPS_CMD_FAILED;
    return TRV_GetTestSummaryFromFlag((flags & TRV_VA_SELF_TEST) != 0, Word(out));
}

int VaTestDetail(int, void* out) { return TRV_GetTestResultsDetail(static_cast<char*>(out)); }
int VaTestStartTime(int, void* out) { return TRV_Vb_GetTestStartTime(Word(out)); }

int VaTestElapsed(int, void* out) { return TRV_GetTestElapsedHundredths(Word(out)); }

int VaShutdownType(int, void* out) {
    Reply r;
    if (!Ask(kShutdownType, r)) return UPS_CMD_FAILED;
    *Word(out) = static_cast<signed char>(r.bytes[1]) + 1;
    return UPS_CMD_OK;
}

int VaSetShutdownType(int type, void*) {
    if (type > 3) return UPS_CMD_BAD_VALUE;
    const char cmd[2] = {'a', static_cast<char>(static_cast<unsigned>(type) - 1u)};
    TRV_Va_SendOutCommand(cmd, 2);
    return UPS_CMD_OK;
}

int VaShutdownDelay(int, void* out) {
    Reply r;
    if (!Ask(kShutdownDelay, r)) return UPS_CMD_FAILED;
    const auto lo = static_cast<unsigned char>(r.bytes[1]);
    const auto hi = static_cast<unsigned char>(r.bytes[2]);
    *Word(out) = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    return UPS_CMD_OK;
}

int VaSetShutdownDelay(int delay, void*) {
    // The UPS holds the delay in a signed 16-bit word; -1 cancels.
    if (delay < -1 || delay > INT16_MAX) return UPS_CMD_BAD_VALUE;
    const auto v = static_cast<uint16_t>(delay);
    const char cmd[4] = {'x', static_cast<char>(v & 0xFF), static_cast<char>(v >> 8), '\r'};
    TRV_Va_SendOutCommand(cmd, 4);
    return UPS_CMD_OK;
}

int VaStartupDelay(int, void* out) {
    Reply r;
    if (!Ask(kStartupDelay, r)) return UPS_CMD_FAILED;
    uint32_t v = 0;
    for (int i = 4; i >= 1; --i) v = (v << 8) | static_cast<unsigned char>(r.bytes[i]);
    *Word(out) = static_cast<int32_t>(v);
    return UPS_CMD_OK;
}

int VaSetStartupDelay(int delay, void*) {
    const auto v = static_cast<uint32_t>(delay);
    const char cmd[6] = {'w',
                         static_cast<char>(v & 0xFF),
                         static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF),
                         static_cast<char>((v >> 24) & 0xFF),
                         '\r'};
    TRV_Va_SendOutCommand(cmd, 6);
    return UPS_CMD_OK;
}

int VaRebootDuration(int, void* out) { return TRV_Vb_GetRebootWithDuration(Word(out)); }

int VaSetRebootDuration(int duration, void*) {
    VaSetShutdownType(1, nullptr);
    VaSetStartupDelay(duration, nullptr);
    VaSetShutdownDelay(0, nullptr);
    return UPS_CMD_OK;
}

int VaConfigVoltage(int, void* out) {
    // An unknown mode byte is stored as -1; an invalid reply stores nothing.
    int volt = 0;
    const int result = TRV_Va_GetMode(&volt);
    if (result == UPS_CMD_OK || volt == -1) *Word(out) = volt;
    return result;
}

int VaNominalFreq(int index, void* out) {
    std::array<int, DATA_GROUPS> raw{};
    if (ReadData(kDataNominal, raw) != UPS_CMD_OK) return UPS_CMD_FAILED;
    const int r = raw[static_cast<std::size_t>(index)];
    if (r < 0) return UPS_CMD_FAILED;
    *Word(out) = SearchConfigFreq(r);
    return UPS_CMD_OK;
}

int VaConfigInputFreq(int, void* out) { return VaNominalFreq(D_IN_FREQ, out); }
int VaConfigOutputFreq(int, void* out) { return VaNominalFreq(D_OUT_FREQ, out); }

// The rating is the number the model text starts with ("1000 ..." gives 1000 VA).
int VaOutputVA(int, void* out) {
    const char* model = Buf().upsIdentModel;
    const std::size_t n = strnlen(model, sizeof Buf().upsIdentModel);
    std::size_t i = 0;
    while (i < n && (model[i] == ' ' || model[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (model[i] == '+' || model[i] == '-')) negative = model[i++] == '-';
    long long v = 0;
    for (; i < n && model[i] >= '0' && model[i] <= '9'; ++i)
        if (v <= INT_MAX) v = v * 10 + (model[i] - '0');
    if (v > INT_MAX) v = INT_MAX;
    *Word(out) = static_cast<int>(negative ? -v : v);
    return UPS_CMD_OK;
}

int VaOutputPower(int, void* out) {
    *Word(out) = static_cast<int>(static_cast<long long>(Buf().upsConfigOutputVA) * 2 / 3);
    return UPS_CMD_OK;
}

int VaAudible(int, void* out) {
    Reply r;
    if (!Ask(kAudible, r)) return UPS_CMD_FAILED;
    *Word(out) = static_cast<unsigned char>(r.bytes[0]);
    return UPS_CMD_OK;
}

int VaSetAudible(int value, void*) {
    if (static_cast<unsigned>(value) > 4) return UPS_CMD_BAD_VALUE;
    const char cmd[2] = {'q', static_cast<char>(value)};
    TRV_Va_SendOutCommand(cmd, 2);
    return UPS_CMD_OK;
}

int VaBattVolt(int, void* out) {
    *Word(out) = SearchConfigBatteryVoltage(Buf().upsConfigOutputVA);
    return UPS_CMD_OK;
}


// Every command this protocol serves; any other number is unsupported.
constexpr DriverCommand kCommands[] = {
    {GetIdentManufacturer, VaManufacturer},
    {GetIdentModel, VaModel},
    {GetIdentUPSSoftwareVersion, VaSoftwareVersion},
    {GetBatteryStatus, VaBatteryStatus},
    {GetSecondsOnBattery, VaSecondsOnBattery},
    {GetEstMinutesRemaining, VaEstMinutes},
    {GetEstChargeRemaining, VaEstCharge},
    {GetBatteryVoltage, VaBatteryVoltage},
    {GetBatteryTemperature, VaTemperature},
    {GetInputNumLines, VaOne},
    {GetInputFrequency, VaInputFrequency},
    {GetInputVoltage, VaInputVoltage},
    {GetOutputSource, VaOutputSource},
    {GetOutputFrequency, VaOutputFrequency},
    {GetOutputNumLines, VaOne},
    {GetOutputVoltage, VaOutputVoltage},
    {GetOutputPercentLoad, VaOutputLoad},
    {GetAlarmDescr, VaAlarm},
    {SetTestStart, VaSetTestStart},
    {GetTestResultsSummary, VaTestSummary},
    {GetTestResultsDetail, VaTestDetail},
    {GetTestStartTime, VaTestStartTime},
    {GetTestElapsedTime, VaTestElapsed},
    {GetShutdownType, VaShutdownType},
    {SetShutdownType, VaSetShutdownType},
    {GetShutdownAfterDelay, VaShutdownDelay},
    {SetShutdownAfterDelay, VaSetShutdownDelay},
    {GetStartupAfterDelay, VaStartupDelay},
    {SetStartupAfterDelay, VaSetStartupDelay},
    {GetRebootWithDuration, VaRebootDuration},
    {SetRebootWithDuration, VaSetRebootDuration},
    {GetConfigAutoStart, VaOne},
    {GetConfigInputVoltage, VaConfigVoltage},
    {GetConfigInputFreq, VaConfigInputFreq},
    {GetConfigOutputVoltage, VaConfigVoltage},
    {GetConfigOutputFreq, VaConfigOutputFreq},
    {GetConfigOutputVA, VaOutputVA},
    {GetConfigOutputPower, VaOutputPower},
    {GetConfigAudibleStatus, VaAudible},
    {SetConfigAudibleStatus, VaSetAudible},
    {GetConfigBattVolt, VaBattVolt},
};

}  // namespace

int TRV_Va_ExecuteUpsCommand(int, int command, int argument, void* output) {
    return DispatchDriverCommand(kCommands, command, argument, output);
}

void TRV_Va_Reset() { g = VaState{}; }

int TRV_Va_GetString(const char* bytes, int length, char* reply, int maximum) {
    int n = 0;
    reply[0] = '\0';
    if (upsCommunication(bytes, length, 0, reply, &n, -1, maximum, VA_TIMEOUT_MS) != 0) n = 0;
    if (n < 0 || n > maximum) n = 0;
    reply[n] = '\0';
    return n;
}

void TRV_Va_SendOutCommand(const char* bytes, int length) {
    int n = 0;
    upsCommunication(bytes, length, VA_SETTING_GAP_MS, scratch, &n, -1, VA_SETTING_REPLY_MAX, VA_TIMEOUT_MS);
}

int TRV_Va_GetMode(int* nominalVolt) {
    Reply r;
    if (!Ask(kMode, r)) return UPS_CMD_FAILED;
    *nominalVolt = SearchConfigVoltage(RawByte(r.bytes + 2));
    return *nominalVolt == -1 ? UPS_CMD_FAILED : UPS_CMD_OK;
}

int TRV_Va_GetDataIndex(int raw[7]) {
    std::array<int, DATA_GROUPS> r{};
    if (ReadData(kData, r) != UPS_CMD_OK) return UPS_CMD_FAILED;
    for (int i = 0; i < DATA_GROUPS; ++i) raw[i] = r[static_cast<std::size_t>(i)];
    return UPS_CMD_OK;
}

int TRV_Va_GetData() {
    std::array<int, DATA_GROUPS> raw{};
    if (ReadData(kData, raw) != UPS_CMD_OK) return UPS_CMD_FAILED;
    // In order; the first reading that finds no value ends the query.
    for (int i = 0; i < DATA_GROUPS; ++i) {
        const int v = Convert(i, raw[static_cast<std::size_t>(i)]);
        g.reading[static_cast<std::size_t>(i)] = v;
        if (v == -1) return UPS_CMD_FAILED;
    }
    return UPS_CMD_OK;
}

int TRV_Va_GetStatus(uint16_t* flags) {
    Reply r;
    if (!Ask(kStatus, r)) return UPS_CMD_FAILED;
    g.flags = static_cast<unsigned char>(r.bytes[2]);
    *flags = g.flags;
    return UPS_CMD_OK;
}
