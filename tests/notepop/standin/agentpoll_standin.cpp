// Test stand-in for the SNMP manager: creates segment "3" as the real one
// does when root starts it, registers its process id there and waits for
// SIGTERM, on which it removes the segment and exits 0.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "osdep.h"
#include "sharemem.h"
#include "upsbuffer.h"

namespace {
volatile sig_atomic_t stop = 0;
void OnTerm(int) { stop = 1; }
}  // namespace

int main() {
    struct sigaction term {};
    term.sa_handler = OnTerm;
    sigemptyset(&term.sa_mask);
    sigaction(SIGTERM, &term, nullptr);

    auto* remote = static_cast<UpsBuffer*>(AllocShareMem("3", UPS_BUFFER_SIZE));
    if (!remote) {
        std::printf("agentpoll stand-in: cannot create segment 3\n");
        return 1;
    }
    remote->nAgentpollPid = getpid();
    while (!stop) pause();
    FreeShareMem(remote, "3", UPS_BUFFER_SIZE);
    return 0;
}
