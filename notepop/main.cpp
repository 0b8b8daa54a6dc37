// notepop: shows the notices that the monitor queues in segment "1" as
// "Warn Messages" windows, at most one new window a second, oldest first.
#include <Mrm/MrmPublic.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errorlog.h"
#include "noticetext.h"
#include "popqueue.h"
#include "sharemem.h"
#include "upsbuffer.h"

namespace {

constexpr const char* kTag = "notepop";
constexpr const char* kNoMonitor = "KWEN-ZOLT+ Monitor program is not running!\n";
constexpr const char* kNoAgentpoll = "KWEN-ZOLT+ Agentpoll program is not running!\n";
constexpr const char* kNoPermission1 = "Segment \"1\" of the monitor program: permission denied\n";
constexpr const char* kNoPermission3 = "Segment \"3\" of the agentpoll program: permission denied\n";
constexpr const char* kStopText = "PopUp messages manager program stop!";
constexpr const char* kDestroyedText = "Messages Manager program stoped\n";
constexpr unsigned long kTickMs = 1000;
constexpr const char* kXServerGone = "Connection to the X server lost.";

}  // namespace

// Segment "1" as this program's record and as the monitor's; segment "3"
// only as the sign that the SNMP manager runs.
UpsBuffer* lpLocalUpsBuffer = nullptr;
UpsBuffer* lpRemoteUpsBuffer = nullptr;

Widget toplevel = nullptr;
Widget show_main = nullptr;
Widget quit_warn_shell = nullptr;

