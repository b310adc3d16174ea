// Resampling checked against a plain bilinear resampling of the whole image
// written here from the definition (position x * Win / Wout, y * RawLength /
// Lines, neighbours clamped to the image), fed to the resampler in blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "scanner/imageproc/line_processor.h"
#include "scanner/imageproc/resample.h"

namespace ip = tq482::scanner::imageproc;

namespace {

// Samples are kept as uint32 in pixel-interleaved order, row after row. Bytes serialises lines y0
// to y0+n-1 in the device's layout.
struct Image {
    uint32_t width, height, channels, sampleBytes;
    std::vector<uint32_t> s;  // samples
    uint32_t at(uint32_t x, uint32_t y, uint32_t c) const { return s[(size_t{y} * width + x) * channels + c]; }
    size_t lineBytes() const { return size_t{width} * channels * sampleBytes; }
    std::vector<uint8_t> Bytes(uint32_t y0, uint32_t n) const {
        std::vector<uint8_t> b;
        for (uint32_t y = y0; y < y0 + n; ++y)
            for (uint32_t i = 0; i < width * channels; ++i) {
                const uint32_t v = s[size_t{y} * width * channels + i];
                b.push_back(static_cast<uint8_t>(v));
                if (sampleBytes == 2) b.push_back(static_cast<uint8_t>(v >> 8));  // little-endian
            }
        return b;
    }
};

// The seed fixes each image, and the samples span the full range of the sample size.
Image Random(uint32_t w, uint32_t h, uint32_t ch, uint32_t sb, uint32_t seed) {
    Image im{w, h, ch, sb, {}};
    std::mt19937 rng(seed);
    const uint32_t maxv = sb == 1 ? 255 : 65535;
    for (size_t i = 0; i < size_t{w} * h * ch; ++i) im.s.push_back(rng() % (maxv + 1));
    return im;
}

// Reads sample i of an output line, low byte first for 2-byte samples, the same order Bytes
// writes.
uint32_t SampleOf(const std::vector<uint8_t>& line, size_t i, uint32_t sb) {
    return sb == 1 ? line[i] : line[2 * i] | (uint32_t{line[2 * i + 1]} << 8);
}

}  // namespace

struct ResampleCase {
    const char* name;
    uint32_t inW, outW, inL, outL, deviceBits, block;
    double tolerance;  // levels; 0 where every weight is an exact binary fraction
};

