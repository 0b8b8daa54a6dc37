// The log views' benchmark: a data log of 100 MB in /etc/zoltplus, and
//   page   the time to read and format one page of it (the last page, the
//          one farthest from the start), the worst of 20 tries
//   purge  the time to purge a month from it against a plain cp of the same
//          file, side by side (best of three of each), as a ratio
// each with its target and PASS or MISS. bench/run.sh starts it inside a
// sandbox. With --short the log is 20 MB. Exit 0 all met, 1 a miss, 2 the run failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "access.h"
#include "do_hist.h"
#include "upsbuffer.h"

namespace {

constexpr double kPageTargetMs = 10.0;
constexpr double kPurgeTargetRatio = 2.0;
constexpr const char* kCopy = "/etc/zoltplus/ZOLTPRO.CPY";

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool Report(const char* name, double value, double target, const char* unit) {
    const bool pass = value >= 0 && value <= target;
    std::printf("%-9s %8.2f %-10s target <= %-6.1f %s\n", name, value, unit, target, pass ? "PASS" : "MISS");
    return pass;
}

// One record a minute from 01/01/2020 on, whole records of 60 bytes.
bool MakeLog(long bytes) {
    const int fd = open(MANAGER_DATA_LOG, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    std::string block;
    long written = 0, i = 0;
    int year = 2020, month = 1, day = 1;
    const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool ok = true;
    while (ok && written < bytes) {
        char r[128];
        const int minute = static_cast<int>(i % 1440);
        std::snprintf(r, sizeof r, "%02d/%02d/%04d,%02d:%02d,%03d,229,27.3,50.0,50.1,040,025,0x00000000\r\n", month,
                      day, year, minute / 60, minute % 60, 200 + static_cast<int>(i % 50));
        block.append(r, DATA_LOG_RECORD);
        written += DATA_LOG_RECORD;
        if (++i % 1440 == 0 && ++day > days[month - 1] - (month == 2 && year % 4 ? 1 : 0)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
        if (block.size() >= (1u << 20) || written >= bytes) {
            ok = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
            block.clear();
        }
    }
    return close(fd) == 0 && ok;
}

double CopyMs() {
    unlink(kCopy);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/cp", "cp", MANAGER_DATA_LOG, kCopy, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = Ms(std::chrono::steady_clock::now() - start);
    unlink(kCopy);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    long bytes = 100L * 1024 * 1024;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--short") == 0) bytes = 20L * 1024 * 1024;
    bytes = bytes / DATA_LOG_RECORD * DATA_LOG_RECORD;
    static UpsBuffer local{};
    lpLocalUpsBuffer = lpUpsBuffer = &local;
    local.nDateFormat = 1;
    local.nTempCelsius = 1;
    if (!MakeLog(bytes)) {
        std::fprintf(stderr, "zlhistbench: cannot write the data log\n");
        return 2;
    }
    const long records = bytes / DATA_LOG_RECORD;
    std::printf("the data log views on a log of %.0f MB (%ld records)\n", bytes / 1048576.0, records);

    // A page: read 20 whole records at the end and format their rows.
    double worst = 0;
    for (int t = 0; t < 20; ++t) {
        const auto start = std::chrono::steady_clock::now();
        long pos = (records - LOG_PAGE_RECORDS) * DATA_LOG_RECORD;
        LogPage page;
        if (!get_log_page(DATA_LOG_RECORD, &pos, &page) || page.rows != LOG_PAGE_RECORDS) {
            std::fprintf(stderr, "zlhistbench: no page\n");
            return 2;
        }
        std::size_t shown = 0;
        for (int r = 0; r < page.rows; ++r) shown += DataRow(page.Record(r), 1, 1).size();
        const double ms = Ms(std::chrono::steady_clock::now() - start);
        if (shown == 0) return 2;
        if (ms > worst) worst = ms;
    }
    bool pass = Report("page", worst, kPageTargetMs, "ms");

    // A purge of one month of the middle of the log, against cp.
    double copy = -1, purged = -1;
    for (int t = 0; t < 3; ++t) {
        const double c = CopyMs();
        if (c < 0) return 2;
        if (copy < 0 || c < copy) copy = c;
        const auto start = std::chrono::steady_clock::now();
        // A range that holds no record keeps the whole file: the most to copy.
        if (purge(MANAGER_DATA_LOG, "01/01/2000", "01/31/2000", DATA_LOG_RECORD) != 0) {
            std::fprintf(stderr, "zlhistbench: the purge failed\n");
            return 2;
        }
        const double p = Ms(std::chrono::steady_clock::now() - start);
        if (purged < 0 || p < purged) purged = p;
    }
    struct stat st {};
    if (stat(MANAGER_DATA_LOG, &st) != 0 || st.st_size != bytes) return 2;
    // And one that drops a month (March 2020, 31 days of 1440 records).
    if (purge(MANAGER_DATA_LOG, "03/01/2020", "03/31/2020", DATA_LOG_RECORD) != 0 ||
        stat(MANAGER_DATA_LOG, &st) != 0 || st.st_size != bytes - 31L * 1440 * DATA_LOG_RECORD) {
        std::fprintf(stderr, "zlhistbench: the month's purge kept the wrong records\n");
        return 2;
    }
    std::printf("purge    %8.2f ms       cp %8.2f ms\n", purged, copy);
    pass = Report("purge/cp", copy > 0 ? purged / copy : -1, kPurgeTargetRatio, "times") && pass;
    unlink(MANAGER_DATA_LOG);
    return pass ? 0 : 1;
}
