// A poll round of the version-A, OMRON and contact-closure families: what the
// UPS reports (set on the simulator) and the fields it becomes in segment
// "1". Version A sends raw bytes that the monitor's conversion tables turn
// into units, so its expected values are the tables' nearest entries.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "families.h"

using namespace zlh;

namespace {

struct Field {
    const char* name;
    int32_t (*get)(const UpsBuffer&);
};

// The fields a case may name.
const Field kFields[] = {
    {"inVolt", [](const UpsBuffer& b) { return b.upsInputVoltage[0]; }},
    {"inFreq", [](const UpsBuffer& b) { return b.upsInputFrequency[0]; }},
    {"outVolt", [](const UpsBuffer& b) { return b.upsOutputVoltage[0]; }},
    {"outFreq", [](const UpsBuffer& b) { return b.upsOutputFrequency; }},
    {"load", [](const UpsBuffer& b) { return b.upsOutputPercentLoad[0]; }},
    {"battVolt", [](const UpsBuffer& b) { return b.upsBatteryVoltage; }},
    {"temp", [](const UpsBuffer& b) { return b.upsBatteryTemperature; }},
    {"charge", [](const UpsBuffer& b) { return b.upsEstimatedChargeRemaining; }},
    {"minutes", [](const UpsBuffer& b) { return b.upsEstimatedMinutesRemaining; }},
    {"battStatus", [](const UpsBuffer& b) { return b.upsBatteryStatus; }},
    {"source", [](const UpsBuffer& b) { return b.upsOutputSource; }},
    {"nomVolt", [](const UpsBuffer& b) { return b.upsConfigInputVoltage; }},
    {"nomOutVolt", [](const UpsBuffer& b) { return b.upsConfigOutputVoltage; }},
    {"nomFreq", [](const UpsBuffer& b) { return b.upsConfigInputFreq; }},
    {"nomBatt", [](const UpsBuffer& b) { return b.vekConfigBattVolt; }},
    {"inLines", [](const UpsBuffer& b) { return b.upsInputNumLines; }},
    {"outLines", [](const UpsBuffer& b) { return b.upsOutputNumLines; }},
    {"alarm", [](const UpsBuffer& b) { return static_cast<int32_t>(b.vekUpsAlarmDescr); }},
};

int32_t FieldValue(const UpsBuffer& b, const std::string& name) {
    for (const Field& f : kFields)
        if (name == f.name) return f.get(b);
    ADD_FAILURE() << "no field " << name;
    return -999999;
}

struct Expect {
    const char* field;
    int32_t value;
};

struct ReadingsCase {
    const char* name;
    const char* protocol;
    std::vector<std::string> before;  // simulator commands before the monitor starts
    std::vector<std::string> after;   // and once the first round has been polled
    std::vector<Expect> expected;
    uint32_t signals = kContactActiveHigh;
};

void PrintTo(const ReadingsCase& c, std::ostream* os) { *os << c.name; }

class FamilyReadings : public FamilyFixture, public ::testing::WithParamInterface<ReadingsCase> {
protected:
    std::string Mismatches() const {
        std::ostringstream out;
        for (const Expect& e : GetParam().expected) {
            const int32_t v = FieldValue(*record_, e.field);
            if (v != e.value) out << " " << e.field << "=" << v << " (want " << e.value << ")";
        }
        return out.str();
    }
};

TEST_P(FamilyReadings, PollRoundFillsTheRecord) {
    const ReadingsCase& c = GetParam();
    UseSimulator(c.protocol);
    config().nLowBatteryShutdown = 0;  // a low battery case keeps the monitor running
    for (const std::string& command : c.before) Sim(command);
    StartFamily(c.protocol, c.signals);
    ASSERT_TRUE(WaitUntil([&] { return record_->upsIdentManufacturer[0] != '\0'; }, 20000));
    for (const std::string& command : c.after) Sim(command);
    // The estimates use the readings of the round before, so two rounds.
    EXPECT_TRUE(WaitUntil([&] { return Mismatches().empty(); }, 35000)) << Mismatches();
    // And they stay: later rounds read the same values again.
    MyDelay(2000);
    EXPECT_EQ(Mismatches(), "");
}

const ReadingsCase kCases[] = {
    // 230 V model, 24 V battery (the VA of "700 ZP-A"): the nearest table
    // entries of the wanted values. 240 V and 230 V are gaps of the input and
    // output voltage scales, 243 one of the 24 V battery table; 62 % lies
    // between two rows of the 115 V load table.
    {"VersionA230V",
     "trv-a",
     {"set in_volt 2400", "set out_volt 2300", "set load 62", "set batt_volt 243", "set temp 60", "set in_freq 480",
      "set out_freq 490"},
     {},
     {{"inVolt", 239}, {"outVolt", 229}, {"load", 62}, {"battVolt", 242}, {"temp", 60}, {"inFreq", 480},
      {"outFreq", 490}, {"nomVolt", 230}, {"nomOutVolt", 230}, {"nomFreq", 500}, {"nomBatt", 240},
      // Charge (100 x 34 + 26) / 52; runtime 96 x 34 / 62 = 52, (52 + 5) / 10.
      {"charge", 65}, {"minutes", 5}, {"source", 3}, {"battStatus", 2}, {"inLines", 1}, {"outLines", 1},
      {"alarm", 0}}},
    // 120 V, 60 Hz model boosting: volts at half the 2xx scale, the 120 V load
    // table, the 60 Hz frequency table.
    {"VersionA120V60HzBoost",
     "trv-a",
     {"set nom_in_volt 120", "set nom_in_freq 600", "set mains_volt 1200", "set in_volt 1200", "set out_volt 1150",
      "set load 105", "set batt_volt 273", "set temp 41", "set in_freq 620", "set out_freq 600", "set boost 1"},
     {},
     {{"inVolt", 120}, {"outVolt", 115}, {"load", 105}, {"battVolt", 273}, {"temp", 41}, {"inFreq", 618},
      {"outFreq", 599}, {"nomVolt", 120}, {"nomFreq", 600}, {"charge", 100}, {"minutes", 6}, {"source", 6},
      {"alarm", 0}}},
    // OMRON: decimal columns, fractions cut off.
    {"Omron230V",
     "omron",
     {"set in_volt 2304", "set out_volt 2296", "set load 45", "set in_freq 501", "set temp 35", "set batt_volt 273"},
     {},
     {{"inVolt", 230}, {"outVolt", 229}, {"load", 45}, {"inFreq", 501}, {"temp", 35}, {"battVolt", 273},
      {"outFreq", 500}, {"nomVolt", 230}, {"nomFreq", 500}, {"nomBatt", 240},
      // Runtime 96 x 65 / 45 = 138, (138 + 5) / 10.
      {"charge", 100}, {"minutes", 14}, {"source", 3}, {"battStatus", 2}, {"alarm", 0}}},
    // A 60 Hz 120 V OMRON model at overload: the nominal frequency comes from
    // the input frequency, the load of 110 % and more is an alarm.
    {"Omron120VOverload",
     "omron",
     {"set nom_in_volt 120", "set mains_volt 1187", "set in_volt 1187", "set out_volt 1201", "set load 112",
      "set in_freq 599", "set mains_freq 599", "set temp 41", "set batt_volt 234"},
     {},
     {{"inVolt", 118}, {"outVolt", 120}, {"load", 112}, {"inFreq", 599}, {"temp", 41}, {"battVolt", 234},
      {"outFreq", 600}, {"nomVolt", 120}, {"charge", 50}, {"minutes", 2}, {"source", 3},
      {"alarm", static_cast<int32_t>(ALARM_OUTPUT_OVERLOAD)}}},
    // Contact closure: only the contacts, after their debounce.
    {"ContactReleased",
     "contact",
     {},
     {},
     {{"battStatus", 2}, {"source", 3}, {"alarm", 0}}},
    {"ContactBatteryLow",
     "contact",
     {},
     {"battery low"},
     {{"battStatus", 3}, {"source", 3},
      {"alarm", static_cast<int32_t>(ALARM_LOW_BATTERY | ALARM_SHUTDOWN_IMMINENT)}}},
    // Contacts that open on an alarm (active-low levels) on a UPS that keeps
    // its lines raised while all is well.
    {"ContactPowerFailActiveLow",
     "contact",
     {"set cts_invert 1", "set dcd_invert 1"},
     {"mains fail"},
     {{"battStatus", 2}, {"source", 5}, {"alarm", static_cast<int32_t>(ALARM_ON_BATTERY | ALARM_INPUT_BAD)}},
     0x47},
};

INSTANTIATE_TEST_SUITE_P(Cases, FamilyReadings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
