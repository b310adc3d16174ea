/*
 * Renders watermark text with the tq482::gdi surface calls, either onto a caller's surface or into
 * a screened 1-bit BMP file. znDrawWatermarkText picks a height with znWatermarkFontHeight and
 * builds the font with znCreateFont. It then measures the text and asks znWatermarkLayout where
 * each line starts, while a TextSettings object keeps the surface's own settings until drawing
 * ends. CreateTextWM checks its arguments and draws through znDrawWatermarkText into a white
 * memory bitmap. It reads the pixels back, thins the black ones with a pattern built from the
 * halftone table and writes the file.
 */
#include "common/textwm/textwm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "common/devmode/u16.h"
#include "common/trace/trace.h"
#include "platform/ini/atomic_file.h"
#include "platform/text/utf.h"

using namespace tq482::gdi;

namespace {

// Turns escapement, in tenths of a degree, into radians in znWatermarkLayout.
constexpr double kPi = 3.14159265358979323846;

// Restores a surface's text settings when the drawing ends.
struct TextSettings {
    HDC dc;
    HFONT oldFont;
    COLORREF oldColor;
    int oldMode;
    uint32_t oldAlign;
    // Each setter returns the previous value, so the members hold exactly what the destructor puts
    // back, in reverse order, leaving the old font selected again before the caller deletes the
    // new one.
    TextSettings(HDC d, HFONT font)
        : dc(d),
          oldFont(SelectFont(d, font)),
          oldColor(SetTextColor(d, RGB(0, 0, 0))),
          oldMode(SetBkMode(d, TRANSPARENT)),
          oldAlign(SetTextAlign(d, TA_TOP | TA_LEFT)) {}
    ~TextSettings() {
        SetTextAlign(dc, oldAlign);
        SetBkMode(dc, oldMode);
        SetTextColor(dc, oldColor);
        SelectFont(dc, oldFont);
    }
};

// With one page the default 10 applies, which turns points into the tenths znCreateFont expects;
// more pages per sheet shrink the text.
int PagesFactor(int pages) {
    switch (pages) {
    case 2: return 8;
    case 4:
    case 6: return 5;  // six pages per sheet are as small as four
    case 9: return 3;
    case 16: return 2;
    default: return 10;
    }
}

}  // namespace

