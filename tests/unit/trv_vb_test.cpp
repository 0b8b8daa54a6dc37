// The version-B/C driver against a pseudo-terminal: the test plays the UPS on
// the master side, sees the exact bytes the driver sends and answers them.
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fake_ups.h"
#include "sent_writes.h"
#include "osdep.h"
#include "protocol.h"
#include "trv_vb.h"
#include "upsbuffer.h"
#include "upstool.h"

namespace {

using Clock = std::chrono::steady_clock;
using zltest::Printable;
using zltest::PtyUps;
using zltest::Received;

// Overload for a list of byte strings; the inner call picks the single-string version brought in
// by the using-declaration. It lets whole command lists be compared with control bytes such as CR
// and LF readable in a failure message.
std::vector<std::string> Printable(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const std::string& s : v) out.push_back(Printable(s));
    return out;
}

// Starting record for every test in the fixture. Some table rows depend on these values: the
// AutoStart get expects 0 and Audible expects 3, so the presets 1 and 2 make the store visible,
// and the unanswered nominal battery query expects the 120 set here. Changing a preset can
// therefore weaken or break a row further down.
void DefaultRecord(UpsBuffer& ups) {
    zltest::RestingRecord(ups);
    ups.vekCountdownSetting = 5;
    ups.nNextOffTimer = -1;
    ups.upsShutdownType = 1;
    ups.upsRebootWithDuration = -1;
    ups.upsConfigAutoStart = 1;
    ups.upsConfigAudibleStatus = 2;
    ups.vekConfigBattVolt = 120;
    ups.OutletTable[0].nOnOff = 1;
}

// The first byte offset where two records differ outside [from, from + size).
long DiffOutside(const UpsBuffer& a, const UpsBuffer& b, std::size_t from, std::size_t size) {
    const std::vector<std::size_t> changed = zltest::ChangedOutside(a, b, from, size);
    // Returns -1 when nothing differs, so callers compare against -1. A size of 0 excludes nothing
    // and checks the whole record.
    return changed.empty() ? -1 : static_cast<long>(changed.front());
}

// Shared fixture: a pseudo-terminal stands in for the serial line, the driver opens its slave
// device as UPS_PORT, and the global record pointer is aimed at this object's own record. Tests
// call the driver through C() or B(), then compare the return code, the bytes that arrived on the
// line and the record.
class DriverOnLine : public testing::Test {
protected:
    void SetUp() override {
        // The record has to be filled and published through lpUpsBuffer before any driver call,
        // since the driver takes its inputs from it. The resets that follow clear state that
        // outlives a single test in this process: countdowns, the failure counter, the exchange
        // hook and the clock bias.
        DefaultRecord(ups_);
        lpUpsBuffer = &ups_;
        TRV_Vb_Reset();
        SetUpsExchangeHook(nullptr);
        ResetUpsExchange();
        SetRunningTimerBias(0);
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a line that did not open. TearDown still runs.
        ASSERT_TRUE(line_.Ok()) << "no pseudo-terminal";
        ASSERT_EQ(CreateComPort(UPS_PORT, line_.Device()), 0);
    }
    void TearDown() override {
        // The port is closed while line_ still exists, because members are destroyed only after
        // TearDown returns. The bias goes back to 0 and the global pointer to null, so nothing
        // refers to ups_ once the fixture is gone.
        TerminateComPort(UPS_PORT);
        SetRunningTimerBias(0);
        lpUpsBuffer = nullptr;
    }
    // Runs a command through the version C entry point, which knows more commands than version B.
    // For gets, output is where the value is stored; outlet settings read their new value from it.
    int C(int command, int argument, void* output) {
        return TRV_Vc_ExecuteUpsCommand(UPS_MODE_EXECUTE, command, argument, output);
    }
    // Same call through the version B entry point, used to show which commands exist only in
    // version C and that the common ones behave alike.
    int B(int command, int argument, void* output) {
        return TRV_Vb_ExecuteUpsCommand(UPS_MODE_EXECUTE, command, argument, output);
    }
    // The gap the driver keeps after each byte of a setting, timed at the
    // driver's writes; without a gap a command is one write.
    void ExpectGaps(const Received& r, double gapMs) {
        // Starts at 1 because a gap is measured between a byte and the one before it. With a gap
        // of 10 ms each distance must be at least 9.5 ms; the half millisecond absorbs timer
        // granularity. With a gap of 0 all bytes must carry the time of the first one, which holds
        // only if they left in a single write.
        for (std::size_t i = 1; i < r.at.size(); ++i) {
            if (gapMs > 0)
                EXPECT_GE(r.at[i] - r.at[i - 1], gapMs - 0.5) << Printable(r.bytes) << " byte " << i << " came too fast";
            else
                EXPECT_EQ(r.at[i], r.at[0]) << Printable(r.bytes) << " has gaps";
        }
    }
    void ExpectGaps(const std::vector<std::string>& commands, double gapMs) {
        // Matches the recorded writes against the expected commands, giving the time of each byte
        // per command. The size check guards the loop below, since a mismatch would otherwise
        // leave some commands unchecked. Being an ASSERT in a helper, it ends this helper but not
        // the calling test.
        const std::vector<Received> sent = sent_.Commands(commands);
        ASSERT_EQ(sent.size(), commands.size()) << "the driver's writes are not the bytes on the line";
        for (const Received& r : sent) ExpectGaps(r, gapMs);
    }

    // Declaration order matters for the three members: sent_ is built from line_.Device(), so
    // line_ has to be constructed first. Both exist before SetUp opens the port, so the watch is
    // in place for the driver's first write.
    UpsBuffer ups_{};
    PtyUps line_{zltest::BlankRawMode()};
    zltest::WriteWatch sent_{line_.Device()};
};

// ---- gets: bytes sent -> reply -> field stored ----

#define AT(field) offsetof(UpsBuffer, field)
// Byte offset of a field in one outlet row. Rows are numbered like the outlets in the commands,
// without subtracting one: ROW_AT(2, nOnOff) is the start of the table plus two entries plus the
// field's own offset, and belongs to the query OI2.
#define ROW_AT(row, field) (offsetof(UpsBuffer, OutletTable) + sizeof(OutletEntry) * (row) + offsetof(OutletEntry, field))

// One row of the get table. The field is named by its byte offset in the record, which lets a
// single test body handle integer and text fields: text selects whether words or value is
// compared, and the other one is ignored.
struct GetCase {
    std::string name;
    int command;
    int argument;
    // Exchanges in the order the driver must make them. An empty reply means the UPS stays silent.
    // Most rows need one, but the nominal battery voltage may take two: first the model, then FT.
    std::vector<std::pair<std::string, std::string>> exchanges;  // sent, reply
    std::size_t offset;
    bool text;
    int32_t value;      // int field afterwards
    std::string words;  // text field afterwards
    int result;
    // Optional change to the record before the call, for gets whose result depends on other
    // fields, such as the doubling of voltages. When empty, the record keeps the fixture's
    // defaults.
    std::function<void(UpsBuffer&)> prepare;
};

