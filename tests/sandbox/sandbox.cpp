/*
 * Moves the calling process into private namespaces and leaves two parents behind to supervise it.
 * EnterSandbox unshares and forks: the original process waits in WaitAndExit, while the first
 * child, PID 1 of the new namespace, sets up the mounts and the loopback and forks again. That
 * grandchild returns to the caller, and PID 1 stays in ReapUntil, collecting orphans and writing
 * process states if a hang alarm fires. The exit status travels outward through both parents, a
 * death by signal n as 128 + n. Id mapping must precede the mounts, and the mounts must precede
 * the second fork.
 */
#include "sandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <initializer_list>
#include <string>
#include <vector>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Mounts also spells out paths below this folder as literals, so both must change together.
constexpr const char* kScratch = "/tmp/.sandbox";

// Returns false in every case, so a caller can report and fail in one statement. Call it before
// anything else changes errno.
bool Fail(const char* what) {
    std::fprintf(stderr, "sandbox: %s: %s\n", what, std::strerror(errno));
    return false;
}

// The kernel takes an id map in one write, so the text goes out in a single call and a short write
// counts as failure.
bool WriteFile(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = write(fd, text, std::strlen(text));
    close(fd);
    return n == static_cast<ssize_t>(std::strlen(text));
}

// Makes the outside user root inside: uid 1000 gives the line "0 1000 1". Without privileges the
// kernel accepts a gid map only after setgroups is denied, so that write comes first.
bool MapToRoot(uid_t uid, gid_t gid) {
    char map[64];
    WriteFile("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "0 %u 1\n", static_cast<unsigned>(uid));
    if (!WriteFile("/proc/self/uid_map", map)) return Fail("uid_map");
    std::snprintf(map, sizeof map, "0 %u 1\n", static_cast<unsigned>(gid));
    if (!WriteFile("/proc/self/gid_map", map)) return Fail("gid_map");
    return true;
}

bool LoopbackUp() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return Fail("socket");
    // A new network namespace starts with its loopback down. The flags are read first so that
    // setting the two bits keeps the others.
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok || Fail("loopback up");
}

bool Mounts() {
    // Must come first: on a shared mount tree the mounts below could propagate to the host.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("private /");
    // A proc mount shows the PID namespace of the process that mounts it, so this has to run in
    // PID 1 after the fork.
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return Fail("mount /proc");
    // Holds the overlay's upper and work folders, which must lie on one filesystem.
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return Fail("scratch tmpfs");
    mkdir(kScratch, 0700);
    mkdir("/tmp/.sandbox/upper", 0755);
    mkdir("/tmp/.sandbox/work", 0755);
    mkdir("/tmp/.sandbox/zoltplus", 0755);
    if (mount("overlay", "/etc", "overlay", 0,
              "lowerdir=/etc,upperdir=/tmp/.sandbox/upper,workdir=/tmp/.sandbox/work") != 0)
        return Fail("overlay /etc");
    // /etc is the overlay by now, so this folder is created in the upper layer and not in the
    // host's /etc.
    mkdir(SANDBOX_SUITE_DIR, 0755);
    if (mount("/tmp/.sandbox/zoltplus", SANDBOX_SUITE_DIR, nullptr, MS_BIND, nullptr) != 0)
        return Fail("bind /etc/zoltplus");
    // The host's serial ports are never probed from a test: a port search
    // there finds /dev/null.
    for (const char* tty : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"})
        if (access(tty, F_OK) == 0 && mount("/dev/null", tty, nullptr, MS_BIND, nullptr) != 0)
            return Fail("hide serial port");
    // An X server writes its compiled keymap as /var/lib/xkb/server-N.xkm:
    // servers of sandboxes running at once would overwrite each other's.
    if (access("/var/lib/xkb", F_OK) == 0 && mount("tmpfs", "/var/lib/xkb", "tmpfs", 0, "mode=0755") != 0)
        return Fail("private /var/lib/xkb");
    // A fresh /tmp over the scratch; the overlay and the bind keep their folders.
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return Fail("fresh /tmp");
    int fd = open("/etc/zoltplus/ZOLTPRO.KEY", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("key file");
    close(fd);
    return true;
}

// ---- What every process of the sandbox was doing, for a test that hangs ----

volatile sig_atomic_t g_dumpDue = 0;
// Only sets a flag, since printing and allocating are not allowed in a signal handler. ReapUntil
// does the work.
void DumpDue(int) { g_dumpDue = 1; }

// The limit is tested before each read, so the result can exceed it by up to 1023 bytes. A file
// that cannot be opened gives an empty text.
std::string ReadText(const std::string& path, std::size_t limit = 8192) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[1024];
    ssize_t n;
    while (text.size() < limit && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(fd);
    return text;
}

// gdb's backtraces of one process, given 20 s at most; nothing where gdb is
// not installed.
void Backtraces(pid_t pid) {
    const std::string target = std::to_string(pid);  // nothing is allocated after the fork
    std::fflush(nullptr);
    pid_t gdb = fork();
    if (gdb < 0) return;
    if (gdb == 0) {
        dup2(2, 1);
        execlp("gdb", "gdb", "-nx", "-q", "-batch", "-p", target.c_str(), "-ex", "thread apply all bt",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Polls every 100 ms so that a stuck gdb cannot block the dump. After the kill, the blocking
    // wait collects it.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(gdb, nullptr, WNOHANG) == gdb) return;
        usleep(100000);
    }
    kill(gdb, SIGKILL);
    waitpid(gdb, nullptr, 0);
}

}  // namespace

// Written to stderr, which the test runner keeps with the test's output.
void WriteProcessStates(const char* why) {
    std::fprintf(stderr, "\n==== sandbox: %s; its processes:\n", why);
    std::vector<pid_t> pids;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            char* end = nullptr;
            long pid = std::strtol(e->d_name, &end, 10);
            // Keeps only names that are entirely digits. The list is complete before the first gdb
            // is forked, so no gdb appears in it.
            if (end && *end == '\0' && pid > 1 && pid != getpid()) pids.push_back(static_cast<pid_t>(pid));
        }
        closedir(proc);
    }
    for (pid_t pid : pids) {
        const std::string dir = "/proc/" + std::to_string(pid);
        std::string command = ReadText(dir + "/cmdline", 512);
        for (char& c : command)
            if (c == '\0') c = ' ';
        std::string state = ReadText(dir + "/status", 4096);
        std::size_t at = state.find("State:");
        // Skips the six characters of "State:" and stops at the line's end, leaving a tab and, for
        // example, "S (sleeping)".
        state = at == std::string::npos ? "?" : state.substr(at + 6, state.find('\n', at) - at - 6);
        std::fprintf(stderr, "---- pid %d: %s\n     state%s, waiting in %s\n", static_cast<int>(pid),
                     command.c_str(), state.c_str(), ReadText(dir + "/wchan", 128).c_str());
        const std::string kernel = ReadText(dir + "/stack");
        if (!kernel.empty()) std::fprintf(stderr, "%s", kernel.c_str());
        Backtraces(pid);
    }
    std::fprintf(stderr, "==== sandbox: end of the processes\n");
    std::fflush(stderr);
}

