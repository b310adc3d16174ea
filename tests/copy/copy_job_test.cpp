// The copy job's rules against a fake scanner and printer: which pages make
// which sheets, the order sheets print in, the reports, the low-disk limit
// with its restart, and the private temporary folder.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/copy/copy_job.h"
#include "app/scan/scan_settings.h"
#include "platform/locations/locations.h"

namespace {

namespace fs = std::filesystem;
using namespace tq482::copy;

// A feeder stack (or the flatbed) of pages of one size; every page placed
// and sheet stored is recorded, sheet files are written for real.
class FakeBench : public CopyWorkbench {
public:
    // Pages left in the feeder. 0 makes the job use the flatbed.
    int feederPages = 0;
    Size pageSize{1000, 1400};
    int cancelWhileReading = 0;  // the n-th scan is cancelled while read (0 never)
    int cancelAfter = 0;         // cancel noticed after the n-th page (0 never)

    // Each Place call in order. The tests derive sheet positions from x and y.
    std::vector<Placement> placed;
    std::vector<std::pair<std::string, SheetStore>> stored;  // file name, how
    std::vector<CopyScan> scans;

    bool FeederHasPaper() override { return feederPages > 0; }
    // Each scan is recorded and uses up one feeder page, even when it is cancelled.
    // cancelWhileReading makes that scan fail with -1. cancelAfter lets the page succeed but
    // raises the flag, so the job only notices after this page.
    int ScanPage(const CopyScan& scan) override {
        scans.push_back(scan);
        if (feederPages > 0) --feederPages;
        if (static_cast<int>(scans.size()) == cancelWhileReading) {
            cancel_ = true;
            return -1;
        }
        if (static_cast<int>(scans.size()) == cancelAfter) cancel_ = true;
        // Marks a page as held until FreePage, which lets Place check that the job places only a
        // page that is still held.
        held_ = true;
        return 1;
    }
    bool CancelRequested() override { return cancel_; }
    void ClearCancel() override { cancel_ = false; }
    Size PageSize() const override { return pageSize; }
    bool Place(const Placement& p) override {
        EXPECT_TRUE(held_);
        placed.push_back(p);
        return true;
    }
    // Writes a real file so the printer's existence check and the temporary-folder cleanup checks
    // act on actual files.
    bool StoreSheet(const fs::path& file, const SheetStore& store) override {
        stored.emplace_back(file.filename().string(), store);
        std::ofstream(file) << "sheet";
        return true;
    }
    void FreePage() override { held_ = false; }
    void FreeCanvas() override {}
    // Used from the printer's whilePrinting hook to raise a cancel in the middle of a print.
    void Cancel() { cancel_ = true; }

private:
    bool cancel_ = false;
    bool held_ = false;
};

// Fails the test if any sheet file is missing when printing starts. It records each job's file
// names and the whole request, runs the hook, and then fails with a fixed message when fail is
// set.
class FakePrinter : public SheetPrinter {
public:
    bool fail = false;
    std::function<void()> whilePrinting;  // what happens while the sheets print
    std::vector<std::vector<std::string>> jobs;  // sheet file names of each job
    std::vector<SheetPrint> requests;
    bool PrintSheets(const SheetPrint& job, std::string& error) override {
        std::vector<std::string> names;
        for (const fs::path& f : job.sheets) {
            EXPECT_TRUE(fs::exists(f)) << f;
            names.push_back(f.filename().string());
        }
        jobs.push_back(names);
        requests.push_back(job);
        if (whilePrinting) whilePrinting();
        if (fail) error = "the printer is gone";
        return !fail;
    }
};

struct Harness {
    FakeBench bench;
    FakePrinter printer;
    std::vector<CopyMessage> messages;
    int64_t freeKb = -1;  // unknown: no disk check
    CopyEnvironment env;
    // Every run's temporary folder is created under this folder. TempEmpty treats a missing folder
    // the same as an empty one.
    fs::path temp = tq482::platform::Locate(tq482::platform::Location::Root) / "copytemp";

