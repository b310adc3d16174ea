// The context's page and band geometry from the settings: banding at 1 and
// 24 bits, the image scale, N-up enlargement, landscape, the model's
// resolutions, and the copy and spooling decisions.
#include "tests/device/device_fixture.h"

namespace {

using GeometryTest = DeviceTest;

TEST_F(GeometryTest, BandingAtOneAnd24Bits) {
    struct Case {
        const char* what;
        int16_t quality, scale;
        bool is24, banded;
        uint32_t cross, down, lineBytes, bandH, bandBufSz;
    } cases[] = {
        // A4 600 dpi, 1 bit: 584 x 6752 bytes fit one band; the buffer is doubled at 100 %.
        {"A4 600 1 bit", 600, 100, false, false, 4672, 6752, 584, 6752, 2 * 6752 * 584},
        // The same page at 24 bits passes 16 MiB: bands of 16777216 / 14016 lines.
        {"A4 600 24 bit", 600, 50, true, true, 4672, 6752, 14016, 1197, 1197 * 14016},
        // 1200 dpi adds 8000 bytes and stays one band at 1 bit (model F only).
        {"A4 1200 1 bit", 1200, 100, false, false, 9376, 13504, 1172, 13504, 2 * 13504 * 1172 + 8000},
    };
    for (const Case& c : cases) {
        if (c.quality == 1200 && !TQ482_MODEL_F) continue;
        SCOPED_TRACE(c.what);
        PDEV* p = Enable(Settings([&](DRVDEVMODE& r) {
            r.dm.dmPrintQuality = r.dm.dmYResolution = c.quality;
            r.dm.dmScale = c.scale;
        }));
        ASSERT_TRUE(p);
        EXPECT_EQ(PdevIs24Bit(p), c.is24);
        EXPECT_EQ(p->noBanding, c.banded ? 0u : 1u);
        EXPECT_EQ(p->bandBufW, c.cross);
        EXPECT_EQ(p->curPaper.YPhys, c.down);
        EXPECT_EQ(p->bandLineBytes, c.lineBytes);
        EXPECT_EQ(p->bandBufH, c.bandH);
        EXPECT_EQ(p->bandBufSz, c.bandBufSz);
        EXPECT_EQ(p->dwSurfFormat & 0xFF, DEV_PORTRAIT_MARK);
    }
}

TEST_F(GeometryTest, ImageScaleRules) {
    struct Case {
        int16_t dmScale, ratio;
        int16_t imgScale;
        uint32_t flag;
        bool is24;
    } cases[] = {
        {100, 100, 1000, 0, false},
        {50, 100, 500, PDEV_SCALE_DOWN, true},
        {200, 150, 3000, PDEV_SCALE_UP, true},
        {500, 100, 1000, 0, false},  // outside 25..400: refused by validation, 100 % stays
        {100, 24, 1000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dmScale << " x " << c.ratio);
        PDEV* p = Enable(Settings([&](DRVDEVMODE& r) {
            r.dm.dmScale = c.dmScale;
            r.pdm.ScaleRatio = c.ratio;
        }));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->imgScale, c.imgScale);
        EXPECT_EQ(p->dwFlags & (PDEV_SCALE_UP | PDEV_SCALE_DOWN), c.flag);
        EXPECT_EQ(PdevIs24Bit(p), c.is24);
    }
}

// Scaled printable size W x H = (4672, 6752) x scale / 1000 rounded down to
// 32; the logical page of an N-up sheet is then enlarged by the sheet's layout.
TEST_F(GeometryTest, NupEnlargesTheLogicalPage) {
    struct Case {
        uint32_t nup;
        int16_t scale;
        uint32_t outX, outY;
    } cases[] = {
        {2, 670, 4512, 2 * 3104},       // H x 2W, W = 3104, H = 4512
        {4, 486, 2 * 2240, 2 * 3264},
        {6, 338, 2 * 2272, 3 * 1568},   // 2H x 3W
        {9, 314, 3 * 1440, 3 * 2112},
        {16, 229, 4 * 1056, 4 * 1536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nup);
        PDEV* p = Enable(Settings([&](DRVDEVMODE& r) { r.pdm.NUP = c.nup; }));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->imgScale, c.scale);
        EXPECT_TRUE(PdevIs24Bit(p));
        EXPECT_EQ(p->curPaper.outXPhys, c.outX);
        EXPECT_EQ(p->curPaper.outYPhys, c.outY);
        EXPECT_EQ(p->curPaper.XPhys, 4672u);  // the band stays the unscaled page
    }
}

TEST_F(GeometryTest, LandscapeSwapsThePage) {
    PDEV* p = Enable(Settings([](DRVDEVMODE& r) { r.dm.dmOrientation = DMORIENT_LANDSCAPE; }));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->curPaper.XPhys, 6752u);
    EXPECT_EQ(p->curPaper.YPhys, 4672u);
    EXPECT_EQ(p->curPaper.XPaperSize, 7015u);
    EXPECT_EQ(p->curPaper.YPaperSize, 4960u);
    EXPECT_EQ(p->dwSurfFormat & 0xFF, DEV_LANDSCAPE_MARK);
    EXPECT_EQ(caps_.ulHorzRes, 6752u);
    EXPECT_EQ(p->orientation, DMORIENT_LANDSCAPE);
}

TEST_F(GeometryTest, ModelResolution) {
    PDEV* p = Enable(Settings([](DRVDEVMODE& r) { r.dm.dmPrintQuality = r.dm.dmYResolution = 1200; }));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->resolution, TQ482_MODEL_F ? 1200u : 600u);
    EXPECT_EQ(caps_.ulLogPixelsX, TQ482_MODEL_F ? 1200u : 600u);
    EXPECT_EQ(p->devmode.dm.dmPrintQuality, TQ482_MODEL_F ? 1200 : 600);
}

TEST_F(GeometryTest, CopiesCollationAndSpooling) {
    struct Case {
        int16_t copies, dmCollate, pdmCollate;
        uint32_t reverse;
        uint32_t collate, cCopies, spool;
    } cases[] = {
        {1, 1, 0, 0, 1, 1, 0},  // collation with one copy: nothing to spool
        {3, 1, 0, 0, 1, 3, 1},  // collation with three copies spools
        {3, 0, 1, 0, 1, 3, 1},  // the private collate switch counts too
        {3, 0, 0, 0, 0, 1, 0},  // the printer makes the copies
        {1, 0, 0, 1, 0, 1, 1},  // reverse order spools
    };
    for (const Case& c : cases) {
        PDEV* p = Enable(Settings([&](DRVDEVMODE& r) {
            r.dm.dmCopies = c.copies;
            r.dm.dmCollate = c.dmCollate;
            r.pdm.Collate = c.pdmCollate;
            r.pdm.ReverseOrder = c.reverse;
        }));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->collate, c.collate);
        EXPECT_EQ(p->cCopies, c.cCopies);
        EXPECT_EQ(p->fMySpool, c.spool);
    }
}

}  // namespace
