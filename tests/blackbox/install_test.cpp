// What an install leaves in the suite's folder, into a staging root.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "harness.h"

using namespace zlh;

namespace {

constexpr const char* kStage = "/tmp/stage";
constexpr const char* kDown = "/tmp/stage/etc/zoltplus/down";

int Install() {
    StartOptions options;
    options.env = {std::string("DESTDIR=") + kStage};
    options.stdoutPath = "/tmp/install.out";
    return RunCommand({"cmake", "--install", ZL_BUILD_DIR}, 60000, options);
}

// A power failure ends in the UPS switching off: with no down file of the
// site's own, the host is halted first rather than losing its power running.
TEST(Install, PutsADefaultDownFileThatHaltsTheHostAndKeepsTheSitesOwn) {
    ASSERT_EQ(Install(), 0) << ReadFile("/tmp/install.out");
    const std::string down = ReadFile(kDown);
    EXPECT_EQ(down.rfind("#!/bin/sh\n", 0), 0u) << down;
    EXPECT_NE(down.find("\nexec shutdown -h now\n"), std::string::npos) << down;
    struct stat st {};
    ASSERT_EQ(stat(kDown, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_TRUE(FileExists("/tmp/stage/etc/zoltplus/zlmonpro"));
    ASSERT_EQ(stat("/tmp/stage/etc/zoltplus/ZOLTPRO.KEY", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "only the suite's users may lock it";

    ASSERT_TRUE(WriteFile(kDown, "#!/bin/sh\n/usr/local/sbin/site-halt\n", 0700));
    ASSERT_EQ(Install(), 0) << ReadFile("/tmp/install.out");
    EXPECT_EQ(ReadFile(kDown), "#!/bin/sh\n/usr/local/sbin/site-halt\n");
}

}  // namespace
