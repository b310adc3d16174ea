// The file operations the overlay chain runs, each on a small fixture, and
// the chain itself.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "common/bitmap/ibitmap.h"
#include "tests/bitmap/bmp_fixture.h"

namespace fs = std::filesystem;
using namespace bmptest;

namespace {

uint32_t GrayOf(uint32_t rgb) {
    // Same weighting as the reader test; 0x123456: (17 x 86 + 53 x 52 + 30 x 18 + 1) / 100 = 4759
    // / 100 = 47.
    return (17 * (rgb & 0xFF) + 53 * ((rgb >> 8) & 0xFF) + 30 * (rgb >> 16) + 1) / 100;
}

// Writes a picture with the given layout and returns its path.
fs::path Source(const fs::path& dir, const std::string& name, const Picture& picture, const Layout& layout) {
    const fs::path path = dir / name;
    WriteFile(path, EncodeBmp(picture, layout));
    return path;
}

TEST(ConvertToGray, EverySourceFormat) {
    const fs::path dir = TestDir("gray");
    Picture pic = MakePicture(6, 3);
    const std::vector<uint32_t> colours = {0xFFFFFF, 0x0000FF, 0xFF0000, 0x00FF00, 0x123456, 0x000000};
    struct Case { int bits; std::vector<uint32_t> palette; uint32_t gap; };
    const Case cases[] = {
        {1, {}, 0}, {4, colours, 0}, {8, colours, 6}, {16, {}, 0}, {24, {}, 10}, {32, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                // i shifts by 2 per row, so each row has a different order and a row flipped in
                // the output fails.
                const int i = (x + 2 * y) % 6;
                // 1 bit alternates 0/1; indexed depths store an index into colours; 16 bits sets
                // one full 5-bit channel (shift 0, 5 or 10); 24 and 32 bits store the colour
                // itself.
                pic.At(x, y) = c.bits == 1 ? (x + y) % 2
                             : c.bits <= 8 ? static_cast<uint32_t>(i)
                             : c.bits == 16 ? (0x1F << (5 * (i % 3))) & 0x7FFF
                                            : colours[i];
            }
        // An empty palette is fine for 1 bit (default two-entry ramp black, white) and unused for
        // direct colour; 8 bits declares only the 6 colours it uses.
        Layout layout = Layout{}.Bits(c.bits).Palette(c.palette).Gap(c.gap).Ppm(11811);
        if (c.bits == 8) layout = layout.Colors(6);
        const fs::path src = Source(dir, std::to_string(c.bits) + "s.bmp", pic, layout);
        const fs::path dst = dir / (std::to_string(c.bits) + "g.bmp");
        iBitmap obj;
        ASSERT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), dst.c_str()), 1);
        const ParsedBmp out = ParseBmp(dst);
        EXPECT_EQ(out.bits, 8);
        EXPECT_EQ(out.dataOffset, 1078u);
        EXPECT_EQ(out.xPelsPerMeter, 11811);
        EXPECT_EQ(out.yPelsPerMeter, 11811);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                const uint32_t v = pic.At(x, y);
                // For 16 bits the weights are the gray weights times 8 (424 = 53 x 8, 136 = 17 x
                // 8, 240 = 30 x 8), so a full 5-bit channel counts as 31 x 8 = 248, not 255.
                uint32_t expected;
                // Index 1 of the default two-entry ramp is white, so it becomes 255.
                if (c.bits == 1) expected = v ? 255 : 0;
                else if (c.bits <= 8) expected = GrayOf(colours[v]);
                else if (c.bits == 16) expected = (424 * ((v >> 5) & 31) + 136 * ((v >> 10) & 31) + 240 * (v & 31) + 1) / 100;
                else expected = GrayOf(v);
                EXPECT_EQ(out.picture.At(x, y), expected) << x << "," << y;
            }
        // Row padding in the output must be zero bytes.
        for (uint8_t pad : out.padding) EXPECT_EQ(pad, 0);
    }
}

Picture Ramp(int width, int height, int from, int to) {
    // Linear ramp in row-major order, top row first, truncating; n - 1 is the divisor, so the
    // picture needs at least two pixels. For 9 x 8, n = 72 and pixel 71 equals to.
    Picture pic = MakePicture(width, height);
    const int n = width * height;
    for (int i = 0; i < n; ++i) pic.pixels[i] = static_cast<uint32_t>(from + (to - from) * i / (n - 1));
    return pic;
}

