// The preview rendered to images: pixels checked where the sheet, the cell
// outlines and the watermark must be. Each image is kept as a test artefact
// (<build>/test-artifacts/preview-*.png).
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "common/devmode/devmode.h"
#include "common/devmode/u16.h"
#include "ui/preview/bitmaps.h"
#include "ui/preview/preview.h"

namespace {

// Renders the print preview into QImages through Util_DrawNupParer and checks chosen pixels where
// the sheet outline, the pages-per-sheet cells, scaled content and watermarks must fall. Preview
// builds a UIDATA whose settings point to its own working record, filled with defaults. Render
// paints into a white image the size of the control, records whether anything was drawn and saves
// the picture. Positions assume a 72 x 102 sheet centred at 100 %, so x0 = (w - 72) / 2 and y0 =
// (h - 102) / 2; a 135 x 146 control puts the sheet at (31, 22). The colours are opaque ARGB
// values, with alpha in the top byte.
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;

struct Preview {
    Preview() {
        // self, selfEnd and settings all point into ui itself, so the drawing reads the working
        // record set just below.
        ui.self = ui.selfEnd = &ui;
        ui.settings = &ui.working;
        SetDefaultDevMode(&ui.working, u"TQ482", true);
    }
    // Renders into a white control of w x h and keeps the picture.
    QImage Render(int w, int h, const char* name, const WM_ITEM* item = nullptr) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        // drawn reports whether the layout was previewed at all. The six-up test needs it to be
        // false.
        drawn = Util_DrawNupParer(&ui, img, item);
        const std::filesystem::path dir = std::filesystem::path(TQ482_BINARY_DIR) / "test-artifacts";
        std::filesystem::create_directories(dir);
        img.save(QString::fromStdString((dir / (std::string("preview-") + name + ".png")).string()), "PNG");
        return img;
    }
    UIDATA ui;
    bool drawn = false;
};

WM_ITEM Draft() {
    // This is a text item named Draft that shows DRAFT at font size 288, density 100 and no
    // rotation.
    WM_ITEM item;
    WM_DefaultItem(WM_KIND_TEXT, &item);
    WM_SetItemName(&item, u"Draft");
    WM_SetItemString(WM_KIND_TEXT, &item, u"DRAFT");
    U16Set(item.szFaceName, WM_ITEM_FACE_LEN, u"DejaVu Sans");
    item.wFontSize = 288;
    item.wDensity = 100;
    item.wAngleDegree = 0;
    item.wValid = 1;
    return item;
}

// Counts pure-black pixels in r, with both edges included. Grey anti-aliasing does not count.
int BlackIn(const QImage& img, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += img.pixel(x, y) == kBlack;
    return n;
}

TEST(Preview, SixteenUpDrawsDottedOutlinesWhereTheCellsAre) {
    Preview p;
    p.ui.working.pdm.NUP = 16;
    p.ui.working.pdm.NUPBorder = 2;
    const QImage img = p.Render(200, 200, "16up-dotted");
    ASSERT_TRUE(p.drawn);
    const int x0 = (200 - 72) / 2, y0 = (200 - 102) / 2;  // the sheet at 100 %
    // First cell at (3, 4), 16 x 23; the next in the row at (20, 4).
    for (int cellX : {3, 20}) {
        const int x = x0 + cellX, y = y0 + 4;
        EXPECT_EQ(img.pixel(x, y), kBlack) << cellX;
        // A dotted line alternates pixels: black at the corner, not black one to the right, black
        // two to the right.
        EXPECT_NE(img.pixel(x + 1, y), kBlack) << "dotted, not solid";
        EXPECT_EQ(img.pixel(x + 2, y), kBlack);
        EXPECT_EQ(img.pixel(x, y + 22), kBlack) << "left edge down to the cell's last row";
    }
    // The cell's middle lies 8 right of and 11 below its corner.
    EXPECT_NE(img.pixel(x0 + 3 + 8, y0 + 4 + 11), kBlack) << "the inside is not filled";
    EXPECT_EQ(img.pixel(x0 + 2, y0 + 3), kWhite) << "nothing left of and above the first cell";
}

TEST(Preview, SixPagesPerSheetDrawNothing) {
    Preview p;
    p.ui.working.pdm.NUP = 6;
    const QImage img = p.Render(135, 146, "6up-white");
    // Six up has no preview picture. Nothing is drawn, no pixel is black, and a sample of every
    // seventh pixel each way is pure white.
    EXPECT_FALSE(p.drawn);
    EXPECT_EQ(BlackIn(img, img.rect()), 0);
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7) ASSERT_EQ(img.pixel(x, y), kWhite);
}

