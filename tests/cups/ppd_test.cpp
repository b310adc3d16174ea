// The generated PPDs: valid for the print system's checker, and offering
// exactly what each model's device tables enable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cups/run_tool.h"

namespace fs = std::filesystem;
using cups_test::RunTool;
using cups_test::Slurp;

namespace {

fs::path Ppd(char model) { return fs::path(TQ482_BINARY_DIR) / "ppd" / (std::string("tq482") + model + ".ppd"); }

TEST(Ppd, PassesTheChecker) {
    for (char model : {'a', 'f'}) {
        SCOPED_TRACE(model);
        // The filter is checked where it is installed, not here.
        auto r = RunTool({"/usr/bin/cupstestppd", "-W", "all", "-I", "filters", Ppd(model).string()},
                         ::testing::TempDir());
        EXPECT_EQ(r.rc, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("PASS"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("WARN"), std::string::npos) << r.out;
    }
}

TEST(Ppd, OffersTheModelsTables) {
    const std::string a = Slurp(Ppd('a')), f = Slurp(Ppd('f'));
    // 1200 dpi on model F only.
    EXPECT_EQ(a.find("*Resolution 1200dpi"), std::string::npos);
    EXPECT_NE(f.find("*Resolution 1200dpi"), std::string::npos);
    for (const std::string& ppd : {a, f}) {
        EXPECT_NE(ppd.find("*Resolution 600dpi"), std::string::npos);
        // Legal 215.9 x 355.6 mm with the 5.5 mm margin on every side.
        EXPECT_NE(ppd.find("*PaperDimension Legal/US Legal: \"612.00 1008.00\""), std::string::npos);
        EXPECT_NE(ppd.find("*ImageableArea Legal/US Legal: \"15.59 15.59 596.41 992.41\""), std::string::npos);
        EXPECT_NE(ppd.find("*PageSize EnvDL/"), std::string::npos);
        EXPECT_NE(ppd.find("*cupsFilter2: \"application/pdf application/vnd.cups-tq482 10 tq482-filter\""),
                  std::string::npos);
        for (const char* option : {"*MediaType Transparency/", "*TQ482Density 7/", "*TQ482TonerSaving True/",
                                   "*TQ482PagesPerSheet 16/", "*TQ482Scale 400/", "*TQ482PageBorder Dashed/", "*TQ482PageOrder 4/"})
            EXPECT_NE(ppd.find(option), std::string::npos) << option;
        // Rows the tables disable are not offered (300 dpi, the manual tray).
        EXPECT_EQ(ppd.find("*Resolution 300dpi"), std::string::npos);
        EXPECT_EQ(ppd.find("*InputSlot Manual"), std::string::npos);
    }
}

}  // namespace
