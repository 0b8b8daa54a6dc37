// The information centre: detection, the poll scheduler and its adaptation,
// the settings queue, the port search and the on/off rule. A recording fake
// stands in for the drivers.
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fake_ups.h"
#include "ipc.h"
#include "osdep.h"
#include "protocol.h"
#include "trv_vb.h"
#include "upsbuffer.h"
#include "upsinfo.h"
#include "upstool.h"

namespace {

// One driver call as the fake saw it. The value is copied at call time because a set may point at
// a local of the caller that is gone when the test looks; it stays 0 for commands outside IsSet
// and for a null output.
struct Call {
    int command;
    int argument;
    void* output;
    int32_t value;  // the word a set points at
    int inProgress;  // nSetInProgress while the call ran
};

// The script and the log of FakeDriver in one place. A reply that is not scripted leaves the
// output untouched, so an alarm word or delay that a test writes into the record by hand survives
// any number of passes.
struct Recorder {
    std::vector<Call> calls;
    std::map<int, int> results;  // command -> result, default 0
    std::map<int, uint32_t> alarmReplies;  // for command 29: word written
    std::vector<uint32_t> alarmSequence;    // command 29's words, one per call, before alarmReplies
    std::vector<int32_t> delaySequence;     // command 37's values, one per call
};
Recorder rec;

// The set commands, whose output, when there is one, points at an input word. FakeDriver reads
// through the pointer for these alone, since for a get it is the destination, which may be a text
// field.
bool IsSet(int command) {
    static const int kSets[] = {30, 36, 38, 40, 42, 44, 46, 48, 50, 52, 56, 58, 60, 62, 65,
                                69, 71, 73, 75, 77, 79, 81, 83};
    for (int s : kSets)
        if (s == command) return true;
    return false;
}

// Logs the call first, then writes the scripted reply, then looks up the result. The two are
// independent: a command given a failure result in rec.results still gets its scripted word
// written.
int FakeDriver(int, int command, int argument, void* output) {
    int32_t value = 0;
    if (IsSet(command) && output) std::memcpy(&value, output, sizeof value);
    // Reads nSetInProgress through lpUpsBuffer, so the record must be in place for as long as this
    // hook is installed.
    rec.calls.push_back({command, argument, output, value, lpUpsBuffer->nSetInProgress});
    // The sequence wins over alarmReplies while it has entries, and each call uses one up.
    // {ALARM_LOW_BATTERY, 0} therefore gives the bit to the first query and a clear word to the
    // second.
    if (command == GetAlarmDescr && !rec.alarmSequence.empty()) {
        *static_cast<uint32_t*>(output) = rec.alarmSequence.front();
        rec.alarmSequence.erase(rec.alarmSequence.begin());
    } else if (command == GetAlarmDescr && rec.alarmReplies.count(argument)) {
        *static_cast<uint32_t*>(output) = rec.alarmReplies[argument];
    }
    if (command == GetShutdownAfterDelay && !rec.delaySequence.empty()) {
        *static_cast<int32_t*>(output) = rec.delaySequence.front();
        rec.delaySequence.erase(rec.delaySequence.begin());
    }
    auto it = rec.results.find(command);
    return it == rec.results.end() ? UPS_CMD_OK : it->second;
}

// A line on which nothing answers: an empty reply of length 0. With it, detection fails unless a
// test forces a protocol.
int SilentLine(const char*, int, char* reply, int* replyLength, int, int) {
    reply[0] = '\0';
    *replyLength = 0;
    return 0;
}

class InfoCenter : public testing::Test {
protected:
    // Gives each test a resting record, cleared state and a forced protocol, so that the first
    // pass already polls instead of detecting. The countdown setting of 5 is what makes 300
    // seconds the limit in OnOffRule, and -1 in the timer stands for no switch-off planned.
    void SetUp() override {
        zltest::RestingRecord(ups_);
        ups_.nNextOffTimer = -1;
        ups_.vekCountdownSetting = 5;
        lpUpsBuffer = &ups_;
        rec = Recorder{};
        ResetInfoCenter();
        ResetUpsExchange();
        TRV_Vb_Reset();
        SetUpsExchangeHook(SilentLine);
        SetUpsCommandHook(FakeDriver);
        ForceUpsProtocol(UPS_PROTOCOL_TRV_C);
    }
    // The hooks go before the pointer is cleared, because FakeDriver dereferences lpUpsBuffer.
    void TearDown() override {
        SetUpsCommandHook(nullptr);
        SetUpsExchangeHook(nullptr);
        ForceUpsProtocol(UPS_PROTOCOL_NONE);
        ResetInfoCenter();
        lpUpsBuffer = nullptr;
    }
    // One pass; the (group, item) it polled.
    std::pair<int, int> Pass() {
        SmartUpsInfoCenter();
        std::pair<int, int> at;
        InfoCenterPosition(&at.first, &at.second);
        return at;
    }
    std::vector<int> Commands() const {
        std::vector<int> out;
        for (const Call& c : rec.calls) out.push_back(c.command);
        return out;
    }
    UpsBuffer ups_{};
};

using Runs = std::vector<std::pair<int, int>>;  // (group, number of items)

// Writes the runs out item by item, counting from 1: {6, 2} becomes 6.1 and 6.2.
std::vector<std::pair<int, int>> Expand(const Runs& runs) {
    std::vector<std::pair<int, int>> out;
    for (auto [group, items] : runs)
        for (int i = 1; i <= items; ++i) out.emplace_back(group, i);
    return out;
}

// Turns a sequence into text such as "9.1 9.2 ", so a failed comparison prints both orders in
// readable form.
std::string Show(const std::vector<std::pair<int, int>>& seq) {
    std::ostringstream os;
    for (auto [g, i] : seq) os << g << "." << i << " ";
    return os.str();
}

// ---- the scheduler and its adaptation ----

struct ScheduleCase {
    const char* name;
    uint32_t alarm;
    Runs runs;
};

// With a clear word, groups 9, 10 and 1 are read once at the start, then the rounds run over
// groups 2 to 8, with group 5 in the first and again in the fifth round. A mains failure leaves
// out 9, 10 and 1, a running test leaves out 8 as well, and lost communication leaves just group
// 6.
TEST_F(InfoCenter, ItemSequenceByAlarmWord) {
    const ScheduleCase cases[] = {
        {"normal", 0,
         {{9, 18}, {10, 5}, {1, 3}, {2, 7}, {3, 6}, {4, 7}, {5, 5}, {6, 2}, {7, 3}, {8, 5},
          {2, 7}, {3, 6}, {4, 7}, {6, 2}, {7, 3}, {8, 5},
          {2, 7}, {3, 6}, {4, 7}, {6, 2}, {7, 3}, {8, 5},
          {2, 7}, {3, 6}, {4, 7}, {6, 2}, {7, 3}, {8, 5},
          {2, 7}, {3, 6}, {4, 7}, {5, 5}, {6, 2}}},
        {"mains failed", ALARM_INPUT_BAD | ALARM_ON_BATTERY,
         {{2, 7}, {3, 6}, {4, 7}, {5, 5}, {6, 2}, {7, 3}, {8, 5}, {2, 7}, {3, 6}, {4, 7}, {6, 2}, {7, 3}, {8, 5}, {2, 7}}},
        {"test running", ALARM_TEST_IN_PROGRESS,
         {{2, 7}, {3, 6}, {4, 7}, {5, 5}, {6, 2}, {7, 3}, {2, 7}, {3, 6}, {4, 7}, {6, 2}, {7, 3}, {2, 7}}},
        {"communication lost", ALARM_COMM_LOST, {{6, 2}, {6, 2}, {6, 2}, {6, 2}}},
        // The mains rule comes first.
        {"lost while the mains failed", ALARM_COMM_LOST | ALARM_INPUT_BAD,
         {{2, 7}, {3, 6}, {4, 7}, {5, 5}, {6, 2}, {7, 3}, {8, 5}, {2, 7}}},
        {"test while the mains failed", ALARM_TEST_IN_PROGRESS | ALARM_INPUT_BAD,
         {{2, 7}, {3, 6}, {4, 7}, {5, 5}, {6, 2}, {7, 3}, {8, 5}}},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset a case would go on from the position and the enabled groups of the one
        // before.
        ResetInfoCenter();
        // The word holds for the whole case: the passes do poll item 6.2, but the fake has no
        // reply scripted and leaves the field alone.
        ups_.vekUpsAlarmDescr = c.alarm;
        std::vector<std::pair<int, int>> want = Expand(c.runs), got;
        for (std::size_t i = 0; i < want.size(); ++i) got.push_back(Pass());
        EXPECT_EQ(Show(got), Show(want));
    }
}

struct ReturnCase {
    const char* name;
    uint32_t back;  // alarm word once the UPS answers again
    Runs runs;
};

// Communication comes back: every group the rules leave enabled is polled
// again, from the configuration group on.
TEST_F(InfoCenter, CommunicationBackPollsAgain) {
    const ReturnCase cases[] = {
        {"mains present", 0,
         {{9, 18}, {10, 5}, {1, 3}, {2, 7}, {3, 6}, {4, 7}, {5, 5}, {6, 2}, {7, 3}, {8, 5}, {2, 7}}},
        {"mains failed", ALARM_INPUT_BAD,
         {{2, 7}, {3, 6}, {4, 7}, {5, 5}, {6, 2}, {7, 3}, {8, 5}, {2, 7}, {3, 6}}},
        {"test running", ALARM_TEST_IN_PROGRESS,
         {{2, 7}, {3, 6}, {4, 7}, {5, 5}, {6, 2}, {7, 3}, {2, 7}, {3, 6}}},
    };
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetInfoCenter();
        ups_.vekUpsAlarmDescr = 0;
        // Groups 9, 10 and 1 take 18 + 5 + 3 = 26 passes, so the 30th polls 2.4. The one-time
        // groups are done by then, and seeing 9.1 again later proves that they were switched back
        // on.
        for (int i = 0; i < 30; ++i) Pass();  // somewhere in the battery groups
        ups_.vekUpsAlarmDescr = ALARM_COMM_LOST;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Pass().first, 6);
        // The next pass has to drop group 6 and start at the first item of the first group that
        // the new word allows: 9.1 with the mains present, 2.1 otherwise.
        ups_.vekUpsAlarmDescr = c.back;
        std::vector<std::pair<int, int>> want = Expand(c.runs), got;
        for (std::size_t i = 0; i < want.size(); ++i) got.push_back(Pass());
        EXPECT_EQ(Show(got), Show(want));
    }
}

