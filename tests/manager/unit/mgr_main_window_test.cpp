// The main window through the test driver: the real widget tree on a private
// Xvfb, the manager's callbacks called as the toolkit would, and what the
// operator sees read back from the widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <Xm/ScrollBar.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "callback.h"
#include "create.h"
#include "gauge.h"
#include "kwenview.h"
#include "main_scr.h"
#include "meter.h"
#include "mgrdriver.h"
#include "util.h"

using mgrtest::ManagerUi;

namespace {

// ---- The private server ----

// A server that does not end on SIGTERM (here: stopped) must not hold the
// test up until the runner's limit.
TEST(TestServer, AServerThatMissesItsStopIsKilled) {
    // Declared outside the block so that it can still be probed after the server object is gone.
    pid_t pid = -1;
    // Taken before the server starts, so the 20 seconds allowed below cover its start as well as
    // its stop.
    const auto start = std::chrono::steady_clock::now();
    {
        // The object lives only to the end of this block, so its shutdown is over before the time
        // and the process are checked.
        mgrtest::Xvfb server;
        ASSERT_TRUE(server.Up());
        pid = server.Pid();
        // A stopped process keeps SIGTERM pending and does not act on it until it is continued;
        // SIGKILL ends it even while stopped.
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Signal 0 delivers nothing and just asks whether the pid exists. A child that has died but
    // was not waited for still counts as existing, so this also requires it to have been reaped.
    EXPECT_NE(kill(pid, 0), 0) << "the server is still there";
}

// ---- The tree and the registration table (no display needed) ----

TEST(WidgetTree, EveryCallbackItNamesIsRegistered) {
    // A set drops repeated names, which is what makes the size comparison at the end find a double
    // registration.
    std::set<std::string> registered;
    // Has to run before the loop, which reads regvec up to regnum.
    GatherCallbacks();
    for (int i = 0; i < regnum; ++i) registered.insert(regvec[i].name);
    const std::vector<std::string> named = mgrtest::TreeCallbackNames();
    // An empty or cut-off list would pass the loop below without testing much, so a minimum size
    // is required first.
    ASSERT_GT(named.size(), 50u);
    // Checked in one direction: the table may hold names that the tree does not use.
    for (const std::string& name : named) EXPECT_TRUE(registered.count(name)) << name << " is not registered";
    // And nothing is registered twice.
    EXPECT_EQ(registered.size(), static_cast<std::size_t>(regnum));
}

TEST(WidgetTree, DeclaresEveryWidgetTheMainWindowStores) {
    const std::vector<std::string> objects = mgrtest::TreeObjectNames();
    // Serves two checks: quick lookup of the wanted names, and, by its size, the search for names
    // used twice.
    const std::set<std::string> have(objects.begin(), objects.end());
    std::vector<std::string> wanted = {"app_main", "warn_shell", "countdown_dsp"};
    // Each creation callback is the widget's name with "_create_cb" added.
#define ZL_NAME(cb, ...) wanted.push_back(std::string(#cb).substr(0, std::string(#cb).size() - 10));
    // The list expands to one push_back per entry, with ZL_NAME given for both kinds of entry. The
    // suffix "_create_cb" has 10 characters, so in_msg_create_cb becomes in_msg; further macro
    // arguments are ignored.
    ZL_MAIN_WIDGETS(ZL_NAME, ZL_NAME)
#undef ZL_NAME
    for (const std::string& name : wanted) EXPECT_TRUE(have.count(name)) << name;
    // The set is smaller than the list as soon as one name occurs twice, which would make a lookup
    // by name ambiguous.
    EXPECT_EQ(objects.size(), have.size()) << "an object name is used twice";
}

// The loader's warning for a name missing from regvec reaches the driver.
TEST(WidgetTree, AnUnregisteredCallbackIsCaught) {
    // The procedure is declared in the module, so the UIL compiler accepts it; the missing name
    // can then show up only when the hierarchy is loaded.
    const char* source =
        "module bad\n names = case_sensitive\n"
        "procedure\n    no_such_callback_cb();\n"
        "object app_main : XmForm {\n"
        "    callbacks { MrmNcreateCallback = procedure no_such_callback_cb(); };\n};\n"
        "end module;\n";
    {
        // The inner block closes the stream, so the whole text is on disk before the compiler
        // reads it.
        std::ofstream out("/tmp/bad.uil");
        out << source;
    }
    // Without a fresh bad.uid the rest would prove nothing, so a compiler failure ends the test
    // here.
    ASSERT_EQ(std::system("uil -o /tmp/bad.uid /tmp/bad.uil"), 0);
    ManagerUi ui;
    // The result is not checked, because the test depends on the collected warnings and not on
    // whether the window came up.
    ui.Start("/tmp/bad.uid");
    bool caught = false;
    // Both texts must stand in the same warning; an unrelated warning containing just one of them
    // does not count.
    for (const std::string& w : ui.warnings())
        caught = caught || (w.find("no_such_callback_cb") != std::string::npos &&
                            w.find("not registered") != std::string::npos);
    EXPECT_TRUE(caught);
}

// ---- The window on Xvfb ----

class MainWindow : public ::testing::Test {
protected:
    // Fills the record before the manager starts, so the first refresh already finds these values.
    // Frequencies and the battery voltage are in tenths (500 shows as 50.0 Hz, 273 as 27.3 V), the
    // other voltages in whole volts. The parameterised cases change a field or two and rely on the
    // rest: the Fahrenheit case, for one, needs the 25 degrees set here.
    void SetUp() override {
        UpsBuffer& r = ui_.record();
        r.upsInputVoltage[0] = 230;
        r.upsInputFrequency[0] = 500;
        r.upsOutputVoltage[0] = 229;
        r.upsOutputFrequency = 499;
        r.upsBatteryVoltage = 273;
        r.upsBatteryTemperature = 25;
        r.upsEstimatedChargeRemaining = 85;
        r.upsEstimatedMinutesRemaining = 20;
        r.upsOutputPercentLoad[0] = 87;
        r.upsConfigInputVoltage = 230;
        r.upsConfigInputFreq = 500;
        r.upsConfigOutputVoltage = 230;
        r.upsConfigOutputFreq = 500;
        r.upsConfigOutputVA = 1500;
        r.upsConfigOutputPower = 1050;
        r.vekCountdownTimer = 300;
        r.nTempCelsius = 1;
        // A fatal failure in SetUp keeps the test body from running, so no test touches widgets
        // that were not created. The loader's warnings go into the message.
        ASSERT_TRUE(ui_.Start()) << Warnings();
    }
    std::string Warnings() const {
        std::string all;
        for (const std::string& w : ui_.warnings()) all += w + "\n";
        return all;
    }
    // A reference and not a copy: what a test writes here is what the next Tick works from.
    UpsBuffer& record() { return ui_.record(); }

    // Googletest builds a new fixture for each test, so each one starts with its own driver.
    ManagerUi ui_;
};

TEST_F(MainWindow, LoadsWithoutWarningsAndCarriesTheTitle) {
    // Only these two texts fail the test; other toolkit warnings are let through.
    for (const std::string& w : ui_.warnings()) {
        EXPECT_EQ(w.find("not registered"), std::string::npos) << w;
        EXPECT_EQ(w.find("Callback"), std::string::npos) << w;
    }
    // The shell hands out its own title pointer, so this string must not be freed, unlike the
    // dialog title below, which XtVaGetValues returns as a copy.
    String title = nullptr;
    XtVaGetValues(ui_.shell(), XmNtitle, &title, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "KWEN-ZOLT+ v4.0 Manager - Local");
    XmString dialogTitle = nullptr;
    XtVaGetValues(panel, XmNdialogTitle, &dialogTitle, nullptr);
    // Unparsing allocates a plain C string, which the caller releases with XtFree; the XmString it
    // came from needs its own XmStringFree.
    char* text = static_cast<char*>(
        XmStringUnparse(dialogTitle, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    EXPECT_STREQ(text, "KWEN-ZOLT+ v4.0 Manager - Local");
    XtFree(text);
    XmStringFree(dialogTitle);
    // Every stored handle is set.
#define ZL_CHECK(cb, global) EXPECT_NE(global, nullptr) << #cb;
    // One check per entry of the list, so a widget added to the list is covered without a change
    // here.
    ZL_MAIN_WIDGETS(ZL_CHECK, ZL_CHECK)
#undef ZL_CHECK
    EXPECT_NE(countdown_dsp, nullptr);
    // The warning dialog is created with the window but stays unmanaged until there is something
    // to warn about.
    EXPECT_NE(warn_shell, nullptr);
    EXPECT_FALSE(ManagerUi::Managed(warn_shell));
}

TEST_F(MainWindow, LayoutFollowsTheLogoAndTheLoadBar) {
    Dimension logoH = 0, loadH = 0, labelH = 0, w = 0, h = 0;
    XtVaGetValues(logo, XmNheight, &logoH, nullptr);
    // The expected sizes are computed from the logo and label heights as they really came out, so
    // the test does not depend on the installed fonts.
    XtVaGetValues(load_l, XmNheight, &labelH, nullptr);
    // load_g was resized by RearrangePanel from its tree height (104).
    const PanelSizes s = PanelSizesFor(logoH, 104, labelH);
    XtVaGetValues(in_volt_g, XmNwidth, &w, XmNheight, &h, nullptr);
    EXPECT_EQ(w, s.a);
    EXPECT_EQ(h, s.gaugeHeight);
    // By now this is the height after resizing, so it can only be compared with the result and not
    // be used as input to PanelSizesFor.
    XtVaGetValues(load_g, XmNwidth, &w, XmNheight, &loadH, nullptr);
    EXPECT_EQ(loadH, s.loadHeight);
    EXPECT_EQ(w, s.loadWidth);
    int offset = 0;
    XtVaGetValues(in_volt_v, XmNtopOffset, &offset, nullptr);
    EXPECT_EQ(offset, 10);
}

// One row: a change to the record, and the text and colour a label must then show.
struct LabelCase {
    const char* name;
    std::function<void(UpsBuffer&)> set;
    // The address of the handle, not the handle: the table is built before any window exists, and
    // the widget is looked up through it when the test runs.
    Widget* label;
    const char* text;
    int colour;  // 0 any, 1 red, 2 blue
};

// Makes googletest print the row's name in place of the raw bytes of the struct.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class MainWindowLabels : public MainWindow, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(MainWindowLabels, ShowTheRecord) {
    // Applied on top of the values from SetUp, after the start, so a single Tick has to carry the
    // change into the label.
    GetParam().set(record());
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(*GetParam().label), GetParam().text);
    // With colour 0 neither branch runs and the text alone decides.
    if (GetParam().colour == 1) {
        EXPECT_TRUE(ManagerUi::IsRed(*GetParam().label));
    } else if (GetParam().colour == 2) {
        EXPECT_TRUE(ManagerUi::IsBlue(*GetParam().label));
    }
}

// Worked examples: 601 tenths give 60.1 Hz; 25 C gives 25 * 9 / 5 + 32 = 77 F; 125 seconds on
// battery give 002:05, while a countdown of 61 gives 1:01 without padded minutes. The row of M's
// fills the field to its last byte with no terminating zero, so the label text must be bounded by
// the field's size. Rows with several alarms set fix which one wins.
const LabelCase kLabels[] = {
    {"InputVoltage", [](UpsBuffer& r) { r.upsInputVoltage[0] = 231; }, &in_volt_v, "Volt: 231 V", 0},
    {"InputFrequency", [](UpsBuffer& r) { r.upsInputFrequency[0] = 601; }, &in_freq_v, "Freq: 60.1 Hz", 0},
    {"BatteryVoltage", [](UpsBuffer& r) { r.upsBatteryVoltage = 273; }, &batt_volt_v, "Volt: 27.3 V", 0},
    {"TemperatureCelsius", [](UpsBuffer& r) { r.upsBatteryTemperature = 25; }, &batt_temp_v, "Temp: 25 C", 0},
    {"TemperatureFahrenheit", [](UpsBuffer& r) { r.nTempCelsius = 0; }, &batt_temp_v, "Temp: 77 F", 0},
    {"OutputVoltage", [](UpsBuffer& r) { r.upsOutputVoltage[0] = 229; }, &out_volt_v, "Volt: 229 V", 0},
    {"OutputFrequency", [](UpsBuffer& r) { r.upsOutputFrequency = 499; }, &out_freq_v, "Freq: 49.9 Hz", 0},
    {"Charge", [](UpsBuffer& r) { r.upsEstimatedChargeRemaining = 85; }, &batt_cap_l, "85% 20M\nCapacity", 0},
    {"Load", [](UpsBuffer& r) { r.upsOutputPercentLoad[0] = 87; }, &load_l, "87%\nLoad", 0},
    {"SecondsOnBattery", [](UpsBuffer& r) { r.upsSecondsOnBattery = 125; }, &sec_on_battery, "002:05", 0},
    {"Countdown", [](UpsBuffer& r) { r.vekCountdownTimer = 300; }, &countdown_dsp, "5:00", 0},
    {"CountdownChanged", [](UpsBuffer& r) { r.vekCountdownTimer = 61; }, &countdown_dsp, "1:01", 0},
    {"RatingInVolt", [](UpsBuffer& r) { r.upsConfigInputVoltage = 230; }, &cg_in_v, "230   Volts", 0},
    {"RatingInFreq", [](UpsBuffer& r) { r.upsConfigInputFreq = 500; }, &cg_in_f, "50.0  Hz", 0},
    {"RatingOutVolt", [](UpsBuffer& r) { r.upsConfigOutputVoltage = 120; }, &cg_out_v, "120   Volts", 0},
    {"RatingOutFreq", [](UpsBuffer& r) { r.upsConfigOutputFreq = 600; }, &cg_out_f, "60.0  Hz", 0},
    {"RatingVA", [](UpsBuffer& r) { r.upsConfigOutputVA = 1500; }, &cg_out_a, "1500  VA", 0},
    {"RatingPower", [](UpsBuffer& r) { r.upsConfigOutputPower = 1050; }, &cg_out_p, "1050  Watts", 0},
    {"Manufacturer", [](UpsBuffer& r) { CopyField(r.upsIdentManufacturer, "TERVAIN"); }, &id_manu, "TERVAIN", 0},
    {"Model", [](UpsBuffer& r) { CopyField(r.upsIdentModel, "ZP 1500"); }, &id_model, "ZP 1500", 0},
    {"Firmware", [](UpsBuffer& r) { CopyField(r.upsIdentUPSSoftwareVersion, "B2.10"); }, &id_firm, "B2.10", 0},
    {"IdentName", [](UpsBuffer& r) { CopyField(r.upsIdentName, "UPS-7"); }, &wid_id, "UPS-7", 0},
    {"Serial", [](UpsBuffer& r) { CopyField(r.vekSerialNo, "SN123"); }, &wid_serial, "SN123", 0},
    {"UnterminatedIdentText",
     [](UpsBuffer& r) { std::memset(r.upsIdentModel, 'M', sizeof r.upsIdentModel); }, &id_model,
     "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 0},
    {"TestPassed", [](UpsBuffer& r) { r.upsTestResultsSummary = 1; }, &wtest_status, "Test Passed", 2},
    {"TestWarning", [](UpsBuffer& r) { r.upsTestResultsSummary = 2; }, &wtest_status, "Test Warning", 2},
    {"TestError", [](UpsBuffer& r) { r.upsTestResultsSummary = 3; }, &wtest_status, "Test Error", 1},
    {"TestAborted", [](UpsBuffer& r) { r.upsTestResultsSummary = 4; }, &wtest_status, "Test Aborted", 2},
    {"TestInProgress", [](UpsBuffer& r) { r.upsTestResultsSummary = 5; }, &wtest_status, "Test In Progress", 1},
    {"NoTest", [](UpsBuffer& r) { r.upsTestResultsSummary = 6; }, &wtest_status, "No Test Init", 2},
    {"TestUnknown", [](UpsBuffer& r) { r.upsTestResultsSummary = 9; }, &wtest_status, "Test Unknow", 2},
    {"InputNormal", [](UpsBuffer& r) { r.vekUpsAlarmDescr = 0; }, &in_msg, "Input is normal", 2},
    {"InputBad", [](UpsBuffer& r) { r.vekUpsAlarmDescr = ALARM_INPUT_BAD; }, &in_msg, "Input is bad", 1},
    {"OnBattery", [](UpsBuffer& r) { r.vekUpsAlarmDescr = ALARM_ON_BATTERY; }, &out_msg, "On Battery", 1},
    {"OutputBadWins",
     [](UpsBuffer& r) { r.vekUpsAlarmDescr = ALARM_OUTPUT_BAD | ALARM_ON_BATTERY; }, &out_msg, "Output is bad",
     1},
    {"BoostMode", [](UpsBuffer& r) { r.upsOutputSource = OUTPUT_BOOSTER; r.vekUpsAlarmDescr = 1u << 30; },
     &out_msg, "Boost Mode", 1},
    {"BatteryBad", [](UpsBuffer& r) { r.vekUpsAlarmDescr = ALARM_BATTERY_BAD; }, &batt_msg, "Battery is bad", 1},
    {"CommLost", [](UpsBuffer& r) { r.vekUpsAlarmDescr = ALARM_COMM_LOST | ALARM_INPUT_BAD; }, &batt_msg,
     "Communication is lost", 1},
    {"NoRemoteAgentWins",
     [](UpsBuffer& r) {
         // The alarm alone would show "Communication is lost", so the expected text proves that
         // nCommStatus takes precedence.
         r.vekUpsAlarmDescr = ALARM_COMM_LOST;
         r.nCommStatus = 1;
     },
     &in_msg, "No Remote Agent", 1},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, MainWindowLabels, ::testing::ValuesIn(kLabels),
                         [](const auto& info) { return std::string(info.param.name); });

// The record's state for one tick; all three fields are written at every step, including those
// that stay the same.
struct EventStep {
    uint32_t alarms;
    int test;
    int source;
};
// After the last step line1 holds the older and line2 the newer of the last two events.
struct EventCase {
    const char* name;
    std::vector<EventStep> steps;  // one tick each, from 0 alarms, no test, normal output
    const char* line1;
    bool line1Red;
    const char* line2;
    bool line2Red;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class MainWindowEvents : public MainWindow, public ::testing::WithParamInterface<EventCase> {};

// The first Tick sets a known baseline (no test, normal output). Events arise from the difference
// between one tick and the next, so each step is measured against the one before it.
TEST_P(MainWindowEvents, ShowTheLastTwo) {
    record().upsTestResultsSummary = 6;
    record().upsOutputSource = 3;
    ui_.Tick();
    // One Tick per step: changes put into one step must produce their events together, and a
    // change undone in a later step must be seen both ways.
    for (const EventStep& s : GetParam().steps) {
        record().vekUpsAlarmDescr = s.alarms;
        record().upsTestResultsSummary = s.test;
        record().upsOutputSource = s.source;
        ui_.Tick();
    }
    EXPECT_EQ(ManagerUi::Text(wlast_event1), GetParam().line1);
    EXPECT_EQ(ManagerUi::Text(wlast_event2), GetParam().line2);
    // The colour of "No event" is left open, so line1Red has no meaning in those rows.
    if (std::string(GetParam().line1) != "No event") {
        EXPECT_EQ(ManagerUi::IsRed(wlast_event1), GetParam().line1Red);
    }
    EXPECT_EQ(ManagerUi::IsRed(wlast_event2), GetParam().line2Red);
    EXPECT_EQ(ManagerUi::IsBlue(wlast_event2), !GetParam().line2Red);
}

const EventCase kEvents[] = {
    {"PowerFailAndCommLostInOneTick", {{ALARM_INPUT_BAD | ALARM_COMM_LOST, 6, 3}},
     "Power failure: AC line failure", true, "Communication with UPS lost", true},
    {"PowerRestored", {{ALARM_INPUT_BAD, 6, 5}, {0, 6, 3}}, "Power restored: AC power restored", false,
     "Output: Normal mode", false},
    {"OnBatteryOutput", {{0, 6, 5}}, "No event", false, "Output: On battery", true},
    {"TestPassedAfterProgress", {{0, 5, 3}, {0, 1, 3}}, "No event", false, "UPS self-test: Passed", false},
    {"TestFailedAfterProgress", {{0, 5, 3}, {0, 3, 3}}, "No event", false, "UPS self-test: Failed", true},
    {"OverloadThenNormal", {{ALARM_OUTPUT_OVERLOAD, 6, 3}, {0, 6, 3}}, "UPS load: Overload", true,
     "UPS load: Normal", false},
    {"BatteryBadAndLow", {{ALARM_BATTERY_BAD | ALARM_LOW_BATTERY, 6, 3}}, "Battery bad: Replace battery", true,
     "Battery low: UPS battery depleted", false},
    {"CommRestored", {{ALARM_COMM_LOST, 6, 3}, {0, 6, 3}}, "Communication with UPS lost", true,
     "Communication with UPS normal", false},
};

INSTANTIATE_TEST_SUITE_P(Table, MainWindowEvents, ::testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, NoEventWithoutAChangeThatCounts) {
    ui_.Tick();
    const std::string before = ManagerUi::Text(wlast_event2);
    // 6 straight to 1 is no completed test; 3 to 2 and back is no output event.
    record().upsTestResultsSummary = 1;
    // Each change gets its own Tick; changed back within one tick, a value would look as if it had
    // not moved.
    ui_.Tick();
    record().upsOutputSource = 2;
    ui_.Tick();
    record().upsOutputSource = 3;
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(wlast_event2), before);
}

// At level 0 a tick leaves the labels as they were but still compares alarms and logs events.
TEST_F(MainWindow, DialogLevelStopsTheWindowButNotTheEvents) {
    ui_.Tick();
    TimerCanRun = 0;
    record().upsInputVoltage[0] = 199;
    record().vekUpsAlarmDescr = ALARM_INPUT_BAD;
    ui_.Tick();
    // Still the values of the first Tick, although the record already holds 199 and the alarm.
    EXPECT_EQ(ManagerUi::Text(in_volt_v), "Volt: 230 V");
    EXPECT_EQ(ManagerUi::Text(in_msg), "Input is normal");
    EXPECT_EQ(ManagerUi::Text(wlast_event2), "Power failure: AC line failure");
    // The generic close returns to level 1: the next tick shows everything.
    Scope_create = 1;
    // With no widget given there is no dialog to hide, so just the level and Scope_create change.
    unmap_popup_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(TimerCanRun, 1);
    EXPECT_EQ(Scope_create, 0);
    // The record kept the new values in the meantime, so one Tick is enough to catch up.
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(in_volt_v), "Volt: 199 V");
    EXPECT_EQ(ManagerUi::Text(in_msg), "Input is bad");
}

TEST_F(MainWindow, GenericCloseLowersTheLevelOneStep) {
    // Read in pairs: 0 goes to 1, 1 stays at 1, 2 goes to 0 and 3 goes to 2.
    const int from[] = {0, 1, 2, 3};
    const int to[] = {1, 1, 0, 2};
    for (int i = 0; i < 4; ++i) {
        TimerCanRun = from[i];
        unmap_popup_shell_cb(nullptr, nullptr, nullptr);
        EXPECT_EQ(TimerCanRun, to[i]) << "from " << from[i];
    }
    // The opener shows the dialog it is given and leaves the level alone.
    TimerCanRun = 1;
    // The dialog is passed as client data, the second argument, as it would be for a callback
    // declared in the UIL.
    map_popup_shell_cb(nullptr, warn_shell, nullptr);
    ui_.Drain();
    EXPECT_TRUE(ManagerUi::Managed(warn_shell));
    EXPECT_EQ(TimerCanRun, 1);
    // The same close routine hides the dialog it is given.
    unmap_popup_shell_cb(nullptr, warn_shell, nullptr);
    EXPECT_FALSE(ManagerUi::Managed(warn_shell));
}

TEST_F(MainWindow, TemperatureUnitSwitchesLabelScaleAndRecord) {
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(batt_temp_v), "Temp: 25 C");
    // Called directly, as a click on the label would; the unit and the scale change at once, the
    // label text with the next Tick.
    batt_temp_v_cb(batt_temp_v, nullptr, nullptr);
    EXPECT_EQ(record().nTempCelsius, 0);
    // The Fahrenheit scale runs to 200 in steps of 50, the Celsius scale to 100. The range limits
    // are converted too: 158 F is 70 * 9 / 5 + 32.
    EXPECT_EQ(bt_t_ga.maximum, 200);
    EXPECT_EQ(bt_t_ga.majorStep, 50);
    EXPECT_FLOAT_EQ(bt_t_range[0], 158.0f);
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(batt_temp_v), "Temp: 77 F");
    // The gauge value must follow the unit as well, or the needle would point at 25 on a
    // Fahrenheit scale.
    EXPECT_FLOAT_EQ(batt_t, 77.0f);
    // A second call switches back, so label, scale and record must all return to Celsius.
    batt_temp_v_cb(batt_temp_v, nullptr, nullptr);
    ui_.Tick();
    EXPECT_EQ(record().nTempCelsius, 1);
    EXPECT_EQ(bt_t_ga.maximum, 100);
    EXPECT_EQ(ManagerUi::Text(batt_temp_v), "Temp: 25 C");
}

