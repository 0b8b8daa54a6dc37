// The settings dialogs through the test driver: the real widget tree on a
// private Xvfb, the record shown standing in for segment "1" (or a remote
// record for segment "3"), and stand-ins on the monitor's port (2557) and the
// SNMP manager's port (2559, acknowledging on 2560) recording what an
// operator's action sends.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <Xm/ScrollBar.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "init.h"
#include "ipc.h"
#include "mgrdriver.h"
#include "standin.h"
#include "upsbuffer.h"
#include "util.h"

namespace settingstest {

using mgrtest::ManagerUi;

inline bool operator==(const IpcMessage& a, const IpcMessage& b) { return a.code == b.code && a.value == b.value; }

inline std::string Codes(const std::vector<IpcMessage>& messages) {
    std::string out;
    for (const IpcMessage& m : messages) out += "{" + std::to_string(m.code) + "," + std::to_string(m.value) + "}";
    return out;
}

inline std::vector<int> CodesOf(const std::vector<IpcMessage>& messages) {
    std::vector<int> out;
    for (const IpcMessage& m : messages) out.push_back(m.code);
    return out;
}

inline std::string ErrorLog() {
    std::string out;
    if (FILE* f = std::fopen("/etc/zoltplus/ZOLTPRO.ERR", "r")) {
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// The configuration file as a record, read the way every program reads it.
inline bool ConfigRecord(UpsBuffer* out) {
    *out = UpsBuffer{};
    return ReadConfigFile(out) == 0;
}

inline bool ConfigWritten() {
    struct stat st {};
    return stat(INIT_CONFIG_FILE, &st) == 0;
}

class SettingsUi;
// One row of a dialog's table: what the operator does, what the record then
// holds, and what reached the monitor (local) or the SNMP manager (remote).
struct DialogCase {
    const char* name;
    const char* remotePlatform;  // null: the local record
    std::function<void(UpsBuffer&)> before;
    std::function<void(SettingsUi&)> operate;
    std::function<void(const UpsBuffer&)> expect;
    std::vector<IpcMessage> monitor;
    std::vector<int> agent;  // request codes, in order
    bool saved;              // ZOLTPRO.CFG written (and holding the record)
    const char* warning;     // shown after the last action, or null
};

class SettingsUi : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(ports_.bound());
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        unlink(INIT_CONFIG_FILE);
        ASSERT_TRUE(ui_.Start()) << Warnings();
    }
    void TearDown() override {
        CloseConnect();
        if (lpRemoteUpsBuffer == remote_.get()) lpRemoteUpsBuffer = nullptr;
    }
    std::string Warnings() const {
        std::string all;
        for (const std::string& w : ui_.warnings()) all += w + "\n";
        return all;
    }
    // The record shown becomes a remote one ("3") with the given platform.
    void GoRemote(const char* platform) {
        lpRemoteUpsBuffer = remote_.get();
        SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
        ASSERT_EQ(lpUpsBuffer, remote_.get());
        CopyField(remote_->vekPlatForm, platform);
    }
    UpsBuffer& record() { return *lpUpsBuffer; }
    Widget W(const char* name) {
        Widget w = ui_.Find(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Press(const char* name) {
        ManagerUi::Press(W(name));
        ui_.Drain();
    }
    void Type(const char* name, const std::string& text) { ManagerUi::Type(W(name), text); }
    std::string TextOf(const char* name) { return ManagerUi::TextOf(W(name)); }
    bool Managed(const char* name) { return ManagerUi::Managed(W(name)); }
    bool Sensitive(const char* name) { return ManagerUi::Sensitive(W(name)); }
    bool Set(const char* name) { return ToggleSet(W(name)); }
    void SetToggleByOperator(const char* name, bool set) { SetToggle(W(name), set, true); }
    int StepperValue(const char* name) {
        int value = 0;
        XtVaGetValues(W(name), XmNvalue, &value, nullptr);
        return value;
    }
    // An arrow press of a stepper: its value moves and valueChanged runs.
    void Step(const char* name, int value) {
        Widget bar = W(name);
        XtVaSetValues(bar, XmNvalue, value, nullptr);
        XmScrollBarCallbackStruct cbs{};
        cbs.reason = XmCR_VALUE_CHANGED;
        cbs.value = value;
        XtCallCallbacks(bar, XmNvalueChangedCallback, &cbs);
    }
    // OK or Cancel of a COM list's selection box with a chosen text.
    void ChooseFromList(const char* box, const char* text, bool ok = true) {
        XmSelectionBoxCallbackStruct cbs{};
        cbs.reason = ok ? XmCR_OK : XmCR_CANCEL;
        XmString xs = XmStringCreateLocalized(const_cast<char*>(text));
        cbs.value = xs;
        cbs.length = XmStringLength(xs);
        XtCallCallbacks(W(box), ok ? XmNokCallback : XmNcancelCallback, &cbs);
        XmStringFree(xs);
        ui_.Drain();
    }
    void CloseWarning() {
        if (warn_shell) XtUnmanageChild(warn_shell);
    }
    std::vector<IpcMessage> ToMonitor(std::size_t want = 0) { return ports_.monitor.Settle(want); }
    std::vector<IpcMessage> ToAgent(std::size_t want = 0) { return ports_.agentpoll.Settle(want); }
    void Shoot(const char* dialog, const char* file) {
        EXPECT_EQ(ui_.ScreenshotOf(W(dialog), mgrtest::ArtifactPath(file)), 0) << file;
    }

    // One row of a table: the record, the settings dialog opened from the
    // menu (and the dialog of `opener` from it), the operator's actions, then
    // what the record holds and what was sent and saved.
    void Run(const DialogCase& c, const char* opener) {
        if (c.remotePlatform) GoRemote(c.remotePlatform);
        if (c.before) c.before(record());
        TimerCanRun = 1;
        Press("settings_button");
        EXPECT_EQ(TimerCanRun, 0);
        if (opener) {
            Press(opener);
            EXPECT_EQ(TimerCanRun, 2);
        }
        c.operate(*this);
        ui_.Drain();
        c.expect(record());
        EXPECT_EQ(Codes(ToMonitor(c.monitor.size())), Codes(c.monitor));
        EXPECT_EQ(CodesOf(ToAgent(c.agent.size())), c.agent);
        if (c.warning) {
            EXPECT_TRUE(WarningShown());
            EXPECT_EQ(WarningText(), c.warning);
        } else {
            EXPECT_FALSE(WarningShown()) << WarningText();
        }
        EXPECT_EQ(ConfigWritten(), c.saved);
        if (c.saved && !c.remotePlatform) {
            // The file holds what the record holds.
            UpsBuffer saved;
            ASSERT_TRUE(ConfigRecord(&saved));
            c.expect(saved);
        }
    }

    mgrtest::StandInPorts ports_;
    std::unique_ptr<UpsBuffer> remote_ = std::make_unique<UpsBuffer>();
    ManagerUi ui_;
};

inline void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }


}  // namespace settingstest
