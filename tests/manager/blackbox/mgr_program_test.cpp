// The graphical manager as the operator meets it: the installed program on a
// private Xvfb (start-up texts and exit codes, window title, icon name,
// iconic start, clicks), and the manager's units on the real segments of the
// real monitor polling the UPS simulator and of the real agentpoll watching
// the test agent. Screenshots are kept under test-artifacts/manager.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <Xm/Xm.h>

#include "../../blackbox/monitor_fixture.h"
#include "access.h"
#include "callback.h"
#include "create.h"
#include "harness.h"
#include "init.h"
#include "ipc.h"
#include "main_scr.h"
#include "mgrdriver.h"
#include "program.h"
#include "osdep.h"
#include "outsider.h"
#include "sharemem.h"
#include "snmpagent.h"

using namespace zlh;
using mgrtest::ManagerUi;

namespace {

constexpr const char* kManager = "/etc/zoltplus/zlmgrpro";
constexpr const char* kOut = "/tmp/manager.out";
constexpr const char* kErr = "/tmp/manager.err";
constexpr const char* kConfig = "/etc/zoltplus/ZOLTPRO.CFG";
constexpr const char* kTitle = "KWEN-ZOLT+ v4.0 Manager - Local";
// The title while segment "1" is not there.
constexpr const char* kTitleNoMonitor = "KWEN-ZOLT+ v4.0 Manager - Local (monitor not running)";
constexpr int kDisplay = 6;

// The program's runs, with its own Xvfb and (unless a test brings the real
// monitor) a segment "1" made by the test.
class ManagerProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mgrtest::InstallManager(), 0); }
    void TearDown() override {
        manager_.Signal(SIGKILL);
        if (local_) FreeShareMem(local_, "1", UPS_BUFFER_SIZE);
        if (remote_) FreeShareMem(remote_, "3", UPS_BUFFER_SIZE);
    }
    void MakeLocal() {
        local_ = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
        ASSERT_NE(local_, nullptr);
        InitialUpsInfo(local_);
        local_->upsInputVoltage[0] = 230;
        local_->nTempCelsius = 1;
    }
    int Start(bool withDisplay = true) {
        StartOptions o;
        o.stdoutPath = kOut;
        o.stderrPath = kErr;
        o.workDir = "/tmp";
        if (withDisplay) o.env.push_back(x_.Env());
        else o.env.push_back("DISPLAY=");
        return manager_.Start({kManager}, o);
    }
    // The id of the window with the manager's title, "" when none comes.
    std::string WaitWindow(const char* title = kTitle) {
        std::string id;
        WaitUntil(
            [&] {
                id = mgrtest::Shell("DISPLAY=:" + std::to_string(kDisplay) + " xdotool search --name '^" +
                           std::regex_replace(std::string(title), std::regex(R"([.+*?()\[\]^$])"), R"(\$&)") + "$'");
                return !id.empty() && id.find_first_not_of("0123456789\n") == std::string::npos;
            },
            15000, 200);
        const std::size_t end = id.find('\n');
        return id.substr(0, end);
    }
    std::string Xprop(const std::string& window, const std::string& property) {
        return mgrtest::Shell("DISPLAY=:" + std::to_string(kDisplay) + " xprop -id " + window + " " + property);
    }
    void KeepScreenshot(const std::string& name) { x_.KeepScreenshot(name); }
    // A local record and a remote target in segment "3" (as a choice of a
    // remote UPS leaves it), the manager started; *window is its window.
    void StartWithARemoteTarget(std::string* window) {
        MakeLocal();
        remote_ = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
        ASSERT_NE(remote_, nullptr);
        CopyField(remote_->szRemoteHost, "10.1.2.3");
        CopyField(remote_->szReadCommunity, "public");
        CopyField(remote_->szWriteCommunity, "private");
        ASSERT_EQ(Start(), 0);
        *window = WaitWindow();
        ASSERT_FALSE(window->empty());
        MyDelay(1000);
    }

    mgrtest::Xvfb xvfb_{kDisplay};
    mgrtest::XDisplay x_{kDisplay};
    Process manager_;
    UpsBuffer* local_ = nullptr;
    UpsBuffer* remote_ = nullptr;
};