TEST_F(MainWindow, DateFormatsShowTheSameTestTime) {
    record().upsTestStartTime = 100;
    ui_.Tick();
    // A copy, so that the expected texts stay tied to this moment even if later ticks touch today.
    const std::tm shown = today;
    const std::string first = ManagerUi::Text(wtest_date);
    EXPECT_EQ(first, TestDateText(shown, 1));
    // Independent of TestDateText, which otherwise supplies both sides of the comparison and could
    // hide a shared mistake.
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"))) << first;
    struct {
        void (*choose)(Widget, XtPointer, XtPointer);
        int format;
    } choices[] = {{preferences_date_format_2_cb, 2}, {preferences_date_format_3_cb, 3},
                   {preferences_date_format_1_cb, 1}};
    // The window starts with format 1, so the order 2, 3, 1 makes every choice a real change.
    for (const auto& c : choices) {
        c.choose(nullptr, nullptr, nullptr);
        EXPECT_EQ(record().nDateFormat, c.format);
        // The test words change in the same tick: the time shown stays.
        record().upsTestElapsedTime += 5;
        // The elapsed time has just changed while the start time has not, so a date taken anew
        // from the clock would show up as a difference.
        ui_.Tick();
        EXPECT_EQ(ManagerUi::Text(wtest_date), TestDateText(shown, c.format));
    }
    // tm_year counts from 1900. Format 3 puts the year first, which is checked here without
    // TestDateText.
    const std::string year = std::to_string(shown.tm_year + 1900);
    preferences_date_format_3_cb(nullptr, nullptr, nullptr);
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(wtest_date).substr(0, 4), year);
}

