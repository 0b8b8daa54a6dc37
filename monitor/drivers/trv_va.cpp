/*
 * Runs the commands of a TRV version A UPS over a serial dialogue of short letter queries and
 * orders. Dispatch looks up the command's row, checks the call and runs the row's handler, which
 * sends the query, checks the reply's shape and converts the value. One "d" query fills the seven
 * cached readings in g, and several commands answer from that cache without an exchange, so a
 * command that queries must run before them. The conversions use nominal values from the shared
 * record, which therefore have to be stored there before readings can succeed.
 */
#include "trv_va.h"

#include <array>
#include <climits>
#include <cstring>

#include "drvrules.h"
#include "misc.h"
#include "osdep.h"
#include "protocol.h"
#include "sr_trvva.h"
#include "trv_vb.h"
#include "upsbuffer.h"
#include "upstool.h"

namespace {

constexpr int VA_TIMEOUT_MS = 300;
// Orders are sent with this gap and queries with none.
constexpr int VA_SETTING_GAP_MS = 10;
// Has to stay below the size of scratch, which takes the replies to orders.
constexpr int VA_SETTING_REPLY_MAX = 20;
// The upper limit for a query's maximum, since Reply holds this many bytes and a terminator.
constexpr int VA_TEXT_MAX = 63;

// One query of the protocol and what its reply must look like.
struct VaQuery {
    // Its length is taken with strlen, so a query cannot contain a zero byte.
    const char* bytes;
    int maximum;  // most bytes read
    int need;     // bytes a valid reply holds (exactly, or at least)
    // True asks for exactly need bytes, false accepts more.
    bool exact;
    char first;   // first byte, 0 unchecked
    char second;  // second byte, 0 unchecked
};

// The reply is "@m", two hex digits and one byte that is not looked at.
constexpr VaQuery kMode{"m", 10, 5, true, '@', 'm'};
// 35 is seven groups of five bytes.
constexpr VaQuery kData{"d", 39, 35, true, 0, 0};
constexpr VaQuery kDataNominal{"d", 40, 35, true, 0, 0};
constexpr VaQuery kStatus{"s", 10, 5, true, '@', 's'};
constexpr VaQuery kShutdownType{"A", 10, 2, false, '@', 0};
constexpr VaQuery kShutdownDelay{"X", 10, 3, false, '@', 0};
constexpr VaQuery kStartupDelay{"W", 10, 5, false, '@', 0};
constexpr VaQuery kAudible{"Q", 10, 2, true, 0, '\r'};

// The "d" reply: seven groups of "@", letter, two hex digits, one byte.
constexpr int DATA_GROUPS = 7;
// In the group "@F64" plus one byte, the digits give raw 100, which is 603 (60.3 Hz) on a 60 Hz
// unit. The fifth byte is skipped.
constexpr int DATA_GROUP_LEN = 5;
constexpr std::array<char, DATA_GROUPS> kDataLetters = {'F', 'f', 'i', 'o', 'b', 'l', 't'};
// The position of each reading in the reply; kDataLetters and kDataConversions must keep the same
// order.
enum DataIndex { D_IN_FREQ, D_OUT_FREQ, D_IN_VOLT, D_OUT_VOLT, D_BATT_VOLT, D_LOAD, D_TEMP };

struct Reply {
    char bytes[VA_TEXT_MAX + 1];
    int length;
};

// Reading caches of the last "d" query, and the flags of the last "s".
struct VaState {
    // Holds converted units, not raw bytes. A reading that found no value is stored as -1.
    std::array<int32_t, DATA_GROUPS> reading{};
    uint16_t flags = 0;
    CommLostCounter statusFailures;
};
VaState g;
// Takes the replies to orders, which nobody reads.
char scratch[100];

// The first failure sets bit 19; with the mains failed or a test running the
// UPS may be busy, so the 10th in a row does.
constexpr CommLostRule kCommLost{ALARM_INPUT_BAD, 10, 1, false};

// The status flags behind the alarm word.
constexpr FlagAlarm kStatusAlarms[] = {
    {TRV_VA_BATTERY_BAD, ALARM_BATTERY_BAD},
    {TRV_VA_OVERLOAD, ALARM_OUTPUT_OVERLOAD},
    {TRV_VA_BATTERY_LOW, ALARM_LOW_BATTERY},
    {TRV_VA_INPUT_BAD, ALARM_ON_BATTERY | ALARM_INPUT_BAD},
};

// Valid only while lpUpsBuffer is set; Dispatch refuses commands before that.
UpsBuffer& Buf() { return *lpUpsBuffer; }

// Sends a query and accepts the reply only if length and leading bytes fit. A failed exchange
// arrives as length 0 and is refused by the length test, as the queries sent through here all need
// at least two bytes.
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
    // The -1 travels on into the table searches, which answer it with -1 in turn.
    if (hi < 0 || lo < 0) return -1;
    return hi * 16 + lo;
}

