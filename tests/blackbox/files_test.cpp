// The monitor's files as a running monitor keeps them: the data log's
// periodic records, the configuration saved and read back across a
// restart, and logs cut to their newest half at their limit.
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "osdep.h"
#include "powerfail_fixture.h"
#include "sharemem.h"
#include "upsbuffer.h"
#include "upsfile.h"

using namespace zlh;
using namespace zle2e;

namespace {

// ---- Data log -----------------------------------------------------------------

class DataLog : public PowerFailFixture {
protected:
    // Ends the running data-log period now; the monitor counts the same word.
    bool EndPeriod() {
        return WaitUntil(
            [&] {
                if (record()->nDataLogTimer > 1) record()->nDataLogTimer = 1;
                return record()->nDataLogTimer <= 1;
            },
            3000, 50);
    }
    bool RecordsBecome(std::size_t n) {
        return WaitUntil([&] { return Records(kDataLog, kDataRecordLen).size() == n; }, 5000);
    }
};

TEST_F(DataLog, GetsARecordOfTheWorstReadingEachInterval) {
    config().vekDataRecordInterval = 1;
    ASSERT_EQ(sim_.Command("set in_volt 2200"), "ok");
    StartMonitor();
    ASSERT_TRUE(Registered());
    EXPECT_GT(record()->nDataLogTimer, 50) << "one minute from the configuration";
    // The first poll round has read every reading.
    ASSERT_TRUE(WaitUntil([&] { return record()->upsOutputPercentLoad[0] == 23; }, 30000));
    ASSERT_EQ(record()->upsInputVoltage[0], 220);
    EXPECT_FALSE(FileExists(kDataLog));

    const time_t before = time(nullptr);
    ASSERT_TRUE(EndPeriod());
    ASSERT_TRUE(RecordsBecome(1)) << ReadFile(kDataLog);
    const std::string first = Records(kDataLog, kDataRecordLen)[0];
    const DataRecord d = ParseDataRecord(first);
    ASSERT_TRUE(d.ok) << first;
    EXPECT_EQ(first.substr(16), ",220,230,27.3,50.0,50.0,023,035,0x00000000\r\n");
    EXPECT_GE(d.when, before - before % 60 - 60);
    EXPECT_LE(d.when, time(nullptr));
    // The next period is a whole interval again.
    EXPECT_TRUE(WaitUntil([&] { return record()->nDataLogTimer >= 55; }, 3000)) << record()->nDataLogTimer;

    // 220 and 240 deviate alike from the nominal 230: the later one is kept.
    ASSERT_EQ(sim_.Command("set in_volt 2400"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return record()->upsInputVoltage[0] == 240; }, 20000));
    ASSERT_TRUE(EndPeriod());
    ASSERT_TRUE(RecordsBecome(2)) << ReadFile(kDataLog);
    EXPECT_EQ(Records(kDataLog, kDataRecordLen)[1].substr(16), ",240,230,27.3,50.0,50.0,023,035,0x00000000\r\n");
}

// ---- Without a UPS: the monitor loops fast and reports the lost line ---------------

class NoUps : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        if (HasFatalFailure()) return;
        CopyField(config_->vekUpsComPort, "/tmp/no-ups.tty");
        config_->vekSetEnableBatteryWarrantyMsg = 1;
        writeConfig_ = true;
    }
};

// The record that a saved file gives back, chunk by chunk.
std::unique_ptr<UpsBuffer> LoadSaved(const std::string& bytes) {
    auto b = std::make_unique<UpsBuffer>();
    std::memset(b.get(), 0, sizeof(UpsBuffer));
    if (bytes.size() != CONFIG_SIZE) return nullptr;
    char* base = reinterpret_cast<char*>(b.get());
    std::size_t at = 0;
    for (const ConfigChunk& c : kConfigChunks) {
        std::memcpy(base + c.recordOffset, bytes.data() + at, static_cast<std::size_t>(c.size));
        at += static_cast<std::size_t>(c.size);
    }
    return b;
}

