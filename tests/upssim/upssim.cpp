// upssim: plays a UPS of one family on a pseudo-terminal for the monitor.
//
//   upssim --protocol trv-b|trv-c|trv-a|omron|contact --link PATH
//          [--record FILE] [--control PATH] [--scenario FILE] [--ident TEXT]
//          [--lines FILE] [--modem-record FILE]
//
// Prints the slave's path and then "ready" on stdout. Commands (control
// socket datagrams or scenario lines) are listed in simclient.h.
#include <sched.h>
#include <algorithm>
#include <utility>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "../harness/ptypair.h"
#include "sim.h"

namespace upssim {
namespace {

// The handler just sets this flag, which is about all that is allowed in a signal handler. Run
// tests it on each turn of its loop, and since the poll there waits about 10 ms at most, a signal
// that lands just before the poll is still noticed soon.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// An empty string stands for an option that was not given. The ident needs its own flag, because
// an empty ident is a value a test may ask for.
struct Options {
    std::string protocol;
    std::string link;
    std::string record;
    std::string control;
    std::string scenario;
    std::string ident;
    bool haveIdent = false;
    std::string lines;
    std::string modem;
};

// The time counts from the start of the run, not from the previous step.
struct ScenarioStep {
    int64_t atUs;
    std::string command;
};

// A reply or a piece of one, with the absolute monotonic time before which it must not be sent.
// Flush shortens bytes when the line takes just a part.
struct Chunk {
    int64_t dueUs;
    std::string bytes;
};

// Sole owner of a descriptor, closed on reset or destruction. Copying is barred because two owners
// would close the same number twice.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: upssim --protocol trv-b|trv-c|trv-a|omron|contact --link PATH [--record FILE]\n"
                 "              [--control PATH] [--scenario FILE] [--ident TEXT] [--lines FILE]\n"
                 "              [--modem-record FILE]\n");
}

// Options come in pairs of name and value, so a name at the end without a value fails, as does an
// unknown name. A repeated option keeps its last value. The protocol and the link must be given.
bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a(argv[i]);
        if (i + 1 >= argc) return false;
        std::string v(argv[++i]);
        if (a == "--protocol") o.protocol = v;
        else if (a == "--link") o.link = v;
        else if (a == "--record") o.record = v;
        else if (a == "--control") o.control = v;
        else if (a == "--scenario") o.scenario = v;
        else if (a == "--ident") {
            o.ident = v;
            o.haveIdent = true;
        }
        else if (a == "--lines") o.lines = v;
        else if (a == "--modem-record") o.modem = v;
        else return false;
    }
    return !o.protocol.empty() && !o.link.empty();
}

// The result is a view into the caller's text, which must outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// "AT_SECONDS COMMAND" per line; blank lines and lines starting with '#' skipped.
bool LoadScenario(const std::string& path, std::vector<ScenarioStep>& steps) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "upssim: cannot read scenario %s\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view l = Trim(line);
        if (l.empty() || l[0] == '#') continue;
        std::string text(l);
        char* end = nullptr;
        double at = std::strtod(text.c_str(), &end);
        // A view into text, so it is copied into the step before the next line is read.
        std::string_view command = Trim(std::string_view(end));
        // Writing the test as !(at >= 0) refuses NaN as well as negative times. The last check
        // wants a space after the number, so "5quit" fails, while "1.5 mains fail" gives 1500000
        // and "mains fail".
        if (end == text.c_str() || !(at >= 0) || command.empty() || !std::isspace(static_cast<unsigned char>(*end))) {
            std::fprintf(stderr, "upssim: %s:%d: expected \"SECONDS COMMAND\"\n", path.c_str(), number);
            return false;
        }
        steps.push_back({static_cast<int64_t>(at * 1e6), std::string(command)});
    }
    // Run walks the steps with one forward index, so they must be in time order. A stable sort
    // keeps commands with equal times in the order of the file.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScenarioStep& a, const ScenarioStep& b) { return a.atUs < b.atUs; });
    return true;
}