// A test that runs into a mains failure: once the test bit clears, the
// groups the test rule switched off are polled again (the control group
// with the switch-off delay above all), except those the mains rule keeps off.
TEST_F(InfoCenter, GroupsComeBackWhenATestEndsDuringAMainsFailure) {
    // The table is indexed by group number from 1, and the pointer is kept across passes, so each
    // check sees the current state of the rows.
    const UpsGroupRow* g = InfoCenterGroups();
    ups_.vekUpsAlarmDescr = ALARM_TEST_IN_PROGRESS;
    // The enabled flags follow the alarm word during a pass; writing the word alone changes
    // nothing in the table.
    Pass();
    EXPECT_EQ(g[8].enabled, 0);
    ups_.vekUpsAlarmDescr = ALARM_TEST_IN_PROGRESS | ALARM_INPUT_BAD | ALARM_ON_BATTERY;
    // Both conditions at once. This step matters because the mains rule takes precedence over the
    // test rule here, and the control group must not stay off as a leftover of the test.
    Pass();
    ups_.vekUpsAlarmDescr = ALARM_INPUT_BAD | ALARM_ON_BATTERY;
    Pass();
    for (int i = 1; i <= UPS_GROUPS; ++i) EXPECT_EQ(g[i].enabled, i == 1 || i == 9 || i == 10 ? 0 : 1) << i;
    std::set<int> polled;
    // A full round of groups 2 to 8 is 7 + 6 + 7 + 5 + 2 + 3 + 5 = 35 passes, so 60 reach group 8
    // wherever the round stands.
    for (int i = 0; i < 60; ++i) polled.insert(Pass().first);
    EXPECT_EQ(polled.count(8), 1u) << "the control group is polled during the outage";
}

