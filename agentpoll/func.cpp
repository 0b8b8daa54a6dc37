/*
 * Moves single values between SNMP variables and fields of the record at remoteUps, driven by
 * constant tables whose rows give an object's identifier, type, field and handler. SNMPStoreValue
 * finds the upsmib row of a received variable and passes it to MibStore, which checks the type and
 * lets the row's handler write the field; MibBuild fills a variable from the field. Shared besides
 * the record are the enterprise number in the private identifiers and the noSuchName marks, kept
 * by upsmib row index. remoteUps has to point to a record before a value can be moved.
 */
#include "func.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Nothing here allocates or frees the record. While this is null the handlers return without
// touching field or variable.
UpsBuffer* remoteUps = nullptr;

namespace {

uint32_t g_enterprise = DEFAULT_ENTERPRISE;
// Run-time state lives here because the tables are const; the index is the row's position in
// upsmib.
bool g_noSuch[UPSMIB_ROWS] = {};

// Needs a non-null remoteUps and a row with a real field: rows without a handler carry offset 0,
// which would give the start of the record.
char* FieldOf(const MibVariable& row) { return reinterpret_cast<char*>(remoteUps) + row.offset; }

// Clamps instead of cutting bits: 3000000000 becomes 2147483647, where a plain cast would give a
// negative number.
int32_t Saturate(long long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// ---- handler families ----------------------------------------------------------

// INTEGER and Counter objects: a 32-bit field (element 0, line 1, of a
// per-line field).
int IntegerValue(const MibVariable& row, SnmpVar* var, const void* value, std::size_t length, int build) {
    if (!remoteUps) return 0;
    if (build) {
        int32_t v;
        std::memcpy(&v, FieldOf(row), sizeof v);
        AddVariable(*var, &v, sizeof v, SYNTAX_INTEGER);
    } else if (length == sizeof(int32_t) && value) {
        // A value of any other length leaves the field as it was. SnmpDecode hands over a number
        // beyond 32 bits as 8 bytes, so it ends here and is not cut.
        std::memcpy(FieldOf(row), value, sizeof(int32_t));
    }
    return 0;
}

void StoreText(const MibVariable& row, const void* value, std::size_t length) {
    // One byte is kept back for the NUL: a field of 16 bytes takes at most 15 characters. row.size
    // must be at least 1, or the subtraction wraps.
    const std::size_t n = length < row.size - 1u ? length : row.size - 1u;
    char* field = FieldOf(row);
    if (n && value) std::memcpy(field, value, n);
    field[n] = '\0';
}

// Texts: at most the field's size minus one kept, always terminated; sent
// without the NUL.
int TextValue(const MibVariable& row, SnmpVar* var, const void* value, std::size_t length, int build) {
    if (!remoteUps) return 0;
    // The length search stops at size minus one, so a field without a NUL is not read past its
    // end.
    if (build)
        AddVariable(*var, FieldOf(row), strnlen(FieldOf(row), row.size - 1u), SYNTAX_OCTET_STRING);
    else
        StoreText(row, value, length);
    return 0;
}

// A text whose whole field is sent.
int WholeFieldValue(const MibVariable& row, SnmpVar* var, const void* value, std::size_t length, int build) {
    if (!remoteUps) return 0;
    // The length sent is constant: the NUL and the bytes behind it go out too.
    if (build)
        AddVariable(*var, FieldOf(row), row.size, SYNTAX_OCTET_STRING);
    else
        StoreText(row, value, length);
    return 0;
}

// The platform text compared as a whole, within its field.
bool PlatformIs(const char* name) {
    const std::size_t n = std::strlen(name);
    // Comparing n + 1 characters takes in the NUL, so "UNIX" does not match a longer text that
    // begins with it. The size test comes first to keep that comparison inside the field.
    return n < sizeof remoteUps->vekPlatForm && std::strncmp(remoteUps->vekPlatForm, name, n + 1) == 0;
}

// PortValue bounds both port fields by this one size, so vekModemComPort may not be smaller, and
// three 32-bit numbers must fit in it.
constexpr std::size_t PORT_FIELD = sizeof(UpsBuffer::vekUpsComPort);

// The serial-port fields travel in the form of the platform text.
int PortValue(const MibVariable& row, SnmpVar* var, const void* value, std::size_t length, int build, bool padded) {
    if (!remoteUps) return 0;
    // The same bytes are three numbers, a text or one number depending on vekPlatForm. The
    // platform therefore has to be in the record before a port is stored or built; a port stored
    // earlier is laid out by the older text.
    const bool novell = PlatformIs("Novell NetWare");
    const bool isUnix = PlatformIs("UNIX");
    char* field = FieldOf(row);
    int32_t words[3];
    std::memcpy(words, field, sizeof words);
    if (build) {
        // Words 1, 2 and 3 are sent as "1,2,3" for NetWare and as "1" for a platform that is
        // neither of the two. The output is cut at PORT_FIELD characters.
        char text[PORT_FIELD + 1] = "";
        if (novell)
            std::snprintf(text, sizeof text, "%ld,%ld,%ld", static_cast<long>(words[0]), static_cast<long>(words[1]),
                          static_cast<long>(words[2]));
        else if (isUnix)
            std::memcpy(text, field, strnlen(field, PORT_FIELD - 1));
        else
            std::snprintf(text, sizeof text, "%ld", static_cast<long>(words[0]));
        const std::size_t n = std::strlen(text);
        if (padded) {
            // The value is always PORT_FIELD bytes long, filled up with NULs. n cannot exceed that
            // size, so the replacement does not lengthen the string.
            std::string bytes(PORT_FIELD, '\0');
            bytes.replace(0, n, text, n);
            AddVariable(*var, bytes.data(), bytes.size(), SYNTAX_OCTET_STRING);
        } else {
            AddVariable(*var, text, n, SYNTAX_OCTET_STRING);
        }
        return 0;
    }
    char text[PORT_FIELD];
    // The received bytes carry no NUL, and strtoll below needs one, so they are first copied into
    // a bounded text.
    const std::size_t n = length < PORT_FIELD - 1 ? length : PORT_FIELD - 1;
    if (n && value) std::memcpy(text, value, n);
    text[n] = '\0';
    if (isUnix) {
        std::memcpy(field, text, n + 1);
        return 0;
    }
    // One or three decimal numbers; those present are stored.
    const int wanted = novell ? 3 : 1;
    // Counts the numbers parsed so far. For NetWare "5,,7" gives 5, then finds no digits at the
    // second comma and stops with count 1; "1,2" stops with count 2.
    int count = 0;
    const char* p = text;
    while (count < wanted) {
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p) break;
        // strtoll clamps to its own 64-bit range first, so a very long digit string also ends at a
        // 32-bit limit.
        words[count++] = Saturate(v);
        p = end;
        if (*p != ',') break;
        ++p;
    }
    // Only the parsed numbers are written back: after "1,2" the third word keeps its old value,
    // and a text without a leading number changes nothing.
    std::memcpy(field, words, sizeof(int32_t) * static_cast<std::size_t>(count));
    return 0;
}

// The UPS port is sent padded to the full field.
int UpsPortValue(const MibVariable& row, SnmpVar* var, const void* value, std::size_t length, int build) {
    return PortValue(row, var, value, length, build, true);
}
// The modem port is sent as the bare text, without padding.
int ModemPortValue(const MibVariable& row, SnmpVar* var, const void* value, std::size_t length, int build) {
    return PortValue(row, var, value, length, build, false);
}

// ---- rows ------------------------------------------------------------------------

constexpr MibVariable Row(const char* name, MibBase base, std::initializer_list<uint32_t> ids, int32_t syntax,
                          int32_t flags, MibHandler handler, std::size_t offset, std::size_t size) {
    // Offset and size are narrowed to 16 bits, so a field used in a row must lie within the first
    // 65535 bytes of UpsBuffer.
    MibVariable r{name, base, 0, {}, syntax, flags, handler, static_cast<uint16_t>(offset),
                  static_cast<uint16_t>(size)};
    // The length counts up as the numbers are copied; no more than MIB_SUFFIX_MAX of them fit, and
    // there is no check here.
    for (uint32_t id : ids) r.suffix[r.length++] = id;
    return r;
}

// Its zero length is the mark on which a walk over a table stops, so a real row needs at least one
// number in its suffix.
constexpr MibVariable End() { return MibVariable{"", MIB_UPS, 0, {}, 0, 0, nullptr, 0, 0}; }

constexpr int32_t INT = 2;
constexpr int32_t STR = 4;
// MibTypeFits has no case for this syntax, so a value for such a row is refused.
constexpr int32_t OBJ = 6;
constexpr int32_t CNT = 0x41;
constexpr int32_t RW = MIB_SETTABLE | MIB_POLLED;

// Expands to two arguments, offset and size. With #f as the name in the macros below, name and
// field of a row come from one word and cannot drift apart.
#define FIELD(f) offsetof(UpsBuffer, f), sizeof(UpsBuffer::f)
#define UPS_INT(f, flags, ...) Row(#f, MIB_UPS, {__VA_ARGS__}, INT, flags, IntegerValue, FIELD(f))
#define UPS_CNT(f, flags, ...) Row(#f, MIB_UPS, {__VA_ARGS__}, CNT, flags, IntegerValue, FIELD(f))
#define UPS_TXT(f, flags, ...) Row(#f, MIB_UPS, {__VA_ARGS__}, STR, flags, TextValue, FIELD(f))
// A row without field and handler: it can still be found by identifier, but MibStore and MibBuild
// return false for it.
#define UPS_NONE(n, syntax, flags, ...) Row(n, MIB_UPS, {__VA_ARGS__}, syntax, flags, nullptr, 0, 0)
// The V_ macros differ from the UPS_ ones only in the base, so the macro and not the field's name
// decides which subtree an object belongs to.
#define V_INT(f, flags, ...) Row(#f, MIB_PRIVATE, {__VA_ARGS__}, INT, flags, IntegerValue, FIELD(f))
#define V_TXT(f, flags, ...) Row(#f, MIB_PRIVATE, {__VA_ARGS__}, STR, flags, TextValue, FIELD(f))

}  // namespace

