// Scan settings: levels, tone tables, disk estimates.
#include <gtest/gtest.h>

#include <cmath>

#include "app/scan/scan_settings.h"

namespace tq482::app::scan {
namespace {

TEST(ScanSettings, SettingLevelsTruncateTowardZeroAndClamp) {
    const std::pair<int, int> cases[] = {{-3, -38}, {3, 38}, {10, 127}, {-10, -127}, {25, 127}, {-99, -127}, {0, 0}};
    for (auto [setting, level] : cases) EXPECT_EQ(SettingToLevel(setting), level) << setting;
}

TEST(ScanSettings, DefaultToneTablesAreIdentityForLineArtAndSquareRootOtherwise) {
    ScanSettings s;
    s.gammaPercent = 100;
    auto t = BuildToneTable(s);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
    s.gammaPercent = 200;
    t = BuildToneTable(s);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], std::lround(255 * std::sqrt(i / 255.0))) << i;
}

TEST(ScanSettings, ToneTableCases) {
    struct Case {
        int contrast, brightness, highlight, shadow;
        std::vector<std::pair<int, int>> entries;  // index -> value (line art, exponent 1)
    };
    const Case cases[] = {
        // Brightness shifts and clamps.
        {0, -38, 255, 0, {{0, 0}, {37, 0}, {38, 0}, {39, 1}, {255, 217}}},
        {0, 50, 255, 0, {{0, 50}, {205, 255}, {255, 255}}},
        // Contrast 51 cuts 51 levels at each end: 255 * (i - 51) / 153.
        {51, 0, 255, 0, {{50, 0}, {51, 0}, {52, 1}, {127, 126}, {204, 255}, {255, 255}}},
        // Negative contrast folds the ramp into A[i] = (2c + 255) i / 255 - c.
        {-127, 0, 255, 0, {{0, 127}, {128, 127}, {255, 128}}},
        // Highlight and shadow of a copy: ramp from 20 to 200.
        {0, 0, 200, 20, {{19, 0}, {20, 0}, {110, 127}, {200, 255}, {201, 255}}},
        // A highlight below the shadow leaves no ramp (the divisor would be
        // negative): a step at the shadow.
        {0, 0, 10, 200, {{199, 0}, {200, 255}, {255, 255}}},
    };
    for (const Case& c : cases) {
        ScanSettings s;
        s.gammaPercent = 100;
        s.contrast = static_cast<int8_t>(c.contrast);
        s.brightness = static_cast<int8_t>(c.brightness);
        s.highlight = static_cast<uint8_t>(c.highlight);
        s.shadow = static_cast<uint8_t>(c.shadow);
        const auto t = BuildToneTable(s);
        for (auto [i, v] : c.entries)
            EXPECT_EQ(t[i], v) << "c=" << c.contrast << " b=" << c.brightness << " H=" << c.highlight
                               << " S=" << c.shadow << " i=" << i;
    }
}

TEST(ScanSettings, PageEstimates) {
    // Size 4 at 150 dpi grey: 600 x 375 pixels.
    EXPECT_EQ(PageEstimateKb(4, 150, kGrey), 600u * 375 / 1024);
    // Colour takes three bytes a pixel, line art an eighth.
    EXPECT_EQ(PageEstimateKb(4, 150, kColour), 600u * 3 * 375 / 1024);
    EXPECT_EQ(PageEstimateKb(4, 150, kLineArt), 75u * 375 / 1024);
    // A4 at 300 dpi: 2481 x 3507 (8.27 in x 300 is not cut to 2480).
    EXPECT_EQ(PageEstimateKb(0, 300, kGrey), 2481u * 3507 / 1024);
    // Sizes without estimate dimensions use their area; never zero.
    EXPECT_EQ(PageEstimateKb(9, 150, kGrey), 225u * 300 / 1024);
    EXPECT_GT(PageEstimateKb(9, 150, kLineArt), 0u);
}

TEST(ScanSettings, ResolutionCodes) {
    EXPECT_EQ(ResolutionDpi(0), 150);
    EXPECT_EQ(ResolutionDpi(1), 300);
    EXPECT_EQ(ResolutionDpi(2), 600);
    EXPECT_EQ(ResolutionDpi(7), 150);
    EXPECT_EQ(ResolutionDpi(-1), 150);
}

}  // namespace
}  // namespace tq482::app::scan
