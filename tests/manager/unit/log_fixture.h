// Fixture logs of exact records, made with the suite's own record writers,
// in the sandbox's /etc/zoltplus.
#pragma once

#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "access.h"
#include "init.h"
#include "upsfile.h"

namespace logfix {

// Builds log contents in memory as strings of fixed-length records, which tests write to a path
// and compare with what they read back. Times start in When(), which turns a calendar month and
// year into the offsets of std::tm but does not normalise them, so callers must pass values in
// range. The single-record makers feed the series makers, whose fields are computed from the index
// and are therefore predictable.
inline std::tm When(int month, int day, int year, int hour = 12, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_year = year - 1900;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

inline std::string Event(int code, const std::tm& when) {
    char out[EVENT_RECORD_LEN + 8];
    const int n = FormatEventRecord(out, code, when);
    // A record of the wrong length becomes an empty string, so malformed bytes never enter a
    // fixture.
    return n == EVENT_RECORD_LEN ? std::string(out, n) : std::string();
}

inline std::string Data(const std::tm& when, int inVolt = 230, int temperature = 25, int load = 40) {
    char out[DATA_RECORD_LEN + 8];
    const int n = FormatDataRecord(out, when, inVolt, 229, 273, 500, 501, load, temperature, 0);
    return n == DATA_RECORD_LEN ? std::string(out, n) : std::string();
}

inline std::string Trap(const std::tm& when, const char* source, int kind, uint32_t mask) {
    char out[TRAP_RECORD_LEN + 8];
    const int n = FormatTrapLogRecord(out, when, source, kind, mask);
    return n == TRAP_RECORD_LEN ? std::string(out, n) : std::string();
}

inline void Write(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// n event records, record i (from 0) at minute i of 05/01/2026 with code i % 19.
inline std::string Events(int n) {
    std::string out;
    // Record 1500 falls on 05/02/2026 at 01:00:00 with code 18. The day is not carried into the
    // next month, so n should stay within 31 × 1440 = 44640.
    for (int i = 0; i < n; ++i) out += Event(i % 19, When(5, 1 + i / 1440, 2026, (i / 60) % 24, i % 60, i % 60));
    return out;
}
inline std::string Datas(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += Data(When(5, 1 + i / 1440, 2026, (i / 60) % 24, i % 60), 200 + i % 100);
    return out;
}
inline std::string Traps(int n) {
    std::string out;
    // The hour stays at 10, so times repeat after 60 records: record 60 has the time of record 0,
    // but mask bit 12 instead of bit 0.
    for (int i = 0; i < n; ++i) out += Trap(When(5, 1, 2026, 10, i % 60, 0), "10.0.0.1", 1 + i % 4, 1u << (i % 24));
    return out;
}

// The names in a directory.
inline std::set<std::string> Names(const char* dir) {
    std::set<std::string> names;
    // A directory that cannot be opened gives an empty set.
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace logfix
