// Print-queue control: what the status monitor does to the operating
// system's print queue: set the queue's status, list its jobs, cancel or
// restart one. Two implementations:
//  - the spooler stand-in (platform/spooler), in-process, for tests; it can
//    also write each status it is given to a dump file, so a program using
//    it can be watched from outside;
//  - CUPS over IPP (print_queue_cups.h), the real queues of this system.
// Queue names are UTF-8. Status values are PRINTER_STATUS_* bit sets
// (platform/spooler/printer_status.h); 0 is "no status".
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/spooler/printer_status.h"

namespace tq482::platform {

enum class JobControl {
    Cancel,   // stop the job
    Delete,   // stop and remove the job
    Restart,  // print the job again from its start
};

// An open queue (the printer handle). Every call reports failure with false
// and changes nothing then.
class PrintQueue {
public:
    virtual ~PrintQueue() = default;
    // The queue's status becomes bits (the set-status control).
    virtual bool SetStatus(uint32_t bits) = 0;
    // Identifiers of the queue's unfinished jobs, oldest first, at most max.
    virtual bool EnumJobs(size_t max, std::vector<uint32_t>* ids) = 0;
    virtual bool ControlJob(uint32_t jobId, JobControl command) = 0;
};

class QueueControl {
public:
    virtual ~QueueControl() = default;
    // Opens the queue with full access; null when there is no such queue or
    // the print system cannot be reached.
    virtual std::unique_ptr<PrintQueue> Open(const std::string& name) = 0;
};

// The spooler stand-in. With a dump file, every status set successfully is
// also written to it (INI, one locked atomic edit): section = queue name,
// "Status" = the bits in decimal, "Reasons" = the IPP reasons the same bits
// give on a CUPS queue (comma-separated, "none" for none), "Message" = the
// state message. With addMissing, a queue that does not exist is added to
// the stand-in on first use (a program run on its own has no queues).
std::unique_ptr<QueueControl> MakeSpoolerQueueControl(const std::filesystem::path& statusDump = {},
                                                     bool addMissing = false);

// ---- Status bits as IPP printer-state-reasons (data shared with the dump) ----

struct ReasonRow {
    uint32_t bit;
    const char* reason;   // printer-state-reasons keyword; null: the bit has none
    const char* message;  // printer-state-message text
};
// One row per status bit the queues show; first row wins for the message.
const std::vector<ReasonRow>& StatusReasonRows();
// The reasons of bits, in table order (empty for 0).
std::vector<std::string> ReasonsForStatus(uint32_t bits);
// The message of the first bit of the table that is set ("" for 0).
std::string MessageForStatus(uint32_t bits);
// The queue's new reasons: current minus every reason the table owns (and
// "none"), then the reasons of bits; {"none"} when nothing is left. Reasons
// set by others ("paused", "cups-waiting-for-job-completed") are kept.
std::vector<std::string> MergeReasons(const std::vector<std::string>& current, uint32_t bits);

}  // namespace tq482::platform
