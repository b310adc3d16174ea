/*
 * Runs a copy job as one or more runs, each a CopyRun with its own private folder. ScanPages reads
 * pages through the workbench, places them with PlacePage onto a shared canvas, and writes each
 * finished sheet as a numbered file. PrintSheets then sends those files to the SheetPrinter in
 * copy order. The two steps share RunState, which records how far the scan got and whether
 * printing is skipped. WantsRestart reads flags that Run sets, so it must follow Run. RunCopyJob
 * repeats runs while a disk-space page limit leaves paper in the feeder.
 */
#include "app/copy/copy_job.h"

#include "app/scan/scan_settings.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace tq482::copy {
namespace {

namespace fs = std::filesystem;

// A folder only this user can read, made fresh for one run and removed with
// everything in it when the run ends, however it ends.
class PrivateFolder {
public:
    explicit PrivateFolder(const fs::path& parent) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        std::string name = (parent / "copy-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and makes the folder readable only by its owner. On
        // failure path_ stays empty, which Run checks. Any error from create_directories is
        // ignored; mkdtemp then fails instead.
        if (::mkdtemp(name.data())) path_ = name;
    }
    ~PrivateFolder() {
        std::error_code ec;
        // Only a folder this object made is removed, and errors are swallowed so the destructor
        // cannot throw.
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// pageNo and copySheetNo are the numbers of the next page and the next sheet, both counted from 1.
// sheetFill is how many pages the current sheet holds.
struct RunState {
    int pageNo = 1;
    int copySheetNo = 1;
    int sheetFill = 0;
    bool feederMode = false;
    bool pageLimitSet = false;
    int64_t pageLimit = 0;
    bool stopped = false;
    bool abortPrint = false;
    bool cancelled = false;
    bool singleCard = false;
    Size canvas;
    Rect sheetRegion;
};

class CopyRun {
public:
    CopyRun(const CopyJobSettings& s, const CopyEnvironment& env) : s_(s), env_(env), bench_(*env.bench) {}

    CopyRunResult Run() {
        // The folder lives until Run returns, so the path kept in the result no longer exists
        // afterwards.
        PrivateFolder folder(env_.tempParent);
        result_.tempFolder = folder.path();
        try {
            if (folder.path().empty()) {
                Report(false, kTextScanPrintFailed, ReportKind::Error, "cannot make a temporary folder in " +
                                                                          env_.tempParent.string());
                result_.stopped = true;
                return result_;
            }
            folder_ = folder.path();
            ScanPages();
            if (!st_.stopped) PrintSheets();
        } catch (const std::exception& e) {
            FailInside(e.what());
        } catch (...) {
            FailInside("");
        }
        // Runs after both the normal path and a caught exception, so the workbench is released and
        // told the job ended in either case.
        bench_.FreePage();
        bench_.FreeCanvas();
        bench_.Finished();
        result_.stopped = st_.stopped;
        result_.aborted = st_.abortPrint;
        result_.pageLimited = st_.pageLimitSet;
        // Kept outside st_ so that WantsRestart can still see it after Run.
        cancelled_ = st_.cancelled || st_.abortPrint;
        return result_;
    }

    // Whether a new run should take the rest of the feeder's stack.
    bool WantsRestart() {
        return st_.pageLimitSet && !st_.stopped && !cancelled_ && !result_.printFailed && bench_.FeederHasPaper();
    }

private:
    void Report(bool device, int number, ReportKind kind, std::string detail = {}) {
        if (env_.report) env_.report({device, number, kind, std::move(detail)});
    }

    void FailInside(const std::string& what) {
        if (!st_.stopped) Report(false, kTextScanPrintFailed, ReportKind::Error, what);
        st_.stopped = true;
    }

    fs::path SheetFile(int n) const { return folder_ / (std::to_string(n) + SheetExtension(s_.block.imageType)); }

    CopyScan ScanRequest() const {
        CopyScan scan;
        scan.imageType = s_.block.imageType;
        scan.scanSize = s_.block.scanSize;
        scan.dpi = app::scan::ResolutionDpi(s_.block.resolution);
        scan.brightness = app::scan::SettingToLevel(s_.block.brightness);
        scan.contrast = app::scan::SettingToLevel(s_.block.contrast);
        scan.tone = CopyTypeTone(s_.copyType);
        return scan;
    }

    void ScanPages() {
        const CopyScan scan = ScanRequest();
        // Business cards use their own placement only when several pages go to a sheet.
        const bool cards = s_.block.scanSize == kBusinessCardSize && s_.layout != 1;
        // Worked out once per run, from the scale bounded to 25..400.
        scale_ = SheetPrintScale(ScaleOf(s_.block), scan.dpi, env_.printerDpi);
        for (;;) {
            if (env_.driverBusy && env_.driverBusy()) {
                Report(false, kTextDriverBusy, ReportKind::Information);
                st_.abortPrint = true;
                return;
            }
            if (bench_.FeederHasPaper()) {
                st_.feederMode = true;
            } else if (s_.layout != 1) {
                Report(true, kDeviceCodeFeederEmpty, ReportKind::Information);
                st_.stopped = st_.abortPrint = true;
                return;
            }
            // Checked only until a limit is set. Example: 5000 free and an estimate of 1000 per
            // page give r = 5, so the run stops after page 5. An estimate of at least 1 prevents
            // division by zero.
            if (!st_.pageLimitSet && env_.freeSpaceKb) {
                const int64_t freeKb = env_.freeSpaceKb(folder_);
                if (freeKb >= 0) {
                    const int64_t estimate = static_cast<int64_t>(
                        std::max<uint64_t>(1, app::scan::PageEstimateKb(scan.scanSize, scan.dpi, scan.imageType)));
                    const int64_t r = freeKb / estimate;
                    if (r < 2) {
                        Report(false, kTextNoDiskSpace, ReportKind::Information);
                        // Returns without setting stopped, so any sheets already stored are still
                        // printed.
                        return;
                    }
                    if (r < 11) st_.pageLimitSet = true, st_.pageLimit = r;
                }
            }
            if (bench_.ScanPage(scan) <= 0) {
                // A cancel while the page was read prints nothing.
                if (bench_.CancelRequested()) st_.abortPrint = st_.cancelled = true;
                bench_.FreePage();
                return;
            }
            ++result_.pagesScanned;

            if (s_.layout == 1) {
                // Setting this equal to the layout makes the page its own sheet, which is stored
                // at once.
                st_.sheetFill = 1;
            } else {
                const Placement p = PlacePage(s_.layout, s_.block.scanSize, st_.sheetFill, bench_.PageSize(), st_.canvas);
                if (!bench_.Place(p)) throw std::runtime_error("the page cannot be placed on the sheet");
                // Later pages on this sheet reuse the canvas that the first page made.
                st_.canvas = p.canvas;
                st_.sheetRegion = p.sheet;
                ++st_.sheetFill;
                // True only while the sheet holds just its first card; the second card clears it.
                if (cards && s_.layout == 2) st_.singleCard = st_.sheetFill == 1;
            }
            const bool feederLeft = bench_.FeederHasPaper();
            // The stack ran out: the partly filled sheet is finished as it is.
            if (!feederLeft && s_.layout != 1) st_.sheetFill = s_.layout;

            if (st_.sheetFill == s_.layout) {
                SheetStore store;
                store.enlarge = scale_.enlarge;
                if (s_.layout != 1) {
                    store.composed = true;
                    store.region = st_.sheetRegion;
                    store.rotate = cards && s_.layout == 2;
                    if (store.rotate && st_.singleCard)
                        store.offset = SingleCardOffset({store.region.height, store.region.width});
                }
                // With layout 1, copySheetNo also goes up once per page, so the file numbers match
                // what PrintSheets counts.
                const int number = s_.layout == 1 ? st_.pageNo : st_.copySheetNo;
                if (!bench_.StoreSheet(SheetFile(number), store))
                    throw std::runtime_error("the sheet cannot be written to " + SheetFile(number).string());
                ++result_.sheets;
                st_.sheetFill = 0;
                ++st_.copySheetNo;
                bench_.FreeCanvas();
                st_.canvas = {};
            }
            bench_.FreePage();

            // A cancel between pages ends the scan, but unlike a cancel during a scan it leaves
            // abortPrint clear. The sheets stored so far still print; only the restart is
            // prevented.
            if (bench_.CancelRequested()) {
                bench_.ClearCancel();
                st_.cancelled = true;
                return;
            }
            ++st_.pageNo;
            if (st_.pageLimitSet && st_.pageNo > st_.pageLimit) return;
            // The loop goes on only while the feeder still has paper.
            if (!(feederLeft && st_.feederMode)) return;
        }
    }

    void PrintSheets() {
        // Both numbers point one past the last stored file, hence the minus one.
        const int count = s_.layout == 1 ? st_.pageNo - 1 : st_.copySheetNo - 1;
        if (st_.abortPrint || count <= 0) return;
        SheetPrint job;
        for (int n : PrintOrder(count, CopiesOf(s_.block), s_.block.collate)) job.sheets.push_back(SheetFile(n));
        job.paperCode = CopyPaperCode(s_.block.scanSize);
        job.driverScale = scale_.driverScale;
        job.scratch = folder_;
        bench_.Printing();
        std::string error;
        if (!env_.printer->PrintSheets(job, error)) {
            // Escape while the sheets were being made: the rest is not printed.
            if (bench_.CancelRequested()) {
                bench_.ClearCancel();
                st_.cancelled = true;
                return;
            }
            result_.printFailed = true;
            Report(false, kTextScanPrintFailed, ReportKind::Error, error);
            return;
        }
        result_.sheetsPrinted = static_cast<int>(job.sheets.size());
    }

    const CopyJobSettings& s_;
    const CopyEnvironment& env_;
    CopyWorkbench& bench_;
    fs::path folder_;
    RunState st_;
    PrintScale scale_;
    CopyRunResult result_;
    bool cancelled_ = false;
};

}  // namespace

std::vector<int> PrintOrder(int sheets, int copies, bool collate) {
    std::vector<int> order;
    if (sheets <= 0 || copies <= 0) return order;
    order.reserve(static_cast<size_t>(sheets) * static_cast<size_t>(copies));
    // When collating, the copies are the outer loop and the sheet number is the inner one, giving
    // 1 2 3 1 2 3. Otherwise each sheet number repeats over the copies, giving 1 1 2 2 3 3.
    const int outer = collate ? copies : sheets, inner = collate ? sheets : copies;
    for (int o = 1; o <= outer; ++o)
        for (int i = 1; i <= inner; ++i) order.push_back(collate ? i : o);
    return order;
}

PrintScale SheetPrintScale(int scale, int imageDpi, int printerDpi) {
    PrintScale p;
    if (imageDpi <= 0 || printerDpi <= 0) return p;
    // Example: a scale of 200 with a 600 dpi printer and a 150 dpi scan gives 800. The driver is
    // then held at 400 and the sheet is enlarged 2 times. A scale of 25 at 300/600 gives 12.5, so
    // the driver uses 25 and the enlargement is 0.5.
    const double total = static_cast<double>(scale) * printerDpi / imageDpi;
    if (total > kMaxScale) {
        p.driverScale = kMaxScale;
        p.enlarge = total / kMaxScale;
    } else if (total < kMinScale) {
        p.driverScale = kMinScale;
        p.enlarge = total / kMinScale;
    } else {
        p.driverScale = static_cast<int>(std::lround(total));
    }
    return p;
}

const char* SheetExtension(int imageType) {
    switch (imageType) {
        case 0: return ".pbm";
        case 2: return ".ppm";
        default: return ".pgm";
    }
}

int64_t FreeSpaceKb(const std::filesystem::path& path) {
    struct statvfs s {};
    // f_bavail counts the blocks open to ordinary users, and f_frsize is the size of those blocks.
    if (::statvfs(path.c_str(), &s) != 0) return -1;
    return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize) / 1024;
}

CopyResult RunCopyJob(const CopyJobSettings& settings, const CopyEnvironment& env) {
    CopyResult result;
    // An unknown layout returns ok false without any report. Missing bench or printer objects do
    // the same, further on.
    if (!IsCopyLayout(settings.layout)) return result;
    if (settings.printer.empty()) {
        if (env.report) env.report({false, kTextNoPrinter, ReportKind::Error, {}});
        return result;
    }
    if (!env.bench || !env.printer) return result;
    for (;;) {
        CopyRun run(settings, env);
        result.runs.push_back(run.Run());
        const CopyRunResult& r = result.runs.back();
        // Only the last run decides ok; earlier runs' outcomes are overwritten.
        result.ok = !r.stopped && !r.printFailed;
        if (!run.WantsRestart()) break;
    }
    return result;
}

}  // namespace tq482::copy
