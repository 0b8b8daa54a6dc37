// The UPS side of the driver tests: a UPS peer thread on the master of a
// pseudo-terminal (scripted or answering by a responder), the resting record, a canned-reply exchange
// hook and a guarded copy of the record for the reply-length sweeps.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <sched.h>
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

#include "../harness/linereply.h"
#include "../harness/printable.h"
#include "../harness/ptypair.h"
#include "upsbuffer.h"

namespace zltest {

// ---- pseudo-terminals -----------------------------------------------------------

using zlh::PtyPair;
using zlh::Printable;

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
    // The loop runs while Running() holds. It takes the arrival time of each
    // byte, so it runs at a real-time priority where it may: a machine busy
    // with other work then cannot wake it late and bunch the bytes together.
    void Start(std::function<void()> loop) {
        thread_ = std::thread(std::move(loop));
        sched_param priority{};
        priority.sched_priority = 10;
        pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &priority);
    }
    bool Running() const { return !stop_; }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- the UPS on the master side of a pseudo-terminal --------------------------------

// One command with the time of each byte (ms): its arrival at the UPS, or
// its write by the driver (sent_writes.h).
struct Received {
    std::string bytes;
    std::vector<double> at;
};

// Logs every byte the driver sends and answers it in one of two ways:
// a script (each expected command answered with its reply as soon as it has
// arrived, in order), or a responder asked for each command, which is
// complete after 60 ms of silence (the drivers' setting gap is 10 ms and
// they wait 200 ms before they read).
class PtyUps {
public:
    using Responder = std::function<std::string(const std::string& command, int index)>;

    PtyUps() { Start(nullptr); }
    // The slave set up in the mode given.
    explicit PtyUps(const termios& mode) { Start(&mode); }
    const char* Device() const { return pty_.Name(); }
    bool Ok() const { return pty_.Ok(); }
    int Master() const { return pty_.Master(); }

    // An empty reply leaves the command unanswered.
    void Expect(const std::string& command, const std::string& reply) {
        std::lock_guard<std::mutex> lock(mu_);
        script_.push_back({command, reply});
    }
    bool ScriptDone() {
        std::lock_guard<std::mutex> lock(mu_);
        return script_.empty() && !mismatch_;
    }
    void Answer(Responder responder) {
        std::lock_guard<std::mutex> lock(mu_);
        responder_ = std::move(responder);
    }
    // Every command answered by the same reply.
    void AnswerAll(std::string reply) {
        Answer([reply](const std::string&, int) { return reply; });
    }

    // Every byte since the start or the last Clear.
    std::string Received() {
        std::lock_guard<std::mutex> lock(mu_);
        return received_;
    }
    // The commands told apart by silence.
    std::vector<zltest::Received> Commands() {
        std::lock_guard<std::mutex> lock(mu_);
        return commands_;
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> sent;
        for (const zltest::Received& r : Commands()) sent.push_back(r.bytes);
        return sent;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mu_);
        received_.clear();
        commands_.clear();
    }

private:
    struct Step {
        std::string command;
        std::string reply;
    };
    static constexpr double kQuietMs = 60;

    void Start(const termios* mode) {
        if (pty_.Open("", mode) == 0) loop_.Start([this] { Run(); });
    }
    void Run() {
        const int master = pty_.Master();
        const auto origin = std::chrono::steady_clock::now();
        auto ms = [origin] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin).count();
        };
        zltest::Received current;
        double last = 0;
        while (loop_.Running()) {
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, 2);
            char buf[256];
            const ssize_t n = read(master, buf, sizeof buf);
            const double now = ms();
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (n > 0) {
                    received_.append(buf, static_cast<std::size_t>(n));
                    pending_.append(buf, static_cast<std::size_t>(n));
                    current.bytes.append(buf, static_cast<std::size_t>(n));
                    for (ssize_t i = 0; i < n; ++i) {
                        current.at.push_back(now);
                    }
                    last = now;
                    reply = Scripted();
                } else if (!current.bytes.empty() && now - last >= kQuietMs) {
                    commands_.push_back(current);
                    if (responder_ && script_.empty())
                        reply = responder_(current.bytes, static_cast<int>(commands_.size()) - 1);
                    current = zltest::Received{};
                }
            }
            if (!reply.empty()) (void)!write(master, reply.data(), reply.size());
        }
    }
    // The replies of the expected commands that have arrived.
    std::string Scripted() {
        std::string reply;
        while (!script_.empty() && pending_.size() >= script_.front().command.size()) {
            const Step step = script_.front();
            script_.pop_front();
            if (pending_.compare(0, step.command.size(), step.command) != 0) mismatch_ = true;
            pending_.erase(0, step.command.size());
            reply += step.reply;
        }
        return reply;
    }

    PtyPair pty_;
    std::mutex mu_;
    std::deque<Step> script_;
    Responder responder_;
    std::string received_;
    std::string pending_;
    std::vector<zltest::Received> commands_;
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
    return zlh::HandOverReply(gReply.data(), gReply.size(), reply, replyLength, terminator, maximum);
}

}  // namespace zltest
