#include "upssoft.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <arpa/inet.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errorlog.h"
#include "exchmsg.h"
#include "files.h"
#include "initbuff.h"
#include "ipc.h"
#include "notifnov.h"
#include "osdep.h"
#include "protocol.h"
#include "sharemem.h"
#include "upsbuffer.h"
#include "upsfile.h"
#include "upsinfo.h"
#include "upsmain.h"

int wmz_COMPORT_OK = 1;

namespace {

constexpr const char* kTag = "monitor";
constexpr int kSegmentTries = 180;
constexpr int kLivenessPasses = 21;
constexpr int kConfigSavePasses = 101;
constexpr int kSettingTextMax = 19;
constexpr uint32_t kReopenIntervalMs = 10000;
constexpr int kInstanceFreshSeconds = 10;
// The pauses of a pass: after the UPS operation, after the housekeeping and
// after the receive step.
constexpr unsigned kMonitorPauseMs = 10;
constexpr unsigned kTimerPauseMs = 100;
constexpr unsigned kReceivePauseMs = 1;

int wmz_5secs = 0;
int wmz_save_cfg_timer = 0;
int wmz_i = 0;
int first = 0;

volatile sig_atomic_t gStopRequested = 0;

void UnloadCleanUp(int) { gStopRequested = 1; }

[[noreturn]] void StopMonitor() {
    TerminateComPort(UPS_PORT);
    if (lpUpsBuffer) {
        lpUpsBuffer->nMonitorPid = 0;
        FreeShareMem(lpUpsBuffer, "1", UPS_BUFFER_SIZE);
        lpUpsBuffer = nullptr;
    }
    std::printf("KWEN-ZOLT+ Monitor program stop\n");
    WriteErrorLog(kTag, "monitor program stop");
    std::exit(0);
}

void CheckStop() {
    if (gStopRequested) StopMonitor();
}

struct SignalBit {
    const char* name;
    int firstBit;
};

// Each NAME=abc switches three bits of nSignalSettings from firstBit on.
constexpr SignalBit kSignalArguments[] = {
    {"SIGNALS", 0},
    {"VOLTLEVELS", 4},
};

void ApplySignalArgument(const char* name, const char* value) {
    for (const auto& arg : kSignalArguments) {
        if (std::strcmp(name, arg.name) != 0) continue;
        uint32_t bits = lpUpsBuffer->nSignalSettings;
        for (int i = 0; i < 3 && value[i]; ++i) {
            const uint32_t mask = 1u << (arg.firstBit + i);
            if (value[i] == '0') bits &= ~mask;
            else if (value[i] == '1') bits |= mask;
        }
        lpUpsBuffer->nSignalSettings = bits;
    }
}

// Writes /tmp/INSTANCE in one step, replacing whatever stands there (a link
// included) and never following it.
void WriteInstanceFile(pid_t pid, time_t now) {
    char temp[] = "/tmp/INSTANCE.XXXXXX";
    int fd = mkstemp(temp);
    if (fd < 0) return;
    char line[64];
    int n = std::snprintf(line, sizeof line, "%d %ld\n", static_cast<int>(pid), static_cast<long>(now));
    bool ok = write(fd, line, n) == n;
    fchmod(fd, 0644);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp, INS_FILE) != 0) unlink(temp);
}