class ResampleVsReference : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(ResampleVsReference, BlocksMatchWholeImageBilinear) {
    const ResampleCase& k = GetParam();
    // The device bit depth (8, 16, 24 or 48) determines samples per pixel and bytes per sample.
    const ip::PixelLayout px = ip::LayoutOf(k.deviceBits);
    // Feed a few more device lines than the scan length, as the device delivers.
    const Image im = Random(k.inW, k.inL + 6, px.samplesPerPixel, px.bytesPerSample, k.inW * 31 + k.outL);
    ip::ResampleFormat f{k.inW, k.outW, k.inL, k.outL, k.deviceBits};
    ip::Resampler r;
    std::vector<std::vector<uint8_t>> outLines;
    for (uint32_t y = 0; y < im.height; y += k.block) {
        const uint32_t n = std::min(k.block, im.height - y);
        const std::vector<uint8_t> block = im.Bytes(y, n);  // exact size: ASan sees any over-read
        std::vector<uint8_t> out;
        // Presetting produced to 99 means that a call leaving it untouched fails the size check.
        uint32_t produced = 99;
        ASSERT_EQ(r.Process(f, block, n, out, produced), 0);
        ASSERT_EQ(out.size(), size_t{produced} * k.outW * px.bytesPerPixel);
        for (uint32_t j = 0; j < produced; ++j)
            outLines.emplace_back(out.begin() + j * k.outW * px.bytesPerPixel,
                                  out.begin() + (j + 1) * k.outW * px.bytesPerPixel);
    }
    // The delivered image must cover the requested length.
    ASSERT_GE(outLines.size(), k.outL);
    double worst = 0;
    for (uint32_t y = 0; y < k.outL; ++y)
        for (uint32_t x = 0; x < k.outW; ++x)
            for (uint32_t c = 0; c < px.samplesPerPixel; ++c) {
                // The x position is clamped to the last column. The y position is not clamped, but
                // y1 is, and the six extra input lines give the last output rows a real line
                // below.
                const double exact = [&] {
                    const double pxs = std::min(double(x) * k.inW / k.outW, double(k.inW - 1));
                    const double pys = double(y) * k.inL / k.outL;
                    const uint32_t x0 = uint32_t(pxs), y0 = uint32_t(pys);
                    const uint32_t x1 = std::min(x0 + 1, k.inW - 1), y1 = std::min(y0 + 1, im.height - 1);
                    const double fx = pxs - x0, fy = pys - y0;
                    return (1 - fy) * fx * im.at(x1, y0, c) + fy * fx * im.at(x1, y1, c) +
                           (1 - fy) * (1 - fx) * im.at(x0, y0, c) + fy * (1 - fx) * im.at(x0, y1, c);
                }();
                const double got = SampleOf(outLines[y], size_t{x} * px.samplesPerPixel + c, px.bytesPerSample);
                // The resampler truncates. The 1e-9 keeps an exact integer computed as x.99999
                // from counting as one level lower.
                worst = std::max(worst, std::abs(got - std::floor(exact + 1e-9)));
            }
    EXPECT_LE(worst, k.tolerance) << k.name;
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, ResampleVsReference,
    ::testing::Values(
        ResampleCase{"feeder150to600grey", 64, 256, 100, 400, 8, 50, 0},
        ResampleCase{"feeder150to300grey16", 40, 80, 60, 120, 16, 50, 0},
        ResampleCase{"x4colour48", 20, 80, 30, 120, 48, 50, 0},
        ResampleCase{"x5over3colour", 60, 100, 90, 150, 24, 50, 1},
        ResampleCase{"downTwoThirds", 90, 60, 120, 80, 8, 50, 1},
        ResampleCase{"widthOnlyOddBlocks", 50, 65, 70, 70, 8, 13, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resample, DoublingKeepsTwoLinesOfAFiftyLineBlock) {
    ip::ResampleFormat f{10, 20, 100, 200, 8};
    ip::Resampler r;
    std::vector<uint8_t> block(50 * 10, 7), out;
    uint32_t produced = 0;
    ASSERT_EQ(r.Process(f, block, 50, out, produced), 0);
    // 50 input lines yield 96 output lines, and 2 input lines are held back. The next 50 lines,
    // joined with those 2, yield 100 more.
    EXPECT_EQ(produced, 96u);
    EXPECT_EQ(r.CarryLines(), 2u);
    ASSERT_EQ(r.Process(f, block, 50, out, produced), 0);
    EXPECT_EQ(produced, 100u);
}

TEST(Resample, SixteenBitSamplesInterpolateAsWholeNumbers) {
    // 0x00FF and 0x0101 halfway: 0x0100. Byte by byte it would be 0x0080.
    ip::ResampleFormat f{2, 4, 1, 1, 16};
    ip::Resampler r;
    const std::vector<uint8_t> line{0xFF, 0x00, 0x01, 0x01};
    std::vector<uint8_t> out;
    uint32_t produced = 0;
    ASSERT_EQ(r.Process(f, line, 1, out, produced), 0);
    ASSERT_EQ(produced, 1u);
    // Output pixel 1 lies halfway between the two input pixels (0x00FF and 0x0101), giving 0x0100
    // low byte first.
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3], 0x01);
}

TEST(LineProcessing, AResamplerThatCannotGetItsBufferFailsWith127AndHandsOutNothing) {
    // From one device line to 65535 lines of 4000 colour pixels.
    const ip::LineFormat f{1000, 1, 4000, 65535, 24, 4, 0, 12000};
    std::vector<uint8_t> block(50 * 3000, 1);
    ip::LineProcessor p;
    ip::LineBlock lb{block.data(), 3000, 50};
    // lb starts out pointing at the block with a count of 50, so these checks show that the
    // failure resets it rather than leaving it stale.
    EXPECT_EQ(p.Process(f, block, 50, 0, lb), 127);
    EXPECT_EQ(lb.count, 0u);
    EXPECT_EQ(lb.data, nullptr);
}

TEST(LineProcessing, LineArtAfterResamplingFitsTheOutputLine) {
    // 13 requested pixels in 1 output byte: the 5 pixels that do not fit are
    // dropped, never written into the next line.
    const ip::LineFormat f{4, 4, 13, 4, 8, 0, 0, 1};
    std::vector<uint8_t> block(4 * 4, 0);  // black
    ip::LineProcessor p;
    ip::LineBlock lb;
    ASSERT_EQ(p.Process(f, block, 4, 0, lb), 0);
    EXPECT_EQ(lb.lineBytes, 1u);
    ASSERT_EQ(lb.count, 4u);
    // Black pixels are set bits, so four lines of black fill each 1-byte line with 0xFF.
    for (uint32_t i = 0; i < lb.count; ++i) EXPECT_EQ(lb.data[i], 0xFF);
}
