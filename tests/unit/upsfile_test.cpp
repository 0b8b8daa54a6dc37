/*
 * Runs the monitor's file functions against real files and compares the bytes, modes, groups and
 * return codes they leave behind. The fixture points the global lpUpsBuffer at a zeroed record and
 * sets the file paths with MakeUpsFileName. Tests then fill that record, call a writer, reader or
 * cutter, and read the result back from disk. Because the record pointer, the files under
 * /etc/zoltplus, the umask and the key file's group are shared state, the fixture clears the main
 * files before each test, and tests that change the umask or the group put them back. The mount
 * and chown calls need root rights.
 */
#include "upsfile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "schedule.h"
#include "sharemem.h"
#include "unit_helpers.h"
#include "upsbuffer.h"

namespace {

using zltest::DirEntries;
using zltest::ErrorLogLines;
using zltest::Exists;
using zltest::ReadFile;
using zltest::WriteFile;

// Records of the given length, each distinct and ending in CR LF.
std::string Records(int count, int length, int first = 0) {
    // The number goes over the leading dots and CR LF over the last two bytes, so the length must
    // leave room for both. Records(1, 70, 1) gives "1", 67 dots and CR LF. A kept or lost record
    // can thus be recognised by its first digits.
    std::string text;
    for (int i = first; i < first + count; ++i) {
        std::string r(static_cast<std::size_t>(length), '.');
        const std::string tag = std::to_string(i);
        r.replace(0, tag.size(), tag);
        r[static_cast<std::size_t>(length) - 2] = '\r';
        r[static_cast<std::size_t>(length) - 1] = '\n';
        text += r;
    }
    return text;
}

// Gives 03/05/2025 07:08:09 in the records. Every part is a single digit, so missing zero padding
// or swapped month and day would show.
struct tm FixedTime() { return zltest::CalendarTime(2025, 3, 5, 7, 8, 9); }

// Each test gets its own record and a directory without the main configuration, log and temporary
// files. The record must stay a plain block of bytes, because the tests clear, fill, copy and
// compare it with memset and memcmp.
class UpsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Leftovers from an earlier test would change log sizes and error line counts. Other
        // names, such as ZOLTPRO.CFG.bad, are not removed, so tests for stray files compare with a
        // listing taken beforehand.
        for (const char* f : {"ZOLTPRO.CFG", "ZOLTPRO.LOG", "ZOLTPRO.DAT", "ZOLTPRO.ERR", "KWENPRO.TMP"})
            unlink((std::string("/etc/zoltplus/") + f).c_str());
        record_ = std::make_unique<UpsBuffer>();
        std::memset(record_.get(), 0, sizeof(UpsBuffer));
        // The global only borrows the record; record_ keeps ownership. MakeUpsFileName below
        // writes its path texts through this pointer, so it must be set first.
        lpUpsBuffer = record_.get();
        // Data records are written with signal type 1 and not with 0, so tests of the data log
        // rely on this default. The two limits of 32000 bytes decide when the log writers cut.
        lpUpsBuffer->vekSignalType = 1;
        lpUpsBuffer->vekMaxEventFileLength = 32000;
        lpUpsBuffer->vekMaxDataFileLength = 32000;
        MakeUpsFileName("/etc/zoltplus/zlmonpro");
    }
    // Runs before the fixture's members are destroyed, so the global never points at a freed
    // record.
    void TearDown() override { lpUpsBuffer = nullptr; }

    UpsBuffer& b() { return *record_; }
    char* raw() { return reinterpret_cast<char*>(record_.get()); }

    // Fills the record with bytes that are not zero except every 16th, so
    // every text field holds a NUL with garbage after it.
    void FillPattern(unsigned seed) {
        // The modulo and the added 1 keep the other bytes within 1 to 255: for seed 3, byte 1 is 1
        // + (131 + 21) % 255 = 153. Seeds 1 and 2 differ in every byte that is not zero, so a mix
        // of two saves would be noticed.
        for (std::size_t i = 0; i < sizeof(UpsBuffer); ++i)
            raw()[i] = static_cast<char>(i % 16 == 0 ? 0 : 1 + (i * 131 + seed * 7) % 255);
    }

    std::unique_ptr<UpsBuffer> record_;
};

TEST_F(UpsFileTest, PathsAreBuiltFromTheProgramPath) {
    EXPECT_STREQ(b().szDataLogFile, "/etc/zoltplus/ZOLTPRO.DAT");
    EXPECT_STREQ(b().szEventLogFile, "/etc/zoltplus/ZOLTPRO.LOG");
    EXPECT_STREQ(b().szTrapLogFile, "/etc/zoltplus/ZOLTPRO.TRA");
    EXPECT_STREQ(b().szConfigFile, "/etc/zoltplus/ZOLTPRO.CFG");
    EXPECT_STREQ(b().szTempFile, "/etc/zoltplus/KWENPRO.TMP");

    struct Case {
        const char* program;
        const char* config;
    };
    // A bare program name gives a bare file name. Where both separators occur, the last backslash
    // wins even if a slash follows it: "/a/b\c/zlmonpro" keeps "/a/b\".
    const Case cases[] = {
        {"zlmonpro", "ZOLTPRO.CFG"},
        {"C:\\zl\\zlmonpro.exe", "C:\\zl\\ZOLTPRO.CFG"},
        {"/a/b\\c/zlmonpro", "/a/b\\ZOLTPRO.CFG"},
        {"/zlmonpro", "/ZOLTPRO.CFG"},
    };
    for (const auto& c : cases) {
        MakeUpsFileName(c.program);
        EXPECT_STREQ(b().szConfigFile, c.config) << c.program;
        EXPECT_STREQ(ConfigFilePath(), c.config) << c.program;
    }
    // The directory is far longer than usual, and only termination is checked: strnlen would
    // return the full field size if no NUL were inside the field.
    const std::string longPath = "/" + std::string(400, 'd') + "/zlmonpro";
    MakeUpsFileName(longPath.c_str());
    EXPECT_LT(strnlen(b().szConfigFile, sizeof b().szConfigFile), sizeof b().szConfigFile);

    char dir[8];
    // The result is the index of the last separator, 13 here, not the length copied. The eight
    // byte buffer takes seven characters and the NUL. Without a separator the result is -1 and the
    // buffer becomes empty.
    EXPECT_EQ(GetPathNoFileName("/etc/zoltplus/zlmonpro", dir, sizeof dir), 13);
    EXPECT_STREQ(dir, "/etc/zo");
    EXPECT_EQ(GetPathNoFileName("plain", dir, sizeof dir), -1);
    EXPECT_STREQ(dir, "");
}

