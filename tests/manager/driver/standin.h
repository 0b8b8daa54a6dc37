// Stand-ins for the monitor's port (2557) and the SNMP manager's port (2559):
// each records the datagrams that reach it; as the SNMP manager it can answer
// 1001 to the manager's port (2560), after a delay, from its own socket, so a
// dialog test sees exactly what an operator's action sends.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ipc.h"

namespace mgrtest {

// A UDP port on 127.0.0.1 that records what arrives.
class StandInPort {
public:
    explicit StandInPort(int port, bool acknowledge = false, int delayMs = 0,
                         std::function<void(int, int)> onRequest = nullptr)
        : acknowledge_(acknowledge), delayMs_(delayMs), onRequest_(std::move(onRequest)) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        timeval tv{0, 20000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] { Run(); });
    }
    ~StandInPort() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    bool bound() const { return bound_; }
    std::vector<IpcMessage> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Waits a little for datagrams still on their way.
    std::vector<IpcMessage> Settle(std::size_t want = 0) {
        for (int i = 0; i < 50 && Received().size() < want; ++i) usleep(10000);
        usleep(50000);
        return Received();
    }

private:
    void Run() {
        while (!stop_) {
            IpcMessage m{};
            ssize_t n = recv(fd_, &m, sizeof m, 0);
            if (n != static_cast<ssize_t>(sizeof m)) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(m);
            }
            if (onRequest_) onRequest_(m.code, m.value);
            if (!acknowledge_) continue;
            if (delayMs_) usleep(static_cast<useconds_t>(delayMs_) * 1000);
            IpcMessage ack{MSG_ACCESS_DONE, 0};
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(MANAGER_GUI_PORT);
            sendto(fd_, &ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }

    int fd_ = -1;
    bool bound_ = false;
    bool acknowledge_;
    int delayMs_;
    std::function<void(int, int)> onRequest_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<IpcMessage> received_;
};


// Both ports at once: the monitor's, and the SNMP manager's acknowledging.
struct StandInPorts {
    StandInPort monitor{MONITOR_PORT};
    StandInPort agentpoll{SNMP_MANAGER_PORT, true};
    bool bound() const { return monitor.bound() && agentpoll.bound(); }
};

}  // namespace mgrtest