namespace {

XtAppContext app_context = nullptr;
pid_t self_pid = 0;
bool registered = false;
// Cleared when the main window is destroyed: the program then no longer
// claims the registration.
bool keep_registration = true;

// Set by the SIGTERM handler; the byte on the pipe wakes the event loop.
volatile sig_atomic_t term_requested = 0;
int term_pipe[2] = {-1, -1};

// The segments' ids, to see once a tick whether their owner made new ones.
int local_shmid = -1;
int remote_shmid = -1;

int SegmentIdOf(const char* id) {
    const key_t key = ftok(KEY_FILE, std::atoi(id));
    return key == -1 ? -1 : shmget(key, 0, 0);
}

// Gone, or marked for removal by its owner.
bool SegmentRetired(int shmid) {
    shmid_ds ds{};
    if (shmid < 0 || shmctl(shmid, IPC_STAT, &ds) != 0) return true;
    return (ds.shm_perm.mode & SHM_DEST) != 0;
}

void DetachSegments() {
    ReleaseShareMem(lpRemoteUpsBuffer);
    ReleaseShareMem(lpLocalUpsBuffer);
    lpRemoteUpsBuffer = nullptr;
    lpLocalUpsBuffer = nullptr;
    lpUpsBuffer = nullptr;
}

// Start-up error: the text on standard error and in the error log, the
// registration cleared when it was made, exit 1.
[[noreturn]] void error(const char* text) {
    std::fprintf(stderr, "notepop: %s\n", text);
    WriteErrorLog(kTag, text);
    if (registered && lpLocalUpsBuffer) ClearNotepop(*lpLocalUpsBuffer, self_pid);
    DetachSegments();
    std::exit(1);
}

// Quit or SIGTERM: registration cleared, segments detached, the stop text.
[[noreturn]] void Quit() {
    if (registered && lpLocalUpsBuffer) ClearNotepop(*lpLocalUpsBuffer, self_pid);
    DetachSegments();
    std::printf("%s\n", kStopText);
    std::fflush(stdout);
    std::exit(0);
}

void UnloadCleanUp(int) {
    const int saved = errno;
    term_requested = 1;
    const char byte = 1;
    if (term_pipe[1] >= 0) (void)!write(term_pipe[1], &byte, 1);
    errno = saved;
}

void TermInput(XtPointer, int*, XtInputId*) {
    if (term_requested) Quit();
}

// Attaches segment "id" anew when its owner replaced it (a restarted
// monitor); the old copy is kept while no new one exists.
bool FollowSegment(const char* id, UpsBuffer*& buffer, int& shmid) {
    if (!SegmentRetired(shmid)) return false;
    auto* fresh = static_cast<UpsBuffer*>(GetShareMem(id, UPS_BUFFER_SIZE));
    if (!fresh) return false;
    ReleaseShareMem(buffer);
    buffer = fresh;
    shmid = SegmentIdOf(id);
    char line[80];
    std::snprintf(line, sizeof line, "segment %s was replaced, attached the new one", id);
    WriteErrorLog(kTag, line);
    return true;
}

// OK (and the hidden Cancel) of a notice window: the window goes.
void wmz_callback(Widget w, XtPointer, XtPointer) { XtDestroyWidget(XtParent(w)); }

// Pixel width of one line in the message label's font.
int LabelWidth(XmRenderTable fonts, std::string_view line) {
    const std::string text(line);
    XmString s = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
    const int width = XmStringWidth(fonts, s);
    XmStringFree(s);
    return width;
}

// Keeps a realized shell whole on the screen.
void KeepOnScreen(Widget shell) {
    Position x = 0, y = 0;
    Dimension width = 0, height = 0, border = 0;
    XtVaGetValues(shell, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, XmNborderWidth, &border, nullptr);
    Screen* screen = XtScreen(shell);
    const int right = WidthOfScreen(screen) - (width + 2 * border);
    const int bottom = HeightOfScreen(screen) - (height + 2 * border);
    const int nx = std::max(0, std::min<int>(x, right));
    const int ny = std::max(0, std::min<int>(y, bottom));
    if (nx != x || ny != y) XtVaSetValues(shell, XmNx, nx, XmNy, ny, nullptr);
}

void ShowNotice(const std::string& notice) {
    // A control character would show as a glyph of the font.
    const std::string text = BlankControls(notice);
    // Cascaded below the main window, so that windows still open stay
    // readable where no window manager places them.
    static int shown = 0;
    const int step = shown++ % 10;
    Arg args[4];
    XtSetArg(args[0], XmNautoUnmanage, True);
    XtSetArg(args[1], XmNdefaultPosition, False);
    XtSetArg(args[2], XmNx, 20 + 40 * step);
    XtSetArg(args[3], XmNy, 130 + 40 * step);
    Widget dialog = XmCreateWarningDialog(toplevel, const_cast<char*>("Warn"), args, 4);
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
    XtAddCallback(dialog, XmNokCallback, wmz_callback, nullptr);
    XtAddCallback(dialog, XmNcancelCallback, wmz_callback, nullptr);

    // Wrapped to two thirds of the screen and at most three fifths of its
    // height, so the window with its OK fits beside the symbol and margins.
    XmRenderTable fonts = nullptr;
    XtVaGetValues(XmMessageBoxGetChild(dialog, XmDIALOG_MESSAGE_LABEL), XmNrenderTable, &fonts, nullptr);
    Screen* screen = XtScreen(toplevel);
    const int lineHeight = std::max<int>(1, [&] {
        XmString s = XmStringCreateLocalized(const_cast<char*>("Ag"));
        const int h = XmStringHeight(fonts, s);
        XmStringFree(s);
        return h;
    }());
    const std::string wrapped =
        fonts ? WrapNotice(text, WidthOfScreen(screen) * 2 / 3, HeightOfScreen(screen) * 3 / 5 / lineHeight,
                           [&](std::string_view line) { return LabelWidth(fonts, line); })
              : text;

    XmString message = XmStringCreateLocalized(const_cast<char*>(wrapped.c_str()));
    XmString title = XmStringCreateLocalized(const_cast<char*>("Warn Messages"));
    XtVaSetValues(dialog, XmNmessageString, message, XmNdialogTitle, title, nullptr);
    XmStringFree(title);
    XmStringFree(message);
    XtVaSetValues(XtParent(dialog), XmNtitle, "Warn Messages", XmNtitleEncoding, XA_STRING, nullptr);
    XtManageChild(dialog);
    XtPopup(XtParent(dialog), XtGrabNone);
    // The cascade moves later windows right and down: pulled back in.
    KeepOnScreen(XtParent(dialog));
    // The notice is also the window's icon name, so an iconified notice
    // still says what it is (a dialog shell has no resource for it).
    char* names[] = {const_cast<char*>(text.c_str())};
    XTextProperty icon{};
    if (XStringListToTextProperty(names, 1, &icon)) {
        XSetWMIconName(XtDisplay(toplevel), XtWindow(XtParent(dialog)), &icon);
        XFree(icon.value);
    }
    XSync(XtDisplay(toplevel), False);
    XmUpdateDisplay(toplevel);
}

void timer_proc(XtPointer, XtIntervalId*) {
    FollowSegment("1", lpLocalUpsBuffer, local_shmid);
    lpUpsBuffer = lpLocalUpsBuffer;
    // A monitor that starts anew clears the registration: take it again, or
    // leave the work to the instance it has started meanwhile.
    if (keep_registration && lpLocalUpsBuffer && lpLocalUpsBuffer->nNotepopPid != self_pid &&
        !RegisterNotepop(*lpLocalUpsBuffer, self_pid)) {
        registered = false;
        DetachSegments();
        std::exit(0);
    }
    FollowSegment("3", lpRemoteUpsBuffer, remote_shmid);
    std::string text;
    if (lpLocalUpsBuffer && TakeOldestNotice(*lpLocalUpsBuffer, text) == 1) ShowNotice(text);
    XtAppAddTimeOut(app_context, kTickMs, timer_proc, nullptr);
}

void quit_cb(Widget, XtPointer, XtPointer) {
    if (quit_warn_shell) XtManageChild(quit_warn_shell);
}

void quit_warn_shell_create_cb(Widget w, XtPointer, XtPointer) {
    quit_warn_shell = w;
    XtVaSetValues(XtParent(w), XmNtitle, "Quit Messages Manager", XmNtitleEncoding, XA_STRING, nullptr);
}

void quit_warn_ok_cb(Widget, XtPointer, XtPointer) { Quit(); }

void quit_warn_cancel_cb(Widget, XtPointer, XtPointer) {
    if (quit_warn_shell) XtUnmanageChild(quit_warn_shell);
}

// The label's window goes only when the main window is destroyed from
// outside; the program keeps running, but no longer counts as registered.
void event_handler(Widget, XtPointer, XEvent* event, Boolean*) {
    if (event->type != DestroyNotify) return;
    keep_registration = false;
    if (lpLocalUpsBuffer) lpLocalUpsBuffer->nNotepopRunning = 0;
    std::fputs(kDestroyedText, stdout);
    std::fflush(stdout);
    WriteErrorLog(kTag, kDestroyedText);
}

MrmRegisterArg callback_list[] = {
    {const_cast<char*>("quit_cb"), reinterpret_cast<XtPointer>(quit_cb)},
    {const_cast<char*>("quit_warn_shell_create_cb"), reinterpret_cast<XtPointer>(quit_warn_shell_create_cb)},
    {const_cast<char*>("quit_warn_ok_cb"), reinterpret_cast<XtPointer>(quit_warn_ok_cb)},
    {const_cast<char*>("quit_warn_cancel_cb"), reinterpret_cast<XtPointer>(quit_warn_cancel_cb)},
};

char* uid_file_list[] = {const_cast<char*>("/etc/zoltplus/notepop.uid")};

// Attaches one segment, or ends the start with its text.
UpsBuffer* AttachOrFail(const char* id, const char* missing, const char* denied) {
    errno = 0;
    auto* buffer = static_cast<UpsBuffer*>(GetShareMem(id, UPS_BUFFER_SIZE));
    if (!buffer) error(errno == EACCES ? denied : missing);
    return buffer;
}

// A request on a window that is gone (the main window destroyed from
// outside) is not a reason to end: noted once a minute at most, then ignored.
int XErrorNoted(Display* display, XErrorEvent* event) {
    static time_t last = 0;
    const time_t now = time(nullptr);
    if (now - last >= 60) {
        last = now;
        char what[80] = "";
        XGetErrorText(display, event->error_code, what, sizeof what);
        char line[160];
        std::snprintf(line, sizeof line, "X error ignored: %s (request %d)", what, event->request_code);
        WriteErrorLog(kTag, line);
    }
    return 0;
}

// Without its display the program can do nothing more: it gives the
// registration back (while still its own), says so once and ends.
int XServerGone(Display*) {
    std::fprintf(stderr, "notepop: %s\n", kXServerGone);
    WriteErrorLog(kTag, kXServerGone);
    if (registered && lpLocalUpsBuffer) ClearNotepop(*lpLocalUpsBuffer, self_pid);
    DetachSegments();
    std::fflush(stdout);
    // No exit handlers: the toolkit's would talk to the server that is gone.
    _exit(1);
}

[[noreturn]] void CustomAppMainLoop(XtAppContext app) {
    for (;;) {
        XEvent event;
        XtAppNextEvent(app, &event);
        XtDispatchEvent(&event);
    }
}

}  // namespace