TEST_F(ManagerProgram, WithoutAnySegmentSaysSoAndExitsZeroBeforeTheDisplay) {
    ASSERT_EQ(Start(false), 0);
    EXPECT_EQ(manager_.Wait(10000), 0);
    EXPECT_EQ(ReadFile(kOut),
              "KWEN-ZOLT+ monitor program is not running!\n"
              "KWEN-ZOLT+ SNMP monitor program is not running\n"
              "KWEN-ZOLT+ SNMP manager program is not running\n");
    EXPECT_EQ(ReadFile(kErr), "");
}

TEST_F(ManagerProgram, SegmentsItMayNotAttachAreReportedAsSuch) {
    MakeLocal();
    remote_ = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
    ASSERT_NE(remote_, nullptr);
    // Not a member of the key file's group: the segments refuse it.
    ASSERT_EQ(chmod("/etc/zoltplus", 0755), 0);
    StartOptions o;
    o.stdoutPath = kOut;
    o.stderrPath = kErr;
    o.workDir = "/tmp";
    o.env.push_back("DISPLAY=");
    ASSERT_EQ(manager_.Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kManager}, o),
              0);
    EXPECT_EQ(manager_.Wait(10000), 0);
    EXPECT_EQ(ReadFile(kOut),
              "KWEN-ZOLT+ monitor segment: permission denied\n"
              "KWEN-ZOLT+ SNMP monitor segment: permission denied\n"
              "KWEN-ZOLT+ SNMP manager program is not running\n");
}

TEST_F(ManagerProgram, WithoutDisplayExitsOne) {
    MakeLocal();
    ASSERT_EQ(Start(false), 0);
    EXPECT_EQ(manager_.Wait(10000), 1);
    EXPECT_EQ(ReadFile(kErr), std::string(kManager) + ":  Can't open display\n");
    EXPECT_EQ(ReadFile(kOut),
              "KWEN-ZOLT+ SNMP monitor program is not running\n"
              "KWEN-ZOLT+ SNMP manager program is not running\n");
}

TEST_F(ManagerProgram, SecondManagerExitsOne) {
    MakeLocal();
    ASSERT_EQ(Start(), 0);
    ASSERT_FALSE(WaitWindow().empty());
    Process second;
    StartOptions o;
    o.env.push_back(x_.Env());
    o.stdoutPath = "/tmp/second.out";
    ASSERT_EQ(second.Start({kManager}, o), 0);
    EXPECT_EQ(second.Wait(10000), 1);
    EXPECT_GT(CountLines(kErrorLog, "Unable to bind socket address"), 0);
    EXPECT_TRUE(manager_.Running());
}

TEST_F(ManagerProgram, MissingWidgetTreeLogsAndExitsOne) {
    MakeLocal();
    ASSERT_EQ(unlink("/etc/zoltplus/zlmgrpro.uid"), 0);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(manager_.Wait(10000), 1);
    EXPECT_GT(CountLines(kErrorLog, "manager     can't open hierarchy"), 0);
}

TEST_F(ManagerProgram, OnlyRemoteSegmentStillStarts) {
    remote_ = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
    ASSERT_NE(remote_, nullptr);
    ASSERT_EQ(Start(), 0);
    EXPECT_FALSE(WaitWindow(kTitleNoMonitor).empty());
    EXPECT_TRUE(manager_.Running());
    EXPECT_EQ(ReadFile(kOut),
              "KWEN-ZOLT+ monitor program is not running!\n"
              "KWEN-ZOLT+ SNMP manager program is not running\n");
}

TEST_F(ManagerProgram, TitleIconNameAndIconicStart) {
    MakeLocal();
    ASSERT_EQ(Start(), 0);
    const std::string window = WaitWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_NE(Xprop(window, "WM_NAME").find("\"KWEN-ZOLT+ v4.0 Manager - Local\""), std::string::npos);
    EXPECT_NE(Xprop(window, "WM_ICON_NAME").find("\"KWENZOLT+\""), std::string::npos);
    const std::string hints = Xprop(window, "WM_HINTS");
    EXPECT_NE(hints.find("Initial state is Iconic State"), std::string::npos) << hints;
    EXPECT_NE(hints.find("bitmap id # to use for icon"), std::string::npos) << hints;
    EXPECT_NE(hints.find("window id # to use for icon"), std::string::npos) << hints;
    // The colour-map choice is logged (Xvfb has no standard colour map).
    EXPECT_GT(CountLines(kErrorLog, "RGB_BEST_MAP colormap property not set. Use default colormap"), 0);
    KeepScreenshot("program_start.png");
}