// Builds a row for an integer field with a single exchange. The default nullptr becomes an empty
// std::function, which the test body checks before calling.
GetCase Int(std::string name, int command, int argument, std::string sent, std::string reply,
            std::size_t offset, int32_t value, int result = UPS_CMD_OK,
            std::function<void(UpsBuffer&)> prepare = nullptr) {
    return {std::move(name), command, argument, {{std::move(sent), std::move(reply)}}, offset,
            false, value, "", result, std::move(prepare)};
}

// Builds a row for a text field with a single exchange; the argument is 0 and the record is not
// prepared.
GetCase Txt(std::string name, int command, std::string sent, std::string reply, std::size_t offset,
            std::string words, int result = UPS_CMD_OK) {
    return {std::move(name), command, 0, {{std::move(sent), std::move(reply)}}, offset, true, 0,
            std::move(words), result, nullptr};
}

// Makes rows 1 to 7 valid. An outlet command for a row above nOutletCount is refused before
// anything is sent, so the outlet rows of the table need this to reach the line at all.
void Outlets(UpsBuffer& u) { u.nOutletCount = 7; }

// Some results are derived, not copied. A reading of 115 becomes 230 when the nominal voltage is
// 230 but stays 115 at 199. Shutdown type 1 is stored as 2. Without a rated power reply, 1500 VA
// gives 990, or 66 percent. For the battery voltage, X-420-1400 yields 120 and not 240, so the 420
// match wins over the 1400 one; a model matching none, such as SMART 3000, leads to the FT query.
// A refused outlet count leaves the old count, while a missing reply sets it to 0.
const GetCase kGetCases[] = {
    Txt("Manufacturer", GetIdentManufacturer, "IM\r\n", "ZOLT\r\n", AT(upsIdentManufacturer), "ZOLT"),
    Txt("ManufacturerOem", GetIdentManufacturer, "IM\r\n", "DELMORACK\r\n", AT(upsIdentManufacturer),
        "Pellavine"),
    Txt("ManufacturerOemExactOnly", GetIdentManufacturer, "IM\r\n", "DELMORACK2\r\n",
        AT(upsIdentManufacturer), "DELMORACK2"),
    Txt("Model", GetIdentModel, "IO\r\n", "SMART 1400\r\n", AT(upsIdentModel), "SMART 1400"),
    Txt("ModelCutAtLastCr", GetIdentModel, "IO\r\n", "A\rB\r\n", AT(upsIdentModel), "A\rB"),
    // 63 bytes without a CR fill the read: no valid reply, the field stays.
    Txt("TextBeyondMaximum", GetIdentModel, "IO\r\n", std::string(70, 'M') + "\r\n",
        AT(upsIdentModel), "", UPS_CMD_FAILED),
    Txt("Firmware", GetIdentUPSSoftwareVersion, "IS\r\n", "01.2B1\r\n",
        AT(upsIdentUPSSoftwareVersion), "01.2B1"),
    Int("BatteryStatus", GetBatteryStatus, 0, "BS\r\n", "3\r\n", AT(upsBatteryStatus), 3),
    Int("BatteryVoltage", GetBatteryVoltage, 0, "BV\r\n", "271\r\n", AT(upsBatteryVoltage), 271),
    Int("BatteryTemperature", GetBatteryTemperature, 0, "BT\r\n", "-5\r\n", AT(upsBatteryTemperature), -5),
    Int("InputFrequency", GetInputFrequency, 1, "NF\r\n", "500\r\n", AT(upsInputFrequency), 500),
    Int("InputVoltageDoubledAbove199", GetInputVoltage, 1, "NV\r\n", "115\r\n", AT(upsInputVoltage),
        230, UPS_CMD_OK, [](UpsBuffer& u) { u.upsConfigInputVoltage = 230; }),
    Int("InputVoltageAsIsAt199", GetInputVoltage, 1, "NV\r\n", "115\r\n", AT(upsInputVoltage), 115,
        UPS_CMD_OK, [](UpsBuffer& u) { u.upsConfigInputVoltage = 199; }),
    Int("OutputSource", GetOutputSource, 0, "OS\r\n", "5\r\n", AT(upsOutputSource), 5),
    Int("OutputFrequency", GetOutputFrequency, 0, "OF\r\n", "600\r\n", AT(upsOutputFrequency), 600),
    Int("OutputVoltageDoubledAbove199", GetOutputVoltage, 1, "OV\r\n", "110\r\n",
        AT(upsOutputVoltage), 220, UPS_CMD_OK, [](UpsBuffer& u) { u.upsConfigOutputVoltage = 220; }),
    Int("OutputLoadLeadingBlanks", GetOutputPercentLoad, 1, "OL\r\n", "  45 %\r\n",
        AT(upsOutputPercentLoad), 45),
    Int("TestSummary", GetTestResultsSummary, 0, "TR\r\n", "1\r\n", AT(upsTestResultsSummary), 1),
    Int("ShutdownTypePlusOne", GetShutdownType, 0, "CT\r\n", "1\r\n", AT(upsShutdownType), 2),
    Int("AutoStart", GetConfigAutoStart, 0, "CA\r\n", "0\r\n", AT(upsConfigAutoStart), 0),
    Int("NominalInputVoltage", GetConfigInputVoltage, 0, "FV\r\n", "230\r\n", AT(upsConfigInputVoltage), 230),
    Int("NominalInputFrequency", GetConfigInputFreq, 0, "FF\r\n", "500\r\n", AT(upsConfigInputFreq), 500),
    Int("NominalOutputVoltage", GetConfigOutputVoltage, 0, "FO\r\n", "+120\r\n",
        AT(upsConfigOutputVoltage), 120),
    Int("NominalOutputFrequency", GetConfigOutputFreq, 0, "FR\r\n", "600\r\n", AT(upsConfigOutputFreq), 600),
    Int("RatedVA", GetConfigOutputVA, 0, "FA\r\n", "1400\r\n", AT(upsConfigOutputVA), 1400),
    Int("RatedPower", GetConfigOutputPower, 0, "FP\r\n", "980\r\n", AT(upsConfigOutputPower), 980),
    Int("RatedPowerFromVAWithoutReply", GetConfigOutputPower, 0, "FP\r\n", "",
        AT(upsConfigOutputPower), 990, UPS_CMD_OK, [](UpsBuffer& u) { u.upsConfigOutputVA = 1500; }),
    Int("Audible", GetConfigAudibleStatus, 0, "FU\r\n", "3\r\n", AT(upsConfigAudibleStatus), 3),
    Int("LowBatteryTime", GetConfigLowBattTime, 0, "FB\r\n", "2\r\n", AT(upsConfigLowBattTime), 2),
    Int("LowTransfer", GetConfigLowTransferPoint, 0, "FL\r\n", "190\r\n",
        AT(upsConfigLowVoltageTransferPoint), 190),
    Int("HighTransfer", GetConfigHighTransferPoint, 0, "FH\r\n", "260\r\n",
        AT(upsConfigHighVoltageTransferPoint), 260),
    Int("BatteryDate", GetConfigBattReplaceDate, 0, "BD\r\n", "19000\r\n", AT(upsConfigBattReplaceDate), 19000),
    Int("BatteryDateZeroWithoutReply", GetConfigBattReplaceDate, 0, "BD\r\n", "",
        AT(upsConfigBattReplaceDate), 0, UPS_CMD_FAILED,
        [](UpsBuffer& u) { u.upsConfigBattReplaceDate = 555; }),
    Txt("SerialNumber", GetSerialNo, "IZ\r\n", "AB123\r\n", AT(vekSerialNo), "AB123"),
    Int("OutletCount", GetOutletCount, 0, "ON\r\n", "3\r\n", AT(nOutletCount), 3),
    Int("OutletCountAboveTableRefused", GetOutletCount, 0, "ON\r\n", "8\r\n", AT(nOutletCount), 2,
        UPS_CMD_BAD_VALUE, [](UpsBuffer& u) { u.nOutletCount = 2; }),
    Int("OutletCountNegativeRefused", GetOutletCount, 0, "ON\r\n", "-1\r\n", AT(nOutletCount), 2,
        UPS_CMD_BAD_VALUE, [](UpsBuffer& u) { u.nOutletCount = 2; }),
    Int("OutletCountZeroWithoutReply", GetOutletCount, 0, "ON\r\n", "", AT(nOutletCount), 0,
        UPS_CMD_FAILED, [](UpsBuffer& u) { u.nOutletCount = 2; }),
    Int("OutletState", GetOutletOnOff, 2, "OI2\r\n", "1\r\n", ROW_AT(2, nOnOff), 1, UPS_CMD_OK, Outlets),
    Int("OutletDontCare", GetOutletDontCare, 3, "OM3\r\n", "1\r\n", ROW_AT(3, nDontCare), 1,
        UPS_CMD_OK, Outlets),
    Int("OutletOnDelay", GetOutletOnDelay, 1, "OA1\r\n", "4\r\n", ROW_AT(1, nOnDelay), 4, UPS_CMD_OK,
        Outlets),
    Int("OutletOffDelay", GetOutletOffDelay, 7, "OD7\r\n", "2\r\n", ROW_AT(7, nOffDelay), 2,
        UPS_CMD_OK, Outlets),
    Int("Sensitivity", GetConfigSensitive, 0, "FS\r\n", "2\r\n", AT(vekConfigSensitive), 2),
    Int("ShutdownDelaySetting", GetConfigShutdownDelay, 0, "FD\r\n", "3\r\n", AT(vekConfigShutdownDelay), 3),
    Int("SelfSchedule", GetConfigSelfSchedule, 0, "TK\r\n", "4\r\n", AT(vekConfigSelfSchedule), 4),
    Int("SilenceAlarm", GetConfigSilenceAlarm, 0, "AS\r\n", "1\r\n", AT(vekConfigSilenceAlarm), 1),
    Int("NominalBatteryFrom1000Model", GetConfigBattVolt, 0, "IO\r\n", "SMART 1000\r\n",
        AT(vekConfigBattVolt), 180),
    Int("NominalBatteryFrom420Model", GetConfigBattVolt, 0, "IO\r\n", "X-420-1400\r\n",
        AT(vekConfigBattVolt), 120),
    Int("NominalBatteryFrom1400Model", GetConfigBattVolt, 0, "IO\r\n", "SMART 1400\r\n",
        AT(vekConfigBattVolt), 240),
    {"NominalBatteryAsked", GetConfigBattVolt, 0,
     {{"IO\r\n", "SMART 3000\r\n"}, {"FT\r\n", "480\r\n"}}, AT(vekConfigBattVolt), false, 480, "",
     UPS_CMD_OK, nullptr},
    {"NominalBatteryUnanswered", GetConfigBattVolt, 0, {{"IO\r\n", "SMART 3000\r\n"}, {"FT\r\n", ""}},
     AT(vekConfigBattVolt), false, 120, "", UPS_CMD_FAILED, nullptr},
    Int("ReplyWithNakRefused", GetBatteryVoltage, 0, "BV\r\n", "\x15" "271\r\n", AT(upsBatteryVoltage), 0,
        UPS_CMD_FAILED),
    Int("ReplyWithCanRefused", GetBatteryVoltage, 0, "BV\r\n", "\x18" "271\r\n", AT(upsBatteryVoltage), 0,
        UPS_CMD_FAILED),
    Int("ReplyOfTwoBytesRefused", GetBatteryVoltage, 0, "BV\r\n", "\r\n", AT(upsBatteryVoltage), 0,
        UPS_CMD_FAILED),
    Int("ReplyWithoutCrRefused", GetBatteryVoltage, 0, "BV\r\n", "271\n", AT(upsBatteryVoltage), 0,
        UPS_CMD_FAILED),
    Int("NoReply", GetBatteryVoltage, 0, "BV\r\n", "", AT(upsBatteryVoltage), 0, UPS_CMD_FAILED),
    Int("ShortestValidReply", GetBatteryVoltage, 0, "BV\r\n", "7\r\n", AT(upsBatteryVoltage), 7),
    Int("HugeNumberSaturates", GetBatteryVoltage, 0, "BV\r\n", "99999999999\r\n",
        AT(upsBatteryVoltage), 0, UPS_CMD_FAILED),  // 13 bytes: the maximum of 10 cuts off the CR
    Int("NumberSaturates", GetBatteryVoltage, 0, "BV\r\n", "-9999999\r\n", AT(upsBatteryVoltage), -9999999),
};

