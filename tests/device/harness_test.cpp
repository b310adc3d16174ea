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
    const GdiCounts before = GdiLiveObjects();
    struct Model {
        const char* path;
        ULONG dpi;
    } models[] = {{TQ482ADR_PATH, 600}, {TQ482FDR_PATH, 1200}};
    for (const Model& m : models) {
        SCOPED_TRACE(m.path);
        DRVDEVMODE settings;
        SetDefaultDevMode(&settings, u"TQ482", true);
        settings.dm.dmPrintQuality = settings.dm.dmYResolution = 1200;
        {
            EngineHarness h;
            ASSERT_TRUE(h.Load(m.path)) << h.LastError();
            EXPECT_EQ(h.EnableData().iDriverVersion, DDI_DRIVER_VERSION);
            ASSERT_TRUE(h.OpenPrinter(u"TQ482")) << h.LastError();
            ASSERT_TRUE(h.EnableContext(&settings, sizeof settings)) << h.LastError();
            EXPECT_EQ(h.Caps().ulLogPixelsX, m.dpi);  // model A falls back to 600 dpi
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
    ASSERT_TRUE(old.Load(TQ482ADR_PATH, 0x10000) == false);
    SpoolRemovePrinter(u"TQ482");
}

}  // namespace

namespace {

using CaptureFn = const uint8_t* (*)(size_t* bytes, int* bands);

// The harness fills each band from the page image at the band's origin: at
// 24 bits as B, G, R, at 1 bit screened with the driver's pattern; what lies
// outside the page image is white. A stand-in driver captures the bands.
TEST(EngineHarness, FillsEveryBandFromThePageImage) {
    ASSERT_TRUE(SpoolAddPrinter({u"Mock", nullptr, nullptr}));
    constexpr int kWidth = 13, kHeight = 20;
    // The image is smaller than the page: its last two columns and lines are white.
    tq482::platform::PageImage gray{11, 18, tq482::platform::PageImage::Format::Gray8, {}};
    tq482::platform::PageImage rgb{11, 18, tq482::platform::PageImage::Format::Rgb24, {}};
    for (uint32_t y = 0; y < 18; ++y)
        for (uint32_t x = 0; x < 11; ++x) {
            gray.pixels.push_back(static_cast<uint8_t>((x * 37 + y * 11) % 256));
            for (int k = 0; k < 3; ++k) rgb.pixels.push_back(static_cast<uint8_t>(x * 20 + y * 3 + k * 50));
        }
    const uint8_t pattern[4] = {0, 64, 128, 192};  // the stand-in driver's 2 x 2 pattern

    struct Case {
        const char* what;
        int16_t bits, bandLines;
        int bands;
    } cases[] = {{"1 bit in one band", 1, kHeight, 1}, {"1 bit in bands of 7", 1, 7, 3}, {"24 bit in bands of 6", 24, 6, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DEVMODEW dm{};
        dm.dmSize = sizeof dm;
        dm.dmPaperWidth = kWidth;
        dm.dmPaperLength = kHeight;
        dm.dmScale = c.bandLines;
        dm.dmColor = c.bits;
        EngineHarness h;
        ASSERT_TRUE(h.Load(MOCK_DRIVER_PATH)) << h.LastError();
        ASSERT_TRUE(h.OpenPrinter(u"Mock") && h.EnableContext(&dm, sizeof dm)) << h.LastError();
        const auto& page = c.bits == 24 ? rgb : gray;
        ASSERT_TRUE(h.RunDocument(u"doc", {page})) << h.LastError();

        tq482::platform::ModuleHandle again = tq482::platform::LoadModule(MOCK_DRIVER_PATH);
        auto capture = reinterpret_cast<CaptureFn>(tq482::platform::GetModuleSymbol(again, "MockCapturedPage"));
        ASSERT_TRUE(capture);
        size_t bytes = 0;
        int bands = 0;
        const uint8_t* got = capture(&bytes, &bands);
        ASSERT_TRUE(got);
        EXPECT_EQ(bands, c.bands);
        const size_t lineBytes = c.bits == 24 ? kWidth * 3 : (kWidth + 7) / 8;
        ASSERT_EQ(bytes, lineBytes * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x < 11 && y < 18;
                if (c.bits == 24) {
                    for (int k = 0; k < 3; ++k) {
                        const uint8_t want = inside ? rgb.pixels[(y * 11 + x) * 3 + (2 - k)] : 255;
                        ASSERT_EQ(got[y * lineBytes + x * 3 + k], want) << x << "," << y;
                    }
                } else {
                    const int g = inside ? gray.pixels[y * 11 + x] : 255;
                    const bool white = g == 255 || (g != 0 && g >= 255 - pattern[(y % 2) * 2 + x % 2]);
                    const bool bit = (got[y * lineBytes + x / 8] >> (7 - x % 8)) & 1;
                    ASSERT_EQ(bit, white) << x << "," << y << " gray " << g;
                }
            }
        }
        tq482::platform::FreeModule(again);
    }
    SpoolRemovePrinter(u"Mock");
}

}  // namespace
