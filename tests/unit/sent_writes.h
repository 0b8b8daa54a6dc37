// The times of the driver's own writes to a terminal. The peer on the master
// side of a pseudo-terminal sees bytes only when the kernel's worker hands
// them over, which a busy machine delays and bunches; the pacing is what the
// sender did, so that is what the gap checks read.
#pragma once

#include <string>
#include <vector>

#include "fake_ups.h"

namespace zltest {

struct SentWrite {
    double ms;  // steady clock
    std::string bytes;
};

// Stamps every later write to the terminal device at this path, in this
// process, until the watch ends (the object goes).
class WriteWatch {
public:
    explicit WriteWatch(const char* device);
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    std::vector<SentWrite> Writes() const;
    void Clear();
    // The writes cut into the commands given, in order, each byte with the
    // time of the write that carried it; empty when the bytes differ.
    std::vector<Received> Commands(const std::vector<std::string>& commands) const;
    // Milliseconds from the first write to the last.
    double Span() const;
};

}  // namespace zltest
