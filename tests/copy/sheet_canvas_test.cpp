// Sheets composed on real bitmaps: pages land turned in the halves of a
// two-up sheet, a page too wide once turned is clipped to the canvas (its
// middle shows, not its left edge), and a stored sheet is turned, moved and
// enlarged as asked and read back as PNM.
#include <gtest/gtest.h>

#include "app/copy/compose.h"
#include "app/copy/sheet_canvas.h"
#include "common/pnm/pnm.h"
#include "platform/locations/locations.h"

namespace {

using namespace tq482::copy;
using tq482::imaging::Bitmap;
using tq482::imaging::kBlack;
using tq482::imaging::kWhite;

// A grey page, white with black where paint(x, y) says.
template <typename Paint>
void MakePage(Bitmap& b, int w, int h, Paint paint) {
    ASSERT_TRUE(b.Create(w, h, 8, 150, 150));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (paint(x, y)) b.SetPixel(x, y, kBlack);
}

bool Black(const Bitmap& b, int x, int y) { return b.Pixel(x, y) == kBlack; }

TEST(CopySheetCanvas, TwoUpPagesTurnedIntoTheHalves) {
    SheetCanvas s;
    // Left half black: turned clockwise it is the top of the turned page.
    MakePage(s.page(), 100, 140, [](int x, int) { return x < 50; });
    const Placement first = PlacePage(2, 0, 0, s.PageSize(), {});
    ASSERT_EQ(first.resizeTo, (Size{66, 93}));
    ASSERT_TRUE(s.Place(first));
    const Bitmap& c = s.canvas();
    ASSERT_EQ(c.width(), 100);
    ASSERT_EQ(c.height(), 140);
    EXPECT_TRUE(Black(c, 50, 10));
    EXPECT_FALSE(Black(c, 50, 50));
    EXPECT_FALSE(Black(c, 1, 10));   // left of the turned page (x = 3)
    EXPECT_FALSE(Black(c, 50, 100));  // the lower half is still empty

    s.FreePage();
    MakePage(s.page(), 100, 140, [](int, int) { return true; });
    ASSERT_TRUE(s.Place(PlacePage(2, 0, 1, s.PageSize(), first.canvas)));
    EXPECT_TRUE(Black(s.canvas(), 50, 100));
    EXPECT_TRUE(Black(s.canvas(), 50, 10));  // the first page stays
}

TEST(CopySheetCanvas, PageWiderThanTheSheetOnceTurnedIsClipped) {
    SheetCanvas s;
    // A band across the middle of a tall page: turned, it stands in the
    // middle of a page far wider than the sheet, which shows just that.
    MakePage(s.page(), 40, 180, [](int, int y) { return y >= 80 && y < 100; });
    const Placement p = PlacePage(2, 0, 0, s.PageSize(), {});
    ASSERT_LT(p.x, 0);
    ASSERT_TRUE(s.Place(p));
    const Bitmap& c = s.canvas();
    ASSERT_EQ(c.width(), 40);
    for (int x : {0, 20, 39}) EXPECT_TRUE(Black(c, x, 40)) << x;
    EXPECT_FALSE(Black(c, 20, p.resizeTo.width + 2));  // below the turned page
}

TEST(CopySheetCanvas, StoredSheetTurnedMovedEnlargedAndWrittenAsPnm) {
    SheetCanvas s;
    ASSERT_TRUE(s.page().Create(10, 6, 1, 150, 150));
    s.page().Fill(kBlack);
    ASSERT_TRUE(s.Place({.newCanvas = true, .canvas = {20, 12}, .resizeTo = {10, 6}, .x = 0, .y = 0, .sheet = {}}));
    SheetStore store;
    store.composed = true;
    store.region = {0, 0, 10, 6};
    store.rotate = true;
    store.offset = {4, 2};
    store.enlarge = 2.0;
    Bitmap sheet;
    ASSERT_TRUE(s.Sheet(store, sheet));
    EXPECT_EQ(sheet.width(), 2 * (6 + 4));
    EXPECT_EQ(sheet.height(), 2 * (10 + 2));
    EXPECT_EQ(sheet.xDpi(), 300);
    EXPECT_EQ(sheet.Pixel(2, 2), kWhite);   // the margin
    EXPECT_EQ(sheet.Pixel(12, 10), kBlack);  // the card

    const auto file = tq482::platform::Locate(tq482::platform::Location::Root) / "sheet.pbm";
    std::string error;
    ASSERT_TRUE(s.StoreSheet(file, store, error)) << error;
    tq482::pnm::Image back;
    ASSERT_TRUE(tq482::pnm::Load(file, back, error)) << error;
    EXPECT_EQ(back.format, tq482::pnm::Format::Bitmap);
    EXPECT_EQ(back.width, 20);
    EXPECT_EQ(back.height, 24);
    // PBM: 1 = black, most significant bit first; row 10 holds black from x 8.
    EXPECT_EQ(back.pixels[10 * back.RowBytes() + 1], 0xFF);
    EXPECT_EQ(back.pixels[0], 0x00);
}

}  // namespace
