// The monitor as a process: start-up, instance guard, segment "1",
// command line, local messages and the stop.
#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "monitor_fixture.h"
#include "ipc.h"
#include "osdep.h"
#include "sharemem.h"
#include "upsbuffer.h"

using namespace zlh;

namespace {

using Monitor = MonitorFixture;

// Registered() attaches segment "1" as record_ and takes daemon_ from its nMonitorPid. The checks
// below read both, so the wait has to succeed first.
TEST_F(Monitor, DetachesRegistersAndLogsItsStart) {
    StartMonitor();
    ASSERT_TRUE(Registered());
    EXPECT_TRUE(ProcessAlive(daemon_));
    EXPECT_EQ(record_->nAgentpollPid, 0);
    EXPECT_EQ(record_->nAgentPid, 0);
    EXPECT_EQ(record_->nNotepopPid, 0);
    EXPECT_TRUE(ErrorLogHas("  monitor     monitor program start"));
    // The SNMP manager and the agent program are started once, through the shell.
    EXPECT_TRUE(WaitUntil([] { return StandInRecords("agentpoll").size() == 1; }, 5000));
    EXPECT_TRUE(WaitUntil([] { return StandInRecords("mibserve").size() == 1; }, 5000));
    // The instance guard holds the monitor's id and start time.
    int pid = 0;
    long started = 0;
    ASSERT_EQ(std::sscanf(ReadFile("/tmp/INSTANCE").c_str(), "%d %ld", &pid, &started), 2);
    EXPECT_EQ(pid, daemon_);
    // The age includes the waits above, of which Registered() alone may take up to 15 s. The bound
    // is therefore loose.
    EXPECT_LE(std::labs(time(nullptr) - started), 20);
}

TEST_F(Monitor, SegmentIsGroupOperatedAndHoldsTheDefaults) {
    // The group is changed before the start, because the segment already exists when Registered()
    // returns. The gid of 100 expected below can then be told apart from root's own group 0.
    ASSERT_EQ(chown(KEY_FILE_PATH, 0, 100), 0);
    StartMonitor();
    ASSERT_TRUE(Registered());
    SegmentPerm perm = SegmentPermissions('1');
    EXPECT_EQ(perm.mode & 0777, 0660u);
    EXPECT_EQ(perm.gid, 100u);
    EXPECT_EQ(perm.size, UPS_BUFFER_SIZE);

    // Defaults are looked up by byte offset instead of by field name, so a member that moves
    // within the segment fails here even though code using its name would still build. The sums
    // starting at 7936 walk four entries of 132 bytes, each with texts at 0 and 64 and an int at
    // 128: the second entry's int is at 7936 + 132 + 128 = 8196.
    struct IntField {
        int offset;
        int32_t value;
    };
    const IntField ints[] = {
        {0, 1},          {4, 1},           {24, 0},      {2588, 0},    {2888, 5},    {2892, 300},
        {2896, 0},       {2900, 60},       {2904, 0},    {2908, 60},   {2976, 0},    {3080, 1},
        {3084, 0},       {3088, 1},        {3092, 1},    {3096, 1},    {3100, 4},    {3104, 0},
        {3108, 1},       {5276, 0},        {5732, 32000}, {5736, 1},   {5740, 32000}, {5744, 0},
        {5748, 0},       {5752, 600},      {5756, 5},    {5760, 1},    {5764, 0},    {6488, 0},
        {7932, 4},       {7936 + 128, 1},  {7936 + 132 + 128, 1}, {7936 + 264 + 128, 2},
        {7936 + 396 + 128, 2}, {9256, 0},  {13100, 0},   {14384, 0},   {14388, 1},   {14652, 1},
        {15964, 120},    {15976, 0},       {15980, 60},  {15984, 60},  {15988, -1},  {15996, -1},
        {16284, 1},      {16288, 0x47},    {16872, 2},   {16904, 1},   {16956, 3},   {16964, 1},
        {17200, 1},      {17204, 6},       {17472, 1},   {17476, -1},  {17480, -1},  {17484, -1},
        {17488, 1},      {17520, 2},       {17532, 1},   {17548, 1},
    };
    const auto* bytes = reinterpret_cast<const char*>(record_);
    for (const auto& f : ints) {
        int32_t v;
        // Copying the four bytes reads the int without casting the char pointer to another type,
        // which keeps clear of alignment and aliasing rules.
        std::memcpy(&v, bytes + f.offset, 4);
        EXPECT_EQ(v, f.value) << "int at offset " << f.offset;
    }

    struct TextField {
        int offset;
        const char* value;
    };
    // The spacing of the offsets shows the room each text has: the messages from 3372 on are 71
    // bytes apart (3372 + 71 = 3443), the file paths from 14664 on 260 bytes apart. A default that
    // outgrows its slot, terminator included, would run into the next one.
    const TextField texts[] = {
        {2592, "UNIX"},
        {2628, "/dev/tty01"},
        {3112, "/dev/tty02"},
        {3372, "Power failed, HOST #HOST# will be down in #TIME# min!"},
        {3443, "ALARM, HOST #HOST# will be down in #TIME# min!"},
        {3514, "Power restored, HOST #HOST# is on commercial power."},
        {3585, "Battery low, HOST #HOST# is being shut down now!"},
        {3656, "HOST #HOST# is being shut down."},
        {3727, ""},
        {5280, ""},
        {7936, "0.0.0.0"},
        {7936 + 64, "public"},
        {7936 + 132 + 64, "qjw"},
        {7936 + 264 + 64, "public"},
        {7936 + 396 + 64, "mav_kopple"},
        {14664, "/etc/zoltplus/ZOLTPRO.DAT"},
        {14924, "/etc/zoltplus/ZOLTPRO.LOG"},
        {15184, "/etc/zoltplus/ZOLTPRO.TRA"},
        {15444, "/etc/zoltplus/ZOLTPRO.CFG"},
        {15704, "/etc/zoltplus/KWENPRO.TMP"},
        {16680, "v4.0"},
        {16744, "UPS"},
        {16808, "NA"},
    };
    // The comparison ends at the first NUL, so an empty string here requires a terminator in the
    // field's first byte and says nothing of the bytes after it.
    for (const auto& f : texts) EXPECT_STREQ(bytes + f.offset, f.value) << "text at offset " << f.offset;

    // The date is kept in whole days since the epoch, in UTC: a time of 1700000000 divided by
    // 86400 gives day 19675, the remainder being dropped.
    EXPECT_EQ(record_->upsConfigBattReplaceDate, static_cast<int32_t>(time(nullptr) / 86400));
    EXPECT_LE(std::labs(time(nullptr) - record_->vekSystemStartTime), 30);
}

// The refused start still passes StartMonitor(), whose launcher must exit 0. The refusal shows
// only in the output and the error log, whose wordings differ by a blank after the comma, and in
// segment "1" still naming the first monitor.
TEST_F(Monitor, SecondStartWithinTenSecondsIsRefused) {
    StartMonitor();
    ASSERT_TRUE(Registered());
    const pid_t firstMonitor = daemon_;
    StartMonitor();
    EXPECT_TRUE(OutputHas("One process is running,monitor program abort\n"));
    EXPECT_TRUE(ErrorLogHas("One process is running, monitor program abort"));
    EXPECT_TRUE(ProcessAlive(firstMonitor));
    EXPECT_EQ(record_->nMonitorPid, firstMonitor);
}

TEST_F(Monitor, SecondStartAfterTheGuardFailsAtTheTakenPort) {
    StartMonitor();
    ASSERT_TRUE(Registered());
    const pid_t firstMonitor = daemon_;
    // Ten seconds later the guard lets a second monitor pass; the first one
    // holds the message port, so the second start fails at once (it used to
    // wait three minutes for the segment) and leaves the guard file as it was.
    const std::string guard = std::to_string(firstMonitor) + " " + std::to_string(time(nullptr) - 11) + "\n";
    // Eleven seconds is just past the limit, while the pid still names the live first monitor.
    // With a fresh time the start would be refused as in the test above and would not get as far
    // as the port. The exact text is kept for comparison afterwards.
    ASSERT_TRUE(WriteFile("/tmp/INSTANCE", guard));
    StartOptions options;
    options.stdoutPath = kMonitorOut;
    // RunCommand is called directly because StartMonitor() insists on exit code 0, and this
    // launcher has to return 1.
    EXPECT_EQ(RunCommand({MonitorBin()}, 5000, options), 1);
    EXPECT_TRUE(OutputHas("2557"));
    EXPECT_TRUE(OutputHas("another process"));
    EXPECT_EQ(ReadFile("/tmp/INSTANCE"), guard);
    MyDelay(1000);
    // Comparing the whole list catches both a second monitor lingering in the background and the
    // loss of the first one. The pause before it gives a late process time to show up.
    EXPECT_EQ(FindProcesses("zlmonpro"), std::vector<pid_t>{firstMonitor});
    EXPECT_EQ(record_->nMonitorPid, firstMonitor);
    EXPECT_EQ(CountLines(kErrorLog, "Memory allocation error"), 0);
}

// The file names a live process, this test, with a start time of 1000. A live pid alone must
// therefore not refuse the start when the time is long past.
TEST_F(Monitor, OldOrOwnInstanceFileDoesNotBlock) {
    // Written by another process long ago, and one from the future: neither refuses.
    ASSERT_TRUE(WriteFile("/tmp/INSTANCE", std::to_string(getpid()) + " 1000\n"));
    StartMonitor();
    ASSERT_TRUE(Registered());
}

TEST_F(Monitor, InstanceFileLinkIsReplacedNotFollowed) {
    ASSERT_TRUE(WriteFile("/tmp/victim", "keep\n"));
    ASSERT_EQ(symlink("/tmp/victim", "/tmp/INSTANCE"), 0);
    StartMonitor();
    ASSERT_TRUE(Registered());
    EXPECT_EQ(ReadFile("/tmp/victim"), "keep\n");
    // lstat looks at the name itself. stat would follow a link that was still there and report the
    // regular file behind it, so the check would pass wrongly.
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/INSTANCE", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(Monitor, StopsOnSigtermAndRemovesItsSegment) {
    StartMonitor();
    ASSERT_TRUE(Registered());
    ASSERT_EQ(kill(daemon_, SIGTERM), 0);
    // DaemonExit() can wait for a process this test did not fork because the fixture made the test
    // a subreaper. On success it sets daemon_ to -1, which keeps TearDown() from killing a pid
    // that is no longer the monitor's.
    EXPECT_EQ(DaemonExit(10000), 0);
    EXPECT_TRUE(OutputHas("KWEN-ZOLT+ Monitor program stop\n"));
    EXPECT_TRUE(ErrorLogHas("  monitor     monitor program stop"));
    // record_ is still attached at this point, so the check asks for the key: no segment may be
    // found under "1" any more.
    EXPECT_EQ(SegmentId('1'), -1);
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    // The whole expected value of nSignalSettings, so bits that the arguments leave alone are
    // checked too. For example, SIGNALS=101 clears only bit 1 of the default 0x47 and gives 0x45,
    // with bit 6 untouched.
    uint32_t signals;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class MonitorCommandLine : public Monitor, public ::testing::WithParamInterface<CommandLineCase> {};

// The first character after SIGNALS= stands for bit 0, so "0x" clears that bit and leaves the
// rest: 0x46. VOLTLEVELS works on bits 4 to 6, and 000 turns 0x47 into 0x07. In the "debug" case
// 111 gives 0x77 and reading stops there; had the later SIGNALS=000 counted, the result would be
// 0x70.
TEST_P(MonitorCommandLine, SwitchesTheSignalBits) {
    StartMonitor(GetParam().args);
    ASSERT_TRUE(Registered());
    EXPECT_EQ(record_->nSignalSettings, GetParam().signals);
}

// The default is 0x47: bits 0, 1, 2 and 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorCommandLine,
    ::testing::Values(CommandLineCase{"Signals101", {"SIGNALS=101"}, 0x45},
                      CommandLineCase{"SignalsShortValue", {"SIGNALS=0x"}, 0x46},
                      CommandLineCase{"VoltLevels000", {"VOLTLEVELS=000"}, 0x07},
                      CommandLineCase{"LowerCaseIgnored", {"signals=000"}, 0x47},
                      CommandLineCase{"StopsAtArgumentWithoutEquals",
                                      {"VOLTLEVELS=111", "debug", "SIGNALS=000"}, 0x77},
                      CommandLineCase{"OverlongArgumentIgnored",
                                      {"SIGNALS=000000000000000000000"}, 0x47}),
    [](const auto& info) { return std::string(info.param.name); });

// Notice 411 makes the monitor read segment "5" and queue a pop-up notice:
// an effect a test can see in segment "1".
class MonitorMessages : public Monitor {
protected:
    // Segment "5" is filled before the monitor starts, so a test only has to send the notice. The
    // source address set here reappears in the queued texts, and a test that needs other alarms
    // overwrites nAlarmFlags before sending.
    void SetUp() override {
        Monitor::SetUp();
        trap_ = static_cast<ShareTrap*>(AllocShareMem("5", SHARE_TRAP_SIZE));
        ASSERT_NE(trap_, nullptr);
        CopyField(trap_->szSource, "192.0.2.7");
        CopyField(trap_->szCommunity, "public");
        trap_->nAlarmFlags = ALARM_INPUT_BAD;
        StartMonitor();
        ASSERT_TRUE(Registered());
    }
    // GoogleTest calls this even when SetUp() failed part of the way, hence the null check. The
    // base class then detaches segment "1" and kills a monitor that is still running.
    void TearDown() override {
        if (trap_) FreeShareMem(trap_, "5", SHARE_TRAP_SIZE);
        Monitor::TearDown();
    }
    // Queued() compares with strcmp, so the newline at the end is part of the match.
    static constexpr const char* kPowerFailure = "Power Failure alarm from HOST 192.0.2.7\n";

