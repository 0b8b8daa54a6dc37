// Manager-side record files: defaults, the configuration file for any
// record, the trap log and its shortening, deleting one log record and the
// outlet-group text. Linked with the monitor's library to show that both
// units live in one program.
#include "init.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "sharemem.h"
#include "unit_helpers.h"
#include "upsbuffer.h"
#include "upsfile.h"

namespace {

using zltest::ErrorLogText;
using zltest::Exists;
using zltest::ReadFile;
using zltest::WriteFile;

// InitialUpsInfo, ReadConfigFile and RecordToTrapLog take no path, so the tests work on the real
// names in /etc/zoltplus and need the rights to write there.
constexpr const char* kCfg = "/etc/zoltplus/ZOLTPRO.CFG";
constexpr const char* kTra = "/etc/zoltplus/ZOLTPRO.TRA";
constexpr const char* kLog = "/etc/zoltplus/ZOLTPRO.LOG";

// A fill other than zero makes bytes visible that the function under test should have written but
// did not.
std::unique_ptr<UpsBuffer> NewRecord(int fill = 0) {
    auto b = std::make_unique<UpsBuffer>();
    std::memset(b.get(), fill, sizeof(UpsBuffer));
    return b;
}

// Byte view of a record, for offsets and for checks that cover the whole structure.
char* Raw(UpsBuffer& b) { return reinterpret_cast<char*>(&b); }

class InitTest : public ::testing::Test {
protected:
    // Removes what an earlier test left; a missing file is no error. unlink takes away a planted
    // link itself and leaves its target. The key file is not reset here, so a test that changes
    // its group affects those after it.
    void SetUp() override {
        for (const char* f : {"ZOLTPRO.CFG", "ZOLTPRO.TRA", "ZOLTPRO.LOG", "ZOLTPRO.LOG.bak", "ZOLTPRO.ERR", "~ups.tmp"})
            unlink((std::string("/etc/zoltplus/") + f).c_str());
    }
};

// The listed defaults, field by field; every other byte must be zero.
TEST_F(InitTest, DefaultsWithoutConfigurationFile) {
    // The 0x5A fill proves that InitialUpsInfo clears the record itself and does not count on a
    // zeroed one.
    auto b = NewRecord(0x5A);
    const time_t before = time(nullptr);
    InitialUpsInfo(b.get());
    EXPECT_GE(b->vekSystemStartTime, before);
    EXPECT_LE(b->vekSystemStartTime, time(nullptr));

    struct IntCase {
        const char* name;
        int32_t* field;
        int32_t value;
    };
    // Some values depend on each other: the countdown timer of 300 is the setting of 5 times 60,
    // and the data log timer of 60 is the record interval of 1 times 60. The alarm reminder timer
    // is the alarm interval unchanged.
    const IntCase ints[] = {
        {"vekCountdownSetting", &b->vekCountdownSetting, 5}, {"vekCountdownTimer", &b->vekCountdownTimer, 300},
        {"vekOffDelayTime", &b->vekOffDelayTime, 60}, {"vekAlarmInterval", &b->vekAlarmInterval, 60},
        {"vekEnableSaveFile", &b->vekEnableSaveFile, 1}, {"vekShutdownClientDelay", &b->vekShutdownClientDelay, 10},
        {"vekEnableShutdown", &b->vekEnableShutdown, 1}, {"nLowBatteryShutdown", &b->nLowBatteryShutdown, 1},
        {"vekEnablePopUpMessage", &b->vekEnablePopUpMessage, 1},
        {"vekConfigBatteryWarranty", &b->vekConfigBatteryWarranty, 4}, {"nTempCelsius", &b->nTempCelsius, 1},
        {"vekMaxEventFileLength", &b->vekMaxEventFileLength, 32000},
        {"vekDataRecordInterval", &b->vekDataRecordInterval, 1},
        {"vekMaxDataFileLength", &b->vekMaxDataFileLength, 32000}, {"lScopeData[0]", &b->lScopeData[0], 85},
        {"lScopeData[1]", &b->lScopeData[1], 4}, {"lScopeData[2]", &b->lScopeData[2], 600},
        {"lScopeData[3]", &b->lScopeData[3], 5}, {"lScopeData[4]", &b->lScopeData[4], 1},
        {"nAlarmReminderTimer", &b->nAlarmReminderTimer, 60}, {"nDataLogTimer", &b->nDataLogTimer, 60},
        {"vekConfigBattVolt", &b->vekConfigBattVolt, 240}, {"reserved16000[1]", &b->reserved16000[1], 60},
        {"vekSignalType", &b->vekSignalType, 1}, {"upsBatteryStatus", &b->upsBatteryStatus, 2},
        {"upsInputNumLines", &b->upsInputNumLines, 1}, {"upsOutputNumLines", &b->upsOutputNumLines, 1},
        {"upsOutputSource", &b->upsOutputSource, 3}, {"upsBypassFrequency", &b->upsBypassFrequency, -2},
        {"upsBypassNumLines", &b->upsBypassNumLines, -2}, {"upsBypassVoltage[0]", &b->upsBypassVoltage[0], -2},
        {"upsBypassCurrent[0]", &b->upsBypassCurrent[0], -2}, {"upsBypassPower[0]", &b->upsBypassPower[0], -2},
        {"nTestCount", &b->nTestCount, 1}, {"upsTestResultsSummary", &b->upsTestResultsSummary, 6},
        {"upsShutdownType", &b->upsShutdownType, 1}, {"upsShutdownAfterDelay", &b->upsShutdownAfterDelay, -1},
        {"upsStartupAfterDelay", &b->upsStartupAfterDelay, -1},
        {"upsRebootWithDuration", &b->upsRebootWithDuration, -1},
        {"upsConfigAutoStart", &b->upsConfigAutoStart, 1}, {"upsConfigAudibleStatus", &b->upsConfigAudibleStatus, 2},
        {"vekConfigSensitive", &b->vekConfigSensitive, 1}, {"nDateFormat", &b->nDateFormat, 1},
    };
    struct TextCase {
        const char* name;
        char* field;
        std::size_t size;
        const char* value;
    };
// Takes name, address and size from the one field name, so that the whole array, and not just the
// text in it, is blanked in the copy below.
#define TEXT(f, v) TextCase{#f, b->f, sizeof b->f, v}
    const TextCase texts[] = {
        TEXT(vekPlatForm, "UNIX"),
        TEXT(vekUpsComPort, "/dev/ttyS0"),
        TEXT(vekModemComPort, "/dev/modem"),
        TEXT(vekPowerFailureMessage, "Power failed, HOST #HOST# will be down in #TIME# min!"),
        TEXT(vekAlarmMessage, "ALARM, HOST #HOST# will be down in #TIME# min!"),
        TEXT(vekPowerRestoreMessage, "Power restored, HOST #HOST# is on commercial power."),
        TEXT(vekBatteryLowMessage, "Battery low, HOST #HOST# is being shut down now!"),
        TEXT(vekShutdownMessage, "HOST #HOST# is being shut down."),
        TEXT(upsIdentName, "NA"),
        TEXT(upsIdentAttachedDevices, "NA"),
    };
#undef TEXT
    // Each field that has been checked is blanked in this copy, at the offset it has in the
    // record. Whatever is then still non-zero was set without being listed above. A new default
    // therefore needs a line in one of the two tables.
    auto copy = std::make_unique<UpsBuffer>(*b);
    for (const auto& c : ints) {
        EXPECT_EQ(*c.field, c.value) << c.name;
        std::memset(Raw(*copy) + (reinterpret_cast<char*>(c.field) - Raw(*b)), 0, 4);
    }
    for (const auto& c : texts) {
        EXPECT_STREQ(c.field, c.value) << c.name;
        std::memset(Raw(*copy) + (c.field - Raw(*b)), 0, c.size);
    }
    // The start time varies from run to run, so it was checked as a range above and is blanked by
    // name.
    copy->vekSystemStartTime = 0;
    for (std::size_t i = 0; i < sizeof(UpsBuffer); ++i)
        ASSERT_EQ(Raw(*copy)[i], 0) << "byte " << i << " is neither a default nor zero";

    InitialUpsInfo(nullptr);  // nothing happens
}

TEST_F(InitTest, ConfigurationFileReplacesTheDefaults) {
    // The pattern is never zero except at every 16th byte: byte 1 is 132, byte 2 is 8, byte 16 is
    // 0. Data from the file thus stands out against a cleared record.
    auto source = NewRecord();
    for (std::size_t i = 0; i < sizeof(UpsBuffer); ++i)
        Raw(*source)[i] = static_cast<char>(i % 16 == 0 ? 0 : 1 + (i * 131) % 255);
    // Chosen for the derived timers: 7 times 60 gives 420, 45 is taken over as it is, and INT_MAX
    // times 60 does not fit in 32 bits and must stop at INT_MAX.
    source->vekCountdownSetting = 7;
    source->vekAlarmInterval = 45;
    source->vekDataRecordInterval = INT_MAX;
    ASSERT_EQ(SaveConfigChunks(*source, kCfg, 0600), 0);

    auto b = NewRecord(0x33);
    InitialUpsInfo(b.get());
    // The platform text does not come from the file, whose bytes here are only the pattern; a
    // record loaded from a file says UNKNOWN where the defaults say UNIX.
    EXPECT_STREQ(b->vekPlatForm, "UNKNOWN");
    EXPECT_EQ(b->vekCountdownTimer, 420);
    EXPECT_EQ(b->nAlarmReminderTimer, 45);
    EXPECT_EQ(b->nDataLogTimer, INT_MAX) << "saturated, not wrapped";

    // Every byte outside the chunks is zero but the two derived timers.
    std::string inChunk(sizeof(UpsBuffer), '\0');
    // Marks the bytes that a chunk may fill. The record started as 0x33 throughout, so every
    // unmarked byte must have been cleared by InitialUpsInfo.
    for (const auto& c : kConfigChunks) std::memset(inChunk.data() + c.recordOffset, 1, static_cast<std::size_t>(c.size));
    for (std::size_t off : {offsetof(UpsBuffer, nAlarmReminderTimer), offsetof(UpsBuffer, nDataLogTimer)})
        std::memset(inChunk.data() + off, 1, 4);
    for (std::size_t i = 0; i < sizeof(UpsBuffer); ++i) {
        if (inChunk[i]) continue;
        ASSERT_EQ(Raw(*b)[i], 0) << "byte " << i;
    }
    // These identity texts end up empty after loading, while upsIdentName keeps what the file
    // holds.
    EXPECT_STREQ(b->upsIdentManufacturer, "");
    EXPECT_STREQ(b->upsIdentModel, "");
    EXPECT_STREQ(b->upsIdentUPSSoftwareVersion, "");
    EXPECT_EQ(std::memcmp(b->upsIdentName, source->upsIdentName, 16), 0);
}

// The last two sizes lie one byte on either side of the right one, so neither a short nor a long
// file is taken in part. ReadConfigFile reports the failure with -1, and InitialUpsInfo answers
// the same failure with the full defaults.
TEST_F(InitTest, FileOfTheWrongSizeGivesTheDefaults) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{15059}, std::size_t{15061}}) {
        WriteFile(kCfg, std::string(size, 'A'));
        auto b = NewRecord();
        EXPECT_EQ(ReadConfigFile(b.get()), -1) << size;
        InitialUpsInfo(b.get());
        EXPECT_STREQ(b->vekPlatForm, "UNIX") << size;
        EXPECT_EQ(b->vekCountdownSetting, 5) << size;
    }
    EXPECT_NE(ErrorLogText().find("init"), std::string::npos);
    EXPECT_NE(ErrorLogText().find("15061 bytes"), std::string::npos);
}

