// Text drawing of platform/gdi/dc.h on DejaVu Sans (fonts-dejavu-core).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gdi/dc.h"

using namespace tq482::gdi;

namespace {

LOGFONTW Font(int height, const char16_t* face = u"DejaVu Sans", int escapement = 0, int weight = 0) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfWeight = weight;
    // At most 31 characters are copied; since lf is zero-filled, the name always ends in a null.
    for (int i = 0; face[i] && i < 31; ++i) lf.lfFaceName[i] = face[i];
    return lf;
}

// A white 1-bit canvas with its own context.
struct Canvas {
    // The context is made in the member initialiser, so it exists before the constructor selects
    // the bitmap into it.
    HDC dc = CreateCompatibleDC(nullptr);
    HMEMBMP bitmap;
    HMEMBMP old;
    int w, h;
    Canvas(int width, int height) : bitmap(CreateBitmap(width, height, 1)), w(width), h(height) {
        // The previous bitmap is kept so the destructor can select it back; a selected bitmap
        // cannot be deleted.
        old = SelectBitmap(dc, bitmap);
        // The canvas starts white, so every black pixel read back is ink.
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~Canvas() {
        SelectBitmap(dc, old);
        DeleteBitmap(bitmap);
        DeleteDC(dc);
    }
    // Top row first, true = black.
    std::vector<std::vector<bool>> Pixels() {
        BITMAPINFOHEADER info{};
        info.biWidth = w;
        // A negative height requests top-down rows, so row 0 of the result is the top.
        info.biHeight = -h;
        info.biBitCount = 1;
        // Rows are padded to 4-byte multiples; for a width of 400 the stride is (400 + 31) / 32 *
        // 4 = 52.
        const size_t stride = (size_t(w) + 31) / 32 * 4;
        std::vector<uint8_t> rows(stride * h);
        EXPECT_EQ(GetDIBits(dc, bitmap, 0, h, rows.data(), &info, nullptr), h);
        std::vector<std::vector<bool>> out(h, std::vector<bool>(w));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out[y][x] = !(rows[y * stride + x / 8] & (0x80 >> (x % 8)));
        return out;
    }
};

struct Box {
    // The starting values make an empty canvas leave count at 0 with left greater than right.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};
Box Ink(const std::vector<std::vector<bool>>& px) {
    Box b;
    for (int y = 0; y < int(px.size()); ++y)
        for (int x = 0; x < int(px[y].size()); ++x)
            if (px[y][x]) {
                b.left = std::min(b.left, x);
                // Right and bottom are one past the last ink pixel, so right - left is the width.
                b.right = std::max(b.right, x + 1);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y + 1);
                ++b.count;
            }
    return b;
}

}  // namespace

TEST(GdiText, MemoryContextIsA96DpiDisplayWhoseSizesAgree) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    // Pixels per millimetre give the same 96 dpi.
    EXPECT_EQ(int(double(GetDeviceCaps(dc, HORZRES)) / GetDeviceCaps(dc, HORZSIZE) * 25.4), 96);
    EXPECT_EQ(int(double(GetDeviceCaps(dc, VERTRES)) / GetDeviceCaps(dc, VERTSIZE) * 25.4), 96);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);
    EXPECT_TRUE(DeleteDC(dc));
    // A second delete of the same handle fails.
    EXPECT_FALSE(DeleteDC(dc));
}

TEST(GdiText, PositiveHeightIsTheCellNegativeTheEm) {
    HDC dc = CreateCompatibleDC(nullptr);
    // Heights of 12, 100 and 661 cover a small size, a typical size and one far above the usual
    // cache sizes.
    for (int height : {12, 100, 661}) {
        HFONT cell = CreateFontIndirectW(Font(height));
        HFONT em = CreateFontIndirectW(Font(-height));
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(em, nullptr);
        TEXTMETRICW tm{};
        SelectFont(dc, cell);
        ASSERT_TRUE(GetTextMetricsW(dc, &tm));
        EXPECT_EQ(tm.tmHeight, height);
        // A positive height is the whole cell, ascent plus descent, with some internal leading
        // inside it.
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, height);
        EXPECT_GT(tm.tmInternalLeading, 0);
        SIZE extent{};
        ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Watermark", &extent));
        EXPECT_EQ(extent.cy, height);
        EXPECT_GT(extent.cx, height);
        SelectFont(dc, em);
        GetTextMetricsW(dc, &tm);
        // A negative height sets the em, so the cell is the em plus the internal leading and is
        // taller than the request.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, height) << "em height";
        EXPECT_GT(tm.tmHeight, height);
        // The font is deselected first, because a selected font cannot be deleted.
        SelectFont(dc, nullptr);
        EXPECT_TRUE(DeleteFont(cell));
        EXPECT_TRUE(DeleteFont(em));
    }
    DeleteDC(dc);
}