TEST(Density, AnalysisOfTheValueRange) {
    const fs::path dir = TestDir("density_table");
    // Range 70; the expected tables fit a step g = range / (count + 2), entries running from
    // (count / 2) x g down to its negative: 70 / 7 = 10 for five entries.
    const fs::path src = Source(dir, "ramp.bmp", Ramp(9, 8, 10, 80), {});
    iBitmap obj;
    std::array<int, 5> table{};
    ASSERT_EQ(iBitmap_BuildDensityTbl(&obj, src.c_str(), table.data(), 5), 1);
    EXPECT_EQ(table, (std::array<int, 5>{20, 10, 0, -10, -20}));
    std::array<int, 3> three{};
    ASSERT_EQ(iBitmap_BuildDensityTbl(&obj, src.c_str(), three.data(), 3), 1);
    EXPECT_EQ(three, (std::array<int, 3>{14, 0, -14}));  // g = 70 / 5
    // A zero count or null table gives -7; a missing source gives -4.
    EXPECT_EQ(iBitmap_BuildDensityTbl(&obj, src.c_str(), table.data(), 0), -7);
    EXPECT_EQ(iBitmap_BuildDensityTbl(&obj, src.c_str(), nullptr, 5), -7);
    EXPECT_EQ(iBitmap_BuildDensityTbl(&obj, (dir / "none.bmp").c_str(), table.data(), 5), -4);
}

TEST(Density, LevelsShiftTheGrayValues) {
    const fs::path dir = TestDir("density");
    const Picture pic = Ramp(9, 8, 10, 80);              // g = 10
    const Picture bright = Ramp(9, 8, 0, 250);           // g = 35
    const fs::path src = Source(dir, "ramp.bmp", pic, {});
    const fs::path brightSrc = Source(dir, "bright.bmp", bright, {});
    struct Case { const fs::path* source; const Picture* picture; int level, apply, shift; };
    const Case cases[] = {
        {&src, &pic, 0, 1, 20},   {&src, &pic, 1, 1, 10},  {&src, &pic, 2, 1, 0},
        {&src, &pic, 3, 1, -10},  {&src, &pic, 4, 1, -20}, {&src, &pic, 9, 1, -20},
        {&src, &pic, -1, 1, -20}, {&src, &pic, 0, 0, 0},
        {&brightSrc, &bright, 0, 1, 70},   // capped at 255
        {&brightSrc, &bright, 4, 1, -70},  // floored at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " apply " << c.apply);
        const fs::path dst = dir / "out.bmp";
        iBitmap obj;
        ASSERT_EQ(iBitmap_BMPApplyDensity(&obj, c.source->c_str(), dst.c_str(), c.level, c.apply), 1);
        const ParsedBmp out = ParseBmp(dst);
        ASSERT_EQ(out.bits, 8);
        for (size_t i = 0; i < c.picture->pixels.size(); ++i)
            EXPECT_EQ(out.picture.pixels[i], static_cast<uint32_t>(std::clamp<int>(c.picture->pixels[i] + c.shift, 0, 255)));
        for (uint8_t pad : out.padding) EXPECT_EQ(pad, 0);
    }
    iBitmap obj;
    // An empty target name gives -7.
    EXPECT_EQ(iBitmap_BMPApplyDensity(&obj, src.c_str(), "", 1, 1), -7);
}

TEST(FitRatioScale, TargetSizes) {
    const fs::path dir = TestDir("fit");
    Picture pic = MakePicture(100, 50, 0);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) pic.At(x, y) = static_cast<uint32_t>((x * 2 + y) & 0xFF);
    const fs::path src = Source(dir, "pic.bmp", pic, {});
    struct Case { float ratio; int nDstScale, mode; int rc, width, height; };
    const Case cases[] = {
        {1.0f, 1, 3, 1, 400, 400}, {1.0f, 2, 2, 1, 400, 200}, {1.0f, 1, 0, 1, 100, 50},
        {1.0f, 1, 1, 1, 100, 50},  {0.5f, 1, 0, 1, 200, 100}, {0.5f, 1, 2, 1, 400, 200},
        {1.0f, 3, 3, -7, 0, 0},    {1.0f, 0, 3, -7, 0, 0},    {0.0f, 1, 3, -7, 0, 0},
        {-1.0f, 1, 3, -7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " mode " << c.mode << " nDstScale " << c.nDstScale);
        const fs::path dst = dir / "out.bmp";
        fs::remove(dst);
        iBitmap obj;
        ASSERT_EQ(iBitmap_BMPFitRatioScale(&obj, src.c_str(), dst.c_str(), 400, 400, c.ratio, c.nDstScale, c.mode), c.rc);
        // The scaler state must be released after every call, failed ones included.
        EXPECT_EQ(obj.scale, nullptr) << "scaler state released";
        if (c.rc != 1) continue;
        const ParsedBmp out = ParseBmp(dst);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(out.actualSize, out.fileSize);
        if (c.width == 100) {
            // At unchanged size the rows are copied exactly.
            EXPECT_EQ(out.picture.pixels, pic.pixels) << "rows copied";
        } else {
            // Top-left and bottom-right pixels follow the picture's corners.
            EXPECT_EQ(out.picture.At(0, 0), pic.At(0, 0));
            // The tolerance of 2 leaves room for rounding in the resampling.
            EXPECT_NEAR(static_cast<double>(out.picture.At(c.width - 1, c.height - 1)), pic.At(99, 49), 2.0);
        }
    }
}

