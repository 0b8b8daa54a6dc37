/*
 * Stops a registered process only once its /proc link shows the expected program. The descriptor
 * is opened before the link is read, so the signal cannot reach a later process that took over the
 * id.
 */
#include "haltword.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

std::string ProcessExe(pid_t pid) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    char target[PATH_MAX + 1];
    const ssize_t n = readlink(link, target, PATH_MAX);
    if (n <= 0) return "";
    return std::string(target, static_cast<std::size_t>(n));
}

bool IsExpectedExe(const std::string& exe, const char* program) {
    const std::string want = program;
    return exe == want || exe == want + " (deleted)";
}

HaltResult TerminateSuiteProgram(pid_t pid, const char* program) {
    // To kill, 0 or a negative id would mean a whole process group.
    if (pid <= 0) return HaltResult::Gone;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // Any other failure, such as a kernel lacking the call, goes on to the plain kill below.
    if (fd < 0 && errno == ESRCH) return HaltResult::Gone;
    const std::string exe = ProcessExe(pid);
    if (exe.empty()) {
        if (fd >= 0) close(fd);
        return errno == ENOENT ? HaltResult::Gone : HaltResult::Failed;
    }
    if (!IsExpectedExe(exe, program)) {
        if (fd >= 0) close(fd);
        return HaltResult::Foreign;
    }
    long rc;
    if (fd >= 0) {
        rc = syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
        close(fd);
    } else {
        rc = kill(pid, SIGTERM);  // a kernel without process descriptors
    }
    if (rc == 0) return HaltResult::Signalled;
    return errno == ESRCH ? HaltResult::Gone : HaltResult::Failed;
}
