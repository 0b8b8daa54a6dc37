/*
 * Serves numbered UPS commands for TRV versions B and C, turning each into a short ASCII exchange
 * or an answer computed on the host. DispatchC finds the command's row in kCommands, checks the
 * call and runs the row's handler. A query handler sends the row's text, has the reply validated
 * and converted, and writes the result through the output pointer; a setting handler checks its
 * value, composes a command and sends it by the row's repeat rule. Some answers depend on fields
 * that earlier commands left in the shared UPS buffer, such as configured voltages, the VA rating,
 * the outlet count and the alarm word. Countdowns, the failure counter and the previous alarm word
 * live in statics until TRV_Vb_Reset.
 */
#include "trv_vb.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "drvrules.h"
#include "misc.h"
#include "osdep.h"
#include "protocol.h"
#include "trv_util.h"
#include "upsbuffer.h"
#include "upstool.h"

namespace {

constexpr char CAN = 0x18;
constexpr char NAK = 0x15;
constexpr int LF = '\n';
constexpr int kIdleMs = 600;
constexpr int kSetGapMs = 10;
// Has to stay below the size of szSetReply, which receives the replies to settings.
constexpr int kSetReplyMax = 40;
constexpr int kIntMax = 10;
constexpr int kDateMax = 7;
constexpr int kTextMax = 63;
// The alarm word uses at most 8 digits; CR and LF bring that to 10.
constexpr int kAlarmMax = 10;
// Size of the local buffers handed to Query, which caps every maximum at one less than this.
constexpr int kReplyBuffer = 256;

// Communications lost at the 3rd failed status query in a row, or the 12th
// while on battery, with the mains failed or during a test.
constexpr CommLostRule kCommLost{ALARM_ON_BATTERY | ALARM_INPUT_BAD, 12, 3, true};

// The countdowns that the driver keeps itself; the UPS is never asked.
Countdown shutdownCountdown;
Countdown startupCountdown;
CommLostCounter alarmFailures;
uint32_t nPrevAlarm = 0;  // alarm word at the previous seconds-on-battery call
// Scratch space for replies to settings. Only the validity check looks at the contents, and the
// next setting overwrites them.
char szSetReply[100];

// Dereferences without a check, so an entry point must test lpUpsBuffer before anything below it
// calls this.
UpsBuffer& Ups() { return *lpUpsBuffer; }

// Cuts a valid reply at its last CR. Valid: at least 3 bytes, not CAN or NAK
// first, a CR somewhere.
bool ValidReply(char* reply, int length) {
    if (length < 3 || reply[0] == CAN || reply[0] == NAK) return false;
    // Searching from the end drops the CR and whatever follows it but keeps an earlier CR:
    // "230\r\n" becomes "230".
    for (int i = length - 1; i >= 0; --i)
        if (reply[i] == '\r') {
            reply[i] = '\0';
            return true;
        }
    return false;
}

// The reply becomes a terminated string only when UPS_CMD_OK comes back, because ValidReply writes
// the terminator; after a failure the buffer must not be read as text.
int Exchange(const char* command, int gapMs, char* reply, int terminator, int maximum) {
    int length = 0;
    if (upsCommunication(command, static_cast<int>(std::strlen(command)), gapMs, reply, &length,
                         terminator, maximum, kIdleMs) != 0)
        return UPS_CMD_FAILED;
    return ValidReply(reply, length) ? UPS_CMD_OK : UPS_CMD_FAILED;
}

// The text buffer must hold kReplyBuffer bytes whatever maximum is passed, since the cap here is
// the only bound and the buffer's real size is not known.
int Query(const char* command, char* text, int terminator, int maximum) {
    if (maximum > kReplyBuffer - 1) maximum = kReplyBuffer - 1;
    if (maximum < 0) maximum = 0;
    return Exchange(command, 0, text, terminator, maximum);
}

// Leading blanks and a sign, then digits; saturates instead of overflowing.
int ParseDecimal(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Text without digits ends as 0, which the caller cannot tell from a received zero.
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // The cap is one above INT_MAX so that "-2147483648" still comes out exactly; a positive
        // number at the cap is cut to INT_MAX on return. Capping after every digit also keeps the
        // next multiplication by 10 well inside 64 bits.
        if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

int ClampInt(int64_t value) {
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// Bounds the count held in the buffer to 0..MAX_OUTLET. With a count of 0 or less, ValidOutlet
// refuses every row.
int OutletLimit() {
    int count = Ups().nOutletCount;
    return count < 0 ? 0 : count > MAX_OUTLET ? MAX_OUTLET : count;
}

bool ValidOutlet(int row) { return row >= 1 && row <= OutletLimit(); }

// ---- the command table ----

// Besides the shared ROW_LINE1 and ROW_OUTPUT.
enum Flag : unsigned {
    kVersionC = 1u << 4,  // version C only
    kOutlet = 1u << 5,    // argument is an outlet row, checked against nOutletCount
    kCrLf = 1u << 6,      // a setting ended by CR LF
};

// Once sends a single time, UntilValid stops at the first valid reply but after 3 sends at the
// latest, and Always sends 3 times whatever comes back.
enum class Repeat { Once, UntilValid, Always };
// What GetInt does when the query fails. None leaves the field alone, Zero stores 0 but still
// reports the failure, and PowerFromVA stores an estimate and reports success.
enum class Fallback { None, Zero, PowerFromVA };

// Stores a received integer; false refuses it (result 3, nothing stored).
using Convert = bool (*)(int received, int32_t* stored);

struct Row;
using Handler = int (*)(const Row& row, int argument, void* output);

// One command. The meaning of size depends on the handler, so a row must pair the two correctly: 3
// is a field width for SetPadded but the highest accepted value for SetValue.
struct Row {
    int number;
    Handler handler;
    const char* text;  // query sent, or the letters of a setting
    int size;          // reply maximum (queries), field width or highest value (settings)
    int low;           // lowest value (range-checked settings)
    Repeat repeat;
    unsigned flags;
    // Must be set in rows served by GetInt, which calls it without a null check; the other
    // handlers do not use it.
    Convert convert;
    Fallback fallback;
};

bool Same(int v, int32_t* out) {
    *out = v;
    return true;
}
// The wire value is one lower than the stored one: a received 1 is stored as 2. OrderShutdownType
// does the reverse.
bool PlusOne(int v, int32_t* out) {
    *out = ClampInt(static_cast<int64_t>(v) + 1);
    return true;
}
// The UPS reports half the line voltage on a 200 V and higher supply.
bool DoubledOnHighInput(int v, int32_t* out) {
    *out = Ups().upsConfigInputVoltage > 199 ? ClampInt(static_cast<int64_t>(v) * 2) : v;
    return true;
}
bool DoubledOnHighOutput(int v, int32_t* out) {
    *out = Ups().upsConfigOutputVoltage > 199 ? ClampInt(static_cast<int64_t>(v) * 2) : v;
    return true;
}
// A count outside 0..MAX_OUTLET is refused, so the field keeps its previous value.
bool OutletCount(int v, int32_t* out) {
    if (v < 0 || v > MAX_OUTLET) return false;
    *out = v;
    return true;
}

// "OI" 3 CR LF for outlet row 3; the plain query otherwise.
void QueryText(const Row& row, int argument, char* out, std::size_t size) {
    if (row.flags & kOutlet) {
        // Twelve bytes hold the longest int, "-2147483648", with its terminator.
        char number[12];
        std::snprintf(out, size, "%s%s\r\n", row.text, itoa(argument, number));
    } else {
        std::snprintf(out, size, "%s", row.text);
    }
}

// Writes the field only after conversion or by a fallback, so a plain failure or a refused value
// leaves the last good reading in place.
int GetInt(const Row& row, int argument, void* output) {
    auto* field = static_cast<int32_t*>(output);
    // Just enough for two letters, an 11-character number, CR LF and the terminator.
    char command[16];
    QueryText(row, argument, command, sizeof command);
    int value = 0;
    if (TRV_Vb_GetInt(&value, command, LF, row.size) != UPS_CMD_OK) {
        switch (row.fallback) {
            case Fallback::Zero:
                *field = 0;
                return UPS_CMD_FAILED;
            // Estimates the power as 66 % of the VA rating already in the buffer: 1000 VA gives
            // 660. The rating must therefore have been read before this row is served.
            case Fallback::PowerFromVA:
                *field = ClampInt(static_cast<int64_t>(Ups().upsConfigOutputVA) * 66 / 100);
                return UPS_CMD_OK;
            case Fallback::None:
                break;
        }
        return UPS_CMD_FAILED;
    }
    // Conversion goes through a local, so a refusal cannot disturb the caller's field.
    int32_t stored = 0;
    if (!row.convert(value, &stored)) return UPS_CMD_BAD_VALUE;
    *field = stored;
    return UPS_CMD_OK;
}

// Reads into a local first, so the output field is touched only after a valid reply.
int GetText(const Row& row, int, void* output) {
    char text[TEXT_FIELD];
    if (TRV_Vb_GetString(text, sizeof text, row.text, LF, row.size) != UPS_CMD_OK)
        return UPS_CMD_FAILED;
    if (row.number == GetIdentManufacturer)
        CopyManufacturer(output, text);
    else
        CopyTextField(output, text);
    return UPS_CMD_OK;
}

int GetOne(const Row&, int, void* output) {
    *static_cast<int32_t*>(output) = 1;
    return UPS_CMD_OK;
}

int GetZero(const Row&, int, void* output) {
    *static_cast<int32_t*>(output) = 0;
    return UPS_CMD_OK;
}

int GetElapsed(const Row&, int, void* output) {
    // With no test in progress the output is left as it was, so the time stored during the last
    // test survives. During one, a start at 1000 and a clock of 1042 give 42.
    if (Ups().upsTestResultsSummary == TEST_IN_PROGRESS)
        *static_cast<int32_t*>(output) =
            ClampInt(static_cast<int64_t>(std::time(nullptr)) - Ups().upsTestStartTime);
    return UPS_CMD_OK;
}

// Builds the alarm word in a local and stores it once at the end, after upsCheckOnOffStatus has
// had it, so the field never holds a half-built word.
int GetAlarm(const Row& row, int, void* output) {
    auto* alarm = static_cast<uint32_t*>(output);
    char text[kReplyBuffer];
    if (Query(row.text, text, LF, row.size) != UPS_CMD_OK) {
        // The counter receives the alarm field itself, because the limit for lost communications
        // depends on the alarms in force.
        alarmFailures.Failed(kCommLost, alarm);
        return UPS_CMD_FAILED;
    }
    alarmFailures.Good();
    // The least significant digit comes first.
    char digits[9] = {};
    // At most 8 characters are taken, which leaves the ninth byte of digits as the terminator.
    int n = static_cast<int>(strnlen(text, 8));
    // Reverses the text into normal reading order for htol: a reply of "1200" becomes "0021".
    for (int i = 0; i < n; ++i) digits[i] = text[n - 1 - i];
    // Bits 24 to 31 have no alarm meaning; bit 28 is the data log's shutdown mark.
    uint32_t word = (htol(digits) & ALARM_WORD_MASK) | AlarmBitsFromRecord(false);
    upsCheckOnOffStatus(&word);
    *alarm = word;
    return UPS_CMD_OK;
}

int GetShutdownDelay(const Row&, int, void* output) {
    return shutdownCountdown.Read(static_cast<int32_t*>(output), ALARM_UPS_SYSTEM_OFF);
}
int GetStartupDelay(const Row&, int, void* output) {
    return startupCountdown.Read(static_cast<int32_t*>(output), 0);
}

// ---- settings ----

// Sends a setting by its repeat rule; 0 when the last reply was valid.
int Send(const char* command, Repeat repeat) {
    // Both repeating rules allow three sends; they differ only in whether a valid reply ends the
    // loop early.
    int sends = repeat == Repeat::Once ? 1 : 3;
    int result = UPS_CMD_FAILED;
    for (int i = 0; i < sends; ++i) {
        result = TRV_Vb_SendOutCommand(command, szSetReply, LF, kSetReplyMax);
        if (repeat == Repeat::UntilValid && result == UPS_CMD_OK) break;
    }
    // Reports the last exchange only: under Always, a valid second reply followed by an invalid
    // third counts as a failure.
    return result;
}

bool InRange(const Row& row, int value) {
    // Compared unsigned, so negative values are refused.
    return static_cast<unsigned>(value) >= static_cast<unsigned>(row.low) &&
           static_cast<unsigned>(value) <= static_cast<unsigned>(row.size);
}

// Letters, a parameter text, CR LF when the row asks for it.
void Compose(const Row& row, const char* parameter, char* out, std::size_t size) {
    std::snprintf(out, size, "%s%s%s", row.text, parameter, (row.flags & kCrLf) ? "\r\n" : "");
}

// A single digit (or small decimal) within low..size.
int SetValue(const Row& row, int value, void*) {
    if (!InRange(row, value)) return UPS_CMD_BAD_VALUE;
    char parameter[12], command[32];
    Compose(row, itoa(value, parameter), command, sizeof command);
    Send(command, row.repeat);
    return UPS_CMD_OK;
}

// The shutdown type goes out as type - 1.
int OrderShutdownType(const Row& row, int value, void*) {
    if (!InRange(row, value)) return UPS_CMD_BAD_VALUE;
    char parameter[12], command[32];
    Compose(row, itoa(value - 1, parameter), command, sizeof command);
    Send(command, row.repeat);
    return UPS_CMD_OK;
}

// A value in a zero-filled field of row.size characters; refused when its
// text does not fit.
int SetPadded(const Row& row, int value, void*) {
    char parameter[12], command[32];
    if (PadDecimal(parameter, sizeof parameter, value, row.size) != 0) return UPS_CMD_BAD_VALUE;
    Compose(row, parameter, command, sizeof command);
    Send(command, row.repeat);
    return UPS_CMD_OK;
}

// The argument is already taken by the outlet row, so the new value is read through output. Row 3
// with value 1 under "Oi" gives "Oi31\r\n". Unlike the other settings, an invalid reply is
// reported as a failure.
int SetOutlet(const Row& row, int argument, void* output) {
    char parameter[32], command[48], number[12], value[12];
    std::snprintf(parameter, sizeof parameter, "%s%s", itoa(argument, number),
                  itoa(*static_cast<const int32_t*>(output), value));
    Compose(row, parameter, command, sizeof command);
    return Send(command, row.repeat) == UPS_CMD_OK ? UPS_CMD_OK : UPS_CMD_FAILED;
}

int OrderTest(const Row& row, int value, void*) {
    if (value != TEST_GENERAL) return UPS_CMD_BAD_VALUE;
    // The row's text already ends in CR LF and goes out as it is. The reply is not examined, so
    // the start time is marked in either case.
    TRV_Vb_SendOutCommand(row.text, szSetReply, LF, kSetReplyMax);
    // Versions B and C count the test in calendar seconds.
    MarkTestStarted(static_cast<int32_t>(std::time(nullptr)));
    return UPS_CMD_OK;
}

// Width of the delay field on the wire. DelayFits and the two delay rows must use the same width,
// or a countdown could start for a value that SetPadded then refuses.
constexpr int kPadDelay = 7;

// Accepts -1, which cancels, and values that fit the field, up to 9999999. The delay orders call
// it before they change any state.
bool DelayFits(int value) {
    char parameter[12];
    return value >= -1 && PadDecimal(parameter, sizeof parameter, value, kPadDelay) == 0;
}

int OrderShutdownDelay(const Row& row, int value, void*) {
    if (!DelayFits(value)) return UPS_CMD_BAD_VALUE;
    // A delay of 0 is replaced by 10 before the countdown starts, so the host counts the same
    // delay that the UPS receives as "Cs0000010\r\n".
    if (value == 0) value = 10;
    shutdownCountdown.Start(value);
    if (value == -1) {
        // The event step counts this field down to a host shutdown; the
        // cancel must reach it before the next poll does.
        Ups().upsShutdownAfterDelay = -1;
        // The cancel is a fixed text, sent once and without CR LF; it bypasses SetPadded and the
        // row's repeat rule.
        TRV_Vb_SendOutCommand("Cs-000001", szSetReply, LF, kSetReplyMax);
        return UPS_CMD_OK;
    }
    return SetPadded(row, value, nullptr);
}

// Here 0 stays 0, and a cancel takes the same SetPadded path as any other delay. The host's
// countdown and field are updated before the exchange, so they change whatever the UPS replies.
int OrderStartupDelay(const Row& row, int value, void*) {
    if (!DelayFits(value)) return UPS_CMD_BAD_VALUE;
    startupCountdown.Start(value);
    if (value == -1) Ups().upsStartupAfterDelay = -1;
    return SetPadded(row, value, nullptr);
}

// Declared early to break a cycle: OrderReboot calls the dispatcher, which needs the table, which
// names OrderReboot.
int DispatchC(int command, int argument, void* output, bool versionC);

// Built from three other commands whose results are dropped, so the value is checked first. The
// shutdown goes last, when the type and startup delay have already been sent. A value of 60 sends
// "Cu0000060\r\n" and then "Cs0000010\r\n", since the shutdown delay of 0 becomes 10. Passing
// false for version C works because none of the three rows is limited to it.
int OrderReboot(const Row&, int value, void*) {
    if (!DelayFits(value)) return UPS_CMD_BAD_VALUE;
    DispatchC(SetShutdownType, SHUTDOWN_TYPE_OUTPUT, nullptr, false);
    DispatchC(SetStartupAfterDelay, value, nullptr, false);
    DispatchC(SetShutdownAfterDelay, 0, nullptr, false);
    return UPS_CMD_OK;
}

// Adds ROW_OUTPUT to every row it builds, because GetInt writes through the output pointer.
constexpr Row Int(int n, const char* sent, unsigned flags = 0, Convert convert = Same,
                  Fallback fallback = Fallback::None, int maximum = kIntMax) {
    return {n, GetInt, sent, maximum, 0, Repeat::Once, flags | ROW_OUTPUT, convert, fallback};
}
constexpr Row Text(int n, const char* sent, unsigned flags = 0) {
    return {n, GetText, sent, kTextMax, 0, Repeat::Once, flags | ROW_OUTPUT, nullptr, Fallback::None};
}
// Takes the flags exactly as given, so a handler that writes its output needs ROW_OUTPUT spelled
// out in the row.
constexpr Row Special(int n, Handler handler, unsigned flags, const char* sent = nullptr,
                      int maximum = 0) {
    return {n, handler, sent, maximum, 0, Repeat::Once, flags, nullptr, Fallback::None};
}
// The highest value is stored in the size member, where InRange looks for it.
constexpr Row Choice(int n, const char* letters, int low, int high, Repeat repeat,
                     unsigned flags = 0) {
    return {n, SetValue, letters, high, low, repeat, flags, nullptr, Fallback::None};
}
// Adds CR LF to every row it builds; Choice does not, so its rows go out without a line end unless
// they pass the flag.
constexpr Row Padded(int n, const char* letters, int width, unsigned flags = 0) {
    return {n, SetPadded, letters, width, 0, Repeat::Once, flags | kCrLf, nullptr, Fallback::None};
}
// Needs ROW_OUTPUT although it is a setting, because SetOutlet reads the new value through that
// pointer.
constexpr Row Outlet(int n, const char* letters) {
    return {n, SetOutlet, letters, 0, 0, Repeat::Once, kVersionC | kOutlet | ROW_OUTPUT | kCrLf,
            nullptr, Fallback::None};
}

constexpr unsigned C = kVersionC;

// Query texts carry their own CR LF except in the outlet rows, where QueryText adds it after the
// row number. Several rows rely on fields filled by others: input and output voltage on the
// configured voltages, output power on the VA rating, and the outlet rows on the outlet count.
const Row kCommands[] = {
    Text(GetIdentManufacturer, "IM\r\n"),
    Text(GetIdentModel, "IO\r\n"),
    Text(GetIdentUPSSoftwareVersion, "IS\r\n"),
    Int(GetBatteryStatus, "BS\r\n"),
    Special(GetSecondsOnBattery, ServeWord<Row, TRV_Vb_GetSecondsOnBattery>, ROW_OUTPUT),
    Special(GetEstMinutesRemaining, ServeWord<Row, TRV_Vb_GetEstMinRemaining>, ROW_OUTPUT),
    Special(GetEstChargeRemaining, ServeWord<Row, TRV_Vb_GetEstChargeRemaining>, ROW_OUTPUT),
    Int(GetBatteryVoltage, "BV\r\n"),
    Int(GetBatteryTemperature, "BT\r\n"),
    Special(GetInputNumLines, GetOne, ROW_OUTPUT),
    Int(GetInputFrequency, "NF\r\n", ROW_LINE1),
    Int(GetInputVoltage, "NV\r\n", ROW_LINE1, DoubledOnHighInput),
    Int(GetOutputSource, "OS\r\n"),
    Int(GetOutputFrequency, "OF\r\n"),
    Special(GetOutputNumLines, GetOne, ROW_OUTPUT),
    Int(GetOutputVoltage, "OV\r\n", ROW_LINE1, DoubledOnHighOutput),
    Int(GetOutputPercentLoad, "OL\r\n", ROW_LINE1),
    Special(GetBypassNumLines, GetZero, ROW_OUTPUT),
    Special(GetAlarmDescr, GetAlarm, ROW_OUTPUT, "AG\r\n", kAlarmMax),
    {SetTestStart, OrderTest, "Ts\r\n", 0, 0, Repeat::Once, 0, nullptr, Fallback::None},
    Int(GetTestResultsSummary, "TR\r\n"),
    Special(GetTestResultsDetail, ServeText<Row, TRV_GetTestResultsDetail>, ROW_OUTPUT),
    Special(GetTestStartTime, ServeWord<Row, TRV_Vb_GetTestStartTime>, 0),
    Special(GetTestElapsedTime, GetElapsed, ROW_OUTPUT),
    Int(GetShutdownType, "CT\r\n", 0, PlusOne),
    {SetShutdownType, OrderShutdownType, "Ct", 2, 0, Repeat::UntilValid, kCrLf, nullptr,
     Fallback::None},
    Special(GetShutdownAfterDelay, GetShutdownDelay, ROW_OUTPUT),
    {SetShutdownAfterDelay, OrderShutdownDelay, "Cs", kPadDelay, 0, Repeat::UntilValid, kCrLf,
     nullptr, Fallback::None},
    Special(GetStartupAfterDelay, GetStartupDelay, ROW_OUTPUT),
    {SetStartupAfterDelay, OrderStartupDelay, "Cu", kPadDelay, 0, Repeat::UntilValid, kCrLf,
     nullptr, Fallback::None},
    Special(GetRebootWithDuration, ServeWord<Row, TRV_Vb_GetRebootWithDuration>, 0),
    Special(SetRebootWithDuration, OrderReboot, 0),
    Int(GetConfigAutoStart, "CA\r\n"),
    Choice(SetConfigAutoStart, "Ca", 0, 1, Repeat::Once),
    Int(GetConfigInputVoltage, "FV\r\n"),
    Padded(SetConfigInputVoltage, "Fv", 3, C),
    Int(GetConfigInputFreq, "FF\r\n"),
    Padded(SetConfigInputFreq, "Ff", 3, C),
    Int(GetConfigOutputVoltage, "FO\r\n"),
    Padded(SetConfigOutputVoltage, "Fo", 3, C),
    Int(GetConfigOutputFreq, "FR\r\n"),
    Padded(SetConfigOutputFreq, "Fr", 3, C),
    Int(GetConfigOutputVA, "FA\r\n"),
    Int(GetConfigOutputPower, "FP\r\n", 0, Same, Fallback::PowerFromVA),
    Int(GetConfigLowBattTime, "FB\r\n", C),
    Padded(SetConfigLowBattTime, "Fb", 2, C),
    Int(GetConfigAudibleStatus, "FU\r\n"),
    Choice(SetConfigAudibleStatus, "Fu", 0, 4, Repeat::Always),
    Int(GetConfigLowTransferPoint, "FL\r\n", C),
    Padded(SetConfigLowTransferPoint, "Fl", 3, C),
    Int(GetConfigHighTransferPoint, "FH\r\n", C),
    Padded(SetConfigHighTransferPoint, "Fh", 3, C),
    Special(GetConfigBattVolt, ServeWord<Row, TRV_Vb_GetExtConfigBattVolt>, ROW_OUTPUT),
    Int(GetConfigBattReplaceDate, "BD\r\n", C, Same, Fallback::Zero, kDateMax),
    Padded(SetConfigBattReplaceDate, "Bd", 5, C),
    Text(GetSerialNo, "IZ\r\n", C),
    Int(GetOutletCount, "ON\r\n", C, OutletCount, Fallback::Zero),
    Int(GetOutletOnOff, "OI", C | kOutlet),
    Outlet(SetOutletOnOff, "Oi"),
    Int(GetOutletDontCare, "OM", C | kOutlet),
    Outlet(SetOutletDontCare, "Om"),
    Int(GetOutletOnDelay, "OA", C | kOutlet),
    Outlet(SetOutletOnDelay, "Oa"),
    Int(GetOutletOffDelay, "OD", C | kOutlet),
    Outlet(SetOutletOffDelay, "Od"),
    Int(GetConfigSensitive, "FS\r\n", C),
    Choice(SetConfigSensitive, "Fs", 0, 3, Repeat::Always, C),
    Int(GetConfigShutdownDelay, "FD\r\n", C),
    Choice(SetConfigShutdownDelay, "Fd", 1, 4, Repeat::Once, C),
    Int(GetConfigSelfSchedule, "TK\r\n", C),
    Choice(SetConfigSelfSchedule, "Tk", 1, 4, Repeat::Once, C),
    Int(GetConfigSilenceAlarm, "AS\r\n", C),
    Choice(SetConfigSilenceAlarm, "As", 0, 4, Repeat::Once, C),
};

// The checks run from general to specific, and a handler relies on all of them: the buffer exists,
// the version has the command, the shared call check passed and the outlet row is in range. An
// unknown command, a null buffer and a version C command on version B all give
// UPS_CMD_UNSUPPORTED.
int DispatchC(int command, int argument, void* output, bool versionC) {
    const Row* row = FindDriverRow(kCommands, command);
    if (!row || !lpUpsBuffer) return UPS_CMD_UNSUPPORTED;
    if ((row->flags & kVersionC) && !versionC) return UPS_CMD_UNSUPPORTED;
    if (int refused = CheckDriverCall(row->flags, argument, output)) return refused;
    if ((row->flags & kOutlet) && !ValidOutlet(argument)) return UPS_CMD_BAD_VALUE;
    return row->handler(*row, argument, output);
}

}  // namespace

// Version B uses the same table as version C, but rows marked kVersionC are refused. The first
// parameter is ignored.
int TRV_Vb_ExecuteUpsCommand(int, int command, int argument, void* output) {
    return DispatchC(command, argument, output, false);
}

int TRV_Vc_ExecuteUpsCommand(int, int command, int argument, void* output) {
    return DispatchC(command, argument, output, true);
}

// Uses the gap for settings, where queries use none. The reply buffer must have room for the given
// maximum, which is not capped here as it is in Query.
int TRV_Vb_SendOutCommand(const char* command, char* reply, int terminator, int maximum) {
    if (!command || !reply || maximum < 0) return UPS_CMD_FAILED;
    return Exchange(command, kSetGapMs, reply, terminator, maximum);
}

int TRV_Vb_GetString(char* output, int outputSize, const char* command, int terminator,
                     int maximum) {
    if (!output || outputSize < 1 || !command) return UPS_CMD_FAILED;
    // The reply goes to a full-size local first, because Query may write far more than outputSize
    // bytes. The copy is then cut to fit: a size of 4 and a reply of "ABCDEF" leave "ABC".
    char text[kReplyBuffer];
    if (Query(command, text, terminator, maximum) != UPS_CMD_OK) return UPS_CMD_FAILED;
    std::size_t n = strnlen(text, static_cast<std::size_t>(outputSize) - 1);
    std::memcpy(output, text, n);
    output[n] = '\0';
    return UPS_CMD_OK;
}

// The output changes only after a valid reply; a number beyond the int range is stored as the
// nearest limit.
int TRV_Vb_GetInt(int* output, const char* command, int terminator, int maximum) {
    if (!output || !command) return UPS_CMD_FAILED;
    char text[kReplyBuffer];
    if (Query(command, text, terminator, maximum) != UPS_CMD_OK) return UPS_CMD_FAILED;
    *output = ParseDecimal(text);
    return UPS_CMD_OK;
}

// Times the spell on battery from changes in the cached alarm word. The first call that sees
// ALARM_ON_BATTERY only records the base time and leaves the output alone; later calls count from
// it, so a base of 5000 and a timer of 12500 give 7. Once the bit is clear the result is 0.
int TRV_Vb_GetSecondsOnBattery(int* output) {
    if (!output || !lpUpsBuffer) return UPS_CMD_BAD_VALUE;
    uint32_t alarm = Ups().vekUpsAlarmDescr;
    if (!(alarm & ALARM_ON_BATTERY))
        *output = 0;
    else if (nPrevAlarm & ALARM_ON_BATTERY)
        *output = static_cast<int>((RunningTimer() - Ups().nOnBatteryBase) / 1000);
    else
        Ups().nOnBatteryBase = RunningTimer();
    // Has to come after the tests above, which compare this call's word with the previous one.
    nPrevAlarm = alarm;
    return UPS_CMD_OK;
}

// Sends nothing: the estimate is only as fresh as the load, battery voltage and nominal voltage
// already in the buffer.
int TRV_Vb_GetEstMinRemaining(int* output) {
    if (!output || !lpUpsBuffer) return UPS_CMD_BAD_VALUE;
    *output = GetBatteryRemainTime(Ups().upsOutputPercentLoad[0], Ups().upsBatteryVoltage,
                                   Ups().vekConfigBattVolt);
    return UPS_CMD_OK;
}

int TRV_Vb_GetEstChargeRemaining(int* output) {
    if (!output || !lpUpsBuffer) return UPS_CMD_BAD_VALUE;
    *output = GetBatteryRemainCharge(Ups().upsBatteryVoltage, Ups().vekConfigBattVolt);
    return UPS_CMD_OK;
}

// Reports success without touching the output, so the caller's value stays as it was.
int TRV_Vb_GetTestStartTime(int*) { return UPS_CMD_OK; }

int TRV_Vb_GetRebootWithDuration(int*) { return UPS_CMD_OK; }

// Takes the nominal value from the model name where it can, and asks the UPS with "FT" only when
// no part matches. If the model query itself fails, "FT" is not tried.
int TRV_Vb_GetExtConfigBattVolt(int* output) {
    if (!output) return UPS_CMD_BAD_VALUE;
    char model[TEXT_FIELD];
    if (TRV_Vb_GetString(model, sizeof model, "IO\r\n", LF, kTextMax) != UPS_CMD_OK)
        return UPS_CMD_FAILED;
    struct ModelRow {
        const char* part;
        int nominal;
    };
    static constexpr ModelRow kModels[] = {
        {"280", 120}, {"420", 120}, {"650", 120}, {"1000", 180}, {"1400", 240},
    };
    // The first match wins, so a part contained in a longer one would have to stand after it. A
    // model name with "1000" in it gives 180.
    for (const ModelRow& m : kModels)
        if (std::strstr(model, m.part)) {
            *output = m.nominal;
            return UPS_CMD_OK;
        }
    return TRV_Vb_GetInt(output, "FT\r\n", LF, kIntMax);
}

// Restores only the statics here. Fields in the UPS buffer, such as the on-battery base time and
// the delay fields, keep their values.
void TRV_Vb_Reset() {
    shutdownCountdown = Countdown{};
    startupCountdown = Countdown{};
    alarmFailures = CommLostCounter{};
    nPrevAlarm = 0;
    std::memset(szSetReply, 0, sizeof szSetReply);
}
