#include "omron_v1.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "drvrules.h"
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

// The order text has two digits of minutes and five of restore minutes.
constexpr int MAX_SHUTDOWN_DELAY = 99 * 60 + 59;
constexpr int MAX_STARTUP_DELAY = 99999 * 60 + 59;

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
    // The restart delay the next switch-off order carries, and the
    // switch-off countdown.
    Countdown nStartupAfterDelay{0};
    Countdown nShutdownDelay;
    CommLostCounter statusFailures;
};
OmronState g;
char scratch[100];

// Columns of the status line and the caches they fill.
struct Column {
    int position;
    bool tenths;  // value x 10, else whole units
    int OmronState::*cache;
};
constexpr Column kColumns[] = {
    {1, false, &OmronState::nInputVoltage},
    {13, false, &OmronState::nOutputVoltage},
    {19, false, &OmronState::nOutputLoad},
    {23, true, &OmronState::nInputFrequency},
    {33, false, &OmronState::nTemperature},
};

// The first failure sets bit 19; with the mains failed or a test running the
// UPS may be busy, so the 7th in a row does.
constexpr CommLostRule kCommLost{ALARM_INPUT_BAD, 7, 1, false};

constexpr FlagAlarm kStatusAlarms[] = {
    {OMRON_BATTERY_LOW, ALARM_LOW_BATTERY},
    {OMRON_UTILITY_FAIL, ALARM_ON_BATTERY | ALARM_INPUT_BAD},
};

// Ratings by the model text.
struct Rating {
    const char* model;
    int va;
    int watts;
};
constexpr Rating kRatings[] = {{"BU1007", 1000, 700}, {"BU707", 700, 490}};

UpsBuffer& Buf() { return *lpUpsBuffer; }
int32_t* Field(void* out) { return static_cast<int32_t*>(out); }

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

// A bracketed reply; the separator's position, or -1 when the reply is not valid.
int AskBracketed(const Bracketed& q, char (&reply)[BRACKET_MAX + 1], int& length) {
    length = OMRON_V1_GetString(q.text, reply, -1, BRACKET_MAX);
    if (length < 1 || reply[0] != '[') return -1;
    for (int i = 1; i < length; ++i)
        if (reply[i] == q.separator) return i;
    return -1;
}

// ---- the command table ----------------------------------------------------------

struct Row;
using Handler = int (*)(const Row& row, int argument, void* output);

struct Row {
    int number;
    Handler handler;
    const Bracketed* query;  // bracketed query sent
    const char* text;        // a fixed text, or an order sent
    int OmronState::*cache;  // reading of the last status line
    int flag;                // status flag that picks the value
    int ifSet, ifClear;      // values by the flag; ifSet is also a fixed value
    unsigned flags;
};

int GetBracketedNumber(const Row& row, int, void* output) {
    char reply[BRACKET_MAX + 1];
    int length = 0;
    const int sep = AskBracketed(*row.query, reply, length);
    // The field stays when the reply does not fit.
    if (sep > 0) *Field(output) = ReadNumber(reply, sep, 1, row.query->tenths);
    return UPS_CMD_OK;
}

int GetModel(const Row& row, int, void* output) {
    char reply[BRACKET_MAX + 1];
    int length = 0;
    const int sep = AskBracketed(*row.query, reply, length);
    if (sep > 0) CopyTextField(output, reply + 1, static_cast<std::size_t>(sep - 1));
    CopyTextField(g.szModel, static_cast<const char*>(output));
    return UPS_CMD_OK;
}

// The two characters after the model's space.
int GetVersion(const Row& row, int, void* output) {
    char reply[BRACKET_MAX + 1];
    int length = 0;
    const int sep = AskBracketed(*row.query, reply, length);
    if (sep > 0) {
        const int avail = length - (sep + 1);
        CopyTextField(output, reply + sep + 1, static_cast<std::size_t>(avail < 2 ? avail : 2));
    }
    return UPS_CMD_OK;
}

