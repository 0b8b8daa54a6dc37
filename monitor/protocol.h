// The UPS command set, driver dispatch, protocol detection and line settings.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of every driver operation.
constexpr int UPS_CMD_OK = 0;
constexpr int UPS_CMD_FAILED = 1;
constexpr int UPS_CMD_UNSUPPORTED = 2;
constexpr int UPS_CMD_BAD_VALUE = 3;

// Protocol ids.
constexpr int UPS_PROTOCOL_NONE = -1;
constexpr int UPS_PROTOCOL_CONTACT = 0;
constexpr int UPS_PROTOCOL_TRV_A = 1;
constexpr int UPS_PROTOCOL_TRV_B = 2;
constexpr int UPS_PROTOCOL_TRV_C = 3;
constexpr int UPS_PROTOCOL_OMRON = 150;

constexpr int UPS_MODE_EXECUTE = 2;

// UpsCommand numbers: a get has the object's number, its set the next one.
enum UpsCommand : int {
    GetIdentManufacturer = 0,
    GetIdentModel = 1,
    GetIdentUPSSoftwareVersion = 2,
    GetBatteryStatus = 3,
    GetSecondsOnBattery = 4,
    GetEstMinutesRemaining = 5,
    GetEstChargeRemaining = 6,
    GetBatteryVoltage = 7,
    GetBatteryCurrent = 8,
    GetBatteryTemperature = 9,
    GetInputLineBads = 10,
    GetInputNumLines = 11,
    GetInputFrequency = 12,
    GetInputVoltage = 13,
    GetInputCurrent = 14,
    GetInputTruePower = 15,
    GetOutputSource = 16,
    GetOutputFrequency = 17,
    GetOutputNumLines = 18,
    GetOutputVoltage = 19,
    GetOutputCurrent = 20,
    GetOutputPower = 21,
    GetOutputPercentLoad = 22,
    GetBypassFreq = 23,
    GetBypassNumLines = 24,
    GetBypassVolt = 25,
    GetBypassCurrent = 26,
    GetBypassPower = 27,
    GetAlarmsPresent = 28,
    GetAlarmDescr = 29,
    SetTestStart = 30,
    GetTestResultsSummary = 31,
    GetTestResultsDetail = 32,
    GetTestStartTime = 33,
    GetTestElapsedTime = 34,
    GetShutdownType = 35,
    SetShutdownType = 36,
    GetShutdownAfterDelay = 37,
    SetShutdownAfterDelay = 38,
    GetStartupAfterDelay = 39,
    SetStartupAfterDelay = 40,
    GetRebootWithDuration = 41,
    SetRebootWithDuration = 42,
    GetConfigAutoStart = 43,
    SetConfigAutoStart = 44,
    GetConfigInputVoltage = 45,
    SetConfigInputVoltage = 46,
    GetConfigInputFreq = 47,
    SetConfigInputFreq = 48,
    GetConfigOutputVoltage = 49,
    SetConfigOutputVoltage = 50,
    GetConfigOutputFreq = 51,
    SetConfigOutputFreq = 52,
    GetConfigOutputVA = 53,
    GetConfigOutputPower = 54,
    GetConfigLowBattTime = 55,
    SetConfigLowBattTime = 56,
    GetConfigAudibleStatus = 57,
    SetConfigAudibleStatus = 58,
    GetConfigLowTransferPoint = 59,
    SetConfigLowTransferPoint = 60,
    GetConfigHighTransferPoint = 61,
    SetConfigHighTransferPoint = 62,
    GetConfigBattVolt = 63,
    GetConfigBattReplaceDate = 64,
    SetConfigBattReplaceDate = 65,
    GetSerialNo = 66,
    GetOutletCount = 67,
    GetOutletOnOff = 68,
    SetOutletOnOff = 69,
    GetOutletDontCare = 70,
    SetOutletDontCare = 71,
    GetOutletOnDelay = 72,
    SetOutletOnDelay = 73,
    GetOutletOffDelay = 74,
    SetOutletOffDelay = 75,
    GetConfigSensitive = 76,
    SetConfigSensitive = 77,
    GetConfigShutdownDelay = 78,
    SetConfigShutdownDelay = 79,
    GetConfigSelfSchedule = 80,
    SetConfigSelfSchedule = 81,
    GetConfigSilenceAlarm = 82,
    SetConfigSilenceAlarm = 83,
    GetConfigBatteryWarranty = 84,
};

// Routes by the detected protocol; 1 without touching the line when none,
// 2 for a mode other than UPS_MODE_EXECUTE. output points at a record field
// or a value word (see the command table).
int ExecuteUpsCommand(int mode, int command, int argument, void* output);

// 0 when a protocol is known (already, or found now), -1 when none answers.
int DetermineUpsCommand();

// Line settings for the UPS kind, on port 0.
void SetupCommValues();

// The protocol id found, -1 while none.
int GetUpsFirmwareVersion();

// Test seams. A command hook, when set, answers every command in place of
// the driver while a protocol is known. ForceUpsProtocol sets the protocol
// as if detected (-1: none, detection runs again).
using UpsCommandHook = int (*)(int mode, int command, int argument, void* output);
void SetUpsCommandHook(UpsCommandHook hook);
void ForceUpsProtocol(int id);

// One row of a driver's command table: the command and the routine serving it.
struct DriverCommand {
    int number;
    int (*handler)(int argument, void* output);
};

// Serves a command from a driver's table; 2 for a command the table lacks.
template <std::size_t N>
int DispatchDriverCommand(const DriverCommand (&table)[N], int command, int argument, void* output) {
    for (const DriverCommand& row : table)
        if (row.number == command) return row.handler(argument, output);
    return UPS_CMD_UNSUPPORTED;
}
