/*
 * Fills and saves the configuration part of a UpsBuffer, keeps the trap log and takes apart short
 * texts. InitialUpsInfo clears the record and lets ReadConfigFile load it; when that returns -1,
 * StoreDefaults fills it instead, so the values come from the file or from the defaults, not from
 * a mixture. RecordToTrapLog formats a line, appends it and then has the log shortened, and all
 * three steps rely on the same fixed record length. Rewrites of existing files go through a copy
 * that is renamed over the old file, which stays in place if a step fails. The text parsers share
 * Trim, which strips spaces only.
 */
#include "init.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "errorlog.h"
#include "files.h"
#include "sharemem.h"

namespace {

constexpr const char* TAG = "init";

// Narrows a 64-bit result to the record's 32-bit fields by pinning it to the nearest limit, so an
// oversized value can't wrap round to the other sign.
int32_t Saturate(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Sets only the fields whose default isn't zero, apart from a few written as 0 explicitly, so it
// relies on the caller having cleared the record first.
void StoreDefaults(UpsBuffer& b) {
    CopyField(b.vekPlatForm, "UNIX");
    b.vekSystemStartTime = static_cast<int32_t>(time(nullptr));
    CopyField(b.vekUpsComPort, "/dev/ttyS0");
    b.vekCountdownSetting = 5;
    // Must agree with the setting above as ReadConfigFile would derive it: 5 minutes * 60 = 300
    // seconds. The data log timer below follows from its interval in the same way, 1 * 60 = 60.
    b.vekCountdownTimer = 300;
    b.vekOffDelayTime = 60;
    b.vekAlarmDelayTime = 0;
    b.vekAlarmInterval = 60;
    b.vekEnableSaveFile = 1;
    b.vekShutdownClientDelay = 10;
    b.vekEnableShutdown = 1;
    b.nLowBatteryShutdown = 1;
    b.vekEnablePopUpMessage = 1;
    b.vekConfigBatteryWarranty = 4;
    b.vekSetEnableBatteryWarrantyMsg = 0;
    b.nTempCelsius = 1;
    CopyField(b.vekModemComPort, "/dev/modem");
    CopyField(b.vekPowerFailureMessage, "Power failed, HOST #HOST# will be down in #TIME# min!");
    CopyField(b.vekAlarmMessage, "ALARM, HOST #HOST# will be down in #TIME# min!");
    CopyField(b.vekPowerRestoreMessage, "Power restored, HOST #HOST# is on commercial power.");
    CopyField(b.vekBatteryLowMessage, "Battery low, HOST #HOST# is being shut down now!");
    CopyField(b.vekShutdownMessage, "HOST #HOST# is being shut down.");
    b.vekMaxEventFileLength = 32000;
    b.vekDataRecordInterval = 1;
    b.vekMaxDataFileLength = 32000;
    const int32_t scope[5] = {85, 4, 600, 5, 1};
    std::memcpy(b.lScopeData, scope, sizeof scope);
    b.nAlarmReminderTimer = 60;
    b.nDataLogTimer = 60;
    b.vekConfigBattVolt = 240;
    b.reserved16000[1] = 60;
    b.vekSignalType = 1;
    CopyField(b.upsIdentName, "NA");
    CopyField(b.upsIdentAttachedDevices, "NA");
    b.upsBatteryStatus = 2;
    b.upsInputNumLines = 1;
    b.upsOutputNumLines = 1;
    b.upsOutputSource = OUTPUT_NORMAL;
    b.upsBypassFrequency = -2;
    b.upsBypassNumLines = -2;
    b.upsBypassVoltage[0] = -2;
    b.upsBypassCurrent[0] = -2;
    b.upsBypassPower[0] = -2;
    b.nTestCount = 1;
    b.upsTestResultsSummary = TEST_NONE;
    b.upsShutdownType = 1;
    b.upsShutdownAfterDelay = -1;
    b.upsStartupAfterDelay = -1;
    b.upsRebootWithDuration = -1;
    b.upsConfigAutoStart = 1;
    b.upsConfigAudibleStatus = 2;
    b.vekConfigSensitive = 1;
    b.nDateFormat = 1;
}

// Keeps the trailing slash so a file name can be appended directly. A path without a slash gives
// an empty string, which leaves the appended name relative to the current directory.
std::string DirectoryOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, static_cast<std::size_t>(slash - path + 1)) : std::string();
}