// Null stands for an unknown name, which Run reports before it opens the line.
std::unique_ptr<Protocol> MakeProtocol(const Options& o) {
    if (o.protocol == "trv-b") return MakeTrvB();
    if (o.protocol == "trv-c") return MakeTrvC();
    if (o.protocol == "trv-a") return MakeTrvA();
    if (o.protocol == "omron") return MakeOmron();
    if (o.protocol == "contact") {
        ContactPaths paths;
        const char* lines = std::getenv("ZL_MODEM_LINES");
        const char* modem = std::getenv("ZL_MODEM_RECORD");
        // The command line wins over the environment, and without either the path is derived from
        // the link: "/tmp/ups" gives "/tmp/ups.lines".
        paths.lines = !o.lines.empty() ? o.lines : lines ? lines : o.link + ".lines";
        paths.modem = !o.modem.empty() ? o.modem : modem ? modem : o.link + ".modem";
        return MakeContact(paths);
    }
    return nullptr;
}

// The line as the monitor sets it: raw, 2400 baud 8N1, XON/XOFF both ways.
bool SetLine(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    t.c_iflag = IGNBRK | IGNPAR | IXON | IXOFF;
    // With output processing off, a newline from the monitor reaches the master unchanged.
    t.c_oflag = 0;
    // This turns echo off too; with it on, replies written to the master would come back as if the
    // monitor had sent them. Without line mode each byte is passed on as it comes.
    t.c_lflag = 0;
    t.c_cflag = CS8 | CREAD | CLOCAL;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

int BindControl(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so one that exactly fills sun_path is refused
    // as well.
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "upssim: control path too long\n");
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    // A socket left by an earlier run would make bind fail, so it is removed. Anything else at
    // that path is kept, and bind then reports the error. lstat looks at a symbolic link itself,
    // not at its target.
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "upssim: bind %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// Bytes from the monitor go through Received to the protocol's Frame, a complete command through
// Command to Execute, and the reply through Queue to out_, which Flush empties once each piece is
// due. Apply changes the same state from outside. The master descriptor and the record are
// borrowed, and the record must outlive this object.
class Simulator {
public:
    Simulator(std::unique_ptr<Protocol> proto, int master, Record& rec)
        : proto_(std::move(proto)), master_(master), rec_(rec) {}

    SimState& state() { return st_; }
    // A pulled cable: the line goes away for unplugMs, then a new one comes.
    int TakeUnplug() { return std::exchange(unplugMs_, -1); }
    // Replies still waiting and a half-received command belong to the old line and are dropped.
    // The UPS state stays, as it would when just the cable is pulled. -1 stands for no line.
    void SetMaster(int master) {
        master_ = master;
        out_.clear();
        proto_->ResetFrame();
    }
    Protocol& protocol() { return *proto_; }
    bool quit() const { return quit_; }

    // One control or scenario command: "ok", "ok VALUE" or "error ...".
    std::string Apply(std::string_view line) {
        line = Trim(line);
        std::string reply = Dispatch(line);
        // Successful commands are logged as events so the record shows what the test did and when.
        // Reads are left out, because they change nothing, and errors go back to the caller.
        if (reply.rfind("ok", 0) == 0 && line.rfind("get ", 0) != 0) rec_.Event(MonotonicUs(), line);
        return reply;
    }

    // Bytes that arrive in one read share one time stamp. Each is recorded before it is framed, so
    // the record shows it ahead of any event its command causes.
    void Received(const unsigned char* bytes, ssize_t n, int64_t now) {
        for (ssize_t i = 0; i < n; ++i) {
            rec_.Rx(now, bytes[i]);
            std::string command;
            if (proto_->Frame(bytes[i], command)) Command(command, now);
        }
        lastRxUs_ = now;
    }

    // A command left unfinished is dropped, as a UPS's own time-out would.
    void DropStalePartial(int64_t now) {
        constexpr int64_t STALE_US = 400000;
        // The wait runs from the last byte received, not from the start of the command, so a slow
        // sender is fine while its gaps stay within 400 ms.
        if (proto_->Partial() && now - lastRxUs_ > STALE_US) {
            proto_->ResetFrame();
            rec_.Event(now, "partial command dropped");
        }
    }

    // The clock is set first because Tick compares against nowMs. Events from Tick and Poll are
    // then written out and cleared so that none is logged twice, and due replies go last.
    void Pass(int64_t now) {
        st_.nowMs = (now - rec_.startUs()) / 1000;
        st_.Tick();
        proto_->Poll(st_, rec_);
        for (const auto& e : st_.events) rec_.Event(now, e);
        st_.events.clear();
        Flush(now);
    }

    // Looking at the front is enough, because Queue keeps the chunks in order of time. With
    // nothing queued the maximum value drops out of the std::min in Run.
    int64_t NextDueUs() const { return out_.empty() ? INT64_MAX : out_.front().dueUs; }

private:
    std::string Dispatch(std::string_view line) {
        std::string_view word = line.substr(0, line.find(' '));
        std::string_view rest = line.size() > word.size() ? Trim(line.substr(word.size())) : std::string_view();
        if (word == "set") {
            if (rest.empty()) return "error usage: set NAME VALUE";
            std::size_t sp = rest.find(' ');
            // For a number setting the empty value is refused by Set.
            if (sp == std::string_view::npos) return st_.Set(rest, "");  // an empty text
            // Cut at the first space, so a text may hold spaces itself: "set model A B" stores "A
            // B".
            return st_.Set(rest.substr(0, sp), rest.substr(sp + 1));
        }
        if (word == "get") return rest.empty() ? "error usage: get NAME" : st_.Get(rest);
        if (word == "mains") {
            if (rest == "fail") st_.MainsFail();
            else if (rest == "ok") st_.MainsOk();
            else return "error usage: mains fail|ok";
            return "ok";
        }
        if (word == "battery") {
            if (rest == "low") st_.BatteryLow(true);
            else if (rest == "ok") st_.BatteryLow(false);
            else return "error usage: battery low|ok";
            return "ok";
        }
        if (word == "delay") {
            char* end = nullptr;
            std::string v(rest);
            long ms = std::strtol(v.c_str(), &end, 10);
            // An overflow needs no check of its own: strtol then returns its largest value, which
            // is over the limit.
            if (v.empty() || *end != '\0' || ms < 0 || ms > 600000) return "error usage: delay MS";
            st_.delayMs = static_cast<int>(ms);
            return "ok";
        }
        if (word == "unplug") {
            char* end = nullptr;
            std::string v(rest);
            long ms = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || ms < 0 || ms > 600000) return "error usage: unplug MS";
            // The request is just noted here. Run owns the line and picks it up through TakeUnplug
            // on its next turn, after the answer to this command has gone out.
            unplugMs_ = static_cast<int>(ms);
            return "ok";
        }
        if (word == "quit") {
            quit_ = true;
            return "ok";
        }
        // An on/off fault switch, whose command word is its name.
        struct Toggle {
            std::string_view name;
            int SimState::*field;
        };
        static constexpr Toggle TOGGLES[] = {
            {"silent", &SimState::silent}, {"nak", &SimState::nak},       {"can", &SimState::can},
            {"pieces", &SimState::pieces}, {"short", &SimState::shortReply}, {"nocr", &SimState::noCr},
        };
        for (const auto& t : TOGGLES)
            if (word == t.name) {
                if (rest == "on") st_.*t.field = 1;
                else if (rest == "off") st_.*t.field = 0;
                else return "error usage: " + std::string(t.name) + " on|off";
                return "ok";
            }
        return "error unknown command";
    }

    // A silent or refusing UPS does not carry the command out.
    void Command(const std::string& command, int64_t now) {
        // Set here as well as in Pass, because Run handles received bytes before Pass, and times
        // that Execute derives from nowMs would otherwise start from the previous turn.
        st_.nowMs = (now - rec_.startUs()) / 1000;
        if (st_.silent) return;
        std::string reply;
        // Silent outranks nak, and nak outranks can.
        if (st_.nak) reply = NAK_REPLY;
        else if (st_.can) reply = CAN_REPLY;
        else reply = proto_->Execute(command, st_);
        for (const auto& e : st_.events) rec_.Event(now, e);
        st_.events.clear();
        Queue(std::move(reply), now);
    }

    // Applies the reply faults in a fixed order: carriage returns go first, then the cut, so the
    // short length counts what is left. The pieces are made from that result.
    void Queue(std::string reply, int64_t now) {
        if (st_.noCr) reply.erase(std::remove(reply.begin(), reply.end(), '\r'), reply.end());
        if (st_.shortReply && !reply.empty()) {
            std::size_t n = st_.shortLen > 0 ? static_cast<std::size_t>(st_.shortLen) : reply.size() / 2;
            // At least one byte is lost whatever the length set. Of 10 bytes, length 0 keeps 5 and
            // length 20 keeps 9; a reply of one byte vanishes.
            reply.resize(std::min(n, reply.size() - 1));
        }
        if (reply.empty()) return;
        // Not earlier than the last chunk queued, so a reply cannot overtake or cut into the one
        // before it, even if the delay was lowered in between.
        int64_t due = std::max(now + static_cast<int64_t>(st_.delayMs) * 1000, lastDueUs_);
        if (!st_.pieces) {
            out_.push_back({due, std::move(reply)});
        } else {
            std::size_t size = static_cast<std::size_t>(std::max(1, st_.pieceSize));
            for (std::size_t at = 0; at < reply.size(); at += size) {
                out_.push_back({due, reply.substr(at, size)});
                due += static_cast<int64_t>(st_.pieceGapMs) * 1000;
            }
            // Takes back the gap added after the last piece. With no delay, 5 bytes in pieces of 2
            // with a gap of 100 ms are due at 0, 100 and 200 ms; the loop ends at 300, and 200 is
            // kept.
            due -= static_cast<int64_t>(st_.pieceGapMs) * 1000;
        }
        lastDueUs_ = due;
    }

    void Flush(int64_t now) {
        while (!out_.empty() && out_.front().dueUs <= now) {
            Chunk& c = out_.front();
            ssize_t n = write(master_, c.bytes.data(), c.bytes.size());
            if (n <= 0) return;  // the line is full: try again on the next pass
            // Recorded after the write, with a fresh time and just the bytes the line took, so the
            // record shows what was sent and not what was planned.
            rec_.Tx(MonotonicUs(), std::string_view(c.bytes).substr(0, static_cast<std::size_t>(n)));
            if (static_cast<std::size_t>(n) < c.bytes.size()) {
                // The rest stays at the front with its old due time, so it goes out before
                // anything queued later.
                c.bytes.erase(0, static_cast<std::size_t>(n));
                return;
            }
            out_.pop_front();
        }
    }

    std::unique_ptr<Protocol> proto_;
    int master_;
    Record& rec_;
    SimState st_;
    std::deque<Chunk> out_;
    // The due time of the last chunk queued, which is the floor for the next reply.
    int64_t lastDueUs_ = 0;
    int64_t lastRxUs_ = 0;
    bool quit_ = false;
    // The length of a requested unplug in ms, or -1 for none. Zero is a real request, so it cannot
    // serve as the empty value.
    int unplugMs_ = -1;
};

