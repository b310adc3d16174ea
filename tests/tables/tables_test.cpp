// Device tables and page geometry; built once per printer model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/tables/tables.h"
#include "common/trace/trace.h"

namespace {

// The model macro becomes a constant, so one test body serves both builds and only the expected
// values switch, through the hi ? : choices below.
constexpr bool kModelF = TQ482_MODEL_F != 0;

// Debug settings with the render module's switch on and the given margin.
void ConfigureDrvDebug(int pageMargin, int debugLevel = 0) {
    // Starts from default-constructed settings so that only the level, the render module's switch
    // and the margin differ from the defaults.
    DbgSettings s;
    s.debugLevel = debugLevel;
    s.moduleSwitch[kModuleDrv] = 1;
    s.pageMargin = pageMargin;
    Dbg_Configure(kModuleDrv, s);
}

class TablesTest : public ::testing::Test {
protected:
    // Each case starts with default render-module settings, so a margin or level set by an earlier
    // case in the same process cannot shift the expected geometry.
    void SetUp() override { Dbg_Configure(kModuleDrv, DbgSettings{}); }
    void TearDown() override {
        // The sinks installed below capture a vector local to the test body; clearing the sink
        // here keeps a later log call from writing into a vector that no longer exists.
        Dbg_SetOutputSink(nullptr);
        Dbg_Configure(0, DbgSettings{});
        // Drops the country override so a metric answer forced by one case does not carry into the
        // next.
        Lib_SetCountryCodeOverride(nullptr);
    }
};

// Expected margin in pixels and the PaperFormat fields, all in pixels at res, for one paper,
// resolution and scale.
struct GeometryCase {
    int paper, res, scale;
    int margin;
    uint32_t xPaper, yPaper, xPhys, yPhys, outX, outY, xOff, yOff;
};

TEST_F(TablesTest, PaperFormatGeometryAtEachResolution) {
    // 1200 dpi on model A falls back to the 600-dpi row.
    const bool hi = kModelF;
    // Worked numbers: Letter at 600 dpi has a printable width of 4832, which is 5100 less twice
    // the 134 offset. At scale 500 the output halves from 4672 to 2336 and the offset grows by
    // half the difference, 144 + 1168 = 1312, so the reduced page sits centred in the printable
    // area.
    const std::vector<GeometryCase> cases = {
        {kPaperA4, 600, 1000, 129, 4960, 7015, 4672, 6752, 4672, 6752, 144, 131},
        {kPaperLetter, 600, 1000, 129, 5100, 6600, 4832, 6336, 4832, 6336, 134, 132},
        {kPaperA4, 600, 0, 129, 4960, 7015, 4672, 6752, 4672, 6752, 144, 131},   // 0 means 1000
        {kPaperA4, 600, -5, 129, 4960, 7015, 4672, 6752, 4672, 6752, 144, 131},
        {kPaperA4, 600, 500, 129, 4960, 7015, 4672, 6752, 2336, 3376, 1312, 1819},
        {kPaperA4, 1200, 1000, hi ? 259 : 129, hi ? 9921u : 4960u, hi ? 14031u : 7015u,
         hi ? 9376u : 4672u, hi ? 13504u : 6752u, hi ? 9376u : 4672u, hi ? 13504u : 6752u,
         hi ? 272u : 144u, hi ? 263u : 131u},
        // Legal at 1200 dpi: the largest page, products far past 2^31.
        {kPaperLegal, 1200, 1000, hi ? 259 : 129, hi ? 10200u : 5100u, hi ? 16800u : 8400u,
         hi ? 9664u : 4832u, hi ? 16256u : 8128u, hi ? 9664u : 4832u, hi ? 16256u : 8128u,
         hi ? 268u : 134u, hi ? 272u : 136u},
        // Disabled 300-dpi row: the 600 row is used.
        {kPaperA4, 300, 1000, 129, 4960, 7015, 4672, 6752, 4672, 6752, 144, 131},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE("paper " + std::to_string(c.paper) + " res " + std::to_string(c.res) +
                     " scale " + std::to_string(c.scale));
        // The margin is checked on its own because the offsets in the row follow from it.
        EXPECT_EQ(Lres_GetPageMargin(c.res), c.margin);
        PaperFormat row{};
        // Width and length are 0 because a table paper code ignores them, as the next test shows.
        Lres_CalPaperFormat(c.paper, 0, 0, c.res, c.scale, 1, &row);
        EXPECT_EQ(row.code, c.paper);
        EXPECT_EQ(row.XPaperSize, c.xPaper);
        EXPECT_EQ(row.YPaperSize, c.yPaper);
        EXPECT_EQ(row.XPhys, c.xPhys);
        EXPECT_EQ(row.YPhys, c.yPhys);
        EXPECT_EQ(row.outXPhys, c.outX);
        EXPECT_EQ(row.outYPhys, c.outY);
        EXPECT_EQ(row.XPrintingOffset, c.xOff);
        EXPECT_EQ(row.YPrintingOffset, c.yOff);
        int16_t w = 0, h = 0;
        // The short outputs must agree with the row's output size; even Legal at 1200 dpi, 16256,
        // fits in int16_t.
        Lres_CalPaperSize(c.paper, 0, 0, c.res, c.scale, &w, &h);
        EXPECT_EQ(static_cast<uint32_t>(w), c.outX);
        EXPECT_EQ(static_cast<uint32_t>(h), c.outY);
        uint32_t px = 0, py = 0;
        // The pixel counts are the whole paper, not the printable area: they equal XPaperSize and
        // YPaperSize.
        Lres_CalPaperPixels(c.res, &row, &px, &py);
        EXPECT_EQ(px, c.xPaper);
        EXPECT_EQ(py, c.yPaper);
    }
}

// Legal's own row comes back unchanged even though width and length of 1 are passed.
TEST_F(TablesTest, TablePaperRowIsCopiedWholeAndOthersBecomeUserRows) {
    PaperFormat row{};
    Lres_CalPaperFormat(kPaperLegal, 1, 1, 600, 1000, 1, &row);  // width/length ignored
    EXPECT_EQ(row.nameRes, 2002u);
    EXPECT_EQ(row.width, 21590u);
    EXPECT_EQ(row.length, 35560u);
    EXPECT_EQ(row.devCode, 2u);

    // Unknown table code below 270: the A4 row.
    Lres_CalPaperFormat(99, 1000, 1000, 600, 1000, 1, &row);
    EXPECT_EQ(row.code, kPaperA4);

    // Each of these codes keeps its number and gets the user device code. The 2159 by 3556 input
    // comes back as 21590 by 35560, and 215.9 mm at 600 dpi is 5100 pixels, so the geometry equals
    // Legal's.
    for (int code : {0, 256, 270, 300}) {
        SCOPED_TRACE(code);
        Lres_CalPaperFormat(code, 2159, 3556, 600, 1000, 1, &row);  // tenths of a millimetre
        EXPECT_EQ(row.code, code);
        EXPECT_EQ(row.devCode, kDevPaperUser);
        EXPECT_EQ(row.width, 21590u);
        EXPECT_EQ(row.length, 35560u);
        EXPECT_EQ(row.XPaperSize, 5100u);
        EXPECT_EQ(row.YPaperSize, 8400u);
        EXPECT_EQ(row.XPhys, 4832u);
        EXPECT_EQ(row.YPhys, 8128u);
    }
}

// Margin 0 widens the printable width to the full 4960 pixels. 30 mm at 600 dpi is 708.66 pixels,
// which the case expects as 708.
TEST_F(TablesTest, PageMarginDebugSettingIsUsedOnlyWithTheSwitchAndIsClamped) {
    struct Case {
        bool switchOn;
        int setting;
        int marginPixels;
        uint32_t xPhys;
    };
    const Case cases[] = {
        {false, 0, 129, 4672},    // switch off: default 55
        {true, 55, 129, 4672},
        {true, 0, 0, 4960},
        {true, -40, 0, 4960},      // negative -> 0
        {true, 100000, 708, 3520}, // clamped to 30 mm; A4 keeps a printable area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        DbgSettings s;
        s.moduleSwitch[kModuleDrv] = c.switchOn ? 1 : 0;
        s.pageMargin = c.setting;
        Dbg_Configure(kModuleDrv, s);
        EXPECT_EQ(Lres_GetPageMargin(600), c.marginPixels);
        PaperFormat row{};
        Lres_CalPaperFormat(kPaperA4, 0, 0, 600, 1000, 1, &row);
        EXPECT_EQ(row.XPhys, c.xPhys);
        // Only a positive height is required: the clamp must leave some printable length on A4.
        EXPECT_GT(row.YPhys, 0u);
    }
    // The smallest user size keeps a printable area under the largest margin.
    ConfigureDrvDebug(100000);
    PaperFormat row{};
    Lres_CalPaperFormat(kPaperUser, 762, 1270, 600, 1000, 1, &row);
    EXPECT_GT(row.XPhys, 0u);
    EXPECT_GT(row.YPhys, 0u);
}

// Scales are in thousandths, so 1000 is 100 %; more pages per sheet give smaller scales, from 670
// for 2 down to 229 for 16.
TEST_F(TablesTest, ResizeScaleFitsSourcePageIntoCell) {
    struct Case {
        int pages, src, dst;
        int16_t scale;
    };
    const Case cases[] = {
        {1, kPaperA4, kPaperA4, 1000}, {2, kPaperA4, kPaperA4, 670}, {4, kPaperA4, kPaperA4, 486},
        {6, kPaperA4, kPaperA4, 338},  {9, kPaperA4, kPaperA4, 314}, {16, kPaperA4, kPaperA4, 229},
        {1, kPaperLetter, kPaperA4, 971}, {1, kPaperLegal, kPaperA4, 829},
        {1, 999, 999, 1000},  // unknown codes are A4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages " + std::to_string(c.src) + " -> " +
                     std::to_string(c.dst));
        // Width and length are 0 because only the user paper code reads them.
        EXPECT_EQ(Lib_CalculatePaperResizeScale(c.pages, c.src, c.dst, 0, 0), c.scale);
    }
    // A user-defined source in tenths of a millimetre: A4's size gives A4's scale.
    EXPECT_EQ(Lib_CalculatePaperResizeScale(4, kPaperUser, kPaperA4, 2100, 2970), 486);
    // A user size within the margins would divide by zero: kept at 100 %.
    EXPECT_EQ(Lib_CalculatePaperResizeScale(4, kPaperUser, kPaperA4, 0, 0), 1000);
    // The debug margin replaces both the margin and the base.
    ConfigureDrvDebug(0);
    // The exact quotient is 972.66, so the expected value shows that the result is truncated, not
    // rounded. Without the debug margin the same call gives 971.
    EXPECT_EQ(Lib_CalculatePaperResizeScale(1, kPaperLetter, kPaperA4, 0, 0), 972);  // 21000*1000/21590
}

