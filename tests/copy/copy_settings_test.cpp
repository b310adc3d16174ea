// Copy settings as the settings file holds them, and the sheet geometry.
#include <gtest/gtest.h>

#include <fstream>

#include "app/copy/compose.h"
#include "app/copy/copy_page_form.h"
#include "app/copy/copy_job.h"
#include "app/copy/copy_settings.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"

namespace {

namespace fs = std::filesystem;
using namespace tq482::copy;

// Every test overwrites this one file under the Root location with its own text.
fs::path SettingsFile(const std::string& text) {
    const fs::path f = tq482::platform::Locate(tq482::platform::Location::Root) / "copy-settings.ini";
    std::ofstream(f) << text;
    return f;
}

// The [copy] key "2=1" selects type 1 for layout 2, so block copy21 is read. copy20 is ignored,
// and the absent layout 4 gives type 0. A missing Contrast reads as 0. With no block at all, the
// defaults are image type 1, one copy, scale 100 and no collating.
TEST(CopySettings, BlockOfTheSelectedTypeWithDefaultsForMissingKeys) {
    const fs::path f = SettingsFile(
        "[copy]\n2=1\n"
        "[copy21]\nImageType=0\nScanSize=3\nResolution=2\nBrightness=-3\nCopyPage=5\nScale=250\nCollate=1\n"
        "[copy20]\nImageType=2\n");
    EXPECT_EQ(ReadCopyType(f, 2), 1);
    EXPECT_EQ(ReadCopyType(f, 4), 0);
    const CopyBlock b = ReadCopyBlock(f, 2, 1);
    EXPECT_EQ(b.imageType, 0);
    EXPECT_EQ(b.scanSize, 3);
    EXPECT_EQ(b.resolution, 2);
    EXPECT_EQ(b.brightness, -3);
    EXPECT_EQ(b.contrast, 0);
    EXPECT_EQ(b.copyPage, 5);
    EXPECT_EQ(b.scale, 250);
    EXPECT_TRUE(b.collate);
    const CopyBlock d = ReadCopyBlock(f, 4, 0);  // no block at all
    EXPECT_EQ(d.imageType, 1);
    EXPECT_EQ(d.copyPage, 1);
    EXPECT_EQ(d.scale, 100);
    EXPECT_FALSE(d.collate);
}

// The ImageType already in the file survives the write. Writing collate false afterwards replaces
// the stored true.
TEST(CopySettings, CopyPageWritesTypeBlockAndPrinterAndReadsBack) {
    const fs::path f = SettingsFile("[copy11]\nImageType=2\n");
    CopyBlock b;
    b.copyPage = 12;
    b.scale = 75;
    b.collate = true;
    ASSERT_TRUE(WriteCopyPage(f, 1, 1, b, 3));
    EXPECT_EQ(ReadCopyType(f, 1), 1);
    const CopyBlock r = ReadCopyBlock(f, 1, 1);
    EXPECT_EQ(r.imageType, 2);  // kept
    EXPECT_EQ(r.copyPage, 12);
    EXPECT_EQ(r.scale, 75);
    EXPECT_TRUE(r.collate);
    b.collate = false;
    ASSERT_TRUE(WriteCopyPage(f, 1, 1, b, 3));
    EXPECT_FALSE(ReadCopyBlock(f, 1, 1).collate);
}

// The out-of-range type -1 gets highlight 250. CopiesOf raises 0 copies to 1, and ScaleOf lowers
// 900 to 400.
TEST(CopySettings, DerivedValues) {
    EXPECT_EQ(CopyTypeTone(0).highlight, 140);
    EXPECT_EQ(CopyTypeTone(0).shadow, 40);
    EXPECT_EQ(CopyTypeTone(2).highlight, 160);
    EXPECT_EQ(CopyTypeTone(-1).highlight, 250);
    EXPECT_EQ(CopyPaperCode(1), 1);
    EXPECT_EQ(CopyPaperCode(4), 9);
    CopyBlock b;
    b.copyPage = 0;
    b.scale = 900;
    EXPECT_EQ(CopiesOf(b), 1);
    EXPECT_EQ(ScaleOf(b), 400);
}

// The driver scale is scale × 600 / dpi. For example, 100 at 150 dpi gives 400. At 200 % and 150
// dpi this would be 800, past the printer's 400, so the driver uses 400 and the sheet is enlarged
// by 2.0 first.
TEST(CopyPrintScale, PhysicalSizeTimesScaleWithinThePrintersRange) {
    struct Case {
        int scale, dpi, driver;
        double enlarge;
    } cases[] = {
        {100, 150, 400, 1.0}, {100, 300, 200, 1.0}, {100, 600, 100, 1.0},
        {200, 150, 400, 2.0},  // beyond the printer's 400 %: the sheet is enlarged first
        {25, 600, 25, 1.0},   {50, 300, 100, 1.0},
    };
    for (const Case& c : cases) {
        const PrintScale p = SheetPrintScale(c.scale, c.dpi, 600);
        EXPECT_EQ(p.driverScale, c.driver) << c.scale << "% at " << c.dpi;
        EXPECT_DOUBLE_EQ(p.enlarge, c.enlarge) << c.scale << "% at " << c.dpi;
    }
}

// The half-sheet height is 1753 / 2 = 876 in integer division. The turned page is 1176 wide, so it
// is centred at x = (1240 - 1176) / 2 = 32. The second page starts at y = 876 on the same canvas.
TEST(CopyCompose, TwoUpTurnsPagesIntoTheHalves) {
    // A4 at 150 dpi.
    const Size page{1240, 1753};
    const Placement first = PlacePage(2, 0, 0, page, {});
    EXPECT_TRUE(first.newCanvas);
    EXPECT_EQ(first.canvas, page);
    EXPECT_TRUE(first.rotate);
    // Width 0.95 x 876; height 0.95 x 1753 x (876 / 1240).
    EXPECT_EQ(first.resizeTo, (Size{832, 1176}));
    EXPECT_EQ(first.x, (1240 - 1176) / 2);
    EXPECT_EQ(first.y, 0);
    const Placement second = PlacePage(2, 0, 1, page, first.canvas);
    EXPECT_FALSE(second.newCanvas);
    EXPECT_EQ(second.resizeTo, first.resizeTo);
    EXPECT_EQ(second.y, 876);
    EXPECT_EQ(second.sheet, (Rect{0, 0, 1240, 1753}));
}

// Each quarter cell is 620 by 876. 589 is 0.95 × 620 and 832 is 0.95 × 876, rounded down. The
// second column and row start one cell further on, at 637 and 893.
TEST(CopyCompose, FourUpQuarters) {
    const Size page{1240, 1753};
    const int xs[] = {17, 637, 17, 637}, ys[] = {17, 17, 893, 893};
    Size canvas;
    for (int i = 0; i < 4; ++i) {
        const Placement p = PlacePage(4, 0, i, page, canvas);
        canvas = p.canvas;
        EXPECT_EQ(p.newCanvas, i == 0);
        EXPECT_FALSE(p.rotate);
        EXPECT_EQ(p.resizeTo, (Size{589, 832}));
        EXPECT_EQ(p.x, xs[i]);
        EXPECT_EQ(p.y, ys[i]);
    }
}

// A page far taller than wide turns into something wider than the sheet:
// its paste starts left of the canvas and is clipped to it.
TEST(CopyCompose, TallPageOnTwoUpIsClippedToTheCanvas) {
    const Size page{400, 1800};
    const Placement p = PlacePage(2, 0, 0, page, {});
    const int turnedWidth = p.resizeTo.height, turnedHeight = p.resizeTo.width;
    EXPECT_GT(turnedWidth, page.width);
    EXPECT_LT(p.x, 0);
    const Rect on = ClipToCanvas({p.x, p.y, turnedWidth, turnedHeight}, p.canvas);
    EXPECT_EQ(on, (Rect{0, 0, 400, turnedHeight}));
    EXPECT_EQ(ClipToCanvas({500, 0, 10, 10}, p.canvas), Rect{});
}

}  // namespace