// One status reply with the low-battery bit set by line noise shuts nothing
// down: the bit stays only when a second query confirms it.
TEST_F(InfoCenter, LowBatteryIsConfirmedByASecondQuery) {
    struct Case {
        const char* name;
        std::vector<uint32_t> replies;
        uint32_t after;
        int queries;
    };
    const Case cases[] = {
        {"one flipped bit", {ALARM_LOW_BATTERY, 0}, 0, 2},
        {"confirmed", {ALARM_LOW_BATTERY | ALARM_INPUT_BAD, ALARM_LOW_BATTERY | ALARM_INPUT_BAD},
         ALARM_LOW_BATTERY | ALARM_INPUT_BAD, 2},
        {"other bits of the first reply stay", {ALARM_LOW_BATTERY | ALARM_OUTPUT_OVERLOAD, 0},
         ALARM_OUTPUT_OVERLOAD, 2},
        {"no bit rises, no second query", {ALARM_INPUT_BAD}, ALARM_INPUT_BAD, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second query depends on the bit rising, that is, on its being clear in the stored
        // word and set in the reply. Each case therefore starts from 0.
        ups_.vekUpsAlarmDescr = 0;
        rec.calls.clear();
        rec.alarmSequence = c.replies;
        // Item 2 of the alarm group is the alarm word. In the third case the replies are low
        // battery with overload, then 0: the low-battery bit is dropped, yet the overload bit of
        // the first reply is kept, so the second reply does not replace the first.
        GetUPSAlarm(2);
        EXPECT_EQ(ups_.vekUpsAlarmDescr, c.after);
        int queries = 0;
        for (const Call& call : rec.calls) queries += call.command == GetAlarmDescr;
        EXPECT_EQ(queries, c.queries);
    }
    // A bit already set needs no confirmation.
    ups_.vekUpsAlarmDescr = ALARM_LOW_BATTERY;
    rec.calls.clear();
    rec.alarmSequence = {ALARM_LOW_BATTERY};
    GetUPSAlarm(2);
    EXPECT_EQ(rec.calls.size(), 1u);
}

// The UPS's own switch-off delay: a value that would end the ordered
// switch-off at once is taken only when a second query gives one too.
TEST_F(InfoCenter, ImminentSwitchOffDelayIsConfirmed) {
    ups_.upsShutdownAfterDelay = -1;
    // The first reply, 0, would mean switching off now; the second, -1, does not bear it out, so
    // the field keeps its -1.
    rec.delaySequence = {0, -1};
    GetUPSControl(2);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, -1);
    // Both replies are imminent although they differ by a second, as a running countdown does.
    // That counts as confirmed, and the value of the first query is the one stored.
    rec.delaySequence = {3, 2};
    GetUPSControl(2);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, 3);
    rec.delaySequence = {120};
    ups_.upsShutdownAfterDelay = -1;
    rec.calls.clear();
    GetUPSControl(2);
    EXPECT_EQ(ups_.upsShutdownAfterDelay, 120);
    EXPECT_EQ(rec.calls.size(), 1u) << "a countdown to come needs no confirmation";
}