namespace {

// ZL_HANG_DUMP_AFTER=N: after N seconds the state of every process is
// written out once, before the runner's time limit kills the test.
unsigned ArmHangDump() {
    const char* text = std::getenv("ZL_HANG_DUMP_AFTER");
    // Unset, zero or not a number all give 0, which leaves the alarm off.
    const unsigned after = text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0;
    if (after == 0) return 0;
    struct sigaction sa {};
    sa.sa_handler = DumpDue;  // no SA_RESTART: the wait below wakes for it
    sigaction(SIGALRM, &sa, nullptr);
    alarm(after);
    return after;
}

[[noreturn]] void ReapUntil(pid_t child) {
    int status = 0;
    const unsigned dumpAfter = ArmHangDump();
    for (;;) {
        int st;
        // Waits for any child, because orphans of the namespace are reparented to PID 1 and would
        // otherwise stay zombies.
        pid_t p = wait(&st);
        if (p < 0 && errno == EINTR) {
            if (g_dumpDue) {
                g_dumpDue = 0;
                const std::string why = "the test still runs after " + std::to_string(dumpAfter) + " s";
                WriteProcessStates(why.c_str());
            }
            continue;
        }
        if (p < 0) break;
        if (p == child) {
            status = st;
            break;
        }
    }
    // Leaving PID 1 ends every process of the namespace.
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    // A child killed by SIGKILL, signal 9, gives 137.
    _exit(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

[[noreturn]] void WaitAndExit(pid_t child) {
    int st = 0;
    while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st)) _exit(WEXITSTATUS(st));
    _exit(128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0));
}

}  // namespace

int EnterSandbox() {
    // The variable is inherited, so a sandboxed program that calls this again stays where it is.
    if (std::getenv("ZL_IN_SANDBOX")) return 0;
    // Read before unshare: in a new user namespace without a map, the ids would read as the
    // overflow id.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    int flags = CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWPID;
    if (uid != 0) flags |= CLONE_NEWUSER;
    if (unshare(flags) != 0) return Fail("unshare") ? 0 : -1;
    if (uid != 0 && !MapToRoot(uid, gid)) return -1;
    // Buffered output would otherwise be copied by the fork and could be printed twice.
    std::fflush(nullptr);
    pid_t init = fork();
    if (init < 0) return Fail("fork") ? 0 : -1;
    // CLONE_NEWPID applies to children only, so this process stays outside and just relays the
    // status.
    if (init > 0) WaitAndExit(init);

    // First process of the new PID namespace.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!Mounts() || !LoopbackUp()) _exit(70);
    setenv("ZL_IN_SANDBOX", "1", 1);
    pid_t child = fork();
    if (child < 0) _exit(71);
    if (child > 0) {
        signal(SIGTERM, SIG_DFL);
        ReapUntil(child);
    }
    // A fork clears the parent-death signal, so it is set again here.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir("/tmp") != 0) return -1;
    return 0;
}
