/*
 * Turns the status reports in the shared data file into "STATE:" and "INFO:" lines. Poll reads one
 * snapshot and skips a report whose LastMsg counter it has already handled. Otherwise it maps the
 * first error code to queue status bits and passes their reasons to Show, which writes only the
 * differences from the reasons held in reasons_. When a stop message arrives while reasons are
 * still set, Finish clears them.
 */
#include "tools/backend/job_status.h"

#include <algorithm>

#include "platform/printqueue/print_queue.h"
#include "statusmon/monitor/shared_data.h"
#include "statusmon/monitor/status_codes.h"

namespace tq482::backend {

void JobStatusReporter::Poll() {
    const statusmon::Snapshot s = statusmon::ReadSnapshot(file_);
    if (s.message == statusmon::kMsgStatus) {
        // A report with the same counter was already written, so it is not repeated.
        if (s.lastMsg == lastMsg_) return;
        lastMsg_ = s.lastMsg;
        // The first code decides, as in the status monitor.
        const std::vector<int> codes = statusmon::GetErrCode(s.status);
        const auto bits = codes.empty() ? std::nullopt : statusmon::QueueStatusForCode(codes.front());
        if (!bits) return;  // a report that leaves the queue as it is
        Show(platform::ReasonsForStatus(*bits));
        const std::string message = platform::MessageForStatus(*bits);
        if (!message.empty()) std::fprintf(out_, "INFO: %s\n", message.c_str());
        std::fflush(out_);
    } else if (s.message == statusmon::kMsgStop && !reasons_.empty()) {
        Finish();
        std::fprintf(out_, "INFO: Printing\n");
        std::fflush(out_);
    }
}

void JobStatusReporter::Show(const std::vector<std::string>& reasons) {
    // Example: with {a,b} held and {b,c} given, this writes "-a" and then "+c", and leaves b
    // alone.
    for (const std::string& r : reasons_)
        if (std::find(reasons.begin(), reasons.end(), r) == reasons.end()) std::fprintf(out_, "STATE: -%s\n", r.c_str());
    for (const std::string& r : reasons)
        if (std::find(reasons_.begin(), reasons_.end(), r) == reasons_.end()) std::fprintf(out_, "STATE: +%s\n", r.c_str());
    reasons_ = reasons;
}

void JobStatusReporter::Finish() {
    if (reasons_.empty()) return;
    Show({});
    std::fflush(out_);
}

}  // namespace tq482::backend
