#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "initbuff.h"
#include "keepdir.h"

extern char** environ;

namespace zlh {
namespace {

// The trees are held before main() enters the sandbox.
struct HoldTrees {
    HoldTrees() {
        zlkeep::Hold(ZL_SOURCE_DIR);
        zlkeep::Hold(ZL_BUILD_DIR);
    }
} holdTrees;

// The flag is set before the environment is checked, so setting ZL_IN_SANDBOX after the first call
// has no effect.
void EnsureTrees() {
    static bool done = false;
    if (done) return;
    done = true;
    // Only inside a private mount namespace; never on the host.
    if (std::getenv("ZL_IN_SANDBOX")) zlkeep::Restore();
}

struct NamedPath {
    std::string_view name;
    const char* path;
};

constexpr NamedPath kPrograms[] = {
    {"zlmonpro", ZLMONPRO_BIN},   {"upssim", ZL_UPSSIM_BIN},     {"modemshim", ZL_MODEMSHIM_LIB},
    {"zlshow", ZLSHOW_BIN},       {"agentpoll", AGENTPOLL_BIN},  {"notepop", NOTEPOP_BIN},
    {"haltall", HALTALL_BIN},     {"zlmgrpro", ZLMGRPRO_BIN},
};

// Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL (9) gives 137. A
// program that itself exits with 137 looks the same.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Append mode lets stdout and stderr name the same file without overwriting each other, and keeps
// the output of earlier runs.
int OpenOutput(const std::string& path) {
    if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Later settings win: an entry of extra replaces the inherited variable and also an earlier entry
// of extra with the same name. Comparing with the "=" included keeps PATH=/x from removing
// PATHEXT=y.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const std::string& add : extra) {
        std::string name = add.substr(0, add.find('='));
        auto same = [&](const std::string& e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        };
        env.erase(std::remove_if(env.begin(), env.end(), same), env.end());
        env.push_back(add);
    }
    return env;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double ParseDouble(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

}  // namespace

// ---- Built programs -------------------------------------------------------

const char* ProgramPath(std::string_view name) {
    EnsureTrees();
    for (const NamedPath& p : kPrograms)
        if (p.name == name) return p.path;
    return "";
}

// ---- Processes ------------------------------------------------------------

Process::~Process() {
    // Running() reaps a child that has already ended and clears pid_, so SIGKILL goes only to a
    // child that still holds its id.
    if (pid_ > 0 && Running()) {
        kill(pid_, SIGKILL);
        Wait(5000);
    }
}

// Ownership moves with the id. Clearing it in the source keeps the source's destructor from
// killing the child.
Process::Process(Process&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far must be ended first, because overwriting pid_ would leave it
        // running with no owner.
        if (pid_ > 0 && Running()) {
            kill(pid_, SIGKILL);
            Wait(5000);
        }
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

// Refuses an empty argv and an object that still owns a child. The argument and environment arrays
// are built before fork, so the child has no memory to allocate before exec.
int Process::Start(const std::vector<std::string>& argv, const StartOptions& options) {
    EnsureTrees();
    if (argv.empty() || pid_ > 0) return -1;
    std::vector<std::string> env = MergedEnvironment(options.env);
    std::vector<char*> envp, args;
    // These pointers refer into the strings of env, as those in args refer into argCopy, so
    // neither vector may change before exec.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    int out = OpenOutput(options.stdoutPath);
    int err = options.stderrPath.empty() ? -1 : OpenOutput(options.stderrPath);
    // Tells a failed start from a good one. A successful exec closes the write end, so the parent
    // reads end of file; a failure sends the child's errno first. For this the descriptors are
    // only marked close-on-exec below: closing them at once would lose the pipe before exec can
    // report.
    int report[2];
    if (out < 0 || pipe2(report, O_CLOEXEC) != 0) {
        if (out >= 0) close(out);
        if (err >= 0) close(err);
        return -1;
    }
    // Empties the stdio buffers so the child does not start with a copy of unwritten output.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        // Opened in the child, so a missing input file is reported through the pipe just as a
        // failed exec is.
        int in = open(options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str(),
                      O_RDONLY);
        if (in < 0) {
            int e = errno;
            (void)!write(report[1], &e, sizeof e);
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err >= 0 ? err : out, 2);
        // The redirected files are already open here, so their relative paths count from the
        // caller's directory. A relative argv[0] containing a slash is looked up from workDir.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) {
            int e = errno;
            (void)!write(report[1], &e, sizeof e);
            _exit(127);
        }
        // Nothing of the test but the standard streams reaches the program.
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        // A signal mask survives both fork and exec. Without this reset, a SIGTERM blocked in the
        // test would stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // execvp takes the environment, and the PATH it searches, from environ, so the merged
        // values must be in place before the call.
        environ = envp.data();
        execvp(args[0], args.data());
        int e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    // The parent's copy of the write end must go before the read below, or end of file would never
    // arrive.
    close(report[1]);
    close(out);
    if (err >= 0) close(err);
    if (pid < 0) {
        close(report[0]);
        return -1;
    }
    int childErrno = 0;
    ssize_t n;
    while ((n = read(report[0], &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    pid_ = pid;
    status_ = -1;
    // Bytes in the pipe mean the program never ran. Wait reaps the child, and errno is set last so
    // that the caller sees the child's error and not one from the clean-up.
    if (n > 0) {
        Wait(5000);
        pid_ = -1;
        errno = childErrno;
        return -1;
    }
    return 0;
}

// Polls every 5 ms and checks once even with a time-out of 0. After a time-out the child is still
// owned and can be waited for again.
int Process::Wait(int timeoutMs) {
    // The child may already have been reaped by Running() or an earlier Wait; the saved status
    // still gives its result.
    if (pid_ <= 0) return status_ >= 0 ? DecodeStatus(status_) : -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = st;
            pid_ = -1;
            return DecodeStatus(st);
        }
        // The child can no longer be waited for. Forgetting its id keeps later signals from
        // reaching an unrelated process that reuses it.
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        SleepMs(5);
    }
}

// The guard matters because kill() gives 0 and -1 a wider meaning: the caller's process group, or
// every process it may signal.
int Process::Signal(int sig) const { return pid_ > 0 ? kill(pid_, sig) : -1; }

// Not a pure query: it reaps a child that has ended and keeps the status for a later Wait.
bool Process::Running() {
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = st;
        pid_ = -1;
        return false;
    }
    return r == 0;
}

int RunCommand(const std::vector<std::string>& argv, int timeoutMs, const StartOptions& options) {
    Process p;
    if (p.Start(argv, options) != 0) return -1;
    int rc = p.Wait(timeoutMs);
    return rc;  // on time-out the destructor kills it
}

// The condition is tested before the deadline, so it is tried at least once, and once more after
// the last sleep. The call can overrun timeoutMs by about one step plus the time pred takes.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs, int stepMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        SleepMs(stepMs);
    }
}