// A row's position is its identity: SNMPGetMIB returns it and the noSuchName marks use it. Rows
// with flags 0, such as upsBatteryCurrent, may have a handler, yet SNMPStoreValue refuses their
// values because they are not polled.
const MibVariable upsmib[UPSMIB_ROWS + 1] = {
    V_INT(vekSignalType, MIB_POLLED, 8, 1, 0),
    UPS_INT(upsConfigLowBattTime, RW, 9, 7, 0),
    V_INT(vekCountdownTimer, MIB_POLLED, 1, 5, 0),
    V_INT(vekPauseCountdown, RW, 1, 6, 0),
    V_INT(vekSystemStartTime, RW, 1, 2, 0),
    V_TXT(vekSerialNo, RW, 1, 10, 0),
    UPS_INT(upsConfigLowVoltageTransferPoint, RW, 9, 9, 0),
    V_TXT(vekPlatForm, RW, 1, 1, 0),
    V_INT(vekConfigBattVolt, RW, 7, 1, 0),
    V_INT(vekUpsAlarmDescr, RW, 128, 1, 0),
    UPS_INT(upsConfigAudibleStatus, RW, 9, 8, 0),
    UPS_INT(upsConfigHighVoltageTransferPoint, RW, 9, 10, 0),
    UPS_TXT(upsIdentManufacturer, MIB_POLLED, 1, 1, 0),
    UPS_TXT(upsIdentModel, MIB_POLLED, 1, 2, 0),
    Row("upsIdentUPSSoftwareVersion", MIB_UPS, {1, 3, 0}, STR, MIB_POLLED, WholeFieldValue,
        FIELD(upsIdentUPSSoftwareVersion)),
    UPS_TXT(upsIdentAgentSoftwareVersion, MIB_POLLED, 1, 4, 0),
    UPS_TXT(upsIdentName, RW, 1, 5, 0),
    UPS_TXT(upsIdentAttachedDevices, RW, 1, 6, 0),
    UPS_INT(upsBatteryStatus, MIB_POLLED, 2, 1, 0),
    UPS_INT(upsSecondsOnBattery, MIB_POLLED, 2, 2, 0),
    UPS_INT(upsEstimatedMinutesRemaining, MIB_POLLED, 2, 3, 0),
    UPS_INT(upsEstimatedChargeRemaining, MIB_POLLED, 2, 4, 0),
    UPS_INT(upsBatteryVoltage, MIB_POLLED, 2, 5, 0),
    UPS_INT(upsBatteryCurrent, 0, 2, 6, 0),
    UPS_INT(upsBatteryTemperature, MIB_POLLED, 2, 7, 0),
    UPS_CNT(upsInputLineBads, MIB_POLLED, 3, 1, 0),
    UPS_INT(upsInputNumLines, MIB_POLLED, 3, 2, 0),
    UPS_NONE("upsInputLineIndex", INT, 0, 3, 3, 1, 1, 1),
    UPS_INT(upsInputFrequency, MIB_POLLED, 3, 3, 1, 2, 1),
    UPS_INT(upsInputVoltage, MIB_POLLED, 3, 3, 1, 3, 1),
    UPS_INT(upsInputCurrent, 0, 3, 3, 1, 4, 1),
    UPS_INT(upsInputTruePower, 0, 3, 3, 1, 5, 1),
    UPS_INT(upsOutputSource, MIB_POLLED, 4, 1, 0),
    UPS_INT(upsOutputFrequency, MIB_POLLED, 4, 2, 0),
    UPS_INT(upsOutputNumLines, MIB_POLLED, 4, 3, 0),
    UPS_NONE("upsOutputLineIndex", INT, 0, 4, 4, 1, 1, 1),
    UPS_INT(upsOutputVoltage, MIB_POLLED, 4, 4, 1, 2, 1),
    UPS_INT(upsOutputCurrent, 0, 4, 4, 1, 3, 1),
    UPS_INT(upsOutputPower, 0, 4, 4, 1, 4, 1),
    UPS_INT(upsOutputPercentLoad, MIB_POLLED, 4, 4, 1, 5, 1),
    UPS_NONE("upsTestId", OBJ, MIB_SETTABLE, 7, 1, 0),
    UPS_INT(upsTestResultsSummary, MIB_POLLED, 7, 3, 0),
    UPS_NONE("upsTestGeneralSystemsTest", OBJ, 0, 7, 7, 3),
    UPS_INT(upsShutdownType, 0, 8, 1, 0),
    UPS_INT(upsShutdownAfterDelay, 0, 8, 2, 0),
    UPS_INT(upsStartupAfterDelay, 0, 8, 3, 0),
    UPS_INT(upsConfigInputVoltage, RW, 9, 1, 0),
    UPS_INT(upsConfigInputFreq, RW, 9, 2, 0),
    UPS_INT(upsConfigOutputVoltage, RW, 9, 3, 0),
    UPS_INT(upsConfigOutputFreq, RW, 9, 4, 0),
    UPS_INT(upsConfigOutputVA, RW, 9, 5, 0),
    UPS_INT(upsConfigOutputPower, RW, 9, 6, 0),
    End(),
};

