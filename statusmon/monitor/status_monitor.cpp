/*
 * Polls the shared data file and mirrors the language monitor's report onto the print queue. Tick
 * reads one snapshot per call. It hands a stop request to SM_CloseSM and a new report to
 * SM_SetSMStatus, which runs job commands through SM_SetPrinterJob or sets the queue status
 * through SM_SetSpoolerStatus. Several members carry state between calls: lastMsg_ filters reports
 * already seen, report_ suppresses repeats of the same codes, and cache_ holds the last status
 * written (-1 for unknown). printerName_ and jobId_ name the queue and job that commands act on.
 */
#include "statusmon/monitor/status_monitor.h"

#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "statusmon/monitor/shared_data.h"
#include "statusmon/monitor/status_codes.h"

namespace tq482::statusmon {
namespace {

// Holds the re-entry guard for the life of one SM_SetSpoolerStatus call.
class GuardHold {
public:
    // The guard is set for the object's lifetime and cleared on every return path of
    // SM_SetSpoolerStatus, early failures included.
    explicit GuardHold(bool& flag) : flag_(flag) { flag_ = true; }
    ~GuardHold() { flag_ = false; }
    GuardHold(const GuardHold&) = delete;
    GuardHold& operator=(const GuardHold&) = delete;

private:
    bool& flag_;
};

// Family codes above kOsConsumer90 count as the NT family. This selects Delete over Cancel for
// jobs, and hiding over destroying the window.
bool IsNtFamily(int osFamily) { return osFamily > kOsConsumer90; }

}  // namespace

StatusMonitor::StatusMonitor(platform::QueueControl& queues, std::filesystem::path dataFile, int osFamily)
    : queues_(queues), dataFile_(std::move(dataFile)), osFamily_(osFamily) {}

void StatusMonitor::Tick() {
    const Snapshot snap = ReadSnapshot(dataFile_);
    // An empty name in the file keeps the last known name. jobId_ always follows the file, so a 0
    // there disables job commands.
    if (!snap.printerName.empty()) printerName_ = snap.printerName;
    jobId_ = snap.jobId;
    if (snap.message == kMsgStop) {
        Dbg_Msg(3, "WndProc: sm exit!");
        report_.clear();
        SM_CloseSM(64, true);
        return;
    }
    if (snap.message != kMsgStatus) return;
    Dbg_Msg(1, "WndProc: WM_SM_PSTATUS");
    // LastMsg works as a sequence number. A value of 0 means no report has been written, and a
    // value equal to the last one handled means the same report is being read again on a later
    // tick, so each report is acted on once.
    if (snap.lastMsg == 0 || snap.lastMsg == lastMsg_) return;
    lastMsg_ = snap.lastMsg;
    const std::vector<int> codes = GetErrCode(snap.status);
    // Empty or unchanged code lists leave both report_ and the queue status untouched.
    if (codes.empty()) {
        Dbg_Msg(3, "WndProc: no error");
    } else if (codes == report_) {
        Dbg_Msg(3, "WndProc: Error status same");
    } else {
        Dbg_Msg(3, "WndProc: NeedUpdate status");
        Dbg_Msg(3, "WndProc: update status");
        report_ = codes;
        SM_SetSMStatus(codes);
    }
}

int StatusMonitor::SM_SetSMStatus(const std::vector<int>& codes) {
    DBG_SCOPE(1, "SM_SetSMStatus");
    int jobDone = 0;
    // Every 117 or 118 code is tried, not only the first. jobDone becomes 1 if any command
    // succeeded, and that skips the status step.
    for (int code : codes)
        if (code == kCodeCancelJob || code == kCodeRestartJob)
            if (SM_SetPrinterJob(code) == 1) jobDone = 1;
    if (jobDone || codes.empty()) return jobDone;
    // Only the first code picks the queue status. For example, {32, 130} sets PAPER_OUT and 130 is
    // ignored, while a first code in no row leaves the queue as it is.
    if (const auto status = QueueStatusForCode(codes.front())) SM_SetSpoolerStatus(*status);
    return 0;
}

bool StatusMonitor::SM_SetSpoolerStatus(uint32_t status) {
    DBG_SCOPE(1, "SM_SetSpoolerStatus");
    // A value of -1 in cache_ never equals a 32-bit status, so after a reset the next status is
    // always written.
    if (guard_ || static_cast<int64_t>(status) == cache_) return false;
    GuardHold hold(guard_);
    auto queue = queues_.Open(CurrentPrinter());
    if (!queue) {
        Dbg_Msg(4, "OpenPrinter fail! (%s)", CurrentPrinter().c_str());
        return false;
    }
    if (!queue->SetStatus(status)) {
        Dbg_Msg(4, "SetPrinter fail! (status %#x)", status);
        return false;
    }
    Dbg_Msg(3, "printer status = %#x", status);
    // The cache changes only on success, so a failed open or set is attempted again when the same
    // status comes next time.
    cache_ = status;
    return true;
}

int StatusMonitor::SM_SetPrinterJob(int command) {
    DBG_SCOPE(1, "SM_SetPrinterJob");
    // A report with no current job (between documents, or replayed by a
    // restarted monitor) names no job to act on.
    if (jobId_ == 0) {
        Dbg_Msg(3, "no current job: command %d ignored", command);
        return 0;
    }
    auto queue = queues_.Open(CurrentPrinter());
    if (!queue) {
        Dbg_Msg(4, "OpenPrinter fail! (%s)", CurrentPrinter().c_str());
        return 0;
    }
    std::vector<uint32_t> jobs;
    if (!queue->EnumJobs(255, &jobs)) {
        Dbg_Msg(4, "EnumJobs fail!");
        return 0;
    }
    int result = 0;
    for (uint32_t id : jobs) {
        // Only the job whose id equals JobID from the file is acted on. The result is 1 if any
        // control call succeeded.
        if (id != jobId_) continue;
        bool rc;
        if (command == kCodeCancelJob) {
            Dbg_Msg(3, "JOB_CONTROL_CANCEL");
            // The queue status is cleared before the job is cancelled.
            SM_SetSpoolerStatus(0);
            rc = queue->ControlJob(id, IsNtFamily(osFamily_) ? platform::JobControl::Delete
                                                              : platform::JobControl::Cancel);
        } else {
            rc = queue->ControlJob(id, platform::JobControl::Restart);
        }
        Dbg_Msg(3, "rc = %d", rc ? 1 : 0);
        if (rc) result = 1;
    }
    return result;
}

void StatusMonitor::SM_CloseSM(uint32_t delayMs, bool clear) {
    DBG_SCOPE(1, "SM_CloseSM");
    // This blocks the caller, and so the tick, for delayMs.
    platform::SleepMs(delayMs);
    if (clear) {
        // The clear is a compare-and-set, so a request written after the stop is left in Message.
        switch (ClearStopRequest(dataFile_)) {
            case StopClear::Cleared: break;
            case StopClear::NotStop: Dbg_Msg(3, "Message changed meanwhile: left as it is"); break;
            case StopClear::Failed: Dbg_Msg(4, "write Message fail!"); break;
        }
        ForceStatusNone();
        report_.clear();
        printerName_.clear();
    }
    // On the NT family the window only logs a hide. Otherwise destroyRequested_ is raised for the
    // caller to act on.
    if (IsNtFamily(osFamily_))
        Dbg_Msg(1, "HIDE window");
    else
        destroyRequested_ = true;
}

void StatusMonitor::OnDestroy() {
    DBG_SCOPE(1, "SM_Destroy");
    ForceStatusNone();
}

bool StatusMonitor::ForceStatusNone() {
    // Resetting the cache before the call keeps the equality check from skipping the write of 0.
    // Resetting it after makes the next status, even 0, be written again.
    cache_ = -1;
    const bool ok = SM_SetSpoolerStatus(0);
    cache_ = -1;
    return ok;
}

std::string StatusMonitor::CurrentPrinter() {
    // The file is read only when no name is known yet.
    if (printerName_.empty()) printerName_ = ReadSnapshot(dataFile_).printerName;
    return printerName_;
}

}  // namespace tq482::statusmon