// A fresh pseudo-terminal set up as the monitor's line and linked as link.
// The pair keeps its own slave descriptor open, so the monitor may close and
// reopen the port without the master seeing EIO; the link is removed when the
// pair goes, if still ours. Null on failure.
std::unique_ptr<zlh::PtyPair> OpenLine(const std::string& link) {
    auto pty = std::make_unique<zlh::PtyPair>();
    if (pty->Open(link) != 0) {
        std::fprintf(stderr, "upssim: cannot open a pseudo-terminal linked as %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    if (!SetLine(pty->Slave())) {
        std::fprintf(stderr, "upssim: cannot set the line\n");
        return nullptr;
    }
    return pty;
}

// Returns 1 when the setup or a later reopening of the line fails, and 0 after a signal or "quit".
// Each turn handles the cable, waits, reads the line, answers one control message, runs the
// scenario steps that are due and ends with Pass.
int Run(const Options& o) {
    // The common zero for the record's stamps, the scenario times and nowMs.
    const int64_t startUs = MonotonicUs();
    std::vector<ScenarioStep> steps;
    if (!o.scenario.empty() && !LoadScenario(o.scenario, steps)) return 1;
    std::unique_ptr<Protocol> proto = MakeProtocol(o);
    if (!proto) {
        std::fprintf(stderr, "upssim: unknown protocol %s\n", o.protocol.c_str());
        return 1;
    }

    std::unique_ptr<zlh::PtyPair> pty = OpenLine(o.link);
    if (!pty) return 1;
    std::string slavePath = pty->Name();

    Record rec;
    if (!rec.Open(o.record, startUs)) {
        std::fprintf(stderr, "upssim: cannot open record %s: %s\n", o.record.c_str(), std::strerror(errno));
        return 1;
    }
    Fd control;
    if (!o.control.empty()) {
        control.reset(BindControl(o.control));
        if (control.get() < 0) return 1;
    }
    Simulator sim(std::move(proto), pty->Master(), rec);
    sim.protocol().Defaults(sim.state());
    // Must follow Defaults, which could otherwise overwrite the ident from the command line.
    if (o.haveIdent) sim.state().ident = o.ident;
    // One full pass before "ready" is printed, so the protocol's Poll has run once by the time a
    // waiting test goes on.
    sim.Pass(MonotonicUs());
    rec.Event(MonotonicUs(), Format("ready %s %s", o.protocol.c_str(), slavePath.c_str()));
    std::printf("%s\nready\n", slavePath.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a test waiting for "ready"
    // would hang.
    std::fflush(stdout);

    std::size_t nextStep = 0;
    int64_t replugAtUs = -1;
    while (!g_stop && !sim.quit()) {
        int64_t now = MonotonicUs();
        if (const int ms = sim.TakeUnplug(); ms >= 0) {
            // Master and slave go: the monitor's descriptor sees a hang-up.
            pty.reset();
            sim.SetMaster(-1);
            // With "unplug 0" this time is already reached, so the line is replaced within the
            // same turn.
            replugAtUs = now + int64_t{ms} * 1000;
            rec.Event(now, "unplugged");
        }
        if (replugAtUs >= 0 && now >= replugAtUs) {
            replugAtUs = -1;
            pty = OpenLine(o.link);
            if (!pty) return 1;
            slavePath = pty->Name();
            sim.SetMaster(pty->Master());
            rec.Event(now, Format("plugged %s", slavePath.c_str()));
        }
        // Waits 10 ms at most even when nothing is queued, because Tick and Poll must keep running
        // without any input.
        int64_t wake = std::min(now + 10000, sim.NextDueUs());
        if (nextStep < steps.size()) wake = std::min(wake, startUs + steps[nextStep].atUs);
        // Rounded up, since waking too early would mean extra turns with a zero wait: 2500 us
        // gives 3 ms.
        int timeoutMs = wake <= now ? 0 : static_cast<int>((wake - now + 999) / 1000);
        // While the cable is out this is -1, and poll skips a negative descriptor and reports no
        // events for it.
        const int master = pty ? pty->Master() : -1;
        pollfd fds[2] = {{master, POLLIN, 0}, {control.get(), POLLIN, 0}};
        if (replugAtUs >= 0) timeoutMs = std::min(timeoutMs, 10);
        int ready = poll(fds, control.get() >= 0 ? 2 : 1, timeoutMs);
        // Read again after the wait; the earlier value would stamp the bytes with the time the
        // wait began.
        now = MonotonicUs();
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            unsigned char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) sim.Received(buf, n, now);
        } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            usleep(10000);  // nobody on the slave side: do not spin
        }
        if (ready > 0 && control.get() >= 0 && (fds[1].revents & POLLIN)) {
            char buf[1024];
            sockaddr_un from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(control.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n >= 0) {
                std::string answer = sim.Apply(std::string_view(buf, static_cast<std::size_t>(n)));
                // A sender without a bound address gives just the family, so there is nowhere to
                // send an answer. The command has been carried out all the same.
                if (fromLen > sizeof(sa_family_t))
                    sendto(control.get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
            }
        }
        // A loop, since several steps may fall due during one wait.
        while (nextStep < steps.size() && startUs + steps[nextStep].atUs <= now) {
            std::string answer = sim.Apply(steps[nextStep].command);
            // A failed step has no caller to tell, so it goes into the record and the run
            // continues.
            if (answer.rfind("ok", 0) != 0)
                rec.Event(now, "scenario: " + steps[nextStep].command + ": " + answer);
            ++nextStep;
        }
        // Comes after the read, so bytes that arrived in this turn count as fresh.
        sim.DropStalePartial(now);
        sim.Pass(now);
    }

    rec.Event(MonotonicUs(), "stop");
    if (!o.control.empty()) unlink(o.control.c_str());
    return 0;
}

}  // namespace
}  // namespace upssim

int main(int argc, char** argv) {
    // It stamps the arrival of every byte: at a real-time priority (where it
    // may) a busy machine does not wake it late and bunch the bytes.
    sched_param priority{};
    priority.sched_priority = 10;
    // The result is ignored because the simulator also works at normal priority.
    sched_setscheduler(0, SCHED_FIFO, &priority);
    upssim::Options o;
    if (!upssim::ParseArgs(argc, argv, o)) {
        upssim::Usage();
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = upssim::OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A write to a peer that has gone then returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    return upssim::Run(o);
}
