// The block-diagram window: the operating mode, the texts and colours of its
// labels, and the picture read back pixel by pixel from the real tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <Xm/Xm.h>

#include "access.h"
#include "block.h"
#include "callback.h"
#include "main_scr.h"
#include "mgrdriver.h"
#include "util.h"

using mgrtest::ManagerUi;

namespace {

// Clears the whole field before copying, so nothing of a longer earlier model stays behind. At
// most size - 1 characters are copied, which leaves the last byte zero as the terminator; a longer
// model is cut. An empty string gives the "no model" record.
void SetModel(UpsBuffer& r, const char* model) {
    std::memset(r.upsIdentModel, 0, sizeof r.upsIdentModel);
    std::strncpy(r.upsIdentModel, model, sizeof r.upsIdentModel - 1);
}

// ---- Plain rules ----

struct ModeCase {
    const char* name;
    const char* model;
    uint32_t alarms;
    int source;
    // The input voltage of the refresh before, handed to BlockMode apart from the record: 0 means
    // the mains was already gone, -1 that no refresh has happened yet.
    int previousInput;
    // The expected path: 0 no model, 1 reducer, 2 normal, 3 booster, 4 battery.
    int mode;
};

// The rows fix the order of the rules: an empty model gives 0 even with the battery alarm set,
// then the battery beats the booster. A previous input of 0 gives 4 with no alarm at all, while -1
// gives 2, so a window just opened does not start on the battery path. An input-bad alarm alone
// leaves the mode at 2.
TEST(BlockRules, ModeOfThePowerPath) {
    const ModeCase cases[] = {
        {"NoModelWinsOverAll", "", ALARM_ON_BATTERY, OUTPUT_BOOSTER, 0, 0},
        {"OnBatteryBeatsBooster", "ZP", ALARM_ON_BATTERY, OUTPUT_BOOSTER, 230, 4},
        {"InputZeroLastTime", "ZP", 0, 3, 0, 4},
        {"FirstRefreshSeesMinusOne", "ZP", 0, 3, -1, 2},
        {"Booster", "ZP", 0, OUTPUT_BOOSTER, 230, 3},
        {"Reducer", "ZP", 0, OUTPUT_REDUCER, 230, 1},
        {"Normal", "ZP", 0, 3, 230, 2},
        {"OtherSource", "ZP", ALARM_INPUT_BAD, 5, 230, 2},
    };
    for (const ModeCase& c : cases) {
        // A fresh zeroed record for each row, so no alarm or source carries over from the row
        // before.
        UpsBuffer r{};
        SetModel(r, c.model);
        r.vekUpsAlarmDescr = c.alarms;
        r.upsOutputSource = c.source;
        EXPECT_EQ(BlockMode(r, c.previousInput), c.mode) << c.name;
    }
}

struct StatusCase {
    const char* name;
    uint32_t alarms;
    // The link state is an argument of its own, beside the alarm bits; either of them can report a
    // lost agent.
    int source, comm;
    const char *input, *output, *battery;
    bool inputRed, outputRed, batteryRed;
};

// A link problem puts one text on all three lines, in red, and hides the other alarms. Otherwise
// each line is judged alone: with battery bad, low battery and input bad together, the input and
// battery lines turn red, the output stays normal, and "Bad" wins over "Low". On the output line
// the order is on battery, overload, then boost or buck.
TEST(BlockRules, StatusLines) {
    const StatusCase cases[] = {
        {"NoLocalAgentWinsOverAlarms", ALARM_BATTERY_BAD, 3, COMM_NO_LOCAL, "No Local Agent", "No Local Agent",
         "No Local Agent", true, true, true},
        {"NoRemoteAgent", 0, 3, COMM_NO_AGENT, "No Remote Agent", "No Remote Agent", "No Remote Agent", true, true,
         true},
        {"TopBitIsNoRemoteAgent", 0x80000000u, 3, COMM_OK, "No Remote Agent", "No Remote Agent", "No Remote Agent",
         true, true, true},
        {"CommLost", ALARM_COMM_LOST | ALARM_INPUT_BAD, 3, COMM_OK, "Comm. Lost", "Comm. Lost", "Comm. Lost", true,
         true, true},
        {"BatteryBadAndInputBad", ALARM_BATTERY_BAD | ALARM_INPUT_BAD | ALARM_LOW_BATTERY, 3, COMM_OK, "Input Bad",
         "Output Normal", "Battery Bad", true, false, true},
        {"BatteryLow", ALARM_LOW_BATTERY, 3, COMM_OK, "Input Normal", "Output Normal", "Battery Low", false, false,
         true},
        {"OnBatteryBeatsOverload", ALARM_ON_BATTERY | ALARM_OUTPUT_OVERLOAD, OUTPUT_BOOSTER, COMM_OK,
         "Input Normal", "On Battery", "Battery Normal", false, true, false},
        {"OverloadBeatsBoost", ALARM_OUTPUT_OVERLOAD, OUTPUT_BOOSTER, COMM_OK, "Input Normal", "Output Overload",
         "Battery Normal", false, true, false},
        {"Boost", 0, OUTPUT_BOOSTER, COMM_OK, "Input Normal", "Boost Mode", "Battery Normal", false, true, false},
        {"Buck", 0, OUTPUT_REDUCER, COMM_OK, "Input Normal", "Buck Mode", "Battery Normal", false, true, false},
        {"Normal", 0, 3, COMM_OK, "Input Normal", "Output Normal", "Battery Normal", false, false, false},
    };
    for (const StatusCase& c : cases) {
        const BlockStatus s = BlockStatusFor(c.alarms, c.source, c.comm);
        EXPECT_STREQ(s.input, c.input) << c.name;
        EXPECT_STREQ(s.output, c.output) << c.name;
        EXPECT_STREQ(s.battery, c.battery) << c.name;
        EXPECT_EQ(s.inputRed, c.inputRed) << c.name;
        EXPECT_EQ(s.outputRed, c.outputRed) << c.name;
        EXPECT_EQ(s.batteryRed, c.batteryRed) << c.name;
    }
}

TEST(BlockRules, TestResultTexts) {
    const struct {
        int summary;
        const char* text;
        bool red;
    } rows[] = {{1, "Test Passed", false},     {2, "Test Warning", true}, {3, "Test Error", true},
                {4, "Test Aborted", true},     {5, "Test In Progress", true}, {6, "No Test Init", false},
                {0, "Test Unknow", true},      {7, "Test Unknow", true},  {-1, "Test Unknow", true}};
    for (const auto& row : rows) {
        // Starts as the opposite of the expected value, so a call that leaves the flag unset fails
        // the check below.
        bool red = !row.red;
        EXPECT_STREQ(BlockTestText(row.summary, &red), row.text) << row.summary;
        EXPECT_EQ(red, row.red) << row.summary;
    }
}

// Times are seconds shown as minutes and seconds: 75 gives 1 and 15, and 60000 gives 1000 minutes,
// widening the field rather than cutting it. Bars are 96 rows for each 100 V, rounded down: yellow
// covers the first 100 V and green the next 50 V, up to 48 rows. So 149 V gives 49 * 96 / 100 = 47
// green rows, 230 V stays at 48, and a negative voltage draws nothing.
TEST(BlockRules, TimesLoadAndBars) {
    EXPECT_EQ(BlockTimeText(75), "001:15");
    EXPECT_EQ(BlockTimeText(-1), "000:-1");
    EXPECT_EQ(BlockTimeText(0), "000:00");
    EXPECT_EQ(BlockTimeText(60000), "1000:00");
    EXPECT_EQ(BlockLoadText(85), " 85 %");
    const struct {
        int volts, yellow, green;
    } bars[] = {{110, 96, 9}, {100, 96, 0}, {50, 48, 0}, {230, 96, 48}, {150, 96, 48},
                {149, 96, 47}, {0, 0, 0},   {-5, 0, 0},  {1, 0, 0},     {2, 1, 0}};
    for (const auto& b : bars) {
        // -1 is no valid height, so an output that is never written shows up as a failure.
        int y = -1, g = -1;
        BlockBarHeights(b.volts, &y, &g);
        EXPECT_EQ(y, b.yellow) << b.volts;
        EXPECT_EQ(g, b.green) << b.volts;
    }
}

// ---- The window ----

constexpr unsigned long kCyan = 0x00FFFF, kBlue = 0x0000FF, kRed = 0xFF0000, kYellow = 0xFFFF00,
                        kGreen = 0x00FF00, kDarkGrey = 0x404040, kBlack = 0;

// Gives each test its own server, widget tree and record, with the diagram already open. Tests
// change the record and then call Tick, since it is the refresh that carries new values to the
// labels and the picture.
class BlockWindow : public ::testing::Test {
protected:
    // The record is filled before the tree starts and the button is pressed, so the window opens
    // on these values. If Start fails, the assertion ends the set-up and the test body does not
    // run, which keeps the tests from using widgets that were never made.
    void SetUp() override {
        UpsBuffer& r = ui_.record();
        SetModel(r, "ZP 1500");
        std::strcpy(r.upsIdentManufacturer, "TERVAIN");
        r.upsInputVoltage[0] = 230;
        r.upsOutputVoltage[0] = 110;
        r.upsOutputPercentLoad[0] = 85;
        r.upsEstimatedMinutesRemaining = 42;
        r.upsSecondsOnBattery = 75;
        r.vekCountdownTimer = 300;
        // 3 is "Test Error", one of the results shown in red, so the label's colour can be told
        // from a normal one.
        r.upsTestResultsSummary = 3;
        // Name and serial number stay empty for the test of an identity that was never shown.
        r.upsIdentName[0] = '\0';
        r.vekSerialNo[0] = '\0';
        // A source that is neither booster nor reducer, so with no alarm the mode is normal.
        r.upsOutputSource = 3;
        ASSERT_TRUE(ui_.Start());
        ManagerUi::Press(ui_.Find("block_button"));
        ui_.Drain();
    }
    // A pixel of the diagram's pixmap (copied to the window at 3, 3).
    unsigned long At(int x, int y) { return ui_.WindowPixel(Block_inlet, x + 3, y + 3); }
    // The bars have the same margin of 3 pixels as the diagram, so coordinates here are those of
    // the bar's own picture.
    unsigned long BarAt(Widget bar, int x, int y) { return ui_.WindowPixel(bar, x + 3, y + 3); }
    ManagerUi ui_;
};

TEST_F(BlockWindow, OpensFromTheMenuAndStopsTheMainWindow) {
    EXPECT_TRUE(ManagerUi::Managed(ui_.Find("Block_shell")));
    EXPECT_EQ(Block_create, 1);
    // While the diagram is open this flag holds back the main window's refresh.
    EXPECT_EQ(TimerCanRun, 0);
    ui_.Tick();
    ui_.ScreenshotOf(Block_inlet, mgrtest::ArtifactPath("block_window.png"));
    // The generic close ends the refresh; the tick then forgets the caches.
    unmap_popup_shell_cb(nullptr, ui_.Find("Block_shell"), nullptr);
    EXPECT_EQ(Block_create, 0);
    // Closing only clears Block_create; the caches are reset by this next tick. Back at -1, they
    // make a reopened window take its input as not yet known instead of reusing an old 0 V, which
    // would select the battery path.
    ui_.Tick();
    EXPECT_EQ(wmz_Block_input_num, -1);
    EXPECT_EQ(wmz_Block_output_num, -1);
    EXPECT_EQ(wmz_Block_outputload_num, -1);
}

TEST_F(BlockWindow, LabelsShowTheRecord) {
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(Block_g_message6), "TERVAIN");
    EXPECT_EQ(ManagerUi::Text(Block_g_message7), "ZP 1500");
    EXPECT_EQ(ManagerUi::Text(Block_input_num), "230");
    EXPECT_EQ(ManagerUi::Text(Block_output_num), "110");
    EXPECT_EQ(ManagerUi::Text(Block_outputload_num), " 85 %");
    EXPECT_EQ(ManagerUi::Text(Block_remaining_num), "42 min");
    EXPECT_EQ(ManagerUi::Text(Block_countdown_form1_num), "001:15");
    EXPECT_EQ(ManagerUi::Text(Block_countdown_form_num), "005:00");
    EXPECT_EQ(ManagerUi::Text(Block_message5_label), "Test Error");
    // Only the difference is checked, because the two values are colour cells of the display and
    // not fixed numbers.
    EXPECT_NE(GetForeground(Block_message5_label), GetForeground(Block_message2_label));  // red, black
    EXPECT_EQ(ManagerUi::Text(Block_message2_label), "Input Normal");
    EXPECT_EQ(ManagerUi::Text(Block_message3_label), "Output Normal");
    EXPECT_EQ(ManagerUi::Text(Block_message4_label), "Battery Normal");
    // A text that empties after having been shown takes its stand-in.
    ui_.record().upsIdentManufacturer[0] = '\0';
    // -1 is not treated as a special case: it passes through the time format and appears as
    // "000:-1".
    ui_.record().vekCountdownTimer = -1;
    ui_.record().vekUpsAlarmDescr = ALARM_BATTERY_BAD | ALARM_INPUT_BAD;
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(Block_g_message6), "NA");
    EXPECT_EQ(ManagerUi::Text(Block_countdown_form_num), "000:-1");
    EXPECT_EQ(ManagerUi::Text(Block_message2_label), "Input Bad");
    EXPECT_EQ(ManagerUi::Text(Block_message4_label), "Battery Bad");
    // A whole 63-character model fits its label.
    std::memset(ui_.record().upsIdentModel, 'W', 63);
    // The fill above writes no terminator; the text ends after 63 letters because SetModel zeroed
    // the rest of the field.
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(Block_g_message7), std::string(63, 'W'));
    ui_.ScreenshotOf(Block_inlet, mgrtest::ArtifactPath("block_alarms.png"));
}

