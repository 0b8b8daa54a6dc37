/*
 * Exercises the serial port table, the running timer, the delay and the host name call against a
 * real pseudo-terminal and real time. The fixture makes the terminal pair, the code under test
 * opens the slave by name, and the test sends and collects bytes on the master as the UPS would. A
 * derived fixture swaps the modem-line calls for fakes that record what is driven. Port settings,
 * timer bias and line calls belong to the whole process, so the teardown puts them back. Lower
 * time limits are mostly the exact wait asked for, while upper ones leave room for a busy machine.
 */
#include "osdep.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "../harness/ptypair.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, which the timer bias does not touch, so it can judge waits while
// RunningTimer is shifted or wraps. Fractions of a millisecond are cut off.
long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A pseudo-terminal standing in for the UPS line: the port opens the slave,
// the test plays the UPS on the master.
class SerialLine : public ::testing::Test {
protected:
    // Leaves the port closed, because several tests must store settings before the open to see
    // them applied by it.
    void SetUp() override {
        ASSERT_EQ(pty_.OpenAsMade(), 0);
        master_ = pty_.Master();
        slave_ = pty_.Slave();
        name_ = pty_.Name();
    }
    // A row keeps its settings after a close, so each is put back to the value a new test expects.
    // The close comes first: some setters act at once on an open line.
    void TearDown() override {
        for (int port : {UPS_PORT, MODEM_PORT}) {
            TerminateComPort(port);
            SetComFlowControl(port, true);
            SetExternalSignalValue(port, 0x1100);
            SetBaudRateValue(port, 2400);
            SetTimeoutValue(port, 300);
            SetContactClosureLine(port, false);
        }
        SetModemLineOps(nullptr);
        SetRunningTimerBias(0);
    }
    void Open() { ASSERT_EQ(CreateComPort(UPS_PORT, name_), 0); }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the port wrote, collected until quiet for ms.
    std::string Collect(int ms = 100) {
        std::string got;
        pollfd p{master_, POLLIN, 0};
        // The quiet time starts again with each piece, so this returns ms after the last byte and
        // not after the call.
        while (poll(&p, 1, ms) > 0) {
            char buf[256];
            ssize_t n = read(master_, buf, sizeof buf);
            // A hung-up line keeps poll returning at once; without this the loop would not end.
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Reads the settings through the port's own descriptor, so the port must be open.
    termios PortSettings() {
        termios t{};
        EXPECT_EQ(tcgetattr(ComPortRow(UPS_PORT).fd, &t), 0);
        return t;
    }

    zlh::PtyPair pty_;
    // The slave descriptor of the pair lets a test set and read the line settings while the port
    // is closed. Both ends of access share one set of settings.
    int master_ = -1, slave_ = -1;
    const char* name_ = "";
};

TEST_F(SerialLine, LineSettingsAsSpecifiedParityKept) {
    termios before{};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    // Starts from the opposite of what the open should leave: two stop bits and translated,
    // dropped and stripped input bytes. Parity is set as well, to show that it is not touched.
    before.c_cflag |= PARENB | PARODD | CSTOPB;
    before.c_iflag |= ICRNL | ISTRIP | IGNCR;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before), 0);
    ASSERT_EQ(SetBaudRateValue(UPS_PORT, 1200), 0);
    // The rate is stored as a code, 9 for 1200, and yet the line speed checked below stays 2400.
    EXPECT_EQ(ComPortRow(UPS_PORT).baudCode, 9);

    Open();
    termios t = PortSettings();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400)) << "the line runs at 2400 whatever is stored";
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    // A pseudo-terminal drops the parity-enable bit itself; the parity kind shows.
    EXPECT_TRUE(t.c_cflag & PARODD) << "parity stays as the device has it";
    EXPECT_EQ(t.c_iflag & (IGNBRK | IGNPAR | IXON | IXOFF), static_cast<tcflag_t>(IGNBRK | IGNPAR | IXON | IXOFF));
    EXPECT_EQ(t.c_iflag & (BRKINT | ISTRIP | INLCR | ICRNL | IGNCR | IUCLC), 0u);
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // With O_NONBLOCK a read returns at once when nothing waits, so the time-outs come from the
    // port code and not from VMIN or VTIME.
    EXPECT_TRUE(fcntl(ComPortRow(UPS_PORT).fd, F_GETFL) & O_NONBLOCK);
}

