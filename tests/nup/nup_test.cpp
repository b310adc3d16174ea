// N-up composition: the sheet grid and cells, borders with their dash
// periods, centring to the exact pixel (and cutting what does not fit), the
// cell each page lands in, and a pending sheet that is never wiped.
#include "render/nup/nup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "render/device/pdev.h"

namespace {

// A 1-bit image, engine convention (1 = white), for pixel checks.
struct Image {
    uint32_t w, h, stride;
    std::vector<uint8_t> bits;
    Image(uint32_t w_, uint32_t h_, uint8_t fill = 0xFF) : w(w_), h(h_), stride((w_ + 7) / 8), bits(stride * h_, fill) {}
    bool White(uint32_t x, uint32_t y) const { return bits[y * stride + x / 8] & (0x80 >> (x % 8)); }
    void Set(uint32_t x, uint32_t y, bool white) {
        uint8_t& b = bits[y * stride + x / 8];
        const auto m = static_cast<uint8_t>(0x80 >> (x % 8));
        b = white ? (b | m) : (b & ~m);
    }
};

TEST(NupGeometry, GridAndCellByPagesAndOrientation) {
    // Printable page 1000 x 1400.
    struct Case {
        uint32_t nup;
        int orientation;
        uint32_t columns, rows, cellW, cellH;
    } cases[] = {
        {2, JOB_PORTRAIT, 2, 1, 700, 1000},  {2, JOB_LANDSCAPE, 1, 2, 1000, 700},
        {4, JOB_PORTRAIT, 2, 2, 500, 700},   {4, JOB_LANDSCAPE, 2, 2, 700, 500},
        {6, JOB_PORTRAIT, 3, 2, 466, 500},   {6, JOB_LANDSCAPE, 2, 3, 500, 466},
        {9, JOB_PORTRAIT, 3, 3, 333, 466},   {9, JOB_LANDSCAPE, 3, 3, 466, 333},
        {16, JOB_PORTRAIT, 4, 4, 250, 350},  {16, JOB_LANDSCAPE, 4, 4, 350, 250},
    };
    for (const Case& c : cases) {
        uint32_t cols = 0, rows = 0, cw = 0, ch = 0;
        ASSERT_TRUE(NUP_Grid(c.nup, c.orientation, &cols, &rows)) << c.nup;
        ASSERT_TRUE(NUP_CellSize(c.nup, c.orientation, 1000, 1400, &cw, &ch)) << c.nup;
        EXPECT_EQ(cols, c.columns) << c.nup << "/" << c.orientation;
        EXPECT_EQ(rows, c.rows) << c.nup << "/" << c.orientation;
        EXPECT_EQ(cw, c.cellW) << c.nup << "/" << c.orientation;
        EXPECT_EQ(ch, c.cellH) << c.nup << "/" << c.orientation;
    }
    uint32_t a = 0, b = 0;
    EXPECT_FALSE(NUP_Grid(3, JOB_PORTRAIT, &a, &b));
    EXPECT_FALSE(NUP_CellSize(8, JOB_PORTRAIT, 1000, 1400, &a, &b));
}

struct Context {
    PDEV* pdev = static_cast<PDEV*>(std::calloc(1, sizeof(PDEV)));
    Context(uint32_t nup, int16_t orientation, uint16_t w, uint16_t h) {
        pdev->NUP = nup;
        pdev->orientation = orientation;
        pdev->wholePageW = w;
        pdev->wholePageH = h;
    }
    ~Context() {
        NUP_ResourceFree(pdev);
        std::free(pdev);
    }
};

TEST(NupSheet, InitSizesAWhiteSheetAndNeverWipesAPendingOne) {
    Context c(4, JOB_PORTRAIT, 1000, 1400);
    ASSERT_TRUE(NUP_Init(c.pdev));
    // Two cells of 500 pixels rounded up to 32 pixels, in bytes; 2 x 700 lines to 32.
    EXPECT_EQ(c.pdev->nupLineBytes, 128);
    EXPECT_EQ(c.pdev->nupLines, 1408);
    EXPECT_EQ(c.pdev->cellWidth, 500u);
    EXPECT_EQ(c.pdev->cellHeight, 700u);
    const size_t bytes = size_t(c.pdev->nupLineBytes) * size_t(c.pdev->nupLines);
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(c.pdev->nupBuf[i], 0xFF) << i;

    c.pdev->nupBuf[5] = 0x00;  // a page placed on it
    c.pdev->nupPending = 1;
    EXPECT_FALSE(NUP_Init(c.pdev));
    EXPECT_EQ(c.pdev->nupBuf[5], 0x00);
    c.pdev->nupPending = 0;  // sent
    ASSERT_TRUE(NUP_Init(c.pdev));
    EXPECT_EQ(c.pdev->nupBuf[5], 0xFF);
}

JOB WhitePage(uint32_t w, uint32_t h, uint32_t border, uint32_t dpi) {
    JOB job;
    job.fmWidth = w;
    job.fmHeight = h;
    job.fmWidthBytes = (w + 7) / 8;
    job.page.assign(size_t{job.fmWidthBytes} * h, 0xFF);
    job.rawSize = static_cast<uint32_t>(job.page.size());
    job.NUPBorder = border;
    job.resolution = dpi;
    return job;
}

TEST(NupBorder, DashPeriodsFollowTheResolution) {
    // The left and right columns are black on the first half of each period;
    // the top and bottom lines start with a white stretch of the same length.
    for (uint32_t dpi : {300u, 600u, 1200u}) {
        const uint32_t period = dpi == 300 ? 32 : dpi == 1200 ? 128 : 64;
        JOB job = WhitePage(300, 300, NUP_BORDER_DASH, dpi);
        ASSERT_TRUE(NUP_ApplyBorder(job));
        Image img(300, 300);
        img.bits = job.page;
        for (uint32_t y = 1; y + 1 < 300; ++y) {
            const bool black = y % period < period / 2;
            ASSERT_EQ(!img.White(0, y), black) << dpi << " dpi, line " << y;
            ASSERT_EQ(!img.White(299, y), black) << dpi << " dpi, line " << y;
            ASSERT_TRUE(img.White(1, y) && img.White(150, y));
        }
        for (uint32_t x = 1; x + 1 < 300; ++x) {
            const bool black = x % period >= period / 2;
            ASSERT_EQ(!img.White(x, 0), black) << dpi << " dpi, pixel " << x;
            ASSERT_EQ(!img.White(x, 299), black) << dpi << " dpi, pixel " << x;
        }
    }
}

TEST(NupBorder, SolidOutlineOfOnePixelAndNoneDrawsNothing) {
    JOB job = WhitePage(100, 100, NUP_BORDER_SOLID, 600);
    ASSERT_TRUE(NUP_ApplyBorder(job));
    Image img(100, 100);
    img.bits = job.page;
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 100; ++x) {
            const bool edge = x == 0 || y == 0 || x == 99 || y == 99;
            ASSERT_EQ(!img.White(x, y), edge) << x << "," << y;
        }
    // Pad bits after the width (100 pixels in 13 bytes) are left alone.
    EXPECT_EQ(job.page[12] & 0x0F, 0x0F);
    JOB none = WhitePage(100, 100, NUP_BORDER_NONE, 600);
    ASSERT_TRUE(NUP_ApplyBorder(none));
    EXPECT_EQ(none.page, WhitePage(100, 100, NUP_BORDER_NONE, 600).page);
}

