/*
 * Lays text out greedily, asking the caller's width function about whole candidate lines instead
 * of adding up word widths. WrapNotice splits at newlines through Wrap, WrapLine fills each line
 * word by word, and FittingPrefix cuts a word too wide for a line of its own. Too many lines lead
 * to a second pass over a flattened copy, and only then to a cut. Nothing is kept between calls.
 */
#include "noticetext.h"

#include <algorithm>
#include <vector>

namespace {

// The end of the character that starts at i (UTF-8: continuation bytes
// belong to it), never past the end.
std::size_t CharEnd(std::string_view s, std::size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
    return i;
}

// The longest leading part that fits, at least one character.
std::size_t FittingPrefix(std::string_view s, int maxWidth, const LineWidth& width) {
    // The first character is taken unmeasured, so the loop in WrapLine shortens its word on each
    // round even if one character exceeds maxWidth. At 10 pixels a character and maxWidth 35,
    // "abcdef" is cut after 3.
    std::size_t cut = CharEnd(s, 0);
    for (std::size_t next = CharEnd(s, cut); next > cut && width(s.substr(0, next)) <= maxWidth;
         next = CharEnd(s, next))
        cut = next;
    return cut;
}

void WrapLine(std::string_view line, int maxWidth, const LineWidth& width, std::vector<std::string>& out) {
    if (width(line) <= maxWidth) {
        out.emplace_back(line);
        return;
    }
    const std::size_t before = out.size();
    std::string current;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(line.find(' ', start), line.size());
        std::string_view word = line.substr(start, end - start);
        pos = end;
        if (!current.empty()) {
            std::string joined = current + ' ';
            joined.append(word);
            if (width(joined) <= maxWidth) {
                current = std::move(joined);
                continue;
            }
            out.push_back(std::move(current));
            current.clear();
        }
        // The word starts a new line here. Full pieces go out at once, and the rest becomes
        // current, so the next word can still join it.
        while (width(word) > maxWidth) {
            const std::size_t cut = FittingPrefix(word, maxWidth, width);
            out.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
        }
        current.assign(word);
    }
    // A too wide line of nothing but blanks still yields one empty line.
    if (!current.empty() || out.size() == before) out.push_back(std::move(current));
}

std::vector<std::string> Wrap(std::string_view text, int maxWidth, const LineWidth& width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        // An empty piece counts as a line: "a\n" gives "a" and "".
        WrapLine(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start), maxWidth,
                 width, lines);
        if (nl == std::string_view::npos) return lines;
        start = nl + 1;
    }
}

}  // namespace

std::string BlankControls(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // The unsigned view keeps UTF-8 bytes from 0x80 up from passing for controls where char is
        // signed.
        if ((u < 0x20 && c != '\n') || u == 0x7f) c = ' ';
    }
    return out;
}

std::string WrapNotice(std::string_view text, int maxWidth, int maxLines, const LineWidth& width) {
    maxWidth = std::max(maxWidth, 1);
    const std::size_t most = static_cast<std::size_t>(std::max(maxLines, 1));
    std::vector<std::string> lines = Wrap(text, maxWidth, width);
    if (lines.size() > most) {
        std::string flat(text);
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        lines = Wrap(flat, maxWidth, width);
    }
    if (lines.size() > most) {
        lines.resize(most);
        std::string& last = lines.back();
        // Whole characters are dropped until the dots fit too. If even the dots are too wide, they
        // stand alone.
        while (!last.empty() && width(last + "...") > maxWidth) {
            std::size_t prev = last.size() - 1;
            while (prev > 0 && (static_cast<unsigned char>(last[prev]) & 0xc0) == 0x80) --prev;
            last.resize(prev);
        }
        last += "...";
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}
