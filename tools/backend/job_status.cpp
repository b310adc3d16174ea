#include "tools/backend/job_status.h"

#include <cstdlib>

#include "platform/ini/profile.h"

namespace tq482::backend {

std::string ReasonForClass(int statusClass) {
    switch (statusClass) {
        case 32: return "media-empty-error";
        case 34: return "media-needed-error";
        default: return "other-error";
    }
}

void JobStatusReporter::Poll() {
    const platform::IniEditor ini = platform::ReadProfile(file_);
    auto value = [&](const char* key) {
        const std::string* v = ini.Find("Printer Information", key);
        return v ? *v : std::string();
    };
    const std::string message = value("Message");
    if (message == "1027") {
        const std::string last = value("LastMsg");
        if (last == lastMsg_) return;
        lastMsg_ = last;
        const std::string status = value("Status");
        const int cls = std::atoi(status.c_str());
        const std::string reason = ReasonForClass(cls);
        if (!reason_.empty() && reason_ != reason) std::fprintf(out_, "STATE: -%s\n", reason_.c_str());
        reason_ = reason;
        std::fprintf(out_, "STATE: +%s\n", reason.c_str());
        std::fprintf(out_, "INFO: The printer is waiting (status %s)\n", status.c_str());
        std::fflush(out_);
    } else if (message == "1026" && !reason_.empty()) {
        Finish();
        std::fprintf(out_, "INFO: Printing\n");
        std::fflush(out_);
    }
}

void JobStatusReporter::Finish() {
    if (reason_.empty()) return;
    std::fprintf(out_, "STATE: -%s\n", reason_.c_str());
    std::fflush(out_);
    reason_.clear();
}

}  // namespace tq482::backend
