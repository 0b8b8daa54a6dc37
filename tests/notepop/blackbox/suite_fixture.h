// The whole suite in the test's sandbox: the real monitor (against the
// version-C simulator), the SNMP manager, the real notepop and haltall, all
// installed in /etc/zoltplus as on a host, and an X server (Xvfb) of the
// test's own for the pop-up windows.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "keepdir.h"
#include "powerfail_fixture.h"
#include "sharemem.h"
#include "upsbuffer.h"

namespace zlsuite {

inline std::string AgentpollProgram() { return zlh::ProgramPath("agentpoll"); }

constexpr const char* kMonitorExe = "/etc/zoltplus/zlmonpro";
constexpr const char* kNotepopExe = "/etc/zoltplus/notepop";
constexpr const char* kHaltallExe = "/etc/zoltplus/haltall";
constexpr const char* kAgentpollExe = "/etc/zoltplus/agentpoll";
constexpr const char* kNotepopUid = "/etc/zoltplus/notepop.uid";
constexpr const char* kWarnTitle = "Warn Messages";
constexpr const char* kDisplayName = ":1";  // every sandbox has its own /tmp and network
constexpr const char* kStopText = "PopUp messages manager program stop!\n";

// Copies a file through a temporary name and a rename, so a program being
// replaced is never half written.
inline bool InstallFile(const std::string& from, const std::string& to, mode_t mode = 0755) {
    const std::string bytes = zlh::ReadFile(from);
    if (bytes.empty()) return false;
    const std::string temp = to + ".new";
    return zlh::WriteFile(temp, bytes, mode) && chmod(temp.c_str(), mode) == 0 &&
           rename(temp.c_str(), to.c_str()) == 0;
}

// Folder for a test's kept files (screenshots): under the build tree, which
// the sandbox keeps reachable.
inline std::string ArtifactDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string dir = std::string(ZL_ARTIFACT_DIR) + "/" + name;
    zlkeep::MakeDirs(dir);
    return dir;
}

// Appends texts to the pop-up queue of segment "1" as the monitor does:
// under its flock on the key file.
inline int QueueNotices(UpsBuffer* b, const std::vector<std::string>& texts) {
    const int fd = open(zlh::KEY_FILE_PATH, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return -1;
    int added = 0;
    for (const std::string& t : texts) {
        if (b->nPopupCount >= POPUP_SLOTS) break;
        CopyField(b->szPopupText[b->nPopupCount], t.c_str());
        ++b->nPopupCount;
        ++added;
    }
    close(fd);
    return added;
}

class SuiteFixture : public zle2e::PowerFailFixture {
protected:
    void SetUp() override {
        PowerFailFixture::SetUp();
        if (HasFatalFailure()) return;
        // Over the stand-ins the harness installed: the suite's own programs.
        ASSERT_TRUE(InstallFile(zlh::MonitorBin(), kMonitorExe));
        ASSERT_TRUE(InstallFile(zlh::ProgramPath("notepop"), kNotepopExe));
        ASSERT_TRUE(InstallFile(NOTEPOP_UID_FILE, kNotepopUid, 0644));
        ASSERT_TRUE(InstallFile(zlh::ProgramPath("haltall"), kHaltallExe));
        ASSERT_TRUE(InstallFile(AgentpollProgram(), kAgentpollExe));
        StartX();
    }

    void TearDown() override {
        if (display_) XCloseDisplay(display_);
        display_ = nullptr;
        PowerFailFixture::TearDown();
    }

    void StartX() {
        zlh::StartOptions options;
        options.stdoutPath = "/tmp/xvfb.out";
        ASSERT_EQ(xvfb_.Start({"Xvfb", kDisplayName, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, options),
                  0);
        setenv("DISPLAY", kDisplayName, 1);
        ASSERT_TRUE(zlh::WaitUntil([&] { return (display_ = XOpenDisplay(kDisplayName)) != nullptr; }, 10000, 50))
            << zlh::ReadFile("/tmp/xvfb.out");
    }

    // The monitor as installed, started as at boot (DISPLAY inherited).
    void StartSuite(bool waitPolling = true) {
        ASSERT_EQ(config_.Write(), 0);
        zlh::StartOptions options;
        options.stdoutPath = zlh::kMonitorOut;
        ASSERT_EQ(zlh::RunCommand({kMonitorExe}, 5000, options), 0);
        ASSERT_TRUE(Registered());
        // The monitor starts the SNMP manager a second after its segment.
        ASSERT_TRUE(zlh::WaitUntil([] { return zlh::SegmentId('3') >= 0; }, 10000));
        if (waitPolling) {
            ASSERT_TRUE(zlh::WaitUntil([&] { return record()->upsInputVoltage[0] == 230; }, 20000));
        }
    }

    // The monitor with an SNMP manager that never makes its segment (SNMP
    // turned off), past the monitor's start of it.
    void StartSuiteWithoutAgentpoll() {
        ASSERT_TRUE(zlh::WriteFile(kAgentpollExe, "#!/bin/sh\nexit 0\n", 0755));
        ASSERT_EQ(config_.Write(), 0);
        zlh::StartOptions options;
        options.stdoutPath = zlh::kMonitorOut;
        ASSERT_EQ(zlh::RunCommand({kMonitorExe}, 5000, options), 0);
        ASSERT_TRUE(Registered());
        MyDelay(2500);
        ASSERT_LT(zlh::SegmentId('3'), 0);
    }

    int StartNotepop(zlh::Process& p, const std::string& out = "/tmp/notepop.out",
                     const std::string& err = "/tmp/notepop.err") {
        zlh::StartOptions options;
        options.stdoutPath = out;
        options.stderrPath = err;
        return p.Start({kNotepopExe}, options);
    }

    // Visible top-level windows whose name is the title, oldest first
    // (window ids grow with creation).
    std::vector<unsigned long> Windows(const char* title) {
        zlh::StartOptions options;
        options.stdoutPath = "/tmp/xdotool.out";
        const std::string pattern = std::string("^") + title + "$";
        std::vector<unsigned long> ids;
        unlink("/tmp/xdotool.out");  // the harness appends
        if (zlh::RunCommand({"xdotool", "search", "--onlyvisible", "--name", pattern}, 5000, options) != 0)
            return ids;
        for (const std::string& line : zlh::ReadLines("/tmp/xdotool.out"))
            if (!line.empty()) ids.push_back(std::stoul(line));
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }
    std::vector<unsigned long> WarnWindows() { return Windows(kWarnTitle); }

    // The notice a window shows, as its icon name.
    std::string IconName(unsigned long window) {
        XTextProperty prop{};
        std::string text;
        if (XGetWMIconName(display_, window, &prop) && prop.value) {
            text.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
            XFree(prop.value);
        }
        return text;
    }

    // What a window manager sends when the user closes a window.
    void CloseByWindowManager(unsigned long window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &e);
        XFlush(display_);
    }

    int Click(unsigned long window, int x, int y) {
        return zlh::RunCommand({"xdotool", "mousemove", "--sync", "--window", std::to_string(window),
                                std::to_string(x), std::to_string(y), "click", "1"},
                               5000);
    }

    // The whole screen as a PNG kept with the test's files; the path.
    std::string Screenshot(const std::string& name) {
        const std::string path = ArtifactDir() + "/" + name + ".png";
        unlink(path.c_str());
        zlh::RunCommand({"import", "-display", kDisplayName, "-window", "root", path}, 20000);
        std::printf("screenshot: %s\n", path.c_str());
        return path;
    }

    zlh::Process xvfb_;
    Display* display_ = nullptr;
};

}  // namespace zlsuite
