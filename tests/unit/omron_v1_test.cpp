// OMRON: the "Q1" status line through a pseudo-terminal, the bracketed
// queries, the orders byte for byte, the countdowns and the alarm word.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_ups.h"
#include "omron_v1.h"
#include "osdep.h"
#include "protocol.h"
#include "trv_vb.h"
#include "unit_helpers.h"
#include "upsbuffer.h"
#include "upstool.h"

using namespace std::string_literals;

namespace {

using zltest::PtyUps;

// One record for all tests here. The driver reaches it through the global lpUpsBuffer as well as
// through the output pointer passed to Om, so a value written by one call can steer the next.
UpsBuffer record;

// Each test begins with this, through SetUp or by a direct call, so alarm bits and countdowns of
// an earlier test do not leak in. The pointer is set again too, because the reply-length test runs
// the driver on a guarded copy.
void PlainRecord() {
    zltest::RestingRecord(record);
    lpUpsBuffer = &record;
}

// The return codes seen in these tests are 0 for done, 1 for a status line that is missing or
// unusable, 2 for a command or line number that is not supported and 3 for a refused value.
int Om(int command, int argument, void* output) { return OMRON_V1_ExecuteUpsCommand(2, command, argument, output); }

// A status line with every column at its place.
std::string Q1(const char* in, const char* out, const char* load, const char* freq, const char* temp,
               const char* flags) {
    char line[128];
    // The widths are minimums. With normal values the line is 46 bytes, with the first flag at
    // offset 38 and the carriage return at 45. A wider value pushes all later columns to the
    // right, which the reply-length test uses on purpose.
    std::snprintf(line, sizeof line, "(%5s %5s %5s %3s %4s %4s %4s %s\r", in, "230.4", out, load, freq, "2.27", temp,
                  flags);
    return line;
}

// Must stay above kStatusCases, which reads it while it is built: objects in one source file are
// initialised in the order of their definition. Decoded it gives 230 V in, 229 V out, 45 % load,
// 501 tenths of a hertz, 35 degrees and no alarm bit.
const std::string kNormal = Q1("230.4", "229.6", "045", "50.1", "35.0", "0000000");

class Omron : public ::testing::Test {
protected:
    void SetUp() override {
        PlainRecord();
        // The driver keeps status values, stored delays, a failure count and the nominal frequency
        // between calls. Without this reset the result of a test would depend on the tests run
        // before it.
        OMRON_V1_Reset();
        TRV_Vb_Reset();
        // A fatal failure here keeps the test body from running, so no test talks to a line that
        // was never opened.
        ASSERT_TRUE(ups.Ok());
        ASSERT_EQ(CreateComPort(UPS_PORT, ups.Device()), 0);
    }
    void TearDown() override {
        // The bias belongs to the whole process; left in place it would shift the countdowns of
        // the next test.
        SetRunningTimerBias(0);
        TerminateComPort(UPS_PORT);
    }
    // Scripts one status exchange and asks for the alarm word in the record itself, so the
    // record's test result and shutdown delay take part in it. The return code is dropped; tests
    // that expect a failure call Om directly.
    uint32_t Alarm(const std::string& reply) {
        ups.Expect("Q1\r", reply);
        Om(GetAlarmDescr, 0, &record.vekUpsAlarmDescr);
        return record.vekUpsAlarmDescr;
    }
    PtyUps ups;
};

// ---- the status line --------------------------------------------------------------

struct StatusCase {
    const char* name;
    std::string line;
    // Expected twice: from the alarm query and again from the input frequency query, which reads a
    // new line.
    int result;
    // Volts, load and degrees are whole units with the fraction cut off; inFreq is in tenths, so
    // "50.1" is 501. For a rejected line these are the values of the good line sent before it.
    int inVolt, outVolt, load, inFreq, temp;
    uint32_t word;
    // In the cases below batteryStatus is 3 with the low battery flag and 2 without it. A set
    // first flag makes source 5 instead of 3 and shutdownType 2 instead of 1.
    int batteryStatus, source, shutdownType;
};

// GoogleTest finds this by argument lookup, so it must share the namespace of StatusCase. Without
// it a failing case is printed as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// The first flag sets two alarm bits, on battery and input bad, and the second sets low battery.
// "049.9" is cut to 49, which is below the limit of 50, so the output counts as off. "9.99" Hz
// becomes 99; rounding would give 100. In the three rejected lines the word gains only the
// communication bit and the older values stay.
const StatusCase kStatusCases[] = {
    {"utility fail", Q1("230.4", "229.6", "045", "50.1", "35.0", "1000000"), 0, 230, 229, 45, 501, 35,
     ALARM_ON_BATTERY | ALARM_INPUT_BAD, 2, 5, 2},
    {"battery low", Q1("231.0", "230.0", "012", "49.9", "40.5", "0100000"), 0, 231, 230, 12, 499, 40,
     ALARM_LOW_BATTERY, 3, 3, 1},
    {"all seven flags", Q1("000.0", "229.6", "045", "50.0", "35.0", "1111111"), 0, 0, 229, 45, 500, 35,
     ALARM_ON_BATTERY | ALARM_INPUT_BAD | ALARM_LOW_BATTERY, 3, 5, 2},
    {"only 1 sets a flag", Q1("230.4", "229.6", "045", "50.1", "35.0", "2Y0a0-0"), 0, 230, 229, 45, 501, 35, 0, 2, 3,
     1},
    {"test flag gives no alarm bit", Q1("230.4", "229.6", "045", "50.1", "35.0", "0000010"), 0, 230, 229, 45, 501,
     35, 0, 2, 3, 1},
    {"load 110 is an overload", Q1("230.4", "229.6", "110", "50.1", "35.0", "0000000"), 0, 230, 229, 110, 501, 35,
     ALARM_OUTPUT_OVERLOAD, 2, 3, 1},
    {"load 109 is none", Q1("230.4", "229.6", "109", "50.1", "35.0", "0000000"), 0, 230, 229, 109, 501, 35, 0, 2, 3,
     1},
    {"output 49 V is off", Q1("230.4", "049.9", "000", "50.1", "35.0", "0000000"), 0, 230, 49, 0, 501, 35,
     ALARM_UPS_OUTPUT_OFF, 2, 3, 1},
    {"output 50 V is on", Q1("230.4", "050.0", "000", "50.1", "35.0", "0000000"), 0, 230, 50, 0, 501, 35, 0, 2, 3, 1},
    {"frequency cut, not rounded", Q1("120.0", "119.9", "045", "9.99", "35.0", "0000000"), 0, 120, 119, 45, 99, 35,
     0, 2, 3, 1},
    {"negative temperature", Q1("230.4", "229.6", "045", "50.1", "-5.7", "0000000"), 0, 230, 229, 45, 501, -5, 0, 2,
     3, 1},
    {"eight flags and more", Q1("230.4", "229.6", "045", "50.1", "35.0", "10000000"), 0, 230, 229, 45, 501, 35,
     ALARM_ON_BATTERY | ALARM_INPUT_BAD, 2, 5, 2},
    {"one flag short", Q1("230.4", "229.6", "045", "50.1", "35.0", "000000"), 1, 230, 229, 45, 501,
     35, ALARM_COMM_LOST, 2, 3, 1},
    {"no opening bracket", "#" + kNormal.substr(1), 1, 230, 229, 45, 501, 35, ALARM_COMM_LOST, 2, 3, 1},
    {"no reply", "", 1, 230, 229, 45, 501, 35, ALARM_COMM_LOST, 2, 3, 1},
};

// Omron already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class OmronStatus : public Omron, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(OmronStatus, ColumnsAndFlagsBecomeFieldsAndAlarmBits) {
    const StatusCase& c = GetParam();
    // A good line first gives the rejected lines known values to keep. If this fails, the
    // comparisons below mean nothing, so it is fatal.
    ASSERT_EQ(Alarm(kNormal), 0u);
    ups.Expect("Q1\r", c.line);
    record.vekUpsAlarmDescr = 0;
    EXPECT_EQ(Om(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), c.result);
    EXPECT_EQ(record.vekUpsAlarmDescr, c.word);
    EXPECT_TRUE(ups.ScriptDone());
    // Drops the two queries sent so far; the check for an empty line further down then covers only
    // the cached commands.
    ups.Clear();

