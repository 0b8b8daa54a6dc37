#include "segments.h"

#include <cerrno>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "access.h"
#include "errorlog.h"
#include "gauge.h"
#include "sharemem.h"

namespace {

struct Slot {
    const char* id;
    int number;
    std::size_t size;
    int shmid;
    void* address;
    bool wanted;  // attached at start: followed when made anew
};

Slot slots[] = {
    {"1", 1, UPS_BUFFER_SIZE, -1, nullptr, false},
    {"3", 3, UPS_BUFFER_SIZE, -1, nullptr, false},
    {"4", 4, SHARE_HISTORY_SIZE, -1, nullptr, false},
};

UpsBuffer blankLocal{};
// The slot the blank record stands in for while it is gone (-1 none).
int blankFor = -1;
void (*remoteReattached)() = nullptr;

int CurrentId(const Slot& slot) {
    key_t key = ftok(KEY_FILE, slot.number);
    if (key == -1) return -1;
    return shmget(key, slot.size, 0);
}

Attach AttachSlot(Slot& slot) {
    int id = CurrentId(slot);
    if (id < 0) return errno == EACCES ? Attach::Denied : Attach::Absent;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) return errno == EACCES ? Attach::Denied : Attach::Absent;
    slot.shmid = id;
    slot.address = address;
    slot.wanted = true;
    return Attach::Present;
}

void DetachSlot(Slot& slot) {
    if (slot.address) shmdt(slot.address);
    slot.address = nullptr;
    slot.shmid = -1;
}

// Gone, marked for removal, or replaced by another segment of the same key.
bool Stale(const Slot& slot) {
    shmid_ds ds{};
    if (shmctl(slot.shmid, IPC_STAT, &ds) != 0) return true;
    if (ds.shm_perm.mode & SHM_DEST) return true;
    return CurrentId(slot) != slot.shmid;
}

void Publish() {
    lpLocalUpsBuffer = static_cast<UpsBuffer*>(slots[0].address);
    lpRemoteUpsBuffer = static_cast<UpsBuffer*>(slots[1].address);
    shareHistory = static_cast<ShareHistory*>(slots[2].address);
}

}  // namespace

UpsBuffer* BlankLocalRecord() { return &blankLocal; }

AttachResults AttachSegments() {
    AttachResults r{};
    r.local = AttachSlot(slots[0]);
    r.remote = AttachSlot(slots[1]);
    r.history = AttachSlot(slots[2]);
    Publish();
    lpUpsBuffer = lpLocalUpsBuffer ? lpLocalUpsBuffer : &blankLocal;
    blankFor = -1;
    if (!lpLocalUpsBuffer) commStatus = COMM_NO_LOCAL;
    lpShownUpsBuffer = lpUpsBuffer;
    return r;
}

void CheckSegments() {
    // The slot whose record is shown (also while its blank stand-in is).
    int shown = -1;
    for (int i = 0; i < 3; ++i)
        if (slots[i].address && lpUpsBuffer == slots[i].address) shown = i;
    if (lpUpsBuffer == &blankLocal) shown = blankFor;
    bool changed = false;
    bool remoteAgain = false;
    for (int i = 0; i < 3; ++i) {
        Slot& slot = slots[i];
        // Only a segment attached at start is followed.
        if (!slot.wanted || (slot.address && !Stale(slot))) continue;
        changed = true;
        if (slot.address) {
            DetachSlot(slot);
            char text[96];
            std::snprintf(text, sizeof text, "segment %s was removed, waiting for its successor", slot.id);
            WriteErrorLog("manager", text);
        }
        if (AttachSlot(slot) == Attach::Present) {
            char text[96];
            std::snprintf(text, sizeof text, "segment %s attached again", slot.id);
            WriteErrorLog("manager", text);
            remoteAgain = remoteAgain || i == 1;
        }
        if (i == shown) {
            lpUpsBuffer = slot.address ? static_cast<UpsBuffer*>(slot.address) : &blankLocal;
            blankFor = slot.address ? -1 : i;
        }
    }
    if (!changed) return;
    Publish();
    lpShownUpsBuffer = lpUpsBuffer;
    if (remoteAgain && remoteReattached) remoteReattached();
}

void SetRemoteReattachHook(void (*hook)()) { remoteReattached = hook; }

void DetachSegments() {
    for (Slot& slot : slots) {
        DetachSlot(slot);
        slot.wanted = false;
    }
    blankFor = -1;
    Publish();
    lpUpsBuffer = nullptr;
    lpShownUpsBuffer = nullptr;
}
