/*
 * Drives the datagram layer over real loopback sockets. A test opens a port with OpenConnect,
 * sends from a second socket or from a forked child running as another user, runs GetSocketData,
 * and compares g_received with what should have passed the filters. The sink vector, the error log
 * and the owner of KEY_FILE are shared by the tests, so the fixture resets them before each one.
 * Changing the file's owner and the child's user needs root, and the ports are fixed, so two runs
 * on one host would disturb each other.
 */
#include "ipc.h"

#include <algorithm>
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "errorlog.h"
#include "unit_helpers.h"
#include "sharemem.h"

namespace {
std::vector<std::pair<int, int>> g_received;
}

// Unlike the helpers around it, this has external linkage, so code outside this file can call it
// by name. It appends in call order, which lets the tests check order as well as content.
void MessageSink(int code, int value) { g_received.emplace_back(code, value); }

namespace {

using Messages = std::vector<std::pair<int, int>>;
constexpr uid_t kNobody = 65534;

using zltest::ErrorLogText;

// Counts lines, not occurrences: a line holding the text twice still counts once. The tests use it
// to show that several dropped datagrams gave one log line.
int CountLines(const std::string& text, const std::string& what) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos) ++n;
    return n;
}

// A plain UDP socket of this process bound to address:0.
int RawSocket(const char* address = "127.0.0.1") {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0 from the initializer, so the kernel picks a free one. The address matters
    // more: it becomes the source address the receiver sees.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, address, &addr.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool SendRaw(int s, int port, const void* data, std::size_t len) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    // A length of 0 is valid for UDP and sends an empty datagram; sendto then returns 0, which
    // equals len, so the call counts as a success.
    return sendto(s, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(len);
}

bool SendMessageRaw(int s, int port, int code, int value) {
    // The struct goes out as it lies in memory, in host byte order.
    IpcMessage m{code, value};
    return SendRaw(s, port, &m, sizeof m);
}

// Runs receive steps until count messages came or the time is up.
void Receive(std::size_t count, int ms = 1000) {
    // Counts only the time slept, so the real wait is a little longer. The count is a total since
    // g_received was last cleared: after one message, Receive(2) waits for one more. A count that
    // is never reached costs the whole time, which is how tests show that nothing arrives.
    for (int waited = 0; waited <= ms; waited += 5) {
        GetSocketData();
        if (g_received.size() >= count) break;
        usleep(5000);
    }
}

bool WaitForInputSignal(int ms = 1000) {
    for (int waited = 0; waited <= ms; waited += 2) {
        if (SocketInputWaiting()) return true;
        usleep(2000);
    }
    return false;
}

// Sends from a socket owned by another user; the socket stays open until
// the returned child is released.
struct ForeignSender {
    pid_t pid = -1;
    int release[2] = {-1, -1};

    bool Start(uid_t uid, int port, int code, int value, int times) {
        // The ready pipe tells the parent that the sends are done; the release pipe keeps the
        // child, and with it the socket, alive until the destructor runs.
        int ready[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return false;
        pid = fork();
        if (pid == 0) {
            // Groups go first, because after setuid the process no longer has the right to change
            // them. The child leaves through _exit so that it doesn't run the test program's exit
            // handlers or flush its copied buffers.
            if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(1);
            int s = RawSocket();
            char ok = 'y';
            for (int i = 0; i < times; ++i)
                if (s < 0 || !SendMessageRaw(s, port, code, value)) ok = 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            char c;
            // Blocks until the parent writes a byte, so the socket still has its owner while the
            // parent reads the datagrams.
            if (read(release[0], &c, 1) < 0) _exit(1);
            _exit(0);
        }
        char ok = 0;
        bool sent = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
        close(ready[1]);
        return sent;
    }
    ~ForeignSender() {
        if (pid > 0) {
            // The byte lets the child end by itself; if it can't be written, the child is killed,
            // so that waitpid can't block on it. Waiting also keeps a zombie from staying behind.
            if (write(release[1], "x", 1) != 1) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : release)
            if (fd >= 0) close(fd);
    }
};

class Ipc : public ::testing::Test {
protected:
    void SetUp() override {
        CloseConnect();
        g_received.clear();
        unlink(ERROR_LOG_FILE);
        // Group 0 keeps kNobody out of the key group by default. A test that wants that user heard
        // changes the group itself.
        ASSERT_EQ(chown(KEY_FILE, 0, 0), 0);
    }
    void TearDown() override {
        CloseConnect();
        for (int s : sockets_) close(s);
    }
    int Raw(const char* address = "127.0.0.1") {
        int s = RawSocket(address);
        if (s >= 0) sockets_.push_back(s);
        return s;
    }
    // Sender sockets stay open until TearDown, so they still exist while the receive steps look at
    // their datagrams.
    std::vector<int> sockets_;
};

TEST_F(Ipc, OnlyEightByteDatagramsReachTheSink) {
    ASSERT_EQ(OpenConnect(MONITOR_PORT), 0);
    int s = Raw();
    ASSERT_GE(s, 0);
    EXPECT_FALSE(SocketInputWaiting());
    // On a little-endian host the first eight bytes read as the ints 17 and 3. The 12-byte
    // datagram starts with the same pair, so if it were cut to eight bytes instead of dropped,
    // {CMD_TEST_NOW, 3} would show up twice.
    const unsigned char bytes[12] = {17, 0, 0, 0, 3, 0, 0, 0, 9, 9, 9, 9};
    const IpcMessage after{CMD_SETTINGS_CHANGED, 0};
    ASSERT_TRUE(SendRaw(s, MONITOR_PORT, bytes, 0));
    ASSERT_TRUE(SendRaw(s, MONITOR_PORT, bytes, 7));
    ASSERT_TRUE(SendRaw(s, MONITOR_PORT, bytes, 8));
    ASSERT_TRUE(SendRaw(s, MONITOR_PORT, bytes, 12));
    ASSERT_TRUE(SendRaw(s, MONITOR_PORT, bytes, 0));
    ASSERT_TRUE(SendRaw(s, MONITOR_PORT, &after, sizeof after));
    EXPECT_TRUE(WaitForInputSignal());
    Receive(2);
    // Receive stops at the second message; the pause and the extra step would bring in a third one
    // if a wrong length had been let through.
    usleep(20000);
    GetSocketData();
    EXPECT_EQ(g_received, (Messages{{CMD_TEST_NOW, 3}, {CMD_SETTINGS_CHANGED, 0}}));
    EXPECT_FALSE(SocketInputWaiting());
    EXPECT_EQ(ErrorLogText(), "") << "other lengths are dropped silently";
}

TEST_F(Ipc, ThreeDatagramsInOneStepInOrder) {
    ASSERT_EQ(OpenConnect(SNMP_MANAGER_PORT), 0);
    int s = Raw();
    for (int code : {MSG_GET_SETTINGS_DATA, MSG_SET_OUTLET_DATA, MSG_TEST_NOW})
        ASSERT_TRUE(SendMessageRaw(s, SNMP_MANAGER_PORT, code, code * 2));
    ASSERT_TRUE(WaitForInputSignal());
    // Gives all three datagrams time to arrive, so that the single step below has to deliver them
    // together.
    usleep(20000);
    GetSocketData();
    EXPECT_EQ(g_received, (Messages{{301, 602}, {352, 704}, {333, 666}}));
}

// However many datagrams wait, one receive step hands on a bounded number
// and leaves the rest for the next pass, so the UPS is polled in between.
TEST_F(Ipc, OneStepTakesABoundedShareOfAFlood) {
    ASSERT_EQ(OpenConnect(MONITOR_PORT), 0);
    int s = Raw();
    // Needs four passes: the first three take a full share each and the fourth takes the last 5.
    // The value i serves as a sequence number, so the loop at the end shows that nothing was lost
    // or reordered.
    const int sent = 3 * IPC_DATAGRAMS_PER_PASS + 5;
    for (int i = 0; i < sent; ++i) ASSERT_TRUE(SendMessageRaw(s, MONITOR_PORT, CMD_TEST_NOW, i));
    ASSERT_TRUE(WaitForInputSignal());
    usleep(20000);
    GetSocketData();
    EXPECT_EQ(g_received.size(), static_cast<std::size_t>(IPC_DATAGRAMS_PER_PASS));
    EXPECT_TRUE(SocketInputWaiting()) << "the next pass goes on reading";
    for (int pass = 0; pass < 3; ++pass) GetSocketData();
    ASSERT_EQ(g_received.size(), static_cast<std::size_t>(sent));
    for (int i = 0; i < sent; ++i) EXPECT_EQ(g_received[static_cast<std::size_t>(i)].second, i);
    EXPECT_FALSE(SocketInputWaiting());
}

// Rotating source addresses cannot fill the log: the lines about dropped
// datagrams have one budget per minute, whoever sends them.
TEST_F(Ipc, DropLinesAreLimitedInTotalNotPerSender) {
    ASSERT_EQ(OpenConnect(MONITOR_PORT), 0);
    for (int i = 2; i < 40; ++i) {
        const std::string address = "127.0.0." + std::to_string(i);
        int s = Raw(address.c_str());
        ASSERT_GE(s, 0) << address;
        ASSERT_TRUE(SendMessageRaw(s, MONITOR_PORT, CMD_TEST_NOW, 3));
    }
    usleep(20000);
    for (int pass = 0; pass < 5; ++pass) GetSocketData();
    EXPECT_TRUE(g_received.empty());
    EXPECT_EQ(CountLines(ErrorLogText(), "not a local address"), 1) << ErrorLogText();
}

TEST_F(Ipc, SenderOutsideTheKeyGroupIsDroppedWithOneLine) {
    ASSERT_EQ(OpenConnect(MONITOR_PORT), 0);
    {
        ForeignSender sender;
        ASSERT_TRUE(sender.Start(kNobody, MONITOR_PORT, CMD_TEST_NOW, 3, 3));
        Receive(1, 300);
        EXPECT_TRUE(g_received.empty());
        std::string log = ErrorLogText();
        EXPECT_EQ(CountLines(log, "not an operator"), 1) << log;
        EXPECT_EQ(CountLines(log, "  ipc  "), 1) << log;
    }
    // Once the key file's group is nobody's, the same sender is heard.
    ASSERT_EQ(chown(KEY_FILE, 0, kNobody), 0);
    ForeignSender sender;
    ASSERT_TRUE(sender.Start(kNobody, MONITOR_PORT, CMD_TEST_NOW, 3, 1));
    Receive(1);
    EXPECT_EQ(g_received, (Messages{{CMD_TEST_NOW, 3}}));
}

TEST_F(Ipc, OtherSourceAddressIsDropped) {
    ASSERT_EQ(OpenConnect(MONITOR_PORT), 0);
    int s = Raw("127.0.0.2");
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendMessageRaw(s, MONITOR_PORT, CMD_TEST_NOW, 3));
    ASSERT_TRUE(SendMessageRaw(s, MONITOR_PORT, CMD_TEST_NOW, 3));
    Receive(1, 300);
    EXPECT_TRUE(g_received.empty());
    EXPECT_EQ(CountLines(ErrorLogText(), "127.0.0.2"), 1);
}

TEST_F(Ipc, ShutdownOrderOnTheMonitorPortOnlyFromItsOwnSocket) {
    ASSERT_EQ(OpenConnect(MONITOR_PORT), 0);
    int s = Raw();
    // Both datagrams come from the same socket, so the different outcome can only come from the
    // code they carry.
    ASSERT_TRUE(SendMessageRaw(s, MONITOR_PORT, MSG_LOCAL_SHUTDOWN, 0));
    ASSERT_TRUE(SendMessageRaw(s, MONITOR_PORT, MSG_REMOTE_ALARM, 0));
    Receive(1);
    usleep(20000);
    GetSocketData();
    EXPECT_EQ(g_received, (Messages{{MSG_REMOTE_ALARM, 0}})) << "other codes from that socket pass";
    EXPECT_EQ(CountLines(ErrorLogText(), "shutdown order"), 1);

    ASSERT_EQ(SendMessage(MONITOR_PORT, MSG_LOCAL_SHUTDOWN, 0), 0);
    Receive(2);
    EXPECT_EQ(g_received, (Messages{{MSG_REMOTE_ALARM, 0}, {MSG_LOCAL_SHUTDOWN, 0}}));
}

TEST_F(Ipc, ShutdownCodeElsewhereIsAnOrdinaryMessage) {
    ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
    int s = Raw();
    ASSERT_TRUE(SendMessageRaw(s, MANAGER_GUI_PORT, MSG_LOCAL_SHUTDOWN, 0));
    Receive(1);
    EXPECT_EQ(g_received, (Messages{{MSG_LOCAL_SHUTDOWN, 0}}));
}

TEST_F(Ipc, SendToAPortNobodyHoldsSucceeds) {
    // With -1 there is no port to receive on, yet SendMessage still works.
    ASSERT_EQ(OpenConnect(-1), 0);
    EXPECT_EQ(SendMessage(MANAGER_GUI_PORT, MSG_ACCESS_DONE, 0), 0);
    // Leaves time for the kernel's port-unreachable answer to the first send, which on a connected
    // UDP socket would make the next call fail.
    usleep(10000);
    EXPECT_EQ(SendMessage(MANAGER_GUI_PORT, MSG_ACCESS_DONE, 0), 0);
    EXPECT_EQ(ErrorLogText(), "");
}

TEST_F(Ipc, SendWithoutSocketFailsAndLogs) {
    EXPECT_EQ(SendMessage(MONITOR_PORT, CMD_SWITCH_OUTLET, 65539), -1);
    // The number in the log line is the value passed, not the port.
    EXPECT_EQ(CountLines(ErrorLogText(), "  ipc         Can not send data through socket 65539."), 1);
}

TEST_F(Ipc, SecondReceiverOnAPortExitsWithOne) {
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(MONITOR_PORT);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    sockets_.push_back(holder);
    // The call runs in a child process, so its exit doesn't end the test run. The log line is
    // still there afterwards because it went to a file.
    EXPECT_EXIT(OpenConnect(MONITOR_PORT), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(CountLines(ErrorLogText(), "  ipc         OpenSocket(), Unable to bind socket address"), 1);
}

TEST_F(Ipc, ReceiveStepWithoutPortDoesNothing) {
    ASSERT_EQ(OpenConnect(-1), 0);
    GetSocketData();
    EXPECT_TRUE(g_received.empty());
    EXPECT_EQ(ErrorLogText(), "");
}

}  // namespace