// Checks the tie between an item number, its command and its field by comparing the output
// pointer, so swapped fields show up even though the fake writes no data.
TEST_F(InfoCenter, ItemsReadTheirFields) {
    struct {
        int group, item, command;
        void* output;
    } cases[] = {
        {1, 1, GetIdentManufacturer, ups_.upsIdentManufacturer},
        {2, 5, GetBatteryVoltage, &ups_.upsBatteryVoltage},
        {4, 1, GetOutputSource, &ups_.upsOutputSource},
        {6, 2, GetAlarmDescr, &ups_.vekUpsAlarmDescr},
        {7, 1, GetTestResultsDetail, ups_.upsTestResultsDetail},
        {8, 2, GetShutdownAfterDelay, &ups_.upsShutdownAfterDelay},
        {9, 11, GetConfigBattVolt, &ups_.vekConfigBattVolt},
        {9, 12, GetSerialNo, ups_.vekSerialNo},
        {9, 18, GetConfigBatteryWarranty, &ups_.vekConfigBatteryWarranty},
        {10, 1, GetOutletCount, &ups_.nOutletCount},
    };
    for (const auto& c : cases) {
        rec.calls.clear();
        GetUpsInfo(c.group, c.item);
        ASSERT_EQ(rec.calls.size(), 1u) << c.group << "." << c.item;
        EXPECT_EQ(rec.calls[0].command, c.command);
        EXPECT_EQ(rec.calls[0].argument, 0);
        EXPECT_EQ(rec.calls[0].output, c.output);
    }
    rec.calls.clear();
    // Group 2 ends at item 7, and the groups run from 1 to 10. Numbers beyond either range return
    // UPS_CMD_OK without a driver call.
    EXPECT_EQ(GetUpsInfo(2, 8), UPS_CMD_OK);
    EXPECT_EQ(GetUpsInfo(0, 1), UPS_CMD_OK);
    EXPECT_EQ(GetUpsInfo(11, 1), UPS_CMD_OK);
    EXPECT_TRUE(rec.calls.empty()) << "items outside a group read nothing";
}

TEST_F(InfoCenter, ControlPollReadsTheStartupDelayWhenAsked) {
    // Either condition alone is enough: the first pair has just the poll flag set, the second just
    // signal type 0. Otherwise control item 2 reads the switch-off delay.
    for (auto [poll, signal] : {std::pair{1, 1}, std::pair{0, 0}}) {
        ups_.nPollStartupDelay = poll;
        ups_.vekSignalType = signal;
        rec.calls.clear();
        GetUPSControl(2);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].command, GetStartupAfterDelay);
        EXPECT_EQ(rec.calls[0].output, &ups_.upsStartupAfterDelay);
    }
}

TEST_F(InfoCenter, LinesItemAsksThreeLinesAndStopsAtAFailure) {
    // An unsupported line does not end the loop, so all three are asked. A failed one does, as the
    // voltage item below shows with a single call.
    rec.results[GetInputFrequency] = UPS_CMD_UNSUPPORTED;  // lines 2, 3 as the drivers answer
    GetUPSInput(3);
    ASSERT_EQ(rec.calls.size(), 3u);
    for (int line = 1; line <= 3; ++line) {
        EXPECT_EQ(rec.calls[line - 1].argument, line);
        // Lines are numbered from 1 for the driver but stored from index 0.
        EXPECT_EQ(rec.calls[line - 1].output, &ups_.upsInputFrequency[line - 1]);
    }
    rec.calls.clear();
    rec.results[GetInputVoltage] = UPS_CMD_FAILED;
    EXPECT_EQ(GetUPSInput(4), UPS_CMD_FAILED);
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST_F(InfoCenter, RowsItemStaysInsideTheOutletTable) {
    // Pairs of outlet count and rows expected. The count is held to 0 to 7 before it bounds the
    // loop, so 100000 asks seven rows and -3 asks none; without the limit the output pointers
    // would run past the table.
    const std::pair<int, int> counts[] = {{3, 3}, {7, 7}, {9, 7}, {100000, 7}, {0, 0}, {-3, 0}};
    for (auto [count, rows] : counts) {
        ups_.nOutletCount = count;
        rec.calls.clear();
        GetUPSOutlet(2);
        ASSERT_EQ(static_cast<int>(rec.calls.size()), rows) << count;
        for (int r = 1; r <= rows; ++r) {
            EXPECT_EQ(rec.calls[r - 1].command, GetOutletOnOff);
            EXPECT_EQ(rec.calls[r - 1].argument, r);
            // Unlike the input lines, a row is stored at its own number, with row 0 set aside for
            // the main group.
            EXPECT_EQ(rec.calls[r - 1].output, &ups_.OutletTable[r].nOnOff);
        }
    }
    ups_.nOutletCount = 2;
    rec.calls.clear();
    GetUPSOutlet(5);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[1].output, &ups_.OutletTable[2].nOffDelay);
}

// ---- detection ----