TEST(GdiText, WidthRequestSetsTheAverageCharacterWidth) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf = Font(100);
    // Width 20 asks for an average character width of 20 while the height stays 100, so the text
    // is narrower.
    lf.lfWidth = 20;
    HFONT narrow = CreateFontIndirectW(lf);
    HFONT natural = CreateFontIndirectW(Font(100));
    TEXTMETRICW tm{};
    SIZE narrowExtent{}, naturalExtent{};
    SelectFont(dc, narrow);
    GetTextMetricsW(dc, &tm);
    EXPECT_EQ(tm.tmAveCharWidth, 20);
    EXPECT_EQ(tm.tmHeight, 100);
    GetTextExtentPoint32W(dc, u"ABCDEFGH", &narrowExtent);
    SelectFont(dc, natural);
    GetTextExtentPoint32W(dc, u"ABCDEFGH", &naturalExtent);
    EXPECT_LT(narrowExtent.cx, naturalExtent.cx);
    SelectFont(dc, nullptr);
    DeleteFont(narrow);
    DeleteFont(natural);
    DeleteDC(dc);
}

TEST(GdiText, FaceLookupKnowsInstalledFacesOnly) {
    FontFamilyInfo info;
    ASSERT_TRUE(GetFontFamily(u"DejaVu Sans", &info));
    EXPECT_EQ(info.face, u"DejaVu Sans");
    EXPECT_FALSE(info.alias);
    // A null info pointer is accepted when only a yes or no is wanted.
    EXPECT_TRUE(GetFontFamily(u"dejavu sans", nullptr)) << "names match ignoring case";
    EXPECT_FALSE(GetFontFamily(u"No Such Face Anywhere", nullptr));
    EXPECT_FALSE(GetFontFamily(u"", nullptr));
    // Creating a font of a missing face still gives a font: fontconfig's choice.
    HFONT font = CreateFontIndirectW(Font(40, u"No Such Face Anywhere"));
    ASSERT_NE(font, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectFont(dc, font);
    // GetFontFamily refuses the unknown face, yet creating a font still gives one with a non-empty
    // face name.
    EXPECT_FALSE(GetTextFace(dc).empty());
    SelectFont(dc, nullptr);
    DeleteFont(font);
    DeleteDC(dc);
}

TEST(GdiText, TextSitsBelowAndRightOfItsTopLeftReferencePoint) {
    Canvas c(400, 200);
    HFONT font = CreateFontIndirectW(Font(100));
    SelectFont(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    SIZE extent{};
    GetTextExtentPoint32W(c.dc, u"HH", &extent);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    // The reference point is the top-left of the text cell, so ink lies within the extent to the
    // right and below.
    ASSERT_TRUE(ExtTextOutW(c.dc, 50, 40, 0, nullptr, u"HH", nullptr));
    const Box ink = Ink(c.Pixels());
    ASSERT_GT(ink.count, 0);
    EXPECT_GE(ink.left, 50);
    EXPECT_LE(ink.right, 50 + extent.cx);
    EXPECT_GE(ink.top, 40);
    // "H" stands on the baseline, one ascent below the reference point.
    EXPECT_NEAR(ink.bottom, 40 + tm.tmAscent, 1);
    SelectFont(c.dc, nullptr);
    DeleteFont(font);
}

TEST(GdiText, EscapementTurnsTheLineCounterClockwise) {
    Canvas flat(400, 400), up(400, 400);
    HFONT f0 = CreateFontIndirectW(Font(60));
    HFONT f90 = CreateFontIndirectW(Font(60, u"DejaVu Sans", 900));
    SelectFont(flat.dc, f0);
    SelectFont(up.dc, f90);
    SetBkMode(flat.dc, TRANSPARENT);
    SetBkMode(up.dc, TRANSPARENT);
    ExtTextOutW(flat.dc, 100, 300, 0, nullptr, u"LONGLINE", nullptr);
    ExtTextOutW(up.dc, 100, 300, 0, nullptr, u"LONGLINE", nullptr);
    const Box a = Ink(flat.Pixels()), b = Ink(up.Pixels());
    // Turned by 90 degrees the line runs upwards from the reference point,
    // its glyph tops to the left: the same ink, width and height swapped.
    EXPECT_NEAR(b.right - b.left, a.bottom - a.top, 2);
    EXPECT_NEAR(b.bottom - b.top, a.right - a.left, 2);
    EXPECT_LE(b.bottom, 300 + 1);
    EXPECT_GE(b.left, 100);
    // The turned glyphs may differ by up to 2% of the flat ink count.
    EXPECT_NEAR(b.count, a.count, a.count / 50);
    SelectFont(flat.dc, nullptr);
    SelectFont(up.dc, nullptr);
    DeleteFont(f0);
    DeleteFont(f90);
}

TEST(GdiText, ClippedOutputStaysInsideTheRectangle) {
    Canvas c(300, 120);
    HFONT font = CreateFontIndirectW(Font(100));
    SelectFont(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    const RECT clip{30, 20, 120, 70};
    // The text starts at 0,0, so the clip must cut it on the left and top as well as on the right
    // and bottom.
    ExtTextOutW(c.dc, 0, 0, ETO_CLIPPED, &clip, u"MMMM", nullptr);
    const Box ink = Ink(c.Pixels());
    ASSERT_GT(ink.count, 0);
    EXPECT_GE(ink.left, clip.left);
    EXPECT_LE(ink.right, clip.right);
    EXPECT_GE(ink.top, clip.top);
    // Box bounds are exclusive, so bottom 70 means the last ink row is 69.
    EXPECT_LE(ink.bottom, clip.bottom);
    SelectFont(c.dc, nullptr);
    DeleteFont(font);
}

TEST(GdiText, BoldDrawsMoreInkAndMissingBoldIsMadeUp) {
    // DejaVu Sans has a bold face; DejaVu Math TeX Gyre has none, so its bold
    // is emboldened (its cell is tall: a larger height gives letters of a
    // similar size). Both ways the bold line is darker.
    struct Case {
        const char16_t* face;
        int height;
    };
    for (const Case& k : {Case{u"DejaVu Sans", 60}, Case{u"DejaVu Math TeX Gyre", 300}}) {
        Canvas regular(600, 300), bold(600, 300);
        HFONT r = CreateFontIndirectW(Font(k.height, k.face));
        HFONT b = CreateFontIndirectW(Font(k.height, k.face, 0, 700));
        SelectFont(regular.dc, r);
        SelectFont(bold.dc, b);
        // The face keeps the requested name even when its bold is made up.
        EXPECT_EQ(GetTextFace(bold.dc), k.face);
        ExtTextOutW(regular.dc, 0, 0, 0, nullptr, u"Bold text", nullptr);
        ExtTextOutW(bold.dc, 0, 0, 0, nullptr, u"Bold text", nullptr);
        // Bold must draw more than 10% more black pixels.
        EXPECT_GT(Ink(bold.Pixels()).count, Ink(regular.Pixels()).count * 11 / 10);
        SelectFont(regular.dc, nullptr);
        SelectFont(bold.dc, nullptr);
        DeleteFont(r);
        DeleteFont(b);
    }
}

TEST(GdiText, StateOriginsAndReadBackOrder) {
    Canvas c(64, 8);
    // Viewport origin shifts drawing; RestoreDC brings the old origin back.
    const int level = SaveDC(c.dc);
    // The first save returns level 1.
    ASSERT_EQ(level, 1);
    SetViewportOrgEx(c.dc, 8, 2, nullptr);
    PatBlt(c.dc, 0, 0, 8, 1, BLACKNESS);  // device (8..15, 2)
    // -1 restores the most recent save and drops it.
    ASSERT_TRUE(RestoreDC(c.dc, -1));
    EXPECT_FALSE(RestoreDC(c.dc, 1)) << "nothing saved any more";
    PatBlt(c.dc, 0, 7, 1, 1, BLACKNESS);  // device (0, 7): bottom row
    POINT p{5, 5};
    // After the restore the viewport origin is 0,0 again, so device and logical points agree.
    DPtoLP(c.dc, &p, 1);
    EXPECT_EQ(p.x, 5);

    BITMAPINFOHEADER info{};
    info.biWidth = 64;
    info.biHeight = 8;  // bottom-up
    info.biBitCount = 1;
    // 64 one-bit pixels need 8 bytes per row, already a 4-byte multiple, so 8 rows take 64 bytes.
    uint8_t rows[8 * 8];
    RGBQUAD palette[2];
    ASSERT_EQ(GetDIBits(c.dc, c.bitmap, 0, 8, rows, &info, palette), 8);
    EXPECT_EQ(info.biSizeImage, 64u);
    EXPECT_EQ(palette[0].rgbRed, 0);
    EXPECT_EQ(palette[1].rgbRed, 255);
    // The bottom row holds black only at pixel 0, which is the high bit: 0x7F.
    EXPECT_EQ(rows[0], 0x7F) << "first stored row is the bottom one";
    // Stored row 5 of a bottom-up 8-row image is top row 2; its byte 1 covers pixels 8..15, which
    // are all black.
    EXPECT_EQ(rows[5 * 8 + 1], 0x00) << "row 2 from the top, pixels 8..15";
    EXPECT_EQ(rows[5 * 8 + 0], 0xFF);

    // Objects in use are not deleted.
    EXPECT_FALSE(DeleteBitmap(c.bitmap));
    HFONT font = CreateFontIndirectW(Font(20));
    SelectFont(c.dc, font);
    EXPECT_FALSE(DeleteFont(font));
    SelectFont(c.dc, nullptr);
    EXPECT_TRUE(DeleteFont(font));
    // Once the font has been deleted, deleting it again fails.
    EXPECT_FALSE(DeleteFont(font));
}