constexpr std::string_view kBlanks = " ";

// Returns a view into the caller's characters, valid only as long as they are. A text of nothing
// but spaces gives a view whose data pointer is null, hence the length checks before the memmove
// calls in ParseCommand and RemoveSpace.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Decimal like atol: optional sign, digits, the rest ignored; saturated.
int32_t DecimalOf(std::string_view s) {
    s = Trim(s);
    bool negative = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Holding the value at 2147483648 keeps the next multiplication far inside 64 bits however
        // many digits follow. The one extra above INT32_MAX lets "-2147483648" come out exact,
        // while the positive case is cut to 2147483647 by Saturate.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    return Saturate(negative ? -value : value);
}

}  // namespace

void GetFilePath(char* out) {
    if (out) std::memcpy(out, INIT_FILE_PATH, std::strlen(INIT_FILE_PATH) + 1);
}

int ReadConfigFile(UpsBuffer* record) {
    if (!record) return -1;
    UpsBuffer& b = *record;
    long size = -1;
    // The record is changed only on CONFIG_LOADED, so every other case can return at once and
    // leave the caller to apply defaults. A file that can't be opened ends in the default case,
    // without a log line.
    switch (LoadConfigChunks(b, INIT_CONFIG_FILE, &size)) {
    case CONFIG_LOADED:
        break;
    case CONFIG_WRONG_SIZE: {
        char text[128];
        std::snprintf(text, sizeof text, "Configuration file has %ld bytes, not %d; defaults used", size,
                      CONFIG_FILE_SIZE);
        WriteErrorLog(TAG, text);
        return -1;
    }
    case CONFIG_UNREADABLE:
        WriteErrorLog(TAG, "Configuration file cannot be read; defaults used");
        return -1;
    default:
        return -1;
    }
    CopyField(b.vekPlatForm, "UNKNOWN");
    // Multiplied in 64 bits because the setting comes from the file unchecked: 5 gives 300, while
    // 40000000 would give 2400000000 and is stored as 2147483647.
    b.vekCountdownTimer = Saturate(int64_t{b.vekCountdownSetting} * 60);
    b.nAlarmReminderTimer = b.vekAlarmInterval;
    b.nDataLogTimer = Saturate(int64_t{b.vekDataRecordInterval} * 60);
    return 0;
}

int WriteConfigFile(const UpsBuffer* record) {
    if (!record) return -1;
    // The file holds the SNMP communities: the suite's group only, which
    // may write it (the manager does).
    if (SaveConfigChunks(*record, INIT_CONFIG_FILE, 0660) != 0) return -1;
    const gid_t group = SuiteGroup();
    // The owner id of -1 leaves the owner as it is. The new file is already in place here, so a
    // failed group change is logged but the save still counts as successful.
    if (group != static_cast<gid_t>(-1) && chown(INIT_CONFIG_FILE, static_cast<uid_t>(-1), group) != 0)
        WriteErrorLog(TAG, "Configuration file: cannot give it the key file's group");
    return 0;
}

void InitialUpsInfo(UpsBuffer* record) {
    if (!record) return;
    // Clearing comes first because neither the file's chunks nor the defaults set every field.
    std::memset(record, 0, sizeof(UpsBuffer));
    if (ReadConfigFile(record) != 0) StoreDefaults(*record);
}

