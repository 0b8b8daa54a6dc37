// Shared parts of the black-box tests of the version-A, OMRON and
// contact-closure UPS families: the monitor against the simulator of one
// family, the event log's records and a few waits on segment "1".
#pragma once

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "harness.h"
#include "ipc.h"
#include "monitor_fixture.h"
#include "osdep.h"
#include "simclient.h"
#include "upsbuffer.h"

namespace zlh {


// Event texts of the log, as the records carry them.
constexpr const char* kPowerFailure = "Power failure: AC line failure";
constexpr const char* kBatteryLow = "Battery low: UPS battery depleted";
constexpr const char* kShutdownRecord = "Shutdown: UPS was shut down";
constexpr const char* kPowerRestored = "Power restored: AC power restored";
constexpr const char* kCommLost = "Communication with UPS lost";
constexpr const char* kCommNormal = "Communication with UPS normal";
constexpr const char* kOverload = "UPS load: Overload";

// Signal settings of a contact-closure UPS whose contacts close (line
// asserted) on an alarm and whose shutdown input acts on a raised line:
// both contacts watched, shutdown output used, all levels active-high.
constexpr uint32_t kContactActiveHigh = 0x77;


class FamilyFixture : public MonitorFixture {
protected:
    // The monitor on the simulator of this family; a contact-closure UPS gets
    // signal type 0, the given signal settings and the modem-line shim.
    void StartFamily(const std::string& protocol, uint32_t signals = kContactActiveHigh) {
        contact_ = protocol == "contact";
        if (contact_) {
            config().vekSignalType = 0;
            config().nSignalSettings = signals;
        }
        StartMonitor({}, ShimEnv());
        ASSERT_TRUE(Registered());
    }

    std::vector<std::string> ShimEnv() const {
        if (!contact_) return {};
        return upssim::ModemShimEnv(sim_.linesPath(), sim_.modemRecordPath());
    }

    std::string Sim(const std::string& command) {
        std::string answer = sim_.Command(command);
        EXPECT_EQ(answer.compare(0, 2, "ok"), 0) << command << ": " << answer;
        return answer;
    }

    uint32_t Alarm() const { return record_->vekUpsAlarmDescr; }

    // Waits until every bit of mask is set (or clear) in the alarm word.
    bool WaitAlarm(uint32_t mask, bool set, int timeoutMs) {
        return WaitUntil([&] { return set ? (Alarm() & mask) == mask : (Alarm() & mask) == 0; }, timeoutMs);
    }

    bool WaitEventRecord(int code, const char* text, int count, int timeoutMs) {
        return WaitUntil([&] { return CountEventRecords(code, text) >= count; }, timeoutMs);
    }

    // Sends a settings notice as the manager does: the value into its field
    // of segment "1" first, then the datagram. The monitor reads it between
    // two UPS exchanges and checks then who owns the sending socket, so the
    // socket stays as long as the manager's would.
    void Notice(int32_t code, int32_t value, int32_t* field = nullptr) {
        if (field) *field = value;
        Sender manager;
        manager.holdMs = 5000;
        ASSERT_EQ(zlh::SendIpcMessage(MONITOR_PORT, code, value, manager), 8);
    }

    bool contact_ = false;
};

}  // namespace zlh
