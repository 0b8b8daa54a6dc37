// The records the manager shows: segments "1", "3" and "4", attached at start
// and attached again when their owner made them anew.
#pragma once

#include "upsbuffer.h"

// Result of attaching one segment.
enum class Attach { Present, Absent, Denied };

// Attaches "1", "3" and "4" into lpLocalUpsBuffer, lpRemoteUpsBuffer and
// shareHistory and points lpUpsBuffer at the record shown at start (segment
// "1", or a blank local record while it is absent). The results per segment.
struct AttachResults {
    Attach local, remote, history;
};
AttachResults AttachSegments();

// Once a tick: a segment that is gone or marked for removal is detached and
// its successor, when there is one, attached; lpUpsBuffer follows.
void CheckSegments();

// Called after segment "3" was attached again, once the records are
// published, so the remote target chosen is written into the new record.
void SetRemoteReattachHook(void (*hook)());

// Detaches all three (tests).
void DetachSegments();

// The blank record shown while segment "1" is absent.
UpsBuffer* BlankLocalRecord();
