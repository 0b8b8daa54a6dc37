// Small helpers the unit tests share: whole files, folder listings, line
// counts of the error log, the host name and calendar times.
#pragma once

#include <cctype>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>

#include "errorlog.h"

namespace zltest {

// ---- files ----------------------------------------------------------------------

// The whole file, "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
    WriteFile(path, bytes);
    chmod(path.c_str(), mode);
}

// True for anything at the path, a dangling link included.
inline bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

inline std::set<std::string> DirEntries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

inline int CountLines(const std::string& path) {
    int lines = 0;
    for (char c : ReadFile(path)) lines += c == '\n';
    return lines;
}

inline std::string ErrorLogText() { return ReadFile(ERROR_LOG_FILE); }
inline int ErrorLogLines() { return CountLines(ERROR_LOG_FILE); }

// ---- host and time -------------------------------------------------------------------

inline std::string Host() {
    utsname u{};
    uname(&u);
    return u.nodename;
}

// A broken-down time with the fields given, the rest zero.
inline struct tm CalendarTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// That local time in seconds, summer time or not as the zone has it then.
inline time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = CalendarTime(year, month, day, hour, minute, second);
    t.tm_isdst = -1;
    return mktime(&t);
}

// ---- test names ------------------------------------------------------------------------

// Names parameterised cases after their `name` field, every character that
// may not stand in a test name made '_'.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    }
};

}  // namespace zltest
