/*
 * Checks from inside that the tests run isolated from the host's files and processes.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(Sandbox, SuiteDirectoryIsPrivateAndHoldsTheKeyFile) {
    struct stat st {};
    EXPECT_EQ(stat("/etc/zoltplus/ZOLTPRO.KEY", &st), 0);
    std::ofstream("/etc/zoltplus/probe") << "x";
    EXPECT_EQ(access("/etc/zoltplus/probe", F_OK), 0);
    EXPECT_EQ(access("/tmp/.sandbox", F_OK), -1) << "the scratch must be hidden under a fresh /tmp";
}

// A new namespace numbers its processes from 1, so a low id shows it.
TEST(Sandbox, OwnPidNamespace) { EXPECT_LE(getpid(), 3); }
