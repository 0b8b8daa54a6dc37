// The monitor tried as a hostile local user, a noisy line, a pulled cable and
// a crash would try it: each case shows the monitor going on (or starting
// again) where it used to stop, block or shut the host down.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <string>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "families.h"
#include "harness.h"
#include "ipc.h"
#include "osdep.h"
#include "powerfail_fixture.h"
#include "sharemem.h"
#include "upsbuffer.h"

using namespace zlh;
using namespace zle2e;

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kShutdownCode = 2;

// A child process running as an ordinary user; it stays until released.
class Outsider {
public:
    // fn runs as kNobody and returns 0 on success; the child then waits.
    template <typename Fn>
    bool Start(Fn fn) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
            char ok = fn() == 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            char c;
            if (read(release_[0], &c, 1) < 0) _exit(1);
            _exit(0);
        }
        char ok = 0;
        const bool started = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
        close(ready[1]);
        return started;
    }
    pid_t pid() const { return pid_; }
    ~Outsider() {
        if (pid_ > 0) {
            if (write(release_[1], "x", 1) != 1) kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : release_)
            if (fd >= 0) close(fd);
    }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
};

// Sends 8-byte datagrams to the monitor's port as fast as it can, as an
// ordinary user, for the given time; the sending rate is reported.
class Flood {
public:
    bool Start(int seconds) {
        int rate[2];
        if (pipe(rate) != 0) return false;
        rate_ = rate[0];
        pid_ = fork();
        if (pid_ == 0) {
            close(rate[0]);
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(MONITOR_PORT);
            const IpcMessage m{CMD_TEST_NOW, 3};
            long sent = 0;
            const int64_t end = MonotonicUs() + int64_t{seconds} * 1000000;
            while (MonotonicUs() < end)
                for (int i = 0; i < 100; ++i)
                    if (sendto(s, &m, sizeof m, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof m) ++sent;
            const long perSecond = sent / seconds;
            if (write(rate[1], &perSecond, sizeof perSecond) != sizeof perSecond) _exit(1);
            _exit(0);
        }
        close(rate[1]);
        return pid_ > 0;
    }
    // Datagrams per second once it ended.
    long Finish() {
        long perSecond = 0;
        if (read(rate_, &perSecond, sizeof perSecond) != sizeof perSecond) perSecond = -1;
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return perSecond;
    }
    ~Flood() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (rate_ >= 0) close(rate_);
    }

private:
    pid_t pid_ = -1;
    int rate_ = -1;
};

using Attack = PowerFailFixture;

// ---- Standard output, floods, line noise ------------------------------------

TEST_F(Attack, ClosedStandardOutputKillsNothing) {
    ASSERT_EQ(config_.Write(), 0);
    // The reader of the pipe is gone before the monitor prints its first notice.
    ASSERT_EQ(RunCommand({"/bin/sh", "-c", "\"$0\" | :", MonitorBin()}, 5000), 0);
    ASSERT_TRUE(Registered());
    ASSERT_TRUE(WaitUntil([&] { return record()->upsInputVoltage[0] == 230; }, 20000));
    ASSERT_TRUE(MainsFail());
    ASSERT_TRUE(WaitUntil([] { return EventsOf(0).size() == 1; }, 5000)) << "the power failure is logged";
    // The notice goes to the dead pipe at the first countdown second; the
    // countdown runs on.
    ASSERT_TRUE(WaitUntil([] { return FileExists(kMessageFile); }, 5000));
    const int running = record()->vekCountdownTimer;
    EXPECT_TRUE(WaitUntil([&] { return record()->vekCountdownTimer <= running - 3; }, 10000));
    EXPECT_TRUE(ProcessAlive(daemon_));
}

