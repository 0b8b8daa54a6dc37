// Notices: pop-up queue, message file, mail and modem dial-out.
#pragma once

#include "files.h"

constexpr const char* NOTEPOP_COMMAND = "/etc/zoltplus/notepop&";
constexpr const char* MESSAGE_FILE = "/tmp/zoltpro.msg";
constexpr const char* MAIL_FILE = "/tmp/zoltpro.mail";

void NotifyUpsEvent(int kind, int event, const char* text = nullptr);
void MessageNotify(int kind, int event, const char* text);
void MailNotify(int kind, int event);
void SendMail(const char* text);
void ModemNotify(int kind, int event);
void DailOut(int event, int kind);
int ModemDelayCount(const char* dial);
// Appends a notice to the pop-up queue; when the queue's lock stays busy the
// notice is kept and appended by FlushPendingPopups on a later pass.
int add_popup_messages(const char* text);
void FlushPendingPopups();
// For tests: notices waiting for the lock, and forgetting them.
int PendingPopupCount();
void DropPendingPopups();

// The fixed pauses of the dial-out (not its reads): MyDelay by default, the
// time divided by ZL_DIAL_PAUSE_DIVISOR when that is set (1..1000), so a
// test need not wait half a minute; nullptr restores the default.
using DialPauseFn = void (*)(unsigned ms);
void SetDialPause(DialPauseFn pause);

// The message notice of an event into out (size bytes, terminated); false
// when the event and kind give none. text is the caller's text of event 30.
bool BuildEventNotice(int kind, int event, const char* text, char* out, int size);


// The pop-up queue of segment "1" is shared with the pop-up message program:
// both hold an exclusive flock on this file around their queue updates.
constexpr const char* POPUP_QUEUE_LOCK_FILE = "/etc/zoltplus/ZOLTPRO.KEY";
