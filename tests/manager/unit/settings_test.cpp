// The settings dialog in both variants: the twins of the widget tree, the
// variant chosen by the platform text, the six number entries with their
// steppers, the COM list, Default, and what OK writes and sends.
#include "settings_fixture.h"

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "email.h"
#include "message.h"
#include "modem.h"
#include "settings.h"

using namespace settingstest;

namespace {

// ---- The tree's twins (no display needed) ----

struct UilObject {
    // Names only, in the order of the `controls` list. A child may have no object of its own in
    // the text.
    std::vector<std::string> children;
    // Duplicates are kept here; Walk() folds them into a set.
    std::vector<std::string> procedures;
};

// A regex scan rather than a real UIL parser. It finds the `object name :` headings first, then
// treats the text from one heading to the next as that object's body. A file that can't be read
// gives empty text and so an empty map, not an error; callers have to notice that themselves.
std::map<std::string, UilObject> ParseObjects(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // Comments out: they may name anything.
    text = std::regex_replace(text, std::regex("![^\n]*"), "");
    std::map<std::string, UilObject> objects;
    // Group 1 is the object's name. The word boundary keeps a longer word that merely ends in
    // "object" from counting as a heading.
    const std::regex head(R"(\bobject\s+(\w+)\s*:)");
    // The list ends at the first closing brace, so this relies on no braces being nested inside a
    // `controls` block.
    const std::regex controls(R"(controls\s*\{([^}]*)\})");
    // Takes entries such as `unmanaged XmFoo bar;` and captures `bar`. The `unmanaged` prefix is
    // optional, so hidden children belong to the tree too.
    const std::regex child(R"((?:unmanaged\s+)?Xm\w+\s+(\w+)\s*;)");
    const std::regex procedure(R"(procedure\s+(\w+))");
    // Names with the offsets of their headings, in file order. The next entry's offset is what
    // ends a body, so this has to be complete before bodies are cut.
    std::vector<std::pair<std::string, std::size_t>> starts;
    for (std::sregex_iterator it(text.begin(), text.end(), head), end; it != end; ++it)
        starts.emplace_back((*it)[1].str(), static_cast<std::size_t>(it->position()));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t from = starts[i].second;
        // The last object has no heading after it and runs to the end of the text.
        const std::size_t to = i + 1 < starts.size() ? starts[i + 1].second : text.size();
        const std::string body = text.substr(from, to - from);
        // operator[] creates the entry, so an object without children or procedures is still in
        // the map. A name defined twice would have both bodies added to one entry.
        UilObject& o = objects[starts[i].first];
        std::smatch m;
        // Only the first `controls` block of a body is read.
        if (std::regex_search(body, m, controls)) {
            // A named copy, because the regex iterator keeps iterators into the string it scans
            // and the string must outlive the loop.
            const std::string list = m[1].str();
            for (std::sregex_iterator it(list.begin(), list.end(), child), end; it != end; ++it)
                o.children.push_back((*it)[1].str());
        }
        // Searches the whole body, not just a callbacks block, so a procedure named anywhere under
        // this heading is counted as this object's.
        for (std::sregex_iterator it(body.begin(), body.end(), procedure), end; it != end; ++it)
            o.procedures.push_back((*it)[1].str());
    }
    return objects;
}

// What can be reached from one root. Sets, since the twin checks ask only whether a name is
// present, not how often or where.
struct Subtree {
    std::set<std::string> widgets;
    std::set<std::string> callbacks;
};

// Depth-first walk with an explicit stack. The order of visits doesn't matter because the results
// are sets. A root missing from the map gives a tree holding just the root's name and no
// callbacks.
Subtree Walk(const std::map<std::string, UilObject>& objects, const std::string& root) {
    Subtree t;
    std::vector<std::string> todo = {root};
    while (!todo.empty()) {
        const std::string name = todo.back();
        todo.pop_back();
        // insert() reports whether the name is new. Skipping known names handles a child listed
        // under two parents and also ends the walk if the tree had a cycle.
        if (!t.widgets.insert(name).second) continue;
        auto it = objects.find(name);
        // A child that is referenced but not defined stays in `widgets`; it simply adds no
        // children or callbacks.
        if (it == objects.end()) continue;
        for (const std::string& c : it->second.children) todo.push_back(c);
        for (const std::string& p : it->second.procedures) t.callbacks.insert(p);
    }
    return t;
}

// _95 before the suffix of a callback name.
std::string CallbackTwin(const std::string& name) {
    // Longest suffix first, since the longer two also end in `_cb`. `off_delay_create_cb` must
    // become `off_delay_95_create_cb`; trying `_cb` first would give `off_delay_create_95_cb`.
    for (const char* suffix : {"_create_cb", "_cr_cb", "_cb"}) {
        const std::size_t n = std::strlen(suffix);
        // The length test comes first so that the unsigned subtraction can't wrap around for a
        // short name.
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0)
            return name.substr(0, name.size() - n) + "_95" + suffix;
    }
    return name + "_95";
}

// Shared by both variants under one name.
const std::set<std::string> kShared = {"settings_ok_cb",     "set_default_cb",     "unmap_popup_shell_cb",
                                       "set_message_shell_create_cb", "set_modem_shell_cb", "set_email_shell_cb"};
// Twins outside the rule.
const std::map<std::string, std::string> kOddTwins = {
    {"switch_dis_popup_message_cr_cb", "sw_dis_popup_message_95_cr_cb"}};
// Only in one variant.
const std::set<std::string> kUnixOnly = {"comm_port", "comm_port_create_cb"};
// Widgets and callbacks share this set because both loops over the 95 tree consult it. A name
// listed here is exempt from having a UNIX twin, so an entry added without need hides a lost twin.
const std::set<std::string> k95Only = {
    "comm_port_com",         "comm_port_com_b",           "comm_port_usb_95",
    "comm_port_com_shell",   "comm_port_com_list",        "switch_dis_auto_savefile_95",
    "settings_shell_95_create_cb", "comm_port_com_create_cb", "comm_port_usb_95_create_cb",
    "comm_port_com_shell_create_cb", "comm_port_com_list_create_cb", "popup_comm_port_com_shell_cb",
    "sw_dis_auto_savefile_95_cr_cb", "switch_dis_auto_savefile_95_cb"};

