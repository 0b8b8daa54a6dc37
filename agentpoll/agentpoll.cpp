// agentpoll: watches one remote UPS through its SNMP agent (segment "3"),
// receives traps (trap log, segment "5", notices to the monitor) and carries
// out the graphical manager's remote requests (segment "4").
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access.h"
#include "errorlog.h"
#include "init.h"
#include "ipc.h"
#include "osdep.h"
#include "settings.h"
#include "sharemem.h"
#include "upsbuffer.h"

namespace {

constexpr const char* TAG = "agentpoll";
constexpr unsigned PASS_MS = 500;

volatile sig_atomic_t g_stop = 0;
char g_lastHost[sizeof UpsBuffer::szRemoteHost] = "";

struct Segment {
    const char* id;
    std::size_t size;
    void* address;
};
Segment g_segments[] = {{"3", UPS_BUFFER_SIZE, nullptr}, {"4", SHARE_HISTORY_SIZE, nullptr},
                        {"5", SHARE_TRAP_SIZE, nullptr}};

void UnloadCleanUp(int) { g_stop = 1; }

void FreeSegments() {
    for (auto& s : g_segments)
        if (s.address) {
            FreeShareMem(s.address, s.id, s.size);
            s.address = nullptr;
        }
    remoteUps = nullptr;
    shareHistory = nullptr;
    shareTrap = nullptr;
}

// Runs at any exit before the loop (a taken message port exits with 1), so
// that a failed start leaves no segment to block the next one.
bool g_running = false;
// The fixed port being bound: the message port's opening exits at once
// when another process holds it.
const char* g_binding = nullptr;
void SayPortTaken(const char* ports);
void FreeSegmentsAtExit() {
    if (g_running) return;
    if (g_binding) SayPortTaken(g_binding);
    FreeSegments();
}

bool CreateSegments() {
    for (auto& s : g_segments) {
        // A dead creator's or an outsider's segment is made anew by AllocShareMem.
        s.address = AllocShareMem(s.id, s.size);
        if (!s.address) return false;
        if (s.id[0] == '3') InitialUpsInfo(static_cast<UpsBuffer*>(s.address));
        else std::memset(s.address, 0, s.size);
    }
    remoteUps = static_cast<UpsBuffer*>(g_segments[0].address);
    shareHistory = static_cast<ShareHistory*>(g_segments[1].address);
    shareTrap = static_cast<ShareTrap*>(g_segments[2].address);
    return true;
}

void Stop() {
    TermManager();
    if (remoteUps) remoteUps->nAgentpollPid = 0;
    FreeSegments();
    CloseConnect();
    std::printf("KWEN-ZOLT+ Agentpoll program stop\n");
    std::fflush(stdout);
    WriteErrorLog(TAG, "agentpoll program stop");
    std::exit(0);
}

// Re-targets when the host text changed, then sends one poll request.
void Request() {
    if (!remoteUps || remoteUps->szRemoteHost[0] == '\0') return;
    char host[sizeof UpsBuffer::szRemoteHost];
    CopyField(host, remoteUps->szRemoteHost);
    if (std::strcmp(host, g_lastHost) != 0) {
        CopyField(g_lastHost, host);
        char readText[sizeof UpsBuffer::szReadCommunity];
        char writeText[sizeof UpsBuffer::szWriteCommunity];
        CopyField(readText, remoteUps->szReadCommunity);
        CopyField(writeText, remoteUps->szWriteCommunity);
        SetRemoteParam(host, readText, writeText);
    }
    GetInfo();
}

// The pause of a pass, in which a first trap is announced at once.
void Pause() {
    bool trapSeen = false;
    TrapNotice notice;
    PauseForTrap(PASS_MS, &trapSeen, &notice);
}

// The pass's last receipt: whatever waits, within the pass's budgets (each
// trap is announced as it is read).
void GetRequest() {
    bool trapSeen = false;
    TrapNotice notice;
    Poll(&trapSeen, &notice);
}

}  // namespace

// The local message receiver hands every checked request here.
void MessageSink(int code, int value) { DispatchRequest(code, value); }

namespace {

// The launcher waits for the started program's verdict on this pipe: its
// exit code once the segments exist and every fixed port is bound.
int g_verdict = -1;

void Verdict(unsigned char code) {
    if (g_verdict < 0) return;
    ssize_t n;
    do
        n = write(g_verdict, &code, 1);
    while (n < 0 && errno == EINTR);
    close(g_verdict);
    g_verdict = -1;
}

// Waits for the verdict; a child that ended without one failed its start.
int LauncherExit(int fd) {
    unsigned char code = 1;
    ssize_t n;
    do
        n = read(fd, &code, 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    return n == 1 ? code : 1;
}

void SayPortTaken(const char* ports) {
    char text[160];
    std::snprintf(text, sizeof text, "UDP port %s is held by another process", ports);
    std::printf("%s\n", text);
    std::fflush(stdout);
    WriteErrorLog(TAG, text);
}

}  // namespace

int main() {
    umask(027);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // Root's program: an ordinary user must not take over the suite.
    if (getuid() != 0) {
        std::printf("Open error log file error!!!\npermission denied: run as root\n");
        std::fflush(stdout);
        return 1;
    }

    int verdict[2];
    if (pipe2(verdict, O_CLOEXEC) != 0) {
        WriteErrorLog(TAG, "fork fail");
        return 0;
    }
    const pid_t child = fork();
    if (child < 0) {
        WriteErrorLog(TAG, "fork fail");
        return 0;
    }
    if (child > 0) {
        close(verdict[1]);
        _exit(LauncherExit(verdict[0]));
    }
    close(verdict[0]);
    g_verdict = verdict[1];
    setpgid(0, 0);
    WriteErrorLog(TAG, "agentpoll program start");

    settings = LoadSettings();
    SetMibEnterprise(settings.enterprise);

    std::atexit(FreeSegmentsAtExit);
    if (!CreateSegments()) {
        std::printf("Memory allocation error!.\nPlease close all the KWEN-ZOLT+ programs and then restart it\n");
        std::fflush(stdout);
        WriteErrorLog(TAG, "Memory allocation error");
        FreeSegments();
        Verdict(0);
        return 0;
    }

    struct sigaction sa {};
    sa.sa_handler = UnloadCleanUp;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    g_binding = "2559";
    if (OpenConnect(SNMP_MANAGER_PORT) != 0) {
        FreeSegments();
        Verdict(1);
        return 1;
    }
    g_binding = nullptr;

    InitManager();
    if (!ready && TrapPortsTaken()) {
        SayPortTaken("162 and 11162");
        FreeSegments();
        CloseConnect();
        Verdict(1);
        return 1;
    }
    remoteUps->nAgentpollPid = static_cast<int32_t>(getpid());
    g_running = true;
    Verdict(0);

    bool drained = false;
    for (;;) {
        if (g_stop) Stop();
        Request();
        Pause();
        if (g_stop) Stop();
        GetRequest();
        if (!drained || SocketInputWaiting()) {
            GetSocketData();
            drained = true;
        }
    }
}
