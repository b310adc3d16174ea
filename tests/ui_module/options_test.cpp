// Print-system options into the settings record and back.
#include <gtest/gtest.h>

#include <cstring>

#include "common/devmode/devmode.h"
#include "ui/options/settings_options.h"

namespace {

// Checks that UI_ApplyOptions turns printer option name and value pairs into fields of a
// DRVDEVMODE record, and that UI_RecordOptions turns a record back into pairs that reapply to the
// same fields. Every case starts from Defaults, which fills the default record for the model name
// used throughout. One test traces values into fields and back again. The other feeds one refused
// value at a time and requires a failure, an error message that names the option and a record left
// byte for byte as it was.
DRVDEVMODE Defaults() {
    DRVDEVMODE r;
    SetDefaultDevMode(&r, u"TQ482", true);
    return r;
}

TEST(UiOptions, OptionsReachTheirFields) {
    DRVDEVMODE r = Defaults();
    std::string error;
    // Landscape carries an empty value and still sets the orientation. The word values map to
    // numbers: Dashed becomes border 2 and Thick becomes media type 257.
    ASSERT_TRUE(UI_ApplyOptions({{"PageSize", "Letter"}, {"copies", "3"}, {"Collate", "True"},
                                 {"TQ482Density", "6"}, {"TQ482TonerSaving", "True"}, {"landscape", ""},
                                 {"TQ482PagesPerSheet", "4"}, {"TQ482PageBorder", "Dashed"},
                                 {"TQ482PageOrder", "3"}, {"MediaType", "Thick"}, {"job-sheets", "none"}},
                                &r, &error))
        << error;
    EXPECT_EQ(r.dm.dmPaperSize, 1);
    EXPECT_EQ(r.dm.dmCopies, 3);
    EXPECT_EQ(r.dm.dmCollate, 1);
    EXPECT_EQ(r.pdm.Density, 6u);
    EXPECT_EQ(r.pdm.TonerSaving, 1u);
    EXPECT_EQ(r.dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(r.pdm.NUP, 4u);
    EXPECT_EQ(r.pdm.NUPBorder, 2u);
    EXPECT_EQ(r.pdm.NUPLayoutStyle, 3u);
    EXPECT_EQ(r.dm.dmMediaType, 257u);

    // Back to the PPD's choices, and through them to the same record.
    const UiOptions back = UI_RecordOptions(r);
    EXPECT_EQ(back.at("PageSize"), "Letter");
    EXPECT_EQ(back.at("TQ482PageBorder"), "Dashed");
    // The pairs are applied to a fresh default record rather than to r, so every checked field
    // must come from back alone.
    DRVDEVMODE again = Defaults();
    ASSERT_TRUE(UI_ApplyOptions(back, &again, &error)) << error;
    EXPECT_EQ(again.pdm.NUP, 4u);
    EXPECT_EQ(again.dm.dmMediaType, 257u);
    EXPECT_EQ(again.pdm.Density, 6u);

    // Scale, and pages per sheet fixing it at 100 whatever the order of the options.
    DRVDEVMODE scaled = Defaults();
    ASSERT_TRUE(UI_ApplyOptions({{"TQ482Scale", "150"}}, &scaled, &error)) << error;
    EXPECT_EQ(scaled.pdm.ScaleRatio, 150);
    EXPECT_EQ(UI_RecordOptions(scaled).at("TQ482Scale"), "150");
    DRVDEVMODE nup = Defaults();
    // Scale is listed before pages per sheet here, yet the ratio still ends at 100.
    ASSERT_TRUE(UI_ApplyOptions({{"TQ482Scale", "150"}, {"TQ482PagesPerSheet", "2"}}, &nup, &error)) << error;
    EXPECT_EQ(nup.pdm.ScaleRatio, 100);
}

TEST(UiOptions, ValuesThePrinterDoesNotTakeAreRefusedWithNothingChanged) {
    const struct {
        const char* name;
        const char* value;
    } bad[] = {{"PageSize", "A3"}, {"TQ482Density", "8"}, {"TQ482PagesPerSheet", "3"}, {"copies", "100"},
               {"TQ482PageBorder", "Wavy"}, {"Collate", "maybe"}, {"TQ482Scale", "401"}, {"TQ482Scale", "24"}, {"Resolution", "300dpi"},
               {"watermark", "No such mark"}};
    for (const auto& b : bad) {
        DRVDEVMODE r = Defaults();
        const DRVDEVMODE before = r;
        std::string error;
        EXPECT_FALSE(UI_ApplyOptions({{b.name, b.value}}, &r, &error)) << b.name;
        EXPECT_NE(error.find(b.name == std::string("watermark") ? "watermark" : b.name), std::string::npos) << error;
        // The whole record is compared byte for byte with the copy, so a partial write made before
        // the refusal would fail here.
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << b.name;
    }
}

}  // namespace