// Compares the two subtrees in both directions, first widgets and then callbacks. One direction
// alone would miss a name added only to the other variant.
TEST(SettingsTwins, EveryWidgetAndCallbackOfOneVariantHasItsTwin) {
    const auto objects = ParseObjects(std::string(ZLMGR_UIL_DIR) + "/uil/settings.uil");
    const Subtree unixTree = Walk(objects, "settings_shell");
    const Subtree v95 = Walk(objects, "settings_shell_95");
    // Guards against an empty success: with an unreadable or badly parsed file each tree would
    // hold only its root, and the loops below would have almost nothing to compare.
    ASSERT_GT(unixTree.widgets.size(), 30u);
    ASSERT_GT(unixTree.callbacks.size(), 25u);
    // The 95 names of the odd pairs, needed for the way back: applying CallbackTwin() to the UNIX
    // name yields `switch_dis_popup_message_95_cr_cb`, never the shortened `sw_` form.
    std::set<std::string> odd95;
    for (const auto& [from, to] : kOddTwins) odd95.insert(to);
    for (const std::string& w : unixTree.widgets) {
        if (kUnixOnly.count(w)) continue;
        // For widgets the marker goes at the very end, so `off_delay_s` pairs with
        // `off_delay_s_95`. Callbacks carry it before their suffix and need CallbackTwin().
        EXPECT_TRUE(v95.widgets.count(w + "_95")) << w << " has no twin " << w << "_95";
    }
    for (const std::string& w : v95.widgets) {
        if (k95Only.count(w)) continue;
        // The length test keeps both the compare offset and the substr() length from going below
        // zero.
        const bool twin = w.size() > 3 && w.compare(w.size() - 3, 3, "_95") == 0 &&
                          unixTree.widgets.count(w.substr(0, w.size() - 3));
        EXPECT_TRUE(twin) << w << " has no UNIX twin";
    }
    for (const std::string& c : unixTree.callbacks) {
        if (kShared.count(c) || kUnixOnly.count(c)) {
            if (kShared.count(c)) {
                // A shared callback has to be bound in the 95 tree under its unchanged name;
                // applying the `_95` rule to it would look for a name that is not meant to exist.
                EXPECT_TRUE(v95.callbacks.count(c)) << c << " is used by one variant only";
            }
            continue;
        }
        // The odd table wins over the rule, so an exception needs just one entry there and none in
        // CallbackTwin().
        const std::string twin = kOddTwins.count(c) ? kOddTwins.at(c) : CallbackTwin(c);
        EXPECT_TRUE(v95.callbacks.count(twin)) << c << " has no twin " << twin;
    }
    for (const std::string& c : v95.callbacks) {
        if (kShared.count(c) || k95Only.count(c) || odd95.count(c)) continue;
        bool found = false;
        // Going back from a 95 name applies the forward rule to the UNIX callbacks and looks for a
        // match. That keeps the naming rule in one place instead of adding a second, inverse
        // version.
        for (const std::string& u : unixTree.callbacks) found = found || CallbackTwin(u) == c;
        EXPECT_TRUE(found) << c << " has no UNIX twin";
    }
}

// A twin lost from the tree is caught (the check above on a broken copy).
TEST(SettingsTwins, ALostTwinIsCaught) {
    std::ifstream in(std::string(ZLMGR_UIL_DIR) + "/uil/settings.uil");
    std::stringstream s;
    s << in.rdbuf();
    // Swaps two parts of one name. `off_delay_95_s_cb` still looks plausible, which makes it the
    // kind of slip that is easy to overlook by eye.
    const std::string broken = std::regex_replace(s.str(), std::regex("off_delay_s_95_cb"), "off_delay_95_s_cb");
    {
        // The inner block closes the stream, so the text is flushed to disk before ParseObjects()
        // opens the same path.
        std::ofstream out("/tmp/broken.uil");
        out << broken;
    }
    const auto objects = ParseObjects("/tmp/broken.uil");
    const Subtree v95 = Walk(objects, "settings_shell_95");
    // CallbackTwin() turns `off_delay_s_cb` into `off_delay_s_95_cb`, the very name that was
    // replaced above.
    EXPECT_FALSE(v95.callbacks.count(CallbackTwin("off_delay_s_cb")));
}

