/*
 * Follows UPS notices from the event to their deliveries: the pop-up queue, standard output, the
 * message file, mail and a modem call. The fixture puts a fresh UpsBuffer behind the global
 * lpUpsBuffer; a test sets fields in it, calls NotifyUpsEvent or one delivery directly, then looks
 * at the queue and at files. The mail and pop-up programs are shell scripts that record how they
 * were run, and the modem is a thread on a pseudo-terminal. Files have fixed paths under /tmp and
 * /etc/zoltplus, so these tests can't share a file system with a second run.
 */
#include "notifnov.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "eventmsg.h"
#include "fake_ups.h"
#include "initbuff.h"
#include "osdep.h"
#include "unit_helpers.h"
#include "upsbuffer.h"
#include "upsmain.h"

namespace {

using zltest::CountLines;
using zltest::DirEntries;
using zltest::ErrorLogLines;
using zltest::Exists;
using zltest::Host;
using zltest::ReadFile;
using zltest::WriteFile;

class NoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = std::make_unique<UpsBuffer>();
        std::memset(record_.get(), 0, sizeof(UpsBuffer));
        // The pointer is set before InitialUpsBuffer, which takes no argument and so depends on
        // the global. The fields below are set after it so that it can't overwrite them.
        lpUpsBuffer = record_.get();
        InitialUpsBuffer();
        // Appears as 4:59 in the expected texts.
        b().vekCountdownTimer = 299;
        b().nNotepopRunning = 1;  // no pop-up program is started unless a test wants one
        b().nPopupCount = 0;
        ResetUpsMainState();
    }
    // Clears the global before record_ is freed, so it never points at a dead record.
    void TearDown() override { lpUpsBuffer = nullptr; }
    UpsBuffer& b() { return *record_; }

    // Takes the queued notices out, as the pop-up program would.
    std::vector<std::string> Drain() {
        std::vector<std::string> texts;
        // The limit of 4 keeps the loop inside the queue even if the count is wrong. Setting the
        // count to 0 is what empties the queue; the old texts stay in their slots.
        for (int i = 0; i < b().nPopupCount && i < 4; ++i) texts.emplace_back(b().szPopupText[i]);
        b().nPopupCount = 0;
        return texts;
    }

    // A recording mail(1) first on PATH.
    void InstallMail() {
        mkdir("/tmp/bin", 0755);
        // Records the number of arguments, the first argument and the body. printf adds no
        // newline, so the argument can be compared byte for byte.
        WriteFile("/tmp/bin/mail",
                  "#!/bin/sh\n"
                  "echo \"$#\" > /tmp/mail.argc\n"
                  "printf '%s' \"$1\" > /tmp/mail.arg1\n"
                  "cat > /tmp/mail.body\n",
                  0755);
        const char* path = getenv("PATH");
        // Only programs looked up through PATH after this call find the script; the old path stays
        // behind it for sh and cat.
        setenv("PATH", (std::string("/tmp/bin:") + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }

    std::unique_ptr<UpsBuffer> record_;
};

struct TemplateCase {
    const char* templ;
    int seconds;
    std::string expected;
};

TEST_F(NoticeTest, TemplateExpansion) {
    const std::string h = Host();
    // Markers match in any letter case, but only the first of each kind is replaced: in "#host#
    // and #HOST#" the second one stays. Time is minutes and two-digit seconds with no hours, so
    // 3600 gives 60:00. An unfinished marker such as "#TIM" is left as it is.
    const TemplateCase cases[] = {
        {"Power failed, HOST #HOST# will be down in #TIME# min!", 299,
         "Power failed, HOST " + h + " will be down in 4:59 min!"},
        {"No markers at all.", 299, "No markers at all."},
        {"#host# and #HOST#", 299, h + " and #HOST#"},
        {"#HoSt#", 0, h},
        {"#TiMe# then #time#", 299, "4:59 then #time#"},
        {"#TIME##HOST#", 61, "1:01" + h},
        {"left #TIME#", 0, "left 0:00"},
        {"left #TIME#", 3600, "left 60:00"},
        {"#HO ST# #TIM", 299, "#HO ST# #TIM"},
        {"", 299, ""},
    };
    for (const auto& c : cases) {
        b().vekCountdownTimer = c.seconds;
        char out[1000];
        MakeEventMessage(out, sizeof out, c.templ);
        EXPECT_EQ(std::string(out), c.expected) << c.templ;
    }
    // Eight bytes hold seven characters and the terminator, which is exactly "4:59 is".
    char small[8];
    MakeEventMessage(small, sizeof small, "#TIME# is a long text");
    EXPECT_STREQ(small, "4:59 is") << "bounded by the output and terminated";

    // An array rather than a literal, because strupr changes the text in place.
    char text[] = "abc-Def#1";
    EXPECT_STREQ(strupr(text), "ABC-DEF#1");
}

struct NoticeCase {
    int kind;
    int event;
    std::string message;  // "" none
    bool mailed;
};

TEST_F(NoticeTest, EachEventGivesItsText) {
    const std::string h = Host();
    const std::string fail = "Power failed, HOST " + h + " will be down in 4:59 min!";
    const std::string restore = "Power restored, HOST " + h + " is on commercial power.";
    const std::string low = "Battery low, HOST " + h + " is being shut down now!";
    const std::string reminder = "ALARM, HOST " + h + " will be down in 4:59 min!";
    const std::string shutdown = "HOST " + h + " is being shut down.";
    // The schedule notice uses the nearer of these two times, hence 02:00 in the row for event 21.
    b().nNextOffTimer = 300;
    b().upsShutdownAfterDelay = 120;
    // Kind and event choose the text together. For 5, 19 and 21, kind 1 reports the start and kind
    // 2 the end; 24, 25 and 26 give the same text for both. Event 30 passes on the caller's text,
    // whose own newline stays, so the output ends in two. A pair without a text must leave no
    // trace in any delivery.
    const NoticeCase cases[] = {
        {1, 2, low, true},
        {2, 2, "", false},
        {1, 5, fail, true},
        {2, 5, restore, true},
        {1, 19, "Communication Lost: Check connection and port setting.", false},
        {2, 19, "Communication Restored.", false},
        {1, 21, "System will be shut down in 02:00 on schedule.", false},
        {2, 21, "Shutdown schedule has been canceled.", false},
        {1, 24, restore, true},
        {2, 24, restore, true},
        {1, 25, reminder, false},
        {2, 25, reminder, false},
        {1, 26, shutdown, true},
        {2, 26, shutdown, true},
        {1, 30, "Power Failure alarm from HOST 10.0.0.9\n", false},
        {2, 30, "", false},
        {1, 0, "", false},
        {1, 7, "", false},
        {2, 23, "", false},
        {1, 22, "", false},
        {3, 5, "", false},
        {0, 26, "", false},
    };
    InstallMail();
    // Mail is switched on for every row, so a row without mail shows that the event itself isn't
    // mailed.
    b().vekEnableEMail = 1;
    CopyField(b().vekEMailAddress, "ops@example.com");
    for (const auto& c : cases) {
        // Removed in every round, so that a file found below comes from this row and not from an
        // earlier one.
        unlink("/tmp/zoltpro.msg");
        unlink("/tmp/mail.body");
        testing::internal::CaptureStdout();
        NotifyUpsEvent(c.kind, c.event, "Power Failure alarm from HOST 10.0.0.9\n");
        const std::string printed = testing::internal::GetCapturedStdout();
        const auto queued = Drain();
        if (c.message.empty()) {
            EXPECT_TRUE(queued.empty()) << c.kind << "/" << c.event;
            EXPECT_EQ(printed, "") << c.kind << "/" << c.event;
            EXPECT_FALSE(Exists("/tmp/zoltpro.msg")) << c.kind << "/" << c.event;
        } else {
            ASSERT_EQ(queued.size(), 1u) << c.kind << "/" << c.event;
            EXPECT_EQ(queued[0], c.message);
            EXPECT_EQ(printed, c.message + "\n");
            EXPECT_EQ(ReadFile("/tmp/zoltpro.msg"), c.message + "\n");
        }
        EXPECT_EQ(Exists("/tmp/mail.body"), c.mailed) << c.kind << "/" << c.event;
        if (c.mailed) {
            // The mail adds a full stop after the message, even where it already ends in an
            // exclamation mark.
            EXPECT_NE(ReadFile("/tmp/mail.body").find(c.message + ".\r\n"), std::string::npos);
        }
    }
}

TEST_F(NoticeTest, ShutdownPendingShowsTheNearerSwitchOff) {
    struct Case {
        int off, ordered;
        const char* text;
    };
    // A negative time means no switch-off from that side. Zero is treated differently: as the
    // first value it wins and gives 00:00, as the second it is ignored, so {3725, 0} gives 62:05,
    // which is 62 * 60 + 5 seconds.
    const Case cases[] = {
        {300, 120, "System will be shut down in 02:00 on schedule."},
        {90, 120, "System will be shut down in 01:30 on schedule."},
        {300, -1, "System will be shut down in 05:00 on schedule."},
        {-1, 120, "System will be shut down in 02:00 on schedule."},
        {0, 120, "System will be shut down in 00:00 on schedule."},
        {3725, 0, "System will be shut down in 62:05 on schedule."},
    };
    for (const auto& c : cases) {
        b().nNextOffTimer = c.off;
        b().upsShutdownAfterDelay = c.ordered;
        char out[200];
        ASSERT_TRUE(BuildEventNotice(1, 21, nullptr, out, sizeof out));
        EXPECT_STREQ(out, c.text) << c.off << "/" << c.ordered;
    }
}

TEST_F(NoticeTest, QueueHoldsFourTexts) {
    // The result is 1 for the two dropped notices as well, so a caller can't tell from it whether
    // a text was queued.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(add_popup_messages(("notice " + std::to_string(i)).c_str()), 1);
    EXPECT_EQ(b().nPopupCount, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::string(b().szPopupText[i]), "notice " + std::to_string(i));
    EXPECT_STREQ(b().szPopupText[4], "") << "the fifth slot is never used";

    b().nPopupCount = 0;
    const std::string longText(2000, 'L');
    add_popup_messages(longText.c_str());
    // A slot takes 511 characters and the terminator; the rest of a longer text is cut off.
    EXPECT_EQ(std::strlen(b().szPopupText[0]), 511u);
}

// The pop-up program holds the queue's lock: a notice waits for a later
// pass instead of going in without the lock, and keeps its order.
TEST_F(NoticeTest, LockedQueueKeepsTheNoticeForALaterPass) {
    WriteFile(POPUP_QUEUE_LOCK_FILE, "");
    // A flock lock belongs to the open file, not to the process, so this second open shuts out the
    // code under test just as another program would. O_CLOEXEC keeps a started program from
    // inheriting the descriptor and holding the lock longer.
    const int holder = open(POPUP_QUEUE_LOCK_FILE, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    // Also gives 1 when the notice is only kept for later.
    EXPECT_EQ(add_popup_messages("first"), 1);
    // The attempt to get the lock must be bounded, or a stuck pop-up program would hold up the
    // caller.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(b().nPopupCount, 0) << "nothing written without the lock";
    EXPECT_EQ(add_popup_messages("second"), 1);
    EXPECT_EQ(PendingPopupCount(), 2);
    FlushPendingPopups();
    EXPECT_EQ(b().nPopupCount, 0);

    // This was the only descriptor for the lock, so closing it releases the lock. The next notice
    // then takes the two waiting ones in ahead of itself.
    close(holder);
    add_popup_messages("third");
    EXPECT_EQ(Drain(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(PendingPopupCount(), 0);

    // Without a later notice the next pass appends it.
    const int again = open(POPUP_QUEUE_LOCK_FILE, O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(again, LOCK_EX), 0);
    add_popup_messages("fourth");
    close(again);
    FlushPendingPopups();
    EXPECT_EQ(Drain(), (std::vector<std::string>{"fourth"}));
    // Waiting notices are not part of the queue in the record, so a fresh record wouldn't remove
    // them; this keeps any leftovers away from the next test.
    DropPendingPopups();
}

TEST_F(NoticeTest, CorruptQueueCountIsReset) {
    // 5 is the smallest count above the valid range, since 4 just means a full queue. Each bad
    // count costs one log line, and the notice then goes into the first slot.
    for (const int count : {-1, 5, 1000, INT_MIN, INT_MAX}) {
        b().nPopupCount = count;
        const int lines = ErrorLogLines();
        EXPECT_EQ(add_popup_messages("after corruption"), 1);
        EXPECT_EQ(b().nPopupCount, 1) << count;
        EXPECT_STREQ(b().szPopupText[0], "after corruption");
        EXPECT_EQ(ErrorLogLines(), lines + 1) << count;
    }
}

TEST_F(NoticeTest, PopupProgramIsStartedWhenNeeded) {
    // Appends one line per start, so the line count is the number of starts.
    WriteFile("/etc/zoltplus/notepop", "#!/bin/sh\necho started >> /tmp/notepop.starts\n", 0755);
    b().nNotepopRunning = 0;
    add_popup_messages("one");  // flag clear: started
    EXPECT_EQ(b().nNotepopRunning, 1);
    add_popup_messages("two");  // one waiting: not started
    add_popup_messages("three");  // two waiting: started again
    add_popup_messages("four");   // three waiting: started again
    add_popup_messages("five");   // queue full: dropped, nothing started
    // Empties the queue, so that only the odd flag value can decide about a start.
    b().nPopupCount = 0;
    b().nNotepopRunning = 7;
    add_popup_messages("odd flag");  // neither clear nor 1: not started
    EXPECT_EQ(b().nNotepopRunning, 7);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The program runs on its own after add_popup_messages returns, so its lines may come late.
    // The three expected starts are from "one", "three" and "four"; the pause after the loop gives
    // an unwanted fourth time to show up.
    while (CountLines("/tmp/notepop.starts") < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(CountLines("/tmp/notepop.starts"), 3);
}

TEST_F(NoticeTest, MessageFileIsReplacedNeverFollowed) {
    WriteFile("/tmp/precious", "precious");
    // A plain open for writing would follow this link and overwrite the other file. lstat looks at
    // the path itself, so a regular file there shows that the link was replaced.
    ASSERT_EQ(symlink("/tmp/precious", "/tmp/zoltpro.msg"), 0);
    testing::internal::CaptureStdout();
    MessageNotify(2, 19, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile("/tmp/precious"), "precious");
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/zoltpro.msg", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile("/tmp/zoltpro.msg"), "Communication Restored.\n");
    const auto before = DirEntries("/tmp");
    testing::internal::CaptureStdout();
    MessageNotify(1, 19, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(DirEntries("/tmp"), before) << "no temporary file stays behind";
    EXPECT_EQ(ReadFile("/tmp/zoltpro.msg"), "Communication Lost: Check connection and port setting.\n");

    // Not creatable: logged, the other deliveries still happen.
    unlink("/tmp/zoltpro.msg");
    // A directory that isn't empty can be neither unlinked nor replaced by a rename, so the
    // message file can't be created even by root.
    mkdir("/tmp/zoltpro.msg", 0755);
    WriteFile("/tmp/zoltpro.msg/x", "x");
    b().nPopupCount = 0;
    const int lines = ErrorLogLines();
    testing::internal::CaptureStdout();
    MessageNotify(2, 19, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Communication Restored.\n");
    EXPECT_EQ(b().nPopupCount, 1);
    EXPECT_GT(ErrorLogLines(), lines);
    EXPECT_NE(ReadFile("/etc/zoltplus/ZOLTPRO.ERR").find("Error opening the message file"), std::string::npos);
}

TEST_F(NoticeTest, MailGoesToMailWithTheAddressAsOneArgument) {
    InstallMail();
    WriteFile("/tmp/precious", "precious");
    ASSERT_EQ(symlink("/tmp/precious", "/tmp/zoltpro.mail"), 0);
    b().vekEnableEMail = 1;
    // A shell would split or expand this address. One argument, equal to the address byte for
    // byte, shows that none reads it on the way to mail.
    const std::string address = "ops;$(id)|`id`&x@example.com";
    CopyField(b().vekEMailAddress, address.c_str());
    CopyField(b().upsIdentName, "Rack 4");
    MailNotify(1, 5);
    EXPECT_EQ(ReadFile("/tmp/mail.argc"), "1\n");
    EXPECT_EQ(ReadFile("/tmp/mail.arg1"), address);
    const std::string expected = "To: " + address +
                                 "\r\nFrom: ZOLTPLUS\r\nSubject: UPS Alarm\r\n\r\n"
                                 "The alarm signal was sent from UPS Rack 4.\r\n\r\n"
                                 "Power failed, HOST " +
                                 Host() + " will be down in 4:59 min!.\r\n";
    EXPECT_EQ(ReadFile("/tmp/mail.body"), expected);
    EXPECT_EQ(ReadFile("/tmp/zoltpro.mail"), expected);
    EXPECT_EQ(ReadFile("/tmp/precious"), "precious");

    struct Off {
        int enable;
        const char* address;
    };
    // Mail needs both the switch and an address; each row takes one of them away.
    for (const Off o : {Off{0, "ops@example.com"}, Off{1, ""}}) {
        unlink("/tmp/mail.body");
        b().vekEnableEMail = o.enable;
        CopyField(b().vekEMailAddress, o.address);
        MailNotify(1, 5);
        EXPECT_FALSE(Exists("/tmp/mail.body")) << o.enable << " '" << o.address << "'";
    }
}

TEST_F(NoticeTest, UnsafeAddressIsSkipped) {
    InstallMail();
    b().vekEnableEMail = 1;
    // The first five start with a character that mail programs may read as an option, a command, a
    // file, a folder or a home directory. The others hold a space or a control character; 0x7f is
    // DEL.
    const char* unsafe[] = {"-oQ/tmp/x@example.com", "|sh", "/etc/passwd", "+folder", "~root",
                            "a b@example.com",       "a\tb@x", "a\nb@x",     "a\x7f@x"};
    for (const char* address : unsafe) {
        unlink("/tmp/mail.body");
        unlink("/tmp/zoltpro.mail");
        CopyField(b().vekEMailAddress, address);
        // Each refused address must give exactly one log line and stop before the mail file is
        // written.
        const int lines = ErrorLogLines();
        MailNotify(1, 26);
        EXPECT_FALSE(Exists("/tmp/mail.body")) << address;
        EXPECT_FALSE(Exists("/tmp/zoltpro.mail")) << address;
        EXPECT_EQ(ErrorLogLines(), lines + 1) << address;
        EXPECT_FALSE(PlainMailAddress(address)) << address;
    }
    EXPECT_TRUE(PlainMailAddress("root@localhost"));
    EXPECT_TRUE(PlainMailAddress("root"));
    EXPECT_FALSE(PlainMailAddress(""));
}

TEST_F(NoticeTest, NoticesOffOnlyClearTheShutdownFlag) {
    InstallMail();
    b().vekEnableEMail = 1;
    CopyField(b().vekEMailAddress, "ops@example.com");
    // Mail and modem are fully set up, so the silence checked below comes from the switch and not
    // from a missing setting.
    CopyField(b().vekModemComPort, "/dev/null");
    CopyField(b().vekPowerRestoreModem, "ATDT1");
    // 2 and -1 count as off just like 0.
    for (const int off : {0, 2, -1}) {
        b().vekEnablePopUpMessage = off;
        SetShutdownInProcess(1);
        // A power restore clears the shutdown flag even while notices are off; otherwise the flag
        // would stay set after the power is back.
        NotifyUpsEvent(2, 5);
        EXPECT_EQ(ShutdownInProcess(), 0) << off;
        SetShutdownInProcess(1);
        NotifyUpsEvent(1, 26);
        NotifyUpsEvent(1, 30, "remote");
        EXPECT_EQ(ShutdownInProcess(), 1) << "only a power restore clears it";
    }
    EXPECT_EQ(b().nPopupCount, 0);
    EXPECT_FALSE(Exists("/tmp/zoltpro.msg"));
    EXPECT_FALSE(Exists("/tmp/mail.body"));
    EXPECT_FALSE(Exists("/tmp/zoltpro.mail"));
}

TEST_F(NoticeTest, ModemDelayCountsCommas) {
    struct Case {
        const char* dial;
        int commas;
    };
    // Neighbouring commas count one by one. Each comma adds 2 s to the wait after dialling, so two
    // commas make it 15 + 4 = 19 s.
    for (const Case c : {Case{"", 0}, Case{"ATDT5551234", 0}, Case{"ATDT9,,5551234", 2}, Case{",,,,", 4}})
        EXPECT_EQ(ModemDelayCount(c.dial), c.commas) << c.dial;
    EXPECT_EQ(ModemDelayCount(nullptr), 0);
}

// The far end of a pseudo-terminal, recording when each byte arrives and
// answering every carriage return like a modem.
class PtyModem {
public:
    PtyModem() {
        // The thread starts only if the pseudo-terminal could be opened; tests check ok() before
        // they use the device name.
        if (pty_.Open() == 0) loop_.Start([this] { Run(); });
    }
    const char* device() const { return pty_.Name(); }
    bool ok() const { return pty_.Ok(); }
    struct Byte {
        char c;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Byte> bytes() {
        // Returns a copy made under the lock, because the thread may still be adding bytes while
        // the test reads them.
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    void Run() {
        const int master = pty_.Master();
        while (loop_.Running()) {
            pollfd p{master, POLLIN, 0};
            // The short timeout makes the loop look at Running() again about every 20 ms, so it
            // can end even when no bytes come.
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[64];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) continue;
            // Bytes from one read share one time stamp, so the times show gaps between commands
            // but not between bytes that came together.
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            for (ssize_t i = 0; i < n; ++i) {
                bytes_.push_back({buf[i], now});
                if (buf[i] == '\r') {
                    const ssize_t w = write(master, "OK\r\n", 4);
                    (void)w;
                }
            }
        }
    }
    zltest::PtyPair pty_;
    std::mutex mutex_;
    std::vector<Byte> bytes_;
    // Declared last and so destroyed first, before the terminal, the mutex and the vector that its
    // thread uses.
    zltest::PeerLoop loop_;
};

TEST_F(NoticeTest, NoDialOutWithoutADialStringOrPort) {
    PtyModem modem;
    ASSERT_TRUE(modem.ok());
    CopyField(b().vekModemComPort, modem.device());
    const auto start = std::chrono::steady_clock::now();
    DailOut(5, 1);   // empty dial string
    DailOut(19, 1);  // an event without one
    CopyField(b().vekPowerFailureModem, "ATDT1");
    CopyField(b().vekModemComPort, "/dev/no-such-modem");
    DailOut(5, 1);
    // The first pause of a real call is 1 s, so staying under 500 ms shows that all three calls
    // gave up before the dialogue began.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(modem.bytes().empty());
    EXPECT_EQ(ComPortRow(MODEM_PORT).fd, -1);
}

// Global because SetDialPause takes a plain function, which has no object to keep the list in.
// RecordPause only notes the length and doesn't sleep.
std::vector<unsigned> gPauses;
void RecordPause(unsigned ms) { gPauses.push_back(ms); }

// The pauses go through a seam: their lengths are checked as asked for,
// while the bytes and the reads run for real on the pseudo-terminal.
TEST_F(NoticeTest, DialOutSendsTheHayesSequenceWithItsWaits) {
    PtyModem modem;
    ASSERT_TRUE(modem.ok());
    CopyField(b().vekModemComPort, modem.device());
    // Given in small letters but sent in capitals, and the two commas add 4 s to the wait after
    // dialling.
    CopyField(b().vekPowerFailureModem, "atdt555,1,234");
    gPauses.clear();
    SetDialPause(RecordPause);
    const auto start = std::chrono::steady_clock::now();
    DailOut(5, 1);
    const auto end = std::chrono::steady_clock::now();
    // Put back before the first check below, since a failing ASSERT returns at once and would
    // leave the recorder in place for later tests.
    SetDialPause(nullptr);
    // Lets the reader thread pick up the last bytes after the line was closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ComPortRow(MODEM_PORT).fd, -1) << "the modem line is closed again";

    const auto bytes = modem.bytes();
    std::string sent;
    for (const auto& byte : bytes) sent += byte.c;
    // Has to be an ASSERT, because the fixed positions used below would point at wrong or missing
    // bytes if the text differed.
    ASSERT_EQ(sent, "ATZ\rATDT555,1,234\r+++\rATH0\rATZ\r");
    // 1 s, the read, 2 s; 15 s and 2 s per comma, the read, 4 s; then 1 s,
    // the read, 1 s twice; 1 s after the last reset.
    EXPECT_EQ(gPauses, (std::vector<unsigned>{1000, 2000, 15000 + 2 * 2000, 4000, 1000, 1000, 1000, 1000, 1000}));

    // The reads wait their idle times for real (300, 300, 300 and 400 ms).
    using ms = std::chrono::milliseconds;
    auto at = [&](std::size_t i) { return std::chrono::duration_cast<ms>(bytes[i].at - start).count(); };
    // Index of the first byte of each command: "ATZ" with its CR takes 4 bytes, the dial string
    // 14, the escape 4 and the hang-up 5, giving 4, 18, 22 and 27.
    const std::size_t dial = 4, escape = 18, hangup = 22, reset = 27;
    // The 50 ms allow for the reader thread stamping the earlier byte late, which makes a gap look
    // shorter than it was.
    EXPECT_GE(at(dial) - at(0), 300 - 50);
    EXPECT_GE(at(escape) - at(dial), 300 - 50);
    EXPECT_GE(at(hangup) - at(escape), 300 - 50);
    EXPECT_GE(at(reset) - at(hangup), 400 - 50);
    // dial + 13 is the CR that ends the dial string.
    EXPECT_LT(at(dial + 13) - at(dial), 200) << "bytes go out without a gap";
    // The idle times add up to 1.3 s, so the limit leaves room for a slow machine but would catch
    // a pause that really slept.
    EXPECT_LT(std::chrono::duration_cast<ms>(end - start).count(), 5000);
}

}  // namespace
