// A notice's layout: control characters as blanks, wrapping to a width and
// a number of lines, measured here by a font of fixed width.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "noticetext.h"

namespace {

// Every character 7 pixels wide.
int Fixed(std::string_view s) { return static_cast<int>(s.size()) * 7; }

// Splits at each newline, so a text with n newlines gives n + 1 entries: "a\nb" gives two, and a
// trailing newline adds an empty last entry. LongestNoticeFitsEveryWidthAndKeepsItsWords relies on
// that to catch empty lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) return lines;
        start = nl + 1;
    }
}

TEST(NoticeText, EveryControlCharacterIsABlankButTheNewline) {
    for (int c = 0; c < 256; ++c) {
        const std::string in = std::string("a") + static_cast<char>(c) + "b";
        const bool control = c < 0x20 || c == 0x7f;
        // The newline is tested first because its code, 0x0a, also falls in the control range.
        // Bytes from 0x80 up must pass unchanged, or UTF-8 text would be damaged.
        const std::string want = c == '\n' ? in : control ? "a b" : in;
        EXPECT_EQ(BlankControls(in), want) << "character " << c;
    }
    // The length is given because a plain literal would end at the NUL.
    EXPECT_EQ(BlankControls(std::string("\0x", 2)), " x");
}

struct WrapCase {
    const char* name;
    std::string text;
    int width;  // in characters of 7 pixels
    int lines;
    std::string want;
};

TEST(NoticeText, WrapsAtBlanksAndBreaksWordsTooWide) {
    // Widths are multiplied by 7 to match Fixed. In "still too many: cut", four words of width 4
    // need four lines but two are allowed, so the second line keeps one letter and three dots:
    // "b..." is again 4 wide.
    const WrapCase cases[] = {
        {"fits", "power failed", 20, 10, "power failed"},
        {"fits exactly", "power failed", 12, 10, "power failed"},
        {"blanks kept when it fits", "a  b   c", 20, 10, "a  b   c"},
        {"at blanks", "power failed on host alpha", 12, 10, "power failed\non host\nalpha"},
        {"word too wide", "abcdefghij", 4, 10, "abcd\nefgh\nij"},
        {"word too wide after a word", "ab cdefghij k", 4, 10, "ab\ncdef\nghij\nk"},
        {"newline kept", "one\ntwo", 20, 10, "one\ntwo"},
        {"empty lines kept", "one\n\ntwo\n", 20, 10, "one\n\ntwo\n"},
        {"each line wrapped", "aaa bbb\nccc ddd", 3, 10, "aaa\nbbb\nccc\nddd"},
        {"leading blank", " abc def", 4, 10, "abc\ndef"},
        {"too many lines: newlines become blanks", "a\nb\nc\nd", 20, 2, "a b c d"},
        {"still too many: cut", "aaaa bbbb cccc dddd", 4, 2, "aaaa\nb..."},
        {"cut to one line", "aaaa bbbb", 6, 1, "aaa..."},
        {"zero width counts as one", "ab", 0, 10, "a\nb"},
        {"empty", "", 5, 1, ""},
    };
    for (const WrapCase& c : cases)
        EXPECT_EQ(WrapNotice(c.text, c.width * 7, c.lines, Fixed), c.want) << c.name;
}

// A UTF-8 character is never cut in two.
TEST(NoticeText, BreaksAWordBetweenCharactersNotInsideOne) {
    const std::string word = "\xc3\xa9\xc3\xa9\xc3\xa9";  // three two-byte letters
    const auto bytes = [](std::string_view s) {
        int n = 0;
        // A UTF-8 continuation byte has the top bits 10 and is not counted, so the six bytes of
        // the word measure as three characters, 21 pixels.
        for (unsigned char c : s) n += (c & 0xc0) != 0x80;  // characters
        return n * 7;
    };
    EXPECT_EQ(WrapNotice(word, 2 * 7, 10, bytes), "\xc3\xa9\xc3\xa9\n\xc3\xa9");
}

// The largest notice, in every width: each line fits, nothing is lost but
// blanks at the breaks.
TEST(NoticeText, LongestNoticeFitsEveryWidthAndKeepsItsWords) {
    std::string text;
    while (text.size() < 511) text += "Power failed on HOST server-7 " + std::string(text.size() % 37, 'x') + " ";
    // The loop can overshoot, so the text is cut to exactly 511 bytes.
    text.resize(511);
    for (int chars = 1; chars <= 120; ++chars) {
        // Lines are checked to be non-empty, so 511 bytes need at most 511 lines. The limit of
        // 1000 therefore never causes a cut, which would lose words.
        const std::string wrapped = WrapNotice(text, chars * 7, 1000, Fixed);
        std::string joined;
        for (const std::string& line : Lines(wrapped)) {
            EXPECT_LE(Fixed(line), chars * 7) << chars << ": " << line;
            EXPECT_FALSE(line.empty()) << chars;
            joined += line;
        }
        // Blanks may vanish at the breaks, so both sides are compared without them.
        const auto squeeze = [](const std::string& t) {
            std::string out;
            for (char c : t)
                if (c != ' ') out += c;
            return out;
        };
        EXPECT_EQ(squeeze(joined), squeeze(text)) << chars;
    }
}

}  // namespace