// Every name the design fixes for the four dialogs: in the tree and registered.
TEST(SettingsNames, EveryFixedNameIsInTheTreeAndRegistered) {
    // Three sets are built: names in the registration table, names the tree binds, and names of
    // the tree's objects. A callback must be in the first two, a widget in the third.
    std::set<std::string> registered;
    GatherCallbacks();
    for (int i = 0; i < regnum; ++i) registered.insert(regvec[i].name);
    const std::vector<std::string> usedList = mgrtest::TreeCallbackNames();
    const std::set<std::string> used(usedList.begin(), usedList.end());
    const std::vector<std::string> objectList = mgrtest::TreeObjectNames();
    const std::set<std::string> objects(objectList.begin(), objectList.end());

    // Written out by hand on purpose of the check: a name changed in the tree and in the code
    // alike still fails here. A deliberate rename has to be made in this list as well.
    std::vector<std::string> widgets = {
        "power_failure_e", "alarm_e", "power_restored_e", "battery_low_e", "shutdown_e", "comm_port",
        "shutdown_file", "shutdown_file_95", "switch_dis_popup_message", "dis_down_procedure", "settings_shell",
        "settings_shell_95", "comm_port_com", "comm_port_com_shell", "comm_port_com_list", "comm_port_usb_95",
        "switch_dis_popup_message_95", "dis_down_procedure_95", "switch_dis_auto_savefile_95", "modem_port_e",
        "modem_port_shell", "modem_port_list", "mpower_failure_e", "mpower_restored_e", "mbattery_low_e",
        "mshutdown_e", "enable_email", "to_email_e", "set_message_shell", "set_modem_shell", "set_email_shell"};
    std::vector<std::string> callbacks = {
        "set_message_shell_create_cb", "message_default_cb", "message_ok_cb", "power_failure_e_create_cb",
        "alarm_e_create_cb", "power_restored_e_create_cb", "battery_low_e_create_cb", "shutdown_e_create_cb",
        "settings_shell_cb", "settings_ok_cb", "set_default_cb", "popup_comm_port_com_shell_cb",
        "switch_dis_popup_message_cb", "switch_dis_popup_message_95_cb", "switch_dis_down_procedure_cb",
        "switch_dis_down_procedure_95_cb", "switch_dis_auto_savefile_95_cb", "switch_dis_popup_message_cr_cb",
        "sw_dis_popup_message_95_cr_cb", "dis_down_procedure_create_cb", "dis_down_procedure_95_create_cb",
        "sw_dis_auto_savefile_95_cr_cb", "settings_shell_95_create_cb", "comm_port_create_cb",
        "comm_port_com_create_cb", "comm_port_usb_95_create_cb", "comm_port_com_shell_create_cb",
        "comm_port_com_list_create_cb", "shutdown_file_create_cb", "shutdown_file_95_create_cb",
        "set_modem_shell_cb", "modem_default_cb", "modem_ok_cb", "popup_modem_port_shell_cb",
        "modem_port_list_create_cb", "modem_port_e_create_cb", "modem_port_shell_create_cb",
        "mpower_failure_e_create_cb", "mpower_restored_e_create_cb", "mbattery_low_e_create_cb",
        "mshutdown_e_create_cb", "set_email_shell_cb", "switch_email_cb", "email_ok_cb", "enable_email_create_cb",
        "to_email_e_create_cb"};
    // The number entries follow one pattern, so their names are generated. Each stem gives four
    // widgets and eight callbacks, 24 and 48 in total.
    for (const char* n : {"alarm_interval", "alarm_delay", "off_delay", "shutdown_limit", "shutdown_client",
                          "exec_time"}) {
        const std::string b = n;
        // For `off_delay` this adds `off_delay`, `off_delay_s`, `off_delay_95` and
        // `off_delay_s_95`.
        for (const std::string& w : {b, b + "_s", b + "_95", b + "_s_95"}) widgets.push_back(w);
        for (const std::string& c : {b + "_cb", b + "_95_cb", b + "_s_cb", b + "_s_95_cb", b + "_create_cb",
                                     b + "_95_create_cb", b + "_s_create_cb", b + "_s_95_create_cb"})
            callbacks.push_back(c);
    }
    for (const std::string& w : widgets) EXPECT_TRUE(objects.count(w)) << w << " is not in the tree";
    for (const std::string& c : callbacks) {
        // Registered and bound are tested separately, so the failure message tells which side
        // lacks the name.
        EXPECT_TRUE(registered.count(c)) << c << " is not registered";
        EXPECT_TRUE(used.count(c)) << c << " is not bound by the tree";
    }
    // The list closes are added by the lists' creation callbacks.
    EXPECT_TRUE(registered.count("unmap_comm_port_com_shell_cb"));
    // These two closes are checked only as registered; since creation callbacks add them at run
    // time, looking for them in the tree's bindings would fail.
    EXPECT_TRUE(registered.count("unmap_modem_port_shell_cb"));
}

// ---- The dialog on Xvfb ----

class Settings : public SettingsUi {};

// The variant by the platform text, on every opening.
struct VariantCase {
    // Copied into the record's `vekPlatForm` before the dialog is opened.
    const char* platform;
    bool isUnix;
};

// The match is exact and case-sensitive: `UNIX ` with a trailing blank, `unix` and the empty text
// all open the 95 variant. UNIX comes again at the end to show that an earlier 95 opening leaves
// nothing behind.
TEST_F(Settings, TheVariantFollowsThePlatformTextOnEachOpening) {
    const VariantCase cases[] = {
        {"UNIX", true},        {"Windows NT", false}, {"Windows 95", false}, {"OS/2", false},
        {"Windows 3.1x", false}, {"Novell NetWare", false}, {"UNIX ", false}, {"unix", false}, {"", false},
        {"UNIX", true},
    };
    for (const VariantCase& c : cases) {
        CopyField(record().vekPlatForm, c.platform);
        // Set to 1 before each press, so the 0 expected below can only come from this opening and
        // not from the previous pass.
        TimerCanRun = 1;
        Press("settings_button");
        EXPECT_EQ(Managed("settings_shell"), c.isUnix) << c.platform;
        EXPECT_EQ(Managed("settings_shell_95"), !c.isUnix) << c.platform;
        EXPECT_EQ(popup_unix, c.isUnix ? 1 : 0) << c.platform;
        EXPECT_EQ(TimerCanRun, 0) << c.platform;
        // Both shells are unmanaged without asking which one is open; Xt ignores the call for a
        // child that isn't managed. Otherwise the next pass could find a shell still up from this
        // one.
        XtUnmanageChild(W("settings_shell"));
        XtUnmanageChild(W("settings_shell_95"));
    }
    // A platform text filling all 32 bytes is read within them.
    std::memset(record().vekPlatForm, 'U', sizeof record().vekPlatForm);
    // The field now has no terminating NUL, so a plain string compare could run on into the next
    // member. The text isn't UNIX, so the 95 variant is expected.
    Press("settings_button");
    EXPECT_TRUE(Managed("settings_shell_95"));
}

// The six numbers all differ, so an entry filled from the wrong record field shows up as a wrong
// value.
TEST_F(Settings, OpensWithTheRecordsValues) {
    UpsBuffer& r = record();
    CopyField(r.vekUpsComPort, "/dev/ttyUSB0");
    r.vekCountdownSetting = 7;
    r.vekShutdownClientDelay = 20;
    r.vekAlarmDelayTime = 3;
    r.vekAlarmInterval = 90;
    r.vekOffDelayTime = 120;
    r.vekMaxShutdownFileExecTime = 45;
    CopyField(r.vekShutdownFile, "/usr/local/sbin/save-all");
    // One flag is 0 and the other 1, so the two switches must come out opposite. Equal values
    // would not reveal a swap.
    r.vekEnablePopUpMessage = 0;
    r.vekEnableShutdown = 1;
    Press("settings_button");
    ASSERT_TRUE(Managed("settings_shell"));
    EXPECT_EQ(TextOf("comm_port"), "/dev/ttyUSB0");
    EXPECT_EQ(TextOf("shutdown_limit"), "7");
    EXPECT_EQ(StepperValue("shutdown_limit_s"), 7);
    EXPECT_EQ(TextOf("shutdown_client"), "20");
    EXPECT_EQ(TextOf("alarm_delay"), "3");
    EXPECT_EQ(TextOf("alarm_interval"), "90");
    EXPECT_EQ(StepperValue("alarm_interval_s"), 90);
    EXPECT_EQ(TextOf("off_delay"), "120");
    EXPECT_EQ(TextOf("exec_time"), "45");
    EXPECT_EQ(TextOf("shutdown_file"), "/usr/local/sbin/save-all");
    EXPECT_TRUE(Set("switch_dis_popup_message"));  // inverse: notices off
    // The switches say "disable" while the record says "enable": a stored 1 means a cleared
    // switch.
    EXPECT_FALSE(Set("dis_down_procedure"));
    Shoot("settings_shell", "settings_unix.png");
}

