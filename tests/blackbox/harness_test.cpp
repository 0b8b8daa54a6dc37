// The harness itself: stand-ins, datagram sender, pseudo-terminal, segment
// view and configuration writer, each against the real thing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "harness.h"
#include "upsfile.h"

using namespace zlh;

namespace {

// ---- Stand-ins --------------------------------------------------------------

class StandIns : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InstallStandIns({0.6}), 0); }
};

struct Started {
    const char* command;  // as the monitor hands it to the shell
    const char* record;
};

TEST_F(StandIns, ProgramsStartedThroughTheShellRecordEachStart) {
    const Started cases[] = {
        {"/etc/zoltplus/agentpoll&", "agentpoll"},
        {"/etc/zoltplus/mibserve&", "mibserve"},
        {"/etc/zoltplus/notepop&", "notepop"},
        {"/etc/zoltplus/down", "down"},
    };
    for (const Started& c : cases) {
        SCOPED_TRACE(c.command);
        struct stat st {};
        // The path ends at the "&": "/etc/zoltplus/agentpoll&" is looked up as
        // "/etc/zoltplus/agentpoll". For "down", which has none, strcspn gives the full length and
        // the path stays whole.
        ASSERT_EQ(stat(std::string(c.command).substr(0, std::strcspn(c.command, "&")).c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        ASSERT_EQ(RunCommand({"/bin/sh", "-c", c.command}, 5000), 0);
        ASSERT_EQ(RunCommand({"/bin/sh", "-c", c.command}, 5000), 0);
        // A background start lets the shell return before the program has written its record, so
        // the count is waited for. Two runs must give two records, which shows that a start adds
        // to the record and does not replace it.
        ASSERT_TRUE(WaitUntil([&] { return StandInRecords(c.record).size() == 2; }, 5000));
        for (const StandInRecord& r : StandInRecords(c.record)) {
            EXPECT_EQ(r.word, "start");
            // Seconds since the epoch passed 1e9 in 2001, so a zero or a time counted from boot
            // fails here.
            EXPECT_GT(r.time, 1e9);
            // atoi gives 0 for text that does not begin with a number, so a missing process id
            // fails too.
            EXPECT_GT(std::atoi(r.rest.c_str()), 0) << "the record names the process";
        }
    }
}

TEST_F(StandIns, MailIsFirstOnPathAndRecordsArgumentsAndWholeInput) {
    // The body has a line that reads just "end" and no newline after its last line; a recorder
    // that stopped at such a marker, or kept whole lines only, would lose part of it.
    const std::string body =
        "To: op@example.org\r\nSubject: UPS Alarm\r\n\r\nline with end\r\nend\nno newline";
    ASSERT_TRUE(WriteFile("/tmp/zoltpro.mail", body));
    StartOptions fromFile;
    fromFile.stdinPath = "/tmp/zoltpro.mail";
    // Blanks and shell characters reach the stand-in as one argument.
    const std::string odd = "a b;$(touch /tmp/pwned)|c@d";
    ASSERT_EQ(RunCommand({"mail", odd}, 5000, fromFile), 0);
    ASSERT_EQ(RunCommand({"mail", "x@y", "-s", "two"}, 5000), 0);

    std::vector<MailCall> calls = MailCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{odd});
    EXPECT_EQ(calls[0].input, body);
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"x@y", "-s", "two"}));
    // The second call was given no stdinPath; its record must be empty and not repeat the first
    // body.
    EXPECT_EQ(calls[1].input, "");
    EXPECT_LE(calls[0].time, calls[1].time);
    // This file would exist if a shell had expanded the $(...) in the argument.
    EXPECT_FALSE(FileExists("/tmp/pwned"));
}

TEST_F(StandIns, ShutdownCommandRunsForItsGivenTime) {
    auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCommand({"/bin/sh", "-c", std::string(SHUTDOWN_STANDIN) + " -h now"}, 5000), 0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::vector<StandInRecord> r = StandInRecords("shutdown");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].word, "start");
    EXPECT_EQ(r[0].rest, "-h now");
    EXPECT_EQ(r[1].word, "end");
    // The bound is 50 ms under the 0.6 s asked for, to allow for timer and clock rounding. The
    // same bound on took shows that the caller is held up for that time as well.
    EXPECT_GE(r[1].time - r[0].time, 0.55);
    EXPECT_GE(took, 0.55);
    EXPECT_LT(took, 3.0);
}

// ---- Processes ----------------------------------------------------------------

