/*
 * Tests the host's shutdown: the commands sent to the UPS, the wait for the configured command
 * file, the conditions that stop the procedure and the final exit. Recording operations stand in
 * for the UPS, and their list gOps is compared as text, so a changed order fails as surely as a
 * changed value. A run that ends the process takes place in a death-test child, which leaves its
 * trace in files for the parent to read. Several tests measure real time and take a second or
 * more.
 */
#include "shutproc.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "event_fixture.h"
#include "protocol.h"
#include "upsbuffer.h"

namespace evt {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The shebang and the execute bits let the file be run directly as a command.
void WriteScript(const char* path, const std::string& body) {
    if (FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
        std::fclose(f);
    }
    chmod(path, 0755);
}

bool Exists(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

class ShutdownTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        // The script appends to the file that also collects the child's UPS commands, so its place
        // among them can be checked.
        WriteScript(SITE_DOWN_FILE, "echo down >> /tmp/ups-ops.txt");
        // These readings come back in the data record: battery voltage and frequencies are held in
        // tenths, so 272 is written as 27.2 and 501 as 50.1.
        b().upsInputVoltage[0] = 231;
        b().upsOutputVoltage[0] = 229;
        b().upsBatteryVoltage = 272;
        b().upsInputFrequency[0] = 501;
        b().upsOutputFrequency = 500;
        b().upsOutputPercentLoad[0] = 35;
        b().upsBatteryTemperature = 28;
    }
};

struct RestartCase {
    const char* name;
    int switchOnIn;  // seconds to a scheduled switch-on, -1 none
    int startupDelay;
    int offDelay;
    int expected;  // startup delay sent, -1 none
};

// The nearer of the scheduled switch-on and the ordered startup delay is sent. One that is not
// later than the switch-off becomes the switch-off delay plus 5: with 60, both 30 and 60 give 65,
// while 61 stays 61. With neither, no startup command goes out.
TEST_F(ShutdownTest, UpsGetsItsCommandsInOrder) {
    const RestartCase cases[] = {
        {"switch-on in an hour", 3600, -1, 60, 3600},
        {"switch-on before the switch-off", 30, -1, 60, 65},
        {"switch-on right at the switch-off delay", 60, -1, 60, 65},
        {"nothing to restart", -1, -1, 60, -1},
        {"ordered startup delay is nearer", 3600, 100, 60, 100},
        {"schedule is nearer", 90, 100, 60, 90},
        {"ordered startup delay too short", -1, 10, 60, 65},
        {"ordered startup delay longer", -1, 61, 60, 61},
        {"negative startup delay means none", -1, -5, 30, -1},
    };
    for (const auto& c : cases) {
        b().nScheduleOnOffCount = 2;
        b().ScheduleOnOffTable[0] = EntryAt(gNow + 50, SCHEDULE_KIND_OFF, 1);  // never a restart
        // With no switch-on wanted, the second slot holds an entry ten seconds in the past, which
        // must not count as a restart.
        b().ScheduleOnOffTable[1] =
            c.switchOnIn >= 0 ? EntryAt(gNow + c.switchOnIn, SCHEDULE_KIND_ON, 1) : EntryAt(gNow - 10, 2, 1);
        b().upsStartupAfterDelay = c.startupDelay;
        b().vekOffDelayTime = c.offDelay;
        b().upsShutdownType = 2;
        // The list outlives ShutdownUPS, so it is emptied for each case.
        gOps.clear();
        testing::internal::CaptureStdout();
        ShutdownUPS();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Turn off the UPS after " + std::to_string(c.offDelay) + " seconds\n")
            << c.name;
        // Old settings are cleared once, then the startup delay goes out if there is one, then the
        // shutdown type. The switch-off delay comes last, when the rest is in place. Each step is
        // preceded by its own "vip 1".
        std::vector<std::string> expected = {"vip 1", "clear 200"};
        if (c.expected >= 0) {
            expected.push_back("vip 1");
            expected.push_back("cmd 2 40 " + std::to_string(c.expected));
        }
        for (const std::string& s : {std::string("vip 1"), std::string("cmd 2 36 2"), std::string("vip 1"),
                                     "cmd 2 38 " + std::to_string(c.offDelay)})
            expected.push_back(s);
        EXPECT_EQ(gOps, expected) << c.name;
    }
}

// Records the command as usual and then refuses just the switch-off delay, so the rest of the
// sequence runs normally.
int RefusingExecute(int mode, int command, int argument, void* output) {
    OpExecute(mode, command, argument, output);
    return command == SetShutdownAfterDelay ? UPS_CMD_BAD_VALUE : UPS_CMD_OK;
}

