// The shutdown procedure.
#pragma once

constexpr const char* SITE_DOWN_FILE = "/etc/zoltplus/down";
constexpr const char* SHUTDOWN_BANNER = "KWEN-ZOLT+";

void DoShutdownProcedure();
void ShutdownUPS();
int ExecuteShutdownFile();
int ExecuteNcfFile(const char* commandLine);

// The UPS side of ShutdownUPS (upsSetVIP, upsClearComBuffer and
// ExecuteUpsCommand by default); nullptr restores them. For tests.
struct ShutdownUpsOps {
    void (*setVIP)(int flag);
    int (*clearComBuffer)(int waitMs);
    int (*execute)(int mode, int command, int argument, void* output);
};
void SetShutdownUpsOps(const ShutdownUpsOps* ops);
