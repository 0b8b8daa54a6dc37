// The SNMP manager's benchmark: runs the built agentpoll against the test
// agent (snmpd with its pass_persist handler) inside the sandbox and prints,
// each with its target and PASS or MISS:
//   cpu      agentpoll's time on a CPU per 30 s of polling
//   memory   its peak resident memory (VmHWM), with the part its libraries take
//   trap     the time from a trap's arrival to the notice on the monitor's port
#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "harness.h"
#include "ipc.h"
#include "osdep.h"
#include "snmpagent.h"
#include "upsbuffer.h"

namespace {

// Takes one agentpoll process through start-up, a timed polling window and a series of traps, then
// judges the numbers. The shared UPS segment links the two programs: agentpoll's pid is read from
// it, and the communities and host to poll are written into it. A second thread measures the bare
// network cost over the same window. The CPU window closes before the first trap, and the memory
// figures are read before the process is told to end. Exit 0 means targets met, 1 a miss, 2 a run
// that could not be measured.
constexpr double kCpuTargetMs = 2.0;
constexpr double kMemTargetMiB = 4.0;
constexpr double kTrapTargetMs = 500.0;

double SchedMs(pid_t pid) {
    unsigned long long ns = 0;
    const std::string s = zlh::ReadFile("/proc/" + std::to_string(pid) + "/schedstat");
    // The first field of schedstat is the time spent on a CPU in nanoseconds, so 2500000 gives 2.5
    // ms. -1 marks a process that could not be read.
    return std::sscanf(s.c_str(), "%llu", &ns) == 1 ? static_cast<double>(ns) / 1e6 : -1;
}

// The key includes its colon, so the number starts right after it: strtol skips the blanks and
// stops at " kB". Returns -1 when no line begins with the key.
long StatusKiB(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    return -1;
}

// A thread that does only what a pass must: send one GET of five objects
// to the agent, sleep 500 ms, look for the answer with a zero time-out.
// Its time on a CPU (ms) when `stop` is set: what the sends and receives
// alone cost on this machine.
double FloorCpuMs(const std::atomic<bool>& stop) {
    // gettid() names the calling thread, so this has to run on the measuring thread itself; the
    // process-wide file would not give this thread's share.
    const std::string path = "/proc/self/task/" + std::to_string(gettid()) + "/schedstat";
    auto cpuMs = [&] {
        unsigned long long ns = 0;
        return std::sscanf(zlh::ReadFile(path).c_str(), "%llu", &ns) == 1 ? static_cast<double>(ns) / 1e6 : -1.0;
    };
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(161);
    std::vector<zlh::SnmpVar> vars;
    for (const char* oid : {".1.3.6.1.4.1.99999.1.8.1.0", ".1.3.6.1.2.1.33.1.9.7.0", ".1.3.6.1.4.1.99999.1.1.5.0",
                            ".1.3.6.1.4.1.99999.1.1.6.0", ".1.3.6.1.4.1.99999.1.1.2.0"})
        vars.push_back({oid, 'n', ""});
    // Encoded once, and before the first CPU reading, so the loop pays for the sends and receives
    // but not for building the packet.
    const std::string packet = zlh::EncodeSnmp(zlh::SnmpRequest(zlh::PDU_GET, "public", 1, vars));
    const double start = cpuMs();
    char answer[9000];
    while (!stop) {
        sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        MyDelay(500);
        pollfd p{fd, POLLIN, 0};
        // The zero time-out never blocks: an answer that is not there yet stays for a later turn.
        if (::poll(&p, 1, 0) == 1) recv(fd, answer, sizeof answer, 0);
    }
    const double end = cpuMs();
    close(fd);
    return start < 0 || end < 0 ? -1 : end - start;
}

const char* Verdict(bool ok) { return ok ? "PASS" : "MISS"; }

// The monitor's port, where agentpoll announces traps.
int MonitorSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(MONITOR_PORT);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        // A trailing --seconds without a value fails this test and ends in the usage message.
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--short") == 0)
            seconds = 16;
        else {
            std::fprintf(stderr, "usage: zlbench-agentpoll [--seconds N] [--short]\n");
            return 2;
        }
    }
    if (!std::getenv("ZL_IN_SANDBOX")) {
        std::fprintf(stderr, "zlbench-agentpoll: run it inside zlsandbox-run (bench/run.sh does)\n");
        return 2;
    }
    zlh::SnmpdAgent agent;
    if (agent.Start() != 0) {
        std::fprintf(stderr, "zlbench-agentpoll: the test agent did not start\n");
        return 2;
    }
    // Bound before agentpoll starts, so the port is already open when the first notice can come.
    const int monitor = MonitorSocket();
    if (monitor < 0) {
        std::perror("zlbench-agentpoll: monitor port");
        return 2;
    }
    zlh::StartOptions start;
    start.stdoutPath = "/tmp/agentpoll.out";
    if (zlh::RunCommand({zlh::ProgramPath("agentpoll")}, 5000, start) != 0 ||
        !zlh::WaitUntil([] { return zlh::SegmentId('3') >= 0; }, 5000)) {
        std::fprintf(stderr, "zlbench-agentpoll: agentpoll did not start\n");
        return 2;
    }
    auto* ups = static_cast<UpsBuffer*>(shmat(zlh::SegmentId('3'), nullptr, 0));
    // shmat reports failure as -1, not as null. The pid in the segment then shows that agentpoll
    // has registered.
    if (ups == reinterpret_cast<UpsBuffer*>(-1) || !zlh::WaitUntil([&] { return ups->nAgentpollPid > 0; }, 5000)) {
        std::fprintf(stderr, "zlbench-agentpoll: agentpoll did not register\n");
        return 2;
    }
    const pid_t pid = ups->nAgentpollPid;
    CopyField(ups->szReadCommunity, "public");
    CopyField(ups->szWriteCommunity, "private");
    CopyField(ups->szRemoteHost, "127.0.0.1");
    // The name has to come from the test agent, so its arrival shows that requests are answered
    // and decoded. Waiting for it keeps start-up out of the CPU window.
    if (!zlh::WaitUntil([&] { return std::string(ups->upsIdentManufacturer) == "Test Power Works"; }, 15000)) {
        std::fprintf(stderr, "zlbench-agentpoll: agentpoll does not poll the agent\n");
        kill(pid, SIGTERM);
        return 2;
    }

    std::printf("zlbench-agentpoll: agentpoll (pid %d) polling the test agent, %d s\n", static_cast<int>(pid), seconds);
    std::fflush(stdout);
    std::atomic<bool> stop{false};
    double floorMs = -1;
    std::thread floor([&] { floorMs = FloorCpuMs(stop); });
    const double cpu0 = SchedMs(pid);
    const int64_t t0 = zlh::MonotonicUs();
    // A condition that never holds turns WaitUntil into a plain wait for its full time-out.
    zlh::WaitUntil([] { return false; }, seconds * 1000, 1000);
    const double cpu1 = SchedMs(pid);
    const int64_t t1 = zlh::MonotonicUs();
    stop = true;
    // floorMs is written by the thread, so it may be read only after this join.
    floor.join();

    // Traps at different points of the pass: from the datagram leaving the
    // sender to the notice arriving.
    std::vector<double> latencies;
    zlh::SnmpClient sender;
    zlh::SnmpMessage trap;
    trap.community = "public";
    trap.pduType = zlh::PDU_TRAP;
    trap.enterprise = zlh::UPS_TRAPS;
    trap.agentAddr = "127.0.0.1";
    // Generic type 6 means enterprise-specific in SNMPv1, which makes specificTrap and the
    // enterprise OID identify the trap.
    trap.genericTrap = 6;
    trap.specificTrap = 3;
    trap.vars = {{".1.3.6.1.2.1.33.1.6.2.1.1.1", 'i', "1"}, {".1.3.6.1.2.1.33.1.6.2.1.2.1", 'o', ".1.3.6.1.2.1.33.1.6.3.2"}};
    const int traps = seconds >= 30 ? 20 : 10;
    for (int i = 0; i < traps; ++i) {
        // The pause shifts each turn so that traps do not keep hitting the same point of a pass:
        // 230 ms, 327, 424 and so on, wrapping at i = 6 to 312.
        zlh::WaitUntil([] { return false; }, 230 + 97 * i % 500, 10);
        const int64_t sent = zlh::MonotonicUs();
        // Any failure ends the series early; the shortfall in latencies is what later reports the
        // trap figure as not measured.
        if (!sender.Send("127.0.0.1:162", trap)) break;
        pollfd p{monitor, POLLIN, 0};
        if (::poll(&p, 1, 3000) != 1) break;
        IpcMessage m{};
        if (recv(monitor, &m, sizeof m, 0) != static_cast<ssize_t>(sizeof m)) break;
        latencies.push_back(static_cast<double>(zlh::MonotonicUs() - sent) / 1000.0);
    }
    const long hwm = StatusKiB(pid, "VmHWM:");
    const long anon = StatusKiB(pid, "RssAnon:");
    const long file = StatusKiB(pid, "RssFile:");
    // Checked before the SIGTERM, since afterwards a dead process would tell nothing about the
    // run.
    const bool alive = zlh::ProcessAlive(pid);
    kill(pid, SIGTERM);
    zlh::WaitUntil([&] { return !zlh::ProcessAlive(pid); }, 5000);
    agent.Stop();
    if (!alive || cpu0 < 0 || cpu1 < 0 || hwm < 0) {
        std::fprintf(stderr, "zlbench-agentpoll: agentpoll ended during the run\n");
        return 2;
    }

    bool ok = true;
    // Scaled by the measured time, not the requested one: 3 ms over 60 s counts as 1.5 ms per 30
    // s.
    const double cpuPer30 = (cpu1 - cpu0) * 30.0 / (static_cast<double>(t1 - t0) / 1e6);
    const bool cpuPass = cpuPer30 <= kCpuTargetMs;
    ok = ok && cpuPass;
    std::printf("cpu     %.2f ms per 30 s  (target <= %.1f ms)  %s\n", cpuPer30, kCpuTargetMs, Verdict(cpuPass));
    // For comparison only; it has no part in the verdict.
    if (floorMs >= 0)
        std::printf("        one GET sent and its answer read every 500 ms, nothing else, takes %.2f ms per 30 s here\n",
                    floorMs * 30.0 / (static_cast<double>(t1 - t0) / 1e6));

    const double mib = static_cast<double>(hwm) / 1024.0;
    const bool memPass = mib <= kMemTargetMiB;
    ok = ok && memPass;
    std::printf("memory  %.2f MiB VmHWM  (target <= %.1f MiB)  %s\n", mib, kMemTargetMiB, Verdict(memPass));
    std::printf("        now %.2f MiB of its own (RssAnon) and %.2f MiB of mapped files (RssFile: the program,\n"
                "        libc, libstdc++, the SNMP library and the crypto library it pulls in)\n",
                static_cast<double>(anon) / 1024.0, static_cast<double>(file) / 1024.0);

    if (latencies.size() != static_cast<std::size_t>(traps)) {
        std::printf("trap    not measured: %zu of %d traps announced\n", latencies.size(), traps);
        return 2;
    }
    std::sort(latencies.begin(), latencies.end());
    const double worst = latencies.back();
    const bool trapPass = worst <= kTrapTargetMs;
    ok = ok && trapPass;
    std::printf("trap    %.0f ms at most from arrival to notice  (target <= %.0f ms)  %s\n", worst, kTrapTargetMs,
                Verdict(trapPass));
    // With an even count this takes the upper of the two middle values: index 10 of 20.
    std::printf("        %d traps, median %.0f ms, least %.0f ms\n", traps, latencies[latencies.size() / 2],
                latencies.front());
    return ok ? 0 : 1;
}
