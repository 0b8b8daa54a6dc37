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
#include "osdep.h"
#include "select.h"
#include "sharemem.h"
#include "snmpagent.h"

using namespace zlh;

namespace {

constexpr const char* kManager = "/etc/zoltplus/zlmgrpro";
constexpr int kDisplay = 7;

std::string Shell(const std::string& command, int timeoutMs = 10000) {
    const std::string out = "/tmp/shell.out";
    RunCommand({"/bin/sh", "-c", command + " >" + out + " 2>&1"}, timeoutMs);
    return ReadFile(out);
}

std::string X() { return "DISPLAY=:" + std::to_string(kDisplay) + " xdotool "; }

class SelectProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string build = ZL_BUILD_DIR;
        const std::string source = ZL_SOURCE_DIR;
        ASSERT_EQ(RunCommand({"/bin/cp", ProgramPath("zlmgrpro"), build + "/manager/zlmgrpro.uid",
                              source + "/manager/zlmgrpro.res", source + "/manager/icon.xpm", "/etc/zoltplus/"},
                             5000),
                  0);
        // The test agent, and agentpoll (it makes segments "3" and "4").
        SnmpdOptions o;
        ASSERT_EQ(agent_.Start(o), 0);
        agent_.Set(UpsOid("1.1.0"), 's', "REMOTE MAKER");
        agent_.Set(UpsOid("3.3.1.3.1"), 'i', "219");
        StartOptions so;
        so.stdoutPath = "/tmp/agentpoll.out";
        ASSERT_EQ(RunCommand({ProgramPath("agentpoll")}, 10000, so), 0);
        ASSERT_TRUE(WaitUntil([] { return SegmentId('3') >= 0 && SegmentId('4') >= 0; }, 10000));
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
    int StartManager() {
        StartOptions o;
        o.stdoutPath = "/tmp/manager.out";
        o.stderrPath = "/tmp/manager.err";
        o.workDir = "/tmp";
        o.env.push_back("DISPLAY=:" + std::to_string(kDisplay));
        return manager_.Start({kManager}, o);
    }
    // The id of the first window with this title, "" when none comes.
    std::string WaitWindow(const std::string& title, int timeoutMs = 15000) {
        std::string id;
        const std::string quoted = std::regex_replace(title, std::regex(R"([.+*?()\[\]^$])"), R"(\$&)");
        WaitUntil(
            [&] {
                id = Shell(X() + "search --onlyvisible --name '^" + quoted + "$'");
                return !id.empty() && id.find_first_not_of("0123456789\n") == std::string::npos;
            },
            timeoutMs, 200);
        if (id.find_first_not_of("0123456789\n") != std::string::npos) return "";
        return id.substr(0, id.find('\n'));
    }
    void Click(const std::string& window, int x, int y) {
        Shell(X() + "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
              " click 1");
        MyDelay(400);
    }
    void KeepScreenshot(const std::string& name) {
        Shell("import -display :" + std::to_string(kDisplay) + " -window root '" + mgrtest::ArtifactPath(name) +
              "'");
    }

    mgrtest::Xvfb xvfb_{kDisplay};
    SnmpdAgent agent_;
    Process manager_;
    UpsBuffer* local_ = nullptr;
    UpsBuffer* remote_ = nullptr;
    pid_t agentpoll_ = -1;
};

