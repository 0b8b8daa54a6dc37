// Keyed System V shared-memory segments of the suite.
#pragma once

#include <cstddef>
#include <sys/types.h>

constexpr const char* KEY_FILE = "/etc/zoltplus/ZOLTPRO.KEY";
constexpr mode_t KEY_FILE_MODE = 0640;  // only the suite's users can lock it

// Creates the segment exclusively (mode 0660, group of the key file) and
// attaches it. A segment of the same id whose creator is dead (even with
// readers still attached) or that root did not create is removed, with an
// error-log line, and created anew. nullptr on
// failure (errno kept: EEXIST another owner runs, ENOENT no key file).
void* AllocShareMem(const char* id, std::size_t size);

// Attaches an existing segment; nullptr when it does not exist (errno ENOENT)
// or cannot be attached (errno EACCES: permission denied).
void* GetShareMem(const char* id, std::size_t size);

// Attaches an existing segment read-only, only when root created it: the
// contents of anyone else's segment are never trusted (errno EPERM).
void* GetRootShareMem(const char* id, std::size_t size);

void ReleaseShareMem(void* address);
void FreeShareMem(void* address, const char* id, std::size_t size);

// Group of the key file, which decides who may operate the suite; -1 when
// the key file cannot be read.
gid_t SuiteGroup();

// True for root and for members (primary or supplementary) of SuiteGroup().
bool IsSuiteOperator(uid_t uid);