using ConfigRestart = NoUps;

TEST_F(ConfigRestart, SettingsChangedInTheSegmentSurviveARestart) {
    const time_t started = time(nullptr);
    StartMonitor();
    ASSERT_TRUE(Registered());
    const pid_t firstRun = daemon_;

    // The manager changes settings in segment "1".
    UpsBuffer& r = *record();
    r.vekCountdownSetting = 7;
    r.vekShutdownClientDelay = 9;
    r.vekOffDelayTime = 120;
    CopyField(r.vekEMailAddress, "night@example.org");
    r.vekEnableEMail = 1;
    CopyField(r.upsIdentName, "renamed");
    CopyField(r.vekPowerFailureMessage, "Mains gone on #HOST#");
    r.vekMaxEventFileLength = 64000;
    r.ScheduleOnOffTable[0] = EntryIn(2, 7200, 2);
    r.nScheduleOnOffCount = 1;
    CopyField(r.OutletTable[1].szName, "printers");
    r.nDateFormat = 3;
    r.nPopupCount = 1;
    CopyField(r.szPopupText[0], "waiting notice");

    // The save of the 101st pass.
    std::unique_ptr<UpsBuffer> saved;
    ASSERT_TRUE(WaitUntil(
        [&] {
            saved = LoadSaved(ReadFile(CONFIG_PATH));
            return saved && saved->vekCountdownSetting == 7 && saved->nDateFormat == 3;
        },
        30000));
    EXPECT_STREQ(saved->vekEMailAddress, "night@example.org");
    struct stat st {};
    ASSERT_EQ(stat(CONFIG_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "the file holds the communities: the suite's group only";

    // Stop, and start again from the file alone.
    ASSERT_EQ(kill(firstRun, SIGTERM), 0);
    ASSERT_EQ(DaemonExit(10000), 0);
    ReleaseShareMem(record_);
    record_ = nullptr;
    ASSERT_EQ(SegmentId('1'), -1);
    // The instance guard refuses a second start within 10 s of the first.
    while (time(nullptr) - started <= 11) MyDelay(200);
    writeConfig_ = false;
    StartMonitor();
    ASSERT_TRUE(Registered());
    ASSERT_NE(daemon_, firstRun);

    const UpsBuffer& b = *record();
    EXPECT_EQ(b.vekCountdownSetting, 7);
    EXPECT_EQ(b.vekCountdownTimer, 7 * 60) << "derived from the setting";
    EXPECT_EQ(b.vekShutdownClientDelay, 9);
    EXPECT_EQ(b.vekOffDelayTime, 120);
    EXPECT_STREQ(b.vekEMailAddress, "night@example.org");
    EXPECT_EQ(b.vekEnableEMail, 1);
    EXPECT_STREQ(b.upsIdentName, "renamed");
    EXPECT_STREQ(b.vekPowerFailureMessage, "Mains gone on #HOST#");
    EXPECT_EQ(b.vekMaxEventFileLength, 64000);
    ASSERT_EQ(b.nScheduleOnOffCount, 1);
    EXPECT_EQ(b.ScheduleOnOffTable[0].nKind, 2);
    EXPECT_EQ(b.ScheduleOnOffTable[0].nRepeat, 2);
    EXPECT_STREQ(b.OutletTable[1].szName, "printers");
    EXPECT_EQ(b.nDateFormat, 3);
    EXPECT_STREQ(b.vekUpsComPort, "/tmp/no-ups.tty");
    // What belongs to a run is not brought back.
    EXPECT_EQ(b.nPopupCount, 0);
    EXPECT_EQ(b.nNotepopRunning, 0);
    EXPECT_EQ(b.nMonitorPid, daemon_);
    EXPECT_STREQ(b.vekPlatForm, "UNIX");
}

// ---- Logs at their limit ----------------------------------------------------------

std::string EventLine(int n) {
    char line[128];
    std::snprintf(line, sizeof line, "08  01/%02d/2020  10:00:%02d  [%-40s]\r\n", n % 28 + 1, n % 60,
                  "Battery bad: Replace battery");
    return line;
}

std::string DataLine(int n) {
    char line[128];
    std::snprintf(line, sizeof line, "01/%02d/2020,10:%02d,230,230,27.3,50.0,50.0,023,035,0x00000000\r\n",
                  n % 28 + 1, n % 60);
    return line;
}

struct CutCase {
    const char* name;
    bool dataLog;
    int prefilled;  // records in the log before the monitor adds one
    int limit;      // the log's maximum size in records
    int kept;       // records of the old log left after the new one is added
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class LogCut : public NoUps, public ::testing::WithParamInterface<CutCase> {};

TEST_P(LogCut, KeepsTheNewestHalfWhenTheLimitIsReached) {
    const CutCase& c = GetParam();
    const char* path = c.dataLog ? kDataLog : kEventLog;
    const std::size_t length = c.dataLog ? kDataRecordLen : kEventRecordLen;
    if (c.dataLog)
        config_->vekMaxDataFileLength = c.limit * static_cast<int>(length);
    else
        config_->vekMaxEventFileLength = c.limit * static_cast<int>(length);
    std::string old;
    for (int i = 0; i < c.prefilled; ++i) old += c.dataLog ? DataLine(i) : EventLine(i);
    ASSERT_TRUE(WriteFile(path, old, 0640));

    StartMonitor();
    ASSERT_TRUE(Registered());
    if (c.dataLog) {
        // The period ends while the line to the UPS is lost.
        ASSERT_TRUE(WaitUntil([&] { return (record()->vekUpsAlarmDescr & ALARM_COMM_LOST) != 0; }, 10000));
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (record()->nDataLogTimer > 1) record()->nDataLogTimer = 1;
                return record()->nDataLogTimer <= 1;
            },
            3000, 50));
    }
    // The monitor's own record: the lost line, or the period's zeros.
    char lost[64];
    std::snprintf(lost, sizeof lost, "  [%-40s]\r\n", "Communication with UPS lost");
    const std::string added = c.dataLog ? ",000,000,00.0,00.0,00.0,000,000,0x00080000\r\n" : lost;
    const std::size_t addedAt = c.dataLog ? 16 : 24;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string all = ReadFile(path);
            return all.size() >= length && all.compare(all.size() - added.size(), added.size(), added) == 0;
        },
        10000))
        << ReadFile(path);
    MyDelay(300);

    const std::vector<std::string> now = Records(path, length);
    ASSERT_EQ(now.size(), static_cast<std::size_t>(c.kept + 1)) << ReadFile(path);
    for (int i = 0; i < c.kept; ++i) {
        const int n = c.prefilled - c.kept + i;
        EXPECT_EQ(now[i], c.dataLog ? DataLine(n) : EventLine(n)) << "record " << i;
    }
    EXPECT_EQ(now.back().substr(addedAt), added);
    EXPECT_FALSE(FileExists(kTempFile));
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the log keeps its mode";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogCut,
    ::testing::Values(
        // Limit 10 records: the newest half is 5 records, the new one among them.
        CutCase{"EventLogOverItsLimit", false, 10, 10, 4},
        CutCase{"EventLogReachingItsLimitExactly", false, 9, 10, 4},
        CutCase{"EventLogBelowItsLimitIsLeftAlone", false, 8, 10, 8},
        CutCase{"DataLogOverItsLimit", true, 10, 10, 4},
        CutCase{"DataLogReachingItsLimitExactly", true, 9, 10, 4},
        // An odd limit: half of 11 records' bytes holds 5 whole records.
        CutCase{"DataLogOddLimit", true, 11, 11, 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
