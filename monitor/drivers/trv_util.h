// TRV identification query and the battery estimates.
#pragma once

// Protocol id 0 (contact closure, no exchange), 1, 2 or 3 from the identity
// reply, or -1.
int TRV_CheckUPSFWVersion();

// voltage and nominal in 0.1 V, load in %. Charge 0..100 %, time 0..99 min.
int GetBatteryRemainCharge(int voltage, int nominal);
int GetBatteryRemainTime(int load, int voltage, int nominal);
