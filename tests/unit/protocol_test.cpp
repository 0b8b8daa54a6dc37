// Protocol detection, dispatch and line settings.
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "fake_ups.h"
#include "omron_v1.h"
#include "osdep.h"
#include "protocol.h"
#include "trv_bas.h"
#include "trv_va.h"
#include "trv_vb.h"
#include "upsbuffer.h"
#include "upsinfo.h"
#include "upstool.h"

namespace {

// A fake UPS behind the exchange seam: a reply per command text.
struct FakeUps {
    // Keys hold the whole command with its terminator, so "IS\r\n" finds a reply where a bare "IS"
    // would not.
    std::map<std::string, std::string> replies;
    // Commands in the order sent, including those with no reply, so a test can prove both what was
    // asked and that nothing was.
    std::vector<std::string> sent;
};
// Global because the exchange hook is a plain function with no context argument; SetUp replaces it
// so that no reply or sent command carries over between tests.
FakeUps fake;

// Records the command first, then looks for its reply. A command missing from the map gives an
// empty answer, which is how the tests play a silent UPS. HandOverReply gets the reply buffer and
// its maximum, so the answer takes the same way out whatever its length.
int Exchange(const char* command, int length, char* reply, int* replyLength, int, int maximum) {
    std::string text(command, static_cast<std::size_t>(length));
    fake.sent.push_back(text);
    auto it = fake.replies.find(text);
    const std::string answer = it == fake.replies.end() ? "" : it->second;
    return zlh::HandOverReply(answer.data(), answer.size(), reply, replyLength, -1, maximum);
}

constexpr const char* kOmronStatus = "(208.4 140.0 208.4 034 59.9 2.05 35.0 00110000\r";

class Protocol : public testing::Test {
protected:
    // The record, the hooks and the detected protocol outlive a single test, so each is put back
    // here. Without forcing UPS_PROTOCOL_NONE, a protocol found by an earlier test would make
    // DetermineUpsCommand return without sending anything, and the detection tests would see an
    // empty list.
    void SetUp() override {
        zltest::RestingRecord(ups_);
        ups_.nNextOffTimer = -1;
        lpUpsBuffer = &ups_;
        fake = FakeUps{};
        ForceUpsProtocol(UPS_PROTOCOL_NONE);
        SetUpsCommandHook(nullptr);
        SetUpsExchangeHook(Exchange);
        ResetUpsExchange();
        TRV_Vb_Reset();
        TRV_Va_Reset();
        OMRON_V1_Reset();
        TRV_BASIC_Reset();
    }
    // Hooks and port go back to their unset state, and lpUpsBuffer is cleared because it points
    // into this fixture, which is destroyed right after.
    void TearDown() override {
        SetUpsExchangeHook(nullptr);
        SetUpsCommandHook(nullptr);
        ForceUpsProtocol(UPS_PROTOCOL_NONE);
        TerminateComPort(UPS_PORT);
        lpUpsBuffer = nullptr;
    }
    UpsBuffer ups_{};
};

struct DetectCase {
    const char* identity;  // reply to "IS\r\n", nullptr none
    bool omron;            // "Q1\r" answered
    int protocol;
    // The exact commands expected, in order: "Q1\r" appears only where the reply to "IS\r\n" did
    // not settle the protocol.
    std::vector<std::string> sent;
};

// In the accepted replies the fifth character carries the version letter, and for B the next one
// matters too: "01.2B1" gives TRV_C, while "01.2B2" and a bare "01.2B" give TRV_B. Replies that
// don't fit fall through to the "Q1\r" question, whose answer decides between OMRON and no
// protocol.
TEST_F(Protocol, IdentityRepliesGiveTheProtocol) {
    const DetectCase cases[] = {
        {"01.2B1\r\n", false, UPS_PROTOCOL_TRV_C, {"IS\r\n"}},
        {"01.2B2\r\n", false, UPS_PROTOCOL_TRV_B, {"IS\r\n"}},
        {"01.2B\r\n", false, UPS_PROTOCOL_TRV_B, {"IS\r\n"}},
        {"01.2C0\r\n", false, UPS_PROTOCOL_TRV_C, {"IS\r\n"}},
        {"xxxxC\r\n", false, UPS_PROTOCOL_TRV_C, {"IS\r\n"}},
        {"01.2A1\r\n", false, UPS_PROTOCOL_TRV_A, {"IS\r\n"}},
        {"01.2D\r\n", true, UPS_PROTOCOL_OMRON, {"IS\r\n", "Q1\r"}},
        {nullptr, true, UPS_PROTOCOL_OMRON, {"IS\r\n", "Q1\r"}},
        {"01.2D\r\n", false, UPS_PROTOCOL_NONE, {"IS\r\n", "Q1\r"}},
        {"B1\r\n", false, UPS_PROTOCOL_NONE, {"IS\r\n", "Q1\r"}},      // too short
        {"\x15" "1.2B1\r\n", false, UPS_PROTOCOL_NONE, {"IS\r\n", "Q1\r"}},  // NAK
        {"01.2b1\r\n", false, UPS_PROTOCOL_NONE, {"IS\r\n", "Q1\r"}},  // letters count exactly
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.identity ? c.identity : "(none)");
        // Detection keeps its first success, so each case has to start from no protocol or it
        // would repeat the result of the case before.
        ForceUpsProtocol(UPS_PROTOCOL_NONE);
        fake = FakeUps{};
        if (c.identity) fake.replies["IS\r\n"] = c.identity;
        if (c.omron) fake.replies["Q1\r"] = kOmronStatus;
        EXPECT_EQ(DetermineUpsCommand(), c.protocol == UPS_PROTOCOL_NONE ? -1 : 0);
        EXPECT_EQ(GetUpsFirmwareVersion(), c.protocol);
        EXPECT_EQ(fake.sent, c.sent);
    }
}

