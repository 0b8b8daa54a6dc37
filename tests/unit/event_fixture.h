// A monitor record with its defaults, an injected clock and recorders for
// the settings queue and the UPS commands of the shutdown.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "initbuff.h"
#include "schedule.h"
#include "shutproc.h"
#include "unit_helpers.h"
#include "upsbuffer.h"
#include "upsfile.h"
#include "upsmain.h"

namespace evt {

inline time_t gNow = 1700000000;
inline time_t FakeNow() { return gNow; }

inline std::vector<std::pair<int, int>> gSettings;
inline void RecordSetting(int code, int value) { gSettings.emplace_back(code, value); }

// UPS commands, also appended to a file so that a child's are seen.
constexpr const char* kOpsFile = "/tmp/ups-ops.txt";
inline std::vector<std::string> gOps;
inline void Op(const std::string& text) {
    gOps.push_back(text);
    if (FILE* f = std::fopen(kOpsFile, "a")) {
        std::fprintf(f, "%s\n", text.c_str());
        std::fclose(f);
    }
}
inline void OpVip(int flag) { Op("vip " + std::to_string(flag)); }
inline int OpClear(int ms) {
    Op("clear " + std::to_string(ms));
    return 0;
}
inline int OpExecute(int mode, int command, int argument, void* output) {
    Op("cmd " + std::to_string(mode) + " " + std::to_string(command) + " " + std::to_string(argument) +
       (output ? " out" : ""));
    return 0;
}
constexpr ShutdownUpsOps kRecordingOps = {OpVip, OpClear, OpExecute};

// A test that leaves through exit() would otherwise pass as a success.
inline bool gInTest = false;
inline void GuardExit() {
    if (gInTest) {
        std::fprintf(stderr, "test case left through exit()\n");
        _exit(99);
    }
}

using zltest::Host;
using zltest::ReadFile;

inline ScheduleEntry EntryAt(time_t t, int kind, int repeat) {
    struct tm at {};
    localtime_r(&t, &at);
    return ScheduleEntry{kind, at.tm_sec, at.tm_min, at.tm_hour, at.tm_mday, at.tm_mon + 1, at.tm_year + 1900,
                         at.tm_wday, repeat};
}

struct Notice {
    int second;
    std::string text;
};

class EventTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            std::atexit(GuardExit);
            registered = true;
        }
        gInTest = true;
        for (const char* f : {"/etc/zoltplus/ZOLTPRO.LOG", "/etc/zoltplus/ZOLTPRO.DAT", "/etc/zoltplus/ZOLTPRO.CFG",
                              kOpsFile})
            unlink(f);
        record_ = std::make_unique<UpsBuffer>();
        std::memset(record_.get(), 0, sizeof(UpsBuffer));
        lpUpsBuffer = record_.get();
        InitialUpsBuffer();
        MakeUpsFileName("/etc/zoltplus/zlmonpro");
        b().nSignalSettings &= ~0x4u;  // no switch-off and halt unless a test asks
        b().nNotepopRunning = 1;       // no pop-up program
        b().nPopupCount = 0;
        gNow = 1700000000;
        t0_ = gNow;
        gSettings.clear();
        gOps.clear();
        ResetUpsMainState();
        SetUpsClock(FakeNow);
        SetUpsSettingSink(RecordSetting);
        SetShutdownUpsOps(&kRecordingOps);
        Step();  // the first step only takes the time
    }
    void TearDown() override {
        SetUpsClock(nullptr);
        SetUpsSettingSink(nullptr);
        SetShutdownUpsOps(nullptr);
        lpUpsBuffer = nullptr;
        gInTest = false;
    }

    UpsBuffer& b() { return *record_; }
    int second() const { return static_cast<int>(gNow - t0_); }

    // One event step at the current time; notices are taken from the queue.
    void Step() {
        testing::internal::CaptureStdout();
        UpsSoftwareAction();
        testing::internal::GetCapturedStdout();
        for (int i = 0; i < b().nPopupCount && i < 4; ++i) notices_.push_back({second(), b().szPopupText[i]});
        b().nPopupCount = 0;
    }
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            ++gNow;
            Step();
        }
    }
    // Notices since the last call.
    std::vector<Notice> TakeNotices() { return std::exchange(notices_, {}); }

    std::vector<int> EventCodes() {
        const std::string log = ReadFile("/etc/zoltplus/ZOLTPRO.LOG");
        std::vector<int> codes;
        for (std::size_t at = 0; at + EVENT_RECORD_LEN <= log.size(); at += EVENT_RECORD_LEN)
            codes.push_back(std::atoi(log.substr(at, 2).c_str()));
        return codes;
    }
    std::vector<std::string> DataRecords() {
        const std::string log = ReadFile("/etc/zoltplus/ZOLTPRO.DAT");
        std::vector<std::string> records;
        for (std::size_t at = 0; at + DATA_RECORD_LEN <= log.size(); at += DATA_RECORD_LEN)
            records.push_back(log.substr(at + 17, DATA_RECORD_LEN - 19));  // the values after the date and time
        return records;
    }

    std::unique_ptr<UpsBuffer> record_;
    time_t t0_ = 0;
    std::vector<Notice> notices_;
};

}  // namespace evt