// An enlargement reaches its full height (the last rows come from repeating
// the picture's last row) and a uniform picture stays uniform.
TEST(FitRatioScale, EnlargementFillsEveryRow) {
    const fs::path dir = TestDir("fit_uniform");
    for (int bits : {8, 24}) {
        const fs::path src = Source(dir, "u.bmp", MakePicture(7, 5, bits == 8 ? 77 : 0x4D4D4D), Layout{}.Bits(bits));
        const fs::path dst = dir / "big.bmp";
        iBitmap obj;
        // 7 x 5 to 301 x 203 is not a whole-number factor in either direction, so any unfilled
        // last rows would show as pixels of 0.
        ASSERT_EQ(iBitmap_BMPFitRatioScale(&obj, src.c_str(), dst.c_str(), 301, 203, 1.0f, 1, 3), 1);
        const ParsedBmp out = ParseBmp(dst);
        ASSERT_EQ(out.width, 301);
        ASSERT_EQ(out.height, 203);
        for (uint32_t v : out.picture.pixels) ASSERT_EQ(v, bits == 8 ? 77u : 0x4D4D4Du);
    }
    // 1-bit pictures are copied but not scaled.
    const fs::path bw = Source(dir, "bw.bmp", MakePicture(8, 8, 1), Layout{}.Bits(1));
    iBitmap obj;
    // A 1-bit picture succeeds only at its own size; asked for 16 x 16 it gives -3.
    EXPECT_EQ(iBitmap_BMPFitRatioScale(&obj, bw.c_str(), (dir / "bw2.bmp").c_str(), 8, 8, 1.0f, 1, 3), 1);
    EXPECT_EQ(iBitmap_BMPFitRatioScale(&obj, bw.c_str(), (dir / "bw3.bmp").c_str(), 16, 16, 1.0f, 1, 3), -3);
    // A box that leaves no pixel, or more than 65,535.
    const fs::path src = Source(dir, "s.bmp", MakePicture(100, 50, 1), {});
    // A zero-width box, and ratio 1000 with mode 0, both give -3, the value refusal, rather than
    // the -7 argument refusal.
    EXPECT_EQ(iBitmap_BMPFitRatioScale(&obj, src.c_str(), (dir / "z.bmp").c_str(), 0, 100, 1.0f, 1, 3), -3);
    EXPECT_EQ(iBitmap_BMPFitRatioScale(&obj, src.c_str(), (dir / "z.bmp").c_str(), 400, 400, 1000.0f, 1, 0), -3);
}

TEST(TiledImage, RepeatsFromTheTopLeftCorner) {
    const fs::path dir = TestDir("tile");
    for (int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        Picture pic = MakePicture(3, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                pic.At(x, y) = bits == 1 ? (x + y) % 2 : bits == 24 ? 0x010203u * (1 + x + 3 * y) : 1 + x + 3 * y;
        const fs::path src = Source(dir, "p.bmp", pic, Layout{}.Bits(bits));
        const fs::path dst = dir / "t.bmp";
        iBitmap obj;
        ASSERT_EQ(iBitmap_BMPTiledImage(&obj, src.c_str(), dst.c_str(), 7, 5), 1);
        const ParsedBmp out = ParseBmp(dst);
        ASSERT_EQ(out.width, 7);
        ASSERT_EQ(out.height, 5);
        EXPECT_EQ(out.bits, bits);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) EXPECT_EQ(out.picture.At(x, y), pic.At(x % 3, y % 2)) << x << "," << y;
        for (uint8_t pad : out.padding) EXPECT_EQ(pad, 0);
    }
    iBitmap obj;
    const fs::path src = dir / "p.bmp";
    // A zero width or a negative height gives -7.
    EXPECT_EQ(iBitmap_BMPTiledImage(&obj, src.c_str(), (dir / "x.bmp").c_str(), 0, 5), -7);
    EXPECT_EQ(iBitmap_BMPTiledImage(&obj, src.c_str(), (dir / "x.bmp").c_str(), 5, -2), -7);
}