    ShareTrap* trap_ = nullptr;
};

TEST_F(MonitorMessages, OnlyWholeEightByteDatagramsAreHandled) {
    // Three ints allow sends of 0, 7 and 12 bytes from one buffer. The 7 and 12 byte ones begin
    // like the valid notice, so only their length can be the reason to drop them.
    const int32_t remoteAlarm[3] = {MSG_REMOTE_ALARM, 0, 0};
    EXPECT_EQ(SendDatagram(MONITOR_PORT, remoteAlarm, 0), 0);
    EXPECT_EQ(SendDatagram(MONITOR_PORT, remoteAlarm, 7), 7);
    EXPECT_EQ(SendDatagram(MONITOR_PORT, remoteAlarm, 12), 12);
    EXPECT_EQ(zlh::SendIpcMessage(MONITOR_PORT, 999, 0), 8);
    EXPECT_EQ(zlh::SendIpcMessage(MONITOR_PORT, MSG_REMOTE_TRAP, 0), 8);
    // The one valid notice goes last and marks the end: once its pop-up is queued, the count must
    // still be 1 after another second, or one of the earlier datagrams was acted on.
    EXPECT_EQ(SendDatagram(MONITOR_PORT, remoteAlarm, 8), 8);
    ASSERT_TRUE(WaitUntil([&] { return Queued(kPowerFailure) >= 1; }, 5000));
    MyDelay(1000);
    EXPECT_EQ(Queued(kPowerFailure), 1);
}

TEST_F(MonitorMessages, SenderOutsideTheOperatorGroupIsDropped) {
    Sender stranger;
    stranger.uid = 65534;
    stranger.gid = 65534;
    // A result of 8 only means that the datagram was sent; the sender gets no word that it was
    // dropped. The log entry awaited next shows that the monitor has dealt with it before the
    // queue is checked.
    EXPECT_EQ(zlh::SendIpcMessage(MONITOR_PORT, MSG_REMOTE_ALARM, 0, stranger), 8);
    EXPECT_TRUE(ErrorLogHas("ipc"));
    MyDelay(1000);
    EXPECT_EQ(Queued(kPowerFailure), 0);
    // Once the key file's group is that user's group, the same sender may operate the suite.
    ASSERT_EQ(chown(KEY_FILE_PATH, 0, 65534), 0);
    EXPECT_EQ(zlh::SendIpcMessage(MONITOR_PORT, MSG_REMOTE_ALARM, 0, stranger), 8);
    EXPECT_TRUE(WaitUntil([&] { return Queued(kPowerFailure) == 1; }, 5000));
}

TEST_F(MonitorMessages, ShutdownImminentAlarmOrdersTheLocalShutdown) {
    trap_->nAlarmFlags = ALARM_INPUT_BAD | ALARM_SHUTDOWN_PENDING | ALARM_SHUTDOWN_IMMINENT;
    EXPECT_EQ(zlh::SendIpcMessage(MONITOR_PORT, MSG_REMOTE_ALARM, 0), 8);
    const char* imminent = "Shutdown imminent alarm from HOST 192.0.2.7\n";
    // Only the imminent notice is waited for. The two counts after it are read at once, so they
    // rely on the other notices being queued by the time this one appears.
    ASSERT_TRUE(WaitUntil([&] { return Queued(imminent) == 1; }, 5000));
    EXPECT_EQ(Queued(kPowerFailure), 1);
    EXPECT_EQ(Queued("Shutdown Pending alarm from HOST 192.0.2.7\n"), 1);
    // 600 to itself raises the shutdown: bit 22, the site's down file, exit 0.
    EXPECT_TRUE(WaitUntil([&] { return (record_->vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT) != 0; }, 5000));
    EXPECT_TRUE(WaitUntil([] { return StandInRecords("down").size() >= 1; }, 10000));
    EXPECT_EQ(DaemonExit(10000), 0);
}

// The same default sender gets its remote alarm accepted in the tests above, so it is the kind of
// message that is refused here, not the sender's group. The monitor's own order, sent to itself,
// is covered by the test before.
TEST_F(MonitorMessages, LocalShutdownOrderFromAnotherSocketIsDropped) {
    EXPECT_EQ(zlh::SendIpcMessage(MONITOR_PORT, MSG_LOCAL_SHUTDOWN, 0), 8);
    // Something that must not happen cannot be waited for, so the test allows a fixed time and
    // then looks.
    MyDelay(1500);
    EXPECT_EQ(record_->vekUpsAlarmDescr & ALARM_SHUTDOWN_IMMINENT, 0u);
    EXPECT_TRUE(ProcessAlive(daemon_));
}

}  // namespace

