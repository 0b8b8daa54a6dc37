// Monitor entry, start-up, housekeeping and command line.
#pragma once

constexpr const char* INS_FILE = "/tmp/INSTANCE";
constexpr const char* MONITOR_PROGRAM_PATH = "/etc/zoltplus/zlmonpro";

extern int wmz_COMPORT_OK;

int MonitorMain(int argc, char** argv);
int unique();
int ParseCommandLine(int argc, char** argv);
int DivideSetting(const char* text, char* name, char* value, char separator);
void UPSMonitor();
void UPSTimer();
void ShutdownCleanUp();

// The process-liveness test shared with the pop-up message program.
bool ProcessAlive(int pid);