HFONT znCreateFont(HDC dc, std::u16string_view face, int height, int width, unsigned style, int escapement,
                   bool logicalPixels) {
    DBG_SCOPE(1, "znCreateFont");
    FontFamilyInfo family;
    if (!GetFontFamily(face, &family)) {
        Dbg_Msg(4, "font %s not installed!", tq482::platform::Utf16ToUtf8(face).c_str());
        return nullptr;
    }
    // A zero level means nothing could be restored, so no font is made; every later return
    // restores this level.
    const int level = SaveDC(dc);
    if (level == 0) return nullptr;
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);

    int xDpi, yDpi;
    if (logicalPixels) {
        xDpi = GetDeviceCaps(dc, LOGPIXELSX);
        yDpi = GetDeviceCaps(dc, LOGPIXELSY);
    } else {
        const int hRes = GetDeviceCaps(dc, HORZRES), hSize = GetDeviceCaps(dc, HORZSIZE);
        const int vRes = GetDeviceCaps(dc, VERTRES), vSize = GetDeviceCaps(dc, VERTSIZE);
        Dbg_Msg(1, "HORZRES = %d", hRes);
        Dbg_Msg(1, "HORZSIZE = %d", hSize);
        Dbg_Msg(1, "VERTRES = %d", vRes);
        Dbg_Msg(1, "VERTSIZE = %d", vSize);
        // HORZSIZE is in millimetres, so pixels per millimetre x 25.4 gives dots per inch,
        // truncated: 4960 pixels over 210 mm gives 599. A size of 0 leaves dpi 0, hence height 0
        // and no font.
        xDpi = hSize > 0 ? static_cast<int>(static_cast<double>(hRes) / hSize * 25.4) : 0;
        yDpi = vSize > 0 ? static_cast<int>(static_cast<double>(vRes) / vSize * 25.4) : 0;
    }
    Dbg_Msg(1, "cxDpi = %d", xDpi);
    Dbg_Msg(1, "cyDpi = %d", yDpi);

    // Tenths of a point x dpi / 72 gives tenths of a pixel, in 64 bits; with both origins at 0,
    // DPtoLP converts a size, not a position. Example: 360 (36 pt) at 600 dpi gives 3000, rounded
    // below to 300.
    POINT pt{static_cast<int32_t>(int64_t(width) * xDpi / 72), static_cast<int32_t>(int64_t(height) * yDpi / 72)};
    DPtoLP(dc, &pt, 1);
    LOGFONTW lf{};
    lf.lfHeight = static_cast<int32_t>((std::abs(int64_t(pt.y)) + 5) / 10);
    if (lf.lfHeight == 0) {
        RestoreDC(dc, level);
        Dbg_Msg(3, "font height 0!");
        return nullptr;
    }
    lf.lfEscapement = escapement;
    lf.lfWeight = style & ZN_STYLE_BOLD ? 700 : 0;
    lf.lfItalic = style & ZN_STYLE_ITALIC ? 1 : 0;
    lf.lfUnderline = style & ZN_STYLE_UNDERLINE ? 1 : 0;
    lf.lfStrikeOut = style & ZN_STYLE_STRIKEOUT ? 1 : 0;
    lf.lfCharSet = family.charSet;
    U16Set(lf.lfFaceName, LF_FACESIZE, face);

    HFONT font = CreateFontIndirectW(lf);
    TEXTMETRICW tm{};
    // The font is first made at its natural proportions to read its average character width, then
    // made again with that width scaled by pt.x / pt.y: 140 with 1500 and 3000 gives 70. pt.y
    // cannot be 0 here, since a height of 1 needs |pt.y| of at least 5.
    if (font && width != 0) {
        HFONT old = SelectFont(dc, font);
        GetTextMetricsW(dc, &tm);
        SelectFont(dc, old);
        DeleteFont(font);
        lf.lfWidth = static_cast<int32_t>(std::lround(std::abs(double(pt.x)) * tm.tmAveCharWidth / std::abs(double(pt.y))));
        font = CreateFontIndirectW(lf);
    }
    RestoreDC(dc, level);
    Dbg_Msg(1, "lf.lfHeight = %d", lf.lfHeight);
    Dbg_Msg(1, "lf.lfWidth = %d", lf.lfWidth);
    Dbg_Msg(1, "lf.lfWeight = %d", lf.lfWeight);
    Dbg_Msg(1, "tm.tmAveCharWidth = %d", tm.tmAveCharWidth);
    if (!font) Dbg_Msg(4, "CreateFontIndirect fail!");
    return font;
}

// Example without sizeScale: 36 points, minSize 0, 4 pages and divisor 0 give 36 x 5 = 180;
// divisor 2 would make that 18000 / 1830 = 9.
int znWatermarkFontHeight(unsigned fontSize, int minSize, int divisor, int sizeScale, int pages) {
    if (sizeScale >= 1) return static_cast<int>(int64_t(fontSize) * sizeScale);
    int64_t s = fontSize;
    if (minSize > 0 && s < minSize) s = minSize;
    s *= PagesFactor(pages);
    if (divisor > 0) s = s * 100 / (int64_t(divisor) * 915);
    else if (divisor < 0) s /= 9;
    return static_cast<int>(s);
}

