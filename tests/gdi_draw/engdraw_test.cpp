// The engine stand-in's own drawing: raster operations against their truth
// tables, masks, clips and their enumeration, translations, stretching and
// paths, on small bitmaps checked pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/engdraw.h"

namespace {

// A locked top-down bitmap the engine allocates.
struct Bitmap {
    HBITMAP h;
    SURFOBJ* so;
    Bitmap(LONG w, LONG hgt, ULONG format) {
        h = EngCreateBitmap({w, hgt}, format == BMF_1BPP ? (w + 31) / 32 * 4 : (w * 3 + 3) / 4 * 4, format,
                            BMF_TOPDOWN, nullptr);
        so = EngLockSurface(h);
    }
    ~Bitmap() {
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    uint8_t* Line(LONG y) const { return static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta; }
    int Bit(LONG x, LONG y) const { return (Line(y)[x / 8] >> (7 - x % 8)) & 1; }
    void SetBit(LONG x, LONG y, int v) {
        const auto m = static_cast<uint8_t>(0x80 >> (x % 8));
        Line(y)[x / 8] = v ? Line(y)[x / 8] | m : Line(y)[x / 8] & static_cast<uint8_t>(~m);
    }
};

// Every ternary operation on every combination of pattern, source and
// target bit: the result is the operation's bit at index P S D.
TEST(EngineDrawing, EveryRasterOperationFollowsItsTruthTable) {
    // Columns 0..7 carry the eight combinations (P = bit 2, S = bit 1, D = bit 0).
    Bitmap pattern(8, 1, BMF_1BPP), source(8, 1, BMF_1BPP);
    for (LONG i = 0; i < 8; ++i) {
        pattern.SetBit(i, 0, (i >> 2) & 1);
        source.SetBit(i, 0, (i >> 1) & 1);
    }
    const ULONG indexes[2] = {0x000000, 0xFFFFFF};  // pattern index as it is
    BRUSHOBJ* brush = GdiCreatePatternBrush(pattern.h, indexes, 6, pattern.so, nullptr);
    for (int rop = 0; rop < 256; ++rop) {
        Bitmap target(8, 1, BMF_1BPP);
        for (LONG i = 0; i < 8; ++i) target.SetBit(i, 0, i & 1);
        RECTL r{0, 0, 8, 1};
        POINTL at{0, 0};
        ASSERT_TRUE(EngBitBlt(target.so, source.so, nullptr, nullptr, nullptr, &r, &at, nullptr, brush, &at,
                              ROP4(rop | rop << 8)));
        for (LONG i = 0; i < 8; ++i) ASSERT_EQ(target.Bit(i, 0), (rop >> i) & 1) << "rop " << rop << " at " << i;
    }
    GdiDeleteBrush(brush);
}

TEST(EngineDrawing, MaskPicksTheOperationAndClipsLimitIt) {
    Bitmap target(16, 4, BMF_1BPP), mask(16, 4, BMF_1BPP);
    for (LONG x = 0; x < 16; ++x) mask.SetBit(x, 1, x % 2);
    RECTL r{0, 0, 16, 4};
    POINTL at{0, 0};
    ASSERT_TRUE(EngBitBlt(target.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xFFFF));
    // Where the mask is 1 black (0x00), where it is 0 the target kept (0xAA).
    ASSERT_TRUE(EngBitBlt(target.so, nullptr, mask.so, nullptr, nullptr, &r, nullptr, &at, nullptr, nullptr, 0xAA00));
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 16; ++x) EXPECT_EQ(target.Bit(x, y), !(y == 1 && x % 2)) << x << "," << y;
    ASSERT_TRUE(EngBitBlt(target.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000));
    // A complex clip: whiteness only inside its two rectangles.
    const RECTL rects[2] = {{1, 0, 3, 2}, {10, 2, 12, 4}};
    CLIPOBJ* clip = GdiCreateClip(rects, 2);
    ASSERT_TRUE(EngBitBlt(target.so, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xFFFF));
    int white = 0;
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 16; ++x) white += target.Bit(x, y);
    EXPECT_EQ(white, 8);
    EXPECT_EQ(target.Bit(2, 1), 1);
    EXPECT_EQ(target.Bit(11, 3), 1);
    // Enumerated one rectangle at a time.
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0), 2u);
    ENUMRECTS one{};
    EXPECT_TRUE(CLIPOBJ_bEnum(clip, sizeof one, reinterpret_cast<ULONG*>(&one)));
    EXPECT_EQ(one.c, 1u);
    EXPECT_EQ(one.arcl[0].left, 1);
    EXPECT_FALSE(CLIPOBJ_bEnum(clip, sizeof one, reinterpret_cast<ULONG*>(&one)));
    EXPECT_EQ(one.arcl[0].left, 10);
    GdiDeleteClip(clip);
}