// The first refresh shows what the record holds and writes nothing: neither
// the record nor ZOLTPRO.CFG; only the operator's own change saves.
TEST_F(MainWindow, PauseWordAtStartSetsTheToggleAndWritesNothing) {
    record().vekPauseCountdown = 1;
    record().nTempCelsius = 7;  // not 1: shown in Fahrenheit, kept as it is
    // Removed beforehand, so that the file's existence afterwards can only mean a save during this
    // test.
    unlink("/etc/zoltplus/ZOLTPRO.CFG");
    // A full copy taken before the first Tick; the memcmp below then notices a write to any field,
    // not just to the two set here.
    const UpsBuffer before = record();
    ui_.Tick();
    ui_.Tick();
    // Setting the toggle from the record must not count as an operator's change, or the refresh
    // would save the file.
    EXPECT_TRUE(XmToggleButtonGetState(switch_countdown));
    EXPECT_EQ(ManagerUi::Text(batt_temp_v), "Temp: 77 F");
    EXPECT_EQ(std::memcmp(&before, &record(), sizeof before), 0) << "the refresh wrote the record";
    struct stat st {};
    EXPECT_NE(stat("/etc/zoltplus/ZOLTPRO.CFG", &st), 0) << "the refresh saved ZOLTPRO.CFG";
    // The operator clears it: the record and the file follow.
    XmToggleButtonSetState(switch_countdown, False, True);
    // The final True in the call above asks for notification, so the toggle's callbacks run as for
    // a click.
    EXPECT_EQ(record().vekPauseCountdown, 0);
    EXPECT_EQ(stat("/etc/zoltplus/ZOLTPRO.CFG", &st), 0);
}

