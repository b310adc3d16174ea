// Watermarks on pages: applying the bitmap, loading it, preparing pictures,
// the text request and the status monitor run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/devmode/u16.h"
#include "platform/ini/profile.h"
#include "render/watermark/watermark.h"
#include "statusmon/textbmp/textbmp.h"
#include "tests/bitmap/bmp_fixture.h"

namespace fs = std::filesystem;

namespace {

// A white page of w x h pixels (set bit = white, as the page path holds it).
JOB WhitePage(uint32_t w, uint32_t h) {
    // Tests the watermark path. WM_LoadWMFile reads a 1-bit bitmap file into a buffer, and
    // WM_ApplyImageWaterMark blackens page pixels from that buffer according to wmType: text at
    // the top-left corner, images centred on a byte boundary. MISC_CreateOverlayWM turns a picture
    // into a page-sized screened 1-bit bitmap. WM_BuildTextRequest writes the request that
    // SM_ParseTextBMPRequest reads, and WM_CreateWMFile runs a status monitor program under a time
    // limit to produce the text bitmap. Pages are JOB records from WhitePage, packed one bit per
    // pixel with a set bit meaning white, and Black reads one pixel; fixture bitmaps are written
    // into a folder per test.
    JOB job;
    job.fmWidth = w;
    job.fmHeight = h;
    // Rows round up to whole bytes, so 90 pixels take (90 + 7) / 8 = 12 bytes.
    job.fmWidthBytes = (w + 7) / 8;
    job.page.assign(size_t(job.fmWidthBytes) * h, 0xFF);
    return job;
}

bool Black(const JOB& job, uint32_t x, uint32_t y) {
    // Pixel x sits in byte x / 8 under mask 0x80 >> (x % 8), so the leftmost pixel is bit 7. A
    // clear bit reads as black.
    return !(job.page[size_t(y) * job.fmWidthBytes + x / 8] & (0x80 >> (x % 8)));
}

// The loaded form of a black w x h 1-bit bitmap (top-down rows).
std::vector<uint8_t> LoadedBlack(const fs::path& dir, int w, int h) {
    const fs::path file = dir / "black.bmp";
    // The palette lists black first and every pixel is index 0, so the picture is all black.
    bmptest::WriteFile(file, bmptest::EncodeBmp(bmptest::MakePicture(w, h, 0),
                                                bmptest::Layout().Bits(1).Palette({0x000000, 0xFFFFFF})));
    std::vector<uint8_t> image;
    // EXPECT is used because gtest's ASSERT cannot appear in a function that returns a value. A
    // failed load leaves image empty.
    EXPECT_TRUE(WM_LoadWMFile(file, &image));
    return image;
}

}  // namespace

TEST(WatermarkApply, TextAtTheCornerImageCentredOnAByte) {
    const fs::path dir = bmptest::TestDir("wm-apply");
    const std::vector<uint8_t> image = LoadedBlack(dir, 20, 10);
    struct Case {
        uint16_t type;
        uint32_t left, top;  // expected first black pixel
    } cases[] = {
        {JOB_WM_TEXT, 0, 0},
        {JOB_WM_IMAGE, 40, 45},  // (100 - 20) / 2 = 40 (a byte boundary), (100 - 10) / 2 = 45
    };
    for (const Case& c : cases) {
        JOB job = WhitePage(100, 100);
        job.wmType = c.type;
        job.wmImage = image.data();
        job.wmImageSize = image.size();
        WM_ApplyImageWaterMark(job);
        for (uint32_t y = 0; y < 100; ++y)
            for (uint32_t x = 0; x < 100; ++x) {
                // Every page pixel is checked: black exactly inside the 20 x 10 rectangle and
                // white everywhere else.
                const bool inside = x >= c.left && x < c.left + 20 && y >= c.top && y < c.top + 10;
                ASSERT_EQ(Black(job, x, y), inside) << c.type << " at " << x << "," << y;
            }
    }
    // Centring rounds down to whole bytes: (90 - 20) / 2 = 35 -> byte 4, pixel 32.
    JOB odd = WhitePage(90, 20);
    odd.wmType = JOB_WM_IMAGE;
    odd.wmImage = image.data();
    odd.wmImageSize = image.size();
    WM_ApplyImageWaterMark(odd);
    EXPECT_FALSE(Black(odd, 31, 5));
    EXPECT_TRUE(Black(odd, 32, 5));
    // Page rows run from (20 - 10) / 2 = 5 to 14, so row 5 is inside, and columns 32 to 51 are the
    // 20 bitmap columns.
    EXPECT_TRUE(Black(odd, 51, 5));
    EXPECT_FALSE(Black(odd, 52, 5)) << "beyond the bitmap's last pixel the page stays";
    // No type, no change.
    JOB none = WhitePage(100, 100);
    none.wmImage = image.data();
    none.wmImageSize = image.size();
    WM_ApplyImageWaterMark(none);
    // With wmType left at its default value, the page must stay byte for byte the same as a fresh
    // white page.
    EXPECT_EQ(none.page, WhitePage(100, 100).page);
}

