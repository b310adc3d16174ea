// Both render modules as the engine loads them: by path with dlopen, enabled,
// an empty document started and ended, everything released.
#include <gtest/gtest.h>

#include "common/devmode/devmode.h"
#include "platform/engine_harness/engine_harness.h"
#include "platform/spooler/spooler.h"

using tq482::platform::EngineHarness;

namespace {

TEST(EngineHarness, EmptyDocumentOnBothModels) {
    auto port = std::make_shared<tq482::platform::ScriptedSink>();
    ASSERT_TRUE(SpoolAddPrinter({u"TQ482", SpoolSinkAdapter(port), nullptr}));
    // Engine object counts are taken before either model is loaded, and are compared after each
    // harness has been destroyed.
    const GdiCounts before = GdiLiveObjects();
    struct Model {
        const char* path;
        ULONG dpi;
    } models[] = {{TQ482ADR_PATH, 600}, {TQ482FDR_PATH, 1200}};
    for (const Model& m : models) {
        SCOPED_TRACE(m.path);
        DRVDEVMODE settings;
        SetDefaultDevMode(&settings, u"TQ482", true);
        // Both models are asked for 1200 dpi. Model A offers only 600, so its expected dpi is 600.
        settings.dm.dmPrintQuality = settings.dm.dmYResolution = 1200;
        {
            EngineHarness h;
            ASSERT_TRUE(h.Load(m.path)) << h.LastError();
            EXPECT_EQ(h.EnableData().iDriverVersion, DDI_DRIVER_VERSION);
            ASSERT_TRUE(h.OpenPrinter(u"TQ482")) << h.LastError();
            ASSERT_TRUE(h.EnableContext(&settings, sizeof settings)) << h.LastError();
            EXPECT_EQ(h.Caps().ulLogPixelsX, m.dpi);  // model A falls back to 600 dpi
            // A document with no pages, then a second start and end on the same context, show that
            // it can be used again after a document ends.
            ASSERT_TRUE(h.RunDocument(u"empty", {})) << h.LastError();
            ASSERT_TRUE(h.StartDoc(u"again")) << h.LastError();
            ASSERT_TRUE(h.EndDoc(true)) << h.LastError();
        }
        const GdiCounts after = GdiLiveObjects();
        EXPECT_EQ(after.surfaces, before.surfaces);
        EXPECT_EQ(after.palettes, before.palettes);
        EXPECT_EQ(after.devices, before.devices);
    }
    EngineHarness old;
    // Loading with an engine version of 0x10000 must fail.
    ASSERT_TRUE(old.Load(TQ482ADR_PATH, 0x10000) == false);
    SpoolRemovePrinter(u"TQ482");
}

}  // namespace

