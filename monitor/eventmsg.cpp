/*
 * Builds notice texts by filling the two markers of a template. MakeEventMessage works on its own
 * string, so the caller's template stays unchanged.
 */
#include "eventmsg.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "osdep.h"
#include "upsbuffer.h"

namespace {

// Replaces the first occurrence of marker (any letter case) in text.
void ReplaceFirst(std::string& text, const char* marker, const std::string& with) {
    // The search runs on an upper-cased copy of equal length, so a position found there also fits
    // text; marker itself must be in upper case.
    std::string upper = text;
    strupr(upper.data());
    const std::size_t at = upper.find(marker);
    if (at != std::string::npos) text.replace(at, std::strlen(marker), with);
}

}  // namespace

char* strupr(char* text) {
    if (!text) return text;
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

void MakeEventMessage(char* out, int size, const char* templ) {
    if (!out || size <= 0) return;
    std::string text = templ ? templ : "";

    char host[128] = "";
    GetHostName(host);
    host[sizeof host - 1] = '\0';
    ReplaceFirst(text, "#HOST#", host);

    // 125 seconds give 2:05; with no buffer the time reads 0:00.
    const int left = lpUpsBuffer ? lpUpsBuffer->vekCountdownTimer : 0;
    char time[32];
    std::snprintf(time, sizeof time, "%d:%02d", left / 60, left % 60);
    ReplaceFirst(text, "#TIME#", time);

    std::snprintf(out, static_cast<std::size_t>(size), "%s", text.c_str());
}