// ---- The six number entries and steppers: the whole table, both variants ----

struct NumberRow {
    // Stem of the widget names; the test adds `_s` for the stepper and `_95` for the other
    // variant.
    const char* entry;
    // Both bounds are inclusive.
    int minimum, maximum;
    // A printf format with one %d for the minimum. It is held per row because the wording isn't
    // the same for all entries and the test compares the text literally.
    const char* below;
};
// The ranges here must agree with those named in the refusal texts of the OK table below, such as
// 1 to 540 for the countdown.
const NumberRow kNumberRows[] = {
    {"alarm_interval", 30, 999, "Can not accept input lesser than %d"},
    {"alarm_delay", 0, 30, "Can not accept input small than %d"},
    {"off_delay", 1, 600, "Can not accept input lesser than %d"},
    {"shutdown_limit", 1, 540, "Can not accept input lesser than %d"},
    {"shutdown_client", 0, 120, "Can not accept input lesser than %d"},
    {"exec_time", 0, 300, "Can not accept input lesser than %d"},
};

// snprintf() bounds the result to the buffer; the texts used here are far shorter than its 96
// bytes.
std::string Format(const char* format, int value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST_F(Settings, EveryNumberEntryClampsWithItsWarningAndEveryStepperWraps) {
    // The suffix also selects the platform: an empty string is UNIX, anything else Windows NT.
    // Widgets looked up below therefore belong to the variant that is open.
    for (const char* suffix : {"", "_95"}) {
        CopyField(record().vekPlatForm, *suffix ? "Windows NT" : "UNIX");
        Press("settings_button");
        for (const NumberRow& n : kNumberRows) {
            const std::string entry = std::string(n.entry) + suffix;
            const std::string stepper = std::string(n.entry) + "_s" + suffix;
            Widget e = W(entry.c_str());
            // Acts as the operator typing and pressing Enter. The old warning is closed first, so
            // that WarningShown() afterwards speaks only of this input. The activate callbacks are
            // called by hand because clamping is expected on Enter.
            auto check = [&](const std::string& typed) {
                CloseWarning();
                ManagerUi::Type(e, typed);
                XtCallCallbacks(e, XmNactivateCallback, nullptr);
            };
            // Below: the minimum, the warning of that side, the stepper at it.
            check(std::to_string(n.minimum - 1));
            // For `alarm_interval` 29 is typed and 30 must stand in the entry; for a minimum of 0
            // the typed text is -1.
            EXPECT_EQ(TextOf(entry.c_str()), std::to_string(n.minimum)) << entry;
            EXPECT_TRUE(WarningShown()) << entry;
            EXPECT_EQ(WarningText(), Format(n.below, n.minimum)) << entry;
            EXPECT_EQ(StepperValue(stepper.c_str()), n.minimum) << entry;
            // An emptied entry reads as 0 (OK refuses it all the same).
            check("");
            // Where 0 is below the minimum, as for `off_delay`, the entry is clamped to "1" with a
            // warning. Where 0 is allowed, as for `exec_time`, the entry stays empty, no warning
            // comes and only the stepper goes to 0.
            EXPECT_EQ(TextOf(entry.c_str()), n.minimum > 0 ? std::to_string(n.minimum) : "") << entry;
            EXPECT_EQ(StepperValue(stepper.c_str()), n.minimum) << entry;
            EXPECT_EQ(WarningShown(), n.minimum > 0) << entry;
            // Above.
            check(std::to_string(n.maximum + 1));
            EXPECT_EQ(TextOf(entry.c_str()), std::to_string(n.maximum)) << entry;
            EXPECT_EQ(WarningText(), Format("Can not accept input greater than %d", n.maximum)) << entry;
            EXPECT_EQ(StepperValue(stepper.c_str()), n.maximum) << entry;
            // Within: the stepper follows, no warning.
            const int mid = (n.minimum + n.maximum) / 2;
            // Integer division rounds down: for `alarm_interval` (30 + 999) / 2 gives 514, well
            // away from both bounds.
            check(std::to_string(mid));
            EXPECT_FALSE(WarningShown()) << entry;
            EXPECT_EQ(StepperValue(stepper.c_str()), mid) << entry;
            EXPECT_EQ(TextOf(entry.c_str()), std::to_string(mid)) << entry;
            // One arrow step past a bound wraps to the other, without a warning.
            Step(stepper.c_str(), n.minimum - 1);
            // Typing clamps but stepping wraps: for `alarm_interval` a step to 29 gives 999, and a
            // step to 1000 gives 30.
            EXPECT_EQ(TextOf(entry.c_str()), std::to_string(n.maximum)) << stepper;
            EXPECT_EQ(StepperValue(stepper.c_str()), n.maximum) << stepper;
            Step(stepper.c_str(), n.maximum + 1);
            EXPECT_EQ(TextOf(entry.c_str()), std::to_string(n.minimum)) << stepper;
            EXPECT_EQ(StepperValue(stepper.c_str()), n.minimum) << stepper;
            // An ordinary step inside the range, to show that wrapping happens only past a bound.
            Step(stepper.c_str(), n.minimum + 1);
            EXPECT_EQ(TextOf(entry.c_str()), std::to_string(n.minimum + 1)) << stepper;
            // The last CloseWarning() ran before the middle value was typed, so this one test
            // covers the three steps together.
            EXPECT_FALSE(WarningShown()) << stepper;
        }
        XtUnmanageChild(W("settings_shell"));
        XtUnmanageChild(W("settings_shell_95"));
    }
}

// The tree's stepper ranges reach one step past each bound, so an arrow
// press past a bound arrives at the callback and wraps.
TEST_F(Settings, StepperRangesReachOneStepPastTheBounds) {
    for (const char* suffix : {"", "_95"})
        for (const NumberRow& n : kNumberRows) {
            const std::string stepper = std::string(n.entry) + "_s" + suffix;
            int minimum = 0, maximum = 0, slider = 0;
            // Xt writes through these addresses at the size of the resource, so the variables must
            // be plain ints to match.
            XtVaGetValues(W(stepper.c_str()), XmNminimum, &minimum, XmNmaximum, &maximum, XmNsliderSize, &slider,
                          nullptr);
            EXPECT_LE(minimum, n.minimum - 1) << stepper;
            // In Motif the largest value a scroll bar can reach is its maximum less the slider
            // size. For `alarm_interval` with a slider of 1 the maximum must be at least 1001 for
            // the value 1000 to arrive.
            EXPECT_GE(maximum - slider, n.maximum + 1) << stepper;
        }
}

// ---- COM list ----

TEST_F(Settings, ComListOffersFourPortsAndOpensOnlyInThe95Variant) {
    Widget box = W("comm_port_com_list");
    Widget list = XmSelectionBoxGetChild(box, XmDIALOG_LIST);
    const std::vector<std::string> rows = ListRows(list);
    EXPECT_EQ(rows, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}));
    // The row's position is the COM index that the record stores: COM1 is 0 and COM4 is 3.
    // Reordering the list would break that link.
    for (int i = 0; i < COM_PORTS; ++i) EXPECT_EQ(ComIndexOfText(rows[static_cast<std::size_t>(i)]), i);
    // The UNIX variant in use: the list stays closed.
    CopyField(record().vekPlatForm, "UNIX");
    Press("settings_button");
    // Called directly because the button `comm_port_com_b` is only in the 95 tree. The UNIX dialog
    // must be opened first, since the opening is what sets the variant in use.
    popup_comm_port_com_shell_cb(nullptr, nullptr, nullptr);
    EXPECT_FALSE(Managed("comm_port_com_shell"));
    XtUnmanageChild(W("settings_shell"));
    CopyField(record().vekPlatForm, "Windows 95");
    Press("settings_button");
    Press("comm_port_com_b");
    EXPECT_TRUE(Managed("comm_port_com_shell"));
    EXPECT_FALSE(XtIsManaged(XmSelectionBoxGetChild(box, XmDIALOG_HELP_BUTTON)));
    Shoot("comm_port_com_shell", "settings_com_list.png");
    ChooseFromList("comm_port_com_list", "COM4", false);
    EXPECT_FALSE(Managed("comm_port_com_shell"));
}

