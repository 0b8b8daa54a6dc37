// Arbitrary "Q1" lines and bracketed replies of every length to every command
// of the OMRON driver: only the expected fields change, texts stay
// terminated, nothing is written past the record.
#include <cstddef>
#include <cstdint>

#include "driver_fuzz.h"
#include "omron_v1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return driverfuzz::FuzzLineDriver(data, size, OMRON_V1_Reset, OMRON_V1_ExecuteUpsCommand);
}