TEST_F(TablesTest, LookupsFindOnlyEnabledRows) {
    struct Case {
        const char* what;
        // Every lookup takes and returns an int, so one table of cases can drive paper, tray,
        // media and resolution lookups alike.
        int (*lookup)(int);
        int arg, expected;
    };
    const Case cases[] = {
        {"paper Letter", Lib_LocatePaperFormatIdx, kPaperLetter, 0},
        {"paper Legal", Lib_LocatePaperFormatIdx, kPaperLegal, 2},
        {"paper #10", Lib_LocatePaperFormatIdx, 20, 10},
        {"paper unknown -> A4", Lib_LocatePaperFormatIdx, 256, 1},
        {"tray automatic disabled", LocatePaperTray, 7, 0},
        {"tray manual disabled", LocatePaperTray, 4, 0},
        {"tray cassette", LocatePaperTray, 14, 2},
        {"tray 2 disabled", LocatePaperTray, 257, 0},
        {"media thick", LocateMediaType, 257, 1},
        {"media transparency", LocateMediaType, 2, 3},
        {"media unknown", LocateMediaType, 99, 0},
        {"res 600 index", LocateResTblInx, 600, 2},
        {"res 1200 index", LocateResTblInx, 1200, kModelF ? 3 : 2},
        {"res 300 disabled", LocateResTblInx, 300, 2},
        {"quality 1200", LocateResCode, 1200, kModelF ? 1200 : 600},
        {"quality 360 disabled", LocateResCode, 360, 600},
        {"quality 0", LocateResCode, 0, 600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lookup(c.arg), c.expected) << c.what;
    }
    // The caller of the tray lookup falls back to row 0's codes.
    EXPECT_EQ(gTrayTable[LocatePaperTray(7)].code, 7);
    EXPECT_EQ(gTrayTable[LocatePaperTray(7)].devCode, 15);
    // Model A also has row 3, but it is disabled there, which is why the 1200 index is 2 on that
    // model.
    EXPECT_EQ(gResolutionTable[3].code, 1200);  // the row exists in both models
    // The paper table holds one more row after the counted rows, with code 0 and paper feed 1.
    EXPECT_EQ(gPaperTable[kPaperRowCount].code, 0);
    EXPECT_EQ(gPaperTable[kPaperRowCount].paperFeed, 1);

    uint32_t w = 0, h = 0;
    // The largest dimensions are Legal's, matching the Legal row checked earlier.
    Lib_LocateMaxPaperDim(&w, &h);
    EXPECT_EQ(w, 21590u);
    EXPECT_EQ(h, 35560u);
}