// Picked up by the test framework through argument-dependent lookup, so it has to stay in the
// namespace of GetCase. Without it a parameter would be printed as raw bytes.
void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

// DriverOnLine already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class Gets : public DriverOnLine, public testing::WithParamInterface<GetCase> {};

// Runs one row end to end: prepare the record, script the replies, call the driver with the field
// itself as output, then check the result, the exact queries, their timing and the stored value.
// The record is also compared outside that field, so a get that touches a neighbour fails.
TEST_P(Gets, SendsTheQueryAndStoresTheReply) {
    const GetCase& c = GetParam();
    if (c.prepare) c.prepare(ups_);
    // The row is captured by value. Replies are chosen by position, not by the bytes received, and
    // a command beyond the list gets silence; a wrong or extra query then shows up in the
    // comparison of sent bytes.
    line_.Answer([c](const std::string&, int index) {
        return index < static_cast<int>(c.exchanges.size()) ? c.exchanges[index].second : "";
    });
    // The snapshot has to come after prepare, or the prepared fields would count as changes made
    // by the driver.
    UpsBuffer before = ups_;
    auto* field = reinterpret_cast<char*>(&ups_) + c.offset;

    EXPECT_EQ(C(c.command, c.argument, field), c.result);

    std::vector<std::string> want;
    for (const auto& e : c.exchanges) want.push_back(e.first);
    // Comparing the full list also catches a query sent twice or one that was not expected.
    // Queries, unlike settings, must go out in one write, hence the gap of 0 below.
    EXPECT_EQ(Printable(line_.Sent()), Printable(want));
    ExpectGaps(want, 0);
    if (c.text) {
        EXPECT_EQ(std::string(field), c.words);
        // The whole 64 bytes of a text field are excluded, since bytes behind the terminator may
        // change as well.
        EXPECT_EQ(DiffOutside(before, ups_, c.offset, 64), -1);
    } else {
        // The field is only known as a char pointer, so its four bytes are copied into an int
        // instead of being read through a cast pointer.
        int32_t value;
        std::memcpy(&value, field, sizeof value);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(DiffOutside(before, ups_, c.offset, 4), -1);
    }
}

