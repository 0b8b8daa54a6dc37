// The installed manager as an operator meets it: the program and its files
// put into /etc/zoltplus as the build installs them, started on a private X
// server and driven there with xdotool (windows found by their titles,
// clicks, keys), with screenshots kept among the test artifacts. For the
// black-box tests, which link the harness.
#pragma once

#include <chrono>
#include <regex>
#include <string>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "harness.h"
#include "mgrdriver.h"
#include "osdep.h"
#include "snmpagent.h"

namespace mgrtest {

constexpr const char* MANAGER_PROGRAM = "/etc/zoltplus/zlmgrpro";

// The program, its widget tree, resources, icon and transfer-voltage table
// into /etc/zoltplus; 0 or -1.
inline int InstallManager() {
    const std::string build = ZL_BUILD_DIR;
    const std::string source = ZL_SOURCE_DIR;
    return zlh::RunCommand({"/bin/cp", zlh::ProgramPath("zlmgrpro"), build + "/manager/zlmgrpro.uid",
                            source + "/manager/zlmgrpro.res", source + "/manager/icon.xpm",
                            source + "/manager/ZOLTPRO.TSF", "/etc/zoltplus/"},
                           5000) == 0
               ? 0
               : -1;
}

// The test agent with a remote maker and input voltage of its own, and the
// real agentpoll started beside it (it makes segments "3" and "4"); 0 or -1.
inline int StartAgentAndAgentpoll(zlh::SnmpdAgent& agent) {
    zlh::SnmpdOptions o;
    if (agent.Start(o) != 0) return -1;
    agent.Set(zlh::UpsOid("1.1.0"), 's', "REMOTE MAKER");
    agent.Set(zlh::UpsOid("3.3.1.3.1"), 'i', "219");
    zlh::StartOptions so;
    so.stdoutPath = "/tmp/agentpoll.out";
    if (zlh::RunCommand({zlh::ProgramPath("agentpoll")}, 10000, so) != 0) return -1;
    return zlh::WaitUntil([] { return zlh::SegmentId('3') >= 0 && zlh::SegmentId('4') >= 0; }, 10000) ? 0 : -1;
}

// A shell command's standard output and error.
inline std::string Shell(const std::string& command, int timeoutMs = 10000) {
    const std::string out = "/tmp/shell.out";
    zlh::RunCommand({"/bin/sh", "-c", command + " >" + out + " 2>&1"}, timeoutMs);
    return zlh::ReadFile(out);
}

// One X display of a test, as xdotool and import reach it.
class XDisplay {
public:
    explicit XDisplay(int number) : number_(number) {}
    std::string Name() const { return ":" + std::to_string(number_); }
    std::string Env() const { return "DISPLAY=" + Name(); }
    std::string Xdo(const std::string& args, int timeoutMs = 10000) const {
        return Shell(Env() + " xdotool " + args, timeoutMs);
    }
    // The first visible window with exactly this title, "" when none comes.
    std::string WaitWindow(const std::string& title, int timeoutMs = 15000) const {
        const std::string pattern = std::regex_replace(title, std::regex(R"([.+*?()\[\]^$])"), R"(\$&)");
        std::string id;
        zlh::WaitUntil(
            [&] {
                id = Xdo("search --onlyvisible --name '^" + pattern + "$'");
                return !id.empty() && id.find_first_not_of("0123456789\n") == std::string::npos;
            },
            timeoutMs, 200);
        if (id.find_first_not_of("0123456789\n") != std::string::npos) return "";
        return id.substr(0, id.find('\n'));
    }
    // The window with this title has gone (within the time).
    bool Gone(const std::string& title, int timeoutMs = 5000) const {
        return zlh::WaitUntil([&] { return WaitWindow(title, 200).empty(); }, timeoutMs, 100);
    }
    // A click at (x, y) of a window, then a pause for the program to act.
    void Click(const std::string& window, int x, int y, int settleMs = 300) const {
        Xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        MyDelay(settleMs);
    }
    // A screenshot of a window (or the whole screen) among the artifacts.
    void KeepScreenshot(const std::string& name, const std::string& window = "root") const {
        Shell("import -display " + Name() + " -window " + window + " '" + ArtifactPath(name) + "'");
    }
    // What the display's PRIMARY selection holds now ("" when nobody offers
    // it within 3 s): the row a list shows as selected.
    std::string PrimarySelection() const {
        Display* d = XOpenDisplay(Name().c_str());
        if (!d) return "";
        ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(d, "TEST_PRIMARY", False);
        XConvertSelection(d, XA_PRIMARY, XA_STRING, property, w, CurrentTime);
        XFlush(d);
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            if (!XPending(d)) {
                usleep(10000);
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionNotify) continue;
            if (e.xselection.property != None) {
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, w, property, 0, 4096, True, AnyPropertyType, &type, &format, &n, &after,
                                   &data);
                if (data) text.assign(reinterpret_cast<char*>(data), n);
                if (data) XFree(data);
            }
            break;
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
        return text;
    }
    // The installed manager on this display, working in /tmp, its output in
    // /tmp/manager.out and /tmp/manager.err; 0 or -1.
    int StartManager(zlh::Process& manager) const {
        zlh::StartOptions o;
        o.stdoutPath = "/tmp/manager.out";
        o.stderrPath = "/tmp/manager.err";
        o.workDir = "/tmp";
        o.env.push_back(Env());
        return manager.Start({MANAGER_PROGRAM}, o);
    }

private:
    int number_;
};

}  // namespace mgrtest
