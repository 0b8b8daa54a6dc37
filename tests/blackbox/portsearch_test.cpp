// The search of the four serial ports when the stored port does not exist:
// a first start without a UPS saved a port that Linux does not have, and
// the UPS plugged in later must still be found.
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "powerfail_fixture.h"
#include "upsbuffer.h"

using namespace zlh;
using namespace zle2e;

namespace {

// A /dev of the test's own (the sandbox's mounts are private): the host's
// devices the programs need, and serial ports only where the test puts them.
class PrivateDev {
public:
    bool Mount() {
        if (mkdir(kHostDev, 0755) != 0 || mount("/dev", kHostDev, nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return false;
        if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0) return false;
        mounted_ = true;
        for (const char* name : {"null", "zero", "full", "random", "urandom", "tty", "ptmx"})
            if (!BindFile(std::string(kHostDev) + "/" + name, std::string("/dev/") + name)) return false;
        if (mkdir("/dev/pts", 0755) != 0 ||
            mount((std::string(kHostDev) + "/pts").c_str(), "/dev/pts", nullptr, MS_BIND, nullptr) != 0)
            return false;
        return symlink("/proc/self/fd", "/dev/fd") == 0;
    }
    // Makes the device at `from` appear as `port`, as a plugged adapter would.
    static bool Plug(const std::string& from, const std::string& port) { return BindFile(from, port); }
    ~PrivateDev() {
        if (mounted_) umount2("/dev", MNT_DETACH);
    }

private:
    static bool BindFile(const std::string& from, const std::string& to) {
        const int fd = open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        close(fd);
        return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    static constexpr const char* kHostDev = "/tmp/hostdev";
    bool mounted_ = false;
};

class PortSearchFixture : public PowerFailFixture {
protected:
    void SetUp() override {
        PowerFailFixture::SetUp();
        if (HasFatalFailure()) return;
        char line[PATH_MAX] = "";
        ASSERT_NE(realpath(kUpsLink, line), nullptr);
        line_ = line;
        ASSERT_TRUE(dev_.Mount());
        // What a first start without a UPS saved.
        CopyField(config().vekUpsComPort, "/dev/tty01");
    }
    bool Polling(int timeoutMs) {
        return WaitUntil([&] { return record()->upsInputVoltage[0] == 230; }, timeoutMs);
    }
    PrivateDev dev_;
    std::string line_;  // the simulator's side of the UPS line
};

TEST_F(PortSearchFixture, StoredPortThatDoesNotExistIsSearchedAtStart) {
    ASSERT_TRUE(PrivateDev::Plug(line_, "/dev/ttyS2"));
    StartMonitor();
    ASSERT_TRUE(Registered());
    EXPECT_TRUE(Polling(30000)) << "input voltage " << record()->upsInputVoltage[0];
    EXPECT_STREQ(record()->vekUpsComPort, "/dev/ttyS2");
}

// Nothing on any port at start; the UPS plugged in later is found by the
// search made every minute while communication is lost on a missing port.
TEST_F(PortSearchFixture, UpsPluggedInLaterIsFoundWithinAMinute) {
    StartMonitor();
    ASSERT_TRUE(Registered());
    ASSERT_TRUE(WaitUntil([&] { return (record()->vekUpsAlarmDescr & ALARM_COMM_LOST) != 0; }, 20000));
    const std::size_t mark = sim_.Mark();
    ASSERT_TRUE(PrivateDev::Plug(line_, "/dev/ttyS2"));
    const int64_t plugged = MonotonicUs();
    EXPECT_TRUE(Polling(100000)) << "never found";
    EXPECT_LT(MonotonicUs() - plugged, 100000000);
    EXPECT_STREQ(record()->vekUpsComPort, "/dev/ttyS2");
    EXPECT_FALSE(sim_.ReceivedSince(mark).empty());
}

}  // namespace