// Unlike the manufacturer that empties after being shown and becomes "NA", a text empty from the
// start equals the cache, so its label is not touched.
TEST_F(BlockWindow, FirstOpeningKeepsTheTreeTextOfAnEmptyIdentity) {
    // The cache starts empty, so an empty serial number changes nothing.
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(Block_g_message10), "");
    EXPECT_EQ(ManagerUi::Text(Block_g_message9), "");
}

TEST_F(BlockWindow, NormalModeLightsTheDirectPathWithBlueArrows) {
    ui_.Tick();  // the first refresh draws with offset 0
    EXPECT_EQ(At(100, 84), kCyan);   // mains feed
    EXPECT_EQ(At(300, 88), kCyan);   // direct path
    EXPECT_EQ(At(195, 125), kCyan);  // charging path
    EXPECT_EQ(At(470, 88), kCyan);   // output
    EXPECT_NE(At(244, 55), kCyan);   // the top path stays dark
    EXPECT_NE(At(309, 200), kCyan);  // so does the battery path
    EXPECT_EQ(At(410, 84), kBlue);   // an arrow's shaft at its anchor
    EXPECT_EQ(At(218, 84), kBlue);
}

// Each tick is one pass: the shaft starts at x = 410, then 413, 416, 419, 422, and the sixth pass
// is back at 410.
TEST_F(BlockWindow, ArrowsMoveThreePixelsAPassAndStartAgain) {
    for (int c : {0, 3, 6, 9, 12, 0}) {
        ui_.Tick();
        EXPECT_EQ(At(410 + c, 84), kBlue) << c;
        EXPECT_EQ(At(410 + c + 1, 85), kBlue) << c;
        // The pixel just left of the shaft must no longer be blue, which shows that the arrow of
        // the pass before was wiped and not drawn over. At offset 0 that pixel is not checked.
        if (c != 0) {
            EXPECT_NE(At(410 + c - 1, 84), kBlue) << c;
        }
    }
}

