// Shared parts of the black-box tests of a version-B/C UPS: the monitor
// against the simulator, what arrived on the line and when, fields of
// segment "1" by their offsets, and the event log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "ipc.h"
#include "monitor_fixture.h"
#include "osdep.h"
#include "simclient.h"
#include "upsbuffer.h"

namespace trvbc {

using namespace zlh;


inline std::size_t Count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The bytes the simulator received after a mark, each with its time (us).
struct Received {
    std::string bytes;
    std::vector<int64_t> us;

    // Times of the bytes of the occurrence of `part` that starts at `at`.
    std::vector<int64_t> TimesAt(std::size_t at, std::size_t size) const {
        return std::vector<int64_t>(us.begin() + static_cast<std::ptrdiff_t>(at),
                                    us.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
};

inline Received ReceivedAfter(const upssim::Simulator& sim, std::size_t mark) {
    Received r;
    const auto record = sim.Record();
    for (std::size_t i = mark; i < record.size(); ++i)
        if (record[i].dir == 'R')
            for (char c : record[i].bytes) {
                r.bytes.push_back(c);
                r.us.push_back(record[i].timeUs);
            }
    return r;
}

// A 32-bit field of the record by its offset, so the offsets are checked too.
inline int32_t IntAt(const UpsBuffer* record, int offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(record) + offset, sizeof v);
    return v;
}
inline const char* TextAt(const UpsBuffer* record, int offset) {
    return reinterpret_cast<const char*>(record) + offset;
}

struct IntField {
    const char* name;
    int offset;
    int32_t value;
};
struct TextField {
    const char* name;
    int offset;
    const char* value;
};

// "" when every field holds its value, else the differences.
inline std::string Mismatches(const UpsBuffer* record, const std::vector<IntField>& ints,
                              const std::vector<TextField>& texts = {}) {
    std::string out;
    for (const IntField& f : ints) {
        const int32_t v = IntAt(record, f.offset);
        if (v != f.value)
            out += std::string(f.name) + " @" + std::to_string(f.offset) + " = " + std::to_string(v) +
                   ", expected " + std::to_string(f.value) + "\n";
    }
    for (const TextField& f : texts) {
        const char* v = TextAt(record, f.offset);
        if (strnlen(v, 64) == 64 || std::strcmp(v, f.value) != 0)
            out += std::string(f.name) + " @" + std::to_string(f.offset) + " = \"" + Printable(std::string(v, strnlen(v, 64))) +
                   "\", expected \"" + f.value + "\"\n";
    }
    return out;
}

class TrvFixture : public MonitorFixture {
protected:
    // Starts the simulator of `protocol` (its identity replaced when `ident`
    // is given), applies the simulator commands and starts the monitor on it.
    void StartOn(const std::string& protocol, const std::string& ident = "",
                 const std::vector<std::string>& simCommands = {}, const std::string& scenario = "") {
        upssim::SimOptions options;
        options.protocol = protocol;
        options.link = kUpsLink;
        options.ident = ident;
        options.scenario = scenario;
        ASSERT_EQ(sim_.Start(options), 0);
        CopyField(config().vekUpsComPort, kUpsLink);
        writeConfig_ = true;
        for (const std::string& c : simCommands) Sim(c);
        StartMonitor();
        ASSERT_TRUE(Registered());
    }

    void Sim(const std::string& command) { SimOn(sim_, command); }
    static void SimOn(upssim::Simulator& sim, const std::string& command) {
        const std::string answer = sim.Command(command);
        ASSERT_EQ(answer.compare(0, 2, "ok"), 0) << command << ": " << answer;
    }

    std::string Line(std::size_t mark = 0) const { return sim_.ReceivedSince(mark); }

    // Detection, then the first poll query: the main loop runs and its
    // message port is open.
    bool WaitPolling(int timeoutMs = 15000) { return sim_.WaitReceived(0, "IS\r\nFV\r\n", timeoutMs); }

    // Waits until the query has been received after the mark and answered.
    bool WaitAnswered(std::size_t mark, std::string_view query, int timeoutMs) {
        return WaitUntil(
            [&] {
                const auto record = sim_.Record();
                std::string bytes;
                for (std::size_t i = mark; i < record.size(); ++i) {
                    if (record[i].dir == 'R') bytes += record[i].bytes;
                    if (record[i].dir == 'T' && bytes.size() >= query.size() &&
                        bytes.compare(bytes.size() - query.size(), query.size(), query) == 0)
                        return true;
                }
                return false;
            },
            timeoutMs, 5);
    }

    uint32_t Alarm() const { return record_->vekUpsAlarmDescr; }

    // Sends a settings notice as the manager does: the new value into its
    // field of segment "1" first (offset -1: none), then the datagram.
    void Notice(int32_t code, int32_t value, int fieldOffset = -1, int32_t fieldValue = 0) {
        if (fieldOffset >= 0)
            std::memcpy(reinterpret_cast<char*>(record_) + fieldOffset, &fieldValue, sizeof fieldValue);
        ASSERT_EQ(zlh::SendIpcMessage(MONITOR_PORT, code, value), 8);
    }
};

}  // namespace trvbc
