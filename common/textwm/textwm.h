// Text watermarks drawn with the platform's text drawing (platform/gdi/dc.h):
// into a rectangle of any drawing surface (the UI's preview), and into a
// screened 1-bit BMP file (the status monitor's bitmap service, which the
// render module lays over its pages).
//
// Every routine logs under its own name; nothing is thrown.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/bitmap/ibitmap.h"
#include "common/wmlist/wmlist.h"
#include "platform/gdi/dc.h"

// Style bits of znCreateFont (the item's wStyle 0..3 uses the first two).
inline constexpr unsigned ZN_STYLE_BOLD = 1;
inline constexpr unsigned ZN_STYLE_ITALIC = 2;
inline constexpr unsigned ZN_STYLE_UNDERLINE = 4;
inline constexpr unsigned ZN_STYLE_STRIKEOUT = 8;

// A font for a watermark: height and width in tenths of a point (width 0:
// the face's own proportions), escapement in tenths of a degree
// counter-clockwise. Dots per inch come from the surface's logical pixels
// when logicalPixels is set, else from its pixel count and physical size.
// Null when the face is not installed (logged: a watermark is never drawn in
// an unrelated face), when the height comes to 0, or when the font cannot be
// made. The caller deletes the font (tq482::gdi::DeleteFont).
tq482::gdi::HFONT znCreateFont(tq482::gdi::HDC dc, std::u16string_view face, int height, int width,
                               unsigned style, int escapement, bool logicalPixels);

// Font height in tenths of a point for an item of wFontSize points:
// sizeScale >= 1 gives wFontSize x sizeScale (in 32 bits); otherwise the size
// (raised to minSize) times the pages-per-sheet factor (10, 8, 5, 5, 3, 2 for
// 1, 2, 4, 6, 9, 16 pages; 10 for any other count), then x 100 / (divisor x
// 915) for a positive divisor or / 9 for a negative one.
int znWatermarkFontHeight(unsigned fontSize, int minSize, int divisor, int sizeScale, int pages);

// Where the text lines go inside a rectangle of width x height for a text
// cell of cx x cy turned by `escapement`: the left x (relative to the
// rectangle) and one y per line (one when centred, several when tiled).
struct WatermarkLayout {
    int32_t x = 0;
    std::vector<int32_t> ys;
};
WatermarkLayout znWatermarkLayout(int32_t width, int32_t height, int32_t cx, int32_t cy, int escapement,
                                  unsigned placement);

// Draws the item's text black on a transparent background into rect,
// clipped to it: centred (placement 0) or tiled (1), turned by its angle.
// The surface's settings (font, colours, alignment) are restored afterwards.
// Nothing is drawn for an empty rectangle, a face that is not installed or a
// height of 0.
void znDrawWatermarkText(tq482::gdi::HDC dc, const tq482::gdi::RECT& rect, const WM_ITEM& item, int minSize,
                         int divisor, int sizeScale, int pages);

// Result codes of iBitmap_BMPCreateTextWM besides 1.
enum : int {
    kTextWmBadArgument = 249,   // path, table, densities or shading unusable
    kTextWmNoSurface = 247,
    kTextWmNoBitmap = 246,
    kTextWmFillFail = 250,
    kTextWmReadBackFail = 248,
    kTextWmFileFail = 251,      // the file could not be created, written or put in place
    kTextWmNoMemory = 253,
};

// Screening threshold of a shading (wDensity 20, 40, 60, 80, 100); -1 for
// any other value.
int znShadingThreshold(unsigned density);

// Draws the item's text into a white width x height 1-bit image, screens it
// with the halftone table (tableHeight rows of tableWidth bytes; a black text
// pixel stays black only where the item's shading threshold reaches the
// table entry) and writes it as a bottom-up 1-bit BMP (black, white palette,
// 23622 pixels per metre) at `path`. The file is written beside the target
// under a temporary name and renamed into place: a failure leaves no file,
// a link at the target is replaced, never followed.
// The text is drawn at wFontSize x trunc(textScale x 69 x dstScale) tenths of
// a point, into a rectangle textScale times the image when textScale > 1.
// Table width 8..56 in steps of 8, height 1..32. Returns 1 or a code above.
int iBitmap_BMPCreateTextWM(iBitmap* obj, const char* path, const WM_ITEM& item, int width, int height,
                            int dstScale, int pageDensity, int maxPageDensity, float textScale,
                            const uint8_t* table, int tableWidth, int tableHeight);