int GetFixedText(const Row& row, int, void* output) {
    CopyTextField(output, row.text);
    return UPS_CMD_OK;
}

int GetFixed(const Row& row, int, void* output) {
    *Field(output) = row.ifSet;
    return UPS_CMD_OK;
}

int GetFlag(const Row& row, int, void* output) {
    *Field(output) = (g.nUpsStatus & row.flag) ? row.ifSet : row.ifClear;
    return UPS_CMD_OK;
}

int GetCached(const Row& row, int, void* output) {
    *Field(output) = g.*row.cache;
    return UPS_CMD_OK;
}

// A status query first, then the reading.
int GetFresh(const Row& row, int argument, void* output) {
    if (OMRON_V1_GetData() != UPS_CMD_OK) return UPS_CMD_FAILED;
    return GetCached(row, argument, output);
}

// Fixed at the first ask from the input frequency then cached.
int GetNominalOutputFreq(const Row&, int, void* output) {
    if (g.nConfigFrequency == 0) g.nConfigFrequency = g.nInputFrequency < 551 ? 500 : 600;
    *Field(output) = g.nConfigFrequency;
    return UPS_CMD_OK;
}

int GetTestSummary(const Row&, int, void* output) {
    if (OMRON_V1_GetData() != UPS_CMD_OK) return UPS_CMD_FAILED;
    return TRV_GetTestSummaryFromFlag((g.nUpsStatus & OMRON_TEST_RUNNING) != 0, Field(output));
}

int GetRating(const Row& row, int, void* output) {
    int value = 0;
    for (const Rating& r : kRatings)
        if (std::strcmp(g.szModel, r.model) == 0) value = row.ifSet ? r.watts : r.va;
    *Field(output) = value;
    return UPS_CMD_OK;
}

int GetAlarm(const Row&, int, void* output) {
    auto* alarm = static_cast<uint32_t*>(output);
    if (OMRON_V1_GetData() != UPS_CMD_OK) {
        g.statusFailures.Failed(kCommLost, alarm);
        return UPS_CMD_FAILED;
    }
    g.statusFailures.Good();
    uint32_t word = AlarmFromFlags(static_cast<unsigned>(g.nUpsStatus), kStatusAlarms) | AlarmBitsFromRecord(true);
    if (g.nOutputVoltage <= 49) word |= ALARM_UPS_OUTPUT_OFF;
    if (g.nOutputLoad >= 110) word |= ALARM_OUTPUT_OVERLOAD;
    *alarm = word;
    return UPS_CMD_OK;
}

int GetShutdownDelay(const Row&, int, void* output) {
    return g.nShutdownDelay.Read(Field(output), ALARM_UPS_SYSTEM_OFF);
}
int GetStartupDelay(const Row&, int, void* output) { return g.nStartupAfterDelay.Read(Field(output), 0); }

// ---- orders -----------------------------------------------------------------------

int OrderTest(const Row& row, int value, void*) {
    if (value != TEST_GENERAL) return UPS_CMD_BAD_VALUE;
    OMRON_V1_SendOutCommand(row.text, static_cast<int>(std::strlen(row.text)));
    MarkTestStarted(TestClockHundredths());
    return UPS_CMD_OK;
}

// Only the output can be switched, and only on mains; nothing is sent.
int AcceptShutdownType(const Row&, int type, void*) {
    if (type != SHUTDOWN_TYPE_OUTPUT || (g.nUpsStatus & OMRON_UTILITY_FAIL)) return UPS_CMD_BAD_VALUE;
    return UPS_CMD_OK;
}

