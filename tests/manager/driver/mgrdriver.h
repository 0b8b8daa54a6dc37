// The manager's test driver: a private Xvfb, the real widget tree loaded
// from the built zlmgrpro.uid with the manager's own registration table, and
// ways to act as the toolkit would (ticks, callbacks) and read back what the
// operator sees (labels, colours, sensitivity, managed state, pixels).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <X11/Intrinsic.h>

#include "segments.h"
#include "upsbuffer.h"

namespace mgrtest {

// Xvfb on its own display number in the test's network namespace; depth 24
// gives TrueColor, depth 8 PseudoColor, fontPath "" keeps the default fonts.
class Xvfb {
public:
    explicit Xvfb(int number = 6, int depth = 24, const std::string& fontPath = "");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    bool Up() const { return up_; }
    std::string Name() const { return ":" + std::to_string(number_); }
    pid_t Pid() const { return pid_; }
    // Why it is not up: its exit, if it ended, and what it said.
    std::string Why() const;

private:
    int number_;
    pid_t pid_ = -1;
    bool up_ = false;
    std::string ended_;
};

// The manager's interface on the private server, showing `record` as the
// local UPS (a plain record standing in for segment "1"), or, with
// useSegments, the real segments "1", "3" and "4" as the program attaches them.
class ManagerUi {
public:
    explicit ManagerUi(bool useSegments = false);
    ~ManagerUi();
    ManagerUi(const ManagerUi&) = delete;
    ManagerUi& operator=(const ManagerUi&) = delete;

    // Opens the display, loads the tree, realizes and runs InitMainScreen.
    // false when any step failed (warnings() tells why).
    bool Start();
    // The same with another widget tree file.
    bool Start(const std::string& uidFile);
    // Warnings the toolkit and the loader gave (a callback not registered...).
    const std::vector<std::string>& warnings() const;
    // Runs every event the server has sent (exposes, resizes).
    void Drain();
    // One refresh tick, then the events it caused.
    void Tick();

    UpsBuffer& record() { return *lpUpsBuffer; }
    Display* display() const;
    Widget shell() const { return shell_; }

    // What a widget shows.
    static std::string Text(Widget label);
    static bool IsRed(Widget label);
    static bool IsBlue(Widget label);
    static bool Managed(Widget w);
    static bool Sensitive(Widget w);
    // A pixel of a drawing area's window as 0xRRGGBB.
    unsigned long WindowPixel(Widget area, int x, int y) const;
    // Saves the shell's window as a PNG (for the artifacts); 0 or -1.
    int Screenshot(const std::string& path) const;
    // The same for the window of any widget's shell (a dialog), once mapped.
    int ScreenshotOf(Widget widget, const std::string& path);

    // A widget of the loaded tree by its name, searched through every child
    // and pop-up child from the shell down; null when none.
    Widget Find(const std::string& name) const;
    // A button's activate callbacks, as a click runs them.
    static void Press(Widget button);
    // Replaces a text field's text (its modify and value-changed callbacks
    // run as typing would) and puts the cursor at `cursor` (-1: the end).
    static void Type(Widget field, const std::string& text, int cursor = -1);
    static std::string TextOf(Widget field);

private:
    std::unique_ptr<UpsBuffer> record_;
    bool segments_;
    Xvfb server_;
    Widget shell_ = nullptr;
};

// Every widget below top (children and pop-up children, top included) for
// which want holds, in tree order.
std::vector<Widget> FindAll(Widget top, const std::function<bool(Widget)>& want);
// The dialogs of a form: the children of its dialog shells.
std::vector<Widget> DialogsOf(Widget form);
bool IsPushButton(Widget w);
// A UPS on mains with its identity read (an extended model and firmware, a
// battery date), so that every dialog opens with all its choices.
void FillUpsForEveryDialog(UpsBuffer& record);

// The lines one after the other, each ended by a newline (warnings in a message).
std::string JoinLines(const std::vector<std::string>& lines);
// The selected rows of a list, counted from 0.
std::vector<int> SelectedRows(Widget list);

// Where a test keeps what it saw (screenshots): the build tree's
// test-artifacts/manager/NAME, folders made as needed.
std::string ArtifactPath(const std::string& name);

// Callback names used in the widget tree sources (procedure declarations).
std::vector<std::string> TreeCallbackNames();
// Widget names the tree declares as objects.
std::vector<std::string> TreeObjectNames();

}  // namespace mgrtest
