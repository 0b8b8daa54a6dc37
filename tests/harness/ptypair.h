// Both ends of a pseudo-terminal, for every test that plays the other side
// of a serial line (a UPS, a modem): the program opens the slave, the test
// reads and writes the master. Header-only so unit tests need no harness.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zlh {

inline int64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Arrival {
    int64_t timeUs;  // monotonic clock
    unsigned char byte;
};

// The slave stays open as long as the pair, so the master never sees a
// hang-up while the program closes and reopens the port.
class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair() {
        RemoveLink();
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Opens the pair, the slave in the mode given (raw when none) and, when
    // linkPath is given, makes it a symbolic link to the slave; only a
    // symbolic link is ever replaced there. 0 or -1.
    int Open(const std::string& linkPath = "", const termios* mode = nullptr) {
        return OpenWith(linkPath, mode, true);
    }
    // With the kernel's own line settings of a new pseudo-terminal.
    int OpenAsMade() { return OpenWith("", nullptr, false); }

    bool Ok() const { return master_ >= 0; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }
    const char* Name() const { return name_.c_str(); }
    const std::string& linkPath() const { return linkPath_; }
    // The far end hangs up; the slave stays open.
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    // Reads what arrives on the master for up to ms milliseconds (returns
    // early once idleMs passed without a byte, when idleMs > 0).
    void ReadFor(int ms, int idleMs = 0) {
        if (master_ < 0) return;
        const int64_t deadline = MonotonicUs() + static_cast<int64_t>(ms) * 1000;
        int64_t lastByte = MonotonicUs();
        for (;;) {
            const int64_t now = MonotonicUs();
            if (now >= deadline) return;
            if (idleMs > 0 && now - lastByte >= static_cast<int64_t>(idleMs) * 1000) return;
            int64_t waitUs = deadline - now;
            if (idleMs > 0) waitUs = std::min<int64_t>(waitUs, lastByte + idleMs * 1000LL - now);
            pollfd p{master_, POLLIN, 0};
            const int r = poll(&p, 1, static_cast<int>((waitUs + 999) / 1000));
            if (r <= 0 || !(p.revents & POLLIN)) {
                // The slave is held open, so POLLHUP only means nobody else has it.
                if (r > 0) usleep(5000);
                continue;
            }
            unsigned char buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            const int64_t at = MonotonicUs();
            for (ssize_t i = 0; i < n; ++i) arrivals_.push_back({at, buf[i]});
            lastByte = at;
        }
    }
    // Reads until the text has arrived or ms passed; true when it did.
    bool ReadUntil(std::string_view text, int ms) {
        const int64_t deadline = MonotonicUs() + static_cast<int64_t>(ms) * 1000;
        for (;;) {
            if (Received().find(text) != std::string::npos) return true;
            const int64_t left = deadline - MonotonicUs();
            if (left <= 0) return false;
            ReadFor(static_cast<int>(std::min<int64_t>(left / 1000 + 1, 50)));
        }
    }
    // To the slave's reader; the bytes written or -1.
    int Write(std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                usleep(1000);
                continue;
            }
            if (n <= 0) return -1;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<int>(done);
    }

    const std::vector<Arrival>& arrivals() const { return arrivals_; }
    std::string Received() const {
        std::string s;
        s.reserve(arrivals_.size());
        for (const Arrival& a : arrivals_) s.push_back(static_cast<char>(a.byte));
        return s;
    }
    void Clear() { arrivals_.clear(); }

private:
    int OpenWith(const std::string& linkPath, const termios* mode, bool raw) {
        if (master_ >= 0) return -1;
        char name[256] = {};
        if (openpty(&master_, &slave_, name, mode, nullptr) != 0) {
            master_ = slave_ = -1;
            return -1;
        }
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        termios t{};
        if (raw && !mode && tcgetattr(slave_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave_, TCSANOW, &t);
        }
        name_ = name;
        if (linkPath.empty()) return 0;
        struct stat st {};
        if (lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) return -1;
            unlink(linkPath.c_str());
        }
        if (symlink(name_.c_str(), linkPath.c_str()) != 0) return -1;
        linkPath_ = linkPath;
        return 0;
    }

    // Only while the link still points at this pair's slave.
    void RemoveLink() {
        if (linkPath_.empty()) return;
        char buf[512];
        const ssize_t n = readlink(linkPath_.c_str(), buf, sizeof buf - 1);
        if (n < 0) return;
        buf[n] = '\0';
        if (name_ == buf) unlink(linkPath_.c_str());
    }

    int master_ = -1;
    int slave_ = -1;
    std::string name_;
    std::string linkPath_;
    std::vector<Arrival> arrivals_;
};

}  // namespace zlh