TEST_F(MainWindow, DigitGuardRefusesLettersAndCutsAboveTheMaximum) {
    // Static because the callbacks keep its address, and the field outlives this function: the
    // fixture is destroyed after the body returns.
    static int maximum = 300;
    Widget field = XtVaCreateManagedWidget("digits", xmTextFieldWidgetClass, app_main, nullptr);
    // Needed on both lists: modify-verify runs before a change and can refuse a letter,
    // value-changed runs afterwards and sees the whole number.
    XtAddCallback(field, XmNmodifyVerifyCallback, digit_input_cb, &maximum);
    XtAddCallback(field, XmNvalueChangedCallback, digit_input_cb, &maximum);
    ui_.Drain();
    struct {
        const char* typed;
        const char* kept;
        const char* warning;
    } cases[] = {
        {"3001", "300", "Can not accept input greater than 300"},
        {"12a", "12", "Only integer input acceptable"},
        {"299", "299", nullptr},
    };
    // Typing 3001 passes through 3, 30 and 300, and the last digit makes it exceed 300, so it is
    // cut back to 300. In 12a the letter is refused and 12 stays. 299 raises nothing.
    for (const auto& c : cases) {
        // Clearing the field also runs the callbacks, so the warning is taken down after it and
        // not before.
        XmTextFieldSetString(field, const_cast<char*>(""));
        XtUnmanageChild(warn_shell);
        // Inserted one character at a time, as typing would, so the guard judges each step and not
        // just the finished text.
        for (const char* p = c.typed; *p; ++p) {
            char one[2] = {*p, 0};
            XmTextFieldInsert(field, XmTextFieldGetLastPosition(field), one);
        }
        ui_.Drain();
        EXPECT_EQ(GetTextString(field), c.kept) << c.typed;
        // Checked both ways: a warning must appear when expected and must stay away when not.
        EXPECT_EQ(WarningShown(), c.warning != nullptr) << c.typed;
        if (c.warning) {
            EXPECT_EQ(WarningText(), c.warning) << c.typed;
        }
    }
}

