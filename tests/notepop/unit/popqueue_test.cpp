// The pop-up program's side of the queue and its registration, against the
// monitor's own append.
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "notifnov.h"
#include "popqueue.h"
#include "upsbuffer.h"

namespace {

std::unique_ptr<UpsBuffer> EmptyRecord() {
    auto b = std::make_unique<UpsBuffer>();
    std::memset(b.get(), 0, sizeof(UpsBuffer));
    return b;
}

TEST(PopQueue, TakesTheOldestAndMovesTheRestDown) {
    auto b = EmptyRecord();
    const char* texts[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) CopyField(b->szPopupText[i], texts[i]);
    b->nPopupCount = 3;
    std::string got;
    for (const char* want : texts) {
        ASSERT_EQ(TakeOldestNotice(*b, got), 1);
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(b->nPopupCount, 0);
    EXPECT_EQ(TakeOldestNotice(*b, got), 0);
    EXPECT_EQ(b->nPopupCount, 0);
}

TEST(PopQueue, CountIsClampedAndTextsBounded) {
    struct Case {
        int count;
        int result;
        int after;
    };
    const Case cases[] = {{-7, 0, 0}, {0, 0, 0}, {4, 1, 3}, {5, 1, 3}, {1 << 30, 1, 3}};
    for (const Case& c : cases) {
        auto b = EmptyRecord();
        // Every slot full to the last byte, the unused fifth as well.
        std::memset(b->szPopupText, 'x', sizeof b->szPopupText);
        b->nPopupCount = c.count;
        std::string got;
        EXPECT_EQ(TakeOldestNotice(*b, got), c.result) << c.count;
        EXPECT_EQ(b->nPopupCount, c.after) << c.count;
        if (c.result == 1) {
            EXPECT_EQ(got, std::string(POPUP_TEXT_LEN - 1, 'x'));
            // The fifth slot is never touched.
            EXPECT_EQ(b->szPopupText[POPUP_SLOTS][POPUP_TEXT_LEN - 1], 'x');
        }
    }
}

pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(PopQueue, RegistrationFollowsTheLivenessRule) {
    const pid_t self = getpid();
    const pid_t live = getppid();
    const pid_t dead = DeadPid();
    struct Case {
        int running;
        int pid;
        bool registers;
    };
    const Case cases[] = {
        {0, 0, true},      // nothing registered
        {1, 0, true},      // flag set by the monitor before it starts us
        {1, dead, true},   // the registered one is gone
        {1, self, true},   // ourselves
        {0, live, true},   // a live id without the flag does not count
        {1, live, false},  // another live instance
    };
    for (const Case& c : cases) {
        auto b = EmptyRecord();
        b->nNotepopRunning = c.running;
        b->nNotepopPid = c.pid;
        EXPECT_EQ(RegisterNotepop(*b, self), c.registers) << c.running << " " << c.pid;
        EXPECT_EQ(b->nNotepopRunning, 1);
        EXPECT_EQ(b->nNotepopPid, c.registers ? self : c.pid);
    }

    // Clearing leaves a later instance's registration alone.
    auto b = EmptyRecord();
    b->nNotepopRunning = 1;
    b->nNotepopPid = self;
    ClearNotepop(*b, self);
    EXPECT_EQ(b->nNotepopRunning, 0);
    EXPECT_EQ(b->nNotepopPid, 0);
    b->nNotepopRunning = 1;
    b->nNotepopPid = live;
    ClearNotepop(*b, self);
    EXPECT_EQ(b->nNotepopRunning, 1);
    EXPECT_EQ(b->nNotepopPid, live);
    b->nNotepopPid = dead;
    ClearNotepop(*b, self);
    EXPECT_EQ(b->nNotepopPid, 0);
}

// The monitor's append (add_popup_messages, with its lock) against this
// program's removal, as fast as both go: each text comes out once, in order.
TEST(PopQueue, ConcurrentAppendAndRemoveLoseAndRepeatNothing) {
    // The monitor starts the pop-up program while texts pile up: a quiet one.
    mkdir("/etc/zoltplus", 0755);
    FILE* f = std::fopen("/etc/zoltplus/notepop", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\nexit 0\n", f);
    std::fclose(f);
    chmod("/etc/zoltplus/notepop", 0755);

    auto b = EmptyRecord();
    lpUpsBuffer = b.get();
    b->nNotepopRunning = 1;
    constexpr int kTexts = 3000;
    std::atomic<bool> done{false};
    std::vector<std::string> got;
    std::thread remover([&] {
        std::string text;
        while (!done.load() || __atomic_load_n(&b->nPopupCount, __ATOMIC_SEQ_CST) > 0) {
            if (TakeOldestNotice(*b, text) == 1) got.push_back(text);
        }
    });
    for (int i = 0; i < kTexts; ++i) {
        // Only the remover takes texts meanwhile, so the append always fits.
        while (__atomic_load_n(&b->nPopupCount, __ATOMIC_SEQ_CST) >= POPUP_SLOTS) std::this_thread::yield();
        const std::string text = "notice " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), '.');
        add_popup_messages(text.c_str());
    }
    done = true;
    remover.join();
    lpUpsBuffer = nullptr;
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kTexts));
    for (int i = 0; i < kTexts; ++i)
        EXPECT_EQ(got[static_cast<std::size_t>(i)],
                  "notice " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), '.'));
    EXPECT_EQ(b->nPopupCount, 0);
}

}  // namespace
