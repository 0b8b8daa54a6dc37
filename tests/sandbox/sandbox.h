// Private namespaces for tests that touch the suite's fixed paths and ports.
#pragma once

// Moves the calling process into new mount, network, IPC and PID namespaces:
// /etc overlaid with an empty /etc/zoltplus (holding ZOLTPRO.KEY), a fresh
// /tmp, loopback up. Returns in a child of the namespace's first process,
// which reaps orphans and ends everything left when the child exits.
// Returns 0 once inside (also when already inside), -1 on failure.
int EnterSandbox();

// Writes to stderr what every other process of the sandbox is doing: its
// command, state, kernel wait and, where gdb is installed, its backtraces.
void WriteProcessStates(const char* why);

// The folder behind /etc/zoltplus.
constexpr const char* SANDBOX_SUITE_DIR = "/etc/zoltplus";