TEST_F(ManagerProgram, ClickOnTheTemperatureSwitchesTheUnit) {
    MakeLocal();
    ASSERT_EQ(Start(), 0);
    const std::string window = WaitWindow();
    ASSERT_FALSE(window.empty());
    // The first tick shows the record's unit.
    ASSERT_TRUE(WaitUntil([&] { return local_->nTempCelsius == 1; }, 3000));
    MyDelay(1500);
    // The temperature label sits under the battery column's second gauge.
    mgrtest::Shell("DISPLAY=:" + std::to_string(kDisplay) + " xdotool mousemove --window " + window +
          " 417 262 click 1");
    EXPECT_TRUE(WaitUntil([&] { return local_->nTempCelsius == 0; }, 5000));
    KeepScreenshot("program_fahrenheit.png");
}

TEST_F(ManagerProgram, MenuChoicesByClickAndKeys) {
    MakeLocal();
    local_->nDateFormat = 1;
    ASSERT_EQ(Start(), 0);
    const std::string window = WaitWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitUntil([&] { return local_->nTempCelsius == 1; }, 3000));
    MyDelay(1500);
    const std::string x = "DISPLAY=:" + std::to_string(kDisplay) + " xdotool ";
    // Preferences is the eighth cascade of the menu bar, the last before Help.
    const std::string toPreferences = x + "mousemove --window " + window + " 430 15 click 1";
    // Preferences, then the mnemonic of the unit switch.
    mgrtest::Shell(toPreferences);
    MyDelay(500);
    mgrtest::Shell(x + "key c");
    EXPECT_TRUE(WaitUntil([&] { return local_->nTempCelsius == 0; }, 5000));
    // Preferences, Date Format by its mnemonic, then the third format by keys.
    mgrtest::Shell(toPreferences);
    MyDelay(500);
    mgrtest::Shell(x + "key d");
    MyDelay(300);
    mgrtest::Shell(x + "key Down Down Return");
    EXPECT_TRUE(WaitUntil([&] { return local_->nDateFormat == 3; }, 5000)) << local_->nDateFormat;
    KeepScreenshot("program_keys.png");
}

TEST_F(ManagerProgram, ExitBlanksTheRemoteTargetAndEndsWithZero) {
    std::string window;
    ASSERT_NO_FATAL_FAILURE(StartWithARemoteTarget(&window));
    const std::string x = "DISPLAY=:" + std::to_string(kDisplay) + " xdotool ";
    mgrtest::Shell(x + "mousemove --window " + window + " 25 15 click 1");
    MyDelay(500);
    mgrtest::Shell(x + "key x");
    EXPECT_EQ(manager_.Wait(5000), 0);
    EXPECT_STREQ(remote_->szRemoteHost, "");
    EXPECT_STREQ(remote_->szReadCommunity, "");
    EXPECT_STREQ(remote_->szWriteCommunity, "");
}

