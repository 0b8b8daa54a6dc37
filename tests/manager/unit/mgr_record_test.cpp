// The record shown while its owner comes and goes: an outsider's segment is
// never shown, a record that goes away keeps its last values on display with
// the monitor plainly not running, and its successor is taken up without
// events made from the gap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "create.h"
#include "errorlog.h"
#include "init.h"
#include "main_scr.h"
#include "mgrdriver.h"
#include "outsider.h"
#include "segments.h"
#include "sharemem.h"

using mgrtest::ManagerUi;

namespace {

constexpr const char* kConfig = "/etc/zoltplus/ZOLTPRO.CFG";
constexpr const char* kErrorLog = "/etc/zoltplus/ZOLTPRO.ERR";
constexpr const char* kGone = "Monitor not running";

std::string ReadText(const char* path) {
    std::string text;
    if (FILE* f = std::fopen(path, "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string Title(Widget shell) {
    String title = nullptr;
    XtVaGetValues(shell, XmNtitle, &title, nullptr);
    return title ? title : "";
}

// A monitor's record as the monitor leaves it once it runs.
void Running(UpsBuffer* r, int volts, uint32_t alarms) {
    InitialUpsInfo(r);
    r->nMonitorPid = getpid();
    r->nTempCelsius = 1;
    r->upsInputVoltage[0] = volts;
    r->upsOutputVoltage[0] = 229;
    r->upsEstimatedChargeRemaining = 85;
    r->upsEstimatedMinutesRemaining = 20;
    r->upsOutputPercentLoad[0] = 40;
    r->upsTestResultsSummary = 6;
    r->upsOutputSource = alarms & ALARM_ON_BATTERY ? 5 : 3;
    r->vekUpsAlarmDescr = alarms;
    CopyField(r->upsIdentManufacturer, "TERVAIN");
}

TEST(ManagerRecord, OutsidersSegmentMadeAnewIsNeverShownNorSaved) {
    unlink(kConfig);
    auto* first = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(first, nullptr);
    Running(first, 230, 0);
    ManagerUi ui(true);
    ASSERT_TRUE(ui.Start());
    ui.Tick();
    EXPECT_EQ(ManagerUi::Text(in_volt_v), "Volt: 230 V");
    // The monitor stops; an ordinary user makes "1" with a pause and a command.
    FreeShareMem(first, "1", UPS_BUFFER_SIZE);
    ASSERT_GE(mgrtest::MakeOutsiderSegment(1, UPS_BUFFER_SIZE,
                                           [](void* p) {
                                               auto* r = static_cast<UpsBuffer*>(p);
                                               Running(r, 99, ALARM_INPUT_BAD);
                                               r->vekPauseCountdown = 1;
                                               CopyField(r->vekShutdownFile, "/tmp/outsider.sh");
                                           }),
              0);
    for (int i = 0; i < 3; ++i) ui.Tick();
    EXPECT_EQ(lpLocalUpsBuffer, nullptr);
    EXPECT_EQ(ManagerUi::Text(in_volt_v), "Volt: 230 V");
    EXPECT_FALSE(XmToggleButtonGetState(switch_countdown));
    EXPECT_EQ(ManagerUi::Text(in_msg), kGone);
    // The operator's own actions have no local record to act on either.
    XmToggleButtonSetState(switch_countdown, True, True);
    struct stat st {};
    EXPECT_NE(stat(kConfig, &st), 0) << "ZOLTPRO.CFG was written";
    EXPECT_EQ(Count(ReadText(kErrorLog), "segment 1 was not created by root: ignored"), 1);
}

TEST(ManagerRecord, AttachingRefusesForeignSegmentsOfEachKind) {
    ASSERT_GE(mgrtest::MakeOutsiderSegment(1, UPS_BUFFER_SIZE), 0);
    ASSERT_GE(mgrtest::MakeOutsiderSegment(3, UPS_BUFFER_SIZE), 0);
    ASSERT_GE(mgrtest::MakeOutsiderSegment(4, SHARE_HISTORY_SIZE), 0);
    const AttachResults r = AttachSegments();
    EXPECT_EQ(r.local, Attach::Foreign);
    EXPECT_EQ(r.remote, Attach::Foreign);
    EXPECT_EQ(r.history, Attach::Foreign);
    EXPECT_EQ(lpLocalUpsBuffer, nullptr);
    EXPECT_EQ(lpRemoteUpsBuffer, nullptr);
    EXPECT_EQ(shareHistory, nullptr);
    EXPECT_EQ(lpUpsBuffer, BlankLocalRecord());
    // Switching to the remote UPS writes nothing into the outsider's "3".
    SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
    EXPECT_EQ(lpUpsBuffer, BlankLocalRecord());
    CheckSegments();
    CheckSegments();
    const std::string log = ReadText(kErrorLog);
    for (const char* id : {"1", "3", "4"})
        EXPECT_EQ(Count(log, std::string("segment ") + id + " was not created by root: ignored"), 1) << log;
    // Root's monitor makes "1" anew: it is taken up.
    shmctl(shmget(ftok(KEY_FILE, 1), 0, 0), IPC_RMID, nullptr);
    auto* mine = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(mine, nullptr);
    Running(mine, 231, 0);
    SetSettleTimes(0, 60);
    CheckSegments();
    SetSettleTimes(30, 60);
    ASSERT_NE(lpLocalUpsBuffer, nullptr);
    EXPECT_EQ(lpLocalUpsBuffer->upsInputVoltage[0], 231);
    DetachSegments();
    ResetAccessLayer();
    FreeShareMem(mine, "1", UPS_BUFFER_SIZE);
}

// The monitor stops during a power failure (or ends its shutdown): the last
// values stay, no "Power restored" is made up, the window says the monitor is
// not running; its successor is taken up once it has read the UPS.
TEST(ManagerRecord, RecordThatGoesAwayKeepsItsLastValues) {
    auto* first = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(first, nullptr);
    Running(first, 0, ALARM_INPUT_BAD | ALARM_ON_BATTERY);
    ManagerUi ui(true);
    ASSERT_TRUE(ui.Start());
    ui.Tick();
    ui.Tick();
    ASSERT_EQ(ManagerUi::Text(in_msg), "Input is bad");
    ASSERT_EQ(ManagerUi::Text(wlast_event2), "Output: On battery");
    ASSERT_EQ(ManagerUi::Text(wlast_event1), "Power failure: AC line failure");
    const std::string title = Title(ui.shell());

    FreeShareMem(first, "1", UPS_BUFFER_SIZE);
    ui.Tick();
    ui.Tick();
    EXPECT_EQ(ManagerUi::Text(in_volt_v), "Volt: 0 V");
    EXPECT_EQ(ManagerUi::Text(out_volt_v), "Volt: 229 V");
    EXPECT_EQ(ManagerUi::Text(batt_cap_l), "85% 20M\nCapacity");
    EXPECT_EQ(ManagerUi::Text(load_l), "40%\nLoad");
    EXPECT_EQ(ManagerUi::Text(id_manu), "TERVAIN");
    EXPECT_EQ(ManagerUi::Text(wtest_status), "No Test Init");
    for (Widget line : {in_msg, out_msg, batt_msg}) {
        EXPECT_EQ(ManagerUi::Text(line), kGone);
        EXPECT_TRUE(ManagerUi::IsRed(line));
    }
    EXPECT_EQ(ManagerUi::Text(wlast_event2), "Output: On battery");
    EXPECT_EQ(ManagerUi::Text(wlast_event1), "Power failure: AC line failure");
    EXPECT_NE(Title(ui.shell()).find("monitor not running"), std::string::npos) << Title(ui.shell());
    EXPECT_EQ(ui.Screenshot(mgrtest::ArtifactPath("record_gone.png")), 0);

    // The successor: not shown until the monitor has set it up and had time
    // to read the whole UPS (its alarm word comes late in a round).
    auto* second = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(second, nullptr);
    ui.Tick();
    EXPECT_EQ(ManagerUi::Text(out_volt_v), "Volt: 229 V");
    EXPECT_EQ(ManagerUi::Text(in_msg), kGone);
    Running(second, 231, 0);
    ui.Tick();
    EXPECT_EQ(ManagerUi::Text(out_volt_v), "Volt: 229 V");
    for (Widget line : {in_msg, out_msg, batt_msg}) EXPECT_EQ(ManagerUi::Text(line), "Monitor starting");
    EXPECT_NE(Title(ui.shell()).find("(monitor starting)"), std::string::npos) << Title(ui.shell());
    SetSettleTimes(0, 60);
    ui.Tick();
    SetSettleTimes(30, 60);
    ASSERT_EQ(lpUpsBuffer, lpLocalUpsBuffer);
    EXPECT_EQ(ManagerUi::Text(in_volt_v), "Volt: 231 V");
    EXPECT_EQ(ManagerUi::Text(in_msg), "Input is normal");
    EXPECT_EQ(ManagerUi::Text(out_msg), "Output is normal");
    EXPECT_EQ(Title(ui.shell()), title);
    // Nothing made up from the gap; later changes are events again.
    EXPECT_EQ(ManagerUi::Text(wlast_event2), "Output: On battery");
    second->vekUpsAlarmDescr = ALARM_INPUT_BAD;
    ui.Tick();
    EXPECT_EQ(ManagerUi::Text(wlast_event2), "Power failure: AC line failure");
    EXPECT_EQ(ui.Screenshot(mgrtest::ArtifactPath("record_successor.png")), 0);
}

}  // namespace
