#include "osdep.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int BAUD_CODE_2400 = 11;
constexpr int BAUD_CODE_1200 = 9;
constexpr int LINE1_ON = 1, LINE1_OFF = -2;
constexpr int LINE2_ON = 2, LINE2_OFF = -3;
constexpr unsigned LINE1_FLAG = 0x100, LINE2_FLAG = 0x1000;

constexpr ComPortEntry INITIAL_ROW{-1, BAUD_CODE_2400, LINE1_ON, LINE2_ON, 300, 1, 0, 0};
std::array<ComPortEntry, COM_PORT_COUNT> ComPortList{INITIAL_ROW, INITIAL_ROW};
const ComPortEntry CLOSED_ROW = INITIAL_ROW;

// Set by the SIGALRM handler when an open hangs.
volatile sig_atomic_t time_out = 0;
void handler(int) { time_out = 1; }

uint32_t g_timerBias = 0;

// Contact lines: CTS carries power fail, DCD battery low; RTS is the
// shutdown output (line 1) and DTR feeds the contacts (line 2).
constexpr int LINE_POWER_FAIL = TIOCM_CTS;
constexpr int LINE_BATTERY_LOW = TIOCM_CAR;
constexpr int LINE_SHUTDOWN = TIOCM_RTS;
constexpr int LINE_SUPPLY = TIOCM_DTR;

int IoctlGet(int fd, int* bits) { return ioctl(fd, TIOCMGET, bits) == 0 ? 0 : -1; }
int IoctlSet(int fd, int bits, bool on) {
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : -1;
}
constexpr ModemLineOps IOCTL_OPS{IoctlGet, IoctlSet};
ModemLineOps g_lineOps = IOCTL_OPS;

bool ValidPort(int port) { return port >= 0 && port < COM_PORT_COUNT; }
int PortFd(int port) { return ValidPort(port) ? ComPortList[static_cast<std::size_t>(port)].fd : -1; }
ComPortEntry& Row(int port) { return ComPortList[static_cast<std::size_t>(port)]; }

// Opens the device read/write, non-blocking, under a 3-second alarm.
int GuardedOpen(const char* device) {
    if (!device) return -1;
    struct sigaction sa {}, previous {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the alarm must break a hanging open
    sigaction(SIGALRM, &sa, &previous);
    time_out = 0;
    unsigned pending = alarm(COM_OPEN_GUARD_S);
    // Never our controlling terminal (a hang-up must not signal us), and not
    // handed to the commands we run.
    int fd = open(device, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int saved = errno;
    alarm(0);
    if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO))
        sigaction(SIGALRM, &previous, nullptr);
    if (pending) alarm(pending);
    if (time_out || fd < 0) {
        if (fd >= 0) close(fd);
        errno = time_out ? ETIMEDOUT : saved;
        return -1;
    }
    return fd;
}

void ApplyFlowControl(termios& t, bool xonXoff) {
    if (xonXoff)
        t.c_iflag |= IXON | IXOFF;
    else
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
}

// 2400 baud, 8 data bits, 1 stop bit, raw; parity, modem-control and
// receiver flags stay as the device has them.
int ApplyLineSettings(int fd, bool xonXoff) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    t.c_iflag |= IGNBRK | IGNPAR;
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ISTRIP | INLCR | ICRNL | IGNCR | IUCLC);
    ApplyFlowControl(t, xonXoff);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO);
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | CSTOPB)) | CS8;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : -1;
}

// A contact-closure line: status changes must not hang it up, a close must
// not drop the outputs.
int ApplyContactFlags(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    t.c_cflag |= CLOCAL;
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : -1;
}

// Puts the output lines of a contact-closure line at their stored resting
// states, so a shutdown output cannot sit at its active level after the open
// raised it. Other lines are left as they are.
void ApplyOutputLines(int port) {
    const ComPortEntry& row = Row(port);
    if (!row.contactLine) return;
    g_lineOps.set(row.fd, LINE_SHUTDOWN, row.line1Code == LINE1_ON);
    g_lineOps.set(row.fd, LINE_SUPPLY, row.line2Code == LINE2_ON);
}