// The row's name becomes part of the test name, so names in the table must be unique and consist
// of letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Table, Gets, testing::ValuesIn(kGetCases),
                         [](const testing::TestParamInfo<GetCase>& info) { return info.param.name; });

// Commands answered without an exchange, and those the driver refuses.
TEST_F(DriverOnLine, AnswersWithoutTheLine) {
    // 7 is a marker that none of these commands returns, so a value still at 7 afterwards means
    // the driver wrote nothing.
    int32_t word = 7;
    EXPECT_EQ(C(GetInputNumLines, 0, &word), UPS_CMD_OK);
    EXPECT_EQ(word, 1);
    word = 7;
    EXPECT_EQ(C(GetOutputNumLines, 0, &word), UPS_CMD_OK);
    EXPECT_EQ(word, 1);
    // word still holds 1 from the call before, so reading 0 here proves a store.
    EXPECT_EQ(C(GetBypassNumLines, 0, &word), UPS_CMD_OK);
    EXPECT_EQ(word, 0);
    word = 7;
    EXPECT_EQ(C(GetTestStartTime, 0, &word), UPS_CMD_OK);
    EXPECT_EQ(C(GetRebootWithDuration, 0, &word), UPS_CMD_OK);
    EXPECT_EQ(word, 7) << "33 and 41 write nothing";

    // Line 2 of a per-line command, before any exchange.
    for (int command : {GetInputFrequency, GetInputVoltage, GetOutputVoltage, GetOutputPercentLoad}) {
        EXPECT_EQ(C(command, 2, &word), UPS_CMD_UNSUPPORTED) << command;
        EXPECT_EQ(B(command, 3, &word), UPS_CMD_UNSUPPORTED) << command;
    }
    // No driver has these.
    for (int command : {8, 10, 14, 15, 20, 21, 23, 25, 26, 27, 28, 84, 85, -1, 1000}) {
        EXPECT_EQ(C(command, 1, &word), UPS_CMD_UNSUPPORTED) << command;
        EXPECT_EQ(B(command, 1, &word), UPS_CMD_UNSUPPORTED) << command;
    }
    // Version C only.
    for (int command : {46, 48, 50, 52, 55, 56, 59, 60, 61, 62, 64, 65, 66, 67, 68, 69, 76, 77, 83})
        EXPECT_EQ(B(command, 1, &word), UPS_CMD_UNSUPPORTED) << command;
    // Outlet rows outside 1..nOutletCount (clamped to 7) are refused.
    ups_.nOutletCount = 3;
    // With three outlets, 0 and -1 lie below the first row and 4 and 8 above the last; none may be
    // used as an index into the table.
    for (int row : {0, 4, -1, 8}) EXPECT_EQ(C(GetOutletOnOff, row, &word), UPS_CMD_BAD_VALUE) << row;
    // A count in the record is not taken at face value: 100 is cut to 7, so row 8 is still
    // refused, and -4 leaves no valid row, so even row 1 fails.
    ups_.nOutletCount = 100;
    EXPECT_EQ(C(GetOutletOffDelay, 8, &word), UPS_CMD_BAD_VALUE);
    ups_.nOutletCount = -4;
    EXPECT_EQ(C(GetOutletOffDelay, 1, &word), UPS_CMD_BAD_VALUE);
    // A get without its output.
    EXPECT_EQ(C(GetBatteryVoltage, 0, nullptr), UPS_CMD_BAD_VALUE);

    // Bytes need a moment to cross the pseudo-terminal. Without the pause the list could be empty
    // merely because a wrongly sent query had not arrived yet. The front() in the message is
    // evaluated only on failure, when the list has at least one entry.
    MyDelay(150);
    EXPECT_TRUE(line_.Sent().empty()) << Printable(line_.Sent()).front();
}

TEST_F(DriverOnLine, TestDetailBySummary) {
    const std::pair<int, const char*> cases[] = {
        {6, "No test requested"}, {5, "Test did not yet finish"}, {1, "Test finished without failure"}};
    // The text is chosen from the summary already in the record, with no exchange. The order of
    // the rows matters for the check after the loop, which expects the text of the last one,
    // summary 1, to be still there.
    for (const auto& c : cases) {
        ups_.upsTestResultsSummary = c.first;
        EXPECT_EQ(C(GetTestResultsDetail, 0, ups_.upsTestResultsDetail), UPS_CMD_OK);
        EXPECT_STREQ(ups_.upsTestResultsDetail, c.second);
    }
    ups_.upsTestResultsSummary = 3;
    EXPECT_EQ(B(GetTestResultsDetail, 0, ups_.upsTestResultsDetail), UPS_CMD_OK);
    EXPECT_STREQ(ups_.upsTestResultsDetail, "Test finished without failure") << "other summaries keep the text";
}

// ---- the alarm word ----

TEST_F(DriverOnLine, AlarmDigitsComeLeastSignificantFirst) {
    // Each character is a hex digit worth four bits, the first one lowest. "20" gives 2 in digit
    // 0, so 0x2; "02" gives 2 in digit 1, so 0x20. In "400008" the 8 is digit 5, giving 0x800004.
    // One more zero makes it digit 6, bit 27, which is masked away and leaves 0x4. "1000000F9"
    // loses the 9 as the ninth character and the F as digit 7.
    struct {
        const char* reply;
        uint32_t word;
    } cases[] = {
        {"20\r\n", 0x2},
        {"02\r\n", 0x20},
        {"22\r\n", 0x22},
        {"0000000\r\n", 0},
        // Only the first eight characters, reversed; bits 24..31 carry no alarm.
        {"1000000F9\r\n", 0x1},
        {"00000040\r\n", 0x0},
        {"4000008\r\n", 0x4},
        {"400008\r\n", 0x800004},
    };
    for (const auto& c : cases) {
        line_.AnswerAll(c.reply);
        // Both bits are absent from the expected words, so they must vanish: a good reply replaces
        // the word and is not merged into the old one.
        ups_.vekUpsAlarmDescr = ALARM_COMM_LOST | ALARM_GENERAL_FAULT;
        EXPECT_EQ(C(GetAlarmDescr, 0, &ups_.vekUpsAlarmDescr), UPS_CMD_OK) << Printable(c.reply);
        EXPECT_EQ(ups_.vekUpsAlarmDescr, c.word) << Printable(c.reply);
    }
    // The list of sent commands runs on across the AnswerAll calls, so it holds one AG for each
    // row.
    EXPECT_EQ(line_.Sent(), std::vector<std::string>(std::size(cases), "AG\r\n"));
}