TEST_F(InfoCenter, CommunicationsLostAtTheThirdFailedDetection) {
    // With no protocol each pass tries detection, which fails on the silent line. Two failures
    // leave the word alone; the third adds the lost bit and keeps the bits already there.
    ForceUpsProtocol(UPS_PROTOCOL_NONE);
    ups_.vekUpsAlarmDescr = ALARM_ON_BATTERY;
    Pass();
    Pass();
    EXPECT_EQ(ups_.vekUpsAlarmDescr, ALARM_ON_BATTERY);
    EXPECT_EQ(fUpsCommandFound, 0);
    Pass();
    EXPECT_EQ(ups_.vekUpsAlarmDescr, ALARM_ON_BATTERY | ALARM_COMM_LOST);
    EXPECT_TRUE(rec.calls.empty()) << "nothing is polled without a protocol";
    // Stands in for a detection that succeeds. The same pass goes on to poll one item, and the
    // lost bit stays because the fake does not touch the word.
    ForceUpsProtocol(UPS_PROTOCOL_TRV_B);
    Pass();
    EXPECT_EQ(fUpsCommandFound, 1);
    EXPECT_TRUE(ups_.vekUpsAlarmDescr & ALARM_COMM_LOST) << "the drivers clear it";
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST_F(InfoCenter, NoUpsOnTheLineGives0x80000) {
    ForceUpsProtocol(UPS_PROTOCOL_NONE);
    SetUpsCommandHook(nullptr);
    for (int i = 0; i < 2; ++i) {
        Pass();
        EXPECT_EQ(ups_.vekUpsAlarmDescr, 0u);
    }
    Pass();
    // The word was 0, so the whole value is the bit added by the third failure. The literal pins
    // its number rather than its name.
    EXPECT_EQ(ups_.vekUpsAlarmDescr, 0x80000u);
}

// Running on battery alone is not critical; a low battery or bad input is, and so is having no UPS
// detected.
TEST_F(InfoCenter, StartOnCriticalCondition) {
    const std::pair<uint32_t, int> cases[] = {
        {0, 0}, {ALARM_ON_BATTERY, 0}, {ALARM_LOW_BATTERY, 1}, {ALARM_INPUT_BAD, 1}, {0x24, 1}};
    for (auto [word, critical] : cases) {
        // Scripted under argument 1, so a query with another argument would get no word from the
        // fake.
        rec.alarmReplies[1] = word;
        rec.calls.clear();
        EXPECT_EQ(StartOnCriticalCondition(), critical) << word;
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].command, GetAlarmDescr);
        EXPECT_EQ(rec.calls[0].argument, 1) << "judge the contacts at once";
        // The query must go to a separate word, so that asking at start leaves the shared alarm
        // word undisturbed.
        EXPECT_NE(rec.calls[0].output, &ups_.vekUpsAlarmDescr);
    }
    ForceUpsProtocol(UPS_PROTOCOL_NONE);
    EXPECT_EQ(StartOnCriticalCondition(), 1) << "no UPS detected";
}

// ---- the settings queue ----

TEST_F(InfoCenter, QueuedSettingsGoFirstOldestFirstOnePerPass) {
    ups_.nOutletCount = 0;
    ASSERT_EQ(SetSmartUpsInfo(CMD_CONFIG_AUDIBLE, 2), 0);
    ASSERT_EQ(SetSmartUpsInfo(CMD_AUTO_START, 1), 0);
    ASSERT_EQ(SetSmartUpsInfo(CMD_SILENCE_ALARM, 3), 0);
    EXPECT_EQ(ups_.nSetQueueLength, 3);
    // Each pass sends one set and then its get, which refreshes the field: 58 is followed by 57.
    // The three lists here are in step by index.
    const std::vector<std::vector<int>> passes = {{58, 57}, {44, 43}, {83, 82}};
    const int values[] = {2, 1, 3};
    const void* fields[] = {&ups_.upsConfigAudibleStatus, &ups_.upsConfigAutoStart,
                            &ups_.vekConfigSilenceAlarm};
    for (std::size_t i = 0; i < passes.size(); ++i) {
        rec.calls.clear();
        Pass();
        EXPECT_EQ(Commands(), passes[i]);
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0].argument, values[i]);
        // These settings travel in the argument, with no output. The outlet sets differ: their
        // argument is the row, and the value goes through the pointer.
        EXPECT_EQ(rec.calls[0].output, nullptr);
        EXPECT_EQ(rec.calls[0].inProgress, 1);
        EXPECT_EQ(rec.calls[1].output, fields[i]);
        EXPECT_EQ(ups_.nSetQueueLength, 2 - static_cast<int>(i));
        EXPECT_EQ(ups_.nSetInProgress, 0);
    }
    rec.calls.clear();
    Pass();
    // The command belongs to item 9.1, the first of the poll, so the three passes spent on
    // settings did not move the poll position.
    EXPECT_EQ(Commands(), std::vector<int>{GetConfigInputVoltage}) << "then the poll goes on";
}

// A failed set is the one result that skips the read-back. An unsupported or refused value is
// still followed by the get.
TEST_F(InfoCenter, ReadBackByResultOfTheSet) {
    const std::pair<int, std::vector<int>> cases[] = {
        {UPS_CMD_OK, {SetConfigInputVoltage, GetConfigInputVoltage}},
        {UPS_CMD_FAILED, {SetConfigInputVoltage}},
        {UPS_CMD_UNSUPPORTED, {SetConfigInputVoltage, GetConfigInputVoltage}},
        {UPS_CMD_BAD_VALUE, {SetConfigInputVoltage, GetConfigInputVoltage}},
    };
    for (const auto& [result, commands] : cases) {
        rec.calls.clear();
        rec.results[SetConfigInputVoltage] = result;
        SetSmartUpsInfo(CMD_CONFIG_IN_VOLT, 230);
        Pass();
        EXPECT_EQ(Commands(), commands) << result;
    }
}

