#include "trv_util.h"

#include <cstdint>

#include "protocol.h"
#include "trv_vb.h"
#include "upsbuffer.h"

namespace {

// Battery curve per nominal voltage (0.1 V): lower bound, span, minutes factor.
struct BatteryCurve {
    int nominal;
    int64_t low;
    int64_t span;
    int64_t factor;
};

constexpr BatteryCurve kCurves[] = {
    {120, 104, 26, 192}, {180, 156, 38, 144}, {240, 208, 52, 96},
    {360, 312, 78, 64},  {480, 395, 118, 42},
};

// Other nominal voltages scale the 12 V curve; 64-bit so that no value
// from the UPS can overflow.
BatteryCurve CurveOf(int nominal) {
    for (const BatteryCurve& c : kCurves)
        if (c.nominal == nominal) return c;
    int64_t low = static_cast<int64_t>(nominal) * 104 / 120;
    int64_t span = static_cast<int64_t>(nominal) * 130 / 120 - low;
    return {nominal, low, span, span > 0 ? 5000 / span : 0};
}

int Clamp(int64_t value, int low, int high) {
    return value < low ? low : value > high ? high : static_cast<int>(value);
}

struct IdentityRow {
    char letter;
    int protocol;
};

// Position 4 of the identity reply; "B" followed by "1" is version C.
constexpr IdentityRow kIdentity[] = {
    {'A', UPS_PROTOCOL_TRV_A},
    {'B', UPS_PROTOCOL_TRV_B},
    {'C', UPS_PROTOCOL_TRV_C},
};

}  // namespace

int TRV_CheckUPSFWVersion() {
    if (lpUpsBuffer && lpUpsBuffer->vekSignalType == 0) return UPS_PROTOCOL_CONTACT;
    char identity[64] = {};
    if (TRV_Vb_GetString(identity, sizeof identity, "IS\r\n", '\n', 63) != UPS_CMD_OK)
        return UPS_PROTOCOL_NONE;
    // The buffer is zeroed, so a short reply reads as NUL here.
    char letter = identity[4];
    char digit = letter ? identity[5] : '\0';
    if (letter == 'B' && digit == '1') return UPS_PROTOCOL_TRV_C;
    for (const IdentityRow& row : kIdentity)
        if (row.letter == letter) return row.protocol;
    return UPS_PROTOCOL_NONE;
}

int GetBatteryRemainCharge(int voltage, int nominal) {
    if (nominal < 1) return 0;
    BatteryCurve c = CurveOf(nominal);
    if (c.span < 1) return 0;
    int64_t charge = (100 * (static_cast<int64_t>(voltage) - c.low) + c.span / 2) / c.span;
    return Clamp(charge, 0, 100);
}

int GetBatteryRemainTime(int load, int voltage, int nominal) {
    if (nominal < 1) return 0;
    if (load == 0) return 99;
    BatteryCurve c = CurveOf(nominal);
    int64_t x = c.factor * (static_cast<int64_t>(voltage) - c.low);
    int64_t minutes = (x / load + 5) / 10;
    return Clamp(minutes, 0, 99);
}
