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

}  // namespace

const char* PaperName(int paperCode) {
    switch (paperCode) {
        case 1: return "letter";
        case 11: return "a5";
        case 13: return "b5";
        default: return "a4";
    }
}

fs::path PrintToolPath() {
    if (const char* p = std::getenv("TQ482_PRINT_TOOL"); p && *p) return p;
    const fs::path beside = platform::CurrentProgramPath().parent_path() / "tq482-print";
    if (fs::exists(beside)) return beside;
    if (fs::exists(TQ482_INSTALLED_PRINT_TOOL)) return TQ482_INSTALLED_PRINT_TOOL;
    return TQ482_BUILD_PRINT_TOOL;
}

bool ToolSheetPrinter::PrintSheets(const SheetPrint& job, std::string& error) {
    if (job.sheets.empty()) return true;
    const fs::path stream = !config_.output.empty() ? config_.output : job.scratch / "copy.prn";
    const fs::path tool = config_.printTool.empty() ? PrintToolPath() : config_.printTool;
    std::vector<std::string> args = {"--model",
                                     std::string(1, config_.model),
                                     "--paper",
                                     PaperName(job.paperCode),
                                     "--scale",
                                     std::to_string(job.driverScale),
                                     "-o",
                                     stream.string()};
    for (const fs::path& sheet : job.sheets) args.push_back(sheet.string());
    const platform::ProcessResult r = platform::RunProcess(tool, args, platform::kWaitForever);
    if (r.end == platform::ProcessEnd::FailedToStart) {
        error = "cannot start the print tool " + tool.string();
        return false;
    }
    if (r.exitCode != 0) {
        error = "the print tool could not print the sheets (exit status " + std::to_string(r.exitCode) + ")";
        return false;
    }
    if (!config_.output.empty()) return true;
    if (config_.queue.empty()) {
        error = "no print queue for the device";
        return false;
    }
    return SubmitRawJob(config_.queue, stream.string(), kDocumentName, error);
}

}  // namespace tq482::copy