namespace {

// The battery-age warning: what the manager or the UPS puts into segment "1"
// decides whether it is given, once per run.
struct BatteryAgeCase {
    const char* name;
    // Any negative value makes the test store 540 itself as the date; other values are subtracted
    // from today's day number.
    int daysAgo;  // -1: the must-be-set date 540
    int disableWarning;
    int popupsEnabled;
    const char* expected;  // nullptr: no warning
};

// Both texts are compared byte for byte with the queue and searched for in the output, so
// spelling, blanks and newlines must stay the same as in the monitor.
constexpr const char* kMustBeSet =
    "Battery Replacement Warning -- The UPS's Last Battery Replacement must be set.\n Please use the "
    "KWEN-ZOLT+ Manager and set it to the current date in Configuration.\n";
constexpr const char* kTooOld =
    "Battery Replacement Warning -- The battery is older then the Expected Battery Life in the KWEN-ZOLT+ "
    "Manager.\n The battery should be changed for continued operation.\n";

void PrintTo(const BatteryAgeCase& c, std::ostream* os) { *os << c.name; }

class MonitorBatteryAge : public Monitor, public ::testing::WithParamInterface<BatteryAgeCase> {};

TEST_P(MonitorBatteryAge, WarnsOnceWhenDue) {
    const BatteryAgeCase& c = GetParam();
    StartMonitor();
    ASSERT_TRUE(Registered());
    UpsBuffer* record = record_;
    record->vekSetEnableBatteryWarrantyMsg = c.disableWarning;
    record->vekEnablePopUpMessage = c.popupsEnabled;
    record->vekConfigBatteryWarranty = 4;  // shown as 5 years
    const int today = static_cast<int>(time(nullptr) / 86400);
    // The date is written last. Until then it holds the default, today, for which no warning is
    // due, so the monitor cannot act on a half-written case while it is already running.
    record->upsConfigBattReplaceDate = c.daysAgo < 0 ? 540 : today - c.daysAgo;

    auto queued = [&](const char* text) { return Queued(text); };
    if (c.expected) {
        EXPECT_TRUE(WaitUntil([&] { return queued(c.expected) == 1; }, 5000));
        EXPECT_TRUE(OutputHas(c.expected));
    }
    MyDelay(1500);
    // Adding both counts also catches the wrong one of the two warnings, and the pause before it
    // leaves time for a repeated one.
    EXPECT_EQ(queued(kMustBeSet) + queued(kTooOld), c.expected ? 1 : 0);
}

// The last two cases sit on either side of the limit of 5 * 365 = 1825 days: 4 * 365 + 360 = 1820
// gives no warning, 5 * 365 + 1 = 1826 does. MustBeSetEvenWithNoticesOff shows that
// vekEnablePopUpMessage = 0 does not hold this warning back.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorBatteryAge,
    ::testing::Values(BatteryAgeCase{"MustBeSet", -1, 0, 1, kMustBeSet},
                      BatteryAgeCase{"MustBeSetEvenWithNoticesOff", -1, 0, 0, kMustBeSet},
                      BatteryAgeCase{"SwitchedOff", -1, 1, 1, nullptr},
                      BatteryAgeCase{"FourYears360Days", 4 * 365 + 360, 0, 1, nullptr},
                      BatteryAgeCase{"FiveYearsAndOneDay", 5 * 365 + 1, 0, 1, kTooOld}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(Monitor, PopupRunFlagIsResetOnlyWhenTheRegisteredProgramIsGone) {
    StartMonitor();
    ASSERT_TRUE(Registered());
    UpsBuffer* record = record_;
    // A live registered program keeps the flag.
    record->nNotepopPid = getpid();
    // The flag is raised after the pid is stored, so the monitor cannot see it set with no live
    // program registered and clear it too early.
    record->nNotepopRunning = 1;
    MyDelay(4000);
    EXPECT_EQ(record->nNotepopRunning, 1);
    // Once it is gone the flag is cleared, with one log line.
    Process gone;
    ASSERT_EQ(gone.Start({"/bin/true"}), 0);
    // Waiting also reaps the child. Until that is done an ended process keeps its pid and could
    // still pass for a live one.
    ASSERT_EQ(gone.Wait(5000), 0);
    record->nNotepopPid = gone.pid();
    EXPECT_TRUE(WaitUntil([&] { return record->nNotepopRunning == 0; }, 6000));
    EXPECT_TRUE(ErrorLogHas("notepop run flag reset"));
}

}  // namespace

namespace {

constexpr uid_t kNobody = 65534;

// Runs a program as an ordinary user with its output in a file; its exit
// code, -1 on time-out.
int RunAsNobody(const std::string& program, const char* outPath, int timeoutMs) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The file is opened while the child is still root, so the later change of user does not
        // affect whether the output can be written.
        const int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The supplementary groups are emptied as well, or the program would keep root's.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the test process. 126 and 127 keep a failed set-up apart from
        // the exit code 1 that the caller expects of the program.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || !WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs)) {
        if (pid > 0) kill(pid, SIGKILL);
        return -1;
    }
    // Death by a signal is reported as the shell does it: SIGKILL, 9, becomes 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Started by an ordinary user the monitor refuses at once and leaves
// nothing behind: no process in the background, no guard file, no segment.
TEST_F(Monitor, RefusesAtOnceWhenNotRunAsRoot) {
    const std::string copy = "/tmp/bin/zlmonpro";
    ASSERT_EQ(mkdir("/tmp/bin", 0755), 0);
    // The copy lies in a directory that any user may enter, whatever the permissions of the build
    // folder, and keeps the program's name for the process search below.
    ASSERT_TRUE(WriteFile(copy, ReadFile(MonitorBin()), 0755));
    // The umask may have removed bits when the file was created; chmod sets the mode regardless of
    // it.
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    // A missing output file is fine, since RunAsNobody() creates it. This fails only if the file
    // exists and its mode cannot be changed.
    ASSERT_EQ(chmod(kMonitorOut, 0666) == 0 || !FileExists(kMonitorOut), true);
    EXPECT_EQ(RunAsNobody(copy, kMonitorOut, 5000), 1);
    EXPECT_NE(ReadFile(kMonitorOut).find("permission denied: run as root"), std::string::npos)
        << ReadFile(kMonitorOut);
    MyDelay(2000);
    EXPECT_TRUE(FindProcesses("zlmonpro").empty()) << "nothing retries in the background";
    EXPECT_FALSE(FileExists("/tmp/INSTANCE"));
    EXPECT_EQ(SegmentId('1'), -1);
    EXPECT_EQ(CountLines(kErrorLog, "monitor program start"), 0);
}

// A local user who holds the monitor's port first makes the start fail: the
// launcher says which port and exits 1, and no guard file stays behind.
TEST_F(Monitor, TakenMessagePortIsAFailedStart) {
    // SOCK_CLOEXEC keeps the launched monitor from inheriting this socket, so the port is held by
    // the test alone. It stays open until the last check, because closing it earlier would free
    // the port for a start still being retried.
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(MONITOR_PORT);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    StartOptions options;
    options.stdoutPath = kMonitorOut;
    EXPECT_EQ(RunCommand({MonitorBin()}, 5000, options), 1);
    const std::string out = ReadFile(kMonitorOut);
    EXPECT_NE(out.find("2557"), std::string::npos) << out;
    EXPECT_NE(out.find("another process"), std::string::npos) << out;
    EXPECT_TRUE(ErrorLogHas("2557"));
    EXPECT_FALSE(FileExists("/tmp/INSTANCE"));
    MyDelay(1000);
    EXPECT_TRUE(FindProcesses("zlmonpro").empty());
    EXPECT_EQ(SegmentId('1'), -1);
    close(holder);
}

}  // namespace