TEST_F(Settings, TheUsbChoiceIsInsensitiveAndEveryPortShows) {
    CopyField(record().vekPlatForm, "Windows NT");
    for (int i = 0; i < COM_PORTS; ++i) {
        // The same record field holds a device path for UNIX and a COM index for the COM
        // platforms, so it has to be read according to the platform text.
        SetComIndex(record().vekUpsComPort, i);
        // The dialog isn't closed between passes, so pressing the button again has to refill the
        // entry with the new port.
        Press("settings_button");
        EXPECT_EQ(TextOf("comm_port_com"), comportType[i]);
        EXPECT_FALSE(Sensitive("comm_port_usb_95"));
    }
    Shoot("settings_shell_95", "settings_95.png");
}

// An index from another host's record never reaches past the COM tables.
TEST_F(Settings, AComIndexOutsideTheTableIsLoggedAndReplaced) {
    // 4 is the first index past the four ports and -1 the last before them; the two extremes would
    // expose an overflow in any arithmetic on the index.
    for (int32_t bad : {4, 7, 9, -1, INT32_MIN, INT32_MAX}) {
        CopyField(record().vekPlatForm, "Windows NT");
        SetComIndex(record().vekUpsComPort, bad);
        // Removes the log of the previous pass, so the line found below was written by this
        // opening.
        unlink("/etc/zoltplus/ZOLTPRO.ERR");
        Press("settings_button");
        EXPECT_EQ(TextOf("comm_port_com"), "COM1") << bad;
        // The record itself is put right, not just the entry, so later readers of the field get
        // index 0 as well.
        EXPECT_EQ(ComIndexOf(record().vekUpsComPort), 0) << bad;
        EXPECT_NE(ErrorLog().find("settings    Com Port No Error\n"), std::string::npos) << ErrorLog();
    }
}

// ---- Default ----

