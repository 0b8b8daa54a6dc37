// How a notice's text is laid out in its window; no toolkit here, the width
// of a line is measured by the caller's font.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Control characters (tab included, DEL too) become blanks; a newline stays.
std::string BlankControls(std::string_view text);

// Pixel width of one line of text, in the window's font.
using LineWidth = std::function<int(std::string_view)>;

// Breaks each line of the text into lines no wider than maxWidth: at blanks,
// and inside a word that is too wide by itself. A line that fits is kept as
// it stands. When that gives more than maxLines lines, the newlines are taken
// as blanks and the text wrapped again; what still does not fit is cut, the
// last line ending in "...". maxWidth and maxLines below 1 count as 1.
std::string WrapNotice(std::string_view text, int maxWidth, int maxLines, const LineWidth& width);
