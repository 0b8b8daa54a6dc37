// Arbitrary datagrams and texts through the SNMP manager's input paths: the
// decoder, the poll answer and trap handling on the remote record, the
// outlet-group text, agent row texts and the settings file. Nothing may
// crash, and every text of the record stays terminated within its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "access.h"
#include "func.h"
#include "init.h"
#include "settings.h"
#include "snmpapi.h"
#include "upsbuffer.h"
#include "upsnmp.h"

// No local messages arrive here.
void MessageSink(int, int) {}

namespace {

template <std::size_t N>
void MustBeTerminated(const char (&field)[N]) {
    if (strnlen(field, N) == N) std::abort();
}

void CheckTexts(const UpsBuffer& b) {
    MustBeTerminated(b.vekPlatForm);
    MustBeTerminated(b.vekSerialNo);
    MustBeTerminated(b.upsIdentManufacturer);
    MustBeTerminated(b.upsIdentModel);
    MustBeTerminated(b.upsIdentUPSSoftwareVersion);
    MustBeTerminated(b.upsIdentAgentSoftwareVersion);
    MustBeTerminated(b.upsIdentName);
    MustBeTerminated(b.upsIdentAttachedDevices);
    for (const auto& row : b.OutletTable) MustBeTerminated(row.szName);
}

// A poll answer or trap: decoded, then handled as if it came from the watched
// agent for the request it names; every variable is also stored through
// every table's handlers.
void FuzzDatagram(UpsBuffer& b, const uint8_t* data, std::size_t size) {
    SnmpPdu pdu;
    if (!SnmpDecode(data, size, pdu)) return;
    pdu.sourceAddr = ip;
    pdu.sourcePort = 161;
    if (pdu.command == PDU_RESPONSE) {
        SNMPPollRespond(pdu, ip);
        const MibVariable* tables[] = {upsmib, configmib, settingmib, messagemib, modemmib, voicemib, emailmib};
        for (const SnmpVar& var : pdu.vars) {
            SNMPStoreValue(var);
            for (const MibVariable* t : tables)
                for (int i = 0; t[i].length != 0; ++i) {
                    MibStore(t[i], var);
                    SnmpVar built;
                    MibBuild(t[i], built);
                }
        }
    } else if (pdu.command == PDU_TRAP) {
        TrapNotice notice;
        SNMPPollTrap(pdu, ip, notice);
        if (notice.community.size() > 63) std::abort();
    }
    // The encoder takes back whatever the decoder gave.
    std::string packet;
    pdu.command = PDU_SET;
    SnmpEncode(pdu, pdu.community, packet);
    CheckTexts(b);
}

void FuzzTexts(UpsBuffer& b, const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string c = text.substr(0, text.find('\0'));
    ParseOutletParam(b.OutletTable, c.c_str());
    char address[64], community[64];
    const char* access = ParseIpCommunity(c.c_str(), address, community);
    if (access && (access < c.c_str() || access > c.c_str() + c.size())) std::abort();
    MustBeTerminated(address);
    MustBeTerminated(community);
    char command[300];
    std::strncpy(command, c.c_str(), sizeof command - 1);
    command[sizeof command - 1] = '\0';
    char field[16];
    while (ParseCommand(command, field, sizeof field, ',') == 0) MustBeTerminated(field);
    const AgentpollSettings s = ParseSettings(text);
    if (s.enterprise == 0) std::abort();
    SwitchOutletText(static_cast<int>(size * 2654435761u));
    CheckTexts(b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mkdir("/etc/zoltplus", 0755);
    ip = 0x0100007F;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto record = std::make_unique<UpsBuffer>();
    InitialUpsInfo(record.get());
    remoteUps = record.get();
    const uint8_t mode = data[0];
    CopyField(record->vekPlatForm, (mode & 2) ? "Novell NetWare" : (mode & 4) ? "UNIX" : "DOS");
    if (mode & 1)
        FuzzTexts(*record, data + 1, size - 1);
    else
        FuzzDatagram(*record, data + 1, size - 1);
    remoteUps = nullptr;
    return 0;
}
