/*
 * Runs the manager's interface code inside the test process on an X server of its own, and lets a
 * test operate and inspect it without pointer or keyboard. Xvfb forks the server and waits until a
 * client can connect; ManagerUi then sets the program's globals, opens the display, loads the
 * widget tree and works buttons through their callbacks. Because that state is global, the
 * constructor and destructor both reset it, and events must be drained before an effect is read
 * from the screen. The other helpers search the widget tree or read names out of the UIL sources.
 */
#include "mgrdriver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <Mrm/MrmPublic.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "create.h"
#include "gauge.h"
#include "init.h"
#include "kwenview.h"
#include "main_scr.h"
#include "meter.h"
#include "sandbox.h"
#include "util.h"

namespace mgrtest {

namespace {

// One list for the whole process, because the toolkit's handlers are plain functions with no
// object to write to. Start empties it, so a later start drops the warnings of an earlier one.
std::vector<std::string>& Warnings() {
    static std::vector<std::string> w;
    return w;
}

void RecordWarning(String message) { Warnings().push_back(message ? message : ""); }

void RecordWarningMsg(String name, String type, String cls, String defaultText, String* params,
                      Cardinal* count) {
    (void)name;
    (void)type;
    (void)cls;
    // The text "no %s in %s" with the parameters "a" and "b" is recorded as "no a in b".
    // Parameters without a placeholder left are dropped, and a null one becomes empty text.
    std::string text = defaultText ? defaultText : "";
    // The parameters replace the %s of the default text in order.
    for (Cardinal i = 0; params && count && i < *count; ++i) {
        std::size_t at = text.find("%s");
        if (at == std::string::npos) break;
        text.replace(at, 2, params[i] ? params[i] : "");
    }
    Warnings().push_back(text);
}

std::string ReadSource(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> TreeSources() {
    // The main source comes first, then the files it includes, in order. Only the main source is
    // scanned, so an include inside an included file is not followed.
    std::vector<std::string> files = {std::string(ZLMGR_UIL_DIR) + "/zlmgrpro.uil"};
    const std::string top = ReadSource(files[0]);
    std::regex include(R"(include\s+file\s+'([^']+)')");
    for (std::sregex_iterator it(top.begin(), top.end(), include), end; it != end; ++it)
        files.push_back(std::string(ZLMGR_UIL_DIR) + "/uil/" + (*it)[1].str());
    return files;
}

}  // namespace

// The constructor of Xvfb turns this into 600 polls with 50 ms between them, and Why quotes it
// when they run out.
constexpr int kStartSeconds = 30;

Xvfb::Xvfb(int number, int depth, const std::string& fontPath) : number_(number) {
    const std::string name = Name();
    // The sandbox keeps /var/lib/xkb private, so the compiled keymap is ours.
    std::vector<std::string> args = {"Xvfb", name, "-screen", "0", "1024x768x" + std::to_string(depth),
                                     "-nolisten", "tcp", "-noreset"};
    if (!fontPath.empty()) {
        args.push_back("-fp");
        args.push_back(fontPath);
    }
    // All made before the fork: a test may run threads (the stand-in ports),
    // and a child that allocates after a fork can wait forever on a lock
    // another thread held.
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must therefore stay unchanged until the
    // exec.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Truncated so that Why quotes this server alone. The descriptor closes on exec, but its copy
    // on 2 does not inherit that flag, so the server's error output still reaches the log.
    const int log = open("/tmp/xvfb.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
        if (log >= 0) dup2(log, 2);
        execvp(argv[0], argv.data());
        // Reached only if the exec failed. _exit skips the exit handlers and stream buffers copied
        // from the test process; the code then shows up in Why as "it exited with 127".
        _exit(127);
    }
    if (log >= 0) close(log);
    // A busy machine (a sanitizer build, every core taken) may need seconds.
    for (int i = 0; i < kStartSeconds * 20 && !up_; ++i) {
        // A successful connection is the proof of readiness; a running process alone may not be
        // listening yet.
        Display* d = XOpenDisplay(name.c_str());
        if (d) {
            XCloseDisplay(d);
            up_ = true;
            break;
        }
        int status = 0;
        // A server that died is noticed at once instead of after the full wait. It is reaped here,
        // so pid_ is cleared to keep the destructor from signalling a number that may since belong
        // to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                       : "ended by signal " + std::to_string(WTERMSIG(status));
            pid_ = -1;
            break;
        }
        usleep(50000);
    }
    // Still starting: what it (and whatever it started) is waiting for.
    if (!up_ && pid_ > 0) WriteProcessStates(Why().c_str());
}

std::string Xvfb::Why() const {
    std::string why = "Xvfb did not start";
    // ended_ is filled only when the child was reaped while starting, so an empty one means that
    // the time ran out.
    why += ended_.empty() ? " within " + std::to_string(kStartSeconds) + " s" : ": it " + ended_;
    const std::string log = ReadSource("/tmp/xvfb.log");
    if (!log.empty()) why += "; it said:\n" + log;
    return why;
}

// A server that misses its SIGTERM (it may come just as the server goes back
// to sleep after a client left) is killed after a second rather than waited for.
Xvfb::~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        usleep(10000);
    }
    kill(pid_, SIGKILL);
    // This wait may block, since a kill cannot be ignored; it also leaves no zombie behind.
    waitpid(pid_, nullptr, 0);
}