int FormatTrapLogRecord(char* out, const std::tm& when, const char* source, int kind, uint32_t mask) {
    if (!out || kind < TRAP_ON_BATTERY || kind > TRAP_ALARM_REMOVED) return -1;
    // Fields that do not fit their columns would shift every later record.
    auto clampField = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // The columns add up to TRAP_RECORD_LEN: 19 for date and time, a space, 40 for the source, a
    // space, 1 for the kind, a space, 10 for the mask and 2 for the line end, 75 in all. The
    // source is both padded and cut to 40, and a 32-bit mask never needs more than 8 hex digits.
    const int n = std::snprintf(out, TRAP_RECORD_LEN + 1, "%02d/%02d/%04d %02d:%02d:%02d %-40.40s %1d 0x%08lX\r\n",
                                clampField(when.tm_mon + 1, 0, 99), clampField(when.tm_mday, 0, 99),
                                clampField(when.tm_year + 1900, 0, 9999), clampField(when.tm_hour, 0, 99),
                                clampField(when.tm_min, 0, 99), clampField(when.tm_sec, 0, 99),
                                source ? source : "", kind, static_cast<unsigned long>(mask));
    return n == TRAP_RECORD_LEN ? n : -1;
}

int RecordToTrapLog(const char* source, int kind, uint32_t mask) {
    char record[TRAP_RECORD_LEN + 1];
    std::tm now{};
    const time_t t = time(nullptr);
    if (!localtime_r(&t, &now) || FormatTrapLogRecord(record, now, source, kind, mask) != TRAP_RECORD_LEN)
        return -1;
    bool partialKept = false;
    // A missing directory or a lack of permission is passed over silently; other errors are
    // logged. Either way the function goes on to the shortening, whose result is what the caller
    // gets, so 0 doesn't prove that the record was written.
    if (AppendWholeRecord(TRAP_LOG_FILE, record, TRAP_RECORD_LEN, 0640, &partialKept) != 0 && errno != ENOENT &&
        errno != EACCES) {
        // A full disk would log every trap: once a minute at most.
        static LogLimit limit(1);
        char text[200];
        std::snprintf(text, sizeof text, "Record not written to %s (%s)%s", TRAP_LOG_FILE, std::strerror(errno),
                      partialKept ? ", the log keeps a partial record" : "");
        WriteErrorLogLimited(limit, TAG, text);
    }
    return init::CutFileIfLong(TRAP_LOG_FILE, TRAP_LOG_MAX, TRAP_RECORD_LEN);
}

namespace init {

int CutFileIfLong(const char* path, long maximum, int recordLength) {
    if (!path) return -1;
    // The temporary file lies in the log's own directory because the final rename can't cross file
    // systems. The joined string lives until the call returns, so its c_str() stays valid
    // throughout.
    return CutToNewestHalf(path, maximum, recordLength, (DirectoryOf(path) + "~ups.tmp").c_str());
}

}  // namespace init

// Copies the log without the chosen line to a ".bak" file and renames that over the log. A number
// past the last line removes nothing and still returns 1.
int DeleteLogRecord(const char* path, int record) {
    if (!path) return -1;
    char text[400];
    std::snprintf(text, sizeof text, "Can't delete record form %.300s file\n", path);
    if (record < 0) {
        WriteErrorLog(TAG, text);
        return -1;
    }
    Fd log(open(path, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!log || fstat(log.get(), &st) != 0) {
        WriteErrorLog(TAG, text);
        return -1;
    }
    const std::string copy = std::string(path) + ".bak";
    Fd out(CreateFresh(copy.c_str(), st));
    if (!out) {
        WriteErrorLog(TAG, text);
        return -1;
    }
    // Line by line: every byte kept but those of the one line left out.
    bool ok = true;
    long line = 0;
    char block[4096];
    std::string pending;
    for (;;) {
        const ssize_t n = ReadFull(log.get(), block, sizeof block);
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && ok; ++i) {
            // The line number advances only after the newline has been tested, so the removed
            // line's own newline goes with it. With record 1, "a\nb\nc\n" becomes "a\nc\n".
            if (line != record) pending.push_back(block[i]);
            if (block[i] == '\n') ++line;
            // Output is collected across reads and written once a block's worth is pending, which
            // bounds the memory used whatever the log's size; the remainder is written after the
            // loop.
            if (pending.size() >= sizeof block) {
                ok = WriteAll(out.get(), pending.data(), pending.size());
                pending.clear();
            }
        }
        if (!ok) break;
    }
    ok = ok && WriteAll(out.get(), pending.data(), pending.size());
    // Called even when copying failed, because it also removes the unfinished copy.
    if (!CommitFresh(out, ok, copy.c_str(), path)) {
        WriteErrorLog(TAG, text);
        return -1;
    }
    return 1;
}

