// Record files of the programs that keep a UpsBuffer they do not fill from a
// UPS of their own (the graphical manager and the SNMP manager): manager-side
// defaults, the configuration file for any record, the trap log, deleting one
// log record and the outlet-group text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "upsbuffer.h"

constexpr const char* INIT_FILE_PATH = "/etc/zoltplus/";
constexpr const char* INIT_CONFIG_FILE = "/etc/zoltplus/ZOLTPRO.CFG";
constexpr const char* TRAP_LOG_FILE = "/etc/zoltplus/ZOLTPRO.TRA";
// The trap log's shortening copy, made beside the log.
constexpr const char* TRAP_LOG_TEMP = "/etc/zoltplus/~ups.tmp";

constexpr int TRAP_RECORD_LEN = 75;
constexpr long TRAP_LOG_MAX = 100000;   // cut to its newest 666 records at this size
constexpr int OUTLET_PARAM_MAX = 255;   // longest OutletParamText
constexpr int OUTLET_ROWS = MAX_OUTLET + 1;

// Trap kinds (RFC 1628 upsTraps specific numbers).
constexpr int TRAP_ON_BATTERY = 1;
constexpr int TRAP_TEST_COMPLETED = 2;
constexpr int TRAP_ALARM_ADDED = 3;
constexpr int TRAP_ALARM_REMOVED = 4;

// Zeroes the record, loads the configuration file into it and, when that
// fails, stores the manager-side defaults. Nothing for nullptr.
void InitialUpsInfo(UpsBuffer* record);

// Copies "/etc/zoltplus/" (out holds at least 15 bytes).
void GetFilePath(char* out);

// Reads /etc/zoltplus/ZOLTPRO.CFG into the record (a file of the wrong size
// is not loaded) and derives the platform text and the timers; 0 or -1.
int ReadConfigFile(UpsBuffer* record);
// Replaces /etc/zoltplus/ZOLTPRO.CFG with the record's chunks (mode 0660,
// the key file's group); 0 or -1.
int WriteConfigFile(const UpsBuffer* record);

// One TrapLogRecord into out (76 bytes at least); its length, or -1 when the
// kind is not 1 to 4.
int FormatTrapLogRecord(char* out, const std::tm& when, const char* source, int kind, uint32_t mask);
// Appends one record to /etc/zoltplus/ZOLTPRO.TRA, then shortens the log;
// the shortening's result (-1 for a kind outside 1 to 4, nothing written).
int RecordToTrapLog(const char* source, int kind, uint32_t mask);

namespace init {
// Keeps the newest half of a log (in whole records) once it holds maximum
// bytes or more, through TRAP_LOG_TEMP made afresh; 0 or -1 (the log then
// stays as it was).
int CutFileIfLong(const char* path, long maximum, int recordLength);
}  // namespace init

// Removes line `record` (from 0) of a log through "%s.bak" beside it; 1, or
// -1 with an error-log line (the log stays as it was).
int DeleteLogRecord(const char* path, int record);

// Stores each group of an agent's OutletParamText into its row; 0 when at
// least one group was stored and the text ended cleanly, -1 otherwise (a text
// over 255 characters changes nothing; a row outside 0 to 7 or a group
// without its separators stops the parse, earlier stores stay). The count
// word is not touched.
int ParseOutletParam(OutletEntry (&table)[OUTLET_ROWS], const char* text);

// Cuts the part before the first separator off text (text keeps what follows
// it) and stores it, trimmed of blanks and cut to fieldSize - 1, in field;
// -1 when there is no separator (nothing changes).
int ParseCommand(char* text, char* field, std::size_t fieldSize, char separator);

// Removes leading and trailing space characters in place.
void RemoveSpace(char* text);