// SNMPStoreValue searches upsmib alone, so values for the rows of this table have to go through
// MibStore with the row itself.
const MibVariable extupsmib[3 + 1] = {
    V_INT(vekDataRecordInterval, RW, 3, 4, 0),
    V_INT(vekMaxDataFileLength, RW, 3, 5, 0),
    V_INT(vekMaxEventFileLength, RW, 3, 1, 0),
    End(),
};

// The first ten rows name the same objects and fields as rows of upsmib, so a polled value is also
// what MibBuild would send. Equal suffixes such as 9,3,0 do not clash, because their bases differ.
const MibVariable configmib[18 + 1] = {
    UPS_INT(upsConfigInputVoltage, RW, 9, 1, 0),
    UPS_INT(upsConfigInputFreq, RW, 9, 2, 0),
    UPS_INT(upsConfigOutputVoltage, RW, 9, 3, 0),
    UPS_INT(upsConfigOutputFreq, RW, 9, 4, 0),
    UPS_INT(upsConfigOutputVA, RW, 9, 5, 0),
    UPS_INT(upsConfigOutputPower, RW, 9, 6, 0),
    UPS_INT(upsConfigLowBattTime, RW, 9, 7, 0),
    UPS_INT(upsConfigAudibleStatus, RW, 9, 8, 0),
    UPS_INT(upsConfigLowVoltageTransferPoint, RW, 9, 9, 0),
    UPS_INT(upsConfigHighVoltageTransferPoint, RW, 9, 10, 0),
    V_INT(upsConfigBattReplaceDate, RW, 7, 2, 0),
    V_INT(vekConfigSensitive, RW, 9, 3, 0),
    V_INT(vekConfigShutdownDelay, RW, 9, 4, 0),
    V_INT(vekConfigSelfSchedule, RW, 9, 5, 0),
    V_INT(vekConfigSilenceAlarm, RW, 9, 6, 0),
    V_INT(vekSetEnableBatteryWarrantyMsg, RW, 9, 7, 0),
    V_INT(vekConfigBatteryWarranty, RW, 9, 8, 0),
    UPS_INT(upsConfigAutoStart, RW, 8, 5, 0),
    End(),
};