int OrderShutdown(int delay) {
    if (delay < -1 || delay > MAX_SHUTDOWN_DELAY) return UPS_CMD_BAD_VALUE;
    int64_t restore = g.nStartupAfterDelay.Remaining();
    if (restore < 0) restore = 0;  // already due: switch on again at once
    const int restoreMinutes = static_cast<int>(restore / 60);
    const bool withRestore = g.nStartupAfterDelay.delay > 0;
    g.nShutdownDelay.Start(delay);

    char text[32];
    int n;
    if (delay == -1) {
        n = std::snprintf(text, sizeof text, "C");
        // No countdown of the old delay may run on in the record.
        Buf().upsShutdownAfterDelay = -1;
    } else if (delay < 60) {
        n = withRestore ? std::snprintf(text, sizeof text, "%s.%1d%s%05d%c", "S", delay / 6, "R", restoreMinutes, '\r')
                        : std::snprintf(text, sizeof text, "%s.%1d%c", "S", delay / 6, '\r');
    } else {
        n = withRestore ? std::snprintf(text, sizeof text, "%s%02d%s%05d%c", "S", delay / 60, "R", restoreMinutes, '\r')
                        : std::snprintf(text, sizeof text, "%s%02d%c", "S", delay / 60, '\r');
    }
    // The restart delay is used up by this order.
    g.nStartupAfterDelay = Countdown{0};
    OMRON_V1_SendOutCommand(text, n);
    return UPS_CMD_OK;
}

int StoreRestart(int delay) {
    if (delay < -1 || delay > MAX_STARTUP_DELAY) return UPS_CMD_BAD_VALUE;
    g.nStartupAfterDelay.Start(delay);
    return UPS_CMD_OK;
}

int SetShutdownDelay(const Row&, int delay, void*) { return OrderShutdown(delay); }
int SetStartupDelay(const Row&, int delay, void*) { return StoreRestart(delay); }

int SetReboot(const Row&, int duration, void*) {
    // A restore that does not fit refuses the whole reboot: a switch-off
    // without its restore part would leave the UPS off.
    if (StoreRestart(duration) != UPS_CMD_OK) return UPS_CMD_BAD_VALUE;
    OrderShutdown(0);
    return UPS_CMD_OK;
}

constexpr Row Get(int n, Handler handler, unsigned flags = 0) {
    return {n, handler, nullptr, nullptr, nullptr, 0, 0, 0, flags | ROW_OUTPUT};
}
constexpr Row Bracket(int n, const Bracketed& query, Handler handler = GetBracketedNumber) {
    return {n, handler, &query, nullptr, nullptr, 0, 0, 0, ROW_OUTPUT};
}
constexpr Row Cached(int n, int OmronState::*cache, unsigned flags = 0, Handler handler = GetCached) {
    return {n, handler, nullptr, nullptr, cache, 0, 0, 0, flags | ROW_OUTPUT};
}
constexpr Row Flag(int n, int flag, int ifSet, int ifClear) {
    return {n, GetFlag, nullptr, nullptr, nullptr, flag, ifSet, ifClear, ROW_OUTPUT};
}
constexpr Row Fixed(int n, int value) { return {n, GetFixed, nullptr, nullptr, nullptr, 0, value, 0, ROW_OUTPUT}; }
constexpr Row Text(int n, const char* text) {
    return {n, GetFixedText, nullptr, text, nullptr, 0, 0, 0, ROW_OUTPUT};
}
constexpr Row RatingRow(int n, bool watts) {
    return {n, GetRating, nullptr, nullptr, nullptr, 0, watts, 0, ROW_OUTPUT};
}
constexpr Row Set(int n, Handler handler, const char* sent = nullptr) {
    return {n, handler, nullptr, sent, nullptr, 0, 0, 0, 0};
}

