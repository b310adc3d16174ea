// The text watermark rasteriser: font heights, layout, the screened BMP
// (read back with the independent reader and with netpbm) and its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/devmode/u16.h"
#include "common/textwm/textwm.h"
#include "tests/bitmap/bmp_fixture.h"

namespace fs = std::filesystem;

namespace {

// Name and string both take the text, the face is always DejaVu Sans, and each number is cut to 16
// bits.
WM_ITEM Item(const char16_t* text, unsigned size, unsigned angle, unsigned placement = 0, unsigned density = 100) {
    WM_ITEM item{};
    item.wValid = 1;
    U16Set(item.szName, WM_ITEM_NAME_LEN, text);
    U16Set(item.szString, WM_ITEM_STRING_LEN, text);
    U16Set(item.szFaceName, WM_ITEM_FACE_LEN, u"DejaVu Sans");
    item.wFontSize = static_cast<uint16_t>(size);
    item.wAngleDegree = static_cast<uint16_t>(angle);
    item.wPlacement = static_cast<uint16_t>(placement);
    item.wDensity = static_cast<uint16_t>(density);
    return item;
}

// A square table of side * side equal entries.
std::vector<uint8_t> Table(int side, uint8_t value) { return std::vector<uint8_t>(size_t(side) * side, value); }

// Renders with a 16 x 16 table of zeros (every text pixel kept at any shading).
int Render(const fs::path& out, const WM_ITEM& item, int w, int h, float scale = 0.1f,
           const std::vector<uint8_t>& table = Table(16, 0), int tableSide = 16) {
    iBitmap obj;
    // 4 and 7 are the page density and the maximum density, the positions the refusal cases vary.
    return iBitmap_BMPCreateTextWM(&obj, out.c_str(), item, w, h, 1, 4, 7, scale, table.data(), tableSide, tableSide);
}

struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    // Both bounds are exclusive, so the centre is the midpoint of the ink span.
    double CenterX() const { return (left + right) / 2.0; }
    double CenterY() const { return (top + bottom) / 2.0; }
};
// Black pixels (palette index 0) of a parsed file.
Ink InkOf(const bmptest::Picture& p) {
    Ink ink;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y) == 0) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
                ++ink.count;
            }
    return ink;
}

}  // namespace

TEST(TextWatermark, FontHeightInTenthsOfAPoint) {
    struct Case {
        unsigned size;
        int minSize, divisor, sizeScale, pages, expected;
    } cases[] = {
        {72, 18, 1, 0, 4, 39},        // preview, 4 pages per sheet: 72 x 5 x 100 / 915
        {72, 18, 1, 0, 6, 39},        // 6 pages per sheet are sized like 4
        {10, 18, 1, 0, 1, 19},        // raised to the minimum size: 18 x 10 x 100 / 915
        {72, 0, 0, 0, 16, 144},       // no divisor
        {72, 0, -1, 0, 1, 80},        // negative divisor: / 9
        {72, 0, 0, 0, 3, 720},        // a count without a factor keeps 10
        {72, 0, 0, 69, 1, 4968},      // bitmap service at 600 dpi
        {288, 0, 0, 276, 1, 79488},   // 32 bits: not 13952
    };
    // The results are integer quotients, so 72 * 5 * 100 / 915 = 36000 / 915 gives 39, not 39.3;
    // 288 * 276 = 79488, which cut to 16 bits would be 79488 - 65536 = 13952.
    for (const Case& c : cases)
        EXPECT_EQ(znWatermarkFontHeight(c.size, c.minSize, c.divisor, c.sizeScale, c.pages), c.expected)
            << c.size << " pt, " << c.pages << " pages, scale " << c.sizeScale;
}

