// Contact closure: no data link. The input lines (CTS power fail, DCD battery
// low) are written to the file that the modem-line shim answers TIOCMGET
// from; the output calls the shim records (RTS shutdown, DTR) are read back
// into the simulator's record.
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "sim.h"

namespace upssim {
namespace {

class Contact : public Protocol {
public:
    explicit Contact(ContactPaths paths) : paths_(std::move(paths)) {}
    const char* Name() const override { return "contact"; }

    void Defaults(SimState& st) const override {
        st.manufacturer = "";
        st.model = "";
        st.ident = "";
        st.serial = "";
    }

    bool Frame(unsigned char, std::string&) override { return false; }  // bytes are only recorded
    bool Partial() const override { return false; }
    void ResetFrame() override {}
    std::string Execute(const std::string&, SimState&) override { return {}; }

    void Poll(SimState& st, Record& rec) override {
        WriteLines(st, rec);
        ReadOutputs(st, rec);
    }

private:
    // Replaced in one step, so the shim never reads half a file.
    void WriteLines(const SimState& st, Record& rec) {
        if (paths_.lines.empty()) return;
        std::string text = Format("CTS=%d DCD=%d\n", (st.mainsFailed != 0) != (st.ctsInvert != 0),
                                  (st.battLow != 0) != (st.dcdInvert != 0));
        if (text == written_) return;
        std::string tmp = paths_.lines + ".tmp";
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ok = close(fd) == 0 && ok;
        if (!ok || rename(tmp.c_str(), paths_.lines.c_str()) != 0) {
            unlink(tmp.c_str());
            return;
        }
        written_ = text;
        text.pop_back();
        rec.Line(MonotonicUs(), "inputs " + text);
    }

    // Shim lines: "USEC OP 0xBITS RTS=r DTR=d".
    void ReadOutputs(SimState& st, Record& rec) {
        if (paths_.modem.empty()) return;
        FILE* f = std::fopen(paths_.modem.c_str(), "re");
        if (!f) return;
        if (std::fseek(f, offset_, SEEK_SET) == 0) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                std::string_view l(line);
                if (l.empty() || l.back() != '\n') break;  // the rest is still being written
                offset_ += static_cast<long>(l.size());
                long long us = 0;
                char op[32] = "";
                unsigned bits = 0;
                int rts = 0, dtr = 0;
                if (std::sscanf(line, "%lld %31s %x RTS=%d DTR=%d", &us, op, &bits, &rts, &dtr) != 5) continue;
                Output(st, rec, us, op, rts, dtr);
            }
        }
        std::fclose(f);
    }

    void Output(SimState& st, Record& rec, int64_t us, const char* op, int rts, int dtr) {
        rec.Line(us, Format("%s RTS=%d DTR=%d", op, rts, dtr));
        bool wasActive = st.rts == st.shutdownLevel;
        st.rts = rts;
        st.dtr = dtr;
        // The shutdown line switches the UPS off only while it runs on battery.
        if (!wasActive && rts == st.shutdownLevel && st.mainsFailed && !st.outputOff) {
            st.outputOff = 1;
            st.restartAtMs = -1;
            st.mainsReturned = 0;
            st.events.emplace_back("output off");
        }
    }

    ContactPaths paths_;
    std::string written_;
    long offset_ = 0;
};

}  // namespace

std::unique_ptr<Protocol> MakeContact(const ContactPaths& paths) { return std::make_unique<Contact>(paths); }

}  // namespace upssim
