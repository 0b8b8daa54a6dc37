// Settings notices to a version-B/C UPS, seen on the line: exactly the
// bytes of each setting, 10 ms after each byte, the repeats, and the read
// back into segment "1".
#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "trv_bc.h"

using namespace trvbc;

namespace {

struct Notice {
    int32_t code;
    int32_t value;
};

struct SettingCase {
    const char* name;
    const char* protocol;
    std::vector<std::string> simBefore;  // simulator commands before the notices
    std::vector<Notice> notices;
    int field;                 // offset the manager writes (and the read-back fills), -1 none
    int32_t written;           // what the manager writes there
    std::vector<std::string> sends;  // the setting commands on the line, in order
    const char* readBack;      // the query that follows them, nullptr for orders
    int32_t readBackValue;     // the field afterwards (with a read-back)
    bool outlets;              // wait for the outlet count first
    std::vector<IntField> after = {};  // other fields the setting changes
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

constexpr int kAudible = 17520;
constexpr int kSensitive = 17532;
constexpr int kInputVoltage = 17492;
constexpr int kLowBattTime = 17516;
constexpr int kLowTransfer = 17524;
constexpr int kBattDate = 15968;
constexpr int kAutoStart = 17488;
constexpr int kSilence = 17544;
constexpr int kSelfSchedule = 17540;
constexpr int kShutdownDelay = 17476;
constexpr int kShutdownType = 17472;
constexpr int kStartupDelay = 17480;
constexpr int OutletOnOff(int row) { return 14388 + 32 * row; }

// Settings have a lower-case second letter, polls none.
bool HasLowerCase(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (std::islower(c)) return true;
    return false;
}

// Poll queries only: two capitals, maybe an outlet number, CR LF.
bool PollsOnly(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find("\r\n");
        if (end == std::string_view::npos) return false;
        const std::string_view q = bytes.substr(0, end);
        if (q.size() < 2 || !std::isupper(static_cast<unsigned char>(q[0])) ||
            !std::isupper(static_cast<unsigned char>(q[1])))
            return false;
        for (char d : q.substr(2))
            if (!std::isdigit(static_cast<unsigned char>(d))) return false;
        bytes.remove_prefix(end + 2);
    }
    return true;
}

class TrvSetting : public TrvFixture, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(TrvSetting, PutsExactlyTheBytesOnTheLineAndReadsBack) {
    const SettingCase& c = GetParam();
    StartOn(c.protocol);
    ASSERT_TRUE(WaitPolling());
    if (c.outlets) {
        ASSERT_TRUE(WaitUntil([&] { return record_->nOutletCount == 3; }, 20000));
    }
    for (const std::string& s : c.simBefore) Sim(s);

    const std::size_t mark = sim_.Mark();
    for (std::size_t i = 0; i < c.notices.size(); ++i)
        Notice(c.notices[i].code, c.notices[i].value, i == 0 ? c.field : -1, c.written);

    std::string sent;
    for (const std::string& s : c.sends) sent += s;
    const std::string tail = sent + (c.readBack ? c.readBack : "");
    ASSERT_TRUE(sim_.WaitReceived(mark, tail, 10000)) << Printable(Line(mark)) << ReadFile(kErrorLog);
    // Two more poll queries: room for a stray repeat to show.
    const std::size_t after = ReceivedAfter(sim_, mark).bytes.find(tail) + tail.size();
    const std::size_t more = tail.empty() ? 3 : 2;
    ASSERT_TRUE(WaitUntil([&] { return Count(Line(mark).substr(after), "\r\n") >= more; }, 5000));

