// A version-B/C UPS seen from outside: which version the identity reply
// selects (and so what the monitor asks), and how one poll round fills
// segment "1" with the UPS's readings.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "trv_bc.h"

using namespace trvbc;

namespace {

// ---- Version B or C, by the fifth and sixth characters of the identity ----

// The configuration group, then the outlet group (three outlets), then the
// identification group; the first round starts with "BS".
constexpr const char* kVersionCStart =
    "IS\r\nFV\r\nFF\r\nFO\r\nFR\r\nFA\r\nFP\r\nFB\r\nFU\r\nFL\r\nFH\r\nIO\r\nFT\r\nIZ\r\nBD\r\n"
    "FS\r\nFD\r\nTK\r\nAS\r\n"
    "ON\r\nOI1\r\nOI2\r\nOI3\r\nOM1\r\nOM2\r\nOM3\r\nOA1\r\nOA2\r\nOA3\r\nOD1\r\nOD2\r\nOD3\r\n"
    "IM\r\nIO\r\nIS\r\nBS\r\n";
// Version B asks none of the version-C rows and has no outlet groups.
constexpr const char* kVersionBStart =
    "IS\r\nFV\r\nFF\r\nFO\r\nFR\r\nFA\r\nFP\r\nFU\r\nIO\r\nFT\r\nIM\r\nIO\r\nIS\r\nBS\r\n";

constexpr const char* kVersionCOnly[] = {"FB\r\n", "FL\r\n", "FH\r\n", "IZ\r\n", "BD\r\n", "FS\r\n", "FD\r\n",
                                         "TK\r\n", "AS\r\n", "ON\r\n", "OI",     "OM",     "OA",     "OD"};

struct DetectCase {
    const char* name;
    const char* protocol;  // the simulator: trv-c answers every version-C row
    const char* ident;
    bool versionC;
    const char* manufacturer;  // the UPS's text
    const char* stored;        // what the monitor keeps of it
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class TrvDetection : public TrvFixture, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(TrvDetection, IdentitySelectsTheVersionAndItsQueries) {
    const DetectCase& c = GetParam();
    // Version-C settings that differ from the record's defaults, so that a
    // field read from the UPS is told apart from one left alone.
    StartOn(c.protocol, c.ident,
            {"set manufacturer " + std::string(c.manufacturer), "set serial SN-4711-ZP", "set low_batt_time 4",
             "set low_transfer 171", "set high_transfer 268", "set batt_date 10321", "set sensitive 3",
             "set shutdown_setting 3", "set self_schedule 4", "set silence 2"});
    ASSERT_TRUE(sim_.WaitReceived(0, "IS\r\nBS\r\n", 30000)) << Printable(Line());

    const std::string line = Line();
    const std::string expected = c.versionC ? kVersionCStart : kVersionBStart;
    EXPECT_EQ(Printable(line.substr(0, expected.size())), Printable(expected));
    const std::string start = line.substr(0, line.find("IS\r\nBS\r\n"));
    for (const char* query : kVersionCOnly)
        EXPECT_EQ(start.find(query) != std::string::npos, c.versionC) << query << " in " << Printable(start);

    const std::vector<TextField> texts = {
        {"upsIdentManufacturer", 16488, c.stored},
        {"upsIdentModel", 16552, "ZP 1500"},
        {"upsIdentUPSSoftwareVersion", 16616, c.ident},
        {"vekSerialNo", 2912, c.versionC ? "SN-4711-ZP" : ""},
    };
    // Version B leaves the version-C fields at the record's defaults.
    const std::vector<IntField> ints = {
        {"upsConfigLowBattTime", 17516, c.versionC ? 4 : 0},
        {"upsConfigLowVoltageTransferPoint", 17524, c.versionC ? 171 : 0},
        {"upsConfigHighVoltageTransferPoint", 17528, c.versionC ? 268 : 0},
        {"upsConfigBattReplaceDate", 15968,
         c.versionC ? 10321 : static_cast<int32_t>(record_->vekSystemStartTime / 86400)},
        {"nOutletCount", 14384, c.versionC ? 3 : 0},
        {"vekConfigSensitive", 17532, c.versionC ? 3 : 1},
        {"vekConfigShutdownDelay", 17536, c.versionC ? 3 : 0},
        {"vekConfigSelfSchedule", 17540, c.versionC ? 4 : 0},
        {"vekConfigSilenceAlarm", 17544, c.versionC ? 2 : 0},
        // Both versions: nominal values and the battery voltage from "FT".
        {"upsConfigInputVoltage", 17492, 230},
        {"upsConfigOutputVA", 17508, 1500},
        {"upsConfigOutputPower", 17512, 1050},
        {"vekConfigBattVolt", 15964, 240},
    };
    EXPECT_EQ(Mismatches(record_, ints, texts), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrvDetection,
    ::testing::Values(DetectCase{"LetterC", "trv-c", "TRV-C3.00", true, "TERVAIN", "TERVAIN"},
                      DetectCase{"LetterCAlone", "trv-c", "ZPROC", true, "TERVAIN", "TERVAIN"},
                      DetectCase{"B1IsVersionC", "trv-c", "TRV-B1.05", true, "TERVAIN", "TERVAIN"},
                      DetectCase{"B2IsVersionB", "trv-b", "TRV-B2.10", false, "TERVAIN", "TERVAIN"},
                      // A UPS that would answer the version-C rows is still
                      // driven as version B when its identity says so.
                      DetectCase{"BFollowedByOtherIsVersionB", "trv-c", "TRV-BX", false, "TERVAIN", "TERVAIN"},
                      DetectCase{"OemIdentityC", "trv-c", "TRV-C3.00", true, "DELMORACK", "Pellavine"},
                      DetectCase{"OemIdentityB", "trv-b", "TRV-B2.10", false, "DELMORACK", "Pellavine"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- One poll round: readings at their offsets and in their units ----------

struct RoundCase {
    const char* name;
    const char* protocol;
    std::vector<std::string> sim;  // simulator settings before the start
    std::vector<IntField> fields;  // expected after the first rounds
    bool asksBatteryNominal;       // "FT" on the line
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

class TrvPollRound : public TrvFixture, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(TrvPollRound, FillsTheRecordWithTheReadings) {
    const RoundCase& c = GetParam();
    std::vector<std::string> sim = c.sim;
    sim.push_back("set outlet_count 0");  // a shorter start
    StartOn(c.protocol, "", sim);
    ASSERT_TRUE(WaitPolling());
    // The charge and runtime estimates use the battery voltage and load of
    // the round before, so they are right from the second round on.
    const bool filled = WaitUntil([&] { return Mismatches(record_, c.fields).empty(); }, 40000, 50);
    EXPECT_TRUE(filled) << Mismatches(record_, c.fields) << Printable(Line());
    EXPECT_EQ(Line().find("FT\r\n") != std::string::npos, c.asksBatteryNominal) << Printable(Line());
}

// Fields every case checks, with the values of a healthy UPS on mains.
std::vector<IntField> Round(std::vector<IntField> specific) {
    std::vector<IntField> fields = {
        {"upsBatteryStatus", 16872, 2},     {"upsInputNumLines", 16904, 1},
        {"upsInputFrequency[1]", 16912, 0}, {"upsInputVoltage[1]", 16924, 0},
        {"upsOutputSource", 16956, 3},      {"upsOutputNumLines", 16964, 1},
        {"upsOutputVoltage[1]", 16972, 0},  {"upsBypassNumLines", 17020, 0},
        {"upsShutdownType", 17472, 1},      {"upsConfigAutoStart", 17488, 1},
        {"upsConfigAudibleStatus", 17520, 1}, {"vekUpsAlarmDescr", 17064, 0},
    };
    fields.insert(fields.end(), specific.begin(), specific.end());
    return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrvPollRound,
    ::testing::Values(
        // A 230 V model reports its line voltages halved: the monitor doubles them.
        RoundCase{"Nominal230",
                  "trv-c",
                  {},
                  Round({{"upsInputVoltage", 16920, 230},
                         {"upsOutputVoltage", 16968, 230},
                         {"upsInputFrequency", 16908, 500},
                         {"upsOutputFrequency", 16960, 500},
                         {"upsOutputPercentLoad", 17004, 23},
                         {"upsBatteryVoltage", 16888, 273},
                         {"upsBatteryTemperature", 16896, 35},
                         {"upsEstimatedChargeRemaining", 16884, 100},
                         {"upsEstimatedMinutesRemaining", 16880, 27},
                         {"upsConfigInputVoltage", 17492, 230},
                         {"upsConfigInputFreq", 17496, 500},
                         {"upsConfigOutputVoltage", 17500, 230},
                         {"upsConfigOutputFreq", 17504, 500},
                         {"upsConfigOutputVA", 17508, 1500},
                         {"upsConfigOutputPower", 17512, 1050},
                         {"vekConfigBattVolt", 15964, 240}}),
                  true},
        RoundCase{"Nominal120",
                  "trv-b",
                  {"set nom_in_volt 120", "set nom_out_volt 120", "set in_volt 1187", "set out_volt 1203",
                   "set in_freq 601", "set out_freq 599", "set nom_in_freq 600", "set nom_out_freq 600",
                   "set batt_volt 234", "set load 46", "set temp 41", "set va 700", "set power 450",
                   "set model ZP 700"},
                  Round({{"upsInputVoltage", 16920, 119},
                         {"upsOutputVoltage", 16968, 120},
                         {"upsInputFrequency", 16908, 601},
                         {"upsOutputFrequency", 16960, 599},
                         {"upsOutputPercentLoad", 17004, 46},
                         {"upsBatteryVoltage", 16888, 234},
                         {"upsBatteryTemperature", 16896, 41},
                         {"upsEstimatedChargeRemaining", 16884, 50},
                         {"upsEstimatedMinutesRemaining", 16880, 5},
                         {"upsConfigInputVoltage", 17492, 120},
                         {"upsConfigInputFreq", 17496, 600},
                         {"upsConfigOutputVoltage", 17500, 120},
                         {"upsConfigOutputFreq", 17504, 600},
                         {"upsConfigOutputVA", 17508, 700},
                         {"upsConfigOutputPower", 17512, 450}}),
                  true},
        // Each line voltage follows its own nominal value.
        RoundCase{"HighInputLowOutput",
                  "trv-c",
                  {"set nom_out_volt 120", "set in_volt 2418", "set out_volt 1180"},
                  Round({{"upsInputVoltage", 16920, 242},
                         {"upsOutputVoltage", 16968, 118},
                         {"upsConfigInputVoltage", 17492, 230},
                         {"upsConfigOutputVoltage", 17500, 120}}),
                  true},
        // The model name gives the nominal battery voltage without "FT".
        RoundCase{"Model1000",
                  "trv-c",
                  {"set model ZP 1000 XL", "set nom_batt 999", "set batt_volt 175", "set load 50"},
                  Round({{"vekConfigBattVolt", 15964, 180},
                         {"upsBatteryVoltage", 16888, 175},
                         {"upsEstimatedChargeRemaining", 16884, 50},
                         {"upsEstimatedMinutesRemaining", 16880, 5}}),
                  false},
        RoundCase{"Model1400",
                  "trv-b",
                  {"set model ZP 1400", "set nom_batt 999", "set batt_volt 234", "set load 23"},
                  Round({{"vekConfigBattVolt", 15964, 240},
                         {"upsEstimatedChargeRemaining", 16884, 50},
                         {"upsEstimatedMinutesRemaining", 16880, 11}}),
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