// The helpers the settings dialogs build on, on real widgets.
Widget countdownEntry = nullptr, countdownStepper = nullptr;

TEST_F(MainWindow, NumberEntryClampsWithAWarningAndTheStepperWraps) {
    countdownEntry = XtVaCreateManagedWidget("countdown", xmTextFieldWidgetClass, app_main, nullptr);
    // With a slider of 1 the values run from -1 to 542, so the stepper can stand just outside 1 to
    // 540 on either side; that is how a step past the limit is recognised.
    countdownStepper = XtVaCreateManagedWidget("countdown_s", xmScrollBarWidgetClass, app_main, XmNminimum, -1,
                                               XmNmaximum, 543, XmNsliderSize, 1, XmNvalue, 5, nullptr);
    // Holds the addresses of the two handles, which therefore live at namespace scope, together
    // with the limits and a message format for each.
    const NumberEntry countdown{&countdownEntry, &countdownStepper, 1, 540, "Can not accept input small than %d",
                                "Can not accept input greater than %d"};
    ui_.Drain();
    XmTextFieldSetString(countdownEntry, const_cast<char*>("541"));
    // Typed numbers are clamped: 541 becomes 540 with a warning, and the stepper is moved along so
    // that the two agree.
    NumberEntryChecked(countdown);
    EXPECT_EQ(GetTextString(countdownEntry), "540");
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(WarningText(), "Can not accept input greater than 540");
    int value = 0;
    XtVaGetValues(countdownStepper, XmNvalue, &value, nullptr);
    EXPECT_EQ(value, 540);
    // Taken down so that the next warning is not mistaken for this one.
    XtUnmanageChild(warn_shell);

    XmTextFieldSetString(countdownEntry, const_cast<char*>("0"));
    NumberEntryChecked(countdown);
    EXPECT_EQ(GetTextString(countdownEntry), "1");
    EXPECT_EQ(WarningText(), "Can not accept input small than 1");
    XtUnmanageChild(warn_shell);

    // One arrow step below the minimum wraps to the maximum, without a warning.
    XtVaSetValues(countdownStepper, XmNvalue, 0, nullptr);
    // No callback is attached to this stepper, so the test calls the handler itself after moving
    // the value.
    NumberStepped(countdown);
    EXPECT_EQ(GetTextString(countdownEntry), "540");
    XtVaGetValues(countdownStepper, XmNvalue, &value, nullptr);
    // The wrapped value is written back to the stepper; left at 0, the next step would start
    // outside the range.
    EXPECT_EQ(value, 540);
    XtVaSetValues(countdownStepper, XmNvalue, 541, nullptr);
    NumberStepped(countdown);
    // The other end: 541 wraps to 1, and a value within the range, such as 17, is passed on
    // unchanged.
    EXPECT_EQ(GetTextString(countdownEntry), "1");
    XtVaSetValues(countdownStepper, XmNvalue, 17, nullptr);
    NumberStepped(countdown);
    EXPECT_EQ(GetTextString(countdownEntry), "17");
    // Stepping past a limit is normal use, so unlike typing it must raise no warning.
    EXPECT_FALSE(WarningShown());
}

