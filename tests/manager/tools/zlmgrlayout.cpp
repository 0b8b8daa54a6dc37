// zlmgrlayout MENU ITEM [MENU ITEM]...
// Where an operator clicks to open a window of the manager from its menu bar
// and to close it again, read from the real widget tree on a private Xvfb
// (the test driver), for scripts that drive the installed program with
// xdotool (scripts/demo.sh, bench/zlmgrbench). One line per pair, fields
// separated by tabs:
//   menu  item  cascadeX cascadeY  mnemonic  title  closeX closeY  width height  closeLabel
// cascadeX/Y: the cascade's centre in the main window; mnemonic: the item's
// key (lower case); title: the window the item opens; closeX/Y: the centre
// of its Close (else Cancel, else OK) button in that window, which is
// width x height. Unknown fields are "-". Exit 0, or 2 when the tree does
// not load. Run it in a sandbox (private /tmp and network): it starts Xvfb :6
// and writes sample logs into /etc/zoltplus (the log views open only on records).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "../../harness/sample_logs.h"
#include "menulayout.h"
#include "mgrdriver.h"

using mgrtest::ManagerUi;

namespace {

std::string Field(const std::string& text) { return text.empty() ? "-" : text; }
std::string Field(int n) { return n < 0 ? "-" : std::to_string(n); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: zlmgrlayout MENU ITEM [MENU ITEM]...\n");
        return 2;
    }
    // It writes into /etc/zoltplus: never into a host's own.
    if (!std::getenv("ZL_IN_SANDBOX")) {
        std::fprintf(stderr, "zlmgrlayout: run it inside zlsandbox-run\n");
        return 2;
    }
    mkdir("/etc/zoltplus", 0750);
    if (zlsample::WriteSampleLogs() != 0) std::fprintf(stderr, "zlmgrlayout: no sample logs\n");
    ManagerUi ui;
    mgrtest::FillUpsForEveryDialog(ui.record());
    if (!ui.Start()) {
        std::fprintf(stderr, "zlmgrlayout: the widget tree did not load\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const mgrtest::MenuPlace p = mgrtest::MeasureMenuItem(ui, argv[i], argv[i + 1]);
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", argv[i], argv[i + 1], Field(p.cascadeX).c_str(),
                    Field(p.cascadeY).c_str(), Field(p.mnemonic).c_str(), Field(p.title).c_str(),
                    Field(p.closeX).c_str(), Field(p.closeY).c_str(), Field(p.width).c_str(),
                    Field(p.height).c_str(), Field(p.closeLabel).c_str());
        std::fflush(stdout);
    }
    return 0;
}
