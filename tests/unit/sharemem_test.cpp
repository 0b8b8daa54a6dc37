/*
 * Checks the shared-memory calls against real System V segments: who may create, attach or replace
 * one, and which errno a refusal leaves. Each test starts and ends with Clean, which removes the
 * segments and restores the key file from which their keys are derived. Dead, living and
 * unprivileged creators are played by forked children, with pipes holding a child alive while the
 * parent looks. The tests change owners and user ids, so they have to run as root.
 */
#include "sharemem.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "errorlog.h"
#include "unit_helpers.h"
#include "upsbuffer.h"

namespace {

constexpr gid_t kOperatorGroup = 4242;
constexpr uid_t kNobody = 65534;

// Looks a segment up without going through the code under test. The digit's value, 1 for "1", is
// the ftok project number; size 0 and no flags make shmget find an existing segment and never
// create one. The result is -1 when the key file or the segment is missing.
int SegmentId(const char* id) {
    key_t key = ftok(KEY_FILE, id[0] - '0');
    return key == -1 ? -1 : shmget(key, 0, 0);
}

using zltest::ErrorLogText;

// Runs fn in a child process with the given user id; the child's exit code.
template <typename Fn>
int InChild(uid_t uid, Fn fn) {
    pid_t pid = fork();
    if (pid == 0) {
        // Groups go first and the user id last, since after setuid the child may no longer change
        // its groups. Exit code 99 marks a failed drop, so it cannot pass for a result of fn.
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(99);
        // _exit skips the exit handlers and buffered output inherited from the test process.
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 100 stands for a child that did not exit by itself, such as one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class ShareMem : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        // The segments go before the key file is touched, because ftok needs that file to find
        // them.
        for (const char* id : {"1", "3", "4", "5"}) {
            int shmid = SegmentId(id);
            if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
        }
        // Tests delete the key file or give it to another group, so it is created again if absent
        // and handed back to root.
        int fd = open(KEY_FILE, O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) close(fd);
        chown(KEY_FILE, 0, 0);
        unlink(ERROR_LOG_FILE);
    }
};

TEST_F(ShareMem, CreateAttachAndFree) {
    auto* owner = static_cast<unsigned char*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(owner, nullptr);
    for (std::size_t i = 0; i < UPS_BUFFER_SIZE; ++i) ASSERT_EQ(owner[i], 0) << "zero-filled";
    owner[100] = 42;

    auto* other = static_cast<unsigned char*>(GetShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(other, nullptr);
    // The same segment attached twice in one process has two addresses; the 42 written through one
    // is read through the other.
    EXPECT_NE(other, owner);
    EXPECT_EQ(other[100], 42);

    // Cleared first, so that the EEXIST checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(AllocShareMem("1", UPS_BUFFER_SIZE), nullptr) << "a live owner keeps its segment";
    EXPECT_EQ(errno, EEXIST);

    ReleaseShareMem(other);
    FreeShareMem(owner, "1", UPS_BUFFER_SIZE);
    errno = 0;
    EXPECT_EQ(GetShareMem("1", UPS_BUFFER_SIZE), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ShareMem, ModeAndGroupOfTheKeyFile) {
    // The number needs no entry in the group database: chown takes any id from root.
    ASSERT_EQ(chown(KEY_FILE, 0, kOperatorGroup), 0);
    EXPECT_EQ(SuiteGroup(), kOperatorGroup);
    void* address = AllocShareMem("4", SHARE_HISTORY_SIZE);
    ASSERT_NE(address, nullptr);
    shmid_ds ds{};
    ASSERT_EQ(shmctl(SegmentId("4"), IPC_STAT, &ds), 0);
    // The mask leaves the nine permission bits, as the kernel keeps status flags in the same
    // field.
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
    EXPECT_EQ(ds.shm_perm.gid, kOperatorGroup);
    EXPECT_EQ(ds.shm_segsz, SHARE_HISTORY_SIZE);
    FreeShareMem(address, "4", SHARE_HISTORY_SIZE);
}

TEST_F(ShareMem, MissingSegmentsGiveNull) {
    for (const char* id : {"1", "3", "4", "5"}) {
        errno = 0;
        EXPECT_EQ(GetShareMem(id, SHARE_TRAP_SIZE), nullptr) << id;
        EXPECT_EQ(errno, ENOENT) << id;
    }
}

// Without the file ftok has no key to give, so allocation fails with ENOENT, and SuiteGroup
// answers -1 converted to gid_t.
TEST_F(ShareMem, MissingKeyFileGivesNull) {
    ASSERT_EQ(unlink(KEY_FILE), 0);
    errno = 0;
    EXPECT_EQ(AllocShareMem("1", UPS_BUFFER_SIZE), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(SuiteGroup(), static_cast<gid_t>(-1));
}

TEST_F(ShareMem, OutsiderIsDeniedNotToldMissing) {
    void* address = AllocShareMem("3", UPS_BUFFER_SIZE);
    ASSERT_NE(address, nullptr);
    int code = InChild(kNobody, [] {
        // The child holds only its own group, so mode 0660 shuts it out. EACCES tells it that the
        // segment exists, where ENOENT would read as "not running".
        errno = 0;
        void* p = GetShareMem("3", UPS_BUFFER_SIZE);
        return p == nullptr && errno == EACCES ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    FreeShareMem(address, "3", UPS_BUFFER_SIZE);
}

TEST_F(ShareMem, StaleSegmentOfADeadCreatorIsRecreated) {
    // A System V segment outlives the process that made it: the child's exit detaches it, but the
    // segment and its 'x' stay behind.
    int code = InChild(0, [] {
        auto* p = static_cast<char*>(AllocShareMem("1", UPS_BUFFER_SIZE));
        if (!p) return 1;
        p[0] = 'x';
        return 0;  // exits without removing it
    });
    ASSERT_EQ(code, 0);
    int before = SegmentId("1");
    ASSERT_GE(before, 0);

    auto* address = static_cast<char*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address[0], 0) << "created anew";
    // A new id together with a zero first byte shows removal and creation, not reuse of the old
    // memory.
    EXPECT_NE(SegmentId("1"), before);
    std::string log = ErrorLogText();
    EXPECT_NE(log.find("stale segment 1"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one line, no blank line after it";
    FreeShareMem(address, "1", UPS_BUFFER_SIZE);
}

TEST_F(ShareMem, SegmentInUseIsNotTakenOver) {
    // Creator dead, a reader still attached: taken over all the same (the
    // reader keeps the old copy), so a crash cannot block the restart.
    ASSERT_EQ(InChild(0, [] {
                  auto* p = static_cast<char*>(AllocShareMem("1", UPS_BUFFER_SIZE));
                  if (!p) return 1;
                  p[0] = 'o';
                  return 0;
              }),
              0);
    const int old = SegmentId("1");
    auto* reader = static_cast<char*>(GetShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(reader, nullptr);
    auto* fresh = static_cast<char*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(SegmentId("1"), old);
    EXPECT_EQ(fresh[0], 0);
    // Removing a segment that is still attached only marks it; its memory lasts until the last
    // detach, so the reader still sees 'o' while new callers get the fresh one.
    EXPECT_EQ(reader[0], 'o') << "the reader keeps its copy";
    ReleaseShareMem(reader);
    FreeShareMem(fresh, "1", UPS_BUFFER_SIZE);

    // Creator alive, nothing attached.
    int ready[2], done[2];
    // ready tells the parent that the segment exists; done keeps the child alive until the parent
    // has tried to take it over.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    int shmid = SegmentId("1");
    shmctl(shmid, IPC_RMID, nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        void* p = AllocShareMem("5", SHARE_TRAP_SIZE);
        // With the child detached nothing is attached, so its living process is all that protects
        // the segment.
        ReleaseShareMem(p);
        char c = p ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        if (read(done[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(AllocShareMem("5", SHARE_TRAP_SIZE), nullptr);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(write(done[1], "x", 1), 1);
    waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// An outsider who creates a segment first (the key is computable from the
// key file's name) and stays alive blocks nothing, and its contents are
// never trusted.
TEST_F(ShareMem, SegmentOfAnOutsiderIsReplacedAndNeverTrusted) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
        char c = 'y';
        // Both segments are open to everyone and stay attached in a living process, the state that
        // protects a segment when its creator is root.
        for (char id : {'1', '5'}) {
            const int shmid = shmget(ftok(KEY_FILE, id - '0'), id == '1' ? UPS_BUFFER_SIZE : SHARE_TRAP_SIZE,
                                     IPC_CREAT | IPC_EXCL | 0666);
            void* p = shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(shmid, nullptr, 0);
            // Plants an alarm flag, which a reader that skipped the check on the creator would act
            // upon.
            if (p == reinterpret_cast<void*>(-1)) c = 'n';
            else static_cast<ShareTrap*>(p)->nAlarmFlags = ALARM_SHUTDOWN_IMMINENT;
        }
        if (write(ready[1], &c, 1) != 1) _exit(1);
        if (read(done[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    // The segment can be attached by anyone, so the EPERM comes from the check on its creator and
    // not from the kernel's permission bits.
    EXPECT_EQ(GetRootShareMem("5", SHARE_TRAP_SIZE), nullptr);
    EXPECT_EQ(errno, EPERM);
    const int foreign = SegmentId("1");
    auto* mine = static_cast<char*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    ASSERT_NE(mine, nullptr) << "the outsider, alive and attached, does not block";
    EXPECT_NE(SegmentId("1"), foreign);
    shmid_ds ds{};
    ASSERT_EQ(shmctl(SegmentId("1"), IPC_STAT, &ds), 0);
    // cuid is the creator's id, which stays fixed when the owner is changed with IPC_SET.
    EXPECT_EQ(ds.shm_perm.cuid, 0u);
    EXPECT_NE(ErrorLogText().find("created by user 65534"), std::string::npos) << ErrorLogText();
    FreeShareMem(mine, "1", UPS_BUFFER_SIZE);

    // Root's own "5" is read.
    shmctl(SegmentId("5"), IPC_RMID, nullptr);
    auto* trap = static_cast<ShareTrap*>(AllocShareMem("5", SHARE_TRAP_SIZE));
    ASSERT_NE(trap, nullptr);
    trap->nAlarmFlags = ALARM_INPUT_BAD;
    auto* read = static_cast<const ShareTrap*>(GetRootShareMem("5", SHARE_TRAP_SIZE));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->nAlarmFlags, ALARM_INPUT_BAD);
    ReleaseShareMem(const_cast<ShareTrap*>(read));
    FreeShareMem(trap, "5", SHARE_TRAP_SIZE);

    ASSERT_EQ(write(done[1], "x", 1), 1);
    waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(ShareMem, OperatorsAreRootAndTheKeyGroup) {
    EXPECT_TRUE(IsSuiteOperator(0));
    EXPECT_FALSE(IsSuiteOperator(kNobody)) << "nobody is not in group root";
    // With the key file in group 65534, the same user that was refused above is accepted through
    // its primary group.
    ASSERT_EQ(chown(KEY_FILE, 0, kNobody), 0);  // nobody's primary group is 65534
    EXPECT_TRUE(IsSuiteOperator(kNobody));
    EXPECT_FALSE(IsSuiteOperator(54321)) << "an unknown user is nobody's member";
}

}  // namespace