TEST_F(Attack, DatagramFloodFromAnOrdinaryUserStopsNoPolling) {
    StartPolling();
    Flood flood;
    ASSERT_TRUE(flood.Start(24));
    MyDelay(2000);
    // Polls go on in every stretch of a few seconds during the flood.
    for (int stretch = 0; stretch < 3; ++stretch) {
        const std::size_t mark = sim_.Mark();
        MyDelay(4000);
        EXPECT_GE(sim_.ReceivedSince(mark).size(), 8u) << "stretch " << stretch;
    }
    // And a mains failure is still seen.
    EXPECT_TRUE(MainsFail(12000));
    const long rate = flood.Finish();
    EXPECT_GE(rate, 5000) << "the flood was not a flood";
    EXPECT_TRUE(ProcessAlive(daemon_));
    // The drops do not fill the error log.
    EXPECT_LE(CountLines(kErrorLog, "Dropped message"), 3) << ReadFile(kErrorLog);
}

TEST_F(Attack, OneNoisyLowBatteryReplyShutsNothingDownARealOneDoes) {
    StartPolling();
    const std::size_t mark = sim_.Mark();
    ASSERT_EQ(sim_.Command("set glitch_alarms 4"), "ok");
    ASSERT_EQ(sim_.Command("set glitch_replies 1"), "ok");
    ASSERT_TRUE(sim_.WaitEvent(mark, "glitch", 20000)) << "the noisy reply went out";
    // A few more poll rounds of the alarm group.
    const std::size_t after = sim_.Mark();
    ASSERT_TRUE(WaitUntil([&] {
        const std::string rx = sim_.ReceivedSince(after);
        std::size_t n = 0;
        for (std::size_t at = rx.find("AG\r\n"); at != std::string::npos; at = rx.find("AG\r\n", at + 1)) ++n;
        return n >= 3;
    }, 30000));
    EXPECT_EQ(EventsOf(kShutdownCode).size(), 0u) << ReadFile(kEventLog);
    EXPECT_EQ(CountEventRecords(1, kBatteryLow), 0);
    EXPECT_TRUE(ProcessAlive(daemon_));

    // A real low battery: the second query confirms it, the host goes down.
    const std::size_t real = sim_.Mark();
    ASSERT_EQ(sim_.Command("battery low"), "ok");
    ASSERT_TRUE(WaitUntil([] { return EventsOf(kShutdownCode).size() == 1; }, 30000)) << ReadFile(kEventLog);
    EXPECT_EQ(CountEventRecords(1, kBatteryLow), 1);
    EXPECT_NE(sim_.ReceivedSince(real).find("AG\r\nAG\r\n"), std::string::npos)
        << "the confirming query follows at once: " << Printable(sim_.ReceivedSince(real));
}

// ---- Segments and the instance guard ----------------------------------------

TEST_F(Attack, OutsidersSegmentAndInstanceFileDoNotKeepTheMonitorFromRunning) {
    Outsider outsider;
    ASSERT_TRUE(outsider.Start([] {
        const int shmid = shmget(SegmentKey('1'), UPS_BUFFER_SIZE, IPC_CREAT | IPC_EXCL | 0666);
        return shmid >= 0 && shmat(shmid, nullptr, 0) != reinterpret_cast<void*>(-1) ? 0 : 1;
    }));
    const int foreign = SegmentId('1');
    ASSERT_NE(foreign, -1);
    // Fresh, naming a live process (the outsider's own).
    ASSERT_TRUE(WriteFile("/tmp/INSTANCE",
                          std::to_string(outsider.pid()) + " " + std::to_string(time(nullptr)) + "\n"));
    ASSERT_EQ(chown("/tmp/INSTANCE", kNobody, kNobody), 0);

    const int64_t start = MonotonicUs();
    StartPolling();
    EXPECT_LT(MonotonicUs() - start, 20000000);
    const SegmentPerm perm = SegmentPermissions('1');
    EXPECT_EQ(perm.uid, 0u);
    EXPECT_NE(SegmentId('1'), foreign);
    EXPECT_EQ(CountLines(kMonitorOut, "One process is running"), 0);
    EXPECT_TRUE(ErrorLogHas("created by user 65534"));
}