// A single number means a set without read-back, and an empty list means that nothing is sent.
// Such an entry, the unknown code 999 included, still uses up its pass, since no poll command
// appears either.
TEST_F(InfoCenter, EveryCodeAndItsCommands) {
    struct {
        int code;
        std::vector<int> commands;
    } cases[] = {
        {CMD_TEST_NOW, {30}}, {CMD_SHUTDOWN_KIND, {36}}, {CMD_SHUTDOWN_DELAY, {38}},
        {CMD_STARTUP_DELAY, {40}}, {CMD_REBOOT_DURATION, {42}}, {CMD_AUTO_START, {44, 43}},
        {CMD_CONFIG_IN_VOLT, {46, 45}}, {CMD_CONFIG_IN_FREQ, {48, 47}},
        {CMD_CONFIG_OUT_VOLT, {50, 49}}, {CMD_CONFIG_OUT_FREQ, {52, 51}},
        {CMD_CONFIG_AUDIBLE, {58, 57}}, {CMD_CONFIG_LOW_POINT, {60, 59}},
        {CMD_CONFIG_HIGH_POINT, {62, 61}}, {CMD_CONFIG_BATT_LOW_TIME, {56, 55}},
        {CMD_CONFIG_BATT_REPLACE_DATE, {65, 64}}, {CMD_CONFIG_SENSITIVE, {77, 76}},
        {CMD_SELF_SCHEDULE, {81, 80}}, {CMD_SILENCE_ALARM, {83, 82}},
        {CMD_BATTERY_WARRANTY, {}}, {CMD_SETTINGS_CHANGED, {}}, {999, {}},
    };
    for (const auto& c : cases) {
        rec.calls.clear();
        SetSmartUpsInfo(static_cast<int16_t>(c.code), 3);
        Pass();
        EXPECT_EQ(Commands(), c.commands) << c.code;
        if (!c.commands.empty()) {
            EXPECT_EQ(rec.calls[0].argument, 3) << c.code;
        }
    }
}

TEST_F(InfoCenter, OutletNoticeSwitchesTheRowAndReadsItBack) {
    ups_.nOutletCount = 3;
    // The low 16 bits carry the row and the high 16 bits the value: 65539 is 1 * 65536 + 3.
    SetSmartUpsInfo(CMD_SWITCH_OUTLET, 65539);  // row 3, value 1
    Pass();
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].command, SetOutletOnOff);
    EXPECT_EQ(rec.calls[0].argument, 3);
    EXPECT_EQ(rec.calls[0].value, 1);
    EXPECT_EQ(rec.calls[1].command, GetOutletOnOff);
    EXPECT_EQ(rec.calls[1].argument, 3);
    EXPECT_EQ(rec.calls[1].output, &ups_.OutletTable[3].nOnOff);

    rec.calls.clear();
    // The high half is signed: 0xFFFE reads as -2, and the low half 0x0002 is the row.
    SetSmartUpsInfo(CMD_OUTLET_ON_DELAY, static_cast<int32_t>(0xFFFE0002u));  // row 2, value -2
    Pass();
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].command, SetOutletOnDelay);
    EXPECT_EQ(rec.calls[0].argument, 2);
    EXPECT_EQ(rec.calls[0].value, -2);
    EXPECT_EQ(rec.calls[1].output, &ups_.OutletTable[2].nOnDelay);
}

TEST_F(InfoCenter, OutletNoticeOutsideTheTableIsRefused) {
    const std::pair<int, int32_t> cases[] = {
        {3, 0x10004},   // row 4 of 3
        {3, 0x10000},   // row 0, the main group
        {3, 0x1FFFF},   // row -1
        {100, 0x10008}, // count clamped to 7
        {-1, 0x10001},
    };
    for (auto [count, value] : cases) {
        ups_.nOutletCount = count;
        rec.calls.clear();
        // Taken before the notice is queued, to show that a refused row changes nothing in the
        // record.
        UpsBuffer before = ups_;
        SetSmartUpsInfo(CMD_OUTLET_OFF_DELAY, value);
        Pass();
        EXPECT_TRUE(rec.calls.empty()) << count << " " << value;
        // The queue length is left out of the comparison; any other difference in the record fails
        // the test.
        before.nSetQueueLength = ups_.nSetQueueLength;
        EXPECT_EQ(std::memcmp(&before, &ups_, sizeof ups_), 0);
    }
}

// A pass without a protocol empties the queue instead of holding it, so an old order is not
// carried out when the UPS answers again later.
TEST_F(InfoCenter, NoticeWithoutProtocolIsDropped) {
    ForceUpsProtocol(UPS_PROTOCOL_NONE);
    SetSmartUpsInfo(CMD_CONFIG_AUDIBLE, 2);
    EXPECT_EQ(ups_.nSetQueueLength, 1);
    Pass();
    EXPECT_EQ(ups_.nSetQueueLength, 0);
    EXPECT_EQ(IsSetQueueEmpty(), 1);
    ForceUpsProtocol(UPS_PROTOCOL_TRV_C);
    Pass();
    EXPECT_EQ(Commands(), std::vector<int>{GetConfigInputVoltage}) << "the setting is gone";
}