// The window manager's close is the operator's exit: the remote target is
// blanked (agentpoll stops polling) and the program ends with 0.
TEST_F(ManagerProgram, WindowManagerCloseRunsTheOperatorsExit) {
    std::string window;
    ASSERT_NO_FATAL_FAILURE(StartWithARemoteTarget(&window));
    // What a window manager sends: WM_PROTOCOLS carrying WM_DELETE_WINDOW.
    Display* d = XOpenDisplay((":" + std::to_string(kDisplay)).c_str());
    ASSERT_NE(d, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(std::stoul(window));
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    ASSERT_NE(XSendEvent(d, e.xclient.window, False, NoEventMask, &e), 0);
    XSync(d, False);
    XCloseDisplay(d);
    EXPECT_EQ(manager_.Wait(5000), 0);
    EXPECT_STREQ(remote_->szRemoteHost, "");
    EXPECT_STREQ(remote_->szReadCommunity, "");
    EXPECT_STREQ(remote_->szWriteCommunity, "");
}

// An ordinary user's segment "1", made while the monitor is down, holding the
// countdown pause and a shutdown command of its own: the manager neither shows
// nor saves it (the monitor started next would load ZOLTPRO.CFG as root).
TEST_F(ManagerProgram, OutsidersMonitorSegmentIsIgnoredAndNothingIsSaved) {
    unlink(kConfig);
    ASSERT_GE(mgrtest::MakeOutsiderSegment(1, UPS_BUFFER_SIZE,
                                           [](void* p) {
                                               auto* r = static_cast<UpsBuffer*>(p);
                                               InitialUpsInfo(r);
                                               r->vekPauseCountdown = 1;
                                               CopyField(r->vekShutdownFile, "/tmp/outsider.sh");
                                               r->upsInputVoltage[0] = 230;
                                           }),
              0);
    // Root's segment "3" keeps the manager running.
    remote_ = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
    ASSERT_NE(remote_, nullptr);
    ASSERT_EQ(Start(), 0);
    ASSERT_FALSE(WaitWindow(kTitleNoMonitor).empty());
    MyDelay(3000);  // three ticks
    EXPECT_TRUE(manager_.Running());
    struct stat st {};
    EXPECT_NE(stat(kConfig, &st), 0) << "ZOLTPRO.CFG was written";
    EXPECT_EQ(ReadFile(kOut),
              "KWEN-ZOLT+ segment 1 was not created by root: ignored\n"
              "KWEN-ZOLT+ SNMP manager program is not running\n");
    EXPECT_EQ(CountLines(kErrorLog, "segment 1 was not created by root: ignored"), 1);
    KeepScreenshot("outsider_segment.png");
}

TEST_F(ManagerProgram, OutsidersSegmentAloneIsNothingToShow) {
    unlink(kConfig);
    ASSERT_GE(mgrtest::MakeOutsiderSegment(1, UPS_BUFFER_SIZE,
                                           [](void* p) { static_cast<UpsBuffer*>(p)->vekPauseCountdown = 1; }),
              0);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(manager_.Wait(10000), 0);
    EXPECT_EQ(ReadFile(kOut),
              "KWEN-ZOLT+ segment 1 was not created by root: ignored\n"
              "KWEN-ZOLT+ SNMP monitor program is not running\n"
              "KWEN-ZOLT+ SNMP manager program is not running\n");
    struct stat st {};
    EXPECT_NE(stat(kConfig, &st), 0);
}

// Outsiders' segments "3" and "4" are neither attached nor written: the exit
// leaves the outsider's texts alone.
TEST_F(ManagerProgram, OutsidersAgentpollSegmentsAreIgnored) {
    MakeLocal();
    const int remote = mgrtest::MakeOutsiderSegment(3, UPS_BUFFER_SIZE, [](void* p) {
        CopyField(static_cast<UpsBuffer*>(p)->szRemoteHost, "10.6.6.6");
    });
    ASSERT_GE(remote, 0);
    ASSERT_GE(mgrtest::MakeOutsiderSegment(4, SHARE_HISTORY_SIZE), 0);
    ASSERT_EQ(Start(), 0);
    const std::string window = WaitWindow();
    ASSERT_FALSE(window.empty());
    MyDelay(1500);
    const std::string x = "DISPLAY=:" + std::to_string(kDisplay) + " xdotool ";
    mgrtest::Shell(x + "mousemove --window " + window + " 25 15 click 1");
    MyDelay(500);
    mgrtest::Shell(x + "key x");
    EXPECT_EQ(manager_.Wait(5000), 0);
    EXPECT_EQ(ReadFile(kOut),
              "KWEN-ZOLT+ segment 3 was not created by root: ignored\n"
              "KWEN-ZOLT+ segment 4 was not created by root: ignored\n");
    auto* seen = static_cast<const UpsBuffer*>(shmat(remote, nullptr, SHM_RDONLY));
    ASSERT_NE(seen, reinterpret_cast<const UpsBuffer*>(-1));
    EXPECT_STREQ(seen->szRemoteHost, "10.6.6.6");
    shmdt(seen);
    EXPECT_EQ(CountLines(kErrorLog, "segment 3 was not created by root: ignored"), 1);
    EXPECT_EQ(CountLines(kErrorLog, "segment 4 was not created by root: ignored"), 1);
}

// ---- The manager's units on the real monitor's segment "1" -------------------

class ManagerOnMonitor : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        UseSimulator("trv-b");
        StartMonitor();
        ASSERT_TRUE(Registered());
        // The monitor has read the UPS once its identity is in the record.
        ASSERT_TRUE(WaitUntil([&] { return record()->upsInputVoltage[0] > 0 && record()->upsOutputVoltage[0] > 0; },
                              60000, 100));
        ui_ = std::make_unique<ManagerUi>(true);
        ASSERT_TRUE(ui_->Start());
        ASSERT_EQ(lpUpsBuffer, lpLocalUpsBuffer);
    }
    void TearDown() override {
        ui_.reset();
        CloseConnect();
        MonitorFixture::TearDown();
    }
    // Sets a simulator value and waits until the monitor has it in "1".
    void Sim(const std::string& command, const std::function<bool(const UpsBuffer&)>& arrived) {
        // A busy machine may hold the simulator's answer a while.
        ASSERT_EQ(sim_.Command(command, 10000).substr(0, 2), "ok") << command;
        // Ratings are read again about once a minute.
        ASSERT_TRUE(WaitUntil([&] { return arrived(*record()); }, 120000, 100)) << command;
    }
    std::unique_ptr<ManagerUi> ui_;
};