// Threshold matrix whose row r turns the first r+1 pixels of a mid-gray row
// white, so each stored row tells which matrix row it used.
std::vector<uint8_t> MarkedTable(int width, int height) {
    std::vector<uint8_t> t(static_cast<size_t>(width) * height, 255);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c <= r && c < width; ++c) t[r * width + c] = 0;
    return t;
}

int WhiteRun(const ParsedBmp& bmp, int storedRow) {
    // Stored rows count from the bottom of the file, so stored row s is picture row height - 1 -
    // s; the run counts leading pixels equal to 1 (white).
    const int y = bmp.height - 1 - storedRow;
    int n = 0;
    while (n < bmp.width && bmp.picture.At(n, y) == 1) ++n;
    return n;
}

TEST(Halftone, StoredRowsUseTheMatrixRowsInTurn) {
    const fs::path dir = TestDir("halftone");
    const fs::path src = Source(dir, "mid.bmp", MakePicture(16, 20, 128), {});
    const std::vector<uint8_t> table = MarkedTable(16, 16);
    const fs::path dst = dir / "ht.bmp";
    iBitmap obj;
    ASSERT_EQ(iBitmap_BMPGrayToHalftone(&obj, src.c_str(), dst.c_str(), table.data(), 16, 16), 1);
    const ParsedBmp out = ParseBmp(dst);
    ASSERT_EQ(out.bits, 1);
    EXPECT_EQ(out.dataOffset, 62u);
    // 16 one-bit pixels take 2 bytes, padded to 4, so 20 rows need 80 bytes after the 62-byte
    // header and palette.
    EXPECT_EQ(out.fileSize, 62u + 4 * 20);
    EXPECT_EQ(out.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    // stored row -> matrix row: 0 -> 0, 1 -> 0, 2 -> 1, ..., 16 -> 15, 17 -> 0
    const std::pair<int, int> rows[] = {{0, 0}, {1, 0}, {2, 1}, {9, 8}, {16, 15}, {17, 0}, {19, 2}};
    for (auto [stored, matrixRow] : rows) EXPECT_EQ(WhiteRun(out, stored), matrixRow + 1) << "stored row " << stored;
    for (uint8_t pad : out.padding) EXPECT_EQ(pad, 0);

    // Columns repeat the matrix width: an 8-wide matrix over 20 pixels.
    const std::vector<uint8_t> narrow = {0, 255, 0, 255, 0, 255, 0, 255};
    const fs::path src20 = Source(dir, "w20.bmp", MakePicture(20, 1, 100), {});
    // With thresholds 0 and 255, gray 100 is white at even x and black at odd x; x = 8..19
    // continue the pattern only if columns wrap every 8.
    ASSERT_EQ(iBitmap_BMPGrayToHalftone(&obj, src20.c_str(), dst.c_str(), narrow.data(), 8, 1), 1);
    const ParsedBmp n = ParseBmp(dst);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(n.picture.At(x, 0), x % 2 == 0 ? 1u : 0u) << x;
}

TEST(Halftone, MatrixSizes) {
    const fs::path dir = TestDir("halftone_sizes");
    const fs::path src = Source(dir, "g.bmp", MakePicture(4, 4, 128), {});
    const std::vector<uint8_t> table(64 * 64, 100);
    struct Case { int w, h, rc; };
    // Of the widths tried, 8, 32 and 56 pass while 20 and 64 fail; height 32 passes and 33 fails;
    // zero or negative sizes fail.
    const Case cases[] = {{32, 32, 1}, {8, 1, 1}, {56, 32, 1}, {20, 16, -7}, {64, 16, -7},
                          {16, 33, -7}, {0, 16, -7}, {16, 0, -7}, {-8, 16, -7}};
    iBitmap obj;
    for (const Case& c : cases)
        EXPECT_EQ(iBitmap_BMPGrayToHalftone(&obj, src.c_str(), (dir / "o.bmp").c_str(), table.data(), c.w, c.h), c.rc)
            << c.w << " x " << c.h;
    // A null matrix or a null source name gives -7.
    EXPECT_EQ(iBitmap_BMPGrayToHalftone(&obj, src.c_str(), (dir / "o.bmp").c_str(), nullptr, 16, 16), -7);
    EXPECT_EQ(iBitmap_BMPGrayToHalftone(&obj, nullptr, (dir / "o.bmp").c_str(), table.data(), 16, 16), -7);
}

TEST(Lineart, ThresholdAt128) {
    const fs::path dir = TestDir("lineart");
    Picture pic = MakePicture(11, 2);
    const uint32_t values[11] = {0, 127, 128, 255, 127, 128, 1, 200, 127, 128, 64};
    // Row 1 holds 255 minus row 0, so both sides of 128 appear in each row and in both orders.
    for (int x = 0; x < 11; ++x) {
        pic.At(x, 0) = values[x];
        pic.At(x, 1) = 255 - values[x];
    }
    const fs::path src = Source(dir, "g.bmp", pic, {});
    const fs::path dst = dir / "bw.bmp";
    iBitmap obj;
    ASSERT_EQ(iBitmap_BMPGrayToLineart(&obj, src.c_str(), dst.c_str()), 1);
    const ParsedBmp out = ParseBmp(dst);
    ASSERT_EQ(out.bits, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 11; ++x) EXPECT_EQ(out.picture.At(x, y), pic.At(x, y) >= 128 ? 1u : 0u) << x << "," << y;
    for (uint8_t pad : out.padding) EXPECT_EQ(pad, 0);
}

// The overlay chain as the render module runs it for an image watermark:
// gray, density level 1 with the apply switch, stretched to the page,
// screened with the 600-dpi matrix size.
TEST(OverlayChain, ColourPictureBecomesAOneBitPage) {
    const fs::path dir = TestDir("chain");
    Picture pic = MakePicture(37, 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            pic.At(x, y) = x < 18 ? static_cast<uint32_t>(y) : 0xF0E0D0u;  // dark left, light right
    const fs::path work = Source(dir, "picture.bmp", pic, Layout{}.Bits(24).Ppm(2835));
    // An A4 page at 600 dpi (4960 x 7016) divided by 8 in each direction, giving 620 x 877.
    const int pageW = 4960 / 8, pageH = 7016 / 8;
    std::vector<uint8_t> matrix(16 * 16);
    // Thresholds span 40 to 254, since (i x 97) % 215 lies in 0..214.
    for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<uint8_t>(40 + (i * 97) % 215);

    iBitmap obj;
    const fs::path gray = dir / "1gray.bmp", density = dir / "2density.bmp", scaled = dir / "3scale.bmp",
                   screened = dir / "5halftone.bmp";
    ASSERT_EQ(iBitmap_ConvertToGray(&obj, work.c_str(), gray.c_str()), 1);
    ASSERT_EQ(iBitmap_BMPApplyDensity(&obj, gray.c_str(), density.c_str(), 1, 1), 1);
    ASSERT_EQ(iBitmap_BMPFitRatioScale(&obj, density.c_str(), scaled.c_str(), pageW, pageH, 1.0f, 1, 3), 1);
    ASSERT_EQ(iBitmap_BMPGrayToHalftone(&obj, scaled.c_str(), screened.c_str(), matrix.data(), 16, 16), 1);
    iBitmap_ScaleProcess(&obj, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);

    const ParsedBmp out = ParseBmp(screened);
    ASSERT_EQ(out.bits, 1);
    ASSERT_EQ(out.width, pageW);
    ASSERT_EQ(out.height, pageH);
    EXPECT_EQ(out.actualSize, out.fileSize);
    // The source's 2835 pels per meter must survive all four steps.
    EXPECT_EQ(out.xPelsPerMeter, 2835);
    // The dark half prints (mostly black), the light half stays white.
    int whiteLeft = 0, whiteRight = 0;
    for (int y = 0; y < pageH; ++y)
        for (int x = 0; x < pageW / 4; ++x) {
            whiteLeft += out.picture.At(x, y);
            whiteRight += out.picture.At(pageW - 1 - x, y);
        }
    const int quarter = pageH * (pageW / 4);
    // The left quarter must be under 20 percent white and the right quarter over 80 percent.
    EXPECT_LT(whiteLeft, quarter / 5);
    EXPECT_GT(whiteRight, quarter * 4 / 5);
}

}  // namespace