TEST_F(DriverOnLine, AlarmWordTakesTestAndOnOffBitsFromTheRecord) {
    // The reply carries a single bit, 0x2. The other bits expected below have to be derived from
    // the four record fields set here, and the exact comparison rules out any additional one.
    line_.AnswerAll("20\r\n");
    ups_.upsTestResultsSummary = 5;
    ups_.upsOutputSource = 2;
    ups_.upsShutdownType = 1;
    ups_.upsShutdownAfterDelay = 8;
    EXPECT_EQ(C(GetAlarmDescr, 0, &ups_.vekUpsAlarmDescr), UPS_CMD_OK);
    EXPECT_EQ(ups_.vekUpsAlarmDescr, ALARM_ON_BATTERY | ALARM_TEST_IN_PROGRESS | ALARM_UPS_OUTPUT_OFF |
                                         ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT);
}

// Starting condition and threshold for one run. The word and the summary are also what the driver
// bases its patience on: three failures in the normal state, twelve with the mains bad, on battery
// or during a test.
struct CommLostCase {
    const char* name;
    uint32_t alarm;
    int summary;
    int failures;  // the failure that sets bit 19
};

void PrintTo(const CommLostCase& c, std::ostream* os) { *os << c.name; }

class CommLost : public DriverOnLine, public testing::WithParamInterface<CommLostCase> {};

// Counts failed polls up to the threshold, then checks that one good reply clears the bit and
// restarts the count.
TEST_P(CommLost, SetAtTheNamedFailureAndClearedByAGoodReply) {
    const CommLostCase& c = GetParam();
    line_.AnswerAll("\x15\r\n");  // NAK: fast, and no reply
    ups_.vekUpsAlarmDescr = c.alarm;
    ups_.upsTestResultsSummary = c.summary;
    for (int i = 1; i <= c.failures; ++i) {
        EXPECT_EQ(C(GetAlarmDescr, 0, &ups_.vekUpsAlarmDescr), UPS_CMD_FAILED);
        // With a threshold of 3, polls 1 and 2 must leave the word exactly as it was and poll 3
        // adds only the lost-communication bit. The ASSERT stops at the first wrong step, since
        // later ones would fail as a consequence.
        uint32_t expected = c.alarm | (i >= c.failures ? ALARM_COMM_LOST : 0);
        ASSERT_EQ(ups_.vekUpsAlarmDescr, expected) << "failure " << i;
    }
    line_.AnswerAll("00\r\n");
    // Summary 5 would put the test-in-progress bit back into the word, so the TestRunning row
    // could not reach 0 without this.
    ups_.upsTestResultsSummary = 6;
    EXPECT_EQ(C(GetAlarmDescr, 0, &ups_.vekUpsAlarmDescr), UPS_CMD_OK);
    EXPECT_EQ(ups_.vekUpsAlarmDescr, 0u);
    // The counter starts again.
    line_.AnswerAll("");
    // A single failure after the good reply. Had the counter kept its old value, this one would be
    // past the threshold and set the bit at once.
    EXPECT_EQ(C(GetAlarmDescr, 0, &ups_.vekUpsAlarmDescr), UPS_CMD_FAILED);
    EXPECT_EQ(ups_.vekUpsAlarmDescr, 0u);
}

// Only the first row has neither an alarm nor a running test, and it alone uses the short
// threshold of 3.
INSTANTIATE_TEST_SUITE_P(Counts, CommLost,
                         testing::Values(CommLostCase{"MainsPresent", 0, 6, 3},
                                         CommLostCase{"MainsFailed", ALARM_INPUT_BAD, 6, 12},
                                         CommLostCase{"OnBattery", ALARM_ON_BATTERY, 6, 12},
                                         CommLostCase{"TestRunning", 0, 5, 12}),
                         [](const testing::TestParamInfo<CommLostCase>& info) { return info.param.name; });

// ---- settings: bytes, gaps, repeats, range checks ----

enum class Ups { Answers, Silent, Refuses };

// One row of the settings table: the call, how the UPS behaves, and the complete list of commands
// expected on the line, repeats included. An empty list means the driver must refuse the value
// before sending anything.
struct SetCase {
    std::string name;
    int command;
    int argument;  // the value, or the outlet row
    // Handed over through the output pointer. Only outlet settings need it, because their argument
    // is already taken by the row.
    int32_t value;  // new value of an outlet setting
    Ups ups;
    std::vector<std::string> sent;
    int result;
    bool versionB = false;
};

