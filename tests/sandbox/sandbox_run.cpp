// zlsandbox-run [--keep DIR]... [--] COMMAND [ARG]...
// Runs COMMAND in a sandbox like the tests' one: private mount, network, IPC
// and PID namespaces, /etc/zoltplus empty but for ZOLTPRO.KEY, a fresh /tmp,
// loopback up. The working directory and each DIR stay reachable even when
// they live under /tmp. Exits with the command's status; when it ends, every
// process left in the sandbox ends with it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "keepdir.h"
#include "sandbox.h"

namespace {

void Usage() {
    std::fprintf(stderr, "usage: zlsandbox-run [--keep DIR]... [--] COMMAND [ARG]...\n");
}

// Ctrl-C belongs to the command; the sandbox's keepers only outlive it.
void Ignore(int) {}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
            zlkeep::Hold(argv[++i]);
            continue;
        }
        if (argv[i][0] == '-') {
            Usage();
            return 2;
        }
        break;
    }
    if (i >= argc) {
        Usage();
        return 2;
    }
    char cwd[4096];
    const bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
    if (haveCwd) zlkeep::Hold(cwd);

    struct sigaction sa {};
    sa.sa_handler = Ignore;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    if (EnterSandbox() != 0) {
        std::fprintf(stderr, "zlsandbox-run: cannot enter the sandbox\n");
        return 70;
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    if (zlkeep::Restore() != 0) return 70;
    if (haveCwd && chdir(cwd) != 0) {
        std::perror("zlsandbox-run: chdir");
        return 70;
    }
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "zlsandbox-run: %s: %s\n", argv[i], std::strerror(errno));
    return 127;
}
