// The pop-up queue and the run registration of segment "1", as the pop-up
// program uses them; no toolkit here.
#pragma once

#include <string>
#include <sys/types.h>

#include "upsbuffer.h"

// The monitor guards its appends with an exclusive flock on this file; the
// pop-up program takes the same lock around its removal.
constexpr const char* NOTEPOP_QUEUE_LOCK = "/etc/zoltplus/ZOLTPRO.KEY";

// Holds the queue lock while it lives; held() is false when it could not be
// had within waitMs (the caller then leaves the queue alone).
class QueueLock {
public:
    explicit QueueLock(int waitMs = 500);
    ~QueueLock();
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The liveness test the monitor uses: a process id other than 0 that the
// system knows.
bool NotepopProcessAlive(int pid);

// Takes the oldest text (slot 0) out of the queue under the lock, moving
// the others one slot down. The count read is clamped to 0..4 and the text
// bounded to 511 characters. 1 taken, 0 queue empty, -1 lock not had.
int TakeOldestNotice(UpsBuffer& b, std::string& text);

// Registers `self` unless another live instance is registered (under the
// lock, so that two starting at once cannot both register). True when this
// process is now the registered one.
bool RegisterNotepop(UpsBuffer& b, pid_t self);

// Clears the run flag and the process id, unless a later instance has taken
// the registration over meanwhile.
void ClearNotepop(UpsBuffer& b, pid_t self);
