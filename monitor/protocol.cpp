#include "protocol.h"

#include "omron_v1.h"
#include "osdep.h"
#include "trv_bas.h"
#include "trv_util.h"
#include "trv_va.h"
#include "trv_vb.h"
#include "upsbuffer.h"

namespace {

// Set once by the first successful detection and kept for the process.
int upsFirmwareVersion = UPS_PROTOCOL_NONE;
UpsCommandHook commandHook = nullptr;

using Driver = int (*)(int mode, int command, int argument, void* output);

struct ProtocolRow {
    int id;
    Driver driver;
};

constexpr ProtocolRow kProtocols[] = {
    {UPS_PROTOCOL_CONTACT, TRV_BASIC_ExecuteUpsCommand},
    {UPS_PROTOCOL_TRV_A, TRV_Va_ExecuteUpsCommand},
    {UPS_PROTOCOL_TRV_B, TRV_Vb_ExecuteUpsCommand},
    {UPS_PROTOCOL_TRV_C, TRV_Vc_ExecuteUpsCommand},
    {UPS_PROTOCOL_OMRON, OMRON_V1_ExecuteUpsCommand},
};

Driver DriverOf(int id) {
    for (const ProtocolRow& row : kProtocols)
        if (row.id == id) return row.driver;
    return nullptr;
}

// Line words of the smart UPS and of contact closure.
constexpr unsigned kSmartLines = 0xFFFFEEFFu;  // both output lines off
constexpr unsigned kContactLine2 = 0x1000u;
constexpr unsigned kContactShutdownRest = 0x100u;
constexpr uint32_t kShutdownActiveHigh = 0x40u;  // bit 6 of nSignalSettings

}  // namespace

int ExecuteUpsCommand(int mode, int command, int argument, void* output) {
    Driver driver = DriverOf(upsFirmwareVersion);
    if (!driver) return UPS_CMD_FAILED;
    if (commandHook) return commandHook(mode, command, argument, output);
    // Only "carry out" exists.
    if (mode != UPS_MODE_EXECUTE) return UPS_CMD_UNSUPPORTED;
    return driver(mode, command, argument, output);
}

int DetermineUpsCommand() {
    if (upsFirmwareVersion != UPS_PROTOCOL_NONE) return 0;
    int found = TRV_CheckUPSFWVersion();
    if (found == UPS_PROTOCOL_NONE) {
        if (OMRON_V1_GetData() != UPS_CMD_OK) return -1;
        found = UPS_PROTOCOL_OMRON;
    }
    upsFirmwareVersion = found;
    // Version A is binary: a status byte 0x11 or 0x13 must not be taken as
    // flow control.
    if (found == UPS_PROTOCOL_TRV_A) SetComFlowControl(UPS_PORT, false);
    return 0;
}

void SetupCommValues() {
    if (!lpUpsBuffer) return;
    switch (lpUpsBuffer->vekSignalType) {
        case 0:
            SetContactClosureLine(UPS_PORT, true);
            // The shutdown output rests at the level opposite to its active one.
            SetExternalSignalValue(UPS_PORT, (lpUpsBuffer->nSignalSettings & kShutdownActiveHigh)
                                                 ? kContactLine2
                                                 : kContactLine2 | kContactShutdownRest);
            break;
        case 1:
            SetContactClosureLine(UPS_PORT, false);
            SetExternalSignalValue(UPS_PORT, kSmartLines);
            SetBaudRateValue(UPS_PORT, 2400);
            SetTimeoutValue(UPS_PORT, 300);
            break;
        default:
            break;
    }
}

int GetUpsFirmwareVersion() { return upsFirmwareVersion; }

void SetUpsCommandHook(UpsCommandHook hook) { commandHook = hook; }

void ForceUpsProtocol(int id) { upsFirmwareVersion = DriverOf(id) ? id : UPS_PROTOCOL_NONE; }
