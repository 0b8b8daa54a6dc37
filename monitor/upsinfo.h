// The information centre: detection, the poll scheduler and the settings queue.
#pragma once

#include <cstdint>

struct SetQueueEntry {
    int16_t code;
    int16_t unused;
    int32_t value;
};
static_assert(sizeof(SetQueueEntry) == 8);
constexpr int SET_QUEUE_SIZE = 20;

struct UpsGroupRow {
    int32_t items;
    int32_t period;
    int32_t counter;
    int32_t enabled;
};
constexpr int UPS_GROUPS = 10;

extern int fUpsCommandFound;

// A switch-off delay of at most this many seconds is an imminent shutdown.
constexpr int SHUTDOWN_IMMINENT_SECONDS = 10;

void SmartUpsInfoCenter();
// True for a message code that the settings table sends to the UPS.
bool IsUpsSettingCode(int code);
// Queues a setting: 0, or -1 when 19 already wait (the new one is dropped
// with an error-log line; the waiting ones keep their order).
int SetSmartUpsInfo(int16_t code, int32_t value);
void PutSetQueue(const SetQueueEntry& entry);
bool GetSetQueue(SetQueueEntry* entry);
int IsSetQueueEmpty();
int ProcessUpsSetCommand();
void ProcessUpsGetCommand();
int GetNextItem(int* group, int* item);
int GetUpsInfo(int group, int item);

int GetUPSIdentification(int item);
int GetUPSBattery(int item);
int GetUPSInput(int item);
int GetUPSOutput(int item);
int GetUPSBypass(int item);
int GetUPSAlarm(int item);
int GetUPSTest(int item);
int GetUPSControl(int item);
int GetUPSConfiguration(int item);
int GetUPSOutlet(int item);

// Device path of the port the UPS answers on, or nullptr. Port 0 is left
// closed. Searches only while no protocol is known: once one is, the port
// in use is the UPS's and nullptr is returned without touching it.
const char* SearchUpsComPort();
int StartOnCriticalCondition();

// For tests: the scheduler and group table as they stand.
void ResetInfoCenter();
const UpsGroupRow* InfoCenterGroups();  // rows 0..10, row 0 unused
void InfoCenterPosition(int* group, int* item);  // the item polled last
