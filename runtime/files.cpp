/*
 * Moves the configuration between a file and UpsBuffer, and supplies the file handling around it:
 * complete reads and writes, replacement, log shortening and appends that are undone on failure.
 * LoadConfigChunks and SaveConfigChunks walk the same chunk table in the same order, which is what
 * makes them inverses. The replacing functions fill a temporary file, sync and close it, and
 * rename it over the target last, so a failure before that leaves the old file in place and
 * removes the temporary one.
 */
#include <cctype>
#include "files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sharemem.h"
#include "upsbuffer.h"

// Each entry is a record offset and a size, and the order of the entries is the order in the file.
// File positions are not stored but follow from the sizes before: bytes 0 to 63 belong at record
// offset 16744, the next 64 at 16808, and byte 128 starts the chunk for record offset 0.
// Reordering or resizing entries therefore changes the file format. The sizes add up to 15060.
constexpr ConfigChunk kConfigChunks[15] = {
    {16744, 64},   {16808, 64},   {0, 2592},     {2592, 520},  {3112, 2620},
    {5732, 32},    {5764, 724},   {6488, 1444},  {7932, 1324}, {9256, 3844},
    {13100, 1284}, {16284, 8},    {17196, 276},  {14384, 260}, {17548, 4},
};

namespace {

constexpr int ChunkTotal() {
    int total = 0;
    for (const auto& c : kConfigChunks) total += c.size;
    return total;
}
// These checks tie the plain numbers of the table to the real layout of UpsBuffer. A field that
// moves or grows stops the build instead of silently shifting what is read from existing files.
// Where a chunk's end is checked as well, it must stop exactly at the named field.
static_assert(ChunkTotal() == CONFIG_FILE_SIZE);
static_assert(kConfigChunks[0].recordOffset == offsetof(UpsBuffer, upsIdentName));
static_assert(kConfigChunks[1].recordOffset == offsetof(UpsBuffer, upsIdentAttachedDevices));
static_assert(kConfigChunks[2].recordOffset == offsetof(UpsBuffer, nReserved0));
static_assert(kConfigChunks[3].recordOffset == offsetof(UpsBuffer, vekPlatForm));
static_assert(kConfigChunks[3].recordOffset + kConfigChunks[3].size == offsetof(UpsBuffer, vekModemComPort));
static_assert(kConfigChunks[4].recordOffset == offsetof(UpsBuffer, vekModemComPort));
static_assert(kConfigChunks[4].recordOffset + kConfigChunks[4].size == offsetof(UpsBuffer, vekMaxEventFileLength));
static_assert(kConfigChunks[5].recordOffset == offsetof(UpsBuffer, vekMaxEventFileLength));
static_assert(kConfigChunks[6].recordOffset == offsetof(UpsBuffer, nScheduleTestCount));
static_assert(kConfigChunks[7].recordOffset == offsetof(UpsBuffer, nScheduleOnOffCount));
static_assert(kConfigChunks[8].recordOffset == offsetof(UpsBuffer, nManagerCount));
static_assert(kConfigChunks[9].recordOffset == offsetof(UpsBuffer, nTrapReceiverCount));
static_assert(kConfigChunks[10].recordOffset == offsetof(UpsBuffer, nDependentAgentCount));
static_assert(kConfigChunks[10].recordOffset + kConfigChunks[10].size == offsetof(UpsBuffer, nOutletCount));
static_assert(kConfigChunks[11].recordOffset == offsetof(UpsBuffer, vekSignalType));
static_assert(kConfigChunks[12].recordOffset == offsetof(UpsBuffer, upsTestId));
static_assert(kConfigChunks[12].recordOffset + kConfigChunks[12].size == offsetof(UpsBuffer, upsShutdownType));
static_assert(kConfigChunks[13].recordOffset == offsetof(UpsBuffer, nOutletCount));
static_assert(kConfigChunks[13].recordOffset + kConfigChunks[13].size == offsetof(UpsBuffer, reserved14644));
static_assert(kConfigChunks[14].recordOffset == offsetof(UpsBuffer, nDateFormat));

// A text field as a byte range of the record, so one loop can handle arrays of different lengths.
struct TextSpan {
    std::size_t offset;
    std::size_t size;
};

// Offset and size both come from the field itself, so they follow any change of its declaration.
#define ZL_TEXT(field) TextSpan{offsetof(UpsBuffer, field), sizeof(UpsBuffer::field)}
// Texts that occur once in the record; those in table rows and the pop-up slots are handled in
// TerminateConfigTexts. A new single text field needs an entry here to be terminated on load.
constexpr TextSpan kSingleTexts[] = {
    ZL_TEXT(upsIdentName),          ZL_TEXT(upsIdentAttachedDevices), ZL_TEXT(vekPlatForm),
    ZL_TEXT(vekUpsComPort),         ZL_TEXT(vekSerialNo),             ZL_TEXT(vekShutdownFile),
    ZL_TEXT(vekModemComPort),       ZL_TEXT(vekPowerFailureMessage),  ZL_TEXT(vekAlarmMessage),
    ZL_TEXT(vekPowerRestoreMessage), ZL_TEXT(vekBatteryLowMessage),   ZL_TEXT(vekShutdownMessage),
    ZL_TEXT(vekPowerFailureModem),  ZL_TEXT(vekPowerRestoreModem),    ZL_TEXT(vekBatteryLowModem),
    ZL_TEXT(vekShutdownModem),      ZL_TEXT(vekPowerFailureVoice),    ZL_TEXT(vekAlarmVoice),
    ZL_TEXT(vekPowerRestoreVoice),  ZL_TEXT(vekBatteryLowVoice),      ZL_TEXT(vekShutdownVoice),
    ZL_TEXT(vekEMailAddress),       ZL_TEXT(vekEMailUser),            ZL_TEXT(vekEMailDirectory),
    ZL_TEXT(upsTestResultsDetail),
};
#undef ZL_TEXT

// Writes only when the array holds no terminator at all, at the cost of its last character. A text
// that already ends keeps every byte, including those behind its end.
template <std::size_t N>
void TerminateIfOpen(char (&field)[N]) {
    if (std::memchr(field, '\0', N) == nullptr) field[N - 1] = '\0';
}

// The same rule as TerminateIfOpen for a field known only by offset; span.size must be at least 1.
void TerminateSpan(char* base, const TextSpan& span) {
    char* p = base + span.offset;
    if (std::memchr(p, '\0', span.size) == nullptr) p[span.size - 1] = '\0';
}

}  // namespace