struct ReadingCase {
    const char* name;
    const char* command;
    std::function<bool(const UpsBuffer&)> arrived;
    Widget* label;
    const char* text;
    bool fahrenheit = false;  // shown after the operator's unit switch
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

class ManagerReadings : public ManagerOnMonitor, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ManagerReadings, ShowTheSimulatorsValue) {
    Sim(GetParam().command, GetParam().arrived);
    ui_->Tick();
    if (GetParam().fahrenheit) {
        batt_temp_v_cb(batt_temp_v, nullptr, nullptr);
        ui_->Tick();
    }
    EXPECT_EQ(ManagerUi::Text(*GetParam().label), GetParam().text);
}

const ReadingCase kReadings[] = {
    // A 230 V unit reports its voltages in steps of 2 V.
    {"InputVoltage", "set in_volt 2240", [](const UpsBuffer& r) { return r.upsInputVoltage[0] == 224; }, &in_volt_v,
     "Volt: 224 V"},
    {"InputFrequency", "set in_freq 598", [](const UpsBuffer& r) { return r.upsInputFrequency[0] == 598; },
     &in_freq_v, "Freq: 59.8 Hz"},
    {"OutputVoltage", "set out_volt 2200", [](const UpsBuffer& r) { return r.upsOutputVoltage[0] == 220; },
     &out_volt_v, "Volt: 220 V"},
    {"BatteryVoltage", "set batt_volt 261", [](const UpsBuffer& r) { return r.upsBatteryVoltage == 261; },
     &batt_volt_v, "Volt: 26.1 V"},
    {"TemperatureCelsius", "set temp 41", [](const UpsBuffer& r) { return r.upsBatteryTemperature == 41; },
     &batt_temp_v, "Temp: 41 C"},
    {"TemperatureFahrenheit", "set temp 41", [](const UpsBuffer& r) { return r.upsBatteryTemperature == 41; },
     &batt_temp_v, "Temp: 105 F", true},
    {"Load", "set load 64", [](const UpsBuffer& r) { return r.upsOutputPercentLoad[0] == 64; }, &load_l,
     "64%\nLoad"},
    {"RatedVA", "set va 2000", [](const UpsBuffer& r) { return r.upsConfigOutputVA == 2000; }, &cg_out_a,
     "2000  VA"},
    {"RatedPower", "set power 1400", [](const UpsBuffer& r) { return r.upsConfigOutputPower == 1400; }, &cg_out_p,
     "1400  Watts"},
    // Identity texts are read once, at detection.
    {"Manufacturer", "get load", [](const UpsBuffer& r) { return r.upsIdentManufacturer[0] != 0; }, &id_manu,
     "TERVAIN"},
};

