// The SNMP manager's message coding, poll bookkeeping, trap decoding and
// its small text helpers. Requests go to sockets of the test on loopback
// (inside the test sandbox), which stand for an agent that never answers.
#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "access.h"
#include "func.h"
#include "init.h"
#include "ipc.h"
#include "settings.h"
#include "snmpapi.h"
#include "unit_helpers.h"
#include "upsnmp.h"

// This program's receiver of local messages (none arrive in these tests).
void MessageSink(int, int) {}

namespace {

// ---- BER by hand, for messages the library's encoder would not make ----------

std::string Tlv(unsigned char tag, const std::string& content) {
    // Builds one tag, length and content element; the other helpers nest their results in it.
    std::string out(1, static_cast<char>(tag));
    const std::size_t n = content.size();
    // Lengths up to 127 fit in one byte. Longer ones are written as 0x82 and two length bytes,
    // high byte first, so 300 becomes 82 01 2C. The content must stay below 65536 bytes, as higher
    // bits of the length are dropped.
    if (n < 128) {
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + content;
}

// Writes all eight bytes, high byte first, then drops leading bytes that only repeat the sign. 2
// becomes 02 and -7 becomes F9, but 128 stays 00 80, because 80 alone would read as -128. Taking a
// long long allows numbers that do not fit the 32 bits of SNMP.
std::string BerInt(long long v) {
    std::string bytes;
    for (int i = 7; i >= 0; --i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    // Shortest two's-complement form.
    while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) ||
                                (static_cast<unsigned char>(bytes[0]) == 0xFF && (bytes[1] & 0x80))))
        bytes.erase(0, 1);
    return Tlv(0x02, bytes);
}

// The first two numbers share one byte, 40 times the first plus the second, so 1.3 becomes 2B.
// Each further one is cut into groups of seven bits, and all but the last group have the high bit
// set: 99999 becomes 86 8D 1F. The list needs at least two numbers.
std::string BerOid(const std::vector<unsigned long long>& ids) {
    std::string out(1, static_cast<char>(ids[0] * 40 + ids[1]));
    for (std::size_t i = 2; i < ids.size(); ++i) {
        std::string part;
        unsigned long long v = ids[i];
        part.insert(part.begin(), static_cast<char>(v & 0x7F));
        for (v >>= 7; v; v >>= 7) part.insert(part.begin(), static_cast<char>(0x80 | (v & 0x7F)));
        out += part;
    }
    return Tlv(0x06, out);
}

// Wraps version, community and PDU in the outer sequence. The version is the number on the wire,
// where 0 stands for SNMPv1, 1 for v2c and 3 for v3.
std::string Message(int version, const std::string& pdu, const std::string& community = "public") {
    return Tlv(0x30, BerInt(version) + Tlv(0x04, community) + pdu);
}

// 0xA2 is the tag of a response. The order of request id, error status, error index and variable
// list is fixed by the protocol.
std::string Response(int reqid, int errstat, int errindex, const std::string& varbinds) {
    return Tlv(0xA2, BerInt(reqid) + BerInt(errstat) + BerInt(errindex) + Tlv(0x30, varbinds));
}

std::string Varbind(const std::vector<unsigned long long>& name, const std::string& value) {
    return Tlv(0x30, BerOid(name) + value);
}

const std::vector<unsigned long long> kBatteryStatus = {1, 3, 6, 1, 2, 1, 33, 1, 2, 1, 0};

TEST(SnmpCodecTest, RoundTripOfEveryValueKind) {
    SnmpPdu pdu;
    pdu.command = PDU_SET;
    pdu.reqid = 123456;
    pdu.vars.push_back(IntegerVar({1, 3, 6, 1, 2, 1, 33, 1, 8, 1, 0}, -7));
    // The 8 is the length of the text without its NUL.
    pdu.vars.push_back(StringVar({1, 3, 6, 1, 4, 1, 99999, 1, 9, 2, 0}, "3[1,,,,]", 8));
    // 4294967295 is the largest sub-identifier that 32 bits hold and needs five bytes on the wire,
    // so both directions are tried at the upper limit.
    pdu.vars.push_back(OidVar({1, 3, 6, 1, 2, 1, 33, 1, 7, 1, 0}, {1, 3, 6, 1, 2, 1, 33, 1, 7, 7, 4294967295u}));
    // A variable given only a name goes out as NULL, which is how the polls ask for their objects.
    SnmpVar null;
    null.name = {1, 3, 6, 1, 2, 1, 33, 1, 1, 1, 0};
    pdu.vars.push_back(null);
    std::string packet;
    ASSERT_TRUE(SnmpEncode(pdu, "private", packet));
    SnmpPdu back;
    ASSERT_TRUE(SnmpDecode(packet.data(), packet.size(), back));
    EXPECT_EQ(back.command, PDU_SET);
    EXPECT_EQ(back.reqid, 123456);
    EXPECT_EQ(back.community, "private");
    ASSERT_EQ(back.vars.size(), 4u);
    int32_t n = 0;
    EXPECT_TRUE(VarInteger(back.vars[0], &n));
    EXPECT_EQ(n, -7);
    EXPECT_EQ(back.vars[1].value, "3[1,,,,]");
    EXPECT_EQ(VarOid(back.vars[2]), (Oid{1, 3, 6, 1, 2, 1, 33, 1, 7, 7, 4294967295u}));
    EXPECT_EQ(back.vars[3].type, SYNTAX_NULL);
    EXPECT_EQ(back.vars[3].name, null.name);
}