WatermarkLayout znWatermarkLayout(int32_t width, int32_t height, int32_t cx, int32_t cy, int escapement,
                                  unsigned placement) {
    WatermarkLayout layout;
    const double theta = escapement * kPi / 1800.0;
    // With sin and cos as magnitudes, boxW x boxH is the upright box around the turned cx x cy
    // cell: at 900 it is cy wide and cx tall. An empty box yields no lines.
    const double s = std::fabs(std::sin(theta)), c = std::fabs(std::cos(theta));
    const int32_t boxW = static_cast<int32_t>(cx * c + cy * s);
    const int32_t boxH = static_cast<int32_t>(cx * s + cy * c);
    if (boxW == 0 || boxH == 0) return layout;
    // The text's top-left start point inside the box moves corner by quarter turn: 0, 0 at
    // escapement 0; 0, cx at 900 (text runs upward from the bottom left); cx, cy at 1800 (upside
    // down from the bottom right).
    int32_t x0, y0;
    if (escapement <= 900) {
        x0 = 0;
        y0 = static_cast<int32_t>(cx * s);
    } else if (escapement <= 1800) {
        x0 = static_cast<int32_t>(cx * c);
        y0 = boxH;
    } else if (escapement <= 2700) {
        x0 = boxW;
        y0 = boxH - static_cast<int32_t>(cx * s);
    } else {
        x0 = boxW - static_cast<int32_t>(cx * c);
        y0 = 0;
    }
    Dbg_Msg(1, "iStartX = %d", x0);
    Dbg_Msg(1, "iStartY = %d", y0);
    const int32_t centerH = (height - boxH) / 2;
    Dbg_Msg(1, "CenterH = %d", centerH);
    layout.x = x0 + (width - boxW) / 2;
    if (placement != 1) {
        layout.ys.push_back(y0 + centerH);
        return layout;
    }
    // Line spacing is cx, or (cy + 1) / c when smaller; near-vertical text, where c is tiny, keeps
    // cx. A step that truncates to 0 returns no lines, since the loop below could not advance.
    double step = cx;
    if (c >= 0.001) step = std::min<double>(cx, (cy + 1) / c);
    Dbg_Msg(1, "cosVal = %f", c);
    Dbg_Msg(1, "txtSpace = %d", 0);
    Dbg_Msg(1, "maxMoveH = %d", static_cast<int32_t>(step));
    Dbg_Msg(1, "fMoveH = %f", step);
    if (static_cast<int32_t>(step) == 0) return layout;
    // Lines fall on centerH - boxH plus whole steps, starting at or above -boxH, so the first box
    // lies wholly above the rectangle. Example: height 1000, boxH 100, centerH 450, step 120 give
    // ceil(3.75) = 4 and a start of -130: lines at -130, -10, 110 ... 950, each plus y0.
    double moveY = centerH - step * std::ceil(centerH / step) - boxH;
    Dbg_Msg(1, "MoveY = %d", static_cast<int32_t>(moveY));
    for (; moveY < height; moveY += step) layout.ys.push_back(static_cast<int32_t>(moveY) + y0);
    return layout;
}

void znDrawWatermarkText(HDC dc, const RECT& rect, const WM_ITEM& item, int minSize, int divisor, int sizeScale,
                         int pages) {
    DBG_SCOPE(1, "znDrawWatermarkText");
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width == 0 || height == 0) return;
    if (sizeScale >= 1) {
        Dbg_Msg(1, "lpWmark->wFontSize = %d", item.wFontSize);
        Dbg_Msg(1, "nFontSizeScale = %d", sizeScale);
    }
    const int fontHeight = znWatermarkFontHeight(item.wFontSize, minSize, divisor, sizeScale, pages);
    Dbg_Msg(1, "iFontHeight = %d", fontHeight);
    // Wrapped to one turn: 45 degrees gives 450, 360 gives 0. Only the bold and italic bits of
    // wStyle are passed, and dpi come from the surface's physical size.
    const int escapement = (int(item.wAngleDegree) * 10) % 3600;
    Dbg_Msg(1, "iEscapement = %d", escapement);
    HFONT font = znCreateFont(dc, U16View(item.szFaceName, WM_ITEM_FACE_LEN), fontHeight, 0, item.wStyle & 3u,
                              escapement, false);
    if (!font) return;
    {
        TextSettings settings(dc, font);
        const std::u16string_view text = U16View(item.szString, WM_ITEM_STRING_LEN);
        SIZE extent{};
        GetTextExtentPoint32W(dc, text, &extent);
        Dbg_Msg(1, "szText.cx = %d", extent.cx);
        Dbg_Msg(1, "szText.cy = %d", extent.cy);
        const WatermarkLayout layout = znWatermarkLayout(width, height, extent.cx, extent.cy, escapement, item.wPlacement);
        for (int32_t y : layout.ys)
            ExtTextOutW(dc, rect.left + layout.x, rect.top + y, ETO_CLIPPED, &rect, text, nullptr);
    }
    DeleteFont(font);
}