TEST_F(UpsFileTest, ConfigurationRoundTripKeepsEveryChunkByte) {
    FillPattern(3);
    // Settings within their ranges come back byte for byte.
    ClampUpsSettings(b());
    ASSERT_EQ(WriteConfigFile(), 0);
    const std::string file = ReadFile("/etc/zoltplus/ZOLTPRO.CFG");
    ASSERT_EQ(file.size(), static_cast<std::size_t>(CONFIG_FILE_SIZE));

    // The file holds the chunks back to back in table order, while their places in the record come
    // from recordOffset. The running sum must end exactly at the file size, or the table and the
    // constant disagree.
    std::size_t at = 0;
    for (const auto& c : kConfigChunks) {
        EXPECT_EQ(std::memcmp(file.data() + at, raw() + c.recordOffset, static_cast<std::size_t>(c.size)), 0)
            << "chunk at record offset " << c.recordOffset;
        at += static_cast<std::size_t>(c.size);
    }
    EXPECT_EQ(at, static_cast<std::size_t>(CONFIG_FILE_SIZE));

    // The copy is taken after clamping, so it equals what was saved. Clearing the record proves
    // that later matches come from the file; it also wipes the path texts, which is why
    // MakeUpsFileName is called again.
    const std::unique_ptr<UpsBuffer> saved = std::make_unique<UpsBuffer>(b());
    std::memset(raw(), 0, sizeof(UpsBuffer));
    MakeUpsFileName("/etc/zoltplus/zlmonpro");
    ASSERT_EQ(ReadConfigFile(), 0);
    const char* before = reinterpret_cast<const char*>(saved.get());
    const std::size_t platform = offsetof(UpsBuffer, vekPlatForm);
    const std::size_t countdown = offsetof(UpsBuffer, vekCountdownTimer);
    for (const auto& c : kConfigChunks) {
        for (int i = 0; i < c.size; ++i) {
            const std::size_t off = static_cast<std::size_t>(c.recordOffset + i);
            // The platform text and the countdown timer are set anew by the read, so the saved
            // pattern cannot come back in them.
            if (off >= platform && off < platform + sizeof b().vekPlatForm) continue;  // derived
            if (off >= countdown && off < countdown + 4) continue;                        // derived
            ASSERT_EQ(raw()[off], before[off]) << "record byte " << off;
        }
    }
    EXPECT_STREQ(b().vekPlatForm, "UNKNOWN");
    // Bytes outside the chunks are not read from the file.
    EXPECT_EQ(b().vekUpsAlarmDescr, 0u);
    // Both fields were cleared before the read and must still be zero, although the saved record
    // held pattern bytes.
    EXPECT_EQ(b().upsShutdownType, 0);
}

TEST_F(UpsFileTest, ReadingDerivesTheCountdownWords) {
    const time_t now = time(nullptr);
    // Turns a moment into a schedule entry in local time. The entry wants the month from 1 and the
    // full year, whereas struct tm counts months from 0 and years from 1900.
    auto entryAt = [](time_t t, int kind) {
        struct tm at {};
        localtime_r(&t, &at);
        return ScheduleEntry{kind, at.tm_sec, at.tm_min, at.tm_hour, at.tm_mday, at.tm_mon + 1, at.tm_year + 1900, 0, 1};
    };
    b().vekCountdownSetting = 7;
    b().vekAlarmDelayTime = 11;
    b().vekAlarmInterval = 45;
    b().vekDataRecordInterval = 3;
    b().nScheduleTestCount = 1;
    b().ScheduleTestTable[0] = entryAt(now + 500, 1);
    b().nScheduleOnOffCount = 2;
    b().ScheduleOnOffTable[0] = entryAt(now + 300, SCHEDULE_KIND_ON);
    b().ScheduleOnOffTable[1] = entryAt(now + 900, SCHEDULE_KIND_OFF);
    ASSERT_EQ(WriteConfigFile(), 0);
    // The 1s are put in after the save, so a timer the read fails to set shows up as 1 instead of
    // its expected value.
    b().vekCountdownTimer = b().nPowerFailNoticeTimer = b().nAlarmReminderTimer = b().nDataLogTimer = 1;
    b().nNextTestKind = b().nNextTestTimer = b().nNextOffTimer = 1;
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_STREQ(b().vekPlatForm, "UNKNOWN");
    // The countdown and data log settings are in minutes and their timers in seconds: 7 * 60 = 420
    // and 3 * 60 = 180. The notice and reminder timers take their settings unchanged.
    EXPECT_EQ(b().vekCountdownTimer, 420);
    EXPECT_EQ(b().nPowerFailNoticeTimer, 11);
    EXPECT_EQ(b().nAlarmReminderTimer, 45);
    EXPECT_EQ(b().nDataLogTimer, 180);
    EXPECT_EQ(b().nNextTestKind, 1);
    // The schedule timers count from the moment of the read, so two seconds of slack cover the
    // time since now was taken. The next off time is 900, because the nearer entry at 300 seconds
    // is of the on kind.
    EXPECT_NEAR(b().nNextTestTimer, 500, 2);
    EXPECT_NEAR(b().nNextOffTimer, 900, 2);

    b().nScheduleTestCount = 0;
    b().nScheduleOnOffCount = 0;
    // With both schedules empty the next test and off values become -1. INT_MAX is first held to
    // 540 and then gives 540 * 60 seconds, while INT_MIN minutes stays at INT_MIN instead of
    // overflowing in the multiplication.
    b().vekCountdownSetting = INT_MAX;
    b().vekDataRecordInterval = INT_MIN;
    ASSERT_EQ(WriteConfigFile(), 0);
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(b().nNextTestKind, -1);
    EXPECT_EQ(b().nNextTestTimer, -1);
    EXPECT_EQ(b().nNextOffTimer, -1);
    EXPECT_EQ(b().vekCountdownSetting, 540) << "held to the dialog's range";
    EXPECT_EQ(b().vekCountdownTimer, 540 * 60);
    EXPECT_EQ(b().nDataLogTimer, INT_MIN);
}

