/*
 * Connects the language monitor to the status monitor program. The window link finds its window by
 * class name and posts messages to it. When asked to start the monitor, the link resolves the
 * program path and starts the program in its own session with its standard streams nulled.
 */
#include "langmon/monitor/status_link.h"

#include <cstdlib>

#include "platform/process/process.h"
#include "platform/window/window.h"

namespace tq482::langmon {
namespace {

class WindowStatusLink final : public StatusLink {
public:
    bool WindowExists() override { return platform::FindWindow(kStatusMonitorClass); }
    bool Post(uint32_t message, int64_t lParam) override {
        return platform::PostMessage(kStatusMonitorClass, message, kMsgWParam, lParam);
    }
    bool StartMonitor() override {
        const std::filesystem::path program = StatusMonitorProgram();
        // An empty path, including one from a set but empty TQ482_STATUS_MONITOR, means nothing is
        // started and the call reports false.
        if (program.empty()) return false;
        platform::ProcessOptions options;
        options.nullStdin = true;
        options.nullOutput = true;
        options.newSession = true;
        platform::Process p;
        return p.Start(program, {"JD4071"}, options);  // left running, reaped when it ends
    }
};

}  // namespace

std::filesystem::path StatusMonitorProgram() {
    // A set variable wins even when it is empty, because an empty value still returns here.
    if (const char* env = std::getenv("TQ482_STATUS_MONITOR")) return env;
    std::error_code ec;
    const std::filesystem::path self = platform::CurrentProgramPath();
    if (!self.empty()) {
        auto beside = self.parent_path() / "tq482asm";
        // The error_code overload makes a failed check count as absent instead of throwing.
        if (std::filesystem::exists(beside, ec)) return beside;
    }
    std::filesystem::path installed = std::filesystem::path(TQ482_INSTALL_BINDIR) / "tq482asm";
    if (std::filesystem::exists(installed, ec)) return installed;
    return {};
}

std::unique_ptr<StatusLink> MakeWindowStatusLink() { return std::make_unique<WindowStatusLink>(); }

}  // namespace tq482::langmon
