// File helpers every program shares, and the configuration file's layout:
// the chunks of a UpsBuffer it holds, read into and written from any record.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

struct UpsBuffer;

constexpr int CONFIG_FILE_SIZE = 15060;

struct ConfigChunk {
    int recordOffset;
    int size;
};
extern const ConfigChunk kConfigChunks[15];

// The event log's texts, indexed by event code; the monitor writes them into
// its records and the manager shows them.
constexpr int EVENT_TYPE_COUNT = 19;
constexpr int EVENT_TYPE_LEN = 40;
extern const char eventType[EVENT_TYPE_COUNT][EVENT_TYPE_LEN];

// An owned file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1);
    // Closes and reports whether the close itself succeeded.
    bool close();

private:
    int fd_;
};

// Writes every byte (retrying short writes and EINTR).
bool WriteAll(int fd, const void* data, std::size_t size);
// Reads up to size bytes; the count read, or -1.
ssize_t ReadFull(int fd, void* data, std::size_t size);
// Size of an open file in bytes, or -1.
long filelength(int fd);

// Gives an open log or record file the key file's group and adds groupBits
// (0040 read, 0060 read and append) to its mode, also when it existed
// before with another group: the administrator's chgrp of the key file
// decides who may operate the suite. Root may do so for any file, others for
// their own (and only to a group of theirs); failures are ignored.
void KeepSuiteGroup(int fd, mode_t groupBits);

// Writes bytes to a fresh file beside target, then renames it over target.
// The old file stays when any step fails; 0 or -1.
int ReplaceFile(const char* target, const void* data, std::size_t size, mode_t mode);
// The same for a file the suite's users share: with group bits in mode the
// fresh file gets the key file's group before it takes target's name.
int ReplaceSuiteFile(const char* target, const void* data, std::size_t size, mode_t mode);

// A fresh file for a rewrite: whatever has the name (a file, a link planted
// by someone) is removed first and never followed; it takes the owner (best
// effort) and mode of the file it will replace. A descriptor, or -1.
int CreateFresh(const char* path, const struct stat& like);
// Flushes and closes a file made by CreateFresh and renames it over target;
// on any failure (ok false included) it is removed and target stays.
bool CommitFresh(Fd& out, bool ok, const char* temp, const char* target);

// Shortens a log of fixed-length records that has reached maximum bytes to
// its newest half (whole records, at least one) through the fresh file
// tempPath, which must lie on the log's file system. 0 (also when nothing
// needed cutting) or -1 with the log unchanged.
int CutToNewestHalf(const char* path, long maximum, int recordLength, const char* tempPath);

// Results of LoadConfigChunks.
constexpr int CONFIG_LOADED = 0;
constexpr int CONFIG_MISSING = -1;    // cannot be opened
constexpr int CONFIG_WRONG_SIZE = -2; // not CONFIG_FILE_SIZE bytes: not loaded
constexpr int CONFIG_UNREADABLE = -3;

// Reads the file's chunks into the record, then terminates its texts; the
// record is untouched unless the result is CONFIG_LOADED. size, when given,
// receives the file's size (or -1).
int LoadConfigChunks(UpsBuffer& record, const char* path, long* size = nullptr);
// Writes the record's chunks to the one fixed temporary file beside path
// (ConfigTempPath), every write checked and flushed, then renames it over
// path; the old file stays on any failure. With group bits in mode the file
// gets the key file's group. A temporary file left by another writer that is
// still at work makes the save fail; one older than CONFIG_TEMP_STALE_S
// (a writer killed mid-save) is removed first. 0 or -1.
int SaveConfigChunks(const UpsBuffer& record, const char* path, mode_t mode);

constexpr int CONFIG_TEMP_STALE_S = 30;
// path + ".tmp".
std::string ConfigTempPath(const char* path);

// Terminates, at their last byte, the texts of the saved chunks that hold no
// NUL at all; terminated texts keep every byte.
void TerminateConfigTexts(UpsBuffer& record);

// Appends one fixed-length record to path (created with mode when missing),
// giving the file the key file's group with mode's group bits. A short write (a full disk) is cut
// back to the old size, so that no torn record shifts every later one off
// the record grid. 0 written; -1 not (errno kept), *partialKept true when
// the cut back failed too.
int AppendWholeRecord(const char* path, const void* record, std::size_t size, mode_t mode,
                      bool* partialKept = nullptr);

// True for an address that mail(1) can take as its one argument: not empty,
// no leading '-', '|', '/', '+' or '~', no blanks or control characters.
bool PlainMailAddress(const char* address);
