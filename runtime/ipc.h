// Local 8-byte UDP messages on the loopback address.
#pragma once

#include <cstdint>

constexpr int MONITOR_PORT = 2557;
constexpr int SNMP_MANAGER_PORT = 2559;
constexpr int MANAGER_GUI_PORT = 2560;

struct IpcMessage {
    int32_t code;
    int32_t value;
};
static_assert(sizeof(IpcMessage) == 8);

// Settings notices to the monitor.
constexpr int CMD_TEST_NOW = 17;
constexpr int CMD_SHUTDOWN_KIND = 33;
constexpr int CMD_SHUTDOWN_DELAY = 34;
constexpr int CMD_STARTUP_DELAY = 35;
constexpr int CMD_REBOOT_DURATION = 36;
constexpr int CMD_AUTO_START = 37;
constexpr int CMD_CONFIG_IN_VOLT = 49;
constexpr int CMD_CONFIG_IN_FREQ = 50;
constexpr int CMD_CONFIG_OUT_VOLT = 51;
constexpr int CMD_CONFIG_OUT_FREQ = 52;
constexpr int CMD_CONFIG_AUDIBLE = 53;
constexpr int CMD_CONFIG_LOW_POINT = 54;
constexpr int CMD_CONFIG_HIGH_POINT = 55;
constexpr int CMD_CONFIG_BATT_LOW_TIME = 56;
constexpr int CMD_CONFIG_BATT_REPLACE_DATE = 57;
constexpr int CMD_SETTINGS_CHANGED = 66;
constexpr int CMD_SIGNAL_SETTINGS = 67;
constexpr int CMD_ADD_SCHEDULE_TEST = 81;
constexpr int CMD_ADD_SCHEDULE_ONOFF = 97;
constexpr int CMD_SWITCH_OUTLET = 113;
constexpr int CMD_OUTLET_DONT_CARE = 114;
constexpr int CMD_OUTLET_ON_DELAY = 115;
constexpr int CMD_OUTLET_OFF_DELAY = 116;
constexpr int CMD_CONFIG_SENSITIVE = 117;
constexpr int CMD_SELF_SCHEDULE = 119;
constexpr int CMD_SILENCE_ALARM = 120;
constexpr int CMD_BATTERY_WARRANTY = 121;
constexpr int CMD_ENABLE_BATTERY_WARRANTY_MSG = 128;

// Other messages.
constexpr int MSG_REMOTE_ALARM = 411;
constexpr int MSG_REMOTE_TRAP = 412;
constexpr int MSG_LOCAL_SHUTDOWN = 600;
constexpr int MSG_ACCESS_DONE = 1001;

