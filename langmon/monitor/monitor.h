// The language monitor: port entries over the port monitor's table, the
// document flow (start, metered writes, end, completing a cut job), and the
// status polling between the pieces of a USB job with its hand-off to the
// status monitor (window messages and the shared data file).
//
// One LanguageMonitor serves a process (the exported table uses one); tests
// make their own with a recording status link and a virtual clock.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "langmon/monitor/langmon_api.h"
#include "langmon/monitor/status_link.h"
#include "langmon/records/record_scanner.h"
#include "langmon/status/status_reply.h"

namespace tq482::langmon {

enum class PortKind { Lpt = 0, Usb = 1, Other = 2 };

class LanguageMonitor {
public:
    // sharedData: the shared data file ("TQ482A.dat"); empty: resolved
    // through the path utilities at each document start.
    explicit LanguageMonitor(std::unique_ptr<StatusLink> link, std::filesystem::path sharedData = {});
    ~LanguageMonitor();

    BOOL OpenPortEx(const char16_t* portName, const PORTMONITOR* portMonitor, HANDLE* handle);
    BOOL StartDocPort(HANDLE port, const char16_t* printerName, DWORD jobId, DWORD level, const void* docInfo);
    BOOL WritePort(HANDLE port, const uint8_t* data, DWORD length, DWORD* written);
    BOOL ReadPort(HANDLE port, uint8_t* buffer, DWORD size, DWORD* read);
    BOOL EndDocPort(HANDLE port);
    BOOL ClosePort(HANDLE port);
    BOOL GetPrinterDataFromPort(HANDLE port, DWORD controlId, const char16_t* valueName, const void* in,
                                DWORD inSize, void* out, DWORD outSize, DWORD* returned);

    // --- observation (tests, the backend's progress) ---
    JobState jobState() const;
    uint32_t pollInterval() const;
    PortKind portKind() const;
    const RecordScanner& scanner() const { return scanner_; }
    bool printerCancelled() const;
    StatusLink& link() { return *link_; }
    const std::filesystem::path& sharedDataFile() const { return sharedData_; }

private:
    struct JobEntry {
        DWORD jobId = 0;
        DWORD state = 0;  // bit 0: document open
        uint32_t completedTick = 0;
    };
    struct PortEntry {
        uint32_t tag = 0x4F4A;
        std::u16string name;
        HANDLE hPort = nullptr;
        PORTMONITOR table{};
        uint32_t bits = 0;  // bit 0 busy with a document, bit 1 write error
        bool eventSet = true;  // admits one document (auto reset)
        std::vector<JobEntry> jobs;
    };
    using EntryPtr = std::shared_ptr<PortEntry>;

    EntryPtr Lookup(HANDLE h);
    void SetJobState(JobState s);
    BOOL WriteUsb(PortEntry& e, const uint8_t* data, DWORD length, DWORD* written);
    void PollStep(PortEntry& e);
    void EvaluateAndReport(PortEntry& e, const DeviceStatus& st);
    bool ReadStatus(PortEntry& e, DeviceStatus& out);
    // Writes all of data through the port (a few tries); the bytes taken.
    size_t WriteAll(PortEntry& e, const uint8_t* data, size_t length, int tries);
    void CompleteCutJob(PortEntry& e);
    void PostStatus(uint16_t cls, uint16_t sub);
    void PostStop();
    void PostAlive();
    void WriteJobKeys(bool start, DWORD jobId, DWORD level, const std::u16string& printer);
    void WritePageNo(uint16_t page);
    bool TakeContinueRequest();
    void ClearContinueRequest();

    std::unique_ptr<StatusLink> link_;
    std::filesystem::path sharedData_;
    bool sharedDataGiven_ = false;

    std::mutex entriesMutex_;
    std::map<uintptr_t, EntryPtr> entries_;
    uintptr_t nextHandle_ = 0x4F4A0000;

    // The process-wide document flag: set by StartDoc (check and set under
    // the mutex), cleared by the EndDoc of the port that set it.
    std::mutex docMutex_;
    std::condition_variable docCv_;
    PortEntry* docOwner_ = nullptr;

    // Module-wide job state (serves the one admitted document).
    mutable std::mutex stateMutex_;
    PortKind kind_ = PortKind::Other;
    JobState jobState_ = JOB_IDLE;
    uint32_t pollInterval_ = 0;
    uint32_t reportThreshold_ = 16;
    uint32_t pacing_ = 0;
    RecordScanner scanner_;
    uint32_t pageSetupsSeen_ = 0;
    int errWrite_ = 0;
    uint32_t lastPoll_ = 0;
    bool polledOnce_ = false;
    uint16_t lastClass_ = 0, lastSub_ = 0;
    bool haveLast_ = false;
    uint32_t unchangedSince_ = 0;
    bool unchangedRunning_ = false;
    bool printerCancel_ = false;
    int cancelCalls_ = 0;
    size_t continueSent_ = 0;  // bytes of a continue record the port took so far
};

}  // namespace tq482::langmon
