// The access layer against stand-ins of the monitor's port (2557) and the
// SNMP manager's port (2559): which notices and requests each operation
// sends in both modes, the configuration file, the acknowledgement wait and
// the log operations.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "access.h"
#include "files.h"
#include "init.h"
#include "ipc.h"
#include "standin.h"
#include "upsbuffer.h"

namespace {

constexpr const char* kConfig = "/etc/zoltplus/ZOLTPRO.CFG";

using mgrtest::StandInPort;

// Records standing in for segments "1", "3" and "4".
class Access : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        local_ = std::make_unique<UpsBuffer>();
        remote_ = std::make_unique<UpsBuffer>();
        history_ = std::make_unique<ShareHistory>();
        InitialUpsInfo(local_.get());
        lpLocalUpsBuffer = local_.get();
        lpRemoteUpsBuffer = remote_.get();
        shareHistory = history_.get();
        lpUpsBuffer = lpLocalUpsBuffer;
        ResetAccessLayer();
        unlink(kConfig);
    }
    void TearDown() override {
        CloseConnect();
        lpLocalUpsBuffer = lpRemoteUpsBuffer = lpUpsBuffer = nullptr;
        shareHistory = nullptr;
    }
    void GoRemote() {
        SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
        ASSERT_EQ(lpUpsBuffer, remote_.get());
    }
    static bool ConfigWritten() {
        struct stat st {};
        return stat(kConfig, &st) == 0 && st.st_size == CONFIG_FILE_SIZE;
    }

    std::unique_ptr<UpsBuffer> local_, remote_;
    std::unique_ptr<ShareHistory> history_;
};