TEST_F(InitTest, WriteReplacesTheFileWithTheSuiteGroup) {
    // Gives the key file a group that differs from root's, so that the new file can only have 4242
    // by taking it from there.
    ASSERT_EQ(chown(KEY_FILE, static_cast<uid_t>(-1), 4242), 0);
    // A link planted at the name is replaced, not followed.
    WriteFile("/etc/zoltplus/victim", "keep");
    ASSERT_EQ(symlink("/etc/zoltplus/victim", kCfg), 0);
    auto b = NewRecord();
    InitialUpsInfo(b.get());
    CopyField(b->szReadCommunity, "secret");
    CopyField(b->ManagerTable[0].szCommunity, "rw-secret");
    b->vekAlarmInterval = 77;
    ASSERT_EQ(WriteConfigFile(b.get()), 0);
    EXPECT_EQ(ReadFile("/etc/zoltplus/victim"), "keep");

    struct stat st {};
    // lstat, because stat would follow a link that was still in place and describe its target.
    ASSERT_EQ(lstat(kCfg, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, 4242u);
    EXPECT_EQ(st.st_size, CONFIG_FILE_SIZE);
    for (const auto& name : zltest::DirEntries("/etc/zoltplus"))
        EXPECT_EQ(name.find(".XXXXXX"), std::string::npos);

    // Reads the file back into an empty record, so the values can only come from the disk.
    auto back = NewRecord();
    ASSERT_EQ(ReadConfigFile(back.get()), 0);
    EXPECT_EQ(back->vekAlarmInterval, 77);
    EXPECT_STREQ(back->ManagerTable[0].szCommunity, "rw-secret");
    EXPECT_EQ(WriteConfigFile(nullptr), -1);
}

TEST_F(InitTest, TrapRecordLayout) {
    char out[TRAP_RECORD_LEN + 8];
    const std::tm when = zltest::CalendarTime(2025, 3, 5, 7, 8, 9);
    // The widths add up to the fixed length: 19 for date and time, a space, 40 for the source, a
    // space, the kind, a space, 10 for the mask and CR LF, 75 in all. The source here has 8
    // characters and gets 32 spaces.
    ASSERT_EQ(FormatTrapLogRecord(out, when, "10.1.2.3", 3, 0x2), TRAP_RECORD_LEN);
    EXPECT_EQ(std::string(out), "03/05/2025 07:08:09 10.1.2.3" + std::string(32, ' ') + " 3 0x00000002\r\n");
    // A source of 60 characters keeps its first 40, in columns 20 to 59, so the kind is still at
    // column 61.
    ASSERT_EQ(FormatTrapLogRecord(out, when, std::string(60, '9').c_str(), 4, 0xFFFFFFFFu), TRAP_RECORD_LEN);
    EXPECT_EQ(std::string(out).substr(20, 41), std::string(40, '9') + " ") << "source cut to its column";
    EXPECT_EQ(std::string(out).substr(61), "4 0xFFFFFFFF\r\n");
    // Only kinds 1 to 4 are accepted. A two-digit kind such as 10 would also push the record off
    // its fixed width.
    for (int kind : {0, 5, 10, -1}) EXPECT_EQ(FormatTrapLogRecord(out, when, "1.2.3.4", kind, 0), -1) << kind;
}

TEST_F(InitTest, TrapLogIsCutToItsNewest666Records) {
    struct Case {
        int recordsBefore;
        std::size_t sizeAfter;
    };
    // 1332 + 1 records = 99975 bytes stay; 1333 + 1 = 100050 are cut.
    const Case cases[] = {{0, 75}, {1332, 99975}, {1333, 49950}, {2000, 49950}};
    for (const auto& c : cases) {
        std::string log;
        // Pads the number to 73 characters and adds CR LF, 75 bytes in all. The number tells later
        // which records survived.
        for (int i = 0; i < c.recordsBefore; ++i) {
            char line[TRAP_RECORD_LEN + 1];
            std::snprintf(line, sizeof line, "%-73d\r\n", i);
            log += line;
        }
        WriteFile(kTra, log);
        // WriteFile has just made an empty file; removing it makes the first case cover a log that
        // does not exist yet.
        if (c.recordsBefore == 0) unlink(kTra);
        EXPECT_EQ(RecordToTrapLog("127.0.0.1", 1, 0), 0) << c.recordsBefore;
        const std::string after = ReadFile(kTra);
        ASSERT_EQ(after.size(), c.sizeAfter) << c.recordsBefore;
        EXPECT_NE(after.find("127.0.0.1"), std::string::npos);
        EXPECT_EQ(after.substr(after.size() - 14), "1 0x00000000\r\n") << "the new record is last";
        // 666 records of 75 bytes are 49950. The new record is one of them, so 665 old ones
        // remain: with 1333 before, the first one kept is number 668.
        if (c.sizeAfter == 49950) {
            EXPECT_EQ(after.substr(0, 75), log.substr(log.size() - 665 * 75, 75)) << "newest records kept whole";
        }
    }
    // An invalid kind is refused.
    EXPECT_EQ(RecordToTrapLog("127.0.0.1", 7, 0), -1);
    EXPECT_FALSE(Exists("/etc/zoltplus/~ups.tmp"));
}

// A full disk (here the file-size limit) lets only part of a record in: it
// is cut back, so every later record stays on the 75-byte grid.
TEST_F(InitTest, ShortAppendIsUndoneAndLogged) {
    std::string log;
    for (int i = 0; i < 10; ++i) {
        char line[TRAP_RECORD_LEN + 1];
        std::snprintf(line, sizeof line, "%-73d\r\n", i);
        log += line;
    }
    WriteFile(kTra, log);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the code under test can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The log has 750 bytes, so 30 of the next 75 fit and the append stops partway. Only the soft
    // limit is lowered, which allows it to be raised again afterwards.
    small.rlim_cur = log.size() + 30;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RecordToTrapLog("127.0.0.1", 3, 0x4);
    // Limit and signal handler are put back before anything is checked, so that a failed check
    // cannot leave them in force for other tests.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadFile(kTra), log) << "the part that fitted is cut back";
    EXPECT_NE(ErrorLogText().find("ZOLTPRO.TRA"), std::string::npos) << ErrorLogText();
    // The next record lands on the grid.
    EXPECT_EQ(RecordToTrapLog("127.0.0.1", 1, 0), 0);
    const std::string after = ReadFile(kTra);
    ASSERT_EQ(after.size(), log.size() + TRAP_RECORD_LEN);
    // The source starts 20 bytes into a record, so finding it there shows that no remnant of the
    // failed append lies in between.
    EXPECT_EQ(after.substr(log.size() + 20, 9), "127.0.0.1");
}

// The trap log takes the key file's group, like the other logs, also when
// it exists already with another group.
TEST_F(InitTest, TrapLogHasTheKeyFilesGroup) {
    ASSERT_EQ(chown(KEY_FILE, static_cast<uid_t>(-1), 4242), 0);
    struct Case {
        const char* what;
        bool exists;
    };
    // The second case starts from a log with group 0, so setting the group at creation alone would
    // not be enough.
    for (const Case c : {Case{"created", false}, Case{"existing, root's group", true}}) {
        unlink(kTra);
        if (c.exists) {
            WriteFile(kTra, "");
            ASSERT_EQ(chown(kTra, 0, 0), 0);
        }
        EXPECT_EQ(RecordToTrapLog("127.0.0.1", 1, 0), 0) << c.what;
        struct stat st {};
        ASSERT_EQ(stat(kTra, &st), 0) << c.what;
        EXPECT_EQ(st.st_gid, 4242u) << c.what;
        // The mode is checked only for a log that RecordToTrapLog made; the other one was made by
        // WriteFile.
        if (!c.exists) {
            EXPECT_EQ(st.st_mode & 0777, 0640u) << c.what << ": not the world's";
        }
    }
    // SetUp leaves the key file alone, so group 4242 would carry over into later tests.
    ASSERT_EQ(chown(KEY_FILE, static_cast<uid_t>(-1), 0), 0);
}

TEST_F(InitTest, ShorteningReplacesAPlantedTemporary) {
    WriteFile("/etc/zoltplus/victim", "keep");
    ASSERT_EQ(symlink("/etc/zoltplus/victim", "/etc/zoltplus/~ups.tmp"), 0);
    // Exactly the maximum size is already long enough to be cut. The text has no line ends, which
    // shows that the cut goes by record length: 666 times 75 is 49950.
    WriteFile(kTra, std::string(TRAP_LOG_MAX, 'x'));
    ASSERT_EQ(chmod(kTra, 0640), 0);
    EXPECT_EQ(init::CutFileIfLong(kTra, TRAP_LOG_MAX, TRAP_RECORD_LEN), 0);
    EXPECT_EQ(ReadFile("/etc/zoltplus/victim"), "keep");
    EXPECT_EQ(ReadFile(kTra).size(), 49950u);
    struct stat st {};
    ASSERT_EQ(stat(kTra, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "mode of the old log kept";
    EXPECT_FALSE(Exists("/etc/zoltplus/~ups.tmp"));
    // A missing file is an error, unlike a file that is merely short enough.
    EXPECT_EQ(init::CutFileIfLong("/etc/zoltplus/none", 10, 5), -1);
    // The monitor's shortening is a different function in the same program.
    EXPECT_EQ(::CutFileIfLong(kTra, 1000000, 75), 0);
}

TEST_F(InitTest, DeleteOneRecord) {
    struct Case {
        const char* log;
        int record;
        const char* after;
    };
    // Records count from 0 and end at a line feed, with or without a carriage return before it; a
    // last line without one counts as a record too. A number past the end changes nothing and
    // still returns 1.
    const Case cases[] = {
        {"a\r\n", 0, ""},
        {"a\r\nb\r\nc\r\n", 1, "a\r\nc\r\n"},
        {"a\r\nb\r\nc\r\n", 2, "a\r\nb\r\n"},
        {"a\r\nb\r\nc\r\n", 3, "a\r\nb\r\nc\r\n"},
        {"a\r\nb\r\nc\r\n", 99, "a\r\nb\r\nc\r\n"},
        {"a\nlast-without-newline", 1, "a\n"},
    };
    for (const auto& c : cases) {
        WriteFile(kLog, c.log);
        EXPECT_EQ(DeleteLogRecord(kLog, c.record), 1) << c.log << " " << c.record;
        EXPECT_EQ(ReadFile(kLog), c.after) << c.record;
        EXPECT_FALSE(Exists(std::string(kLog) + ".bak"));
    }
    // A long log keeps every other byte.
    std::string big;
    // About 197 kB in lines of slightly different length, so that line ends do not fall at regular
    // offsets while the file is copied.
    for (int i = 0; i < 3000; ++i) big += std::to_string(i) + std::string(60, '-') + "\r\n";
    WriteFile(kLog, big);
    ASSERT_EQ(DeleteLogRecord(kLog, 1500), 1);
    const std::string line = "1500" + std::string(60, '-') + "\r\n";
    std::string expected = big;
    // No number goes beyond 2999, so "1500" followed by dashes occurs once and find hits the right
    // line.
    expected.erase(expected.find(line), line.size());
    EXPECT_EQ(ReadFile(kLog), expected);
}

TEST_F(InitTest, DeleteFailuresKeepTheLog) {
    // SetUp has removed the log, so this is the case of a missing file.
    EXPECT_EQ(DeleteLogRecord("/etc/zoltplus/ZOLTPRO.LOG", 0), -1);
    EXPECT_NE(ErrorLogText().find("Can't delete record form /etc/zoltplus/ZOLTPRO.LOG file"), std::string::npos);
    WriteFile(kLog, "a\r\nb\r\n");
    // A negative number is an error, unlike one past the end, and the log stays as it was.
    EXPECT_EQ(DeleteLogRecord(kLog, -1), -1);
    EXPECT_EQ(ReadFile(kLog), "a\r\nb\r\n");
    // A link at the copy's name is replaced, not written through.
    WriteFile("/etc/zoltplus/victim", "keep");
    ASSERT_EQ(symlink("/etc/zoltplus/victim", "/etc/zoltplus/ZOLTPRO.LOG.bak"), 0);
    EXPECT_EQ(DeleteLogRecord(kLog, 0), 1);
    EXPECT_EQ(ReadFile(kLog), "b\r\n");
    EXPECT_EQ(ReadFile("/etc/zoltplus/victim"), "keep");
}

// Expected row contents, in the order in which a group lists them:
// row[onOff,dontCare,onDelay,offDelay,name].
struct Row {
    int32_t onOff, dontCare, onDelay, offDelay;
    const char* name;
};

TEST(ParseOutletParamTest, TextsAndTheirRows) {
    struct Case {
        std::string text;
        int result;
        int row;      // row looked at afterwards
        Row expected; // its contents (the table starts filled with 9s and "old")
    };
    // A row that still looks like this was never written.
    const Row untouched{9, 9, 9, 9, "old"};
    // Values are stored as they are read, so -1 does not mean an unchanged table: "2[0,1]" has
    // already stored its 0, the unterminated group its four numbers, and a good group before a bad
    // one stays. Rows run from 0 to 7, and a row that is no number counts as 0. Empty numbers
    // become 0 and large ones stop at the 32-bit limits. The name runs to the bracket, commas
    // included, and keeps 15 characters. The last two texts are 255 and 256 characters long; only
    // the shorter one is accepted.
    const Case cases[] = {
        {"0[1,0,0,0,Main]1[1,0,2,3,Disks]", 0, 1, {1, 0, 2, 3, "Disks"}},
        {"0[1,0,0,0,Main]1[1,0,2,3,Disks]", 0, 0, {1, 0, 0, 0, "Main"}},
        {"2[0,1,,,]", 0, 2, {0, 1, 0, 0, ""}},
        {"2[0,1]", -1, 2, {0, 9, 9, 9, "old"}},
        {"", -1, 0, untouched},
        {"no groups", -1, 0, untouched},
        {" 7 [ 1 , 1 , 10 , 20 ,  Spaced name  ]", 0, 7, {1, 1, 10, 20, "Spaced name"}},
        {"3[1,0,0,0,ThisNameIsMuchTooLong]", 0, 3, {1, 0, 0, 0, "ThisNameIsMuchT"}},
        {"x[1,1,1,1,a]", 0, 0, {1, 1, 1, 1, "a"}},
        {"8[1,1,1,1,a]", -1, 7, untouched},
        {"-1[1,1,1,1,a]", -1, 0, untouched},
        {"99999999999[1,1,1,1,a]", -1, 7, untouched},
        {"1[1,1,1,1,a]8[1,1,1,1,b]", -1, 1, {1, 1, 1, 1, "a"}},
        {"4[1,2,3,4,unterminated", -1, 4, {1, 2, 3, 4, "old"}},
        // A short group does not take its values from the next group.
        {"5[0,1]6[1,1,1,1,n]", -1, 6, untouched},
        {"5[0,1]6[1,1,1,1,n]", -1, 5, {0, 9, 9, 9, "old"}},
        {"1[99999999999,-99999999999,0,0,n]", 0, 1, {INT32_MAX, INT32_MIN, 0, 0, "n"}},
        {"1[1,0,0,0,a,b]", 0, 1, {1, 0, 0, 0, "a,b"}},
        {std::string(255 - 14, ' ') + "1[1,1,1,1,abc]", 0, 1, {1, 1, 1, 1, "abc"}},
        {std::string(256 - 14, ' ') + "1[1,1,1,1,abc]", -1, 1, untouched},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so that rows stored by one text cannot pass for the result
        // of the next.
        UpsBuffer b{};
        b.nOutletCount = 3;
        for (auto& r : b.OutletTable) {
            r.nOnOff = r.nDontCare = r.nOnDelay = r.nOffDelay = 9;
            CopyField(r.szName, "old");
        }
        const UpsBuffer before = b;
        EXPECT_EQ(ParseOutletParam(b.OutletTable, c.text.c_str()), c.result) << c.text;
        const OutletEntry& r = b.OutletTable[c.row];
        EXPECT_EQ(r.nOnOff, c.expected.onOff) << c.text;
        EXPECT_EQ(r.nDontCare, c.expected.dontCare) << c.text;
        EXPECT_EQ(r.nOnDelay, c.expected.onDelay) << c.text;
        EXPECT_EQ(r.nOffDelay, c.expected.offDelay) << c.text;
        EXPECT_STREQ(r.szName, c.expected.name) << c.text;
        EXPECT_EQ(b.nOutletCount, 3) << "count word untouched";
        // Nothing outside the outlet rows changes.
        EXPECT_EQ(std::memcmp(&b, &before, offsetof(UpsBuffer, OutletTable)), 0) << c.text;
        // Start of what follows the table; this comparison and the one before it cover the whole
        // record except the outlet rows.
        const std::size_t end = offsetof(UpsBuffer, OutletTable) + sizeof b.OutletTable;
        EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&b) + end, reinterpret_cast<const char*>(&before) + end,
                              sizeof b - end),
                  0)
            << c.text;
    }
    UpsBuffer b{};
    // A null text is refused like an empty one.
    EXPECT_EQ(ParseOutletParam(b.OutletTable, nullptr), -1);
}

