#include "ipc.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "errorlog.h"
#include "osdep.h"
#include "sharemem.h"

namespace {

constexpr const char* TAG = "ipc";

int g_sendSocket = -1;
int g_recvSocket = -1;
int g_recvPort = -1;
uint16_t g_sendPort = 0;  // local port of the send socket, host order
volatile sig_atomic_t g_inputWaiting = 0;

void InputSignal(int) { g_inputWaiting = 1; }

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Dropped senders, so that one of them logs at most once a minute.
enum class DropKind { ForeignAddress, ForeignOwner, UnknownSocket, ShutdownFromOther };
struct DropNote {
    bool used;
    DropKind kind;
    uint32_t who;
    uint32_t when;
};
constexpr uint32_t DROP_LOG_INTERVAL_MS = 60000;
DropNote g_drops[16];

void NoteDrop(DropKind kind, uint32_t who, const char* text) {
    uint32_t now = RunningTimer();
    DropNote* slot = nullptr;
    for (auto& note : g_drops)
        if (note.used && note.kind == kind && note.who == who) {
            if (now - note.when < DROP_LOG_INTERVAL_MS) return;
            slot = &note;
            break;
        }
    if (!slot) {
        // A free note, or else the oldest one.
        slot = &g_drops[0];
        for (auto& note : g_drops) {
            if (!note.used) {
                slot = &note;
                break;
            }
            if (now - note.when > now - slot->when) slot = &note;
        }
    }
    *slot = DropNote{true, kind, who, now};
    WriteErrorLog(TAG, text);
}

// Owner of the local socket bound to the port, from one /proc/net table.
// Every socket on that port must be owned by an operator. found counts them.
bool TableOwnersAllowed(const char* path, bool v6, uint16_t port, int* found, uid_t* owner) {
    std::FILE* f = std::fopen(path, "re");
    if (!f) return true;
    char line[512];
    bool allowed = true;
    bool header = true;
    while (std::fgets(line, sizeof line, f)) {
        if (header) {
            header = false;
            continue;
        }
        char address[40] = "";
        unsigned localPort = 0, uid = 0;
        if (std::sscanf(line, " %*d: %39[0-9A-Fa-f]:%x %*s %*s %*s %*s %*s %u", address,
                        &localPort, &uid) != 3)
            continue;
        if (localPort != port) continue;
        // The datagram came from 127.0.0.1: sockets bound to it or to any.
        bool match = v6 ? (std::strcmp(address, "00000000000000000000000000000000") == 0 ||
                           strcasecmp(address, "0000000000000000FFFF00000100007F") == 0)
                        : (std::strcmp(address, "00000000") == 0 ||
                           strcasecmp(address, "0100007F") == 0);
        if (!match) continue;
        ++*found;
        *owner = static_cast<uid_t>(uid);
        if (!IsSuiteOperator(static_cast<uid_t>(uid))) allowed = false;
    }
    std::fclose(f);
    return allowed;
}

// Whether a datagram from this address may be acted on.
bool SenderAllowed(const sockaddr_in& from, int code) {
    char text[160];
    uint32_t address = ntohl(from.sin_addr.s_addr);
    uint16_t port = ntohs(from.sin_port);
    if (from.sin_family != AF_INET || address != INADDR_LOOPBACK) {
        char dotted[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
        std::snprintf(text, sizeof text,
                      "get_socket_data(), Dropped message from %s, not a local address.\n", dotted);
        NoteDrop(DropKind::ForeignAddress, address, text);
        return false;
    }
    int found = 0;
    uid_t owner = 0;
    bool allowed = TableOwnersAllowed("/proc/net/udp", false, port, &found, &owner);
    allowed = TableOwnersAllowed("/proc/net/udp6", true, port, &found, &owner) && allowed;
    if (found == 0) {
        std::snprintf(text, sizeof text,
                      "get_socket_data(), Dropped message from port %u, sender unknown.\n",
                      static_cast<unsigned>(port));
        NoteDrop(DropKind::UnknownSocket, 0, text);
        return false;
    }
    if (!allowed) {
        std::snprintf(text, sizeof text,
                      "get_socket_data(), Dropped message from port %u of user %u, not an operator.\n",
                      static_cast<unsigned>(port), static_cast<unsigned>(owner));
        NoteDrop(DropKind::ForeignOwner, owner, text);
        return false;
    }
    // The monitor's order to itself comes only from its own send socket.
    if (g_recvPort == MONITOR_PORT && code == MSG_LOCAL_SHUTDOWN &&
        (g_sendSocket < 0 || port != g_sendPort)) {
        std::snprintf(text, sizeof text,
                      "get_socket_data(), Dropped shutdown order from port %u of user %u.\n",
                      static_cast<unsigned>(port), static_cast<unsigned>(owner));
        NoteDrop(DropKind::ShutdownFromOther, owner, text);
        return false;
    }
    return true;
}

}  // namespace

int OpenServerSocket() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        WriteErrorLog(TAG, "OpenSocket(), Can not open datagram socket.\n");
        return -1;
    }
    // A fixed local port from the start lets the monitor know its own orders.
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        g_sendPort = ntohs(addr.sin_port);
    return s;
}