ManagerUi::ManagerUi(bool useSegments) : record_(std::make_unique<UpsBuffer>()), segments_(useSegments) {
    ResetAccessLayer();
    if (useSegments) {
        AttachSegments();
    } else {
        InitialUpsInfo(record_.get());
        // Without segments, the local, current and shown buffers are all the record owned by this
        // object, so a test feeds the screen by writing to that record. There is no remote buffer
        // and no history in this mode.
        lpLocalUpsBuffer = record_.get();
        lpRemoteUpsBuffer = nullptr;
        shareHistory = nullptr;
        lpUpsBuffer = record_.get();
        lpShownUpsBuffer = record_.get();
    }
    ResetMainScreen();
    ForgetAllWidgets();
    warn_shell = nullptr;
    TimerCanRun = 1;
    Block_create = Analyze_create = Scope_create = 0;
}

ManagerUi::~ManagerUi() {
    // Without an open display nothing was created on it, and only the buffer pointers need
    // undoing.
    if (::display) {
        // The drawing state lives on this display: it goes with it.
        if (gaugeGC) XFreeGC(::display, gaugeGC);
        if (meterGC) XFreeGC(::display, meterGC);
        if (gaugeFont) XFreeFont(::display, gaugeFont);
        gaugeGC = nullptr;
        gaugeFont = nullptr;
        meterGC = nullptr;
        // The faces are pixmaps on the server and must be freed while the connection is open.
        // Setting them to None keeps a later ManagerUi from freeing identifiers of a closed
        // display.
        for (GaugeRecord* r : {&in_v_ga, &in_f_ga, &bt_v_ga, &bt_t_ga, &out_v_ga, &out_f_ga}) {
            if (r->face != None) XFreePixmap(::display, r->face);
            r->face = None;
        }
        for (MeterRecord* r : {&batt_cap_ma, &load_ma}) {
            if (r->face != None) XFreePixmap(::display, r->face);
            r->face = None;
        }
        ReleaseAllDrawing();
        // Widgets go before their display, and the display before its application context; each
        // step needs what the next one removes.
        if (shell_) XtDestroyWidget(shell_);
        XtCloseDisplay(::display);
        ::display = nullptr;
        XtDestroyApplicationContext(app_context);
        app_context = nullptr;
        ForgetAllWidgets();
        app_main = nullptr;
    }
    // The record dies with this object, so globals still pointing at it would dangle.
    if (segments_)
        DetachSegments();
    else
        lpLocalUpsBuffer = lpUpsBuffer = lpShownUpsBuffer = nullptr;
}

bool ManagerUi::Start() { return Start(ZLMGR_UID_FILE); }

