// Bytes of a serial line as readable text, for failure messages of every test.
#pragma once

#include <string>
#include <string_view>

namespace zlh {

// Line bytes as text for failure messages: CR and LF as \r and \n, other
// control bytes (and the backslash) as \xNN.
inline std::string Printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace zlh
