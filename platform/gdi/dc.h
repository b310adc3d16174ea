// Drawing surfaces and text of the graphics device interface, on FreeType
// (glyph outlines, monochrome rendering) and fontconfig (finding a face by
// name). Used by the text watermark rasteriser, the status monitor's bitmap
// service and the UI module's preview.
//
// The rules are the platform's:
// - A device context (HDC) draws into the bitmap selected into it. Memory
//   contexts describe a fixed 96-dpi display (1920 x 1440 pixels, 508 x 381 mm),
//   so what is drawn does not depend on the host's screen.
// - Coordinates are logical units in the text mapping mode: device pixels
//   shifted by the viewport and window origins (device = logical - window
//   origin + viewport origin); y grows downwards.
// - A font's positive height is its cell height (ascent + descent), a negative
//   height the character (em) height, 0 a default of 16 pixels. A width of 0
//   keeps the face's own proportions; another width is the average character
//   width wanted. Escapement is counter-clockwise in tenths of a degree and
//   turns the whole line, glyphs included.
// - Text is placed by its reference point: by default the top-left corner of
//   the text cell (TA_TOP | TA_LEFT), or the left end of the baseline
//   (TA_BASELINE); the cell turns about that point with the escapement.
// - Glyphs are rendered monochrome (no anti-aliasing). On a 1-bit bitmap a
//   colour is black when its luminance is below half, else white; a set bit is
//   white.
// - A face that is not installed is replaced by fontconfig's choice for that
//   name; GetFontFamily tells whether a face is installed (or an alias
//   fontconfig knows for it). Bold or italic that the chosen face lacks are
//   made by emboldening or slanting its outlines.
//
// Handles are checked: a null or unknown handle fails (FALSE, null, 0). A
// device context and the objects selected into it belong to one thread at a
// time; separate contexts may be used on separate threads. Strings are
// UTF-16 (char16_t), the drivers' text type.
#pragma once
#include <vector>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/gdi_types.h"

namespace tq482::gdi {

struct DcObject;
struct FontObject;
struct BitmapObject;
using HDC = DcObject*;
using HFONT = FontObject*;
using HMEMBMP = BitmapObject*;  // a memory bitmap of this interface
using COLORREF = uint32_t;      // 0x00BBGGRR

inline constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}

struct POINT {
    int32_t x, y;
};
struct SIZE {
    int32_t cx, cy;
};
struct RECT {
    int32_t left, top, right, bottom;
};

inline constexpr size_t LF_FACESIZE = 32;

// Font request (the platform's logical font).
struct LOGFONTW {
    int32_t lfHeight;       // > 0 cell height, < 0 em height, 0 default
    int32_t lfWidth;        // average character width, 0 natural
    int32_t lfEscapement;   // tenths of a degree, counter-clockwise
    int32_t lfOrientation;  // ignored: glyphs turn with the escapement
    int32_t lfWeight;       // 0 or 400 normal, >= 600 bold
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char16_t lfFaceName[LF_FACESIZE];  // terminated; empty: the default sans-serif face
};

// Measures of the font selected into a context, in logical units.
struct TEXTMETRICW {
    int32_t tmHeight;  // ascent + descent
    int32_t tmAscent;
    int32_t tmDescent;
    int32_t tmInternalLeading;  // cell height - em height
    int32_t tmExternalLeading;
    int32_t tmAveCharWidth;
    int32_t tmMaxCharWidth;
    int32_t tmWeight;
    uint8_t tmItalic;
    uint8_t tmUnderlined;
    uint8_t tmStruckOut;
    uint8_t tmCharSet;
};

// Character sets reported for a face.
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t SYMBOL_CHARSET = 2;

// What GetFontFamily found for a face name.
struct FontFamilyInfo {
    std::u16string face;  // the family that will draw it
    std::string file;     // its font file
    uint8_t charSet = ANSI_CHARSET;
    bool alias = false;   // drawn by a face fontconfig names as its stand-in
};

// GetDeviceCaps indexes.
inline constexpr int HORZSIZE = 4;    // width in millimetres
inline constexpr int VERTSIZE = 6;    // height in millimetres
inline constexpr int HORZRES = 8;     // width in pixels
inline constexpr int VERTRES = 10;    // height in pixels
inline constexpr int BITSPIXEL = 12;  // of the selected bitmap (1 or 24)
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// Background modes, text alignment, ExtTextOut options, raster operations.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr uint32_t TA_LEFT = 0;
inline constexpr uint32_t TA_TOP = 0;
inline constexpr uint32_t TA_BASELINE = 24;
inline constexpr uint32_t GDI_ERROR = 0xFFFFFFFF;
inline constexpr uint32_t ETO_OPAQUE = 0x0002;   // fill the rectangle with the background colour first
inline constexpr uint32_t ETO_CLIPPED = 0x0004;  // draw only inside the rectangle
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr uint32_t WHITENESS = 0x00FF0062;

