// Conversion tables of TRV version A: the UPS sends raw 8-bit readings and
// these tables, chosen by the nominal values, turn them into units.
// Every search answers -1 when it finds no value; a raw reading outside
// 0..255 (a reply digit that is not hexadecimal) finds none.
#pragma once

#include <cstdint>

struct TrvTableRow {
    int32_t key;
    int32_t value;
};

// Nominal values.
int SearchConfigVoltage(int mode);       // mode byte -> nominal volts
int SearchConfigFreq(int raw);           // raw frequency -> 500 or 600 (0.1 Hz)
int SearchConfigBatteryVoltage(int va);  // rated VA -> nominal battery (0.1 V)

// Readings; nominal is volts, 0.1 Hz or 0.1 V as the argument says.
int SearchTemperature(int raw);
int SearchFreq(int raw, int nominalFreq);
int SearchBatteryVol(int raw, int nominalBattery);
int SearchInputVol(int raw, int nominalVolt);
int SearchOutputVol(int raw, int nominalVolt);
int SearchOutputLoad(int raw, int nominalVolt);