// A text must fit EVENT_TYPE_LEN with its terminator or the build fails, while a missing row would
// quietly become an empty text.
const char eventType[EVENT_TYPE_COUNT][EVENT_TYPE_LEN] = {
    "Power failure: AC line failure",
    "Battery low: UPS battery depleted",
    "Shutdown: UPS was shut down",
    "Power restored: AC power restored",
    "Communication with UPS lost",
    "Communication with UPS normal",
    "UPS load: Overload",
    "UPS load: Normal",
    "Battery bad: Replace battery",
    "Battery: Battery returned to normal",
    "Output: Normal mode",
    "Output: Bypass mode",
    "Output: On battery",
    "Output: Boost mode",
    "Output: Buck mode",
    "UPS self-test: Passed",
    "UPS self-test: Warning",
    "UPS self-test: Failed",
    "UPS self-test: Aborted",
};

// The old descriptor is closed first, so fd must not be the one already held.
void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// The member is emptied before the system call, so a second close cannot hit a number that has
// been reused meanwhile. The result counts for writers, since some write errors are reported only
// on closing. Holding nothing is a success.
bool Fd::close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

// A write may accept only part of the data, so the loop goes on from where it stopped. An
// interrupted call is repeated; a result of 0 counts as failure, or the loop might never end.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A count below size means the end of the file was reached, so callers compare the result with
// what they asked for. An error gives -1 even when some bytes had already arrived.
ssize_t ReadFull(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Taken from fstat, so the read position does not move.
long filelength(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

void KeepSuiteGroup(int fd, mode_t groupBits) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Only the owner or root may change group and mode, so for others there is nothing to try.
    if (geteuid() != 0 && st.st_uid != geteuid()) return;
    const gid_t group = SuiteGroup();
    if (group != static_cast<gid_t>(-1) && st.st_gid != group && fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        return;  // not a group of ours: the bits would go to the old group
    }
    // Only group bits can be added, whatever the caller passes, and none are taken away: 0060 on a
    // file of mode 0640 gives 0660. A failure is ignored, as the file stays usable with its old
    // mode.
    groupBits &= 0070;
    if ((st.st_mode & groupBits) != groupBits && fchmod(fd, (st.st_mode & 0777) | groupBits) != 0) {
    }
}

int ReplaceFile(const char* target, const void* data, std::size_t size, mode_t mode) {
    // The temporary name lies in the target's directory, because rename works only within one file
    // system. mkstemp writes the chosen name back into this string, which rename and unlink then
    // use.
    std::string temp = std::string(target) + ".XXXXXX";
    Fd fd(mkstemp(temp.data()));
    if (!fd) return -1;
    // mkstemp creates the file private to its owner, so the mode is set explicitly and the umask
    // has no say. The sync comes before the rename, so a crash cannot leave the target's name on
    // unwritten data.
    bool ok = fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), data, size) && fsync(fd.get()) == 0;
    // close() stands first so that it runs even after a failed step.
    ok = fd.close() && ok;
    if (!ok || rename(temp.c_str(), target) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}