struct OpCase {
    const char* name;
    std::function<void()> run;
    std::vector<IpcMessage> notices;  // to the monitor, local mode
    bool saves;                       // local mode writes ZOLTPRO.CFG
    int request;                      // to the SNMP manager, remote mode (0 none)
    int requestValue;
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

// Values the dialogs would have written into the record shown.
void FillValues(UpsBuffer& r) {
    r.upsConfigInputVoltage = 230;
    r.upsConfigOutputVoltage = 220;
    r.upsConfigInputFreq = 500;
    r.upsConfigOutputFreq = 600;
    r.upsConfigAudibleStatus = 1;
    r.upsConfigLowVoltageTransferPoint = 180;
    r.upsConfigHighVoltageTransferPoint = 270;
    r.upsConfigLowBattTime = 3;
    r.upsConfigBattReplaceDate = 20000;
    r.vekConfigSensitive = 2;
    r.vekConfigSelfSchedule = 4;
    r.vekConfigSilenceAlarm = 1;
    r.upsConfigAutoStart = 2;
    r.vekConfigBatteryWarranty = 7;
    r.vekSetEnableBatteryWarrantyMsg = 1;
    r.upsTestId = 3;
    r.upsShutdownType = 2;
    r.upsShutdownAfterDelay = 90;
}

const OpCase kOps[] = {
    {"GetSettingsData", GetSettingsData, {}, false, MSG_GET_SETTINGS_DATA, 0},
    {"SetSettingsData", SetSettingsData, {{CMD_SETTINGS_CHANGED, 0}}, true, MSG_SET_SETTINGS_DATA, 0},
    {"GetMessageSettingsData", GetMessageSettingsData, {}, false, MSG_GET_MESSAGE_SETTINGS, 0},
    {"SetMessageSettingsData", SetMessageSettingsData, {}, true, MSG_SET_MESSAGE_SETTINGS, 0},
    {"GetModemSettingsData", GetModemSettingsData, {}, false, MSG_GET_MODEM_SETTINGS, 0},
    {"SetModemSettingsData", SetModemSettingsData, {}, true, MSG_SET_MODEM_SETTINGS, 0},
    {"GetVoiceSettingsData", GetVoiceSettingsData, {}, false, MSG_GET_VOICE_SETTINGS, 0},
    {"SetVoiceSettingsData", SetVoiceSettingsData, {}, true, MSG_SET_VOICE_SETTINGS, 0},
    {"GetEmailSettingsData", GetEmailSettingsData, {}, false, MSG_GET_EMAIL_SETTINGS, 0},
    {"SetEmailSettingsData", SetEmailSettingsData, {}, true, MSG_SET_EMAIL_SETTINGS, 0},
    {"GetHistoryData", GetHistoryData, {}, false, MSG_GET_HISTORY_DATA, 0},
    {"SetHistoryData", SetHistoryData, {}, true, MSG_SET_HISTORY_DATA, 0},
    {"GetConfigData", GetConfigData, {}, false, MSG_GET_CONFIG_DATA, 0},
    {"SetConfigInVolt", SetConfigInVolt, {{CMD_CONFIG_IN_VOLT, 230}}, true, MSG_SET_CONFIG_IN_VOLT, 0},
    {"SetConfigOutVolt", SetConfigOutVolt, {{CMD_CONFIG_OUT_VOLT, 220}}, true, MSG_SET_CONFIG_OUT_VOLT, 0},
    {"SetConfigInFreq", SetConfigInFreq, {{CMD_CONFIG_IN_FREQ, 500}}, true, MSG_SET_CONFIG_IN_FREQ, 0},
    {"SetConfigOutFreq", SetConfigOutFreq, {{CMD_CONFIG_OUT_FREQ, 600}}, true, MSG_SET_CONFIG_OUT_FREQ, 0},
    {"SetConfigAudible", SetConfigAudible, {{CMD_CONFIG_AUDIBLE, 1}}, true, MSG_SET_CONFIG_AUDIBLE, 0},
    {"SetConfigLowPoint", SetConfigLowPoint, {{CMD_CONFIG_LOW_POINT, 180}}, true, MSG_SET_CONFIG_LOW_POINT, 0},
    {"SetConfigHighPoint", SetConfigHighPoint, {{CMD_CONFIG_HIGH_POINT, 270}}, true, MSG_SET_CONFIG_HIGH_POINT,
     0},
    {"SetConfigBattLowTime", SetConfigBattLowTime, {{CMD_CONFIG_BATT_LOW_TIME, 3}}, true,
     MSG_SET_CONFIG_BATT_LOW_TIME, 0},
    {"SetConfigBattReplaceDate", SetConfigBattReplaceDate, {{CMD_CONFIG_BATT_REPLACE_DATE, 20000}}, true,
     MSG_SET_CONFIG_BATT_REPLACE_DATE, 0},
    {"SetConfigSensitive", SetConfigSensitive, {{CMD_CONFIG_SENSITIVE, 2}}, true, MSG_SET_CONFIG_SENSITIVE, 0},
    {"SetSelfSchedule", SetSelfSchedule, {{CMD_SELF_SCHEDULE, 4}}, true, MSG_SET_SELF_SCHEDULE, 0},
    {"SetSilenceAlarm", SetSilenceAlarm, {{CMD_SILENCE_ALARM, 1}}, true, MSG_SET_SILENCE_ALARM, 0},
    {"SetControlAutoStart", SetControlAutoStart, {{CMD_AUTO_START, 2}}, true, MSG_SET_CONTROL_AUTO_START, 0},
    {"SetBatteryWarranty", SetBatteryWarranty, {{CMD_BATTERY_WARRANTY, 7}}, true, MSG_SET_BATTERY_WARRANTY, 7},
    {"SetEnableBatteryWarrantyMsg", SetEnableBatteryWarrantyMsg, {{CMD_ENABLE_BATTERY_WARRANTY_MSG, 1}}, true,
     MSG_SET_ENABLE_BATTERY_WARRANTY_MSG, 1},
    {"GetIdentifyData", [] { EXPECT_EQ(GetIdentifyData(), 2); }, {}, false, MSG_GET_IDENTIFY_DATA, 0},
    {"SetIdentifyData", [] { EXPECT_EQ(SetIdentifyData(), 2); }, {}, false, MSG_SET_IDENTIFY_DATA, 0},
    {"GetPlateform", [] { EXPECT_EQ(GetPlateform(), 0); }, {}, false, MSG_GET_PLATFORM, 0},
    {"SetSignalSettingsData", SetSignalSettingsData, {}, true, 0, 0},
    {"GetScheduleTest", [] { GetScheduleTest(); }, {}, false, MSG_GET_SCHEDULE_TEST, 0},
    {"AddScheduleTest", [] { AddScheduleTest(); }, {{CMD_ADD_SCHEDULE_TEST, 0}}, true, MSG_ADD_SCHEDULE_TEST, 0},
    {"GetScheduleOnOff", [] { GetScheduleOnOff(); }, {}, false, MSG_GET_SCHEDULE_ONOFF, 0},
    {"AddScheduleOnOff", [] { AddScheduleOnOff(); }, {{CMD_ADD_SCHEDULE_ONOFF, 0}}, true, MSG_ADD_SCHEDULE_ONOFF,
     0},
    {"GetAuthorizedManager", [] { GetAuthorizedManager(); }, {}, false, MSG_GET_AUTHORIZED_MANAGER, 0},
    {"AddAuthorizedManager", [] { AddAuthorizedManager(); }, {}, true, MSG_ADD_AUTHORIZED_MANAGER, 0},
    {"GetTrapReceiver", [] { GetTrapReceiver(); }, {}, false, MSG_GET_TRAP_RECEIVER, 0},
    {"AddTrapReceiver", [] { AddTrapReceiver(); }, {}, true, MSG_ADD_TRAP_RECEIVER, 0},
    {"GetDependentAgent", [] { GetDependentAgent(); }, {}, false, MSG_GET_DEPENDENT_AGENT, 0},
    {"AddDependentAgent", [] { AddDependentAgent(); }, {}, true, MSG_ADD_DEPENDENT_AGENT, 0},
    {"TestNow", [] { TestNow(); }, {{CMD_TEST_NOW, 3}}, true, MSG_TEST_NOW, 0},
    {"ShutdownNow", [] { ShutdownNow(); }, {{CMD_SHUTDOWN_KIND, 2}, {CMD_SHUTDOWN_DELAY, 90}}, true,
     MSG_SHUTDOWN_NOW, 0},
    {"PauseCountdown", [] { PauseCountdown(); }, {}, true, MSG_PAUSE_COUNTDOWN, 0},
    {"GetOutletData", GetOutletData, {}, false, MSG_GET_OUTLET_DATA, 0},
    {"SetOutletData", SetOutletData, {}, false, MSG_SET_OUTLET_DATA, 0},
    {"SwitchOutlet", [] { SwitchOutlet(3, 1); }, {{CMD_SWITCH_OUTLET, 0x10003}}, true, MSG_SWITCH_OUTLET,
     0x10003},
    {"SetOutletDontCare", [] { SetOutletDontCare(2, 1); }, {{CMD_OUTLET_DONT_CARE, 0x10002}}, true, 0, 0},
    {"SetOutletOnDelay", [] { SetOutletOnDelay(7, 120); }, {{CMD_OUTLET_ON_DELAY, (120 << 16) | 7}}, true, 0, 0},
    {"SetOutletOffDelay", [] { SetOutletOffDelay(1, 30); }, {{CMD_OUTLET_OFF_DELAY, (30 << 16) | 1}}, true, 0,
     0},
};

class AccessOperation : public Access, public ::testing::WithParamInterface<OpCase> {};

TEST_P(AccessOperation, LocalModeSendsItsNoticesAndSaves) {
    StandInPort monitor(MONITOR_PORT);
    StandInPort agentpoll(SNMP_MANAGER_PORT, true);
    ASSERT_TRUE(monitor.bound() && agentpoll.bound());
    FillValues(*local_);
    GetParam().run();
    std::vector<IpcMessage> got = monitor.Settle(GetParam().notices.size());
    ASSERT_EQ(got.size(), GetParam().notices.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, GetParam().notices[i].code) << "notice " << i;
        EXPECT_EQ(got[i].value, GetParam().notices[i].value) << "notice " << i;
    }
    EXPECT_EQ(ConfigWritten(), GetParam().saves);
    EXPECT_TRUE(agentpoll.Received().empty());
}

