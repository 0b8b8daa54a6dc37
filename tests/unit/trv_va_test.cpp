// TRV version A: conversion tables, replies through a pseudo-terminal, the
// settings byte for byte, the alarm word and the reply checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <string>

#include "fake_ups.h"
#include "sent_writes.h"
#include "osdep.h"
#include "protocol.h"
#include "sr_trvva.h"
#include "trv_va.h"
#include "trv_vb.h"
#include "unit_helpers.h"
#include "upsbuffer.h"
#include "upstool.h"

using namespace std::string_literals;

namespace {

using zltest::PtyUps;

// The record is shared by all tests in the file, so each one starts with PlainRecord() instead of
// relying on what the test before it left there.
UpsBuffer record;

// Nominal values of a 230 V, 50 Hz UPS with a 24 V battery.
void PlainRecord() {
    zltest::RestingRecord(record);
    // The driver gets at the nominal values and the alarm word through this global pointer, not
    // through arguments. That is why a test can change a conversion just by writing to `record`
    // between two queries.
    lpUpsBuffer = &record;
    record.upsConfigInputVoltage = 230;
    // Frequencies are held in tenths of a hertz and the battery voltage in tenths of a volt, while
    // line voltages are whole volts: 500 is 50 Hz, 240 is 24 V, 230 is 230 V.
    record.upsConfigInputFreq = 500;
    record.vekConfigBattVolt = 240;
}

// Return codes the tests rely on: 0 for success, 1 for a failed query, 2 for a command or line
// that is not served, 3 for a setting whose value is refused.
int Va(int command, int argument, void* output) { return TRV_Va_ExecuteUpsCommand(2, command, argument, output); }

// A "d" reply from seven raw readings (F f i o b l t).
std::string DataReply(const int raw[7]) {
    // Position in this string pairs each letter with the same index of `raw`. Case matters: "F" is
    // the input frequency and "f" the output frequency.
    static const char letters[] = "Ffioblt";
    std::string s;
    char grp[8];
    for (int i = 0; i < 7; ++i) {
        // Each group is five bytes, for example raw 0x64 at index 2 gives "@i64" and a CR, so the
        // whole reply is 35 bytes. The mask keeps a value to two hex digits; without it a negative
        // int would print eight and be cut off by the buffer.
        std::snprintf(grp, sizeof grp, "@%c%02X\r", letters[i], raw[i] & 0xFF);
        s += grp;
    }
    return s;
}

// The flag byte is appended as a single char, so a flag of 0 still takes its place and the reply
// is five bytes long for every value. Joining it as a C string would lose the zero.
std::string Status(unsigned char flags) { return "@s"s + static_cast<char>(flags) + "\r\n"; }

// Gives each test a plain record, reset drivers and an open port on its own pseudo-terminal. Tests
// that need no line, or that must see the port as it was opened, use plain TEST instead.
class VersionA : public ::testing::Test {
protected:
    void SetUp() override {
        PlainRecord();
        // The driver keeps state between calls, such as cached readings and a count of failed
        // status queries, and that state outlives a single test in the same process.
        TRV_Va_Reset();
        TRV_Vb_Reset();
        // A failed ASSERT here ends SetUp and makes gtest skip the test body, so no test talks to
        // a port that did not open. TearDown still runs in that case.
        ASSERT_TRUE(ups.Ok());
        ASSERT_EQ(CreateComPort(UPS_PORT, ups.Device()), 0);
        // Binary protocol: no XON/XOFF on the line.
        ASSERT_EQ(SetComFlowControl(UPS_PORT, false), 0);
    }
    void TearDown() override { TerminateComPort(UPS_PORT); }
    // gtest builds a new fixture object for each test, so scripted replies and received bytes do
    // not carry over. The member is destroyed after TearDown, which means the port is closed
    // before its device goes away.
    PtyUps ups;
};

// ---- conversion tables ----------------------------------------------------

struct TableCase {
    const char* name;
    // Takes the raw reading and then the nominal value, the signature of the tables that depend on
    // a nominal.
    int (*search)(int, int);
    int raw;
    int nominal;
    int expected;
};

// These four adapt the tables that have no nominal value to the two-argument signature, so that
// one loop can run them all. The second argument is ignored.
int Temperature(int raw, int) { return SearchTemperature(raw); }
int ConfigVoltage(int raw, int) { return SearchConfigVoltage(raw); }
int ConfigFreq(int raw, int) { return SearchConfigFreq(raw); }
int ConfigBattery(int va, int) { return SearchConfigBatteryVoltage(va); }

// An expected -1 means that no row matches. Modes are given in hex or in decimal: 0x7B is in no
// row, while 95 is decimal (0x5F). The battery rating is cut to 16 bits first, so 66536 - 65536 =
// 1000 gives 360, and an unlisted rating such as 1100 falls back to 240. For a 120 V output the
// 230 V result is halved: raw 200 gives 222, then 111.
const TableCase kTableCases[] = {
    {"mode E8 is 220 V", ConfigVoltage, 0xE8, 0, 220},
    {"mode 6A is 110 V", ConfigVoltage, 0x6A, 0, 110},
    {"mode 7B is in no row", ConfigVoltage, 0x7B, 0, -1},
    {"mode 95 is 100 V", ConfigVoltage, 95, 0, 100},
    {"mode 255 is 240 V", ConfigVoltage, 255, 0, 240},
    {"mode 251 is in no row", ConfigVoltage, 251, 0, -1},
    {"mode -1 is in no row", ConfigVoltage, -1, 0, -1},
    {"nominal freq above 127", ConfigFreq, 128, 0, 500},
    {"nominal freq 127", ConfigFreq, 127, 0, 600},
    {"battery of 800 VA", ConfigBattery, 800, 0, 240},
    {"battery of 1000 VA", ConfigBattery, 1000, 0, 360},
    {"battery of 1200 VA", ConfigBattery, 1200, 0, 480},
    {"battery of 1100 VA", ConfigBattery, 1100, 0, 240},
    {"battery of 66536 VA taken as 16 bit", ConfigBattery, 66536, 0, 360},
    {"load 120 V raw 90 interpolated", SearchOutputLoad, 90, 120, 62},
    {"load 120 V raw 153", SearchOutputLoad, 153, 120, 100},
    {"load 120 V raw 200 above the last", SearchOutputLoad, 200, 120, 120},
    {"load 110 V raw 179", SearchOutputLoad, 179, 110, 110},
    {"load 100 V uses the 110 V table", SearchOutputLoad, 192, 100, 114},
    {"load 230 V uses the 115 V table", SearchOutputLoad, 170, 230, 110},
    {"load 240 V raw 0", SearchOutputLoad, 0, 240, 0},
    {"load for an unknown nominal", SearchOutputLoad, 90, 125, -1},
    {"load below the first row", SearchOutputLoad, -1, 230, -1},
    {"load raw -17 (bad digits)", SearchOutputLoad, -17, 230, -1},
    {"freq 50 Hz raw 229", SearchFreq, 229, 500, 500},
    {"freq 50 Hz raw 220", SearchFreq, 220, 500, 550},
    {"freq 50 Hz raw 100 is in no row", SearchFreq, 100, 500, -1},
    {"freq raw 0 is 0 Hz", SearchFreq, 0, 500, 0},
    {"freq 60 Hz raw 92", SearchFreq, 92, 600, 656},
    {"freq 60 Hz raw 110", SearchFreq, 110, 600, 551},
    {"freq for an unknown nominal", SearchFreq, 100, 550, -1},
    {"battery 24 V raw 190", SearchBatteryVol, 190, 240, 208},
    {"battery 24 V raw 255", SearchBatteryVol, 255, 240, 277},
    {"battery 48 V raw 200", SearchBatteryVol, 200, 480, 415},
    {"battery 36 V raw 200", SearchBatteryVol, 200, 360, 311},
    {"battery raw 189 is in no row", SearchBatteryVol, 189, 240, -1},
    {"battery of an unknown nominal", SearchBatteryVol, 200, 120, -1},
    {"input 110 V raw 100", SearchInputVol, 100, 110, 55},
    {"input 100 V raw 100", SearchInputVol, 100, 100, 50},
    {"input 230 V raw 100", SearchInputVol, 100, 230, 110},
    {"input raw 42", SearchInputVol, 42, 230, 0},
    {"input raw 43", SearchInputVol, 43, 230, 50},
    {"input raw 51 adds two", SearchInputVol, 51, 230, 59},
    {"input raw 255", SearchInputVol, 255, 230, 276},
    {"input raw -1 (bad digits)", SearchInputVol, -1, 230, -1},
    {"input raw 256", SearchInputVol, 256, 230, -1},
    {"output raw 165", SearchOutputVol, 165, 230, 184},
    {"output raw 173 adds two", SearchOutputVol, 173, 230, 193},
    {"output raw 244", SearchOutputVol, 244, 230, 269},
    {"output 120 V raw 200 halved", SearchOutputVol, 200, 120, 111},
    {"output raw 164 is in no row", SearchOutputVol, 164, 230, -1},
    {"output raw 245 is in no row", SearchOutputVol, 245, 230, -1},
    {"temperature raw 0", Temperature, 0, 0, 8},
    {"temperature raw 64", Temperature, 64, 0, 40},
    {"temperature raw 255", Temperature, 255, 0, 101},
    {"temperature raw -17", Temperature, -17, 0, -1},
    {"temperature raw 256", Temperature, 256, 0, -1},
};

TEST(VersionATables, EveryTableGivesItsValueAndRefusesRawsOutOfRange) {
    // EXPECT and not ASSERT, so a wrong row is reported by name and the rows after it are still
    // checked.
    for (const TableCase& c : kTableCases) EXPECT_EQ(c.search(c.raw, c.nominal), c.expected) << c.name;
}

TEST(VersionATables, VoltageTablesFollowTheirSteps) {
    // Input: one volt a step from 50 at raw 43, two at the listed raws.
    const int twoSteps[] = {51, 64, 83, 102, 121, 130, 162, 183, 193, 212, 223, 233, 243, 253};
    // The expected voltage is rebuilt step by step instead of being copied from the table. Raw 51
    // is 50 + 7 single steps + 2 = 59, and raw 255 is 50 + 212 steps + 14 extra volts = 276, the
    // same as the rows in kTableCases.
    int v = 50;
    for (int raw = 43; raw <= 255; ++raw) {
        // The first raw is the starting point and takes no step; counting one there would shift
        // the whole series up by a volt.
        if (raw > 43) v += std::find(std::begin(twoSteps), std::end(twoSteps), raw) != std::end(twoSteps) ? 2 : 1;
        ASSERT_EQ(SearchInputVol(raw, 230), v) << raw;
    }
    const int outTwo[] = {173, 183, 195, 208, 224, 235};
    // Same method for the output: 79 steps from raw 165 to 244 and 6 extra volts give 184 + 85 =
    // 269.
    v = 184;
    for (int raw = 165; raw <= 244; ++raw) {
        if (raw > 165) v += std::find(std::begin(outTwo), std::end(outTwo), raw) != std::end(outTwo) ? 2 : 1;
        ASSERT_EQ(SearchOutputVol(raw, 230), v) << raw;
    }
    // The temperature never falls as the reading rises.
    for (int raw = 1; raw <= 255; ++raw) ASSERT_GE(SearchTemperature(raw), SearchTemperature(raw - 1)) << raw;
}

// ---- "d": raw bytes through the tables into the record ------------------------

struct DataCase {
    const char* name;
    int nominalVolt, nominalFreq, nominalBattery;
    int raw[7];            // F f i o b l t
    int result;            // of command 7
    // Same order as `raw`, so index 4 is the battery in both arrays. A -1 marks a reading that its
    // table could not convert.
    int cache[7];          // in freq, out freq, in volt, out volt, battery, load, temperature
};

// Readings before each case: what an earlier good reply left.
constexpr int kEarlier[7] = {0xE5, 0xE5, 0x64, 0xC8, 0xC8, 0x5A, 0x40};
// What kEarlier converts to under the nominal values of PlainRecord(): 0xE5 is 229 and gives 500,
// 0xC8 is 200 and gives 222 V at the output but 218 (21.8 V) for the battery, 0x40 is 64 and gives
// 40 degrees.
constexpr int kEarlierCache[7] = {500, 500, 110, 222, 218, 62, 40};

// gtest finds this overload by argument lookup and prints the case by its name in a failure
// message; without it the struct would be dumped as bytes.
void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

// Conversion goes in reply order and stops at the first reading without a value: that cache
// becomes -1, the ones before it are new and the ones after it keep the earlier reply. In the
// "output voltage in no row" case the input 0x70 is stored as 123, the output becomes -1, and the
// battery stays 218 although its raw 0xBE alone would give 208.
const DataCase kDataCases[] = {
    {"230 V 50 Hz 24 V", 230, 500, 240, {0xE5, 0xE4, 0x64, 0xC8, 0xC8, 0x5A, 0x40}, 0,
     {500, 504, 110, 222, 218, 62, 40}},
    {"120 V 60 Hz 48 V", 120, 600, 480, {0x64, 0x5C, 0x64, 0xA5, 0xFF, 0xC8, 0xFF}, 0,
     {603, 656, 55, 92, 513, 120, 101}},
    {"100 V 60 Hz 36 V", 100, 600, 360, {0x6E, 0x6E, 0x64, 0xC8, 0xC8, 0x99, 0x00}, 0,
     {551, 551, 50, 100, 311, 100, 8}},
    {"raw 0 frequency is 0 Hz", 230, 500, 240, {0x00, 0x00, 0x64, 0xC8, 0xC8, 0x5A, 0x40}, 0,
     {0, 0, 110, 222, 218, 62, 40}},
    {"50 Hz frequency in no row stops at once", 230, 500, 240, {0x64, 0xE5, 0x64, 0xC8, 0xC8, 0x5A, 0x10}, 1,
     {-1, 500, 110, 222, 218, 62, 40}},
    {"output voltage in no row keeps the later caches", 230, 500, 240, {0xE5, 0xE5, 0x70, 0x10, 0xBE, 0x00, 0x00}, 1,
     {500, 500, 123, -1, 218, 62, 40}},
    {"nominal battery in no table", 230, 500, 120, {0xE5, 0xE5, 0x64, 0xC8, 0xC8, 0x5A, 0x40}, 1,
     {500, 500, 110, 222, -1, 62, 40}},
    {"nominal voltage without a load table", 125, 500, 240, {0xE5, 0xE5, 0x64, 0xC8, 0xC8, 0x5A, 0x40}, 1,
     {500, 500, 55, 111, 218, -1, 40}},
    {"unknown nominal frequency", 230, 550, 240, {0xE5, 0xE5, 0x64, 0xC8, 0xC8, 0x5A, 0x40}, 1,
     {-1, 500, 110, 222, 218, 62, 40}},
};

class VersionAData : public VersionA, public ::testing::WithParamInterface<DataCase> {};

// Runs two exchanges. The first fills the caches with known values, the second applies the case,
// so a cache that was left alone can be told from one that was written.
TEST_P(VersionAData, RawReadingsBecomeFieldsThroughTheTables) {
    const DataCase& c = GetParam();
    // A value no table gives, so an output that was not written shows up as such.
    int field = 12345;
    ups.Expect("d", DataReply(kEarlier));
    ASSERT_EQ(Va(GetBatteryVoltage, 0, &field), 0);
    ASSERT_EQ(field, kEarlierCache[4]);

    // The nominal values change only after the first exchange, because kEarlierCache holds for 230
    // V, 50 Hz and 24 V alone. The driver has to look them up afresh for the second reply.
    record.upsConfigInputVoltage = c.nominalVolt;
    record.upsConfigInputFreq = c.nominalFreq;
    record.vekConfigBattVolt = c.nominalBattery;
    ups.Expect("d", DataReply(c.raw));
    field = 12345;
    EXPECT_EQ(Va(GetBatteryVoltage, 0, &field), c.result);
    EXPECT_EQ(field, c.result == 0 ? c.cache[4] : 12345) << "a failed query writes nothing";
    // Drops the two "d" queries already sent; otherwise the check for an empty line below could
    // not show that the cached commands stay silent.
    ups.Clear();

    // The cached commands read what the query left, without a byte on the line.
    int v = 0;
    EXPECT_EQ(Va(GetBatteryTemperature, 0, &v), 0);
    EXPECT_EQ(v, c.cache[6]);
    EXPECT_EQ(Va(GetInputVoltage, 1, &v), 0);
    EXPECT_EQ(v, c.cache[2]);
    EXPECT_EQ(Va(GetOutputFrequency, 0, &v), 0);
    EXPECT_EQ(v, c.cache[1]);
    EXPECT_EQ(Va(GetOutputVoltage, 1, &v), 0);
    EXPECT_EQ(v, c.cache[3]);
    EXPECT_EQ(Va(GetOutputPercentLoad, 1, &v), 0);
    EXPECT_EQ(v, c.cache[5]);
    EXPECT_EQ(ups.Received(), "");
    // Both scripted replies must have been used up, which shows that the two battery queries
    // really went over the line and were not answered from the cache.
    EXPECT_TRUE(ups.ScriptDone());
}

// zltest::CaseName() supplies gtest's name for each row. Those names must differ within a suite,
// so a new row needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Replies, VersionAData, ::testing::ValuesIn(kDataCases), zltest::CaseName());

// A reply of the wrong length or shape is refused before anything is converted. That differs from
// a well-formed reply with an impossible reading, which does mark a cache with -1.
TEST_F(VersionA, InvalidDataRepliesChangeNoCache) {
    int field = 0;
    ups.Expect("d", DataReply(kEarlier));
    ASSERT_EQ(Va(GetBatteryVoltage, 0, &field), 0);

    const std::string good = DataReply(kEarlier);
    // The good reply is 35 bytes in groups of five, so offset 5 is the "@" of the second group and
    // offset 10 the start of the third. The last two entries keep the right length and can only be
    // refused by the check of the group marks.
    const std::string bad[] = {
        good.substr(0, 34),                                  // one byte short
        good + "@",                                          // one byte long
        good.substr(0, 10) + "@x" + good.substr(12),         // third group is not "i"
        good.substr(0, 5) + "#" + good.substr(6),            // second group without "@"
    };
    for (const std::string& reply : bad) {
        ups.Expect("d", reply);
        field = 777;
        EXPECT_EQ(Va(GetBatteryVoltage, 0, &field), 1);
        EXPECT_EQ(field, 777);
    }
    int v = 0;
    // The return value is of no interest here: the cached commands serve to look at the caches,
    // which must still hold 40 degrees and 62 percent.
    Va(GetBatteryTemperature, 0, &v);
    EXPECT_EQ(v, kEarlierCache[6]);
    Va(GetOutputPercentLoad, 1, &v);
    EXPECT_EQ(v, kEarlierCache[5]);
}

TEST_F(VersionA, ANonHexDigitFindsNoValue) {
    // "1G" must not pass for a reading of 15.
    std::string reply = DataReply(kEarlier);
    // The temperature group starts at offset 30, after six groups of five bytes, so its two hex
    // digits are at 32 and 33. Length and group marks stay correct and the reply passes the shape
    // check.
    reply[32] = '1';
    reply[33] = 'G';
    ups.Expect("d", reply);
    int field = 0;
    EXPECT_EQ(Va(GetBatteryVoltage, 0, &field), 1);
    int v = 0;
    Va(GetBatteryTemperature, 0, &v);
    // The temperature comes last in the reply, so the battery voltage was converted before the
    // failure, and yet the query as a whole returns 1.
    EXPECT_EQ(v, -1);
}

TEST_F(VersionA, InputReadingsAreZeroWhileTheMainsHaveFailed) {
    // The zero comes from the alarm word in the record and not from the reply, whose input
    // readings are a normal 50 Hz and 110 V.
    record.vekUpsAlarmDescr = ALARM_INPUT_BAD | ALARM_ON_BATTERY;
    ups.Expect("d", DataReply(kEarlier));
    int v = 99;
    EXPECT_EQ(Va(GetInputFrequency, 1, &v), 0);
    EXPECT_EQ(v, 0);
    v = 99;
    // No second reply is scripted: the input voltage comes from the cache that the frequency query
    // has just filled, and it too must be turned into 0.
    EXPECT_EQ(Va(GetInputVoltage, 1, &v), 0);
    EXPECT_EQ(v, 0);
}

// Any other line number gives 2 before a byte is sent and without touching the output, hence the
// unchanged 5 and the empty line at the end.
TEST_F(VersionA, PerLineCommandsServeLineOneOnly) {
    int v = 5;
    for (int cmd : {GetInputFrequency, GetInputVoltage, GetOutputVoltage, GetOutputPercentLoad})
        for (int line : {0, 2, 3}) EXPECT_EQ(Va(cmd, line, &v), 2) << cmd << " line " << line;
    EXPECT_EQ(v, 5);
    EXPECT_EQ(ups.Received(), "");
}

// ---- other queries: reply -> field, short replies invalid -----------------------

struct QueryCase {
    const char* name;
    int command;
    // std::string with the "s" suffix and not const char*, because replies contain zero bytes, at
    // which a C string would end.
    std::string sent;
    std::string reply;
    int result;
    int field;  // expected afterwards; 4242 = unchanged
};

constexpr int kUnchanged = 4242;

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

// Numbers arrive low byte first and signed: 2C 01 is 0x012C = 300, 10 0E 00 00 is 3600, and all FF
// is -1. The shutdown type is the signed byte plus one, so 01 gives 2 and FF gives 0. A mode reply
// must be exactly five bytes. Mode 7B is well formed but in no row: it returns 1 and yet stores
// -1, while a malformed reply leaves the field alone.
const QueryCase kQueryCases[] = {
    {"type from A", GetShutdownType, "A", "@\x01\r"s, 0, 2},
    {"type byte is signed", GetShutdownType, "A", "@\xFF"s, 0, 0},
    {"type reply without @", GetShutdownType, "A", "#\x01"s, 1, kUnchanged},
    {"type reply of one byte", GetShutdownType, "A", "@"s, 1, kUnchanged},
    {"shutdown delay 300", GetShutdownAfterDelay, "X", "@\x2C\x01\r"s, 0, 300},
    {"shutdown delay -1", GetShutdownAfterDelay, "X", "@\xFF\xFF"s, 0, -1},
    {"shutdown delay short", GetShutdownAfterDelay, "X", "@\x2C"s, 1, kUnchanged},
    {"startup delay 3600", GetStartupAfterDelay, "W", "@\x10\x0E\x00\x00\r"s, 0, 3600},
    {"startup delay -1", GetStartupAfterDelay, "W", "@\xFF\xFF\xFF\xFF"s, 0, -1},
    {"startup delay short", GetStartupAfterDelay, "W", "@\x10\x0E\x00"s, 1, kUnchanged},
    {"startup delay without @", GetStartupAfterDelay, "W", "!\x10\x0E\x00\x00"s, 1, kUnchanged},
    {"mode E8", GetConfigInputVoltage, "m", "@mE8\r"s, 0, 220},
    {"mode 6a lower case", GetConfigOutputVoltage, "m", "@m6a\r"s, 0, 110},
    {"mode 7B stores -1", GetConfigInputVoltage, "m", "@m7B\r"s, 1, -1},
    {"mode reply of 4 bytes", GetConfigInputVoltage, "m", "@mE8"s, 1, kUnchanged},
    {"mode reply of 6 bytes", GetConfigInputVoltage, "m", "@mE8\r\n"s, 1, kUnchanged},
    {"mode reply with another letter", GetConfigInputVoltage, "m", "@sE8\r"s, 1, kUnchanged},
    {"audible 2", GetConfigAudibleStatus, "Q", "\x02\r"s, 0, 2},
    {"audible byte unsigned", GetConfigAudibleStatus, "Q", "\xF0\r"s, 0, 240},
    {"audible short", GetConfigAudibleStatus, "Q", "\x02"s, 1, kUnchanged},
    {"audible without CR", GetConfigAudibleStatus, "Q", "\x02\n"s, 1, kUnchanged},
    {"battery low", GetBatteryStatus, "s", Status(0x10), 0, 3},
    {"battery normal", GetBatteryStatus, "s", Status(0x01), 0, 2},
    {"battery status short", GetBatteryStatus, "s", "@s\x10\r"s, 1, kUnchanged},
    {"no reply at all", GetBatteryStatus, "s", "", 1, kUnchanged},
};

class VersionAQuery : public VersionA, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(VersionAQuery, ReplyBecomesTheField) {
    const QueryCase& c = GetParam();
    ups.Expect(c.sent, c.reply);
    int field = kUnchanged;
    // The argument is 0 throughout, as none of these queries is per line.
    EXPECT_EQ(Va(c.command, 0, &field), c.result);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(ups.Received(), c.sent) << "a query goes out as its letter alone";
}

INSTANTIATE_TEST_SUITE_P(Replies, VersionAQuery, ::testing::ValuesIn(kQueryCases), zltest::CaseName());

TEST_F(VersionA, NominalFrequencyFromTheRawReading) {
    // The input reading 0xE5 is 229, above 127, and means 50 Hz; the output reading 0x64 is 100
    // and means 60 Hz. Two different readings show that each command picks its own group.
    int raw[7] = {0xE5, 0x64, 0x64, 0xC8, 0xC8, 0x5A, 0x40};
    ups.Expect("d", DataReply(raw));
    int v = 0;
    EXPECT_EQ(Va(GetConfigInputFreq, 0, &v), 0);
    EXPECT_EQ(v, 500);
    // A nominal frequency query is not served from the cache. Each one sends its own "d" and needs
    // a reply of its own.
    ups.Expect("d", DataReply(raw));
    EXPECT_EQ(Va(GetConfigOutputFreq, 0, &v), 0);
    EXPECT_EQ(v, 600);
    // A reading that is no hex number is no frequency.
    std::string bad = DataReply(raw);
    // Offset 2 is the first hex digit of the "F" group, the one the input frequency is taken from.
    bad[2] = 'Z';
    ups.Expect("d", bad);
    v = 7;
    EXPECT_EQ(Va(GetConfigInputFreq, 0, &v), 1);
    EXPECT_EQ(v, 7);
}

// This answer takes two exchanges, "d" and then "s", and both must succeed. Without flags it is 3,
// with the input bad 5, with boost 6; when both flags are set, the bad input wins.
TEST_F(VersionA, OutputSourceFromDataAndStatus) {
    struct {
        unsigned char flags;
        int source;
    } cases[] = {{0x00, 3}, {TRV_VA_INPUT_BAD, 5}, {TRV_VA_BOOST, 6}, {TRV_VA_INPUT_BAD | TRV_VA_BOOST, 5}};
    for (const auto& c : cases) {
        ups.Expect("d", DataReply(kEarlier));
        ups.Expect("s", Status(c.flags));
        int v = 0;
        EXPECT_EQ(Va(GetOutputSource, 0, &v), 0);
        EXPECT_EQ(v, c.source) << int(c.flags);
    }
    EXPECT_TRUE(ups.ScriptDone());
    ups.Expect("d", DataReply(kEarlier));
    // Three bytes instead of the five a status reply has. The good "d" reply before it does not
    // save the query, and the output keeps its 9.
    ups.Expect("s", "@s\x01"s);
    int v = 9;
    EXPECT_EQ(Va(GetOutputSource, 0, &v), 1);
    EXPECT_EQ(v, 9);
}

TEST_F(VersionA, IdentityTextsAreCutAtTheLastCr) {
    char text[64];
    ups.Expect("IM", "DELMORACK\r\n");
    EXPECT_EQ(Va(GetIdentManufacturer, 0, text), 0);
    EXPECT_STREQ(text, "Pellavine");
    // The cut is made at the last CR and not the first, so a CR inside the text stays. A text
    // without any CR, as in the next query, is kept whole.
    ups.Expect("IO", "1000 VA\rXY\r\n");
    EXPECT_EQ(Va(GetIdentModel, 0, text), 0);
    EXPECT_STREQ(text, "1000 VA\rXY");
    ups.Expect("IS", "A1.2");
    EXPECT_EQ(Va(GetIdentUPSSoftwareVersion, 0, text), 0);
    EXPECT_STREQ(text, "A1.2");
    // Silence counts as success for an identity text, while the numeric queries return 1 for it.
    ups.Expect("IM", "");
    EXPECT_EQ(Va(GetIdentManufacturer, 0, text), 0);
    EXPECT_STREQ(text, "") << "a UPS that says nothing leaves an empty text";
    EXPECT_TRUE(ups.ScriptDone());
}

// No port is opened, so these commands have to answer from the record alone.
TEST(VersionANoLine, RatingsComeFromTheModelText) {
    PlainRecord();
    struct {
        const char* model;
        // The rating is the number at the start of the model text: "Pro 1400" starts with a letter
        // and gives 0, and a number too large for an int stops at 2147483647. Watts are two thirds
        // of it, rounded down: 650 * 2 / 3 = 433. For the largest rating the doubled value would
        // not fit in 32 bits, yet the answer must still be 1431655764.
        int va, watts, battery;
    } cases[] = {{"1000 VA", 1000, 666, 360}, {"650", 650, 433, 240}, {"Pro 1400", 0, 0, 240},
                 {"1400VA", 1400, 933, 480}, {"99999999999999", 2147483647, 1431655764, 240}};
    for (const auto& c : cases) {
        CopyField(record.upsIdentModel, c.model);
        int v = 0;
        // Stored in the record and not in a local, so the record holds the same rating as the
        // model text when power and battery voltage are asked for next.
        EXPECT_EQ(Va(GetConfigOutputVA, 0, &record.upsConfigOutputVA), 0);
        EXPECT_EQ(record.upsConfigOutputVA, c.va) << c.model;
        EXPECT_EQ(Va(GetConfigOutputPower, 0, &v), 0);
        EXPECT_EQ(v, c.watts) << c.model;
        EXPECT_EQ(Va(GetConfigBattVolt, 0, &v), 0);
        EXPECT_EQ(v, c.battery) << c.model;
    }
    // A model field without its NUL is read no further than the field.
    std::memset(record.upsIdentModel, '7', sizeof record.upsIdentModel);
    record.upsIdentUPSSoftwareVersion[0] = '8';
    EXPECT_EQ(Va(GetConfigOutputVA, 0, &record.upsConfigOutputVA), 0);
    // The field is filled to its last byte with the digit 7, a number far beyond an int, and so
    // the result is held at the largest int.
    EXPECT_EQ(record.upsConfigOutputVA, 2147483647);
}

TEST(VersionANoLine, FixedAnswersAndUnsupportedCommands) {
    PlainRecord();
    int v = 0;
    for (int cmd : {GetInputNumLines, GetOutputNumLines, GetConfigAutoStart}) {
        // Cleared on every pass, or the 1 from the command before would hide one that writes
        // nothing.
        v = 0;
        EXPECT_EQ(Va(cmd, 0, &v), 0);
        EXPECT_EQ(v, 1);
    }
}

// ---- settings, byte for byte ---------------------------------------------------

struct SettingCase {
    const char* name;
    int command;
    int value;
    // The exact bytes expected on the line; empty when the command must be refused before anything
    // is sent.
    std::string sent;
    int result;
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

// Type 2 goes out as byte 01, one less than the value. Delays go low byte first with a CR at the
// end: 300 is 2C 01, and -1 is all FF, which cancels. A shutdown delay of 65535 must be refused
// because its low 16 bits are FF FF, the same bytes as a cancel. The reboot is three settings in a
// row: type 1, startup after 120 s (78 00 00 00), then shutdown at 0, sent last so that the return
// is already arranged when the output goes off.
const SettingCase kSettingCases[] = {
    {"type 2", SetShutdownType, 2, "a\x01"s, 0},
    {"type 1", SetShutdownType, 1, "a\x00"s, 0},
    {"type 4 refused", SetShutdownType, 4, "", 3},
    {"shutdown in 300 s", SetShutdownAfterDelay, 300, "x\x2C\x01\r"s, 0},
    {"shutdown now", SetShutdownAfterDelay, 0, "x\x00\x00\r"s, 0},
    {"shutdown cancelled", SetShutdownAfterDelay, -1, "x\xFF\xFF\r"s, 0},
    {"shutdown in 32767 s", SetShutdownAfterDelay, 32767, "x\xFF\x7F\r"s, 0},
    {"shutdown delay beyond 16 bits refused", SetShutdownAfterDelay, 65535, "", 3},
    {"shutdown delay below -1 refused", SetShutdownAfterDelay, -2, "", 3},
    {"startup in 3600 s", SetStartupAfterDelay, 3600, "w\x10\x0E\x00\x00\r"s, 0},
    {"startup never", SetStartupAfterDelay, -1, "w\xFF\xFF\xFF\xFF\r"s, 0},
    {"reboot of 120 s", SetRebootWithDuration, 120, "a\x00w\x78\x00\x00\x00\rx\x00\x00\r"s, 0},
    {"audible 2", SetConfigAudibleStatus, 2, "q\x02"s, 0},
    {"audible 5 refused", SetConfigAudibleStatus, 5, "", 3},
    {"audible -1 refused", SetConfigAudibleStatus, -1, "", 3},
    {"test 1 refused", SetTestStart, 1, "", 3},
    {"auto start cannot be set", SetConfigAutoStart, 0, "", 2},
};

class VersionASetting : public VersionA, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(VersionASetting, GoesOutByteForByte) {
    const SettingCase& c = GetParam();
    // A setting takes its value from the argument and has no output, hence the null pointer.
    EXPECT_EQ(Va(c.command, c.value, nullptr), c.result);
    // Gives a byte sent by mistake time to arrive. Checked at once, the line could look empty
    // merely because it was read too early.
    if (c.sent.empty()) usleep(100 * 1000);
    EXPECT_EQ(ups.Received(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Orders, VersionASetting, ::testing::ValuesIn(kSettingCases), zltest::CaseName());

TEST_F(VersionA, SettingsLeaveTenMillisecondsAfterEachByte) {
    // Set up before the command, since it has to see the first write as well.
    const zltest::WriteWatch sent(ups.Device());
    EXPECT_EQ(Va(SetStartupAfterDelay, 3600, nullptr), 0);
    EXPECT_EQ(ups.Received().size(), 6u);
    ASSERT_EQ(sent.Writes().size(), 6u) << "one write a byte";
    // Six bytes ("w", four of the delay and a CR) have five gaps between them, 5 * 10 = 50 ms. The
    // half millisecond allows for rounding in the time stamps.
    EXPECT_GE(sent.Span(), 49.5);
}

// ---- the alarm word ---------------------------------------------------------------

struct AlarmCase {
    const char* name;
    unsigned char flags;
    // This and the next two are fields of the record, not of the reply. The alarm word is built
    // from the flag byte and these three together.
    int summary;
    int outputSource;
    int shutdownDelay;
    uint32_t word;
};

void PrintTo(const AlarmCase& c, std::ostream* os) { *os << c.name; }

// The test bit follows the summary 5 and not the flag byte: 0x0A with summary 6 gives nothing.
// Likewise output source 2 gives "output off", and a shutdown delay other than -1 gives "pending",
// joined by "imminent" when little time is left, as at 5, 1 and 0. In 0x13 the 0x02 adds nothing
// to what 0x11 gives.
const AlarmCase kAlarmCases[] = {
    {"all clear", 0x00, 6, 3, -1, 0},
    {"mains failure", 0x01, 6, 3, -1, ALARM_ON_BATTERY | ALARM_INPUT_BAD},
    {"low battery", 0x10, 6, 3, -1, ALARM_LOW_BATTERY},
    {"battery bad", 0x04, 6, 3, -1, ALARM_BATTERY_BAD},
    {"overload", 0x20, 6, 3, -1, ALARM_OUTPUT_OVERLOAD},
    {"boost and self test give no bit", 0x0A, 6, 3, -1, 0},
    {"XON byte: mains failure and low battery", 0x11, 6, 3, -1, ALARM_ON_BATTERY | ALARM_INPUT_BAD | ALARM_LOW_BATTERY},
    {"XOFF byte", 0x13, 6, 3, -1, ALARM_ON_BATTERY | ALARM_INPUT_BAD | ALARM_LOW_BATTERY},
    {"test running", 0x02, 5, 3, -1, ALARM_TEST_IN_PROGRESS},
    {"output off", 0x00, 6, 2, -1, ALARM_UPS_OUTPUT_OFF},
    {"shutdown pending", 0x00, 6, 3, 100, ALARM_SHUTDOWN_PENDING},
    {"shutdown imminent", 0x00, 6, 3, 5, ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT},
    {"shutdown at 0", 0x00, 6, 3, 0, ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT},
    {"everything", 0x3F, 5, 2, 1,
     ALARM_BATTERY_BAD | ALARM_OUTPUT_OVERLOAD | ALARM_LOW_BATTERY | ALARM_ON_BATTERY | ALARM_INPUT_BAD |
         ALARM_TEST_IN_PROGRESS | ALARM_UPS_OUTPUT_OFF | ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT},
};

class VersionAAlarm : public VersionA, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(VersionAAlarm, StatusFlagsBuildTheWholeWord) {
    const AlarmCase& c = GetParam();
    record.upsTestResultsSummary = c.summary;
    record.upsOutputSource = c.outputSource;
    record.upsShutdownAfterDelay = c.shutdownDelay;
    record.vekUpsAlarmDescr = ALARM_COMM_LOST | ALARM_GENERAL_FAULT;  // replaced, not merged
    ups.Expect("s", Status(c.flags));
    EXPECT_EQ(Va(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 0);
    EXPECT_EQ(record.vekUpsAlarmDescr, c.word);
}

INSTANTIATE_TEST_SUITE_P(Flags, VersionAAlarm, ::testing::ValuesIn(kAlarmCases), zltest::CaseName());

TEST_F(VersionA, CommunicationLostAtTheFirstFailure) {
    record.vekUpsAlarmDescr = ALARM_LOW_BATTERY;
    // Nothing is scripted, so the query meets silence. With the mains present a single failure is
    // enough to set the bit.
    EXPECT_EQ(Va(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 1);
    EXPECT_EQ(record.vekUpsAlarmDescr, ALARM_LOW_BATTERY | ALARM_COMM_LOST) << "other bits stay";
    ups.Expect("s", Status(0));
    EXPECT_EQ(Va(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 0);
    EXPECT_EQ(record.vekUpsAlarmDescr, 0u) << "a good reply clears it";
}

TEST_F(VersionA, CommunicationLostAtTheTenthFailureOnBattery) {
    // On battery the driver puts up with nine failures in a row and reports the loss at the tenth.
    record.vekUpsAlarmDescr = ALARM_INPUT_BAD | ALARM_ON_BATTERY;
    for (int i = 1; i <= 9; ++i) {
        ups.Expect("s", "@s"s);  // too short: a failure like silence
        EXPECT_EQ(Va(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 1);
        ASSERT_EQ(record.vekUpsAlarmDescr & ALARM_COMM_LOST, 0u) << "failure " << i;
    }
    // The tenth failure is real silence and counts together with the nine short replies before it.
    EXPECT_EQ(Va(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 1);
    EXPECT_NE(record.vekUpsAlarmDescr & ALARM_COMM_LOST, 0u);

    // A good reply starts the count again.
    ups.Expect("s", Status(TRV_VA_INPUT_BAD));
    EXPECT_EQ(Va(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 0);
    EXPECT_EQ(Va(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 1);
    EXPECT_EQ(record.vekUpsAlarmDescr & ALARM_COMM_LOST, 0u);
}

TEST_F(VersionA, TestStartRunsAndFinishes) {
    // Starting a test waits for no reply: the summary, the alarm bit and the start time are set in
    // the record as soon as "h" is sent.
    EXPECT_EQ(Va(SetTestStart, 3, nullptr), 0);
    EXPECT_EQ(ups.Received(), "h");
    EXPECT_EQ(record.upsTestResultsSummary, 5);
    EXPECT_NE(record.vekUpsAlarmDescr & ALARM_TEST_IN_PROGRESS, 0u);
    // The start time is kept in hundredths of a second, a tenth of the millisecond timer's count.
    // The tolerance of 100 is one second.
    EXPECT_NEAR(record.upsTestStartTime, static_cast<int>(RunningTimer() / 10), 100);

    int elapsed = -5;
    // 150 ms are 15 hundredths; asking for at least 10 leaves some room.
    usleep(150 * 1000);
    EXPECT_EQ(Va(GetTestElapsedTime, 0, &elapsed), 0);
    EXPECT_GE(elapsed, 10);  // 1/100 s

    ups.Expect("s", Status(TRV_VA_SELF_TEST));
    EXPECT_EQ(Va(GetTestResultsSummary, 0, &record.upsTestResultsSummary), 0);
    EXPECT_EQ(record.upsTestResultsSummary, 5);
    // The status reply is asked for again because the alarm query makes its own "s" exchange.
    ups.Expect("s", Status(TRV_VA_SELF_TEST));
    EXPECT_EQ(Va(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 0);
    EXPECT_NE(record.vekUpsAlarmDescr & ALARM_TEST_IN_PROGRESS, 0u);

    // The self-test flag has gone while the summary still says 5, and that change is what the
    // driver takes as the end of the test.
    ups.Expect("s", Status(0));
    EXPECT_EQ(Va(GetTestResultsSummary, 0, &record.upsTestResultsSummary), 0);
    EXPECT_EQ(record.upsTestResultsSummary, 1) << "passed";
    ups.Expect("s", Status(0));
    // With the summary no longer 5, the rebuilt word loses its test bit without any further step.
    EXPECT_EQ(Va(GetAlarmDescr, 0, &record.vekUpsAlarmDescr), 0);
    EXPECT_EQ(record.vekUpsAlarmDescr, 0u);

    elapsed = -5;
    EXPECT_EQ(Va(GetTestElapsedTime, 0, &elapsed), 0);
    EXPECT_EQ(elapsed, -5) << "nothing written once the test is over";
}

// ---- detection turns XON/XOFF off ----------------------------------------------------

TEST(VersionADetection, AStatusByteOf0x11Or0x13ReachesTheDriverAfterDetection) {
    PlainRecord();
    TRV_Va_Reset();
    PtyUps ups;
    ASSERT_TRUE(ups.Ok());
    ASSERT_EQ(CreateComPort(UPS_PORT, ups.Device()), 0);  // as opened: XON/XOFF on
    ups.Expect("IS\r\n", "1234A5\r\n");
    ASSERT_EQ(DetermineUpsCommand(), 0);
    ASSERT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_TRV_A);

    for (unsigned char flags : {0x11, 0x13}) {
        ups.Expect("s", Status(flags));
        uint32_t word = 0;
        // Goes through the general ExecuteUpsCommand and not the local shortcut, so the version
        // found by detection is what selects the driver.
        EXPECT_EQ(ExecuteUpsCommand(2, GetAlarmDescr, 0, &word), 0) << "flag byte " << int(flags) << " lost";
        EXPECT_EQ(word, ALARM_ON_BATTERY | ALARM_INPUT_BAD | ALARM_LOW_BATTERY);
    }
    TerminateComPort(UPS_PORT);
}

// ---- every reply length stays within its field -------------------------------------

struct FieldSpan {
    std::size_t offset;
    std::size_t size;
};

// Fields a command may change besides its output.
const FieldSpan kShared[] = {
    {offsetof(UpsBuffer, vekUpsAlarmDescr), 4},
    {offsetof(UpsBuffer, upsTestResultsSummary), 4},
    {offsetof(UpsBuffer, upsTestStartTime), 4},
    {offsetof(UpsBuffer, nOnBatteryBase), 4},
};

TEST(VersionAFuzz, EveryReplyLengthStaysInItsField) {
    // With the hook in place replies come from zltest::gReply and no port is needed, which keeps
    // 17 commands * 6 fill bytes * 71 lengths = 7242 runs quick.
    SetUpsExchangeHook(zltest::CannedReply);
    // Bare numbers, as each must match a case in the switch below. A command added here without a
    // case there would write to offset 0 of the record.
    const int commands[] = {0, 1, 2, 3, 7, 12, 16, 29, 31, 35, 37, 39, 45, 47, 49, 51, 57};
    // Bytes likely to upset a parser: zero, the group mark, a hex digit, the CR, and two values
    // that are negative as a signed char.
    const unsigned char fills[] = {0x00, '@', 0xFF, 'F', '\r', 0x80};
    for (int cmd : commands)
        for (unsigned char fill : fills)
            for (int len = 0; len <= 70; ++len) {
                PlainRecord();
                zltest::gReply.assign(static_cast<std::size_t>(len), static_cast<char>(fill));
                if (len > 0) zltest::gReply[0] = '@';
                // The second byte is the letter the command looks for, so that replies get past
                // the first check and reach the code that copies and converts.
                if (len > 1) zltest::gReply[1] = (cmd == 45 || cmd == 49) ? 'm' : (cmd == 3 || cmd == 29 || cmd == 31) ? 's' : 'F';
                UpsBuffer* shadow = zltest::LoadGuarded(record);
                // Taken after loading and before the command, so every later difference is the
                // command's own doing.
                const UpsBuffer before = *shadow;
                char* base = reinterpret_cast<char*>(shadow);
                // The output is the command's own field in the record.
                std::size_t off = 0, size = 4;
                switch (cmd) {
                case 0: off = offsetof(UpsBuffer, upsIdentManufacturer); size = 64; break;
                case 1: off = offsetof(UpsBuffer, upsIdentModel); size = 64; break;
                case 2: off = offsetof(UpsBuffer, upsIdentUPSSoftwareVersion); size = 64; break;
                case 3: off = offsetof(UpsBuffer, upsBatteryStatus); break;
                case 7: off = offsetof(UpsBuffer, upsBatteryVoltage); break;
                case 12: off = offsetof(UpsBuffer, upsInputFrequency); break;
                case 16: off = offsetof(UpsBuffer, upsOutputSource); break;
                case 29: off = offsetof(UpsBuffer, vekUpsAlarmDescr); break;
                case 31: off = offsetof(UpsBuffer, upsTestResultsSummary); break;
                case 35: off = offsetof(UpsBuffer, upsShutdownType); break;
                case 37: off = offsetof(UpsBuffer, upsShutdownAfterDelay); break;
                case 39: off = offsetof(UpsBuffer, upsStartupAfterDelay); break;
                case 45: off = offsetof(UpsBuffer, upsConfigInputVoltage); break;
                case 47: off = offsetof(UpsBuffer, upsConfigInputFreq); break;
                case 49: off = offsetof(UpsBuffer, upsConfigOutputVoltage); break;
                case 51: off = offsetof(UpsBuffer, upsConfigOutputFreq); break;
                case 57: off = offsetof(UpsBuffer, upsConfigAudibleStatus); break;
                }
                Va(cmd, 1, base + off);
                // Looks at the whole record apart from the command's own field. The only other
                // bytes that may differ are those listed in kShared.
                for (std::size_t i : zltest::ChangedOutside(before, *shadow, off, size)) {
                    bool shared = false;
                    for (const FieldSpan& s : kShared) shared = shared || (i >= s.offset && i < s.offset + s.size);
                    ASSERT_TRUE(shared) << "command " << cmd << " length " << len << " wrote byte " << i;
                }
                // The guard bytes catch a write past the end of the record, which comparing the
                // record itself cannot show.
                for (std::size_t i = 0; i < zltest::kGuardBytes; ++i)
                    ASSERT_EQ(zltest::GuardBytes()[i], 0xA5) << "command " << cmd << " wrote past the record";
                if (size == 64) {
                    // The text must have its NUL within its 64 bytes even when the reply is
                    // longer, as it is for lengths 65 to 70.
                    ASSERT_LT(strnlen(base + off, 64), 64u) << "text not terminated";
                }
                // Points the driver back at the ordinary record, so the guarded copy is not in use
                // once a pass is over.
                lpUpsBuffer = &record;
            }
    // Takes the hook out again; left in place, it would answer later tests in this process instead
    // of their pseudo-terminal.
    SetUpsExchangeHook(nullptr);
}

}  // namespace
