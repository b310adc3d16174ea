/*
 * Checks the halftone screen: the density curve's values, and the pixel rule that a gray value
 * becomes a white bit when it reaches the curve value of the threshold matrix entry for its column
 * and page line. ScreenLine runs one line through Band_HalftoneLines and unpacks the bits, most
 * significant first, with a set bit meaning white. Other tests cover the fixed cut used when
 * halftoning is off, the phase carried across page lines and bands, the order of densities,
 * agreement between Band_HalftoneLines and Band_HalftoneLinesPlain, and the pad bits of a partial
 * last byte.
 */
#include "render/enhance/halftone.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Screens one line of gray values at the given page line and returns its bits.
std::vector<bool> ScreenLine(const std::vector<uint8_t>& gray, uint32_t dpi, uint32_t density,
                             const ThresholdMatrix& m, uint32_t pageLine) {
    // Prefilled with 0xAA, so any bit the call fails to write stays mixed instead of looking
    // correct.
    std::vector<uint8_t> out((gray.size() + 7) / 8, 0xAA);
    // The input stride equals the line length, and pageLine is passed as the phase, for width
    // gray.size() and one line.
    Band_HalftoneLines(gray.data(), gray.size(), out.data(), out.size(), dpi, density, m, pageLine,
                       static_cast<uint32_t>(gray.size()), 1);
    std::vector<bool> bits;
    for (size_t x = 0; x < gray.size(); ++x) bits.push_back(out[x / 8] & (0x80 >> (x % 8)));
    return bits;
}

