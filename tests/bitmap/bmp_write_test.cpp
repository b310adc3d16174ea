// BMP files the toolkit writes, checked field by field at the documented
// offsets and decoded by an independent program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "render/job/save_page.h"
#include "common/bitmap/ibitmap.h"
#include "platform/locations/locations.h"
#include "render/job/job.h"
#include "tests/bitmap/bmp_fixture.h"

namespace fs = std::filesystem;
using namespace bmptest;

namespace {

TEST(CreateBmp, HeadersPaletteAndZeroRows) {
    const fs::path dir = TestDir("create");
    struct Case { int bits; int width, height; uint32_t offset, stride, entries; };
    // offset = 54 + 4 x entries (62, 118, 1078, then 54 with no palette); stride is the row
    // rounded up to 4 bytes: 33 one-bit pixels need 5 bytes and take 8, nine 4-bit pixels 36 bits
    // take 8, and five 24-bit pixels 15 bytes take 16.
    const Case cases[] = {
        {1, 33, 3, 62, 8, 2},   {4, 9, 2, 118, 8, 16}, {8, 3, 5, 1078, 4, 256},
        {16, 3, 2, 54, 8, 0},   {24, 5, 3, 54, 16, 0},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / (std::to_string(c.bits) + "c.bmp");
        iBitmap obj;
        // 600 is the resolution in dots per inch that becomes the pels-per-meter fields checked
        // below.
        ASSERT_EQ(iBitmap_CreateBMP(&obj, path.c_str(), c.bits, 600, c.width, c.height), 1);
        const ParsedBmp p = ParseBmp(path);
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(p.dataOffset, c.offset);
        EXPECT_EQ(p.fileSize, c.offset + c.stride * c.height);
        EXPECT_EQ(p.actualSize, p.fileSize);
        EXPECT_EQ(p.infoSize, 40u);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.planes, 1);
        EXPECT_EQ(p.bits, c.bits);
        EXPECT_EQ(p.compression, 0u);
        EXPECT_EQ(p.imageSize, c.stride * c.height);
        EXPECT_EQ(p.xPelsPerMeter, 23622);  // 600 x 10000 / 254
        EXPECT_EQ(p.yPelsPerMeter, 23622);
        EXPECT_EQ(p.colorsUsed, c.entries);
        EXPECT_EQ(p.colorsImportant, c.entries);
        // New rows are zero-filled, so every pixel reads as palette index 0 or black.
        for (uint32_t v : p.picture.pixels) {
            EXPECT_EQ(v, 0u);
        }
        if (c.bits == 1) {
            EXPECT_EQ(p.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
        }
        if (c.bits == 4) {
            // The 4-bit ramp steps by 0x10 per entry, but entry 15 is white rather than 0xF0F0F0.
            EXPECT_EQ(p.palette[1], 0x101010u);
            EXPECT_EQ(p.palette[14], 0xE0E0E0u);
            EXPECT_EQ(p.palette[15], 0xFFFFFFu);
        }
        if (c.bits == 8) {
            // The 8-bit palette is the identity gray ramp, entry i being (i, i, i).
            for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(p.palette[i], i << 16 | i << 8 | i);
        }
    }
}

TEST(CreateBmp, Refusals) {
    const fs::path dir = TestDir("create_refused");
    iBitmap obj;
    const std::string ok = (dir / "x.bmp").string();
    // Unsupported depths give -3, an unwritable folder -4, and an empty or null name or a
    // non-positive size -7; none of these leaves the file behind.
    EXPECT_EQ(iBitmap_CreateBMP(&obj, ok.c_str(), 32, 600, 4, 4), -3);  // no palette for 32 bits
    EXPECT_EQ(iBitmap_CreateBMP(&obj, ok.c_str(), 12, 600, 4, 4), -3);
    EXPECT_EQ(iBitmap_CreateBMP(&obj, (dir / "missing" / "x.bmp").c_str(), 8, 600, 4, 4), -4);
    EXPECT_EQ(iBitmap_CreateBMP(&obj, "", 8, 600, 4, 4), -7);
    EXPECT_EQ(iBitmap_CreateBMP(&obj, nullptr, 8, 600, 4, 4), -7);
    EXPECT_EQ(iBitmap_CreateBMP(&obj, ok.c_str(), 8, 600, 0, 4), -7);
    EXPECT_EQ(iBitmap_CreateBMP(&obj, ok.c_str(), 8, 600, 4, -1), -7);
    EXPECT_FALSE(fs::exists(ok));
}

// The toolkit's 1-, 8- and 24-bit outputs open in netpbm's reader with the
// picture the right way up: the sources are stored bottom-up by file and the
// dumped page is top line first in memory.
TEST(IndependentReader, ToolkitFilesDecodeWithBmptopnm) {
    if (!HaveBmptopnm()) GTEST_SKIP() << "bmptopnm (netpbm) is not installed";
    const fs::path dir = TestDir("bmptopnm");
    iBitmap obj;

    // A colour picture with a distinct top row and left column.
    Picture colour = MakePicture(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) colour.At(x, y) = static_cast<uint32_t>((40 * x) << 16 | (90 * y) << 8 | (x + y) * 20);
    const fs::path src = dir / "colour.bmp";
    WriteFile(src, EncodeBmp(colour, Layout{}.Bits(24)));

    // 24 bits: tiled to 7 x 4.
    const fs::path tiled = dir / "tiled.bmp";
    // Tiling the 5 x 3 picture to 7 x 4 wraps at x = 5 and y = 3.
    ASSERT_EQ(iBitmap_BMPTiledImage(&obj, src.c_str(), tiled.c_str(), 7, 4), 1);
    Pnm p = DecodeWithBmptopnm(tiled);
    ASSERT_EQ(p.kind, '6');
    ASSERT_EQ(p.width, 7);
    ASSERT_EQ(p.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(p.pixels[y * 7 + x], colour.At(x % 5, y % 3)) << x << "," << y;

    // 8 bits: gray conversion.
    const fs::path gray = dir / "gray.bmp";
    ASSERT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), gray.c_str()), 1);
    p = DecodeWithBmptopnm(gray);
    ASSERT_EQ(p.kind, '5');
    ASSERT_EQ(p.width, 5);
    ASSERT_EQ(p.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint32_t c = colour.At(x, y);
            // Blue weight 17, green 53, red 30, plus 1 before truncating; for pixel (1, 1), red
            // 40, green 90, blue 40: (680 + 4770 + 1200 + 1) / 100 = 66.
            EXPECT_EQ(p.pixels[y * 5 + x], (17 * (c & 0xFF) + 53 * ((c >> 8) & 0xFF) + 30 * (c >> 16) + 1) / 100);
        }

    // 1 bit: line art of the gray picture (PBM: 1 is black).
    const fs::path bw = dir / "bw.bmp";
    ASSERT_EQ(iBitmap_BMPGrayToLineart(&obj, gray.c_str(), bw.c_str()), 1);
    p = DecodeWithBmptopnm(bw);
    ASSERT_EQ(p.kind, '4');
    ASSERT_EQ(p.width, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint32_t c = colour.At(x, y);
            const uint32_t g = (17 * (c & 0xFF) + 53 * ((c >> 8) & 0xFF) + 30 * (c >> 16) + 1) / 100;
            // Gray 128 or more becomes white, which PBM writes as 0.
            EXPECT_EQ(p.pixels[y * 5 + x], g >= 128 ? 0u : 1u) << x << "," << y;
        }
}