    Harness() {
        env.bench = &bench;
        env.printer = &printer;
        env.report = [this](const CopyMessage& m) { messages.push_back(m); };
        env.tempParent = temp;
        // The check that the path is a directory shows that the job asks about free space only
        // after its folder exists.
        env.freeSpaceKb = [this](const fs::path& p) {
            EXPECT_TRUE(fs::is_directory(p));
            return freeKb;
        };
    }
    // An empty printerName reaches the job as "no printer", which the NoPrinter test relies on.
    CopyResult Run(int layout, CopyBlock block = {}, const std::string& printerName = "TQ482") {
        CopyJobSettings s;
        s.layout = layout;
        s.block = block;
        s.printer = printerName;
        return RunCopyJob(s, env);
    }
    // The temporary folders are all gone.
    bool TempEmpty() const { return !fs::exists(temp) || fs::is_empty(temp); }
};

// For example, Names({1, 2}) gives {"1.pgm", "2.pgm"}.
std::vector<std::string> Names(std::initializer_list<int> numbers, const char* ext = ".pgm") {
    std::vector<std::string> v;
    for (int n : numbers) v.push_back(std::to_string(n) + ext);
    return v;
}

// With 3 sheets and 2 copies, collating repeats the whole set, and not collating repeats each
// sheet in turn. Zero sheets give an empty order whatever the copy count.
TEST(CopyOrder, CollatedRepeatsTheSetUncollatedRepeatsEachSheet) {
    EXPECT_EQ(PrintOrder(3, 2, true), (std::vector<int>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(PrintOrder(3, 2, false), (std::vector<int>{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(PrintOrder(2, 1, true), (std::vector<int>{1, 2}));
    EXPECT_TRUE(PrintOrder(0, 3, true).empty());
}

// Both settings must produce a single print job, with sheet files repeated in copy order rather
// than rescanned, and leave no temporary folder.
TEST(CopyJob, TwoFeederPagesTwoCopiesPrintInCopyOrder) {
    for (const bool collate : {true, false}) {
        Harness h;
        h.bench.feederPages = 2;
        CopyBlock b;
        b.copyPage = 2;
        b.collate = collate;
        const CopyResult r = h.Run(1, b);
        ASSERT_EQ(r.runs.size(), 1u);
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(h.printer.jobs.size(), 1u);
        EXPECT_EQ(h.printer.jobs[0], collate ? Names({1, 2, 1, 2}) : Names({1, 1, 2, 2})) << collate;
        EXPECT_TRUE(h.TempEmpty());
    }
}

// feeder 0 stands for the flatbed, which yields exactly one page. For 4-up with 5 pages, the fifth
// page starts sheet 2 in the first quarter, which gives fills {0, 1, 2, 3, 0}.
TEST(CopyJob, PagesMakeSheetsByLayout) {
    struct Case {
        int layout, feeder;
        int pages, sheets;
        std::vector<int> fills;  // sheetFill of each placed page
    };
    const Case cases[] = {
        {1, 0, 1, 1, {}},            // the flatbed: exactly one page
        {1, 3, 3, 3, {}},            // the whole stack
        {2, 3, 3, 2, {0, 1, 0}},     // page 3 alone in the upper half of sheet 2
        {4, 5, 5, 2, {0, 1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.bench.feederPages = c.feeder;
        h.Run(c.layout);
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", " << c.feeder << " pages");
        EXPECT_EQ(h.bench.scans.size(), static_cast<size_t>(c.pages));
        EXPECT_EQ(h.bench.stored.size(), static_cast<size_t>(c.sheets));
        std::vector<int> fills;
        for (const Placement& p : h.bench.placed)
            fills.push_back(c.layout == 2 ? (p.y > 0) : (p.y > 17 ? 2 : 0) + (p.x > 17 ? 1 : 0));
        EXPECT_EQ(fills, c.fills);
        ASSERT_EQ(h.printer.jobs.size(), 1u);
        EXPECT_EQ(h.printer.jobs[0].size(), static_cast<size_t>(c.sheets));
    }
}

// With an empty feeder, both n-up layouts report device code 105 once. They end without scanning,
// printing or leaving a temporary folder.
TEST(CopyJob, NupWithEmptyFeederReportsCode105AndPrintsNothing) {
    for (const int layout : {2, 4}) {
        Harness h;
        const CopyResult r = h.Run(layout);
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(h.messages.size(), 1u);
        EXPECT_TRUE(h.messages[0].deviceCode);
        EXPECT_EQ(h.messages[0].number, 105);
        EXPECT_TRUE(h.bench.scans.empty());
        EXPECT_TRUE(h.printer.jobs.empty());
        EXPECT_TRUE(h.TempEmpty());
    }
}

// An empty printer name is reported as an error before any page is scanned.
TEST(CopyJob, NoPrinterEndsBeforeScanning) {
    Harness h;
    h.bench.feederPages = 1;
    h.Run(1, {}, "");
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].number, kTextNoPrinter);
    EXPECT_EQ(h.messages[0].kind, ReportKind::Error);
    EXPECT_TRUE(h.bench.scans.empty());
}

// The temporary sheets never outlive the job, and nothing goes near the
// user's pictures: after success, a cancel and a failing print alike.
TEST(CopyJob, TemporaryFolderGoneOnEveryPath) {
    // If HOME is unset, a path that should not exist is used. The error_code form of
    // directory_iterator then gives an empty listing instead of throwing.
    const fs::path pictures = fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/nonexistent") / "Pictures";
    auto listing = [&] {
        std::vector<std::string> v;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(pictures, ec)) v.push_back(e.path().filename());
        return v;
    };
    const auto before = listing();
    enum { Success, CancelWhileReading, CancelAfterPage, PrintFails, CancelWhilePrinting };
    for (const int path : {Success, CancelWhileReading, CancelAfterPage, PrintFails, CancelWhilePrinting}) {
        Harness h;
        h.bench.feederPages = 3;
        if (path == CancelWhileReading) h.bench.cancelWhileReading = 2;
        if (path == CancelAfterPage) h.bench.cancelAfter = 2;
        // CancelWhilePrinting also makes the print fail. It then expects no message, because a
        // cancel takes precedence over the failure report.
        if (path == PrintFails || path == CancelWhilePrinting) h.printer.fail = true;
        if (path == CancelWhilePrinting) h.printer.whilePrinting = [&h] { h.bench.Cancel(); };
        const CopyResult r = h.Run(1);
        SCOPED_TRACE(path);
        ASSERT_EQ(r.runs.size(), 1u);
        // The run records a non-empty folder path, yet that folder no longer exists afterwards.
        EXPECT_FALSE(r.runs[0].tempFolder.empty());
        EXPECT_FALSE(fs::exists(r.runs[0].tempFolder));
        EXPECT_TRUE(h.TempEmpty());
        switch (path) {
            case Success: EXPECT_EQ(h.printer.jobs.at(0), Names({1, 2, 3})); break;
            case CancelWhileReading: EXPECT_TRUE(h.printer.jobs.empty()); break;
            // The page the cancel followed is not counted; those before print.
            case CancelAfterPage: EXPECT_EQ(h.printer.jobs.at(0), Names({1})); break;
            case PrintFails:
                EXPECT_FALSE(r.ok);
                ASSERT_EQ(h.messages.size(), 1u);
                EXPECT_EQ(h.messages[0].number, kTextScanPrintFailed);
                EXPECT_EQ(h.messages[0].detail, "the printer is gone");
                break;
            // A cancel is no failure to report, and the flag is used up.
            case CancelWhilePrinting:
                EXPECT_TRUE(h.messages.empty());
                EXPECT_FALSE(h.bench.CancelRequested());
                break;
        }
    }
    EXPECT_EQ(listing(), before);
}

// The free space is set to five page estimates. So the first run stops at 5 pages and prints them,
// then a second run scans the remaining 3 into a new folder. Sheet names start at 1 again in each
// run.
TEST(CopyJob, LowDiskLimitPrintsWhatFitsAndRestartsForTheRest) {
    Harness h;
    h.bench.feederPages = 8;
    CopyBlock b;  // grey A4 at 150 dpi
    h.freeKb = static_cast<int64_t>(5 * tq482::app::scan::PageEstimateKb(b.scanSize, 150, b.imageType));
    const CopyResult r = h.Run(1, b);
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_TRUE(r.runs[0].pageLimited);
    EXPECT_EQ(r.runs[0].pagesScanned, 5);
    EXPECT_EQ(r.runs[1].pagesScanned, 3);
    ASSERT_EQ(h.printer.jobs.size(), 2u);
    EXPECT_EQ(h.printer.jobs[0], Names({1, 2, 3, 4, 5}));
    EXPECT_EQ(h.printer.jobs[1], Names({1, 2, 3}));
    EXPECT_NE(r.runs[0].tempFolder, r.runs[1].tempFolder);
    EXPECT_TRUE(h.TempEmpty());
}

TEST(CopyJob, TooLittleDiskSpaceScansNothing) {
    Harness h;
    h.bench.feederPages = 2;
    CopyBlock b;
    // The free space is two page estimates at image type 1, which is less than the first colour
    // page needs. So the job reports kTextNoDiskSpace before scanning.
    b.imageType = 2;  // colour needs three bytes a pixel
    h.freeKb = static_cast<int64_t>(2 * tq482::app::scan::PageEstimateKb(b.scanSize, 150, 1));
    h.Run(1, b);
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].number, kTextNoDiskSpace);
    EXPECT_TRUE(h.bench.scans.empty());
    EXPECT_TRUE(h.printer.jobs.empty());
}

// No feeder pages are set, so this is one flatbed page. Resolution 1 scans at 300 dpi. Brightness
// -3 and contrast 10 become -38 and 127. Copy type 1 gives highlight 180 and shadow 0. Scan size 2
// prints on paper code 13. Image type 0 stores a .pbm sheet.
TEST(CopyJob, ScanTakesTheCopyTypesToneAndTheBlocksSettings) {
    Harness h;
    CopyBlock b;
    b.resolution = 1;
    b.brightness = -3;
    b.contrast = 10;
    b.scanSize = 2;
    b.imageType = 0;
    CopyJobSettings s;
    s.layout = 1;
    s.copyType = 1;
    s.block = b;
    s.printer = "TQ482";
    RunCopyJob(s, h.env);
    ASSERT_EQ(h.bench.scans.size(), 1u);
    const CopyScan& scan = h.bench.scans[0];
    EXPECT_EQ(scan.dpi, 300);
    EXPECT_EQ(scan.brightness, -38);
    EXPECT_EQ(scan.contrast, 127);
    EXPECT_EQ(scan.tone.highlight, 180);
    EXPECT_EQ(scan.tone.shadow, 0);
    ASSERT_EQ(h.printer.requests.size(), 1u);
    EXPECT_EQ(h.printer.requests[0].paperCode, 13);   // B5
    EXPECT_EQ(h.printer.requests[0].driverScale, 200);  // 300-dpi sheets at their size on 600 dpi
    EXPECT_EQ(h.printer.jobs[0], Names({1}, ".pbm"));
}

// Two business cards to a sheet: the sheet is turned; a lone last card is
// placed at the single-card position.
TEST(CopyJob, BusinessCardsTwoToASheet) {
    Harness h;
    h.bench.feederPages = 3;
    h.bench.pageSize = {600, 375};
    CopyBlock b;
    b.scanSize = kBusinessCardSize;
    h.Run(2, b);
    ASSERT_EQ(h.bench.stored.size(), 2u);
    const SheetStore& full = h.bench.stored[0].second;
    const SheetStore& single = h.bench.stored[1].second;
    EXPECT_TRUE(full.rotate);
    EXPECT_EQ(full.region, (Rect{0, 0, 1140, 356}));
    EXPECT_EQ(full.offset, Size{});
    EXPECT_TRUE(single.rotate);
    EXPECT_EQ(single.region, (Rect{0, 0, 570, 356}));
    EXPECT_EQ(single.offset, (Size{380, 142}));
}

}  // namespace
