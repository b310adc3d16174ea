// The streaming scaler: values, line counts, and the same result whether the
// image comes in one piece or in bands.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common/bitmap/ibitmap.h"

namespace {

struct Image {
    int width = 0, height = 0, bits = 8;
    uint32_t stride = 0;
    std::vector<uint8_t> rows;
};

Image RandomImage(int width, int height, int bits, unsigned seed) {
    Image im{width, height, bits, iBitmap_LineBytes(bits, width), {}};
    im.rows.resize(static_cast<size_t>(im.stride) * height);
    std::mt19937 rng(seed);
    for (auto& b : im.rows) b = static_cast<uint8_t>(rng());
    return im;
}

// Feeds the image in bands of the given heights (the last one repeated) and
// returns every output row. Each band and each output buffer is its own heap
// block of exactly the announced size, so a read past the band or a write
// past the output shows under the address sanitizer.
std::vector<uint8_t> ScaleInBands(const Image& im, int dstWidth, float rx, float ry,
                                  const std::vector<int>& bands, int* calls = nullptr) {
    iBitmap obj;
    const uint32_t dstStride = iBitmap_LineBytes(im.bits, dstWidth);
    std::vector<uint8_t> out;
    int y = 0;
    size_t b = 0;
    while (y < im.height) {
        const int c = std::min(bands[std::min(b, bands.size() - 1)], im.height - y);
        ++b;
        auto band = std::make_unique<uint8_t[]>(static_cast<size_t>(c) * im.stride);
        std::copy_n(im.rows.data() + static_cast<size_t>(y) * im.stride, static_cast<size_t>(c) * im.stride, band.get());
        const int expected = iBitmap_ScaleLinesFor(&obj, c, ry);
        auto dst = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(expected, 1)) * dstStride);
        const int n = iBitmap_ScaleProcess(&obj, band.get(), im.width, im.height, c, dst.get(), dstWidth, rx, ry, im.bits);
        EXPECT_EQ(n, expected) << "band at line " << y;
        out.insert(out.end(), dst.get(), dst.get() + static_cast<size_t>(std::max(n, 0)) * dstStride);
        y += c;
    }
    iBitmap_ScaleProcess(&obj, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(obj.scale, nullptr);
    if (calls) *calls = static_cast<int>(b);
    return out;
}

TEST(ScaleProcess, HalfSizeRowsAreMeansOfLinePairs) {
    // Line y holds 10 y everywhere; ratio 0.5 gives fy = fx = 0.5.
    Image im{8, 10, 8, 8, {}};
    for (int y = 0; y < 10; ++y) im.rows.insert(im.rows.end(), 8, static_cast<uint8_t>(10 * y));
    const std::vector<uint8_t> out = ScaleInBands(im, 4, 0.5f, 0.5f, {10});
    ASSERT_EQ(out.size(), 5u * 4);
    for (int k = 0; k < 5; ++k)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out[k * 4 + x], 20 * k + 5) << "row " << k;
}

