// Prints copy sheets through the suite's own render path: the print tool
// (tq482-print) turns the sheet images, in the order given, into one
// printer data stream, which is then written to a file or sent to a print
// queue as a raw job.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "app/copy/copy_job.h"

namespace tq482::copy {

struct SheetPrinterConfig {
    std::filesystem::path output{};  // the stream goes to this file (empty: to `queue`)
    std::string queue{};           // raw job to this print queue (when output is empty)
    std::filesystem::path printTool{};  // empty: PrintToolPath()
    char model = 'a';                 // the printer model the stream is made for
    // While the print tool runs: lets pending window messages run, and a
    // cancel request ends it (nothing is sent then).
    std::function<void()> pump{};
    std::function<bool()> cancelRequested{};
};

class ToolSheetPrinter : public SheetPrinter {
public:
    explicit ToolSheetPrinter(SheetPrinterConfig config) : config_(std::move(config)) {}
    bool PrintSheets(const SheetPrint& job, std::string& error) override;

private:
    SheetPrinterConfig config_;
};

// The print tool: TQ482_PRINT_TOOL when set, else beside the running program,
// else the installed one, else the build tree's.
std::filesystem::path PrintToolPath();

// The print tool's name of a paper code (9 -> "a4"); "a4" for codes it lacks.
const char* PaperName(int paperCode);

// The printer resolution of a model, in dots per inch.
inline int ModelDpi(char) { return 600; }

}  // namespace tq482::copy
