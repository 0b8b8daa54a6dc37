// Switch-off and restore orders of the version-A, OMRON and contact-closure
// families on the line: from the manager's settings notices, and from a
// battery countdown that runs out into the shutdown procedure.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "families.h"

using namespace zlh;

namespace {

constexpr uint32_t kOnBattery = ALARM_ON_BATTERY | ALARM_INPUT_BAD;

// Every byte of the order went out, each followed by the 10 ms gap of a
// setting: judged over the whole order, as a reader's wake-ups jitter.
void ExpectSettingGaps(const upssim::Simulator& sim, std::size_t mark, const std::string& order) {
    const std::vector<int64_t> times = sim.ReceivedTimes(mark, order);
    ASSERT_EQ(times.size(), order.size()) << Printable(order) << " in " << Printable(sim.ReceivedSince(mark));
    ExpectPacedSpan(times, 10.0, Printable(order));
}

// ---- Settings notices ---------------------------------------------------------

// The orders among the bytes received: version A's lower-case letters with
// their binary values (the poll sends upper-case letters and "d", "m", "s"
// only), OMRON's switch-off texts and its cancel byte.
std::vector<std::string> Orders(const std::string& protocol, const std::string& line) {
    std::vector<std::string> out;
    if (protocol == "trv-a") {
        const std::string letters = "waxqh";
        const std::size_t lengths[] = {6, 2, 4, 2, 1};
        for (std::size_t i = 0; i < line.size();) {
            const std::size_t k = letters.find(line[i]);
            if (k == std::string::npos) {
                ++i;
                continue;
            }
            out.push_back(line.substr(i, lengths[k]));
            i += lengths[k];
        }
        return out;
    }
    std::string token;
    for (char b : line) {
        if (token.empty() && b == 'C') {
            out.emplace_back("C");
            continue;
        }
        token.push_back(b);
        if (b == '\r') {
            if (token[0] == 'S' || token[0] == 'T') out.push_back(token);
            token.clear();
        }
    }
    return out;
}

struct NoticeStep {
    int32_t code;
    int32_t value;
    std::string order;  // what must go on the line, "" for nothing
    const char* event;  // what the UPS makes of it, nullptr for nothing to see
};

struct NoticeCase {
    const char* name;
    const char* protocol;
    std::vector<NoticeStep> steps;
    std::string allOrders;  // every order byte sent, in order (bytes the poll never sends)
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class FamilyOrderNotices : public FamilyFixture, public ::testing::WithParamInterface<NoticeCase> {
protected:
    int32_t* FieldOf(int32_t code) {
        switch (code) {
        case CMD_SHUTDOWN_KIND: return &record_->upsShutdownType;
        case CMD_SHUTDOWN_DELAY: return &record_->upsShutdownAfterDelay;
        case CMD_STARTUP_DELAY: return &record_->upsStartupAfterDelay;
        default: return nullptr;
        }
    }
};

TEST_P(FamilyOrderNotices, GoOnTheLineByteForByte) {
    const NoticeCase& c = GetParam();
    UseSimulator(c.protocol);
    StartFamily(c.protocol);
    ASSERT_TRUE(WaitUntil([&] { return record_->upsInputVoltage[0] > 0; }, 20000));
    const std::size_t start = sim_.Mark();
    for (const NoticeStep& step : c.steps) {
        SCOPED_TRACE(step.code);
        const std::size_t mark = sim_.Mark();
        Notice(step.code, step.value, FieldOf(step.code));
        // A setting without an order is only queued; the next one follows it.
        if (!step.order.empty()) {
            ASSERT_TRUE(sim_.WaitReceived(mark, step.order, 10000))
                << Printable(step.order) << " not in " << Printable(sim_.ReceivedSince(mark));
            ExpectSettingGaps(sim_, mark, step.order);
        }
        if (step.event) {
            EXPECT_TRUE(sim_.WaitEvent(mark, step.event, 3000)) << step.event;
        }
    }
    // Nothing else was ordered: a refused or driver-kept setting sends nothing.
    std::vector<std::string> expected;
    for (const NoticeStep& step : c.steps)
        if (!step.order.empty()) expected.push_back(step.order);
    EXPECT_EQ(Orders(c.protocol, sim_.ReceivedSince(start)), expected);
}

// The UPS's switch-off countdown shows as shutdown pending once the poll reads it back.
TEST_P(FamilyOrderNotices, OrderedSwitchOffShowsAsShutdownPendingUntilCancelled) {
    const NoticeCase& c = GetParam();
    UseSimulator(c.protocol);
    StartFamily(c.protocol);
    ASSERT_TRUE(WaitUntil([&] { return record_->upsInputVoltage[0] > 0; }, 20000));
    Notice(CMD_SHUTDOWN_DELAY, 600, &record_->upsShutdownAfterDelay);
    ASSERT_TRUE(WaitAlarm(ALARM_SHUTDOWN_PENDING, true, 15000)) << std::hex << Alarm();
    EXPECT_GT(record_->upsShutdownAfterDelay, 500);
    EXPECT_LE(record_->upsShutdownAfterDelay, 600);
    Notice(CMD_SHUTDOWN_DELAY, -1, &record_->upsShutdownAfterDelay);
    EXPECT_TRUE(WaitAlarm(ALARM_SHUTDOWN_PENDING, false, 15000)) << std::hex << Alarm();
    EXPECT_EQ(record_->upsShutdownAfterDelay, -1);
    EXPECT_TRUE(ProcessAlive(daemon_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FamilyOrderNotices,
    ::testing::Values(
        // Version A: "w" and the 32-bit restart delay, "a" and the type less
        // one, "x" and the 16-bit delay, little-endian, CR after the delays.
        NoticeCase{"VersionA",
                   "trv-a",
                   {{CMD_STARTUP_DELAY, 600, std::string("w\x58\x02\x00\x00\r", 6), nullptr},
                    {CMD_SHUTDOWN_KIND, 2, std::string("a\x01", 2), nullptr},
                    {CMD_SHUTDOWN_DELAY, 300, std::string("x\x2c\x01\r", 4), "shutdown in 300 s"},
                    {CMD_SHUTDOWN_DELAY, -1, std::string("x\xff\xff\r", 4), "shutdown cancelled"}},
                   "wax"},
        // OMRON keeps the restart delay itself and sends it with the next
        // switch-off, in minutes; the type of a switch-off is fixed.
        NoticeCase{"Omron",
                   "omron",
                   {{CMD_STARTUP_DELAY, 600, "", nullptr},
                    {CMD_SHUTDOWN_KIND, 2, "", nullptr},
                    {CMD_SHUTDOWN_DELAY, 120, "S02R00010\r", "shutdown in 120 s"},
                    {CMD_SHUTDOWN_DELAY, -1, "C", "shutdown cancelled"},
                    {CMD_SHUTDOWN_DELAY, 45, "S.7\r", "shutdown in 42 s"},
                    {CMD_SHUTDOWN_DELAY, -1, "C", "shutdown cancelled"}},
                   "SRC"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Battery countdown to the shutdown procedure -------------------------------

struct CountdownCase {
    const char* name;
    const char* protocol;
    std::vector<std::string> sim;  // simulator settings before the start
    int offDelay;                  // vekOffDelayTime, s
    std::string orders;            // the procedure's orders, back to back; "" = contact line
    const char* event;             // what the UPS makes of them
};

void PrintTo(const CountdownCase& c, std::ostream* os) { *os << c.name; }

class FamilyShutdownProcedure : public FamilyFixture, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(FamilyShutdownProcedure, CountdownEndSwitchesTheUpsOffAndHaltsTheHost) {
    const CountdownCase& c = GetParam();
    UseSimulator(c.protocol);
    for (const std::string& command : c.sim) Sim(command);
    config().vekOffDelayTime = c.offDelay;
    StartFamily(c.protocol);
    if (contact_) {
        // At rest the shutdown output is released (it switches off when raised).
        ASSERT_TRUE(WaitUntil([&] { return sim_.Command("get rts") == "ok 0"; }, 5000)) << sim_.Command("get rts");
        EXPECT_EQ(sim_.Command("get dtr"), "ok 1");
    } else {
        ASSERT_TRUE(WaitUntil([&] { return record_->upsInputVoltage[0] > 0; }, 20000));
    }
    // The restart delay the UPS holds has been read before the power fails.
    if (c.protocol == std::string("trv-a")) {
        ASSERT_TRUE(WaitUntil([&] { return record_->upsStartupAfterDelay == 120; }, 15000))
            << record_->upsStartupAfterDelay;
    }

    Sim("mains fail");
    ASSERT_TRUE(WaitAlarm(kOnBattery, true, 20000));
    const std::size_t mark = sim_.Mark();
    record_->vekCountdownTimer = 3;  // as if the five minutes had nearly run

    ASSERT_TRUE(sim_.WaitEvent(mark, c.event, 15000)) << c.event;
    if (!c.orders.empty()) {
        const std::string line = sim_.ReceivedSince(mark);
        EXPECT_NE(line.find(c.orders), std::string::npos) << Printable(c.orders) << " not in " << Printable(line);
    } else {
        EXPECT_TRUE(sim_.WaitEvent(mark, "TIOCMBIS RTS=1", 1000));
    }
    EXPECT_TRUE(OutputHas("Turn off the UPS after " + std::to_string(c.offDelay) + " seconds\n"));
    EXPECT_TRUE(WaitEventRecord(2, kShutdownRecord, 1, 3000));
    EXPECT_TRUE(WaitUntil([] { return StandInRecords("down").size() == 1; }, 20000)) << "the host is halted";
    EXPECT_EQ(DaemonExit(10000), 0);
    EXPECT_EQ(record_->upsShutdownType, 2) << "the whole UPS at the end of the battery time";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FamilyShutdownProcedure,
    ::testing::Values(
        // Restart delay, type (2, sent as 1), then the switch-off delay.
        CountdownCase{"VersionA",
                      "trv-a",
                      {"set restart_delay 120"},
                      20,
                      std::string("w\x78\x00\x00\x00\r", 6) + std::string("a\x01", 2) + std::string("x\x14\x00\r", 4),
                      "shutdown in 20 s"},
        // No restart delay stored, the type is refused on battery: only the
        // switch-off, 30 s as five tenths of a minute.
        CountdownCase{"Omron", "omron", {}, 30, "S.5\r", "shutdown in 30 s"},
        // The shutdown output raised while the UPS runs on its battery.
        CountdownCase{"ContactClosure", "contact", {}, 60, "", "output off"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