TEST(Processes, ExitStatusTimeOutAndSignal) {
    EXPECT_EQ(RunCommand({"/bin/sh", "-c", "exit 7"}, 5000), 7);
    // A program that cannot be executed gives -1, which no exit status (0 to 255) can be mistaken
    // for.
    EXPECT_EQ(RunCommand({"/nonexistent/program"}, 5000), -1);

    Process p;
    ASSERT_EQ(p.Start({"/bin/sleep", "30"}), 0);
    EXPECT_EQ(p.Wait(100), -1) << "still running after the time-out";
    EXPECT_TRUE(ProcessAlive(p.pid()));
    EXPECT_FALSE(FindProcesses("sleep").empty());
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    // Death by a signal is reported as the shell does it, 128 plus the signal number: SIGTERM is
    // 15, so 143.
    EXPECT_EQ(p.Wait(5000), 128 + SIGTERM);

    StartOptions out;
    out.stdoutPath = "/tmp/out.txt";
    out.env = {"ZL_PROBE=seen"};
    ASSERT_EQ(RunCommand({"/bin/sh", "-c", "echo $ZL_PROBE; echo err >&2"}, 5000, out), 0);
    // Only stdoutPath was set, yet "err" is in the file as well: standard error goes to the same
    // place.
    EXPECT_EQ(ReadFile("/tmp/out.txt"), "seen\nerr\n");
    // The text may match part of a line: "see" counts the line "seen".
    EXPECT_EQ(CountLines("/tmp/out.txt", "see"), 1);
}

// ---- Datagrams ----------------------------------------------------------------

class Datagrams : public ::testing::Test {
protected:
    void SetUp() override {
        // Close-on-exec keeps programs started by a test from inheriting the socket and holding
        // the port after TearDown has closed it.
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd_, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(2557);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    void TearDown() override { close(fd_); }

    // One datagram and its source port; "" when none came within 2 s.
    std::string Receive(int* sourcePort) {
        pollfd p{fd_, POLLIN, 0};
        // The poll bounds the wait, since recvfrom on this blocking socket would hang the test if
        // a datagram were lost.
        if (poll(&p, 1, 2000) != 1) return {};
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (sourcePort) *sourcePort = ntohs(from.sin_port);
        return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
    }

    int fd_ = -1;
};

// Owner of the loopback UDP socket bound to port, from /proc/net/udp; -1 none.
long SocketOwner(int port) {
    std::istringstream in(ReadFile("/proc/net/udp"));
    std::string line;
    // The first line holds the column titles.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string sl, local, remote, st, queues, timer, retr;
        long uid = -1;
        // The fields before uid are read only to step over them; the queue pair and the timer pair
        // are each one word, joined by a colon.
        f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid;
        std::size_t colon = local.find(':');
        // The local address is written as hex address, colon, hex port: port 2557 shows as
        // ":09FD", and 0x09FD is 2557.
        if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
            return uid;
    }
    return -1;
}