TEST_P(AccessOperation, RemoteModeSendsOneRequestAndWaitsForItsAnswer) {
    StandInPort monitor(MONITOR_PORT);
    StandInPort agentpoll(SNMP_MANAGER_PORT, true, 100);
    GoRemote();
    FillValues(*remote_);
    const auto start = std::chrono::steady_clock::now();
    GetParam().run();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          start)
                        .count();
    std::vector<IpcMessage> got = agentpoll.Settle(GetParam().request ? 1 : 0);
    if (GetParam().request == 0) {
        EXPECT_TRUE(got.empty());
    } else {
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, GetParam().request);
        EXPECT_EQ(got[0].value, GetParam().requestValue);
        // Answered after 100 ms: the wait ends with the answer, not at 5 s.
        EXPECT_GE(ms, 90);
        EXPECT_LT(ms, 3000);
    }
    // Nothing reaches the monitor and the remote record is never saved.
    EXPECT_TRUE(monitor.Received().empty());
    EXPECT_FALSE(ConfigWritten());
}

INSTANTIATE_TEST_SUITE_P(Table, AccessOperation, ::testing::ValuesIn(kOps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Access, WithoutSegmentOneLocalOperationsDoNothing) {
    StandInPort monitor(MONITOR_PORT);
    // The manager started with segment "3" only: the record shown is another one.
    lpLocalUpsBuffer = nullptr;
    lpUpsBuffer = remote_.get();
    FillValues(*remote_);
    for (const OpCase& op : kOps) op.run();
    EXPECT_TRUE(monitor.Settle().empty());
    EXPECT_FALSE(ConfigWritten());
    char buffer[80];
    EXPECT_EQ(GetEventLogData(buffer, 0), -1);
    EXPECT_EQ(GetEventLogRecords(), -1);
    EXPECT_EQ(DeleteEventLogRecord(0, EVENT_LOG_RECORD), -1);
}

TEST_F(Access, SilentAgentpollFailsAfterFiveSecondsWithoutReusingTheLastAnswer) {
    StandInPort agentpoll(SNMP_MANAGER_PORT);  // never answers
    GoRemote();
    // A previous request's answer is still in segment "4".
    history_->nResult = 42;
    std::strcpy(history_->szData, "stale record");
    char buffer[80] = "x";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetEventLogData(buffer, 3), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 5000);
    EXPECT_LT(ms, 8000);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(history_->nIndex, 3);
    EXPECT_EQ(GetDataLogRecords(), -1);
    std::vector<IpcMessage> got = agentpoll.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, MSG_GET_EVENT_LOG_DATA);
    EXPECT_EQ(got[1].code, MSG_GET_DATA_LOG_RECORDS);
}

