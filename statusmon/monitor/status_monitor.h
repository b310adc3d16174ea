// The status monitor's work: each timer tick reads the status report of the
// shared data file and turns it into print-queue status, or cancels or
// restarts the current job when the device asks for it; a stop request
// clears the queue status again.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/printqueue/print_queue.h"

namespace tq482::statusmon {

class StatusMonitor {
public:
    // osFamily: MISC_GetOSFamily's code (NT family above 16).
    StatusMonitor(platform::QueueControl& queues, std::filesystem::path dataFile, int osFamily);

    // The 250 ms timer tick: one snapshot of the data file, then the stop
    // request (Message 1026) or a new status report (Message 1027 with a
    // new, non-zero LastMsg).
    void Tick();
    // Window destruction: the queue status goes back to none.
    void OnDestroy();
    // True when a stop request asked for the window to be destroyed (the
    // older-systems behaviour of SM_CloseSM).
    bool destroyRequested() const { return destroyRequested_; }

    // Applies a report: job codes first (117 cancel, 118 restart); when none
    // of those succeeded, the queue status of the first code. Returns 1 when
    // a job command succeeded.
    int SM_SetSMStatus(const std::vector<int>& codes);
    // Sets the queue status unless the guard is held or it equals the last
    // status set; the cache takes the new value on success.
    bool SM_SetSpoolerStatus(uint32_t status);
    // Applies cancel (117) or restart (118) to the queue's job JobID; 1 when
    // one call succeeded.
    int SM_SetPrinterJob(int command);
    // Answers a stop request after delayMs (platform clock).
    void SM_CloseSM(uint32_t delayMs, bool clear);

    // State, for tests.
    int64_t cachedStatus() const { return cache_; }  // -1: unknown
    const std::vector<int>& storedReport() const { return report_; }
    const std::string& printerName() const { return printerName_; }

private:
    // The queue to work on: the name from the last snapshot, else the file's.
    std::string CurrentPrinter();
    bool ForceStatusNone();

    platform::QueueControl& queues_;
    std::filesystem::path dataFile_;
    int osFamily_;
    std::vector<int> report_;  // the last report handled
    int lastMsg_ = 0;
    int64_t cache_ = -1;
    bool guard_ = false;
    std::string printerName_;
    uint32_t jobId_ = 0;
    bool destroyRequested_ = false;
};

}  // namespace tq482::statusmon
