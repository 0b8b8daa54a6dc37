// Arbitrary configuration files and logs: the readers, the shortening and
// the event step on what was loaded never crash, and every text of the
// loaded record stays terminated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "notifnov.h"
#include "schedule.h"
#include "shutproc.h"
#include "upsbuffer.h"
#include "upsfile.h"
#include "upsmain.h"

namespace {

// Each fuzz input becomes a file on disk, is read back through the real configuration or log
// functions, and is judged by simple expectations computed here; a mismatch aborts, which the
// fuzzer reports as a crash. The first byte of the input picks the target and the rest is the
// content of the file. The initializer must run first, because it points the file names at this
// directory and installs the clock and the UPS hooks. A fresh zeroed record is published through
// lpUpsBuffer for each input, and both branches work on it.
constexpr const char* kDir = "/tmp/zlfuzz/";

// Time moves only where FuzzConfig adds to it. It is not reset between inputs, so a later input
// starts at a later time.
time_t gNow = 1700000000;
time_t FuzzNow() { return gNow; }
void NoSetting(int, int) {}
void NoVip(int) {}
int NoClear(int) { return 0; }
int NoCommand(int, int, int, void*) { return 0; }
constexpr ShutdownUpsOps kNoUps = {NoVip, NoClear, NoCommand};

std::string Path(const char* name) { return std::string(kDir) + name; }

// Truncation drops the previous input's bytes, and size 0 leaves an empty file. A short write
// aborts, since the length checks that follow would otherwise judge the wrong file.
void WriteBytes(const std::string& path, const uint8_t* data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);
}

// A file that can't be opened gives the same empty string as an empty file.
std::string ReadBytes(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
        std::fclose(f);
    }
    return text;
}

template <std::size_t N>
void MustBeTerminated(const char (&field)[N]) {
    // strnlen returns N when no terminator lies within the field, so the test itself never reads
    // past the array.
    if (strnlen(field, N) == N) std::abort();
}

// The fields are listed by hand, so a text added to the record is checked only once it has a line
// here.
void CheckTexts(const UpsBuffer& b) {
    MustBeTerminated(b.upsIdentName);
    MustBeTerminated(b.upsIdentAttachedDevices);
    for (const auto& slot : b.szPopupText) MustBeTerminated(slot);
    MustBeTerminated(b.vekPlatForm);
    MustBeTerminated(b.vekUpsComPort);
    MustBeTerminated(b.vekSerialNo);
    MustBeTerminated(b.vekShutdownFile);
    MustBeTerminated(b.vekModemComPort);
    MustBeTerminated(b.vekPowerFailureMessage);
    MustBeTerminated(b.vekAlarmMessage);
    MustBeTerminated(b.vekPowerRestoreMessage);
    MustBeTerminated(b.vekBatteryLowMessage);
    MustBeTerminated(b.vekShutdownMessage);
    MustBeTerminated(b.vekPowerFailureModem);
    MustBeTerminated(b.vekPowerRestoreModem);
    MustBeTerminated(b.vekBatteryLowModem);
    MustBeTerminated(b.vekShutdownModem);
    MustBeTerminated(b.vekPowerFailureVoice);
    MustBeTerminated(b.vekAlarmVoice);
    MustBeTerminated(b.vekPowerRestoreVoice);
    MustBeTerminated(b.vekBatteryLowVoice);
    MustBeTerminated(b.vekShutdownVoice);
    MustBeTerminated(b.vekEMailAddress);
    MustBeTerminated(b.vekEMailUser);
    MustBeTerminated(b.vekEMailDirectory);
    for (const auto& row : b.ManagerTable) {
        MustBeTerminated(row.szIp);
        MustBeTerminated(row.szCommunity);
    }
    for (const auto& row : b.TrapReceiverTable) {
        MustBeTerminated(row.szIp);
        MustBeTerminated(row.szCommunity);
    }
    for (const auto& row : b.DependentAgentTable) {
        MustBeTerminated(row.szIp);
        MustBeTerminated(row.szCommunity);
    }
    MustBeTerminated(b.upsTestResultsDetail);
    for (const auto& row : b.OutletTable) MustBeTerminated(row.szName);
}

