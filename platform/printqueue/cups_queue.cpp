// The queue-control seam over CUPS.
#include <cups/cups.h>

#include <algorithm>
#include <string>

#include "platform/printqueue/cups_requests.h"
#include "platform/printqueue/print_queue_cups.h"

namespace tq482::platform {
namespace {

// Sends a request (freed by libcups) and reports whether the server did it.
bool Send(http_t* http, ipp_t* request, const char* resource, std::vector<std::string>* reasons = nullptr) {
    // cupsDoRequest consumes the request, and a null response means the exchange failed. Statuses
    // up to OK_CONFLICTING count as done, so success-with-warnings passes; reasons are filled only
    // on success.
    ipp_t* response = cupsDoRequest(http, request, resource);
    const bool ok = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
    if (ok && reasons) *reasons = cups::ReasonsOf(response);
    ippDelete(response);
    return ok;
}

class CupsQueue : public PrintQueue {
public:
    // The queue owns the connection and closes it on destruction; the printer URI is built once
    // from the name.
    CupsQueue(http_t* http, std::string name) : http_(http), name_(std::move(name)), uri_(cups::PrinterUri(name_)) {}
    ~CupsQueue() override { httpClose(http_); }

    // A get-reasons request on the printer URI serves as the existence check.
    bool Exists() { return Send(http_, cups::BuildGetReasonsRequest(uri_), "/"); }

    bool SetStatus(uint32_t bits) override {
        std::vector<std::string> current;
        // The current reasons are read first so the new set is merged with what the server already
        // has; if that read fails, nothing is sent.
        if (!Send(http_, cups::BuildGetReasonsRequest(uri_), "/", &current)) return false;
        return Send(http_, cups::BuildSetStatusRequest(uri_, MergeReasons(current, bits), MessageForStatus(bits)),
                    "/admin/");
    }

    bool EnumJobs(size_t max, std::vector<uint32_t>* ids) override {
        cups_job_t* jobs = nullptr;
        // Only active jobs of this queue are listed. The ids are sorted before the cut, so the
        // lowest are kept; e.g. jobs 9, 4, 7 with max 2 give 4, 7. On failure ids is left
        // untouched.
        const int n = cupsGetJobs2(http_, &jobs, name_.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
        if (n < 0) return false;
        ids->clear();
        for (int i = 0; i < n; ++i) ids->push_back(static_cast<uint32_t>(jobs[i].id));
        cupsFreeJobs(n, jobs);
        std::sort(ids->begin(), ids->end());
        if (ids->size() > max) ids->resize(max);
        return true;
    }

    bool ControlJob(uint32_t jobId, JobControl command) override {
        // Any command but Restart cancels the job. Restart is a hold followed by a release, and
        // the release is skipped if the hold fails.
        if (command != JobControl::Restart) return Send(http_, cups::BuildJobRequest(IPP_OP_CANCEL_JOB, uri_, jobId), "/jobs/");
        return Send(http_, cups::BuildJobRequest(IPP_OP_HOLD_JOB, uri_, jobId), "/jobs/") &&
               Send(http_, cups::BuildJobRequest(IPP_OP_RELEASE_JOB, uri_, jobId), "/jobs/");
    }

private:
    http_t* http_;
    std::string name_;
    std::string uri_;
};

class CupsQueueControl : public QueueControl {
public:
    std::unique_ptr<PrintQueue> Open(const std::string& name) override {
        // The name is checked before connecting. Open returns null for a bad name, a failed
        // connection, or a printer the server does not report, and the queue's destructor closes
        // the connection in that last case.
        if (!ValidCupsQueueName(name)) return nullptr;
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
        if (!http) return nullptr;
        auto queue = std::make_unique<CupsQueue>(http, name);
        if (!queue->Exists()) return nullptr;
        return queue;
    }
};

}  // namespace

std::unique_ptr<QueueControl> MakeCupsQueueControl() { return std::make_unique<CupsQueueControl>(); }

bool ValidCupsQueueName(std::string_view name) {
    // Names of up to 127 bytes are accepted, but not ones with control characters, space, DEL,
    // slashes, '#', '?', quotes or '%'; e.g. "Office Printer" fails on its space.
    if (name.empty() || name.size() > 127) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7F || c == '/' || c == '\\' || c == '#' || c == '?' || c == '\'' || c == '"' || c == '%')
            return false;
    return true;
}

}  // namespace tq482::platform