TEST(TextWatermark, LayoutCentresOrTilesTheTurnedBox) {
    // Centred, horizontal: one line, cell centred.
    WatermarkLayout one = znWatermarkLayout(1000, 800, 400, 100, 0, 0);
    ASSERT_EQ(one.ys.size(), 1u);
    EXPECT_EQ(one.x, 300);
    EXPECT_EQ(one.ys[0], 350);
    // Tiled, horizontal: lines cy + 1 apart, the first above the top, the last
    // starting inside the rectangle.
    WatermarkLayout tiled = znWatermarkLayout(1000, 800, 400, 100, 0, 1);
    ASSERT_GE(tiled.ys.size(), 8u);
    for (size_t i = 1; i < tiled.ys.size(); ++i) EXPECT_EQ(tiled.ys[i] - tiled.ys[i - 1], 101);
    EXPECT_LT(tiled.ys.front(), 0);
    EXPECT_LT(tiled.ys.back(), 800);
    EXPECT_GE(tiled.ys.back() + 101, 800);
    // The spacing never exceeds the text width.
    WatermarkLayout narrow = znWatermarkLayout(1000, 800, 60, 100, 0, 1);
    ASSERT_GE(narrow.ys.size(), 2u);
    // A width of 60 is below cy + 1 = 101, so the line spacing drops to 60.
    EXPECT_EQ(narrow.ys[1] - narrow.ys[0], 60);
    // Nothing for an empty box.
    EXPECT_TRUE(znWatermarkLayout(1000, 800, 0, 0, 0, 0).ys.empty());
}

TEST(TextWatermark, FullTurnDrawsLikeNoTurnAndFortyFiveDegreesIsCentred) {
    const fs::path dir = bmptest::TestDir("textwm-angles");
    ASSERT_EQ(Render(dir / "a0.bmp", Item(u"HOHOH", 72, 0), 600, 500), 1);
    ASSERT_EQ(Render(dir / "a360.bmp", Item(u"HOHOH", 72, 360), 600, 500), 1);
    // The files are compared byte for byte, so a turn of 360 degrees must draw the same as none.
    EXPECT_EQ(bmptest::ReadFile(dir / "a0.bmp"), bmptest::ReadFile(dir / "a360.bmp"));

    ASSERT_EQ(Render(dir / "a45.bmp", Item(u"HOHOH", 72, 45), 600, 500), 1);
    const bmptest::ParsedBmp bmp = bmptest::ParseBmp(dir / "a45.bmp");
    const Ink ink = InkOf(bmp.picture);
    ASSERT_GT(ink.count, 100);
    EXPECT_NEAR(ink.CenterX(), 300, 2);
    // The 45-degree ink must be centred on the 600 x 500 page, within 2 pixels.
    EXPECT_NEAR(ink.CenterY(), 250, 2);
    // At 45 degrees the turned line is as wide as it is high.
    EXPECT_GT(ink.right - ink.left, 120);
    EXPECT_NEAR(ink.right - ink.left, ink.bottom - ink.top, 4);
    // Counter-clockwise: the line rises to the right (its first letter is bottom-left).
    int lowLeft = 0, lowRight = 0;
    // Only the lower half of the ink is scanned, split at the centre column.
    for (int y = int(ink.CenterY()); y < ink.bottom; ++y)
        for (int x = ink.left; x < ink.right; ++x)
            if (bmp.picture.At(x, y) == 0) ++(x < ink.CenterX() ? lowLeft : lowRight);
    // A line rising to the right puts its lower half mostly on the left.
    EXPECT_GT(lowLeft, 4 * lowRight);
}

