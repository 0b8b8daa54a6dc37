// The manager's benchmark: runs the built zlmgrpro on a private Xvfb against
// a segment "1" that this program writes, and prints, each with its target
// and PASS or MISS:
//   steady    the manager's CPU (user + system) per 30 s while nothing changes
//   dialog    the same with a dialog open (Settings..., opened and closed
//             through the menu bar with xdotool as an operator would)
//   changing  the same while the readings change every second
//   memory    its peak resident memory (VmHWM)
// bench/run.sh starts it inside a sandbox. Exit 0 all met, 1 a miss, 2 the run failed.
#include <cmath>
#include <csignal>
#include <regex>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "osdep.h"
#include "sharemem.h"
#include "upsbuffer.h"

using namespace zlh;

namespace {

constexpr double kSteadyTargetMs = 10.0;
// The dialog kept open for its figure; a dialog costs nothing while idle.
constexpr const char* kDialogMenu = "Settings";
constexpr const char* kDialogItem = "Settings...";
constexpr const char* kDisplay = ":9";
constexpr double kChangingTargetMs = 40.0;
constexpr double kMemoryTargetMiB = 16.0;

// Time a process ran on a CPU, in milliseconds: the scheduler's nanosecond
// count where the kernel keeps it, else user + system clock ticks; -1 unknown.
double CpuMs(pid_t pid) {
    const std::string sched = ReadFile("/proc/" + std::to_string(pid) + "/schedstat");
    if (!sched.empty()) return std::atof(sched.c_str()) / 1e6;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < stat.size()) {
        std::size_t end = stat.find(' ', at);
        if (end == std::string::npos) end = stat.size();
        fields.push_back(stat.substr(at, end - at));
        at = end + 1;
    }
    // utime and stime are fields 14 and 15 of the line (11 and 12 after the name).
    if (fields.size() < 13) return -1;
    const double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double PeakMiB(pid_t pid) {
    for (const std::string& line : ReadLines("/proc/" + std::to_string(pid) + "/status"))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

bool Report(const char* name, double value, double target, const char* unit) {
    const bool pass = value >= 0 && value <= target;
    std::printf("%-9s %8.2f %-10s target <= %-6.1f %s\n", name, value, unit, target, pass ? "PASS" : "MISS");
    return pass;
}

// A UPS on mains, the values a monitor would have filled in.
void FillRecord(UpsBuffer& r) {
    std::memset(&r, 0, sizeof r);
    CopyField(r.vekPlatForm, "UNIX");
    CopyField(r.upsIdentManufacturer, "TERVAIN");
    CopyField(r.upsIdentModel, "ZP 1500");
    CopyField(r.upsIdentUPSSoftwareVersion, "TRV-C3.00");
    CopyField(r.upsIdentName, "UPS");
    r.upsInputVoltage[0] = 230;
    r.upsInputFrequency[0] = 500;
    r.upsOutputVoltage[0] = 230;
    r.upsOutputFrequency = 500;
    r.upsBatteryVoltage = 273;
    r.upsBatteryTemperature = 35;
    r.upsEstimatedChargeRemaining = 100;
    r.upsEstimatedMinutesRemaining = 40;
    r.upsOutputPercentLoad[0] = 23;
    r.upsConfigInputVoltage = r.upsConfigOutputVoltage = 230;
    r.upsConfigInputFreq = r.upsConfigOutputFreq = 500;
    r.upsConfigOutputVA = 1500;
    r.upsConfigOutputPower = 1050;
    r.vekConfigBattVolt = 240;
    r.upsOutputSource = OUTPUT_NORMAL;
    r.upsTestResultsSummary = TEST_NONE;
    r.vekCountdownTimer = 300;
    r.nTempCelsius = 1;
    r.nDateFormat = 1;
}

std::string Shell(const std::string& command, int timeoutMs = 10000) {
    StartOptions o;
    o.stdoutPath = "/tmp/zlmgrbench-shell.out";
    unlink(o.stdoutPath.c_str());  // the harness appends
    RunCommand({"/bin/sh", "-c", command}, timeoutMs, o);
    return ReadFile(o.stdoutPath);
}
std::string X() { return std::string("DISPLAY=") + kDisplay + " xdotool "; }

// Where the operator clicks to open the dialog and to close it, read from
// the real widget tree (zlmgrlayout, on its own Xvfb); its fields as it
// prints them, empty when it could not tell.
std::vector<std::string> DialogPlace(const std::string& build) {
    const std::string tool = build + "/tests/manager/zlmgrlayout";
    if (!FileExists(tool)) return {};
    std::istringstream line(Shell("'" + tool + "' '" + kDialogMenu + "' '" + kDialogItem + "' 2>/dev/null"));
    std::vector<std::string> fields;
    std::string field;
    while (std::getline(line, field, '\t')) fields.push_back(field);
    if (fields.size() < 11 || fields[5] == "-" || fields[6] == "-") return {};
    if (!fields.back().empty() && fields.back().back() == '\n') fields.back().pop_back();
    return fields;
}

// The id of the visible window with this title, "" when none came in time.
std::string WindowWithTitle(const std::string& title, int timeoutMs) {
    const std::string pattern = std::regex_replace(title, std::regex(R"([.+*?()\[\]^$|{}\\])"), R"(\$&)");
    std::string id;
    WaitUntil(
        [&] {
            id = Shell(X() + "search --onlyvisible --name '^" + pattern + "$' 2>/dev/null | head -1");
            while (!id.empty() && id.back() == '\n') id.pop_back();
            return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
        },
        timeoutMs, 100);
    return id.find_first_not_of("0123456789") == std::string::npos ? id : "";
}

// The figure with the dialog open: opened from the menu bar, the CPU over
// `seconds` once it is drawn, closed with its own button. -1 when it did
// not open or close.
double DialogCpu(pid_t pid, const std::vector<std::string>& place, int seconds) {
    if (place.empty()) {
        std::fprintf(stderr, "zlmgrbench: where %s lies is unknown (zlmgrlayout)\n", kDialogItem);
        return -1;
    }
    const std::string main = WindowWithTitle("KWEN-ZOLT+ v4.0 Manager - Local", 5000);
    if (main.empty()) {
        std::fprintf(stderr, "zlmgrbench: the main window is not found\n");
        return -1;
    }
    Shell(X() + "mousemove --window " + main + " " + place[2] + " " + place[3] + " click 1");
    MyDelay(300);
    Shell(X() + "key " + place[4]);
    const std::string dialog = WindowWithTitle(place[5], 5000);
    if (dialog.empty()) {
        std::fprintf(stderr, "zlmgrbench: %s did not open \"%s\"\n", kDialogItem, place[5].c_str());
        return -1;
    }
    // Its first drawing is not part of the figure.
    MyDelay(1500);
    const double cpu0 = CpuMs(pid);
    MyDelay(static_cast<unsigned>(seconds) * 1000);
    const double cpu = (CpuMs(pid) - cpu0) * 30.0 / seconds;
    Shell(X() + "mousemove --window " + dialog + " " + place[6] + " " + place[7] + " click 1");
    if (WaitUntil([&] { return WindowWithTitle(place[5], 0).empty(); }, 3000, 100)) return cpu;
    std::fprintf(stderr, "zlmgrbench: \"%s\" did not close with its %s\n", place[5].c_str(),
                 place[10].c_str());
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 30, dialogSeconds = 30;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--short") == 0) seconds = 10, dialogSeconds = 5;
    const char* manager = ProgramPath("zlmgrpro");
    if (!*manager) {
        std::fprintf(stderr, "zlmgrbench: zlmgrpro is not built\n");
        return 2;
    }
    const std::string build = ZL_BUILD_DIR, source = ZL_SOURCE_DIR;
    if (RunCommand({"/bin/cp", manager, build + "/manager/zlmgrpro.uid", source + "/manager/zlmgrpro.res",
                    source + "/manager/icon.xpm", "/etc/zoltplus/"},
                   5000) != 0) {
        std::fprintf(stderr, "zlmgrbench: cannot install the manager\n");
        return 2;
    }
    // Read before the manager runs, so that it costs the figures nothing.
    const std::vector<std::string> place = DialogPlace(build);
    Process xvfb;
    StartOptions quiet;
    quiet.stdoutPath = "/tmp/xvfb.log";
    if (xvfb.Start({"Xvfb", kDisplay, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, quiet) != 0 ||
        !WaitUntil([] { return FileExists("/tmp/.X11-unix/X9"); }, 10000)) {
        std::fprintf(stderr, "zlmgrbench: Xvfb did not start\n");
        return 2;
    }
    auto* record = static_cast<UpsBuffer*>(AllocShareMem("1", UPS_BUFFER_SIZE));
    if (!record) {
        std::fprintf(stderr, "zlmgrbench: cannot make segment 1\n");
        return 2;
    }
    FillRecord(*record);
    Process program;
    StartOptions o;
    o.env = {std::string("DISPLAY=") + kDisplay};
    o.stdoutPath = "/tmp/zlmgrpro.out";
    o.workDir = "/tmp";
    if (program.Start({"/etc/zoltplus/zlmgrpro"}, o) != 0) return 2;
    // Start-up and the first face of every gauge are not part of the figures.
    MyDelay(4000);
    const pid_t pid = program.pid();
    if (!program.Running()) {
        std::fprintf(stderr, "zlmgrbench: the manager ended at start\n");
        return 2;
    }
    std::printf("zlmgrpro on Xvfb, %d s steady, %d s with %s open, then %d s changing every second\n", seconds,
                dialogSeconds, kDialogItem, seconds);

    const double steady0 = CpuMs(pid);
    MyDelay(static_cast<unsigned>(seconds) * 1000);
    const double steady = (CpuMs(pid) - steady0) * 30.0 / seconds;
    const double dialog = DialogCpu(pid, place, dialogSeconds);

    const double changing0 = CpuMs(pid);
    for (int s = 0; s < seconds; ++s) {
        record->upsInputVoltage[0] = 220 + s % 20;
        record->upsInputFrequency[0] = 495 + s % 10;
        record->upsOutputVoltage[0] = 225 + s % 10;
        record->upsOutputFrequency = 498 + s % 4;
        record->upsBatteryVoltage = 260 + s % 15;
        record->upsBatteryTemperature = 30 + s % 10;
        record->upsOutputPercentLoad[0] = 20 + s % 60;
        record->upsEstimatedChargeRemaining = 100 - s % 50;
        record->upsSecondsOnBattery = s;
        MyDelay(1000);
    }
    const double changing = (CpuMs(pid) - changing0) * 30.0 / seconds;
    const double peak = PeakMiB(pid);
    program.Signal(SIGKILL);
    program.Wait(2000);
    FreeShareMem(record, "1", UPS_BUFFER_SIZE);

    bool ok = Report("steady", steady, kSteadyTargetMs, "ms/30 s");
    ok = Report("dialog", dialog, kSteadyTargetMs, "ms/30 s") && ok;
    ok = Report("changing", changing, kChangingTargetMs, "ms/30 s") && ok;
    ok = Report("memory", peak, kMemoryTargetMiB, "MiB") && ok;
    return ok ? 0 : 1;
}