// The executable of a live process, "" when unreadable; " (deleted)" (a
// program file replaced while it runs, an update) is taken off.
std::string ExeOf(int pid) {
    if (pid <= 0 || !ProcessAlive(pid)) return "";
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
    char target[PATH_MAX] = "";
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return "";
    std::string exe(target, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        exe.resize(exe.size() - kDeleted.size());
    return exe;
}

// True when pid is a live process running this same program.
bool IsLiveMonitor(int pid) {
    const std::string other = ExeOf(pid);
    return !other.empty() && other == ExeOf(getpid());
}

// ---- the SNMP manager's supervision -------------------------------------------

constexpr const char* kAgentpollProgram = "/etc/zoltplus/agentpoll";
constexpr uint32_t kHelperRestartMs = 60000;
uint32_t gAgentpollStartedAt = 0;  // RunningTimer of the last start
bool gAgentpollMissed = false;     // not running at the previous check

void StartAgentpoll() {
    gAgentpollStartedAt = RunningTimer();
    if (system("/etc/zoltplus/agentpoll&") < 0) WriteErrorLog(kTag, "cannot start agentpoll");
}

// agentpoll registers in its segment "3"; only root's segment and a live
// process running the installed program count.
bool AgentpollRunning() {
    auto* remote = static_cast<const UpsBuffer*>(GetRootShareMem("3", UPS_BUFFER_SIZE));
    if (!remote) return false;
    const int pid = remote->nAgentpollPid;
    ReleaseShareMem(const_cast<UpsBuffer*>(remote));
    return ExeOf(pid) == kAgentpollProgram;
}

// Run from the liveness check: agentpoll that died is started again, at
// most once a minute. It must be missing at two checks in a row, so that a
// suite stop (agentpoll first, the monitor 100 ms later) starts nothing; a
// program removed to turn remote monitoring off is left so.
void SuperviseAgentpoll() {
    if (AgentpollRunning()) {
        gAgentpollMissed = false;
        return;
    }
    const bool missedBefore = gAgentpollMissed;
    gAgentpollMissed = true;
    if (!missedBefore || RunningTimer() - gAgentpollStartedAt < kHelperRestartMs) return;
    if (access(kAgentpollProgram, X_OK) != 0) return;
    WriteErrorLog(kTag, "agentpoll is not running, started again");
    gAgentpollMissed = false;
    StartAgentpoll();
}

// The key file decides who operates the suite; nobody else may read it
// (and so take locks on it).
void ProtectKeyFile() {
    Fd fd(open(KEY_FILE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) return;
    if ((st.st_mode & 07777) != KEY_FILE_MODE) fchmod(fd.get(), KEY_FILE_MODE);
}

// From the first hang-up or I/O error on its line, and while the UPS is
// lost, the port is opened again every 10 s: a serial adapter that vanished
// and came back is found without a restart and without waiting for the
// communications-lost count (slow on battery). The first reopen after a good
// stretch comes at once, later ones 10 s apart.
void ReopenLostLine() {
    static uint32_t lastTry = 0;
    static bool tried = false;
    static bool down = false;  // a hang-up seen, the line not opened again since
    UpsBuffer& b = *lpUpsBuffer;
    if (!wmz_COMPORT_OK) return;  // the port search is at work
    if (ComPortFailed(UPS_PORT)) down = true;
    const bool lost = (b.vekUpsAlarmDescr & ALARM_COMM_LOST) != 0;
    const uint32_t now = RunningTimer();
    if (!down && !lost) {
        if (tried && now - lastTry >= kReopenIntervalMs) tried = false;
        return;
    }
    if (tried && now - lastTry < kReopenIntervalMs) return;
    tried = true;
    lastTry = now;
    char device[sizeof b.vekUpsComPort];
    CopyField(device, b.vekUpsComPort);
    TerminateComPort(UPS_PORT);
    if (VerifyComPort(device) == 0 && CreateComPort(UPS_PORT, device) == 0) down = false;
}

void BatteryAgeWarning() {
    UpsBuffer& b = *lpUpsBuffer;
    if (wmz_i || b.vekSetEnableBatteryWarrantyMsg != 0 || b.upsConfigBattReplaceDate == 0) return;
    const char* text = nullptr;
    if (b.upsConfigBattReplaceDate == 540) {
        text =
            "Battery Replacement Warning -- The UPS's Last Battery Replacement must be set.\n Please use the "
            "KWEN-ZOLT+ Manager and set it to the current date in Configuration.\n";
    } else {
        const long long since = static_cast<long long>(time(nullptr)) - b.upsConfigBattReplaceDate * 86400LL;
        if (since / 31536000 >= b.vekConfigBatteryWarranty + 1LL)
            text =
                "Battery Replacement Warning -- The battery is older then the Expected Battery Life in the "
                "KWEN-ZOLT+ Manager.\n The battery should be changed for continued operation.\n";
    }
    if (!text) return;
    std::printf("%s\n", text);
    add_popup_messages(text);
    wmz_i = 1;
}

void OpenDetectedPort(const char* device) {
    TerminateComPort(UPS_PORT);
    if (VerifyComPort(device) != 0 || CreateComPort(UPS_PORT, device) != 0) return;
    if (DetermineUpsCommand() == 0) {
        TerminateComPort(UPS_PORT);
        CreateComPort(UPS_PORT, device);
    } else {
        TerminateComPort(UPS_PORT);
        wmz_COMPORT_OK = 0;
    }
}

// ---- the port search for a port that does not exist ---------------------------

constexpr uint32_t kMissingPortSearchMs = 60000;
uint32_t gLastPortSearch = 0;
bool gPortSearched = false;

// A stored port that is not there (a first start without a UPS saved one
// that Linux does not have; an adapter not plugged in).
bool PortMissing(const char* device) {
    struct stat st {};
    return stat(device, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

const char* SearchPorts() {
    gPortSearched = true;
    gLastPortSearch = RunningTimer();
    return SearchUpsComPort();
}

// While communication is lost on a port that does not exist, the four ports
// are searched again once a minute, so a UPS plugged in later is found.
void SearchForMissingPort() {
    UpsBuffer& b = *lpUpsBuffer;
    if (!wmz_COMPORT_OK || b.vekSignalType != 1 || !(b.vekUpsAlarmDescr & ALARM_COMM_LOST)) return;
    if (GetUpsFirmwareVersion() != UPS_PROTOCOL_NONE) return;  // the lost line's reopen finds it again
    if (gPortSearched && RunningTimer() - gLastPortSearch < kMissingPortSearchMs) return;
    char device[sizeof b.vekUpsComPort];
    CopyField(device, b.vekUpsComPort);
    if (!PortMissing(device)) return;
    const char* found = SearchPorts();
    if (!found) return;
    CopyField(b.vekUpsComPort, found);
    char text[sizeof b.vekUpsComPort + 64];
    std::snprintf(text, sizeof text, "UPS port %s does not exist, UPS found on %s", device, found);
    WriteErrorLog(kTag, text);
    TerminateComPort(UPS_PORT);
    if (VerifyComPort(b.vekUpsComPort) == 0) CreateComPort(UPS_PORT, b.vekUpsComPort);
}

void SearchPortAgain() {
    UpsBuffer& b = *lpUpsBuffer;
    if (wmz_COMPORT_OK || b.vekSignalType != 1) return;
    // A port on which the UPS already answered is never given up for another.
    if (GetUpsFirmwareVersion() != UPS_PROTOCOL_NONE) {
        wmz_COMPORT_OK = 1;
        return;
    }
    const char* found = SearchUpsComPort();
    if (!found) return;
    CopyField(b.vekUpsComPort, found);
    TerminateComPort(UPS_PORT);
    if (VerifyComPort(b.vekUpsComPort) == 0) {
        CreateComPort(UPS_PORT, b.vekUpsComPort);
        wmz_COMPORT_OK = 1;
    }
}

// One pass's housekeeping: the pop-up program's liveness, the configuration
// save, the port search, the battery-age warning and the event step.
void Housekeeping() {
    UpsBuffer& b = *lpUpsBuffer;
    if (++wmz_5secs >= kLivenessPasses) {
        wmz_5secs = 0;
        if (b.nNotepopRunning == 1 && !ProcessAlive(b.nNotepopPid)) {
            MyDelay(1000);
            if (!ProcessAlive(b.nNotepopPid)) {
                b.nNotepopRunning = 0;
                WriteErrorLog(kTag, "notepop run flag reset");
            }
        }
        if (first) SuperviseAgentpoll();
    }
    if (++wmz_save_cfg_timer >= kConfigSavePasses) {
        wmz_save_cfg_timer = 0;
        WriteConfigFile();
    }
    SearchPortAgain();
    SearchForMissingPort();
    ReopenLostLine();
    ClampUpsSettings(b);
    FlushPendingPopups();
    BatteryAgeWarning();
    UpsSoftwareAction();
}

}  // namespace

bool ProcessAlive(int pid) {
    if (pid <= 0) return false;
    return getpgid(pid) >= 0 || errno == EPERM;
}

namespace {

// The guard's verdict alone: true when /tmp/INSTANCE names another live
// monitor that started at most 10 seconds ago. The file counts only when
// root wrote it and it names a live monitor: anyone can create
// /tmp/INSTANCE, and a crashed monitor's file must not block its restart.
bool InstanceRefused(pid_t self, time_t now) {
    Fd fd(open(INS_FILE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) return false;
    char text[64] = {};
    const ssize_t n = read(fd.get(), text, sizeof text - 1);
    int pid = 0;
    long stored = 0;
    if (n <= 0 || std::sscanf(text, "%d %ld", &pid, &stored) != 2 || pid == self) return false;
    const long age = static_cast<long>(now) - stored;
    return age >= 0 && age <= kInstanceFreshSeconds && IsLiveMonitor(pid);
}

// True unless another process holds the monitor's port on 127.0.0.1.
bool MonitorPortFree() {
    Fd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe) return true;  // the message port's own set-up reports it
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(MONITOR_PORT);
    return bind(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno != EADDRINUSE;
}

// The launcher stays until the detached monitor has passed the guard and
// bound its port, and exits with the code the monitor reports: a failed
// start is seen by whoever started it. A monitor that ends before it
// reports is a failed start too.
class StartReport {
public:
    bool Open() { return pipe2(fds_, O_CLOEXEC) == 0; }
    [[noreturn]] void WaitInLauncher() {
        if (fds_[1] >= 0) close(fds_[1]);
        unsigned char code = 1;
        ssize_t n;
        do n = read(fds_[0], &code, 1);
        while (n < 0 && errno == EINTR);
        _exit(n == 1 ? code : 1);
    }
    void InMonitor() {
        if (fds_[0] >= 0) close(fds_[0]);
        fds_[0] = -1;
    }
    void Send(unsigned char code) {
        if (fds_[1] < 0) return;
        if (write(fds_[1], &code, 1) != 1) {
        }
        close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace

int unique() {
    const pid_t self = getpid();
    const time_t now = time(nullptr);
    if (InstanceRefused(self, now)) return 0;
    WriteInstanceFile(self, now);
    return 1;
}

int DivideSetting(const char* text, char* name, char* value, char separator) {
    const char* sep = std::strchr(text, separator);
    if (!sep) return -1;
    const std::size_t nameLen = static_cast<std::size_t>(sep - text);
    const std::size_t valueLen = std::strlen(sep + 1);
    // Longer texts than the 19 characters a setting holds are not applied.
    if (nameLen > kSettingTextMax || valueLen > kSettingTextMax) {
        name[0] = value[0] = '\0';
        return 0;
    }
    std::memcpy(name, text, nameLen);
    name[nameLen] = '\0';
    std::memcpy(value, sep + 1, valueLen + 1);
    return 0;
}

int ParseCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char name[kSettingTextMax + 1];
        char value[kSettingTextMax + 1];
        if (DivideSetting(argv[i], name, value, '=') != 0) return -1;
        if (name[0]) ApplySignalArgument(name, value);
    }
    return 0;
}

// The three pauses of a pass (after the UPS operation, after the
// housekeeping, after the receive step) are taken as one, after the
// housekeeping: the same time between two UPS operations and the same order
// of the steps, but one wake-up instead of three.
void UPSMonitor() { SmartUpsInfoCenter(); }

void UPSTimer() {
    Housekeeping();
    MyDelay(kMonitorPauseMs + kTimerPauseMs + kReceivePauseMs);
}

void ShutdownCleanUp() {
    TerminateComPort(UPS_PORT);
    if (lpUpsBuffer) {
        lpUpsBuffer->nMonitorPid = 0;
        FreeShareMem(lpUpsBuffer, "1", UPS_BUFFER_SIZE);
        lpUpsBuffer = nullptr;
    }
}

int MonitorMain(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // A closed standard output must not kill the monitor: writes to it fail.
    std::signal(SIGPIPE, SIG_IGN);
    umask(027);

    // Only root runs the monitor: it owns segment "1", runs the shutdown
    // command and starts the suite's helpers.
    if (getuid() != 0) {
        std::printf("KWEN-ZOLT+ Monitor program: permission denied: run as root\n");
        std::fflush(stdout);
        return 1;
    }

    StartReport report;
    const bool reporting = report.Open();
    const pid_t child = fork();
    if (child < 0) {
        WriteErrorLog(kTag, "fork fail");
        return 0;
    }
    if (child > 0) {
        if (reporting) report.WaitInLauncher();
        _exit(0);
    }
    report.InMonitor();
    setpgid(0, 0);
    WriteErrorLog(kTag, "monitor program start");

    const pid_t self = getpid();
    const time_t startTime = time(nullptr);
    if (InstanceRefused(self, startTime)) {
        std::printf("One process is running,monitor program abort\n");
        WriteErrorLog(kTag, "One process is running, monitor program abort");
        report.Send(0);
        return 0;
    }

    // The message port is bound before the launcher returns: a port that
    // another process holds is a failed start, and the guard file is
    // written only by a monitor that will run.
    if (!MonitorPortFree()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Port %d on 127.0.0.1 is held by another process, monitor program abort", MONITOR_PORT);
        std::printf("%s\n", text);
        WriteErrorLog(kTag, text);
        report.Send(1);
        return 1;
    }
    if (OpenConnect(MONITOR_PORT) != 0) {
        report.Send(1);
        return 1;
    }
    WriteInstanceFile(self, startTime);
    std::fflush(stdout);
    report.Send(0);

    struct sigaction sa {};
    sa.sa_handler = UnloadCleanUp;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    std::atexit(ShutdownCleanUp);

    for (int tries = 0;; ++tries) {
        lpUpsBuffer = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
        if (lpUpsBuffer) break;
        if (tries >= kSegmentTries) {
            std::printf("Memory allocation error, program abort\n");
            WriteErrorLog(kTag, "Memory allocation error, program abort");
            return 1;
        }
        MyDelay(1000);
        CheckStop();
    }

    if (!first) {
        first = 1;
        MyDelay(1000);
        StartAgentpoll();
        MyDelay(1000);
        if (system("/etc/zoltplus/mibserve&") < 0) WriteErrorLog(kTag, "cannot start mibserve");
    }
    CheckStop();

    UpsBuffer& b = *lpUpsBuffer;
    InitialUpsBuffer();
    MakeUpsFileName(MONITOR_PROGRAM_PATH);
    ProtectKeyFile();
    RemoveConfigTemp();
    if (ReadConfigFile() != 0 && b.vekSignalType == 1) b.nAutoSearchPort = 1;
    ClampUpsSettings(b);
    if (argc > 1) ParseCommandLine(argc, argv);
    // A stored port that does not exist is searched for as when no file exists.
    if (b.vekSignalType == 1 && b.nAutoSearchPort == 0 && PortMissing(b.vekUpsComPort)) b.nAutoSearchPort = 1;

    const char* found = nullptr;
    if (b.nAutoSearchPort != 0 && b.vekSignalType == 1) {
        found = SearchPorts();
        if (found) CopyField(b.vekUpsComPort, found);
    }
    if (!(b.nAutoSearchPort == 1 && !found)) OpenDetectedPort(b.vekUpsComPort);
    SetupCommValues();

    CopyField(b.vekPlatForm, "UNIX");
    b.nPopupCount = 0;
    b.nNotepopRunning = 0;
    b.nAgentpollPid = 0;
    b.nAgentPid = 0;
    b.nNotepopPid = 0;
    b.nMonitorPid = self > 0 ? self : 0;
    if (self <= 0) WriteErrorLog(kTag, "Monitor program getpid Error");

    if (b.vekSignalType == 0 && StartOnCriticalCondition()) {
        std::printf(
            "ZOLT Lite will be terminated because a critical power condition is detected when it is started.  "
            "Check the cable and the signal settings and then start ZOLT Lite again.");
        std::fflush(stdout);
        WriteErrorLog(kTag, "program abort(zoltlite)");
        return 0;
    }

    // The receive step reads the socket when its input signal has noted a
    // datagram (and once at first, for one that came before the signal was
    // set up).
    bool drained = false;
    for (;;) {
        CheckStop();
        UPSMonitor();
        CheckStop();
        UPSTimer();
        if (!drained || SocketInputWaiting()) {
            GetSocketData();
            drained = true;
        }
    }
}