bool ManagerUi::Start(const std::string& uidFile) {
    if (!server_.Up()) {
        Warnings().push_back(server_.Why());
        return false;
    }
    Warnings().clear();
    // Mrm has to be initialised before any widget is fetched from a compiled tree.
    MrmInitialize();
    XtToolkitInitialize();
    XtSetWarningHandler(RecordWarning);
    app_context = XtCreateApplicationContext();
    // Installed before the display opens, so that warnings from opening it and loading the tree
    // are recorded too.
    XtAppSetWarningHandler(app_context, RecordWarning);
    XtAppSetWarningMsgHandler(app_context, RecordWarningMsg);
    static char name[] = "zlmgrpro";
    char* argv[] = {name, nullptr};
    int argc = 1;
    const std::string server = server_.Name();
    ::display = XtOpenDisplay(app_context, server.c_str(), name, MANAGER_CLASS, nullptr, 0, &argc, argv);
    if (!::display) {
        Warnings().push_back("cannot open the display");
        return false;
    }
    XrmDatabase db = XtDatabase(::display);
    // False means that the file does not override: a resource already in the display's database
    // keeps its value.
    XrmCombineFileDatabase(ZLMGR_RES_FILE, &db, False);
    screen = DefaultScreen(::display);
    theGC = DefaultGC(::display, screen);
    Visual* visual = nullptr;
    cmap = ChooseColormap(::display, screen, &visual);
    gaugeColormap = cmap;
    shell_ = XtVaAppCreateShell(name, MANAGER_CLASS, applicationShellWidgetClass, ::display, XmNallowShellResize,
                                True, nullptr);
    // On failure the display and shell stay as they are; the destructor releases them.
    if (LoadInterface(shell_, uidFile.c_str()) != 0) {
        Warnings().push_back("the widget tree did not load");
        return false;
    }
    // Realizing comes first, so the main screen is initialised with its windows already in
    // existence.
    XtRealizeWidget(shell_);
    InitMainScreen();
    Drain();
    return true;
}

const std::vector<std::string>& ManagerUi::warnings() const { return Warnings(); }

Display* ManagerUi::display() const { return ::display; }

void ManagerUi::Drain() {
    if (!::display) return;
    // XSync makes the server finish our requests and send the resulting events. Handling those can
    // cause new requests, such as drawing after an exposure, hence more than one round. Only X
    // events are taken: timers stay untouched, so a periodic update cannot slip in between two
    // steps of a test.
    for (int round = 0; round < 3; ++round) {
        XSync(::display, False);
        while (XtAppPending(app_context) & XtIMXEvent) XtAppProcessEvent(app_context, XtIMXEvent);
    }
}

// Performs one update by direct call, so the test and not the clock decides when the screen
// follows the data.
void ManagerUi::Tick() {
    update_proc();
    Drain();
}

std::string ManagerUi::Text(Widget label) { return GetLabelText(label); }
bool ManagerUi::IsRed(Widget label) { return label && GetForeground(label) == red_pixel; }
bool ManagerUi::IsBlue(Widget label) { return label && GetForeground(label) == blue_pixel; }
bool ManagerUi::Managed(Widget w) { return w && XtIsManaged(w); }
bool ManagerUi::Sensitive(Widget w) {
    // A null widget keeps this default and counts as insensitive.
    Boolean sensitive = False;
    if (w) XtVaGetValues(w, XmNsensitive, &sensitive, nullptr);
    return sensitive;
}

// Reads the pixel back from the server, so it tests what was drawn and not what was asked for. The
// result is 0xRRGGBB from the high byte of each 16-bit channel: red 0xffff, green 0x8080 and blue
// 0 give 0xff8000. A failed read returns all bits set, which no 24-bit colour equals.
unsigned long ManagerUi::WindowPixel(Widget area, int x, int y) const {
    XImage* image = XGetImage(::display, XtWindow(area), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    XColor c{};
    c.pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    XQueryColor(::display, cmap, &c);
    return ((c.red >> 8) << 16) | ((c.green >> 8) << 8) | (c.blue >> 8);
}

int ManagerUi::Screenshot(const std::string& path) const {
    if (!::display || !shell_) return -1;
    // The picture is taken by another client, so our queued drawing must have reached the server
    // first.
    XSync(::display, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(XtWindow(shell_)));
    // The path is put in single quotes for the shell: spaces are fine, but it must not contain a
    // single quote itself.
    const std::string command = "import -display " + server_.Name() + " -window " + id + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? 0 : -1;
}

// Climbs to the nearest shell, so any widget inside a dialog yields a picture of that whole
// dialog. Events are drained first to let exposed areas be redrawn.
int ManagerUi::ScreenshotOf(Widget widget, const std::string& path) {
    Widget shell = widget;
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    if (!::display || !shell || !XtIsRealized(shell)) return -1;
    Drain();
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(XtWindow(shell)));
    const std::string command = "import -display " + server_.Name() + " -window " + id + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? 0 : -1;
}

