// Linked into every test binary: keeps the source and build trees reachable
// inside the sandbox even when they live under /tmp.
#include <cstdlib>
#include <gtest/gtest.h>

#include "keepdir.h"

namespace {

class KeepTrees : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("ZL_IN_SANDBOX")) zlkeep::Restore();
    }
};

// Before main() enters the sandbox.
const bool registered = [] {
    zlkeep::Hold(ZL_SOURCE_DIR);
    zlkeep::Hold(ZL_BUILD_DIR);
    ::testing::AddGlobalTestEnvironment(new KeepTrees);
    return true;
}();

}  // namespace
