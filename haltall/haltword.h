// One step of the stopper: a registered process id and the program that
// must be running under it.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

struct HaltStep {
    const volatile int32_t* word;
    const char* program;  // absolute path of the expected executable
};

enum class HaltResult {
    Signalled,  // SIGTERM sent to the expected program
    Gone,       // no such process (a stale word): nothing to do
    Foreign,    // another program runs under that id: not signalled
    Failed,     // the signal could not be sent
};

// The executable of a process as /proc shows it, "" when unreadable.
std::string ProcessExe(pid_t pid);

// True when exe is the program, also after the file was replaced on disk
// while the process runs (the kernel then adds " (deleted)").
bool IsExpectedExe(const std::string& exe, const char* program);

// Sends SIGTERM to pid only when its executable is the program. Done
// through a process descriptor, so the check and the signal meet the same
// process even if the id is reused in between.
HaltResult TerminateSuiteProgram(pid_t pid, const char* program);