// Values from the file steer nothing outside the ranges the dialogs allow:
// a countdown of INT_MIN would end at once, a signal type of 0x41414141
// would pick no driver; the first value out of range is logged once.
TEST_F(UpsFileTest, OutOfRangeSettingsFromTheFileAreHeldToTheirRanges) {
    // Seven settings are out of range, some below and some above, and the save accepts them as
    // they are. Holding them to their ranges is the read's work, and it happens before the timers
    // are derived: the countdown becomes 1, its timer 60.
    b().vekSignalType = 0x41414141;
    b().vekCountdownSetting = INT_MIN;
    b().vekOffDelayTime = -5;
    b().vekAlarmInterval = 0;
    b().vekMaxShutdownFileExecTime = 100000;
    b().vekMaxEventFileLength = 1;
    b().vekMaxDataFileLength = -1;
    ASSERT_EQ(WriteConfigFile(), 0);
    const int lines = ErrorLogLines();
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(b().vekSignalType, 1);
    EXPECT_EQ(b().vekCountdownSetting, 1);
    EXPECT_EQ(b().vekCountdownTimer, 60);
    EXPECT_EQ(b().vekOffDelayTime, 1);
    EXPECT_EQ(b().vekAlarmInterval, 30);
    EXPECT_EQ(b().nAlarmReminderTimer, 30);
    EXPECT_EQ(b().vekMaxShutdownFileExecTime, 300);
    // Both length limits have a floor of two records, 140 bytes for events and 120 for data, so
    // half of the smallest limit still holds one whole record.
    EXPECT_EQ(b().vekMaxEventFileLength, 2 * EVENT_RECORD_LEN);
    EXPECT_EQ(b().vekMaxDataFileLength, 2 * DATA_RECORD_LEN);
    EXPECT_EQ(ErrorLogLines(), lines + 1);
    // The same from the segment, in a later pass: no further line.
    b().vekCountdownTimer = INT_MIN;
    ClampUpsSettings(b());
    EXPECT_EQ(b().vekCountdownTimer, 0);
    EXPECT_EQ(ErrorLogLines(), lines + 1);
}

TEST_F(UpsFileTest, FileOfTheWrongSizeIsNotLoaded) {
    EXPECT_EQ(ReadConfigFile(), -1) << "missing file";
    EXPECT_EQ(ErrorLogLines(), 0) << "a missing file is not logged";

    FillPattern(9);
    const std::unique_ptr<UpsBuffer> saved = std::make_unique<UpsBuffer>(b());
    // 15059 and 15061 lie one byte on either side of 15060, and 30120 is twice that, so neither a
    // near miss nor a doubled file is accepted.
    for (const std::size_t size : {std::size_t{0}, std::size_t{128}, std::size_t{15059}, std::size_t{15061},
                                   std::size_t{30120}}) {
        // Each round needs a new file, since a rejected one is gone from its own name afterwards.
        // The content left under .bad is replaced by the next rejected file.
        WriteFile("/etc/zoltplus/ZOLTPRO.CFG", std::string(size, 'A'));
        const int lines = ErrorLogLines();
        EXPECT_EQ(ReadConfigFile(), -1) << size;
        EXPECT_EQ(std::memcmp(raw(), saved.get(), sizeof(UpsBuffer)), 0) << "record untouched, size " << size;
        EXPECT_EQ(ErrorLogLines(), lines + 1) << "one error-log line, size " << size;
        // Kept for the operator, so the next save cannot overwrite it.
        EXPECT_EQ(ReadFile("/etc/zoltplus/ZOLTPRO.CFG.bad"), std::string(size, 'A')) << size;
        EXPECT_FALSE(Exists("/etc/zoltplus/ZOLTPRO.CFG")) << size;
    }
}

