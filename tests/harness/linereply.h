// A UPS reply as the serial line hands it to the exchange: at most maximum
// bytes, cut after the first terminator (when there is one, >= 0), always
// NUL-terminated. For the fake exchanges of the unit tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstring>

namespace zlh {

inline int HandOverReply(const void* bytes, std::size_t size, char* reply, int* replyLength, int terminator,
                         int maximum) {
    std::size_t take = maximum < 0 ? 0 : size < static_cast<std::size_t>(maximum) ? size : static_cast<std::size_t>(maximum);
    const auto* b = static_cast<const unsigned char*>(bytes);
    if (terminator >= 0)
        for (std::size_t i = 0; i < take; ++i)
            if (b[i] == static_cast<unsigned char>(terminator)) {
                take = i + 1;
                break;
            }
    std::memcpy(reply, b, take);
    reply[take] = '\0';
    *replyLength = static_cast<int>(take);
    return 0;
}

}  // namespace zlh