TEST(WatermarkApply, ImageLargerThanThePageIsCutEquallyAtTopAndBottom) {
    const fs::path dir = bmptest::TestDir("wm-large");
    // 24 x 30 bitmap: rows 0..9 black, 10..19 white, 20..29 black.
    bmptest::Picture p = bmptest::MakePicture(24, 30, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 24; ++x) p.At(x, y) = (y < 10 || y >= 20) ? 0 : 1;
    bmptest::WriteFile(dir / "bands.bmp", bmptest::EncodeBmp(p, bmptest::Layout().Bits(1).Palette({0, 0xFFFFFF})));
    std::vector<uint8_t> image;
    ASSERT_TRUE(WM_LoadWMFile(dir / "bands.bmp", &image));
    // The bitmap's 30 rows exceed the page's 14 by 16, which are split 8 at the top and 8 at the
    // bottom. Page rows 0 to 13 therefore show source rows 8 to 21.
    JOB job = WhitePage(16, 14);  // 8 rows cut at the top and 8 at the bottom
    job.wmType = JOB_WM_IMAGE;
    job.wmImage = image.data();
    job.wmImageSize = image.size();
    WM_ApplyImageWaterMark(job);
    for (uint32_t y = 0; y < 14; ++y) {
        const bool black = y < 2 || y >= 12;  // source rows 8, 9 and 20, 21
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(Black(job, x, y), black) << x << "," << y;
    }
}

TEST(WatermarkLoad, RefusesFilesThatAreNotWholeOneBitBitmaps) {
    const fs::path dir = bmptest::TestDir("wm-load");
    const auto black = bmptest::EncodeBmp(bmptest::MakePicture(8, 4, 0), bmptest::Layout().Bits(1).Palette({0, 0xFFFFFF}));
    auto sizeOff = black;
    // Bytes 2 to 5 of a BMP header hold the file size, so adding one to its low byte makes it
    // disagree with the file's length.
    sizeOff[2] += 1;  // size field no longer the length
    auto shortFile = black;
    shortFile.resize(black.size() - 4);
    // Only the low size byte is matched to the shortened length, so the missing pixel bytes are
    // what must cause the refusal.
    shortFile[2] = static_cast<uint8_t>(shortFile.size());  // consistent size, rows cut
    const auto gray = bmptest::EncodeBmp(bmptest::MakePicture(8, 4, 0), bmptest::Layout().Bits(8));
    const auto inverted =
        bmptest::EncodeBmp(bmptest::MakePicture(8, 4, 0), bmptest::Layout().Bits(1).Palette({0xFFFFFF, 0}));
    const auto topDown = bmptest::EncodeBmp(bmptest::MakePicture(8, 4, 0),
                                            bmptest::Layout().Bits(1).Palette({0, 0xFFFFFF}).TopDown());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {{"size field", sizeOff}, {"rows cut", shortFile}, {"8 bits", gray},
                 {"white first", inverted}, {"top-down", topDown}, {"empty", {}}};
    for (const Case& c : cases) {
        bmptest::WriteFile(dir / "x.bmp", c.bytes);
        std::vector<uint8_t> image;
        EXPECT_FALSE(WM_LoadWMFile(dir / "x.bmp", &image)) << c.what;
    }
    std::vector<uint8_t> image;
    EXPECT_FALSE(WM_LoadWMFile(dir / "missing.bmp", &image));
    // Loaded rows are top-down: a picture black in its top row only.
    bmptest::Picture top = bmptest::MakePicture(8, 4, 1);
    for (int x = 0; x < 8; ++x) top.At(x, 0) = 0;
    bmptest::WriteFile(dir / "top.bmp", bmptest::EncodeBmp(top, bmptest::Layout().Bits(1).Palette({0, 0xFFFFFF})));
    ASSERT_TRUE(WM_LoadWMFile(dir / "top.bmp", &image));
    // In the loaded buffer the rows start at offset 62, run top-down and are 4 bytes apart, so
    // byte 62 is the black top row and byte 66 the white second row.
    EXPECT_EQ(image[62], 0x00);
    EXPECT_EQ(image[62 + 4], 0xFF);
}