TEST_F(SerialLine, FlowControlChoiceIsStoredAndApplied) {
    ASSERT_EQ(SetComFlowControl(UPS_PORT, false), 0);
    Open();
    EXPECT_EQ(PortSettings().c_iflag & (IXON | IXOFF), 0u);
    // Without XON/XOFF the bytes 0x11 and 0x13 are data.
    Send("\x13\x11");
    char buf[8];
    int n = 0;
    // -1 means no terminator, so the read ends at the maximum of two bytes. With flow control on,
    // the terminal would have taken both bytes for itself.
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, -1, 2, 300), 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "\x13\x11");

    // On an open port the choice takes effect at once; the close and open that follow show that it
    // was stored too.
    ASSERT_EQ(SetComFlowControl(UPS_PORT, true), 0);
    EXPECT_EQ(PortSettings().c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    TerminateComPort(UPS_PORT);
    Open();
    EXPECT_EQ(PortSettings().c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
}

TEST_F(SerialLine, OpenFailuresLeaveTheTableAlone) {
    EXPECT_EQ(VerifyComPort("/dev/no-such-line"), -1);
    EXPECT_EQ(ComPortRow(UPS_PORT).fd, -1);
    EXPECT_EQ(CreateComPort(UPS_PORT, "/dev/no-such-line"), -1);
    EXPECT_EQ(ComPortRow(UPS_PORT).fd, -1);
    // The open itself succeeds here and only reading the line settings fails, so the row must
    // still show no descriptor.
    EXPECT_EQ(CreateComPort(UPS_PORT, "/dev/null"), -1) << "not a terminal: no line settings";
    EXPECT_EQ(ComPortRow(UPS_PORT).fd, -1);
    EXPECT_EQ(CreateComPort(2, name_), -1);
    // A successful check opens nothing for later use: the row stays at -1.
    EXPECT_EQ(VerifyComPort(name_), 0);
    EXPECT_EQ(ComPortRow(UPS_PORT).fd, -1);
    EXPECT_EQ(CreateComPort(MODEM_PORT, name_), 0);
    EXPECT_GE(ComPortRow(MODEM_PORT).fd, 0);
    EXPECT_EQ(ComPortRow(UPS_PORT).fd, -1);
    EXPECT_EQ(TerminateComPort(MODEM_PORT), 0);
    EXPECT_EQ(ComPortRow(MODEM_PORT).fd, -1);
}

TEST_F(SerialLine, ClosedPortOperationsFail) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // Count and buffer start with other values, to show that a failed read still leaves a count of
    // 0 and an empty string.
    int n = 7;
    EXPECT_EQ(ReadComData(UPS_PORT, buf, &n, 13, 4, 50), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(WriteComData(UPS_PORT, "A", 1, 0), -1);
    EXPECT_EQ(ClearComBuffer(UPS_PORT, 0), -1);
    EXPECT_EQ(ReadComData(-1, buf, &n, 13, 4, 50), -1);
    EXPECT_EQ(WriteComData(7, "A", 1, 0), -1);
    unsigned status = 0;
    EXPECT_EQ(GetBasicUpsStatus(&status), -1);
    EXPECT_EQ(ShutdownBasicUps(0, BASIC_SHUTDOWN_LEVEL), -1);
}

TEST_F(SerialLine, DefaultLineOpsReportLinesThatCannotBeUsed) {
    Open();  // a pseudo-terminal has no modem lines: the ioctls fail
    unsigned status = 0;
    EXPECT_EQ(GetBasicUpsStatus(&status), -1);
    auto start = Clock::now();
    EXPECT_EQ(ShutdownBasicUps(0, BASIC_SHUTDOWN_LEVEL), -1);
    // The failure must come at once, without the ten seconds for which the output is otherwise
    // held.
    EXPECT_LT(MsSince(start), 100);
}

struct SetterCase {
    unsigned flags;
    int line1, line2;
};

TEST(PortTable, SettersStoreTheirCodes) {
    EXPECT_EQ(ComPortRow(UPS_PORT).fd, -1);
    EXPECT_EQ(ComPortRow(UPS_PORT).baudCode, 11);
    EXPECT_EQ(ComPortRow(UPS_PORT).timeout, 300);
    // 2400 and 1200 are turned into codes; other rates are stored as they are.
    for (auto [baud, code] : {std::pair{2400, 11}, {1200, 9}, {9600, 9600}, {7, 7}}) {
        ASSERT_EQ(SetBaudRateValue(MODEM_PORT, baud), 0);
        EXPECT_EQ(ComPortRow(MODEM_PORT).baudCode, code) << baud;
    }
    // Bit 0x100 makes the first code 1 instead of -2, and bit 0x1000 makes the second 2 instead of
    // -3. The last value has both of these bits clear and all others set, so it gives the same
    // codes as 0.
    const SetterCase cases[] = {{0x1100, 1, 2}, {0x1000, -2, 2}, {0x100, 1, -3}, {0, -2, -3}, {0xFFFFEEFF, -2, -3}};
    for (const auto& c : cases) {
        ASSERT_EQ(SetExternalSignalValue(UPS_PORT, c.flags), 0);
        EXPECT_EQ(ComPortRow(UPS_PORT).line1Code, c.line1) << std::hex << c.flags;
        EXPECT_EQ(ComPortRow(UPS_PORT).line2Code, c.line2) << std::hex << c.flags;
    }
    ASSERT_EQ(SetTimeoutValue(MODEM_PORT, 1500), 0);
    EXPECT_EQ(ComPortRow(MODEM_PORT).timeout, 1500);
    EXPECT_EQ(SetTimeoutValue(2, 1), -1);
    EXPECT_EQ(SetBaudRateValue(-1, 2400), -1);
    EXPECT_EQ(ComPortRow(5).fd, -1);
}

TEST_F(SerialLine, WriteKeepsTheGapAfterEachByte) {
    Open();
    std::vector<long> arrivals;
    std::string got;
    auto start = Clock::now();
    // The write returns only after its last pause, so the arrival times must be taken on another
    // thread. The reader stops after four bytes or a second of silence, so the join below returns
    // even if bytes are missing.
    std::thread reader([&] {
        pollfd p{master_, POLLIN, 0};
        while (got.size() < 4 && poll(&p, 1, 1000) > 0) {
            char c;
            while (read(master_, &c, 1) == 1) {
                got += c;
                arrivals.push_back(MsSince(start));
            }
        }
    });
    ASSERT_EQ(WriteComData(UPS_PORT, "ABCD", 4, 40), 0);
    long total = MsSince(start);
    reader.join();
    EXPECT_EQ(got, "ABCD");
    ASSERT_EQ(arrivals.size(), 4u);
    // Over the whole write: a reader's wake-ups jitter on a busy machine.
    EXPECT_GE(arrivals.back() - arrivals.front(), 3 * 40 - 10) << "a pause after every byte";
    // Four bytes with 40 ms each make 160, while only three of the pauses lie between the first
    // and the last arrival.
    EXPECT_GE(total, 160) << "a pause after every byte, the last one too";

    start = Clock::now();
    ASSERT_EQ(WriteComData(UPS_PORT, "WXYZ", 4, 0), 0);
    EXPECT_LT(MsSince(start), 20);
    EXPECT_EQ(Collect(), "WXYZ");
}

TEST_F(SerialLine, WriteHeldByXoffFailsAfterItsDeadline) {
    Open();
    Send("\x13");  // XOFF from the UPS
    // Lets the terminal take in the XOFF, so that the write really finds its output stopped.
    SleepMs(100);
    auto start = Clock::now();
    EXPECT_EQ(WriteComData(UPS_PORT, "AB", 2, 0), -1);
    long took = MsSince(start);
    // The write gives up after about two seconds and does not wait for an XON without end.
    EXPECT_GE(took, 1900);
    EXPECT_LT(took, 3000);
}

TEST_F(SerialLine, WriteHeldByXoffGoesOnAfterXon) {
    Open();
    Send("\x13");
    SleepMs(100);
    std::thread xon([&] {
        SleepMs(300);
        Send("\x11");
    });
    auto start = Clock::now();
    EXPECT_EQ(WriteComData(UPS_PORT, "AB", 2, 0), 0);
    // The XON comes 300 ms after its thread starts, which is slightly before the clock here, hence
    // the lower limit of 250.
    EXPECT_GE(MsSince(start), 250);
    xon.join();
    EXPECT_EQ(Collect(), "AB");
}

TEST_F(SerialLine, ReadEndsAtTerminatorKeepingTheRestOfTheBurst) {
    Open();
    Send("ABCD\r\n");
    // One byte more than the maximum of 64, for the terminating zero.
    char buf[65];
    std::memset(buf, 'x', sizeof buf);
    int n = 0;
    auto start = Clock::now();
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, 13, 64, 300), 0);
    EXPECT_LT(MsSince(start), 150) << "the terminator ends the read, not the time-out";
    // The line feed arrived in the same burst as the terminator, so it is returned with it: four
    // letters, CR and LF.
    EXPECT_EQ(n, 6);
    EXPECT_STREQ(buf, "ABCD\r\n");
}

