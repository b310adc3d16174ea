// Page acquisition: one page from the flatbed or the document feeder into a
// page bitmap, through the driver's exports (SetScanParameter with the tone
// tables, StartScan, ReadScan in blocks, StopScan), with the lamp warm-up
// waits, the progress bar and the cancel flag of the progress window.
#pragma once
#include <cstdint>
#include <functional>

#include "app/imaging/bitmap.h"
#include "app/scan/scan_settings.h"
#include "app/scan/scan_ui.h"
#include "app/scan/scanner_link.h"

namespace tq482::app::scan {

// Results of AcquirePage.
constexpr int kAcquireOk = 1;
constexpr int kAcquireRefused = 0;       // area too small, lamp never warmed up
constexpr int kAcquireReadFailed = -1;   // parameters, reading or cancel
constexpr int kAcquireStartFailed = -2;
constexpr int kAcquireNoMemory = -3;     // the caller reports text 10236

constexpr int kTextWarmingUp = 10222;
constexpr int kTextNoDiskSpace = 10236;
constexpr int kTextWarmUpFailed = 10237;  // also: area smaller than half an inch
constexpr int kStatusCancelled = 159;
constexpr int kStatusWarmingUp = 164;

// What one page is scanned as.
struct PageRequest {
    int scanSize = 0;         // row of the scan size table; others keep the last area
    int resolution = 150;     // dots per inch
    int imageType = kGrey;    // kLineArt, kGrey, kColour
    int8_t contrast = 0;      // levels -127..127 (SettingToLevel)
    int8_t brightness = 0;
    uint8_t highlight = 255;  // copies set their own
    uint8_t shadow = 0;
    bool copy = false;        // a copy (the button panel's mode 0): size 2 is inset
};

// The block geometry of a page, as acquisition reads it.
struct PageGeometry {
    ScanSettings settings;    // area in 1/300 inch
    uint32_t pixels = 0, lines = 0, lineBytes = 0;
    int bits = 8;
    uint32_t linesPerBlock = 0;
};

class PageAcquirer {
public:
    explicit PageAcquirer(ScannerLink& link) : link_(link) {}

    // Scans one page into `page` (created here). Returns kAcquireOk or one
    // of the failures above; failures are reported through `ui` as the
    // failure table says (kAcquireNoMemory is left to the caller).
    int AcquirePage(const PageRequest& request, ScanUi& ui, imaging::Bitmap& page);

    // The area and image size a request gives with the connected scanner's
    // abilities; false when the area is smaller than half an inch.
    bool Plan(const PageRequest& request, PageGeometry& out);
    // The driver's record for a planned page (feeder: the page is in the feeder).
    static ScanParameter MakeParameter(const PageGeometry& g, bool feeder);

    // Converts colour blocks in place (R, G, B pixels); unset: unchanged.
    std::function<void(uint8_t* rgb, size_t pixels)> colourConvert;
    // Largest read block in bytes (1 MiB).
    uint32_t maxBlockBytes = 1u << 20;
    // Seconds a warm-up wait lasts, and how many waits there are.
    int warmUpSeconds = 60;
    int warmUpWaits = 2;

private:
    // SetScanParameter, tone tables, StartScan. 1, -1 (parameters refused,
    // status not yet read) or -2 (start failed, reported).
    int StartPage(ScanParameter& p, const ScanSettings& s, ScanUi& ui);
    int Cancel(ScanUi& ui);

    ScannerLink& link_;
    uint16_t areaWidth_ = 827, areaLength_ = 1169;  // hundredths of an inch
};

}  // namespace tq482::app::scan