// Reads the seven raw values of a "d" reply. A wrong group marker fails the whole reply, but a bad
// hex digit only makes its own entry -1, so callers must still check the entries. On failure raw
// may be partly filled.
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

// Gives the temperature search the two-argument form the conversion table needs; it has no
// nominal.
int Temperature(int raw, int) { return SearchTemperature(raw); }

// How each reading of "d" becomes units, in the order of the groups: its
// table search and the nominal value of the record that picks the table.
struct DataConversion {
    int (*search)(int raw, int nominal);
    // Null means that the search is given 0 as nominal.
    int32_t UpsBuffer::*nominal;
};
constexpr DataConversion kDataConversions[DATA_GROUPS] = {
    {SearchFreq, &UpsBuffer::upsConfigInputFreq},          // F
    {SearchFreq, &UpsBuffer::upsConfigInputFreq},          // f
    {SearchInputVol, &UpsBuffer::upsConfigInputVoltage},   // i
    {SearchOutputVol, &UpsBuffer::upsConfigInputVoltage},  // o
    {SearchBatteryVol, &UpsBuffer::vekConfigBattVolt},     // b
    {SearchOutputLoad, &UpsBuffer::upsConfigInputVoltage}, // l
    {Temperature, nullptr},                                // t
};

// A little-endian number in a reply or an order: where it starts, its bytes.
struct Binary {
    int at;
    int width;
    bool isSigned;
};