namespace {

// Leaving the boxes clamps the typed values. Copies 0 and -4 become 1, 150 becomes 99, and 7 is
// kept. Scale 10 becomes 25, 401 becomes 400, and 205 is kept. Selecting type 0 keeps 7 and 205.
// Ok writes them to copy10 with type 0 and Printer 2 from the constructor, and copy12 is left
// alone. Layout 4 disables both scale and collate.
TEST(CopyPage, ShowsTheSelectedBlockBoundsTypedValuesAndOkWritesIt) {
    const fs::path f = SettingsFile("[copy]\n1=2\n[copy12]\nCopyPage=3\nScale=150\nCollate=1\n");
    CopyPageForm page(f, 1, "TQ482", 2);
    EXPECT_EQ(page.copyType(), 2);
    EXPECT_EQ(page.copies(), 3);
    EXPECT_EQ(page.scale(), 150);
    EXPECT_TRUE(page.collate());
    EXPECT_TRUE(page.ScaleEnabled());
    EXPECT_FALSE(CopyPageForm::PrinterEnabled());

    struct Typed {
        int value, left;
    };
    for (const Typed t : {Typed{0, 1}, Typed{-4, 1}, Typed{150, 99}, Typed{7, 7}}) {
        page.SetCopies(t.value);
        page.LeaveCopies();
        EXPECT_EQ(page.copies(), t.left) << t.value;
    }
    for (const Typed t : {Typed{10, 25}, Typed{401, 400}, Typed{205, 205}}) {
        page.SetScale(t.value);
        page.LeaveScale();
        EXPECT_EQ(page.scale(), t.left) << t.value;
    }
    // Another type keeps what the boxes show, and OK writes it to that type's block.
    page.SelectType(0);
    EXPECT_EQ(page.copies(), 7);
    EXPECT_EQ(page.AdvancedSection(), "copy10");
    page.SetCollate(false);
    ASSERT_TRUE(page.Ok());
    EXPECT_EQ(ReadCopyType(f, 1), 0);
    const CopyBlock b = ReadCopyBlock(f, 1, 0);
    EXPECT_EQ(b.copyPage, 7);
    EXPECT_EQ(b.scale, 205);
    EXPECT_FALSE(b.collate);
    EXPECT_TRUE(ReadCopyBlock(f, 1, 2).collate);  // the other block untouched
    EXPECT_EQ(tq482::platform::GetProfileInt(f, "copy", "Printer", -1), 2);

    CopyPageForm nup(f, 4, "", 0);
    EXPECT_FALSE(nup.ScaleEnabled());
    EXPECT_FALSE(nup.CollateEnabled());
}

}  // namespace