TEST_F(BlockWindow, OnBatteryLightsTheBatteryPathInRed) {
    ui_.record().vekUpsAlarmDescr = ALARM_ON_BATTERY;
    // The booster is set as well, to show in the picture that the battery alarm wins over it.
    ui_.record().upsOutputSource = OUTPUT_BOOSTER;
    ui_.Tick();
    EXPECT_EQ(At(309, 200), kCyan);
    EXPECT_EQ(At(386, 130), kCyan);
    EXPECT_NE(At(100, 84), kCyan);  // no mains feed
    EXPECT_EQ(At(309, 229 - 4), kRed);
    EXPECT_EQ(ManagerUi::Text(Block_message3_label), "On Battery");
}

TEST_F(BlockWindow, BoosterAndReducerTakeTheirBoxes) {
    ui_.record().upsOutputSource = OUTPUT_BOOSTER;
    ui_.Tick();
    EXPECT_EQ(At(244, 110), kCyan);
    EXPECT_NE(At(244, 55), kCyan);
    EXPECT_NE(At(300, 88), kCyan);
    EXPECT_EQ(At(228, 99), kRed);
    // The same window goes from booster to reducer, so the next tick has to darken the booster's
    // box as well as light the reducer's.
    ui_.record().upsOutputSource = OUTPUT_REDUCER;
    ui_.Tick();
    EXPECT_EQ(At(244, 55), kCyan);
    EXPECT_NE(At(244, 110), kCyan);
}

