/*
 * Prints copy sheets by running the print tool as a child process over the sheet files, which
 * produces one printer stream. If an output file is configured the stream stays there; otherwise
 * it is submitted as a raw job to the configured queue. While the tool runs, the optional pump and
 * cancel callbacks are polled.
 */
#include "app/copy/sheet_printer.h"

#include <cstdlib>
#include <vector>

#include "app/copy/device_printer.h"
#include "platform/process/process.h"

namespace tq482::copy {
namespace {

namespace fs = std::filesystem;

// The title print queues show for a copy.
constexpr char kDocumentName[] = "TASKLOOM";
// How often the window gets its messages while the print tool runs.
constexpr uint32_t kPollMs = 50;

}  // namespace

// Only codes 1, 11 and 13 have their own names; every other code falls back to "a4".
const char* PaperName(int paperCode) {
    switch (paperCode) {
        case 1: return "letter";
        case 11: return "a5";
        case 13: return "b5";
        default: return "a4";
    }
}

fs::path PrintToolPath() {
    // A set but empty variable is ignored, and the search moves on to the next location.
    if (const char* p = std::getenv("TQ482_PRINT_TOOL"); p && *p) return p;
    const fs::path beside = platform::CurrentProgramPath().parent_path() / "tq482-print";
    if (fs::exists(beside)) return beside;
    if (fs::exists(TQ482_INSTALLED_PRINT_TOOL)) return TQ482_INSTALLED_PRINT_TOOL;
    // The build-tree path is returned without checking that it exists; starting the tool reports
    // the failure.
    return TQ482_BUILD_PRINT_TOOL;
}

bool ToolSheetPrinter::PrintSheets(const SheetPrint& job, std::string& error) {
    // With no sheets, nothing is started or sent and the call succeeds.
    if (job.sheets.empty()) return true;
    const fs::path stream = !config_.output.empty() ? config_.output : job.scratch / "copy.prn";
    const fs::path tool = config_.printTool.empty() ? PrintToolPath() : config_.printTool;
    // For model 'a', paper code 1 and scale 100 the arguments are: --model a --paper letter
    // --scale 100 -o <stream> followed by each sheet path in order.
    std::vector<std::string> args = {"--model",
                                     std::string(1, config_.model),
                                     "--paper",
                                     PaperName(job.paperCode),
                                     "--scale",
                                     std::to_string(job.driverScale),
                                     "-o",
                                     stream.string()};
    for (const fs::path& sheet : job.sheets) args.push_back(sheet.string());
    platform::Process print;
    if (!print.Start(tool, args)) {
        error = "cannot start the print tool " + tool.string();
        return false;
    }
    // The window stays alive while the sheets are made; a cancel stops them.
    platform::ProcessResult r;
    for (;;) {
        // When there is a callback, the wait is 50 ms so the callbacks can run; without one the
        // wait blocks until the tool exits.
        r = print.Wait(config_.pump || config_.cancelRequested ? kPollMs : platform::kWaitForever);
        if (r.end != platform::ProcessEnd::TimedOut) break;
        if (config_.pump) config_.pump();
        if (config_.cancelRequested && config_.cancelRequested()) {
            // The killed tool is waited for before returning, so no child is left running.
            print.Kill();
            print.Wait(platform::kWaitForever);
            error = "printing was cancelled";
            return false;
        }
    }
    // A tool that ended abnormally or exited with a nonzero status counts as failed.
    if (r.end != platform::ProcessEnd::Ended || r.exitCode != 0) {
        error = "the print tool could not print the sheets (exit status " + std::to_string(r.exitCode) + ")";
        return false;
    }
    // When an output file is configured, the stream stays in that file and no queue is used.
    if (!config_.output.empty()) return true;
    if (config_.queue.empty()) {
        error = "no print queue for the device";
        return false;
    }
    // The stream is sent unchanged as a raw job titled kDocumentName.
    return SubmitRawJob(config_.queue, stream.string(), kDocumentName, error);
}

}  // namespace tq482::copy