TEST_F(Settings, DefaultFillsTheDefaultsAndStoresNothing) {
    // One platform for each kind of port: a path, a COM index, and a platform whose port the
    // dialog doesn't set.
    for (const char* platform : {"UNIX", "Windows NT", "Novell NetWare"}) {
        UpsBuffer& r = record();
        CopyField(r.vekPlatForm, platform);
        const bool isUnix = std::strcmp(platform, "UNIX") == 0;
        if (isUnix) CopyField(r.vekUpsComPort, "/dev/ttyS3");
        else SetComIndex(r.vekUpsComPort, 3);
        // Values unlike the defaults, so that an entry showing 5 or 60 below proves that Default
        // did the filling.
        r.vekCountdownSetting = 9;
        r.vekAlarmInterval = 500;
        r.vekEnableShutdown = 0;
        r.vekEnablePopUpMessage = 0;
        r.vekEnableSaveFile = 0;
        CopyField(r.vekShutdownFile, "/sbin/x");
        // Copied before the dialog is opened, so the byte comparison at the end covers both the
        // opening and Default.
        const UpsBuffer before = r;
        Press("settings_button");
        const std::string s = isUnix ? "" : "_95";
        // Read before Default is pressed; for the platform without COM ports it is the value that
        // must still be there afterwards.
        const std::string portShown = isUnix ? "" : TextOf("comm_port_com");
        Press(("settings_default" + s).c_str());
        EXPECT_EQ(TextOf(("shutdown_limit" + s).c_str()), "5") << platform;
        EXPECT_EQ(StepperValue(("shutdown_limit_s" + s).c_str()), 5) << platform;
        EXPECT_EQ(TextOf(("shutdown_client" + s).c_str()), "10") << platform;
        EXPECT_EQ(TextOf(("alarm_delay" + s).c_str()), "0") << platform;
        EXPECT_EQ(TextOf(("alarm_interval" + s).c_str()), "60") << platform;
        EXPECT_EQ(TextOf(("off_delay" + s).c_str()), "60") << platform;
        EXPECT_EQ(TextOf(("exec_time" + s).c_str()), "0") << platform;
        EXPECT_EQ(TextOf(("shutdown_file" + s).c_str()), "") << platform;
        EXPECT_FALSE(Set(isUnix ? "switch_dis_popup_message" : "switch_dis_popup_message_95")) << platform;
        EXPECT_FALSE(Set(("dis_down_procedure" + s).c_str())) << platform;
        if (isUnix) {
            EXPECT_EQ(TextOf("comm_port"), "/dev/ttyS0");
        } else {
            EXPECT_FALSE(Set("switch_dis_auto_savefile_95"));
            // COM2 only for the four COM platforms; otherwise the entry is left alone.
            if (std::strcmp(platform, "Windows NT") == 0) {
                // Shows that index 3 was displayed as COM4 before, so the COM2 expected next is a
                // real change.
                EXPECT_EQ(portShown, "COM4");
            }
            EXPECT_EQ(TextOf("comm_port_com"), std::strcmp(platform, "Windows NT") == 0 ? "COM2" : portShown)
                << platform;
        }
        EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0) << platform << ": Default stored something";
        // Default sends the monitor nothing either; storing and notifying are left to OK.
        EXPECT_TRUE(ToMonitor().empty());
        XtUnmanageChild(W("settings_shell"));
        XtUnmanageChild(W("settings_shell_95"));
    }
}

// ---- What OK writes and sends: one row per operator action ----

class SettingsOk : public SettingsUi, public ::testing::WithParamInterface<DialogCase> {};

// The rows of kSettingsCases carry the whole test. Run() takes the row, and each row becomes a
// test of its own.
TEST_P(SettingsOk, WritesTheRecordAndSends) { Run(GetParam(), nullptr); }

void OkUnix(SettingsUi& t) { t.Press("settings_ok"); }
void Ok95(SettingsUi& t) { t.Press("settings_ok_95"); }

// What the monitor gets when OK accepts a change to the local record. The remote rows expect an
// empty list here and SNMP request codes instead.
const std::vector<IpcMessage> kNotice = {{CMD_SETTINGS_CHANGED, 0}};