// A switch-off delay the driver refuses leaves the UPS on: the error log
// says so.
TEST_F(ShutdownTest, RefusedSwitchOffDelayIsLogged) {
    const ShutdownUpsOps refusing = {OpVip, OpClear, RefusingExecute};
    SetShutdownUpsOps(&refusing);
    b().vekOffDelayTime = 600;
    const int lines = zltest::ErrorLogLines();
    testing::internal::CaptureStdout();
    ShutdownUPS();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(zltest::ErrorLogLines(), lines + 1);
    EXPECT_NE(zltest::ErrorLogText().find("switch-off delay 600 refused"), std::string::npos)
        << zltest::ErrorLogText();
    // The same call with operations that accept the delay shows that the extra line came from the
    // refusal.
    SetShutdownUpsOps(&kRecordingOps);
    testing::internal::CaptureStdout();
    ShutdownUPS();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(zltest::ErrorLogLines(), lines + 1) << "an accepted delay logs nothing";
}

TEST_F(ShutdownTest, WithoutTheShutdownOutputTheHostStaysUp) {
    b().vekShutdownClientDelay = 1;
    b().vekMaxShutdownFileExecTime = 1;
    CopyField(b().vekShutdownFile, "echo ran > /tmp/cmd.ran");
    const auto start = Clock::now();
    testing::internal::CaptureStdout();
    DoShutdownProcedure();
    const std::string printed = testing::internal::GetCapturedStdout();
    // One second of client delay plus one second for the command gives at least 2; the upper bound
    // leaves room for a slow machine.
    EXPECT_GE(Seconds(start), 2.0) << "client delay and the command's time";
    EXPECT_LT(Seconds(start), 4.0);
    EXPECT_EQ(printed,
              "\nKWEN-ZOLT+:Notifying all clients to shut down.\n"
              "KWEN-ZOLT+:Waiting for 1 seconds.\n"
              "KWEN-ZOLT+:Executing the shutdown command file.\n");
    EXPECT_EQ(ReadFile("/tmp/cmd.ran"), "ran\n");
    EXPECT_EQ(ShutdownInProcess(), 1);

    struct stat st {};
    ASSERT_EQ(stat("/etc/zoltplus/ZOLTPRO.CFG", &st), 0) << "the configuration is saved";
    EXPECT_EQ(st.st_size, CONFIG_FILE_SIZE);
    // Load 35 and temperature 28 are padded to three digits, 035 and 028.
    EXPECT_EQ(DataRecords(), std::vector<std::string>{"231,229,27.2,50.1,50.0,035,028,0x10000000"});
    EXPECT_TRUE(gOps.empty()) << "the UPS is not switched off";
    EXPECT_FALSE(Exists(kOpsFile)) << "/etc/zoltplus/down is not run";
}

struct RunCase {
    const char* command;
    int execTime;
    double minimum, maximum;
    bool runs;
};

TEST_F(ShutdownTest, CommandLineGetsAtLeastItsConfiguredTime) {
    // The configured time is a minimum and not a limit. A quick command is waited out to 1 s, and
    // one that needs 1.5 s is left to finish, without a further second added after it. A time of 0
    // or an empty command runs nothing and does not wait.
    const RunCase cases[] = {
        {"echo x > /tmp/run.mark", 1, 1.0, 1.8, true},
        {"sleep 1.5; echo x > /tmp/run.mark", 1, 1.5, 2.3, true},
        {"echo x > /tmp/run.mark", 0, 0.0, 0.5, false},
        {"", 1, 0.0, 0.5, false},
    };
    for (const auto& c : cases) {
        unlink("/tmp/run.mark");
        CopyField(b().vekShutdownFile, c.command);
        b().vekMaxShutdownFileExecTime = c.execTime;
        const auto start = Clock::now();
        testing::internal::CaptureStdout();
        DoShutdownProcedure();
        const std::string printed = testing::internal::GetCapturedStdout();
        const double took = Seconds(start);
        EXPECT_GE(took, c.minimum) << c.command << " / " << c.execTime;
        EXPECT_LT(took, c.maximum) << c.command << " / " << c.execTime;
        EXPECT_EQ(Exists("/tmp/run.mark"), c.runs) << c.command << " / " << c.execTime;
        EXPECT_EQ(printed, c.runs ? "KWEN-ZOLT+:Executing the shutdown command file.\n" : "");
    }
}