TEST(TextWatermark, FileLayoutAndOddWidthsReadBackWithNetpbm) {
    const fs::path dir = bmptest::TestDir("textwm-widths");
    // Widths 1, 31, 33 and 600 pad rows to 4, 4, 8 and 76 bytes, around the 32-pixel boundary.
    for (int width : {1, 31, 33, 600}) {
        const fs::path out = dir / ("w" + std::to_string(width) + ".bmp");
        ASSERT_EQ(Render(out, Item(u"W", 20, 0), width, 40, 0.5f), 1) << width;
        const bmptest::ParsedBmp bmp = bmptest::ParseBmp(out);
        const uint32_t stride = (uint32_t(width) + 31) / 32 * 4;
        // 62 is 14 bytes of file header, 40 of info header and two 4-byte palette entries; for
        // width 33 the file is 62 + 40 * 8 = 382 bytes.
        EXPECT_EQ(bmp.fileSize, 62 + 40 * stride);
        EXPECT_EQ(bmp.actualSize, bmp.fileSize);
        EXPECT_EQ(bmp.dataOffset, 62u);
        EXPECT_EQ(bmp.infoSize, 40u);
        EXPECT_EQ(bmp.width, width);
        EXPECT_EQ(bmp.height, 40) << "positive: bottom-up rows";
        EXPECT_EQ(bmp.bits, 1);
        EXPECT_EQ(bmp.imageSize, 40 * stride);
        EXPECT_EQ(bmp.xPelsPerMeter, 23622);
        EXPECT_EQ(bmp.colorsUsed, 2u);
        EXPECT_EQ(bmp.colorsImportant, 2u);
        EXPECT_EQ(bmp.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
        for (uint8_t pad : bmp.padding) EXPECT_EQ(pad & 0xFF, pad);  // present, any value is legal
        // When netpbm is missing, each width still gets the checks above, and the test is marked
        // skipped only at the end.
        if (!bmptest::HaveBmptopnm()) continue;
        const bmptest::Pnm pnm = bmptest::DecodeWithBmptopnm(out);
        ASSERT_EQ(pnm.kind, '4') << width;
        ASSERT_EQ(pnm.width, width);
        ASSERT_EQ(pnm.height, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(pnm.pixels[size_t(y) * width + x], bmp.picture.At(x, y) == 0 ? 1u : 0u) << x << "," << y;
    }
    if (!bmptest::HaveBmptopnm()) GTEST_SKIP() << "bmptopnm (netpbm) is not installed";
}

TEST(TextWatermark, ShadingKeepsTextPixelsWhereTheThresholdReachesTheTable) {
    const fs::path dir = bmptest::TestDir("textwm-shading");
    const WM_ITEM solid = Item(u"MMM", 72, 0, 0, 100);
    ASSERT_EQ(Render(dir / "solid.bmp", solid, 400, 200), 1);
    const bmptest::Picture text = bmptest::ParseBmp(dir / "solid.bmp").picture;
    // Entries alternate 5 and 6 in a checkerboard; 254 and 255 likewise.
    std::vector<uint8_t> low(256), high(256);
    // (i + j) even holds the lower entry, 5 or 254, and odd holds 6 or 255.
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            low[j * 16 + i] = (i + j) % 2 ? 6 : 5;
            high[j * 16 + i] = (i + j) % 2 ? 255 : 254;
        }
    struct Case {
        unsigned density;
        const std::vector<uint8_t>* table;
    } cases[] = {{20, &low}, {100, &high}};
    for (const Case& c : cases) {
        WM_ITEM item = solid;
        item.wDensity = static_cast<uint16_t>(c.density);
        const fs::path out = dir / ("d" + std::to_string(c.density) + ".bmp");
        ASSERT_EQ(Render(out, item, 400, 200, 0.1f, *c.table), 1);
        const bmptest::ParsedBmp bmp = bmptest::ParseBmp(out);
        // Image row j of the stored (bottom-up) rows uses table row j mod 16.
        int kept = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 400; ++x) {
                // Table rows follow stored rows, and the bottom image row is stored first, so
                // image row y is stored row 199 - y.
                const int storedRow = 199 - y;
                // Since 16 is even, the parity of x + storedRow equals the parity of the table
                // cell, so this marks the cells holding 5 or 254.
                const bool patternOn = (x + storedRow) % 2 == 0;
                const bool black = bmp.picture.At(x, y) == 0;
                ASSERT_EQ(black, text.At(x, y) == 0 && patternOn) << c.density << " at " << x << "," << y;
                kept += black;
            }
        EXPECT_GT(kept, 100);
    }
}

