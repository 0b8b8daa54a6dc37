#include "segments.h"

#include <cerrno>
#include <chrono>
#include <cstring>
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
    bool wanted;   // attached (or refused as foreign) at start: followed when made anew
    int refused;   // the foreign segment last refused (logged once), -1 none
    const char* owner;  // who makes it, as the window names it while it is gone
    // A successor attached but not shown yet (its owner is still setting it
    // up), and since when.
    bool pending = false;
    std::chrono::steady_clock::time_point since{};
};

Slot slots[] = {
    {"1", 1, UPS_BUFFER_SIZE, -1, nullptr, false, -1, "Monitor"},
    {"3", 3, UPS_BUFFER_SIZE, -1, nullptr, false, -1, "Agentpoll"},
    {"4", 4, SHARE_HISTORY_SIZE, -1, nullptr, false, -1, nullptr},
};

// A monitor's successor is shown once it holds readings and has had this long
// for a whole round of its polls (the alarm word comes late in the round),
// and at the latest after SETTLE_LIMIT.
std::chrono::seconds SETTLE_ROUND{30};
std::chrono::seconds SETTLE_LIMIT{60};

// Stands in for the record shown while it is gone: the last values it held
// (blank when it was never there).
UpsBuffer blankLocal{};
// The slot the blank record stands in for while it is gone (-1 none).
int blankFor = -1;
void (*remoteReattached)() = nullptr;
// Set when a successor becomes the record shown; taken by SuccessorTaken().
bool successorTaken = false;

// The monitor has set its new record up and read the UPS's state: until then
// the segment holds zeros and defaults ("Input is normal" during a mains
// failure). A UPS that reports no readings is taken after SETTLE_LIMIT.
bool SetUp(const Slot& slot) {
    if (slot.number != 1) return true;
    const auto* r = static_cast<const UpsBuffer*>(slot.address);
    if (r->nMonitorPid == 0) return false;
    const auto waited = std::chrono::steady_clock::now() - slot.since;
    const bool readings = r->vekUpsAlarmDescr != 0 || r->upsInputVoltage[0] != 0 || r->upsOutputVoltage[0] != 0 ||
                          r->upsBatteryVoltage != 0;
    return (readings && waited >= SETTLE_ROUND) || waited >= SETTLE_LIMIT;
}

int CurrentId(const Slot& slot) {
    key_t key = ftok(KEY_FILE, slot.number);
    if (key == -1) return -1;
    return shmget(key, slot.size, 0);
}

Attach AttachSlot(Slot& slot) {
    int id = CurrentId(slot);
    if (id < 0) return errno == EACCES ? Attach::Denied : Attach::Absent;
    // Only root's segments are ours: an ordinary user may make one while its
    // owner is down. The creator of a given id cannot change afterwards.
    shmid_ds ds{};
    if (shmctl(id, IPC_STAT, &ds) != 0) return errno == EACCES ? Attach::Denied : Attach::Absent;
    if (ds.shm_perm.cuid != 0) {
        slot.wanted = true;
        if (slot.refused != id) {
            slot.refused = id;
            char text[96];
            std::snprintf(text, sizeof text, "segment %s was not created by root: ignored", slot.id);
            WriteErrorLog("manager", text);
        }
        return Attach::Foreign;
    }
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
    slot.pending = false;
}

// Gone, marked for removal, or replaced by another segment of the same key.
bool Stale(const Slot& slot) {
    shmid_ds ds{};
    if (shmctl(slot.shmid, IPC_STAT, &ds) != 0) return true;
    if (ds.shm_perm.mode & SHM_DEST) return true;
    return CurrentId(slot) != slot.shmid;
}

// A pending successor is not published: nothing may act on it yet.
void* Usable(const Slot& slot) { return slot.pending ? nullptr : slot.address; }

void Publish() {
    lpLocalUpsBuffer = static_cast<UpsBuffer*>(Usable(slots[0]));
    lpRemoteUpsBuffer = static_cast<UpsBuffer*>(Usable(slots[1]));
    shareHistory = static_cast<ShareHistory*>(Usable(slots[2]));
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
    // An outsider's "1" stands for the monitor's: its successor is shown.
    blankFor = r.local == Attach::Foreign ? 0 : -1;
    if (!lpLocalUpsBuffer) commStatus = COMM_NO_LOCAL;
    lpShownUpsBuffer = lpUpsBuffer;
    return r;
}

void CheckSegments() {
    // The slot whose record is shown (also while its blank stand-in is).
    int shown = -1;
    for (int i = 0; i < 3; ++i)
        if (Usable(slots[i]) && lpUpsBuffer == slots[i].address) shown = i;
    if (lpUpsBuffer == &blankLocal) shown = blankFor;
    bool changed = false;
    bool remoteAgain = false;
    for (int i = 0; i < 3; ++i) {
        Slot& slot = slots[i];
        // Only a segment attached (or refused) at start is followed.
        if (!slot.wanted) continue;
        if (slot.address && !Stale(slot)) {
            if (!slot.pending || !SetUp(slot)) continue;
            // The successor is set up: it is the record from now on.
            slot.pending = false;
            changed = true;
            if (i == shown) {
                lpUpsBuffer = static_cast<UpsBuffer*>(slot.address);
                blankFor = -1;
                successorTaken = true;
            }
            continue;
        }
        changed = true;
        if (slot.address) {
            // Its last values stay on display while it is gone.
            if (i == shown && !slot.pending) std::memcpy(&blankLocal, slot.address, sizeof blankLocal);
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
            slot.pending = true;
            slot.since = std::chrono::steady_clock::now();
            if (SetUp(slot)) slot.pending = false;
        }
        if (i == shown) {
            if (Usable(slot)) {
                lpUpsBuffer = static_cast<UpsBuffer*>(slot.address);
                blankFor = -1;
                successorTaken = true;
            } else {
                lpUpsBuffer = &blankLocal;
                blankFor = i;
            }
        }
    }
    if (!changed) return;
    Publish();
    lpShownUpsBuffer = lpUpsBuffer;
    if (remoteAgain && remoteReattached) remoteReattached();
}

void SetRemoteReattachHook(void (*hook)()) { remoteReattached = hook; }
const char* ShownRecordGone() {
    if (lpUpsBuffer != &blankLocal) return nullptr;
    return blankFor == 1 ? slots[1].owner : slots[0].owner;
}

void SetSettleTimes(int roundSeconds, int limitSeconds) {
    SETTLE_ROUND = std::chrono::seconds(roundSeconds);
    SETTLE_LIMIT = std::chrono::seconds(limitSeconds);
}

bool ShownRecordStarting() {
    if (lpUpsBuffer != &blankLocal || blankFor < 0) return false;
    const Slot& slot = slots[blankFor];
    return slot.pending && slot.address &&
           static_cast<const UpsBuffer*>(slot.address)->nMonitorPid != 0;
}

bool SuccessorTaken() {
    const bool taken = successorTaken;
    successorTaken = false;
    return taken;
}

void DetachSegments() {
    for (Slot& slot : slots) {
        DetachSlot(slot);
        slot.wanted = false;
        slot.refused = -1;
    }
    blankLocal = UpsBuffer{};
    blankFor = -1;
    successorTaken = false;
    Publish();
    lpUpsBuffer = nullptr;
    lpShownUpsBuffer = nullptr;
}