TEST_F(Access, SilentAgentpollSetWaitsAboutFiveSeconds) {
    StandInPort agentpoll(SNMP_MANAGER_PORT);
    GoRemote();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendAccessMessage(MSG_SET_SETTINGS_DATA, 0));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 5000);
    EXPECT_LT(ms, 7000);
}

TEST_F(Access, LateAcknowledgementOfAnEarlierRequestDoesNotAnswerTheNext) {
    GoRemote();
    {
        // An answer that arrives after its request gave up waits in our socket.
        StandInPort stray(SNMP_MANAGER_PORT, true);
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(SNMP_MANAGER_PORT);
        IpcMessage m{MSG_GET_SETTINGS_DATA, 0};
        sendto(s, &m, sizeof m, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(s);
        stray.Settle(1);
        usleep(100000);
    }
    StandInPort silent(SNMP_MANAGER_PORT);
    history_->nResult = 7;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetEventLogRecords(), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 5000);
}

TEST_F(Access, RemoteLogReadsPassThroughSegmentFour) {
    ShareHistory* history = history_.get();
    StandInPort agentpoll(SNMP_MANAGER_PORT, true, 0, [history](int code, int) {
        if (code == MSG_GET_EVENT_LOG_DATA) {
            std::snprintf(history->szData, sizeof history->szData, "record %d", history->nIndex);
            history->nResult = static_cast<int32_t>(std::strlen(history->szData));
        } else if (code == MSG_GET_EVENT_LOG_RECORDS) {
            history->nResult = 12;
        } else if (code == MSG_PURGE_LOG) {
            history->nResult = std::strcmp(history->szCommand, "purge event 1 2") == 0 ? 1 : -1;
        }
    });
    GoRemote();
    char buffer[EVENT_LOG_RECORD];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetEventLogData(buffer, 5), 8);
    EXPECT_STREQ(buffer, "record 5");
    EXPECT_EQ(GetEventLogRecords(), 12);
    EXPECT_EQ(PurgeLog("purge event 1 2"), 1);
    EXPECT_EQ(PurgeLog("something else"), -1);
    // Operations that have no remote form.
    EXPECT_EQ(DeleteEventLogRecord(0, EVENT_LOG_RECORD), 0);
    EXPECT_EQ(GetTrapLogRecords(), -1);
    EXPECT_EQ(GetTrapLogData(buffer, 0), -1);
    // Without segment "4" nothing is asked.
    shareHistory = nullptr;
    EXPECT_EQ(GetEventLogRecords(), 0);
    EXPECT_EQ(GetDataLogData(buffer, 0), 0);
    EXPECT_EQ(PurgeLog("purge"), 0);
}