// Requests to the SNMP manager.
constexpr int MSG_GET_SETTINGS_DATA = 301;
constexpr int MSG_SET_SETTINGS_DATA = 302;
constexpr int MSG_GET_MESSAGE_SETTINGS = 303;
constexpr int MSG_SET_MESSAGE_SETTINGS = 304;
constexpr int MSG_GET_MODEM_SETTINGS = 305;
constexpr int MSG_SET_MODEM_SETTINGS = 306;
constexpr int MSG_GET_VOICE_SETTINGS = 307;
constexpr int MSG_SET_VOICE_SETTINGS = 308;
constexpr int MSG_GET_EMAIL_SETTINGS = 309;
constexpr int MSG_SET_EMAIL_SETTINGS = 310;
constexpr int MSG_GET_CONFIG_DATA = 311;
constexpr int MSG_SET_CONFIG_IN_VOLT = 312;
constexpr int MSG_SET_CONFIG_OUT_VOLT = 313;
constexpr int MSG_SET_CONFIG_IN_FREQ = 314;
constexpr int MSG_SET_CONFIG_OUT_FREQ = 315;
constexpr int MSG_SET_CONFIG_AUDIBLE = 316;
constexpr int MSG_SET_CONFIG_LOW_POINT = 317;
constexpr int MSG_SET_CONFIG_HIGH_POINT = 318;
constexpr int MSG_SET_CONFIG_BATT_LOW_TIME = 319;
constexpr int MSG_SET_CONFIG_BATT_REPLACE_DATE = 320;
constexpr int MSG_GET_SCHEDULE_TEST = 321;
constexpr int MSG_ADD_SCHEDULE_TEST = 322;
constexpr int MSG_GET_SCHEDULE_ONOFF = 323;
constexpr int MSG_ADD_SCHEDULE_ONOFF = 324;
constexpr int MSG_GET_AUTHORIZED_MANAGER = 325;
constexpr int MSG_ADD_AUTHORIZED_MANAGER = 326;
constexpr int MSG_GET_TRAP_RECEIVER = 327;
constexpr int MSG_ADD_TRAP_RECEIVER = 328;
constexpr int MSG_GET_DEPENDENT_AGENT = 329;
constexpr int MSG_ADD_DEPENDENT_AGENT = 330;
constexpr int MSG_GET_IDENTIFY_DATA = 331;
constexpr int MSG_SET_IDENTIFY_DATA = 332;
constexpr int MSG_TEST_NOW = 333;
constexpr int MSG_SHUTDOWN_NOW = 334;
constexpr int MSG_PAUSE_COUNTDOWN = 335;
constexpr int MSG_GET_PLATFORM = 336;
constexpr int MSG_GET_HISTORY_DATA = 337;
constexpr int MSG_SET_HISTORY_DATA = 338;
constexpr int MSG_PURGE_LOG = 341;
constexpr int MSG_GET_DATA_LOG_DATA = 342;
constexpr int MSG_GET_EVENT_LOG_DATA = 343;
constexpr int MSG_GET_DATA_LOG_RECORDS = 344;
constexpr int MSG_GET_EVENT_LOG_RECORDS = 345;
constexpr int MSG_GET_OUTLET_DATA = 351;
constexpr int MSG_SET_OUTLET_DATA = 352;
constexpr int MSG_SWITCH_OUTLET = 353;
constexpr int MSG_SET_CONFIG_SENSITIVE = 415;
constexpr int MSG_SET_SELF_SCHEDULE = 417;
constexpr int MSG_SET_SILENCE_ALARM = 418;
constexpr int MSG_SET_CONTROL_AUTO_START = 419;
constexpr int MSG_SET_BATTERY_WARRANTY = 420;
constexpr int MSG_SET_ENABLE_BATTERY_WARRANTY_MSG = 421;

// Opens the send socket and, unless port is -1, the signal-driven receive
// socket bound to 127.0.0.1:port. 0, or -1 when a socket cannot be created;
// a bind or async set-up failure is logged and exits with 1.
int OpenConnect(int port);
int OpenServerSocket();
int OpenClientSocket(int port);
void SetupAsync(int socket);

// Sends {code, value} to 127.0.0.1:port. 0 sent, -1 failed.
int SendMessage(int port, int code, int value);

// True once SIGIO has noted waiting input (cleared by GetSocketData).
bool SocketInputWaiting();

// Closes both sockets and forgets the dropped-sender notes.
void CloseConnect();

// Datagrams handled by one receive pass; more wait for the next pass.
constexpr int IPC_DATAGRAMS_PER_PASS = 16;

// Hands every waiting datagram of exactly 8 bytes from an allowed sender to
// MessageSink; others are drained and dropped. Allowed: from 127.0.0.1, the
// sending socket owned by root or a member of the key file's group; on the
// monitor's port, 600 only from this process's own send socket. At most
// IPC_DATAGRAMS_PER_PASS per call (SocketInputWaiting stays true when more
// wait); senders are looked up once per call; lines about dropped ones are
// limited per minute in total.
void GetSocketData();

// Defined by each program that receives messages.
void MessageSink(int code, int value);
