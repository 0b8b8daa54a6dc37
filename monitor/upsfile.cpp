/*
 * Keeps the configuration file, the event log and the data log. MakeUpsFileName builds the paths
 * in gPaths from the program's directory and should run before the rest, or the built-in paths
 * apply. ReadConfigFile fills the record lpUpsBuffer, clamps its settings and derives the timers
 * from them. Both logs hold records of one fixed length, so record n starts at (n - 1) times that
 * length. Formatting, appending and reading back rely on this grid, and a record of another length
 * is not written.
 */
#include "upsfile.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "errorlog.h"
#include "files.h"
#include "schedule.h"
#include "sharemem.h"
#include "upsbuffer.h"

namespace {

// Taken from the record's own field, so gPaths and the copies made by MakeUpsFileName have the
// same room.
constexpr int kPathLen = sizeof(UpsBuffer::szConfigFile);

// The unit's own copies of the paths it writes.
struct FilePaths {
    char data[kPathLen] = "/etc/zoltplus/ZOLTPRO.DAT";
    char event[kPathLen] = "/etc/zoltplus/ZOLTPRO.LOG";
    char trap[kPathLen] = "/etc/zoltplus/ZOLTPRO.TRA";
    char config[kPathLen] = "/etc/zoltplus/ZOLTPRO.CFG";
    char temp[kPathLen] = "/etc/zoltplus/KWENPRO.TMP";
};
FilePaths gPaths;

// Callers multiply in 64 bits and narrow here: 40000000 minutes are 2400000000 seconds, which
// becomes INT32_MAX instead of wrapping to a negative timer.
int32_t Saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::string DirectoryOf(const char* path) {
    char dir[kPathLen];
    GetPathNoFileName(path, dir, sizeof dir);
    return dir;
}

int ClampReading(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

bool ToLocal(struct tm* out) {
    const time_t now = time(nullptr);
    return localtime_r(&now, out) != nullptr;
}

// tm_year counts from 1900, so 124 gives 2024. The limits keep the year within the four digits the
// records reserve.
int ClampYear(int tmYear) { return ClampReading(tmYear + 1900, 0, 9999); }

// Failed log records and failed configuration saves draw on this one limit.
LogLimit gFileLog(5);

// Appends one record; the log is created when missing. A short write (a
// full disk) is cut back to the old size, so that no torn record shifts
// every later one off the log's record grid.
void AppendRecord(const char* path, const char* record, std::size_t size) {
    // The umask keeps the logs from the world; the suite's group (the key
    // file's) reads them, as the manager does.
    if (!record) {
        // A null record writes nothing but still creates the log. O_NOFOLLOW makes the open fail
        // when the path itself is a symbolic link.
        Fd fd(open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd) KeepSuiteGroup(fd.get(), 0040);
        return;
    }
    bool partialKept = false;
    if (AppendWholeRecord(path, record, size, 0644, &partialKept) == 0) return;
    // Saved first, because the calls that build the message may change errno.
    const int saved = errno;
    char text[300];
    std::snprintf(text, sizeof text, "Record not written to %s (%s)%s", path, std::strerror(saved),
                  partialKept ? ", the log keeps a partial record" : "");
    WriteErrorLogLimited(gFileLog, "upsfile", text);
}

// Returns true when the field had to be changed, which ClampUpsSettings uses to decide on its log
// line.
template <typename T>
bool ClampField(T& field, T low, T high) {
    if (field >= low && field <= high) return false;
    field = field < low ? low : high;
    return true;
}

long FileSizeOf(const char* path) {
    Fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return -1;
    return filelength(fd.get());
}

// Leaves an empty text in out on failure. An offset at or past the end of the file is no failure:
// nothing is read, out stays empty and the result is 0.
int ReadRecordAt(const char* path, long offset, char* out) {
    if (!out) return -1;
    out[0] = '\0';
    Fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return -1;
    char line[LOG_LINE_MAX + 1];
    const ssize_t n = pread(fd.get(), line, LOG_LINE_MAX, offset);
    if (n < 0) return -1;
    std::size_t len = static_cast<std::size_t>(n);
    // The read may run into the next record: 79 bytes from the start of a 70-byte event record
    // include 9 bytes of the following one. Cutting after the first newline drops them; without a
    // newline the text keeps what was read.
    if (const void* nl = std::memchr(line, '\n', len)) len = static_cast<const char*>(nl) - line + 1;
    std::memcpy(out, line, len);
    out[len] = '\0';
    return 0;
}

}  // namespace

const char* EventLogPath() { return gPaths.event; }
const char* DataLogPath() { return gPaths.data; }
const char* ConfigFilePath() { return gPaths.config; }

// The directory keeps its closing separator, but the result does not count it:
// "/etc/zoltplus/upsmon" gives "/etc/zoltplus/" and 13. A path without a separator gives an empty
// directory and -1.
int GetPathNoFileName(const char* path, char* directory, int size) {
    if (!directory || size <= 0) return -1;
    directory[0] = '\0';
    if (!path) return -1;
    // A slash is looked for only when the path has no backslash at all.
    const char* sep = std::strrchr(path, '\\');
    if (!sep) sep = std::strrchr(path, '/');
    if (!sep) return -1;
    const std::size_t len = static_cast<std::size_t>(sep - path) + 1;
    // A directory too long for the buffer is cut, leaving room for the NUL; the result still tells
    // the uncut length.
    const std::size_t copy = len < static_cast<std::size_t>(size) ? len : static_cast<std::size_t>(size) - 1;
    std::memcpy(directory, path, copy);
    directory[copy] = '\0';
    return static_cast<int>(len - 1);
}

void MakeUpsFileName(const char* programPath) {
    // A program path without a directory gives an empty text here, so the files then lie in the
    // working directory.
    const std::string dir = DirectoryOf(programPath);
    const struct {
        char* own;
        const char* name;
    } files[] = {
        {gPaths.data, "ZOLTPRO.DAT"},   {gPaths.event, "ZOLTPRO.LOG"}, {gPaths.trap, "ZOLTPRO.TRA"},
        {gPaths.config, "ZOLTPRO.CFG"}, {gPaths.temp, "KWENPRO.TMP"},
    };
    for (const auto& f : files) std::snprintf(f.own, kPathLen, "%s%s", dir.c_str(), f.name);
    // The unit's own paths are set by now, so they also hold when no record is attached yet.
    if (!lpUpsBuffer) return;
    CopyField(lpUpsBuffer->szDataLogFile, gPaths.data);
    CopyField(lpUpsBuffer->szEventLogFile, gPaths.event);
    CopyField(lpUpsBuffer->szTrapLogFile, gPaths.trap);
    CopyField(lpUpsBuffer->szConfigFile, gPaths.config);
    CopyField(lpUpsBuffer->szTempFile, gPaths.temp);
}

void TerminateConfigTexts() {
    if (lpUpsBuffer) TerminateConfigTexts(*lpUpsBuffer);
}

// Returns 0 only after a full load. On other outcomes it returns -1 before the timers are derived,
// so these keep the values they had.
int ReadConfigFile() {
    if (!lpUpsBuffer) return -1;
    UpsBuffer& b = *lpUpsBuffer;
    long size = -1;
    switch (LoadConfigChunks(b, gPaths.config, &size)) {
    case CONFIG_LOADED:
        break;
    case CONFIG_WRONG_SIZE: {
        // Kept for the operator: the next save would overwrite it with defaults.
        const std::string bad = std::string(gPaths.config) + ".bad";
        // rename replaces a ".bad" file left by an earlier failure, so just the latest one is
        // kept.
        const bool kept = rename(gPaths.config, bad.c_str()) == 0;
        char text[400];
        std::snprintf(text, sizeof text, "Configuration file has %ld bytes, not %d; defaults used%s%s", size,
                      CONFIG_FILE_SIZE, kept ? ", the file is kept as " : "", kept ? bad.c_str() : "");
        WriteErrorLog("upsfile", text);
        return -1;
    }
    case CONFIG_UNREADABLE:
        WriteErrorLog("upsfile", "Configuration file cannot be read; defaults used");
        return -1;
    default:
        return -1;
    }

    // The platform text loaded from the file is not kept.
    CopyField(b.vekPlatForm, "UNKNOWN");
    // Must come before the timers, which are computed from the clamped values: a stored countdown
    // of 0 becomes 1 and gives 60 seconds.
    ClampUpsSettings(b);
    b.vekCountdownTimer = Saturate(int64_t{b.vekCountdownSetting} * 60);
    b.nPowerFailNoticeTimer = b.vekAlarmDelayTime;
    b.nAlarmReminderTimer = b.vekAlarmInterval;
    b.nDataLogTimer = Saturate(int64_t{b.vekDataRecordInterval} * 60);
    int kind = -1;
    int seconds = -1;
    GetNextSchTest(&kind, &seconds);
    b.nNextTestKind = kind;
    b.nNextTestTimer = seconds;
    GetNextSchOff(&seconds);
    b.nNextOffTimer = seconds;
    return 0;
}

int WriteConfigFile() {
    if (!lpUpsBuffer) return -1;
    // The file holds the SNMP communities; the manager writes it too.
    if (SaveConfigChunks(*lpUpsBuffer, gPaths.config, CONFIG_FILE_MODE) == 0) return 0;
    char text[320];
    std::snprintf(text, sizeof text, "Configuration file %s not saved (%s)", gPaths.config, std::strerror(errno));
    WriteErrorLogLimited(gFileLog, "upsfile", text);
    return -1;
}

void RemoveConfigTemp() { unlink(ConfigTempPath(gPaths.config).c_str()); }

// The pointer to member lets one loop handle settings from different places in the record; the
// name serves the log line.
struct SettingRange {
    const char* name;
    int32_t UpsBuffer::*field;
    int32_t low;
    int32_t high;
};

// The ranges the settings dialogs allow; values from a file or a segment
// are held to them before they steer anything.
constexpr SettingRange kSettingRanges[] = {
    {"signal type", &UpsBuffer::vekSignalType, 0, 1},
    {"countdown", &UpsBuffer::vekCountdownSetting, 1, 540},
    {"countdown timer", &UpsBuffer::vekCountdownTimer, 0, 540 * 60},
    {"switch-off delay", &UpsBuffer::vekOffDelayTime, 1, 600},
    {"alarm delay", &UpsBuffer::vekAlarmDelayTime, 0, 30},
    {"alarm interval", &UpsBuffer::vekAlarmInterval, 30, 999},
    {"client delay", &UpsBuffer::vekShutdownClientDelay, 0, 120},
    {"command time", &UpsBuffer::vekMaxShutdownFileExecTime, 0, 300},
    {"event log size", &UpsBuffer::vekMaxEventFileLength, 2 * EVENT_RECORD_LEN, INT32_MAX},
    {"data log size", &UpsBuffer::vekMaxDataFileLength, 2 * DATA_RECORD_LEN, INT32_MAX},
};

// The flag is static, so one line is logged per process, while later values out of range are still
// corrected silently.
void ClampUpsSettings(UpsBuffer& b) {
    static bool logged = false;
    for (const SettingRange& r : kSettingRanges) {
        const int32_t was = b.*r.field;
        // ClampField has to stand before the test of logged. The other way round, the short
        // circuit would stop the clamping after the first logged value.
        if (!ClampField(b.*r.field, r.low, r.high) || logged) continue;
        logged = true;
        char text[160];
        std::snprintf(text, sizeof text, "Setting %s %d out of range %d..%d, %d used", r.name, was, r.low, r.high,
                      b.*r.field);
        WriteErrorLog("upsfile", text);
    }
}

// Maps an event to its row in eventType. The same event number means different rows by kind: event
// 5 gives 0 for kind 1 and 3 for kind 2. Pairs without a row give -1, and RecordToEventLog then
// writes no record.
int EventLogCode(int kind, int event, int outputSource) {
    if (kind == 1) {
        switch (event) {
            case 0: return 8;
            case 2: return 1;
            case 5: return 0;
            case 7: return 6;
            case 19: return 4;
            case 26: return 2;
            // The output source picks the row: OUTPUT_NORMAL gives 10 and the next source 11. A
            // source outside the range writes no record.
            case 28: return outputSource >= OUTPUT_NORMAL && outputSource <= OUTPUT_REDUCER ? 10 + (outputSource - OUTPUT_NORMAL) : -1;
            default: return -1;
        }
    }
    if (kind == 2) {
        switch (event) {
            case 5: return 3;
            case 7: return 7;
            case 19: return 5;
            case 23: return 15;
            default: return -1;
        }
    }
    return -1;
}

int FormatEventRecord(char* out, int code, const struct tm& when) {
    if (!out || code < 0 || code >= EVENT_TYPE_COUNT) return -1;
    // The widths add up to 70: code 2, date 10, time 8, three gaps of 2, the bracketed text 42 and
    // the line end 2. The text is padded or cut to 40 characters, so its length cannot move the
    // next record.
    const int n = std::snprintf(out, EVENT_RECORD_LEN + 1, "%02d  %02d/%02d/%04d  %02d:%02d:%02d  [%-40.40s]\r\n",
                                code, ClampReading(when.tm_mon + 1, 0, 99), ClampReading(when.tm_mday, 0, 99),
                                ClampYear(when.tm_year), ClampReading(when.tm_hour, 0, 99),
                                ClampReading(when.tm_min, 0, 99), ClampReading(when.tm_sec, 0, 99),
                                eventType[code]);
    // snprintf returns the length the text needed, so a record that was too long is caught here as
    // well as a short one.
    return n == EVENT_RECORD_LEN ? n : -1;
}

int FormatDataRecord(char* out, const struct tm& when, int inVolt, int outVolt, int battVolt, int inFreq,
                     int outFreq, int load, int temperature, uint32_t alarm) {
    if (!out) return -1;
    // Every field keeps its width: whole values -2..999, tenths -2.0..99.9.
    const auto whole = [](int v) { return v < 0 ? -2 : (v > 999 ? 999 : v); };
    // Readings come in tenths: 523 prints as 52.3 and 1200 is held to 999, printed as 99.9. A
    // negative reading becomes -20 and prints as -2.0, four characters like the others.
    const auto tenths = [](int v) { return v < 0 ? -20 : (v > 999 ? 999 : v); };
    inVolt = whole(inVolt);
    outVolt = whole(outVolt);
    load = whole(load);
    temperature = whole(temperature);
    battVolt = tenths(battVolt);
    inFreq = tenths(inFreq);
    outFreq = tenths(outFreq);
    // The remainder of a negative number is not positive in C++, and a minus sign here would widen
    // the field.
    const auto tenthsPart = [](int v) { return v < 0 ? -v % 10 : v % 10; };
    const int n = std::snprintf(
        out, DATA_RECORD_LEN + 1, "%02d/%02d/%04d,%02d:%02d,%03d,%03d,%02d.%01d,%02d.%01d,%02d.%01d,%03d,%03d,0x%08x\r\n",
        ClampReading(when.tm_mon + 1, 0, 99), ClampReading(when.tm_mday, 0, 99), ClampYear(when.tm_year),
        ClampReading(when.tm_hour, 0, 99), ClampReading(when.tm_min, 0, 99), inVolt, outVolt, battVolt / 10,
        tenthsPart(battVolt), inFreq / 10, tenthsPart(inFreq), outFreq / 10, tenthsPart(outFreq), load,
        temperature, static_cast<unsigned>(alarm));
    return n == DATA_RECORD_LEN ? n : -1;
}

// An event without a row still creates the log and has its length checked, so the result is that
// of the cut and does not tell whether a record was written.
int RecordToEventLog(int kind, int event) {
    const int source = lpUpsBuffer ? lpUpsBuffer->upsOutputSource : 0;
    const int code = EventLogCode(kind, event, source);
    char record[EVENT_RECORD_LEN + 1];
    struct tm now {};
    // The order counts: now must be filled before the formatting reads it, and the length check
    // keeps an incomplete record out of the log.
    const bool due = code >= 0 && ToLocal(&now) && FormatEventRecord(record, code, now) == EVENT_RECORD_LEN;
    AppendRecord(gPaths.event, due ? record : nullptr, EVENT_RECORD_LEN);
    const long maximum = lpUpsBuffer ? lpUpsBuffer->vekMaxEventFileLength : 32000;
    return CutFileIfLong(gPaths.event, maximum, EVENT_RECORD_LEN);
}

void RecordToDataLog(int inVolt, int outVolt, int battVolt, int inFreq, int outFreq, int load, int temperature,
                     uint32_t alarm) {
    // Signal type 0 keeps no data log, so not even an empty file is made.
    if (!lpUpsBuffer || lpUpsBuffer->vekSignalType == 0) return;
    char record[DATA_RECORD_LEN + 1];
    struct tm now {};
    const bool due = ToLocal(&now) && FormatDataRecord(record, now, inVolt, outVolt, battVolt, inFreq, outFreq,
                                                       load, temperature, alarm) == DATA_RECORD_LEN;
    AppendRecord(gPaths.data, due ? record : nullptr, DATA_RECORD_LEN);
    CutFileIfLong(gPaths.data, lpUpsBuffer->vekMaxDataFileLength, DATA_RECORD_LEN);
}

int CutFileIfLong(const char* path, long maximum, int recordLength) {
    if (!path) return -1;
    // The temporary file is placed beside the log being cut, whatever path the caller passes, not
    // at the path in gPaths.
    return CutToNewestHalf(path, maximum, recordLength, (DirectoryOf(path) + "KWENPRO.TMP").c_str());
}

// A log that does not exist also gives -1. After a purge the next RecordToEventLog creates the
// file again.
int PurgeEventLogFile() { return unlink(gPaths.event) == 0 ? 0 : -1; }

int PurgeDataLogFile() { return unlink(gPaths.data) == 0 ? 0 : -1; }

int GetEventRecordNo() {
    const long size = FileSizeOf(gPaths.event);
    // The division ignores an incomplete record at the end: 170 bytes count as 2 records. A
    // missing file, with size -1, counts as 0.
    return size > 0 ? static_cast<int>(size / EVENT_RECORD_LEN) : 0;
}

int GetDataRecordNo() {
    const long size = FileSizeOf(gPaths.data);
    return size > 0 ? static_cast<int>(size / DATA_RECORD_LEN) : 0;
}

int GetARecordFromEventLog(int number, char* out) {
    if (out) out[0] = '\0';
    if (number < 1) return -1;
    // Record 3 starts at byte 2 * 70 = 140. A number past the last record returns 0 with an empty
    // text, so callers must look at the text too.
    return ReadRecordAt(gPaths.event, static_cast<long>(number - 1) * EVENT_RECORD_LEN, out);
}

int GetARecordFromDataLog(int number, char* out) {
    if (out) out[0] = '\0';
    if (number < 1) return -1;
    return ReadRecordAt(gPaths.data, static_cast<long>(number - 1) * DATA_RECORD_LEN, out);
}
