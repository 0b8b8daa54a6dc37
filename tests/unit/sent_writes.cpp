/*
 * Takes the place of write(2) in the test binary and records what goes to one chosen terminal,
 * with a steady-clock time for each write. A successful write reaches Stamp, which compares the
 * descriptor's device number with the watched one and appends to a shared list under a mutex.
 * WriteWatch sets that device number and reads, cuts up or clears the list. Device and list are
 * global, so watches must not overlap: a second one would empty the list and replace the device.
 */
#include "sent_writes.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace zltest {
namespace {

// Zero means no watch is active. It is atomic because Stamp reads it on every write, before taking
// the mutex.
std::atomic<dev_t> gWatched{0};
std::mutex gMu;
std::vector<SentWrite> gWrites;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Stamp(int fd, const void* bytes, ssize_t n) {
    const dev_t watched = gWatched.load();
    if (watched == 0 || n <= 0) return;
    struct stat st {};
    // Matching on st_rdev counts any descriptor open on the device, whoever opened it.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != watched) return;
    std::lock_guard<std::mutex> lock(gMu);
    gWrites.push_back({NowMs(), std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(n))});
}

}  // namespace

WriteWatch::WriteWatch(const char* device) {
    Clear();
    struct stat st {};
    if (device && stat(device, &st) == 0 && S_ISCHR(st.st_mode)) gWatched = st.st_rdev;
}

WriteWatch::~WriteWatch() { gWatched = 0; }

std::vector<SentWrite> WriteWatch::Writes() const {
    std::lock_guard<std::mutex> lock(gMu);
    return gWrites;
}

void WriteWatch::Clear() {
    std::lock_guard<std::mutex> lock(gMu);
    gWrites.clear();
}

std::vector<Received> WriteWatch::Commands(const std::vector<std::string>& commands) const {
    std::string bytes;
    std::vector<double> at;
    for (const SentWrite& w : Writes()) {
        bytes += w.bytes;
        // One time per byte keeps both sequences on the same index: a 3-byte write at 10 ms adds
        // 10, 10, 10.
        at.insert(at.end(), w.bytes.size(), w.ms);
    }
    std::vector<Received> out;
    std::size_t pos = 0;
    for (const std::string& c : commands) {
        // pos moves only past matched bytes, so it never exceeds the size and compare cannot
        // throw. A capture that stops short of a command fails here.
        if (bytes.compare(pos, c.size(), c) != 0) return {};
        out.push_back({c, std::vector<double>(at.begin() + static_cast<long>(pos),
                                              at.begin() + static_cast<long>(pos + c.size()))});
        pos += c.size();
    }
    return out;
}

double WriteWatch::Span() const {
    const std::vector<SentWrite> w = Writes();
    return w.size() < 2 ? 0 : w.back().ms - w.front().ms;
}

}  // namespace zltest

// The test binary's write(2): the same system call, stamped when it goes to
// the watched terminal. Defined here, it is the one every caller in the
// binary reaches, the drivers' included.
extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    const ssize_t n = syscall(SYS_write, fd, bytes, count);
    if (n > 0) zltest::Stamp(fd, bytes, n);
    return n;
}