bool ProcessAlive(pid_t pid) {
    if (pid <= 0) return false;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself contain spaces or ")". Searching from
    // the end finds the right one: in "12 (a) b) S 1" the state is the S two characters after the
    // last ")".
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

std::vector<pid_t> FindProcesses(std::string_view exeName) {
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Skips entries that are not process ids, such as "self" or "meminfo".
        if (pid <= 0 || *end) continue;
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/%ld/exe", pid);
        ssize_t n = readlink(link, target, sizeof target - 1);
        // The link cannot be read for kernel threads, for processes that have just ended, or
        // without permission; such entries are passed over.
        if (n <= 0) continue;
        target[n] = '\0';
        std::string_view t(target);
        constexpr std::string_view kDeleted = " (deleted)";
        // Linux adds this suffix once the running file has been removed or replaced, so
        // "/etc/zoltplus/notepop (deleted)" still counts as notepop.
        if (t.size() > kDeleted.size() && t.substr(t.size() - kDeleted.size()) == kDeleted)
            t.remove_suffix(kDeleted.size());
        std::size_t slash = t.rfind('/');
        if (slash != std::string_view::npos) t.remove_prefix(slash + 1);
        if (t == exeName && ProcessAlive(static_cast<pid_t>(pid)))
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    return found;
}

// ---- Files ----------------------------------------------------------------

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // Reads to end of file without asking for the size, which also works for /proc files that
    // report a size of 0.
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a neighbouring temporary file and renames it over the target, so a reader sees the old or
// the new content but no half-written file. The target gets a new inode each time.
bool WriteFile(const std::string& path, std::string_view data, mode_t mode) {
    std::string tmp = path + ".tmp-harness";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // open() reduces the mode by the umask and ignores it for a file that already exists; fchmod
    // sets it exactly.
    bool ok = fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // close() comes first in the expression so that the descriptor is released even when writing
    // failed.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Counts lines, not occurrences: a line holding text twice adds one, and an empty text matches
// every line.
int CountLines(const std::string& path, std::string_view text) {
    int n = 0;
    for (const std::string& line : ReadLines(path))
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// ---- Segment "1" ----------------------------------------------------------

key_t SegmentKey(char digit) {
    // ftok builds the key from the key file's device and inode, so the file must exist, and
    // replacing it, as WriteFile does, can change the key.
    if (digit < '0' || digit > '9') return -1;
    return ftok(KEY_FILE_PATH, digit - '0');
}

int SegmentId(char digit) {
    key_t key = SegmentKey(digit);
    if (key == -1) return -1;
    // With size 0 and no IPC_CREAT this only looks up a segment, whatever its size, and creates
    // none.
    return shmget(key, 0, 0);
}

Segment1::~Segment1() { Detach(); }

// Drops an earlier view first, so calling it again picks up a segment that has been created anew.
bool Segment1::Attach() {
    Detach();
    int id = SegmentId('1');
    if (id < 0) return false;
    shmid_ds ds{};
    // A segment smaller than UpsBuffer is refused, since reading its last fields would run past
    // the mapping.
    if (shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < sizeof(UpsBuffer)) return false;
    void* p = shmat(id, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) return false;
    buffer_ = static_cast<const UpsBuffer*>(p);
    return true;
}

void Segment1::Detach() {
    if (buffer_) shmdt(buffer_);
    buffer_ = nullptr;
}

// With present false it waits for removal. On Linux a segment marked for removal loses its key at
// once, so it counts as gone even while programs are still attached.
bool WaitSegment1(bool present, int timeoutMs) {
    return WaitUntil([present] { return (SegmentId('1') >= 0) == present; }, timeoutMs);
}

SegmentPerm SegmentPermissions(char digit) {
    SegmentPerm perm;
    int id = SegmentId(digit);
    shmid_ds ds{};
    if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0) return perm;
    perm.exists = true;
    // The mask drops the status flags, such as "marked for removal", that Linux keeps in the same
    // field.
    perm.mode = ds.shm_perm.mode & 0777;
    perm.uid = ds.shm_perm.uid;
    perm.gid = ds.shm_perm.gid;
    perm.size = ds.shm_segsz;
    perm.attached = ds.shm_nattch;
    return perm;
}

// ---- Local datagrams ------------------------------------------------------

int SendDatagram(int port, const void* data, std::size_t size, const Sender& sender) {
    // Forks twice so that the hold time costs the caller nothing: the middle process exits at once
    // and is reaped below, while the grandchild reports through this pipe and lives on.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The grandchild sends and holds its socket; the sandbox's first
        // process reaps it.
        if (fork() != 0) _exit(0);
        // Keep none of the caller's sockets (a receiver's among them).
        close(report[0]);
        // Closes everything from 3 up except the report pipe: with report[1] at 7, that is 3 to 6
        // and then 8 upwards. With report[1] at 3 the first range would be empty and invalid. An
        // inherited receiver socket would otherwise keep its port in use for the whole hold time.
        if (report[1] > 3) close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
        close_range(static_cast<unsigned>(report[1]) + 1, ~0u, 0);
        int result = -1;
        bool ok = true;
        if (sender.uid != static_cast<uid_t>(-1)) {
            gid_t gid = sender.gid != static_cast<gid_t>(-1) ? sender.gid : sender.uid;
            // The order is fixed: after setuid to an ordinary user the process may no longer
            // change its groups. If a step fails, no socket is made and the result stays -1.
            ok = setgroups(sender.groups.size(), sender.groups.data()) == 0 && setgid(gid) == 0 &&
                 setuid(sender.uid) == 0;
        }
        // Created only after the switch of user, because a socket belongs to the user who creates
        // it.
        int s = ok ? socket(AF_INET, SOCK_DGRAM, 0) : -1;
        if (s >= 0) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ssize_t n = sendto(s, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            result = n < 0 ? -1 : static_cast<int>(n);
        }
        (void)!write(report[1], &result, sizeof result);
        close(report[1]);
        if (s >= 0 && sender.holdMs > 0) {
            // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns.
            // An interrupted nanosleep stores the time left, so the loop sleeps only the
            // remainder.
            timespec left{sender.holdMs / 1000, (sender.holdMs % 1000) * 1000000L};
            while (nanosleep(&left, &left) != 0 && errno == EINTR) {
            }
        }
        _exit(0);
    }
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return -1;
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int result = -1;
    ssize_t n;
    while ((n = read(report[0], &result, sizeof result)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // A short read means the grandchild never reported, for example because the second fork
    // failed, and counts as a failure.
    return n == sizeof result ? result : -1;
}

// Sends 8 bytes, code first, both numbers in the host's byte order; success therefore returns 8.
int SendIpcMessage(int port, int32_t code, int32_t value, const Sender& sender) {
    const int32_t message[2] = {code, value};
    return SendDatagram(port, message, sizeof message, sender);
}

// ---- Stand-ins ------------------------------------------------------------

namespace {

// Each start adds one line, "start TIME PID ARGS", so the rest field of the parsed record begins
// with the process id.
std::string SimpleStandIn(const char* name, const char* role) {
    std::string s = "#!/bin/sh\n# Test stand-in for ";
    s += role;
    s += ": records each start.\nmkdir -p /tmp/records\n"
         "printf 'start %s %s\\n' \"$(date +%s.%N)\" \"$$ $*\" >> /tmp/records/";
    s += name;
    s += "\nexit 0\n";
    return s;
}

// The whole input goes to a temporary file first, because its byte count must stand in the log
// ahead of the text. MailCalls relies on this order: call, arg lines, input, the raw bytes, a
// newline, end.
constexpr const char* kMailStandIn =
    "#!/bin/sh\n"
    "# Test stand-in for mail(1): records its arguments and its whole input.\n"
    "mkdir -p /tmp/records\n"
    "tmp=$(mktemp /tmp/records/.mail.XXXXXX) || exit 1\n"
    "cat > \"$tmp\"\n"
    "{\n"
    "  printf 'call %s %d\\n' \"$(date +%s.%N)\" \"$#\"\n"
    "  for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
    "  printf 'input %s\\n' \"$(wc -c < \"$tmp\")\"\n"
    "  cat \"$tmp\"\n"
    "  printf '\\nend\\n'\n"
    "} >> /tmp/records/mail\n"
    "rm -f \"$tmp\"\n"
    "exit 0\n";

// The run time is fixed in the script's text: 2.5 gives "sleep 2.500", and a negative value gives
// no delay. Until the sleep is over, the log shows a start without its end.
std::string ShutdownStandIn(double seconds) {
    char sleepLine[64];
    std::snprintf(sleepLine, sizeof sleepLine, "sleep %.3f\n", seconds > 0 ? seconds : 0.0);
    std::string s =
        "#!/bin/sh\n"
        "# Test stand-in for the site's shutdown command: records its start and end.\n"
        "mkdir -p /tmp/records\n"
        "printf 'start %s %s\\n' \"$(date +%s.%N)\" \"$*\" >> /tmp/records/shutdown\n";
    s += sleepLine;
    s += "printf 'end %s\\n' \"$(date +%s.%N)\" >> /tmp/records/shutdown\nexit 0\n";
    return s;
}

bool MakeDirs(const std::string& path) { return zlkeep::MakeDirs(path) == 0; }

}  // namespace

int InstallStandIns(const StandInOptions& options) {
    if (!MakeDirs(STANDIN_BIN_DIR) || !MakeDirs(RECORDS_DIR) || !MakeDirs("/etc/zoltplus"))
        return -1;
    struct Script {
        std::string path;
        std::string text;
    };
    const Script scripts[] = {
        {std::string(STANDIN_BIN_DIR) + "/mail", kMailStandIn},
        {SHUTDOWN_STANDIN, ShutdownStandIn(options.shutdownSeconds)},
        {"/etc/zoltplus/notepop", SimpleStandIn("notepop", "the pop-up message program")},
        {"/etc/zoltplus/down", SimpleStandIn("down", "the site's shutdown command file")},
        {"/etc/zoltplus/agentpoll", SimpleStandIn("agentpoll", "the SNMP manager")},
        {"/etc/zoltplus/mibserve", SimpleStandIn("mibserve", "the SNMP agent program")},
    };
    // Stops at the first failure and leaves the scripts already written in place. Calling again
    // rewrites them all with the new shutdown time, but does not clear earlier records.
    for (const Script& s : scripts)
        if (!WriteFile(s.path, s.text, 0755)) return -1;

    const char* path = std::getenv("PATH");
    std::string current = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    std::string prefix = std::string(STANDIN_BIN_DIR) + ":";
    // The directory is added only when it is not already in front, so repeated calls do not
    // lengthen PATH.
    if (current.compare(0, prefix.size(), prefix) != 0)
        setenv("PATH", (prefix + current).c_str(), 1);
    return 0;
}

std::vector<StandInRecord> StandInRecords(std::string_view name) {
    std::vector<StandInRecord> records;
    for (const std::string& line : ReadLines(std::string(RECORDS_DIR) + "/" + std::string(name))) {
        StandInRecord r;
        std::size_t a = line.find(' ');
        r.word = line.substr(0, a);
        if (a != std::string::npos) {
            std::size_t b = line.find(' ', a + 1);
            // Cuts at the first two spaces: "start 12.5 77 -x" gives the time 12.5 and the rest
            // "77 -x". A line such as "end 12.5" has no second space, so the time runs to the end
            // of the line.
            r.time = ParseDouble(line.substr(a + 1, b == std::string::npos ? b : b - a - 1));
            if (b != std::string::npos) r.rest = line.substr(b + 1);
        }
        records.push_back(r);
    }
    return records;
}

// Takes the mail text by its recorded byte count and not line by line, so a message that itself
// contains "end" or "call " lines does not upset the parsing.
std::vector<MailCall> MailCalls() {
    std::vector<MailCall> calls;
    const std::string log = ReadFile(std::string(RECORDS_DIR) + "/mail");
    std::size_t pos = 0;
    auto nextLine = [&](std::string& line) {
        if (pos >= log.size()) return false;
        std::size_t nl = log.find('\n', pos);
        if (nl == std::string::npos) nl = log.size();
        line = log.substr(pos, nl - pos);
        pos = nl + 1;
        return true;
    };
    std::string line;
    while (nextLine(line)) {
        if (line.compare(0, 5, "call ") != 0) continue;
        MailCall call;
        std::istringstream head(line.substr(5));
        int argc = 0;
        head >> call.time >> argc;
        for (int i = 0; i < argc && nextLine(line); ++i)
            call.args.push_back(line.compare(0, 4, "arg ") == 0 ? line.substr(4) : line);
        if (!nextLine(line) || line.compare(0, 6, "input ") != 0) break;
        std::size_t size = std::strtoul(line.c_str() + 6, nullptr, 10);
        call.input = log.substr(pos, size);
        pos += size;
        nextLine(line);  // the newline after the input
        // A call still being written has no "end" yet: not counted.
        if (!nextLine(line) || line != "end") break;
        calls.push_back(call);
    }
    return calls;
}

// ---- Configuration file ---------------------------------------------------

namespace {

// The file's chunks of the record, in file order. The monitor's own table
// (kConfigChunks) was not yet defined when the harness was written; this copy
// keeps the harness independent of the code under test.
struct Chunk {
    std::size_t recordOffset;
    std::size_t size;
};
// File order differs from record order: the file opens with 64 bytes from record offset 16744, and
// record offset 0 comes third, at file offset 128. Reordering entries changes the file format even
// though the total stays the same.
constexpr Chunk kChunks[15] = {
    {16744, 64},  {16808, 64},   {0, 2592},     {2592, 520}, {3112, 2620},
    {5732, 32},   {5764, 724},   {6488, 1444},  {7932, 1324}, {9256, 3844},
    {13100, 1284}, {16284, 8},   {17196, 276},  {14384, 260}, {17548, 4},
};

constexpr std::size_t ChunkTotal() {
    std::size_t total = 0;
    for (const Chunk& c : kChunks) total += c.size;
    return total;
}
// These checks stop the build when a change to UpsBuffer moves one of the named fields or the
// sizes no longer add up to 15060.
static_assert(ChunkTotal() == CONFIG_SIZE);
static_assert(offsetof(UpsBuffer, upsIdentName) == 16744);
static_assert(offsetof(UpsBuffer, vekSignalType) == 16284);
static_assert(offsetof(UpsBuffer, upsTestId) == 17196);
static_assert(offsetof(UpsBuffer, nOutletCount) == 14384);
static_assert(offsetof(UpsBuffer, nDateFormat) == 17548);

}  // namespace

// InitialUpsBuffer takes no record, so the global pointer is aimed at this one for the call and
// then put back. Nothing else may use lpUpsBuffer meanwhile.
ConfigFile::ConfigFile() : record_(std::make_unique<UpsBuffer>()) {
    UpsBuffer* saved = lpUpsBuffer;
    lpUpsBuffer = record_.get();
    InitialUpsBuffer();
    lpUpsBuffer = saved;
}

// Copies raw memory, so numbers keep the host's byte order. Parts of the record outside the
// chunks, such as the bytes from 14644 up to 16284, do not reach the file.
std::string ConfigFile::Bytes() const {
    std::string out;
    out.reserve(CONFIG_SIZE);
    const char* base = reinterpret_cast<const char*>(record_.get());
    for (const Chunk& c : kChunks) out.append(base + c.recordOffset, c.size);
    return out;
}

int ConfigFile::Write(const std::string& path) const {
    // Communities live in this file: owner only.
    return WriteFile(path, Bytes(), 0600) ? 0 : -1;
}

}  // namespace zlh
