// The identification dialog through the test driver: the record's texts
// shown, checked and stored on OK, what reaches the monitor's port locally
// and the SNMP manager's port remotely, and the round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "files.h"
#include "identify.h"
#include "ipc.h"
#include "mgrdriver.h"
#include "standin.h"
#include "util.h"

using mgrtest::ManagerUi;
using mgrtest::StandInPort;

namespace {

constexpr const char* kConfigFile = "/etc/zoltplus/ZOLTPRO.CFG";

class IdentifyDialog : public ::testing::Test {
protected:
    // The old file goes first, so that ConfigWritten() can only report a write made by the running
    // test. The record is filled before Start(), and a start-up warning containing "not
    // registered" fails the setup, while other warnings pass.
    void SetUp() override {
        unlink(kConfigFile);
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        CopyField(ui_.record().upsIdentName, "Rack 4 UPS");
        CopyField(ui_.record().upsIdentAttachedDevices, "db1, db2");
        ASSERT_TRUE(ui_.Start());
        for (const std::string& w : ui_.warnings()) ASSERT_EQ(w.find("not registered"), std::string::npos) << w;
        ASSERT_NE(identify_shell, nullptr);
    }
    void TearDown() override { CloseConnect(); }
    // Through the menu item and the button the tree binds.
    void Open() {
        ManagerUi::Press(ui_.Find("identify_button"));
        ui_.Drain();
    }
    void Ok() {
        ManagerUi::Press(ui_.Find("identify_ok"));
        ui_.Drain();
    }
    // Sets the whole text at once. XmNmaxLength limits keyboard entry, not XmTextFieldSetString,
    // so a text too long to be typed still reaches the check behind OK.
    static void Type(Widget entry, const std::string& text) {
        XmTextFieldSetString(entry, const_cast<char*>(text.c_str()));
    }
    // Only a file of exactly CONFIG_FILE_SIZE bytes counts; a missing or partly written one gives
    // false. The contents are not compared.
    static bool ConfigWritten() {
        struct stat st {};
        return stat(kConfigFile, &st) == 0 && st.st_size == CONFIG_FILE_SIZE;
    }
    ManagerUi ui_;
};

TEST_F(IdentifyDialog, ShowsTheRecordAndStoresTheTextsLocally) {
    StandInPort monitor(MONITOR_PORT);
    ASSERT_TRUE(monitor.bound());
    Open();
    EXPECT_TRUE(ManagerUi::Managed(identify_shell));
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_EQ(GetTextString(id_name_e), "Rack 4 UPS");
    EXPECT_EQ(GetTextString(attached_e), "db1, db2");
    EXPECT_EQ(ui_.ScreenshotOf(identify_shell, mgrtest::ArtifactPath("identify_dialog.png")), 0);
    Type(id_name_e, "Server room");
    // 63 characters is the longest text accepted; the refused cases below use 64.
    Type(attached_e, std::string(63, 'd'));
    Ok();
    EXPECT_STREQ(ui_.record().upsIdentName, "Server room");
    EXPECT_EQ(std::string(ui_.record().upsIdentAttachedDevices), std::string(63, 'd'));
    EXPECT_FALSE(ManagerUi::Managed(identify_shell));
    EXPECT_EQ(TimerCanRun, 1);
    // Locally no notice: the record and the file hold the texts.
    EXPECT_TRUE(monitor.Settle().empty());
    EXPECT_TRUE(ConfigWritten());
    // The round trip: opened again, the dialog shows what OK stored.
    Open();
    EXPECT_EQ(GetTextString(id_name_e), "Server room");
    EXPECT_EQ(GetTextString(attached_e), std::string(63, 'd'));
}

struct RefusedCase {
    const char* name;
    std::string name_text;
    std::string attached_text;
    const char* warning;
};

// Found by GoogleTest through the argument's namespace, so a failure prints the case name instead
// of the texts with their control characters.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class IdentifyRefused : public IdentifyDialog, public ::testing::WithParamInterface<RefusedCase> {};

// Each case has one bad field and a valid "x" in the other. Checking both record fields therefore
// also catches an OK that stores the good half before refusing the bad one.
TEST_P(IdentifyRefused, KeepsTheDialogOpenAndTheRecord) {
    Open();
    Type(id_name_e, GetParam().name_text);
    Type(attached_e, GetParam().attached_text);
    Ok();
    EXPECT_TRUE(ManagerUi::Managed(identify_shell));
    EXPECT_EQ(TimerCanRun, 0);
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(WarningText(), GetParam().warning);
    EXPECT_STREQ(ui_.record().upsIdentName, "Rack 4 UPS");
    EXPECT_STREQ(ui_.record().upsIdentAttachedDevices, "db1, db2");
}

const RefusedCase kRefused[] = {
    {"NameOf64", std::string(64, 'n'), "x", "UPS Name: at most 63 characters"},
    {"AttachedOf64", "x", std::string(64, 'a'), "Attached Devices: at most 63 characters"},
    {"TabInTheName", "Rack\t4", "x", "UPS Name: no control characters"},
    {"EscapeInAttached", "x", "db\0331", "Attached Devices: no control characters"},
};

INSTANTIATE_TEST_SUITE_P(Table, IdentifyRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdentifyDialog, RemoteAsksOnOpeningAndSetsOnOk) {
    UpsBuffer remote{};
    // The remote buffer has to be in place before access is switched, since lpUpsBuffer is
    // expected to point at it straight afterwards.
    lpRemoteUpsBuffer = &remote;
    SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
    ASSERT_EQ(lpUpsBuffer, &remote);
    CopyField(remote.upsIdentName, "Remote one");
    StandInPort agentpoll(SNMP_MANAGER_PORT, true);
    ASSERT_TRUE(agentpoll.bound());
    Open();
    EXPECT_EQ(GetTextString(id_name_e), "Remote one");
    Type(id_name_e, "Renamed");
    Ok();
    // Opening causes the first message and OK the second, so both the count and the order matter.
    const auto got = agentpoll.Settle(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, MSG_GET_IDENTIFY_DATA);
    EXPECT_EQ(got[1].code, MSG_SET_IDENTIFY_DATA);
    EXPECT_STREQ(remote.upsIdentName, "Renamed");
    EXPECT_FALSE(ConfigWritten());
    // The remote record lives on this test's stack, so the globals must stop pointing at it before
    // the test returns.
    lpUpsBuffer = lpLocalUpsBuffer;
    lpRemoteUpsBuffer = nullptr;
    ResetAccessLayer();
}

TEST_F(IdentifyDialog, CancelIsTheGenericClose) {
    Open();
    Type(id_name_e, "Not kept");
    // The close callback is called directly with the shell as client data; the typed text must not
    // reach the record.
    unmap_popup_shell_cb(nullptr, identify_shell, nullptr);
    EXPECT_FALSE(ManagerUi::Managed(identify_shell));
    EXPECT_EQ(TimerCanRun, 1);
    EXPECT_STREQ(ui_.record().upsIdentName, "Rack 4 UPS");
}

}  // namespace
