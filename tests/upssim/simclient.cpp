// Client side of the UPS simulator.
#include "simclient.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace upssim {
namespace {

// Monotonic time, so the deadlines built on it are not moved when the wall clock is set. Fractions
// of a millisecond are cut off.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// nanosleep writes the time still to go back into ts, so a sleep interrupted by a signal resumes
// with the rest instead of starting over. 1500 ms splits into 1 s and 500000000 ns, as tv_nsec
// must stay below one second.
void SleepMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes pairs of digits and stops at the first pair that is not hex: "410D" gives 'A' and CR,
// "414" gives only 'A', since a single last digit is dropped.
std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Received bytes after the mark with their times.
void Received(const std::vector<RecordEntry>& rec, std::size_t mark, std::string& bytes,
              std::vector<int64_t>& times) {
    // Both outputs grow by one element per byte, so an index into bytes is also the index of its
    // time; ReceivedTimes relies on this. A mark past the end adds nothing.
    for (std::size_t i = mark; i < rec.size(); ++i)
        if (rec[i].dir == 'R')
            for (char c : rec[i].bytes) {
                bytes.push_back(c);
                times.push_back(rec[i].timeUs);
            }
}

}  // namespace

const char* ModemShimPath() { return ZL_MODEMSHIM_SO; }

std::vector<std::string> ModemShimEnv(const std::string& linesFile, const std::string& recordFile) {
    return {std::string("LD_PRELOAD=") + ModemShimPath(), "ZL_MODEM_LINES=" + linesFile,
            "ZL_MODEM_RECORD=" + recordFile};
}

// ---- Simulator ------------------------------------------------------------

Simulator::~Simulator() {
    if (pid_ > 0) Stop();
    if (ctl_ >= 0) close(ctl_);
}

int Simulator::Start(const SimOptions& options, int timeoutMs) {
    // A child that has not been reaped blocks a second start; Stop, or Running once it sees the
    // exit, clears pid_.
    if (pid_ > 0) return -1;
    options_ = options;
    std::vector<std::string> args = {UPSSIM_BIN, "--protocol", options.protocol, "--link", options.link};
    auto add = [&](const char* flag, const std::string& value) {
        if (!value.empty()) {
            args.emplace_back(flag);
            args.push_back(value);
        }
    };
    add("--record", options.record);
    add("--control", options.control);
    add("--scenario", options.scenario);
    add("--ident", options.ident);
    add("--lines", options.lines);
    add("--modem-record", options.modemRecord);
    if (!options.record.empty()) unlink(options.record.c_str());  // one run per record

    // Made before the fork: the child of a threaded test allocates nothing.
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must therefore stay unchanged until execv.
    // The list ends with a null pointer, as execv requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec drops both pipe ends in the child at execv; the copy dup2 makes on stdout does
    // not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // would otherwise run or be flushed twice.
        _exit(127);
    }
    // Without this the parent would hold a write end itself, and read below would never report end
    // of file when the child dies before it is ready.
    close(out[1]);
    pid_ = pid;

    // The slave's path, then "ready".
    std::string text;
    int64_t deadline = NowMs() + timeoutMs;
    bool ready = false;
    while (!ready) {
        int64_t left = deadline - NowMs();
        if (left <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        // A time-out or an interrupting signal goes back to the deadline check, which alone
        // decides when to give up.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        // The output may arrive in pieces, so it is collected and searched as a whole:
        // "/dev/pts/5\nready\n" ends the wait and leaves "/dev/pts/5" as the slave path.
        text.append(buf, static_cast<std::size_t>(n));
        std::size_t first = text.find('\n');
        if (first != std::string::npos && text.find("\nready\n") != std::string::npos) {
            slavePath_ = text.substr(0, first);
            ready = true;
        }
    }
    close(out[0]);
    if (!ready) {
        // Ends and reaps the child and clears pid_, so that Start can be tried again.
        Stop(1000);
        return -1;
    }
    // The socket is made once and kept over restarts. It needs an address of its own because the
    // answer comes back as a datagram to it. When this fails Start still returns 0, and Command
    // then answers "".
    if (ctl_ < 0 && !options.control.empty()) {
        ctl_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un self{};
        self.sun_family = AF_UNIX;
        // An address of the family alone: the kernel picks an abstract name.
        if (ctl_ >= 0 && bind(ctl_, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) != 0) {
            close(ctl_);
            ctl_ = -1;
        }
    }
    return 0;
}

