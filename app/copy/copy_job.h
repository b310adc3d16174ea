// The copy job: scans pages (one from the flatbed, or the feeder's stack),
// composes them one, two or four to a sheet, keeps each finished sheet as a
// numbered file in a private temporary folder, and prints the sheets in copy
// order. The folder is removed on every path out of the job. When free disk
// space forced a page limit and paper is left in the feeder, the job runs
// again for the rest.
//
// Scanning and imaging are reached through CopyWorkbench, printing through
// SheetPrinter, so the job's rules run in tests against fakes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/copy/compose.h"
#include "app/copy/copy_settings.h"

namespace tq482::copy {

// What one page's scan asks for (the acquisition builds the device's
// parameters and the tone table from it).
struct CopyScan {
    int imageType = 1;  // 0 line art, 1 grey, 2 colour
    int scanSize = 0;
    int dpi = 150;
    int brightness = 0;  // -127..127
    int contrast = 0;    // -127..127
    ToneEnds tone{250, 0};
};

// How a finished sheet is written.
struct SheetStore {
    bool composed = false;  // layouts 2 and 4: the canvas's `region`; layout 1: the page itself
    Rect region;
    bool rotate = false;          // a quarter turn clockwise first (two business cards to a sheet)
    Size offset;                  // white margin before it, top-left (a lone business card)
    double enlarge = 1.0;         // resized by this factor (see PrintScale)
};

// The scanner and the page images the job works on: one page held at a
// time, and the canvas of the sheet being composed.
class CopyWorkbench {
public:
    virtual ~CopyWorkbench() = default;
    // Whether the document feeder holds paper.
    virtual bool FeederHasPaper() = 0;
    // Scans one page into the held page: 1 done; 0 or less failed or
    // cancelled (the workbench has reported why).
    virtual int ScanPage(const CopyScan& scan) = 0;
    // The cancel request (Escape, the device's cancel button), and clearing it.
    virtual bool CancelRequested() = 0;
    virtual void ClearCancel() = 0;
    // The held page's size in pixels.
    virtual Size PageSize() const = 0;
    // Puts the held page onto the canvas as the placement says (making the
    // canvas first when it asks); false when the images cannot be had.
    virtual bool Place(const Placement& placement) = 0;
    // Writes the finished sheet to file (a PBM, PGM or PPM image at the
    // page's depth; resolution `dpi` x store.enlarge); false on failure.
    virtual bool StoreSheet(const std::filesystem::path& file, const SheetStore& store) = 0;
    virtual void FreePage() = 0;
    virtual void FreeCanvas() = 0;
    // The job has gone on to printing, and has ended (the progress shows it).
    virtual void Printing() {}
    virtual void Finished() {}
};

// The sheets of one copy to print, already in the order they come out.
struct SheetPrint {
    std::vector<std::filesystem::path> sheets{};
    int paperCode = 9;       // the system's paper code
    int driverScale = 100;   // per cent the printer scales each sheet by
    std::filesystem::path scratch{};  // the job's private folder, for any further files
};

class SheetPrinter {
public:
    virtual ~SheetPrinter() = default;
    // Prints the sheets; false with a reason on failure.
    virtual bool PrintSheets(const SheetPrint& job, std::string& error) = 0;
};

// What the job tells the user.
enum class ReportKind { Information, Warning, Error };
struct CopyMessage {
    bool deviceCode = false;  // number is a device status code, else a text number
    int number = 0;
    ReportKind kind = ReportKind::Information;
    std::string detail;  // extra words (a print failure's reason)
};

inline constexpr int kTextNoPrinter = 10013;
inline constexpr int kTextDriverBusy = 10225;
inline constexpr int kTextNoDiskSpace = 10236;
inline constexpr int kTextScanPrintFailed = 61036;
inline constexpr int kDeviceCodeFeederEmpty = 105;

struct CopyJobSettings {
    int layout = 1;         // 1, 2 or 4 pages per sheet
    int copyType = 0;
    CopyBlock block;
    std::string printer;    // what the sheets print on (empty: no printer, the job ends)
};

// The job's surroundings.
struct CopyEnvironment {
    CopyWorkbench* bench = nullptr;
    SheetPrinter* printer = nullptr;
    std::function<void(const CopyMessage&)> report;
    // Folder the private temporary folder is made in.
    std::filesystem::path tempParent;
    // Free space in units of 1024 bytes on the file system of a path; < 0 unknown.
    std::function<int64_t(const std::filesystem::path&)> freeSpaceKb;
    // Whether the driver's own scanning window is open (the busy check).
    std::function<bool()> driverBusy;
    // Device resolution the sheets print at.
    int printerDpi = 600;
};

struct CopyRunResult {
    int pagesScanned = 0;
    int sheets = 0;          // sheets stored
    int sheetsPrinted = 0;   // sheet pages sent to the printer (copies included)
    bool stopped = false;    // ended before printing
    bool aborted = false;    // printing skipped
    bool pageLimited = false;
    bool printFailed = false;
    std::filesystem::path tempFolder;  // gone when the run returns
};

struct CopyResult {
    std::vector<CopyRunResult> runs;
    bool ok = false;  // at least the last run printed or had nothing to print without a fault
};

// Runs the copy job (and its restarts).
CopyResult RunCopyJob(const CopyJobSettings& settings, const CopyEnvironment& env);

// The order sheets print in: collated, every copy of the whole set in turn
// (1 2 3 1 2 3); otherwise each sheet its copies in a row (1 1 2 2 3 3).
// Sheets are numbered from 1.
std::vector<int> PrintOrder(int sheets, int copies, bool collate);

// How a sheet scanned at imageDpi prints at its physical size times the
// copy's scale on a printer of printerDpi: the printer scales by driverScale
// (25..400 per cent); what it cannot reach is made up by enlarging the
// stored sheet by `enlarge` first.
struct PrintScale {
    int driverScale = 100;
    double enlarge = 1.0;
};
PrintScale SheetPrintScale(int scale, int imageDpi, int printerDpi);

// The extension of a stored sheet by image type: ".pbm", ".pgm", ".ppm".
const char* SheetExtension(int imageType);

// Free space of the file system holding path, in units of 1024 bytes; -1 unknown.
int64_t FreeSpaceKb(const std::filesystem::path& path);

}  // namespace tq482::copy
