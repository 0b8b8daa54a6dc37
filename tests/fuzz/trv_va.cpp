// Arbitrary replies of every length to every command of the TRV version-A
// driver: only the expected fields change, texts stay terminated, nothing is
// written past the record.
#include <cstddef>
#include <cstdint>

#include "driver_fuzz.h"
#include "trv_va.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return driverfuzz::FuzzLineDriver(data, size, TRV_Va_Reset, TRV_Va_ExecuteUpsCommand);
}
