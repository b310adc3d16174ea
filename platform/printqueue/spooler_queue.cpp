// The queue-control seam over the in-process spooler stand-in.
#include <string>

#include "platform/ini/profile.h"
#include "platform/printqueue/print_queue.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"

namespace tq482::platform {
namespace {

// Joins with commas and no spaces: {"a","b"} gives "a,b", and an empty list gives "".
std::string JoinReasons(const std::vector<std::string>& reasons) {
    std::string text;
    for (const auto& r : reasons) text += (text.empty() ? "" : ",") + r;
    return text;
}

class SpoolerQueue : public PrintQueue {
public:
    SpoolerQueue(HANDLE h, std::string name, std::filesystem::path dump)
        : h_(h), name_(std::move(name)), dump_(std::move(dump)) {}
    // The handle is owned by this object and closed with it.
    ~SpoolerQueue() override { ClosePrinter(h_); }

    bool SetStatus(uint32_t bits) override {
        const DWORD status = bits;
        // The dump is only touched after the spooler accepted the status, so a failed set leaves
        // the dump unchanged.
        if (!SetPrinter(h_, 0, &status, PRINTER_CONTROL_SET_STATUS)) return false;
        if (dump_.empty()) return true;
        // Reasons are derived as if the queue had no current reasons, so 0 writes "none" and
        // reasons from other sources never appear. The && chain stops at the first key that fails,
        // and that failure is returned.
        return EditProfile(dump_, [&](IniEditor& ini) {
            return ini.Set(name_, "Status", std::to_string(bits)) &&
                   ini.Set(name_, "Reasons", JoinReasons(MergeReasons({}, bits))) &&
                   ini.Set(name_, "Message", MessageForStatus(bits));
        }, IniEncoding::Ansi);
    }

    bool EnumJobs(size_t max, std::vector<uint32_t>* ids) override {
        std::vector<SPOOL_JOB_INFO> jobs(max);
        DWORD n = 0;
        // The spooler fills at most max entries and reports the count in n. ids is cleared only
        // after success, so a failure leaves it as the caller had it.
        if (!::EnumJobs(h_, 0, static_cast<DWORD>(max), jobs.data(), &n)) return false;
        ids->clear();
        for (DWORD i = 0; i < n; ++i) ids->push_back(jobs[i].JobId);
        return true;
    }

    bool ControlJob(uint32_t jobId, JobControl command) override {
        // Any command other than Cancel and Delete maps to restart.
        const DWORD control = command == JobControl::Cancel   ? JOB_CONTROL_CANCEL
                              : command == JobControl::Delete ? JOB_CONTROL_DELETE
                                                              : JOB_CONTROL_RESTART;
        return SetJob(h_, jobId, control);
    }

private:
    HANDLE h_;
    std::string name_;
    std::filesystem::path dump_;
};

class SpoolerQueueControl : public QueueControl {
public:
    SpoolerQueueControl(std::filesystem::path dump, bool addMissing) : dump_(std::move(dump)), addMissing_(addMissing) {}

    std::unique_ptr<PrintQueue> Open(const std::string& name) override {
        const std::u16string wide = Utf8ToUtf16(name);
        HANDLE h = nullptr;
        if (!OpenPrinterW(wide.c_str(), &h)) {
            // With addMissing, a failed open adds the queue and opens it again. Without
            // addMissing, or when either step fails, the result is null.
            if (!addMissing_ || !SpoolAddPrinter({wide, nullptr, nullptr}) || !OpenPrinterW(wide.c_str(), &h))
                return nullptr;
        }
        return std::make_unique<SpoolerQueue>(h, name, dump_);
    }

private:
    std::filesystem::path dump_;
    bool addMissing_;
};

}  // namespace

std::unique_ptr<QueueControl> MakeSpoolerQueueControl(const std::filesystem::path& statusDump, bool addMissing) {
    return std::make_unique<SpoolerQueueControl>(statusDump, addMissing);
}

}  // namespace tq482::platform