TEST(Preview, EnlargedPageShowsItsCornerWithDashedFarEdges) {
    Preview p;
    p.ui.working.dm.dmScale = 100;
    p.ui.working.pdm.ScaleRatio = 200;
    const QImage img = p.Render(135, 146, "scale200");
    // right and bottom are the sheet's last column and last row, at offsets 71 and 101.
    const int x0 = (135 - 72) / 2, y0 = (146 - 102) / 2, right = x0 + 71, bottom = y0 + 101;
    int leftBlack = 0, rightBlack = 0, bottomBlack = 0;
    for (int y = y0; y <= bottom; ++y) {
        leftBlack += img.pixel(x0, y) == kBlack;
        rightBlack += img.pixel(right, y) == kBlack;
    }
    for (int x = x0; x <= right; ++x) bottomBlack += img.pixel(x, bottom) == kBlack;
    EXPECT_EQ(leftBlack, 102) << "left edge solid";
    EXPECT_GT(rightBlack, 40);
    // A dashed edge is black on part of its length: more than 40 of the 102 rows on the right, and
    // more than 20 of the 72 columns at the bottom.
    EXPECT_LT(rightBlack, 102) << "right edge dashed";
    EXPECT_GT(bottomBlack, 20);
    EXPECT_LT(bottomBlack, 72) << "bottom edge dashed";

    // Only the top-left quarter is shown: the sheet's first text bar, 4 + margin
    // rows down at 100 %, lies twice as far down.
    Preview normal;
    const QImage base = normal.Render(135, 146, "scale100");
    auto firstGreyRow = [&](const QImage& im) {
        // Scans column x0 + 40 downward for the first pixel darker than grey level 200 that is not
        // pure black. It returns that row's offset from the sheet top, or -1 when there is none.
        for (int y = y0 + 1; y < bottom; ++y)
            if (qGray(im.pixel(x0 + 40, y)) < 200 && im.pixel(x0 + 40, y) != kBlack) return y - y0;
        return -1;
    };
    EXPECT_EQ(firstGreyRow(img), 2 * firstGreyRow(base));
}

TEST(Preview, HalfScaleDrawsInTheTopLeftQuarterOnWhite) {
    Preview p;
    p.ui.working.dm.dmScale = 100;
    p.ui.working.pdm.ScaleRatio = 50;
    QImage img(135, 146, QImage::Format_RGB32);
    img.fill(Qt::black);  // a larger earlier picture must disappear
    Util_DrawNupParer(&p.ui, img, nullptr);
    const int x0 = (135 - 72) / 2, y0 = (146 - 102) / 2;
    // At 50 % the outline's last offsets, 71 and 101, shrink to about 35 and 50.
    EXPECT_EQ(img.pixel(x0 + 35, y0 + 50), kBlack) << "the outline's bottom-right corner at half size";
    EXPECT_EQ(img.pixel(x0 + 50, y0 + 80), kWhite) << "the rest of the full picture's place is white";
    // Column 36 lies just right of the half-size outline, so it must show white instead of the
    // black fill.
    EXPECT_EQ(img.pixel(x0 + 36, y0 + 20), kWhite);
}

TEST(Preview, FirstPageOnlyWatermarkFollowsThePageOrder) {
    const WM_ITEM item = Draft();
    struct Case {
        int style;
        int markedCell;  // 0 top-left, 1 top-right
    } cases[] = {{1, 0}, {3, 1}};
    for (const Case& c : cases) {
        Preview p;
        p.ui.working.pdm.NUP = 4;
        p.ui.working.pdm.WMBGApply = 2;
        p.ui.working.pdm.NUPLayoutStyle = c.style;
        const QImage img = p.Render(135, 146, c.style == 1 ? "wm-first-style1" : "wm-first-style3", &item);
        const int x0 = (135 - 72) / 2, y0 = (146 - 102) / 2;
        // 4-up portrait cells: (2, 2) and (37, 2), 33 x 48; then a row below.
        const QRect cells[] = {{x0 + 2, y0 + 2, 33, 48}, {x0 + 37, y0 + 2, 33, 48},
                               {x0 + 2, y0 + 52, 33, 48}, {x0 + 37, y0 + 52, 33, 48}};
        for (int i = 0; i < 4; ++i) {
            // The marked cell must hold more than 5 black pixels, and every other cell none.
            if (i == c.markedCell)
                EXPECT_GT(BlackIn(img, cells[i]), 5) << "style " << c.style << " cell " << i;
            else
                EXPECT_EQ(BlackIn(img, cells[i]), 0) << "style " << c.style << " cell " << i;
        }
    }
    Preview single;
    single.ui.working.pdm.WMBGApply = 2;
    const QImage one = single.Render(135, 146, "wm-single", &item);
    // With one page per sheet, the text lands in the 64 x 93 area that starts 4 right of and 5
    // below the sheet's corner.
    EXPECT_GT(BlackIn(one, QRect((135 - 72) / 2 + 4, (146 - 102) / 2 + 5, 64, 93)), 5);
}