TEST(WatermarkOverlay, PictureBecomesAPageSizedScreenedBitmap) {
    const fs::path dir = bmptest::TestDir("wm-overlay");
    // A 24-bit picture, top half black, bottom half white.
    bmptest::Picture p = bmptest::MakePicture(40, 20, 0xFFFFFF);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) p.At(x, y) = 0;
    bmptest::WriteFile(dir / "half.bmp", bmptest::EncodeBmp(p, bmptest::Layout().Bits(24)));
    std::vector<uint8_t> table(256, 128);
    // A 40 x 20 picture, black in its top half, is made into a 160 x 200 one-bit bitmap, with
    // every threshold table entry set to 128.
    ASSERT_EQ(MISC_CreateOverlayWM((dir / "half.bmp").c_str(), (dir / "out.bmp").c_str(), 160, 200, 1, 100,
                                   table.data(), 16, 16, 1, 3, 0, 10),
              1);
    const bmptest::ParsedBmp out = bmptest::ParseBmp(dir / "out.bmp");
    ASSERT_EQ(out.width, 160);
    ASSERT_EQ(out.height, 200);
    ASSERT_EQ(out.bits, 1);
    // Index 0 near the top and index 1 near the bottom keep the picture's black-over-white order.
    EXPECT_EQ(out.picture.At(80, 20), 0u);
    EXPECT_EQ(out.picture.At(80, 180), 1u);

    struct Case {
        const char* what;
        std::string source;
        int width, scaleMethod, expected;
    } cases[] = {
        {"no source name", "", 160, 0, kOverlayBadArgument},
        {"width 0", (dir / "half.bmp").string(), 0, 0, kOverlayBadArgument},
        {"scale method 2", (dir / "half.bmp").string(), 160, 2, kOverlayBadArgument},
        {"missing source", (dir / "none.bmp").string(), 160, 0, kOverlayNoSource},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MISC_CreateOverlayWM(c.source.c_str(), (dir / "bad.bmp").c_str(), c.width, 200, 1, 100,
                                       table.data(), 16, 16, 1, 3, c.scaleMethod, 10),
                  c.expected)
            << c.what;
        EXPECT_FALSE(fs::exists(dir / "bad.bmp")) << c.what;
    }
}

TEST(WatermarkRequest, StatusMonitorReadsBackWhatTheRenderModuleWrites) {
    for (uint32_t dpi : {600u, 1200u}) {
        WatermarkJob job;
        job.dpi = dpi;
        job.width = 4960;
        job.height = 7008;
        job.density = 5;
        job.imgScale = 1250;  // text scale is capped at 1.0
        U16Set(job.item.szName, WM_ITEM_NAME_LEN, u"Draft");
        U16Set(job.item.szString, WM_ITEM_STRING_LEN, u" Draft | copy ");
        U16Set(job.item.szFaceName, WM_ITEM_FACE_LEN, u"DejaVu Sans");
        job.item.wDensity = 60;
        job.item.wFontSize = 96;
        job.item.wStyle = 1;
        job.item.wAngleDegree = 30;
        job.item.wPlacement = 1;
        const std::string bytes = WM_BuildTextRequest(job, "/tmp/x/out.bmp");
        TextBmpRequest r;
        // The request is INI text, and parsing it back must recover each field that was written.
        ASSERT_EQ(SM_ParseTextBMPRequest(tq482::platform::IniEditor(bytes), &r), 1) << dpi;
        EXPECT_EQ(std::u16string(r.item.szString), u" Draft | copy ");
        EXPECT_EQ(r.item.wDensity, 60);
        EXPECT_EQ(r.item.wFontSize, 96);
        EXPECT_EQ(r.item.wStyle, 1);
        EXPECT_EQ(r.item.wAngleDegree, 30);
        EXPECT_EQ(r.item.wPlacement, 1);
        EXPECT_EQ(r.width, 4960);
        EXPECT_EQ(r.height, 7008);
        EXPECT_EQ(r.dstScale, 1);
        EXPECT_EQ(r.pageDensity, 5);
        // maxPageDensity and the table size come from the builder, not from job. The table side
        // doubles from 16 at 600 dpi to 32 at 1200 dpi.
        EXPECT_EQ(r.maxPageDensity, 7);
        EXPECT_EQ(r.tableWidth, dpi == 600 ? 16 : 32);
        EXPECT_EQ(r.tableHeight, r.tableWidth);
        EXPECT_FLOAT_EQ(r.textScale, 1.0f);
        EXPECT_EQ(r.outputPath, "/tmp/x/out.bmp");
    }
}