TEST_F(SerialLine, ReadEndsAtTerminatorInALaterPiece) {
    Open();
    std::thread ups([&] {
        Send("AB");
        SleepMs(80);
        // The terminator is found in the second piece, and the byte after it in that piece is
        // kept.
        Send("C\rX");
    });
    char buf[65];
    int n = 0;
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, '\r', 64, 300), 0);
    ups.join();
    EXPECT_STREQ(buf, "ABC\rX");
}

TEST_F(SerialLine, ReadEndsAtMaximumLeavingTheRest) {
    Open();
    Send("12345678");
    // All eight bytes must be waiting, so that the maximum of five ends the read and not the
    // arrival of the data.
    SleepMs(20);
    char buf[65];
    int n = 0;
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, -1, 5, 300), 0);
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(buf, "12345");
    // The three bytes left over were still waiting on the line. This read has no terminator and
    // ends by its idle time.
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, -1, 64, 100), 0);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(buf, "678");
}

TEST_F(SerialLine, SilentLineTimesOutNotEarlier) {
    Open();
    for (int timeout : {300, 50}) {
        char buf[65];
        std::memset(buf, 'x', sizeof buf);
        int n = 9;
        auto start = Clock::now();
        // Silence is not an error: the result is 0 and only the count of 0 tells the caller that
        // nothing came.
        ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, 13, 64, timeout), 0);
        long took = MsSince(start);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(buf[0], '\0');
        EXPECT_GE(took, timeout);
        EXPECT_LT(took, timeout + 100);
    }
}

