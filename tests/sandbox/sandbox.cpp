#include "sandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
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

constexpr const char* kScratch = "/tmp/.sandbox";

bool Fail(const char* what) {
    std::fprintf(stderr, "sandbox: %s: %s\n", what, std::strerror(errno));
    return false;
}

bool WriteFile(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = write(fd, text, std::strlen(text));
    close(fd);
    return n == static_cast<ssize_t>(std::strlen(text));
}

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
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok || Fail("loopback up");
}

bool Mounts() {
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("private /");
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return Fail("mount /proc");
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return Fail("scratch tmpfs");
    mkdir(kScratch, 0700);
    mkdir("/tmp/.sandbox/upper", 0755);
    mkdir("/tmp/.sandbox/work", 0755);
    mkdir("/tmp/.sandbox/zoltplus", 0755);
    if (mount("overlay", "/etc", "overlay", 0,
              "lowerdir=/etc,upperdir=/tmp/.sandbox/upper,workdir=/tmp/.sandbox/work") != 0)
        return Fail("overlay /etc");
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

[[noreturn]] void ReapUntil(pid_t child) {
    int status = 0;
    for (;;) {
        int st;
        pid_t p = wait(&st);
        if (p < 0 && errno == EINTR) continue;
        if (p < 0) break;
        if (p == child) {
            status = st;
            break;
        }
    }
    // Leaving PID 1 ends every process of the namespace.
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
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
    if (std::getenv("ZL_IN_SANDBOX")) return 0;
    uid_t uid = geteuid();
    gid_t gid = getegid();
    int flags = CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWPID;
    if (uid != 0) flags |= CLONE_NEWUSER;
    if (unshare(flags) != 0) return Fail("unshare") ? 0 : -1;
    if (uid != 0 && !MapToRoot(uid, gid)) return -1;
    std::fflush(nullptr);
    pid_t init = fork();
    if (init < 0) return Fail("fork") ? 0 : -1;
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
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir("/tmp") != 0) return -1;
    return 0;
}
