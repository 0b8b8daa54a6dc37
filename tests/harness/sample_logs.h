// A short history in the event, data and trap logs of /etc/zoltplus, made
// with the suite's own record writers, so that the manager's log views,
// chart, analysis and scope have records to show (the demo, zlmgrlayout and
// the test of the demo's dialogs): the last twelve hours of readings every
// five minutes, a self-test six hours ago, a power failure of three and a
// half minutes two hours ago, and the remote UPS's traps of it.
// Header only: the monitor's and the runtime's writers are all it needs.
#pragma once

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>

#include "init.h"
#include "upsbuffer.h"
#include "upsfile.h"

namespace zlsample {

inline std::tm LocalAt(std::time_t t) {
    std::tm when{};
    localtime_r(&t, &when);
    return when;
}

// 0, or -1 when a record could not be made or a log not written.
inline int WriteSampleLogs(std::time_t now = std::time(nullptr), const char* remote = "127.0.0.1") {
    const std::time_t failed = now - 2 * 3600, restored = failed + 210, tested = now - 6 * 3600;
    std::string events, data, traps;
    bool whole = true;
    const auto event = [&](int code, std::time_t t) {
        char out[EVENT_RECORD_LEN + 8];
        whole = FormatEventRecord(out, code, LocalAt(t)) == EVENT_RECORD_LEN && whole;
        events.append(out, EVENT_RECORD_LEN);
    };
    const auto trap = [&](int kind, uint32_t mask, std::time_t t) {
        char out[TRAP_RECORD_LEN + 8];
        whole = FormatTrapLogRecord(out, LocalAt(t), remote, kind, mask) == TRAP_RECORD_LEN && whole;
        traps.append(out, TRAP_RECORD_LEN);
    };
    event(15, tested);         // UPS self-test: Passed
    event(0, failed);          // Power failure: AC line failure
    event(12, failed);         // Output: On battery
    event(3, restored);        // Power restored: AC power restored
    event(10, restored);       // Output: Normal mode
    trap(TRAP_ON_BATTERY, ALARM_INPUT_BAD, failed + 2);
    trap(TRAP_ALARM_ADDED, ALARM_INPUT_BAD, failed + 2);
    trap(TRAP_ALARM_REMOVED, ALARM_INPUT_BAD, restored + 2);
    for (std::time_t t = now - 12 * 3600; t < now - 60; t += 300) {
        const int step = static_cast<int>((t / 300) % 24);
        const bool onBattery = t >= failed && t < restored + 300;
        char out[DATA_RECORD_LEN + 8];
        whole = FormatDataRecord(out, LocalAt(t), onBattery ? 0 : 224 + step % 12, 229 + step % 3,
                                 onBattery ? 252 : 273, onBattery ? 0 : 499 + step % 3, 500, 30 + step,
                                 33 + step % 6, onBattery ? ALARM_INPUT_BAD : 0) == DATA_RECORD_LEN &&
                whole;
        data.append(out, DATA_RECORD_LEN);
    }
    if (!whole) return -1;
    for (const auto& [path, bytes] : {std::pair<const char*, const std::string&>{"/etc/zoltplus/ZOLTPRO.LOG", events},
                                      {"/etc/zoltplus/ZOLTPRO.DAT", data},
                                      {"/etc/zoltplus/ZOLTPRO.TRA", traps}}) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) return -1;
    }
    return 0;
}

}  // namespace zlsample