TEST_F(SerialLine, TimeOutHoldsAcrossTheClockWrap) {
    Open();
    // Unsigned arithmetic sets the timer to 2^32 - 100. This holds only while the bias is 0, which
    // the teardown sees to.
    SetRunningTimerBias(0u - RunningTimer() - 100u);  // wraps 100 ms from now
    char buf[65];
    int n = 0;
    uint32_t before = RunningTimer();
    auto start = Clock::now();
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, 13, 64, 300), 0);
    // Taken from the steady clock, since the timer under test restarts from 0 in the middle of the
    // read.
    long took = MsSince(start);
    EXPECT_LT(RunningTimer(), before) << "the clock wrapped during the read";
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 400);
}

TEST_F(SerialLine, PiecesWithShortGapsAreReadWhole) {
    Open();
    std::thread ups([&] {
        for (const char* piece : {"AB", "CD", "EF"}) {
            Send(piece);
            SleepMs(100);
        }
    });
    char buf[65];
    int n = 0;
    auto start = Clock::now();
    // The gaps of 100 ms are below the idle time of 250. The last piece comes at about 200 ms, so
    // the read ends no sooner than 450.
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, -1, 64, 250), 0);
    long took = MsSince(start);
    ups.join();
    EXPECT_STREQ(buf, "ABCDEF");
    EXPECT_GE(took, 200 + 250) << "the idle time counts from the last piece";
}

TEST_F(SerialLine, LongGapEndsTheRead) {
    Open();
    std::thread ups([&] {
        Send("AB");
        SleepMs(400);
        Send("CD");
    });
    char buf[65];
    int n = 0;
    auto start = Clock::now();
    // The gap of 400 ms exceeds the idle time of 150, so the read returns the first piece alone.
    // The second read waits long enough to get the later piece.
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, -1, 64, 150), 0);
    long took = MsSince(start);
    EXPECT_STREQ(buf, "AB");
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 300);
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, -1, 64, 500), 0);
    ups.join();
    EXPECT_STREQ(buf, "CD");
}

