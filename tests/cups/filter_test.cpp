// tq482-filter: the job's options become tq482-print's, and documents and
// raster pages become the same printer data tq482-print makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cups/run_tool.h"
#include "tools/cups/filter_options.h"

namespace fs = std::filesystem;
using cups_test::RunTool;
using cups_test::Slurp;

namespace {

// Joins with one space between items and none at either end, so an empty list gives an empty
// string and the result can be compared with a written command line.
std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& a : v) s += (s.empty() ? "" : " ") + a;
    return s;
}

// The expected order comes from FilterPrintArgs, not from the option map. In the second case the
// map holds Collate, PageSize, Resolution in that order, yet --paper and --resolution come before
// --copies and --collate. A scale of 100 adds nothing, and orientation-requested 4, the IPP value
// for landscape, gives --landscape.
TEST(FilterOptions, PpdChoicesAndJobOptionsMapToTheTool) {
    struct Case {
        char model;
        int copies;
        std::map<std::string, std::string> options;
        std::string expected;
    } cases[] = {
        {'a', 1, {}, "--model a --copies 1"},
        {'f', 3, {{"PageSize", "Legal"}, {"Resolution", "1200dpi"}, {"Collate", "True"}},
         "--model f --paper legal --resolution 1200 --copies 3 --collate"},
        {'a', 1, {{"TQ482Density", "7"}, {"TQ482TonerSaving", "True"}, {"TQ482Negative", "False"},
                  {"outputorder", "reverse"}, {"orientation-requested", "4"}},
         "--model a --copies 1 --reverse --density 7 --toner-save --landscape"},
        {'a', 1, {{"TQ482Scale", "150"}}, "--model a --copies 1 --scale 150"},
        {'a', 1, {{"TQ482Scale", "100"}}, "--model a --copies 1"},
        {'a', 1, {{"TQ482PagesPerSheet", "4"}, {"TQ482PageBorder", "Dashed"}, {"TQ482PageOrder", "2"}},
         "--model a --copies 1 --nup 4 --nup-border dashed --nup-order 2"},
        // The watermark's pages count only with a watermark.
        {'a', 1, {{"TQ482WatermarkPages", "First"}}, "--model a --copies 1"},
        {'a', 1, {{"watermark", "Draft"}, {"TQ482WatermarkPages", "AfterFirst"}},
         "--model a --copies 1 --watermark Draft --watermark-pages after-first"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        std::string error;
        ASSERT_TRUE(FilterPrintArgs({c.model, c.copies, c.options}, args, error)) << error;
        EXPECT_EQ(Joined(args), c.expected);
    }
}

// Each job must be refused with a message: a paper or resolution not accepted, a scale out of
// range or with trailing text, and copies of 0 or 100.
TEST(FilterOptions, RefusesWhatThePrinterCannotDo) {
    const FilterJob bad[] = {
        {'a', 1, {{"PageSize", "Tabloid"}}},
        {'a', 1, {{"Resolution", "300dpi"}}},
        {'a', 1, {{"TQ482Scale", "500"}}},
        {'a', 1, {{"TQ482Scale", "50x"}}},
        {'a', 100, {}},
        {'a', 0, {}},
    };
    for (const FilterJob& job : bad) {
        std::vector<std::string> args;
        std::string error;
        EXPECT_FALSE(FilterPrintArgs(job, args, error));
        EXPECT_FALSE(error.empty());
    }
}

// What the filter hands the UI module's conversion, and what it does with
// the answer (the conversion itself is the UI module's, tested there).
std::string gSeen;
// Records the option text it is handed in gSeen and returns 1 to accept it.
int AcceptAll(DRVDEVMODE*, const char* options, char*, size_t) {
    gSeen = options;
    return 1;
}
// Writes its message through snprintf, bounded by cap, and returns 0 to refuse.
int RefuseAll(DRVDEVMODE*, const char*, char* error, size_t cap) {
    std::snprintf(error, cap, "MediaType=Foil is not a choice this printer offers");
    return 0;
}

TEST(FilterOptions, SettingsRecordComesFromTheUiModulesConversion) {
    DRVDEVMODE record;
    std::string error;
    // The copies argument decides, not a copies option.
    ASSERT_TRUE(FilterSettingsRecord({'a', 3, {{"copies", "9"}, {"MediaType", "Thick"}, {"bad\nname", "x"}}},
                                     AcceptAll, &record, error));
    // One name=value line per option. The copies option is replaced by the copies argument,
    // written last, and the name holding a newline is left out, as it would split the lines.
    EXPECT_EQ(gSeen, "MediaType=Thick\ncopies=3\n");
    EXPECT_FALSE(FilterSettingsRecord({'a', 1, {{"MediaType", "Foil"}}}, RefuseAll, &record, error));
    // The filter passes on the conversion's own message unchanged.
    EXPECT_EQ(error, "MediaType=Foil is not a choice this printer offers");
}

class FilterRun : public ::testing::Test {
protected:
    // Each run starts from an emptied folder under the process's root, so files from an earlier
    // run cannot satisfy a check.
    void SetUp() override {
        dir_ = fs::path(std::getenv("TQ482_ROOT")) / "filter";  // this test process's own root
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(cups_test::WriteTwoPagePdf(dir_));
    }
    // Runs the filter the way the print system does; its stream lands in out.
    cups_test::ToolRun Filter(const std::string& copies, const std::string& options, const fs::path& input,
                                char model = 'a') {
        // The PPD matches the model letter; for example, 'a' gives ppd/tq482a.ppd under the build
        // folder. PPD is set only around the run, so later runs do not inherit it.
        const std::string ppd = std::string(TQ482_BINARY_DIR) + "/ppd/tq482" + model + ".ppd";
        ::setenv("PPD", ppd.c_str(), 1);
        // Arguments go in the order the print system passes them to a filter: job id, user, title,
        // copies, options, file.
        auto r = RunTool({FILTER_PATH, "7", "user", "title", copies, options, input.string()}, dir_);
        ::unsetenv("PPD");
        return r;
    }
    fs::path dir_;
};

TEST_F(FilterRun, PdfGivesTheToolsStreamWithPageLines) {
    auto f = Filter("2", "media=A4 TQ482Density=6 TQ482TonerSaving=True", dir_ / "two.pdf");
    ASSERT_EQ(f.rc, 0) << f.err;
    // PAGE lines on stderr give the page number and its copies; here each of two pages is printed
    // twice.
    EXPECT_NE(f.err.find("PAGE: 1 2\n"), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("PAGE: 2 2\n"), std::string::npos) << f.err;
    auto p = RunTool({PRINT_PATH, "--paper", "a4", "--copies", "2", "--density", "6", "--toner-save", "-o", "-",
                      (dir_ / "two.pdf").string()},
                     dir_);
    ASSERT_EQ(p.rc, 0) << p.err;
    EXPECT_FALSE(f.out.empty());
    // The streams are compared whole, so any difference in how the filter translates media,
    // copies, density or toner saving shows.
    EXPECT_TRUE(f.out == p.out) << "filter and tool streams differ";
    // Another density makes another stream: the option reached the record.
    auto lighter = Filter("2", "media=A4 TQ482Density=1 TQ482TonerSaving=True", dir_ / "two.pdf");
    EXPECT_FALSE(lighter.out == f.out);
}

TEST_F(FilterRun, PwgAndCupsRasterPagesPrint) {
    // Ghostscript makes both raster kinds from the same PDF at 600 dpi and one bit per colour,
    // into the same file, which each pass overwrites.
    for (const char* device : {"-sDEVICE=pwgraster", "-sDEVICE=cups"}) {
        SCOPED_TRACE(device);
        const fs::path raster = dir_ / "two.ras";
        ASSERT_EQ(RunTool({"/usr/bin/gs", "-q", "-dSAFER", device, "-r600", "-sPAPERSIZE=a4", "-dFIXEDMEDIA",
                           "-dcupsColorSpace=3", "-dcupsBitsPerColor=1", "-o", raster.string(),
                           (dir_ / "two.pdf").string()},
                          dir_)
                      .rc,
                  0);
        auto f = Filter("1", "", raster);
        ASSERT_EQ(f.rc, 0) << f.err;
        // Exactly two pages, once each, and the output is printer data carrying PJL.
        EXPECT_NE(f.err.find("PAGE: 2 1\n"), std::string::npos) << f.err;
        EXPECT_EQ(f.err.find("PAGE: 3"), std::string::npos) << f.err;
        EXPECT_NE(f.out.find("@PJL"), std::string::npos);
    }
}

// Unreadable input and a copies count of 150 must both fail with an ERROR: line on stderr, the
// prefix the print system reads as an error message.
TEST_F(FilterRun, BadInputAndOptionsEndWithAnErrorLine) {
    std::ofstream(dir_ / "junk") << "not a document";
    // (A choice the PPD does not have, such as media=Tabloid, is dropped by
    // the print system's option marking: the queue's default prints.)
    const struct {
        std::string copies;
        fs::path input;
    } cases[] = {{"1", dir_ / "junk"}, {"150", dir_ / "two.pdf"}};
    for (const auto& c : cases) {
        auto f = Filter(c.copies, "", c.input);
        EXPECT_NE(f.rc, 0);
        EXPECT_NE(f.err.find("ERROR: "), std::string::npos) << f.err;
    }
}

}  // namespace
