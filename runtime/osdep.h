// Serial lines, delays, the millisecond clock and the host name.
#pragma once

#include <cstdint>

constexpr int UPS_PORT = 0;
constexpr int MODEM_PORT = 1;

int VerifyComPort(const char* device);
int CreateComPort(int port, const char* device);
int TerminateComPort(int port);
int OpenComPort(int port);
int CloseComPort(int port);
int ClearComBuffer(int port, int waitMs);
int WriteComData(int port, const void* bytes, int count, int gapMs);
// buffer must hold maximum + 1 bytes; it is always terminated.
int ReadComData(int port, char* buffer, int* count, int terminator, int maximum, int timeoutMs);
int SetBaudRateValue(int port, int baud);
int SetExternalSignalValue(int port, unsigned flags);
int SetTimeoutValue(int port, int ms);

// XON/XOFF on an open port; a binary protocol needs it off.
int SetComFlowControl(int port, bool xonXoff);

// Contact-closure lines of port 0: status bits 0x1 power fail, 0x10 battery low.
constexpr unsigned BASIC_POWER_FAIL = 0x1;
constexpr unsigned BASIC_BATTERY_LOW = 0x10;
constexpr unsigned BASIC_SHUTDOWN_LEVEL = 0x100;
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
};
const ComPortEntry& ComPortRow(int port);

void MyDelay(unsigned ms);
uint32_t RunningTimer();
int GetHostName(char* out);  // out holds at least 65 bytes

void AIOWriteData(int fd, const void* bytes, int count, int* written);
int AIOReadData(int fd, void* buffer, int count, int* readCount);
void AIOReleasePort(int fd);
void AIOFlushBuffers(int fd);
