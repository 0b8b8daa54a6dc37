/*
 * Reads the manager's settings from a small text file and answers whether a trap's source and
 * community are listed. LoadSettings opens the file, checks its type, owner and mode, and hands
 * the text to ParseSettings, which works line by line and skips what it cannot use. IsTrusted then
 * searches the resulting list. A file that fails a check gives the default settings, with an empty
 * list.
 */
#include "settings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "errorlog.h"
#include "files.h"

namespace {

constexpr const char* TAG = "agentpoll";
constexpr std::size_t MAX_TRUSTED = 64;
// Text beyond this size is not read.
constexpr std::size_t MAX_FILE = 64 * 1024;

void BadLine(int number, const char* why) {
    char text[128];
    std::snprintf(text, sizeof text, "agentpoll.conf line %d ignored: %s", number, why);
    WriteErrorLog(TAG, text);
}

bool ParseEnterprise(const std::string& word, uint32_t* out) {
    // strtoull would accept a sign or leading blanks, so only digits may pass. Ten digits cannot
    // overflow 64 bits, which leaves the range test to decide: 4294967295 passes, 4294967296 does
    // not.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 10) return false;
    const unsigned long long v = std::strtoull(word.c_str(), nullptr, 10);
    if (v == 0 || v > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// A community is printable text without blanks, at most 63 characters (as
// segment "5" holds it).
bool PlainCommunity(const std::string& s) {
    if (s.empty() || s.size() > 63) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7F) return false;
    return true;
}

}  // namespace

AgentpollSettings ParseSettings(const std::string& text) {
    AgentpollSettings settings;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto hash = line.find('#');
        // The cut comes before the words are split, so a community cannot contain '#': "ab#c" is
        // read as "ab".
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key, a, b, extra;
        // One word more than the longest setting is read, to notice surplus words.
        words >> key >> a >> b >> extra;
        if (key.empty()) continue;
        if (key == "enterprise") {
            uint32_t value = 0;
            if (!b.empty() || !ParseEnterprise(a, &value)) {
                BadLine(number, "enterprise wants one number from 1 to 4294967295");
                continue;
            }
            // A later enterprise line replaces an earlier one.
            settings.enterprise = value;
        } else if (key == "trust") {
            in_addr address{};
            if (!extra.empty() || b.empty() || inet_pton(AF_INET, a.c_str(), &address) != 1 || !PlainCommunity(b)) {
                BadLine(number, "trust wants a dotted IPv4 address and a community");
                continue;
            }
            if (settings.trusted.size() >= MAX_TRUSTED) {
                BadLine(number, "too many trusted agents");
                continue;
            }
            // s_addr is in network order, the form in which IsTrusted compares addresses.
            settings.trusted.push_back(TrustedAgent{address.s_addr, b});
        } else {
            BadLine(number, "unknown setting");
        }
    }
    return settings;
}

AgentpollSettings LoadSettings(const char* path) {
    // With O_NOFOLLOW a symbolic link in the last place of the path fails to open, which is logged
    // and gives the defaults.
    Fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT) WriteErrorLog(TAG, "agentpoll.conf cannot be opened; defaults used");
        return AgentpollSettings{};
    }
    struct stat st {};
    // The open descriptor is examined, not the path, so the checks apply to the same file that is
    // read below.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return AgentpollSettings{};
    // It decides which agents may shut this host down.
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & 0002) != 0) {
        WriteErrorLog(TAG, "agentpoll.conf is writable by others than root; defaults used");
        return AgentpollSettings{};
    }
    std::string text(MAX_FILE, '\0');
    const ssize_t n = ReadFull(fd.get(), text.data(), text.size());
    if (n < 0) return AgentpollSettings{};
    text.resize(static_cast<std::size_t>(n));
    return ParseSettings(text);
}

bool IsTrusted(const AgentpollSettings& settings, uint32_t address, const std::string& community) {
    // Address and community must match in the same entry, the community byte for byte.
    for (const auto& agent : settings.trusted)
        if (agent.address == address && agent.community == community) return true;
    return false;
}