int ReplaceSuiteFile(const char* target, const void* data, std::size_t size, mode_t mode) {
    std::string temp = std::string(target) + ".XXXXXX";
    Fd fd(mkstemp(temp.data()));
    if (!fd) return -1;
    bool ok = fchmod(fd.get(), mode) == 0;
    // The group is looked up only if the mode grants it something; with 0600 the file keeps the
    // group it was created with. It is set before the data is written.
    const gid_t group = (mode & 070) ? SuiteGroup() : static_cast<gid_t>(-1);
    // Not fatal: the file is then only the writer's group's.
    if (ok && group != static_cast<gid_t>(-1) && fchown(fd.get(), static_cast<uid_t>(-1), group) != 0) {
    }
    ok = ok && WriteAll(fd.get(), data, size) && fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (!ok || rename(temp.c_str(), target) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}

// Returns a raw descriptor that the caller must own, or -1. The file starts at 0600 and gets the
// wider mode only after the change of owner was tried, so the old mode does not open it to others
// before then.
int CreateFresh(const char* path, const struct stat& like) {
    unlink(path);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (fchown(fd, like.st_uid, like.st_gid) != 0) {
        // Not root: the copy stays ours, with the old mode.
    }
    if (fchmod(fd, like.st_mode & 0777) != 0) {
        close(fd);
        unlink(path);
        return -1;
    }
    return fd;
}

// Takes the outcome of the earlier steps, so a failed copy passes through the same closing and
// removal as a failed sync. Afterwards out is empty either way.
bool CommitFresh(Fd& out, bool ok, const char* temp, const char* target) {
    ok = ok && fsync(out.get()) == 0;
    ok = out.close() && ok;
    if (!ok || rename(temp, target) != 0) {
        unlink(temp);
        return false;
    }
    return true;
}

int CutToNewestHalf(const char* path, long maximum, int recordLength, const char* tempPath) {
    if (!path || !tempPath || recordLength <= 0) return -1;
    Fd log(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!log) return -1;
    struct stat st {};
    if (fstat(log.get(), &st) != 0) return -1;
    const long size = static_cast<long>(st.st_size);
    if (size < maximum) return 0;

    // Rounded down to whole records: maximum 1000 and recordLength 64 give 500, then 7 records, so
    // the last 448 bytes stay. The cut falls on a record boundary as long as the log itself holds
    // whole records.
    long keep = maximum / 2 / recordLength * recordLength;
    // A maximum below two records would round to 0 and empty the log; one record is kept instead.
    if (keep < recordLength) keep = recordLength;
    if (keep >= size) return 0;

    Fd out(CreateFresh(tempPath, st));
    if (!out) return -1;
    bool ok = lseek(log.get(), size - keep, SEEK_SET) >= 0;
    char block[4096];
    long left = keep;
    while (ok && left > 0) {
        const ssize_t n = ReadFull(log.get(), block, left < static_cast<long>(sizeof block) ? left : sizeof block);
        if (n <= 0) break;  // the log shrank meanwhile: keep what was there
        ok = WriteAll(out.get(), block, static_cast<std::size_t>(n));
        left -= n;
    }
    return CommitFresh(out, ok, tempPath, path) ? 0 : -1;
}

// Covers every row of the tables, not just those the counts call used, since bytes from a file can
// lack a terminator anywhere.
void TerminateConfigTexts(UpsBuffer& b) {
    char* base = reinterpret_cast<char*>(&b);
    for (const auto& span : kSingleTexts) TerminateSpan(base, span);
    for (auto& slot : b.szPopupText) TerminateIfOpen(slot);
    for (auto& row : b.ManagerTable) {
        TerminateIfOpen(row.szIp);
        TerminateIfOpen(row.szCommunity);
    }
    for (auto& row : b.TrapReceiverTable) {
        TerminateIfOpen(row.szIp);
        TerminateIfOpen(row.szCommunity);
    }
    for (auto& row : b.DependentAgentTable) {
        TerminateIfOpen(row.szIp);
        TerminateIfOpen(row.szCommunity);
    }
    for (auto& row : b.OutletTable) TerminateIfOpen(row.szName);
}

int LoadConfigChunks(UpsBuffer& record, const char* path, long* size) {
    if (size) *size = -1;
    // The file is read in full here before the record is touched, so each failure return leaves
    // the record as it was.
    std::array<char, CONFIG_FILE_SIZE> file;
    {
        Fd fd(open(path, O_RDONLY | O_CLOEXEC));
        if (!fd) return CONFIG_MISSING;
        const long length = filelength(fd.get());
        if (size) *size = length;
        if (length != CONFIG_FILE_SIZE) return CONFIG_WRONG_SIZE;
        if (ReadFull(fd.get(), file.data(), file.size()) != CONFIG_FILE_SIZE) return CONFIG_UNREADABLE;
    }
    char* base = reinterpret_cast<char*>(&record);
    std::size_t at = 0;
    for (const auto& c : kConfigChunks) {
        // Record bytes that no chunk covers keep their present values.
        std::memcpy(base + c.recordOffset, file.data() + at, static_cast<std::size_t>(c.size));
        at += static_cast<std::size_t>(c.size);
    }
    TerminateConfigTexts(record);
    return CONFIG_LOADED;
}

// The name is fixed, unlike the random ones above, so two savers of one file meet at the exclusive
// create in CreateConfigTemp.
std::string ConfigTempPath(const char* path) { return std::string(path ? path : "") + ".tmp"; }

namespace {

// Creates the fixed temporary file, never following a link; a stale one is
// removed first.
int CreateConfigTemp(const std::string& temp, mode_t mode) {
    // The first round may find a leftover and remove it, the second then creates the file. If the
    // leftover vanishes before lstat, the next round simply tries again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
        struct stat st {};
        if (lstat(temp.c_str(), &st) != 0) continue;
        // A recent regular file may belong to a save still running, so this one gives up. Anything
        // else, such as a link, is removed whatever its age.
        if (S_ISREG(st.st_mode) && time(nullptr) - st.st_mtime < CONFIG_TEMP_STALE_S) return -1;
        unlink(temp.c_str());
    }
    return -1;
}

}  // namespace