int main(int argc, char** argv) {
    umask(027);

    lpLocalUpsBuffer = AttachOrFail("1", kNoMonitor, kNoPermission1);
    lpUpsBuffer = lpLocalUpsBuffer;
    local_shmid = SegmentIdOf("1");
    lpRemoteUpsBuffer = AttachOrFail("3", kNoAgentpoll, kNoPermission3);
    remote_shmid = SegmentIdOf("3");

    self_pid = getpid();
    if (self_pid <= 0) {
        WriteErrorLog(kTag, "Notepop program get PID error!!!\n");
        self_pid = 0;
    }
    if (!RegisterNotepop(*lpLocalUpsBuffer, self_pid)) {
        DetachSegments();
        return 0;
    }
    registered = true;

    // Taken from here on, so a stop during the toolkit's start still clears
    // the registration; the loop acts on it.
    if (pipe2(term_pipe, O_CLOEXEC | O_NONBLOCK) != 0) error("Unable to create the stop pipe.");
    struct sigaction term {};
    term.sa_handler = UnloadCleanUp;
    sigemptyset(&term.sa_mask);
    sigaction(SIGTERM, &term, nullptr);

    XtSetLanguageProc(nullptr, nullptr, nullptr);
    MrmInitialize();
    toplevel = XtVaOpenApplication(&app_context, "Demos", nullptr, 0, &argc, argv, nullptr,
                                   applicationShellWidgetClass, XmNiconic, False, nullptr);

    XSetErrorHandler(XErrorNoted);
    XSetIOErrorHandler(XServerGone);

    MrmHierarchy hierarchy = nullptr;
    if (MrmOpenHierarchyPerDisplay(XtDisplay(toplevel), 1, uid_file_list, nullptr, &hierarchy) != MrmSUCCESS)
        error("Unable to open notepop.uid file.");
    if (MrmRegisterNames(callback_list, XtNumber(callback_list)) != MrmSUCCESS)
        error("Unable to register callback functions with Mrm.");
    MrmType type = 0;
    if (MrmFetchWidget(hierarchy, const_cast<char*>("show_main"), toplevel, &show_main, &type) != MrmSUCCESS)
        error("Unable to create interface form UID file.");

    // Not mapped: it is there only to report the main window's destruction.
    Widget label = XtVaCreateManagedWidget("label", xmLabelWidgetClass, toplevel, XmNmappedWhenManaged, False,
                                           nullptr);
    XtAddEventHandler(label, StructureNotifyMask, False, event_handler, nullptr);

    // The window manager's close quits without asking.
    XtVaSetValues(toplevel, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom wm_delete = XInternAtom(XtDisplay(toplevel), "WM_DELETE_WINDOW", False);
    Atom wm_protocols = XInternAtom(XtDisplay(toplevel), "WM_PROTOCOLS", False);
    XmAddProtocolCallback(toplevel, wm_protocols, wm_delete, quit_warn_ok_cb, nullptr);

    MrmCloseHierarchy(hierarchy);
    XtManageChild(show_main);
    XtRealizeWidget(toplevel);
    XtAppAddInput(app_context, term_pipe[0], reinterpret_cast<XtPointer>(XtInputReadMask), TermInput, nullptr);

    timer_proc(nullptr, nullptr);
    CustomAppMainLoop(app_context);
}
