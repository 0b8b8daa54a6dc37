// The common error log /etc/zoltplus/ZOLTPRO.ERR.
#pragma once

constexpr const char* ERROR_LOG_FILE = "/etc/zoltplus/ZOLTPRO.ERR";
constexpr const char* ERROR_LOG_TEMP = "/etc/zoltplus/pluserr.tmp";

// Appends "yyyy/mm/dd hh:mm:ss  TAG        TEXT\n"; every fourth line cuts the log.
// 0 written, -1 the log cannot be opened.
int WriteErrorLog(const char* tag, const char* text);

// Drops the oldest 200 pieces (lines, or 159-character parts of longer ones)
// once the log holds 32000 bytes or more. 0 done or nothing to do, -1 failure.
int CutErrorLog();
