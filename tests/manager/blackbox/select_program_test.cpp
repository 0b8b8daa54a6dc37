// The UPS list as the operator meets it: the installed manager on a private
// Xvfb beside the real agentpoll watching the test agent, driven through its
// menus with xdotool. A remote UPS added in the list and chosen shows its
// readings in the main window, and the title names its host.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "access.h"
#include "harness.h"
#include "init.h"
#include "ipc.h"
#include "mgrdriver.h"
#include "program.h"
#include "osdep.h"
#include "select.h"
#include "sharemem.h"
#include "snmpagent.h"

using namespace zlh;

namespace {

constexpr int kDisplay = 7;

class SelectProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mgrtest::InstallManager(), 0);
        ASSERT_EQ(mgrtest::StartAgentAndAgentpoll(agent_), 0);
        remote_ = static_cast<UpsBuffer*>(GetShareMem("3", UPS_BUFFER_SIZE));
        ASSERT_NE(remote_, nullptr);
        agentpoll_ = remote_->nAgentpollPid;
        // The local UPS: a segment "1" of our own.
        local_ = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
        ASSERT_NE(local_, nullptr);
        InitialUpsInfo(local_);
        local_->upsInputVoltage[0] = 231;
        local_->nTempCelsius = 1;
        unlink("/tmp/remote.dat");
    }
    void TearDown() override {
        manager_.Signal(SIGKILL);
        if (agentpoll_ > 0) kill(agentpoll_, SIGTERM);
        if (local_) FreeShareMem(local_, "1", UPS_BUFFER_SIZE);
        if (remote_) ReleaseShareMem(remote_);
        agent_.Stop();
    }
    int StartManager() { return x_.StartManager(manager_); }
    // remote.dat with the test agent, the manager started, the agent chosen
    // through File > Select UPS... and its readings in; *main is the window.
    void ChooseTheRemoteUps(std::string* main) {
        FILE* f = std::fopen("/tmp/remote.dat", "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%s\n", RemoteAgentRowText({"127.0.0.1", "public", "private", "Test agent"}).c_str());
        std::fclose(f);
        ASSERT_EQ(StartManager(), 0);
        *main = x_.WaitWindow("KWEN-ZOLT+ v4.0 Manager - Local");
        ASSERT_FALSE(main->empty()) << ReadFile("/tmp/manager.err");
        MyDelay(1500);
        x_.Click(*main, 25, 15, 400);
        x_.Xdo("key s");
        const std::string list = x_.WaitWindow("KWEN-ZOLT+ Select UPS", 5000);
        ASSERT_FALSE(list.empty());
        MyDelay(500);
        x_.Click(list, 60, 40, 400);
        x_.Click(list, 105, 252, 400);
        ASSERT_FALSE(x_.WaitWindow("KWEN-ZOLT+ v4.0 Manager - 127.0.0.1", 10000).empty());
        ASSERT_TRUE(WaitUntil([&] { return remote_->upsInputVoltage[0] == 219; }, 30000, 100));
    }

    mgrtest::Xvfb xvfb_{kDisplay};
    mgrtest::XDisplay x_{kDisplay};
    SnmpdAgent agent_;
    Process manager_;
    UpsBuffer* local_ = nullptr;
    UpsBuffer* remote_ = nullptr;
    pid_t agentpoll_ = -1;
};