// agentpoll acknowledges but sets no result (the request failed before it
// wrote one): every request that passes its answer through segment "4"
// counts that as a failure, never as a result, and hands back no text.
TEST_F(Access, AcknowledgedRequestThatSetNoResultFails) {
    StandInPort agentpoll(SNMP_MANAGER_PORT, true);  // answers 1001, touches nothing
    GoRemote();
    struct {
        const char* name;
        std::function<int(char*)> run;
    } requests[] = {
        {"GetDataLogData", [](char* b) { return GetDataLogData(b, 2); }},
        {"GetEventLogData", [](char* b) { return GetEventLogData(b, 2); }},
        {"GetDataLogRecords", [](char*) { return GetDataLogRecords(); }},
        {"GetEventLogRecords", [](char*) { return GetEventLogRecords(); }},
        {"PurgeLog", [](char*) { return PurgeLog("purge event 1 2"); }},
    };
    for (const auto& r : requests) {
        // What an earlier request left behind must not come back either.
        history_->nResult = 5;
        std::strcpy(history_->szData, "earlier");
        char buffer[EVENT_LOG_RECORD + 1];
        std::memset(buffer, 'x', sizeof buffer);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(r.run(buffer), -1) << r.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << r.name << " was not answered";
        if (std::strstr(r.name, "LogData")) {
            EXPECT_EQ(buffer[0], '\0') << r.name;
        }
    }
    EXPECT_EQ(agentpoll.Settle(5).size(), 5u);
}

TEST_F(Access, LocalLogsAreTheSuitesOwnWhateverTheRecordNames) {
    // 125 bytes: two whole records and a tail.
    std::string data(125, 'd');
    for (int i = 0; i < 60; ++i) data[60 + i] = static_cast<char>('A' + i % 26);
    ASSERT_EQ(ReplaceFile(MANAGER_DATA_LOG, data.data(), data.size(), 0640), 0);
    // A path in the segment is not followed (the manager may run as root).
    CopyField(local_->szDataLogFile, "/tmp/elsewhere.dat");
    std::string other(600, 'o');
    ASSERT_EQ(ReplaceFile("/tmp/elsewhere.dat", other.data(), other.size(), 0644), 0);
    EXPECT_EQ(GetDataLogRecords(), 2);
    char buffer[DATA_LOG_RECORD];
    EXPECT_EQ(GetDataLogData(buffer, 1), 1);
    EXPECT_EQ(std::string(buffer, sizeof buffer), data.substr(60, 60));
    EXPECT_EQ(GetDataLogData(buffer, 2), -1);
    EXPECT_EQ(GetEventLogRecords(), -1);  // no event log
    EXPECT_EQ(PurgeLog("purge"), -1);

    std::string events;
    for (int i = 0; i < 3; ++i) events += std::string(68, static_cast<char>('0' + i)) + "\r\n";
    ASSERT_EQ(ReplaceFile(MANAGER_EVENT_LOG, events.data(), events.size(), 0640), 0);
    EXPECT_EQ(GetEventLogRecords(), 3);
    EXPECT_EQ(DeleteEventLogRecord(1, EVENT_LOG_RECORD), 1);
    EXPECT_EQ(GetEventLogRecords(), 2);
    char event[EVENT_LOG_RECORD];
    EXPECT_EQ(GetEventLogData(event, 1), 1);
    EXPECT_EQ(event[0], '2');
}