// 1-bit and 24-bit image layout of GetDIBits (the BMP information header).
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // > 0 bottom-up rows, < 0 top-down
    uint16_t biPlanes;
    uint16_t biBitCount;  // 1 or 24
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
struct RGBQUAD {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// ---- Contexts ----

// A memory context like `reference` (null: the 96-dpi display), with a
// 1 x 1 monochrome bitmap, the default font, black text, an opaque white
// background and TA_TOP | TA_LEFT selected. Null without memory.
HDC CreateCompatibleDC(HDC reference);
// Deletes the context (the objects selected into it are not deleted).
BOOL DeleteDC(HDC dc);
// Pushes the context's state (selected objects, colours, modes, origins);
// returns the new level (>= 1), 0 on failure.
int SaveDC(HDC dc);
// Pops back to `level` (a negative level counts back from the latest: -1 is
// the last saved state). FALSE for a level that was never saved.
BOOL RestoreDC(HDC dc, int level);
// Origins of the logical-to-device mapping; the previous one in *old.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
// Converts points between device and logical units.
BOOL DPtoLP(HDC dc, POINT* points, int count);
BOOL LPtoDP(HDC dc, POINT* points, int count);
// The context's device capabilities (indexes above); 0 for another index.
int GetDeviceCaps(HDC dc, int index);

// Text colour and background, returning the previous value (GDI_ERROR / 0
// for a bad handle or value).
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);              // TRANSPARENT or OPAQUE
uint32_t SetTextAlign(HDC dc, uint32_t mode);  // TA_TOP | TA_LEFT or TA_BASELINE

// ---- Bitmaps ----

// A memory bitmap of width x height pixels, 1 or 24 bits, all black. Null on
// a size below 1 or above 65,535, another bit count, or without memory.
HMEMBMP CreateBitmap(int width, int height, int bitsPerPixel);
// Selects a bitmap into a context (a bitmap is selected into one context at
// a time); returns the previously selected one, null on failure.
HMEMBMP SelectBitmap(HDC dc, HMEMBMP bitmap);
// Fills a rectangle (logical units) black or white (BLACKNESS / WHITENESS).
BOOL PatBlt(HDC dc, int x, int y, int width, int height, uint32_t rop);
// Copies rows of the bitmap (which must not be selected into a context other
// than dc) in the layout *header asks for: biWidth and biBitCount must match
// the bitmap, biHeight's sign picks bottom-up or top-down rows, rows padded
// to 4 bytes. `start` counts from the bottom for bottom-up output. A 1-bit
// palette (black, white) goes to palette[0..1] when given. With bits null,
// only biSizeImage is filled. Returns the rows copied, 0 on failure.
int GetDIBits(HDC dc, HMEMBMP bitmap, uint32_t start, uint32_t lines, void* bits,
              BITMAPINFOHEADER* header, RGBQUAD* palette);
// Deletes a bitmap that is selected nowhere; FALSE otherwise.
BOOL DeleteBitmap(HMEMBMP bitmap);

// ---- Fonts and text ----

// Looks a face up among the installed fonts: TRUE and *out when the face (or
// a stand-in fontconfig names for it, such as a metric-compatible face) is
// installed; FALSE when only an unrelated fallback would draw it.
BOOL GetFontFamily(std::u16string_view face, FontFamilyInfo* out);
// The installed scalable font families, sorted, each once.
std::vector<std::u16string> EnumFontFamilies();
// A font for the request; the face follows GetFontFamily, else fontconfig's
// choice. Null when no font file can be opened or without memory.
HFONT CreateFontIndirectW(const LOGFONTW& request);
// Selects a font (null: the default font); returns the previous one.
HFONT SelectFont(HDC dc, HFONT font);
// Deletes a font that is selected nowhere; FALSE otherwise.
BOOL DeleteFont(HFONT font);
// The family name that draws the selected font.
std::u16string GetTextFace(HDC dc);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// Size of the text's unturned cell: the sum of the glyph advances by the
// font's cell height.
BOOL GetTextExtentPoint32W(HDC dc, std::u16string_view text, SIZE* size);
// Draws the text with its reference point at (x, y) in the text colour,
// turned by the font's escapement; with ETO_CLIPPED only inside *rect, with
// ETO_OPAQUE the rectangle is filled with the background colour first. An
// opaque background mode fills the text's turned cell first. `dx`, when
// given, holds the advance after each character instead of the font's.
BOOL ExtTextOutW(HDC dc, int x, int y, uint32_t options, const RECT* rect, std::u16string_view text,
                 const int* dx);

}  // namespace tq482::gdi
