// Each job's entry is set here. A job that is not built leaves its hook
// empty; the shell then reports that it cannot run.
#include "app/taskloom/jobs.h"

#include <QWidget>
#include <filesystem>
#include <string>

#include "app/copy/copy_job.h"
#include "app/copy/device_printer.h"
#include "app/copy/scan_workbench.h"
#include "app/copy/sheet_printer.h"
#include "app/core/shell.h"
#include "app/scan/scanner_link.h"
#include "app/scanjob/scan_job.h"
#include "app/settings/settings.h"
#include "app/taskloom/status_form.h"
#include "platform/locations/locations.h"

namespace tq482::app {
namespace {

// The scan job of a destination as the settings file describes it.
scanjob::JobSettings JobSettingsFor(const Settings& settings, int destination) {
    const ScanSettings s = settings.Scan(destination);
    scanjob::JobSettings j;
    j.scanSize = s.scanSize;
    j.resolution = s.resolution;
    j.brightness = s.brightness;
    j.contrast = s.contrast;
    dest::Destination& d = j.destination;
    d.index = destination;
    d.fileType = s.file;
    d.imageType = s.imageType;
    // A Windows-style folder maps under the state root; else the path as it is.
    std::filesystem::path folder = s.filePath;
    if (s.filePath.size() > 1 && s.filePath[1] == ':') folder = platform::MapWindowsPath(s.filePath);
    if (folder.empty()) folder = DefaultSaveFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    d.folder = folder;
    d.program = settings.Path(destination);
    d.office = destination >= 3 ? settings.Office(destination) : dest::kNoOffice;
    d.find = settings.GetInt("Docu", "Find", 1);
    return j;
}

// The pages of the last scan job, for a later hand-off without scanning.
std::vector<std::filesystem::path>& LastScan() {
    static std::vector<std::filesystem::path> files;
    return files;
}

void RunScanJob(Shell& shell, const ScanOrder& order, QWidget* owner) {
    // The shell connects on its own thread's schedule; the job uses what it bound.
    if (!shell.driver().Library() && !shell.Connect()) return;
    scanner::CobaltLibrary* lib = shell.driver().Library();
    if (!lib) return;
    if (!order.fromButton) shell.settings().SetInt("BtnNo", std::to_string(order.panelButton), order.destination);
    scan::ScannerLink link;
    link.Adopt(*lib);
    TStatusForm progress(shell.state(), shell.reporter(), owner);
    dest::Launcher launcher;
    scanjob::ScanJob job(link, progress, launcher);
    job.Run(JobSettingsFor(shell.settings(), order.destination));
    // Page files and PDFs only (not an office document made of them).
    LastScan().clear();
    for (const auto& f : job.written())
        if (f.extension() != ".doc" && f.extension() != ".xls" && f.extension() != ".ppt") LastScan().push_back(f);
}

void HandOffLastScan(Shell& shell, int destination, QWidget* owner) {
    if (destination < 0 || destination >= shell.settings().DestinationCount()) return;
    TStatusForm ui(shell.state(), shell.reporter(), owner);
    dest::Launcher launcher;
    dest::DestinationWriter writer(JobSettingsFor(shell.settings(), destination).destination, ui, launcher);
    writer.HandOffFiles(LastScan());
}

// The copy job of a layout with the settings file's copy block, printed on
// the device's queue; the progress window shows it and takes Escape.
void RunCopy(Shell& shell, int layout, QWidget* owner) {
    if (!shell.driver().Library() && !shell.Connect()) return;
    scanner::CobaltLibrary* lib = shell.driver().Library();
    if (!lib) return;
    scan::ScannerLink link;
    link.Adopt(*lib);
    TStatusForm progress(shell.state(), shell.reporter(), owner);
    copy::ScanWorkbench bench(link, progress);
    const copy::DevicePrinter printer = copy::FindDevicePrinter();
    copy::ToolSheetPrinter sheets({.output = {},
                                   .queue = printer.name,
                                   .printTool = {},
                                   .model = 'a',
                                   .pump = [&progress] { progress.Pump(); },
                                   .cancelRequested = [&progress] { return progress.CancelRequested(); }});
    copy::CopyJobSettings job;
    job.layout = layout;
    job.copyType = copy::ReadCopyType(shell.settings().file(), layout);
    job.block = copy::ReadCopyBlock(shell.settings().file(), layout, job.copyType);
    job.printer = printer.name;
    copy::CopyEnvironment env;
    env.bench = &bench;
    env.printer = &sheets;
    env.report = [&progress](const copy::CopyMessage& m) { copy::ReportThrough(progress, m); };
    env.tempParent = platform::Locate(platform::Location::Temp);
    env.freeSpaceKb = copy::FreeSpaceKb;
    env.printerDpi = copy::ModelDpi('a');
    copy::RunCopyJob(job, env);
    shell.state().copyLayout = 0;
}

}  // namespace

void InstallJobs(JobHooks& hooks, QWidget* owner) {
    // Scan job (scan with the destination's settings, hand the pages on).
    hooks.scan = [owner](Shell& shell, const ScanOrder& order) { RunScanJob(shell, order, owner); };
    // Hand-off of the last scanned files without scanning.
    hooks.handOff = [owner](Shell& shell, int destination) { HandOffLastScan(shell, destination, owner); };
    // Copy job (layout 1, 2 or 4 pages per sheet).
    hooks.copy = [owner](Shell& shell, int layout) { RunCopy(shell, layout, owner); };
}

}  // namespace tq482::app