// Bytes retried while XOFF holds the line; -1 when it stays held, 1 when
// the device is gone.
int WriteBytes(int fd, const unsigned char* bytes, int count) {
    uint32_t start = RunningTimer();
    while (count > 0) {
        int written = 0;
        AIOWriteData(fd, bytes, count, &written);
        if (written > 0) {
            bytes += written;
            count -= written;
            start = RunningTimer();
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        bool held = written == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        if (!held) {
            // A vanished device; other errors show in the reply.
            return errno == EIO || errno == ENXIO || errno == ENODEV ? 1 : 0;
        }
        if (RunningTimer() - start >= COM_WRITE_BLOCKED_MS) return -1;
        MyDelay(2);
    }
    return 0;
}

}  // namespace

const ComPortEntry& ComPortRow(int port) { return ValidPort(port) ? Row(port) : CLOSED_ROW; }

int VerifyComPort(const char* device) {
    int fd = GuardedOpen(device);
    if (fd < 0) return -1;
    AIOReleasePort(fd);
    return 0;
}

int CreateComPort(int port, const char* device) {
    if (!ValidPort(port)) return -1;
    int fd = GuardedOpen(device);
    if (fd < 0) return -1;
    // A line whose settings cannot be applied cannot carry a protocol.
    if (ApplyLineSettings(fd, Row(port).xonXoff != 0) != 0) {
        AIOReleasePort(fd);
        return -1;
    }
    if (Row(port).fd >= 0) AIOReleasePort(Row(port).fd);
    Row(port).fd = fd;
    Row(port).failed = 0;
    if (Row(port).contactLine) ApplyContactFlags(fd);
    ApplyOutputLines(port);
    return 0;
}

int TerminateComPort(int port) {
    if (PortFd(port) >= 0) {
        AIOReleasePort(Row(port).fd);
        Row(port).fd = -1;
    }
    return 0;
}

int OpenComPort(int) { return 0; }
int CloseComPort(int) { return 0; }

int ClearComBuffer(int port, int waitMs) {
    if (PortFd(port) < 0) return -1;
    if (waitMs > 0) MyDelay(static_cast<unsigned>(waitMs));
    int fd = PortFd(port);
    if (fd >= 0) AIOFlushBuffers(fd);
    return 0;
}

int WriteComData(int port, const void* bytes, int count, int gapMs) {
    if (PortFd(port) < 0) return -1;
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (!p || count <= 0) return 0;
    // Without a gap the bytes are the same on the line in one write call.
    auto write = [&](const unsigned char* bytes, int n) {
        const int r = WriteBytes(PortFd(port), bytes, n);
        if (r == 1) Row(port).failed = 1;
        return r == 0 ? 0 : -1;
    };
    if (gapMs <= 0) return write(p, count);
    for (int i = 0; i < count; ++i) {
        if (PortFd(port) >= 0 && write(p + i, 1) != 0) return -1;
        MyDelay(static_cast<unsigned>(gapMs));
    }
    return 0;
}

int ReadComData(int port, char* buffer, int* count, int terminator, int maximum, int timeoutMs) {
    if (!buffer || !count) return -1;
    *count = 0;
    buffer[0] = '\0';
    int fd = PortFd(port);
    if (fd < 0) return -1;
    if (maximum <= 0) return 0;
    const uint32_t timeout = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0;
    uint32_t last = RunningTimer();
    bool hungUp = false;
    for (;;) {
        int got = 0;
        if (AIOReadData(fd, buffer + *count, maximum - *count, &got) == 0) {
            Row(port).failed = 1;
            return -1;
        }
        if (got > 0) {
            const char* fresh = buffer + *count;
            *count += got;
            buffer[*count] = '\0';
            if (*count >= maximum) return 0;
            if (terminator != -1 && std::memchr(fresh, terminator, static_cast<std::size_t>(got)))
                return 0;
            last = RunningTimer();
            hungUp = false;
            continue;
        }
        // Nothing to read from a line that hung up: it will not come back.
        if (hungUp) {
            Row(port).failed = 1;
            return -1;
        }
        uint32_t idle = RunningTimer() - last;
        if (idle > timeout) return 0;
        // Sleep until data or the end of the idle time, not every millisecond.
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(timeout - idle + 1));
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) hungUp = true;
        if (PortFd(port) != fd) return -1;
    }
}

int SetBaudRateValue(int port, int baud) {
    if (!ValidPort(port)) return -1;
    Row(port).baudCode = baud == 2400 ? BAUD_CODE_2400 : baud == 1200 ? BAUD_CODE_1200 : baud;
    return 0;
}