TEST_F(SerialLine, HungUpLineIsAReadErrorWithTheBufferTerminated) {
    Open();
    // Closing the master hangs up the slave side, as if the device were gone.
    pty_.CloseMaster();
    master_ = -1;
    char buf[65];
    std::memset(buf, 'x', sizeof buf);
    int n = 0;
    auto start = Clock::now();
    EXPECT_EQ(ReadComData(UPS_PORT, buf, &n, 13, 64, 1000), -1);
    // A hang-up ends the read well before its time-out of 1000 ms.
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(buf[static_cast<std::size_t>(n)], '\0');
}

TEST_F(SerialLine, ClearDropsAtMost256WaitingBytes) {
    Open();
    Send(std::string(300, 'z'));
    auto start = Clock::now();
    ASSERT_EQ(ClearComBuffer(UPS_PORT, 60), 0);
    EXPECT_GE(MsSince(start), 60);
    char buf[401];
    int n = 0;
    ASSERT_EQ(ReadComData(UPS_PORT, buf, &n, -1, 400, 100), 0);
    // The clear takes one portion of 256 bytes, so 44 of the 300 are still there for the next
    // read.
    EXPECT_EQ(n, 300 - 256);
}

// Modem lines faked: a pseudo-terminal has none.
int g_lineBits = 0;
// Makes both fake calls fail, as the real ones do on a device without modem lines.
bool g_lineFails = false;
// Each output change in the order it was asked for: the line bits and whether they were switched
// on.
std::vector<std::pair<int, bool>> g_lineSets;
Clock::time_point g_lastSet;

int FakeGet(int, int* bits) {
    if (g_lineFails) return -1;
    *bits = g_lineBits;
    return 0;
}
// Only records the request; the input bits that FakeGet returns are not changed by it.
int FakeSet(int, int bits, bool on) {
    if (g_lineFails) return -1;
    g_lineSets.emplace_back(bits, on);
    g_lastSet = Clock::now();
    return 0;
}
const ModemLineOps kFakeLines{FakeGet, FakeSet};

class ContactLines : public SerialLine {
protected:
    void SetUp() override {
        SerialLine::SetUp();
        g_lineBits = 0;
        g_lineFails = false;
        g_lineSets.clear();
        // Put in place before a test opens the port, because the open itself may drive the lines.
        // The inherited teardown removes the fakes.
        SetModemLineOps(&kFakeLines);
    }
};

struct StatusCase {
    int lines;
    unsigned before, after;
};

TEST_F(ContactLines, InputsIntoTheStatusWord) {
    Open();
    // CTS stands for power fail and CAR for battery low. Both bits follow the lines in either
    // direction: 0xF011 with no line on becomes 0xF000, and the high bits are kept. DSR and RNG
    // have no effect.
    const StatusCase cases[] = {
        {0, 0, 0},
        {TIOCM_CTS, 0, BASIC_POWER_FAIL},
        {TIOCM_CAR, 0, BASIC_BATTERY_LOW},
        {TIOCM_CTS | TIOCM_CAR, 0xF000, 0xF000 | BASIC_POWER_FAIL | BASIC_BATTERY_LOW},
        {0, 0xF011, 0xF000},
        {TIOCM_DSR | TIOCM_RNG, 0x0011, 0},
    };
    for (const auto& c : cases) {
        g_lineBits = c.lines;
        unsigned status = c.before;
        ASSERT_EQ(GetBasicUpsStatus(&status), 0);
        EXPECT_EQ(status, c.after) << std::hex << c.lines << " " << c.before;
    }
    g_lineFails = true;
    unsigned status = 0x55;
    // When the lines cannot be read, the caller's word keeps its old value.
    EXPECT_EQ(GetBasicUpsStatus(&status), -1);
    EXPECT_EQ(status, 0x55u);
}

