// The UPS simulator, driven over its pseudo-terminal the way the monitor
// talks to a UPS.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "simclient.h"
#include "unit_helpers.h"

using upssim::RecordEntry;
using upssim::SimOptions;
using upssim::SimPort;
using upssim::Simulator;

namespace {

const std::string NAK = "\x15\r\n";

class UpsSim : public ::testing::Test {
protected:
    void Start(const std::string& protocol, SimOptions o = {}) {
        o.protocol = protocol;
        ASSERT_EQ(sim_.Start(o), 0);
        ASSERT_EQ(port_.Open(o.link), 0);
    }
    // A query as the TRV B/C driver makes it: no gap, LF ends the reply.
    std::string Ask(const std::string& command, int idleMs = 600) {
        return port_.Exchange(command, 0, '\n', 63, idleMs, 20);
    }
    // A setting: 10 ms after each byte.
    std::string Order(const std::string& command) { return port_.Exchange(command, 10, '\n', 40, 600, 20); }
    std::string Ok(const std::string& command) { return sim_.Command(command); }

    Simulator sim_;
    SimPort port_;
};

using zltest::ReadFile;

// ---- TRV versions B and C ---------------------------------------------------

TEST_F(UpsSim, TrvCAnswersItsCommandTable) {
    Start("trv-c");
    struct Case {
        const char* command;
        std::string reply;
    };
    const Case cases[] = {
        {"IS\r\n", "TRV-C3.00\r\n"},  // 'C' at position 4: version C
        {"IM\r\n", "TERVAIN\r\n"},
        {"IO\r\n", "ZP 1500\r\n"},
        {"NV\r\n", "115\r\n"},  // a 230 V model reports half its line voltages
        {"OV\r\n", "115\r\n"},
        {"NF\r\n", "500\r\n"},
        {"BV\r\n", "273\r\n"},
        {"OS\r\n", "3\r\n"},
        {"BS\r\n", "2\r\n"},
        {"AG\r\n", "00000000\r\n"},
        {"FV\r\n", "230\r\n"},
        {"FT\r\n", "240\r\n"},
        {"ON\r\n", "3\r\n"},
        {"OI2\r\n", "1\r\n"},
        {"OI9\r\n", NAK},  // no such outlet group
        {"ZZ\r\n", NAK},
    };
    for (const auto& c : cases) EXPECT_EQ(Ask(c.command), c.reply) << c.command;
}

TEST_F(UpsSim, TrvCReportsPowerFailureAndTakesSettings) {
    Start("trv-c");
    EXPECT_EQ(Ok("mains fail"), "ok");
    EXPECT_EQ(Ask("AG\r\n"), "22000000\r\n");  // bits 1 and 5, least significant digit first
    EXPECT_EQ(Ask("OS\r\n"), "5\r\n");
    EXPECT_EQ(Ask("NV\r\n"), "0\r\n");
    EXPECT_EQ(Ok("battery low"), "ok");
    EXPECT_EQ(Ask("AG\r\n"), "62000000\r\n");  // and bit 2
    EXPECT_EQ(Ask("BS\r\n"), "3\r\n");

    // Settings without CR LF are complete after their digit.
    EXPECT_EQ(Order("Fu2"), "OK\r\n");
    EXPECT_EQ(Ask("FU\r\n"), "2\r\n");
    EXPECT_EQ(Order("Fu9"), NAK);
    EXPECT_EQ(Order("Oi30\r\n"), "OK\r\n");
    EXPECT_EQ(Ask("OI3\r\n"), "0\r\n");
    EXPECT_EQ(Order("Fv220\r\n"), "OK\r\n");
    EXPECT_EQ(Ok("get nom_in_volt"), "ok 220");

    // Cancel, then switch off at once; back on when the mains return.
    EXPECT_EQ(Order("Cs-000001"), "OK\r\n");
    EXPECT_EQ(Ok("get shutdown_remaining"), "ok -1");
    EXPECT_EQ(Order("Cs0000000\r\n"), "OK\r\n");
    EXPECT_EQ(Ask("OS\r\n"), "2\r\n");
    EXPECT_EQ(Ok("mains ok"), "ok");
    EXPECT_EQ(Ask("OS\r\n"), "3\r\n");
}

TEST_F(UpsSim, TrvBRefusesTheRowsOfVersionC) {
    Start("trv-b");
    std::string ident = Ask("IS\r\n");
    ASSERT_GE(ident.size(), 6u);
    EXPECT_EQ(ident[4], 'B');
    EXPECT_NE(ident[5], '1');
    EXPECT_EQ(Ask("FB\r\n"), NAK);
    EXPECT_EQ(Order("Fs2"), NAK);
    EXPECT_EQ(Ask("AG\r\n"), "00000000\r\n") << "framing must resume after a refused order";
    EXPECT_EQ(Order("Fu3"), "OK\r\n");
}

TEST_F(UpsSim, IdentCanBeChosen) {
    SimOptions o;
    o.ident = "XXXXB1.0";
    Start("trv-b", o);
    EXPECT_EQ(Ask("IS\r\n"), "XXXXB1.0\r\n");
}

// ---- TRV version A ------------------------------------------------------------

int Raw(const std::string& reply, std::size_t group) {
    return std::stoi(reply.substr(group * 5 + 2, 2), nullptr, 16);
}

TEST_F(UpsSim, TrvASendsRawReadingsAndStatusFlags) {
    Start("trv-a");
    ASSERT_EQ(port_.SetFlowControl(false), 0);  // binary replies may hold XON/XOFF bytes
    auto ask = [&](const std::string& c, int max) { return port_.Exchange(c, 0, -1, max, 100, 20); };

    std::string d = ask("d", 39);
    ASSERT_EQ(d.size(), 35u);
    const char letters[] = "Ffioblt";
    for (std::size_t g = 0; g < 7; ++g) {
        EXPECT_EQ(d[g * 5], '@');
        EXPECT_EQ(d[g * 5 + 1], letters[g]);
    }
    EXPECT_EQ(Raw(d, 0), 229);  // 50.0 Hz in the 50 Hz table
    EXPECT_EQ(Raw(d, 2), 213);  // 230 V on the input scale
    EXPECT_EQ(Raw(d, 3), 207);  // 229 V, the nearest of the output scale
    EXPECT_EQ(Raw(d, 4), 251);  // 27.3 V in the 24 V table
    EXPECT_EQ(Raw(d, 5), 28);   // 23 % on the 115 V load table
    EXPECT_EQ(Raw(d, 6), 49);   // 35 degrees

    EXPECT_EQ(ask("m", 10), "@mF4\r");  // 230 V
    EXPECT_EQ(ask("s", 10), std::string("@s\0\r\n", 5));
    EXPECT_EQ(Ok("mains fail"), "ok");
    EXPECT_EQ(Ok("battery low"), "ok");
    EXPECT_EQ(ask("s", 10), std::string("@s\x11\r\n", 5));  // input bad, battery low
    EXPECT_EQ(Raw(ask("d", 39), 2), 0);

    // Shutdown delay 300 s: "x", low byte, high byte, CR; read back with "X".
    port_.Exchange(std::string("x\x2c\x01\r", 4), 10, -1, 20, 300, 20);
    EXPECT_EQ(ask("X", 10), std::string("@\x2c\x01\r", 4));

    // The identity query of the protocol detection.
    EXPECT_EQ(port_.Exchange("IS\r\n", 0, '\n', 63, 600, 20), "TRV-A1.00\r\n");
}

// ---- OMRON --------------------------------------------------------------------

TEST_F(UpsSim, OmronStatusLineKeepsItsColumns) {
    Start("omron");
    auto q1 = [&] { return port_.Exchange("Q1\r", 0, '\r', 50, 300, 20); };
    std::string line = q1();
    ASSERT_EQ(line.size(), 47u) << line;
    EXPECT_EQ(line[0], '(');
    EXPECT_EQ(line.substr(1, 5), "230.4");
    EXPECT_EQ(line.substr(13, 5), "230.0");
    EXPECT_EQ(line.substr(19, 3), "023");
    EXPECT_EQ(line.substr(23, 4), "50.0");
    EXPECT_EQ(line.substr(33, 4), "35.0");
    EXPECT_EQ(line.substr(38, 8), "00000001");
    for (std::size_t sp : {6, 12, 18, 22, 27, 32, 37}) EXPECT_EQ(line[sp], ' ') << sp;
    EXPECT_EQ(line[46], '\r');

    EXPECT_EQ(Ok("mains fail"), "ok");
    EXPECT_EQ(Ok("battery low"), "ok");
    line = q1();
    ASSERT_EQ(line.size(), 47u);
    EXPECT_EQ(line.substr(1, 5), "000.0");
    EXPECT_EQ(line.substr(38, 2), "11");  // utility fail, battery low

    auto bracket = [&](const std::string& c) { return port_.Exchange(c, 0, -1, 63, 100, 20); };
    EXPECT_EQ(bracket("(SiCC)\r"), "[BU1007 01\r");
    EXPECT_EQ(bracket("(Lv ?21)\r"), "[230.0V\r");
    EXPECT_EQ(bracket("(Lf ?11)\r"), "[50.0Hz\r");
    EXPECT_EQ(bracket("(Bv ?17)\r"), "[24.0V\r");

    // Switch off in half a minute, restore ten minutes later; then cancel.
    EXPECT_EQ(port_.Exchange("S.5R00010\r", 10, -1, 20, 300, 20), "");
    EXPECT_EQ(Ok("get shutdown_remaining"), "ok 30");
    EXPECT_EQ(Ok("get restart_delay"), "ok 600");
    EXPECT_EQ(q1().substr(44, 1), "1");  // shutdown active
    port_.Exchange("C", 10, -1, 20, 300, 20);
    EXPECT_EQ(Ok("get shutdown_remaining"), "ok -1");
}

// ---- Faults and the record ------------------------------------------------------

TEST_F(UpsSim, FaultModesChangeTheReply) {
    Start("trv-c");
    struct Case {
        const char* mode;
        std::string reply;
    };
    const Case cases[] = {
        {"silent", ""},
        {"nak", NAK},
        {"can", "\x18\r\n"},
        {"short", "00000"},  // half of "00000000\r\n"
        {"nocr", "00000000\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Ok(std::string(c.mode) + " on"), "ok");
        EXPECT_EQ(Ask("AG\r\n", 300), c.reply) << c.mode;
        ASSERT_EQ(Ok(std::string(c.mode) + " off"), "ok");
        EXPECT_EQ(Ask("AG\r\n"), "00000000\r\n") << "after " << c.mode;
    }
    // A silent or refusing UPS does not carry orders out.
    ASSERT_EQ(Ok("nak on"), "ok");
    Order("Fu4");
    ASSERT_EQ(Ok("nak off"), "ok");
    EXPECT_EQ(Ok("get audible"), "ok 1");
}

TEST_F(UpsSim, PiecesAndDelayShowInTheRecord) {
    Start("trv-c");
    ASSERT_EQ(Ok("pieces on"), "ok");
    std::size_t mark = sim_.Mark();
    EXPECT_EQ(Ask("AG\r\n"), "00000000\r\n") << "pieces closer than the idle time-out form one reply";
    std::vector<RecordEntry> sent;
    for (const auto& e : sim_.Record()) if (e.dir == 'T') sent.push_back(e);
    ASSERT_EQ(sent.size(), 4u);  // 3 + 3 + 3 + 1 bytes
    // 50 ms apart; a piece written late shortens the next gap, so the span
    // over all of them is judged.
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_LE(sent[i - 1].bytes.size(), 3u);
        EXPECT_LT(sent[i].timeUs - sent[i - 1].timeUs, 150000);
    }
    EXPECT_GE(sent.back().timeUs - sent.front().timeUs, 3 * 50000 * 9 / 10 - 3000);
    ASSERT_EQ(Ok("pieces off"), "ok");

    ASSERT_EQ(Ok("delay 300"), "ok");
    mark = sim_.Mark();
    EXPECT_EQ(Ask("AG\r\n"), "00000000\r\n");
    std::vector<int64_t> rx = sim_.ReceivedTimes(mark, "AG\r\n");
    ASSERT_EQ(rx.size(), 4u);
    int64_t tx = -1;
    auto rec = sim_.Record();
    for (std::size_t i = mark; i < rec.size(); ++i)
        if (rec[i].dir == 'T') tx = rec[i].timeUs;
    EXPECT_GE(tx - rx.back(), 300000);
    EXPECT_LT(tx - rx.back(), 400000);
}

TEST_F(UpsSim, RecordHoldsEachByteWithItsTime) {
    Start("trv-c");
    std::size_t mark = sim_.Mark();
    EXPECT_EQ(Order("Fu3"), "OK\r\n");
    EXPECT_EQ(sim_.ReceivedSince(mark), "Fu3");
    EXPECT_EQ(sim_.SentSince(mark), "OK\r\n");
    std::vector<int64_t> gaps = sim_.ReceivedGaps(mark, "Fu3");
    ASSERT_EQ(gaps.size(), 2u);
    // 10 ms after each byte. A late wake-up of the reader lengthens one gap
    // and shortens the next, so the span over both is judged.
    EXPECT_GE(gaps[0] + gaps[1], 2 * 10000 * 9 / 10 - 3000);
    for (int64_t g : gaps) EXPECT_LT(g, 60000);
    // The port closed and opened again keeps working.
    port_.Close();
    ASSERT_EQ(port_.Open(sim_.options().link), 0);
    EXPECT_EQ(Ask("FU\r\n"), "3\r\n");
}

TEST_F(UpsSim, ControlAnswersErrorsAndScenarioRuns) {
    const std::string scenario = "/tmp/scenario.txt";
    std::ofstream(scenario) << "# power cut\n0.2 mains fail\n\n1.5 mains ok\n";
    SimOptions o;
    o.scenario = scenario;
    Start("trv-c", o);
    EXPECT_EQ(Ok("bogus"), "error unknown command");
    EXPECT_EQ(Ok("set nosuch 1").rfind("error", 0), 0u);
    EXPECT_EQ(Ok("set load abc").rfind("error", 0), 0u);
    EXPECT_EQ(Ok("silent maybe").rfind("error", 0), 0u);
    EXPECT_EQ(Ok("set load 120"), "ok");
    EXPECT_EQ(Ok("get load"), "ok 120");
    EXPECT_EQ(Ok("set model ZP 1400 XL"), "ok");
    EXPECT_EQ(Ask("IO\r\n"), "ZP 1400 XL\r\n");

    ASSERT_TRUE(sim_.WaitEvent(0, "mains fail", 2000));
    EXPECT_EQ(Ask("AG\r\n"), "2A000000\r\n");  // on battery, input bad, overload (120 %)
    ASSERT_TRUE(sim_.WaitEvent(0, "mains ok", 3000));
    EXPECT_EQ(Ask("AG\r\n"), "08000000\r\n");  // the overload stays
}

TEST_F(UpsSim, StopsCleanlyAndRemovesItsLink) {
    Start("omron");
    const std::string link = sim_.options().link;
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    port_.Close();
    EXPECT_EQ(sim_.Stop(), 0);
    EXPECT_NE(lstat(link.c_str(), &st), 0);

    ASSERT_EQ(sim_.Start(sim_.options()), 0);
    EXPECT_EQ(sim_.Command("quit"), "ok");
    for (int i = 0; i < 100 && sim_.Running(); ++i) usleep(10000);
    EXPECT_FALSE(sim_.Running());
    EXPECT_NE(lstat(link.c_str(), &st), 0);
}

// ---- Contact closure and the modem-line shim ----------------------------------

using IoctlFn = int (*)(int, unsigned long, ...);

TEST_F(UpsSim, ContactLinesThroughTheShim) {
    SimOptions o;
    o.lines = "/tmp/lines";
    o.modemRecord = "/tmp/modem.rec";
    Start("contact", o);
    EXPECT_EQ(ReadFile(o.lines), "CTS=0 DCD=0\n");

    void* shim = dlopen(upssim::ModemShimPath(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(shim, nullptr) << dlerror();
    auto shimIoctl = reinterpret_cast<IoctlFn>(dlsym(shim, "ioctl"));
    ASSERT_NE(shimIoctl, nullptr);
    int fd = port_.fd();
    int bits = 0;

    // Without the line file the shim leaves everything to the real ioctl.
    unsetenv("ZL_MODEM_LINES");
    EXPECT_EQ(shimIoctl(fd, TIOCMGET, &bits), -1);
    termios t{};
    EXPECT_EQ(shimIoctl(fd, TCGETS, &t), 0);

    setenv("ZL_MODEM_LINES", o.lines.c_str(), 1);
    setenv("ZL_MODEM_RECORD", o.modemRecord.c_str(), 1);
    ASSERT_EQ(shimIoctl(fd, TIOCMGET, &bits), 0);
    EXPECT_EQ(bits & (TIOCM_CTS | TIOCM_CAR), 0);
    EXPECT_EQ(bits & (TIOCM_RTS | TIOCM_DTR), TIOCM_RTS | TIOCM_DTR);  // as a port after open

    ASSERT_EQ(Ok("mains fail"), "ok");
    ASSERT_TRUE(sim_.WaitEvent(0, "inputs CTS=1 DCD=0", 1000));
    ASSERT_EQ(shimIoctl(fd, TIOCMGET, &bits), 0);
    EXPECT_EQ(bits & (TIOCM_CTS | TIOCM_CAR), TIOCM_CTS);
    ASSERT_EQ(Ok("battery low"), "ok");
    ASSERT_EQ(Ok("set cts_invert 1"), "ok");
    ASSERT_TRUE(sim_.WaitEvent(0, "inputs CTS=0 DCD=1", 1000));

    // The shutdown output: released, then asserted while on battery.
    int rts = TIOCM_RTS;
    ASSERT_EQ(shimIoctl(fd, TIOCMBIC, &rts), 0);
    ASSERT_TRUE(sim_.WaitEvent(0, "TIOCMBIC RTS=0 DTR=1", 1000));
    ASSERT_EQ(shimIoctl(fd, TIOCMBIS, &rts), 0);
    ASSERT_TRUE(sim_.WaitEvent(0, "TIOCMBIS RTS=1 DTR=1", 1000));
    EXPECT_TRUE(sim_.WaitEvent(0, "output off", 1000));
    EXPECT_EQ(Ok("get rts"), "ok 1");

    std::ofstream(o.lines) << "FAIL\n";
    EXPECT_EQ(shimIoctl(fd, TIOCMGET, &bits), -1);
    dlclose(shim);
}

}  // namespace