    const Received rx = ReceivedAfter(sim_, mark);
    const std::string& line = rx.bytes;
    // Polls, then the settings and the read-back back to back, then polls.
    // The first setting bytes on the line start the expected run.
    const std::size_t at = sent.empty() ? line.find(tail) : line.find(sent.substr(0, 2));
    ASSERT_NE(at, std::string::npos) << Printable(line);
    EXPECT_TRUE(PollsOnly(line.substr(0, at))) << Printable(line);
    EXPECT_EQ(Printable(line.substr(at, tail.size())), Printable(tail));
    const std::string rest = line.substr(at + tail.size());
    EXPECT_FALSE(HasLowerCase(rest)) << Printable(line);
    EXPECT_TRUE(rest.empty() || std::isupper(static_cast<unsigned char>(rest[0]))) << Printable(line);
    if (sent.empty()) {
        EXPECT_FALSE(HasLowerCase(line)) << Printable(line);
    }

    // Every setting byte is followed by 10 ms; the exchanges keep their
    // flush, write and 200 ms wait between the sends: 270 ms from the last
    // byte of one to the first of the next, less a late stamp.
    const double kBetweenSends = 270.0 - kPeerLateMs;
    std::size_t pos = at;
    int64_t previousEnd = -1;
    for (const std::string& s : c.sends) {
        const std::vector<int64_t> t = rx.TimesAt(pos, s.size());
        ExpectPacedSpan(t, 10.0, Printable(s));
        if (previousEnd >= 0) {
            EXPECT_GE((t.front() - previousEnd) / 1000.0, kBetweenSends) << Printable(s);
        }
        previousEnd = t.back();
        pos += s.size();
    }
    if (c.readBack) {
        // A query goes out at once, without gaps.
        const std::vector<int64_t> t = rx.TimesAt(pos, std::strlen(c.readBack));
        EXPECT_LE((t.back() - t.front()) / 1000.0, 5.0);
        if (previousEnd >= 0) {
            EXPECT_GE((t.front() - previousEnd) / 1000.0, kBetweenSends);
        }
        EXPECT_TRUE(WaitUntil([&] { return IntAt(record_, c.field) == c.readBackValue; }, 3000))
            << IntAt(record_, c.field);
    }
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(record_, c.after).empty(); }, 3000))
        << Mismatches(record_, c.after);
    EXPECT_EQ(record_->nSetQueueLength, 0);
    EXPECT_EQ(record_->nSetInProgress, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrvSetting,
    ::testing::Values(
        // Sent three times whatever the UPS answers.
        SettingCase{"Audible", "trv-c", {}, {{53, 3}}, kAudible, 3, {"Fu3", "Fu3", "Fu3"}, "FU\r\n", 3, false},
        SettingCase{"AudibleVersionB", "trv-b", {}, {{53, 0}}, kAudible, 0, {"Fu0", "Fu0", "Fu0"}, "FU\r\n", 0,
                    false},
        // Refused before anything is sent; the read-back puts the UPS's value
        // over the one the manager wrote.
        SettingCase{"AudibleOutOfRange", "trv-c", {}, {{53, 7}}, kAudible, 7, {}, "FU\r\n", 1, false},
        SettingCase{"Sensitivity", "trv-c", {}, {{117, 2}}, kSensitive, 2, {"Fs2", "Fs2", "Fs2"}, "FS\r\n", 2,
                    false},
        // Nominal values are version-C settings, padded with zeros.
        SettingCase{"NominalInputVoltage", "trv-c", {}, {{49, 220}}, kInputVoltage, 220, {"Fv220\r\n"}, "FV\r\n",
                    220, false},
        SettingCase{"NominalInputVoltageVersionB", "trv-b", {}, {{49, 220}}, kInputVoltage, 220, {}, "FV\r\n", 230,
                    false},
        SettingCase{"LowBatteryTimePadded", "trv-c", {}, {{56, 5}}, kLowBattTime, 5, {"Fb05\r\n"}, "FB\r\n", 5,
                    false},
        SettingCase{"LowTransferTooLongForItsField", "trv-c", {}, {{54, 1234}}, kLowTransfer, 1234, {}, "FL\r\n",
                    180, false},
        SettingCase{"BatteryDate", "trv-c", {}, {{57, 10500}}, kBattDate, 10500, {"Bd10500\r\n"}, "BD\r\n", 10500,
                    false},
        SettingCase{"AutoStartOff", "trv-c", {}, {{37, 0}}, kAutoStart, 0, {"Ca0"}, "CA\r\n", 0, false},
        SettingCase{"SilenceAlarm", "trv-c", {}, {{120, 3}}, kSilence, 3, {"As3"}, "AS\r\n", 3, false},
        SettingCase{"SelfSchedule", "trv-c", {}, {{119, 2}}, kSelfSchedule, 2, {"Tk2"}, "TK\r\n", 2, false},
        // Outlet row in the low 16 bits, the new state in the high 16.
        SettingCase{"OutletOn", "trv-c", {"set outlet3_on 0"}, {{113, 3 | (1 << 16)}}, OutletOnOff(3), 1,
                    {"Oi31\r\n"}, "OI3\r\n", 1, true},
        SettingCase{"OutletOff", "trv-c", {}, {{113, 2}}, OutletOnOff(2), 0, {"Oi20\r\n"}, "OI2\r\n", 0, true},
        // Orders: no read-back.
        SettingCase{"ShutdownDelay", "trv-c", {}, {{34, 600}}, kShutdownDelay, 600, {"Cs0000600\r\n"}, nullptr, 0,
                    false},
        // The cancel is the bare nine bytes, sent once even when refused.
        SettingCase{"ShutdownCancel", "trv-c", {}, {{34, -1}}, kShutdownDelay, -1, {"Cs-000001"}, nullptr, 0,
                    false, {{"upsShutdownAfterDelay", kShutdownDelay, -1}}},
        SettingCase{"ShutdownCancelRefused", "trv-c", {"nak on"}, {{34, -1}}, kShutdownDelay, -1, {"Cs-000001"},
                    nullptr, 0, false},
        SettingCase{"ShutdownKind", "trv-b", {}, {{33, 2}}, kShutdownType, 2, {"Ct1\r\n"}, nullptr, 0, false},
        // Up to three sends while the UPS does not take it.
        SettingCase{"ShutdownKindRefused", "trv-c", {"nak on"}, {{33, 1}}, kShutdownType, 1,
                    {"Ct0\r\n", "Ct0\r\n", "Ct0\r\n"}, nullptr, 0, false},
        // 0 is taken as 10 s; below -1 nothing is sent.
        SettingCase{"ShutdownDelayZeroIsTen", "trv-c", {}, {{34, 0}}, -1, 0, {"Cs0000010\r\n"}, nullptr, 0, false},
        SettingCase{"ShutdownDelayBelowRange", "trv-c", {}, {{34, -2}}, -1, 0, {}, nullptr, 0, false},
        // Type 1, the restart delay, then the switch-off in 10 s.
        SettingCase{"RebootWithDuration", "trv-c", {}, {{36, 20}}, -1, 0,
                    {"Ct0\r\n", "Cu0000020\r\n", "Cs0000010\r\n"}, nullptr, 0, false},
        // The test runs: summary "in progress" and bit 23 until its result comes.
        SettingCase{"TestNow", "trv-b", {}, {{17, 3}}, -1, 0, {"Ts\r\n"}, nullptr, 0, false,
                    {{"upsTestResultsSummary", 17204, 5}, {"vekUpsAlarmDescr", 17064, 1 << 23}}},
        SettingCase{"StartupDelayNone", "trv-c", {}, {{35, -1}}, kStartupDelay, -1, {"Cu00000-1\r\n"}, nullptr, 0,
                    false},
        // The shutdown order of the manager: type, then delay, in two
        // consecutive passes with no poll between them.
        SettingCase{"ShutdownOrder", "trv-c", {}, {{33, 2}, {34, 600}}, kShutdownType, 2,
                    {"Ct1\r\n", "Cs0000600\r\n"}, nullptr, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