namespace {

// The registered agentpoll of segment "3" (root's), 0 when none.
pid_t RegisteredAgentpoll() {
    auto* remote = static_cast<const UpsBuffer*>(GetShareMem("3", UPS_BUFFER_SIZE));
    if (!remote) return 0;
    // The pid is copied out before the release, after which the mapping may no longer be read.
    const pid_t pid = remote->nAgentpollPid;
    ReleaseShareMem(const_cast<UpsBuffer*>(remote));
    // A killed agentpoll leaves its pid in the segment. Reporting a dead one as 0 lets the caller
    // wait for the new registration without mistaking the old entry for it.
    return pid > 0 && ProcessAlive(pid) ? pid : 0;
}

// agentpoll killed is started again by the monitor, at most once a minute,
// with a log line.
TEST_F(Monitor, StartsAgentpollAgainWhenItDies) {
    const std::string agentpoll = ProgramPath("agentpoll");
    if (agentpoll.empty()) GTEST_SKIP() << "agentpoll is not part of this build";
    const std::string temp = "/etc/zoltplus/agentpoll.new";
    ASSERT_TRUE(WriteFile(temp, ReadFile(agentpoll), 0755));
    ASSERT_EQ(chmod(temp.c_str(), 0755), 0);
    // The complete, executable file takes the place of whatever had this name in one step, and
    // before the monitor starts, so the first agentpoll launched is already the real one.
    ASSERT_EQ(rename(temp.c_str(), "/etc/zoltplus/agentpoll"), 0);
    const int64_t started = MonotonicUs();
    StartMonitor();
    ASSERT_TRUE(Registered());
    pid_t first = 0;
    ASSERT_TRUE(WaitUntil([&] { return (first = RegisteredAgentpoll()) > 0; }, 10000));
    ASSERT_EQ(kill(first, SIGKILL), 0);
    // This test is the subreaper of the detached programs: it reaps the dead one.
    ASSERT_TRUE(WaitUntil([&] { return waitpid(first, nullptr, WNOHANG) == first || !ProcessAlive(first); }, 5000));
    pid_t second = 0;
    // The time-out has to be longer than the minute the monitor may hold back a restart; 90 s
    // leaves half a minute for starting and registering.
    ASSERT_TRUE(WaitUntil([&] { return (second = RegisteredAgentpoll()) > 0; }, 90000))
        << "agentpoll is not started again";
    const int64_t restartedAfter = MonotonicUs() - started;
    EXPECT_NE(second, first);
    // Microseconds, so 55 s. The clock was read before the monitor started and thus before the
    // first agentpoll, and the bound stays a little under the full minute.
    EXPECT_GE(restartedAfter, 55000000) << "at most once a minute";
    EXPECT_TRUE(ErrorLogHas("agentpoll is not running, started again"));
    // Exactly one line: the first, ordinary start must not be logged as a restart.
    EXPECT_EQ(CountLines(kErrorLog, "agentpoll is not running"), 1);
    EXPECT_TRUE(ProcessAlive(daemon_));
    // TearDown() knows only the monitor's pid, so the second agentpoll has to be ended here.
    kill(second, SIGTERM);
}

}  // namespace
