// The band loop's per-band work: pages fed unbanded at 1 bit and banded at
// 24 bits, scaled pages reaching their destination height exactly, compared
// with the page screened independently.
#include "render/pipeline/band_process.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/bitmap/ibitmap.h"
#include "tests/print/reference.h"

namespace {

// A page of RGB pixels with smooth gradients and some hard edges.
std::vector<uint8_t> RgbPage(uint32_t w, uint32_t h) {
    // Rows run top to bottom, three bytes per pixel in R, G, B order.
    std::vector<uint8_t> rgb(size_t{w} * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t{y} * w + x) * 3];
            // Red and green climb towards 255 without reaching it: column 199 of 200 gives 199 *
            // 255 / 200 = 253.
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            // Blue switches between 0 and 255 in blocks 7 columns by 5 rows, adding hard edges to
            // the gradients.
            p[2] = (x / 7 + y / 5) % 3 == 0 ? 0 : 255;
        }
    return rgb;
}

// Holds the destination page, the line count Band_ProcessAndStore advanced, and whether every band
// call succeeded.
struct Fed {
    std::vector<uint8_t> page;
    uint32_t linesStored = 0;
    bool ok = true;
};

// Plays the engine: draws the page band by band (24 bit: B, G, R in lines of
// bandLineBytes) and hands each band over, as the band loop does.
Fed FeedBands(const BandGeometry& g, const std::vector<uint8_t>& rgb, uint32_t bandH) {
    Fed out;
    // 0xAA marks lines never written, so a short output fails the comparison.
    out.page.assign(size_t{PageLineBytes(g)} * g.destHeight, 0xAA);
    iBitmap scaler;
    std::vector<uint8_t> band(g.bandBufSz);
    for (uint32_t y0 = 0; y0 < g.pageHeight; y0 += bandH) {
        // 150 lines in bands of 37 give four bands of 37 and a last band of 2.
        const uint32_t lines = std::min(bandH, g.pageHeight - y0);
        std::fill(band.begin(), band.end(), 0xFF);
        for (uint32_t y = 0; y < lines; ++y)
            for (uint32_t x = 0; x < g.bandWidth; ++x) {
                const uint8_t* p = &rgb[(size_t{y0 + y} * g.bandWidth + x) * 3];
                uint8_t* d = &band[size_t{y} * g.bandLineBytes + x * 3];
                d[0] = p[2], d[1] = p[1], d[2] = p[0];
            }
        // After a failure, && skips the later bands; the fourth argument is true only for the band
        // ending at the page's last line.
        out.ok = out.ok && Band_ProcessAndStore(g, band.data(), lines, y0 + lines == g.pageHeight,
                                                scaler, out.page.data(), out.page.size(),
                                                out.linesStored);
    }
    iBitmap_ScaleProcess(&scaler, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
    return out;
}

BandGeometry Geometry24(uint32_t w, uint32_t h, uint32_t scale, uint32_t bandH) {
    BandGeometry g;
    g.bitsPerPixel = 24;
    g.bandWidth = w;
    // Lines are padded to whole 32-pixel groups, so 200 pixels give 224 * 3 = 672 bytes.
    g.bandLineBytes = (w + 31) / 32 * 32 * 3;
    // Room for (scale + 1000) / 1000 band heights of lines: 2 at scale 1000, 1 at 500, 5 at 4000.
    g.bandBufSz = size_t{(scale + 1000) / 1000} * bandH * g.bandLineBytes;
    g.pageHeight = h;
    // The destination size takes the scale capped at 1000 and rounds down to multiples of 32: 200
    // x 150 at 1000 gives 192 x 128; 160 x 250 at 500 gives 64 x 96, and at 2000 or 4000 it gives
    // 160 x 224.
    const uint32_t reset = std::min<uint32_t>(scale, 1000);
    g.destWidth = (w * reset / 1000) & ~31u;
    g.destHeight = (h * reset / 1000) & ~31u;
    g.imgScale = scale;
    g.density = 3;
    return g;
}

TEST(BandLoop, OneBitPageUnbandedIsCopiedAsDrawn) {
    BandGeometry g;
    g.bitsPerPixel = 1;
    g.bandWidth = 100;
    g.bandLineBytes = 16;  // 4 bytes per started 32 pixels
    g.pageHeight = 40;
    g.bandBufSz = size_t{16} * 40;
    g.destWidth = 96;
    g.destHeight = 40;
    std::vector<uint8_t> band(g.bandBufSz);
    std::mt19937 rng(3);
    for (auto& b : band) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> drawn = band;
    // Page lines are destWidth / 8 = 12 bytes, so only the first 12 of each 16-byte band line must
    // arrive; pixels 96 to 99 and the padding are dropped.
    std::vector<uint8_t> page(12 * 40);
    iBitmap scaler;
    uint32_t stored = 0;
    ASSERT_TRUE(Band_ProcessAndStore(g, band.data(), 40, true, scaler, page.data(), page.size(), stored));
    EXPECT_EQ(stored, 40u);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t i = 0; i < 12; ++i) ASSERT_EQ(page[y * 12 + i], drawn[y * 16 + i]);
}