// The page order a style describes, derived from the sheet's grid.
std::vector<int> ExpectedOrder(int cols, int rows, int style) {
    // The result is indexed by cell in row-major order (r * cols + c), and each value is the page
    // placed in that cell.
    std::vector<int> cells(static_cast<size_t>(cols * rows));
    int page = 0;
    bool leftwards = style == 3 || style == 4;
    bool columnsFirst = style == 2 || style == 4;
    // Leftward styles mirror the column index. For a 2x2 sheet in style 4, column 0 of the walk is
    // grid column 1, so cells[1] = 0 and cells[3] = 1, then cells[0] = 2 and cells[2] = 3, which
    // gives {2, 0, 3, 1}.
    auto col = [&](int i) { return leftwards ? cols - 1 - i : i; };
    if (columnsFirst) {
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r) cells[static_cast<size_t>(r * cols + col(c))] = page++;
    } else {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) cells[static_cast<size_t>(r * cols + col(c))] = page++;
    }
    return cells;
}

// The orientation swaps the grid: 6 pages are 3 columns by 2 rows in orientation 1 and 2 by 3 in
// orientation 2. Two portrait pages in styles 3 and 4 read {1, 0}.
TEST_F(TablesTest, NupLayoutsFollowTheirStyleOverTheGrid) {
    struct Sheet {
        int orientation, pages, cols, rows;
    };
    // 2 pages of a landscape document stack in one column: every style reads 0 1.
    const Sheet sheets[] = {{1, 2, 2, 1}, {2, 2, 1, 2}, {1, 4, 2, 2},  {2, 4, 2, 2}, {1, 6, 3, 2},
                            {2, 6, 2, 3}, {1, 9, 3, 3}, {1, 16, 4, 4}, {2, 16, 4, 4}};
    for (const Sheet& s : sheets) {
        for (int style = 1; style <= 4; ++style) {
            SCOPED_TRACE(std::to_string(s.pages) + " pages, orientation " +
                         std::to_string(s.orientation) + ", style " + std::to_string(style));
            const uint8_t* row = Lib_GetNUPLayout(s.orientation, s.pages, style);
            // ASSERT stops this style before the bytes are read through a null row.
            ASSERT_NE(row, nullptr);
            // The layout row is read as exactly pages bytes, one per cell, each the page in that
            // cell.
            std::vector<int> got(row, row + s.pages);
            EXPECT_EQ(got, ExpectedOrder(s.cols, s.rows, style));
        }
    }
}

