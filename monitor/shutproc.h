// The shutdown procedure.
#pragma once

constexpr const char* SITE_DOWN_FILE = "/etc/zoltplus/down";

void DoShutdownProcedure();
void ShutdownUPS();
int ExecuteShutdownFile();
int ExecuteNcfFile(const char* commandLine);
