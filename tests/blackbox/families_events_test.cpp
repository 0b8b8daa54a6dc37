// Alarms of the version-A, OMRON and contact-closure families as the whole
// monitor turns them into the alarm word of segment "1" and the event log:
// a mains failure and its end, a UPS that stops answering, and version A's
// binary status byte on a line without XON/XOFF.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "families.h"

using namespace zlh;

namespace {

constexpr uint32_t kOnBattery = ALARM_ON_BATTERY | ALARM_INPUT_BAD;

// ---- Mains failure ------------------------------------------------------------

struct MainsCase {
    const char* name;
    const char* protocol;
    int detectMs;  // how long the monitor may take to see a change of the mains
};

void PrintTo(const MainsCase& c, std::ostream* os) { *os << c.name; }

class FamilyMainsFailure : public FamilyFixture, public ::testing::WithParamInterface<MainsCase> {};

TEST_P(FamilyMainsFailure, RaisesTheAlarmBitsAndLogsTheFailureAndTheReturn) {
    const MainsCase& c = GetParam();
    UseSimulator(c.protocol);
    StartFamily(c.protocol);
    // Healthy first: a full round has been polled.
    ASSERT_TRUE(WaitUntil([&] { return record_->upsIdentManufacturer[0] != '\0'; }, 20000));
    EXPECT_EQ(Alarm() & kOnBattery, 0u);

    Sim("mains fail");
    ASSERT_TRUE(WaitAlarm(kOnBattery, true, c.detectMs)) << std::hex << Alarm();
    EXPECT_EQ(Alarm() & ALARM_COMM_LOST, 0u);
    EXPECT_TRUE(WaitEventRecord(0, kPowerFailure, 1, 3000));
    EXPECT_EQ(record_->upsInputLineBads, 1);
    // The output source follows in the same round: the battery.
    EXPECT_TRUE(WaitUntil([&] { return record_->upsOutputSource == 5; }, c.detectMs)) << record_->upsOutputSource;
    EXPECT_TRUE(WaitEventRecord(12, "Output: On battery", 1, 3000));

    Sim("mains ok");
    ASSERT_TRUE(WaitAlarm(kOnBattery, false, c.detectMs)) << std::hex << Alarm();
    EXPECT_TRUE(WaitEventRecord(3, kPowerRestored, 1, 3000));
    EXPECT_EQ(CountEventRecords(0, kPowerFailure), 1) << ReadFile(kEventLog);
    EXPECT_TRUE(WaitUntil([&] { return record_->vekCountdownTimer == record_->vekCountdownSetting * 60; }, 3000))
        << "reloaded on mains: " << record_->vekCountdownTimer;
    EXPECT_TRUE(ProcessAlive(daemon_));
}

INSTANTIATE_TEST_SUITE_P(Cases, FamilyMainsFailure,
                         ::testing::Values(MainsCase{"VersionA", "trv-a", 15000}, MainsCase{"Omron", "omron", 12000},
                                           // Six seconds of debounce on top of the poll.
                                           MainsCase{"ContactClosure", "contact", 20000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Communication lost -------------------------------------------------------

// The status queries a family's driver sends, cut out of the received bytes
// with the index of the record entry each one ended in.
struct Query {
    std::string text;
    std::size_t entry;
};

std::vector<Query> ReceivedQueries(const std::vector<upssim::RecordEntry>& rec, bool versionA) {
    std::vector<Query> out;
    std::string current;
    for (std::size_t i = 0; i < rec.size(); ++i) {
        if (rec[i].dir != 'R') continue;
        for (char c : rec[i].bytes) {
            if (versionA) {
                // One letter per query; the letters of the identity queries
                // ("IM", "IO", "IS") are never a lower-case "s" or "d".
                out.push_back({std::string(1, c), i});
                continue;
            }
            current.push_back(c);
            if (c == '\r' || current == "C") {
                out.push_back({current, i});
                current.clear();
            }
        }
    }
    return out;
}

std::size_t EntryOf(const std::vector<upssim::RecordEntry>& rec, const std::string& event) {
    for (std::size_t i = 0; i < rec.size(); ++i)
        if (rec[i].dir == 'E' && rec[i].bytes == event) return i;
    return rec.size();
}

// Alarm queries sent after the entry `from`. With the mains failed a round of
// the poll sends, version A: "s" (battery status), "d" three times, then the
// alarm "s" and the test "s"; OMRON: "(BvB8)", then "Q1" for the input
// frequency, for the alarm and for the test. A silent UPS answers no "d", so
// the only "s" straight after a "d" is the alarm's; OMRON's alarm query is
// the second "Q1" after the battery query.
int AlarmQueriesAfter(const std::vector<upssim::RecordEntry>& rec, std::size_t from, bool versionA) {
    const std::vector<Query> q = ReceivedQueries(rec, versionA);
    int n = 0;
    int sinceBattery = -1;
    for (std::size_t i = 0; i < q.size(); ++i) {
        bool alarm;
        if (versionA) {
            alarm = q[i].text == "s" && i > 0 && q[i - 1].text == "d";
        } else {
            if (q[i].text == "(BvB8)\r") sinceBattery = 0;
            alarm = q[i].text == "Q1\r" && sinceBattery >= 0 && ++sinceBattery == 2;
        }
        if (alarm && q[i].entry > from) ++n;
    }
    return n;
}

// Status queries ("s" or "Q1") sent after the entry `from`.
int StatusQueriesAfter(const std::vector<upssim::RecordEntry>& rec, std::size_t from, bool versionA) {
    int n = 0;
    for (const Query& q : ReceivedQueries(rec, versionA))
        if (q.entry > from && q.text == (versionA ? "s" : "Q1\r")) ++n;
    return n;
}

struct CommCase {
    const char* name;
    const char* protocol;
    const char* fault;  // the sim's fault that makes the status query fail on battery
    int failures;       // failed alarm queries on battery that raise the bit
    int timeoutMs;
};

void PrintTo(const CommCase& c, std::ostream* os) { *os << c.name; }

class FamilyCommLost : public FamilyFixture, public ::testing::WithParamInterface<CommCase> {
protected:
    void SetUp() override {
        FamilyFixture::SetUp();
        UseSimulator(GetParam().protocol);
        versionA_ = std::string(GetParam().protocol) == "trv-a";
    }

    // The UPS answers again: the next good status reply rewrites the word.
    void ExpectRestored(const std::string& fault) {
        Sim(fault + " off");
        EXPECT_TRUE(WaitAlarm(ALARM_COMM_LOST, false, 15000)) << std::hex << Alarm();
        EXPECT_TRUE(WaitEventRecord(5, kCommNormal, 1, 3000));
    }

    bool versionA_ = false;
};

TEST_P(FamilyCommLost, AtTheFirstFailedAlarmQueryOnMains) {
    StartFamily(GetParam().protocol);
    ASSERT_TRUE(WaitUntil([&] { return record_->upsInputVoltage[0] > 0; }, 20000));
    const std::string fault = "silent on";
    Sim(fault);
    ASSERT_TRUE(WaitAlarm(ALARM_COMM_LOST, true, 12000));
    const auto rec = sim_.Record();
    // Not counted: the first alarm query of the silence already raised it
    // (before it the round sends at most the test and battery queries).
    EXPECT_LE(StatusQueriesAfter(rec, EntryOf(rec, fault), versionA_), 3);
    EXPECT_TRUE(WaitEventRecord(4, kCommLost, 1, 3000));
    // The readings shown are cleared with the alarm.
    EXPECT_TRUE(WaitUntil([&] { return record_->upsInputVoltage[0] == 0 && record_->upsBatteryVoltage == 0; }, 2000));
    ExpectRestored("silent");
    EXPECT_TRUE(WaitUntil([&] { return record_->upsInputVoltage[0] > 0; }, 20000)) << "polled again";
}

TEST_P(FamilyCommLost, OnlyAfterItsCountOfFailuresWithTheMainsFailed) {
    const CommCase& c = GetParam();
    // On battery from the start: the count begins with the first poll round.
    Sim("mains fail");
    StartFamily(c.protocol);
    ASSERT_TRUE(WaitAlarm(kOnBattery, true, 20000));
    const std::string fault = std::string(c.fault) + " on";
    Sim(fault);
    int atBit = -1;
    const bool raised = WaitUntil(
        [&] {
            if (!(Alarm() & ALARM_COMM_LOST)) return false;
            const auto rec = sim_.Record();
            atBit = AlarmQueriesAfter(rec, EntryOf(rec, fault), versionA_);
            return true;
        },
        c.timeoutMs);
    ASSERT_TRUE(raised) << "after " << AlarmQueriesAfter(sim_.Record(), EntryOf(sim_.Record(), fault), versionA_)
                        << " failed alarm queries";
    EXPECT_EQ(atBit, c.failures);
    EXPECT_EQ(Alarm() & kOnBattery, kOnBattery) << "the other bits stay";
    EXPECT_TRUE(WaitEventRecord(4, kCommLost, 1, 3000));
    ExpectRestored(c.fault);
    EXPECT_EQ(Alarm() & kOnBattery, kOnBattery);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FamilyCommLost,
    ::testing::Values(
        // A version-A poll round on battery takes about 8.5 s and asks for the
        // alarm once: ten failures need about 85 s, and up to 100 s on a
        // busy machine. The count is what is checked; the wait only ends it.
        CommCase{"VersionA", "trv-a", "silent", 10, 200000},
        // OMRON's refused replies end at their CR, which keeps its seven
        // rounds short.
        CommCase{"Omron", "omron", "nak", 7, 120000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Version A: binary status byte --------------------------------------------

struct StatusByteCase {
    const char* name;
    bool testRunning;  // adds the self-test flag 0x02
    unsigned char flags;
    uint32_t alarm;
};

void PrintTo(const StatusByteCase& c, std::ostream* os) { *os << c.name; }

class VersionAStatusByte : public FamilyFixture, public ::testing::WithParamInterface<StatusByteCase> {};

// 0x11 and 0x13 are XON and XOFF: a line with XON/XOFF would swallow them and
// the short reply would look like a lost UPS.
TEST_P(VersionAStatusByte, ReachesTheAlarmWord) {
    const StatusByteCase& c = GetParam();
    UseSimulator("trv-a");
    Sim("set test_seconds 600");
    config().nLowBatteryShutdown = 0;  // keeps the monitor running to look at it
    StartFamily("trv-a");
    ASSERT_TRUE(WaitUntil([&] { return record_->upsInputVoltage[0] > 0; }, 20000));
    if (c.testRunning) {
        const std::size_t mark = sim_.Mark();
        Notice(CMD_TEST_NOW, 3);
        ASSERT_TRUE(sim_.WaitEvent(mark, "test started", 5000));
    }
    const std::size_t mark = sim_.Mark();
    Sim("battery low");
    Sim("mains fail");
    ASSERT_TRUE(WaitAlarm(c.alarm, true, 15000)) << std::hex << Alarm();
    EXPECT_EQ(Alarm() & ALARM_COMM_LOST, 0u);
    const std::string reply = std::string("@s") + static_cast<char>(c.flags) + "\r\n";
    EXPECT_NE(sim_.SentSince(mark).find(reply), std::string::npos) << Printable(sim_.SentSince(mark));
    EXPECT_TRUE(WaitEventRecord(1, kBatteryLow, 1, 3000));
    EXPECT_TRUE(WaitUntil([&] { return record_->upsBatteryStatus == 3; }, 12000)) << "low, from the same byte";
    // The line still carries the monitor's commands after the byte came.
    const std::size_t later = sim_.Mark();
    EXPECT_TRUE(sim_.WaitReceived(later, "s", 15000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionAStatusByte,
    ::testing::Values(StatusByteCase{"Xon", false, 0x11, kOnBattery | ALARM_LOW_BATTERY},
                      StatusByteCase{"Xoff", true, 0x13, kOnBattery | ALARM_LOW_BATTERY | ALARM_TEST_IN_PROGRESS}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