// Two separate stops are tried: shutdown disabled, then a low battery while nLowBatteryShutdown is
// 0. Neither may leave a saved configuration, a data record or a UPS command.
TEST_F(ShutdownTest, ProcedureStopsEarlyWhenNotAllowed) {
    b().nSignalSettings |= 0x4;
    b().vekEnableShutdown = 0;
    DoShutdownProcedure();
    EXPECT_EQ(ShutdownInProcess(), 1);
    b().vekEnableShutdown = 1;
    b().nLowBatteryShutdown = 0;
    b().vekUpsAlarmDescr = ALARM_LOW_BATTERY;
    DoShutdownProcedure();
    EXPECT_FALSE(Exists("/etc/zoltplus/ZOLTPRO.CFG"));
    EXPECT_TRUE(DataRecords().empty());
    EXPECT_TRUE(gOps.empty());

    // The bit is dropped before the call that goes through, so the procedure returns here and does
    // not switch off the UPS.
    b().nSignalSettings &= ~0x4u;
    b().vekUpsAlarmDescr = ALARM_INPUT_BAD;  // no low battery: it goes on
    DoShutdownProcedure();
    EXPECT_TRUE(Exists("/etc/zoltplus/ZOLTPRO.CFG"));
    EXPECT_EQ(DataRecords().size(), 1u);
}

// Leaves its mark in a file, as the child's memory is gone when the parent checks.
void MarkExitHandler() {
    if (FILE* f = std::fopen(kOpsFile, "a")) {
        std::fprintf(f, "exit handler\n");
        std::fclose(f);
    }
}

// The whole procedure in a child: switch-off, the site's command file, exit.
void ShutDownForGood() {
    gInTest = false;
    // The child's output goes to a file because the parent cannot capture it; code 3 reports that
    // the redirection failed.
    if (!std::freopen("/tmp/shutdown.out", "w", stdout)) _exit(3);
    std::atexit(MarkExitHandler);
    DoShutdownProcedure();
    // Any code other than 0 fails EXPECT_EXIT, so a procedure that returned would be noticed.
    _exit(4);  // not reached
}

TEST_F(ShutdownTest, FullShutdownSwitchesTheUpsOffAndExits) {
    // The fast style forks at the statement itself, so the child starts with the record exactly as
    // filled in below.
    GTEST_FLAG_SET(death_test_style, "fast");
    b().nSignalSettings |= 0x4;
    b().upsShutdownType = 2;
    b().vekMaxShutdownFileExecTime = 1;
    CopyField(b().vekShutdownFile, "echo command >> /tmp/ups-ops.txt");
    EXPECT_EXIT(ShutDownForGood(), ::testing::ExitedWithCode(0), "");

    // The command file runs while the UPS still has its full delay, the site's script follows the
    // switch-off order, and the handler's line last shows that the process left through exit.
    EXPECT_EQ(ReadFile(kOpsFile),
              "command\n"
              "vip 1\nclear 200\n"
              "vip 1\ncmd 2 36 2\n"
              "vip 1\ncmd 2 38 60\n"
              "down\n"
              "exit handler\n");
    EXPECT_EQ(ReadFile("/tmp/shutdown.out"),
              "KWEN-ZOLT+:Executing the shutdown command file.\n"
              "Turn off the UPS after 60 seconds\n");
    struct stat st {};
    ASSERT_EQ(stat("/etc/zoltplus/ZOLTPRO.CFG", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(DataRecords(), std::vector<std::string>{"231,229,27.2,50.1,50.0,035,028,0x10000000"});
}

// The result is 1 whatever the command does, even for an empty or null one or "exit 3". The sleep
// makes an unfinished file visible if the call did not wait.
TEST_F(ShutdownTest, CommandsRunThroughTheShellAndAreWaitedFor) {
    EXPECT_EQ(ExecuteNcfFile("echo a > /tmp/x; sleep 0.3; echo hi | tr a-z A-Z >> /tmp/x"), 1);
    EXPECT_EQ(ReadFile("/tmp/x"), "a\nHI\n");
    EXPECT_EQ(ExecuteNcfFile(""), 1);
    EXPECT_EQ(ExecuteNcfFile(nullptr), 1);
    EXPECT_EQ(ExecuteNcfFile("exit 3"), 1);

    std::memset(b().vekShutdownFile, 'x', sizeof b().vekShutdownFile);  // no terminator in the record
    // Copies exactly the 17 characters, without a terminator, so the field is full to its last
    // byte. The # turns the x's that follow into a shell comment; reading past the field would be
    // the caller's mistake.
    std::memcpy(b().vekShutdownFile, "echo y > /tmp/y #", 17);
    EXPECT_EQ(ExecuteShutdownFile(), 1);
    EXPECT_EQ(ReadFile("/tmp/y"), "y\n");
}

}  // namespace
}  // namespace evt
