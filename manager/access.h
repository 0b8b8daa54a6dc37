// The manager's access layer: one operation per group of settings, table,
// action and log request, carried out on the local UPS (segment "1", settings
// notices to the monitor and the configuration file) or on the remote UPS
// (segment "3"/"4", requests to the SNMP manager acknowledged on our port).
#pragma once

#include <csignal>
#include <cstdint>

#include "upsbuffer.h"

// The records, attached at start (each may be null).
extern UpsBuffer* lpLocalUpsBuffer;   // segment "1"
extern UpsBuffer* lpRemoteUpsBuffer;  // segment "3"
extern ShareHistory* shareHistory;    // segment "4"

// Access mode and the status kept for GetCommunicationStatus.
constexpr int ACCESS_LOCAL = 0;
constexpr int ACCESS_REMOTE = 1;
constexpr int COMM_OK = 0;
constexpr int COMM_NO_AGENT = 1;
constexpr int COMM_NO_LOCAL = 2;
extern int type;
extern int commStatus;
extern volatile sig_atomic_t receiveDone;

// Record lengths of the three logs and their fixed paths: the manager reads,
// deletes and purges only the suite's own logs, whatever a segment names.
constexpr int DATA_LOG_RECORD = 60;
constexpr int EVENT_LOG_RECORD = 70;
constexpr int TRAP_LOG_RECORD = 75;
constexpr const char* MANAGER_DATA_LOG = "/etc/zoltplus/ZOLTPRO.DAT";
constexpr const char* MANAGER_EVENT_LOG = "/etc/zoltplus/ZOLTPRO.LOG";
constexpr const char* MANAGER_TRAP_LOG = "/etc/zoltplus/ZOLTPRO.TRA";

// The wait for the SNMP manager's acknowledgement: 10 ms rounds until the
// counter passes 5000.
constexpr int ACCESS_WAIT_STEP_MS = 10;
constexpr int ACCESS_WAIT_LIMIT_MS = 5000;
// Put into the result word of segment "4" before a request: no answer gives
// it, so a request left unanswered is seen as failed.
constexpr int32_t ACCESS_NO_ANSWER = INT32_MIN;

// ---- Transport ----
// Sends {code, value} to the SNMP manager and waits for 1001; true when it came.
bool SendAccessMessage(int code, int value);
// Notice to the monitor, then the configuration file from the local record.
void SendSettingsMessage(int code, int value);
// The configuration file from the local record (nothing while it is absent).
void TryToRecord();

// ---- Mode ----
void SetAccessParam(const char* host, const char* readCommunity, const char* writeCommunity, int kind);
int GetAccessType();
void SetRemoteParam(const char* host, const char* readCommunity, const char* writeCommunity);
// Buffers of 68, 64 and 64 bytes.
void GetRemoteParam(char* host, char* readCommunity, char* writeCommunity);
void GetAccessParam(char* host, char* readCommunity, char* writeCommunity, int* kind);
int GetCommunicationStatus();

// ---- Settings, tables, actions and outlets ----
void GetSettingsData();
void SetSettingsData();
void GetMessageSettingsData();
void SetMessageSettingsData();
void GetModemSettingsData();
void SetModemSettingsData();
void GetVoiceSettingsData();
void SetVoiceSettingsData();
void GetEmailSettingsData();
void SetEmailSettingsData();
void GetHistoryData();
void SetHistoryData();
void GetConfigData();
void SetConfigInVolt();
void SetConfigOutVolt();
void SetConfigInFreq();
void SetConfigOutFreq();
void SetConfigAudible();
void SetConfigLowPoint();
void SetConfigHighPoint();
void SetConfigBattLowTime();
void SetConfigBattReplaceDate();
void SetConfigSensitive();
void SetSelfSchedule();
void SetSilenceAlarm();
void SetControlAutoStart();
void SetBatteryWarranty();
void SetEnableBatteryWarrantyMsg();
int GetIdentifyData();
int SetIdentifyData();
int GetPlateform();
void SetSignalSettingsData();
int GetScheduleTest();
int AddScheduleTest();
int GetScheduleOnOff();
int AddScheduleOnOff();
int GetAuthorizedManager();
int AddAuthorizedManager();
int GetTrapReceiver();
int AddTrapReceiver();
int GetDependentAgent();
int AddDependentAgent();
int TestNow();
int ShutdownNow();
int PauseCountdown();
void GetOutletData();
void SetOutletData();
void SwitchOutlet(int outlet, int state);
void SetOutletDontCare(int outlet, int value);
void SetOutletOnDelay(int outlet, int delay);
void SetOutletOffDelay(int outlet, int delay);

// ---- Logs ----
// Record n into buffer (60, 70 or 75 bytes; a shorter remote text is
// terminated). Local: 1 or -1. Remote: the text length, -1 for failure or no
// answer, 0 while segment "4" is absent.
int GetDataLogData(char* buffer, int n);
int GetEventLogData(char* buffer, int n);
int GetTrapLogData(char* buffer, int n);
int GetDataLogRecords();
int GetEventLogRecords();
int GetTrapLogRecords();
int DeleteDataLogRecord(int n, int length);
int DeleteEventLogRecord(int n, int length);
int DeleteTrapLogRecord(int n, int length);
int PurgeLog(const char* text);

// Forgets the mode (tests): local, status 0.
void ResetAccessLayer();
