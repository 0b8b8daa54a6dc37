// Until the driver carries it: a UDP port on 127.0.0.1 that records what
// arrives and, as the SNMP manager, acknowledges 1001 to the manager's port.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ipc.h"

namespace mgrtest {

// Owns one loopback UDP socket and a thread that reads it from construction to destruction. Run
// appends each accepted message to received_ under mutex_, and the test thread reads copies
// through Received or Settle. Callers check bound() first, since a failed bind is only recorded
// there and the thread starts regardless.
class StandInPort {
public:
    explicit StandInPort(int port, bool acknowledge = false) : acknowledge_(acknowledge) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        // The 20 ms receive timeout lets Run look at stop_ again when nothing arrives; without it
        // the join in the destructor could block forever.
        timeval tv{0, 20000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Started in the body, after all members are initialised, because Run uses the mutex and
        // vector declared below thread_.
        thread_ = std::thread([this] { Run(); });
    }
    ~StandInPort() {
        stop_ = true;
        // Joining before the close keeps the descriptor valid while Run may still be using it.
        thread_.join();
        close(fd_);
    }
    bool bound() const { return bound_; }
    std::vector<IpcMessage> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    std::vector<IpcMessage> Settle(std::size_t want = 0) {
        // Waits at most about 50 x 10 ms = 500 ms for want messages; with want 0 the loop ends at
        // once.
        for (int i = 0; i < 50 && Received().size() < want; ++i) usleep(10000);
        // This extra 50 ms always passes, so surplus messages also show up in the result.
        usleep(50000);
        return Received();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
    }

private:
    void Run() {
        while (!stop_) {
            IpcMessage m{};
            // Timeouts, errors and datagrams shorter than an IpcMessage are dropped here,
            // unrecorded and unacknowledged.
            if (recv(fd_, &m, sizeof m, 0) != static_cast<ssize_t>(sizeof m)) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(m);
            }
            if (!acknowledge_) continue;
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
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<IpcMessage> received_;
};

}  // namespace mgrtest

#include <cstdlib>
#include <string>
#include "mgrdriver.h"

namespace mgrtest {

// Until the driver carries one: a dialog's own shell window saved as a PNG
// once the server has drawn it.
inline int DialogScreenshot(ManagerUi& ui, Widget dialog, const std::string& path) {
    if (!dialog || !XtParent(dialog)) return -1;
    // Fifteen rounds of 20 ms give the dialog some 300 ms to handle its expose events.
    for (int i = 0; i < 15; ++i) {
        ui.Drain();
        usleep(20000);
    }
    // import connects to the server separately, so pending drawing requests must be processed
    // before it runs.
    XSync(ui.display(), False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(XtWindow(XtParent(dialog))));
    const char* name = DisplayString(ui.display());
    const std::string command = std::string("import -display ") + name + " -window " + id + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? 0 : -1;
}

}  // namespace mgrtest