TEST_F(TablesTest, NupLayoutRejectsOtherCountsAndStyles) {
    // Level 1 with the switch on routes the rejection message to the sink installed next.
    ConfigureDrvDebug(55, 1);
    std::vector<std::string> lines;
    Dbg_SetOutputSink([&](const std::string& l) { lines.push_back(l); });
    // Only 2, 4, 6, 9 and 16 appear in the layout test; 32 checks a count beyond the largest.
    for (int pages : {0, 1, 3, 5, 8, 32}) EXPECT_EQ(Lib_GetNUPLayout(1, pages, 1), nullptr) << pages;
    for (int style : {0, 5, -1}) EXPECT_EQ(Lib_GetNUPLayout(1, 4, style), nullptr) << style;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "--Drv::Lib_GetNUPLayout::Invalid NUP value"),
              lines.end());
}

TEST_F(TablesTest, LookupLogsItsResultUnderItsOwnName) {
    ConfigureDrvDebug(55, 1);
    std::vector<std::string> lines;
    Dbg_SetOutputSink([&](const std::string& l) { lines.push_back(l); });
    LocatePaperTray(7);
    const std::vector<std::string> expected = {"Drv::LocatePaperTray in, 2",
                                               "--Drv::LocatePaperTray::ret = 0",
                                               "Drv::LocatePaperTray out", " "};
    // The whole vector is compared, so the lookup must log exactly these four lines in this order:
    // entry, the result 0 for the disabled tray, exit and a single-space line.
    EXPECT_EQ(lines, expected);
}

