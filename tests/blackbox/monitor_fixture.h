// A fixture for black-box tests of the monitor: starts the real zlmonpro in
// the test's sandbox (optionally against the UPS simulator), waits for it
// to register in segment "1" and collects its exit status.
#pragma once

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <signal.h>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

#include "harness.h"
#include "sharemem.h"
#include "simclient.h"
#include "upsbuffer.h"

namespace zlh {

constexpr const char* kMonitorOut = "/tmp/monitor.out";
constexpr const char* kErrorLog = "/etc/zoltplus/ZOLTPRO.ERR";
constexpr const char* kUpsLink = "/tmp/ups.tty";

constexpr const char* kEventLog = "/etc/zoltplus/ZOLTPRO.LOG";
constexpr std::size_t kEventRecordLen = 70;

// The records of a log file of fixed-length records; a tail shorter than
// a record is returned as the last element.
inline std::vector<std::string> Records(const char* path, std::size_t length) {
    const std::string all = ReadFile(path);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < all.size(); at += length) out.push_back(all.substr(at, length));
    return out;
}

// One event-log record taken apart; ok is false unless the layout is exact.
struct EventRecord {
    bool ok = false;
    int code = -1;
    time_t when = 0;  // local time of writing
    std::string text;  // the bracketed text without its padding
};

inline EventRecord ParseEventRecord(const std::string& line) {
    static const std::regex shape(
        R"(^(\d\d)  (\d\d)/(\d\d)/(\d{4})  (\d\d):(\d\d):(\d\d)  \[(.{40})\]\r\n$)");
    EventRecord r;
    std::smatch m;
    if (line.size() != kEventRecordLen || !std::regex_match(line, m, shape)) return r;
    std::tm t{};
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_year = std::stoi(m[4]) - 1900;
    t.tm_hour = std::stoi(m[5]);
    t.tm_min = std::stoi(m[6]);
    t.tm_sec = std::stoi(m[7]);
    t.tm_isdst = -1;
    r.code = std::stoi(m[1]);
    r.when = mktime(&t);
    r.text = m[8];
    const std::size_t end = r.text.find_last_not_of(' ');
    r.text.erase(end == std::string::npos ? 0 : end + 1);
    r.ok = true;
    return r;
}

// The event-log records of one code.
inline std::vector<EventRecord> EventsOf(int code) {
    std::vector<EventRecord> out;
    for (const std::string& line : Records(kEventLog, kEventRecordLen)) {
        EventRecord r = ParseEventRecord(line);
        if (r.ok && r.code == code) out.push_back(r);
    }
    return out;
}

// Event-log records with this code and text.
inline int CountEventRecords(int code, const char* text) {
    int n = 0;
    for (const EventRecord& r : EventsOf(code)) n += r.text == text;
    return n;
}

// How late a peer's stamp of a byte may be on a busy machine.
constexpr double kPeerLateMs = 30.0;

// Bytes sent with a pause after each: the span from the first byte to the
// last over several bytes, within a tolerance. A reader's timestamps jitter
// on a busy machine (one late wake-up lengthens one gap and shortens the
// next), so single gaps are not judged; the upper bound is coarse.
inline void ExpectPacedSpan(const std::vector<int64_t>& timesUs, double gapMs, const std::string& what) {
    if (timesUs.size() < 2) return;
    const double spanMs = (timesUs.back() - timesUs.front()) / 1000.0;
    const double expected = gapMs * static_cast<double>(timesUs.size() - 1);
    // The peer stamps a byte when the kernel hands it over, which a busy
    // machine may do kPeerLateMs late: a late first byte shortens the span.
    // A send of five bytes or more with no gaps at all still fails; shorter
    // ones are paced by the driver tests, at the driver's own writes.
    EXPECT_GE(spanMs, expected - std::max(gapMs, kPeerLateMs) - 3.0) << what << ": " << timesUs.size() << " bytes";
    EXPECT_LE(spanMs, expected * 2.0 + 100.0) << what << ": " << timesUs.size() << " bytes";
}

class MonitorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The monitor detaches; as subreaper this test collects its exit status.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_EQ(InstallStandIns(standIns_), 0);
    }

    void TearDown() override {
        if (record_) ReleaseShareMem(record_);
        if (daemon_ > 0 && ProcessAlive(daemon_)) kill(daemon_, SIGKILL);
    }

    // Starts the UPS simulator on kUpsLink and points the configuration file
    // at it; config() may be changed before StartMonitor writes it.
    void UseSimulator(const std::string& protocol, const std::string& scenario = "") {
        upssim::SimOptions options;
        options.protocol = protocol;
        options.link = kUpsLink;
        options.scenario = scenario;
        ASSERT_EQ(sim_.Start(options), 0);
        CopyField(config_->vekUpsComPort, kUpsLink);
        writeConfig_ = true;
    }

    // Starts the monitor; the parent must exit 0 at once.
    void StartMonitor(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
        if (writeConfig_) {
            ASSERT_EQ(config_.Write(), 0);
        }
        args.insert(args.begin(), MonitorBin());
        StartOptions options;
        options.stdoutPath = kMonitorOut;
        options.env = std::move(env);
        ASSERT_EQ(RunCommand(args, 5000, options), 0);
    }

    // Waits for the monitor to register in segment "1" and attaches it.
    bool Registered(int timeoutMs = 15000) {
        return WaitUntil(
            [&] {
                // A segment "1" left by someone else is made anew by the
                // monitor: follow the key to the segment that now has it.
                const int current = SegmentId('1');
                if (record_ && current != recordId_) {
                    ReleaseShareMem(record_);
                    record_ = nullptr;
                }
                if (!record_) {
                    record_ = static_cast<UpsBuffer*>(GetShareMem("1", UPS_BUFFER_SIZE));
                    recordId_ = current;
                }
                if (!record_) return false;
                daemon_ = record_->nMonitorPid;
                return daemon_ > 0;
            },
            timeoutMs);
    }

    // Exit code of the detached monitor once it ended, -1 on time-out.
    int DaemonExit(int timeoutMs) {
        int status = 0;
        const pid_t pid = daemon_;
        if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs)) return -1;
        daemon_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool OutputHas(const std::string& text, int timeoutMs = 5000) {
        return WaitUntil([&] { return ReadFile(kMonitorOut).find(text) != std::string::npos; }, timeoutMs);
    }
    bool ErrorLogHas(const std::string& text, int timeoutMs = 5000) {
        return WaitUntil([&] { return CountLines(kErrorLog, text) > 0; }, timeoutMs);
    }

    // Queued pop-up notices with this text.
    int Queued(const char* text) const {
        int n = 0;
        for (int i = 0; i < record_->nPopupCount && i < POPUP_SLOTS; ++i)
            n += std::strcmp(record_->szPopupText[i], text) == 0;
        return n;
    }

    UpsBuffer* record() { return record_; }
    UpsBuffer& config() { return config_.record(); }

    StandInOptions standIns_;
    ConfigFile config_;
    bool writeConfig_ = false;
    upssim::Simulator sim_;
    UpsBuffer* record_ = nullptr;  // segment "1", read and write, as the manager has it
    int recordId_ = -1;            // the segment record_ is
    pid_t daemon_ = -1;
};

}  // namespace zlh