// Number fields have a fixed width and a value that does not fit is refused: 9999999 fills the
// seven places of Cs, 10000000 does not fit, and -100 is too long for three. The sign is placed
// differently per command: cancelling a shutdown sends -000001, a startup delay of -1 sends
// 00000-1. Repeats differ too. Fu and Fs go out three times regardless, Ct and Cs up to three
// times until a valid reply, and a silent UPS still gives OK there, whereas an unanswered outlet
// setting fails after one send.
const SetCase kSetCases[] = {
    {"TestStart", SetTestStart, 3, 0, Ups::Silent, {"Ts\r\n"}, UPS_CMD_OK},
    {"TestOtherThanGeneralRefused", SetTestStart, 1, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"ShutdownTypeSentMinusOne", SetShutdownType, 2, 0, Ups::Answers, {"Ct1\r\n"}, UPS_CMD_OK},
    {"ShutdownTypeRepeatedUntilValid", SetShutdownType, 1, 0, Ups::Refuses,
     {"Ct0\r\n", "Ct0\r\n", "Ct0\r\n"}, UPS_CMD_OK},
    {"ShutdownTypeAboveTwoRefused", SetShutdownType, 3, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"ShutdownTypeNegativeRefused", SetShutdownType, -1, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"ShutdownDelayZeroIsTen", SetShutdownAfterDelay, 0, 0, Ups::Answers, {"Cs0000010\r\n"}, UPS_CMD_OK},
    {"ShutdownDelay", SetShutdownAfterDelay, 60, 0, Ups::Answers, {"Cs0000060\r\n"}, UPS_CMD_OK},
    {"ShutdownDelayThreeSends", SetShutdownAfterDelay, 60, 0, Ups::Silent,
     {"Cs0000060\r\n", "Cs0000060\r\n", "Cs0000060\r\n"}, UPS_CMD_OK},
    {"ShutdownCancelOnceWithoutCrLf", SetShutdownAfterDelay, -1, 0, Ups::Silent, {"Cs-000001"}, UPS_CMD_OK},
    {"ShutdownDelayBelowMinusOneRefused", SetShutdownAfterDelay, -2, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"ShutdownDelayBeyondFieldRefused", SetShutdownAfterDelay, 10000000, 0, Ups::Answers, {},
     UPS_CMD_BAD_VALUE},
    {"ShutdownDelayFillsField", SetShutdownAfterDelay, 9999999, 0, Ups::Answers, {"Cs9999999\r\n"}, UPS_CMD_OK},
    {"StartupDelayMinusOnePadded", SetStartupAfterDelay, -1, 0, Ups::Answers, {"Cu00000-1\r\n"}, UPS_CMD_OK},
    {"StartupDelayZeroStaysZero", SetStartupAfterDelay, 0, 0, Ups::Answers, {"Cu0000000\r\n"}, UPS_CMD_OK},
    {"StartupDelayBelowMinusOneRefused", SetStartupAfterDelay, -5, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"Reboot", SetRebootWithDuration, 120, 0, Ups::Answers, {"Ct0\r\n", "Cu0000120\r\n", "Cs0000010\r\n"},
     UPS_CMD_OK},
    {"RebootBeyondFieldRefused", SetRebootWithDuration, 123456789, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"AutoStart", SetConfigAutoStart, 1, 0, Ups::Silent, {"Ca1"}, UPS_CMD_OK},
    {"AutoStartTwoRefused", SetConfigAutoStart, 2, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"AutoStartNegativeRefused", SetConfigAutoStart, -1, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"AudibleThreeTimesWhateverTheReply", SetConfigAudibleStatus, 2, 0, Ups::Answers,
     {"Fu2", "Fu2", "Fu2"}, UPS_CMD_OK},
    {"AudibleNegativeRefused", SetConfigAudibleStatus, -2, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"AudibleFiveRefused", SetConfigAudibleStatus, 5, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"NominalInputVoltage", SetConfigInputVoltage, 230, 0, Ups::Silent, {"Fv230\r\n"}, UPS_CMD_OK},
    {"NominalInputVoltagePadded", SetConfigInputVoltage, 99, 0, Ups::Answers, {"Fv099\r\n"}, UPS_CMD_OK},
    {"NominalInputVoltageBeyondFieldRefused", SetConfigInputVoltage, 1000, 0, Ups::Answers, {},
     UPS_CMD_BAD_VALUE},
    {"NominalInputFrequency", SetConfigInputFreq, 500, 0, Ups::Answers, {"Ff500\r\n"}, UPS_CMD_OK},
    {"NominalOutputVoltage", SetConfigOutputVoltage, 120, 0, Ups::Answers, {"Fo120\r\n"}, UPS_CMD_OK},
    {"NominalOutputFrequency", SetConfigOutputFreq, 60, 0, Ups::Answers, {"Fr060\r\n"}, UPS_CMD_OK},
    {"LowBatteryTime", SetConfigLowBattTime, 5, 0, Ups::Answers, {"Fb05\r\n"}, UPS_CMD_OK},
    {"LowBatteryTimeBeyondFieldRefused", SetConfigLowBattTime, 100, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"LowTransfer", SetConfigLowTransferPoint, 190, 0, Ups::Answers, {"Fl190\r\n"}, UPS_CMD_OK},
    {"HighTransfer", SetConfigHighTransferPoint, 260, 0, Ups::Answers, {"Fh260\r\n"}, UPS_CMD_OK},
    {"HighTransferNegativeBeyondFieldRefused", SetConfigHighTransferPoint, -100, 0, Ups::Answers, {},
     UPS_CMD_BAD_VALUE},
    {"BatteryDate", SetConfigBattReplaceDate, 19000, 0, Ups::Answers, {"Bd19000\r\n"}, UPS_CMD_OK},
    {"BatteryDatePadded", SetConfigBattReplaceDate, 540, 0, Ups::Answers, {"Bd00540\r\n"}, UPS_CMD_OK},
    {"BatteryDateBeyondFieldRefused", SetConfigBattReplaceDate, 100000, 0, Ups::Answers, {},
     UPS_CMD_BAD_VALUE},
    {"OutletOn", SetOutletOnOff, 3, 1, Ups::Answers, {"Oi31\r\n"}, UPS_CMD_OK},
    {"OutletOnUnanswered", SetOutletOnOff, 3, 1, Ups::Silent, {"Oi31\r\n"}, UPS_CMD_FAILED},
    {"OutletDontCare", SetOutletDontCare, 1, 0, Ups::Answers, {"Om10\r\n"}, UPS_CMD_OK},
    {"OutletOnDelay", SetOutletOnDelay, 2, 12, Ups::Answers, {"Oa212\r\n"}, UPS_CMD_OK},
    {"OutletOffDelay", SetOutletOffDelay, 3, -1, Ups::Answers, {"Od3-1\r\n"}, UPS_CMD_OK},
    {"OutletRowBeyondCountRefused", SetOutletOnOff, 4, 1, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"OutletRowZeroRefused", SetOutletOnOff, 0, 1, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"SensitivityThreeTimes", SetConfigSensitive, 3, 0, Ups::Silent, {"Fs3", "Fs3", "Fs3"}, UPS_CMD_OK},
    {"SensitivityFourRefused", SetConfigSensitive, 4, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"ShutdownDelaySetting", SetConfigShutdownDelay, 1, 0, Ups::Silent, {"Fd1"}, UPS_CMD_OK},
    {"ShutdownDelaySettingZeroRefused", SetConfigShutdownDelay, 0, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"SelfSchedule", SetConfigSelfSchedule, 4, 0, Ups::Silent, {"Tk4"}, UPS_CMD_OK},
    {"SelfScheduleFiveRefused", SetConfigSelfSchedule, 5, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"SilenceAlarm", SetConfigSilenceAlarm, 0, 0, Ups::Silent, {"As0"}, UPS_CMD_OK},
    {"SilenceAlarmNegativeRefused", SetConfigSilenceAlarm, -1, 0, Ups::Answers, {}, UPS_CMD_BAD_VALUE},
    {"VersionBHasNoNominalSettings", SetConfigInputVoltage, 230, 0, Ups::Answers, {}, UPS_CMD_UNSUPPORTED,
     true},
    {"VersionBHasNoOutlets", SetOutletOnOff, 1, 1, Ups::Answers, {}, UPS_CMD_UNSUPPORTED, true},
    {"VersionBSetsAudible", SetConfigAudibleStatus, 4, 0, Ups::Answers, {"Fu4", "Fu4", "Fu4"},
     UPS_CMD_OK, true},
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class Sets : public DriverOnLine, public testing::WithParamInterface<SetCase> {};

// Sends one setting to a UPS that answers, stays silent or replies with NAK, and checks the
// result, the commands with their repeats, and the pause after each byte.
TEST_P(Sets, SendsTheBytesWithTheirGapAndRepeats) {
    const SetCase& c = GetParam();
    switch (c.ups) {
        case Ups::Answers: line_.AnswerAll("OK\r\n"); break;
        case Ups::Silent: line_.AnswerAll(""); break;
        case Ups::Refuses: line_.AnswerAll("\x15\r\n"); break;
    }
    // Puts the outlet rows on both sides of the limit: row 3 is accepted, row 4 refused.
    ups_.nOutletCount = 3;
    UpsBuffer before = ups_;
    // A local copy, because the driver takes a pointer to non-const and the row is const.
    int32_t value = c.value;
    int result = c.versionB ? B(c.command, c.argument, &value) : C(c.command, c.argument, &value);
    EXPECT_EQ(result, c.result);
    // For a refused value, gives a wrongly sent command time to arrive before the list is checked
    // for being empty.
    if (c.sent.empty()) MyDelay(120);
    EXPECT_EQ(Printable(line_.Sent()), Printable(c.sent));
    ExpectGaps(c.sent, 10);
    // These commands are exempt because they keep state in the record: a test start sets the
    // summary and start time, and cancelling a delay writes -1 at once. For other settings the new
    // value must not appear in the record; it is picked up by the matching get.
    if (c.command != SetTestStart && c.command != SetShutdownAfterDelay &&
        c.command != SetStartupAfterDelay && c.command != SetRebootWithDuration) {
        EXPECT_EQ(DiffOutside(before, ups_, 0, 0), -1) << "a setting changes nothing in the record";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Sets, testing::ValuesIn(kSetCases),
                         [](const testing::TestParamInfo<SetCase>& info) { return info.param.name; });

TEST_F(DriverOnLine, TestStartMarksTheTestInTheRecord) {
    line_.AnswerAll("");
    // The start time is wall-clock time in whole seconds, so it is bracketed by readings before
    // and after the call instead of compared with one value.
    time_t before = std::time(nullptr);
    EXPECT_EQ(C(SetTestStart, 3, nullptr), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsTestResultsSummary, 5);
    EXPECT_GE(ups_.upsTestStartTime, before);
    EXPECT_LE(ups_.upsTestStartTime, std::time(nullptr));
    EXPECT_TRUE(ups_.vekUpsAlarmDescr & ALARM_TEST_IN_PROGRESS);
    // Elapsed seconds only while the test runs.
    ups_.upsTestStartTime -= 42;
    // Moving the stored start 42 seconds back replaces waiting. The range up to 44 allows for
    // second boundaries crossed since the start was taken.
    EXPECT_EQ(C(GetTestElapsedTime, 0, &ups_.upsTestElapsedTime), UPS_CMD_OK);
    EXPECT_GE(ups_.upsTestElapsedTime, 42);
    EXPECT_LE(ups_.upsTestElapsedTime, 44);
    // With the summary no longer 5 the get still succeeds but leaves its output alone, so the 7
    // survives.
    ups_.upsTestResultsSummary = 1;
    ups_.upsTestElapsedTime = 7;
    EXPECT_EQ(C(GetTestElapsedTime, 0, &ups_.upsTestElapsedTime), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsTestElapsedTime, 7);
}

// ---- the local countdowns ----

TEST_F(DriverOnLine, ShutdownCountdownRunsOutOnce) {
    line_.AnswerAll("OK\r\n");
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, -1) << "no order: nothing written";

    // The order starts a countdown inside the driver. Gets compute the rest from the running
    // clock, and the bias, in milliseconds, moves that clock without waiting: at 4000 the
    // remainder is 10 - 4 = 6.
    EXPECT_EQ(C(SetShutdownAfterDelay, 10, nullptr), UPS_CMD_OK);
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, 10);
    SetRunningTimerBias(4000);
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, 6);
    EXPECT_FALSE(ups_.vekUpsAlarmDescr & ALARM_UPS_SYSTEM_OFF);
    // 11 seconds exceed the 10 ordered. The first get after that moment writes -1 and raises the
    // system-off alarm; it also ends the countdown, which is why the 55 stored below is left
    // untouched.
    SetRunningTimerBias(11000);
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, -1);
    EXPECT_TRUE(ups_.vekUpsAlarmDescr & ALARM_UPS_SYSTEM_OFF);
    ups_.upsShutdownAfterDelay = 55;
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, 55) << "later gets write nothing";
    EXPECT_EQ(line_.Sent().size(), 1u) << "the UPS is never asked";
}

