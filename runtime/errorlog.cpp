#include "errorlog.h"

#include "files.h"
#include "osdep.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lines written by this process since its last size check (0..3).
int g_lineCount = 0;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

// Copies the log minus its first pieces into the temporary file; false on
// any read or write failure.
bool CopyTail(std::FILE* in, std::FILE* out) {
    char piece[ERROR_LOG_PIECE];
    int skipped = 0;
    for (;;) {
        std::size_t len = 0;
        int c = 0;
        while (len < sizeof piece && (c = std::getc(in)) != EOF) {
            piece[len++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        if (len == 0) break;
        if (skipped < ERROR_LOG_CUT_PIECES)
            ++skipped;
        else if (std::fwrite(piece, 1, len, out) != len)
            return false;
        if (c == EOF) break;
    }
    return !std::ferror(in);
}

}  // namespace

std::string FormatErrorLogLine(const std::tm& when, const char* tag, const char* text) {
    if (!tag) tag = "";
    // One line per entry: the text's own line ends go, inner ones become
    // blanks, so no entry leaves a blank line or passes for two.
    std::string body = text ? text : "";
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    for (char& c : body)
        if (c == '\n' || c == '\r') c = ' ';
    const char* format = "%04d/%02d/%02d %02d:%02d:%02d  %-10s  %s\n";
    int year = when.tm_year + 1900, month = when.tm_mon + 1;
    int n = std::snprintf(nullptr, 0, format, year, month, when.tm_mday, when.tm_hour, when.tm_min,
                          when.tm_sec, tag, body.c_str());
    if (n < 0) return std::string();
    std::string line(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(line.data(), line.size(), format, year, month, when.tm_mday, when.tm_hour,
                  when.tm_min, when.tm_sec, tag, body.c_str());
    line.resize(static_cast<std::size_t>(n));
    return line;
}

int WriteErrorLog(const char* tag, const char* text) {
    std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    std::string line = FormatErrorLogLine(when, tag, text);
    {
        Fd fd(open(ERROR_LOG_FILE, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660));
        if (!fd) {
            std::printf("Open error log file error!!!\n");
            std::fflush(stdout);
            return -1;
        }
        // Every program of the key group appends to it.
        KeepSuiteGroup(fd.get(), 0060);
        // One write per line keeps lines of different programs apart.
        if (!WriteAll(fd.get(), line.data(), line.size())) return -1;
    }
    if (++g_lineCount > 3) {
        g_lineCount = 0;
        CutErrorLog();
    }
    return 0;
}

int CutErrorLog() {
    struct stat st {};
    {
        Fd fd(open(ERROR_LOG_FILE, O_RDONLY | O_CLOEXEC));
        if (!fd || fstat(fd.get(), &st) != 0) return -1;
        if (st.st_size < ERROR_LOG_CUT_SIZE) return 0;
    }
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(ERROR_LOG_FILE, "re"));
    if (!in) return -1;
    // The shortened log keeps the old one's mode and owner, so every program
    // that could append before still can.
    int tmpFd = open(ERROR_LOG_TEMP, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                     st.st_mode & 0666);
    if (tmpFd < 0) return -1;
    std::unique_ptr<std::FILE, FileCloser> out(fdopen(tmpFd, "w"));
    if (!out) {
        close(tmpFd);
        unlink(ERROR_LOG_TEMP);
        return -1;
    }
    if (fchmod(tmpFd, st.st_mode & 0666) != 0) { /* the umask then decides */ }
    if (fchown(tmpFd, st.st_uid, st.st_gid) != 0) { /* only root may give files away */ }

    bool ok = CopyTail(in.get(), out.get());
    ok = ok && std::fflush(out.get()) == 0 && fsync(tmpFd) == 0;
    ok = (std::fclose(out.release()) == 0) && ok;
    if (!ok || std::rename(ERROR_LOG_TEMP, ERROR_LOG_FILE) != 0) {
        unlink(ERROR_LOG_TEMP);
        return -1;
    }
    return 0;
}

void ResetErrorLogCount() { g_lineCount = 0; }

bool LogLimit::Allow() {
    const unsigned now = RunningTimer();
    if (!started_ || now - windowStart_ >= 60000u) {
        started_ = true;
        windowStart_ = now;
        used_ = 0;
    }
    if (used_ >= perMinute_) {
        ++held_;
        return false;
    }
    ++used_;
    return true;
}

void LogLimit::Reset() {
    used_ = held_ = 0;
    started_ = false;
}

int WriteErrorLogLimited(LogLimit& limit, const char* tag, const char* text) {
    const int heldBefore = limit.held();
    if (!limit.Allow()) return 1;
    if (heldBefore == 0) return WriteErrorLog(tag, text);
    std::string line = text ? text : "";
    while (!line.empty() && line.back() == '\n') line.pop_back();
    char note[64];
    std::snprintf(note, sizeof note, " (%d similar lines held back)\n", heldBefore);
    line += note;
    limit.ClearHeld();
    return WriteErrorLog(tag, line.c_str());
}