TEST_F(ContactLines, OpenSetsTheRestingLevels) {
    ASSERT_EQ(SetContactClosureLine(UPS_PORT, true), 0);
    ASSERT_EQ(SetExternalSignalValue(UPS_PORT, 0x1000), 0);
    Open();
    // The open first puts RTS to rest and then sets DTR from bit 0x1000 of the stored value. With
    // that bit clear, the second open switches DTR off.
    EXPECT_EQ(g_lineSets, (std::vector<std::pair<int, bool>>{{TIOCM_RTS, false}, {TIOCM_DTR, true}}));
    TerminateComPort(UPS_PORT);
    g_lineSets.clear();
    ASSERT_EQ(SetExternalSignalValue(UPS_PORT, 0xFFFFEEFF), 0);
    Open();
    EXPECT_EQ(g_lineSets, (std::vector<std::pair<int, bool>>{{TIOCM_RTS, false}, {TIOCM_DTR, false}}));
}

// A smart UPS's cable may take its supply from DTR or RTS: its lines stay as
// the device has them, at the open and when the line words are set.
TEST_F(ContactLines, OtherLinesKeepTheirOutputsAndModemControl) {
    termios device{};
    ASSERT_EQ(tcgetattr(slave_, &device), 0);
    // The opposite of what a contact-closure line gets, so any change made by the open would show.
    device.c_cflag = (device.c_cflag | HUPCL) & ~static_cast<tcflag_t>(CLOCAL);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &device), 0);
    ASSERT_EQ(SetExternalSignalValue(UPS_PORT, 0xFFFFEEFF), 0);
    Open();
    // The value is set once before the open and once on the open port; neither may drive a line.
    ASSERT_EQ(SetExternalSignalValue(UPS_PORT, 0x1100), 0);
    EXPECT_EQ(g_lineSets, (std::vector<std::pair<int, bool>>{}));
    EXPECT_EQ(PortSettings().c_cflag & (CLOCAL | HUPCL), tcflag_t{HUPCL}) << "as the device has them";
}

// A contact-closure line: DCD carries the battery-low contact, so CLOCAL is
// set (its drop must not hang the line up), and HUPCL cleared (a close must
// not drop RTS, the shutdown output); set at once and at every later open.
TEST_F(ContactLines, ContactClosureLineIsLocalAndKeepsItsLevelsThroughAClose) {
    Open();
    EXPECT_EQ(PortSettings().c_cflag & CLOCAL, 0u);
    ASSERT_EQ(SetContactClosureLine(UPS_PORT, true), 0);
    EXPECT_EQ(PortSettings().c_cflag & (CLOCAL | HUPCL), tcflag_t{CLOCAL});
    TerminateComPort(UPS_PORT);
    termios reset{};
    ASSERT_EQ(tcgetattr(slave_, &reset), 0);
    // Undoes the flags on the device while the port is closed, so the next open has to set them
    // again and cannot just find them.
    reset.c_cflag = (reset.c_cflag | HUPCL) & ~static_cast<tcflag_t>(CLOCAL);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &reset), 0);
    Open();
    EXPECT_EQ(PortSettings().c_cflag & (CLOCAL | HUPCL), tcflag_t{CLOCAL});
}

// A read or write that finds the device gone marks the port, so the monitor
// can open it again; a fresh open clears the mark.
TEST_F(SerialLine, HangUpMarksThePortFailedUntilItIsOpenedAgain) {
    Open();
    EXPECT_FALSE(ComPortFailed(UPS_PORT));
    pty_.CloseMaster();
    char buffer[16];
    int count = 0;
    EXPECT_EQ(ReadComData(UPS_PORT, buffer, &count, -1, 15, 100), -1);
    EXPECT_TRUE(ComPortFailed(UPS_PORT));
    zlh::PtyPair again;
    ASSERT_EQ(again.OpenAsMade(), 0);
    // Opened over the failed row, without a close in between, and on a new pair because the first
    // has lost its master.
    ASSERT_EQ(CreateComPort(UPS_PORT, again.Name()), 0);
    EXPECT_FALSE(ComPortFailed(UPS_PORT));
}

TEST_F(ContactLines, ShutdownOutputThatCannotBeDrivenFailsAtOnce) {
    Open();
    g_lineFails = true;
    auto start = Clock::now();
    EXPECT_EQ(ShutdownBasicUps(0, BASIC_SHUTDOWN_LEVEL), -1);
    EXPECT_LT(MsSince(start), 100);
}

// The level passed to the call and the state that RTS must then take.
class ShutdownOutput : public ContactLines, public ::testing::WithParamInterface<std::pair<unsigned, bool>> {};