INSTANTIATE_TEST_SUITE_P(Table, ManagerReadings, ::testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerOnMonitor, TemperatureInBothUnitsAndTheDateInEveryFormat) {
    Sim("set temp 30", [](const UpsBuffer& r) { return r.upsBatteryTemperature == 30; });
    ui_->Tick();
    EXPECT_EQ(ManagerUi::Text(batt_temp_v), "Temp: 30 C");
    batt_temp_v_cb(batt_temp_v, nullptr, nullptr);
    EXPECT_EQ(record()->nTempCelsius, 0);  // the monitor's record holds the choice
    ui_->Tick();
    EXPECT_EQ(ManagerUi::Text(batt_temp_v), "Temp: 86 F");

    const std::tm shown = today;
    const std::string year = std::to_string(shown.tm_year + 1900);
    preferences_date_format_2_cb(nullptr, nullptr, nullptr);
    ui_->Tick();
    const std::string dmy = ManagerUi::Text(wtest_date);
    EXPECT_EQ(dmy, TestDateText(shown, 2));
    EXPECT_EQ(dmy.substr(6, 4), year);
    char day[4];
    std::snprintf(day, sizeof day, "%02d", shown.tm_mday);
    EXPECT_EQ(dmy.substr(0, 2), day);
    preferences_date_format_3_cb(nullptr, nullptr, nullptr);
    ui_->Tick();
    EXPECT_EQ(ManagerUi::Text(wtest_date).substr(0, 4), year);
    preferences_date_format_1_cb(nullptr, nullptr, nullptr);
    ui_->Tick();
    EXPECT_EQ(ManagerUi::Text(wtest_date), TestDateText(shown, 1));
}

TEST_F(ManagerOnMonitor, MainsFailureShowsWithinTwoRefreshes) {
    ui_->Tick();
    ASSERT_EQ(ManagerUi::Text(in_msg), "Input is normal");
    ASSERT_EQ(sim_.Command("mains fail", 10000).substr(0, 2), "ok");
    ASSERT_TRUE(WaitUntil([&] { return (record()->vekUpsAlarmDescr & ALARM_INPUT_BAD) != 0; }, 60000, 50));
    // Ticks one second apart, as the program runs them.
    ui_->Tick();
    if (ManagerUi::Text(in_msg) != "Input is bad") {
        MyDelay(1000);
        ui_->Tick();
    }
    EXPECT_EQ(ManagerUi::Text(in_msg), "Input is bad");
    EXPECT_TRUE(ManagerUi::IsRed(in_msg));
    const std::string events = ManagerUi::Text(wlast_event1) + "|" + ManagerUi::Text(wlast_event2);
    EXPECT_NE(events.find("Power failure: AC line failure"), std::string::npos) << events;
    EXPECT_EQ(ui_->Screenshot(mgrtest::ArtifactPath("mains_failure.png")), 0);
}

// The monitor stops during a mains failure and starts again under the running
// manager: the last values stay, "Power restored" is not made up, the window
// says the monitor is not running, and the new monitor's record is taken up.
TEST_F(ManagerOnMonitor, MonitorStoppedAndStartedAgainUnderTheWindow) {
    ASSERT_EQ(sim_.Command("mains fail", 10000).substr(0, 2), "ok");
    ASSERT_TRUE(WaitUntil([&] { return (record()->vekUpsAlarmDescr & ALARM_INPUT_BAD) != 0; }, 60000, 50));
    ui_->Tick();
    ASSERT_EQ(ManagerUi::Text(in_msg), "Input is bad");
    const std::string manufacturer = ManagerUi::Text(id_manu);
    const std::string outVolt = ManagerUi::Text(out_volt_v);
    const std::string events = ManagerUi::Text(wlast_event1) + "|" + ManagerUi::Text(wlast_event2);
    ASSERT_NE(events.find("Power failure: AC line failure"), std::string::npos) << events;

    const pid_t monitor = record()->nMonitorPid;
    ASSERT_GT(monitor, 0);
    ASSERT_EQ(kill(monitor, SIGTERM), 0);
    ASSERT_NE(DaemonExit(15000), -1);
    ASSERT_TRUE(WaitUntil([] { return SegmentId('1') < 0; }, 5000));
    for (int i = 0; i < 3; ++i) {
        MyDelay(300);
        ui_->Tick();
    }
    for (Widget line : {in_msg, out_msg, batt_msg}) {
        EXPECT_EQ(ManagerUi::Text(line), "Monitor not running");
        EXPECT_TRUE(ManagerUi::IsRed(line));
    }
    EXPECT_EQ(ManagerUi::Text(id_manu), manufacturer);
    EXPECT_EQ(ManagerUi::Text(out_volt_v), outVolt);
    EXPECT_EQ(ManagerUi::Text(wlast_event1) + "|" + ManagerUi::Text(wlast_event2), events);
    String title = nullptr;
    XtVaGetValues(ui_->shell(), XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "KWEN-ZOLT+ v4.0 Manager - Local (monitor not running)");
    EXPECT_EQ(ui_->Screenshot(mgrtest::ArtifactPath("monitor_stopped.png")), 0);

    // The monitor again: the window goes on from its record.
    StartMonitor();
    ASSERT_TRUE(Registered());
    // Until then the window says only that the monitor is not running, then
    // that it starts: the new record's start (zeros, "Input is normal" before
    // the alarm word is read) is never shown.
    std::set<std::string> seen;
    EXPECT_TRUE(WaitUntil(
        [&] {
            ui_->Tick();
            seen.insert(ManagerUi::Text(in_msg));
            return ManagerUi::Text(in_msg) == "Input is bad";
        },
        120000, 500))
        << ManagerUi::Text(in_msg);
    const std::set<std::string> allowed = {"Monitor not running", "Monitor starting", "Input is bad"};
    for (const std::string& text : seen) EXPECT_TRUE(allowed.count(text)) << "shown: " << text;
    EXPECT_TRUE(seen.count("Monitor starting"));
    XtVaGetValues(ui_->shell(), XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, kTitle);
    const std::string after = ManagerUi::Text(wlast_event1) + "|" + ManagerUi::Text(wlast_event2);
    EXPECT_EQ(after.find("Power restored"), std::string::npos) << after;
    EXPECT_EQ(ui_->Screenshot(mgrtest::ArtifactPath("monitor_started_again.png")), 0);
}