// Polls with WNOHANG every 5 ms so that the time-out can be kept. A child ended by a signal gives
// 128 plus its number, for example 143 for SIGTERM (15).
int Simulator::Stop(int timeoutMs) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int64_t deadline = NowMs() + timeoutMs;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        // There is no such child left to wait for, so the pid is forgotten; the system may give it
        // to another process, which must not be signalled later.
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return -1;
        }
        if (NowMs() >= deadline) {
            kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this wait may block; it reaps the child and leaves no
            // zombie.
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        SleepMs(5);
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Notices an exit by reaping the child, which uses up its exit status: after false from here, Stop
// returns -1.
bool Simulator::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::string Simulator::Command(std::string_view command, int timeoutMs) {
    if (ctl_ < 0) return {};
    char buf[1024];
    while (recv(ctl_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }  // a late answer to an earlier command
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    // The path must fit sun_path together with its closing null byte, which the copy below
    // includes.
    if (options_.control.size() >= sizeof to.sun_path) return {};
    std::memcpy(to.sun_path, options_.control.c_str(), options_.control.size() + 1);
    if (sendto(ctl_, command.data(), command.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return {};
    pollfd p{ctl_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return {};
    ssize_t n = recv(ctl_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Reads the whole file anew on each call. Marks are indexes into this list, and skipped lines take
// no index. A file that cannot be opened gives an empty list.
std::vector<RecordEntry> Simulator::Record() const {
    std::vector<RecordEntry> entries;
    std::ifstream in(options_.record);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 4 || line[2] != ' ') continue;
        char* end = nullptr;
        // In "RX 1500 0D" the number starts at index 3 and end stops at the space after 1500,
        // leaving "0D" as the rest.
        long long us = std::strtoll(line.c_str() + 3, &end, 10);
        if (!end || *end != ' ') continue;
        RecordEntry e;
        e.timeUs = us;
        std::string_view rest(end + 1);
        std::string_view tag = std::string_view(line).substr(0, 2);
        if (tag == "RX") e.dir = 'R';
        else if (tag == "TX") e.dir = 'T';
        else if (tag == "EV") e.dir = 'E';
        else if (tag == "LN") e.dir = 'L';
        else continue;
        e.bytes = e.dir == 'R' || e.dir == 'T' ? FromHex(rest) : std::string(rest);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string Simulator::ReceivedSince(std::size_t mark) const {
    std::string bytes;
    std::vector<int64_t> times;
    Received(Record(), mark, bytes, times);
    return bytes;
}

std::string Simulator::SentSince(std::size_t mark) const {
    auto rec = Record();
    std::string bytes;
    for (std::size_t i = mark; i < rec.size(); ++i)
        if (rec[i].dir == 'T') bytes += rec[i].bytes;
    return bytes;
}

// Searches the joined bytes, then takes the same range of times: with "IS\rQ1\r" received, "Q1\r"
// is found at 3 and yields times 3 to 5.
std::vector<int64_t> Simulator::ReceivedTimes(std::size_t mark, std::string_view command) const {
    std::string bytes;
    std::vector<int64_t> times;
    Received(Record(), mark, bytes, times);
    std::size_t at = bytes.find(command);
    // An empty command would be found at once, so it is ruled out here.
    if (at == std::string::npos || command.empty()) return {};
    return std::vector<int64_t>(times.begin() + static_cast<std::ptrdiff_t>(at),
                                times.begin() + static_cast<std::ptrdiff_t>(at + command.size()));
}

std::vector<int64_t> Simulator::ReceivedGaps(std::size_t mark, std::string_view command) const {
    std::vector<int64_t> times = ReceivedTimes(mark, command);
    std::vector<int64_t> gaps;
    // Starts at 1 because each gap needs a predecessor: times 1000, 51000 and 101200 give 50000
    // and 50200. One byte or none gives no gaps.
    for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    return gaps;
}

// Looks before it checks the deadline, so a time-out of 0 still tests once. The bytes may be
// spread over several record entries.
bool Simulator::WaitReceived(std::size_t mark, std::string_view bytes, int timeoutMs) const {
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        if (ReceivedSince(mark).find(bytes) != std::string::npos) return true;
        if (NowMs() >= deadline) return false;
        SleepMs(10);
    }
}

// Unlike WaitReceived, the text must lie within a single entry. Take the mark before causing the
// event, or the entry may fall in front of it.
bool Simulator::WaitEvent(std::size_t mark, std::string_view text, int timeoutMs) const {
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        auto rec = Record();
        for (std::size_t i = mark; i < rec.size(); ++i)
            if ((rec[i].dir == 'E' || rec[i].dir == 'L') && rec[i].bytes.find(text) != std::string::npos)
                return true;
        if (NowMs() >= deadline) return false;
        SleepMs(10);
    }
}

// The option wins over the environment, and the environment over the name derived from the link.
// The variable is looked up on each call.
std::string Simulator::linesPath() const {
    if (!options_.lines.empty()) return options_.lines;
    if (const char* env = std::getenv("ZL_MODEM_LINES")) return env;
    return options_.link + ".lines";
}

std::string Simulator::modemRecordPath() const {
    if (!options_.modemRecord.empty()) return options_.modemRecord;
    if (const char* env = std::getenv("ZL_MODEM_RECORD")) return env;
    return options_.link + ".modem";
}

// ---- SimPort --------------------------------------------------------------

SimPort::~SimPort() { Close(); }

// Resetting fd_ lets Open, the destructor and the caller all call this without closing a
// descriptor twice.
void SimPort::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int SimPort::Open(const std::string& path) {
    Close();
    // O_NOCTTY keeps the line from becoming the controlling terminal of the test. Read depends on
    // O_NONBLOCK to measure idle time itself.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return -1;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return Close(), -1;
    // Assigned rather than ORed, so inherited translations such as CR to LF are gone and replies
    // arrive unchanged. Clearing c_lflag below ends echo and line buffering.
    t.c_iflag = IGNBRK | IGNPAR | IXON | IXOFF;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB)) | CS8 | CREAD;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return Close(), -1;
    return 0;
}

// While flow control is on, the terminal takes received bytes 0x11 and 0x13 as start and stop and
// does not pass them to Read, so replies that may contain them as data need it off.
int SimPort::SetFlowControl(bool xonXoff) {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return -1;
    if (xonXoff) t.c_iflag |= IXON | IXOFF;
    else t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    return tcsetattr(fd_, TCSANOW, &t) == 0 ? 0 : -1;
}

std::string SimPort::Exchange(std::string_view command, int gapMs, int terminator, int maximum, int idleMs,
                              int waitMs) {
    if (fd_ < 0) return {};
    // A late reply to an earlier command would otherwise be taken for the answer to this one.
    tcflush(fd_, TCIFLUSH);
    for (char c : command) {
        int64_t deadline = NowMs() + 1000;
        while (write(fd_, &c, 1) != 1 && errno == EAGAIN && NowMs() < deadline) SleepMs(1);
        // The gap also follows the last byte: three bytes with a gap of 50 and waitMs 200 put the
        // first read at least 350 ms after the start.
        if (gapMs > 0) SleepMs(gapMs);
    }
    if (waitMs > 0) SleepMs(waitMs);
    return Read(terminator, maximum, idleMs);
}

// The idle time restarts with every piece received, so it limits the silence, not the whole
// duration. Whatever has arrived is returned, even when incomplete.
std::string SimPort::Read(int terminator, int maximum, int idleMs) {
    std::string reply;
    int64_t last = NowMs();
    while (static_cast<int>(reply.size()) < maximum) {
        char buf[256];
        // Keeps the reply from exceeding maximum: with 60 of 63 bytes read, only 3 more are asked
        // for.
        std::size_t want = std::min(sizeof buf, static_cast<std::size_t>(maximum) - reply.size());
        ssize_t n = read(fd_, buf, want);
        if (n > 0) {
            reply.append(buf, static_cast<std::size_t>(n));
            // Only the new piece needs searching, since the earlier ones held no terminator. Bytes
            // that came after it in the same piece stay in the reply.
            if (terminator >= 0 && std::memchr(buf, terminator, static_cast<std::size_t>(n))) break;
            last = NowMs();
            continue;
        }
        // Zero bytes, EAGAIN and EINTR count as silence and run against idleMs; another error ends
        // the reading at once.
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (NowMs() - last > idleMs) break;
        SleepMs(1);
    }
    return reply;
}

}  // namespace upssim
