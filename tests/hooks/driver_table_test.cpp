// Both render modules as the engine loads them: the function table holds
// every entry point, drawing hooks included; escapes and brush fills reach
// the printer data stream.
#include <gtest/gtest.h>

#include "common/devmode/devmode.h"
#include "platform/engine_harness/engine_harness.h"
#include "platform/spooler/spooler.h"
#include "render/hooks/hooks.h"
#include "tests/print/stream_reader.h"

using tq482::platform::EngineHarness;
using tq482::platform::PageImage;
using tq482::platform::Primitive;

namespace {

TEST(DriverTable, BothModelsReportThirtyOneFunctions) {
    for (const char* path : {TQ482ADR_PATH, TQ482FDR_PATH}) {
        SCOPED_TRACE(path);
        EngineHarness h;
        ASSERT_TRUE(h.Load(path)) << h.LastError();
        EXPECT_EQ(h.EnableData().c, 31u);
        for (ULONG i = 0; i < INDEX_LAST; ++i) EXPECT_NE(h.Function(i), nullptr) << "function " << i;
        auto dither = reinterpret_cast<decltype(&DrvDitherColor)>(h.Function(INDEX_DrvDitherColor));
        auto glyphs = reinterpret_cast<decltype(&DrvGetGlyphMode)>(h.Function(INDEX_DrvGetGlyphMode));
        ASSERT_TRUE(dither && glyphs);
        EXPECT_EQ(dither(nullptr, 0, 0x808080, nullptr), DCR_HALFTONE);
        EXPECT_EQ(glyphs(nullptr, nullptr), FO_GLYPHBITS);
    }
}

// A spooler printer keeping what it is sent.
struct Printer {
    std::vector<uint8_t> bytes;
    explicit Printer(const char16_t* name) : name(name) {
        SpoolAddPrinter({name, [this](const uint8_t* d, size_t n) {
                             bytes.insert(bytes.end(), d, d + n);
                             return true;
                         }, nullptr});
    }
    ~Printer() { SpoolRemovePrinter(name); }
    std::u16string name;
};

TEST(DriverEscapes, PassThroughCountLargerThanTheDataIsRefused) {
    Printer p(u"escapes");
    DRVDEVMODE settings;
    SetDefaultDevMode(&settings, u"TQ482", true);
    EngineHarness h;
    ASSERT_TRUE(h.Load(TQ482ADR_PATH) && h.OpenPrinter(p.name) && h.EnableContext(&settings, sizeof settings) &&
                h.StartDoc(u"escapes"))
        << h.LastError();
    const size_t before = p.bytes.size();
    const uint8_t tooFew[5] = {4, 0, 'a', 'b', 'c'};
    EXPECT_EQ(h.Escape(PASSTHROUGH, sizeof tooFew, tooFew, 0, nullptr), 0u);
    EXPECT_EQ(p.bytes.size(), before);
    const uint8_t right[5] = {3, 0, 'a', 'b', 'c'};
    EXPECT_EQ(h.Escape(PASSTHROUGH, sizeof right, right, 0, nullptr), 3u);
    EXPECT_EQ(std::vector<uint8_t>(p.bytes.begin() + static_cast<std::ptrdiff_t>(before), p.bytes.end()),
              std::vector<uint8_t>({'a', 'b', 'c'}));
    const uint32_t asked = 6001;
    EXPECT_EQ(h.Escape(QUERYESCSUPPORT, sizeof asked, &asked, 0, nullptr), 0u);
    EXPECT_TRUE(h.EndDoc(true));
}

// A 1200-dpi legal page is drawn in two bands: the hatch the engine replays
// in every band is realised and filled by the driver and reaches the sheet
// with its lines every 16 rows down the whole page, only inside the clip
// (the left half). (Bands of a height that is no multiple of the pattern are
// covered by the hooks' own tests.)
TEST(DriverBrushes, HatchReplayedInEveryBandReachesTheSheet) {
    Printer p(u"brushes");
    DRVDEVMODE settings;
    SetDefaultDevMode(&settings, u"TQ482", true);
    settings.dm.dmPaperSize = 5;  // legal
    settings.dm.dmPrintQuality = settings.dm.dmYResolution = 1200;
    EngineHarness h;
    ASSERT_TRUE(h.Load(TQ482FDR_PATH) && h.OpenPrinter(p.name) && h.EnableContext(&settings, sizeof settings))
        << h.LastError();
    Primitive hatch;
    hatch.rect = {0, 0, 20000, 20000};
    hatch.hatch = 0;
    hatch.rop4 = 0xF0F0;
    hatch.clip = {{0, 0, static_cast<LONG>(h.Caps().ulHorzRes / 2), 20000}};
    h.SetPrimitives({hatch});
    ASSERT_TRUE(h.RunDocument(u"hatch", {PageImage::Blank(8, 8)})) << h.LastError();
    StreamJob job;
    std::string error;
    ASSERT_TRUE(ReadStream(p.bytes, job, error)) << error;
    ASSERT_EQ(job.pages.size(), 1u);
    const StreamPage& sheet = job.pages[0];
    ASSERT_GT(sheet.height, 14000u);  // taller than one band
    std::vector<uint32_t> black;
    for (uint32_t y = 0; y < sheet.height; ++y) {
        if (sheet.Black(sheet.width / 4, y)) black.push_back(y);
        ASSERT_FALSE(sheet.Black(sheet.width * 3 / 4, y)) << "outside the clip, row " << y;
    }
    ASSERT_GT(black.size(), 800u);
    for (size_t i = 1; i < black.size(); ++i) ASSERT_EQ(black[i] - black[i - 1], 16u) << "after row " << black[i - 1];
}

}  // namespace