// The caller must have checked that the reply holds at + width bytes; each query's need covers the
// Binary it is paired with.
int Decode(const Reply& r, const Binary& b) {
    uint32_t v = 0;
    // Runs from the highest byte down. The cast to unsigned char stops a byte of 0x80 or more from
    // being sign-extended over the others.
    for (int i = b.width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(r.bytes[b.at + i]);
    if (b.isSigned && b.width < 4) {
        const uint32_t sign = 1u << (8 * b.width - 1);
        // Fills the bits above the sign: two bytes FF FF give 65535, and OR with 0xFFFF0000 makes
        // that -1. A four-byte value already fills the word.
        if (v & sign) v |= ~((sign << 1) - 1);
    }
    return static_cast<int32_t>(v);
}

// ---- the command table ----------------------------------------------------

constexpr unsigned kCr = 1u << 4;  // an order ended by CR

// Turns what a query gave into the stored value; the result is the command's.
using Convert = int (*)(int value, int32_t* stored);

// Declared ahead because a row holds a handler and a handler takes a row.
struct Row;
using Handler = int (*)(const Row& row, int argument, void* output);

// One command. Which fields matter depends on the handler: queries use query, binary, param and
// convert, while orders use letter, binary, param and the limits.
struct Row {
    int number;
    Handler handler;
    const VaQuery* query;  // sent, with its reply length and checks
    const char* letter;    // an order's letter
    Binary binary;         // the number in the reply, or in the order
    int param;             // reading of "d", fixed value, or what is added to an order's value
    int low, high;         // values an order accepts
    unsigned flags;
    // Null in rows built by Order and Special, whose handlers never call it.
    Convert convert;
};

int Same(int v, int32_t* out) {
    *out = v;
    return UPS_CMD_OK;
}
// The UPS numbers its shutdown types one lower than the commands do, so 0 in the reply becomes 1.
// Adding as unsigned avoids signed overflow.
int PlusOne(int v, int32_t* out) {
    *out = static_cast<int32_t>(static_cast<uint32_t>(v) + 1u);
    return UPS_CMD_OK;
}
// No input readings while the mains have failed.
int ZeroOnInputBad(int v, int32_t* out) {
    *out = (Buf().vekUpsAlarmDescr & ALARM_INPUT_BAD) ? 0 : v;
    return UPS_CMD_OK;
}
int BatteryStatus(int flags, int32_t* out) {
    *out = (flags & TRV_VA_BATTERY_LOW) ? BATTERY_STATUS_LOW : BATTERY_STATUS_NORMAL;
    return UPS_CMD_OK;
}
int TestSummary(int flags, int32_t* out) { return TRV_GetTestSummaryFromFlag((flags & TRV_VA_SELF_TEST) != 0, out); }
int NominalFreq(int raw, int32_t* out) {
    // Needed because SearchConfigFreq would turn an unreadable -1 into 600.
    if (raw < 0) return UPS_CMD_FAILED;
    *out = SearchConfigFreq(raw);
    return UPS_CMD_OK;
}
// The rating is the number the model text starts with ("1000 ..." gives 1000 VA).
int RatingFromModel(int, int32_t* out) {
    const char* model = Buf().upsIdentModel;
    // The length is bounded by the field, so a model text that fills it without a terminator is
    // not overrun.
    const std::size_t n = strnlen(model, sizeof Buf().upsIdentModel);
    std::size_t i = 0;
    while (i < n && (model[i] == ' ' || model[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (model[i] == '+' || model[i] == '-')) negative = model[i++] == '-';
    long long v = 0;
    // Once the value passes INT_MAX further digits are skipped, so the 64-bit number cannot
    // overflow however long the digit run is; it is then cut to INT_MAX. A text without leading
    // digits gives 0.
    for (; i < n && model[i] >= '0' && model[i] <= '9'; ++i)
        if (v <= INT_MAX) v = v * 10 + (model[i] - '0');
    if (v > INT_MAX) v = INT_MAX;
    *out = static_cast<int>(negative ? -v : v);
    return UPS_CMD_OK;
}
// Takes two thirds of the stored rating: 1000 VA gives 666. The rating must already be in the
// record, and the 64-bit product keeps a large one from overflowing.
int PowerFromRating(int, int32_t* out) {
    *out = static_cast<int>(static_cast<long long>(Buf().upsConfigOutputVA) * 2 / 3);
    return UPS_CMD_OK;
}
// Also depends on the stored rating: 1000 VA gives 360, a 36 V battery.
int BatteryFromRating(int, int32_t* out) {
    *out = SearchConfigBatteryVoltage(Buf().upsConfigOutputVA);
    return UPS_CMD_OK;
}

int32_t* Field(void* output) { return static_cast<int32_t*>(output); }

// The reply is not judged here: an unanswered query passes on an empty text and still reports OK.
int GetIdent(const Row& row, int, void* output) {
    char reply[VA_TEXT_MAX + 1];
    TRV_Va_GetString(row.query->bytes, static_cast<int>(std::strlen(row.query->bytes)), reply, row.query->maximum);
    TruncateCrLf(reply);
    if (row.number == GetIdentManufacturer)
        CopyManufacturer(output, reply);
    else
        CopyTextField(output, reply);
    return UPS_CMD_OK;
}

int GetStatus(const Row& row, int, void* output) {
    uint16_t flags;
    if (TRV_Va_GetStatus(&flags) != UPS_CMD_OK) return UPS_CMD_FAILED;
    return row.convert(flags, Field(output));
}

// Sends a fresh "d" query, which renews the whole cache and not just this row's reading.
int GetData(const Row& row, int, void* output) {
    if (TRV_Va_GetData() != UPS_CMD_OK) return UPS_CMD_FAILED;
    return row.convert(g.reading[static_cast<std::size_t>(row.param)], Field(output));
}

// No exchange: the value is as old as the last "d" query, and may be -1 if that query stopped at
// this reading.
int GetCached(const Row& row, int, void* output) {
    return row.convert(g.reading[static_cast<std::size_t>(row.param)], Field(output));
}

// Works on the raw bytes because the nominal frequency is what the normal conversion needs to pick
// its table. The cache is left alone.
int GetRawData(const Row& row, int, void* output) {
    std::array<int, DATA_GROUPS> raw{};
    if (ReadData(*row.query, raw) != UPS_CMD_OK) return UPS_CMD_FAILED;
    return row.convert(raw[static_cast<std::size_t>(row.param)], Field(output));
}

int GetBinary(const Row& row, int, void* output) {
    Reply r;
    if (!Ask(*row.query, r)) return UPS_CMD_FAILED;
    return row.convert(Decode(r, row.binary), Field(output));
}

// An unknown mode byte is stored as -1; an invalid reply stores nothing.
int GetMode(const Row&, int, void* output) {
    // Starts at 0 so that an invalid reply, which leaves it untouched, can be told from an unknown
    // mode byte, which sets it to -1. Both return a failure.
    int volt = 0;
    const int result = TRV_Va_GetMode(&volt);
    if (result == UPS_CMD_OK || volt == -1) *Field(output) = volt;
    return result;
}

// Computes from the record alone, without an exchange; the 0 passed in is ignored by the
// converters used here.
int GetDerived(const Row& row, int, void* output) { return row.convert(0, Field(output)); }

int GetFixed(const Row& row, int, void* output) {
    *Field(output) = row.param;
    return UPS_CMD_OK;
}

// Asks for the readings first and then for the status flags. On battery outranks boost when both
// flags are set.
int ReadOutputSource(const Row&, int, void* output) {
    if (TRV_Va_GetData() != UPS_CMD_OK) return UPS_CMD_FAILED;
    if (g.reading[D_OUT_VOLT] < 70) {
        *Field(output) = OUTPUT_NONE;
        return UPS_CMD_OK;
    }
    uint16_t flags;
    if (TRV_Va_GetStatus(&flags) != UPS_CMD_OK) return UPS_CMD_FAILED;
    *Field(output) = (flags & TRV_VA_INPUT_BAD) ? OUTPUT_BATTERY : (flags & TRV_VA_BOOST) ? OUTPUT_BOOSTER : OUTPUT_NORMAL;
    return UPS_CMD_OK;
}

int GetAlarm(const Row&, int, void* output) {
    auto* alarm = static_cast<uint32_t*>(output);
    uint16_t flags;
    if (TRV_Va_GetStatus(&flags) != UPS_CMD_OK) {
        // A single counter is kept across calls; it decides, by the rule above, when the caller's
        // alarm word shows the loss.
        g.statusFailures.Failed(kCommLost, alarm);
        return UPS_CMD_FAILED;
    }
    g.statusFailures.Good();
    // The word is built anew on each good reply, so a bit whose cause has gone disappears.
    uint32_t word = AlarmFromFlags(flags, kStatusAlarms) | AlarmBitsFromRecord(true);
    // Uses the output source stored in the record, not a new query, so this bit follows the last
    // stored source.
    if (Buf().upsOutputSource == OUTPUT_NONE) word |= ALARM_UPS_OUTPUT_OFF;
    *alarm = word;
    return UPS_CMD_OK;
}

// ---- orders ------------------------------------------------------------------

// The letter, the value plus the row's param as a little-endian number, CR
// when the row asks for it. Orders are sent once and their replies dropped.
int SetBinary(const Row& row, int value, void*) {
    if (value < row.low || value > row.high) return UPS_CMD_BAD_VALUE;
    // Added as unsigned, so a value at the edge of the int range wraps instead of overflowing. For
    // the shutdown type 3 plus -1 sends 2.
    const uint32_t v = static_cast<uint32_t>(value) + static_cast<uint32_t>(row.param);
    // The longest order takes 6 bytes: letter, four value bytes and CR.
    char order[8];
    int n = 0;
    order[n++] = row.letter[0];
    // Low byte first: a shutdown delay of 300 (0x012C) goes out as "x", 2C, 01, CR.
    for (int i = 0; i < row.binary.width; ++i) order[n++] = static_cast<char>((v >> (8 * i)) & 0xFF);
    if (row.flags & kCr) order[n++] = '\r';
    TRV_Va_SendOutCommand(order, n);
    // OK means the order was in range and handed over, not that the UPS confirmed it.
    return UPS_CMD_OK;
}

int OrderTest(const Row& row, int value, void*) {
    if (value != TEST_GENERAL) return UPS_CMD_BAD_VALUE;
    TRV_Va_SendOutCommand(row.letter, 1);
    // The start time is noted after the order has gone out.
    MarkTestStarted(TestClockHundredths());
    return UPS_CMD_OK;
}

// Declared ahead because OrderReboot goes back through the command table, which itself names
// OrderReboot.
int Dispatch(int command, int argument, void* output);

// The order of the three matters: type and restart delay must reach the UPS before the shutdown
// with delay 0 takes effect. Their results are ignored, so a refused value does not stop the rest.
int OrderReboot(const Row&, int value, void*) {
    Dispatch(SetShutdownType, SHUTDOWN_TYPE_OUTPUT, nullptr);
    Dispatch(SetStartupAfterDelay, value, nullptr);
    Dispatch(SetShutdownAfterDelay, 0, nullptr);
    return UPS_CMD_OK;
}

constexpr Binary kNoBinary{0, 0, false};

// Base of the query rows; it adds ROW_OUTPUT so that the call check knows an output is needed.
constexpr Row Get(int n, Handler handler, unsigned flags = 0, Convert convert = Same, int param = 0,
                  const VaQuery* query = nullptr, Binary binary = kNoBinary) {
    return {n, handler, query, nullptr, binary, param, 0, 0, flags | ROW_OUTPUT, convert};
}
constexpr Row Ident(int n, const VaQuery& query) { return Get(n, GetIdent, 0, Same, 0, &query); }
constexpr Row Status(int n, Convert convert) { return Get(n, GetStatus, 0, convert); }
constexpr Row Data(int n, int reading, unsigned flags = 0, Convert convert = Same) {
    return Get(n, GetData, flags, convert, reading);
}
constexpr Row Cached(int n, int reading, unsigned flags = 0, Convert convert = Same) {
    return Get(n, GetCached, flags, convert, reading);
}
constexpr Row Nominal(int n, int reading) { return Get(n, GetRawData, 0, NominalFreq, reading, &kDataNominal); }
constexpr Row Number(int n, const VaQuery& query, Binary binary, Convert convert = Same) {
    return Get(n, GetBinary, 0, convert, 0, &query, binary);
}
constexpr Row Derived(int n, Convert convert) { return Get(n, GetDerived, 0, convert); }
constexpr Row Fixed(int n, int value) { return Get(n, GetFixed, 0, Same, value); }
// The add argument lands in the row's param, which SetBinary adds to the value before sending.
constexpr Row Order(int n, const char* letter, Binary binary, int low, int high, unsigned flags = 0, int add = 0) {
    return {n, SetBinary, nullptr, letter, binary, add, low, high, flags, nullptr};
}
constexpr Row Special(int n, Handler handler, const char* letter = nullptr) {
    return {n, handler, nullptr, letter, kNoBinary, 0, 0, 0, 0, nullptr};
}

// The identity queries skip Ask, so their need of 0 and the missing leading bytes are never
// tested.
constexpr VaQuery kIdentM{"IM", VA_TEXT_MAX, 0, false, 0, 0};
constexpr VaQuery kIdentO{"IO", VA_TEXT_MAX, 0, false, 0, 0};
constexpr VaQuery kIdentS{"IS", VA_TEXT_MAX, 0, false, 0, 0};

constexpr Binary kByte{0, 1, false};
// Starts at 1 because byte 0 of these replies is the "@".
constexpr Binary kSignedByte{1, 1, true};
constexpr Binary kShort{1, 2, true};
constexpr Binary kLong{1, 4, true};

// Cached rows rely on an earlier row that queries: battery voltage, input frequency and output
// source each refresh all readings. Moving a command from Data to Cached saves an exchange but
// makes it depend on that.
const Row kCommands[] = {
    Ident(GetIdentManufacturer, kIdentM),
    Ident(GetIdentModel, kIdentO),
    Ident(GetIdentUPSSoftwareVersion, kIdentS),
    Status(GetBatteryStatus, BatteryStatus),
    Get(GetSecondsOnBattery, ServeWord<Row, TRV_Vb_GetSecondsOnBattery>),
    Get(GetEstMinutesRemaining, ServeWord<Row, TRV_Vb_GetEstMinRemaining>),
    Get(GetEstChargeRemaining, ServeWord<Row, TRV_Vb_GetEstChargeRemaining>),
    Data(GetBatteryVoltage, D_BATT_VOLT),
    Cached(GetBatteryTemperature, D_TEMP),
    Fixed(GetInputNumLines, 1),
    Data(GetInputFrequency, D_IN_FREQ, ROW_LINE1, ZeroOnInputBad),
    Cached(GetInputVoltage, D_IN_VOLT, ROW_LINE1, ZeroOnInputBad),
    Get(GetOutputSource, ReadOutputSource),
    Cached(GetOutputFrequency, D_OUT_FREQ),
    Fixed(GetOutputNumLines, 1),
    Cached(GetOutputVoltage, D_OUT_VOLT, ROW_LINE1),
    Cached(GetOutputPercentLoad, D_LOAD, ROW_LINE1),
    Get(GetAlarmDescr, GetAlarm),
    Special(SetTestStart, OrderTest, "h"),
    Status(GetTestResultsSummary, TestSummary),
    Get(GetTestResultsDetail, ServeText<Row, TRV_GetTestResultsDetail>),
    Special(GetTestStartTime, ServeWord<Row, TRV_Vb_GetTestStartTime>),
    Get(GetTestElapsedTime, ServeWord<Row, TRV_GetTestElapsedHundredths>),
    Number(GetShutdownType, kShutdownType, kSignedByte, PlusOne),
    // The type goes out as type - 1.
    Order(SetShutdownType, "a", {0, 1, false}, INT_MIN, 3, 0, -1),
    Number(GetShutdownAfterDelay, kShutdownDelay, kShort),
    // The UPS holds the delay in a signed 16-bit word; -1 cancels.
    Order(SetShutdownAfterDelay, "x", {0, 2, false}, -1, INT16_MAX, kCr),
    Number(GetStartupAfterDelay, kStartupDelay, kLong),
    Order(SetStartupAfterDelay, "w", {0, 4, false}, INT_MIN, INT_MAX, kCr),
    Special(GetRebootWithDuration, ServeWord<Row, TRV_Vb_GetRebootWithDuration>),
    Special(SetRebootWithDuration, OrderReboot),
    // Auto restart is always on.
    Fixed(GetConfigAutoStart, 1),
    Get(GetConfigInputVoltage, GetMode),
    Nominal(GetConfigInputFreq, D_IN_FREQ),
    Get(GetConfigOutputVoltage, GetMode),
    Nominal(GetConfigOutputFreq, D_OUT_FREQ),
    Derived(GetConfigOutputVA, RatingFromModel),
    Derived(GetConfigOutputPower, PowerFromRating),
    Number(GetConfigAudibleStatus, kAudible, kByte),
    Order(SetConfigAudibleStatus, "q", kByte, 0, 4),
    Derived(GetConfigBattVolt, BatteryFromRating),
};

int Dispatch(int command, int argument, void* output) {
    const Row* row = FindDriverRow(kCommands, command);
    // A missing record is answered like an unknown command, which lets the handlers use Buf()
    // without a test.
    if (!row || !lpUpsBuffer) return UPS_CMD_UNSUPPORTED;
    // Any result but zero is the refusal code and goes back unchanged; the handler then does not
    // run.
    if (int refused = CheckDriverCall(row->flags, argument, output)) return refused;
    return row->handler(*row, argument, output);
}

}  // namespace

int TRV_Va_ExecuteUpsCommand(int, int command, int argument, void* output) {
    return Dispatch(command, argument, output);
}

// Forgets readings, flags and the failure count; the shared record is not touched.
void TRV_Va_Reset() { g = VaState{}; }

// Returns the reply length, 0 on any failure, and always terminates reply, which must hold maximum
// + 1 bytes.
int TRV_Va_GetString(const char* bytes, int length, char* reply, int maximum) {
    int n = 0;
    reply[0] = '\0';
    if (upsCommunication(bytes, length, 0, reply, &n, -1, maximum, VA_TIMEOUT_MS) != 0) n = 0;
    // A count outside the range is treated as no reply, so the terminator below stays inside the
    // buffer.
    if (n < 0 || n > maximum) n = 0;
    reply[n] = '\0';
    return n;
}

void TRV_Va_SendOutCommand(const char* bytes, int length) {
    int n = 0;
    upsCommunication(bytes, length, VA_SETTING_GAP_MS, scratch, &n, -1, VA_SETTING_REPLY_MAX, VA_TIMEOUT_MS);
}

// "@m6B" plus one byte gives mode 107 and so 110 V. On an invalid reply the output is not written;
// on an unknown mode it becomes -1.
int TRV_Va_GetMode(int* nominalVolt) {
    Reply r;
    if (!Ask(kMode, r)) return UPS_CMD_FAILED;
    *nominalVolt = SearchConfigVoltage(RawByte(r.bytes + 2));
    return *nominalVolt == -1 ? UPS_CMD_FAILED : UPS_CMD_OK;
}

// Gives the raw bytes without converting or caching them. The output is written only when all
// seven groups were well formed, though single entries can be -1.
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
    const UpsBuffer& b = Buf();
    for (int i = 0; i < DATA_GROUPS; ++i) {
        const DataConversion& c = kDataConversions[i];
        // Each search gets the nominal from the record at this moment. With no nominal frequency
        // stored, a nonzero first reading already finds no value and the query fails.
        const int v = c.search(raw[static_cast<std::size_t>(i)], c.nominal ? b.*c.nominal : 0);
        // Stored before the test, so the failing reading is cached as -1 while those after it keep
        // their values from an earlier query.
        g.reading[static_cast<std::size_t>(i)] = v;
        if (v == -1) return UPS_CMD_FAILED;
    }
    return UPS_CMD_OK;
}

int TRV_Va_GetStatus(uint16_t* flags) {
    Reply r;
    if (!Ask(kStatus, r)) return UPS_CMD_FAILED;
    // The third byte is the flags themselves, not hex digits. The cast keeps bit 7 from spreading
    // into the upper byte.
    g.flags = static_cast<unsigned char>(r.bytes[2]);
    *flags = g.flags;
    return UPS_CMD_OK;
}