TEST(SnmpCodecTest, WhatIsRefusedOrNarrowed) {
    SnmpPdu pdu;
    struct Case {
        const char* what;
        std::string bytes;
        bool decodes;
    };
    // One well-formed variable is shared by the cases, so each refused message differs from the
    // accepted one in a single respect.
    const std::string good = Varbind(kBatteryStatus, BerInt(2));
    const Case cases[] = {
        {"a v1 response", Message(0, Response(5, 0, 0, good)), true},
        {"a v2c response", Message(1, Response(5, 0, 0, good)), false},
        {"a v3 header", Message(3, Response(5, 0, 0, good)), false},
        {"a sub-identifier beyond 32 bits",
         Message(0, Response(5, 0, 0, Varbind({1, 3, 6, 1, 2, 1, 33, 1, 2, 1, 1ull << 33}, BerInt(2)))), false},
        {"a cut message", Message(0, Response(5, 0, 0, good)).substr(0, 20), false},
        {"nothing", std::string(), false},
        {"noise", std::string(64, '\xFF'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(SnmpDecode(c.bytes.data(), c.bytes.size(), pdu), c.decodes) << c.what;

    // Numbers outside 32 bits are refused, not cut.
    const std::string wide = Message(0, Response(5, 0, 0, Varbind(kBatteryStatus, BerInt(1ll << 40))));
    EXPECT_FALSE(SnmpDecode(wide.data(), wide.size(), pdu)) << "INTEGER of 40 bits";
    // The five bytes are 2 to the power of 32, one more than a Counter can hold. The length is
    // passed to std::string because the content contains NUL bytes.
    const std::string counter = Message(0, Response(5, 0, 0, Varbind(kBatteryStatus, Tlv(0x41, std::string("\x01\x00\x00\x00\x00", 5)))));
    EXPECT_FALSE(SnmpDecode(counter.data(), counter.size(), pdu)) << "Counter of 33 bits";
    // Also five bytes, but the leading 00 only keeps the number from reading as negative. The
    // value fits 32 bits, so a decoder must not refuse it for its length.
    const std::string top = Message(0, Response(5, 0, 0, Varbind(kBatteryStatus, Tlv(0x41, std::string("\x00\xFF\xFF\xFF\xFF", 5)))));
    ASSERT_TRUE(SnmpDecode(top.data(), top.size(), pdu)) << "Counter of 32 bits";
    uint32_t u = 0;
    // The same pdu has served every decode above. Finding the Counter at index 0 shows that a
    // decode replaces the old variables and does not add to them.
    ASSERT_EQ(pdu.vars[0].value.size(), 4u);
    std::memcpy(&u, pdu.vars[0].value.data(), 4);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    const std::string neg = Message(0, Response(5, 0, 0, Varbind(kBatteryStatus, BerInt(-2147483648ll))));
    ASSERT_TRUE(SnmpDecode(neg.data(), neg.size(), pdu));
    int32_t v = 0;
    EXPECT_TRUE(VarInteger(pdu.vars[0], &v));
    EXPECT_EQ(v, INT32_MIN);
    // Put together by hand because Response takes the request id as an int, which cannot hold 2 to
    // the power of 35.
    const std::string id = Message(0, Tlv(0xA2, BerInt(1ll << 35) + BerInt(0) + BerInt(0) + Tlv(0x30, good)));
    EXPECT_FALSE(SnmpDecode(id.data(), id.size(), pdu)) << "request id beyond 32 bits";
}

// ---- poll bookkeeping -------------------------------------------------------------

class PollTest : public ::testing::Test {
protected:
    // Prepares the state that the manager keeps in globals: the record with its starting values,
    // default settings, the connection and the SNMP session. An ASSERT that fails here skips the
    // body of the test, but TearDown still runs.
    void SetUp() override {
        record_ = std::make_unique<UpsBuffer>();
        InitialUpsInfo(record_.get());
        remoteUps = record_.get();
        SetMibEnterprise(DEFAULT_ENTERPRISE);
        settings = AgentpollSettings{};
        ASSERT_EQ(OpenConnect(-1), 0);
        InitManager();
        ASSERT_EQ(ready, 1);
        communicationCounter = 0;
        unlink(TRAP_LOG_FILE);
    }
    // Undoes SetUp in reverse order. The sockets must be closed too, or the next test could not
    // bind port 161 again.
    void TearDown() override {
        TermManager();
        CloseConnect();
        for (int fd : agents_) close(fd);
        remoteUps = nullptr;
    }

    // A socket on 127.0.0.1:port that only listens.
    int Listen(uint16_t port) {
        // The socket is bound before the manager sends, so a request waits in its queue until
        // Received reads it. Port 161 lies below 1024, which normally takes extra rights to bind.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
        agents_.push_back(fd);
        return fd;
    }
    // The next request that reached fd, decoded.
    static bool Received(int fd, SnmpPdu& pdu) {
        pollfd p{fd, POLLIN, 0};
        // Waits up to a second for a datagram. A check that nothing was sent therefore costs that
        // whole second, while an expected request returns as soon as it is there.
        if (::poll(&p, 1, 1000) != 1) return false;
        char buf[9000];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 && SnmpDecode(buf, static_cast<std::size_t>(n), pdu);
    }

    static uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

    // Makes the answer a working agent would give: the same request id and names, from the address
    // and port of the first requests. Every value is the INTEGER 4, which suits number objects but
    // not texts or Counters, so tests replace values where the type matters.
    SnmpPdu AnswerFor(const SnmpPdu& request, uint32_t from = htonl(INADDR_LOOPBACK), uint16_t port = 161) {
        SnmpPdu r;
        r.command = PDU_RESPONSE;
        r.reqid = request.reqid;
        r.sourceAddr = from;
        r.sourcePort = port;
        for (const auto& v : request.vars) r.vars.push_back(IntegerVar(v.name, 4));
        return r;
    }

    UpsBuffer& b() { return *record_; }
    std::unique_ptr<UpsBuffer> record_;
    std::vector<int> agents_;
};

// Both ports are bound because the manager switches between them once contact is lost, and a
// request to either must be caught.
TEST_F(PollTest, SilentAgentMarksLostContactAndAlternatesThePort) {
    const int p161 = Listen(161);
    const int p11161 = Listen(11161);
    SetRemoteParam("127.0.0.1", "readme", "writeme");
    ASSERT_EQ(ip, Loopback());

    struct Step {
        int request;
        int port;
        bool lost;
        int firstRow;  // the first object's upsmib row in this request
    };
    // Each request takes the next five polled rows, so the first rows jump from 20 to 26 and on to
    // 34 where unpolled rows lie between. The seventh request without an answer sets the lost bit
    // but still goes to 161 with its own rows. From then on the ports take turns and every request
    // starts again at row 0.
    const Step steps[] = {{1, 161, false, 0},  {2, 161, false, 5},  {3, 161, false, 10}, {4, 161, false, 15},
                          {5, 161, false, 20}, {6, 161, false, 26}, {7, 161, true, 34},  {8, 11161, true, 0},
                          {9, 161, true, 0},   {10, 11161, true, 0}};
    for (const auto& s : steps) {
        GetInfo();
        EXPECT_EQ((b().nCommStatus & COMM_LOST_BIT) != 0, s.lost) << "request " << s.request;
        SnmpPdu got;
        ASSERT_TRUE(Received(s.port == 161 ? p161 : p11161, got)) << "request " << s.request << " to " << s.port;
        EXPECT_EQ(got.command, PDU_GET);
        // A GET carries the read community, the second argument of SetRemoteParam, not the write
        // one.
        EXPECT_EQ(got.community, "readme");
        ASSERT_EQ(got.vars.size(), 5u) << "request " << s.request;
        EXPECT_EQ(got.vars[0].name, MibOid(upsmib[s.firstRow])) << "request " << s.request;
    }
    SnmpPdu stray;
    // Each GetInfo sent one request and the loop has read them all, so anything left on 161 would
    // be a second datagram for the same poll.
    EXPECT_FALSE(Received(p161, stray));
}

TEST_F(PollTest, FirstRequestAsksForTheFirstFiveObjects) {
    const int p161 = Listen(161);
    SetRemoteParam("127.0.0.1", "", "");
    GetInfo();
    SnmpPdu got;
    ASSERT_TRUE(Received(p161, got));
    EXPECT_EQ(got.community, "public") << "an empty community goes as the session's";
    ASSERT_EQ(got.vars.size(), 5u);
    // The names are written out so that a change in the order of the first rows of upsmib is
    // noticed. MibOid(upsmib[i]) alone would follow such a change.
    const char* names[] = {"vekSignalType", "upsConfigLowBattTime", "vekCountdownTimer", "vekPauseCountdown",
                           "vekSystemStartTime"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got.vars[static_cast<std::size_t>(i)].name, MibOid(upsmib[i])) << names[i];
        EXPECT_STREQ(upsmib[i].name, names[i]);
        EXPECT_EQ(got.vars[static_cast<std::size_t>(i)].type, SYNTAX_NULL);
    }
}

TEST_F(PollTest, OnlyAnswersToRecentRequestsOfTheWatchedAgentCount) {
    const int p161 = Listen(161);
    SetRemoteParam("127.0.0.1", "public", "public");
    std::vector<SnmpPdu> sent;
    // Six requests go out so that the first is too old to be answered while the last two still
    // count. Each is read at once, which keeps sent[i] in step with the order of sending.
    for (int i = 0; i < 6; ++i) {
        GetInfo();
        SnmpPdu got;
        ASSERT_TRUE(Received(p161, got));
        sent.push_back(got);
    }
    // From another address: ignored, and no answer.
    EXPECT_EQ(SNMPPollRespond(AnswerFor(sent[5], inet_addr("127.0.0.2")), ip), 0);
    // A request id never sent, and one too old to be waited for.
    SnmpPdu foreign = AnswerFor(sent[5]);
    // The port, address and content stay right, so only the unknown request id can be the reason
    // for the refusal.
    foreign.reqid += 1000;
    EXPECT_EQ(SNMPPollRespond(foreign, ip), 0);
    EXPECT_EQ(SNMPPollRespond(AnswerFor(sent[0]), ip), 0) << "stale";
    // The refused answers all carry 4. The 1 is the starting value from InitialUpsInfo, so it
    // shows that none of them reached the record.
    EXPECT_EQ(b().vekSignalType, 1) << "nothing stored from them";

    // From the watched address but another port than the request went to.
    EXPECT_EQ(SNMPPollRespond(AnswerFor(sent[5], Loopback(), 11161), ip), 0) << "request went to 161";
    EXPECT_EQ(SNMPPollRespond(AnswerFor(sent[5], Loopback(), 9999), ip), 0);
    EXPECT_EQ(snmp_port, 161);
    // The last one counts, once.
    EXPECT_EQ(SNMPPollRespond(AnswerFor(sent[5]), ip), 5);
    EXPECT_EQ(snmp_port, 161);
    EXPECT_EQ(SNMPPollRespond(AnswerFor(sent[5]), ip), 0) << "a duplicate";
    // The request before the last is still waited for, so answers may come in another order than
    // their requests. The answer is cut down to one object, and the result is 1.
    SnmpPdu earlier = AnswerFor(sent[4]);
    earlier.vars = {IntegerVar(MibOid(upsmib[0]), 0)};
    EXPECT_EQ(SNMPPollRespond(earlier, ip), 1);
    EXPECT_EQ(b().vekSignalType, 0);
}

// Request ids start at random and do not follow from the last one, so an
// outsider cannot forge an answer by counting.
TEST_F(PollTest, RequestIdsAreNotGuessable) {
    const int p161 = Listen(161);
    SetRemoteParam("127.0.0.1", "public", "public");
    std::vector<int32_t> ids;
    for (int i = 0; i < 20; ++i) {
        // Without an answer the count would reach the limit after seven requests, and the manager
        // would then send to 11161, where nobody listens in this test.
        communicationCounter = 0;  // all to port 161
        GetInfo();
        SnmpPdu got;
        ASSERT_TRUE(Received(p161, got));
        ids.push_back(got.reqid);
    }
    int following = 0;
    for (std::size_t i = 1; i < ids.size(); ++i) following += ids[i] == ids[i - 1] + 1;
    EXPECT_EQ(following, 0) << "poll ids counted up";
    // A count from 1 would fail here. A random start could fall this low as well, but the chance
    // among 31-bit numbers is very small.
    EXPECT_GT(ids[0], 1000) << "the first poll id";
    int close = 0;
    int32_t last = SnmpNextRequestId();
    for (int i = 0; i < 20; ++i) {
        const int32_t next = SnmpNextRequestId();
        EXPECT_GT(next, 0);
        // The difference is only taken when next is the larger one. As both are positive, it
        // cannot overflow.
        close += next > last && next - last < 1000;
        last = next;
    }
    // Two random ids may lie close together by chance, so up to two such pairs are let through.
    // Ids counted up one by one would give 20.
    EXPECT_LT(close, 3) << "request ids counted up";
}

// An answer made only of the polled names with values of another type than
// their objects have stores nothing of them.
TEST_F(PollTest, WrongTypedValuesAreRefused) {
    const int p161 = Listen(161);
    SetRemoteParam("127.0.0.1", "public", "public");
    GetInfo();
    SnmpPdu first;
    ASSERT_TRUE(Received(p161, first));
    // The second request is sent and read before either answer is given, since both are recent
    // enough to be answered later.
    GetInfo();
    SnmpPdu second;  // rows 5 to 9: vekSerialNo is a text
    ASSERT_TRUE(Received(p161, second));
    ASSERT_EQ(second.vars.at(0).name, MibOid(upsmib[5]));
    const int32_t signalBefore = b().vekSignalType;
    const int32_t lowBattBefore = b().upsConfigLowBattTime;
    SnmpPdu answer = AnswerFor(first);
    // Four bytes are the right length for vekSignalType, so only the type can be the reason for
    // refusing this value.
    answer.vars[0] = StringVar(first.vars[0].name, "\x07\0\0\0", 4);  // vekSignalType wants INTEGER
    SnmpVar counter = IntegerVar(first.vars[1].name, 9);
    counter.type = SYNTAX_COUNTER;  // upsConfigLowBattTime wants INTEGER
    answer.vars[1] = counter;
    answer.vars[2] = IntegerVar(first.vars[2].name, 123);  // vekCountdownTimer: right
    // A refused value does not spoil the others of the same answer. Of the five, rows 0 and 1 are
    // refused, and rows 2, 3 and 4 are stored.
    EXPECT_EQ(SNMPPollRespond(answer, ip), 3) << "the three right values count";
    EXPECT_EQ(b().vekSignalType, signalBefore);
    EXPECT_EQ(b().upsConfigLowBattTime, lowBattBefore);
    EXPECT_EQ(b().vekCountdownTimer, 123);
    CopyField(b().vekSerialNo, "SN-1");
    SnmpPdu textAnswer = AnswerFor(second);
    textAnswer.vars.resize(1);
    // The bytes of this number spell AAAA, so a text handler that ignored the type would visibly
    // overwrite SN-1.
    textAnswer.vars[0] = IntegerVar(second.vars[0].name, 0x41414141);
    EXPECT_EQ(SNMPPollRespond(textAnswer, ip), 0) << "nothing stored is no answer";
    EXPECT_STREQ(b().vekSerialNo, "SN-1");
    // A Counter is stored where the object is a Counter.
    SnmpVar bads = IntegerVar(MibOid(upsmib[25]), 12);
    ASSERT_STREQ(upsmib[25].name, "upsInputLineBads");
    bads.type = SYNTAX_COUNTER;
    EXPECT_EQ(SNMPStoreValue(bads), 1);
    EXPECT_EQ(b().upsInputLineBads, 12);
    // The type has to match in both directions: an INTEGER is refused for a Counter object
    // although its four bytes would fit, and the 12 stays.
    bads.type = SYNTAX_INTEGER;
    bads.value = std::string("\x05\0\0\0", 4);
    EXPECT_EQ(SNMPStoreValue(bads), 0);
    EXPECT_EQ(b().upsInputLineBads, 12);
}

// Datagrams that are no answers are read away within the pass, so they
// cannot keep the answer behind them from counting.
TEST_F(PollTest, JunkAheadOfAnAnswerIsReadWithinThePass) {
    const int p161 = Listen(161);
    SetRemoteParam("127.0.0.1", "public", "public");
    GetInfo();
    SnmpPdu sent;
    ASSERT_TRUE(Received(p161, sent));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // localPort is the port of the manager's own session. The datagrams are sent from p161, so the
    // real answer comes from the port that the request went to and is accepted.
    to.sin_port = htons(ss.localPort);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(sendto(p161, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
    SnmpPdu answer = AnswerFor(sent);
    std::string packet;
    ASSERT_TRUE(SnmpEncode(answer, "public", packet));
    ASSERT_EQ(sendto(p161, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(packet.size()));
    // Any value but 0 will do, as long as the reset by an accepted answer can be seen.
    communicationCounter = 5;
    // Gives the datagrams time to arrive. Poll is called just once, so whatever came later would
    // not be read.
    usleep(20000);
    bool trapSeen = false;
    TrapNotice notice;
    Poll(&trapSeen, &notice);
    EXPECT_EQ(communicationCounter, 0) << "the answer behind the junk counted in this pass";
    EXPECT_EQ(b().vekSignalType, 4);
}

TEST_F(PollTest, ErrorStatusesOfAnAnswer) {
    const int p161 = Listen(161);
    SetRemoteParam("127.0.0.1", "public", "public");
    GetInfo();
    SnmpPdu first;
    // Takes this request off the socket. Otherwise Received in the loop would return it in place
    // of the newer request of each round.
    ASSERT_TRUE(Received(p161, first));

    struct Case {
        int errstat;
        int errindex;
        int markedRow;  // -1 none
    };
    // Status 2 is noSuchName in SNMPv1, and the index counts the variables from 1, so index 3
    // means the third object, row 2. The indexes 0, 6 and -1 point outside the five objects and
    // mark nothing. The statuses 1 (tooBig) and 5 (genErr) mark nothing either, even with a usable
    // index.
    const Case cases[] = {{2, 3, 2}, {2, 0, -1}, {2, 6, -1}, {2, -1, -1}, {1, 2, -1}, {5, 1, -1}};
    for (const auto& c : cases) {
        // Clears the mark of the round before and puts the walk back to row 0. Only then does the
        // index in the answer translate into a row from 0 to 4.
        InitMib();
        communicationCounter = 0;
        GetInfo();
        SnmpPdu sent;
        ASSERT_TRUE(Received(p161, sent));
        SnmpPdu answer = AnswerFor(sent);
        answer.errstat = c.errstat;
        answer.errindex = c.errindex;
        EXPECT_EQ(SNMPPollRespond(answer, ip), 0) << c.errstat << "/" << c.errindex;
        for (int row = 0; row < 52; ++row)
            EXPECT_EQ(IsNoSuchName(row), row == c.markedRow) << c.errstat << "/" << c.errindex << " row " << row;
    }
    // The marked object is left out of the next requests of the walk.
    InitMib();
    MarkNoSuchName(2);
    GetInfo();
    SnmpPdu next;
    ASSERT_TRUE(Received(p161, next));
    ASSERT_EQ(next.vars.size(), 5u);
    // With row 2 left out, the request holds the rows 0, 1, 3, 4 and 5. It is filled up to five
    // objects and not sent one short.
    EXPECT_EQ(next.vars[2].name, MibOid(upsmib[3]));
    EXPECT_EQ(next.vars[4].name, MibOid(upsmib[5]));
}

// With nothing to ask for, no datagram goes out, yet each GetInfo counts as unanswered just as it
// does with a silent agent. Clearing the marks along with the loss of contact is what lets polling
// begin again.
TEST_F(PollTest, EveryObjectMarkedSendsNothingButStillCounts) {
    const int p161 = Listen(161);
    SetRemoteParam("127.0.0.1", "public", "public");
    for (int row = 0; row < 52; ++row) MarkNoSuchName(row);
    for (int i = 0; i < 6; ++i) GetInfo();
    SnmpPdu none;
    EXPECT_FALSE(Received(p161, none));
    EXPECT_EQ(b().nCommStatus & COMM_LOST_BIT, 0u);
    GetInfo();  // the seventh clears the marks
    EXPECT_NE(b().nCommStatus & COMM_LOST_BIT, 0u);
    EXPECT_FALSE(IsNoSuchName(0));
}

TEST_F(PollTest, HostTexts) {
    struct Case {
        const char* host;
        const char* address;  // nullptr: no target
    };
    // Four numbers from 0 to 255 are an address, except that a last number of 255 is refused.
    // Other texts are looked up as names: localhost is found, while names under .invalid are
    // reserved and do not resolve. Refused hosts follow accepted ones, so the 0 also shows that
    // the earlier target is dropped.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},    {"10.1.2.254", "10.1.2.254"}, {"10.1.2.255", nullptr},
        {"10.1.2", nullptr},           {"256.1.1.1", nullptr},       {"1.2.3.4.5", nullptr},
        {"localhost", "127.0.0.1"},    {"no-such-host.invalid", nullptr}, {"1..2.3", nullptr},
    };
    for (const auto& c : cases) {
        SetRemoteParam(c.host, "r", "w");
        if (!c.address) {
            EXPECT_EQ(ip, 0u) << c.host;
        } else {
            EXPECT_EQ(ip, inet_addr(c.address)) << c.host;
        }
    }
    // Only the characters are looked at, digits and dots, so an empty text passes. Whether the
    // text is a usable address is decided elsewhere.
    EXPECT_EQ(IsIpAddress(""), 1);
    EXPECT_EQ(IsIpAddress("1.2.3.4"), 1);
    EXPECT_EQ(IsIpAddress("1.2.3.a"), 0);
    // All bits set is the mark for no address, the same value that inet_addr returns on failure.
    EXPECT_EQ(MapIPStr2Dword("1.2.3.255"), 0xFFFFFFFFu);
    // Communities are cut to 63 characters.
    SetRemoteParam("127.0.0.1", std::string(100, 'c').c_str(), "w");
    EXPECT_EQ(std::string(community), std::string(63, 'c'));
}

// ---- traps --------------------------------------------------------------------------

SnmpPdu Trap(int generic, int specific, uint32_t from, const Oid& enterprise = {1, 3, 6, 1, 2, 1, 33, 2},
             uint32_t alarm = 0, const std::string& trapCommunity = "public") {
    SnmpPdu t;
    t.command = PDU_TRAP;
    t.enterprise = enterprise;
    t.trapType = generic;
    t.specificType = specific;
    t.sourceAddr = from;
    t.community = trapCommunity;
    // An alarm number adds the two variables of an alarm table row: its id, and a description that
    // points at .33.1.6.3.<alarm>. With 0 the trap has no variables, which also serves as an alarm
    // trap whose description is missing.
    if (alarm) {
        t.vars.push_back(IntegerVar({1, 3, 6, 1, 2, 1, 33, 1, 6, 2, 1, 1, 1}, 1));
        t.vars.push_back(OidVar({1, 3, 6, 1, 2, 1, 33, 1, 6, 2, 1, 2, 1}, {1, 3, 6, 1, 2, 1, 33, 1, 6, 3, alarm}));
    }
    return t;
}

// Only a trap with the watched agent's own community (or from a trusted
// pair) changes the remote record; any source is logged.
TEST_F(PollTest, OnlyTheAgentsOwnCommunityChangesTheRecord) {
    const uint32_t agent = inet_addr("127.0.0.1");
    // The second pair belongs to another address. It shows that its community "far" gains nothing
    // when it is used from the watched agent's address.
    settings.trusted = {TrustedAgent{agent, "trusted"}, TrustedAgent{inet_addr("10.9.8.7"), "far"}};
    SetRemoteParam("127.0.0.1", "readc", "writec");
    struct Case {
        const char* community;
        uint32_t from;
        bool applied;
    };
    const Case cases[] = {{"readc", agent, true},   {"writec", agent, true},  {"trusted", agent, true},
                          {"evil", agent, false},   {"public", agent, false}, {"readc-x", agent, false},
                          {"far", agent, false},    {"", agent, false},       {"readc", inet_addr("10.9.8.7"), false}};
    for (const auto& c : cases) {
        // The word and the test result are set back for each case, or a change made by an accepted
        // trap would still be there when a refused one is checked. 6 is any value other than the 1
        // that a completed test stores.
        b().vekUpsAlarmDescr = 0;
        b().upsTestResultsSummary = 6;
        TrapNotice notice;
        const std::string before = zltest::ReadFile(TRAP_LOG_FILE);
        // Alarm 23 sets the bit ALARM_SHUTDOWN_IMMINENT. The three traps cover the three ways a
        // record is changed here: adding an alarm, completing a test and going on battery.
        SNMPPollTrap(Trap(6, 3, c.from, {1, 3, 6, 1, 2, 1, 33, 2}, 23, c.community), ip, notice);
        EXPECT_EQ(b().vekUpsAlarmDescr, c.applied ? ALARM_SHUTDOWN_IMMINENT : 0u) << c.community;
        SNMPPollTrap(Trap(6, 2, c.from, {1, 3, 6, 1, 2, 1, 33, 2}, 0, c.community), ip, notice);
        EXPECT_EQ(b().upsTestResultsSummary, c.applied ? 1 : 6) << c.community;
        SNMPPollTrap(Trap(6, 1, c.from, {1, 3, 6, 1, 2, 1, 33, 2}, 0, c.community), ip, notice);
        EXPECT_EQ((b().vekUpsAlarmDescr & ALARM_ON_BATTERY) != 0, c.applied) << c.community;
        // Each log record is 75 bytes long, so three more records mean that every trap was logged,
        // accepted or not.
        EXPECT_EQ(zltest::ReadFile(TRAP_LOG_FILE).size(), before.size() + 3 * 75) << c.community << ": all logged";
    }
    settings = AgentpollSettings{};
}

// Trust is decided on the whole community, not on the 63 characters kept.
TEST_F(PollTest, TrustLooksAtTheWholeCommunity) {
    const uint32_t agent = inet_addr("127.0.0.1");
    // The trusted community is exactly as long as the text a notice keeps. A community of 100
    // times the same letter is equal to it after the cut, so the comparison has to come first.
    settings.trusted = {TrustedAgent{agent, std::string(63, 'c')}};
    SetRemoteParam("127.0.0.1", "readc", "writec");
    TrapNotice notice;
    SNMPPollTrap(Trap(6, 3, agent, {1, 3, 6, 1, 2, 1, 33, 2}, 2, std::string(63, 'c')), ip, notice);
    EXPECT_TRUE(notice.trusted);
    SNMPPollTrap(Trap(6, 3, agent, {1, 3, 6, 1, 2, 1, 33, 2}, 2, std::string(100, 'c')), ip, notice);
    EXPECT_EQ(notice.community, std::string(63, 'c'));
    EXPECT_FALSE(notice.trusted) << "a longer community cut to the trusted one";
    SNMPPollTrap(Trap(6, 3, inet_addr("10.1.1.1"), {1, 3, 6, 1, 2, 1, 33, 2}, 2, std::string(63, 'c')), ip, notice);
    EXPECT_FALSE(notice.trusted) << "the pair counts";
    settings = AgentpollSettings{};
}

TEST_F(PollTest, TrapsAreDecodedLoggedAndApplied) {
    const uint32_t agent = inet_addr("127.0.0.1");
    const uint32_t other = inet_addr("10.9.8.7");
    SetRemoteParam("127.0.0.1", "public", "public");
    struct Case {
        const char* what;
        SnmpPdu trap;
        int result;
        uint32_t flags;
        int code;
        const char* logTail;  // "" no record
        uint32_t alarmWordAfter;
    };
    // The cases build on each other, since the alarm word is cleared only once before the loop.
    // Alarm n stands for bit n - 1, so alarm 3 is 0x4. The word goes from ALARM_ON_BATTERY to that
    // plus 0x4, and removing alarm 2 clears 0x2, the on-battery bit, leaving 0x4. Traps of another
    // agent fill in the notice and are logged, but return 0 and leave the word alone.
    const Case cases[] = {
        {"on battery, watched", Trap(6, 1, agent), 1, 0, 0, " 1 0x00000000\r\n", ALARM_ON_BATTERY},
        {"alarm added .3, watched", Trap(6, 3, agent, {1, 3, 6, 1, 2, 1, 33, 2}, 3), 3, 0x4, MSG_REMOTE_ALARM,
         " 3 0x00000004\r\n", ALARM_ON_BATTERY | 0x4},
        {"alarm removed, watched", Trap(6, 4, agent, {1, 3, 6, 1, 2, 1, 33, 2}, 2), 4, 0x2, MSG_REMOTE_TRAP,
         " 4 0x00000002\r\n", 0x4},
        {"alarm added from another agent", Trap(6, 3, other, {1, 3, 6, 1, 2, 1, 33, 2}, 2), 0, 0x2, MSG_REMOTE_ALARM,
         " 3 0x00000002\r\n", 0x4},
        {"test completed, another agent", Trap(6, 2, other), 0, 0, 0, " 2 0x00000000\r\n", 0x4},
        {"foreign enterprise", Trap(6, 3, agent, {1, 3, 6, 1, 2, 1, 33, 3}, 2), 0, 0, 0, "", 0x4},
        {"shorter enterprise", Trap(6, 3, agent, {1, 3, 6, 1, 2, 1, 33}, 2), 0, 0, 0, "", 0x4},
        {"generic 2", Trap(2, 0, agent), 0, ALARM_SHUTDOWN_IMMINENT, 0, "", 0x4},
        {"specific 5", Trap(6, 5, agent), 0, 0, 0, "", 0x4},
        {"alarm without its variable", Trap(6, 3, agent), 3, 0, MSG_REMOTE_ALARM, " 3 0x00000000\r\n", 0x4},
        {"alarm 33 is beyond the word", Trap(6, 3, agent, {1, 3, 6, 1, 2, 1, 33, 2}, 33), 3, 0, MSG_REMOTE_ALARM,
         " 3 0x00000000\r\n", 0x4},
    };
    b().vekUpsAlarmDescr = 0;
    for (const auto& c : cases) {
        const std::string before = zltest::ReadFile(TRAP_LOG_FILE);
        TrapNotice notice;
        EXPECT_EQ(SNMPPollTrap(c.trap, ip, notice), c.result) << c.what;
        EXPECT_EQ(notice.flags, c.flags) << c.what;
        EXPECT_EQ(notice.code, c.code) << c.what;
        const std::string after = zltest::ReadFile(TRAP_LOG_FILE);
        if (*c.logTail) {
            ASSERT_EQ(after.size(), before.size() + 75) << c.what;
            const std::string record = after.substr(before.size());
            char source[16];
            DottedAddress(c.trap.sourceAddr, source);
            // The source starts at byte 20 and is padded with blanks to 40 characters; the blank
            // after it is byte 60. The tail counts that blank again and takes the last 15 bytes,
            // which gives the 75 of a record. The 20 bytes in front are not compared.
            EXPECT_EQ(record.substr(20, 41), (source + std::string(40, ' ')).substr(0, 40) + " ") << c.what;
            EXPECT_EQ(record.substr(60), c.logTail) << c.what;
        } else {
            // A trap that is not one of the four UPS traps writes nothing, so the log must be the
            // same byte for byte.
            EXPECT_EQ(after, before) << c.what;
        }
        EXPECT_EQ(b().vekUpsAlarmDescr, c.alarmWordAfter) << c.what;
    }
    // Test completed from the watched agent.
    b().upsTestResultsSummary = 6;
    TrapNotice notice;
    EXPECT_EQ(SNMPPollTrap(Trap(6, 2, agent), ip, notice), 2);
    EXPECT_EQ(b().upsTestResultsSummary, 1);
    // The community is cut to 63 characters, the source is dotted.
    SNMPPollTrap(Trap(6, 1, other, {1, 3, 6, 1, 2, 1, 33, 2}, 0, std::string(100, 'x')), ip, notice);
    // This trap comes from another agent with a community that is not trusted, yet the notice is
    // filled in, so the caller can still show where it came from.
    EXPECT_EQ(notice.community, std::string(63, 'x'));
    EXPECT_STREQ(notice.source, "10.9.8.7");
    // The argument is the bit number, counted from 0. Outside 0 to 31 the result is 0, because C++
    // leaves a shift by such a count undefined.
    EXPECT_EQ(AlarmFlag(0), 1u);
    EXPECT_EQ(AlarmFlag(31), 0x80000000u);
    EXPECT_EQ(AlarmFlag(32), 0u);
    EXPECT_EQ(AlarmFlag(-1), 0u);
}

// ---- texts --------------------------------------------------------------------------

TEST(AccessTextTest, RowTextsSplit) {
    struct Case {
        const char* text;
        const char* address;
        const char* community;
        const char* access;  // nullptr: none
    };
    // The first comma ends the address and the second the community; whatever follows is returned
    // whole, even with further commas. A missing second comma gives nullptr, while a second comma
    // with nothing behind it gives an empty text. Callers have to tell the two apart.
    const Case cases[] = {
        {"10.0.0.1, public, 2", "10.0.0.1", "public", "2"},
        {"10.0.0.1, public", "10.0.0.1", "public", nullptr},
        {"10.0.0.1", "10.0.0.1", "", nullptr},
        {"10.0.0.1,", "10.0.0.1", "", nullptr},
        {"10.0.0.1, p,", "10.0.0.1", "p", ""},
        {",", "", "", nullptr},
        {"a, b, c, d", "a", "b", "c, d"},
    };
    for (const auto& c : cases) {
        // The buffers start with other content, so a part that is missing in the text must be
        // written as empty and not just left alone.
        char address[64] = "old", name[64] = "old";
        const char* access = ParseIpCommunity(c.text, address, name);
        EXPECT_STREQ(address, c.address) << c.text;
        EXPECT_STREQ(name, c.community) << c.text;
        if (c.access) {
            EXPECT_STREQ(access, c.access) << c.text;
        } else {
            EXPECT_EQ(access, nullptr) << c.text;
        }
    }
    char address[64], name[64];
    const std::string longRow = std::string(100, 'a') + ", " + std::string(100, 'b');
    ParseIpCommunity(longRow.c_str(), address, name);
    // Both parts are cut to 63 characters, which leaves room for the NUL in buffers of 64 bytes.
    EXPECT_EQ(std::string(address), std::string(63, 'a'));
    EXPECT_EQ(std::string(name), std::string(63, 'b'));
}

TEST(AccessTextTest, TableTextsAndOutletSwitches) {
    // Commas and control characters are refused because the rows are split at commas and kept in
    // lines. A text with a line break could otherwise pass for a second row, as the ADD example
    // shows.
    EXPECT_TRUE(TableText("10.0.0.1"));
    EXPECT_TRUE(TableText(""));
    EXPECT_FALSE(TableText("a,b"));
    EXPECT_FALSE(TableText("a\nADD: 1.2.3.4"));
    EXPECT_FALSE(TableText("tab\there"));
    // The high 16 bits hold the state and the low 16 bits the group, so 0x00010003 gives group 3
    // and state 1. Groups from 0 to 7 are valid. The low half is read as a signed number, which
    // makes 0xFFFF group -1, and an invalid group gives an empty text.
    EXPECT_EQ(SwitchOutletText(0x00010003), "3[1,,,,]");
    EXPECT_EQ(SwitchOutletText(0x00000000), "0[0,,,,]");
    EXPECT_EQ(SwitchOutletText(0x00010007), "7[1,,,,]");
    EXPECT_EQ(SwitchOutletText(0x00010008), "");
    EXPECT_EQ(SwitchOutletText(0x0001FFFF), "") << "group -1";
}

TEST(SettingsTest, LinesOfTheSettingsFile) {
    const AgentpollSettings s = ParseSettings(
        "# comment\n"
        "\n"
        "enterprise 4242   # trailing comment\n"
        "trust 192.0.2.10 traps\n"
        "trust 192.0.2.11 other extra\n"
        "trust not-an-address traps\n"
        "trust 192.0.2.12\n"
        "enterprise 0\n"
        "enterprise 99999999999\n"
        "enterprise x\n"
        "colour blue\n"
        "   trust   198.51.100.1   c2  \n");
    // The three bad enterprise lines after the first do not change it, so a refused line leaves
    // the earlier value standing.
    EXPECT_EQ(s.enterprise, 4242u);
    ASSERT_EQ(s.trusted.size(), 2u);
    EXPECT_TRUE(IsTrusted(s, inet_addr("192.0.2.10"), "traps"));
    EXPECT_TRUE(IsTrusted(s, inet_addr("198.51.100.1"), "c2"));
    EXPECT_FALSE(IsTrusted(s, inet_addr("192.0.2.10"), "c2")) << "the pair counts, not either part";
    EXPECT_FALSE(IsTrusted(s, inet_addr("192.0.2.11"), "other"));
    // The seven are the trust lines with an extra word, a bad address and no community, the three
    // bad enterprise lines and the unknown word colour. Comments and blank lines are not reported.
    EXPECT_EQ(zltest::CountLines(ERROR_LOG_FILE), 7) << zltest::ErrorLogText();

    const AgentpollSettings none = ParseSettings("");
    EXPECT_EQ(none.enterprise, 99999u);
    EXPECT_TRUE(none.trusted.empty());
}

TEST(SettingsTest, TheFileOnDisk) {
    const char* path = "/etc/zoltplus/agentpoll.conf";
    // Removes what an earlier run may have left, so the first load really meets a missing file.
    unlink(path);
    EXPECT_EQ(LoadSettings(path).enterprise, 99999u) << "missing file";
    zltest::WriteFile(path, "enterprise 7\ntrust 127.0.0.1 x\n", 0640);
    EXPECT_EQ(LoadSettings(path).enterprise, 7u);
    EXPECT_EQ(LoadSettings(path).trusted.size(), 1u);
    // Writable by anyone: not trusted.
    chmod(path, 0666);
    // The content has not changed since the load that found one pair, so the mode alone makes the
    // difference. The whole file is refused, not single lines.
    EXPECT_EQ(LoadSettings(path).trusted.size(), 0u);
    EXPECT_NE(zltest::ErrorLogText().find("writable by others"), std::string::npos);
    // symlink fails when the name already exists, so the file has to go first.
    unlink(path);
    symlink("/etc/zoltplus/elsewhere", path);
    // The file behind the link is well formed and has the mode that was accepted above. The
    // default number 99999 in place of 8 can therefore only come from refusing the link.
    zltest::WriteFile("/etc/zoltplus/elsewhere", "enterprise 8\n", 0640);
    EXPECT_EQ(LoadSettings(path).enterprise, 99999u) << "a link is not followed";
}

}  // namespace
