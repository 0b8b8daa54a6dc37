// MIB tables and value handlers: the shipped rows, identifier matching, the
// handler families on the remote record, and the poll walk over upsmib.
#include "func.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

#include "upsnmp.h"

namespace {

// A dot goes in front of each number, so {1, 3, 6} gives ".1.3.6" and an empty identifier gives an
// empty text. The expected texts in these tests therefore begin with a dot.
std::string Dotted(const Oid& id) {
    std::string s;
    for (uint32_t v : id) s += "." + std::to_string(v);
    return s;
}

// Counts rows up to the end mark, a row whose length is 0. The limit is tested before the row is
// read, so table[limit] is never touched even when no end mark turns up.
int Rows(const MibVariable* table, int limit) {
    int n = 0;
    while (n < limit && table[n].length != 0) ++n;
    return n;
}

// The handlers reach the record through the global remoteUps, so each test gets its own zeroed
// record and points the global at it. TearDown clears the pointer before record_ is destroyed, so
// that no later code finds a freed record.
class MibTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = std::make_unique<UpsBuffer>();
        std::memset(record_.get(), 0, sizeof(UpsBuffer));
        remoteUps = record_.get();
        // The enterprise number, the walk position and the marks are global and outlive a test.
        // One test below leaves the enterprise at 4242, and the walk test leaves rows marked, so
        // both are set back before every test.
        SetMibEnterprise(DEFAULT_ENTERPRISE);
        InitMib();
    }
    void TearDown() override { remoteUps = nullptr; }
    UpsBuffer& b() { return *record_; }

    // ADD_FAILURE records the miss but does not leave the function, and an ASSERT is not allowed
    // in a function that returns a value. The first row is handed back only so that there is a
    // valid reference to return.
    static const MibVariable& Named(const MibVariable* table, const char* name) {
        for (int i = 0; table[i].length != 0; ++i)
            if (std::strcmp(table[i].name, name) == 0) return table[i];
        ADD_FAILURE() << "no row " << name;
        return table[0];
    }
    static SnmpVar Value(const std::string& bytes, uint8_t type = SYNTAX_OCTET_STRING) {
        SnmpVar v;
        v.type = type;
        v.value = bytes;
        return v;
    }
    // The value holds the number's four bytes in the order of the machine, which is the form
    // SNMPStoreValue takes for a 32-bit object.
    static SnmpVar Int(int32_t n) { return Value(std::string(reinterpret_cast<const char*>(&n), 4), SYNTAX_INTEGER); }

    std::unique_ptr<UpsBuffer> record_;
};

TEST_F(MibTest, TablesHoldTheirRows) {
    struct Case {
        const char* name;
        const MibVariable* table;
        int rows;
    };
    const Case cases[] = {{"upsmib", upsmib, 52},   {"extupsmib", extupsmib, 3},   {"configmib", configmib, 18},
                          {"settingmib", settingmib, 12}, {"messagemib", messagemib, 5}, {"modemmib", modemmib, 5},
                          {"voicemib", voicemib, 5}, {"emailmib", emailmib, 4}};
    for (const auto& c : cases) {
        // The limit of 100 lies well above the largest expected count, so a table that has grown
        // shows its real size in the failure.
        EXPECT_EQ(Rows(c.table, 100), c.rows) << c.name;
        // The rows of upsmib do not share one set of flags, so they are counted after the loop
        // instead of being compared one by one.
        if (c.table == upsmib) continue;
        for (int i = 0; i < c.rows; ++i) {
            // Row 1 of settingmib is vekPlatForm, the one row of these seven tables that is polled
            // but cannot be set.
            const bool platform = c.table == settingmib && i == 1;
            EXPECT_EQ(c.table[i].flags, platform ? MIB_POLLED : MIB_SETTABLE | MIB_POLLED) << c.name << " " << i;
            EXPECT_NE(c.table[i].handler, nullptr) << c.name << " " << i;
        }
    }
    int polled = 0;
    // Flags above 1 mean that the row is polled. The 40 rows found here are what the walk test
    // hands out as 8 requests of POLL_OBJECTS rows, so a change of this number changes that test
    // too.
    for (int i = 0; i < 52; ++i) polled += upsmib[i].flags > 1;
    EXPECT_EQ(polled, 40);
    EXPECT_STREQ(idmib[0].name, "upsIdentName");
    EXPECT_STREQ(idmib[1].name, "upsIdentAttachedDevices");
    // Rows the dispatcher addresses by position.
    EXPECT_STREQ(configmib[10].name, "upsConfigBattReplaceDate");
    EXPECT_STREQ(configmib[16].name, "vekConfigBatteryWarranty");
    EXPECT_STREQ(configmib[17].name, "upsConfigAutoStart");
    EXPECT_STREQ(settingmib[0].name, "vekUpsComPort");
    EXPECT_STREQ(settingmib[1].name, "vekPlatForm");
}