TEST(EngineDrawing, TranslationsAndStretching) {
    // Bitmap indexes through a table: index 1 (black) onto a 24-bit target.
    Bitmap source(4, 2, BMF_1BPP), target(8, 4, BMF_24BPP);
    source.SetBit(1, 0, 1);
    const ULONG colors[2] = {0xFFFFFF, 0x102030};
    XLATEOBJ* xlate = GdiCreateXlate(colors, 2, BMF_24BPP);
    ULONG pal[2] = {};
    ASSERT_EQ(XLATEOBJ_cGetPalette(xlate, XO_SRCPALETTE, 2, pal), 2u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&pal[1]);
    EXPECT_EQ(bytes[0], 0x10);  // red, green, blue
    EXPECT_EQ(bytes[2], 0x30);
    RECTL to{0, 0, 8, 4}, from{0, 0, 4, 2};
    POINTL org{0, 0};
    ASSERT_TRUE(EngStretchBlt(target.so, source.so, nullptr, nullptr, xlate, nullptr, &org, &to, &from, nullptr,
                              COLORONCOLOR));
    // Doubled: pixel (1, 0) of the source covers (2..3, 0..1), as B, G, R.
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 8; ++x) {
            const uint8_t* p = target.Line(y) + x * 3;
            const bool dark = (x == 2 || x == 3) && y < 2;
            EXPECT_EQ(p[0], dark ? 0x30 : 0xFF) << x << "," << y;
            EXPECT_EQ(p[2], dark ? 0x10 : 0xFF) << x << "," << y;
        }
    GdiDeleteXlate(xlate);
}

TEST(EngineDrawing, PathsAreFilledAndStrokedWhereTheyCoverHalfAPixel) {
    Bitmap target(20, 20, BMF_1BPP);
    RECTL all{0, 0, 20, 20};
    ASSERT_TRUE(EngBitBlt(target.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, nullptr, nullptr,
                          0xFFFF));
    const POINTFIX square[4] = {{2 * 16, 2 * 16}, {12 * 16, 2 * 16}, {12 * 16, 12 * 16}, {2 * 16, 12 * 16}};
    PATHOBJ* path = GdiCreatePath(square, 4, TRUE);
    BRUSHOBJ* black = GdiCreateSolidBrush(0);
    ASSERT_TRUE(EngFillPath(target.so, path, nullptr, black, nullptr, 0x0D0D, FP_WINDINGMODE));
    int dark = 0;
    for (LONG y = 0; y < 20; ++y)
        for (LONG x = 0; x < 20; ++x) dark += !target.Bit(x, y);
    EXPECT_EQ(dark, 100);  // pixels 2..11 both ways
    // A line from (15, 3) to (15, 8): one column, both ends drawn.
    ASSERT_TRUE(EngLineTo(target.so, nullptr, black, 15, 3, 15, 8, nullptr, 0x0D0D));
    for (LONG y = 0; y < 20; ++y) EXPECT_EQ(target.Bit(15, y), y >= 3 && y <= 8 ? 0 : 1) << y;
    EXPECT_EQ(target.Bit(14, 5), 1);
    EXPECT_EQ(target.Bit(16, 5), 1);
    GdiDeleteBrush(black);
    GdiDeletePath(path);

    const GdiDrawCounts left = GdiLiveDrawObjects();
    EXPECT_EQ(left.brushes + left.clips + left.xlates + left.paths, 0u);
}