int OpenClientSocket(int port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        WriteErrorLog(TAG, "openSocket(), Can not open stream socket.\n");
        return -1;
    }
    // Bound to loopback only: no other host can reach the port.
    sockaddr_in addr = Loopback(port);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        WriteErrorLog(TAG, "OpenSocket(), Unable to bind socket address\n");
        std::exit(1);
    }
    return s;
}

void SetupAsync(int socket) {
    if (fcntl(socket, F_SETOWN, getpid()) < 0) {
        WriteErrorLog(TAG, "SetupAsync, Can not get the process group.\n");
        std::exit(1);
    }
    int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_ASYNC) < 0) {
        WriteErrorLog(TAG, "SetupAsync(), Can not set async on socket.\n");
        std::exit(1);
    }
    flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        WriteErrorLog(TAG, "SetupAsync(), Can not set non-block on socket.\n");
        std::exit(1);
    }
}

int OpenConnect(int port) {
    CloseConnect();
    g_sendSocket = OpenServerSocket();
    if (g_sendSocket < 0) {
        WriteErrorLog(TAG, "OpenConnect() return -1\n");
        return -1;
    }
    if (port == -1) return 0;

    // The handler only notes the input; the receive step runs in the loop.
    struct sigaction sa {};
    sa.sa_handler = InputSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGIO, &sa, nullptr);

    g_recvSocket = OpenClientSocket(port);
    if (g_recvSocket < 0) return -1;
    g_recvPort = port;
    SetupAsync(g_recvSocket);
    return 0;
}

void CloseConnect() {
    if (g_recvSocket >= 0) close(g_recvSocket);
    if (g_sendSocket >= 0) close(g_sendSocket);
    g_recvSocket = g_sendSocket = g_recvPort = -1;
    g_sendPort = 0;
    g_inputWaiting = 0;
    for (auto& note : g_drops) note = DropNote{};
}

int SendMessage(int port, int code, int value) {
    IpcMessage message{code, value};
    sockaddr_in to = Loopback(port);
    ssize_t n = -1;
    if (g_sendSocket >= 0) {
        do
            n = sendto(g_sendSocket, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to);
        while (n < 0 && errno == EINTR);
    }
    if (n != static_cast<ssize_t>(sizeof message)) {
        char text[80];
        std::snprintf(text, sizeof text, "Can not send data through socket %d.\n", value);
        WriteErrorLog(TAG, text);
        return -1;
    }
    return 0;
}

bool SocketInputWaiting() { return g_inputWaiting != 0; }

void GetSocketData() {
    // Cleared first: input arriving while we drain raises it again.
    g_inputWaiting = 0;
    // FIONREAD shows 0 for a waiting empty datagram, so drain until EAGAIN.
    while (g_recvSocket >= 0) {
        unsigned char buffer[20];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(g_recvSocket, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                WriteErrorLog(TAG, "get_socket_data(), Can not read data from socket.\n");
            return;
        }
        if (n != static_cast<ssize_t>(sizeof(IpcMessage))) continue;
        IpcMessage message;
        std::memcpy(&message, buffer, sizeof message);
        if (!SenderAllowed(from, message.code)) continue;
        MessageSink(message.code, message.value);
    }
}