// An order of 0 is sent as 0000010, and the local countdown must use the same 10 so that record
// and UPS agree.
TEST_F(DriverOnLine, ShutdownOrderOfZeroCountsTen) {
    line_.AnswerAll("OK\r\n");
    EXPECT_EQ(C(SetShutdownAfterDelay, 0, nullptr), UPS_CMD_OK);
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, 10);
}

TEST_F(DriverOnLine, CancelledShutdownLeavesMinusOne) {
    line_.AnswerAll("OK\r\n");
    EXPECT_EQ(C(SetShutdownAfterDelay, 30, nullptr), UPS_CMD_OK);
    // 30 seconds ordered less 5 elapsed gives 25, the value reused below as a stale one.
    SetRunningTimerBias(5000);
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, 25);

    EXPECT_EQ(C(SetShutdownAfterDelay, -1, nullptr), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, -1) << "the event step must not count the old delay down";
    // A stale value written meanwhile (by a poll before the cancel) is replaced.
    ups_.upsShutdownAfterDelay = 25;
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, -1);
    // Well past the original 30 seconds. If the cancel had only hidden the old countdown, this get
    // would let it expire and raise the alarm.
    SetRunningTimerBias(60000);
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, -1);
    EXPECT_FALSE(ups_.vekUpsAlarmDescr & ALARM_UPS_SYSTEM_OFF) << "a cancelled order never runs out";

    // A new order counts again.
    EXPECT_EQ(C(SetShutdownAfterDelay, 20, nullptr), UPS_CMD_OK);
    // The clock bias is still 60000 here. The full 20 shows that an order counts from the moment
    // it is given, not from an earlier base.
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, 20);
}

// Range checks have to come before the countdown is touched. -2 is below the cancel value and
// 12345678 has eight digits for a field of seven; after both refusals the first order still counts
// from 30.
TEST_F(DriverOnLine, RefusedOrderLeavesTheCountdown) {
    line_.AnswerAll("OK\r\n");
    EXPECT_EQ(C(SetShutdownAfterDelay, 30, nullptr), UPS_CMD_OK);
    EXPECT_EQ(C(SetShutdownAfterDelay, -2, nullptr), UPS_CMD_BAD_VALUE);
    EXPECT_EQ(C(SetShutdownAfterDelay, 12345678, nullptr), UPS_CMD_BAD_VALUE);
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, 30);
}