TEST_P(ShutdownOutput, DrivenAfterTheDelayAndHeldTenSeconds) {
    Open();
    // Forgets what the open may have driven, so that only the shutdown is compared.
    g_lineSets.clear();
    auto start = Clock::now();
    ASSERT_EQ(ShutdownBasicUps(200, GetParam().first), 0);
    long took = MsSince(start);
    // Exactly one change: the output is still at its level when the call returns. Each run takes
    // over ten seconds because of the hold.
    ASSERT_EQ(g_lineSets, (std::vector<std::pair<int, bool>>{{TIOCM_RTS, GetParam().second}}));
    long setAt = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(g_lastSet - start).count());
    EXPECT_GE(setAt, 200);
    EXPECT_LT(setAt, 300);
    EXPECT_GE(took - setAt, 10000);
    EXPECT_LT(took, 10600);
}

INSTANTIATE_TEST_SUITE_P(Levels, ShutdownOutput,
                         ::testing::Values(std::pair{BASIC_SHUTDOWN_LEVEL, true},
                                           std::pair{~BASIC_SHUTDOWN_LEVEL, false}));

// The type the language allows a signal handler to write.
volatile sig_atomic_t g_alarms = 0;
void OnAlarm(int) { g_alarms = g_alarms + 1; }

TEST(Delay, ZeroReturnsAtOnceAndSignalsDoNotCutItShort) {
    auto start = Clock::now();
    MyDelay(0);
    EXPECT_LT(MsSince(start), 2);

    struct sigaction sa {}, old {};
    // The flags stay 0, without SA_RESTART, so each alarm interrupts a sleeping call.
    sa.sa_handler = OnAlarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &old);
    // An alarm every 50 ms, about six during the delay. A delay that did not go on after the first
    // would end near 50 ms.
    itimerval every{{0, 50000}, {0, 50000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    g_alarms = 0;
    start = Clock::now();
    MyDelay(300);
    long took = MsSince(start);
    itimerval off{};
    // The timer must stop before the old handler comes back: by default a further SIGALRM would
    // end the process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GE(g_alarms, 3);
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 400);
}

TEST(Clock, DifferencesHoldAcrossTheWrap) {
    SetRunningTimerBias(0u - RunningTimer() - 50u);
    uint32_t before = RunningTimer();
    EXPECT_GT(before, 0xFFFFFF00u);
    MyDelay(120);
    uint32_t after = RunningTimer();
    // Reset before the checks, since this test has no fixture to do it.
    SetRunningTimerBias(0);
    EXPECT_LT(after, before) << "wrapped";
    // Unsigned subtraction gives the true distance although the later value is the smaller one.
    EXPECT_GE(after - before, 120u);
    EXPECT_LT(after - before, 200u);
}

TEST(Clock, FollowsTheMonotonicClock) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Multiplied in 64 bits and then cut to 32, so it wraps at the same point as the timer.
    uint32_t expected = static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
    // The timer is read later, so the difference is small. If it lagged behind, the unsigned
    // result would be huge and fail.
    EXPECT_LE(RunningTimer() - expected, 5u);
}

TEST(HostName, IsTheNodeName) {
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    char out[65];
    ASSERT_EQ(GetHostName(out), 0);
    // The buffer holds 64 characters and the zero; a longer node name is compared by its first 64.
    EXPECT_EQ(std::string(out), std::string(u.nodename).substr(0, 64));
}

TEST_F(SerialLine, DescriptorHelpers) {
    int fd = open(name_, O_RDWR | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(fd, 0);
    char buf[8];
    int got = 5;
    // With no data the read returns 1 and a count of 0. A failed one, as after the release below,
    // returns 0 and a count of -1.
    EXPECT_EQ(AIOReadData(fd, buf, sizeof buf, &got), 1) << "nothing waiting is no error";
    EXPECT_EQ(got, 0);
    int written = 0;
    AIOWriteData(fd, "hi", 2, &written);
    EXPECT_EQ(written, 2);
    AIOReleasePort(fd);
    EXPECT_EQ(AIOReadData(fd, buf, sizeof buf, &got), 0);
    EXPECT_EQ(got, -1);
    AIOWriteData(-1, "hi", 2, &written);
    EXPECT_EQ(written, -1);
}

}  // namespace