TEST(ParseCommandTest, CutsTrimsAndBounds) {
    char text[64] = "  first part , rest, more";
    char field[8];
    // The call takes the part before the comma out of the text and trims it. The field holds 7
    // characters and the terminator, so "first part" becomes "first p", but the whole part and its
    // comma leave the text.
    ASSERT_EQ(ParseCommand(text, field, sizeof field, ','), 0);
    EXPECT_STREQ(field, "first p");
    EXPECT_STREQ(text, " rest, more");
    ASSERT_EQ(ParseCommand(text, field, sizeof field, ','), 0);
    EXPECT_STREQ(field, "rest");
    EXPECT_STREQ(text, " more");
    // Without another comma the call fails and leaves the text alone, so the last part stays there
    // for the caller to take.
    EXPECT_EQ(ParseCommand(text, field, sizeof field, ','), -1);
    EXPECT_STREQ(text, " more");

    struct Case {
        const char* in;
        const char* out;
    };
    // Only spaces at the two ends go: the inner space of "a b" and the leading tab stay, and a
    // text of nothing but spaces becomes empty.
    for (const Case c : {Case{"  a b  ", "a b"}, Case{"", ""}, Case{"    ", ""}, Case{"\tx ", "\tx"}}) {
        char buffer[16];
        std::strcpy(buffer, c.in);
        RemoveSpace(buffer);
        EXPECT_STREQ(buffer, c.out) << '"' << c.in << '"';
    }
    // The path ends in a slash, so a file name can be appended directly. It takes 15 bytes with
    // its terminator.
    char path[20];
    GetFilePath(path);
    EXPECT_STREQ(path, "/etc/zoltplus/");
}

}  // namespace