TEST_F(BlockWindow, NoModelDrawsBoxesOnly) {
    ui_.record().upsIdentModel[0] = '\0';
    ui_.Tick();
    // The element type is deduced from the first entry, which is why only that one spells out
    // std::pair. The points are the mains feed, direct path, output and battery path.
    for (auto [x, y] : {std::pair{100, 84}, {300, 88}, {470, 88}, {309, 200}}) EXPECT_NE(At(x, y), kCyan);
    EXPECT_NE(At(410, 84), kBlue);
    EXPECT_EQ(At(1, 55), kDarkGrey);  // a box's frame
}

TEST_F(BlockWindow, VoltageBarsInCellsOfTenVolts) {
    ui_.Tick();
    // Output 110 V: yellow up to 100 V, nine green rows above.
    EXPECT_EQ(BarAt(Block_output_form, 20, 100), kYellow);
    // Row 35 lies nine rows above row 44, so a band of nine green rows cannot hold both: 44 is lit
    // and 35 is not.
    EXPECT_EQ(BarAt(Block_output_form, 20, 44), kGreen);
    EXPECT_EQ(BarAt(Block_output_form, 20, 35), kDarkGrey);
    EXPECT_EQ(BarAt(Block_output_form, 20, 11), kBlack);  // a cell line
    EXPECT_EQ(BarAt(Block_output_form, 1, 100), kBlack);  // a side wall
    // Input 230 V: full.
    EXPECT_EQ(BarAt(Block_input_form, 20, 6), kGreen);
    ui_.record().upsInputVoltage[0] = 0;
    // This refresh empties the bar, but the mode is still chosen with the 230 V of the refresh
    // before; the battery path needs one more tick.
    ui_.Tick();
    EXPECT_EQ(BarAt(Block_input_form, 20, 140 - 2), kDarkGrey);
    // The previous refresh showed 0 V: on battery.
    ui_.Tick();
    // No alarm is set here: the earlier reading of 0 V alone selects the battery path.
    EXPECT_EQ(At(309, 200), kCyan);
}

}  // namespace