TEST(ScaleProcess, DoubleSizeCarriesTheLastLineToTheNextCall) {
    Image im = RandomImage(16, 20, 8, 1);
    iBitmap obj;
    std::vector<uint8_t> dst(64 * 32);
    EXPECT_EQ(iBitmap_ScaleProcess(&obj, im.rows.data(), 16, 20, 10, dst.data(), 32, 2, 2, 8), 18);
    EXPECT_EQ(obj.dwSrcLinesIn, 10u);
    EXPECT_EQ(obj.dwLinesOut, 18u);
    // Output row 18 lies between line 9 (carried) and line 10.
    EXPECT_EQ(iBitmap_ScaleProcess(&obj, im.rows.data() + 10 * 16, 16, 20, 10, dst.data(), 32, 2, 2, 8), 20);
    EXPECT_EQ(dst[0], im.rows[9 * 16 + 0]);  // fy = 0, fx = 0 at (row 18, column 0)
    EXPECT_EQ(obj.dwLinesOut, 38u);
    iBitmap_ScaleProcess(&obj, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(obj.dwSrcLinesIn, 0u);
    EXPECT_EQ(obj.dwLinesOut, 0u);
}

TEST(ScaleProcess, UniformAreaKeepsItsValue) {
    for (float ratio : {0.25f, 0.5f, 0.73f, 1.0f, 1.5f, 2.0f, 3.7f}) {
        for (int bits : {8, 24}) {
            Image im{12, 9, bits, iBitmap_LineBytes(bits, 12), {}};
            im.rows.assign(static_cast<size_t>(im.stride) * 9, 0);
            for (int y = 0; y < 9; ++y)
                std::fill_n(im.rows.begin() + y * im.stride, 12 * bits / 8, 200);
            const int W = static_cast<int>(12 * ratio);
            const std::vector<uint8_t> out = ScaleInBands(im, W, ratio, ratio, {4});
            const uint32_t dstStride = iBitmap_LineBytes(bits, W);
            ASSERT_FALSE(out.empty());
            for (size_t r = 0; r < out.size() / dstStride; ++r)
                for (int i = 0; i < W * bits / 8; ++i)
                    ASSERT_EQ(out[r * dstStride + i], 200) << "ratio " << ratio << " bits " << bits << " row " << r;
        }
    }
}

// Streaming must not change the picture: every band height gives the rows
// of the one-piece call, for reductions and enlargements, including a band
// taller than the first (the page pipeline's last band) and ratios whose
// carried lines outgrow ten calls' worth.
TEST(ScaleProcess, BandsGiveTheSameRowsAsOnePiece) {
    struct Case { int width, height, bits, dstWidth; float rx, ry; };
    const Case cases[] = {
        {64, 57, 8, 32, 0.5f, 0.5f},  {64, 57, 8, 128, 2.0f, 2.0f},  {64, 40, 8, 23, 0.37f, 0.37f},
        {64, 33, 8, 64, 1.0f, 1.0f},  {20, 31, 24, 34, 1.7f, 1.7f},  {20, 45, 24, 13, 0.66f, 0.66f},
        {64, 61, 8, 200, 3.3f, 0.8f}, {64, 90, 8, 3, 0.05f, 0.05f},  {36, 25, 32, 40, 1.12f, 2.5f},
    };
    const std::vector<std::vector<int>> patterns = {{1}, {3}, {7}, {16}, {2, 2, 40}};
    for (const Case& c : cases) {
        const Image im = RandomImage(c.width, c.height, c.bits, c.width * 31 + c.height);
        const std::vector<uint8_t> whole = ScaleInBands(im, c.dstWidth, c.rx, c.ry, {c.height});
        ASSERT_FALSE(whole.empty());
        for (const auto& bands : patterns) {
            const std::vector<uint8_t> banded = ScaleInBands(im, c.dstWidth, c.rx, c.ry, bands);
            EXPECT_EQ(banded, whole) << c.width << "x" << c.height << "@" << c.bits << " ratio "
                                     << c.rx << "/" << c.ry << " band " << bands[0];
        }
    }
}

TEST(ScaleProcess, RefusesWhatItCannotScale) {
    const Image im = RandomImage(16, 4, 8, 3);
    std::vector<uint8_t> dst(16 * 64);
    struct Case { int w, W, bits; float rx, ry; };
    const Case cases[] = {
        {16, 8, 1, 0.5f, 0.5f},  {16, 8, 4, 0.5f, 0.5f},  {16, 8, 12, 0.5f, 0.5f},
        {16, 8, 8, 0.0f, 0.5f},  {16, 8, 8, 0.5f, -1.0f}, {16, 8, 8, NAN, 0.5f},
        {16, 8, 8, 0.5f, INFINITY}, {0, 8, 8, 0.5f, 0.5f}, {16, 0, 8, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        iBitmap obj;
        EXPECT_EQ(iBitmap_ScaleProcess(&obj, im.rows.data(), c.w, 4, 4, dst.data(), c.W, c.rx, c.ry, c.bits), 0);
        EXPECT_EQ(obj.scale, nullptr);
    }
    // A call for another image while state is held is refused; after a
    // release the new image is scaled.
    iBitmap obj;
    EXPECT_EQ(iBitmap_ScaleProcess(&obj, im.rows.data(), 16, 4, 4, dst.data(), 8, 0.5f, 0.5f, 8), 2);
    EXPECT_EQ(iBitmap_ScaleProcess(&obj, im.rows.data(), 12, 4, 4, dst.data(), 8, 0.5f, 0.5f, 8), 0);
    iBitmap_ScaleProcess(&obj, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
    iBitmap_ScaleProcess(&obj, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);  // harmless twice
    EXPECT_EQ(iBitmap_ScaleProcess(&obj, im.rows.data(), 12, 4, 4, dst.data(), 6, 0.5f, 0.5f, 8), 2);
}

}  // namespace
