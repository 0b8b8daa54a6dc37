/* Modem-line shim, LD_PRELOAD'ed into a program under test.
 *
 * A pseudo-terminal has no modem-control lines (TIOCMGET and friends give
 * ENOTTY), so while ZL_MODEM_LINES names a file this library answers them:
 *   TIOCMGET  the input lines from that file, re-read on every call
 *             ("CTS=1 DCD=0", also DSR= and RI=; the word FAIL makes the
 *             call fail with EIO), plus the current output lines;
 *   TIOCMSET, TIOCMBIS, TIOCMBIC
 *             change the output lines (RTS, DTR) and append one line
 *             "USEC OP 0xBITS RTS=r DTR=d" to the file named by
 *             ZL_MODEM_RECORD (USEC: CLOCK_MONOTONIC microseconds).
 * The outputs start as a serial port leaves them after open (RTS and DTR
 * asserted) unless ZL_MODEM_INIT says otherwise ("RTS=0 DTR=1").
 * Every other ioctl goes to the C library.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

static int g_outputs = -1; /* TIOCM_RTS | TIOCM_DTR bits; -1 before the first call */

static ioctl_fn RealIoctl(void) {
    static ioctl_fn fn;
    if (!fn) fn = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return fn;
}

/* Reads "NAME=0|1" words; returns the TIOCM bits set, or -1 for FAIL. */
static int ParseLines(const char* text, int known) {
    int bits = 0;
    char word[32];
    int n = 0;
    while (sscanf(text, "%31s%n", word, &n) == 1) {
        text += n;
        if (strcmp(word, "FAIL") == 0) return -1;
        char* eq = strchr(word, '=');
        if (!eq) continue;
        *eq = '\0';
        int on = eq[1] == '1';
        int bit = 0;
        if (strcmp(word, "CTS") == 0) bit = TIOCM_CTS;
        else if (strcmp(word, "DCD") == 0 || strcmp(word, "CD") == 0 || strcmp(word, "CAR") == 0) bit = TIOCM_CAR;
        else if (strcmp(word, "DSR") == 0) bit = TIOCM_DSR;
        else if (strcmp(word, "RI") == 0 || strcmp(word, "RNG") == 0) bit = TIOCM_RNG;
        else if (strcmp(word, "RTS") == 0) bit = TIOCM_RTS;
        else if (strcmp(word, "DTR") == 0) bit = TIOCM_DTR;
        bit &= known;
        if (on) bits |= bit;
        else bits &= ~bit;
    }
    return bits;
}

static int Outputs(void) {
    if (g_outputs < 0) {
        const char* init = getenv("ZL_MODEM_INIT");
        g_outputs = init ? ParseLines(init, TIOCM_RTS | TIOCM_DTR) : TIOCM_RTS | TIOCM_DTR;
        if (g_outputs < 0) g_outputs = 0;
    }
    return g_outputs;
}

static int Inputs(const char* path) {
    char text[256];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0; /* no file yet: every input released */
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n < 0) return 0;
    text[n] = '\0';
    return ParseLines(text, TIOCM_CTS | TIOCM_CAR | TIOCM_DSR | TIOCM_RNG);
}

static void Record(const char* op, int bits) {
    const char* path = getenv("ZL_MODEM_RECORD");
    if (!path) return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[128];
    int len = snprintf(line, sizeof line, "%lld %s 0x%03x RTS=%d DTR=%d\n",
                       (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000, op, (unsigned)bits,
                       (g_outputs & TIOCM_RTS) != 0, (g_outputs & TIOCM_DTR) != 0);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    /* One write per line: lines of several processes never mix. */
    if (write(fd, line, (size_t)len) != len) {
        /* nothing to do: the record is best effort */
    }
    close(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);

    const char* lines = getenv("ZL_MODEM_LINES");
    int modem = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (!lines || !modem) {
        ioctl_fn real = RealIoctl();
        if (!real) {
            errno = ENOSYS;
            return -1;
        }
        return real(fd, request, arg);
    }
    if (fcntl(fd, F_GETFD) < 0) return -1; /* EBADF, as the real call */
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    int* bits = (int*)arg;
    int out = Outputs();
    if (request == TIOCMGET) {
        int in = Inputs(lines);
        if (in < 0) {
            errno = EIO;
            return -1;
        }
        *bits = in | out;
        return 0;
    }
    int change = *bits & (TIOCM_RTS | TIOCM_DTR);
    const char* op = "TIOCMSET";
    if (request == TIOCMSET) {
        g_outputs = change;
    } else if (request == TIOCMBIS) {
        g_outputs = out | change;
        op = "TIOCMBIS";
    } else {
        g_outputs = out & ~change;
        op = "TIOCMBIC";
    }
    Record(op, *bits);
    return 0;
}
