// Protocol detection of the version-A, OMRON and contact-closure families,
// seen from outside: what goes on the line and which identity lands in
// segment "1".
#include <gtest/gtest.h>
#include <string>

#include "families.h"

using namespace zlh;

namespace {

struct DetectCase {
    const char* name;
    const char* protocol;
    const char* ident;         // "IS" reply of the UPS, "" = the family's own
    const char* linePrefix;    // what the line must begin with; nullptr = nothing at all
    const char* manufacturer;  // expected in segment "1"
    const char* model;
    const char* version;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class FamilyDetection : public FamilyFixture, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(FamilyDetection, ChoosesTheDriverByTheFirstAnswer) {
    const DetectCase& c = GetParam();
    upssim::SimOptions options;
    options.protocol = c.protocol;
    options.link = kUpsLink;
    options.ident = c.ident;
    ASSERT_EQ(sim_.Start(options), 0);
    CopyField(config().vekUpsComPort, kUpsLink);
    writeConfig_ = true;
    StartFamily(c.protocol);

    const bool identified = WaitUntil(
        [&] {
            return std::strcmp(record_->upsIdentManufacturer, c.manufacturer) == 0 &&
                   std::strcmp(record_->upsIdentModel, c.model) == 0 &&
                   std::strcmp(record_->upsIdentUPSSoftwareVersion, c.version) == 0;
        },
        30000);
    EXPECT_TRUE(identified) << record_->upsIdentManufacturer << " / " << record_->upsIdentModel << " / "
                            << record_->upsIdentUPSSoftwareVersion;

    const std::string line = sim_.ReceivedSince(0);
    if (!c.linePrefix) {
        // Chosen by the signal type alone: a few more poll rounds, still no byte.
        MyDelay(3000);
        EXPECT_EQ(Printable(sim_.ReceivedSince(0)), "");
        return;
    }
    EXPECT_EQ(Printable(line.substr(0, std::strlen(c.linePrefix))), Printable(c.linePrefix));
    // Once one protocol answered, detection is not tried again.
    std::size_t probes = 0;
    for (std::size_t at = line.find("IS\r\n"); at != std::string::npos; at = line.find("IS\r\n", at + 1)) ++probes;
    EXPECT_EQ(probes, 1u) << Printable(line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FamilyDetection,
    ::testing::Values(
        // The letter A at position 4 of the identity makes the line version A:
        // its mode and data queries follow at once, no OMRON query is made.
        DetectCase{"VersionA", "trv-a", "", "IS\r\nmd", "TERVAIN", "700 ZP-A", "TRV-A1.00"},
        DetectCase{"VersionAByPositionFour", "trv-a", "XZ-9A", "IS\r\nmd", "TERVAIN", "700 ZP-A", "XZ-9A"},
        // No identity reply: the OMRON status query answers and its
        // bracketed queries follow.
        DetectCase{"Omron", "omron", "", "IS\r\nQ1\r(Lv ?21)\r", "OMRON", "BU1007", "01"},
        DetectCase{"ContactClosure", "contact", "", nullptr, "KWEN-UPS & Tervain Technology", "Dry-Contact",
                   "Dry-Contact"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