TEST_F(UpsFileTest, UnterminatedTextsFromTheFileAreBounded) {
    // No byte of the record is NUL, so every text in the saved file runs into its neighbour. The
    // record's path texts are overwritten too, yet the save still reaches the path given to
    // MakeUpsFileName.
    std::memset(raw(), 'x', sizeof(UpsBuffer));
    ASSERT_EQ(WriteConfigFile(), 0);
    std::memset(raw(), 0, sizeof(UpsBuffer));
    MakeUpsFileName("/etc/zoltplus/zlmonpro");
    ASSERT_EQ(ReadConfigFile(), 0);
    // Each text must end in the last byte of its own field. The samples include elements inside
    // tables, because a bound applied only to the first element would pass otherwise.
    EXPECT_EQ(std::strlen(b().upsIdentName), sizeof b().upsIdentName - 1);
    EXPECT_EQ(std::strlen(b().vekShutdownFile), sizeof b().vekShutdownFile - 1);
    EXPECT_EQ(std::strlen(b().vekEMailAddress), sizeof b().vekEMailAddress - 1);
    EXPECT_EQ(std::strlen(b().szPopupText[4]), sizeof b().szPopupText[4] - 1);
    EXPECT_EQ(std::strlen(b().TrapReceiverTable[29].szCommunity), 63u);
    EXPECT_EQ(std::strlen(b().OutletTable[7].szName), 15u);
    EXPECT_EQ(std::strlen(b().upsTestResultsDetail), 255u);
}

TEST_F(UpsFileTest, ConfigurationFileIsPrivateAndReplacedWhole) {
    // The old file starts with other content, another size and mode 0644, so the checks show that
    // a save replaces all three instead of keeping what it finds.
    WriteFile("/etc/zoltplus/ZOLTPRO.CFG", "old");
    chmod("/etc/zoltplus/ZOLTPRO.CFG", 0644);
    const auto before = DirEntries("/etc/zoltplus");
    ASSERT_EQ(WriteConfigFile(), 0);
    struct stat st {};
    ASSERT_EQ(stat("/etc/zoltplus/ZOLTPRO.CFG", &st), 0);
    // Read and written by the suite's group (the key file's), nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, SuiteGroup());
    EXPECT_EQ(st.st_size, CONFIG_FILE_SIZE);
    EXPECT_EQ(DirEntries("/etc/zoltplus"), before) << "no temporary file stays behind";
}

// A save killed midway leaves its one fixed temporary file; the monitor
// removes it at start, and a fresh one of another writer at work makes a
// save fail rather than mix two files.
TEST_F(UpsFileTest, TheTemporaryFileHasOneNameAndIsRemovedAtStart) {
    const std::string temp = "/etc/zoltplus/ZOLTPRO.CFG.tmp";
    ASSERT_EQ(ConfigTempPath("/etc/zoltplus/ZOLTPRO.CFG"), temp);
    WriteFile(temp, "half a save");
    const int lines = ErrorLogLines();
    EXPECT_EQ(WriteConfigFile(), -1) << "another writer's file is fresh";
    EXPECT_EQ(ErrorLogLines(), lines + 1) << "a failed save is logged";
    EXPECT_EQ(ReadFile(temp), "half a save");
    // Removal does not look at the file's age: this one is still fresh and had just blocked a
    // save. It therefore belongs at the start, before any writer is at work.
    RemoveConfigTemp();
    EXPECT_FALSE(Exists(temp));
    ASSERT_EQ(WriteConfigFile(), 0);
    EXPECT_FALSE(Exists(temp));

    // One older than a save can take is a killed writer's: taken over.
    WriteFile(temp, "stale");
    // Sets access and modification time an hour back. Only the age tells a dead writer's file from
    // a live one's, since both have the same name.
    struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, temp.c_str(), old, 0), 0);
    EXPECT_EQ(WriteConfigFile(), 0);
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(ReadFile("/etc/zoltplus/ZOLTPRO.CFG").size(), static_cast<std::size_t>(CONFIG_FILE_SIZE));
}

TEST_F(UpsFileTest, WritersUseTheirOwnPathsNotTheRecordTexts) {
    // The texts are changed after MakeUpsFileName, so a writer that opened the path found in the
    // record would leave a file in /tmp.
    CopyField(b().szConfigFile, "/tmp/evil.cfg");
    CopyField(b().szEventLogFile, "/tmp/evil.log");
    CopyField(b().szDataLogFile, "/tmp/evil.dat");
    CopyField(b().szTempFile, "/tmp/evil.tmp");
    ASSERT_EQ(WriteConfigFile(), 0);
    RecordToEventLog(1, 5);
    RecordToDataLog(230, 230, 136, 500, 500, 10, 25, 0);
    EXPECT_FALSE(Exists("/tmp/evil.cfg"));
    EXPECT_FALSE(Exists("/tmp/evil.log"));
    EXPECT_FALSE(Exists("/tmp/evil.dat"));
    EXPECT_TRUE(Exists("/etc/zoltplus/ZOLTPRO.CFG"));
    EXPECT_EQ(ReadFile("/etc/zoltplus/ZOLTPRO.LOG").size(), 70u);
    EXPECT_EQ(ReadFile("/etc/zoltplus/ZOLTPRO.DAT").size(), 60u);
}

