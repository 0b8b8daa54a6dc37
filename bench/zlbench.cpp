// zlbench [--seconds N] [--short]
// Runs the monitor against the simulated version-C UPS for N seconds of
// polling and prints three figures with their targets:
//   round   the poll rounds' duration against the least the exchange timings
//           allow (10 + 100 + 1 ms per pass, 60 ms flush + 200 ms wait per
//           exchange, the bytes at 2400 baud, the idle time-out of a reply
//           without terminator); measured on the simulator's record, from
//           one start of the first query of a round ("BS") to the next;
//   cpu     the monitor's time on a CPU per UPS exchange (the work, whatever
//           the poll rate), and against the floor of the prescribed sleeps
//           (what a thread that only sleeps those waits takes on this
//           machine over the same time); per 30 s of polling as a figure;
//   memory  its peak resident memory (VmHWM).
// Exit 0 when every figure meets its target, 1 on a miss, 2 when the run
// itself failed. A short run is too short to judge: it prints the figures
// with "figures only" in place of a verdict and exits 0 unless it failed. Meant for a sandbox (bench/run.sh starts it in one).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "osdep.h"
#include "simclient.h"
#include "upsbuffer.h"

namespace {

constexpr const char* kLink = "/tmp/ups.tty";
constexpr const char* kFirstQuery = "BS\r\n";  // battery status: every round begins with it

// The prescribed waits (ms) and the line.
constexpr double kPassMs = 10 + 100 + 1;
constexpr double kExchangeMs = 60 + 200;
constexpr double kByteMs = 10.0 * 1000.0 / 2400.0;  // 8N1 at 2400 baud
constexpr double kIdleMs = 600;                      // versions B and C
constexpr double kSettingGapMs = 10;

constexpr double kRoundTarget = 1.05;
constexpr double kCpuPerExchangeTargetMs = 0.25;
constexpr double kCpuFloorTarget = 1.1;  // times the CPU of the prescribed sleeps alone
constexpr double kMemTargetMiB = 3.7;

// ---- The poll scheduler, as the information centre's tables give it ----

struct Group {
    int items, period, counter;
};

// Groups 1..10 at start: identification, battery, input, output, bypass,
// alarm, test, control, configuration, outlet.
std::vector<Group> GroupsAtStart() {
    return {{0, 0, 0},  {3, 8, 8}, {7, 0, 0}, {6, 0, 0},  {7, 0, 0}, {5, 4, 4},
            {2, 0, 0},  {3, 0, 0}, {5, 1, 1}, {18, 8, 8}, {5, 8, 8}};
}

// Passes per segment: segment 0 runs from the first poll to the first
// "BS", segment k from the k-th "BS" to the next.
std::vector<int> PassesPerSegment(int segments) {
    std::vector<Group> g = GroupsAtStart();
    int group = 9, item = 0;
    std::vector<int> passes(static_cast<std::size_t>(segments), 0);
    int segment = 0;
    auto next = [](int n) { return n >= 10 ? 1 : n + 1; };
    while (segment < segments) {
        const int g0 = group;
        if (++item > g[static_cast<std::size_t>(g0)].items) {
            g[static_cast<std::size_t>(g0)].counter = 0;
            item = 1;
            group = next(g0);
        }
        bool due = false;
        for (int tries = 0; tries < 10 && !due; ++tries) {
            Group& row = g[static_cast<std::size_t>(group)];
            if (group != g0) ++row.counter;
            if (row.counter >= row.period) {
                due = true;
            } else {
                item = 1;
                group = next(group);
            }
        }
        if (!due) return {};
        if (group == 2 && item == 1) {
            ++segment;
            if (segment >= segments) break;
        }
        ++passes[static_cast<std::size_t>(segment)];
    }
    return passes;
}

// ---- What the line shows ---------------------------------------------------

struct Command {
    int64_t startUs;
    std::string bytes;
    std::string reply;
};

// The received bytes cut into commands at LF (a setting without CR LF ends
// where its reply begins), each with the reply that followed it.
std::vector<Command> Commands(const std::vector<upssim::RecordEntry>& record) {
    std::vector<Command> out;
    bool open = false;
    for (const auto& e : record) {
        if (e.dir == 'R') {
            for (char c : e.bytes) {
                if (!open) {
                    out.push_back({e.timeUs, "", ""});
                    open = true;
                }
                out.back().bytes.push_back(c);
                if (c == '\n') open = false;
            }
        } else if (e.dir == 'T' && !out.empty()) {
            out.back().reply += e.bytes;
            open = false;
        }
    }
    return out;
}

struct Segment {
    int64_t startUs = 0, endUs = 0;
    int exchanges = 0;
    std::size_t bytes = 0;
    double gapsMs = 0, idleMs = 0;
};

// ---- The process ---------------------------------------------------------------

struct Cpu {
    double statMs = -1;   // utime + stime of /proc/PID/stat
    double schedMs = -1;  // time on a CPU, /proc/PID/schedstat (ns resolution)
};

Cpu ReadCpu(pid_t pid) {
    Cpu cpu;
    const std::string stat = zlh::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream in(stat.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // Fields 3.. follow the command name; utime and stime are 14 and 15.
        for (int n = 3; n <= 15 && in >> field; ++n) {
            if (n == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
            if (n == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
        }
        cpu.statMs = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    unsigned long long ns = 0;
    const std::string sched = zlh::ReadFile("/proc/" + std::to_string(pid) + "/schedstat");
    if (std::sscanf(sched.c_str(), "%llu", &ns) == 1) cpu.schedMs = static_cast<double>(ns) / 1e6;
    return cpu;
}

long VmHwmKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The passes of a plain round, X with an exchange, E without: battery,
// input, output, alarm, test and control groups.
constexpr const char* kPlainRound = "XEEEXEX" "EEXXEE" "XXEXEEX" "EX" "EEX" "XEEEX";

// A thread that does nothing but the sleeps the exchange timings prescribe
// for those passes (60 ms flush wait, 200 ms reply wait, 111 ms pass
// pauses): what the waits alone cost on this machine. Its time on a CPU
// (ms) when `stop` is set.
double SleeperCpuMs(const std::atomic<bool>& stop) {
    const std::string path = "/proc/self/task/" + std::to_string(gettid()) + "/schedstat";
    auto cpuMs = [&] {
        unsigned long long ns = 0;
        return std::sscanf(zlh::ReadFile(path).c_str(), "%llu", &ns) == 1 ? static_cast<double>(ns) / 1e6 : -1.0;
    };
    const double start = cpuMs();
    while (!stop)
        for (const char* p = kPlainRound; *p && !stop; ++p) {
            if (*p == 'X') {
                MyDelay(60);
                MyDelay(200);
            }
            MyDelay(111);
        }
    const double end = cpuMs();
    return start < 0 || end < 0 ? -1 : end - start;
}

bool gFiguresOnly = false;
const char* Verdict(bool ok) { return gFiguresOnly ? "figures only" : ok ? "PASS" : "MISS"; }

int Usage() {
    std::fprintf(stderr, "usage: zlbench [--seconds N] [--short]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool shortMode = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--short") == 0) {
            shortMode = true;
        } else {
            return Usage();
        }
    }
    if (shortMode) seconds = 16;
    gFiguresOnly = shortMode;
    if (seconds < 10) {
        std::fprintf(stderr, "zlbench: at least 10 seconds\n");
        return 2;
    }
    if (!std::getenv("ZL_IN_SANDBOX")) {
        std::fprintf(stderr, "zlbench: run it inside zlsandbox-run (bench/run.sh does)\n");
        return 2;
    }

    if (zlh::InstallStandIns() != 0) {
        std::perror("zlbench: stand-ins");
        return 2;
    }
    upssim::Simulator sim;
    upssim::SimOptions options;
    options.protocol = "trv-c";
    options.link = kLink;
    if (sim.Start(options) != 0) {
        std::fprintf(stderr, "zlbench: the simulator did not start (%s)\n", zlh::UpssimBin());
        return 2;
    }
    // A UPS without switchable outlets (the first round comes a little
    // sooner) and with a fresh battery (no battery-age notice).
    const std::string today = std::to_string(time(nullptr) / 86400);
    for (const std::string& command : {std::string("set outlet_count 0"), "set batt_date " + today})
        if (sim.Command(command).compare(0, 2, "ok") != 0) {
            std::fprintf(stderr, "zlbench: the simulator does not take \"%s\"\n", command.c_str());
            return 2;
        }
    zlh::ConfigFile config;
    CopyField(config->vekUpsComPort, kLink);
    if (config.Write() != 0) {
        std::perror("zlbench: ZOLTPRO.CFG");
        return 2;
    }
    zlh::StartOptions start;
    start.stdoutPath = "/tmp/monitor.out";
    if (zlh::RunCommand({zlh::MonitorBin()}, 5000, start) != 0) {
        std::fprintf(stderr, "zlbench: %s did not start\n", zlh::MonitorBin());
        return 2;
    }
    zlh::Segment1 segment;
    pid_t pid = 0;
    if (!zlh::WaitUntil([&] { return segment.Attach() && (pid = segment->nMonitorPid) > 0; }, 15000)) {
        std::fprintf(stderr, "zlbench: the monitor did not register\n");
        return 2;
    }
    // Start-up (detection included) is not part of the figures: they begin
    // with the first poll query.
    if (!sim.WaitReceived(0, "IS\r\nFV\r\n", 15000)) {
        std::fprintf(stderr, "zlbench: the monitor does not poll the UPS\n");
        kill(pid, SIGTERM);
        return 2;
    }
    std::atomic<bool> stop{false};
    double sleeperMs = -1;
    std::thread sleeper([&] { sleeperMs = SleeperCpuMs(stop); });
    const Cpu cpu0 = ReadCpu(pid);
    const int64_t t0 = zlh::MonotonicUs();
    const std::size_t mark0 = sim.Mark();
    std::printf("zlbench: monitor (pid %d) on a simulated version-C UPS, %d s of polling\n", static_cast<int>(pid),
                seconds);
    std::fflush(stdout);
    MyDelay(static_cast<unsigned>(seconds) * 1000u);
    const Cpu cpu1 = ReadCpu(pid);
    const int64_t t1 = zlh::MonotonicUs();
    const std::size_t mark1 = sim.Mark();
    stop = true;
    sleeper.join();
    const long hwm = VmHwmKiB(pid);
    const bool alive = zlh::ProcessAlive(pid);
    kill(pid, SIGTERM);
    zlh::WaitUntil([&] { return !zlh::ProcessAlive(pid); }, 5000);
    const auto record = sim.Record();
    sim.Stop();
    if (!alive || hwm < 0 || cpu1.statMs < 0) {
        std::fprintf(stderr, "zlbench: the monitor ended during the run\n");
        return 2;
    }

    // ---- Rounds ----
    const std::vector<Command> commands = Commands(record);
    std::size_t first = commands.size();
    for (std::size_t i = 0; i < commands.size(); ++i)
        if (commands[i].bytes == "FV\r\n") {
            first = i;
            break;
        }
    std::vector<std::size_t> bounds;  // command indexes where a segment starts
    if (first < commands.size()) bounds.push_back(first);
    for (std::size_t i = first; i < commands.size(); ++i)
        if (commands[i].bytes == kFirstQuery) bounds.push_back(i);
    std::vector<Segment> segments;
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        Segment s;
        s.startUs = commands[bounds[b]].startUs;
        s.endUs = commands[bounds[b + 1]].startUs;
        for (std::size_t i = bounds[b]; i < bounds[b + 1]; ++i) {
            const Command& c = commands[i];
            ++s.exchanges;
            s.bytes += c.bytes.size() + c.reply.size();
            // A setting (lower-case second letter) keeps 10 ms after each byte.
            if (c.bytes.size() >= 2 && c.bytes[1] >= 'a' && c.bytes[1] <= 'z')
                s.gapsMs += kSettingGapMs * static_cast<double>(c.bytes.size());
            if (c.reply.find('\n') == std::string::npos) s.idleMs += kIdleMs;
        }
        segments.push_back(s);
    }
    const std::vector<int> passes = PassesPerSegment(static_cast<int>(segments.size()));
    double measured = 0, least = 0, leastWithBytes = 0, worst = 0;
    for (std::size_t k = 0; k < segments.size() && k < passes.size(); ++k) {
        const Segment& s = segments[k];
        const double m = static_cast<double>(s.endUs - s.startUs) / 1000.0;
        const double waits = passes[k] * kPassMs + s.exchanges * kExchangeMs + s.gapsMs + s.idleMs;
        const double withBytes = waits + static_cast<double>(s.bytes) * kByteMs;
        measured += m;
        least += waits;
        leastWithBytes += withBytes;
        if (m / waits > worst) worst = m / waits;
    }

    bool ok = true;
    if (segments.empty() || passes.size() != segments.size()) {
        std::printf("round   not measured: no complete round in %d s\n", seconds);
        ok = false;
    } else {
        // A pseudo-terminal carries the bytes at once, so the line time of a
        // real 2400-baud line never shows: the ratio is taken against the
        // waits alone, which is the stricter of the two.
        const double ratio = measured / least;
        const bool pass = ratio <= kRoundTarget;
        ok = ok && pass;
        std::printf("round   %.3f  (target <= %.2f)  %s\n", ratio, kRoundTarget, Verdict(pass));
        std::printf("        %zu rounds (the first with the configuration, outlet and identification\n"
                    "        groups), %.1f s in all; least %.1f s by the prescribed waits (worst round %.3f),\n"
                    "        %.1f s with the bytes at 2400 baud (ratio %.3f; the pseudo-terminal has no line time)\n",
                    segments.size(), measured / 1000.0, least / 1000.0, worst, leastWithBytes / 1000.0,
                    measured / leastWithBytes);
    }

    const double elapsedS = static_cast<double>(t1 - t0) / 1e6;
    const double statPer30 = (cpu1.statMs - cpu0.statMs) * 30.0 / elapsedS;
    const bool precise = cpu0.schedMs >= 0 && cpu1.schedMs >= 0;
    const double cpuMs = precise ? cpu1.schedMs - cpu0.schedMs : cpu1.statMs - cpu0.statMs;
    const double cpuPer30 = cpuMs * 30.0 / elapsedS;
    // The UPS exchanges of the measured time: the commands the line carried.
    const std::vector<upssim::RecordEntry> window(record.begin() + static_cast<std::ptrdiff_t>(mark0),
                                                  record.begin() + static_cast<std::ptrdiff_t>(mark1));
    const std::size_t exchanges = Commands(window).size();
    if (exchanges == 0) {
        std::printf("cpu     not measured: no UPS exchange in %d s\n", seconds);
        ok = false;
    } else {
        const double perExchange = cpuMs / static_cast<double>(exchanges);
        const bool pass = perExchange <= kCpuPerExchangeTargetMs;
        ok = ok && pass;
        std::printf("cpu     %.3f ms per UPS exchange  (target <= %.2f ms)  %s\n", perExchange,
                    kCpuPerExchangeTargetMs, Verdict(pass));
        std::printf("        %zu exchanges in %.1f s (%.2f a second)\n", exchanges, elapsedS,
                    static_cast<double>(exchanges) / elapsedS);
    }
    if (sleeperMs > 0) {
        const double floor = cpuMs / sleeperMs;
        const bool pass = floor <= kCpuFloorTarget;
        ok = ok && pass;
        std::printf("cpu     %.2f times the prescribed sleeps alone  (target <= %.1f)  %s\n", floor, kCpuFloorTarget,
                    Verdict(pass));
        std::printf("        a thread doing only the sleeps of the same passes takes %.2f ms per 30 s here\n",
                    sleeperMs * 30.0 / elapsedS);
    } else {
        std::printf("cpu     the sleeps alone could not be measured\n");
    }
    std::printf("        %.2f ms per 30 s (a figure: it follows the poll rate); %s;\n"
                "        /proc/PID/stat utime + stime: %.0f ms per 30 s (%ld ticks a second)\n",
                cpuPer30, precise ? "time on a CPU from /proc/PID/schedstat" : "from /proc/PID/stat", statPer30,
                sysconf(_SC_CLK_TCK));
    const double mib = static_cast<double>(hwm) / 1024.0;
    const bool memPass = mib <= kMemTargetMiB;
    ok = ok && memPass;
    std::printf("memory  %.2f MiB VmHWM  (target <= %.1f MiB)  %s\n", mib, kMemTargetMiB, Verdict(memPass));
    if (gFiguresOnly) {
        std::printf("short run: figures only\n");
        return 0;
    }
    return ok ? 0 : 1;
}