// The row order is: name, platform text of a remote record or nullptr for a local one, preparation
// of the record, the operator's actions, check of the record, messages to the monitor, requests to
// the agent, a flag, and the expected warning or nullptr. The actions are captureless lambdas and
// reach the dialog through `t`.
const DialogCase kSettingsCases[] = {
    {"CountdownFiveStoresThreeHundredSeconds", nullptr, [](UpsBuffer& r) { r.vekCountdownSetting = 9; },
     [](SettingsUi& t) {
         t.Type("shutdown_limit", "5");
         OkUnix(t);
     },
     [](const UpsBuffer& r) {
         EXPECT_EQ(r.vekCountdownSetting, 5);
         // The countdown is entered in minutes and OK also derives the timer in seconds: 5 * 60 =
         // 300. The two fields must be stored together.
         EXPECT_EQ(r.vekCountdownTimer, 300);
     },
     kNotice, {}, true, nullptr},
    {"EveryNumberTheCommandAndBothSwitches", nullptr, nullptr,
     [](SettingsUi& t) {
         // Mostly upper bounds, with the lower bound for the interval: a value equal to its bound
         // is accepted.
         t.Type("shutdown_limit", "540");
         t.Type("shutdown_client", "120");
         t.Type("alarm_delay", "30");
         t.Type("alarm_interval", "30");
         t.Type("off_delay", "600");
         t.Type("exec_time", "300");
         t.Type("shutdown_file", "/usr/local/sbin/save-all --now");
         t.SetToggleByOperator("switch_dis_popup_message", true);
         t.SetToggleByOperator("dis_down_procedure", true);
         OkUnix(t);
     },
     [](const UpsBuffer& r) {
         EXPECT_EQ(r.vekCountdownSetting, 540);
         // 540 * 60, the largest timer the entry's range allows.
         EXPECT_EQ(r.vekCountdownTimer, 32400);
         EXPECT_EQ(r.vekShutdownClientDelay, 120);
         EXPECT_EQ(r.vekAlarmDelayTime, 30);
         EXPECT_EQ(r.vekAlarmInterval, 30);
         EXPECT_EQ(r.vekOffDelayTime, 600);
         EXPECT_EQ(r.vekMaxShutdownFileExecTime, 300);
         EXPECT_STREQ(r.vekShutdownFile, "/usr/local/sbin/save-all --now");
         // Switches set by the operator are stored as 0, since the record holds the enabling
         // sense.
         EXPECT_EQ(r.vekEnablePopUpMessage, 0);
         EXPECT_EQ(r.vekEnableShutdown, 0);
     },
     kNotice, {}, true, nullptr},
    {"ClearedSwitchesStoreOne", nullptr,
     [](UpsBuffer& r) {
         // Start from 0, so the 1 expected later must have been written by OK.
         r.vekEnablePopUpMessage = 0;
         r.vekEnableShutdown = 0;
     },
     [](SettingsUi& t) {
         t.SetToggleByOperator("switch_dis_popup_message", false);
         t.SetToggleByOperator("dis_down_procedure", false);
         OkUnix(t);
     },
     [](const UpsBuffer& r) {
         EXPECT_EQ(r.vekEnablePopUpMessage, 1);
         EXPECT_EQ(r.vekEnableShutdown, 1);
     },
     kNotice, {}, true, nullptr},
    {"PortPathStored", nullptr, nullptr,
     [](SettingsUi& t) {
         t.Type("comm_port", "/dev/ttyS1");
         OkUnix(t);
     },
     [](const UpsBuffer& r) { EXPECT_STREQ(r.vekUpsComPort, "/dev/ttyS1"); }, kNotice, {}, true, nullptr},
    {"EmptyPortKeepsTheStoredPath", nullptr, [](UpsBuffer& r) { CopyField(r.vekUpsComPort, "/dev/ttyUSB1"); },
     [](SettingsUi& t) {
         // Unlike an emptied number, an empty port isn't refused: OK goes through, sends its
         // notice and leaves the stored path as it was.
         t.Type("comm_port", "");
         OkUnix(t);
     },
     [](const UpsBuffer& r) { EXPECT_STREQ(r.vekUpsComPort, "/dev/ttyUSB1"); }, kNotice, {}, true, nullptr},
    // Refused: nothing stored, nothing sent, the dialog stays with a warning.
    {"EmptiedCountdownIsRefused", nullptr, nullptr,
     [](SettingsUi& t) {
         t.Type("shutdown_limit", "");
         OkUnix(t);
         // Checked inside the action, right after OK, while the dialog's state is still the one OK
         // left.
         EXPECT_TRUE(t.Managed("settings_shell"));
     },
     [](const UpsBuffer& r) {
         // This row prepares nothing, so 5 and 300 are the starting values of the record and show
         // that neither field was touched.
         EXPECT_EQ(r.vekCountdownSetting, 5);
         EXPECT_EQ(r.vekCountdownTimer, 300);
     },
     {}, {}, false, "Shutdown countdown: enter a number from 1 to 540"},
    {"EmptiedOffDelayIsRefused", nullptr, nullptr,
     [](SettingsUi& t) {
         t.Type("off_delay", "");
         OkUnix(t);
     },
     [](const UpsBuffer& r) { EXPECT_EQ(r.vekOffDelayTime, 60); }, {}, {}, false,
     "UPS off delay: enter a number from 1 to 600"},
    {"IntervalAboveItsRangeIsRefused", nullptr, nullptr,
     [](SettingsUi& t) {
         // No Enter follows the typing, so the clamp to 999 doesn't happen and OK meets 1000
         // itself. OK refuses instead of clamping, which is why its range check has to stand on
         // its own.
         t.Type("alarm_interval", "1000");
         OkUnix(t);
     },
     [](const UpsBuffer& r) { EXPECT_EQ(r.vekAlarmInterval, 60); }, {}, {}, false,
     "Notice interval: enter a number from 30 to 999"},
    {"NegativeDelayIsRefused", nullptr, nullptr,
     [](SettingsUi& t) {
         t.Type("alarm_delay", "-1");
         OkUnix(t);
     },
     [](const UpsBuffer& r) { EXPECT_EQ(r.vekAlarmDelayTime, 0); }, {}, {}, false,
     "First notice delay: enter a number from 0 to 30"},
    {"CommandWithAControlCharacterIsRefused", nullptr, nullptr,
     [](SettingsUi& t) {
         // A tab in the middle of an otherwise ordinary command is enough for a refusal.
         t.Type("shutdown_file", "/sbin/halt\t-p");
         OkUnix(t);
     },
     [](const UpsBuffer& r) { EXPECT_STREQ(r.vekShutdownFile, ""); }, {}, {}, false,
     "Shutdown command: no control characters"},
    {"OverlongCommandIsRefused", nullptr, nullptr,
     [](SettingsUi& t) {
         // Raises the entry's own limit so that the long text reaches OK; the length check under
         // test is the one in OK, not the widget's.
         XtVaSetValues(t.W("shutdown_file"), XmNmaxLength, 500, nullptr);
         t.Type("shutdown_file", std::string(100, 'x'));
         OkUnix(t);
     },
     [](const UpsBuffer& r) { EXPECT_STREQ(r.vekShutdownFile, ""); }, {}, {}, false,
     "Shutdown command: at most 99 characters"},
    {"OverlongPortIsRefused", nullptr, nullptr,
     [](SettingsUi& t) {
         XtVaSetValues(t.W("comm_port"), XmNmaxLength, 500, nullptr);
         // 5 characters plus 59 make 64, one more than the 63 allowed.
         t.Type("comm_port", "/dev/" + std::string(59, 'x'));
         OkUnix(t);
     },
     [](const UpsBuffer& r) { EXPECT_STREQ(r.vekUpsComPort, "/dev/ttyS0"); }, {}, {}, false,
     "UPS port: at most 63 characters"},
    // Remote records: a request to the SNMP manager on opening and on OK.
    {"RemoteUnixRecord", "UNIX", nullptr,
     [](SettingsUi& t) {
         // Opening already sends MSG_GET_SETTINGS_DATA; only an accepted OK adds
         // MSG_SET_SETTINGS_DATA. The expected list checks that order.
         EXPECT_TRUE(t.Managed("settings_shell"));
         t.Type("alarm_interval", "120");
         OkUnix(t);
     },
     [](const UpsBuffer& r) { EXPECT_EQ(r.vekAlarmInterval, 120); }, {}, {MSG_GET_SETTINGS_DATA, MSG_SET_SETTINGS_DATA},
     false, nullptr},
    {"RemoteComPortChosenFromTheList", "Windows NT", [](UpsBuffer& r) { SetComIndex(r.vekUpsComPort, 0); },
     [](SettingsUi& t) {
         t.Press("comm_port_com_b");
         t.ChooseFromList("comm_port_com_list", "COM3");
         EXPECT_EQ(t.TextOf("comm_port_com"), "COM3");
         // Stored at once, before OK.
         EXPECT_EQ(ComIndexOf(t.record().vekUpsComPort), 2);
         t.Type("off_delay_95", "90");
         t.SetToggleByOperator("switch_dis_auto_savefile_95", true);
         Ok95(t);
         EXPECT_FALSE(t.Managed("settings_shell_95"));
     },
     [](const UpsBuffer& r) {
         EXPECT_EQ(ComIndexOf(r.vekUpsComPort), 2);
         EXPECT_EQ(r.vekOffDelayTime, 90);
         // Setting the "disable" switch for the automatic save stores 0, the same inversion as the
         // other two switches.
         EXPECT_EQ(r.vekEnableSaveFile, 0);
     },
     {}, {MSG_GET_SETTINGS_DATA, MSG_SET_SETTINGS_DATA}, false, nullptr},
    {"RemoteComChosenThenCancelledStaysChosen", "Windows 95", [](UpsBuffer& r) { SetComIndex(r.vekUpsComPort, 1); },
     [](SettingsUi& t) {
         t.Press("comm_port_com_b");
         t.ChooseFromList("comm_port_com_list", "COM3");
         // Cancel doesn't take back the port, because choosing from the list wrote index 2 to the
         // record straight away. No set request goes out, so the expected list has the get request
         // alone.
         t.Press("settings_cancel_95");
         EXPECT_EQ(TimerCanRun, 1);
     },
     [](const UpsBuffer& r) { EXPECT_EQ(ComIndexOf(r.vekUpsComPort), 2); }, {}, {MSG_GET_SETTINGS_DATA}, false,
     nullptr},
    {"RemoteOtherPlatformLeavesThePortAlone", "Novell NetWare",
     [](UpsBuffer& r) { CopyField(r.vekUpsComPort, "SPX:7"); },
     [](SettingsUi& t) {
         // A platform that is neither UNIX nor one with COM ports still uses the 95 variant. Its
         // port text is no COM index, so the entry stays empty.
         EXPECT_TRUE(t.Managed("settings_shell_95"));
         EXPECT_EQ(t.TextOf("comm_port_com"), "");
         t.Type("alarm_delay_95", "12");
         Ok95(t);
     },
     [](const UpsBuffer& r) {
         // OK must not turn the empty COM entry into an index and write it over this text; the
         // other fields are stored as usual.
         EXPECT_STREQ(r.vekUpsComPort, "SPX:7");
         EXPECT_EQ(r.vekAlarmDelayTime, 12);
     },
     {}, {MSG_GET_SETTINGS_DATA, MSG_SET_SETTINGS_DATA}, false, nullptr},
    {"RemoteEmptiedCountdownIsRefused", "Windows NT", nullptr,
     [](SettingsUi& t) {
         t.Type("shutdown_limit_95", "");
         Ok95(t);
         // A refused OK leaves the dialog open for a remote record too, and the set request is not
         // sent.
         EXPECT_TRUE(t.Managed("settings_shell_95"));
     },
     [](const UpsBuffer& r) { EXPECT_EQ(r.vekCountdownSetting, 5); }, {}, {MSG_GET_SETTINGS_DATA}, false,
     "Shutdown countdown: enter a number from 1 to 540"},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, SettingsOk, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The dialog levels of the settings dialog and the dialogs it opens.
TEST_F(Settings, LevelsOfTheSettingsDialogAndItsThreeDialogs) {
    // TimerCanRun goes from 1 to 0 when the settings dialog opens, to 2 while one of its three
    // dialogs is up, back to 0 when that closes, and to 1 after the settings dialog's own OK.
    TimerCanRun = 1;
    Press("settings_button");
    EXPECT_EQ(TimerCanRun, 0);
    struct {
        const char* button;
        const char* dialog;
        const char* ok;
    } opened[] = {{"settings_texts_b", "set_message_shell", "message_ok"},
                  {"settings_modem_b", "set_modem_shell", "modem_ok"},
                  {"settings_email_b", "set_email_shell", "email_ok"}};
    for (const auto& o : opened) {
        Press(o.button);
        EXPECT_TRUE(Managed(o.dialog)) << o.dialog;
        EXPECT_EQ(TimerCanRun, 2) << o.dialog;
        Press(o.ok);
        EXPECT_FALSE(Managed(o.dialog)) << o.dialog;
        // Back to 0 and not to 1: the settings dialog is still open underneath.
        EXPECT_EQ(TimerCanRun, 0) << o.dialog;
    }
    Press("settings_ok");
    EXPECT_EQ(TimerCanRun, 1);
    EXPECT_FALSE(Managed("settings_shell"));
}

TEST_F(Settings, TheDialogsLoadWithoutWarnings) {
    // Warnings gathered while the interface was loaded, before this test opens anything.
    for (const std::string& w : ui_.warnings()) ADD_FAILURE() << w;
    CopyField(record().vekPlatForm, "Windows NT");
    Press("settings_button");
    Press("settings_texts_b");
    // Each inner dialog is cancelled before the next is opened, so they are visited one at a time.
    Press("message_cancel");
    Press("settings_modem_b");
    Press("modem_cancel");
    Press("settings_email_b");
    Press("email_cancel");
    Press("settings_cancel_95");
    // Goes through the whole list again, so warnings raised by opening or cancelling the dialogs
    // are reported as well.
    for (const std::string& w : ui_.warnings()) ADD_FAILURE() << w;
}

}  // namespace

