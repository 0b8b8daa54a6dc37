// The UPS side of the driver tests: pseudo-terminals with a peer thread on
// the master, a scripted UPS, the resting record, a canned-reply exchange
// hook and a guarded copy of the record for the reply-length sweeps.
#pragma once

#include <pty.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "upsbuffer.h"

namespace zltest {

// ---- pseudo-terminals -----------------------------------------------------------

// Both ends of a pseudo-terminal. The slave stays open as long as the pair,
// so the master never sees a hang-up while the port is closed and reopened.
class PtyPair {
public:
    PtyPair() { Open(nullptr); }
    // The slave set up in the mode given.
    explicit PtyPair(termios mode) { Open(&mode); }
    ~PtyPair() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return master_ >= 0; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }
    const char* Name() const { return name_; }

private:
    void Open(const termios* mode) {
        if (openpty(&master_, &slave_, name_, mode, nullptr) != 0) master_ = slave_ = -1;
    }
    int master_ = -1;
    int slave_ = -1;
    char name_[128] = {};
};

// Raw mode made from a blank setting (speed zero), as the slave of a pair.
inline termios BlankRawMode() {
    termios t{};
    cfmakeraw(&t);
    return t;
}

// A peer's loop on its own thread, stopped and joined on destruction. Declare
// it after every member the loop touches, so that it stops before they go.
class PeerLoop {
public:
    PeerLoop() = default;
    PeerLoop(const PeerLoop&) = delete;
    PeerLoop& operator=(const PeerLoop&) = delete;
    ~PeerLoop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The loop runs while Running() holds.
    void Start(std::function<void()> loop) { thread_ = std::thread(std::move(loop)); }
    bool Running() const { return !stop_; }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- a scripted UPS on the master side of a pseudo-terminal ------------------------

// Answers each expected command with its reply, in order; logs every byte.
class ScriptedPtyUps {
public:
    ScriptedPtyUps() {
        if (!pty_.Ok()) return;
        termios t{};
        tcgetattr(pty_.Slave(), &t);
        cfmakeraw(&t);
        tcsetattr(pty_.Slave(), TCSANOW, &t);
        loop_.Start([this] { Run(); });
    }
    const char* Device() const { return pty_.Name(); }
    bool Ok() const { return pty_.Ok(); }

    // An empty reply leaves the command unanswered.
    void Expect(const std::string& command, const std::string& reply) {
        std::lock_guard<std::mutex> lock(mu_);
        script_.push_back({command, reply});
    }
    std::string Received() {
        std::lock_guard<std::mutex> lock(mu_);
        return received_;
    }
    void ClearReceived() {
        std::lock_guard<std::mutex> lock(mu_);
        received_.clear();
        times_.clear();
    }
    bool ScriptDone() {
        std::lock_guard<std::mutex> lock(mu_);
        return script_.empty() && !mismatch_;
    }
    // Milliseconds from the first to the last byte received.
    long Span() {
        std::lock_guard<std::mutex> lock(mu_);
        if (times_.size() < 2) return 0;
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(times_.back() - times_.front()).count());
    }

private:
    struct Step {
        std::string command;
        std::string reply;
    };
    void Run() {
        const int master = pty_.Master();
        while (loop_.Running()) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[256];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mu_);
            const auto now = std::chrono::steady_clock::now();
            received_.append(buf, static_cast<std::size_t>(n));
            pending_.append(buf, static_cast<std::size_t>(n));
            for (ssize_t i = 0; i < n; ++i) times_.push_back(now);
            while (!script_.empty() && pending_.size() >= script_.front().command.size()) {
                const Step step = script_.front();
                script_.pop_front();
                if (pending_.compare(0, step.command.size(), step.command) != 0) mismatch_ = true;
                pending_.erase(0, step.command.size());
                if (!step.reply.empty()) (void)!write(master, step.reply.data(), step.reply.size());
            }
        }
    }
    PtyPair pty_;
    std::mutex mu_;
    std::deque<Step> script_;
    std::string received_;
    std::string pending_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    bool mismatch_ = false;
    PeerLoop loop_;
};

// ---- records -----------------------------------------------------------------------

// A zeroed record with the resting values of a UPS on a data link: no test
// asked for, no switch-off or start-up pending, output on mains.
inline void RestingRecord(UpsBuffer& ups) {
    std::memset(&ups, 0, sizeof ups);
    ups.vekSignalType = 1;
    ups.upsTestResultsSummary = 6;
    ups.upsShutdownAfterDelay = -1;
    ups.upsStartupAfterDelay = -1;
    ups.upsOutputSource = 3;
}

// Offsets of the bytes that differ between two records outside
// [from, from + size), in order.
inline std::vector<std::size_t> ChangedOutside(const UpsBuffer& was, const UpsBuffer& now, std::size_t from,
                                               std::size_t size) {
    const auto* a = reinterpret_cast<const unsigned char*>(&was);
    const auto* b = reinterpret_cast<const unsigned char*>(&now);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < sizeof(UpsBuffer); ++i)
        if (a[i] != b[i] && (i < from || i >= from + size)) changed.push_back(i);
    return changed;
}

// A copy of a record followed by guard bytes: a write past its end shows there.
constexpr std::size_t kGuardBytes = 512;
constexpr unsigned char kGuardFill = 0xA5;
alignas(UpsBuffer) inline unsigned char gGuarded[sizeof(UpsBuffer) + kGuardBytes];

// Copies the record, fills the guard and points lpUpsBuffer at the copy.
inline UpsBuffer* LoadGuarded(const UpsBuffer& from) {
    std::memset(gGuarded, kGuardFill, sizeof gGuarded);
    auto* copy = reinterpret_cast<UpsBuffer*>(gGuarded);
    std::memcpy(copy, &from, sizeof from);
    lpUpsBuffer = copy;
    return copy;
}

inline const unsigned char* GuardBytes() { return gGuarded + sizeof(UpsBuffer); }

// ---- replies behind the exchange seam ----------------------------------------------

// The reply every exchange gets, up to its maximum and cut after the
// terminator as the line would cut it.
inline std::string gReply;
inline int CannedReply(const char*, int, char* reply, int* replyLength, int terminator, int maximum) {
    std::size_t n = std::min(gReply.size(), static_cast<std::size_t>(maximum));
    if (terminator >= 0) {
        const std::size_t t = gReply.find(static_cast<char>(terminator));
        if (t != std::string::npos && t < n) n = t + 1;
    }
    std::memcpy(reply, gReply.data(), n);
    reply[n] = '\0';
    *replyLength = static_cast<int>(n);
    return 0;
}

}  // namespace zltest
