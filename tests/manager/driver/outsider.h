// Segments made by an ordinary user (uid 65534): what an outsider can do
// while the monitor or agentpoll is down.
#pragma once

#include <cstddef>
#include <functional>
#include <grp.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sharemem.h"

namespace mgrtest {

constexpr uid_t kOutsider = 65534;

// Creates segment `number` of `size` bytes as the outsider, mode 0666, and
// lets `fill` write into it; the shmid, or -1.
inline int MakeOutsiderSegment(int number, std::size_t size, const std::function<void(void*)>& fill = nullptr) {
    // The key is computed here: the outsider may not see the key file.
    const key_t key = ftok(KEY_FILE, number);
    if (key == -1) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kOutsider) != 0 || setuid(kOutsider) != 0) _exit(99);
        const int id = shmget(key, size, IPC_CREAT | IPC_EXCL | 0666);
        if (id < 0) _exit(1);
        void* p = shmat(id, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) _exit(2);
        if (fill) fill(p);
        shmdt(p);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return shmget(key, 0, 0);
}

}  // namespace mgrtest
