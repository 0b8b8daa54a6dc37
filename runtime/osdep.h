// Serial lines, delays, the millisecond clock and the host name.
#pragma once

#include <cstdint>

constexpr int UPS_PORT = 0;
constexpr int MODEM_PORT = 1;
constexpr int COM_PORT_COUNT = 2;

constexpr int COM_OPEN_GUARD_S = 3;         // an open that hangs longer fails
constexpr unsigned COM_WRITE_BLOCKED_MS = 2000;  // a write held by XOFF fails after this
constexpr int COM_FLUSH_MAX = 256;          // bytes dropped by one flush

int VerifyComPort(const char* device);
int CreateComPort(int port, const char* device);
int TerminateComPort(int port);
int OpenComPort(int port);
int CloseComPort(int port);
int ClearComBuffer(int port, int waitMs);
// 0 written; -1 port closed, or the line stayed flow-controlled past the deadline.
int WriteComData(int port, const void* bytes, int count, int gapMs);
// buffer must hold maximum + 1 bytes; it is always terminated.
int ReadComData(int port, char* buffer, int* count, int terminator, int maximum, int timeoutMs);
int SetBaudRateValue(int port, int baud);
int SetExternalSignalValue(int port, unsigned flags);
int SetTimeoutValue(int port, int ms);

// Marks port 0's line as a contact-closure UPS's (stored for the next
// CreateComPort and applied at once when open): the status lines then carry
// the alarms, so CLOCAL is set (a dropping DCD must not hang the line up) and
// HUPCL cleared (a close must not drop the shutdown output); only such a line
// gets the stored resting levels of its output lines. Other lines keep DTR
// and RTS as the device has them.
int SetContactClosureLine(int port, bool contact);

// True once a read or write on the open port saw a hang-up or an I/O error
// (a vanished adapter); cleared by CreateComPort.
bool ComPortFailed(int port);

// XON/XOFF on a port (default on): stored for the next CreateComPort and
// applied at once when open; a binary protocol needs it off.
int SetComFlowControl(int port, bool xonXoff);

// Contact-closure lines of port 0: status bits 0x1 power fail, 0x10 battery low.
// Inputs: CTS power fail, DCD battery low. Outputs: RTS (line 1, flag 0x100)
// the shutdown output, DTR (line 2, flag 0x1000) the supply of the contacts.
constexpr unsigned BASIC_POWER_FAIL = 0x1;
constexpr unsigned BASIC_BATTERY_LOW = 0x10;
constexpr unsigned BASIC_SHUTDOWN_LEVEL = 0x100;
constexpr unsigned BASIC_SHUTDOWN_HOLD_MS = 10000;
int GetBasicUpsStatus(unsigned* status);
int ShutdownBasicUps(int delayMs, unsigned level);

// The modem-control lines behind a seam: a pseudo-terminal has none, so tests
// install their own. get/set use TIOCM_* bits; both return 0 or -1.
struct ModemLineOps {
    int (*get)(int fd, int* bits);
    int (*set)(int fd, int bits, bool on);
};
void SetModemLineOps(const ModemLineOps* ops);  // nullptr restores the ioctls

// Line state stored per port (baud code, line-1 and line-2 codes, time-out).
struct ComPortEntry {
    int fd;
    int baudCode;
    int line1Code;
    int line2Code;
    int timeout;
    int xonXoff;  // 1 XON/XOFF wanted, 0 not
    int contactLine;  // 1 a contact-closure UPS: CLOCAL, no HUPCL, resting levels kept
    int failed;       // 1 once a read or write saw a hang-up or an I/O error
};
const ComPortEntry& ComPortRow(int port);

void MyDelay(unsigned ms);
uint32_t RunningTimer();
// Shifts RunningTimer by a constant, so tests can put the wrap near.
void SetRunningTimerBias(uint32_t bias);
int GetHostName(char* out);  // out holds at least 65 bytes

void AIOWriteData(int fd, const void* bytes, int count, int* written);
int AIOReadData(int fd, void* buffer, int count, int* readCount);
void AIOReleasePort(int fd);
void AIOFlushBuffers(int fd);
