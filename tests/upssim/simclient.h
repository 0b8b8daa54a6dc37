// Client side of the UPS simulator for black-box tests: starts `upssim` as a
// child, sends it control commands, reads its record, and talks on the
// pseudo-terminal the way the monitor does.
//
// The simulator (UPSSIM_BIN) plays one UPS family:
//   trv-b, trv-c  two-letter ASCII commands, replies "text\r\n"; default
//                 identities "TRV-B2.10" and "TRV-C3.00" ("IS" reply);
//                 settings are acknowledged "OK\r\n", refused or unknown
//                 commands answered NAK CR LF (version B refuses C's rows).
//   trv-a         one-letter binary protocol; raw readings that the
//                 monitor's conversion tables turn back into the state's
//                 values; identity "TRV-A1.00", model "700 ZP-A".
//   omron         "Q1\r" status line of fixed columns, bracketed queries,
//                 "T\r", "C", "S..[R.....]\r" orders (no reply to orders).
//   contact       no bytes; the input lines are written to the shim's line
//                 file (CTS = mains failed, DCD = battery low, each
//                 inverted by cts_invert / dcd_invert), the shim's output
//                 record is copied into the simulator's record.
//
// Commands (one per datagram on the control socket, or "SECONDS COMMAND"
// per line of a scenario file, '#' lines are comments); the answer is
// "ok", "ok VALUE" (get) or "error ...":
//   set NAME VALUE     get NAME        ("set NAME" alone empties a text)
//   mains fail|ok      battery low|ok
//   silent on|off      no reply at all, commands are not carried out
//   nak on|off         every command answered NAK CR LF, not carried out
//   can on|off         the same with CAN
//   pieces on|off      replies in pieces of piece_size bytes, piece_gap ms apart
//   short on|off       replies cut to short_len bytes (0: half), always short
//   nocr on|off        CR bytes removed from replies
//   delay MS           every reply delayed by MS ms
//   quit
//
// Settable names (voltages and frequencies in tenths unless noted):
//   readings   in_volt in_freq out_volt out_freq load(%) batt_volt(0.1 V)
//              temp(C) mains_volt mains_freq (input on "mains ok")
//   nominal    nom_in_volt(V) nom_in_freq nom_out_volt(V) nom_out_freq va
//              power(W) nom_batt(0.1 V)
//   conditions mains_failed batt_low batt_bad boost alarms(hex, ORed into
//              the alarm word) output_off
//   UPS        test_result test_seconds shutdown_type(0 output, 1 system)
//              auto_start audible low_batt_time low_transfer high_transfer
//              batt_date sensitive shutdown_setting self_schedule silence
//              outlet_count outletN_on outletN_dontcare outletN_ondelay
//              outletN_offdelay (N 1..7) restart_delay(s, -1 none)
//   texts      manufacturer model ident serial (up to 200 characters)
//   faults     piece_size piece_gap short_len
//   contact    cts_invert dcd_invert shutdown_level (RTS level that
//              switches the UPS off while on battery)
// get also knows: alarm_word output_source shutdown_remaining rts dtr.
//
// Record lines (times in microseconds since the simulator started; a byte's
// time is when the simulator read it, so gaps carry a wake-up jitter of
// about a millisecond, more on a loaded machine):
//   "RX <usec> <hex>" per received byte, "TX <usec> <hex bytes>" per write
//   to the line, "EV <usec> <text>" per event or command, "LN <usec> <text>"
//   per contact-line change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace upssim {

struct SimOptions {
    std::string protocol = "trv-c";
    std::string link = "/tmp/upssim.tty";
    std::string record = "/tmp/upssim.rec";  // Start removes an old one: one run per record
    std::string control = "/tmp/upssim.ctl";
    std::string scenario;   // "" = none
    std::string ident;      // "" = the protocol's default
    std::string lines;      // contact: "" = $ZL_MODEM_LINES or link + ".lines"
    std::string modemRecord;  // contact: "" = $ZL_MODEM_RECORD or link + ".modem"
};

struct RecordEntry {
    int64_t timeUs = 0;
    char dir = 0;       // 'R' received, 'T' sent, 'E' event, 'L' line
    std::string bytes;  // R/T: the bytes; E/L: the text
};

// The shim library to LD_PRELOAD and the environment it reads. While
// ZL_MODEM_LINES names a file, TIOCMGET answers the input lines from it
// ("CTS=1 DCD=0", re-read on every call; "FAIL" makes the call fail with
// EIO) plus the outputs; TIOCMSET/TIOCMBIS/TIOCMBIC change the outputs and
// append "USEC OP 0xBITS RTS=r DTR=d" (CLOCK_MONOTONIC microseconds) to
// ZL_MODEM_RECORD. The outputs start asserted, as a serial port after open,
// unless ZL_MODEM_INIT says otherwise ("RTS=0 DTR=1").
const char* ModemShimPath();
std::vector<std::string> ModemShimEnv(const std::string& linesFile, const std::string& recordFile);

// One simulator child; stopped when the object goes.
class Simulator {
public:
    Simulator() = default;
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts upssim and waits (up to timeoutMs) for its ready line. 0 or -1.
    int Start(const SimOptions& options, int timeoutMs = 5000);
    // SIGTERM, then waits; the exit code, or -1 when it did not end.
    int Stop(int timeoutMs = 3000);
    bool Running();

    // One control command; its answer, "" on time-out.
    std::string Command(std::string_view command, int timeoutMs = 2000);

    std::vector<RecordEntry> Record() const;
    std::size_t Mark() const { return Record().size(); }
    std::string ReceivedSince(std::size_t mark) const;
    std::string SentSince(std::size_t mark) const;
    // Times of the bytes of the first occurrence of `command` received after
    // the mark; empty when it was not received.
    std::vector<int64_t> ReceivedTimes(std::size_t mark, std::string_view command) const;
    // The gaps between those bytes (size - 1 values).
    std::vector<int64_t> ReceivedGaps(std::size_t mark, std::string_view command) const;
    // Waits until the bytes have been received after the mark.
    bool WaitReceived(std::size_t mark, std::string_view bytes, int timeoutMs) const;
    // Waits until an event or line entry containing the text follows the mark.
    bool WaitEvent(std::size_t mark, std::string_view text, int timeoutMs) const;

    const std::string& slavePath() const { return slavePath_; }
    const SimOptions& options() const { return options_; }
    std::string linesPath() const;
    std::string modemRecordPath() const;
    pid_t pid() const { return pid_; }

private:
    SimOptions options_;
    std::string slavePath_;
    pid_t pid_ = -1;
    int ctl_ = -1;
};

// The UPS line as the monitor uses it: raw 2400 8N1, XON/XOFF, non-blocking.
class SimPort {
public:
    SimPort() = default;
    ~SimPort();
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    int Open(const std::string& path);  // 0 or -1
    void Close();
    int fd() const { return fd_; }
    int SetFlowControl(bool xonXoff);  // 0 or -1

    // Drops waiting input, writes the bytes with gapMs after each, waits
    // waitMs, then reads until the terminator (-1 none), `maximum` bytes or
    // idleMs without a byte.
    std::string Exchange(std::string_view command, int gapMs = 0, int terminator = '\n', int maximum = 63,
                         int idleMs = 600, int waitMs = 200);
    std::string Read(int terminator, int maximum, int idleMs);

private:
    int fd_ = -1;
};

}  // namespace upssim