// The queue holds 19 settings. A further one is refused with -1, and those already waiting keep
// their place.
TEST_F(InfoCenter, TwentiethSettingIsDroppedAndLogged) {
    for (int i = 1; i <= 19; ++i) ASSERT_EQ(SetSmartUpsInfo(CMD_TEST_NOW, i), 0) << i;
    EXPECT_EQ(ups_.nSetQueueLength, 19);
    EXPECT_EQ(SetSmartUpsInfo(CMD_TEST_NOW, 20), -1);
    EXPECT_EQ(ups_.nSetQueueLength, 19);
    // A member of the key group sending faster than the UPS takes them:
    // the lines about the full queue are limited, not one per setting.
    for (int i = 0; i < 200; ++i) SetSmartUpsInfo(CMD_TEST_NOW, 100 + i);
    std::ifstream log("/etc/zoltplus/ZOLTPRO.ERR");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("settings queue full"), std::string::npos) << text;
    // Counts the lines of the whole file, so it relies on the log being empty when the test
    // starts. The 201 refused settings may add two lines at most.
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 2) << text;

    // The test command has no read-back, so each pass makes one call. Values 1 to 19 come out in
    // order, and none of the refused ones appears.
    for (int i = 1; i <= 19; ++i) {
        rec.calls.clear();
        Pass();
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].argument, i);
    }
    EXPECT_EQ(IsSetQueueEmpty(), 1);
    // The ring goes on across its wrap.
    for (int i = 21; i <= 30; ++i) ASSERT_EQ(SetSmartUpsInfo(CMD_TEST_NOW, i), 0);
    for (int i = 21; i <= 30; ++i) {
        SetQueueEntry e{};
        ASSERT_TRUE(GetSetQueue(&e));
        EXPECT_EQ(e.value, i);
    }
    // On an empty queue the call returns false, and a null destination is accepted.
    EXPECT_FALSE(GetSetQueue(nullptr));
}

// ---- the on/off rule ----

TEST_F(InfoCenter, OnOffRule) {
    // Source 2 sets an off bit chosen by the type, and source 3 clears both. A switch-off is
    // pending when the UPS delay is running or the timer is within the countdown setting: 300 is
    // within 5 * 60, 301 is not, and 0 does not count. A delay of 0 to 10 is imminent too, 11 just
    // pending. Unrelated bits pass through, as the last row shows.
    struct {
        int source, type, afterDelay, nextOff;
        uint32_t in, out;
    } cases[] = {
        {2, 1, 8, -1, 0, ALARM_UPS_OUTPUT_OFF | ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT},
        {2, 2, -1, 301, ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT, ALARM_UPS_SYSTEM_OFF},
        {3, 1, -1, 300, ALARM_UPS_OUTPUT_OFF | ALARM_UPS_SYSTEM_OFF, ALARM_SHUTDOWN_PENDING},
        {3, 1, -1, 0, 0, 0},
        {3, 1, 0, -1, 0, ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT},
        {3, 1, 10, -1, 0, ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT},
        {3, 1, 11, -1, 0, ALARM_SHUTDOWN_PENDING},
        {5, 1, -1, -1, ALARM_ON_BATTERY | ALARM_INPUT_BAD, ALARM_ON_BATTERY | ALARM_INPUT_BAD},
    };
    for (const auto& c : cases) {
        ups_.upsOutputSource = c.source;
        ups_.upsShutdownType = c.type;
        ups_.upsShutdownAfterDelay = c.afterDelay;
        ups_.nNextOffTimer = c.nextOff;
        uint32_t word = c.in;
        upsCheckOnOffStatus(&word);
        EXPECT_EQ(word, c.out) << c.source << " " << c.type << " " << c.afterDelay << " " << c.nextOff;
    }
    // The setting times 60 does not fit in 32 bits. If it wrapped, the timer would compare as
    // beyond the limit and the pending bit would be lost.
    ups_.vekCountdownSetting = 0x7FFFFFFF;  // no overflow in the minutes
    ups_.nNextOffTimer = 0x7FFFFFFF;
    ups_.upsShutdownAfterDelay = -1;
    uint32_t word = 0;
    upsCheckOnOffStatus(&word);
    EXPECT_EQ(word, ALARM_SHUTDOWN_PENDING);
}

// ---- the port search ----