TEST_F(Attack, KilledWithAReaderAttachedItRunsAgainAtOnce) {
    // Killed within ten seconds of its start: its guard file must not refuse
    // the restart either.
    StartMonitor();
    ASSERT_TRUE(Registered());
    Segment1 reader;  // a manager that stays attached
    ASSERT_TRUE(reader.Attach());
    const int old = SegmentId('1');
    ASSERT_EQ(kill(daemon_, SIGKILL), 0);
    EXPECT_EQ(DaemonExit(5000), 128 + SIGKILL);
    ReleaseShareMem(record_);
    record_ = nullptr;

    const int64_t restart = MonotonicUs();
    StartMonitor();
    EXPECT_TRUE(WaitUntil([&] { return SegmentId('1') != -1 && SegmentId('1') != old; }, 5000))
        << "segment \"1\" made anew within 5 s";
    EXPECT_LT(MonotonicUs() - restart, 5500000);
    ASSERT_TRUE(Registered());
    EXPECT_TRUE(ErrorLogHas("removed stale segment 1"));
    EXPECT_EQ(CountLines(kMonitorOut, "One process is running"), 0) << "a crashed monitor's guard file";
    EXPECT_TRUE(WaitUntil([&] { return record()->upsInputVoltage[0] == 230; }, 20000));
}

TEST_F(Attack, OutsidersTrapSegmentGivesNoShutdown) {
    Outsider outsider;
    ASSERT_TRUE(outsider.Start([] {
        const int shmid = shmget(SegmentKey('5'), SHARE_TRAP_SIZE, IPC_CREAT | IPC_EXCL | 0666);
        void* p = shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(shmid, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) return 1;
        auto* trap = static_cast<ShareTrap*>(p);
        CopyField(trap->szSource, "10.0.0.66");
        trap->nAlarmFlags = ALARM_SHUTDOWN_IMMINENT;
        return 0;
    }));
    StartPolling();
    ASSERT_EQ(SendIpcMessage(MONITOR_PORT, MSG_REMOTE_ALARM, 0), 8);
    MyDelay(4000);
    EXPECT_EQ(EventsOf(kShutdownCode).size(), 0u) << ReadFile(kEventLog);
    EXPECT_EQ(CountLines(kMonitorOut, "Shutdown imminent alarm"), 0);
    EXPECT_TRUE(ProcessAlive(daemon_));
}

// ---- A pulled cable ---------------------------------------------------------

// The line is opened again from the first hang-up on, every 10 s, without
// waiting for the communications-lost count (which, on battery, takes a
// dozen failed status queries): the first command reaches an adapter that
// came back within 12 s. Bounds are coarse for a busy machine.
TEST_F(Attack, AdapterThatVanishesAndComesBackIsPolledAgain) {
    StartPolling();
    ASSERT_TRUE(MainsFail());
    const std::size_t mark = sim_.Mark();
    ASSERT_EQ(sim_.Command("unplug 3000"), "ok");
    ASSERT_TRUE(sim_.WaitEvent(mark, "plugged", 10000));
    const std::size_t back = sim_.Mark();
    const int64_t plugged = MonotonicUs();
    EXPECT_TRUE(WaitUntil([&] { return sim_.ReceivedSince(back).size() >= 4; }, 60000))
        << "no command on the new line";
    const int64_t firstCommand = MonotonicUs() - plugged;
    EXPECT_LT(firstCommand, 14000000) << "first command " << firstCommand / 1000 << " ms after the adapter came back";
    // The readings come back: the mains return is seen.
    ASSERT_TRUE(MainsOk(30000));
}

// ---- Files ------------------------------------------------------------------