namespace {
// Searches depth first: the widget itself, then its pop-ups, then its children. Xt keeps pop-up
// shells apart from ordinary children, so a search of the children alone would miss the dialogs.
// If a name occurs twice, the first in this order is returned.
Widget FindBelow(Widget w, const std::string& name) {
    if (!w) return nullptr;
    if (name == XtName(w)) return w;
    // Gadgets have no pop-up list.
    for (Cardinal i = 0; XtIsWidget(w) && i < w->core.num_popups; ++i)
        if (Widget found = FindBelow(w->core.popup_list[i], name)) return found;
    if (XtIsComposite(w)) {
        WidgetList children = nullptr;
        Cardinal count = 0;
        XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
        for (Cardinal i = 0; i < count; ++i)
            if (Widget found = FindBelow(children[i], name)) return found;
    }
    return nullptr;
}
}  // namespace

Widget ManagerUi::Find(const std::string& name) const { return FindBelow(shell_, name); }

// Calls the activate callbacks directly and returns when they have run. This also works for
// gadgets and for buttons that are hidden or insensitive, so a test that cares must check those
// states itself. The structure carries no event; its pointer is null.
void ManagerUi::Press(Widget button) {
    if (!button) return;
    XmPushButtonCallbackStruct cbs{};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(button, XmNactivateCallback, &cbs);
}

void ManagerUi::Type(Widget field, const std::string& text, int cursor) {
    if (!field) return;
    SetTextString(field, text.c_str());
    // A negative cursor means the end of the text: "230" with -1 puts it at 3.
    const XmTextPosition at = cursor < 0 ? static_cast<XmTextPosition>(text.size()) : cursor;
    if (XmIsTextField(field))
        XmTextFieldSetInsertionPosition(field, at);
    else
        XmTextSetInsertionPosition(field, at);
}

std::string ManagerUi::TextOf(Widget field) { return GetTextString(field); }

namespace {
// Walks in the same order as FindBelow but does not stop at a match: it goes on into the matching
// widget too. A null widget adds nothing, so the result of a failed lookup can be passed in.
void Collect(Widget w, const std::function<bool(Widget)>& want, std::vector<Widget>* out) {
    if (!w) return;
    if (want(w)) out->push_back(w);
    for (Cardinal i = 0; XtIsWidget(w) && i < w->core.num_popups; ++i) Collect(w->core.popup_list[i], want, out);
    if (XtIsComposite(w)) {
        WidgetList children = nullptr;
        Cardinal n = 0;
        XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &n, nullptr);
        for (Cardinal i = 0; i < n; ++i) Collect(children[i], want, out);
    }
}
}  // namespace

std::vector<Widget> FindAll(Widget top, const std::function<bool(Widget)>& want) {
    std::vector<Widget> found;
    Collect(top, want, &found);
    return found;
}

// Looks only at pop-up shells hanging directly on the form and returns their children, not the
// shells. A null form or a gadget gives an empty list.
std::vector<Widget> DialogsOf(Widget form) {
    std::vector<Widget> out;
    for (Cardinal i = 0; form && XtIsWidget(form) && i < form->core.num_popups; ++i) {
        WidgetList children = nullptr;
        Cardinal n = 0;
        XtVaGetValues(form->core.popup_list[i], XmNchildren, &children, XmNnumChildren, &n, nullptr);
        out.insert(out.end(), children, children + n);
    }
    return out;
}