// Finds the one dump file in the shared folder.
fs::path OnlyDump(const fs::path& folder, fs::path* temp) {
    // Only names starting with 'p' count; the last .bmp seen is returned and a .tmp is stored
    // through temp when it is non-null, and an empty path comes back if no dump is found.
    fs::path bmp;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name[0] != 'p') continue;
        if (e.path().extension() == ".bmp") bmp = e.path();
        if (e.path().extension() == ".tmp" && temp) *temp = e.path();
    }
    return bmp;
}

TEST(SavePage, DumpsThePageTopLineFirst) {
    // Locate needs the test root from this variable, which ctest sets.
    if (!std::getenv("TQ482_ROOT")) GTEST_SKIP() << "needs the test root (run through ctest)";
    const fs::path folder = tq482::platform::Locate(tq482::platform::Location::SharedDocuments);
    ASSERT_FALSE(folder.empty());
    struct Case { uint32_t width, height, widthBytes; };
    // 64 pixels: the page's row length is the file's; 40 pixels: rows of 5
    // bytes go into rows of 8.
    for (const Case& c : {Case{64, 3, 8}, Case{40, 4, 5}}) {
        JOB job;
        job.printQuality = 600;
        job.yResolution = 600;
        job.fmWidth = c.width;
        job.fmHeight = c.height;
        job.fmWidthBytes = c.widthBytes;
        job.page.resize(c.widthBytes * c.height);
        // i x 29 + 1 gives neighbouring bytes different bit patterns, so swapped rows, reversed
        // bits or lost padding all show.
        for (size_t i = 0; i < job.page.size(); ++i) job.page[i] = static_cast<uint8_t>(i * 29 + 1);

        ASSERT_EQ(Band_SavePage(job), 1);
        fs::path temp;
        const fs::path bmp = OnlyDump(folder, &temp);
        // The dump leaves its temporary file behind, and the test expects it to be there.
        EXPECT_FALSE(temp.empty()) << "the empty temporary file stays";
        const ParsedBmp p = ParseBmp(bmp);
        EXPECT_EQ(p.bits, 1);
        EXPECT_EQ(p.dataOffset, 62u);
        EXPECT_EQ(p.width, static_cast<int32_t>(c.width));
        EXPECT_EQ(p.height, static_cast<int32_t>(c.height));
        EXPECT_EQ(p.actualSize, p.fileSize);
        EXPECT_EQ(p.xPelsPerMeter, 23622);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                EXPECT_EQ(p.picture.At(x, y), (job.page[y * c.widthBytes + x / 8] >> (7 - x % 8)) & 1u)
                    << x << "," << y;
        if (HaveBmptopnm()) {
            const Pnm pnm = DecodeWithBmptopnm(bmp);
            ASSERT_EQ(pnm.kind, '4');
            for (uint32_t x = 0; x < c.width; ++x)  // top line: palette 0 black, PBM 1 black
                EXPECT_EQ(pnm.pixels[x], 1u - ((job.page[x / 8] >> (7 - x % 8)) & 1u));
        }
        // Removing this case's files keeps OnlyDump from finding them in the next case.
        fs::remove(bmp);
        fs::remove(temp);
        fs::remove(fs::path(bmp).concat(".pnm"));
    }

    JOB small;
    small.fmWidth = 64;
    small.fmHeight = 10;
    small.fmWidthBytes = 8;
    // 10 lines of 8 bytes need 80, but only 72 are present, and the dump returns 0.
    small.page.resize(8 * 9);  // one line short
    EXPECT_EQ(Band_SavePage(small), 0);
}

}  // namespace