TEST_F(MibTest, IdentifiersOfTheObjects) {
    struct Case {
        const MibVariable* table;
        const char* name;
        const char* oid;
    };
    // The identifiers hang under two roots: the standard UPS MIB at .1.3.6.1.2.1.33 and the
    // private tree at .1.3.6.1.4.1 followed by the enterprise number. Single objects end in
    // instance 0 and the line tables in instance 1. upsTestGeneralSystemsTest names a test and
    // holds no value, so it has no instance at all.
    const Case cases[] = {
        {upsmib, "vekSignalType", ".1.3.6.1.4.1.99999.1.8.1.0"},
        {upsmib, "upsIdentManufacturer", ".1.3.6.1.2.1.33.1.1.1.0"},
        {upsmib, "upsInputVoltage", ".1.3.6.1.2.1.33.1.3.3.1.3.1"},
        {upsmib, "upsOutputPercentLoad", ".1.3.6.1.2.1.33.1.4.4.1.5.1"},
        {upsmib, "upsTestGeneralSystemsTest", ".1.3.6.1.2.1.33.1.7.7.3"},
        {upsmib, "upsTestResultsSummary", ".1.3.6.1.2.1.33.1.7.3.0"},
        {upsmib, "vekUpsAlarmDescr", ".1.3.6.1.4.1.99999.1.128.1.0"},
        {upsmib, "upsConfigHighVoltageTransferPoint", ".1.3.6.1.2.1.33.1.9.10.0"},
        {configmib, "upsConfigAutoStart", ".1.3.6.1.2.1.33.1.8.5.0"},
        {configmib, "upsConfigBattReplaceDate", ".1.3.6.1.4.1.99999.1.7.2.0"},
        {settingmib, "vekUpsComPort", ".1.3.6.1.4.1.99999.1.1.3.0"},
        {modemmib, "vekModemComPort", ".1.3.6.1.4.1.99999.1.2.1.0"},
        {emailmib, "vekEMailDirectory", ".1.3.6.1.4.1.99999.1.2.19.0"},
        {extupsmib, "vekMaxEventFileLength", ".1.3.6.1.4.1.99999.1.3.1.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Dotted(MibOid(Named(c.table, c.name))), c.oid) << c.name;
    // The enterprise number is put in when an identifier is built, not when the tables are set up,
    // so a change takes effect at once for rows that already exist.
    SetMibEnterprise(4242);
    EXPECT_EQ(Dotted(MibOid(Named(upsmib, "vekPlatForm"))), ".1.3.6.1.4.1.4242.1.1.1.0");
    // The list goes below enterprise.1 and the second argument becomes the instance: {3, 7, 1, 2}
    // with 1 ends in .4242.1.3.7.1.2.1.
    EXPECT_EQ(Dotted(PrivateOid({3, 7, 1, 2}, 1)), ".1.3.6.1.4.1.4242.1.3.7.1.2.1");
}

TEST_F(MibTest, LookupIgnoresTheInstanceOnly) {
    struct Case {
        Oid name;
        const char* row;  // nullptr: no row
    };
    // Only the last number may differ from the row. Voltage names ending in .3.1 and .3.2 find the
    // same row, but a name one number short finds none, and neither does one with another
    // enterprise number.
    const Case cases[] = {
        {{1, 3, 6, 1, 2, 1, 33, 1, 3, 3, 1, 3, 1}, "upsInputVoltage"},
        {{1, 3, 6, 1, 2, 1, 33, 1, 3, 3, 1, 3, 2}, "upsInputVoltage"},
        {{1, 3, 6, 1, 2, 1, 33, 1, 3, 3, 1, 3}, nullptr},  // shorter than the row
        {{1, 3, 6, 1, 2, 1, 33, 1, 2, 1, 0}, "upsBatteryStatus"},
        {{1, 3, 6, 1, 2, 1, 33, 1, 2, 1, 7}, "upsBatteryStatus"},
        {{1, 3, 6, 1, 2, 1, 33, 1, 2, 99, 0}, nullptr},
        {{1, 3, 6, 1, 4, 1, 99999, 1, 1, 1, 0}, "vekPlatForm"},
        {{1, 3, 6, 1, 4, 1, 99998, 1, 1, 1, 0}, nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        const int row = SNMPGetMIB(c.name);
        if (!c.row) {
            EXPECT_EQ(row, -1) << Dotted(c.name);
        } else {
            // This leaves the test when no row was found, so a result of -1 is never used as an
            // index into upsmib.
            ASSERT_GE(row, 0) << Dotted(c.name);
        }
        if (c.row && row >= 0) {
            EXPECT_STREQ(upsmib[row].name, c.row) << Dotted(c.name);
        }
    }
}

TEST_F(MibTest, StoringPolledAnswers) {
    SnmpVar v = Int(2301);
    // The name ends in instance 2. The lookup drops the instance and the row has one fixed place
    // in the record, so the value goes to the same element as instance 1 would.
    v.name = {1, 3, 6, 1, 2, 1, 33, 1, 3, 3, 1, 3, 2};
    EXPECT_EQ(SNMPStoreValue(v), 1);
    EXPECT_EQ(b().upsInputVoltage[0], 2301) << "line 2 lands in element 0";
    EXPECT_EQ(b().upsInputVoltage[1], 0);

    v = Int(-5);
    v.name = {1, 3, 6, 1, 2, 1, 33, 1, 2, 6, 0};
    EXPECT_EQ(SNMPStoreValue(v), 0) << "upsBatteryCurrent is not stored";
    EXPECT_EQ(b().upsBatteryCurrent, 0);

    // A value that is not 4 bytes long (also one outside 32 bits) leaves the field.
    b().upsBatteryStatus = 2;
    // Eight bytes under the right type and name, so nothing but the length can be the ground for
    // leaving the field at 2.
    v = Value(std::string(8, '\x01'), SYNTAX_INTEGER);
    v.name = {1, 3, 6, 1, 2, 1, 33, 1, 2, 1, 0};
    SNMPStoreValue(v);
    EXPECT_EQ(b().upsBatteryStatus, 2);

    // The alarm word is an INTEGER: all 32 bits travel as one; a value of
    // another type is refused.
    v = Value(std::string(4, '\xFF'), SYNTAX_INTEGER);
    v.name = {1, 3, 6, 1, 4, 1, 99999, 1, 128, 1, 0};
    EXPECT_EQ(SNMPStoreValue(v), 1);
    EXPECT_EQ(b().vekUpsAlarmDescr, 0xFFFFFFFFu);
    // Each value has the right name and the right length of four bytes, so the refusal rests on
    // the type alone. The word is cleared in every round because the store above left all its bits
    // set.
    for (const uint8_t type : {SYNTAX_COUNTER, SYNTAX_GAUGE, SYNTAX_OCTET_STRING, SYNTAX_TIMETICKS}) {
        b().vekUpsAlarmDescr = 0;
        v = Value(std::string(4, '\x11'), type);
        v.name = {1, 3, 6, 1, 4, 1, 99999, 1, 128, 1, 0};
        EXPECT_EQ(SNMPStoreValue(v), 0) << int(type);
        EXPECT_EQ(b().vekUpsAlarmDescr, 0u) << int(type);
    }
}

TEST_F(MibTest, TextsAreCutToTheirFields) {
    struct Case {
        const MibVariable* table;
        const char* name;
        std::size_t sent;
        std::size_t kept;
    };
    // The count kept excludes the closing NUL. vekSerialNo appears twice: 80 characters are cut to
    // 63, while 5 stay 5, which shows that a short text is neither cut nor padded when it is sent.
    const Case cases[] = {
        {upsmib, "vekPlatForm", 40, 31},
        {upsmib, "vekSerialNo", 80, 63},
        {upsmib, "upsIdentName", 64, 63},
        {settingmib, "vekShutdownFile", 150, 99},
        {messagemib, "vekAlarmMessage", 90, 70},
        {modemmib, "vekShutdownModem", 100, 60},
        {voicemib, "vekAlarmVoice", 400, 260},
        {emailmib, "vekEMailAddress", 200, 159},
        {emailmib, "vekEMailUser", 40, 29},
        {emailmib, "vekEMailDirectory", 300, 260},
        {upsmib, "vekSerialNo", 5, 5},
    };
    for (const auto& c : cases) {
        // With every byte set to 'z', a missing NUL would let the text run on into the filling,
        // and a write past the field would change the byte checked at row.size.
        std::memset(record_.get(), 'z', sizeof(UpsBuffer));
        const MibVariable& row = Named(c.table, c.name);
        std::string text(c.sent, 'a');
        // The letters run through the alphabet, so a copy that starts at the wrong place differs
        // from the expected text. A row of equal letters would hide that.
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(MibStore(row, Value(text)));
        const char* field = reinterpret_cast<const char*>(record_.get()) + row.offset;
        EXPECT_EQ(std::string(field), text.substr(0, c.kept)) << c.name;
        EXPECT_EQ(field[row.size], 'z') << c.name << ": the next field is untouched";
        SnmpVar built;
        ASSERT_TRUE(MibBuild(row, built));
        EXPECT_EQ(built.type, SYNTAX_OCTET_STRING);
        EXPECT_EQ(built.value, text.substr(0, c.kept)) << c.name << ": sent without the NUL";
        EXPECT_EQ(built.name, MibOid(row));
    }
    // The software version always sends its whole field.
    const MibVariable& version = Named(upsmib, "upsIdentUPSSoftwareVersion");
    // The field still holds the 'z' filling here. The length has to be given for the expected text
    // below, as a plain literal would end at its NUL and the check would not see that byte.
    CopyField(b().upsIdentUPSSoftwareVersion, "1.2");
    SnmpVar built;
    ASSERT_TRUE(MibBuild(version, built));
    EXPECT_EQ(built.value.size(), 64u);
    EXPECT_EQ(built.value.substr(0, 4), std::string("1.2\0", 4));
}

TEST_F(MibTest, PortsTravelInThePlatformsForm) {
    const MibVariable& ups = Named(settingmib, "vekUpsComPort");
    const MibVariable& modem = Named(modemmib, "vekModemComPort");
    // Reads the start of a port field as three 32-bit numbers, the form used when the platform is
    // not UNIX. memcpy is used because a char array need not be aligned for int32_t.
    auto words = [](const char* field) {
        int32_t w[3];
        std::memcpy(w, field, sizeof w);
        return std::to_string(w[0]) + "," + std::to_string(w[1]) + "," + std::to_string(w[2]);
    };

    // The platform text in the record decides how both port handlers store and send, so it has to
    // be set before MibStore or MibBuild is called.
    CopyField(b().vekPlatForm, "UNIX");
    CopyField(b().vekUpsComPort, "/dev/ttyS1");
    MibStore(modem, Value("/dev/ttyUSB3"));
    EXPECT_STREQ(b().vekModemComPort, "/dev/ttyUSB3");
    EXPECT_STREQ(b().vekUpsComPort, "/dev/ttyS1") << "each port handler keeps to its field";
    SnmpVar built;
    MibBuild(ups, built);
    EXPECT_EQ(built.value, std::string("/dev/ttyS1") + std::string(250, '\0')) << "padded to 260 bytes";
    MibBuild(modem, built);
    EXPECT_EQ(built.value, "/dev/ttyUSB3") << "the modem port alone";

    CopyField(b().vekPlatForm, "Novell NetWare");
    // The field still holds the device path from the UNIX part, whose bytes would otherwise show
    // up as numbers in any word that is not stored.
    std::memset(b().vekUpsComPort, 0, sizeof b().vekUpsComPort);
    MibStore(ups, Value("1,2,3"));
    EXPECT_EQ(words(b().vekUpsComPort), "1,2,3");
    MibBuild(ups, built);
    EXPECT_EQ(built.value, std::string("1,2,3") + std::string(255, '\0'));
    // Only two numbers are sent. The second does not fit 32 bits and becomes 2147483647, and the
    // third word keeps the 3 from the store before.
    MibStore(ups, Value("7,99999999999"));
    EXPECT_EQ(words(b().vekUpsComPort), "7,2147483647,3") << "numbers present stored, saturated";

    // UNIXWARE begins with UNIX but takes the number form, so comparing only the first letters
    // would fail here. An empty platform counts as not UNIX as well.
    for (const char* platform : {"UNIXWARE", "DOS", ""}) {
        CopyField(b().vekPlatForm, platform);
        // Words that are not sent keep their old content, so the expected "2,0,0" depends on this
        // clearing.
        std::memset(b().vekModemComPort, 0, sizeof b().vekModemComPort);
        MibStore(modem, Value("2"));
        EXPECT_EQ(words(b().vekModemComPort), "2,0,0") << platform;
        MibBuild(modem, built);
        EXPECT_EQ(built.value, "2") << platform;
    }
    // A value longer than the field is cut, the next field untouched.
    CopyField(b().vekPlatForm, "UNIX");
    // Neither the letter 'p' (0x70) nor a NUL can produce the byte 0x7F, so any byte written past
    // the port field would change this number.
    b().vekCountdownSetting = 0x7F7F7F7F;
    MibStore(ups, Value(std::string(600, 'p')));
    // 259 characters and the NUL make up the 260 bytes that the handler also pads to when it sends
    // the port.
    EXPECT_EQ(std::strlen(b().vekUpsComPort), 259u);
    EXPECT_EQ(b().vekCountdownSetting, 0x7F7F7F7F);
}

// GetNextMibEntry keeps its place in the global currentObject, so successive requests go on where
// the last one stopped. Five rows in each of eight requests make up the 40 polled rows, and the
// set shows that none is handed out twice.
TEST_F(MibTest, WalkCoversThePolledRowsInEightRequests) {
    std::set<int> seen;
    for (int request = 0; request < 8; ++request) {
        int got = 0;
        for (int i = 0; i < POLL_OBJECTS; ++i) {
            const int row = GetNextMibEntry();
            if (row < 0) break;
            EXPECT_GT(upsmib[row].flags, 1) << upsmib[row].name;
            EXPECT_TRUE(seen.insert(row).second) << "twice: " << upsmib[row].name;
            ++got;
        }
        EXPECT_EQ(got, POLL_OBJECTS) << "request " << request + 1;
    }
    EXPECT_EQ(seen.size(), 40u);
    EXPECT_EQ(GetNextMibEntry(), -1) << "the end of the table";
    // Reaching the end costs one call that returns -1 and puts the position back to 0. The call
    // after it begins the next walk at row 0.
    EXPECT_EQ(currentObject, 0);
    EXPECT_EQ(GetNextMibEntry(), 0) << "the walk starts again";

    // Marked rows are left out until the marks are cleared.
    InitMib();
    MarkNoSuchName(1);
    // Row 1 is passed over within the call, so the caller gets row 2 and no gap in its request.
    EXPECT_EQ(GetNextMibEntry(), 0);
    EXPECT_EQ(GetNextMibEntry(), 2);
    InitMib();
    EXPECT_EQ(GetNextMibEntry(), 0);
    EXPECT_EQ(GetNextMibEntry(), 1);
    // With every row marked, a call returns none after at most 20 skipped rows.
    for (int i = 0; i < 52; ++i) MarkNoSuchName(i);
    currentObject = 0;
    EXPECT_EQ(GetNextMibEntry(), -1);
    // The position stays where the call gave up and does not go back to 0. -1 therefore means
    // either the end of the table or 20 skipped rows, and currentObject tells the two apart.
    EXPECT_EQ(currentObject, 20);
}

}  // namespace