TEST(EngineDrawing, GradientsAndBlending) {
    Bitmap target(256, 4, BMF_24BPP);
    // Black to white across: pixel x at (x + 0.5) / 256 of the way.
    TRIVERTEX ends[2] = {{0, 0, 0, 0, 0, 0}, {256, 2, 0xFF00, 0xFF00, 0xFF00, 0}};
    GRADIENT_RECT rect{0, 1};
    ASSERT_TRUE(EngGradientFill(target.so, nullptr, nullptr, ends, 2, &rect, 1, nullptr, nullptr,
                                GRADIENT_FILL_RECT_H));
    for (LONG x : {0, 100, 255})
        EXPECT_EQ(target.Line(0)[x * 3], static_cast<int>((x + 0.5) / 256 * 0xFF00) >> 8) << x;
    EXPECT_EQ(target.Line(2)[0], 0);  // below the rectangle: untouched
    // A triangle of one red: inside red, outside untouched.
    TRIVERTEX corners[3] = {{0, 2, 0xFF00, 0, 0, 0}, {8, 2, 0xFF00, 0, 0, 0}, {0, 4, 0xFF00, 0, 0, 0}};
    GRADIENT_TRIANGLE tri{0, 1, 2};
    ASSERT_TRUE(EngGradientFill(target.so, nullptr, nullptr, corners, 3, &tri, 1, nullptr, nullptr,
                                GRADIENT_FILL_TRIANGLE));
    EXPECT_EQ(target.Line(2)[2], 0xFF);  // (0, 2) red: B, G, R
    EXPECT_EQ(target.Line(2)[0], 0x00);
    EXPECT_EQ(target.Line(3)[7 * 3 + 2], 0x00);  // (7, 3) outside
    GRADIENT_TRIANGLE bad{0, 1, 7};
    EXPECT_FALSE(EngGradientFill(target.so, nullptr, nullptr, corners, 3, &bad, 1, nullptr, nullptr,
                                 GRADIENT_FILL_TRIANGLE));

    // Half of white over black is gray 127.
    Bitmap white(2, 2, BMF_24BPP), over(2, 2, BMF_24BPP);
    std::memset(white.so->pvBits, 0xFF, white.so->cjBits);
    BLENDOBJ half{{0, 0, 128, 0}};
    RECTL all{0, 0, 2, 2};
    ASSERT_TRUE(EngAlphaBlend(over.so, white.so, nullptr, nullptr, &all, &all, &half));
    EXPECT_EQ(over.Line(1)[4], 128);
    // Per-pixel alpha is not drawn, and says so.
    half.BlendFunction.AlphaFormat = AC_SRC_ALPHA;
    EngSetLastError(0);
    EXPECT_FALSE(EngAlphaBlend(over.so, white.so, nullptr, nullptr, &all, &all, &half));
    EXPECT_EQ(EngGetLastError(), ERROR_NOT_SUPPORTED);

    // A two-pixel line (red, blue) turned a quarter: its top-left corner at
    // (0, 0), its line running down, its height running right.
    Bitmap pair(2, 1, BMF_24BPP), turned(4, 4, BMF_24BPP);
    const uint8_t redBlue[6] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    std::memcpy(pair.Line(0), redBlue, 6);
    POINTFIX quarter[3] = {{0, 0}, {0, 2 * 16}, {1 * 16, 0}};
    RECTL whole{0, 0, 2, 1};
    ASSERT_TRUE(EngPlgBlt(turned.so, pair.so, nullptr, nullptr, nullptr, nullptr, nullptr, quarter, &whole, nullptr,
                          COLORONCOLOR));
    EXPECT_EQ(turned.Line(0)[2], 0xFF);  // (0, 0) red
    EXPECT_EQ(turned.Line(1)[0], 0xFF);  // (0, 1) blue
    EXPECT_EQ(turned.Line(1)[2], 0x00);
    EXPECT_EQ(turned.Line(0)[3 + 2], 0x00);  // (1, 0) outside: untouched

    // The transparent colour (blue here) leaves the target as it was.
    Bitmap keyed(2, 1, BMF_24BPP);
    RECTL two{0, 0, 2, 1};
    ASSERT_TRUE(EngTransparentBlt(keyed.so, pair.so, nullptr, nullptr, &two, &two, 0x0000FF, 0));
    EXPECT_EQ(keyed.Line(0)[2], 0xFF);  // red copied
    EXPECT_EQ(keyed.Line(0)[3], 0x00);  // blue not
}

// Glyph bitmaps: ink drawn with the foreground, inside the clip, over the
// opaque rectangle filled with the background; then the underline.
TEST(EngineDrawing, GlyphBitmapsOverTheirBackground) {
    Bitmap target(16, 8, BMF_1BPP);  // black
    const uint8_t ink[2] = {0xA0, 0x40};  // 3 x 2: X.X / .X.
    const GLYPHBITS glyph{{0, -2}, {3, 2}, ink};
    GLYPHPOS at[2] = {{1, &glyph, {2, 4}}, {2, &glyph, {12, 4}}};
    STROBJ text{2, 0, 0, {0, 0, 16, 8}, at};
    const RECTL visible{0, 0, 10, 8};
    CLIPOBJ* clip = GdiCreateClip(&visible, 1);  // the second glyph is outside
    BRUSHOBJ* white = GdiCreateSolidBrush(1);
    BRUSHOBJ* black = GdiCreateSolidBrush(0);
    RECTL opaque{0, 1, 16, 6};
    RECTL underline[2] = {{2, 5, 5, 6}, {0, 0, 0, 0}};
    ASSERT_TRUE(EngTextOut(target.so, &text, nullptr, clip, underline, &opaque, black, white, nullptr, 0x0D0D));
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 16; ++x) {
            const bool inOpaque = y >= 1 && y < 6 && x < 10;  // cut by the clip
            const bool ink = (y == 2 && (x == 2 || x == 4)) || (y == 3 && x == 3);
            const bool line = y == 5 && x >= 2 && x < 5;
            EXPECT_EQ(target.Bit(x, y), inOpaque && !ink && !line) << x << "," << y;
        }
    GdiDeleteBrush(white);
    GdiDeleteBrush(black);
    GdiDeleteClip(clip);
}

}  // namespace