TEST_F(Datagrams, RawBytesOfAnySizeArriveUnchanged) {
    // Lengths are given explicitly because zero bytes would end a C string; the eight zeros arrive
    // only if the sender goes by size and not by strlen.
    const std::string cases[] = {std::string("\x01\x02\x03", 3), std::string(8, '\0'),
                                 std::string(12, '\x7f'), std::string("\xff", 1)};
    for (const std::string& bytes : cases) {
        ASSERT_EQ(SendDatagram(2557, bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
        EXPECT_EQ(Receive(nullptr), bytes);
    }
    ASSERT_EQ(SendIpcMessage(2557, 600, -2), 8);
    std::string m = Receive(nullptr);
    ASSERT_EQ(m.size(), 8u);
    int32_t code, value;
    // The message is two 4-byte integers in host byte order, code first. They are copied out
    // because the string's bytes need not be aligned for an int32_t; the value -2 shows that the
    // sign survives.
    std::memcpy(&code, m.data(), 4);
    std::memcpy(&value, m.data() + 4, 4);
    EXPECT_EQ(code, 600);
    EXPECT_EQ(value, -2);
}

TEST_F(Datagrams, SenderSocketBelongsToTheGivenUserWhileHeld) {
    Sender nobody;
    nobody.uid = 65534;
    nobody.gid = 65534;
    nobody.groups = {4242};
    // The kernel lists a socket only while it is open, so the sender holds it for 1.5 s and
    // SocketOwner must look within that time.
    nobody.holdMs = 1500;
    ASSERT_EQ(SendIpcMessage(2557, 17, 1, nobody), 8);
    int port = 0;
    ASSERT_EQ(Receive(&port).size(), 8u);
    EXPECT_EQ(SocketOwner(port), 65534) << "port " << port;

    ASSERT_EQ(SendIpcMessage(2557, 17, 2), 8);
    ASSERT_EQ(Receive(&port).size(), 8u);
    EXPECT_EQ(SocketOwner(port), static_cast<long>(getuid()));
}

// ---- Pseudo-terminal ----------------------------------------------------------

TEST(Pty, MasterSeesWhatAProgramWritesWithArrivalTimes) {
    PtyPair pty;
    ASSERT_EQ(pty.Open("/tmp/modem0"), 0);
    char target[256] = {};
    // readlink adds no terminating zero; the zeroed buffer and the size less one supply it.
    ASSERT_GT(readlink("/tmp/modem0", target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(pty.Name()), target);

    // Each write opens and closes the line again, as a dial-out does; the
    // held slave keeps the master usable in between.
    Process writer;
    ASSERT_EQ(writer.Start({"/bin/sh", "-c",
                            "printf 'ATZ\\r' > /tmp/modem0; sleep 0.3; "
                            "printf 'ATDT123\\r' > /tmp/modem0; printf '+++\\r' > /tmp/modem0"}),
              0);
    ASSERT_TRUE(pty.ReadUntil("+++\r", 5000));
    EXPECT_EQ(writer.Wait(5000), 0);
    EXPECT_EQ(pty.Received(), "ATZ\rATDT123\r+++\r");
    // One arrival per byte: 4 for "ATZ\r", 8 for "ATDT123\r" and 4 for "+++\r" make 16.
    ASSERT_EQ(pty.arrivals().size(), 16u);
    // Byte 3 is the "\r" that ends the first write and byte 4 the "A" that begins the second, so
    // the 0.3 s sleep lies between them. The limit of 250000 us leaves 50 ms of slack.
    int64_t gap = pty.arrivals()[4].timeUs - pty.arrivals()[3].timeUs;
    EXPECT_GE(gap, 250000) << "the pause between the writes shows in the times";
    EXPECT_LT(pty.arrivals()[15].timeUs - pty.arrivals()[4].timeUs, 250000);

    // And the other way: the modem's answer reaches the program.
    int fd = open("/tmp/modem0", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pty.Write("OK\r\n"), 4);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char answer[8] = {};
    // All four bytes in one read show a raw line. With the usual terminal input settings the "\r"
    // would become a newline and the read would end after three bytes, "OK\n".
    EXPECT_EQ(read(fd, answer, sizeof answer), 4);
    EXPECT_STREQ(answer, "OK\r\n");
    close(fd);

    pty.Clear();
    auto begin = MonotonicUs();
    // The read may last 2000 ms but gives up after 100 ms of silence; finishing in under a second
    // shows that the second limit ended it.
    pty.ReadFor(2000, 100);
    EXPECT_TRUE(pty.Received().empty());
    EXPECT_LT(MonotonicUs() - begin, 1000000) << "an idle line ends the read early";
}

// ---- Segment "1" and the configuration file -------------------------------------

TEST(Segment, ViewAndPermissionsOfAnExistingSegment) {
    EXPECT_EQ(SegmentId('1'), -1);
    Segment1 none;
    EXPECT_FALSE(none.Attach());

    key_t key = SegmentKey('1');
    // IPC_EXCL makes the call fail if the segment exists, so the mode and size checked below are
    // the ones given here.
    int id = shmget(key, sizeof(UpsBuffer), IPC_CREAT | IPC_EXCL | 0660);
    ASSERT_GE(id, 0);
    auto* b = static_cast<UpsBuffer*>(shmat(id, nullptr, 0));
    // shmat reports failure as -1, not as a null pointer.
    ASSERT_NE(b, reinterpret_cast<UpsBuffer*>(-1));
    b->vekUpsAlarmDescr = ALARM_INPUT_BAD;
    CopyField(b->upsIdentName, "probe");

    ASSERT_TRUE(WaitSegment1(true, 1000));
    Segment1 view;
    ASSERT_TRUE(view.Attach());
    EXPECT_EQ(view->vekUpsAlarmDescr, ALARM_INPUT_BAD);
    EXPECT_STREQ(view->upsIdentName, "probe");
    SegmentPerm perm = SegmentPermissions('1');
    EXPECT_TRUE(perm.exists);
    EXPECT_EQ(perm.mode, 0660u);
    EXPECT_EQ(perm.size, sizeof(UpsBuffer));
    // The two attachments are b and view, both in this process.
    EXPECT_EQ(perm.attached, 2u);

    shmdt(b);
    // Removal only marks the segment while view is still attached; the Detach that follows is the
    // last one and frees it.
    shmctl(id, IPC_RMID, nullptr);
    view.Detach();
    EXPECT_TRUE(WaitSegment1(false, 1000));
    EXPECT_FALSE(SegmentPermissions('1').exists);
}

TEST(Config, FieldsLandAtTheirFileOffsets) {
    ConfigFile cfg;
    EXPECT_EQ(cfg->vekCountdownSetting, 5) << "starts from the monitor's defaults";
    CopyField(cfg->upsIdentName, "ups-a");
    CopyField(cfg->vekUpsComPort, "/tmp/ups0");
    CopyField(cfg->vekEMailAddress, "op@example.org");
    cfg->vekSignalType = 0;
    // Four different bytes, so a word that is shifted or has its bytes swapped cannot pass.
    cfg->nSignalSettings = 0x12345678;
    cfg->nDateFormat = 3;
    cfg->OutletTable[0].nOnOff = 9;
    ASSERT_EQ(cfg.Write(), 0);

    const std::string file = ReadFile(CONFIG_PATH);
    ASSERT_EQ(file.size(), CONFIG_SIZE);
    struct stat st {};
    ASSERT_EQ(stat(CONFIG_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Reads up to the first zero byte, so it also checks that the text is terminated in its field.
    auto text = [&](std::size_t at) { return std::string(file.c_str() + at); };
    auto word = [&](std::size_t at) {
        int32_t v;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    EXPECT_EQ(text(0), "ups-a");                   // chunk 1
    // Offsets are written as the chunk's start in the file plus the field's place in the chunk,
    // here 2756. They are literals, so a mistake in the table that the writer uses shows up here.
    EXPECT_EQ(text(2720 + 36), "/tmp/ups0");       // chunk 4, vekUpsComPort
    EXPECT_EQ(word(2720 + 296), 5);                // chunk 4, vekCountdownSetting
    EXPECT_EQ(text(3240 + 2168), "op@example.org");  // chunk 5, vekEMailAddress
    EXPECT_EQ(word(14512), 0);                     // chunk 12, vekSignalType
    EXPECT_EQ(word(14516), 0x12345678);            // chunk 12, nSignalSettings
    EXPECT_EQ(word(14796 + 4), 9);                 // chunk 14, outlet row 0
    EXPECT_EQ(word(15056), 3);                     // chunk 15
}

// The harness keeps its own chunk table; the monitor's reader must agree.
TEST(Config, MonitorReaderLoadsWhatTheHarnessWrote) {
    ConfigFile cfg;
    CopyField(cfg->upsIdentName, "ups-b");
    CopyField(cfg->vekUpsComPort, "/tmp/ups1");
    cfg->vekCountdownSetting = 3;
    cfg->vekSignalType = 0;
    cfg->nSignalSettings = 0x77;
    cfg->nDateFormat = 2;
    ASSERT_EQ(cfg.Write(), 0);

    auto loaded = std::make_unique<UpsBuffer>();
    UpsBuffer* saved = lpUpsBuffer;
    // ReadConfigFile takes no buffer; it fills the record that this global points to, so the
    // test's own record is swapped in for the call.
    lpUpsBuffer = loaded.get();
    MakeUpsFileName("/etc/zoltplus/zlmonpro");
    const int rc = ReadConfigFile();
    // Put back before the assertion: a failed ASSERT_EQ returns at once, which would leave the
    // global pointing at a record already freed.
    lpUpsBuffer = saved;
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(loaded->upsIdentName, "ups-b");
    EXPECT_STREQ(loaded->vekUpsComPort, "/tmp/ups1");
    EXPECT_EQ(loaded->vekCountdownSetting, 3);
    // The test never sets the timer; the reader derives it from the setting, 3 minutes times 60
    // seconds.
    EXPECT_EQ(loaded->vekCountdownTimer, 180);
    EXPECT_EQ(loaded->vekSignalType, 0);
    EXPECT_EQ(loaded->nSignalSettings, 0x77u);
    EXPECT_EQ(loaded->nDateFormat, 2);
}

}  // namespace