TEST(TextWatermark, RefusesWhatItCannotScreenOrWrite) {
    const fs::path dir = bmptest::TestDir("textwm-refusals");
    const WM_ITEM item = Item(u"X", 20, 0);
    // The table is 32 x 32 of zeros, so the 16 x 16 case reads only its first 256 entries.
    const std::vector<uint8_t> table = Table(32, 0);
    iBitmap obj;
    struct Case {
        const char* what;
        const char* path;
        const uint8_t* table;
        int tw, th, pageDensity, maxDensity;
        unsigned shading;
        int expected;
    } cases[] = {
        {"no path", "", table.data(), 16, 16, 4, 7, 100, 249},
        {"no table", "x.bmp", nullptr, 16, 16, 4, 7, 100, 249},
        {"width 20", "x.bmp", table.data(), 20, 16, 4, 7, 100, 249},
        {"width 64", "x.bmp", table.data(), 64, 16, 4, 7, 100, 249},
        {"width 0", "x.bmp", table.data(), 0, 16, 4, 7, 100, 249},
        {"height 33", "x.bmp", table.data(), 16, 33, 4, 7, 100, 249},
        {"height 0", "x.bmp", table.data(), 16, 0, 4, 7, 100, 249},
        {"page density 0", "x.bmp", table.data(), 16, 16, 0, 7, 100, 249},
        {"max below page", "x.bmp", table.data(), 16, 16, 4, 3, 100, 249},
        {"shading 30", "x.bmp", table.data(), 16, 16, 4, 7, 30, 249},
        {"16 x 16", "ok16.bmp", table.data(), 16, 16, 4, 7, 100, 1},
        {"32 x 32", "ok32.bmp", table.data(), 32, 32, 4, 7, 100, 1},
    };
    // Table sides other than 16 or 32, no path, no table, a page density of 0, a maximum below the
    // page density and a shading of 30 all return 249.
    for (const Case& c : cases) {
        WM_ITEM it = item;
        it.wDensity = static_cast<uint16_t>(c.shading);
        // An empty path is passed as an empty string, not as a path in the test folder.
        const std::string path = *c.path ? (dir / c.path).string() : std::string();
        EXPECT_EQ(iBitmap_BMPCreateTextWM(&obj, path.c_str(), it, 64, 32, 1, c.pageDensity, c.maxDensity, 1.0f,
                                          c.table, c.tw, c.th),
                  c.expected)
            << c.what;
        // Only refused cases that name a file are checked for leftovers.
        if (c.expected != 1 && *c.path) {
            EXPECT_FALSE(fs::exists(path)) << c.what;
        }
    }
    // A folder that does not exist: failure, nothing written.
    EXPECT_EQ(Render(dir / "missing" / "x.bmp", item, 64, 32), kTextWmFileFail);
    // The missing folder must not be created either.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(TextWatermark, TargetLinkIsReplacedNotFollowed) {
    const fs::path dir = bmptest::TestDir("textwm-link");
    bmptest::WriteFile(dir / "victim", {'k', 'e', 'e', 'p'});
    // The target name is a link to a file whose contents must survive.
    fs::create_symlink(dir / "victim", dir / "out.bmp");
    ASSERT_EQ(Render(dir / "out.bmp", Item(u"X", 20, 0), 64, 32), 1);
    EXPECT_FALSE(fs::is_symlink(dir / "out.bmp"));
    // The victim keeps its four bytes, so the write went to a new file at the link's name.
    EXPECT_EQ(bmptest::ReadFile(dir / "victim"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(bmptest::ParseBmp(dir / "out.bmp").width, 64);
}

TEST(TextWatermark, MissingFaceDrawsNothing) {
    const fs::path dir = bmptest::TestDir("textwm-face");
    WM_ITEM item = Item(u"MMM", 72, 0);
    U16Set(item.szFaceName, WM_ITEM_FACE_LEN, u"No Such Face Anywhere");
    // The render still succeeds, yet no pixel is black.
    ASSERT_EQ(Render(dir / "none.bmp", item, 300, 200), 1);
    EXPECT_EQ(InkOf(bmptest::ParseBmp(dir / "none.bmp").picture).count, 0);
}
