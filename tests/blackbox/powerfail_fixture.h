// What the power-failure, schedule and file tests share: the monitor against
// the version-C simulator, with the shutdown command and mail switched on,
// and readers for the event log, the data log and the stand-ins' records.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <vector>

#include "harness.h"
#include "monitor_fixture.h"
#include "upsbuffer.h"

namespace zle2e {

constexpr const char* kDataLog = "/etc/zoltplus/ZOLTPRO.DAT";
constexpr const char* kTempFile = "/etc/zoltplus/KWENPRO.TMP";
constexpr const char* kMessageFile = "/tmp/zoltpro.msg";
constexpr const char* kMailAddress = "operator@example.org";
constexpr const char* kUpsName = "rack-7";
constexpr std::size_t kDataRecordLen = 60;

inline std::string HostName() {
    utsname u{};
    return uname(&u) == 0 ? u.nodename : "";
}

// One data-log record taken apart.
struct DataRecord {
    bool ok = false;
    time_t when = 0;  // to the minute
    int inVolt = 0, outVolt = 0, battTenths = 0, inFreqTenths = 0, outFreqTenths = 0, load = 0, temp = 0;
    unsigned alarm = 0;
};

inline DataRecord ParseDataRecord(const std::string& line) {
    static const std::regex shape(
        R"(^(\d\d)/(\d\d)/(\d{4}),(\d\d):(\d\d),(-?\d{2,3}),(-?\d{2,3}),(-?\d\d?)\.(\d),(-?\d\d?)\.(\d),)"
        R"((-?\d\d?)\.(\d),(-?\d{2,3}),(-?\d{2,3}),0x([0-9a-f]{8})\r\n$)");
    DataRecord r;
    std::smatch m;
    if (line.size() != kDataRecordLen || !std::regex_match(line, m, shape)) return r;
    // Commas where the layout puts them.
    for (std::size_t at : {10, 16, 20, 24, 29, 34, 39, 43, 47})
        if (line[at] != ',') return r;
    std::tm t{};
    t.tm_mon = std::stoi(m[1]) - 1;
    t.tm_mday = std::stoi(m[2]);
    t.tm_year = std::stoi(m[3]) - 1900;
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_isdst = -1;
    r.when = mktime(&t);
    auto tenths = [&](int whole, int frac) { return std::stoi(m[whole]) * 10 + std::stoi(m[frac]); };
    r.inVolt = std::stoi(m[6]);
    r.outVolt = std::stoi(m[7]);
    r.battTenths = tenths(8, 9);
    r.inFreqTenths = tenths(10, 11);
    r.outFreqTenths = tenths(12, 13);
    r.load = std::stoi(m[14]);
    r.temp = std::stoi(m[15]);
    r.alarm = static_cast<unsigned>(std::stoul(m[16], nullptr, 16));
    r.ok = true;
    return r;
}

// A test-schedule or on/off entry whose first occurrence is `seconds` from now.
inline ScheduleEntry EntryIn(int kind, int seconds, int repeat) {
    const time_t at = time(nullptr) + seconds;
    std::tm t{};
    localtime_r(&at, &t);
    ScheduleEntry e{};
    e.nKind = kind;
    e.nSec = t.tm_sec;
    e.nMin = t.tm_min;
    e.nHour = t.tm_hour;
    e.nDay = t.tm_mday;
    e.nMonth = t.tm_mon + 1;
    e.nYear = t.tm_year + 1900;
    e.nWeekDay = t.tm_wday;
    e.nRepeat = repeat;
    return e;
}

// True once a UDP socket is bound to the loopback port (the monitor opens
// its message port only after it registered in segment "1").
inline bool PortBound(int port) {
    char local[16];
    std::snprintf(local, sizeof local, ":%04X ", port);
    const std::string table = zlh::ReadFile("/proc/net/udp");
    return table.find(local) != std::string::npos;
}

inline double FileMtime(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return -1;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

inline double WallClock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The monitor against the version-C simulator, with the settings of a site
// that mails its operator and runs a shutdown command.
class PowerFailFixture : public zlh::MonitorFixture {
protected:
    void SetUp() override {
        zlh::MonitorFixture::SetUp();
        if (HasFatalFailure()) return;
        UseSimulator("trv-c");
        if (HasFatalFailure()) return;
        UpsBuffer& c = config();
        CopyField(c.upsIdentName, kUpsName);
        c.vekEnableEMail = 1;
        CopyField(c.vekEMailAddress, kMailAddress);
        CopyField(c.vekShutdownFile, zlh::SHUTDOWN_STANDIN);
        c.vekMaxShutdownFileExecTime = 2;
        c.vekShutdownClientDelay = 0;
        // The simulated battery dates from 1997: no age warning in the queue.
        c.vekSetEnableBatteryWarrantyMsg = 1;
    }

    // Starts the monitor and waits until it reads the UPS (the line voltages
    // of the simulator are in segment "1").
    void StartPolling(std::vector<std::string> env = {}) {
        StartMonitor({}, std::move(env));
        ASSERT_TRUE(Registered());
        ASSERT_TRUE(zlh::WaitUntil([&] { return record()->upsInputVoltage[0] == 230; }, 20000))
            << "input voltage " << record()->upsInputVoltage[0];
    }

    // The mains fail on the simulator; true once the monitor has seen it.
    bool MainsFail(int timeoutMs = 15000) {
        if (sim_.Command("mains fail") != "ok") return false;
        return zlh::WaitUntil([&] { return (record()->vekUpsAlarmDescr & ALARM_INPUT_BAD) != 0; }, timeoutMs);
    }
    bool MainsOk(int timeoutMs = 15000) {
        if (sim_.Command("mains ok") != "ok") return false;
        return zlh::WaitUntil([&] { return (record()->vekUpsAlarmDescr & ALARM_INPUT_BAD) == 0; }, timeoutMs);
    }

    // Cuts the running battery countdown short; the monitor may be counting
    // the same word down, so the write is repeated until it holds.
    bool ShortenCountdown(int seconds) {
        return zlh::WaitUntil(
            [&] {
                if (record()->vekCountdownTimer > seconds) record()->vekCountdownTimer = seconds;
                return record()->vekCountdownTimer <= seconds;
            },
            3000, 50);
    }

    // A notice template without a time marker, as the monitor fills it in.
    static std::string Expand(const char* templ) {
        std::string s = templ;
        const std::size_t host = s.find("#HOST#");
        if (host != std::string::npos) s.replace(host, 6, HostName());
        return s;
    }

    // The whole mail text as the monitor writes it for a notice.
    static std::string MailText(const std::string& notice) {
        return std::string("To: ") + kMailAddress + "\r\nFrom: ZOLTPLUS\r\nSubject: UPS Alarm\r\n\r\n" +
               "The alarm signal was sent from UPS " + kUpsName + ".\r\n\r\n" + notice + ".\r\n";
    }
};

}  // namespace zle2e