TEST(NupFrame, CentresToThePixelAndCutsWhatDoesNotFit) {
    std::mt19937 rng(7);
    struct Case {
        uint32_t sw, sh, dw, dh;
    } cases[] = {{10, 3, 20, 7}, {37, 5, 64, 9}, {64, 8, 64, 8}, {20, 7, 10, 3}, {71, 9, 33, 4}, {5, 40, 50, 4}};
    for (const Case& c : cases) {
        Image src(c.sw, c.sh);
        for (auto& b : src.bits) b = static_cast<uint8_t>(rng());
        Image dst(c.dw, c.dh, 0x00);  // the frame makes its lines white itself
        NUP_WholeNupFrame(src.bits.data(), c.sw, c.sh, src.stride, dst.bits.data(), c.dw, c.dh, dst.stride);
        const int64_t ox = (int64_t{c.dw} - c.sw) / 2, oy = (int64_t{c.dh} - c.sh) / 2;
        for (uint32_t y = 0; y < c.dh; ++y)
            for (uint32_t x = 0; x < c.dw; ++x) {
                const int64_t sx = int64_t{x} - ox, sy = int64_t{y} - oy;
                const bool inside = sx >= 0 && sy >= 0 && sx < c.sw && sy < c.sh;
                const bool want = inside ? src.White(uint32_t(sx), uint32_t(sy)) : true;
                ASSERT_EQ(dst.White(x, y), want)
                    << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh << " at " << x << "," << y;
            }
    }
}

TEST(NupCompose, PageLandsInTheCellTheOrderChooses) {
    // 4-up, order 2 (0, 2, 1, 3 row by row): the second page goes to row 1,
    // column 0.
    Context c(4, JOB_PORTRAIT, 64, 32);
    ASSERT_TRUE(NUP_Init(c.pdev));  // cells 32 x 16, sheet 8 bytes x 32 lines
    JOB job = WhitePage(32, 16, NUP_BORDER_NONE, 600);
    std::fill(job.page.begin(), job.page.end(), 0x00);
    job.NUP = 4;
    job.NUPLayoutStyle = 2;
    job.pageNumber = 2;
    job.cellWidth = 32, job.cellHeight = 16;
    job.nupBuf = c.pdev->nupBuf;
    job.nupLineBytes = c.pdev->nupLineBytes;
    job.nupLines = c.pdev->nupLines;
    ASSERT_TRUE(NUP_ComposeXY(job));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(c.pdev->nupBuf[y * 8 + x], (y >= 16 && x < 4) ? 0x00 : 0xFF) << x << "," << y;

    // A cell image larger than its place (the paper changed) stops at the
    // sheet's edge.
    JOB big = WhitePage(64, 40, NUP_BORDER_NONE, 600);
    big.NUP = 4, big.NUPLayoutStyle = 1, big.pageNumber = 4;
    big.nupBuf = c.pdev->nupBuf, big.nupLineBytes = 8, big.nupLines = 32;
    EXPECT_TRUE(NUP_ComposeXY(big));

    job.nupBuf = nullptr;
    EXPECT_FALSE(NUP_ComposeXY(job));
}

TEST(NupCompose, PageLargerThanItsCellIsCutNotShifted) {
    // After a reset to larger paper the page no longer fits its cell: the
    // cell shows the page's middle.
    JOB job = WhitePage(48, 24, NUP_BORDER_NONE, 600);
    Image mark(48, 24);
    mark.Set(24, 12, false);  // the page's centre
    job.page = mark.bits;
    job.cellWidth = 16, job.cellHeight = 8;
    ASSERT_TRUE(NUP_AdjustToWholePage(job));
    EXPECT_EQ(job.fmWidth, 16u);
    EXPECT_EQ(job.fmHeight, 8u);
    Image cell(16, 8);
    cell.bits = job.page;
    EXPECT_FALSE(cell.White(8, 4));
    EXPECT_TRUE(cell.White(0, 0));
}

}  // namespace