// Only a file of exactly CONFIG_FILE_SIZE bytes may load. With exact set, the input is repeated up
// to that size so that the loading path is reached; otherwise its own length decides.
void FuzzConfig(UpsBuffer& b, const uint8_t* data, std::size_t size, bool exact) {
    std::string file(reinterpret_cast<const char*>(data), size);
    if (exact) {
        std::string whole;
        while (!file.empty() && whole.size() < CONFIG_FILE_SIZE) whole += file;
        // Cuts the last repetition, or fills with zero bytes when the input was empty. For a size
        // of 10, 3 input bytes are repeated to 12 and cut to 10.
        whole.resize(CONFIG_FILE_SIZE, '\0');
        file = whole;
    }
    WriteBytes(Path("ZOLTPRO.CFG"), reinterpret_cast<const uint8_t*>(file.data()), file.size());
    const int rc = ReadConfigFile();
    if (rc != (file.size() == CONFIG_FILE_SIZE ? 0 : -1)) std::abort();
    if (rc != 0) return;
    CheckTexts(b);

    // Notices built from what was loaded stay within their buffers.
    char notice[1000];
    for (int event = 0; event <= 31; ++event)
        for (int kind = 1; kind <= 2; ++kind)
            if (BuildEventNotice(kind, event, b.upsIdentName, notice, sizeof notice) &&
                strnlen(notice, sizeof notice) == sizeof notice)
                std::abort();

    // A few event steps on the loaded record, without its side trips: no
    // notices, no shutdown steps, no UPS.
    b.vekEnablePopUpMessage = 0;
    b.vekEnableShutdown = 0;
    b.nSignalSettings &= ~0x4u;
    ResetUpsMainState();
    UpsSoftwareAction();
    for (int i = 0; i < 3; ++i) {
        // Each step moves the clock forward by 1 to 255001 seconds: a byte of 0 gives 1, a byte of
        // 2 gives 2001.
        gNow += 1 + static_cast<uint8_t>(file[static_cast<std::size_t>(i) % file.size()]) * 1000;
        UpsSoftwareAction();
    }
    SetShutdownInProcess(0);
    UpsEventHandle(1, 26);  // the shutdown procedure stops at once
    if (WriteConfigFile() != 0) std::abort();
    if (ReadBytes(Path("ZOLTPRO.CFG")).size() != CONFIG_FILE_SIZE) std::abort();
}

void FuzzLog(UpsBuffer& b, const uint8_t* data, std::size_t size, bool event) {
    const int length = event ? EVENT_RECORD_LEN : DATA_RECORD_LEN;
    const std::string path = Path(event ? "ZOLTPRO.LOG" : "ZOLTPRO.DAT");
    WriteBytes(path, data, size);

    // A partial record at the end does not count: two and a half records give 2.
    const int records = event ? GetEventRecordNo() : GetDataRecordNo();
    if (records != static_cast<int>(size / static_cast<std::size_t>(length))) std::abort();
    char line[LOG_LINE_MAX + 1];
    // 0 and records + 1 lie outside the log. From 1 upwards the reader must return 0 even past the
    // end; for 0 only the terminator is checked.
    for (const int n : {0, 1, 2, records, records + 1}) {
        // The filling ensures that a terminator found afterwards was written by this call.
        std::memset(line, 'x', sizeof line);
        const int rc = event ? GetARecordFromEventLog(n, line) : GetARecordFromDataLog(n, line);
        if (strnlen(line, sizeof line) == sizeof line) std::abort();
        if (n >= 1 && rc != 0) std::abort();
    }

    // The shortening keeps an unchanged tail of the expected length.
    int16_t raw = 0;
    // The limit ranges from -32768 to 32767, so zero and negative limits are tried too.
    if (size >= 2) std::memcpy(&raw, data, 2);
    const long maximum = raw;
    const std::string before = ReadBytes(path);
    if (CutFileIfLong(path.c_str(), maximum, length) != 0) std::abort();
    const std::string after = ReadBytes(path);
    std::size_t expected = before.size();
    // A file exactly at the limit is cut too. With length 40 and limit 1000, 500 / 40 * 40 keeps
    // 480 bytes; limit 50 gives 0 and is raised to one record of 40.
    if (static_cast<long>(before.size()) >= maximum) {
        long keep = maximum / 2 / length * length;
        if (keep < length) keep = length;
        if (static_cast<std::size_t>(keep) < expected) expected = static_cast<std::size_t>(keep);
    }
    if (after.size() != expected || before.compare(before.size() - expected, expected, after) != 0) std::abort();

    // Appending to whatever the log holds.
    b.vekMaxEventFileLength = static_cast<int32_t>(maximum);
    b.vekMaxDataFileLength = static_cast<int32_t>(maximum);
    b.vekSignalType = 1;
    if (event) {
        RecordToEventLog(1, 5);
    } else {
        // raw is promoted to int, so -raw and raw * 7 can't overflow even at -32768.
        RecordToDataLog(raw, -raw, raw * 7, raw, raw, raw, raw, static_cast<uint32_t>(raw));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The result is ignored because the directory may exist from an earlier run; if it can't be
    // used, WriteBytes aborts.
    mkdir(kDir, 0700);
    MakeUpsFileName((std::string(kDir) + "zlmonpro").c_str());
    SetUpsClock(FuzzNow);
    SetUpsSettingSink(NoSetting);
    SetShutdownUpsOps(&kNoUps);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto record = std::make_unique<UpsBuffer>();
    std::memset(record.get(), 0, sizeof(UpsBuffer));
    lpUpsBuffer = record.get();
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    switch (mode) {
        case 0: FuzzConfig(*record, data, size, false); break;
        case 1: FuzzConfig(*record, data, size, true); break;
        case 2: FuzzLog(*record, data, size, true); break;
        default: FuzzLog(*record, data, size, false); break;
    }
    // Cleared before the record is freed on return, so the global never points at freed memory.
    lpUpsBuffer = nullptr;
    return 0;
}