namespace {

using CaptureFn = const uint8_t* (*)(size_t* bytes, int* bands);

// The harness fills each band from the page's rows at the band's origin: at
// 24 bits as B, G, R, at 1 bit bitmaps as they are and gray or colour
// screened with the driver's pattern; what lies outside the page image is
// white. A stand-in driver captures the bands.
TEST(EngineHarness, FillsEveryBandFromThePageImage) {
    ASSERT_TRUE(SpoolAddPrinter({u"Mock", nullptr, nullptr}));
    using tq482::platform::PageImage;
    constexpr int kWidth = 13, kHeight = 20;
    // The image is smaller than the page: its last two columns and lines are white.
    PageImage gray{11, 18, PageImage::Format::Gray8, {}};
    PageImage rgb{11, 18, PageImage::Format::Rgb24, {}};
    // Each bitmap line takes 2 bytes, since 11 pixels need 2 bytes, and bits are set from the most
    // significant bit down.
    PageImage bitmap{11, 18, PageImage::Format::Bitmap, std::vector<uint8_t>(2 * 18, 0)};
    for (uint32_t y = 0; y < 18; ++y) {
        for (uint32_t x = 0; x < 11; ++x) {
            gray.pixels.push_back(static_cast<uint8_t>((x * 37 + y * 11) % 256));
            for (int k = 0; k < 3; ++k) rgb.pixels.push_back(static_cast<uint8_t>(x * 20 + y * 3 + k * 50));
            if ((x + y) % 3 == 0) bitmap.pixels[y * 2 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        // 0x1F sets the bits for x = 11 to 15 on every line. These lie past the image width, so
        // the expected gray ignores them.
        bitmap.pixels[y * 2 + 1] |= 0x1F;  // pad bits are not pixels
    }
    // Gray (0 black .. 255 white) of a pixel of the image in use.
    const auto grayAt = [&](const PageImage& img, int x, int y) -> int {
        // A pixel outside the image counts as white, as does a clear bitmap bit. A set bit is
        // black.
        if (x >= 11 || y >= 18) return 255;
        if (img.format == PageImage::Format::Gray8) return img.pixels[y * 11 + x];
        if (img.format == PageImage::Format::Bitmap) return (bitmap.pixels[y * 2 + x / 8] << (x % 8)) & 0x80 ? 0 : 255;
        const uint8_t* p = &img.pixels[(y * 11 + x) * 3];
        // Colour becomes gray by weighting R, G and B 299, 587 and 114 per thousand and dropping
        // the remainder. Pixel (0, 0) is (0, 50, 100): (0 + 29350 + 11400) / 1000 = 40.
        return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
    };
    const uint8_t pattern[4] = {0, 64, 128, 192};  // the stand-in driver's 2 x 2 pattern

    struct Case {
        const char* what;
        int16_t bits, bandLines;
        int bands;
        const PageImage& page;
    } cases[] = {{"1 bit gray in one band", 1, kHeight, 1, gray},
                 {"1 bit gray in bands of 7", 1, 7, 3, gray},
                 {"1 bit colour in bands of 6", 1, 6, 4, rgb},
                 {"1 bit bitmap in bands of 7", 1, 7, 3, bitmap},
                 {"24 bit colour in bands of 6", 24, 6, 4, rgb},
                 {"24 bit gray in one band", 24, kHeight, 1, gray},
                 {"24 bit bitmap in bands of 6", 24, 6, 4, bitmap}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DEVMODEW dm{};
        dm.dmSize = sizeof dm;
        dm.dmPaperWidth = kWidth;
        dm.dmPaperLength = kHeight;
        // The test passes the band height in dmScale and the bit depth in dmColor, and the paper
        // size in pixels.
        dm.dmScale = c.bandLines;
        dm.dmColor = c.bits;
        EngineHarness h;
        ASSERT_TRUE(h.Load(MOCK_DRIVER_PATH)) << h.LastError();
        ASSERT_TRUE(h.OpenPrinter(u"Mock") && h.EnableContext(&dm, sizeof dm)) << h.LastError();
        ASSERT_TRUE(h.RunDocument(u"doc", {c.page})) << h.LastError();

        tq482::platform::ModuleHandle again = tq482::platform::LoadModule(MOCK_DRIVER_PATH);
        auto capture = reinterpret_cast<CaptureFn>(tq482::platform::GetModuleSymbol(again, "MockCapturedPage"));
        ASSERT_TRUE(capture);
        size_t bytes = 0;
        int bands = 0;
        const uint8_t* got = capture(&bytes, &bands);
        ASSERT_TRUE(got);
        EXPECT_EQ(bands, c.bands);
        // A 24-bit line is 13 x 3 = 39 bytes, and a 1-bit line is (13 + 7) / 8 = 2 bytes. The
        // capture must be 20 such lines.
        const size_t lineBytes = c.bits == 24 ? kWidth * 3 : (kWidth + 7) / 8;
        ASSERT_EQ(bytes, lineBytes * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int g = grayAt(c.page, x, y);
                if (c.bits == 24) {
                    const bool inside = x < 11 && y < 18;
                    for (int k = 0; k < 3; ++k) {
                        // Bytes are stored B, G, R, so byte k reads component 2 - k of the RGB
                        // image. Gray and bitmap pages repeat their gray in all three bytes.
                        const int want = !inside ? 255
                                         : c.page.format == PageImage::Format::Rgb24
                                             ? c.page.pixels[(y * 11 + x) * 3 + (2 - k)]
                                             : g;
                        ASSERT_EQ(got[y * lineBytes + x * 3 + k], want) << x << "," << y;
                    }
                } else {
                    // A set bit is white. Gray 255 is always white and gray 0 always black. Any
                    // other gray is white when it reaches 255 minus the pattern value at (x mod 2,
                    // y mod 2). For example, gray 100 at (1, 0) needs 191 and stays black, while
                    // at (1, 1) it needs 63 and is white.
                    const bool white = g == 255 || (g != 0 && g >= 255 - pattern[(y % 2) * 2 + x % 2]);
                    const bool bit = (got[y * lineBytes + x / 8] >> (7 - x % 8)) & 1;
                    ASSERT_EQ(bit, white) << x << "," << y << " gray " << g;
                }
            }
        }
        // This frees only the second load; h still holds its own load.
        tq482::platform::FreeModule(again);
    }
    SpoolRemovePrinter(u"Mock");
}

// Rows are asked for top to bottom, once each; a row that cannot be read
// fails the page with the source's reason.
TEST(EngineHarness, StreamsRowsInOrderAndStopsAtAFailedRow) {
    ASSERT_TRUE(SpoolAddPrinter({u"Mock", nullptr, nullptr}));
    struct Rows : tq482::platform::PageRows {
        uint32_t failAt;
        std::vector<uint32_t> asked;
        std::vector<uint8_t> row = std::vector<uint8_t>(8, 0x80);
        // A failAt of ~0u never matches a row, so that source reads cleanly.
        explicit Rows(uint32_t f) : failAt(f) {}
        tq482::platform::RowFormat Format() const override { return tq482::platform::RowFormat::Gray8; }
        uint32_t Width() const override { return 8; }
        uint32_t Height() const override { return 30; }  // taller than the page: rows 20.. never asked for
        const uint8_t* Row(uint32_t y) override {
            asked.push_back(y);
            return y == failAt ? nullptr : row.data();
        }
        std::string Error() const override { return "row " + std::to_string(failAt) + " is unreadable"; }
    };
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmPaperWidth = 13;
    dm.dmPaperLength = 20;
    // Bands of 7 lines on a 13 x 20 page at 1 bit.
    dm.dmScale = 7;
    dm.dmColor = 1;
    EngineHarness h;
    ASSERT_TRUE(h.Load(MOCK_DRIVER_PATH)) << h.LastError();
    ASSERT_TRUE(h.OpenPrinter(u"Mock") && h.EnableContext(&dm, sizeof dm) && h.StartDoc(u"doc")) << h.LastError();
    Rows whole(~0u);
    ASSERT_TRUE(h.PrintPage(whole)) << h.LastError();
    std::vector<uint32_t> all(20);
    for (uint32_t y = 0; y < 20; ++y) all[y] = y;
    // The rows must be asked for exactly as 0 to 19, in order and once each, whatever the band
    // height.
    EXPECT_EQ(whole.asked, all);
    Rows broken(9);
    EXPECT_FALSE(h.PrintPage(broken));
    EXPECT_NE(h.LastError().find("row 9 is unreadable"), std::string::npos) << h.LastError();
    // The failed row is the last one asked for, so nothing is read after the failure. The document
    // can still be ended afterwards.
    EXPECT_EQ(broken.asked.back(), 9u);
    EXPECT_TRUE(h.EndDoc(true));
    SpoolRemovePrinter(u"Mock");
}

}  // namespace