// A small file system that can be filled up.
class FullDisk {
public:
    // The result of mkdir is ignored, because the directory may remain from an earlier test. A
    // failed mount is only remembered, so each test must assert mounted() first, or it would fill
    // the real disk.
    FullDisk() {
        mkdir(kDir, 0755);
        mounted_ = mount("tmpfs", kDir, "tmpfs", 0, "size=64k") == 0;
    }
    // Detaching works even while a file there is still open, and the contents go with the mount,
    // so the next test starts empty. As a local object it also runs when an assertion leaves the
    // test early.
    ~FullDisk() {
        if (mounted_) umount2(kDir, MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Writes blocks until one fails, then single bytes to use up any rest smaller than a block.
    // The space stays taken until the filler is unlinked, and unused room in the last page of an
    // existing file remains writable.
    void Fill() {
        const int fd = open("/tmp/small/filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char block[1024] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        close(fd);
    }
    static constexpr const char* kDir = "/tmp/small";

private:
    bool mounted_ = false;
};

TEST_F(UpsFileTest, FailedWritesLeaveTheOldFiles) {
    FullDisk disk;
    ASSERT_TRUE(disk.mounted());
    MakeUpsFileName("/tmp/small/zlmonpro");
    FillPattern(1);
    ASSERT_EQ(WriteConfigFile(), 0);
    const std::string oldConfig = ReadFile("/tmp/small/ZOLTPRO.CFG");
    const std::string oldLog = Records(20, EVENT_RECORD_LEN);
    WriteFile("/tmp/small/ZOLTPRO.LOG", oldLog);
    disk.Fill();
    const auto before = DirEntries("/tmp/small");

    // The new pattern differs from the saved one, so even a partly replaced configuration would
    // not equal the old file.
    FillPattern(2);
    EXPECT_EQ(WriteConfigFile(), -1);
    EXPECT_EQ(ReadFile("/tmp/small/ZOLTPRO.CFG"), oldConfig);
    // 20 records are 1400 bytes, over the limit of 1000, so a cut is due; without room for the
    // shortened copy it must fail and leave the log alone.
    EXPECT_EQ(CutFileIfLong("/tmp/small/ZOLTPRO.LOG", 1000, EVENT_RECORD_LEN), -1);
    EXPECT_EQ(ReadFile("/tmp/small/ZOLTPRO.LOG"), oldLog);
    EXPECT_EQ(DirEntries("/tmp/small"), before) << "no temporary file stays behind";
}

// A record that does not fit on the disk is cut back whole: every later
// record stays on the 70-byte grid.
TEST_F(UpsFileTest, AppendOnAFullDiskLeavesNoTornRecord) {
    FullDisk disk;
    ASSERT_TRUE(disk.mounted());
    MakeUpsFileName("/tmp/small/zlmonpro");
    // 58 records end 36 bytes short of a page: the next one is written in part.
    const std::string oldLog = Records(58, EVENT_RECORD_LEN);
    WriteFile("/tmp/small/ZOLTPRO.LOG", oldLog);
    disk.Fill();
    const int lines = ErrorLogLines();
    RecordToEventLog(1, 5);
    EXPECT_EQ(ReadFile("/tmp/small/ZOLTPRO.LOG"), oldLog);
    EXPECT_EQ(ErrorLogLines(), lines + 1) << zltest::ErrorLogText();
    // Frees the space, so the second call shows that appending works again after the failure and
    // starts at byte 4060.
    unlink("/tmp/small/filler");
    RecordToEventLog(1, 5);
    const std::string log = ReadFile("/tmp/small/ZOLTPRO.LOG");
    ASSERT_EQ(log.size(), oldLog.size() + EVENT_RECORD_LEN);
    EXPECT_EQ(log.compare(oldLog.size(), 2, "00"), 0) << "the new record starts on the grid";
}

TEST_F(UpsFileTest, EventRecordHasItsExactForm) {
    char out[EVENT_RECORD_LEN + 1];
    ASSERT_EQ(FormatEventRecord(out, 0, FixedTime()), EVENT_RECORD_LEN);
    EXPECT_STREQ(out, "00  03/05/2025  07:08:09  [Power failure: AC line failure          ]\r\n");
    ASSERT_EQ(FormatEventRecord(out, 9, FixedTime()), EVENT_RECORD_LEN);
    EXPECT_STREQ(out, "09  03/05/2025  07:08:09  [Battery: Battery returned to normal     ]\r\n");
    // A code without a text gives -1 instead of a record, on both sides of the range.
    EXPECT_EQ(FormatEventRecord(out, 19, FixedTime()), -1);
    EXPECT_EQ(FormatEventRecord(out, -1, FixedTime()), -1);
    struct tm odd = FixedTime();
    // tm_year counts from 1900, so this is the year 21900, one digit too many for the date column.
    odd.tm_year = 20000;
    EXPECT_EQ(FormatEventRecord(out, 1, odd), EVENT_RECORD_LEN) << "a wild year keeps the width";
}

// Under the monitor's umask the logs are not the world's; the suite's group
// reads them, also after a cut.
TEST_F(UpsFileTest, LogsBelongToTheSuitesGroup) {
    if (!Exists(KEY_FILE)) WriteFile(KEY_FILE, "");
    // The suite's group is taken from the key file, so a group that is unlikely to be the
    // process's own proves where the log's group comes from.
    ASSERT_EQ(chown(KEY_FILE, 0, 4242), 0);
    const mode_t old = umask(027);
    RecordToEventLog(1, 5);
    struct stat st {};
    ASSERT_EQ(stat("/etc/zoltplus/ZOLTPRO.LOG", &st), 0);
    EXPECT_EQ(st.st_gid, 4242u);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Eleven records are 770 bytes, over the limit of 300. Half the limit is 150, which holds two
    // whole records, hence the 140 bytes checked below.
    for (int i = 0; i < 10; ++i) RecordToEventLog(1, 5);
    ASSERT_EQ(CutFileIfLong("/etc/zoltplus/ZOLTPRO.LOG", 300, EVENT_RECORD_LEN), 0);
    ASSERT_EQ(stat("/etc/zoltplus/ZOLTPRO.LOG", &st), 0);
    EXPECT_EQ(st.st_size, 140);
    EXPECT_EQ(st.st_gid, 4242u);
    // The umask belongs to the whole process, so it must be restored for the tests that follow, as
    // must the key file's group.
    umask(old);
    ASSERT_EQ(chown(KEY_FILE, 0, 0), 0);
}

// After the administrator's chgrp of the key file every log and record
// file the monitor writes takes the new group, also one that existed
// before, whoever owned it (a key-group member's manager may have rewritten
// a log).
TEST_F(UpsFileTest, ExistingLogsAndRecordFilesTakeTheKeyFilesGroup) {
    if (!Exists(KEY_FILE)) WriteFile(KEY_FILE, "");
    ASSERT_EQ(chown(KEY_FILE, 0, 0), 0);
    const mode_t old = umask(027);
    struct Case {
        const char* path;
        uid_t owner;
        void (*write)();
    };
    // Each file is tried with root and with a foreign user as owner. The lambdas capture nothing,
    // which lets them convert to plain function pointers.
    const Case cases[] = {
        {"/etc/zoltplus/ZOLTPRO.LOG", 0, [] { RecordToEventLog(1, 5); }},
        {"/etc/zoltplus/ZOLTPRO.LOG", 1234, [] { RecordToEventLog(1, 5); }},
        {"/etc/zoltplus/ZOLTPRO.DAT", 0, [] { RecordToDataLog(230, 230, 270, 500, 500, 10, 25, 0); }},
        {"/etc/zoltplus/ZOLTPRO.DAT", 1234, [] { RecordToDataLog(230, 230, 270, 500, 500, 10, 25, 0); }},
        {"/etc/zoltplus/ZOLTPRO.CFG", 0, [] { WriteConfigFile(); }},
        {"/etc/zoltplus/ZOLTPRO.CFG", 1234, [] { WriteConfigFile(); }},
        {"/etc/zoltplus/ZOLTPRO.ERR", 0, [] { WriteErrorLog("monitor", "a line"); }},
        {"/etc/zoltplus/ZOLTPRO.ERR", 1234, [] { WriteErrorLog("monitor", "a line"); }},
    };
    for (const Case& c : cases) {
        unlink(c.path);
        ASSERT_EQ(chown(KEY_FILE, 0, 0), 0);
        c.write();
        // The first write only creates the file. Owner, group and mode are then set by hand and
        // the key file's group changed, so the second write meets an existing file with the old
        // group.
        ASSERT_EQ(chown(c.path, c.owner, 0), 0) << c.path;
        ASSERT_EQ(chmod(c.path, 0640), 0);
        ASSERT_EQ(chown(KEY_FILE, 0, 4242), 0);
        c.write();
        struct stat st {};
        ASSERT_EQ(stat(c.path, &st), 0) << c.path;
        EXPECT_EQ(st.st_gid, 4242u) << c.path << " owned by " << c.owner;
        // Single bits are tested instead of the whole mode, because the configuration file is 0660
        // while the logs are 0640.
        EXPECT_NE(st.st_mode & 0040, 0u) << c.path << " readable by the group";
        EXPECT_EQ(st.st_mode & 0007, 0u) << c.path << " not the world's";
    }
    umask(old);
    ASSERT_EQ(chown(KEY_FILE, 0, 0), 0);
}

// One call of RecordToEventLog and the code expected in its record. The output source matters for
// event 28 of kind 1: sources 3 to 7 give codes 10 to 14, while 2 and 8 give no record.
struct EventCase {
    int kind;
    int event;
    int source;
    int code;  // -1: no record
};

TEST_F(UpsFileTest, EventTableDecidesWhichRecordIsWritten) {
    const EventCase cases[] = {
        {1, 5, 3, 0},   {1, 2, 3, 1},   {1, 26, 3, 2},  {2, 5, 3, 3},   {1, 19, 3, 4},  {2, 19, 3, 5},
        {1, 7, 3, 6},   {2, 7, 3, 7},   {1, 0, 3, 8},   {1, 28, 3, 10}, {1, 28, 4, 11}, {1, 28, 5, 12},
        {1, 28, 6, 13}, {1, 28, 7, 14}, {2, 23, 3, 15}, {2, 0, 3, -1},  {2, 2, 3, -1},  {1, 23, 3, -1},
        {1, 28, 2, -1}, {1, 28, 8, -1}, {1, 25, 3, -1}, {2, 26, 3, -1}, {1, 1, 3, -1},  {1, 22, 3, -1},
        {1, 21, 3, -1}, {2, 21, 3, -1}, {3, 5, 3, -1},  {0, 5, 3, -1},  {1, 30, 3, -1}, {2, 28, 5, -1},
    };
    for (const auto& c : cases) {
        // With the log removed, an event without a record leaves nothing to read, and a written
        // one is the file's only content. The call returns 0 in both cases.
        unlink("/etc/zoltplus/ZOLTPRO.LOG");
        b().upsOutputSource = c.source;
        const time_t before = time(nullptr);
        EXPECT_EQ(RecordToEventLog(c.kind, c.event), 0);
        const std::string log = ReadFile("/etc/zoltplus/ZOLTPRO.LOG");
        EXPECT_EQ(EventLogCode(c.kind, c.event, c.source), c.code);
        if (c.code < 0) {
            EXPECT_EQ(log.size(), 0u) << c.kind << "/" << c.event;
            continue;
        }
        ASSERT_EQ(log.size(), 70u) << c.kind << "/" << c.event;
        char expect[EVENT_RECORD_LEN + 1];
        // The zeroed time is only a filler: bytes 4 to 23 hold date and time and are left out of
        // the comparison, which covers the code before them and the text after them.
        struct tm when {};
        FormatEventRecord(expect, c.code, when);
        EXPECT_EQ(log.substr(0, 4), std::string(expect, 4)) << c.kind << "/" << c.event;
        EXPECT_EQ(log.substr(24), std::string(expect + 24)) << c.kind << "/" << c.event;
        int code, mon, day, year, hour, min, sec;
        ASSERT_EQ(std::sscanf(log.c_str(), "%2d  %2d/%2d/%4d  %2d:%2d:%2d", &code, &mon, &day, &year, &hour, &min,
                              &sec),
                  7);
        // Reads the printed time back as local seconds, so it can be held between the clock before
        // the call and the clock now. A record written in UTC would fail in any zone with an
        // offset.
        const time_t written = zltest::LocalSeconds(year, mon, day, hour, min, sec);
        EXPECT_GE(written, before);
        EXPECT_LE(written, time(nullptr)) << "local time of writing";
    }
}

// Inputs of one data record and the text expected after the time. Battery voltage and both
// frequencies are in tenths, so 136 prints as 13.6 and 600 as 60.0.
struct DataCase {
    int in, out, batt, inF, outF, load, temp;
    uint32_t alarm;
    const char* fields;  // after "03/05/2025,07:08,"
};

TEST_F(UpsFileTest, DataRecordsKeepTheirWidthWithClamping) {
    // Negative values print as -02 or -2.0 and values above 999 as 999 or 99.9, so a column never
    // grows. The rows with INT_MIN and INT_MAX check that the limits hold at the ends of the type.
    const DataCase cases[] = {
        {230, 229, 136, 600, 599, 45, 30, 0x20, "230,229,13.6,60.0,59.9,045,030,0x00000020"},
        {0, 0, 0, 0, 0, 0, 0, 0, "000,000,00.0,00.0,00.0,000,000,0x00000000"},
        {-5, -1, -1, -7, -100000, -3, -40, 0x10000000, "-02,-02,-2.0,-2.0,-2.0,-02,-02,0x10000000"},
        {999, 1000, 999, 1000, 100000, 1000, 5000, 0xffffffffu, "999,999,99.9,99.9,99.9,999,999,0xffffffff"},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, 0x80000, "-02,999,-2.0,99.9,-2.0,999,-02,0x00080000"},
        {7, 12, 5, 9, 10, 100, 99, 1, "007,012,00.5,00.9,01.0,100,099,0x00000001"},
    };
    for (const auto& c : cases) {
        char out[DATA_RECORD_LEN + 1];
        ASSERT_EQ(FormatDataRecord(out, FixedTime(), c.in, c.out, c.batt, c.inF, c.outF, c.load, c.temp, c.alarm),
                  DATA_RECORD_LEN)
            << c.fields;
        EXPECT_EQ(std::string(out), std::string("03/05/2025,07:08,") + c.fields + "\r\n");
        // Fixed comma positions let a reader take the columns by offset; the record is 60 bytes
        // including CR LF.
        for (int comma : {10, 16, 20, 24, 29, 34, 39, 43, 47}) EXPECT_EQ(out[comma], ',') << c.fields;
    }
}

TEST_F(UpsFileTest, DataLogIsWrittenOnlyForASmartUps) {
    RecordToDataLog(230, 229, 136, 600, 599, 45, 30, 0x20);
    const std::string log = ReadFile("/etc/zoltplus/ZOLTPRO.DAT");
    ASSERT_EQ(log.size(), 60u);
    EXPECT_EQ(log.substr(16), ",230,229,13.6,60.0,59.9,045,030,0x00000020\r\n");

    // Contact closure: neither written nor shortened.
    const std::string big = Records(600, DATA_RECORD_LEN);
    WriteFile("/etc/zoltplus/ZOLTPRO.DAT", big);
    b().vekSignalType = 0;
    RecordToDataLog(230, 229, 136, 600, 599, 45, 30, 0x20);
    EXPECT_EQ(ReadFile("/etc/zoltplus/ZOLTPRO.DAT"), big);
    b().vekSignalType = 1;
    RecordToDataLog(230, 229, 136, 600, 599, 45, 30, 0x20);
    EXPECT_EQ(ReadFile("/etc/zoltplus/ZOLTPRO.DAT").size(), 15960u);
}

// One log of the given size, the limit and record length passed to CutFileIfLong, its result, and
// the bytes that remain at the end.
struct CutCase {
    const char* name;
    std::size_t size;
    long maximum;
    int length;
    int result;
    std::size_t kept;
};

TEST_F(UpsFileTest, CutKeepsTheNewestHalf) {
    // A log is cut once its size reaches the limit, and keeps as many whole records as fit into
    // half the limit, but at least one: 32000 / 2 = 16000 holds 228 records of 70 bytes, or 15960
    // bytes.
    const CutCase cases[] = {
        {"event log over the default", 458 * 70, 32000, 70, 0, 228 * 70},
        {"data log over the default", 534 * 60, 32000, 60, 0, 266 * 60},
        {"size equal to the maximum, not whole records", 32000, 32000, 70, 0, 15960},
        {"one byte below the maximum", 31999, 32000, 70, 0, 31999},
        {"tiny maximum keeps one record", 3 * 70, 100, 70, 0, 70},
        {"maximum 0 keeps one record", 3 * 70, 0, 70, 0, 70},
        {"negative maximum keeps one record", 5 * 60, -5, 60, 0, 60},
        {"a single record stays", 70, 0, 70, 0, 70},
        {"empty log", 0, 0, 70, 0, 0},
    };
    const std::string path = "/etc/zoltplus/ZOLTPRO.LOG";
    for (const auto& c : cases) {
        // Numbered pieces of 10 bytes, trimmed to the exact size, make each stretch of the content
        // different. Keeping the wrong end or starting at the wrong byte would therefore fail the
        // comparison.
        std::string content = Records(static_cast<int>(c.size / 10 + 1), 10).substr(0, c.size);
        WriteFile(path, content);
        // The mode is set by hand so that the check below shows the shortened log keeping it.
        chmod(path.c_str(), 0640);
        EXPECT_EQ(CutFileIfLong(path.c_str(), c.maximum, c.length), c.result) << c.name;
        const std::string after = ReadFile(path);
        EXPECT_EQ(after.size(), c.kept) << c.name;
        EXPECT_EQ(after, content.substr(content.size() - c.kept)) << c.name << ": the newest bytes, unchanged";
        struct stat st {};
        stat(path.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << c.name;
        EXPECT_FALSE(Exists("/etc/zoltplus/KWENPRO.TMP")) << c.name;
    }
    EXPECT_EQ(CutFileIfLong("/etc/zoltplus/missing.log", 10, 70), -1);
    // The last case left the log empty, so a record length of 0 is refused even when there is
    // nothing to cut.
    EXPECT_EQ(CutFileIfLong(path.c_str(), 10, 0), -1);
}

TEST_F(UpsFileTest, EventLogIsCutAtItsLimitThroughTheWriter) {
    const std::string path = "/etc/zoltplus/ZOLTPRO.LOG";
    WriteFile(path, Records(456, EVENT_RECORD_LEN));  // 31920 bytes
    // The record is appended before the size is checked: 31920 + 70 = 31990 stays, and the next
    // one makes 32060 and causes the cut. Of 458 records the last 228 remain, so the first one
    // kept is number 230.
    RecordToEventLog(1, 5);
    EXPECT_EQ(ReadFile(path).size(), 457u * 70) << "31990 bytes are below the maximum";
    RecordToEventLog(1, 5);
    const std::string log = ReadFile(path);
    ASSERT_EQ(log.size(), 228u * 70);
    EXPECT_EQ(log.substr(0, 3), "230") << "records 230 to 455 and the two new ones remain";
    EXPECT_EQ(log.substr(log.size() - 70, 2), "00");
}

// A link planted as the temporary file is replaced, never written through.
TEST_F(UpsFileTest, CutNeverFollowsALinkedTemporaryFile) {
    WriteFile("/tmp/victim", "keep me");
    // The link already stands at the name the cut uses for its copy. Opening it for writing
    // without removing it first would empty the victim file.
    ASSERT_EQ(symlink("/tmp/victim", "/etc/zoltplus/KWENPRO.TMP"), 0);
    const std::string log = Records(10, EVENT_RECORD_LEN);
    WriteFile("/etc/zoltplus/ZOLTPRO.LOG", log);
    EXPECT_EQ(CutFileIfLong("/etc/zoltplus/ZOLTPRO.LOG", 200, EVENT_RECORD_LEN), 0);
    EXPECT_EQ(ReadFile("/tmp/victim"), "keep me");
    EXPECT_EQ(ReadFile("/etc/zoltplus/ZOLTPRO.LOG"), log.substr(log.size() - EVENT_RECORD_LEN));
    struct stat st {};
    EXPECT_NE(lstat("/etc/zoltplus/KWENPRO.TMP", &st), 0) << "the temporary file is gone after the cut";
}

TEST_F(UpsFileTest, SmallLogOperations) {
    char line[LOG_LINE_MAX + 1];
    // A missing log counts as no records, but reading from it or purging it is an error.
    EXPECT_EQ(GetEventRecordNo(), 0);
    EXPECT_EQ(GetARecordFromEventLog(1, line), -1);
    EXPECT_EQ(PurgeEventLogFile(), -1);

    WriteFile("/etc/zoltplus/ZOLTPRO.LOG", Records(3, EVENT_RECORD_LEN) + "partial");
    EXPECT_EQ(GetEventRecordNo(), 3);
    ASSERT_EQ(GetARecordFromEventLog(2, line), 0);
    EXPECT_EQ(std::string(line), Records(1, EVENT_RECORD_LEN, 1));
    ASSERT_EQ(GetARecordFromEventLog(4, line), 0);
    EXPECT_STREQ(line, "partial");
    ASSERT_EQ(GetARecordFromEventLog(9, line), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(GetARecordFromEventLog(0, line), -1);
    EXPECT_EQ(PurgeEventLogFile(), 0);
    EXPECT_FALSE(Exists("/etc/zoltplus/ZOLTPRO.LOG"));

    // The count goes by size alone, so 200 bytes without a line end are 200 / 60 = 3 records.
    // Reading the first line stops at LOG_LINE_MAX characters, which with the NUL just fills the
    // buffer.
    WriteFile("/etc/zoltplus/ZOLTPRO.DAT", std::string(200, 'z'));
    EXPECT_EQ(GetDataRecordNo(), 3);
    ASSERT_EQ(GetARecordFromDataLog(1, line), 0);
    EXPECT_EQ(std::strlen(line), static_cast<std::size_t>(LOG_LINE_MAX)) << "a line without its end is bounded";
    EXPECT_EQ(PurgeDataLogFile(), 0);
    EXPECT_EQ(GetDataRecordNo(), 0);
}

}  // namespace
