// The common error log /etc/zoltplus/ZOLTPRO.ERR.
#pragma once

#include <ctime>
#include <string>

constexpr const char* ERROR_LOG_FILE = "/etc/zoltplus/ZOLTPRO.ERR";
constexpr const char* ERROR_LOG_TEMP = "/etc/zoltplus/pluserr.tmp";

constexpr long ERROR_LOG_CUT_SIZE = 32000;  // a log this long is shortened
constexpr int ERROR_LOG_CUT_PIECES = 200;   // pieces dropped per cut
constexpr int ERROR_LOG_PIECE = 159;        // longest piece counted as one line

// Appends "yyyy/mm/dd hh:mm:ss  TAG        TEXT\n"; every fourth line cuts the log.
// 0 written, -1 the log cannot be opened.
int WriteErrorLog(const char* tag, const char* text);

// Drops the oldest 200 pieces (lines, or 159-character parts of longer ones)
// once the log holds 32000 bytes or more. 0 done or nothing to do, -1 failure
// (the log then stays as it was).
int CutErrorLog();

// One log line for the given local time.
std::string FormatErrorLogLine(const std::tm& when, const char* tag, const char* text);

// Starts the every-fourth-line count of this process anew.
void ResetErrorLogCount();
