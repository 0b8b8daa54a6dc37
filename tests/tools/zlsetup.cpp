// zlsetup [--port PATH] [--contact] [--countdown MINUTES] [--email ADDRESS]
//         [--shutdown-seconds S] [--sample-logs]
// Prepares /etc/zoltplus for a run of the monitor outside the tests: the
// stand-ins for the outside programs and a ZOLTPRO.CFG with the monitor's
// defaults, the UPS port, and the shutdown command pointing at its stand-in;
// with --sample-logs a short history in the event, data and trap logs.
// Meant for a sandbox (zlsandbox-run); it refuses to run outside one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "harness.h"
#include "sample_logs.h"

int main(int argc, char** argv) {
    if (!std::getenv("ZL_IN_SANDBOX")) {
        std::fprintf(stderr, "zlsetup: run it inside zlsandbox-run\n");
        return 2;
    }
    zlh::ConfigFile cfg;
    zlh::StandInOptions standIns;
    bool sampleLogs = false;
    standIns.shutdownSeconds = 2;
    CopyField(cfg->vekShutdownFile, zlh::SHUTDOWN_STANDIN);
    cfg->vekMaxShutdownFileExecTime = 5;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--port") == 0 && more) {
            CopyField(cfg->vekUpsComPort, argv[++i]);
        } else if (std::strcmp(argv[i], "--contact") == 0) {
            cfg->vekSignalType = 0;
        } else if (std::strcmp(argv[i], "--countdown") == 0 && more) {
            cfg->vekCountdownSetting = std::atoi(argv[++i]);
            cfg->vekCountdownTimer = cfg->vekCountdownSetting * 60;
        } else if (std::strcmp(argv[i], "--email") == 0 && more) {
            cfg->vekEnableEMail = 1;
            CopyField(cfg->vekEMailAddress, argv[++i]);
        } else if (std::strcmp(argv[i], "--shutdown-seconds") == 0 && more) {
            standIns.shutdownSeconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--sample-logs") == 0) {
            sampleLogs = true;
        } else {
            std::fprintf(stderr,
                         "usage: zlsetup [--port PATH] [--contact] [--countdown MINUTES] "
                         "[--email ADDRESS] [--shutdown-seconds S] [--sample-logs]\n");
            return 2;
        }
    }
    if (zlh::InstallStandIns(standIns) != 0) {
        std::perror("zlsetup: stand-ins");
        return 1;
    }
    if (cfg.Write() != 0) {
        std::perror("zlsetup: ZOLTPRO.CFG");
        return 1;
    }
    if (sampleLogs && zlsample::WriteSampleLogs() != 0) {
        std::perror("zlsetup: sample logs");
        return 1;
    }
    return 0;
}