// vekPlatForm lacks MIB_SETTABLE here, unlike its row in upsmib; the port handler depends on this
// text.
const MibVariable settingmib[12 + 1] = {
    Row("vekUpsComPort", MIB_PRIVATE, {1, 3, 0}, STR, RW, UpsPortValue, FIELD(vekUpsComPort)),
    V_TXT(vekPlatForm, MIB_POLLED, 1, 1, 0),
    V_INT(vekCountdownSetting, RW, 1, 4, 0),
    V_INT(vekOffDelayTime, RW, 1, 7, 0),
    V_INT(vekAlarmDelayTime, RW, 1, 8, 0),
    V_INT(vekAlarmInterval, RW, 1, 9, 0),
    V_TXT(vekShutdownFile, RW, 1, 11, 0),
    V_INT(vekMaxShutdownFileExecTime, RW, 1, 12, 0),
    V_INT(vekEnableSaveFile, RW, 1, 13, 0),
    V_INT(vekShutdownClientDelay, RW, 1, 14, 0),
    V_INT(vekEnableShutdown, RW, 1, 15, 0),
    V_INT(vekEnablePopUpMessage, RW, 1, 16, 0),
    End(),
};

const MibVariable messagemib[5 + 1] = {
    V_TXT(vekPowerFailureMessage, RW, 2, 6, 0), V_TXT(vekAlarmMessage, RW, 2, 7, 0),
    V_TXT(vekPowerRestoreMessage, RW, 2, 8, 0), V_TXT(vekBatteryLowMessage, RW, 2, 9, 0),
    V_TXT(vekShutdownMessage, RW, 2, 10, 0),    End(),
};

