// Configuration file, event log and data log.
#pragma once

#include <cstdint>

constexpr int CONFIG_FILE_SIZE = 15060;
constexpr int EVENT_RECORD_LEN = 70;
constexpr int DATA_RECORD_LEN = 60;

struct ConfigChunk {
    int recordOffset;
    int size;
};
extern const ConfigChunk kConfigChunks[15];

int GetPathNoFileName(const char* path, char* directory, int size);
void MakeUpsFileName(const char* programPath);
int ReadConfigFile();
int WriteConfigFile();
int RecordToEventLog(int kind, int event);
void RecordToDataLog(int inVolt, int outVolt, int battVolt, int inFreq, int outFreq, int load,
                     int temperature, uint32_t alarm);
int CutFileIfLong(const char* path, long maximum, int recordLength);
long filelength(int fd);

// Formats one record into out (71 / 61 bytes at least); for tests and readers.
int FormatEventRecord(char* out, int code, const struct tm& when);
int FormatDataRecord(char* out, const struct tm& when, int inVolt, int outVolt, int battVolt,
                     int inFreq, int outFreq, int load, int temperature, uint32_t alarm);

int PurgeEventLogFile();
int PurgeDataLogFile();
int GetEventRecordNo();
int GetDataRecordNo();
int GetARecordFromEventLog(int number, char* out);
int GetARecordFromDataLog(int number, char* out);