TEST_F(TablesTest, MetricCountryFollowsTheDiallingCodeRule) {
    struct Case {
        const char* code;
        bool metric;
    };
    // The cases sit on each side of the edges: 49 and 60 are metric while 50, 52 and 59 are not,
    // likewise 500 and 599 against 600, and an empty code is not metric.
    const Case cases[] = {{"1", false},   {"2", false},  {"49", true},  {"52", false},
                          {"50", false},  {"59", false}, {"60", true},  {"44", true},
                          {"500", false}, {"599", false}, {"600", true}, {"886", true},
                          {"", false}};
    for (const Case& c : cases) {
        Lib_SetCountryCodeOverride(c.code);
        EXPECT_EQ(IsMetricCountry(), c.metric) << '"' << c.code << '"';
        // Both the direct and the cached query are checked after each override, which shows that
        // setting the override refreshes the cache.
        EXPECT_EQ(Lib_IsMetricCountryCached(), c.metric) << '"' << c.code << '"';
    }
}

TEST_F(TablesTest, MetricCountryFromThePaperLocale) {
    Lib_SetCountryCodeOverride(nullptr);
    // LC_ALL is removed first so that LC_PAPER and LANG decide.
    unsetenv("LC_ALL");
    struct Case {
        const char* paper;
        const char* lang;
        bool metric;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "en_US.UTF-8", true},  // LC_PAPER wins over LANG
        {"es_MX.UTF-8", "de_DE.UTF-8", false},
        {"", "en_GB.UTF-8", true},
        {"", "en_US.UTF-8@x", false},
        {"", "pt_BR", false},
        {"", "C.UTF-8", false},  // no territory: the query fails
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.paper) + " / " + c.lang);
        // An empty LC_PAPER stays set but empty; the cases show the answer then comes from LANG.
        setenv("LC_PAPER", c.paper, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(IsMetricCountry(), c.metric);
    }
    // LC_ALL overrides both; the cached answer stays until the override resets it.
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    // Calling the override with null is what refills the cache here, now from the French LC_ALL.
    Lib_SetCountryCodeOverride(nullptr);
    EXPECT_TRUE(Lib_IsMetricCountryCached());
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_FALSE(IsMetricCountry());
    EXPECT_TRUE(Lib_IsMetricCountryCached());
    // Clears the variables so later cases in this process see no locale left over from this one.
    unsetenv("LC_ALL");
    unsetenv("LC_PAPER");
    unsetenv("LANG");
}

}  // namespace