TEST_F(Access, SwitchingModesReinitialisesTheRemoteRecordAndKeepsProcessIds) {
    local_->nMonitorPid = 11;
    local_->nAgentPid = 12;
    local_->nNotepopPid = 13;
    local_->vekSignalType = 2;
    remote_->nAgentpollPid = 99;
    remote_->upsInputVoltage[0] = 555;
    remote_->nCommStatus = 1;
    const std::string longHost(100, 'h');
    SetAccessParam(longHost.c_str(), "public", "private", ACCESS_REMOTE);
    EXPECT_EQ(GetAccessType(), ACCESS_REMOTE);
    EXPECT_EQ(lpUpsBuffer, remote_.get());
    EXPECT_EQ(remote_->upsInputVoltage[0], 0);  // cleared and loaded afresh
    EXPECT_EQ(remote_->nAgentpollPid, 99);
    EXPECT_EQ(remote_->vekSignalType, 2);
    EXPECT_EQ(std::string(remote_->szRemoteHost), longHost.substr(0, 67));
    EXPECT_STREQ(remote_->szReadCommunity, "public");
    EXPECT_STREQ(remote_->szWriteCommunity, "private");
    EXPECT_EQ(GetCommunicationStatus(), COMM_OK);
    remote_->nCommStatus = 1;
    EXPECT_EQ(GetCommunicationStatus(), COMM_NO_AGENT);

    char host[68], read[64], write[64];
    int kind = -1;
    GetAccessParam(host, read, write, &kind);
    EXPECT_EQ(kind, ACCESS_REMOTE);
    EXPECT_STREQ(read, "public");

    SetAccessParam("", "", "", ACCESS_LOCAL);
    EXPECT_EQ(lpUpsBuffer, local_.get());
    EXPECT_STREQ(remote_->szRemoteHost, "");
    EXPECT_EQ(remote_->nAgentpollPid, 99);
    EXPECT_EQ(local_->nMonitorPid, 11);
    EXPECT_EQ(local_->nAgentPid, 12);
    EXPECT_EQ(local_->nNotepopPid, 13);
    GetAccessParam(host, read, write, &kind);
    EXPECT_EQ(kind, ACCESS_LOCAL);
    EXPECT_STREQ(host, "Local");
}

TEST_F(Access, SwitchingToAnAbsentSegmentKeepsTheRecordShown) {
    lpRemoteUpsBuffer = nullptr;
    SetAccessParam("10.0.0.1", "public", "private", ACCESS_REMOTE);
    EXPECT_EQ(lpUpsBuffer, local_.get());
    EXPECT_EQ(GetCommunicationStatus(), COMM_NO_AGENT);
    lpRemoteUpsBuffer = remote_.get();
    SetAccessParam("10.0.0.1", "public", "private", ACCESS_REMOTE);
    lpLocalUpsBuffer = nullptr;
    SetAccessParam("", "", "", ACCESS_LOCAL);
    EXPECT_EQ(lpUpsBuffer, remote_.get());
    EXPECT_EQ(GetCommunicationStatus(), COMM_NO_LOCAL);
}

}  // namespace