TEST_F(SelectProgram, ChoosingTheRemoteUpsShowsItsReadingsAndNamesItsHost) {
    ASSERT_EQ(StartManager(), 0);
    const std::string main = WaitWindow("KWEN-ZOLT+ v4.0 Manager - Local");
    ASSERT_FALSE(main.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(1500);

    // File > Select UPS... by its mnemonic.
    Click(main, 25, 15);
    Shell(X() + "key s");
    const std::string list = WaitWindow("KWEN-ZOLT+ Select UPS", 5000);
    ASSERT_FALSE(list.empty());
    MyDelay(500);

    // Add... opens the entry dialog; the host typed, the default communities kept.
    Click(list, 55, 205);
    const std::string entry = WaitWindow("KWEN-ZOLT+ Remote UPS", 5000);
    ASSERT_FALSE(entry.empty());
    MyDelay(300);
    Click(entry, 230, 26);
    Shell(X() + "type --delay 30 127.0.0.1");
    Click(entry, 230, 146);
    Shell(X() + "type --delay 30 'Test agent'");
    MyDelay(300);
    KeepScreenshot("select_program_entry.png");
    Click(entry, 82, 190);
    ASSERT_TRUE(WaitUntil([] { return ReadFile("/tmp/remote.dat").size() > 0; }, 5000));
    EXPECT_EQ(ReadFile("/tmp/remote.dat"),
              RemoteAgentRowText({"127.0.0.1", "public", "public", "Test agent"}) + "\n");
    struct stat st {};
    ASSERT_EQ(stat("/tmp/remote.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_gid, SuiteGroup());

    // The row, then Select.
    Click(list, 60, 40);
    KeepScreenshot("select_program_list.png");
    Click(list, 105, 252);
    const std::string remoteTitle = WaitWindow("KWEN-ZOLT+ v4.0 Manager - 127.0.0.1", 10000);
    EXPECT_FALSE(remoteTitle.empty()) << Shell(X() + "search --name 'KWEN' getwindowname %@");
    EXPECT_STREQ(remote_->szRemoteHost, "127.0.0.1");
    EXPECT_STREQ(remote_->szReadCommunity, "public");
    // agentpoll reads the agent into segment "3", which the window shows.
    ASSERT_TRUE(WaitUntil([&] { return remote_->upsInputVoltage[0] == 219; }, 30000, 100));
    ASSERT_TRUE(WaitUntil([&] { return std::strcmp(remote_->upsIdentManufacturer, "REMOTE MAKER") == 0; }, 30000,
                          100));
    MyDelay(2500);
    KeepScreenshot("select_program_remote.png");
    EXPECT_TRUE(manager_.Running());
}

// On the remote UPS the access tables are the agent's: a trap receiver
// added through Network > SNMP Access Tables... reaches the agent.
TEST_F(SelectProgram, AnAccessTableEditOnTheRemoteUpsReachesTheAgent) {
    {
        FILE* f = std::fopen("/tmp/remote.dat", "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%s\n", RemoteAgentRowText({"127.0.0.1", "public", "private", "Test agent"}).c_str());
        std::fclose(f);
    }
    ASSERT_EQ(StartManager(), 0);
    const std::string main = WaitWindow("KWEN-ZOLT+ v4.0 Manager - Local");
    ASSERT_FALSE(main.empty()) << ReadFile("/tmp/manager.err");
    MyDelay(1500);
    Click(main, 25, 15);
    Shell(X() + "key s");
    const std::string list = WaitWindow("KWEN-ZOLT+ Select UPS", 5000);
    ASSERT_FALSE(list.empty());
    MyDelay(500);
    Click(list, 60, 40);
    Click(list, 105, 252);
    ASSERT_FALSE(WaitWindow("KWEN-ZOLT+ v4.0 Manager - 127.0.0.1", 10000).empty());
    ASSERT_TRUE(WaitUntil([&] { return remote_->upsInputVoltage[0] == 219; }, 30000, 100));

    // Network > SNMP Access Tables... by its mnemonic: the agent's tables
    // are read through agentpoll first.
    Click(main, 262, 15);
    Shell(X() + "key s");
    const std::string tables = WaitWindow("KWEN-ZOLT+ SNMP Access Tables", 20000);
    ASSERT_FALSE(tables.empty());
    MyDelay(500);
    Click(tables, 235, 25);  // Trap Receivers
    Click(tables, 55, 278);  // Add...
    const std::string row = WaitWindow("KWEN-ZOLT+ Address and Community", 5000);
    ASSERT_FALSE(row.empty());
    MyDelay(300);
    Click(row, 250, 26);
    Shell(X() + "type --delay 30 10.0.0.50");
    MyDelay(300);
    Click(row, 82, 112);  // OK of the row
    MyDelay(300);
    KeepScreenshot("network_program_remote.png");
    Click(tables, 148, 325);  // OK of the dialog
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

}  // namespace
