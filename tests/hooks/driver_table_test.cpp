// Both render modules as the engine loads them: the function table holds
// every entry point, drawing hooks included.
#include <gtest/gtest.h>

#include "platform/engine_harness/engine_harness.h"
#include "render/hooks/hooks.h"

using tq482::platform::EngineHarness;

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

}  // namespace