    // No case expects -99 in a field, so a command that returns 0 without writing its output is
    // noticed.
    int v = -99;
    EXPECT_EQ(Om(GetInputVoltage, 1, &v), 0);
    EXPECT_EQ(v, c.inVolt);
    EXPECT_EQ(Om(GetOutputVoltage, 1, &v), 0);
    EXPECT_EQ(v, c.outVolt);
    EXPECT_EQ(Om(GetOutputPercentLoad, 1, &v), 0);
    EXPECT_EQ(v, c.load);
    EXPECT_EQ(Om(GetBatteryTemperature, 0, &v), 0);
    EXPECT_EQ(v, c.temp);
    EXPECT_EQ(Om(GetBatteryStatus, 0, &v), 0);
    EXPECT_EQ(v, c.batteryStatus);
    EXPECT_EQ(Om(GetOutputSource, 0, &v), 0);
    EXPECT_EQ(v, c.source);
    EXPECT_EQ(Om(GetShutdownType, 0, &v), 0);
    EXPECT_EQ(v, c.shutdownType);
    EXPECT_EQ(ups.Received(), "") << "cached commands send nothing";

    // Input frequency is not answered from the cache but sends its own query, so the line is
    // scripted a second time. When that line is rejected the output is left alone, and inFreq of
    // such a case is not compared.
    ups.Expect("Q1\r", c.line);
    v = -99;
    EXPECT_EQ(Om(GetInputFrequency, 1, &v), c.result);
    EXPECT_EQ(v, c.result == 0 ? c.inFreq : -99);
    EXPECT_EQ(ups.Received(), "Q1\r");
}