const Row kCommands[] = {
    Text(GetIdentManufacturer, "OMRON"),
    Bracket(GetIdentModel, kModelQuery, GetModel),
    Bracket(GetIdentUPSSoftwareVersion, kModelQuery, GetVersion),
    Flag(GetBatteryStatus, OMRON_BATTERY_LOW, BATTERY_STATUS_LOW, BATTERY_STATUS_NORMAL),
    Get(GetSecondsOnBattery, ServeWord<Row, TRV_Vb_GetSecondsOnBattery>),
    Get(GetEstMinutesRemaining, ServeWord<Row, TRV_Vb_GetEstMinRemaining>),
    Get(GetEstChargeRemaining, ServeWord<Row, TRV_Vb_GetEstChargeRemaining>),
    Bracket(GetBatteryVoltage, kBatteryVoltage),
    Cached(GetBatteryTemperature, &OmronState::nTemperature),
    Fixed(GetInputNumLines, 1),
    Cached(GetInputFrequency, &OmronState::nInputFrequency, ROW_LINE1, GetFresh),
    Cached(GetInputVoltage, &OmronState::nInputVoltage, ROW_LINE1),
    Flag(GetOutputSource, OMRON_UTILITY_FAIL, OUTPUT_BATTERY, OUTPUT_NORMAL),
    Get(GetOutputFrequency, GetNominalOutputFreq),
    Fixed(GetOutputNumLines, 1),
    Cached(GetOutputVoltage, &OmronState::nOutputVoltage, ROW_LINE1),
    Cached(GetOutputPercentLoad, &OmronState::nOutputLoad, ROW_LINE1),
    Get(GetAlarmDescr, GetAlarm),
    Set(SetTestStart, OrderTest, "T\r"),
    Get(GetTestResultsSummary, GetTestSummary),
    Get(GetTestResultsDetail, ServeText<Row, TRV_GetTestResultsDetail>),
    Set(GetTestStartTime, ServeWord<Row, TRV_Vb_GetTestStartTime>),
    Get(GetTestElapsedTime, ServeWord<Row, TRV_GetTestElapsedHundredths>),
    Flag(GetShutdownType, OMRON_UTILITY_FAIL, SHUTDOWN_TYPE_SYSTEM, SHUTDOWN_TYPE_OUTPUT),
    Set(SetShutdownType, AcceptShutdownType),
    Get(GetShutdownAfterDelay, GetShutdownDelay),
    Set(SetShutdownAfterDelay, SetShutdownDelay),
    Get(GetStartupAfterDelay, GetStartupDelay),
    Set(SetStartupAfterDelay, SetStartupDelay),
    Set(GetRebootWithDuration, ServeWord<Row, TRV_Vb_GetRebootWithDuration>),
    Set(SetRebootWithDuration, SetReboot),
    Fixed(GetConfigAutoStart, 1),
    Bracket(GetConfigInputVoltage, kNominalVoltage),
    Bracket(GetConfigInputFreq, kNominalFreq),
    Bracket(GetConfigOutputVoltage, kNominalVoltage),
    Bracket(GetConfigOutputFreq, kNominalFreq),
    RatingRow(GetConfigOutputVA, false),
    RatingRow(GetConfigOutputPower, true),
    Fixed(GetConfigAudibleStatus, 2),
    // Accepted; the UPS has no such setting.
    Set(SetConfigAudibleStatus, ServeNothing<Row>),
    Bracket(GetConfigBattVolt, kNominalBattery),
};

}  // namespace

int OMRON_V1_ExecuteUpsCommand(int, int command, int argument, void* output) {
    const Row* row = FindDriverRow(kCommands, command);
    if (!row || !lpUpsBuffer) return UPS_CMD_UNSUPPORTED;
    if (int refused = CheckDriverCall(row->flags, argument, output)) return refused;
    return row->handler(*row, argument, output);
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
    for (const Column& c : kColumns) g.*c.cache = ReadNumber(reply, length, c.position, c.tenths);
    int flags = 0;
    for (int i = 0; i < FLAG_COUNT; ++i)
        if (reply[FLAGS_POSITION + i] == '1') flags |= 0x80 >> i;
    g.nUpsStatus = flags;
    return UPS_CMD_OK;
}