// Motif's push-button widget and gadget are separate classes, and neither test accepts the other.
bool IsPushButton(Widget w) { return XmIsPushButton(w) || XmIsPushButtonGadget(w); }

// Only these five fields change; whatever else a test has put in the record remains.
void FillUpsForEveryDialog(UpsBuffer& r) {
    CopyField(r.vekPlatForm, "UNIX");
    CopyField(r.upsIdentModel, "QK1000");
    CopyField(r.upsIdentUPSSoftwareVersion, "B2.1C1");
    r.upsConfigInputVoltage = 230;
    r.upsConfigBattReplaceDate = 19737;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

std::vector<int> SelectedRows(Widget list) {
    std::vector<int> rows;
    // List positions count from 1, rows from 0: positions 1 and 4 become rows 0 and 3.
    for (int position : ListSelected(list)) rows.push_back(position - 1);
    return rows;
}

std::string ArtifactPath(const std::string& name) {
    std::string dir = std::string(ZL_ARTIFACT_DIR);
    std::string part;
    // Creates each level in turn: for "/a/b" first "/a", then "/a/b". Starting at 1 passes over a
    // leading slash. The result of mkdir is ignored because a directory that already exists is the
    // usual case.
    for (std::size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
    return dir + "/" + name;
}

std::vector<std::string> TreeCallbackNames() {
    // Declared in "procedure" sections, one "name(args);" a line, and named in
    // callback lists as "procedure name(...)".
    std::vector<std::string> names;
    std::regex section(R"(^\s*(procedure|object|value|end|include|module|version|names|objects)\b)");
    std::regex declared(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\([^)]*\)\s*;)");
    std::regex used(R"(procedure\s+([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    for (const std::string& file : TreeSources()) {
        std::ifstream in(file);
        std::string line;
        bool inProcedures = false;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '!') continue;
            // A line that opens with one of the section words switches the state. Only "procedure"
            // without a parenthesis starts a declaration section; "procedure name(" is a use in a
            // callback list and ends it. After a bare "procedure" line, "foo(integer);" therefore
            // yields foo until a line such as "value" follows.
            if (std::regex_search(line, m, section)) inProcedures = m[1].str() == "procedure" &&
                                                                    line.find('(') == std::string::npos;
            else if (inProcedures && std::regex_search(line, m, declared))
                names.push_back(m[1].str());
            // Uses are sought on every line that does not begin with an exclamation mark, in
            // whatever section. A name both declared and used appears more than once in the
            // result.
            for (std::sregex_iterator it(line.begin(), line.end(), used), end; it != end; ++it)
                names.push_back((*it)[1].str());
        }
    }
    return names;
}

std::vector<std::string> TreeObjectNames() {
    std::vector<std::string> names;
    // The colon after the name marks a definition; a mere reference such as "object name;" does
    // not match.
    std::regex object(R"(^\s*object\s+([A-Za-z_][A-Za-z0-9_]*)\s*:)");
    for (const std::string& file : TreeSources()) {
        std::ifstream in(file);
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, object)) names.push_back(m[1].str());
    }
    return names;
}

}  // namespace mgrtest

// Under the sanitizer build: what the toolkit itself keeps past the
// display's close (shared GCs, selection records, text-field buffers, and
// what the loader drops when a tree names an unregistered callback).
extern "C" const char* __lsan_default_suppressions() {
    // One string with an entry to a line, so each needs its newline. An entry drops a leak when
    // its name matches a frame in the allocation's stack.
    return "leak:XtAllocateGC\n"
           "leak:UrmGetResourceContext\n"
           "leak:UrmPlistInit\n"
           "leak:XtOwnSelection\n"
           "leak:XtDisownSelection\n"
           "leak:_XmTextFieldReplaceText\n"
           // The loader's compound strings of a fetched tree's resources.
           "leak:Urm__CW_FixupValue\n"
           // The list's own record of its selection.
           "leak:XmListSelectPos\n";
}
// The toolkit's libraries have no frame pointers: the full unwinder finds the
// frames the suppression above names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