TEST(WatermarkCreate, AServiceThatOverrunsIsEndedAndLeavesNothing) {
    const fs::path dir = bmptest::TestDir("wm-overrun");
    // A stand-in that writes a partial bitmap and never ends by itself.
    const fs::path stub = dir / "stuck-service";
    // The script writes a partial wm.bmp and then replaces itself with a long sleep, so it ends
    // only when it is killed.
    const std::string script = "#!/bin/sh\necho partial > '" + (dir / "wm.bmp").string() + "'\nexec sleep 3600\n";
    bmptest::WriteFile(stub, std::vector<uint8_t>(script.begin(), script.end()));
    // owner_all gives the owner execute permission, so the script can be started.
    fs::permissions(stub, fs::perms::owner_all);
    WatermarkJob job;
    job.width = 64;
    job.height = 64;
    U16Set(job.item.szString, WM_ITEM_STRING_LEN, u"X");
    job.statusMonitor = stub;
    // Within this 300 ms limit, WM_CreateWMFile must give up, return false and remove both the
    // partial bitmap and its .ini request.
    job.timeLimitMs = 300;
    EXPECT_FALSE(WM_CreateWMFile(dir / "wm.bmp", job));
    EXPECT_FALSE(fs::exists(dir / "wm.bmp"));
    EXPECT_FALSE(fs::exists(dir / "wm.bmp.ini")) << "the request is removed";
    // A service that ends without writing: no watermark either.
    job.statusMonitor = "/bin/true";
    EXPECT_FALSE(WM_CreateWMFile(dir / "wm.bmp", job));
}

#ifdef TQ482ASM_PATH
// This test is built only when a status monitor path is configured, and it runs the real program.
TEST(WatermarkCreate, TextBitmapComesFromTheStatusMonitor) {
    const fs::path dir = bmptest::TestDir("wm-text");
    WatermarkJob job;
    job.width = 1600;
    job.height = 1600;
    U16Set(job.item.szString, WM_ITEM_STRING_LEN, u"DRAFT");
    U16Set(job.item.szFaceName, WM_ITEM_FACE_LEN, u"DejaVu Sans");
    job.item.wDensity = 100;
    job.item.wFontSize = 12;  // points at 600 dpi: 100 pixels, so the word stays near the middle
    job.item.wAngleDegree = 45;
    job.imgScale = 500;  // text at half size
    job.statusMonitor = TQ482ASM_PATH;
    // The bitmap the status monitor returns is loaded and applied as a text watermark to a 1600 x
    // 1600 page.
    ASSERT_TRUE(WM_CreateWMFile(dir / "wm.bmp", job));
    std::vector<uint8_t> image;
    ASSERT_TRUE(WM_LoadWMFile(dir / "wm.bmp", &image));
    JOB page = WhitePage(1600, 1600);
    page.wmType = JOB_WM_TEXT;
    page.wmImage = image.data();
    page.wmImageSize = image.size();
    WM_ApplyImageWaterMark(page);
    int centre = 0, edges = 0;
    for (uint32_t y = 0; y < 1600; ++y)
        for (uint32_t x = 0; x < 1600; ++x) {
            if (!Black(page, x, y)) continue;
            // centre counts black pixels in the middle 800 x 800 square, and edges counts those
            // within 160 pixels of any side.
            centre += x > 400 && x < 1200 && y > 400 && y < 1200;
            edges += x < 160 || x >= 1440 || y < 160 || y >= 1440;
        }
    EXPECT_GT(centre, 1000);
    EXPECT_EQ(edges, 0);
    // The request file is removed after a successful run too.
    EXPECT_FALSE(fs::exists(dir / "wm.bmp.ini"));
}
#endif