TEST_F(MainWindow, ChoiceListOffersTheTableTexts) {
    static const Choice kPorts[] = {{1, "COM1"}, {2, "COM2"}, {3, "COM3"}, {4, "COM4"}};
    Widget box = XmCreateSelectionBox(app_main, const_cast<char*>("ports"), nullptr, 0);
    FillChoiceList(box, kPorts, 4);
    Widget list = XmSelectionBoxGetChild(box, XmDIALOG_LIST);
    int count = 0;
    XmStringTable items = nullptr;
    XtVaGetValues(list, XmNitemCount, &count, XmNitems, &items, nullptr);
    // Fatal, because the loop below reads as many items as this count says.
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; ++i) {
        // The text is a fresh allocation and is freed; the items array belongs to the list and is
        // not.
        char* text = static_cast<char*>(
            XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        EXPECT_STREQ(text, kPorts[i].text);
        // The way back from the chosen text to its code. -1 is no code in the table, so it cannot
        // pass for a match.
        EXPECT_EQ(ChoiceCode(kPorts, text, -1), kPorts[i].code);
        XtFree(text);
    }
    // Filled again, the list holds the table once.
    FillChoiceList(box, kPorts, 2);
    XtVaGetValues(list, XmNitemCount, &count, nullptr);
    // The old items must be gone: appending would give 6.
    EXPECT_EQ(count, 2);
}