const MibVariable modemmib[5 + 1] = {
    Row("vekModemComPort", MIB_PRIVATE, {2, 1, 0}, STR, RW, ModemPortValue, FIELD(vekModemComPort)),
    V_TXT(vekPowerFailureModem, RW, 2, 2, 0),
    V_TXT(vekPowerRestoreModem, RW, 2, 3, 0),
    V_TXT(vekBatteryLowModem, RW, 2, 4, 0),
    V_TXT(vekShutdownModem, RW, 2, 5, 0),
    End(),
};

const MibVariable voicemib[5 + 1] = {
    V_TXT(vekPowerFailureVoice, RW, 2, 11, 0), V_TXT(vekAlarmVoice, RW, 2, 12, 0),
    V_TXT(vekPowerRestoreVoice, RW, 2, 13, 0), V_TXT(vekBatteryLowVoice, RW, 2, 14, 0),
    V_TXT(vekShutdownVoice, RW, 2, 15, 0),     End(),
};

const MibVariable emailmib[4 + 1] = {
    V_INT(vekEnableEMail, RW, 2, 16, 0), V_TXT(vekEMailAddress, RW, 2, 17, 0),
    V_TXT(vekEMailUser, RW, 2, 18, 0),   V_TXT(vekEMailDirectory, RW, 2, 19, 0),
    End(),
};

// Has no End row, unlike the other tables, so a walk must count two rows and not wait for a zero
// length.
const MibVariable idmib[2] = {
    UPS_TXT(upsIdentName, RW, 1, 5, 0),
    UPS_TXT(upsIdentAttachedDevices, RW, 1, 6, 0),
};

#undef FIELD
#undef UPS_INT
#undef UPS_CNT
#undef UPS_TXT
#undef UPS_NONE
#undef V_INT
#undef V_TXT

// Works from the next identifier on; an Oid built before keeps the old number.
void SetMibEnterprise(uint32_t enterprise) { g_enterprise = enterprise; }
uint32_t MibEnterprise() { return g_enterprise; }

Oid UpsMibOid(std::initializer_list<uint32_t> suffix) {
    Oid id{1, 3, 6, 1, 2, 1, 33, 1};
    id.insert(id.end(), suffix);
    return id;
}

// With enterprise 99999 the suffix 1,5,0 gives 1.3.6.1.4.1.99999.1.1.5.0.
Oid PrivateOid(std::initializer_list<uint32_t> suffix) {
    Oid id{1, 3, 6, 1, 4, 1, g_enterprise, 1};
    id.insert(id.end(), suffix);
    return id;
}

