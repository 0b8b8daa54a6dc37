/*
 * Turns an event and its kind into a notice and delivers it as a pop-up, a message file, a mail
 * and a modem call. One row of kNotices decides the text and which routes apply, and
 * NotifyUpsEvent runs the routes one after another. The message and mail routes share alarm_temp,
 * so each must finish with it before the next begins. The pop-up queue lives in the shared segment
 * under a file lock, and notices that cannot get the lock wait in gPending. Mail and dial-out hold
 * up the caller until they are done.
 */
#include "notifnov.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "errorlog.h"
#include "eventmsg.h"
#include "osdep.h"
#include "shutproc.h"
#include "upsbuffer.h"
#include "upsmain.h"

namespace {

// The monitor's buffer for the notice being built.
char alarm_temp[1000];

// The first five stand for templates in the shared buffer. Fixed takes the row's own text, Pending
// builds a countdown and Caller takes the text passed in.
enum class Text { PowerFailure, Alarm, PowerRestore, BatteryLow, Shutdown, Fixed, Pending, Caller };
enum class Dial { None, PowerFailure, PowerRestore, BatteryLow, Shutdown };

constexpr int EITHER = 0;

struct NoticeRow {
    int event;
    int kind;  // 1 raised, 2 cleared, EITHER
    Text message;
    const char* fixed;
    bool mail;  // the mail uses the message template
    Dial modem;
};

// An event and kind without a row here give no notice by any route. A row with mail set must name
// a template text, since MailNotify reads nothing else.
constexpr NoticeRow kNotices[] = {
    {2, 1, Text::BatteryLow, nullptr, true, Dial::BatteryLow},
    {5, 1, Text::PowerFailure, nullptr, true, Dial::PowerFailure},
    {5, 2, Text::PowerRestore, nullptr, true, Dial::PowerRestore},
    {19, 1, Text::Fixed, "Communication Lost: Check connection and port setting.", false, Dial::None},
    {19, 2, Text::Fixed, "Communication Restored.", false, Dial::None},
    {21, 1, Text::Pending, nullptr, false, Dial::None},
    {21, 2, Text::Fixed, "Shutdown schedule has been canceled.", false, Dial::None},
    {EVENT_POWER_RESTORED, EITHER, Text::PowerRestore, nullptr, true, Dial::PowerRestore},
    {EVENT_ALARM_REMINDER, EITHER, Text::Alarm, nullptr, false, Dial::None},
    {EVENT_SHUTDOWN, EITHER, Text::Shutdown, nullptr, true, Dial::Shutdown},
    {EVENT_REMOTE_ALARM, 1, Text::Caller, nullptr, false, Dial::None},
};

const NoticeRow* FindNotice(int kind, int event) {
    // This also refuses 0, which would otherwise match the EITHER rows.
    if (kind != 1 && kind != 2) return nullptr;
    for (const auto& row : kNotices)
        if (row.event == event && (row.kind == EITHER || row.kind == kind)) return &row;
    return nullptr;
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    // A field in the shared segment may be full to its last byte with no NUL, so the length is
    // bounded by the array.
    return std::string(field, strnlen(field, N));
}

std::string TemplateOf(Text text) {
    const UpsBuffer& b = *lpUpsBuffer;
    switch (text) {
        case Text::PowerFailure: return FieldText(b.vekPowerFailureMessage);
        case Text::Alarm: return FieldText(b.vekAlarmMessage);
        case Text::PowerRestore: return FieldText(b.vekPowerRestoreMessage);
        case Text::BatteryLow: return FieldText(b.vekBatteryLowMessage);
        case Text::Shutdown: return FieldText(b.vekShutdownMessage);
        default: return {};
    }
}

std::string DialOf(Dial dial) {
    const UpsBuffer& b = *lpUpsBuffer;
    switch (dial) {
        case Dial::PowerFailure: return FieldText(b.vekPowerFailureModem);
        case Dial::PowerRestore: return FieldText(b.vekPowerRestoreModem);
        case Dial::BatteryLow: return FieldText(b.vekBatteryLowModem);
        case Dial::Shutdown: return FieldText(b.vekShutdownModem);
        default: return {};
    }
}

// Seconds shown in the shutdown-pending notice.
int PendingSeconds() {
    const int off = lpUpsBuffer->nNextOffTimer;
    const int ordered = lpUpsBuffer->upsShutdownAfterDelay;
    // With both running the nearer one counts: 300 and 120 give 120. Otherwise the off timer wins
    // unless it is negative, so 0 there still beats an ordered delay.
    if (off > 0 && ordered > 0) return off < ordered ? off : ordered;
    return off >= 0 ? off : ordered;
}

// Creates path afresh under a temporary name and renames it into place, so
// an existing file or link of that name is replaced, never followed. The new
// file is returned open for reading from its start, or -1.
int CreateReplacing(const char* path, const std::string& content, mode_t mode) {
    std::string temp = std::string(path) + ".XXXXXX";
    // The temporary file is in the same directory as path, so the rename stays within one file
    // system and readers see either the old file or the complete new one.
    const int fd = mkostemp(temp.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    bool ok = fchmod(fd, mode) == 0;
    const char* p = content.data();
    std::size_t left = content.size();
    while (ok && left > 0) {
        const ssize_t n = write(fd, p, left);
        // An interrupted write is repeated, a partial one goes on from where it stopped, and any
        // other failure ends the loop.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // The rewind lets a caller read the content through this descriptor; the rename comes last so
    // that a half-written file never takes the name.
    ok = ok && lseek(fd, 0, SEEK_SET) == 0 && rename(temp.c_str(), path) == 0;
    if (!ok) {
        unlink(temp.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// Holds the pop-up queue lock while it lives. The lock is waited for at most
// waitMs; held() tells whether it was had (or cannot exist: no key file, so
// nobody else can hold it either).
class QueueLock {
public:
    explicit QueueLock(int waitMs) : fd_(open(POPUP_QUEUE_LOCK_FILE, O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) {
            held_ = true;
            return;
        }
        // waitMs counts the retries, with a MyDelay(1) between them, so 0 means a single try. An
        // error other than a busy lock or an interrupt gives up at once.
        for (int i = 0;; ++i) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || i >= waitMs) break;
            MyDelay(1);
        }
        close(fd_);
        fd_ = -1;
    }
    ~QueueLock() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

constexpr int kLockWaitMs = 500;
constexpr std::size_t kPendingMax = POPUP_SLOTS;

// Notices that found the queue locked, appended on a later pass.
std::deque<std::string> gPending;
LogLimit gPendingLog(1);

// Appends to the queue under its lock; false when the lock was busy.
bool AppendPopup(const char* text, int waitMs) {
    UpsBuffer& b = *lpUpsBuffer;
    // Only noted under the lock; the program is started after the block has released it, so it
    // need not wait for this process.
    bool start = false;
    {
        QueueLock lock(waitMs);
        if (!lock.held()) return false;
        int count = b.nPopupCount;
        // The count is shared with another program and is used as an index below, so it is checked
        // before use.
        if (count < 0 || count > POPUP_SLOTS) {
            char line[96];
            std::snprintf(line, sizeof line, "Pop-up count %d out of range, queue reset", count);
            WriteErrorLog("notifnov", line);
            count = 0;
            b.nPopupCount = 0;
        }
        // A full queue drops the notice. It still returns true, because false would make the
        // caller keep it for a retry.
        if (count >= POPUP_SLOTS) return true;
        // The program is started when it is not marked as running, or again when it is but two or
        // more notices already wait.
        if (b.nNotepopRunning == 0 || (b.nNotepopRunning == 1 && count >= 2)) {
            b.nNotepopRunning = 1;
            start = true;
        }
        // The text is stored before the count that makes it visible.
        CopyField(b.szPopupText[count], text);
        b.nPopupCount = count + 1;
    }
    // The shell puts the pop-up program in the background and returns.
    if (start) ExecuteNcfFile(NOTEPOP_COMMAND);
    return true;
}

// The dial-out's pauses, divided for tests by ZL_DIAL_PAUSE_DIVISOR (1..1000).
unsigned DialPauseDivisor() {
    // Read once, at the first pause; later changes of the variable have no effect. Text that is no
    // number gives 0 and so falls back to 1.
    static const unsigned divisor = [] {
        const char* text = std::getenv("ZL_DIAL_PAUSE_DIVISOR");
        const long v = text ? std::strtol(text, nullptr, 10) : 1;
        return static_cast<unsigned>(v >= 1 && v <= 1000 ? v : 1);
    }();
    return divisor;
}

void RealDialPause(unsigned ms) { MyDelay(ms / DialPauseDivisor()); }
DialPauseFn gDialPause = RealDialPause;
void DialPause(unsigned ms) { gDialPause(ms); }

void SendModem(const char* bytes, int count) { WriteComData(MODEM_PORT, bytes, count, 0); }

// The answer is read and thrown away, so the dial-out goes on whatever the modem says.
void ReadModem(int idleMs) {
    char reply[80];
    int count = 0;
    ReadComData(MODEM_PORT, reply, &count, -1, 79, idleMs);
}

}  // namespace

bool BuildEventNotice(int kind, int event, const char* text, char* out, int size) {
    if (!out || size <= 0 || !lpUpsBuffer) return false;
    const NoticeRow* row = FindNotice(kind, event);
    if (!row) return false;
    switch (row->message) {
        case Text::Fixed:
            std::snprintf(out, static_cast<std::size_t>(size), "%s", row->fixed);
            break;
        case Text::Pending: {
            // 125 seconds show as 02:05.
            const int t = PendingSeconds();
            std::snprintf(out, static_cast<std::size_t>(size), "System will be shut down in %02d:%02d on schedule.",
                          t / 60, t % 60);
            break;
        }
        case Text::Caller:
            std::snprintf(out, static_cast<std::size_t>(size), "%s", text ? text : "");
            break;
        default:
            MakeEventMessage(out, size, TemplateOf(row->message).c_str());
            break;
    }
    return true;
}

void NotifyUpsEvent(int kind, int event, const char* text) {
    // A power restore lets the countdowns run again, notices or not.
    if (kind == EVENT_KIND_CLEARED && event == EVENT_POWER_FAILURE) SetShutdownInProcess(0);
    // Despite its name this setting switches off mail and dial-out too.
    if (!lpUpsBuffer || lpUpsBuffer->vekEnablePopUpMessage != 1) return;
    MessageNotify(kind, event, text);
    MailNotify(kind, event);
    ModemNotify(kind, event);
}

void MessageNotify(int kind, int event, const char* text) {
    if (!BuildEventNotice(kind, event, text, alarm_temp, sizeof alarm_temp)) return;
    std::printf("%s\n", alarm_temp);
    std::fflush(stdout);
    add_popup_messages(alarm_temp);
    // The file holds only the latest notice and is readable by all users. A failure here leaves
    // the queued pop-up in place.
    const int fd = CreateReplacing(MESSAGE_FILE, std::string(alarm_temp) + "\n", 0644);
    if (fd < 0) {
        WriteErrorLog("notifnov", "Error opening the message file, check your specified directory\n");
        return;
    }
    close(fd);
}

void MailNotify(int kind, int event) {
    if (!lpUpsBuffer || lpUpsBuffer->vekEnableEMail == 0 || lpUpsBuffer->vekEMailAddress[0] == '\0') return;
    const NoticeRow* row = FindNotice(kind, event);
    if (!row || !row->mail) return;
    MakeEventMessage(alarm_temp, sizeof alarm_temp, TemplateOf(row->message).c_str());
    SendMail(alarm_temp);
}

void SendMail(const char* text) {
    if (!lpUpsBuffer) return;
    const std::string address = FieldText(lpUpsBuffer->vekEMailAddress);
    // The address becomes both a header line and an argument of the mail program, so it is checked
    // before either is built.
    if (!PlainMailAddress(address.c_str())) {
        WriteErrorLog("notifnov", "E-mail address is not a plain address, mail not sent");
        return;
    }
    const std::string name = FieldText(lpUpsBuffer->upsIdentName);
    std::string mail;
    mail += "To: " + address + "\r\n";
    mail += "From: ZOLTPLUS\r\n";
    mail += "Subject: UPS Alarm\r\n\r\n";
    mail += "The alarm signal was sent from UPS " + name + ".\r\n\r\n";
    mail += std::string(text ? text : "") + ".\r\n";

    const int fd = CreateReplacing(MAIL_FILE, mail, 0600);
    if (fd < 0) {
        WriteErrorLog("notifnov", "Error opening the mail file, check your specified directory\n");
        return;
    }
    // The monitor goes on ignoring SIGPIPE after this. The child restores the default, because an
    // ignored signal stays ignored across exec.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child reads the file already open, not the name again.
        std::signal(SIGPIPE, SIG_DFL);
        // dup2 gives a descriptor without close-on-exec, so standard input survives the exec
        // although fd does not. _exit keeps the child from flushing the monitor's stdio buffers a
        // second time.
        if (dup2(fd, STDIN_FILENO) < 0) _exit(127);
        execlp("mail", "mail", address.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd);
    if (pid < 0) return;
    int status;
    // Waits until the mail program has ended, so no zombie is left.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void ModemNotify(int kind, int event) { DailOut(event, kind); }

int ModemDelayCount(const char* dial) {
    int commas = 0;
    if (dial)
        for (const char* p = dial; *p; ++p)
            if (*p == ',') ++commas;
    return commas;
}

void DailOut(int event, int kind) {
    if (!lpUpsBuffer) return;
    const NoticeRow* row = FindNotice(kind, event);
    if (!row || row->modem == Dial::None) return;
    // Must hold the complete modem command, since only a CR is added. An empty one ends the call
    // before the port is opened.
    std::string dial = DialOf(row->modem);
    if (dial.empty()) return;
    const int commas = ModemDelayCount(dial.c_str());
    strupr(dial.data());
    dial += '\r';
    const std::string device = FieldText(lpUpsBuffer->vekModemComPort);
    if (CreateComPort(MODEM_PORT, device.c_str()) != 0) return;

    SendModem("ATZ\r", 4);
    DialPause(1000);
    ReadModem(300);
    DialPause(2000);

    SendModem(dial.data(), static_cast<int>(dial.size()));
    // Each comma in the dial string adds two seconds: "9,,555" has two, giving 19000 ms. Without
    // commas all pauses together come to 27 seconds, reads not counted.
    DialPause(15000 + 2000 * static_cast<unsigned>(commas));
    ReadModem(300);
    DialPause(4000);

    // In the Hayes command set +++ returns the modem to command mode and ATH0 then hangs up, so
    // the two must keep this order.
    SendModem("+++\r", 4);
    DialPause(1000);
    ReadModem(300);
    DialPause(1000);

    SendModem("ATH0\r", 5);
    DialPause(1000);
    ReadModem(400);
    DialPause(1000);

    SendModem("ATZ\r", 4);
    DialPause(1000);
    TerminateComPort(MODEM_PORT);
}

int add_popup_messages(const char* text) {
    if (!lpUpsBuffer) return 1;
    // Older notices first; one that finds the queue locked waits for a
    // later pass rather than going in without the lock.
    while (!gPending.empty() && AppendPopup(gPending.front().c_str(), kLockWaitMs)) gPending.pop_front();
    // While older notices wait, the new one is not tried but goes behind them, which keeps the
    // order. At most kPendingMax are kept.
    if (!gPending.empty() || !AppendPopup(text, kLockWaitMs)) {
        if (gPending.size() < kPendingMax) gPending.emplace_back(text ? text : "");
        else WriteErrorLogLimited(gPendingLog, "notifnov", "Pop-up queue locked, notice dropped");
    }
    return 1;
}

// A notice leaves gPending only once it has been handled, and the first busy lock ends the pass
// with the rest still in order.
void FlushPendingPopups() {
    if (!lpUpsBuffer) return;
    // A short try per pass: the loop must not wait on the lock.
    while (!gPending.empty() && AppendPopup(gPending.front().c_str(), 0)) gPending.pop_front();
}

void DropPendingPopups() { gPending.clear(); }

void SetDialPause(DialPauseFn pause) { gDialPause = pause ? pause : RealDialPause; }

int PendingPopupCount() { return static_cast<int>(gPending.size()); }