TEST_F(Protocol, DetectionRunsOncePerProcess) {
    fake.replies["IS\r\n"] = "01.2B1\r\n";
    ASSERT_EQ(DetermineUpsCommand(), 0);
    ASSERT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_TRV_C);
    // Another UPS answering later changes nothing, and nothing is asked.
    fake.replies["IS\r\n"] = "01.2A1\r\n";
    // Emptied after the first detection, so the check below covers the five repeated calls alone.
    fake.sent.clear();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(DetermineUpsCommand(), 0);
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_TRV_C);
}

// Only a success is remembered. Three failed rounds send both questions each time, six commands in
// all, and a UPS that starts answering later is still found.
TEST_F(Protocol, UnansweredDetectionIsTriedAgainEachTime) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(DetermineUpsCommand(), -1);
    EXPECT_EQ(fake.sent, (std::vector<std::string>{"IS\r\n", "Q1\r", "IS\r\n", "Q1\r", "IS\r\n", "Q1\r"}));
    fake.replies["IS\r\n"] = "01.2B2\r\n";
    EXPECT_EQ(DetermineUpsCommand(), 0);
    EXPECT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_TRV_B);
}

TEST_F(Protocol, ContactClosureNeedsNoByte) {
    // Signal type 0 is contact closure, which is settled from the record alone, before the line is
    // used.
    ups_.vekSignalType = 0;
    EXPECT_EQ(DetermineUpsCommand(), 0);
    EXPECT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_CONTACT);
    EXPECT_TRUE(fake.sent.empty());
}

// Version A is binary: a status byte 0x11 or 0x13 must reach the driver.
TEST_F(Protocol, VersionATurnsFlowControlOffForGood) {
    zltest::PtyPair pty;
    ASSERT_EQ(pty.OpenAsMade(), 0);
    const char* name = pty.Name();
    const int slave = pty.Slave();
    ASSERT_EQ(CreateComPort(UPS_PORT, name), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_iflag & IXON) << "the line starts with XON/XOFF";

    fake.replies["IS\r\n"] = "01.2A1\r\n";
    ASSERT_EQ(DetermineUpsCommand(), 0);
    ASSERT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_TRV_A);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    // Also after the port is closed and opened again (notice 66).
    TerminateComPort(UPS_PORT);
    ASSERT_EQ(CreateComPort(UPS_PORT, name), 0);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    TerminateComPort(UPS_PORT);
    // The setting survives closing the port, as shown just above, and TearDown does not restore
    // it. Left off, it would fail later tests that expect IXON on a newly opened port.
    SetComFlowControl(UPS_PORT, true);
}

TEST_F(Protocol, AsciiVersionsKeepFlowControl) {
    zltest::PtyPair pty;
    ASSERT_EQ(pty.OpenAsMade(), 0);
    const int slave = pty.Slave();
    ASSERT_EQ(CreateComPort(UPS_PORT, pty.Name()), 0);
    fake.replies["IS\r\n"] = "01.2B1\r\n";
    ASSERT_EQ(DetermineUpsCommand(), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_iflag & IXON);
    TerminateComPort(UPS_PORT);
}

TEST_F(Protocol, NoProtocolAnswersOneWithoutTheLine) {
    // A marker value: 9 must still be there afterwards, since a failed command may not write the
    // result.
    int32_t word = 9;
    // The int{} wrappers give the list a single element type, so that the named commands can stand
    // beside the plain number 200.
    for (int command : {int{GetBatteryVoltage}, int{GetAlarmDescr}, int{SetShutdownAfterDelay}, 200})
        EXPECT_EQ(ExecuteUpsCommand(UPS_MODE_EXECUTE, command, 0, &word), UPS_CMD_FAILED);
    EXPECT_EQ(word, 9);
    EXPECT_TRUE(fake.sent.empty());
}

