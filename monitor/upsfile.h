// Configuration file, event log and data log.
#pragma once

#include <cstdint>
#include <ctime>

#include "files.h"

struct UpsBuffer;

constexpr int EVENT_RECORD_LEN = 70;
constexpr int DATA_RECORD_LEN = 60;
constexpr int LOG_LINE_MAX = 79;  // a record read back holds at most this many characters


int GetPathNoFileName(const char* path, char* directory, int size);
void MakeUpsFileName(const char* programPath);
int ReadConfigFile();
// Saves through the one fixed temporary file; a failure is logged.
int WriteConfigFile();
// Removes the temporary file a save killed midway left (at start).
void RemoveConfigTemp();
constexpr mode_t CONFIG_FILE_MODE = 0660;  // with the key file's group

// Holds the settings that steer the monitor (signal type, countdown,
// delays, log sizes of at least two records) to the ranges the dialogs
// allow; the first value out of range in a run is logged.
void ClampUpsSettings(UpsBuffer& record);
int RecordToEventLog(int kind, int event);
void RecordToDataLog(int inVolt, int outVolt, int battVolt, int inFreq, int outFreq, int load,
                     int temperature, uint32_t alarm);
int CutFileIfLong(const char* path, long maximum, int recordLength);

// Formats one record into out (71 / 61 bytes at least); for tests and readers.
// The record's length, or -1 for an unknown event code.
int FormatEventRecord(char* out, int code, const struct tm& when);
int FormatDataRecord(char* out, const struct tm& when, int inVolt, int outVolt, int battVolt,
                     int inFreq, int outFreq, int load, int temperature, uint32_t alarm);

// The event-log code of an event, or -1 when it writes no record.
int EventLogCode(int kind, int event, int outputSource);

// Terminates, at their last byte, the texts of the saved chunks that hold no
// NUL at all; terminated texts keep every byte.
void TerminateConfigTexts();

// The paths this unit writes (built by MakeUpsFileName, never taken from the
// record).
const char* EventLogPath();
const char* DataLogPath();
const char* ConfigFilePath();

int PurgeEventLogFile();
int PurgeDataLogFile();
int GetEventRecordNo();
int GetDataRecordNo();
// out holds LOG_LINE_MAX + 1 bytes; record numbers count from 1.
int GetARecordFromEventLog(int number, char* out);
int GetARecordFromDataLog(int number, char* out);