Oid PrivateOid(std::initializer_list<uint32_t> suffix, uint32_t instance) {
    Oid id = PrivateOid(suffix);
    id.push_back(instance);
    return id;
}

// The base is looked up at each call, so a private row follows the current enterprise number. The
// row for upsIdentModel gives 1.3.6.1.2.1.33.1.1.2.0.
Oid MibOid(const MibVariable& row) {
    Oid id = row.base == MIB_UPS ? UpsMibOid({}) : PrivateOid({});
    id.insert(id.end(), row.suffix, row.suffix + row.length);
    return id;
}

int SNMPEquOID(const uint32_t* id, std::size_t length, const Oid& row) {
    // The empty row is refused first because size() - 1 would wrap below.
    if (row.empty() || length < row.size() || !id) return 0;
    return std::memcmp(id, row.data(), (row.size() - 1) * sizeof(uint32_t)) == 0 ? 1 : 0;
}

namespace {

// The full identifiers of upsmib, made once per enterprise number: every
// poll answer is looked up here.
const std::vector<Oid>& UpsmibOids() {
    static std::vector<Oid> oids;
    static uint32_t madeFor = 0;
    // The emptiness test covers the first call, the number a later SetMibEnterprise. Entry i must
    // stay the identifier of row i, since SNMPGetMIB returns the index as a row number; a rebuild
    // replaces the contents behind references handed out before.
    if (oids.empty() || madeFor != g_enterprise) {
        oids.clear();
        for (std::size_t i = 0; i < UPSMIB_ROWS && upsmib[i].length != 0; ++i) oids.push_back(MibOid(upsmib[i]));
        madeFor = g_enterprise;
    }
    return oids;
}

}  // namespace

int SNMPGetMIB(const Oid& name) {
    // A linear search in table order, so with overlapping rows the earlier one wins.
    const std::vector<Oid>& oids = UpsmibOids();
    for (std::size_t i = 0; i < oids.size(); ++i)
        if (SNMPEquOID(name.data(), name.size(), oids[i])) return static_cast<int>(i);
    return -1;
}

int SNMPStoreValue(const SnmpVar& var) {
    const int row = SNMPGetMIB(var.name);
    if (row < 0 || !(upsmib[row].flags & MIB_POLLED)) return 0;
    return MibStore(upsmib[row], var) ? 1 : 0;
}

void MarkNoSuchName(int row) {
    // An index out of range is ignored, so the -1 of SNMPGetMIB may be passed on as it is. A mark
    // stays until ClearNoSuchNames.
    if (row >= 0 && row < static_cast<int>(UPSMIB_ROWS)) g_noSuch[row] = true;
}

bool IsNoSuchName(int row) { return row >= 0 && row < static_cast<int>(UPSMIB_ROWS) && g_noSuch[row]; }

void ClearNoSuchNames() {
    for (bool& mark : g_noSuch) mark = false;
}

// The match is exact: a Counter row does not take an INTEGER, nor the other way round.
bool MibTypeFits(const MibVariable& row, uint8_t type) {
    switch (row.syntax) {
    case INT:
        return type == SYNTAX_INTEGER;
    case CNT:
        return type == SYNTAX_COUNTER;
    case STR:
        return type == SYNTAX_OCTET_STRING;
    default:
        return false;
    }
}

bool MibStore(const MibVariable& row, const SnmpVar& var) {
    // A value of another type than the object's is refused, not stored.
    if (!row.handler || !MibTypeFits(row, var.type)) return false;
    // The variable may be null here because the handlers use it only when build is set.
    row.handler(row, nullptr, var.value.data(), var.value.size(), 0);
    return true;
}

bool MibBuild(const MibVariable& row, SnmpVar& var) {
    // Tested before anything is written, so on false the caller's variable is unchanged.
    // MIB_SETTABLE is not looked at; choosing the rows to send is up to the caller.
    if (!row.handler || !remoteUps) return false;
    var.name = MibOid(row);
    row.handler(row, &var, nullptr, 0, 1);
    return true;
}

void AddVariable(SnmpVar& var, const void* source, std::size_t size, uint8_t type) {
    var.type = type;
    // The explicit size keeps NUL bytes, which occur in binary integers and padded texts.
    var.value.assign(static_cast<const char*>(source), size);
}
