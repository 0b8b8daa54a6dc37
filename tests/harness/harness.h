// Black-box test harness: runs the suite's real programs inside the test
// sandbox and looks at what they leave behind (segment "1", files, calls of
// the stand-ins, bytes on a pseudo-terminal, datagrams).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "printable.h"
#include "ptypair.h"
#include "upsbuffer.h"

namespace zlh {

// ---- Built programs -------------------------------------------------------

// Absolute path of a built program or library of the suite, "" when it is not
// part of this build. Names: "zlmonpro", "upssim", "modemshim", "zlshow",
// "agentpoll", "notepop", "haltall", "zlmgrpro".
const char* ProgramPath(std::string_view name);
inline const char* MonitorBin() { return ProgramPath("zlmonpro"); }
inline const char* UpssimBin() { return ProgramPath("upssim"); }

// ---- Processes ------------------------------------------------------------

struct StartOptions {
    std::vector<std::string> env;  // "NAME=VALUE", added to (or replacing in) the environment
    std::string stdinPath;         // "" = /dev/null
    std::string stdoutPath;        // "" = /dev/null
    std::string stderrPath;        // "" = same as stdout
    std::string workDir;           // "" = current directory
};

// A child process; a running child is killed (SIGKILL) and reaped when the
// object goes.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    // argv[0] is the program (absolute path, or looked up on PATH). 0 or -1.
    int Start(const std::vector<std::string>& argv, const StartOptions& options = {});
    // Exit code, 128 + signal for a killed child, -1 on time-out or no child.
    int Wait(int timeoutMs);
    int Signal(int sig) const;  // 0 or -1
    bool Running();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs a command to its end: exit code as Process::Wait, -1 on time-out (the
// command is then killed).
int RunCommand(const std::vector<std::string>& argv, int timeoutMs, const StartOptions& options = {});

// Polls pred every stepMs until it holds (true) or timeoutMs passed (false).
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs, int stepMs = 20);

// True while a process of that id exists and is not a zombie.
bool ProcessAlive(pid_t pid);
// Ids of the live processes whose executable has this file name.
std::vector<pid_t> FindProcesses(std::string_view exeName);

// ---- Files ----------------------------------------------------------------

std::string ReadFile(const std::string& path);  // "" when missing
bool WriteFile(const std::string& path, std::string_view data, mode_t mode = 0644);
bool FileExists(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);  // without "\n" / "\r\n"
// Lines of the file that contain text.
int CountLines(const std::string& path, std::string_view text);

// ---- Segment "1" ----------------------------------------------------------

constexpr const char* KEY_FILE_PATH = "/etc/zoltplus/ZOLTPRO.KEY";

// Key of segment `digit` ('1', '3', '4', '5'): ftok of the key file with the
// id's decimal value, as the runtime makes it.
key_t SegmentKey(char digit);
// The id of segment `digit`, -1 when it does not exist.
int SegmentId(char digit);

// Read-only view of segment "1"; detaches when it goes.
class Segment1 {
public:
    Segment1() = default;
    ~Segment1();
    Segment1(const Segment1&) = delete;
    Segment1& operator=(const Segment1&) = delete;

    // Attaches the existing segment; false when it does not exist.
    bool Attach();
    void Detach();
    const UpsBuffer* get() const { return buffer_; }
    const UpsBuffer* operator->() const { return buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }

private:
    const UpsBuffer* buffer_ = nullptr;
};

bool WaitSegment1(bool present, int timeoutMs);

struct SegmentPerm {
    bool exists = false;
    mode_t mode = 0;  // permission bits of shm_perm
    uid_t uid = 0;
    gid_t gid = 0;
    std::size_t size = 0;
    unsigned long attached = 0;
};
SegmentPerm SegmentPermissions(char digit);

// ---- Local datagrams ------------------------------------------------------

struct Sender {
    uid_t uid = static_cast<uid_t>(-1);  // -1: as the caller
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;            // supplementary groups when uid is set
    // The sending socket stays open this long, so that a receiver busy with a
    // UPS exchange can still look up its owner.
    int holdMs = 5000;
};

// Sends one datagram of any bytes to 127.0.0.1:port from a fresh socket,
// owned by sender.uid when that is given. Returns the bytes sent or -1; it
// does not wait for the hold time.
int SendDatagram(int port, const void* data, std::size_t size, const Sender& sender = {});
int SendIpcMessage(int port, int32_t code, int32_t value, const Sender& sender = {});

// ---- Stand-ins for the outside programs -----------------------------------

// Logs of the stand-ins: /tmp/records/NAME.
constexpr const char* RECORDS_DIR = "/tmp/records";
constexpr const char* STANDIN_BIN_DIR = "/tmp/standins/bin";
// The shutdown command line to put into vekShutdownFile.
constexpr const char* SHUTDOWN_STANDIN = "/tmp/standins/bin/zl-shutdown-cmd";

struct StandInOptions {
    double shutdownSeconds = 0;  // how long the shutdown command runs
};

// Writes `mail` and the shutdown command into STANDIN_BIN_DIR (put first on
// PATH in this process's environment, so children inherit it) and notepop,
// down, agentpoll and mibserve into /etc/zoltplus. 0 or -1.
int InstallStandIns(const StandInOptions& options = {});

// One line of a stand-in log: "WORD TIME REST", TIME in seconds since 1970.
struct StandInRecord {
    std::string word;  // "start", "end"
    double time = 0;
    std::string rest;  // the arguments, or the process id
};
std::vector<StandInRecord> StandInRecords(std::string_view name);

// One run of the mail stand-in.
struct MailCall {
    double time = 0;
    std::vector<std::string> args;
    std::string input;  // its whole standard input
};
std::vector<MailCall> MailCalls();

// ---- Pseudo-terminals: PtyPair, Arrival and MonotonicUs in ptypair.h ------

// ---- Configuration file ---------------------------------------------------

constexpr const char* CONFIG_PATH = "/etc/zoltplus/ZOLTPRO.CFG";
constexpr std::size_t CONFIG_SIZE = 15060;

// A record with the monitor's defaults that a test changes and then writes
// as ZOLTPRO.CFG.
class ConfigFile {
public:
    ConfigFile();
    UpsBuffer& record() { return *record_; }
    UpsBuffer* operator->() { return record_.get(); }
    // The 15 chunks back to back (CONFIG_SIZE bytes).
    std::string Bytes() const;
    int Write(const std::string& path = CONFIG_PATH) const;  // 0 or -1

private:
    std::unique_ptr<UpsBuffer> record_;
};

}  // namespace zlh
