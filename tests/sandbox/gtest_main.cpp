// Every test binary runs its tests inside its own sandbox.
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "sandbox.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing && EnterSandbox() != 0) {
        std::fprintf(stderr, "cannot enter the test sandbox\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