struct BarCase {
    const char* name;
    int charge;
    int load;
    // Counted upwards because the bars fill upwards. On the 94-pixel face 22 means y = 94 - 1 - 22
    // = 71.
    int fromBottom;      // pixel row counted from the bottom (0 = last row)
    bool chargeBar;
    unsigned long rgb;
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

// The colour depends on how far up the row lies and on whether the value reaches it: with a load
// of 80 row 60 is green and row 68 dark grey, while loads of 100 and 120 show yellow and red near
// their tops.
class MainWindowBars : public MainWindow, public ::testing::WithParamInterface<BarCase> {};

TEST_P(MainWindowBars, FillFromTheBottom) {
    record().upsEstimatedChargeRemaining = GetParam().charge;
    record().upsOutputPercentLoad[0] = GetParam().load;
    ui_.Tick();
    Widget area = GetParam().chargeBar ? batt_cap_p : load_p;
    // Read from the widget, so the row is counted from the real bottom edge of the drawing area.
    Dimension h = 0;
    XtVaGetValues(area, XmNheight, &h, nullptr);
    // Column 30 is inside the frame, rows between the separators.
    EXPECT_EQ(ui_.WindowPixel(area, 30, h - 1 - GetParam().fromBottom), GetParam().rgb);
}

// Rows chosen between the scale's separators of the 94-pixel face.
const BarCase kBars[] = {
    {"Charge24TopIsYellow", 24, 0, 22, true, 0xFFFF00},
    {"Charge50UpperIsGreen", 50, 0, 40, true, 0x00FF00},
    {"Charge10AboveIsDarkGrey", 10, 0, 14, true, 0x404040},
    {"Load80IsGreen", 85, 80, 60, false, 0x00FF00},
    {"Load80AboveIsDarkGrey", 85, 80, 68, false, 0x404040},
    {"Load100TopIsYellow", 85, 100, 78, false, 0xFFFF00},
    {"Load120TopIsRed", 85, 120, 88, false, 0xFF0000},
};

INSTANTIATE_TEST_SUITE_P(Table, MainWindowBars, ::testing::ValuesIn(kBars),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, ScreenshotForTheRecord) {
    ui_.Tick();
    // Only the success of the capture is tested; the picture is kept as an artifact and not
    // compared with anything.
    EXPECT_EQ(ui_.Screenshot(mgrtest::ArtifactPath("driver_main_window.png")), 0);
}

}  // namespace
