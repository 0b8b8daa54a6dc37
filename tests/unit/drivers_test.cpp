// What every smart driver answers alike: the objects no driver has, and the
// commands a protocol lacks, answer 2 before anything goes on the line.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "fake_ups.h"
#include "omron_v1.h"
#include "protocol.h"
#include "trv_va.h"
#include "trv_vb.h"
#include "unit_helpers.h"
#include "upsbuffer.h"
#include "upstool.h"

namespace {

int exchanges = 0;

int CountExchange(const char*, int, char* reply, int* replyLength, int, int) {
    ++exchanges;
    reply[0] = '\0';
    *replyLength = 0;
    return 0;
}

struct LackCase {
    const char* name;
    int (*driver)(int, int, int, void*);
    bool versionC;             // has the commands of version C
    std::vector<int> lacking;  // and lacks these besides
};

// Objects of the command set that no driver implements, and numbers beyond it.
const int kNoDriver[] = {8, 10, 14, 15, 20, 21, 23, 25, 26, 27, 28, 84, 85, 200, -1};
const int kVersionCOnly[] = {46, 48, 50, 52, 55, 56, 59, 60, 61, 62, 64, 65, 66, 67, 68,
                             69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83};

const LackCase kLackCases[] = {
    {"VersionA", TRV_Va_ExecuteUpsCommand, false, {24, 44}},
    {"VersionB", TRV_Vb_ExecuteUpsCommand, false, {}},
    {"VersionC", TRV_Vc_ExecuteUpsCommand, true, {}},
    {"Omron", OMRON_V1_ExecuteUpsCommand, false, {24, 44}},
};

class DriverLacks : public ::testing::TestWithParam<LackCase> {
protected:
    void SetUp() override {
        zltest::RestingRecord(record_);
        lpUpsBuffer = &record_;
        TRV_Va_Reset();
        TRV_Vb_Reset();
        OMRON_V1_Reset();
        exchanges = 0;
        SetUpsExchangeHook(CountExchange);
    }
    void TearDown() override {
        SetUpsExchangeHook(nullptr);
        lpUpsBuffer = nullptr;
    }
    UpsBuffer record_{};
};

TEST_P(DriverLacks, AnswersTwoWithoutAByteOnTheLine) {
    const LackCase& c = GetParam();
    std::vector<int> commands(std::begin(kNoDriver), std::end(kNoDriver));
    commands.insert(commands.end(), c.lacking.begin(), c.lacking.end());
    if (!c.versionC) commands.insert(commands.end(), std::begin(kVersionCOnly), std::end(kVersionCOnly));
    for (int command : commands) {
        int32_t value = 77;
        EXPECT_EQ(c.driver(UPS_MODE_EXECUTE, command, 1, &value), UPS_CMD_UNSUPPORTED) << command;
        EXPECT_EQ(value, 77) << command;
    }
    EXPECT_EQ(exchanges, 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverLacks, ::testing::ValuesIn(kLackCases), zltest::CaseName());

}  // namespace