int SaveConfigChunks(const UpsBuffer& record, const char* path, mode_t mode) {
    if (!path || !*path) return -1;
    std::array<char, CONFIG_FILE_SIZE> file;
    const char* base = reinterpret_cast<const char*>(&record);
    std::size_t at = 0;
    // Gathers the chunks in file order, the mirror image of the loop in LoadConfigChunks.
    for (const auto& c : kConfigChunks) {
        std::memcpy(file.data() + at, base + c.recordOffset, static_cast<std::size_t>(c.size));
        at += static_cast<std::size_t>(c.size);
    }
    const std::string temp = ConfigTempPath(path);
    Fd fd(CreateConfigTemp(temp, mode));
    if (!fd) return -1;
    // The mode given to open was reduced by the umask; this sets it exactly.
    bool ok = fchmod(fd.get(), mode) == 0;
    if (ok && (mode & 070)) {
        const gid_t group = SuiteGroup();
        // Not fatal: the file is then only the writer's group's.
        if (group != static_cast<gid_t>(-1) && fchown(fd.get(), static_cast<uid_t>(-1), group) != 0) {
        }
    }
    ok = ok && WriteAll(fd.get(), file.data(), file.size()) && fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (!ok || rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}

int AppendWholeRecord(const char* path, const void* record, std::size_t size, mode_t mode, bool* partialKept) {
    if (partialKept) *partialKept = false;
    if (!path || !record) {
        errno = EINVAL;
        return -1;
    }
    Fd fd(open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return -1;
    KeepSuiteGroup(fd.get(), mode & 0070);
    // The length before the write is the point to cut back to, so a half-written record does not
    // shift the ones appended later.
    const long before = filelength(fd.get());
    if (WriteAll(fd.get(), record, size)) return 0;
    // ftruncate may overwrite errno, and the caller should see why the write failed.
    const int saved = errno;
    const bool cut = before >= 0 && ftruncate(fd.get(), before) == 0;
    // Also true when the old length was unknown, as a part may then remain.
    if (partialKept) *partialKept = !cut;
    errno = saved;
    return -1;
}

bool PlainMailAddress(const char* address) {
    // Mail programs can take these leading characters for an option, a pipe, a file or a folder.
    // Further in they are allowed, so "a-b+c@host" passes.
    if (!address || !*address || std::strchr("-|/+~", address[0])) return false;
    for (const char* p = address; *p; ++p) {
        // The character tests are defined only for unsigned char values and EOF, so a negative
        // char must not reach them.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isspace(c) || std::iscntrl(c)) return false;
    }
    return true;
}
