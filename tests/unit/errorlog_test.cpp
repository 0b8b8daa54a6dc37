/*
 * Checks the error log: how a line is laid out, how it is appended, and how the oldest part of a
 * grown log is cut away. The tests work on the real paths ERROR_LOG_FILE and ERROR_LOG_TEMP, which
 * the fixture clears before each one together with the count of lines written. Most cut tests fill
 * the log with lines of known length, call CutErrorLog directly and compare what remains byte for
 * byte; one reaches the cut through WriteErrorLog. The group test also changes the owner of
 * KEY_FILE, so it needs the rights to do so.
 */
#include "errorlog.h"

#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sharemem.h"
#include "unit_helpers.h"

namespace {

using zltest::ReadFile;
using zltest::WriteFile;

// getline drops the line end, so a final "\n" adds no entry, while a blank line counts as an empty
// one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Numbered lines of exactly 80 bytes each.
std::string NumberedLines(int first, int count) {
    // The length is 4 for "old ", 4 digits, a blank, 70 zeros and the line end, 80 in all; 400
    // lines are thus 32000 bytes. The remainder keeps the number at four digits.
    std::string text;
    for (int i = first; i < first + count; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", i % 10000);
        text += "old " + std::string(number) + " " + std::string(70, '0') + "\n";
    }
    return text;
}

class ErrorLog : public ::testing::Test {
protected:
    // Some tests put a directory in place of the log or the temporary file, so both unlink and
    // rmdir are tried; the one that does not fit just fails. The count lives in the process and
    // would otherwise carry over and shift the write at which a cut happens.
    void SetUp() override {
        unlink(ERROR_LOG_FILE);
        rmdir(ERROR_LOG_FILE);
        unlink(ERROR_LOG_TEMP);
        rmdir(ERROR_LOG_TEMP);
        ResetErrorLogCount();
    }
};

struct FormatCase {
    const char* tag;
    const char* text;
    const char* line;
};

// The tag is padded to 10 characters between two pairs of blanks: "monitor" has 7, so 3 + 2 = 5
// blanks follow it. A longer tag is kept whole and pushes the text to the right.
TEST(ErrorLogFormat, LinesAsWritten) {
    const std::tm when = zltest::CalendarTime(2024, 3, 5, 8, 7, 9);
    const FormatCase cases[] = {
        {"monitor", "monitor program start", "2024/03/05 08:07:09  monitor     monitor program start\n"},
        {"abcdefghij", "ten", "2024/03/05 08:07:09  abcdefghij  ten\n"},
        {"a_longer_module_tag", "whole", "2024/03/05 08:07:09  a_longer_module_tag  whole\n"},
        // One line per entry: a text's own line ends are dropped, inner
        // ones become blanks.
        {"ipc", "OpenConnect() return -1\n", "2024/03/05 08:07:09  ipc         OpenConnect() return -1\n"},
        {"ipc", "two ends\n\n", "2024/03/05 08:07:09  ipc         two ends\n"},
        {"ipc", "crlf\r\n", "2024/03/05 08:07:09  ipc         crlf\n"},
        {"upsnmp", "first\nsecond\n", "2024/03/05 08:07:09  upsnmp      first second\n"},
        {"ipc", "\n", "2024/03/05 08:07:09  ipc         \n"},
        {nullptr, nullptr, "2024/03/05 08:07:09              \n"},  // 2 + 10 + 2 blanks
    };
    for (const auto& c : cases) {
        std::string expected = c.line;
        EXPECT_EQ(FormatErrorLogLine(when, c.tag, c.text), expected) << (c.tag ? c.tag : "null");
    }
}

TEST_F(ErrorLog, AppendsLinesWithTheLocalTime) {
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(WriteErrorLog("monitor", "monitor program start"), 0);
    ASSERT_EQ(WriteErrorLog("ipc", "second\n"), 0);
    std::time_t after = std::time(nullptr);

    std::string text = ReadFile(ERROR_LOG_FILE);
    std::regex first(R"(^(\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2})  monitor     monitor program start\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, first)) << text;
    // The stamp is read back as local time and must lie between the clock readings taken around
    // the two writes.
    std::time_t written = zltest::LocalSeconds(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                                               std::stoi(m[5]), std::stoi(m[6]));
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
    EXPECT_NE(text.find("  ipc         second\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "no blank line";
    EXPECT_EQ(Lines(text).size(), 2u);
}

TEST_F(ErrorLog, UnopenableLogIsReportedOnStandardOutput) {
    // A directory at the log's path cannot be opened for writing, not even by root, where taking
    // away permissions would not stop the open.
    ASSERT_EQ(mkdir(ERROR_LOG_FILE, 0755), 0);
    testing::internal::CaptureStdout();
    int result = WriteErrorLog("monitor", "lost");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "Open error log file error!!!\n");
}

TEST_F(ErrorLog, ShortLogIsLeftAlone) {
    // 399 * 80 + 79 = 31999. The cut reports success with nothing done and leaves no temporary
    // file behind.
    std::string text = NumberedLines(0, 399) + std::string(79, 'x');  // 31999 bytes
    ASSERT_EQ(text.size(), 31999u);
    WriteFile(ERROR_LOG_FILE, text);
    EXPECT_EQ(CutErrorLog(), 0);
    EXPECT_EQ(ReadFile(ERROR_LOG_FILE), text);
    EXPECT_NE(access(ERROR_LOG_TEMP, F_OK), 0);
}

TEST_F(ErrorLog, FourthNextLineCutsTheOldest200Lines) {
    std::string old = NumberedLines(0, 400);
    ASSERT_EQ(old.size(), 32000u);
    WriteFile(ERROR_LOG_FILE, old);
    // The log is already long enough to be cut, yet the first three writes only append, giving
    // 401, 402 and 403 lines.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(WriteErrorLog("monitor", ("new " + std::to_string(i)).c_str()), 0);
        EXPECT_EQ(Lines(ReadFile(ERROR_LOG_FILE)).size(), 400u + i) << "no cut before the fourth line";
    }
    ASSERT_EQ(WriteErrorLog("monitor", "new 4"), 0);
    auto lines = Lines(ReadFile(ERROR_LOG_FILE));
    // 400 old lines less 200, plus the 4 new ones. Index 199 is therefore the last old line and
    // the new ones follow it.
    ASSERT_EQ(lines.size(), 204u);
    EXPECT_EQ(lines.front().substr(0, 8), "old 0200");
    EXPECT_EQ(lines[199].substr(0, 8), "old 0399");
    EXPECT_NE(lines.back().find("  monitor     new 4"), std::string::npos);
    EXPECT_NE(access(ERROR_LOG_TEMP, F_OK), 0);
}

// The cut counts pieces of at most 159 characters, not whole lines. The 401 bytes of the first
// line make pieces of 159, 159 and 83, leaving 197 of the 200 pieces for short lines.
TEST_F(ErrorLog, LongLineCountsAsThreePiecesAndModeIsKept) {
    std::string text = std::string(400, 'L') + "\n" + NumberedLines(0, 400);
    WriteFile(ERROR_LOG_FILE, text);
    ASSERT_EQ(chmod(ERROR_LOG_FILE, 0640), 0);
    ASSERT_EQ(CutErrorLog(), 0);
    std::string cut = ReadFile(ERROR_LOG_FILE);
    // Pieces 0..2 are the long line, 3..199 old lines 0..196.
    EXPECT_EQ(cut, NumberedLines(197, 203));
    struct stat st {};
    ASSERT_EQ(stat(ERROR_LOG_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ErrorLog, LineSplitAcrossTheCutKeepsItsTail) {
    // 199 short lines, then a 200-character line: its first 159 characters are
    // piece 200 and go, the rest stays unchanged.
    std::string tail = std::string(41, 'T') + "\n";
    // The log is 199 * 80 + 201 + 200 * 80 = 32121 bytes, long enough for a cut. The 200th piece
    // ends inside the long line, so the new log starts with its last 41 characters.
    std::string text = NumberedLines(0, 199) + std::string(159, 'H') + tail + NumberedLines(500, 200);
    WriteFile(ERROR_LOG_FILE, text);
    ASSERT_EQ(CutErrorLog(), 0);
    EXPECT_EQ(ReadFile(ERROR_LOG_FILE), tail + NumberedLines(500, 200));
}

TEST_F(ErrorLog, FailedCutLeavesTheLog) {
    std::string text = NumberedLines(0, 450);
    WriteFile(ERROR_LOG_FILE, text);
    // With a directory at its path the temporary file cannot be made, so the cut must fail before
    // it touches the log, here 36000 bytes long.
    ASSERT_EQ(mkdir(ERROR_LOG_TEMP, 0755), 0);
    EXPECT_EQ(CutErrorLog(), -1);
    EXPECT_EQ(ReadFile(ERROR_LOG_FILE), text);
}

// A key-group member's program must be able to log: the log takes the key
// file's group and the group may append, also when it existed before.
TEST_F(ErrorLog, LogTakesTheKeyFilesGroupAlsoWhenItExists) {
    // Under this mask a newly created file would get no group write permission, so the 0660
    // expected below has to be set explicitly.
    const mode_t old = umask(027);
    ASSERT_EQ(chown(KEY_FILE, 0, 0), 0);
    ASSERT_EQ(WriteErrorLog("monitor", "before the chgrp"), 0);
    ASSERT_EQ(chmod(ERROR_LOG_FILE, 0640), 0);
    ASSERT_EQ(chown(KEY_FILE, 0, 4242), 0);
    ASSERT_EQ(WriteErrorLog("monitor", "after the chgrp"), 0);
    struct stat st {};
    ASSERT_EQ(stat(ERROR_LOG_FILE, &st), 0);
    EXPECT_EQ(st.st_gid, 4242u);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    // The second half repeats the check for a log that the write itself has to create.
    unlink(ERROR_LOG_FILE);
    ASSERT_EQ(WriteErrorLog("monitor", "new log"), 0);
    ASSERT_EQ(stat(ERROR_LOG_FILE, &st), 0);
    EXPECT_EQ(st.st_gid, 4242u);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(Lines(ReadFile(ERROR_LOG_FILE)).size(), 1u);
    // The key file's group and the mask outlast this test, so both are put back for the ones that
    // follow.
    ASSERT_EQ(chown(KEY_FILE, 0, 0), 0);
    umask(old);
}

// SetUp has removed the log, so unlike a log that is merely short, an absent one is reported as a
// failure.
TEST_F(ErrorLog, MissingLogCannotBeCut) { EXPECT_EQ(CutErrorLog(), -1); }

}  // namespace