TEST(DensityCurve, MatchesHandComputedValues) {
    // L[i] = floor(255 (i/255)^gamma + 0.5), worked out by hand for a few i.
    struct Case { uint32_t dpi, density; int i; int expected; };
    // Worked check at 600 dpi, density 4 (gamma 1.2), i = 128: 255 * (128/255)^1.2 = 111.5, plus
    // 0.5 floors to 112; density 9 is expected to give 40 at 55, as density 4 does.
    const Case cases[] = {
        {600, 1, 128, 32},  {600, 1, 200, 123}, {600, 4, 6, 3},     {600, 4, 55, 40},
        {600, 4, 128, 112}, {600, 7, 1, 16},    {600, 7, 128, 181}, {1200, 1, 128, 12},
        {1200, 1, 200, 88}, {1200, 7, 6, 4},    {1200, 7, 128, 119}, {600, 9, 55, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi density " << c.density << " i " << c.i);
        EXPECT_EQ(Band_DensityCurve(c.dpi, c.density)[c.i], c.expected);
    }
    // The ends of the curve stay 0 and 255 for every density 0..7, including 0.
    for (uint32_t d = 0; d <= 7; ++d) {
        EXPECT_EQ(Band_DensityCurve(600, d)[0], 0);
        EXPECT_EQ(Band_DensityCurve(600, d)[255], 255);
    }
}

TEST(BandHalftone, ExtremesIgnoreDensityAndMatrix) {
    // Only the two extremes, which must come out as black for 0 and white for 255 whatever the
    // matrix, density or line.
    const std::vector<uint8_t> gray = {0, 255, 0, 255, 255, 0, 0, 255, 255, 0, 255};
    for (uint32_t dpi : {600u, 1200u})
        for (bool apply : {true, false})
            for (uint32_t d = 0; d <= 7; ++d)
                for (uint32_t line : {0u, 5u, 31u}) {
                    const auto bits = ScreenLine(gray, dpi, d, Band_SelectMatrix(dpi, apply), line);
                    for (size_t x = 0; x < gray.size(); ++x)
                        ASSERT_EQ(bits[x], gray[x] == 255) << dpi << " " << d << " x " << x;
                }
}

TEST(BandHalftone, FixedThresholdWhenHalftoningIsOff) {
    // With "ApplyHalftone" 0 every pixel of gray >= L[128] is white.
    for (uint32_t dpi : {600u, 1200u})
        for (uint32_t d = 1; d <= 7; ++d) {
            // With halftoning off, the curve value at index 128 is the single cut for every pixel,
            // checked against every gray from 1 to 254.
            const int cut = Band_DensityCurve(dpi, d)[128];
            std::vector<uint8_t> gray;
            for (int v = 1; v < 255; ++v) gray.push_back(static_cast<uint8_t>(v));
            const auto bits = ScreenLine(gray, dpi, d, Band_SelectMatrix(dpi, false), 7);
            for (size_t x = 0; x < gray.size(); ++x)
                ASSERT_EQ(bits[x], gray[x] >= cut) << "density " << d << " gray " << int(gray[x]);
        }
}

TEST(BandHalftone, ThresholdsAtKnownPixelsFollowThePagePhase) {
    // 600 dpi, density 4 (gamma 1.2). Matrix entries and their curve values:
    // row 0 col 0 = 0x06 -> 3; row 1 col 0 = 0x37 -> 40; row 1 col 9 = 0x7A -> 105 (by hand).
    const ThresholdMatrix m = Band_SelectMatrix(600, true);
    // white and black differ by one, so each case pins the exact threshold: white at L[entry],
    // black one below.
    struct Case { uint32_t pageLine; uint32_t x; uint8_t white, black; };
    const Case cases[] = {
        {0, 0, 3, 2}, {16, 0, 3, 2},  {32, 16, 3, 2},  // row 0, repeated every 16 lines/pixels
        {1, 0, 40, 39}, {17, 16, 40, 39},               // row 1 via the carried phase
        {1, 9, 105, 104},
    };
    for (const auto& c : cases) {
        // Only pixel x is checked; the 128s before it just extend the line to reach that column.
        std::vector<uint8_t> gray(c.x + 1, 128);
        gray[c.x] = c.white;
        EXPECT_TRUE(ScreenLine(gray, 600, 4, m, c.pageLine)[c.x]) << c.pageLine << "," << c.x;
        gray[c.x] = c.black;
        EXPECT_FALSE(ScreenLine(gray, 600, 4, m, c.pageLine)[c.x]) << c.pageLine << "," << c.x;
    }
    // 1200 dpi uses the 32 x 32 matrix: row 4 col 20 = 0x31 -> L(1200, 4)[0x31] = 7.
    const ThresholdMatrix m32 = Band_SelectMatrix(1200, true);
    ASSERT_EQ(m32.width, 32u);
    ASSERT_EQ(Band_DensityCurve(1200, 4)[0x31], 7);
    std::vector<uint8_t> gray(21, 128);
    gray[20] = 7;
    EXPECT_TRUE(ScreenLine(gray, 1200, 4, m32, 36)[20]);
    gray[20] = 6;
    EXPECT_FALSE(ScreenLine(gray, 1200, 4, m32, 36)[20]);
}

TEST(BandHalftone, DensityOneIsLightestAndSevenDarkest) {
    std::vector<uint8_t> gray(64 * 64);
    // A repeating ramp 0..250 over 64 lines of 64 pixels, packed into 8 output bytes per line.
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(i % 251);
    size_t previousWhite = SIZE_MAX;
    for (uint32_t d = 1; d <= 7; ++d) {
        std::vector<uint8_t> out(8 * 64);
        Band_HalftoneLines(gray.data(), 64, out.data(), 8, 600, d, Band_SelectMatrix(600, true), 0,
                           64, 64);
        size_t white = 0;
        for (uint8_t b : out) white += __builtin_popcount(b);
        // Each step up in density must leave strictly fewer white bits than the one before.
        EXPECT_LT(white, previousWhite) << "density " << d;
        previousWhite = white;
    }
}

TEST(BandHalftone, VectorPathMatchesPixelRuleInPlaceAndAcrossBands) {
    std::mt19937 rng(7);
    for (uint32_t width : {1u, 7u, 15u, 16u, 17u, 33u, 100u, 129u})
        for (uint32_t dpi : {600u, 1200u}) {
            // The seeded generator makes the random phase and density (0..7) the same on every
            // run.
            const uint32_t lines = 40, phase = rng() % 64, density = rng() % 8;
            std::vector<uint8_t> gray(size_t{width} * lines);
            for (auto& g : gray) g = static_cast<uint8_t>(rng());
            const uint32_t outStride = (width + 7) / 8;
            const ThresholdMatrix m = Band_SelectMatrix(dpi, true);
            std::vector<uint8_t> plain(size_t{outStride} * lines);
            Band_HalftoneLinesPlain(gray.data(), width, plain.data(), outStride, dpi, density, m,
                                    phase, width, lines);
            // In place, fed as two bands with the phase carried.
            std::vector<uint8_t> band = gray;
            const uint32_t first = 13;
            // Written in place: outStride never exceeds width, so each packed line ends at or
            // before the unread gray bytes.
            Band_HalftoneLines(band.data(), width, band.data(), outStride, dpi, density, m, phase,
                               width, first);
            std::vector<uint8_t> second(gray.begin() + size_t{first} * width, gray.end());
            // The second band starts at phase + first, so its matrix rows continue where the first
            // band stopped.
            Band_HalftoneLines(second.data(), width, second.data(), outStride, dpi, density, m,
                               phase + first, width, lines - first);
            // Keep the first band's packed lines, drop the overwritten gray bytes after them, and
            // append the second band's packed lines.
            band.resize(size_t{outStride} * first);
            band.insert(band.end(), second.begin(),
                        second.begin() + size_t{outStride} * (lines - first));
            ASSERT_EQ(band, plain) << "width " << width << " dpi " << dpi;
        }
}

TEST(BandHalftone, PadBitsOfTheLastByteAreWhite) {
    const std::vector<uint8_t> gray(3, 0);
    std::vector<uint8_t> out(1, 0);
    Band_HalftoneLines(gray.data(), 3, out.data(), 1, 600, 4, Band_SelectMatrix(600, true), 0, 3, 1);
    // Three black pixels clear the top three bits; the five pad bits come out set (white), giving
    // 0x1F.
    EXPECT_EQ(out[0], 0x1F);
}

}  // namespace