INSTANTIATE_TEST_SUITE_P(Lines, OmronStatus, ::testing::ValuesIn(kStatusCases), zltest::CaseName());

// These bits come from the record, not from the status line: the same clean line gives a different
// word as the record changes.
TEST_F(Omron, RecordStateAddsTestAndShutdownBits) {
    record.upsTestResultsSummary = 5;
    EXPECT_EQ(Alarm(kNormal), ALARM_TEST_IN_PROGRESS);
    // Ends the test state, so that its bit does not mix with the shutdown bits checked next.
    record.upsTestResultsSummary = 1;
    record.upsShutdownAfterDelay = 100;
    EXPECT_EQ(Alarm(kNormal), ALARM_SHUTDOWN_PENDING);
    // Five seconds left add the imminent bit to the pending one, while 100 seconds gave pending
    // alone.
    record.upsShutdownAfterDelay = 5;
    EXPECT_EQ(Alarm(kNormal), ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT);
    // -1 stands for no shutdown ordered, and both bits go.
    record.upsShutdownAfterDelay = -1;
    EXPECT_EQ(Alarm(kNormal), 0u);
}

// Off battery a single bad line is enough. A failed query adds its bit to the word and keeps the
// bits already there; a good line builds the word anew, so the low battery bit goes as well.
TEST_F(Omron, CommunicationLostAtTheFirstFailure) {
    record.vekUpsAlarmDescr = ALARM_LOW_BATTERY;
    // The bracket is right but no columns follow, so the line is rejected.
    ups.Expect("Q1\r", "(\r");
    EXPECT_EQ(Om(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 1);
    EXPECT_EQ(record.vekUpsAlarmDescr, ALARM_LOW_BATTERY | ALARM_COMM_LOST);
    EXPECT_EQ(Alarm(kNormal), 0u) << "a good line clears it";
}

TEST_F(Omron, CommunicationLostAtTheSeventhFailureOnBattery) {
    // Set by hand, without a status line: the driver takes the on-battery state from the word in
    // the record. In this state six failures in a row are tolerated.
    record.vekUpsAlarmDescr = ALARM_INPUT_BAD | ALARM_ON_BATTERY;
    for (int i = 1; i <= 6; ++i) {
        ups.Expect("Q1\r", "(\r");
        EXPECT_EQ(Om(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 1);
        ASSERT_EQ(record.vekUpsAlarmDescr & ALARM_COMM_LOST, 0u) << "failure " << i;
    }
    ups.Expect("Q1\r", "(\r");
    EXPECT_EQ(Om(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 1);
    EXPECT_NE(record.vekUpsAlarmDescr & ALARM_COMM_LOST, 0u);

    // A good line that still reports battery operation. If it did not reset the count, the next
    // failure would be the eighth and would raise the bit at once.
    EXPECT_EQ(Alarm(Q1("000.0", "229.6", "045", "50.0", "35.0", "1000000")), ALARM_INPUT_BAD | ALARM_ON_BATTERY);
    ups.Expect("Q1\r", "(\r");
    EXPECT_EQ(Om(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 1);
    EXPECT_EQ(record.vekUpsAlarmDescr & ALARM_COMM_LOST, 0u) << "the count starts again";
}

TEST_F(Omron, TestRunsUntilTheFlagClears) {
    // Refused with 3 and nothing sent: the text received after the next call holds only that
    // call's "T".
    EXPECT_EQ(Om(SetTestStart, 1, nullptr), 3);
    EXPECT_EQ(Om(SetTestStart, 3, nullptr), 0);
    EXPECT_EQ(ups.Received(), "T\r");
    // The order itself marks the test as running in the record, before any status line confirms
    // it.
    EXPECT_EQ(record.upsTestResultsSummary, 5);
    EXPECT_NE(record.vekUpsAlarmDescr & ALARM_TEST_IN_PROGRESS, 0u);

    // The sixth flag says the test is still running, so the result stays 5. Once the flag is 0 the
    // result turns to 1.
    ups.Expect("Q1\r", Q1("230.4", "229.6", "045", "50.1", "35.0", "0000010"));
    EXPECT_EQ(Om(GetTestResultsSummary, 0, &record.upsTestResultsSummary), 0);
    EXPECT_EQ(record.upsTestResultsSummary, 5);
    ups.Expect("Q1\r", kNormal);
    EXPECT_EQ(Om(GetTestResultsSummary, 0, &record.upsTestResultsSummary), 0);
    EXPECT_EQ(record.upsTestResultsSummary, 1);
    // Without a reply the last result stays, and only the return code tells of the failure.
    ups.Expect("Q1\r", "");
    EXPECT_EQ(Om(GetTestResultsSummary, 0, &record.upsTestResultsSummary), 1);
    EXPECT_EQ(record.upsTestResultsSummary, 1);
}

// The first ask decides and later status lines do not change it. Here it comes before any status
// line and gives 500; in the next test a 60.0 Hz line comes first and it gives 600.
TEST_F(Omron, NominalOutputFrequencyIsFixedAtTheFirstAsk) {
    int v = 0;
    EXPECT_EQ(Om(GetOutputFrequency, 0, &v), 0);
    EXPECT_EQ(v, 500) << "no status yet: input frequency 0";
    Alarm(Q1("120.0", "119.9", "045", "60.0", "35.0", "0000000"));
    EXPECT_EQ(Om(GetOutputFrequency, 0, &v), 0);
    EXPECT_EQ(v, 500) << "kept for the run";
}

TEST_F(Omron, NominalOutputFrequencyOfA60HzLine) {
    Alarm(Q1("120.0", "119.9", "045", "60.0", "35.0", "0000000"));
    int v = 0;
    EXPECT_EQ(Om(GetOutputFrequency, 0, &v), 0);
    EXPECT_EQ(v, 600);
}

TEST_F(Omron, DetectionEndsWithTheStatusQuery) {
    // The first probe gets no answer, so detection goes on to the status query. ScriptDone below
    // proves that both were really sent.
    ups.Expect("IS\r\n", "");
    ups.Expect("Q1\r", kNormal);
    EXPECT_EQ(DetermineUpsCommand(), 0);
    EXPECT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_OMRON);
    EXPECT_TRUE(ups.ScriptDone());
}

// Outside the fixture, so no pseudo-terminal is made and the port stays closed. The driver must
// report the failed query with 1.
TEST(OmronNoLine, StatusQueryJudgesItsReply) {
    PlainRecord();
    OMRON_V1_Reset();
    // No port open: no reply.
    EXPECT_EQ(OMRON_V1_GetData(), 1);
}

// ---- bracketed queries ----------------------------------------------------------------

struct BracketCase {
    const char* name;
    int command;
    // Both the query the script waits for and the text compared afterwards, so a changed byte in
    // the query fails the test.
    std::string sent;
    std::string reply;
    int field;  // afterwards; 4242 unchanged
};

void PrintTo(const BracketCase& c, std::ostream* os) { *os << c.name; }

// Lies outside the values the replies can give, so a field that was left alone can be told from
// one that was written.
constexpr int kUnchanged = 4242;

// The number runs from the bracket to the first V or H, and without that letter nothing is stored.
// Battery volts and frequencies are in tenths with the rest cut: 27.46 becomes 274, not 275.
// Nominal line voltages are whole, so 230.9 becomes 230. In "[48V12V" the first V ends the number,
// giving 480. Input and output share one query each for voltage and frequency.
const BracketCase kBracketCases[] = {
    {"battery volts in tenths", GetBatteryVoltage, "(BvB8)\r", "[27.46V\r", 274},
    {"battery without V", GetBatteryVoltage, "(BvB8)\r", "[27.46\r", kUnchanged},
    {"battery without bracket", GetBatteryVoltage, "(BvB8)\r", "27.46V\r", kUnchanged},
    {"nominal input voltage", GetConfigInputVoltage, "(Lv ?21)\r", "[230.9V", 230},
    {"nominal output voltage", GetConfigOutputVoltage, "(Lv ?21)\r", "[ 120V", 120},
    {"nominal input frequency", GetConfigInputFreq, "(Lf ?11)\r", "[50.0Hz", 500},
    {"nominal output frequency", GetConfigOutputFreq, "(Lf ?11)\r", "[60Hz", 600},
    {"frequency without H", GetConfigInputFreq, "(Lf ?11)\r", "[50.0", kUnchanged},
    {"nominal battery", GetConfigBattVolt, "(Bv ?17)\r", "[24.0V", 240},
    {"nominal battery, number stops at the V", GetConfigBattVolt, "(Bv ?17)\r", "[48V12V", 480},
    {"no reply", GetConfigBattVolt, "(Bv ?17)\r", "", kUnchanged},
};

class OmronBracket : public Omron, public ::testing::WithParamInterface<BracketCase> {};

TEST_P(OmronBracket, ValueUpToItsSeparator) {
    const BracketCase& c = GetParam();
    ups.Expect(c.sent, c.reply);
    int field = kUnchanged;
    // A missing or malformed reply also returns 0, so a caller can see it only by the field
    // keeping its old value.
    EXPECT_EQ(Om(c.command, 0, &field), 0) << "bracketed queries never fail";
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(ups.Received(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Replies, OmronBracket, ::testing::ValuesIn(kBracketCases), zltest::CaseName());

TEST_F(Omron, ModelAndVersionGiveTheRatings) {
    struct {
        const char* reply;
        const char* model;
        const char* version;
        int va, watts;
    } cases[] = {
        {"[BU1007 01\r", "BU1007", "01", 1000, 700},
        {"[BU707 2", "BU707", "2", 700, 490},
        {"[BU1007X 01", "BU1007X", "01", 0, 0},
        {"[XYZ01", "BU1007X", "01", 0, 0},  // no space: both stay
        {"BU707 03", "BU1007X", "01", 0, 0},  // no bracket
    };
    // The order of the rows matters: they share one record, and the last two replies are rejected,
    // so they show the model and version left by the third row.
    for (const auto& c : cases) {
        ups.Expect("(SiCC)\r", c.reply);
        EXPECT_EQ(Om(GetIdentModel, 0, record.upsIdentModel), 0);
        EXPECT_STREQ(record.upsIdentModel, c.model) << c.reply;
        // Model and version each send their own query, even though one reply carries both, so the
        // reply is scripted twice.
        ups.Expect("(SiCC)\r", c.reply);
        EXPECT_EQ(Om(GetIdentUPSSoftwareVersion, 0, record.upsIdentUPSSoftwareVersion), 0);
        EXPECT_STREQ(record.upsIdentUPSSoftwareVersion, c.version) << c.reply;
        // The unknown model must give a written 0, which this start value makes visible. For the
        // known models watts are seven tenths of the volt-amperes: 1000 gives 700 and 700 gives
        // 490.
        int v = -1;
        EXPECT_EQ(Om(GetConfigOutputVA, 0, &v), 0);
        EXPECT_EQ(v, c.va) << c.reply;
        EXPECT_EQ(Om(GetConfigOutputPower, 0, &v), 0);
        EXPECT_EQ(v, c.watts) << c.reply;
    }
    // A model longer than the field is cut to it.
    ups.Expect("(SiCC)\r", "[" + std::string(61, 'M') + " 1");
    EXPECT_EQ(Om(GetIdentModel, 0, record.upsIdentModel), 0);
    EXPECT_EQ(std::string(record.upsIdentModel), std::string(61, 'M'));
    char manufacturer[64];
    EXPECT_EQ(Om(GetIdentManufacturer, 0, manufacturer), 0);
    EXPECT_STREQ(manufacturer, "OMRON");
}

// ---- orders, byte for byte ----------------------------------------------------------------

struct OrderCase {
    const char* name;
    int restart;  // stored with command 40 first; -99 none
    int command;
    int value;
    // Empty when the order must not reach the line at all.
    std::string sent;
    int result;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Below a minute the delay goes out as a point and tenths of a minute: 45 / 6 = 7 gives ".7". From
// 60 seconds on it is two digits of whole minutes, so 5999 / 60 = 99 still fits and 6000 does not.
// The restore part is five digits of whole minutes: 600 gives R00010, 59 gives R00000, and 99999 *
// 60 + 59 = 5999999 is the largest value.
const OrderCase kOrderCases[] = {
    {"off in 30 s", -99, SetShutdownAfterDelay, 30, "S.5\r", 0},
    {"off in 120 s", -99, SetShutdownAfterDelay, 120, "S02\r", 0},
    {"off in 45 s is S.7", -99, SetShutdownAfterDelay, 45, "S.7\r", 0},
    {"off now", -99, SetShutdownAfterDelay, 0, "S.0\r", 0},
    {"off in 59 s", -99, SetShutdownAfterDelay, 59, "S.9\r", 0},
    {"off in 99 min", -99, SetShutdownAfterDelay, 5999, "S99\r", 0},
    {"off in 100 min refused", -99, SetShutdownAfterDelay, 6000, "", 3},
    {"below -1 refused", -99, SetShutdownAfterDelay, -2, "", 3},
    {"cancel", -99, SetShutdownAfterDelay, -1, "C", 0},
    {"off in 30 s, on after 10 min", 600, SetShutdownAfterDelay, 30, "S.5R00010\r", 0},
    {"off in 120 s, on after 10 min", 600, SetShutdownAfterDelay, 120, "S02R00010\r", 0},
    {"restore under a minute", 59, SetShutdownAfterDelay, 120, "S02R00000\r", 0},
    {"largest restore", 5999999, SetShutdownAfterDelay, 120, "S02R99999\r", 0},
    {"cancel carries no restore", 600, SetShutdownAfterDelay, -1, "C", 0},
    {"no restore for a restart of -1", -1, SetShutdownAfterDelay, 120, "S02\r", 0},
    {"restore beyond five digits refused", 6000000, SetShutdownAfterDelay, 120, "S02\r", 0},
    {"restart below -1 refused", -2, SetShutdownAfterDelay, 120, "S02\r", 0},
    {"reboot with 10 min", -99, SetRebootWithDuration, 600, "S.0R00010\r", 0},
    {"reboot with the largest restore", -99, SetRebootWithDuration, 99999 * 60 + 59, "S.0R99999\r", 0},
    // The switch-off must not go out without its restore part.
    {"reboot whose restore does not fit refused", -99, SetRebootWithDuration, 99999 * 60 + 60, "", 3},
    {"reboot below -1 refused", -99, SetRebootWithDuration, -2, "", 3},
    {"shutdown type sends nothing", -99, SetShutdownType, 1, "", 0},
    {"shutdown type 2 refused", -99, SetShutdownType, 2, "", 3},
    {"audible sends nothing", -99, SetConfigAudibleStatus, 9, "", 0},
    {"auto start cannot be set", -99, SetConfigAutoStart, 1, "", 2},
};

class OmronOrder : public Omron, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OmronOrder, GoesOutByteForByte) {
    const OrderCase& c = GetParam();
    if (c.restart != -99) {
        const int stored = Om(SetStartupAfterDelay, c.restart, nullptr);
        // A refused restart stores nothing, so the switch-off that follows goes out without a
        // restore part.
        EXPECT_EQ(stored, (c.restart < -1 || c.restart > 99999 * 60 + 59) ? 3 : 0);
    }
    EXPECT_EQ(Om(c.command, c.value, nullptr), c.result);
    // Gives bytes sent by mistake time to arrive before the line is judged empty.
    if (c.sent.empty()) usleep(100 * 1000);
    EXPECT_EQ(ups.Received(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Orders, OmronOrder, ::testing::ValuesIn(kOrderCases), zltest::CaseName());

TEST_F(Omron, ShutdownTypeOneIsRefusedOnBattery) {
    // The first flag puts the driver on battery. The same order is accepted in the table above,
    // where the record is at rest.
    Alarm(Q1("000.0", "229.6", "045", "50.0", "35.0", "1000000"));
    EXPECT_EQ(Om(SetShutdownType, 1, nullptr), 3);
}

TEST_F(Omron, CancelClearsTheStoredRestart) {
    EXPECT_EQ(Om(SetStartupAfterDelay, 600, nullptr), 0);
    EXPECT_EQ(Om(SetShutdownAfterDelay, -1, nullptr), 0);
    EXPECT_EQ(Om(SetShutdownAfterDelay, 120, nullptr), 0);
    // The cancel is a bare "C" without a carriage return, so it runs straight into the next order.
    // No R00010 follows, since the cancel also dropped the stored 600 seconds.
    EXPECT_EQ(ups.Received(), "CS02\r");
}

TEST_F(Omron, ARestoreTimeThatRanOutIsSentAsNoNegativeTime) {
    EXPECT_EQ(Om(SetStartupAfterDelay, 60, nullptr), 0);
    // The bias is in milliseconds. 60 - 180 leaves -120 seconds, which is sent as zero minutes.
    SetRunningTimerBias(180 * 1000);  // three minutes later
    EXPECT_EQ(Om(SetShutdownAfterDelay, 120, nullptr), 0);
    EXPECT_EQ(ups.Received(), "S02R00000\r");
}

TEST_F(Omron, CancelLeavesNoCountdownOfTheOldDelay) {
    EXPECT_EQ(Om(SetShutdownAfterDelay, 60, nullptr), 0);
    EXPECT_EQ(Om(GetShutdownAfterDelay, 0, &record.upsShutdownAfterDelay), 0);
    // The clock may pass a second between the order and the question.
    EXPECT_GE(record.upsShutdownAfterDelay, 59);
    EXPECT_EQ(Om(SetShutdownAfterDelay, -1, nullptr), 0);
    // The cancel writes -1 into the record itself. The alarm word is built from this field, so an
    // old 59 left here would keep the pending bit set with nothing ordered.
    EXPECT_EQ(record.upsShutdownAfterDelay, -1);
    EXPECT_EQ(Om(GetShutdownAfterDelay, 0, &record.upsShutdownAfterDelay), 0);
    EXPECT_EQ(record.upsShutdownAfterDelay, -1);
    EXPECT_EQ(Alarm(kNormal) & (ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT), 0u);
}

TEST_F(Omron, SwitchOffCountdownEndsWithTheSystemOff) {
    // 77 is never a right answer here, so it shows whether the output was written.
    int v = 77;
    EXPECT_EQ(Om(GetShutdownAfterDelay, 0, &v), 0);
    EXPECT_EQ(v, 77) << "nothing ordered: nothing written";
    EXPECT_EQ(Om(SetShutdownAfterDelay, 10, nullptr), 0);
    EXPECT_EQ(Om(GetShutdownAfterDelay, 0, &v), 0);
    EXPECT_TRUE(v == 10 || v == 9) << v;
    SetRunningTimerBias(5000);  // the order itself took some real time too
    EXPECT_EQ(Om(GetShutdownAfterDelay, 0, &v), 0);
    EXPECT_TRUE(v == 5 || v == 4) << v;
    // The bias replaces the former one and does not add to it, so this is 11 seconds after the
    // order and the delay of 10 is over.
    SetRunningTimerBias(11000);
    EXPECT_EQ(Om(GetShutdownAfterDelay, 0, &v), 0);
    EXPECT_EQ(v, -1);
    // The end of the countdown is reported once: this question writes -1 and sets the system-off
    // bit, and the next one finds no countdown and writes nothing.
    EXPECT_NE(record.vekUpsAlarmDescr & ALARM_UPS_SYSTEM_OFF, 0u);
    v = 77;
    EXPECT_EQ(Om(GetShutdownAfterDelay, 0, &v), 0);
    EXPECT_EQ(v, 77);
}

TEST_F(Omron, RestartCountdownRunsOut) {
    int v = 77;
    EXPECT_EQ(Om(SetStartupAfterDelay, 100, nullptr), 0);
    EXPECT_EQ(Om(GetStartupAfterDelay, 0, &v), 0);
    EXPECT_EQ(v, 100);
    // One second past the stored 100. As with the switch-off, the end is given once as -1 and
    // after that the output is left alone.
    SetRunningTimerBias(101 * 1000);
    EXPECT_EQ(Om(GetStartupAfterDelay, 0, &v), 0);
    EXPECT_EQ(v, -1);
    v = 77;
    EXPECT_EQ(Om(GetStartupAfterDelay, 0, &v), 0);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(ups.Received(), "") << "the restart delay is the driver's own";
}

TEST_F(Omron, CancelledRestartLeavesNoRemainingTimeBehind) {
    EXPECT_EQ(Om(SetStartupAfterDelay, 100, nullptr), 0);
    // Puts the remaining 100 seconds into the record, so the cancel has an old value to replace.
    EXPECT_EQ(Om(GetStartupAfterDelay, 0, &record.upsStartupAfterDelay), 0);
    EXPECT_EQ(record.upsStartupAfterDelay, 100);
    EXPECT_EQ(Om(SetStartupAfterDelay, -1, nullptr), 0);
    EXPECT_EQ(Om(GetStartupAfterDelay, 0, &record.upsStartupAfterDelay), 0);
    EXPECT_EQ(record.upsStartupAfterDelay, -1);
    EXPECT_EQ(Om(SetShutdownAfterDelay, 120, nullptr), 0);
    EXPECT_EQ(ups.Received(), "S02\r") << "no restore part after the cancel";
}

TEST(OmronNoLine, FixedAnswersAndUnsupportedCommands) {
    PlainRecord();
    OMRON_V1_Reset();
    int v = 0;
    for (int cmd : {GetInputNumLines, GetOutputNumLines, GetConfigAutoStart}) {
        v = 0;
        EXPECT_EQ(Om(cmd, 0, &v), 0);
        EXPECT_EQ(v, 1);
    }
    EXPECT_EQ(Om(GetConfigAudibleStatus, 0, &v), 0);
    EXPECT_EQ(v, 2);
    for (int cmd : {GetInputFrequency, GetInputVoltage, GetOutputVoltage, GetOutputPercentLoad}) {
        EXPECT_EQ(Om(cmd, 2, &v), 2) << cmd;
    }
}

// ---- every reply length stays within its field --------------------------------------

TEST(OmronFuzz, EveryReplyLengthStaysInItsField) {
    // Replaces the exchange with the device by the text in gReply, so thousands of replies run
    // without a port or time-outs.
    SetUpsExchangeHook(zltest::CannedReply);
    struct {
        int command;
        // An offset and not a pointer, because each run works on a fresh guarded copy of the
        // record.
        std::size_t offset;
        std::size_t size;
    } commands[] = {
        {GetIdentModel, offsetof(UpsBuffer, upsIdentModel), 64},
        {GetIdentUPSSoftwareVersion, offsetof(UpsBuffer, upsIdentUPSSoftwareVersion), 64},
        {GetBatteryVoltage, offsetof(UpsBuffer, upsBatteryVoltage), 4},
        {GetInputFrequency, offsetof(UpsBuffer, upsInputFrequency), 4},
        {GetAlarmDescr, offsetof(UpsBuffer, vekUpsAlarmDescr), 4},
        {GetTestResultsSummary, offsetof(UpsBuffer, upsTestResultsSummary), 4},
        {GetConfigInputVoltage, offsetof(UpsBuffer, upsConfigInputVoltage), 4},
        {GetConfigInputFreq, offsetof(UpsBuffer, upsConfigInputFreq), 4},
        {GetConfigBattVolt, offsetof(UpsBuffer, vekConfigBattVolt), 4},
    };
    // Text without a space, nothing but spaces, a number too large for an int and a negative one:
    // each strains the search for a separator or the conversion.
    const std::string models[] = {"[BU1007 01\r", "[" + std::string(70, 'x'), "[" + std::string(70, ' '),
                                  "[99999999999999999999.9999V", "[-77.7Hz"};
    std::vector<std::string> sources = {kNormal, Q1("-99999999999", "999999999999", "99999", "-9.99", "1e99", "1111111")};
    for (const std::string& m : models) sources.push_back(m);
    sources.push_back(std::string(70, '('));
    sources.push_back("(" + std::string(70, '9'));
    // Each reply is cut at every length from 0 to its full size; the normal status line of 46
    // bytes alone gives 47 runs for each command.
    for (const auto& c : commands)
        for (const std::string& src : sources)
            for (std::size_t len = 0; len <= src.size(); ++len) {
                PlainRecord();
                zltest::gReply = src.substr(0, len);
                UpsBuffer* shadow = zltest::LoadGuarded(record);
                // Kept for a comparison byte by byte after the call.
                const UpsBuffer before = *shadow;
                char* base = reinterpret_cast<char*>(shadow);
                Om(c.command, 1, base + c.offset);
                for (std::size_t i : zltest::ChangedOutside(before, *shadow, c.offset, c.size)) {
                    // Outside its own field a command may change just the first byte of the alarm
                    // word. A change in the other three bytes fails as well.
                    ASSERT_EQ(i, offsetof(UpsBuffer, vekUpsAlarmDescr))
                        << "command " << c.command << " length " << len << " wrote byte " << i;
                }
                for (std::size_t i = 0; i < zltest::kGuardBytes; ++i) {
                    ASSERT_EQ(zltest::GuardBytes()[i], 0xA5) << "command " << c.command << " wrote past the record";
                }
                // The text fields must hold their terminating zero inside the 64 bytes.
                if (c.size == 64) {
                    ASSERT_LT(strnlen(base + c.offset, 64), 64u);
                }
                lpUpsBuffer = &record;
            }
    // The hook is process-wide; the tests after this one need the real exchange again.
    SetUpsExchangeHook(nullptr);
}

}  // namespace
