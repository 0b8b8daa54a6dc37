// haltall: stops the suite's background programs in order, 100 ms apart,
// by the process ids registered in segments "1" and "3", and says what it
// stopped and what it skipped.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "haltword.h"
#include "osdep.h"
#include "sharemem.h"
#include "upsbuffer.h"

namespace {

constexpr const char* kNoMonitor = "KWEN-ZOLT+ Monitor program is not running!\n";
constexpr const char* kNoAgentpoll = "KWEN-ZOLT+ Agentpoll program is not running!\n";
constexpr const char* kNotRoot = "haltall: permission denied: run as root\n";
constexpr const char* kUsage =
    "usage: haltall\n"
    "Stops the suite's background programs by their registrations, in order:\n"
    "notepop, the agent program, agentpoll, zlmonpro. Run as root.\n";

// The missing-owner text, or the permission one: a segment one may not
// attach is not a program that is not running.
UpsBuffer* Attach(const char* id, const char* missing) {
    errno = 0;
    auto* buffer = static_cast<UpsBuffer*>(GetShareMem(id, UPS_BUFFER_SIZE));
    if (!buffer) {
        if (errno == EACCES)
            std::printf("Segment \"%s\": permission denied\n", id);
        else
            std::fputs(missing, stdout);
    }
    return buffer;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// One step: the word read when its turn comes (a program stopped earlier
// may have cleared its own), its outcome said in one line. A word of a
// missing segment was reported at attach time.
void RunStep(const volatile int32_t* word, const char* program) {
    if (!word) return;
    const char* name = BaseName(program);
    const int pid = *word;
    if (pid == 0) {
        std::printf("skipped %s: not registered\n", name);
        return;
    }
    switch (TerminateSuiteProgram(pid, program)) {
        case HaltResult::Signalled:
            std::printf("stopped %s (pid %d)\n", name, pid);
            break;
        case HaltResult::Gone:
            std::printf("skipped %s: pid %d is not running\n", name, pid);
            break;
        case HaltResult::Foreign:
            std::fprintf(stderr, "haltall: process %d is not %s, not signalled\n", pid, program);
            break;
        case HaltResult::Failed:
            std::fprintf(stderr, "haltall: %s (pid %d) could not be signalled: %s\n", name, pid,
                         std::strerror(errno));
            break;
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    umask(027);
    // It takes no arguments: anything given is a question or a mistake,
    // and stops nothing.
    if (argc > 1) {
        const std::string_view first = argv[1];
        const bool asked = argc == 2 && (first == "--help" || first == "-h");
        std::fputs(kUsage, asked ? stdout : stderr);
        return asked ? 0 : 2;
    }
    if (getuid() != 0) {
        std::fputs(kNotRoot, stderr);
        return 1;
    }

    UpsBuffer* local = Attach("1", kNoMonitor);
    UpsBuffer* remote = Attach("3", kNoAgentpoll);
    if (!local && !remote) return 0;

    // Each step runs whatever the others found: a crashed or removed
    // agentpoll must not keep the monitor running.
    const HaltStep steps[] = {
        {local ? &local->nNotepopPid : nullptr, "/etc/zoltplus/notepop"},
        {local ? &local->nAgentPid : nullptr, "/etc/zoltplus/mibserve"},
        {remote ? &remote->nAgentpollPid : nullptr, "/etc/zoltplus/agentpoll"},
        {local ? &local->nMonitorPid : nullptr, "/etc/zoltplus/zlmonpro"},
    };
    const int last = static_cast<int>(sizeof steps / sizeof steps[0]) - 1;
    for (int i = 0; i <= last; ++i) {
        RunStep(steps[i].word, steps[i].program);
        if (i < last) MyDelay(100);
    }

    if (remote) ReleaseShareMem(remote);
    if (local) ReleaseShareMem(local);
    return 0;
}
