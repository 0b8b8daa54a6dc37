/*
 * Takes the host and its UPS down in order: wait for the clients, run the operator's command, save
 * the configuration, log a last data record, then order the UPS off and end the process.
 * DoShutdownProcedure drives this from the settings in the record lpUpsBuffer, and without that
 * record little is done. ShutdownUPS sends its orders through the table gOps, which tests can
 * replace. Its order matters: switch-on time and shutdown type go out before the delay that orders
 * the switch-off.
 */
#include "shutproc.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "errorlog.h"
#include "osdep.h"
#include "protocol.h"
#include "schedule.h"
#include "trv_bas.h"
#include "upsbuffer.h"
#include "upsfile.h"
#include "upsmain.h"
#include "upstool.h"

namespace {

constexpr ShutdownUpsOps kRealOps = {upsSetVIP, upsClearComBuffer, ExecuteUpsCommand};
ShutdownUpsOps gOps = kRealOps;

using Clock = std::chrono::steady_clock;

// Waits until the deadline, in steps of at most delayMs, whatever cuts a
// single step short.
void WaitUntil(Clock::time_point deadline, unsigned delayMs) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // A remainder below one millisecond is cut to 0 and becomes 1, so the loop does not spin.
        // With 300 ms left and steps of 1000, it waits 300.
        MyDelay(left < delayMs ? static_cast<unsigned>(left > 0 ? left : 1) : delayMs);
    }
}

}  // namespace

void SetShutdownUpsOps(const ShutdownUpsOps* ops) { gOps = ops ? *ops : kRealOps; }

int ExecuteNcfFile(const char* commandLine) {
    if (!commandLine || !*commandLine) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);  // the monitor ignores it; the command must not
        execl("/bin/sh", "sh", "-c", commandLine, static_cast<char*>(nullptr));
        // _exit keeps the child from running the parent's exit handlers or flushing its copied
        // stdio buffers.
        _exit(127);
    }
    if (pid > 0) {
        int status;
        // A signal can interrupt waitpid while the command still runs; without the retry the
        // shutdown would go on too early.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return 1;
}

int ExecuteShutdownFile() {
    if (!lpUpsBuffer) return 1;
    char command[sizeof lpUpsBuffer->vekShutdownFile];
    CopyField(command, lpUpsBuffer->vekShutdownFile);
    return ExecuteNcfFile(command);
}

void ShutdownUPS() {
    if (!lpUpsBuffer) return;
    UpsBuffer& b = *lpUpsBuffer;
    gOps.setVIP(1);
    gOps.clearComBuffer(200);

    const int on = NextScheduleSeconds(b.ScheduleOnOffTable, ScheduleOnOffCount(b), SCHEDULE_KIND_ON,
                                       UpsClockNow(), nullptr);
    const int startup = b.upsStartupAfterDelay;
    int t = -1;
    // A negative value means no such time. With both known the earlier wins: a scheduled start in
    // 3600 s and a startup delay of 600 s give 600.
    if (on >= 0 && startup >= 0)
        t = on < startup ? on : startup;
    else if (on >= 0)
        t = on;
    else if (startup >= 0)
        t = startup;

    const int offDelay = b.vekOffDelayTime;
    if (t != -1) {
        // The UPS must switch on again only after it has switched off.
        if (t <= offDelay) t = offDelay > INT_MAX - 5 ? INT_MAX : offDelay + 5;
        // With a switch-off delay of 30, a start at 20 has become 35 here, while one at 31 stays.
        gOps.setVIP(1);
        gOps.execute(UPS_MODE_EXECUTE, SetStartupAfterDelay, t, nullptr);
    }
    gOps.setVIP(1);
    gOps.execute(UPS_MODE_EXECUTE, SetShutdownType, b.upsShutdownType, nullptr);
    std::printf("Turn off the UPS after %d seconds\n", offDelay);
    std::fflush(stdout);
    gOps.setVIP(1);
    const int result = gOps.execute(UPS_MODE_EXECUTE, SetShutdownAfterDelay, offDelay, nullptr);
    // Otherwise nothing would tell that the UPS was never ordered off.
    if (result != UPS_CMD_OK) {
        char text[96];
        std::snprintf(text, sizeof text, "UPS not ordered off: switch-off delay %d refused (result %d)", offDelay,
                      result);
        WriteErrorLog("shutproc", text);
    }
}

void DoShutdownProcedure() {
    SetShutdownInProcess(1);
    if (!lpUpsBuffer) return;
    UpsBuffer& b = *lpUpsBuffer;
    if (b.vekEnableShutdown == 0) return;
    // A low battery alarm stops the procedure here when nLowBatteryShutdown is 0, even if
    // something else started it.
    if (b.nLowBatteryShutdown == 0 && (b.vekUpsAlarmDescr & ALARM_LOW_BATTERY)) return;

    if (b.vekShutdownClientDelay > 0) {
        std::printf("\n%s:Notifying all clients to shut down.\n", SHUTDOWN_BANNER);
        std::printf("%s:Waiting for %d seconds.\n", SHUTDOWN_BANNER, b.vekShutdownClientDelay);
        std::fflush(stdout);
        WaitUntil(Clock::now() + std::chrono::seconds(b.vekShutdownClientDelay), 1000);
    }

    if (b.vekMaxShutdownFileExecTime > 0 && b.vekShutdownFile[0] != '\0') {
        std::printf("%s:Executing the shutdown command file.\n", SHUTDOWN_BANNER);
        std::fflush(stdout);
        // The deadline is set before the command starts, so its run time counts: with 60 s
        // allowed, a command of 20 s leaves 40 s to wait.
        const auto deadline = Clock::now() + std::chrono::seconds(b.vekMaxShutdownFileExecTime);
        ExecuteShutdownFile();
        WaitUntil(deadline, 1);
    }

    WriteConfigFile();
    RecordToDataLog(b.upsInputVoltage[0], b.upsOutputVoltage[0], b.upsBatteryVoltage, b.upsInputFrequency[0],
                    b.upsOutputFrequency, b.upsOutputPercentLoad[0], b.upsBatteryTemperature,
                    DATALOG_SHUTDOWN_MARK);

    // Bit 2: use the shutdown output, for every kind of UPS.
    if (b.nSignalSettings & SIGNAL_USE_SHUTDOWN) {
        ShutdownUPS();
        // The switch-off is already ordered, so this command runs while the UPS delay counts down.
        ExecuteNcfFile(SITE_DOWN_FILE);
        std::fflush(stdout);
        std::exit(0);
    }
}