namespace {

// A remote record holding values outside the dialog's ranges: shown as they
// are, so OK refuses them until the operator mends them.
TEST_F(Settings, ValuesOutsideTheRangesAreShownAndRefusedOnOk) {
    // The record must be remote before the dialog opens, because the get request expected at the
    // end is sent by the opening.
    GoRemote("Windows NT");
    // 5000 is above the limit of 999, and the 0 set next is below the countdown's minimum of 1, so
    // both sides of a range are covered.
    record().vekAlarmInterval = 5000;
    record().vekCountdownSetting = 0;
    // Remembers how many warnings there were, so that only those raised by this opening count as
    // failures.
    const std::size_t before = ui_.warnings().size();
    Press("settings_button");
    // Filling the entries must not clamp: a changed number would hide from the operator what the
    // other host really holds.
    EXPECT_EQ(TextOf("alarm_interval_95"), "5000");
    EXPECT_EQ(TextOf("shutdown_limit_95"), "0");
    for (std::size_t i = before; i < ui_.warnings().size(); ++i) ADD_FAILURE() << ui_.warnings()[i];
    Press("settings_ok_95");
    EXPECT_TRUE(Managed("settings_shell_95"));
    // Both values are wrong but the warning names the interval. Changing the order of OK's checks
    // would change this text.
    EXPECT_EQ(WarningText(), "Notice interval: enter a number from 30 to 999");
    EXPECT_EQ(record().vekAlarmInterval, 5000);
    // Only the get request of the opening went out; the refused OK sent no set request.
    EXPECT_EQ(CodesOf(ToAgent(1)), std::vector<int>{MSG_GET_SETTINGS_DATA});
}

}  // namespace