int SetExternalSignalValue(int port, unsigned flags) {
    if (!ValidPort(port)) return -1;
    Row(port).line1Code = (flags & LINE1_FLAG) ? LINE1_ON : LINE1_OFF;
    Row(port).line2Code = (flags & LINE2_FLAG) ? LINE2_ON : LINE2_OFF;
    // An open line takes the new resting states at once: the start-up sets
    // them after its open, and a shutdown output left where the open raised
    // it would sit at its active level.
    if (Row(port).fd >= 0) ApplyOutputLines(port);
    return 0;
}

int SetTimeoutValue(int port, int ms) {
    if (!ValidPort(port)) return -1;
    Row(port).timeout = ms;
    return 0;
}

int SetContactClosureLine(int port, bool contact) {
    if (!ValidPort(port)) return -1;
    Row(port).contactLine = contact ? 1 : 0;
    const int fd = Row(port).fd;
    if (fd < 0 || !contact) return 0;
    const int result = ApplyContactFlags(fd);
    ApplyOutputLines(port);
    return result;
}

bool ComPortFailed(int port) { return ValidPort(port) && Row(port).fd >= 0 && Row(port).failed != 0; }

int SetComFlowControl(int port, bool xonXoff) {
    if (!ValidPort(port)) return -1;
    Row(port).xonXoff = xonXoff ? 1 : 0;
    int fd = Row(port).fd;
    if (fd < 0) return 0;
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    ApplyFlowControl(t, xonXoff);
    return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : -1;
}

int GetBasicUpsStatus(unsigned* status) {
    int fd = PortFd(UPS_PORT);
    if (!status || fd < 0) return -1;
    int bits = 0;
    if (g_lineOps.get(fd, &bits) != 0) return -1;
    *status = (bits & LINE_POWER_FAIL) ? (*status | BASIC_POWER_FAIL) : (*status & ~BASIC_POWER_FAIL);
    *status = (bits & LINE_BATTERY_LOW) ? (*status | BASIC_BATTERY_LOW) : (*status & ~BASIC_BATTERY_LOW);
    return 0;
}

// The output is left at the given level after the hold; a contact-closure
// line keeps it through the close at the end of the shutdown (no HUPCL).
int ShutdownBasicUps(int delayMs, unsigned level) {
    if (PortFd(UPS_PORT) < 0) return -1;
    if (delayMs > 0) MyDelay(static_cast<unsigned>(delayMs));
    int fd = PortFd(UPS_PORT);
    if (fd < 0 || g_lineOps.set(fd, LINE_SHUTDOWN, (level & BASIC_SHUTDOWN_LEVEL) != 0) != 0)
        return -1;
    MyDelay(BASIC_SHUTDOWN_HOLD_MS);
    return 0;
}

void SetModemLineOps(const ModemLineOps* ops) {
    g_lineOps = (ops && ops->get && ops->set) ? *ops : IOCTL_OPS;
}

void MyDelay(unsigned ms) {
    if (ms == 0) return;
    // To a deadline, so a signal cannot cut the delay short.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

uint32_t RunningTimer() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms) + g_timerBias;
}

void SetRunningTimerBias(uint32_t bias) { g_timerBias = bias; }

int GetHostName(char* out) {
    if (!out) return -1;
    utsname name{};
    out[0] = '\0';
    if (uname(&name) != 0) return 0;
    std::size_t i = 0;
    for (; i < 64 && name.nodename[i]; ++i) out[i] = name.nodename[i];
    out[i] = '\0';
    return 0;
}

void AIOWriteData(int fd, const void* bytes, int count, int* written) {
    ssize_t n = count > 0 ? write(fd, bytes, static_cast<std::size_t>(count)) : 0;
    if (written) *written = static_cast<int>(n);
}

int AIOReadData(int fd, void* buffer, int count, int* readCount) {
    int dummy = 0;
    if (!readCount) readCount = &dummy;
    ssize_t n = count > 0 ? read(fd, buffer, static_cast<std::size_t>(count)) : 0;
    if (n >= 0) {
        *readCount = static_cast<int>(n);
        return 1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        *readCount = 0;
        return 1;
    }
    *readCount = -1;
    return 0;
}

void AIOReleasePort(int fd) {
    if (fd >= 0) close(fd);
}

void AIOFlushBuffers(int fd) {
    char discard[COM_FLUSH_MAX];
    ssize_t n = read(fd, discard, sizeof discard);
    (void)n;
}