int ParseCommand(char* text, char* field, std::size_t fieldSize, char separator) {
    if (!text || !field || fieldSize == 0) return -1;
    char* at = std::strchr(text, separator);
    // strchr finds the terminator when asked for '\0', and the move below would then start reading
    // beyond the text, so that separator is refused.
    if (!at || separator == '\0') return -1;
    const std::string_view part = Trim(std::string_view(text, static_cast<std::size_t>(at - text)));
    const std::size_t n = part.size() < fieldSize - 1 ? part.size() : fieldSize - 1;
    // The field must be copied before text is shifted, since part still points into text. With ';'
    // as separator, " ab ;cd" leaves "ab" in field and "cd" in text.
    if (n) std::memmove(field, part.data(), n);
    field[n] = '\0';
    std::memmove(text, at + 1, std::strlen(at + 1) + 1);
    return 0;
}

void RemoveSpace(char* text) {
    if (!text) return;
    const std::string_view trimmed = Trim(text);
    if (!trimmed.empty()) std::memmove(text, trimmed.data(), trimmed.size());
    text[trimmed.size()] = '\0';
}

int ParseOutletParam(OutletEntry (&table)[OUTLET_ROWS], const char* text) {
    if (!text) return -1;
    // Looks at no more than 256 characters, enough to tell that a text is too long before the
    // table is touched.
    const std::size_t length = strnlen(text, OUTLET_PARAM_MAX + 1);
    if (length > static_cast<std::size_t>(OUTLET_PARAM_MAX)) return -1;
    std::string_view rest(text, length);
    bool stored = false;
    for (;;) {
        const auto open = rest.find('[');
        if (open == std::string_view::npos) return stored ? 0 : -1;
        // The row number: a text that is no number reads as 0.
        const std::string_view rowText = Trim(rest.substr(0, open));
        int64_t row = 0;
        {
            bool negative = false;
            std::size_t i = 0;
            if (i < rowText.size() && (rowText[i] == '+' || rowText[i] == '-')) negative = rowText[i++] == '-';
            // Stops taking digits once the row is past the table, so a long number can't overflow;
            // it is then rejected below.
            for (; i < rowText.size() && rowText[i] >= '0' && rowText[i] <= '9' && row <= OUTLET_ROWS; ++i)
                row = row * 10 + (rowText[i] - '0');
            if (negative) row = -row;
        }
        // Only the record's eight rows exist.
        if (row < 0 || row >= OUTLET_ROWS) return -1;
        OutletEntry& entry = table[row];
        rest = rest.substr(open + 1);
        // A group's fields never reach into the next group.
        const auto close = rest.find(']');
        // Without a closing bracket the group is the whole remainder. Its four numbers are still
        // stored before the missing bracket is noticed, but its name is not.
        std::string_view group = rest.substr(0, close);
        int32_t* numbers[4] = {&entry.nOnOff, &entry.nDontCare, &entry.nOnDelay, &entry.nOffDelay};
        // Each number must be followed by a comma and is stored at once. "2[1,0,30,60,Printer]"
        // fills row 2, whereas "2[1,0,30]" stores 1 and 0 and then fails at 30.
        for (int32_t* target : numbers) {
            const auto comma = group.find(',');
            if (comma == std::string_view::npos) return -1;
            *target = DecimalOf(group.substr(0, comma));
            group = group.substr(comma + 1);
        }
        if (close == std::string_view::npos) return -1;
        // Everything after the fourth comma is the name, further commas included. The string copy
        // supplies the terminator that a view lacks.
        CopyField(entry.szName, std::string(Trim(group)).c_str());
        stored = true;
        rest = rest.substr(close + 1);
    }
}
