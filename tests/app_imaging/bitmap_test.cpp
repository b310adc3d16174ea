// The page bitmap's operations.
#include <gtest/gtest.h>

#include "app/imaging/bitmap.h"

namespace tq482::imaging {
namespace {

// A w x h image whose pixel colours tell their position.
Bitmap Numbered(int w, int h, int bits) {
    // For 1-bit images, the parity of 3x + y picks black or white. Deeper images get (x·16 +
    // y)·0x010203, masked to 24 bits. The resolutions 200 and 100 differ, so a swap is visible.
    Bitmap b;
    EXPECT_TRUE(b.Create(w, h, bits, 200, 100));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, bits == 1 ? ((x * 3 + y) % 2 ? kBlack : kWhite) : uint32_t((x * 16 + y) * 0x010203 & 0xFFFFFF));
    return b;
}

TEST(Bitmap, RowsAreRoundedUpAndPaddedWhite) {
    struct Case {
        int width, bits;
        size_t lineBytes, stride;
        uint8_t white;
    };
    // 1-bit lines take ceil(width / 8) bytes (2480 → 310, 2481 → 311). Strides round up to a
    // multiple of 4 (310 → 312, 1 → 4, 5 → 8, 9 → 12). Padding is white: 0x00 for 1-bit, 0xFF for
    // the other depths.
    const Case cases[] = {{2480, 1, 310, 312, 0x00}, {2481, 1, 311, 312, 0x00}, {5, 8, 5, 8, 0xFF},
                          {3, 24, 9, 12, 0xFF},      {1, 1, 1, 4, 0x00}};
    for (const Case& c : cases) {
        Bitmap b;
        ASSERT_TRUE(b.Create(c.width, 2, c.bits));
        EXPECT_EQ(b.lineBytes(), c.lineBytes) << c.width;
        EXPECT_EQ(b.stride(), c.stride) << c.width;
        // A line of all-black bytes keeps every pixel and leaves the padding white.
        std::vector<uint8_t> line(c.lineBytes, c.bits == 1 ? 0xFF : 0x00);
        EXPECT_EQ(b.PutRow(1, line.data(), line.size()), long(line.size()));
        EXPECT_EQ(b.Pixel(c.width - 1, 1), kBlack) << c.width;
        for (size_t i = c.lineBytes; i < c.stride; ++i) EXPECT_EQ(b.Row(1)[i], c.white) << c.width;
        // The unused low bits of the last byte are cleared even though the line set them. For
        // width 2481 the mask is 0xFF >> 1 = 0x7F.
        if (c.bits == 1 && c.width % 8) {
            EXPECT_EQ(b.Row(1)[c.lineBytes - 1] & (0xFF >> (c.width % 8)), 0);
        }
    }
    Bitmap b;
    // Zero width, 4 bits and width 70000 are all refused.
    EXPECT_FALSE(b.Create(0, 5, 8));
    EXPECT_FALSE(b.Create(5, 5, 4));
    EXPECT_FALSE(b.Create(70000, 5, 1));
}

TEST(Bitmap, ShortLinesAreFilledWhiteAndRowsPastTheBottomDropped) {
    Bitmap b;
    ASSERT_TRUE(b.Create(8, 3, 8));
    const uint8_t lines[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // PutRows takes the start row, the data, the bytes per line and the count, and returns the
    // bytes used. A 4-byte line fills pixels 0–3 of an 8-wide grey row; the rest turns white, and
    // byte 4 reads back as 0x040404.
    EXPECT_EQ(b.PutRows(1, lines, 4, 2), 8);  // two lines of four bytes
    EXPECT_EQ(b.Pixel(3, 1), 0x040404u);
    EXPECT_EQ(b.Pixel(4, 1), kWhite);
    EXPECT_EQ(b.Pixel(0, 2), 0x050505u);
    // Only row 2 remains, so 4 bytes are used. Starting at row 3, past the end, gives -1.
    EXPECT_EQ(b.PutRows(2, lines, 4, 2), 4);  // one row left
    EXPECT_EQ(b.PutRows(3, lines, 4, 1), -1);
}

TEST(Bitmap, FillAndCopyRect) {
    Bitmap b = Numbered(10, 6, 24);
    Bitmap part;
    // Columns 7..11 are clipped to 7..9 and rows -2..2 to 0..2. The part keeps the source's
    // resolution. A start at x 10, the width, fails.
    ASSERT_TRUE(b.CopyRect(part, 7, -2, 5, 5));  // clipped to 3 x 3
    EXPECT_EQ(part.width(), 3);
    EXPECT_EQ(part.height(), 3);
    EXPECT_EQ(part.Pixel(0, 0), b.Pixel(7, 0));
    EXPECT_EQ(part.Pixel(2, 2), b.Pixel(9, 2));
    EXPECT_EQ(part.xDpi(), 200);
    EXPECT_FALSE(b.CopyRect(part, 10, 0, 3, 3));
    b.Fill(kWhite);
    EXPECT_EQ(b.Pixel(9, 5), kWhite);
    Bitmap grey = Numbered(5, 5, 8);
    grey.Fill(0x808080);
    EXPECT_EQ(grey.Pixel(4, 4), 0x808080u);
    Bitmap line = Numbered(13, 2, 1);
    line.Fill(kBlack);
    EXPECT_EQ(line.Pixel(12, 1), kBlack);
    // Byte 1 holds pixels 8–12 in its top five bits, giving 0xF8. The three padding bits stay 0
    // (white).
    EXPECT_EQ(line.Row(0)[1], 0xF8);  // the spare bits stay white
}

TEST(Bitmap, ResizeGivesExactlyTheSize) {
    for (int bits : {1, 8, 24}) {
        Bitmap b = Numbered(37, 23, bits);
        ASSERT_TRUE(b.Resize(100, 7));
        EXPECT_EQ(b.width(), 100);
        EXPECT_EQ(b.height(), 7);
        EXPECT_EQ(b.bits(), bits);
        EXPECT_EQ(b.xDpi(), 200);
    }
    // Grey levels between two neighbours are interpolated.
    Bitmap g;
    ASSERT_TRUE(g.Create(2, 1, 8));
    g.SetPixel(0, 0, 0);
    g.SetPixel(1, 0, 0xC8C8C8);
    ASSERT_TRUE(g.Resize(4, 1));
    EXPECT_EQ(g.Row(0)[0], 0);
    // The values fit sampling at pixel centres: output x reads source position (x + 0.5) / 2 −
    // 0.5, so 0.25 between 0 and 200 gives 50.
    EXPECT_EQ(g.Row(0)[1], 50);
    EXPECT_EQ(g.Row(0)[2], 150);
    EXPECT_EQ(g.Row(0)[3], 200);
}

TEST(Bitmap, QuarterTurnsGrowTheCanvas) {
    for (int bits : {1, 8, 24}) {
        const Bitmap src = Numbered(7, 3, bits);
        Bitmap cw = src, half = src, ccw = src;
        // The angle is in hundredths of a degree. Turning 9000 moves source (x, y) to (h−1−y, x)
        // in the 3 x 7 result, and the x and y dpi swap.
        ASSERT_TRUE(cw.Rotate(9000));
        ASSERT_TRUE(half.Rotate(18000));
        ASSERT_TRUE(ccw.Rotate(-9000));
        EXPECT_EQ(cw.width(), 3);
        EXPECT_EQ(cw.height(), 7);
        EXPECT_EQ(cw.xDpi(), 100);  // resolutions swap too
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                EXPECT_EQ(cw.Pixel(2 - y, x), src.Pixel(x, y));
                EXPECT_EQ(half.Pixel(6 - x, 2 - y), src.Pixel(x, y));
                EXPECT_EQ(ccw.Pixel(y, 6 - x), src.Pixel(x, y));
            }
    }
    Bitmap b = Numbered(4, 4, 8);
    // 4500 is not a quarter turn, so it is refused.
    EXPECT_FALSE(b.Rotate(4500));
}

TEST(Bitmap, PasteIsClippedToBothImages) {
    const Bitmap src = Numbered(6, 4, 8);
    Bitmap dst;
    ASSERT_TRUE(dst.Create(5, 5, 8));
    // Hangs off the left/top of the destination and off the source's right.
    dst.Paste(-2, -1, 10, 10, src, 1, 0);
    EXPECT_EQ(dst.Pixel(0, 0), src.Pixel(3, 1));
    EXPECT_EQ(dst.Pixel(2, 2), src.Pixel(5, 3));
    EXPECT_EQ(dst.Pixel(3, 0), kWhite);  // past the source's right edge
    EXPECT_EQ(dst.Pixel(0, 3), kWhite);  // past its bottom
    // Entirely outside: nothing changes and nothing is touched out of bounds.
    dst.Paste(100, 100, 5, 5, src, 0, 0);
    dst.Paste(0, 0, 5, 5, src, 10, 10);
    // Other bits are converted.
    Bitmap bw;
    ASSERT_TRUE(bw.Create(9, 2, 1));
    Bitmap black;
    ASSERT_TRUE(black.Create(3, 2, 24));
    black.Fill(kBlack);
    // Only columns 7 and 8 fit. The 24-bit black becomes 1-bit black.
    bw.Paste(7, 0, 3, 2, black, 0, 0);
    EXPECT_EQ(bw.Pixel(6, 0), kWhite);
    EXPECT_EQ(bw.Pixel(7, 1), kBlack);
    EXPECT_EQ(bw.Pixel(8, 1), kBlack);
}

}  // namespace
}  // namespace tq482::imaging
