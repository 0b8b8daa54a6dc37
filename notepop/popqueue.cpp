#include "popqueue.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

QueueLock::QueueLock(int waitMs) {
    fd_ = open(NOTEPOP_QUEUE_LOCK, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    // Polled rather than blocking, so a lock held by a stuck process costs
    // one tick, not the program.
    for (int waited = 0;; ++waited) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs) break;
        const timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
    close(fd_);
    fd_ = -1;
}

QueueLock::~QueueLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

bool NotepopProcessAlive(int pid) {
    if (pid <= 0) return false;
    return getpgid(pid) >= 0 || errno == EPERM;
}

int TakeOldestNotice(UpsBuffer& b, std::string& text) {
    QueueLock lock;
    if (!lock.held()) return -1;
    int count = b.nPopupCount;
    if (count <= 0) {
        if (count < 0) b.nPopupCount = 0;
        return 0;
    }
    if (count > POPUP_SLOTS) count = POPUP_SLOTS;
    const char* slot = b.szPopupText[0];
    text.assign(slot, strnlen(slot, POPUP_TEXT_LEN - 1));
    for (int i = 1; i < count; ++i) std::memcpy(b.szPopupText[i - 1], b.szPopupText[i], POPUP_TEXT_LEN);
    std::memset(b.szPopupText[count - 1], 0, POPUP_TEXT_LEN);
    b.nPopupCount = count - 1;
    return 1;
}

bool RegisterNotepop(UpsBuffer& b, pid_t self) {
    // Without the lock the check still holds for one starter at a time,
    // which is all the monitor's start gives.
    QueueLock lock;
    if (b.nNotepopRunning == 1 && b.nNotepopPid != self && NotepopProcessAlive(b.nNotepopPid)) return false;
    b.nNotepopRunning = 1;
    b.nNotepopPid = self;
    return true;
}

void ClearNotepop(UpsBuffer& b, pid_t self) {
    QueueLock lock;
    if (b.nNotepopPid != self && b.nNotepopPid != 0 && NotepopProcessAlive(b.nNotepopPid)) return;
    b.nNotepopRunning = 0;
    b.nNotepopPid = 0;
}
