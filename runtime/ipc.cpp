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
#include <utility>
#include <vector>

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

// Lines about dropped datagrams share one budget, whoever sends them.
constexpr int DROP_LINES_PER_MINUTE = 1;
LogLimit g_dropLog(DROP_LINES_PER_MINUTE);

void NoteDrop(const char* text) { WriteErrorLogLimited(g_dropLog, TAG, text); }

// The local UDP sockets bound to 127.0.0.1 or to any address, read once per
// receive pass whatever the number of datagrams.
struct LocalSocket {
    uint16_t port;
    uid_t uid;
};

class SenderTable {
public:
    void Clear() {
        loaded_ = reloaded_ = false;
        sockets_.clear();
        operators_.clear();
    }

    // Every socket on that port must be owned by an operator; found counts them.
    bool OwnersAllowed(uint16_t port, int* found, uid_t* owner) {
        if (!loaded_) Load();
        // A socket opened after the table was read: read it once more, at
        // most once per pass.
        if (!reloaded_ && !Known(port)) {
            reloaded_ = true;
            sockets_.clear();
            Load();
        }
        bool allowed = true;
        for (const LocalSocket& s : sockets_) {
            if (s.port != port) continue;
            ++*found;
            *owner = s.uid;
            if (!Operator(s.uid)) allowed = false;
        }
        return allowed;
    }

private:
    bool Known(uint16_t port) const {
        for (const LocalSocket& s : sockets_)
            if (s.port == port) return true;
        return false;
    }

    void Load() {
        loaded_ = true;
        Read("/proc/net/udp", false);
        Read("/proc/net/udp6", true);
    }

    void Read(const char* path, bool v6) {
        std::FILE* f = std::fopen(path, "re");
        if (!f) return;
        char line[512];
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
            // The datagram came from 127.0.0.1: sockets bound to it or to any.
            bool match = v6 ? (std::strcmp(address, "00000000000000000000000000000000") == 0 ||
                               strcasecmp(address, "0000000000000000FFFF00000100007F") == 0)
                            : (std::strcmp(address, "00000000") == 0 ||
                               strcasecmp(address, "0100007F") == 0);
            if (match) sockets_.push_back({static_cast<uint16_t>(localPort), static_cast<uid_t>(uid)});
        }
        std::fclose(f);
    }

    bool Operator(uid_t uid) {
        for (const auto& known : operators_)
            if (known.first == uid) return known.second;
        const bool allowed = IsSuiteOperator(uid);
        operators_.emplace_back(uid, allowed);
        return allowed;
    }

    bool loaded_ = false;
    bool reloaded_ = false;
    std::vector<LocalSocket> sockets_;
    std::vector<std::pair<uid_t, bool>> operators_;
};
SenderTable g_senders;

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
        NoteDrop(text);
        return false;
    }
    int found = 0;
    uid_t owner = 0;
    bool allowed = g_senders.OwnersAllowed(port, &found, &owner);
    if (found == 0) {
        std::snprintf(text, sizeof text,
                      "get_socket_data(), Dropped message from port %u, sender unknown.\n",
                      static_cast<unsigned>(port));
        NoteDrop(text);
        return false;
    }
    if (!allowed) {
        std::snprintf(text, sizeof text,
                      "get_socket_data(), Dropped message from port %u of user %u, not an operator.\n",
                      static_cast<unsigned>(port), static_cast<unsigned>(owner));
        NoteDrop(text);
        return false;
    }
    // The monitor's order to itself comes only from its own send socket.
    if (g_recvPort == MONITOR_PORT && code == MSG_LOCAL_SHUTDOWN &&
        (g_sendSocket < 0 || port != g_sendPort)) {
        std::snprintf(text, sizeof text,
                      "get_socket_data(), Dropped shutdown order from port %u of user %u.\n",
                      static_cast<unsigned>(port), static_cast<unsigned>(owner));
        NoteDrop(text);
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
    g_dropLog.Reset();
    g_senders.Clear();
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
    g_senders.Clear();
    // FIONREAD shows 0 for a waiting empty datagram, so drain until EAGAIN,
    // but at most a pass's share: the rest waits for the next pass (or is
    // dropped by the kernel), so no flood keeps the loop from the UPS.
    for (int handled = 0; g_recvSocket >= 0; ++handled) {
        if (handled >= IPC_DATAGRAMS_PER_PASS) {
            g_inputWaiting = 1;
            break;
        }
        unsigned char buffer[20];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(g_recvSocket, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                WriteErrorLog(TAG, "get_socket_data(), Can not read data from socket.\n");
            break;
        }
        if (n != static_cast<ssize_t>(sizeof(IpcMessage))) continue;
        IpcMessage message;
        std::memcpy(&message, buffer, sizeof message);
        if (!SenderAllowed(from, message.code)) continue;
        MessageSink(message.code, message.value);
    }
    g_senders.Clear();
}