TEST(Preview, ImageWatermarksAreNotPreviewed) {
    const WM_ITEM item = Draft();
    Preview p;
    // WMBGEnable 1 selects an image watermark, which is not drawn even though a text item is
    // passed.
    p.ui.working.pdm.WMBGEnable = 1;
    const QImage img = p.Render(135, 146, "wm-image", &item);
    const int x0 = (135 - 72) / 2, y0 = (146 - 102) / 2;
    EXPECT_EQ(BlackIn(img, QRect(x0 + 1, y0 + 1, 70, 100)), 0);
}

TEST(Preview, NegativeInvertsTheSheetButNotTheOverlay) {
    Preview p;
    p.ui.working.pdm.NUP = 4;
    p.ui.working.pdm.NUPBorder = 1;
    p.ui.working.pdm.Negative = 1;
    const QImage img = p.Render(135, 146, "negative");
    const int x0 = (135 - 72) / 2, y0 = (146 - 102) / 2;
    // Pixel (1, 1) is paper outside the first cell, which starts at (2, 2), so the negative turns
    // it black.
    EXPECT_EQ(img.pixel(x0 + 1, y0 + 1), kBlack) << "white paper drawn black";
    EXPECT_EQ(img.pixel(x0 + 2, y0 + 2), kBlack) << "the border stays black (AND)";
    Preview plain;
    plain.ui.working.pdm.NUP = 4;
    const QImage base = plain.Render(135, 146, "positive");
    EXPECT_EQ(base.pixel(x0 + 1, y0 + 1), kWhite);
}

TEST(Preview, ControlSmallerThanTheSheetScalesBothAxesAlike) {
    // Each case pairs a control with the expected picture size. In 72 x 80 only the height
    // shrinks: 80 * 100 / 102 gives 78 %, so the picture is 72 * 78 / 100 = 56 wide and 102 * 78 /
    // 100 = 79 tall. In 40 x 51 the ratios are 55 and 50, and the smaller one gives 36 x 51.
    const struct {
        int w, h;
        int pictureW, pictureH;
    } cases[] = {
        {72, 80, 56, 79},   // one axis shrinks: S = 78
        {40, 51, 36, 51},   // both shrink (55 and 50): the smaller ratio, not their product (27)
    };
    for (const auto& c : cases) {
        Preview p;
        const QImage img = p.Render(c.w, c.h, c.w == 72 ? "fit-72x80" : "fit-40x51");
        int x0 = (c.w - c.pictureW) / 2;
        if (x0 == 0) x0 = 1;
        const int y0 = (c.h - c.pictureH) / 2;
        const int right = x0 + c.pictureW - 1;
        EXPECT_EQ(img.pixel(right, y0 + c.pictureH / 2), kBlack) << c.w;
        // The pixel past the right edge is checked only when it still lies inside the control.
        if (right + 1 < c.w) {
            EXPECT_NE(img.pixel(right + 1, y0 + c.pictureH / 2), kBlack) << c.w;
        }
        EXPECT_EQ(img.pixel(x0 + c.pictureW / 2, y0 + c.pictureH - 1), kBlack) << c.w;
    }
}

TEST(Preview, PicturesOutsideTheRangeAreNeverDrawn) {
    // Ids 999 and 1118 return null, while 1000, 1002 and 1009 return pictures.
    EXPECT_EQ(Util_GetBitmap(999), nullptr);
    EXPECT_EQ(Util_GetBitmap(1118), nullptr);
    ASSERT_NE(Util_GetBitmap(1009), nullptr);
    // Two calls return the same pointer, so each picture is loaded once and then reused.
    EXPECT_EQ(Util_GetBitmap(1009), Util_GetBitmap(1009)) << "loaded once";
    EXPECT_EQ(Util_GetBitmap(1000)->size(), QSize(94, 55));
    EXPECT_EQ(Util_GetBitmap(1002)->size(), QSize(171, 180));
}

}  // namespace
