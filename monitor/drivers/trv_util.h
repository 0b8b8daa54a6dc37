// TRV identification query and the battery estimates.
#pragma once

int TRV_CheckUPSFWVersion();
int GetBatteryRemainCharge(int voltage, int nominal);
int GetBatteryRemainTime(int load, int voltage, int nominal);
