// agentpoll: watches one remote UPS through its SNMP agent (segment "3"),
// receives traps (trap log, segment "5", notices to the monitor) and carries
// out the graphical manager's remote requests (segment "4").
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
void FreeSegmentsAtExit() {
    if (!g_running) FreeSegments();
}

// A segment of ours left by a dead creator, or made by someone other than
// root, is removed before ours is made; its contents are never used.
void RecoverSegment(const char* id, std::size_t size) {
    const key_t key = ftok(KEY_FILE, std::atoi(id));
    if (key == -1) return;
    const int shmid = shmget(key, 0, 0);
    if (shmid < 0) return;
    shmid_ds ds{};
    if (shmctl(shmid, IPC_STAT, &ds) != 0) return;
    const bool foreign = geteuid() == 0 && ds.shm_perm.cuid != 0;
    const bool dead = ds.shm_cpid > 0 && kill(ds.shm_cpid, 0) != 0 && errno == ESRCH;
    if (!foreign && !dead) return;
    if (shmctl(shmid, IPC_RMID, nullptr) != 0) return;
    char text[128];
    std::snprintf(text, sizeof text, "segment %s of %s %d (%zu bytes) removed and made anew", id,
                  foreign ? "user" : "dead process", foreign ? static_cast<int>(ds.shm_perm.cuid)
                                                             : static_cast<int>(ds.shm_cpid),
                  static_cast<std::size_t>(ds.shm_segsz));
    WriteErrorLog(TAG, text);
    (void)size;
}

bool CreateSegments() {
    for (auto& s : g_segments) {
        RecoverSegment(s.id, s.size);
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

// One receipt: a poll answer and a trap at most.
void GetRequest() {
    bool trapSeen = false;
    TrapNotice notice;
    Poll(&trapSeen, &notice);
    if (trapSeen) AnnounceTrap(notice);
}

}  // namespace

// The local message receiver hands every checked request here.
void MessageSink(int code, int value) { DispatchRequest(code, value); }

int main() {
    umask(027);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    const pid_t child = fork();
    if (child < 0) {
        WriteErrorLog(TAG, "fork fail");
        return 0;
    }
    if (child > 0) _exit(0);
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
        return 0;
    }

    struct sigaction sa {};
    sa.sa_handler = UnloadCleanUp;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    if (OpenConnect(SNMP_MANAGER_PORT) != 0) {
        FreeSegments();
        return 1;
    }

    InitManager();
    remoteUps->nAgentpollPid = static_cast<int32_t>(getpid());
    g_running = true;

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