int znShadingThreshold(unsigned density) {
    switch (density) {
    case 20: return 5;
    case 40: return 30;
    case 60: return 75;
    case 80: return 150;
    case 100: return 254;
    default: return -1;
    }
}

namespace {

void Put16(std::string& out, size_t at, uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// 14 bytes of file header, 40 of information header and two 4-byte palette entries; also the
// offset of the pixel data.
constexpr size_t kHeadBytes = 62;  // file header, information header, two palette entries
constexpr int32_t kPelsPerMeter = 23622;

// The drawing surface and bitmap of one rendering, released on every path.
struct Surface {
    HDC dc = nullptr;
    HMEMBMP bitmap = nullptr;
    HMEMBMP old = nullptr;
    ~Surface() {
        if (old) SelectBitmap(dc, old);
        if (bitmap) DeleteBitmap(bitmap);
        if (dc) DeleteDC(dc);
    }
};

int CreateTextWM(const char* path, const WM_ITEM& item, int width, int height, int dstScale, int pageDensity,
                 int maxPageDensity, float textScale, const uint8_t* table, int tableWidth, int tableHeight) {
    if (!path || !*path) {
        Dbg_Msg(4, "file name error!");
        return kTextWmBadArgument;
    }
    if (!table) {
        Dbg_Msg(4, "halftone table null!");
        return kTextWmBadArgument;
    }
    // Accepts widths 8 to 56 in steps of 8, so a pattern row needs at most 7 bytes and always fits
    // the 32 x 32 array.
    if (tableWidth < 8 || tableWidth % 8 != 0 || tableWidth >= 64 || tableHeight < 1 || tableHeight > 32) {
        Dbg_Msg(4, "halftone table size can't accept %d x %d!", tableWidth, tableHeight);
        return kTextWmBadArgument;
    }
    if (pageDensity <= 0) {
        Dbg_Msg(4, "density value error nPageDensity = %d!", pageDensity);
        return kTextWmBadArgument;
    }
    if (maxPageDensity <= 0 || maxPageDensity < pageDensity) {
        Dbg_Msg(4, "density value error nMaxPageDensity = %d!", maxPageDensity);
        return kTextWmBadArgument;
    }
    const int threshold = znShadingThreshold(item.wDensity);
    Dbg_Msg(1, "density = %d", item.wDensity);
    if (threshold < 0) {
        Dbg_Msg(4, "shading %d has no threshold!", item.wDensity);
        return kTextWmBadArgument;
    }
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || !(textScale > 0) || dstScale < 1) {
        Dbg_Msg(4, "nWidth = %d, nHeight = %d error!", width, height);
        return kTextWmBadArgument;
    }

    // The screening pattern: bit m of byte k of row j set where the
    // threshold reaches table entry [j][8k + m] (bit 7 is the leftmost pixel).
    uint8_t pattern[32][32] = {};
    const int patternBytes = tableWidth / 8;
    for (int j = 0; j < tableHeight; ++j)
        for (int k = 0; k < patternBytes; ++k)
            for (int m = 0; m < 8; ++m)
                if (threshold >= table[j * tableWidth + 8 * k + m]) pattern[j][k] |= static_cast<uint8_t>(0x80 >> m);

    Surface surface;
    surface.dc = CreateCompatibleDC(nullptr);
    if (!surface.dc) {
        Dbg_Msg(4, "CreateCompatibleDC fail!");
        return kTextWmNoSurface;
    }
    surface.bitmap = CreateBitmap(width, height, 1);
    if (!surface.bitmap) {
        Dbg_Msg(4, "CreateBitmap fail!");
        return kTextWmNoBitmap;
    }
    surface.old = SelectBitmap(surface.dc, surface.bitmap);
    if (!surface.old || !PatBlt(surface.dc, 0, 0, width, height, WHITENESS)) {
        Dbg_Msg(4, "fill white fail!");
        return kTextWmFillFail;
    }
    RECT rect{0, 0, width, height};
    if (textScale > 1) {
        rect.right = static_cast<int32_t>(width * textScale);
        rect.bottom = static_cast<int32_t>(height * textScale);
    }
    // Truncated: textScale 1 and dstScale 1 give 69, so 36 points become 2484 tenths. A product
    // below 1 falls to the other rule of znWatermarkFontHeight, which with pages 1 and divisor 0
    // gives wFontSize x 10.
    const int sizeScale = static_cast<int>(textScale * 69 * dstScale);
    znDrawWatermarkText(surface.dc, rect, item, 0, 0, sizeScale, 1);

    // Rows are padded to 4 bytes: width 100 gives 16-byte rows. A failed allocation is reported,
    // not thrown.
    const size_t stride = (static_cast<size_t>(width) + 31) / 32 * 4;
    const uint64_t imageBytes = uint64_t(stride) * uint64_t(height);
    std::string file;
    try {
        file.assign(kHeadBytes + imageBytes, '\0');
    } catch (const std::bad_alloc&) {
        Dbg_Msg(4, "alloc hDataMem fail!");
        return kTextWmNoMemory;
    }
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 1;
    auto* rows = reinterpret_cast<uint8_t*>(file.data() + kHeadBytes);
    if (GetDIBits(surface.dc, surface.bitmap, 0, static_cast<uint32_t>(height), rows, &info, nullptr) != height) {
        Dbg_Msg(4, "GetDIBits fail!");
        return kTextWmReadBackFail;
    }

    // Screen the text; the bits after the last pixel of a row stay white.
    const size_t usedBytes = (static_cast<size_t>(width) + 7) / 8;
    // Padding bits of the last used byte: width 100 leaves 4 pixels in byte 12, so the mask is
    // 0x0F; a multiple of 8 needs none.
    const uint8_t tailMask = static_cast<uint8_t>(width % 8 ? 0xFF >> (width % 8) : 0);
    for (int j = 0; j < height; ++j) {
        uint8_t* row = rows + size_t(j) * stride;
        // The pattern repeats down by row and across by byte. Bit 1 is white, so ~row marks text
        // pixels, the AND keeps those the pattern allows and the outer ~ restores the polarity.
        const uint8_t* p = pattern[j % tableHeight];
        for (size_t k = 0; k < usedBytes; ++k)
            if (row[k] != 0xFF) row[k] = static_cast<uint8_t>(~(static_cast<uint8_t>(~row[k]) & p[k % patternBytes]));
        row[usedBytes - 1] |= tailMask;
        std::memset(row + usedBytes, 0xFF, stride - usedBytes);
    }

    // Positive height means bottom-up rows; then one plane, 1 bit per pixel, no compression, two
    // colours, index 0 black and 1 white.
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(kHeadBytes + imageBytes));
    Put32(file, 10, kHeadBytes);
    Put32(file, 14, 40);
    Put32(file, 18, static_cast<uint32_t>(width));
    Put32(file, 22, static_cast<uint32_t>(height));
    Put16(file, 26, 1);
    Put16(file, 28, 1);
    Put32(file, 30, 0);
    Put32(file, 34, static_cast<uint32_t>(imageBytes));
    Put32(file, 38, kPelsPerMeter);
    Put32(file, 42, kPelsPerMeter);
    Put32(file, 46, 2);
    Put32(file, 50, 2);
    Put32(file, 54, 0x00000000);  // black
    Put32(file, 58, 0x00FFFFFF);  // white
    if (!tq482::platform::ReplaceFileContents(path, file)) {
        Dbg_Msg(4, "open file %s fail!", path);
        return kTextWmFileFail;
    }
    return 1;
}

}  // namespace

int iBitmap_BMPCreateTextWM(iBitmap* obj, const char* path, const WM_ITEM& item, int width, int height,
                            int dstScale, int pageDensity, int maxPageDensity, float textScale,
                            const uint8_t* table, int tableWidth, int tableHeight) {
    DBG_SCOPE(1, "iBitmap_BMPCreateTextWM");
    (void)obj;  // the object carries no state this operation needs
    const int rc = CreateTextWM(path, item, width, height, dstScale, pageDensity, maxPageDensity, textScale, table,
                                tableWidth, tableHeight);
    Dbg_Msg(1, "rc = %d", rc);
    return rc;
}
