// The demo's round of the manager's dialogs (scripts/demo.sh, MGR_DIALOGS):
// every menu item that opens a window has its row, and each row's item
// opens a window by its own key that one of its own buttons closes, so the
// demo, driving the installed program with xdotool, leaves nothing open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../../harness/sample_logs.h"
#include "menulayout.h"
#include "mgrdriver.h"

using mgrtest::ManagerUi;

namespace {

struct Row {
    std::string menu, item, shot;
};

// The rows of MGR_DIALOGS=( ... ): "menu|item|screenshot[|seconds]".
std::vector<Row> DemoRows() {
    std::ifstream in(std::string(ZLMGR_UIL_DIR) + "/../scripts/demo.sh");
    std::vector<Row> rows;
    std::string line;
    bool inTable = false;
    const std::regex row(R"re(^\s*"([^"|]+)\|([^"|]+)\|([^"|]+)(\|[0-9.]+)?"\s*$)re");
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.rfind("MGR_DIALOGS=(", 0) == 0) inTable = true;
        else if (inTable && line == ")") break;
        else if (inTable && std::regex_match(line, m, row)) rows.push_back({m[1], m[2], m[3]});
    }
    return rows;
}

bool Ends(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class DemoDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The log views open only on records, as in the demo.
        ASSERT_EQ(zlsample::WriteSampleLogs(), 0);
        UpsBuffer& r = ui_.record();
        CopyField(r.vekPlatForm, "UNIX");
        CopyField(r.upsIdentModel, "QK1000");
        CopyField(r.upsIdentUPSSoftwareVersion, "B2.1C1");
        r.upsConfigInputVoltage = 230;
        r.upsConfigBattReplaceDate = 19737;
        ASSERT_TRUE(ui_.Start());
        rows_ = DemoRows();
        ASSERT_FALSE(rows_.empty()) << "no MGR_DIALOGS rows in scripts/demo.sh";
    }
    ManagerUi ui_;
    std::vector<Row> rows_;
};

TEST_F(DemoDialogs, EveryMenuItemThatOpensAWindowHasItsRow) {
    // Shutdown Now... would shut the UPS down: the demo leaves it alone.
    int windows = 0;
    for (const mgrtest::MenuItem& i : mgrtest::MenuItems(ui_)) {
        if (!Ends(i.item, "...") || i.item == "Shutdown Now...") continue;
        ++windows;
        EXPECT_TRUE(std::any_of(rows_.begin(), rows_.end(),
                                [&](const Row& r) { return r.menu == i.menu && r.item == i.item; }))
            << i.menu << " > " << i.item << " has no row in the demo's MGR_DIALOGS";
    }
    EXPECT_EQ(static_cast<std::size_t>(windows), rows_.size());
}

TEST_F(DemoDialogs, EachRowsItemIsInItsMenuWithAKeyOfItsOwn) {
    const std::vector<mgrtest::MenuItem> items = mgrtest::MenuItems(ui_);
    for (const Row& r : rows_) {
        auto it = std::find_if(items.begin(), items.end(),
                               [&](const mgrtest::MenuItem& i) { return i.menu == r.menu && i.item == r.item; });
        ASSERT_NE(it, items.end()) << r.menu << " > " << r.item << " is not in the menus";
        EXPECT_FALSE(it->mnemonic.empty()) << r.item << " has no mnemonic";
        // The menu takes the first item with the key: another one would open instead.
        for (const mgrtest::MenuItem& other : items) {
            if (other.menu != r.menu || other.item == r.item) continue;
            EXPECT_NE(other.mnemonic, it->mnemonic) << r.item << " and " << other.item << " share a key";
        }
    }
    std::vector<std::string> shots;
    for (const Row& r : rows_) shots.push_back(r.shot);
    std::sort(shots.begin(), shots.end());
    EXPECT_EQ(std::adjacent_find(shots.begin(), shots.end()), shots.end()) << "two rows keep one screenshot name";
}

TEST_F(DemoDialogs, EachRowOpensAWindowThatItsOwnButtonCloses) {
    for (const Row& r : rows_) {
        const mgrtest::MenuPlace p = mgrtest::MeasureMenuItem(ui_, r.menu, r.item);
        ASSERT_TRUE(p.found) << r.item;
        EXPECT_EQ(p.title.rfind("KWEN-ZOLT+ ", 0), 0u) << r.item << " opened \"" << p.title << "\"";
        EXPECT_NE(p.title, "KWEN-ZOLT+ Warning") << r.item << " opened a warning only";
        EXPECT_FALSE(p.closeLabel.empty()) << p.title << " has no Close, Cancel or OK button";
        EXPECT_TRUE(p.closedByButton) << p.title << " stayed open after its " << p.closeLabel;
        EXPECT_GT(p.cascadeX, 0);
        EXPECT_GT(p.closeX, 0);
        EXPECT_LT(p.closeX, p.width);
        EXPECT_LT(p.closeY, p.height);
    }
}

}  // namespace
