// Row operations: strides, gray conversion, lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/bitmap/ibitmap.h"

namespace {

TEST(LineBytes, StrideByBitCount) {
    struct Case { int bits, width; uint32_t stride; };
    const Case cases[] = {
        {1, 1, 4},   {1, 32, 4},  {1, 33, 8},  {4, 1, 4},     {4, 9, 8},
        {8, 3, 4},   {8, 4, 4},   {8, 5, 8},   {16, 3, 8},    {24, 5, 16},
        {24, 4, 12}, {32, 3, 12}, {12, 10, 0}, {2, 10, 0},    {0, 10, 0},
        {8, 0, 0},   {8, -4, 0},
        // Rows past 65,535 bytes are outside the toolkit's range.
        {8, 65532, 65532}, {8, 65533, 0}, {24, 21844, 65532}, {24, 21845, 0}, {32, 16384, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iBitmap_LineBytes(c.bits, c.width), c.stride) << c.bits << " bits, width " << c.width;
}

// Gray of single pixels in every source format.
TEST(LineToGray, PixelFormats) {
    iBitmap obj;
    std::array<uint8_t, 1024> palette{};
    auto setEntry = [&](int i, uint8_t b, uint8_t g, uint8_t r) {
        palette[4 * i] = b; palette[4 * i + 1] = g; palette[4 * i + 2] = r;
    };
    setEntry(0, 255, 255, 255);
    setEntry(1, 255, 0, 0);   // blue
    setEntry(2, 0, 0, 255);   // red
    setEntry(3, 0, 255, 0);   // green
    setEntry(15, 10, 20, 30);

    struct Case { int bits; std::vector<uint8_t> row; std::vector<uint8_t> gray; };
    const Case cases[] = {
        {24, {255, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0}, {255, 43, 76, 135}},
        {32, {255, 255, 255, 9, 255, 0, 0, 200}, {255, 43}},
        // 5-5-5: bits 10-14 only, 0-4 only, 5-9 only, all.
        {16, {0x00, 0x7C, 0x1F, 0x00, 0xE0, 0x03, 0xFF, 0x7F}, {42, 74, 131, 248}},
        {8, {0, 1, 2, 3}, {255, 43, 76, 135}},
        // High nibble first.
        {4, {0x12, 0xF0}, {43, 76, (17 * 10 + 53 * 20 + 30 * 30 + 1) / 100, 255}},
        // Bit 7 leftmost; the palette plays no part.
        {1, {0xA0}, {255, 0, 255, 0, 0}},
    };
    for (const Case& c : cases) {
        const int width = static_cast<int>(c.gray.size());
        std::vector<uint8_t> out(width, 0x77);
        iBitmap_LineToGray(&obj, c.row.data(), out.data(), width, 1,
                           static_cast<uint32_t>(c.row.size()), width, palette.data(), c.bits);
        EXPECT_EQ(out, c.gray) << c.bits << " bits";
    }
    std::vector<uint8_t> untouched(4, 0x77);
    const uint8_t src[4] = {1, 2, 3, 4};
    iBitmap_LineToGray(&obj, src, untouched.data(), 4, 1, 4, 4, palette.data(), 12);
    EXPECT_EQ(untouched, std::vector<uint8_t>(4, 0x77));
}

// In place, 1-bit rows expand and 24-bit rows shrink; every row must come
// out as if converted into a separate buffer.
TEST(LineToGray, InPlaceOverSeveralRows) {
    iBitmap obj;
    const int width = 13, rows = 5;
    for (int bits : {1, 24}) {
        SCOPED_TRACE(bits);
        const uint32_t srcStride = iBitmap_LineBytes(bits, width), dstStride = iBitmap_LineBytes(8, width);
        std::vector<uint8_t> buf(std::max(srcStride, dstStride) * rows, 0);
        for (uint32_t i = 0; i < srcStride * rows; ++i) buf[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<uint8_t> expected(dstStride * rows, 0);
        iBitmap_LineToGray(&obj, buf.data(), expected.data(), width, rows, srcStride, dstStride, nullptr, bits);
        iBitmap_LineToGray(&obj, buf.data(), buf.data(), width, rows, srcStride, dstStride, nullptr, bits);
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(buf[r * dstStride + x], expected[r * dstStride + x]) << r << "," << x;
    }
}

TEST(ApplyLut, MapsPixelBytesOnly) {
    iBitmap obj;
    std::array<uint8_t, 256> lut;
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - i);

    // 8 bits, width 3: stride 4, the padding byte stays.
    std::vector<uint8_t> gray = {0, 10, 255, 0, 1, 2, 3, 0};
    iBitmap_ApplyLUT(&obj, gray.data(), lut.data(), 3, 2, 8);
    EXPECT_EQ(gray, (std::vector<uint8_t>{255, 245, 0, 0, 254, 253, 252, 0}));

    // 24 bits, width 1: three bytes mapped, padding kept.
    std::vector<uint8_t> rgb = {1, 2, 3, 0, 4, 5, 6, 0};
    iBitmap_ApplyLUT(&obj, rgb.data(), lut.data(), 1, 2, 24);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{254, 253, 252, 0, 251, 250, 249, 0}));

    // Other bit counts are left alone.
    std::vector<uint8_t> bw = {0x0F, 0, 0, 0};
    iBitmap_ApplyLUT(&obj, bw.data(), lut.data(), 8, 1, 1);
    EXPECT_EQ(bw[0], 0x0F);
}

}  // namespace