// ---- Remote mode through the real agentpoll and the test agent -------------------

class ManagerRemote : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::string(ProgramPath("agentpoll")), "");
        ASSERT_EQ(mgrtest::StartAgentAndAgentpoll(agent_), 0);
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        ui_ = std::make_unique<ManagerUi>(true);
        ASSERT_NE(lpRemoteUpsBuffer, nullptr);
        ASSERT_NE(shareHistory, nullptr);
        ASSERT_TRUE(ui_->Start());
        agentpoll_ = lpRemoteUpsBuffer->nAgentpollPid;
        ASSERT_GT(agentpoll_, 0);
    }
    void TearDown() override {
        if (agentpoll_ > 0) {
            kill(agentpoll_, SIGCONT);
            kill(agentpoll_, SIGTERM);
        }
        ui_.reset();
        CloseConnect();
        agent_.Stop();
    }
    SnmpdAgent agent_;
    std::unique_ptr<ManagerUi> ui_;
    pid_t agentpoll_ = -1;
};

TEST_F(ManagerRemote, ReadsTheAgentThroughAgentpoll) {
    SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
    EXPECT_EQ(lpUpsBuffer, lpRemoteUpsBuffer);
    EXPECT_STREQ(lpRemoteUpsBuffer->szRemoteHost, "127.0.0.1");
    ASSERT_TRUE(WaitUntil([] { return std::strcmp(lpRemoteUpsBuffer->upsIdentManufacturer, "REMOTE MAKER") == 0; },
                          30000, 100));
    ASSERT_TRUE(WaitUntil([] { return lpRemoteUpsBuffer->upsInputVoltage[0] == 219; }, 30000, 100));
    ui_->Tick();
    EXPECT_EQ(ManagerUi::Text(id_manu), "REMOTE MAKER");
    EXPECT_EQ(ManagerUi::Text(in_volt_v), "Volt: 219 V");
    EXPECT_EQ(GetCommunicationStatus(), COMM_OK);
    // A request is answered well within the wait.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SendAccessMessage(MSG_GET_CONFIG_DATA, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(ui_->Screenshot(mgrtest::ArtifactPath("remote.png")), 0);
}

TEST_F(ManagerRemote, SilentAgentpollFailsAfterFiveSecondsWithoutAStaleResult) {
    SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
    agent_.SetRows(AgentTable::EventLog, {"first record", "second record"});
    // agentpoll has taken up the new target once the agent's values arrive.
    ASSERT_TRUE(WaitUntil([] { return std::strcmp(lpRemoteUpsBuffer->upsIdentManufacturer, "REMOTE MAKER") == 0; },
                          30000, 100));
    const int counted = GetEventLogRecords();
    EXPECT_EQ(counted, 2);
    // agentpoll stops answering; segment "4" still holds the last result.
    ASSERT_EQ(kill(agentpoll_, SIGSTOP), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetEventLogRecords(), -1);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(5000));
    EXPECT_LT(waited, std::chrono::milliseconds(8000));
    ASSERT_EQ(kill(agentpoll_, SIGCONT), 0);
}

}  // namespace