TEST(BandLoop, TwentyFourBitBandsAreGrayedAndScreenedWithTheCarriedPhase) {
    const uint32_t w = 200, h = 150;
    const auto rgb = RgbPage(w, h);
    std::vector<uint8_t> gray(size_t{w} * h);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = RefGray(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    for (uint32_t bandH : {150u, 37u, 16u, 1u}) {
        BandGeometry g = Geometry24(w, h, 1000, bandH);
        const Fed fed = FeedBands(g, rgb, bandH);
        ASSERT_TRUE(fed.ok);
        ASSERT_EQ(fed.linesStored, g.destHeight) << "band height " << bandH;
        const auto expected = RefScreen(gray.data(), w, g.destWidth, g.destHeight, 600, 3);
        ASSERT_EQ(fed.page, expected) << "band height " << bandH;
    }
}

TEST(BandLoop, ScaledPagesReachTheirDestinationHeightExactly) {
    const uint32_t w = 160, h = 250;
    const auto rgb = RgbPage(w, h);
    struct Case { uint32_t scale, bandH; };
    const Case cases[] = {{500, 64}, {500, 250}, {900, 33}, {250, 7}, {2000, 40}, {4000, 25}, {4000, 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " band " << c.bandH);
        BandGeometry g = Geometry24(w, h, c.scale, c.bandH);
        const Fed fed = FeedBands(g, rgb, c.bandH);
        ASSERT_TRUE(fed.ok);
        EXPECT_EQ(fed.linesStored, g.destHeight);

        // Reference: the whole gray page scaled in one piece with its last
        // line repeated, then screened from line 0.
        const uint32_t extra = h * 4;
        std::vector<uint8_t> gray(size_t{w} * (h + extra));
        for (uint32_t y = 0; y < h + extra; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // min repeats the last row through the h * 4 extra lines, so the reference scaler
                // has lines below the page to read, each a copy of the last.
                const uint8_t* p = &rgb[(size_t{std::min(y, h - 1)} * w + x) * 3];
                gray[size_t{y} * w + x] = RefGray(p[0], p[1], p[2]);
            }
        iBitmap whole;
        const float r = static_cast<float>(c.scale) / 1000.0f;
        std::vector<uint8_t> scaled(size_t{g.destWidth} * iBitmap_ScaleLinesFor(&whole, h + extra, r));
        const int n = iBitmap_ScaleProcess(&whole, gray.data(), w, h, h + extra, scaled.data(),
                                           g.destWidth, r, r, 8);
        iBitmap_ScaleProcess(&whole, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
        // Only the first destHeight scaled lines are screened, so the scaler must give at least
        // that many.
        ASSERT_GE(n, static_cast<int>(g.destHeight));
        const auto expected = RefScreen(scaled.data(), g.destWidth, g.destWidth, g.destHeight, 600, 3);
        EXPECT_EQ(fed.page, expected);
    }
}

}  // namespace
