// The records the manager shows: segments "1", "3" and "4", attached at start
// and attached again when their owner made them anew.
#pragma once

#include "upsbuffer.h"

// Result of attaching one segment. Foreign: it exists but root did not
// create it (shm_perm.cuid), so its contents are never trusted or written.
enum class Attach { Present, Absent, Denied, Foreign };

// Attaches "1", "3" and "4" into lpLocalUpsBuffer, lpRemoteUpsBuffer and
// shareHistory and points lpUpsBuffer at the record shown at start (segment
// "1", or a blank local record while it is absent). The results per segment.
struct AttachResults {
    Attach local, remote, history;
};
AttachResults AttachSegments();

// Once a tick: a segment that is gone or marked for removal is detached and
// its successor, when there is one and root made it, attached; lpUpsBuffer
// follows. A segment refused at start as foreign is followed the same way.
void CheckSegments();

// Called after segment "3" was attached again, once the records are
// published, so the remote target chosen is written into the new record.
void SetRemoteReattachHook(void (*hook)());

// While the record shown is gone (its segment removed, its successor not yet
// set up by its owner, or segment "1" absent from the start): who is not
// running ("Monitor", "Agentpoll"); nullptr while the record is there. The
// record shown meanwhile holds the last values the gone one had.
const char* ShownRecordGone();
// While the record shown is gone: its successor is there and its owner is
// setting it up (the window says "starting" rather than "not running").
bool ShownRecordStarting();
// True once after a successor became the record shown (then false again).
bool SuccessorTaken();

// How long a monitor's successor with readings is given for a whole round of
// its polls, and the longest wait without readings (30 and 60 s; tests).
void SetSettleTimes(int roundSeconds, int limitSeconds);

// Detaches all three (tests).
void DetachSegments();

// The blank record shown while segment "1" is absent.
UpsBuffer* BlankLocalRecord();