TEST_F(DriverOnLine, StartupCountdownWithoutAlarm) {
    line_.AnswerAll("OK\r\n");
    EXPECT_EQ(C(SetStartupAfterDelay, 5, nullptr), UPS_CMD_OK);
    EXPECT_EQ(C(GetStartupAfterDelay, 0, &ups_.upsStartupAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsStartupAfterDelay, 5);
    // 6.5 seconds exceed the 5 ordered, so the countdown ends at -1. Unlike the end of a shutdown
    // countdown, this one must leave the alarm word at 0.
    SetRunningTimerBias(6500);
    EXPECT_EQ(C(GetStartupAfterDelay, 0, &ups_.upsStartupAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsStartupAfterDelay, -1);
    EXPECT_EQ(ups_.vekUpsAlarmDescr, 0u);
    // A cancelled restart does not leave its last delay for the next switch-off.
    EXPECT_EQ(C(SetStartupAfterDelay, 300, nullptr), UPS_CMD_OK);
    EXPECT_EQ(C(GetStartupAfterDelay, 0, &ups_.upsStartupAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsStartupAfterDelay, 300);
    EXPECT_EQ(C(SetStartupAfterDelay, -1, nullptr), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsStartupAfterDelay, -1);
    ups_.upsStartupAfterDelay = 299;
    // The 299 stands for a value stored by an earlier poll; the get after a cancel has to
    // overwrite it with -1.
    EXPECT_EQ(C(GetStartupAfterDelay, 0, &ups_.upsStartupAfterDelay), UPS_CMD_OK);
    EXPECT_EQ(ups_.upsStartupAfterDelay, -1);
}

TEST_F(DriverOnLine, CountdownAcrossTheClockWrap) {
    line_.AnswerAll("OK\r\n");
    // Read while the bias is 0, so this is the unshifted clock that the two bias values below are
    // built on.
    const uint32_t raw = RunningTimer();
    // Unsigned arithmetic wraps modulo 2^32, so with this bias the clock reads 2000 below 2^32.
    // The second bias adds 5000 and makes it read about 3000. Only an unsigned difference of the
    // two readings gives the 5 seconds elapsed; comparing them directly would see time running
    // backwards.
    SetRunningTimerBias(0u - raw - 2000u);  // the clock wraps 2 s from now
    EXPECT_EQ(C(SetShutdownAfterDelay, 10, nullptr), UPS_CMD_OK);
    SetRunningTimerBias(0u - raw - 2000u + 5000u);  // 5 s on, past the wrap
    // A marker outside the accepted range, so the get has to store a fresh value. The result is 10
    // - 5 = 5, or 4 when the real time spent on sending pushes it over a second boundary.
    ups_.upsShutdownAfterDelay = 99;
    EXPECT_EQ(C(GetShutdownAfterDelay, 0, &ups_.upsShutdownAfterDelay), UPS_CMD_OK);
    EXPECT_GE(ups_.upsShutdownAfterDelay, 4);
    EXPECT_LE(ups_.upsShutdownAfterDelay, 5);
}

// ---- shared battery routines ----

TEST_F(DriverOnLine, SecondsOnBatteryFromTheFirstOnBatteryPoll) {
    int32_t seconds = 77;
    // Off battery the get stores 0, replacing the marker 77.
    EXPECT_EQ(C(GetSecondsOnBattery, 0, &seconds), UPS_CMD_OK);
    EXPECT_EQ(seconds, 0);
    ups_.vekUpsAlarmDescr = ALARM_ON_BATTERY;
    seconds = 77;
    EXPECT_EQ(C(GetSecondsOnBattery, 0, &seconds), UPS_CMD_OK);
    EXPECT_EQ(seconds, 77) << "the first call on battery only takes the base";
    // The base lives in the record and is taken once per period on battery. Taking it again on a
    // later poll would restart the count, so it is compared after the second call.
    uint32_t base = ups_.nOnBatteryBase;
    SetRunningTimerBias(12500);
    EXPECT_EQ(C(GetSecondsOnBattery, 0, &seconds), UPS_CMD_OK);
    EXPECT_EQ(ups_.nOnBatteryBase, base);
    EXPECT_GE(seconds, 12);
    EXPECT_LE(seconds, 13);
    // Clearing the bit ends the period, and the count returns to 0.
    ups_.vekUpsAlarmDescr = 0;
    EXPECT_EQ(C(GetSecondsOnBattery, 0, &seconds), UPS_CMD_OK);
    EXPECT_EQ(seconds, 0);
}

TEST_F(DriverOnLine, EstimatesFromTheRecord) {
    // Both estimates come from these three fields alone: nominal 240, measured 234 and 50 percent
    // load give 50 percent charge and 5 minutes. No exchange takes place, which the empty list at
    // the end confirms.
    ups_.vekConfigBattVolt = 240;
    ups_.upsBatteryVoltage = 234;
    ups_.upsOutputPercentLoad[0] = 50;
    int32_t value = -7;
    EXPECT_EQ(C(GetEstChargeRemaining, 0, &value), UPS_CMD_OK);
    EXPECT_EQ(value, 50);
    EXPECT_EQ(C(GetEstMinutesRemaining, 0, &value), UPS_CMD_OK);
    EXPECT_EQ(value, 5);
    MyDelay(100);
    EXPECT_TRUE(line_.Sent().empty());
}

// ---- the exchange itself ----

TEST_F(DriverOnLine, ExchangeFlushesWritesWaitsAndReads) {
    line_.AnswerAll("42\r\n");
    // Left over from before: the flush must drop it.
    ssize_t w = write(line_.Master(), "junk\r\n", 6);
    ASSERT_EQ(w, 6);
    // Lets the six bytes reach the driver's side first. If they arrived after the flush they would
    // be read as part of the reply.
    MyDelay(20);
    // One byte more than the maximum of 40 passed below, for the terminating zero.
    char reply[41];
    int length = -1;
    auto start = Clock::now();
    // The read ends at the LF, at 40 bytes or after 600 ms, whichever comes first. The lower time
    // limit below is 5 ms short of the 260 ms that flush and pause add up to, leaving room for
    // timer rounding.
    ASSERT_EQ(upsCommunication("BV\r\n", 4, 0, reply, &length, '\n', 40, 600), 0);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_STREQ(reply, "42\r\n");
    // The length includes CR and LF, as does the text in reply.
    EXPECT_EQ(length, 4);
    EXPECT_GE(took, 255) << "60 ms flush and 200 ms pause";
    EXPECT_LT(took, 600) << "the LF ends the read";
    EXPECT_EQ(line_.Sent(), std::vector<std::string>{"BV\r\n"});
}

TEST_F(DriverOnLine, ExchangeReplyBoundedByTheMaximum) {
    // No LF among the 100 bytes, so only the maximum of 10 can end this read before the timeout.
    line_.AnswerAll(std::string(100, 'Z'));
    char reply[11];
    // Filled with a visible byte so that the zero at index 10 must have been written by the call
    // and cannot be there by chance.
    std::memset(reply, 'Q', sizeof reply);
    int length = -1;
    ASSERT_EQ(upsCommunication("AG\r\n", 4, 0, reply, &length, '\n', 10, 600), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(reply[10], '\0');
}

TEST_F(DriverOnLine, ExchangeOnAClosedPortFails) {
    // Closes the port ahead of time; TearDown closes it a second time.
    TerminateComPort(UPS_PORT);
    char reply[11];
    int length = -1;
    EXPECT_EQ(upsCommunication("AG\r\n", 4, 0, reply, &length, '\n', 10, 600), -1);
    // Both outputs are set even on failure, so a caller that looks at them finds an empty reply,
    // not leftovers from its own stack.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(reply[0], '\0');
    int32_t word = 5;
    EXPECT_EQ(C(GetBatteryVoltage, 0, &word), UPS_CMD_FAILED);
    // At driver level the failed get leaves this output alone. That is not true of every command:
    // the battery date and outlet count rows expect 0 after a missing reply.
    EXPECT_EQ(word, 5);
}

// With the VIP flag set, clearing the buffer still succeeds and a setting still goes out. Type 2
// is sent as 1, and one valid reply is enough, so the command appears once.
TEST_F(DriverOnLine, VipExchangeGoesAheadAndClearsTheFlush) {
    line_.AnswerAll("OK\r\n");
    upsSetVIP(1);
    EXPECT_EQ(upsClearComBuffer(20), 0);
    EXPECT_EQ(C(SetShutdownType, 2, nullptr), UPS_CMD_OK);
    EXPECT_EQ(line_.Sent(), std::vector<std::string>{"Ct1\r\n"});
}

}  // namespace
