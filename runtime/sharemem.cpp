/*
 * Creates, attaches and removes System V shared memory segments, and decides which users count as
 * operators of the suite. Processes meet on a segment by passing the same decimal id, which
 * SegmentKey combines with the key file into a key. AllocShareMem pairs with FreeShareMem, which
 * also removes the segment, while GetShareMem and GetRootShareMem attach to an existing one and
 * pair with ReleaseShareMem. SuiteGroup links both halves: it supplies the segment's group and the
 * group that IsSuiteOperator looks for.
 */
#include "sharemem.h"

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "errorlog.h"
#include "upsbuffer.h"

UpsBuffer* lpUpsBuffer = nullptr;

namespace {

constexpr int SEGMENT_MODE = 0660;

// ftok of the key file with the id's decimal value; -1 with errno set.
key_t SegmentKey(const char* id) {
    if (!id || !*id) {
        errno = EINVAL;
        return -1;
    }
    int number = 0;
    for (const char* p = id; *p; ++p) {
        // Past 25 another digit would exceed 255, so the loop stops long before number can
        // overflow. 25 itself may still grow to 255; 256 to 259 fail below.
        if (*p < '0' || *p > '9' || number > 25) {
            errno = EINVAL;
            return -1;
        }
        number = number * 10 + (*p - '0');
    }
    if (number > 255) {
        errno = EINVAL;
        return -1;
    }
    return ftok(KEY_FILE, number);
}

// Signal 0 only tests for existence. A failure with EPERM still means a live process, so ESRCH
// alone counts as gone.
bool ProcessGone(pid_t pid) {
    // A creator outside our PID namespace shows as 0: it cannot be judged.
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes a segment of our id that must not block us: its creator is dead
// (readers still attached keep their old copy), or it was not created by
// root. True when removed.
bool RemoveStale(key_t key, const char* id) {
    int shmid = shmget(key, 0, 0);
    if (shmid < 0) return false;
    shmid_ds ds{};
    if (shmctl(shmid, IPC_STAT, &ds) != 0) return false;
    // The creator's uid stays fixed, whereas IPC_SET can change the owner's.
    const bool foreign = ds.shm_perm.cuid != 0;
    // A segment created by root stays while its process lives, and AllocShareMem then fails.
    if (!foreign && !ProcessGone(ds.shm_cpid)) return false;
    if (shmctl(shmid, IPC_RMID, nullptr) != 0) return false;
    char text[128];
    if (foreign)
        std::snprintf(text, sizeof text, "AllocShareMem(), removed segment %s created by user %u.\n", id,
                      static_cast<unsigned>(ds.shm_perm.cuid));
    else
        std::snprintf(text, sizeof text, "AllocShareMem(), removed stale segment %s of process %d.\n", id,
                      static_cast<int>(ds.shm_cpid));
    WriteErrorLog("sharemem", text);
    return true;
}

}  // namespace

void* AllocShareMem(const char* id, std::size_t size) {
    key_t key = SegmentKey(id);
    if (key == -1) return nullptr;
    int shmid = shmget(key, size, IPC_CREAT | IPC_EXCL | SEGMENT_MODE);
    // One retry after a removal; if another process creates the segment in between, IPC_EXCL makes
    // this call fail too.
    if (shmid < 0 && errno == EEXIST && RemoveStale(key, id))
        shmid = shmget(key, size, IPC_CREAT | IPC_EXCL | SEGMENT_MODE);
    if (shmid < 0) return nullptr;

    // The key file's group decides who may operate the suite.
    shmid_ds ds{};
    gid_t group = SuiteGroup();
    // IPC_SET writes the owner as well, so the current values are read first.
    if (group != static_cast<gid_t>(-1) && shmctl(shmid, IPC_STAT, &ds) == 0) {
        ds.shm_perm.gid = group;
        ds.shm_perm.mode = SEGMENT_MODE;
        shmctl(shmid, IPC_SET, &ds);
    }
    void* address = shmat(shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        // The clean-up call may overwrite errno, and the caller needs the reason the attach
        // failed.
        int saved = errno;
        shmctl(shmid, IPC_RMID, nullptr);
        errno = saved;
        return nullptr;
    }
    return address;
}

void* GetShareMem(const char* id, std::size_t size) {
    key_t key = SegmentKey(id);
    if (key == -1) return nullptr;
    // Flags of 0 create nothing; the call also fails when the existing segment is smaller than
    // size.
    int shmid = shmget(key, size, 0);
    if (shmid < 0) return nullptr;
    void* address = shmat(shmid, nullptr, 0);
    return address == reinterpret_cast<void*>(-1) ? nullptr : address;
}

void* GetRootShareMem(const char* id, std::size_t size) {
    key_t key = SegmentKey(id);
    if (key == -1) return nullptr;
    int shmid = shmget(key, size, 0);
    if (shmid < 0) return nullptr;
    shmid_ds ds{};
    if (shmctl(shmid, IPC_STAT, &ds) != 0) return nullptr;
    if (ds.shm_perm.cuid != 0) {
        errno = EPERM;
        return nullptr;
    }
    void* address = shmat(shmid, nullptr, SHM_RDONLY);
    return address == reinterpret_cast<void*>(-1) ? nullptr : address;
}

void ReleaseShareMem(void* address) {
    if (address) shmdt(address);
}

void FreeShareMem(void* address, const char* id, std::size_t size) {
    // Detaching comes first because a removed segment's memory is freed only after its last user
    // detaches.
    ReleaseShareMem(address);
    key_t key = SegmentKey(id);
    if (key == -1) return;
    int shmid = shmget(key, size, 0);
    if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
}

gid_t SuiteGroup() {
    struct stat st {};
    if (stat(KEY_FILE, &st) != 0) return static_cast<gid_t>(-1);
    return st.st_gid;
}

bool IsSuiteOperator(uid_t uid) {
    if (uid == 0) return true;
    gid_t group = SuiteGroup();
    if (group == static_cast<gid_t>(-1)) return false;

    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    // The strings in pw lie in buf, which must therefore outlive the getgrouplist calls.
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
    if (pw.pw_gid == group) return true;

    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the list is too small, count receives the number needed: with 40 groups the first call
    // fails, groups grows to 40 and the second call fills it.
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}