TEST_F(SelectProgram, ChoosingTheRemoteUpsShowsItsReadingsAndNamesItsHost) {
    ASSERT_EQ(StartManager(), 0);
    const std::string main = x_.WaitWindow("KWEN-ZOLT+ v4.0 Manager - Local");
    ASSERT_FALSE(main.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(1500);

    // File > Select UPS... by its mnemonic.
    x_.Click(main, 25, 15, 400);
    x_.Xdo("key s");
    const std::string list = x_.WaitWindow("KWEN-ZOLT+ Select UPS", 5000);
    ASSERT_FALSE(list.empty());
    MyDelay(500);

    // Add... opens the entry dialog; the host typed, the default communities kept.
    x_.Click(list, 55, 205, 400);
    const std::string entry = x_.WaitWindow("KWEN-ZOLT+ Remote UPS", 5000);
    ASSERT_FALSE(entry.empty());
    MyDelay(300);
    x_.Click(entry, 230, 26, 400);
    x_.Xdo("type --delay 30 127.0.0.1");
    x_.Click(entry, 230, 146, 400);
    x_.Xdo("type --delay 30 'Test agent'");
    MyDelay(300);
    x_.KeepScreenshot("select_program_entry.png");
    x_.Click(entry, 82, 190, 400);
    ASSERT_TRUE(WaitUntil([] { return ReadFile("/tmp/remote.dat").size() > 0; }, 5000));
    EXPECT_EQ(ReadFile("/tmp/remote.dat"),
              RemoteAgentRowText({"127.0.0.1", "public", "public", "Test agent"}) + "\n");
    struct stat st {};
    ASSERT_EQ(stat("/tmp/remote.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_gid, SuiteGroup());

    // The row, then Select.
    x_.Click(list, 60, 40, 400);
    x_.KeepScreenshot("select_program_list.png");
    x_.Click(list, 105, 252, 400);
    const std::string remoteTitle = x_.WaitWindow("KWEN-ZOLT+ v4.0 Manager - 127.0.0.1", 10000);
    EXPECT_FALSE(remoteTitle.empty()) << x_.Xdo("search --name 'KWEN' getwindowname %@");
    EXPECT_STREQ(remote_->szRemoteHost, "127.0.0.1");
    EXPECT_STREQ(remote_->szReadCommunity, "public");
    // agentpoll reads the agent into segment "3", which the window shows.
    ASSERT_TRUE(WaitUntil([&] { return remote_->upsInputVoltage[0] == 219; }, 30000, 100));
    ASSERT_TRUE(WaitUntil([&] { return std::strcmp(remote_->upsIdentManufacturer, "REMOTE MAKER") == 0; }, 30000,
                          100));
    MyDelay(2500);
    x_.KeepScreenshot("select_program_remote.png");
    EXPECT_TRUE(manager_.Running());
}

// On the remote UPS the access tables are the agent's: a trap receiver
// added through Network > SNMP Access Tables... reaches the agent.
TEST_F(SelectProgram, AnAccessTableEditOnTheRemoteUpsReachesTheAgent) {
    std::string main;
    ASSERT_NO_FATAL_FAILURE(ChooseTheRemoteUps(&main));

    // Network > SNMP Access Tables... by its mnemonic: the agent's tables
    // are read through agentpoll first.
    x_.Click(main, 262, 15, 400);
    x_.Xdo("key s");
    const std::string tables = x_.WaitWindow("KWEN-ZOLT+ SNMP Access Tables", 20000);
    ASSERT_FALSE(tables.empty());
    MyDelay(500);
    x_.Click(tables, 235, 25, 400);  // Trap Receivers
    x_.Click(tables, 55, 278, 400);  // Add...
    const std::string row = x_.WaitWindow("KWEN-ZOLT+ Address and Community", 5000);
    ASSERT_FALSE(row.empty());
    MyDelay(300);
    x_.Click(row, 250, 26, 400);
    x_.Xdo("type --delay 30 10.0.0.50");
    MyDelay(300);
    x_.Click(row, 82, 112, 400);  // OK of the row
    MyDelay(300);
    x_.KeepScreenshot("network_program_remote.png");
    x_.Click(tables, 148, 325, 400);  // OK of the dialog
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const std::string& r : agent_.Rows(AgentTable::TrapReceivers))
                if (r.find("10.0.0.50") != std::string::npos) return true;
            return false;
        },
        30000, 200))
        << agent_.Dump();
    EXPECT_TRUE(manager_.Running());
}

// The remote event log: Logs > Event Log... on the remote UPS pages the
// agent's log through agentpoll, in the record layout the monitor writes.
TEST_F(SelectProgram, TheRemoteEventLogViewShowsTheAgentsLog) {
    // Event records as the monitor writes them (the agent serves them
    // without their line end).
    auto record = [](int code, const char* date, const char* time, const char* text) {
        char out[96];
        std::snprintf(out, sizeof out, "%02d  %s  %s  [%-40.40s]", code, date, time, text);
        return std::string(out);
    };
    ASSERT_EQ(agent_.SetRows(AgentTable::EventLog,
                             {record(0, "05/02/2026", "09:15:00", "Power failure: AC line failure"),
                              record(3, "05/02/2026", "09:20:30", "Power restored: AC power restored")}),
              0);
    std::string main;
    ASSERT_NO_FATAL_FAILURE(ChooseTheRemoteUps(&main));

    // Logs > Event Log... by its mnemonic; the records come through agentpoll.
    x_.Click(main, 317, 15, 400);
    x_.Xdo("key e");
    const std::string view = x_.WaitWindow("KWEN-ZOLT+ Event Log", 30000);
    ASSERT_FALSE(view.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(500);
    x_.KeepScreenshot("remote_event_view.png", view);
    std::vector<std::string> rows;
    for (int row = 1; row <= 3; ++row) {
        x_.Click(view, 100, 27 + 4 + 16 * row - 8);
        const std::string text = x_.PrimarySelection();
        if (!rows.empty() && text == rows.back()) break;
        rows.push_back(text);
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 20), "05/02/2026  09:15:00");
    EXPECT_NE(rows[0].find("Power failure: AC line failure"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].substr(0, 20), "05/02/2026  09:20:30");
    EXPECT_NE(rows[1].find("Power restored: AC power restored"), std::string::npos) << rows[1];
    EXPECT_TRUE(manager_.Running());
}

}  // namespace
