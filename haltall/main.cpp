// haltall: stops the suite's background programs in order, 100 ms apart,
// by the process ids registered in segments "1" and "3".
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "haltword.h"
#include "osdep.h"
#include "sharemem.h"
#include "upsbuffer.h"

namespace {

constexpr const char* kNoMonitor = "KWEN-ZOLT+ Monitor program is not running!\n";
constexpr const char* kNoAgentpoll = "KWEN-ZOLT+ Agentpoll program is not running!\n";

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

}  // namespace

int main() {
    umask(027);
    UpsBuffer* local = Attach("1", kNoMonitor);
    if (!local) return 0;
    UpsBuffer* remote = Attach("3", kNoAgentpoll);
    if (!remote) {
        ReleaseShareMem(local);
        return 0;
    }

    // Each word is read when its turn comes: a program stopped earlier may
    // have cleared its own.
    const HaltStep steps[] = {
        {&local->nNotepopPid, "/etc/zoltplus/notepop"},
        {&local->nAgentPid, "/etc/zoltplus/mibserve"},
        {&remote->nAgentpollPid, "/etc/zoltplus/agentpoll"},
        {&local->nMonitorPid, "/etc/zoltplus/zlmonpro"},
    };
    const int last = static_cast<int>(sizeof steps / sizeof steps[0]) - 1;
    for (int i = 0; i <= last; ++i) {
        const int pid = *steps[i].word;
        if (pid != 0 && TerminateSuiteProgram(pid, steps[i].program) == HaltResult::Foreign)
            std::fprintf(stderr, "haltall: process %d is not %s, not signalled\n", pid, steps[i].program);
        if (i < last) MyDelay(100);
    }

    ReleaseShareMem(remote);
    ReleaseShareMem(local);
    return 0;
}