// The same command can succeed or be refused depending on the protocol: GetConfigLowBattTime reads
// 2 through "FB\r\n" under TRV_C, but under TRV_B it is unsupported and must be refused before
// anything is sent.
TEST_F(Protocol, RoutesByTheProtocolFound) {
    fake.replies["BV\r\n"] = "271\r\n";
    fake.replies["FB\r\n"] = "2\r\n";
    int32_t word = 0;
    ForceUpsProtocol(UPS_PROTOCOL_TRV_C);
    EXPECT_EQ(ExecuteUpsCommand(UPS_MODE_EXECUTE, GetBatteryVoltage, 0, &word), UPS_CMD_OK);
    EXPECT_EQ(word, 271);
    EXPECT_EQ(ExecuteUpsCommand(UPS_MODE_EXECUTE, GetConfigLowBattTime, 0, &word), UPS_CMD_OK);
    EXPECT_EQ(word, 2);
    ForceUpsProtocol(UPS_PROTOCOL_TRV_B);
    fake.sent.clear();
    EXPECT_EQ(ExecuteUpsCommand(UPS_MODE_EXECUTE, GetConfigLowBattTime, 0, &word), UPS_CMD_UNSUPPORTED);
    EXPECT_TRUE(fake.sent.empty());
    // Only "carry out" exists.
    EXPECT_EQ(ExecuteUpsCommand(1, GetBatteryVoltage, 0, &word), UPS_CMD_UNSUPPORTED);
    EXPECT_TRUE(fake.sent.empty());
    // Ids that name no driver are refused by the seam too.
    ForceUpsProtocol(42);
    EXPECT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_NONE);
}

// Shared with the hook, which has no context argument; the test using it sets it back to zero
// first.
int hookCalls = 0;
int CountingHook(int, int, int, void*) {
    ++hookCalls;
    return UPS_CMD_OK;
}

// The protocol check comes before the hook. With none known the call fails and the count stays 0;
// once one is forced, the hook answers in place of the driver and the line stays silent.
TEST_F(Protocol, CommandHookStandsInForTheDriverOnceAProtocolIsKnown) {
    hookCalls = 0;
    SetUpsCommandHook(CountingHook);
    int32_t word = 0;
    EXPECT_EQ(ExecuteUpsCommand(UPS_MODE_EXECUTE, GetBatteryVoltage, 0, &word), UPS_CMD_FAILED);
    EXPECT_EQ(hookCalls, 0);
    ForceUpsProtocol(UPS_PROTOCOL_OMRON);
    EXPECT_EQ(ExecuteUpsCommand(UPS_MODE_EXECUTE, GetBatteryVoltage, 0, &word), UPS_CMD_OK);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(fake.sent.empty());
}

TEST_F(Protocol, LineSettingsByUpsKind) {
    // Contact closure: the shutdown output rests opposite to its active level.
    ups_.vekSignalType = 0;
    // 0x47 and 0x07 differ only in bit 0x40. Changing it moves line1Code from -2 to 1 and leaves
    // line2Code at 2.
    ups_.nSignalSettings = 0x47;  // active high
    SetupCommValues();
    EXPECT_EQ(ComPortRow(UPS_PORT).line1Code, -2);
    EXPECT_EQ(ComPortRow(UPS_PORT).line2Code, 2);
    ups_.nSignalSettings = 0x07;  // active low
    SetupCommValues();
    EXPECT_EQ(ComPortRow(UPS_PORT).line1Code, 1);
    EXPECT_EQ(ComPortRow(UPS_PORT).line2Code, 2);

    // Smart UPS: both lines off, 2400 baud, 300 ms.
    SetBaudRateValue(UPS_PORT, 1200);
    SetTimeoutValue(UPS_PORT, 5);
    ups_.vekSignalType = 1;
    SetupCommValues();
    EXPECT_EQ(ComPortRow(UPS_PORT).line1Code, -2);
    EXPECT_EQ(ComPortRow(UPS_PORT).line2Code, -3);
    EXPECT_EQ(ComPortRow(UPS_PORT).baudCode, 11);
    EXPECT_EQ(ComPortRow(UPS_PORT).timeout, 300);

    // Any other kind: nothing.
    SetBaudRateValue(UPS_PORT, 1200);
    ups_.vekSignalType = 7;
    SetupCommValues();
    EXPECT_EQ(ComPortRow(UPS_PORT).baudCode, 9);
}

}  // namespace