// The four fixed ports on a private /dev: the UPS on ttyS2, silent lines on
// ttyS0 and ttyS1, no ttyS3. The fake UPS behind the exchange seam answers
// only while the open port is the UPS's.
class PortSearch : public InfoCenter {
protected:
    // Runs the base setup first, then takes away the driver hook and the protocol it installed, so
    // that the search has to detect the UPS through the exchange hook. The mounts need the
    // matching privilege.
    void SetUp() override {
        InfoCenter::SetUp();
        SetUpsCommandHook(nullptr);
        ForceUpsProtocol(UPS_PROTOCOL_NONE);
        mkdir("/tmp/lines", 0755);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(lines_[i].OpenAsMade(), 0);
            const char* name = lines_[i].Name();
            std::string hold = "/tmp/lines/" + std::to_string(i);
            // A bind mount needs an existing target, so an empty file is made first. The terminals
            // are held here because the tmpfs mounted over /dev below hides their own names.
            close(open(hold.c_str(), O_CREAT | O_WRONLY, 0600));
            ASSERT_EQ(mount(name, hold.c_str(), nullptr, MS_BIND, nullptr), 0) << name;
            struct stat st {};
            ASSERT_EQ(stat(name, &st), 0);
            // The device number stays the same through a bind mount, which lets UpsOnLine tell the
            // lines apart whatever path was opened.
            rdev_[i] = st.st_rdev;
        }
        ASSERT_EQ(mount("tmpfs", "/dev", "tmpfs", 0, "mode=755"), 0);
        for (int i = 0; i < 3; ++i) {
            std::string dev = "/dev/ttyS" + std::to_string(i);
            close(open(dev.c_str(), O_CREAT | O_WRONLY, 0600));
            std::string hold = "/tmp/lines/" + std::to_string(i);
            ASSERT_EQ(mount(hold.c_str(), dev.c_str(), nullptr, MS_BIND, nullptr), 0) << dev;
        }
        // Set before the hook, because the hook is a plain function and reaches the fixture
        // through this pointer.
        self_ = this;
        SetUpsExchangeHook(UpsOnLine);
    }
    // Closes the port the test may have left open while the fixture is still complete; the base
    // teardown then removes the hooks.
    void TearDown() override {
        TerminateComPort(UPS_PORT);
        self_ = nullptr;
        InfoCenter::TearDown();
    }
    // Finds the line from the descriptor now open on the UPS port, notes it, and answers just the
    // identity query on the UPS's line. Other exchanges get an empty reply. An unknown or closed
    // port is noted as -1.
    static int UpsOnLine(const char* command, int length, char* reply, int* replyLength, int, int maximum) {
        struct stat st {};
        int line = -1;
        if (fstat(ComPortRow(UPS_PORT).fd, &st) == 0)
            for (int i = 0; i < 3; ++i)
                if (st.st_rdev == self_->rdev_[i]) line = i;
        self_->asked_.push_back(line);
        std::string answer;
        if (line == self_->upsLine_ && std::string(command, length) == "IS\r\n") answer = "01.2B1\r\n";
        return zlh::HandOverReply(answer.data(), answer.size(), reply, replyLength, -1, maximum);
    }
    static PortSearch* self_;
    zltest::PtyPair lines_[3];
    dev_t rdev_[3] = {};
    int upsLine_ = 2;
    std::vector<int> asked_;  // line of each exchange
};
PortSearch* PortSearch::self_ = nullptr;

TEST_F(PortSearch, FindsTheUpsOnTtyS2) {
    const char* path = SearchUpsComPort();
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "/dev/ttyS2");
    // Identity and OMRON query on each silent line, then the identity on ttyS2.
    EXPECT_EQ(asked_, (std::vector<int>{0, 0, 1, 1, 2}));
    EXPECT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_TRV_C);
    EXPECT_EQ(ComPortRow(UPS_PORT).fd, -1) << "the caller opens the port again";
}

TEST_F(PortSearch, NothingAnswers) {
    // Not -1, which UpsOnLine uses for a port it does not recognise; -2 matches no line at all.
    upsLine_ = -2;
    EXPECT_EQ(SearchUpsComPort(), nullptr);
    // Two queries on each of the three lines. The absent ttyS3 adds none, since there is nothing
    // to open.
    EXPECT_EQ(asked_, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(ComPortRow(UPS_PORT).fd, -1);
    EXPECT_EQ(GetUpsFirmwareVersion(), UPS_PROTOCOL_NONE);
}

// Once the UPS answers, a search must not move the monitor off its port.
TEST_F(PortSearch, NeverReplacesThePortTheUpsAnswersOn) {
    upsLine_ = 1;
    ASSERT_EQ(CreateComPort(UPS_PORT, "/dev/ttyS1"), 0);
    // Detection has to succeed first: it is the answering UPS, not the open port, that holds the
    // search back.
    ASSERT_EQ(DetermineUpsCommand(), 0);
    int fd = ComPortRow(UPS_PORT).fd;
    asked_.clear();
    // A null result here means no new port, not that the UPS is gone, so a caller must not close
    // the present one because of it.
    EXPECT_EQ(SearchUpsComPort(), nullptr);
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(ComPortRow(UPS_PORT).fd, fd) << "the port stays open as it was";
}

TEST_F(PortSearch, ClosesTheOpenPortBeforeOpeningAnother) {
    // Opened without detection, so the search is free to go ahead and has to give this port up
    // first.
    ASSERT_EQ(CreateComPort(UPS_PORT, "/dev/ttyS0"), 0);
    int before = 0;
    // Counts open descriptors: F_GETFD fails on a number that is not in use. The count includes
    // the port just opened.
    for (int fd = 0; fd < 1024; ++fd) before += fcntl(fd, F_GETFD) != -1;
    const char* path = SearchUpsComPort();
    EXPECT_STREQ(path, "/dev/ttyS2");
    int after = 0;
    for (int fd = 0; fd < 1024; ++fd) after += fcntl(fd, F_GETFD) != -1;
    // One fewer, because the search closes ttyS0 and also leaves the port it found closed.
    EXPECT_EQ(after, before - 1) << "no descriptor is left behind";
}

}  // namespace
