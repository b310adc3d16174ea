// The per-page scan settings of the utility and the values derived from
// them: scan sizes, resolutions, brightness and contrast levels, the tone
// table sent to the driver and the disk-space estimate of a page.
#pragma once
#include <array>
#include <cstdint>

namespace tq482::app::scan {

// Image types of a destination: what a page is scanned as.
enum ImageType : int { kLineArt = 0, kGrey = 1, kColour = 2 };

// The utility's own settings record of one page.
struct ScanSettings {
    uint16_t left = 0, top = 0;      // hundredths of an inch; 1/300 inch after conversion
    uint16_t width = 0, length = 0;
    uint16_t gammaPercent = 200;     // tone curve exponent = 100 / gammaPercent
    uint16_t resolution = 150;       // dots per inch
    uint8_t mode = 2;                // 0 line art, 2 grey, 3 colour
    int8_t contrast = 0;             // -127..127
    int8_t brightness = 0;
    uint8_t halftone = 0;
    uint8_t highlight = 255;
    uint8_t shadow = 0;
    uint8_t invert = 0;
    uint32_t unit = 0;               // 0 hundredths of an inch, 1 tenths of a millimetre
};

// A row of the scan size table: the area in hundredths of an inch and the
// page size the disk estimate uses, in inches (0 when the size has none).
struct ScanSize {
    uint16_t width, length;
    double estimateWidth, estimateLength;
};
constexpr int kScanSizes = 11;
// Row `index` (0..10), or nullptr.
const ScanSize* ScanSizeRow(int index);

// `Resolution` setting 0, 1, 2 -> 150, 300, 600 dpi; anything else 150.
int ResolutionDpi(int code);
// The driver's scan mode and bits per pixel of an image type (others: grey).
uint8_t ModeOf(int imageType);
int BitsOf(int imageType);

// A brightness or contrast setting (-10..10, clamped) as a level -127..127:
// trunc(value x 12.7).
int8_t SettingToLevel(int value);

// The 256-entry tone table of a page (the same table goes to all three
// channels).
std::array<uint8_t, 256> BuildToneTable(const ScanSettings& s);

// The disk space a page needs, in units of 1024 bytes: pixels across x down
// / 1024 for grey; colour takes 3 bytes a pixel, line art 1/8 byte. Sizes
// without estimate dimensions use their scan area.
uint64_t PageEstimateKb(int scanSize, int dpi, int imageType);

}  // namespace tq482::app::scan