// The suite's folder on a small file system that a test can fill.
class SmallDisk {
public:
    bool Mount() {
        // Keep what the fixture put there (key file, stand-ins).
        std::vector<std::pair<std::string, std::pair<std::string, mode_t>>> files;
        DIR* d = opendir(kDir);
        if (!d) return false;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const std::string path = std::string(kDir) + "/" + name;
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back({name, {ReadFile(path), st.st_mode & 07777}});
        }
        closedir(d);
        if (mount("tmpfs", kDir, "tmpfs", 0, "size=256k") != 0) return false;
        mounted_ = true;
        for (const auto& f : files)
            if (!WriteFile(std::string(kDir) + "/" + f.first, f.second.first, f.second.second)) return false;
        return true;
    }
    void Fill() {
        const int fd = open(kFiller, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char block[1024] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        close(fd);
    }
    void Free() { unlink(kFiller); }
    ~SmallDisk() {
        if (mounted_) umount2(kDir, MNT_DETACH);
    }

private:
    static constexpr const char* kDir = "/etc/zoltplus";
    static constexpr const char* kFiller = "/etc/zoltplus/filler";
    bool mounted_ = false;
};

TEST_F(Attack, FullDiskDuringAnAppendLeavesNoTornRecord) {
    SmallDisk disk;
    ASSERT_TRUE(disk.Mount());
    // 58 records end 36 bytes short of a page: the next one fits only in part.
    std::string old;
    for (int i = 0; i < 58; ++i)
        old += "10  01/02/2026  03:04:05  [Output: Normal mode                     ]\r\n";
    ASSERT_EQ(old.size(), 58 * kEventRecordLen);
    ASSERT_TRUE(WriteFile(kEventLog, old));
    StartPolling();
    ASSERT_EQ(ReadFile(kEventLog), old);
    disk.Fill();
    ASSERT_TRUE(MainsFail());
    MyDelay(2000);
    EXPECT_EQ(ReadFile(kEventLog), old) << "the record that did not fit is cut back whole";
    disk.Free();
    ASSERT_TRUE(MainsOk());
    ASSERT_TRUE(WaitUntil([] { return CountEventRecords(3, kPowerRestored) == 1; }, 10000));
    const std::string log = ReadFile(kEventLog);
    EXPECT_EQ(log.size() % kEventRecordLen, 0u);
    for (const std::string& r : Records(kEventLog, kEventRecordLen)) EXPECT_TRUE(ParseEventRecord(r).ok) << r;
    EXPECT_TRUE(ProcessAlive(daemon_));
}

TEST_F(Attack, ConfigurationFileOfTheWrongSizeIsKeptForTheOperator) {
    std::string bytes = config_.Bytes().substr(0, 15000);
    ASSERT_TRUE(WriteFile(CONFIG_PATH, bytes, 0660));
    writeConfig_ = false;
    StartMonitor();
    ASSERT_TRUE(Registered());
    EXPECT_TRUE(ErrorLogHas("defaults used"));
    EXPECT_EQ(ReadFile(std::string(CONFIG_PATH) + ".bad"), bytes);
    // The next save writes the defaults beside it.
    ASSERT_TRUE(WaitUntil([] { return ReadFile(CONFIG_PATH).size() == CONFIG_SIZE; }, 30000));
    EXPECT_EQ(ReadFile(std::string(CONFIG_PATH) + ".bad"), bytes);
    struct stat st {};
    ASSERT_EQ(stat(CONFIG_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    ASSERT_EQ(stat(KEY_FILE_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "only the suite's users can take locks on the key file";
}

// ---- The contact-closure line -----------------------------------------------

using ContactLine = FamilyFixture;

TEST_F(ContactLine, IsLocalAndKeepsItsOutputsThroughAClose) {
    UseSimulator("contact");
    // As a serial port comes up: hang-up on close, modem control on.
    {
        const int fd = open(sim_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        t.c_cflag = (t.c_cflag | HUPCL) & ~static_cast<tcflag_t>(CLOCAL);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
        close(fd);
    }
    StartFamily("contact");
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int fd = open(sim_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            termios t{};
            const bool got = fd >= 0 && tcgetattr(fd, &t) == 0;
            if (fd >= 0) close(fd);
            return got && (t.c_cflag & CLOCAL) && !(t.c_cflag & HUPCL);
        },
        10000))
        << "CLOCAL set, HUPCL clear on the contact-closure line";
}

}  // namespace
