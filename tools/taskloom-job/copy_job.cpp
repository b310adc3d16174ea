/*
 * Runs the command-line copy job. It parses the options and lays them over the copy block read
 * from the settings file for the chosen layout. It then picks where to print (a stream file, the
 * named queue or the device's queue), connects the scanner and checks the feeder against an
 * explicit source. Finally it hands everything to RunCopyJob and prints one summary line per run.
 * Bad options return 2 through the bad lambda; a failed connection, a source that doesn't match
 * the feeder, or no printed sheet return 1. One ConsoleUi carries every message, and the sheet
 * printer polls its cancel flag.
 */
#include "tools/taskloom-job/copy_job.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/copy/copy_job.h"
#include "app/copy/device_printer.h"
#include "app/copy/scan_workbench.h"
#include "app/copy/sheet_printer.h"
#include "app/settings/settings.h"
#include "platform/device/device_select.h"
#include "platform/locations/locations.h"
#include "tools/taskloom-job/console_ui.h"

namespace tq482::tools {
namespace {

namespace cp = tq482::copy;

// Accepts only a whole decimal int in [min, max] with nothing after it: with 1..99, "12" gives 12,
// "12x" fails the end check and "0" fails the range. On failure out is left as it was.
bool Number(std::string_view text, int min, int max, int& out) {
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace

void CopyUsage() {
    std::fputs(
        "Usage: taskloom-job copy [options]\n"
        "Copies: scans pages from the flatbed or every page of the document feeder,\n"
        "puts 1, 2 or 4 of them on each sheet and prints the sheets through tq482-print,\n"
        "as a raw job to the device's print queue (the queue whose device URI names\n"
        "the device) or into a printer data stream file. Settings not given here come\n"
        "from the copy block of the layout in the utility's settings file.\n"
        "\n"
        "  --layout 1|2|4        pages per sheet (default 1; 2 and 4 need the feeder)\n"
        "  --type 0|1|2          copy type: 0 text, 1 photo, 2 text and photo\n"
        "                        (default: the layout's selected type)\n"
        "  --copies N            copies of each sheet, 1..99\n"
        "  --collate             print the whole set once per copy (1 2 1 2, not 1 1 2 2)\n"
        "  --scale PERCENT       25..400, one page per sheet\n"
        "  --source flatbed|feeder  where the pages come from (default: the feeder\n"
        "                        when it holds paper, else the flatbed)\n"
        "  --printer QUEUE       print to this queue (default: the device's queue)\n"
        "  -o, --output FILE     write the printer data stream to FILE instead\n"
        "  --settings FILE       the settings file (default: the utility's)\n"
        "  --library PATH        the scanner driver library (default: the TWAIN key's\n"
        "                        DLLPATH, else libcobalt.so)\n"
        "  --help                this text\n"
        "\n"
        "Exit status: 0 printed, 1 nothing or not everything printed, 2 bad usage.\n",
        stdout);
}

int CopyJob(int argc, char** argv) {
    int layout = 1, type = -1, copies = -1, scale = -1;
    bool collate = false;
    std::string queue, output, library;
    std::filesystem::path settings;
    cp::CopySource source = cp::CopySource::Auto;
    auto bad = [](const std::string& what) {
        std::fprintf(stderr, "taskloom-job: %s (see taskloom-job copy --help)\n", what.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // v is the following argument, looked up before the option is matched. value() consumes it
        // by advancing i, so an option's value is never read again as an option; at the end of
        // argv it returns null.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto value = [&]() -> const char* { return v ? (++i, v) : nullptr; };
        if (a == "--help" || a == "-h") {
            CopyUsage();
            return 0;
        } else if (a == "--collate") {
            collate = true;
        } else if (a == "--layout") {
            const char* s = value();
            // Number limits the value to 1..4, then IsCopyLayout narrows that range further; the
            // message names 1, 2 and 4.
            if (!s || !Number(s, 1, 4, layout) || !cp::IsCopyLayout(layout)) return bad("--layout takes 1, 2 or 4");
        } else if (a == "--type") {
            const char* s = value();
            if (!s || !Number(s, 0, 2, type)) return bad("--type takes 0, 1 or 2");
        } else if (a == "--copies") {
            const char* s = value();
            if (!s || !Number(s, cp::kMinCopies, cp::kMaxCopies, copies)) return bad("--copies takes 1 to 99");
        } else if (a == "--scale") {
            const char* s = value();
            if (!s || !Number(s, cp::kMinScale, cp::kMaxScale, scale)) return bad("--scale takes 25 to 400");
        } else if (a == "--source") {
            const char* s = value();
            // A missing value becomes the empty string, which matches neither word and so gives
            // the same usage error.
            const std::string w = s ? s : "";
            if (w == "flatbed")
                source = cp::CopySource::Flatbed;
            else if (w == "feeder")
                source = cp::CopySource::Feeder;
            else
                return bad("--source takes flatbed or feeder");
        } else if (a == "--printer") {
            const char* s = value();
            if (!s || !*s) return bad("--printer needs a queue name");
            queue = s;
        } else if (a == "-o" || a == "--output") {
            const char* s = value();
            if (!s || !*s) return bad(a + " needs a file name");
            output = s;
        } else if (a == "--settings") {
            const char* s = value();
            if (!s || !*s) return bad("--settings needs a file name");
            settings = s;
        } else if (a == "--library") {
            const char* s = value();
            if (!s || !*s) return bad("--library needs a path");
            library = s;
        } else {
            return bad("unknown copy option '" + a + "'");
        }
    }
    // These checks run after the loop, so the order of the options doesn't matter. For the layout
    // check, only an explicit flatbed is refused; Auto passes.
    if (!queue.empty() && !output.empty()) return bad("--printer and --output exclude each other");
    if (layout != 1 && source == cp::CopySource::Flatbed) return bad("--layout 2 and 4 take pages from the feeder");
    if (settings.empty()) settings = app::SettingsPath();

    ConsoleUi ui;
    ConsoleUi::CatchCancelSignals();
    // Each job message goes through ReportThrough, followed by its detail, when there is one, as a
    // line of its own.
    auto report = [&ui](const cp::CopyMessage& m) {
        cp::ReportThrough(ui, m);
        if (!m.detail.empty()) ui.Say(m.detail);
    };

    cp::CopyJobSettings job;
    job.layout = layout;
    // -1 means --type was not given, so the layout's selected type is read from the settings. The
    // block read next depends on that type, so these two lines must stay in this order.
    job.copyType = type >= 0 ? type : cp::ReadCopyType(settings, layout);
    job.block = cp::ReadCopyBlock(settings, layout, job.copyType);
    // copies and scale stay -1 when not given, so only given values override the block; collate
    // can only be turned on here, never off.
    if (copies > 0) job.block.copyPage = copies;
    if (scale > 0) job.block.scale = scale;
    if (collate) job.block.collate = true;

    // The printer: a stream file, the queue asked for, or the device's queue.
    const platform::DeviceSelection device = platform::SelectedDevice();
    // With an output file, job.printer holds the file name and queue stays empty. Otherwise it
    // holds the queue asked for, or whatever PickDeviceQueue chooses from the listed queues, which
    // may be empty.
    if (!output.empty()) {
        job.printer = output;
    } else {
        if (queue.empty()) queue = cp::PickDeviceQueue(cp::ListQueues(), device);
        job.printer = queue;
    }
    // Uses model 'a', the same letter env.printerDpi is derived from below.
    cp::ToolSheetPrinter printer({.output = output,
                                  .queue = queue,
                                  .printTool = {},
                                  .model = 'a',
                                  .pump = {},
                                  .cancelRequested = [&ui] { return ui.CancelRequested(); }});

    // The scanner, connected before anything is scanned; not needed when
    // there is nowhere to print (the job reports that first).
    app::scan::ScannerLink link;
    if (!library.empty()) link.SetLibraryPath(library);
    std::unique_ptr<cp::ScanWorkbench> bench;
    // With an empty job.printer no scanner is connected, and bench stays null; env.bench passes
    // that null on to RunCopyJob.
    if (!job.printer.empty()) {
        if (!link.Connect(ui, true)) {
            if (!link.loadError().empty())
                ui.Say("the scanner driver: " + link.loadError());
            return 1;
        }
        bench = std::make_unique<cp::ScanWorkbench>(link, ui);
        // The feeder is probed once, and both source checks below use this single answer.
        const bool feeder = bench->FeederHasPaper();
        if (source == cp::CopySource::Feeder && !feeder) {
            // An explicit feeder request with an empty feeder is reported as the device's
            // feeder-empty code, through the same path as job messages.
            report({true, cp::kDeviceCodeFeederEmpty, cp::ReportKind::Information, {}});
            return 1;
        }
        if (source == cp::CopySource::Flatbed && feeder) {
            ui.Say("error: the document feeder holds paper, and the device scans from it; take it out to copy "
                   "from the flatbed");
            return 1;
        }
    }
    cp::CopyEnvironment env;
    env.bench = bench.get();
    env.printer = &printer;
    env.report = report;
    env.tempParent = platform::Locate(platform::Location::Temp);
    env.freeSpaceKb = cp::FreeSpaceKb;
    env.printerDpi = cp::ModelDpi('a');
    const cp::CopyResult r = cp::RunCopyJob(job, env);
    int printed = 0;
    // printed sums the sheets over all runs. Exit 0 needs both r.ok and at least one printed
    // sheet, so a successful result with nothing printed still exits 1. The destination suffix is
    // added only for runs that printed.
    for (const cp::CopyRunResult& run : r.runs) {
        printed += run.sheetsPrinted;
        ui.Say(std::to_string(run.pagesScanned) + " page(s) scanned, " + std::to_string(run.sheets) + " sheet(s), " +
               std::to_string(run.sheetsPrinted) + " printed" +
               (run.sheetsPrinted ? (output.empty() ? " to the queue " + queue : " into " + output) : ""));
    }
    return r.ok && printed > 0 ? 0 : 1;
}

}  // namespace tq482::tools
