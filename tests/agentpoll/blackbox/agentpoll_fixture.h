// Running the real agentpoll in the test sandbox: its start, its three
// segments (segment "3" written as the graphical manager would), the
// notices it sends to the monitor's port and the acknowledgements it sends
// to the manager's port.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "ipc.h"
#include "upsbuffer.h"

namespace zlap {

constexpr const char* kOut = "/tmp/agentpoll.out";
constexpr const char* kErrorLog = "/etc/zoltplus/ZOLTPRO.ERR";
constexpr const char* kTrapLog = "/etc/zoltplus/ZOLTPRO.TRA";
constexpr const char* kConf = "/etc/zoltplus/agentpoll.conf";

// A segment of agentpoll's, attached read-write as the manager attaches it.
template <typename T>
T* AttachSegment(char digit) {
    const int id = zlh::SegmentId(digit);
    if (id < 0) return nullptr;
    void* p = shmat(id, nullptr, 0);
    return p == reinterpret_cast<void*>(-1) ? nullptr : static_cast<T*>(p);
}

// Local datagrams arriving on one of the suite's ports.
class PortListener {
public:
    explicit PortListener(int port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~PortListener() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // The next message within ms; false on time-out.
    bool Next(int ms, IpcMessage& out) {
        const int64_t end = zlh::MonotonicUs() + int64_t{ms} * 1000;
        for (;;) {
            const int64_t left = (end - zlh::MonotonicUs()) / 1000;
            if (left < 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) != 1) continue;
            IpcMessage m{};
            if (recv(fd_, &m, sizeof m, 0) == static_cast<ssize_t>(sizeof m)) {
                out = m;
                return true;
            }
        }
    }
    // Every message that arrives within ms.
    std::vector<IpcMessage> During(int ms) {
        std::vector<IpcMessage> got;
        const int64_t end = zlh::MonotonicUs() + int64_t{ms} * 1000;
        IpcMessage m{};
        for (int64_t left = ms; left > 0; left = (end - zlh::MonotonicUs()) / 1000)
            if (Next(static_cast<int>(left), m)) got.push_back(m);
        return got;
    }

private:
    int fd_ = -1;
};

class AgentpollProcess {
public:
    ~AgentpollProcess() {
        Detach();
        if (pid_ > 0 && zlh::ProcessAlive(pid_)) kill(pid_, SIGKILL);
    }

    // Starts agentpoll (it forks at once), waits for its three segments and
    // its process id in segment "3". 0 or -1.
    int Start() {
        zlh::StartOptions o;
        o.stdoutPath = kOut;
        zlh::Process launcher;
        if (launcher.Start({zlh::ProgramPath("agentpoll")}, o) != 0) return -1;
        if (launcher.Wait(5000) != 0) return -1;
        // Segments "3" and "5" may still be an earlier creator's: "4" is made
        // after "3", and the registration after all three.
        if (!zlh::WaitUntil([] { return zlh::SegmentId('4') >= 0; }, 5000)) return -1;
        ups_ = AttachSegment<UpsBuffer>('3');
        if (!ups_ || !zlh::WaitUntil([this] { return ups_->nAgentpollPid > 0; }, 5000)) return -1;
        history_ = AttachSegment<ShareHistory>('4');
        trap_ = AttachSegment<ShareTrap>('5');
        if (!history_ || !trap_) return -1;
        pid_ = ups_->nAgentpollPid;
        return 0;
    }

    // SIGTERM; waits for the process to end. 0 or -1.
    int Stop() {
        if (pid_ <= 0) return -1;
        Detach();
        kill(pid_, SIGTERM);
        const bool gone = zlh::WaitUntil([this] { return !zlh::ProcessAlive(pid_); }, 5000);
        pid_ = -1;
        return gone ? 0 : -1;
    }

    // What the graphical manager writes when it selects a remote UPS.
    void Target(const char* host, const char* read = "public", const char* write = "private") {
        CopyField(ups_->szReadCommunity, read);
        CopyField(ups_->szWriteCommunity, write);
        CopyField(ups_->szRemoteHost, host);
    }

    void Detach() {
        for (void* p : {static_cast<void*>(ups_), static_cast<void*>(history_), static_cast<void*>(trap_)})
            if (p) shmdt(p);
        ups_ = nullptr;
        history_ = nullptr;
        trap_ = nullptr;
    }

    UpsBuffer* ups() { return ups_; }
    ShareHistory* history() { return history_; }
    ShareTrap* trap() { return trap_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    UpsBuffer* ups_ = nullptr;
    ShareHistory* history_ = nullptr;
    ShareTrap* trap_ = nullptr;
};

inline int32_t IntAt(const UpsBuffer* b, std::size_t offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(b) + offset, sizeof v);
    return v;
}

inline std::string TextAt(const UpsBuffer* b, std::size_t offset, std::size_t size) {
    const char* p = reinterpret_cast<const char*>(b) + offset;
    return std::string(p, strnlen(p, size));
}

}  // namespace zlap
