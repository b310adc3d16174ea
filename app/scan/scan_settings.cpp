/*
 * Holds the scan size table and turns page settings into the values the driver and the disk check
 * use: dpi from resolution codes, mode and bits from image types, levels from setting values, a
 * 256-entry tone table and a page size estimate. The tone table is built in stages: a linear ramp
 * between the low and high cut points, a flattening remap for negative contrast, a brightness
 * offset, and finally a gamma curve.
 */
#include "app/scan/scan_settings.h"

#include <algorithm>
#include <cmath>

namespace tq482::app::scan {
namespace {

// Areas in hundredths of an inch; estimate sizes in inches (0: none).
constexpr ScanSize kSizes[kScanSizes] = {
    {827, 1169, 8.27, 11.69}, {850, 1100, 8.5, 11}, {717, 1011, 7.17, 10.12}, {583, 827, 5.83, 8.27},
    {400, 250, 4, 2.5},       {500, 350, 0, 0},     {350, 500, 0, 0},         {582, 826, 0, 0},
    {716, 1011, 0, 0},        {150, 200, 0, 0},     {852, 1169, 0, 0},
};

}  // namespace

const ScanSize* ScanSizeRow(int index) { return index >= 0 && index < kScanSizes ? &kSizes[index] : nullptr; }

int ResolutionDpi(int code) {
    switch (code) {
        case 1: return 300;
        case 2: return 600;
        default: return 150;
    }
}

uint8_t ModeOf(int imageType) { return imageType == kLineArt ? 0 : imageType == kColour ? 3 : 2; }
int BitsOf(int imageType) { return imageType == kLineArt ? 1 : imageType == kColour ? 24 : 8; }

int8_t SettingToLevel(int value) {
    // trunc(value x 12.7) in integers, so 10 gives 127 exactly.
    return static_cast<int8_t>(std::clamp(value, -10, 10) * 127 / 10);
}

std::array<uint8_t, 256> BuildToneTable(const ScanSettings& s) {
    const int c = s.contrast, b = s.brightness, H = s.highlight, S = s.shadow;
    int low, high;
    std::array<int, 256> a{};
    // Positive contrast moves both cut points inwards by (H - S) x c / 255, which makes the ramp
    // steeper; with c = 0, H = 255 and S = 0 the ramp is the identity.
    if (c >= 0) {
        low = (H - S) * c / 255 + S;
        high = (H - S) * c / 255 + 255 - H;
    } else {
        low = S;
        high = 255 - H;
        // Negative contrast keeps the full ramp and later maps it through a, whose slope (2c +
        // 255) / 255 is below 1; at c = -127 every input lands on 127 or 128.
        for (int i = 0; i < 256; ++i) a[i] = ((2 * c + 255) * i / 255 - c) & 0xFF;
    }
    std::array<int, 256> t{};
    const int first = std::max(low, 0);
    const int last = high >= 0 ? 255 - high : 255;
    const int divisor = 255 - low - high;
    for (int i = 0; i < 256; ++i) {
        if (i < first) {
            t[i] = 0;
        } else if (i <= last) {
            // A highlight at or below the shadow leaves no ramp: a step at low.
            const int v = divisor > 0 ? 255 * (i - first) / divisor : 255;
            t[i] = (low < 0 ? v - low : v) & 0xFF;
        } else {
            t[i] = 255;
        }
    }
    if (c < 0)
        for (int& v : t) v = a[v];
    if (b != 0)
        for (int& v : t) v = std::clamp(v + b, 0, 255);
    std::array<uint8_t, 256> out{};
    const double exponent = s.gammaPercent ? 100.0 / s.gammaPercent : 1.0;
    // Values are rounded to the nearest step. A gammaPercent of 200 gives exponent 0.5, so 64
    // becomes trunc(127.75 + 0.5) = 128; a gammaPercent of 100 leaves the table unchanged.
    for (int i = 0; i < 256; ++i) out[i] = static_cast<uint8_t>(std::trunc(255.0 * std::pow(t[i] / 255.0, exponent) + 0.5));
    return out;
}

uint64_t PageEstimateKb(int scanSize, int dpi, int imageType) {
    const ScanSize* row = ScanSizeRow(scanSize);
    // An unknown size is estimated as row 0.
    if (!row) row = &kSizes[0];
    // Hundredths of an inch, so whole-inch products stay exact (300 x 8.27
    // in floating point would lose a pixel).
    uint64_t w = row->width, l = row->length;
    if (row->estimateWidth > 0) {
        // llround restores exact hundredths, e.g. 8.27 gives 827.
        w = static_cast<uint64_t>(std::llround(row->estimateWidth * 100));
        l = static_cast<uint64_t>(std::llround(row->estimateLength * 100));
    }
    const uint64_t across = uint64_t(dpi) * w / 100, down = uint64_t(dpi) * l / 100;
    const uint64_t estimate = imageType == kGrey     ? across * down / 1024
                              : imageType == kColour ? across * 3 * down / 1024
                                                     : (across / 8) * down / 1024;
    // Row 0 in grey at 300 dpi gives 2481 x 3507 / 1024 = 8496; a result of 0 is raised to 1.
    return std::max<uint64_t>(estimate, 1);
}

}  // namespace tq482::app::scan
