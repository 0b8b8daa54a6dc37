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

// A budget of error-log lines per minute shared by every line of one kind
// (dropped datagrams, a full queue), so that no flood can wipe the log.
class LogLimit {
public:
    explicit LogLimit(int perMinute) : perMinute_(perMinute) {}
    // True when one more line may be written now.
    bool Allow();
    // Lines held back since the last one allowed.
    int held() const { return held_; }
    void Reset();
    void ClearHeld() { held_ = 0; }

private:
    int perMinute_;
    int used_ = 0;
    int held_ = 0;
    bool started_ = false;
    unsigned windowStart_ = 0;
};

// WriteErrorLog within the limit; a line after held-back ones says how many
// were held. 0 written, 1 held back, -1 the log cannot be opened.
int WriteErrorLogLimited(LogLimit& limit, const char* tag, const char* text);
