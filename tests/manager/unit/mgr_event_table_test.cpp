// The main window's tables in full, so that a wrong row fails: the 19 event
// texts and their colours on the last-event lines, the events every alarm bit
// gives when it is set and when it clears, and the order of the status rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "create.h"
#include "main_scr.h"
#include "mgrdriver.h"

using mgrtest::ManagerUi;

namespace {

enum Colour { Red, Blue };

struct EventRow {
    const char* text;
    Colour colour;
};

// Indexed by event number.
const EventRow kEventTable[EVENT_TYPES] = {
    {"Power failure: AC line failure", Red},
    {"Battery low: UPS battery depleted", Blue},
    {"Shutdown: UPS was shut down", Red},
    {"Power restored: AC power restored", Blue},
    {"Communication with UPS lost", Red},
    {"Communication with UPS normal", Blue},
    {"UPS load: Overload", Red},
    {"UPS load: Normal", Blue},
    {"Battery bad: Replace battery", Red},
    {"Battery: Battery returned to normal", Blue},
    {"Output: Normal mode", Blue},
    {"Output: Bypass mode", Blue},
    {"Output: On battery", Red},
    {"Output: Boost mode", Red},
    {"Output: Buck mode", Red},
    {"UPS self-test: Passed", Blue},
    {"UPS self-test: Warning", Blue},
    {"UPS self-test: Failed", Red},
    {"UPS self-test: Aborted", Blue},
};

// Every event on the second line in its colour, the one before moved to the
// first line with its own.
TEST(ManagerEventTable, EveryEventShowsItsTextInItsColour) {
    ManagerUi ui;
    ASSERT_TRUE(ui.Start());
    for (int k = 0; k < EVENT_TYPES; ++k) {
        SCOPED_TRACE("event " + std::to_string(k));
        DisplayUPSEvent(k);
        ui.Drain();
        EXPECT_EQ(ManagerUi::Text(wlast_event2), kEventTable[k].text);
        EXPECT_EQ(ManagerUi::IsRed(wlast_event2), kEventTable[k].colour == Red);
        EXPECT_EQ(ManagerUi::IsBlue(wlast_event2), kEventTable[k].colour == Blue);
        if (k > 0) {
            EXPECT_EQ(ManagerUi::Text(wlast_event1), kEventTable[k - 1].text);
            EXPECT_EQ(ManagerUi::IsRed(wlast_event1), kEventTable[k - 1].colour == Red);
        }
    }
    // Beyond the table nothing changes.
    DisplayUPSEvent(EVENT_TYPES);
    DisplayUPSEvent(-1);
    EXPECT_EQ(ManagerUi::Text(wlast_event2), kEventTable[EVENT_TYPES - 1].text);
    EXPECT_EQ(ManagerUi::Text(wlast_event1), kEventTable[EVENT_TYPES - 2].text);
}

// What each of the 32 alarm bits gives when it is set and when it clears,
// alone, from a quiet record (no test, normal output).
struct BitEvents {
    uint32_t bit;
    std::vector<int> set, cleared;
};

const BitEvents kBitEvents[] = {
    {ALARM_OUTPUT_OVERLOAD, {6}, {7}},
    {ALARM_BATTERY_BAD, {8}, {}},  // no event when it clears (9 is never made here)
    {ALARM_LOW_BATTERY, {1}, {}},
    {ALARM_INPUT_BAD, {0}, {3}},
    {ALARM_COMM_LOST, {4}, {5}},
};

TEST(ManagerEventTable, EveryAlarmBitSetAndCleared) {
    for (int n = 0; n < 32; ++n) {
        const uint32_t bit = 1u << n;
        std::vector<int> set, cleared;
        for (const BitEvents& b : kBitEvents)
            if (b.bit == bit) set = b.set, cleared = b.cleared;
        EventCaches c{0, TEST_NONE, OUTPUT_NORMAL};
        EXPECT_EQ(DeriveEvents(&c, bit, TEST_NONE, OUTPUT_NORMAL), set) << "bit " << n << " set";
        EXPECT_EQ(c.alarms, bit);
        EXPECT_EQ(DeriveEvents(&c, 0, TEST_NONE, OUTPUT_NORMAL), cleared) << "bit " << n << " cleared";
        EXPECT_EQ(c.alarms, 0u);
    }
}

// The five bits set and cleared in one tick: the events in the rules' order.
TEST(ManagerEventTable, BitsOfOneTickInTheRulesOrder) {
    const uint32_t all = ALARM_OUTPUT_OVERLOAD | ALARM_BATTERY_BAD | ALARM_LOW_BATTERY | ALARM_INPUT_BAD |
                         ALARM_COMM_LOST;
    EventCaches c{0, TEST_NONE, OUTPUT_NORMAL};
    EXPECT_EQ(DeriveEvents(&c, all, TEST_NONE, OUTPUT_NORMAL), (std::vector<int>{6, 8, 1, 0, 4}));
    EXPECT_EQ(DeriveEvents(&c, 0, TEST_NONE, OUTPUT_NORMAL), (std::vector<int>{7, 3, 5}));
}

// Every test-result change: an event only when a test in progress ends.
TEST(ManagerEventTable, EveryTestResultChange) {
    for (int from = 0; from <= 7; ++from)
        for (int to = 0; to <= 7; ++to) {
            if (from == to) continue;
            EventCaches c{0, from, OUTPUT_NORMAL};
            std::vector<int> want;
            if (from == TEST_IN_PROGRESS && to >= 1 && to <= 4) want = {to + 14};
            EXPECT_EQ(DeriveEvents(&c, 0, to, OUTPUT_NORMAL), want) << from << " -> " << to;
            EXPECT_EQ(c.testResult, to);
        }
}

// Every output-source change: sources above normal give their event, and a
// return to normal from one of them gives "Normal mode".
TEST(ManagerEventTable, EveryOutputSourceChange) {
    for (int from = 1; from <= 7; ++from)
        for (int to = 1; to <= 7; ++to) {
            if (from == to) continue;
            EventCaches c{0, TEST_NONE, from};
            std::vector<int> want;
            if (to > OUTPUT_NORMAL || (to == OUTPUT_NORMAL && from > OUTPUT_NORMAL)) want = {to + 7};
            EXPECT_EQ(DeriveEvents(&c, 0, TEST_NONE, to), want) << from << " -> " << to;
            EXPECT_EQ(c.outputSource, to);
        }
}

// The status rules in their order, over every combination of the bits they
// read and the output sources that matter.
TEST(ManagerEventTable, StatusLinesFollowTheRulesInOrder) {
    const uint32_t bits[] = {ALARM_INPUT_BAD, ALARM_OUTPUT_BAD, ALARM_ON_BATTERY, ALARM_BATTERY_BAD,
                             ALARM_COMM_LOST};
    for (int agentSilent = 0; agentSilent < 2; ++agentSilent)
        for (int combo = 0; combo < 32; ++combo)
            for (int source : {OUTPUT_NORMAL, OUTPUT_BATTERY, OUTPUT_BOOSTER, OUTPUT_REDUCER}) {
                uint32_t alarms = 0;
                for (int i = 0; i < 5; ++i)
                    if (combo & (1 << i)) alarms |= bits[i];
                const LineStatus s = LineStatusFor(alarms, agentSilent ? 1u : 0u, source);
                const std::string what = "alarms " + std::to_string(alarms) + " agent " +
                                         std::to_string(agentSilent) + " source " + std::to_string(source);
                std::string in, out, batt;
                bool inRed, outRed, battRed;
                if (agentSilent) {
                    in = out = batt = "No Remote Agent";
                    inRed = outRed = battRed = true;
                } else if (alarms & ALARM_COMM_LOST) {
                    in = out = batt = "Communication is lost";
                    inRed = outRed = battRed = true;
                } else {
                    in = alarms & ALARM_INPUT_BAD ? "Input is bad" : "Input is normal";
                    inRed = alarms & ALARM_INPUT_BAD;
                    if (alarms & ALARM_OUTPUT_BAD) {
                        out = "Output is bad", outRed = true;
                    } else if (alarms & ALARM_ON_BATTERY) {
                        out = "On Battery", outRed = true;
                    } else if (source == OUTPUT_BOOSTER) {
                        out = "Boost Mode", outRed = true;
                    } else {
                        out = "Output is normal", outRed = false;
                    }
                    batt = alarms & ALARM_BATTERY_BAD ? "Battery is bad" : "Battery is normal";
                    battRed = alarms & ALARM_BATTERY_BAD;
                }
                EXPECT_EQ(s.input, in) << what;
                EXPECT_EQ(s.inputRed, inRed) << what;
                EXPECT_EQ(s.output, out) << what;
                EXPECT_EQ(s.outputRed, outRed) << what;
                EXPECT_EQ(s.battery, batt) << what;
                EXPECT_EQ(s.batteryRed, battRed) << what;
            }
}

}  // namespace
