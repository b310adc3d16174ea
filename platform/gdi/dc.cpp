// Device contexts, memory bitmaps and text output of dc.h.
#include "platform/gdi/dc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_OUTLINE_H

#include "platform/gdi/dc_fonts.h"
#include "platform/text/utf.h"

namespace tq482::gdi {

// Pixel storage behind an HMEMBMP: width and height in pixels, the bit depth and a byte buffer of
// stride × height bytes. NewBitmap fills it, and PutPixel and GetDIBits read and write it.
struct BitmapObject {
    int32_t width = 0, height = 0;
    // Only 1 or 24; NewBitmap rejects any other depth.
    int bits = 1;
    size_t stride = 0;          // rows padded to 4 bytes, top row first
    std::vector<uint8_t> data;  // 1 bit: bit 7 leftmost, set = white; 24 bits: B, G, R
    bool stock = false;         // a context's own 1 x 1 bitmap
};

namespace {

// Everything SaveDC copies and RestoreDC puts back, so selected objects, colours, modes and
// origins are saved and restored together.
struct DcState {
    HMEMBMP bitmap = nullptr;
    HFONT font = nullptr;  // null: the default font
    COLORREF text = RGB(0, 0, 0);
    COLORREF background = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    // SetTextAlign accepts only TA_TOP | TA_LEFT (0) or TA_BASELINE (24).
    uint32_t align = TA_TOP | TA_LEFT;
    POINT viewportOrg{0, 0};
    POINT windowOrg{0, 0};
};

// The fixed display every memory context describes: 96 dpi.
constexpr int kDisplayWidth = 1920, kDisplayHeight = 1440;
// The sizes agree with the dpi: 1920 px / 96 = 20 in = 508 mm, and 1440 px / 96 = 15 in = 381 mm.
constexpr int kDisplayWidthMm = 508, kDisplayHeightMm = 381;
constexpr int kDisplayDpi = 96;

}  // namespace

// An HDC points straight at this object. `state` is the live state and `saved` is the SaveDC
// stack, oldest first.
struct DcObject {
    DcState state;
    std::vector<DcState> saved;
    // Owned by the context and freed with it. It is also registered as a bitmap so that
    // SelectBitmap can select it back.
    std::unique_ptr<BitmapObject> stockBitmap;
};

namespace {

// Every live handle is listed here. A pointer counts as a handle only while it is in its set, so a
// deleted or foreign pointer fails the Known checks instead of being used.
struct Registry {
    std::mutex lock;
    std::set<DcObject*> dcs;
    std::set<BitmapObject*> bitmaps;
    std::set<FontObject*> fonts;
};
// Because the registry is leaked, calls made while other static objects are being destroyed still
// find it.
Registry& R() {
    static Registry* r = new Registry;  // never destroyed
    return *r;
}
bool KnownDc(HDC dc) {
    std::lock_guard g(R().lock);
    return dc && R().dcs.count(dc);
}
bool KnownBitmap(HMEMBMP b) {
    std::lock_guard g(R().lock);
    return b && R().bitmaps.count(b);
}
bool KnownFont(HFONT f) {
    std::lock_guard g(R().lock);
    return f && R().fonts.count(f);
}

// True when any context (current or saved state) holds the object.
template <typename Handle>
bool InUse(Handle h, Handle DcState::*member) {
    // The lock is held for the whole scan, so no context can be added, removed or pushed while
    // saved states are read.
    std::lock_guard g(R().lock);
    for (DcObject* dc : R().dcs) {
        if (dc->state.*member == h) return true;
        for (const DcState& s : dc->saved)
            if (s.*member == h) return true;
    }
    return false;
}

// Returns null for a size outside 1 to 65,535, a depth other than 1 or 24, or a failed allocation.
// The buffer starts zeroed, which is black at both depths.
std::unique_ptr<BitmapObject> NewBitmap(int width, int height, int bits) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || (bits != 1 && bits != 24)) return nullptr;
    auto b = std::make_unique<BitmapObject>();
    b->width = width;
    b->height = height;
    b->bits = bits;
    // Row bytes are rounded up to whole 32-bit words. For example, width 10 at 1 bit gives (10 +
    // 31) / 32 × 4 = 4 bytes, and at 24 bits (240 + 31) / 32 × 4 = 32 bytes, of which 30 are
    // pixels.
    b->stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    try {
        // The size_t product cannot overflow here, since both sides are at most 65,535 and the
        // stride at most 196,608.
        b->data.assign(b->stride * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return b;
}

FontObject* DefaultFont();

// A null font field means the default font. DefaultFont itself may be null if it could not be
// made, so callers check the result.
FontObject* CurrentFont(HDC dc) { return dc->state.font ? dc->state.font : DefaultFont(); }

// Luminance with weights 30/59/11 (summing to 100) is compared with half of 255 scaled by 100.
// RGB(127,127,127) gives 12,700 and is dark, while RGB(128,128,128) gives 12,800 and is light.
bool IsDark(COLORREF c) {
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return r * 30 + g * 59 + b * 11 < 128 * 100;
}

// Device-space clip: the bitmap, narrowed by a rectangle when given.
struct Clip {
    // Half-open bounds: left and top are inside, right and bottom are outside.
    int32_t left, top, right, bottom;
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The caller must keep (x, y) inside the bitmap, because no bounds are checked here. Every drawing
// path clips before calling.
void PutPixel(BitmapObject& b, int32_t x, int32_t y, COLORREF color) {
    uint8_t* row = b.data.data() + static_cast<size_t>(y) * b.stride;
    if (b.bits == 1) {
        // Bit 7 is the leftmost pixel of each byte. For x = 10, the pixel is in byte 1 with mask
        // 0x80 >> 2 = 0x20. A dark colour clears the bit (black) and a light one sets it (white).
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        if (IsDark(color))
            row[x >> 3] &= static_cast<uint8_t>(~mask);
        else
            row[x >> 3] |= mask;
    } else {
        uint8_t* p = row + static_cast<size_t>(x) * 3;
        // A COLORREF is 0x00BBGGRR, so shifting by 16 yields blue, which is stored first to give
        // B, G, R order.
        p[0] = static_cast<uint8_t>(color >> 16);
        p[1] = static_cast<uint8_t>(color >> 8);
        p[2] = static_cast<uint8_t>(color);
    }
}

// Text geometry in device space: the baseline start and its direction.
struct Line {
    // The device y axis grows downwards, so v (up) is subtracted. With escapement 90° (c = 0, s =
    // 1), At(u, 0) gives (bx, by − u), so the text runs up the screen.
    double bx, by;  // baseline start
    double c, s;    // cos and sin of the escapement
    // Device point of text coordinates (u along the baseline, v up from it).
    void At(double u, double v, double* x, double* y) const {
        *x = bx + u * c - v * s;
        *y = by - u * s - v * c;
    }
};

// Fills the part of the turned band u in [u0, u1), v in [v0, v1) inside the clip.
void FillBand(BitmapObject& b, const Clip& clip, const Line& line, double u0, double u1, double v0, double v1,
              COLORREF color) {
    // It takes the device bounding box of the band's four corners, clipped, and maps each pixel
    // centre back to (u, v) with the inverse rotation. Only centres inside the half-open band are
    // painted, so a turned band is filled exactly rather than as its box.
    if (u1 <= u0 || v1 <= v0) return;
    double xs[4], ys[4];
    line.At(u0, v0, &xs[0], &ys[0]);
    line.At(u1, v0, &xs[1], &ys[1]);
    line.At(u0, v1, &xs[2], &ys[2]);
    line.At(u1, v1, &xs[3], &ys[3]);
    const int32_t x0 = std::max<int32_t>(clip.left, static_cast<int32_t>(std::floor(*std::min_element(xs, xs + 4))));
    const int32_t x1 = std::min<int32_t>(clip.right, static_cast<int32_t>(std::ceil(*std::max_element(xs, xs + 4))));
    const int32_t y0 = std::max<int32_t>(clip.top, static_cast<int32_t>(std::floor(*std::min_element(ys, ys + 4))));
    const int32_t y1 = std::min<int32_t>(clip.bottom, static_cast<int32_t>(std::ceil(*std::max_element(ys, ys + 4))));
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            // Inverting At: u = dx·c − dy·s and v = −(dx·s + dy·c) recover the text coordinates,
            // because c² + s² = 1.
            const double dx = x + 0.5 - line.bx, dy = y + 0.5 - line.by;
            const double u = dx * line.c - dy * line.s;
            const double v = -(dx * line.s + dy * line.c);
            if (u >= u0 && u < u1 && v >= v0 && v < v1) PutPixel(b, x, y, color);
        }
    }
}

// Renders one glyph with its pen position at device (px, py).
void DrawGlyph(BitmapObject& b, const Clip& clip, FontObject& font, char32_t c, const Line& line, double px,
               double py, COLORREF color) {
    FT_Face face = font.face;
    // Hinting and embedded bitmaps are skipped so that the outline can be turned freely. A missing
    // or failed glyph simply draws nothing.
    if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    // Emboldening widens only horizontally (y strength 0), so line height and the baseline stay
    // put.
    if (font.synthBold) FT_Outline_EmboldenXY(&slot->outline, font.boldStrength, 0);
    // Slant (a made-up italic) first, then the escapement; FreeType's y grows upwards.
    const double shear = font.synthItalic ? 0.2 : 0.0;
    // The 16.16 matrix is the rotation [c −s; s c] times the shear [1 shear; 0 1]. Multiplying
    // them gives these four entries, so the slant is applied before the turn, in FreeType's y-up
    // space.
    FT_Matrix m;
    m.xx = static_cast<FT_Fixed>(std::lround(line.c * 65536));
    m.xy = static_cast<FT_Fixed>(std::lround((shear * line.c - line.s) * 65536));
    m.yx = static_cast<FT_Fixed>(std::lround(line.s * 65536));
    m.yy = static_cast<FT_Fixed>(std::lround((shear * line.s + line.c) * 65536));
    FT_Outline_Transform(&slot->outline, &m);
    const double fx = std::floor(px), fy = std::floor(py);
    // Only the fractional pen offset goes into the outline, in 26.6 units. For px = 10.25 that is
    // 16/64. The y offset is negated because FreeType's y grows upwards while device y grows
    // downwards.
    FT_Outline_Translate(&slot->outline, std::lround((px - fx) * 64), -std::lround((py - fy) * 64));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return;
    // bitmap_left and bitmap_top are relative to the whole-pixel pen (fx, fy). bitmap_top counts
    // upwards from the baseline, so the first row lies that far above fy.
    const int64_t left = static_cast<int64_t>(fx) + slot->bitmap_left;
    const int64_t top = static_cast<int64_t>(fy) - slot->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
        const int64_t y = top + r;
        if (y < clip.top || y >= clip.bottom) continue;
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
            // Mono bitmaps pack 8 pixels per byte with bit 7 leftmost. Only set bits are drawn, so
            // the background stays untouched around the glyph.
            if (!(src[col >> 3] & (0x80 >> (col & 7)))) continue;
            const int64_t x = left + col;
            if (x < clip.left || x >= clip.right) continue;
            PutPixel(b, static_cast<int32_t>(x), static_cast<int32_t>(y), color);
        }
    }
}

// A high surrogate followed by a low one becomes one code point. For example, D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any unpaired surrogate becomes U+FFFD.
std::u32string CodePoints(std::u16string_view text) {
    std::u32string out;
    // Reserving the UTF-16 length is enough, since pairs only shrink the count.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

HFONT MakeFont(const LOGFONTW& request, bool stock) {
    // Same bold threshold as GetTextMetricsW, so a weight of 599 is regular everywhere.
    const bool bold = request.lfWeight >= 600;
    const bool italic = request.lfItalic != 0;
    size_t faceLen = 0;
    while (faceLen < LF_FACESIZE && request.lfFaceName[faceLen]) ++faceLen;
    // A name filling all 32 units has no terminator and is refused rather than read past the
    // array.
    if (faceLen == LF_FACESIZE) return nullptr;  // no terminator
    detail::ResolvedFace resolved;
    if (!detail::ResolveFace(std::u16string_view(request.lfFaceName, faceLen), bold, italic, &resolved))
        return nullptr;
    auto font = std::unique_ptr<FontObject>(new (std::nothrow) FontObject);
    if (!font) return nullptr;
    font->request = request;
    font->family = resolved.family;
    font->stock = stock;
    {
        // FreeType library calls such as FT_New_Face are serialised by this lock.
        std::lock_guard g(detail::LibraryLock());
        if (!detail::Library() ||
            FT_New_Face(detail::Library(), resolved.file.c_str(), resolved.index, &font->face) != 0) {
            // Cleared so the object being discarded holds no face pointer from the failed call.
            font->face = nullptr;
            return nullptr;
        }
    }
    // Fonts with a Microsoft symbol charmap report SYMBOL_CHARSET; any other font keeps the
    // default from FontObject.
    if (font->face->charmap && font->face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
        font->charSet = SYMBOL_CHARSET;
    // Styles the file itself lacks are made up (fontconfig reports the
    // requested style for a face it had to stretch, so ask the file).
    font->synthBold = bold && !(font->face->style_flags & FT_STYLE_FLAG_BOLD);
    font->synthItalic = italic && !(font->face->style_flags & FT_STYLE_FLAG_ITALIC);
    // On failure the unique_ptr frees the font, which was never registered.
    if (!detail::SizeFont(*font)) return nullptr;
    // Registered only when fully built, so KnownFont never accepts a half-made font.
    std::lock_guard g(R().lock);
    R().fonts.insert(font.get());
    return font.release();
}

// Built once on first use; the static initialisation is thread-safe in C++. A zeroed request has
// an empty face name and weight 0 (normal), and `stock` = true keeps DeleteFont from freeing it.
FontObject* DefaultFont() {
    static FontObject* font = [] {
        LOGFONTW lf{};
        lf.lfHeight = 16;
        return MakeFont(lf, true);
    }();
    return font;
}

Line TextLine(HDC dc, FontObject& font, int x, int y) {
    POINT p{x, y};
    LPtoDP(dc, &p, 1);
    // Tenths of a degree to radians: 900 → π/2.
    const double angle = font.request.lfEscapement * M_PI / 1800.0;
    Line line{static_cast<double>(p.x), static_cast<double>(p.y), std::cos(angle), std::sin(angle)};
    // SetTextAlign allows only two modes, so this branch means TA_TOP | TA_LEFT. The shift is
    // At(0, −ascent). With no escapement and ascent 13, a y of 0 puts the baseline at device y 13.
    if ((dc->state.align & TA_BASELINE) != TA_BASELINE) {
        // Reference point at the top of the cell: the baseline lies one ascent below it.
        line.bx += font.ascent * line.s;
        line.by += font.ascent * line.c;
    }
    return line;
}

}  // namespace

// ---- Contexts ----

HDC CreateCompatibleDC(HDC reference) {
    // The reference is only validated; every context describes the same fixed display.
    if (reference && !KnownDc(reference)) return nullptr;
    auto dc = std::unique_ptr<DcObject>(new (std::nothrow) DcObject);
    if (!dc) return nullptr;
    dc->stockBitmap = NewBitmap(1, 1, 1);
    // Returning here lets the unique_ptr free the half-built context.
    if (!dc->stockBitmap) return nullptr;
    dc->stockBitmap->stock = true;
    dc->state.bitmap = dc->stockBitmap.get();
    std::lock_guard g(R().lock);
    R().dcs.insert(dc.get());
    R().bitmaps.insert(dc->stockBitmap.get());  // can be selected back
    return dc.release();
}

// The context is unregistered under the lock before it is freed, so no other call can still find
// it. The bitmap and font selected into it stay alive.
BOOL DeleteDC(HDC dc) {
    {
        std::lock_guard g(R().lock);
        if (!dc || !R().dcs.erase(dc)) return FALSE;
        // Its stock bitmap dies with it, so that handle is withdrawn too.
        R().bitmaps.erase(dc->stockBitmap.get());
    }
    delete dc;
    return TRUE;
}

int SaveDC(HDC dc) {
    if (!KnownDc(dc)) return 0;
    std::lock_guard g(R().lock);  // InUse reads the saved states
    dc->saved.push_back(dc->state);
    // The return value is the new depth: the first save returns 1.
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int level) {
    if (!KnownDc(dc)) return FALSE;
    std::lock_guard g(R().lock);
    const int count = static_cast<int>(dc->saved.size());
    // Negative levels count back from the top. With 3 saved, −1 → 3 and −3 → 1. Restoring level n
    // makes saved state n live and drops it with everything above, leaving n − 1 saved.
    const int target = level < 0 ? count + level + 1 : level;
    if (target < 1 || target > count) return FALSE;
    dc->state = dc->saved[static_cast<size_t>(target - 1)];
    dc->saved.resize(static_cast<size_t>(target - 1));
    return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
    if (!KnownDc(dc)) return FALSE;
    if (old) *old = dc->state.viewportOrg;
    dc->state.viewportOrg = {x, y};
    return TRUE;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
    if (!KnownDc(dc)) return FALSE;
    if (old) *old = dc->state.windowOrg;
    dc->state.windowOrg = {x, y};
    return TRUE;
}

// Inverse of LPtoDP. With window origin (100, 0) and viewport origin (0, 0), device x 50 becomes
// logical x 150.
BOOL DPtoLP(HDC dc, POINT* points, int count) {
    if (!KnownDc(dc) || !points || count < 0) return FALSE;
    for (int i = 0; i < count; ++i) {
        points[i].x = points[i].x - dc->state.viewportOrg.x + dc->state.windowOrg.x;
        points[i].y = points[i].y - dc->state.viewportOrg.y + dc->state.windowOrg.y;
    }
    return TRUE;
}

BOOL LPtoDP(HDC dc, POINT* points, int count) {
    if (!KnownDc(dc) || !points || count < 0) return FALSE;
    for (int i = 0; i < count; ++i) {
        points[i].x = points[i].x - dc->state.windowOrg.x + dc->state.viewportOrg.x;
        points[i].y = points[i].y - dc->state.windowOrg.y + dc->state.viewportOrg.y;
    }
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!KnownDc(dc)) return 0;
    switch (index) {
    case HORZSIZE: return kDisplayWidthMm;
    case VERTSIZE: return kDisplayHeightMm;
    case HORZRES: return kDisplayWidth;
    case VERTRES: return kDisplayHeight;
    // This reads the selected bitmap, so a fresh context reports 1 until a 24-bit bitmap is
    // selected.
    case BITSPIXEL: return dc->state.bitmap->bits;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return kDisplayDpi;
    default: return 0;
    }
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    // Colours with a non-zero top byte are refused, so a valid previous colour can never equal
    // GDI_ERROR.
    if (!KnownDc(dc) || color > 0xFFFFFF) return GDI_ERROR;
    return std::exchange(dc->state.text, color);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    if (!KnownDc(dc) || color > 0xFFFFFF) return GDI_ERROR;
    return std::exchange(dc->state.background, color);
}

int SetBkMode(HDC dc, int mode) {
    // Valid modes are 1 and 2, so the 0 returned on failure never looks like a previous mode.
    if (!KnownDc(dc) || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(dc->state.bkMode, mode);
}

uint32_t SetTextAlign(HDC dc, uint32_t mode) {
    if (!KnownDc(dc) || (mode != (TA_TOP | TA_LEFT) && mode != TA_BASELINE)) return GDI_ERROR;
    return std::exchange(dc->state.align, mode);
}

// ---- Bitmaps ----

HMEMBMP CreateBitmap(int width, int height, int bitsPerPixel) {
    auto b = NewBitmap(width, height, bitsPerPixel);
    if (!b) return nullptr;
    std::lock_guard g(R().lock);
    R().bitmaps.insert(b.get());
    return b.release();
}

// Reselecting the bitmap already in this context is allowed. A bitmap held by any other context or
// saved state is refused, keeping each bitmap in one context at a time.
HMEMBMP SelectBitmap(HDC dc, HMEMBMP bitmap) {
    if (!KnownDc(dc) || !KnownBitmap(bitmap)) return nullptr;
    if (dc->state.bitmap != bitmap && InUse(bitmap, &DcState::bitmap)) return nullptr;
    return std::exchange(dc->state.bitmap, bitmap);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, uint32_t rop) {
    if (!KnownDc(dc) || (rop != BLACKNESS && rop != WHITENESS)) return FALSE;
    POINT p{x, y};
    LPtoDP(dc, &p, 1);
    BitmapObject& b = *dc->state.bitmap;
    // The ends are computed in 64 bits so that x + width cannot overflow. A negative size is
    // swapped, so x = 10 with width −4 fills [6, 10).
    int64_t x0 = p.x, x1 = int64_t(p.x) + width, y0 = p.y, y1 = int64_t(p.y) + height;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, b.width);
    y1 = std::min<int64_t>(y1, b.height);
    // Black or white maps correctly at either depth through PutPixel, where white sets the bit at
    // 1 bit.
    const COLORREF color = rop == WHITENESS ? RGB(255, 255, 255) : RGB(0, 0, 0);
    for (int64_t yy = y0; yy < y1; ++yy)
        for (int64_t xx = x0; xx < x1; ++xx) PutPixel(b, static_cast<int32_t>(xx), static_cast<int32_t>(yy), color);
    return TRUE;
}

// This checks and completes the header, then copies whole padded rows in the requested order. The
// output rows use the bitmap's own stride.
int GetDIBits(HDC dc, HMEMBMP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFOHEADER* header,
              RGBQUAD* palette) {
    if (!KnownDc(dc) || !KnownBitmap(bitmap) || !header) return 0;
    const BitmapObject& b = *bitmap;
    if (header->biWidth != b.width || header->biBitCount != b.bits) return 0;
    // Both signs of the height are accepted; the sign only chooses the row order.
    if (header->biHeight != b.height && header->biHeight != -b.height) return 0;
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biPlanes = 1;
    header->biCompression = 0;
    // Every stored row is padded, so this is the full image size regardless of `start` and
    // `lines`.
    header->biSizeImage = static_cast<uint32_t>(b.stride * static_cast<size_t>(b.height));
    header->biClrUsed = header->biClrImportant = b.bits == 1 ? 2 : 0;
    if (palette && b.bits == 1) {
        // Index 0 is black and index 1 is white, matching the stored bits, where a set bit is
        // white.
        palette[0] = {0, 0, 0, 0};
        palette[1] = {255, 255, 255, 0};
    }
    // With no buffer, only the header and palette are wanted, and 1 signals success.
    if (!bits) return 1;
    if (start >= static_cast<uint32_t>(b.height)) return 0;
    lines = std::min<uint32_t>(lines, static_cast<uint32_t>(b.height) - start);
    const bool bottomUp = header->biHeight > 0;
    auto* out = static_cast<uint8_t*>(bits);
    for (uint32_t i = 0; i < lines; ++i) {
        // Bottom-up output counts `start` from the last stored row, so with height 100 and start 0
        // the first row copied is row 99.
        const uint32_t row = bottomUp ? static_cast<uint32_t>(b.height) - 1 - (start + i) : start + i;
        std::memcpy(out + static_cast<size_t>(i) * b.stride, b.data.data() + static_cast<size_t>(row) * b.stride,
                    b.stride);
    }
    return static_cast<int>(lines);
}

BOOL DeleteBitmap(HMEMBMP bitmap) {
    // A context's own bitmap is freed only by DeleteDC, and a bitmap still selected anywhere, in a
    // live or saved state, is kept.
    if (!KnownBitmap(bitmap) || bitmap->stock || InUse(bitmap, &DcState::bitmap)) return FALSE;
    {
        std::lock_guard g(R().lock);
        R().bitmaps.erase(bitmap);
    }
    delete bitmap;
    return TRUE;
}

// ---- Fonts and text ----

std::vector<std::u16string> EnumFontFamilies() {
    std::vector<std::u16string> names = detail::ScalableFamilies();
    std::sort(names.begin(), names.end());
    // std::unique removes only adjacent repeats, which is why the sort must come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

BOOL GetFontFamily(std::u16string_view face, FontFamilyInfo* out) {
    // The limit leaves room for the terminator that MakeFont requires in lfFaceName.
    if (face.empty() || face.size() >= LF_FACESIZE) return FALSE;
    detail::ResolvedFace resolved;
    // A face that fontconfig merely falls back from is reported as not found even though drawing
    // would still work.
    if (!detail::ResolveFace(face, false, false, &resolved) || !resolved.installed) return FALSE;
    if (out) {
        out->face = resolved.family;
        out->file = resolved.file;
        out->alias = resolved.alias;
        out->charSet = ANSI_CHARSET;
        // The face is opened only to read its charmap and is closed straight away under the
        // library lock.
        FT_Face probe = nullptr;
        std::lock_guard g(detail::LibraryLock());
        if (detail::Library() && FT_New_Face(detail::Library(), resolved.file.c_str(), resolved.index, &probe) == 0) {
            if (probe->charmap && probe->charmap->encoding == FT_ENCODING_MS_SYMBOL) out->charSet = SYMBOL_CHARSET;
            FT_Done_Face(probe);
        }
    }
    return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW& request) { return MakeFont(request, false); }

HFONT SelectFont(HDC dc, HFONT font) {
    if (!KnownDc(dc) || (font && !KnownFont(font))) return nullptr;
    HFONT previous = std::exchange(dc->state.font, font);
    // A null previous font is reported as the default font, so a caller can reselect what it gets
    // back.
    return previous ? previous : DefaultFont();
}

BOOL DeleteFont(HFONT font) {
    // The default font is stock and is never deleted; a font selected anywhere is kept.
    if (!KnownFont(font) || font->stock || InUse(font, &DcState::font)) return FALSE;
    {
        std::lock_guard g(R().lock);
        R().fonts.erase(font);
    }
    delete font;
    return TRUE;
}

std::u16string GetTextFace(HDC dc) {
    if (!KnownDc(dc)) return {};
    FontObject* font = CurrentFont(dc);
    // Empty only when even the default font could not be made.
    return font ? font->family : std::u16string();
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
    if (!KnownDc(dc) || !tm) return FALSE;
    FontObject* font = CurrentFont(dc);
    if (!font) return FALSE;
    *tm = {};
    tm->tmAscent = font->ascent;
    tm->tmDescent = font->descent;
    tm->tmHeight = font->ascent + font->descent;
    tm->tmInternalLeading = font->internalLeading;
    tm->tmAveCharWidth = font->aveCharWidth;
    tm->tmMaxCharWidth = font->maxCharWidth;
    // Weight, italic, underline and strike-out echo the request, not the face, so synthesised
    // styles report like real ones. tmExternalLeading stays 0 from the reset above.
    tm->tmWeight = font->request.lfWeight >= 600 ? 700 : 400;
    tm->tmItalic = font->request.lfItalic ? 1 : 0;
    tm->tmUnderlined = font->request.lfUnderline ? 1 : 0;
    tm->tmStruckOut = font->request.lfStrikeOut ? 1 : 0;
    tm->tmCharSet = font->charSet;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, std::u16string_view text, SIZE* size) {
    if (!KnownDc(dc) || !size) return FALSE;
    FontObject* font = CurrentFont(dc);
    if (!font) return FALSE;
    // Summed in 64 bits and clamped to INT32_MAX, so a very long text cannot wrap. The escapement
    // does not change the result.
    int64_t width = 0;
    for (char32_t c : CodePoints(text)) width += font->Advance(c);
    size->cx = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
    size->cy = font->ascent + font->descent;
    return TRUE;
}

// The order of steps is: the rectangle fill, the clip, the background band, the glyphs, then the
// underline and strike-out, so the lines are drawn over the glyphs.
BOOL ExtTextOutW(HDC dc, int x, int y, uint32_t options, const RECT* rect, std::u16string_view text, const int* dx) {
    if (!KnownDc(dc)) return FALSE;
    FontObject* font = CurrentFont(dc);
    if (!font) return FALSE;
    BitmapObject& b = *dc->state.bitmap;
    Clip clip{0, 0, b.width, b.height};
    Clip box = clip;
    if (rect) {
        POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
        LPtoDP(dc, corners, 2);
        // The rectangle is converted to device units, normalised and cut to the bitmap. A
        // rectangle entirely off the bitmap ends up empty.
        box = {std::max(0, std::min(corners[0].x, corners[1].x)), std::max(0, std::min(corners[0].y, corners[1].y)),
               std::min(b.width, std::max(corners[0].x, corners[1].x)),
               std::min(b.height, std::max(corners[0].y, corners[1].y))};
        if (options & ETO_CLIPPED) clip = box;
        // ETO_OPAQUE fills the box whether or not ETO_CLIPPED is set.
        if (options & ETO_OPAQUE)
            for (int32_t yy = box.top; yy < box.bottom; ++yy)
                for (int32_t xx = box.left; xx < box.right; ++xx) PutPixel(b, xx, yy, dc->state.background);
    }
    // With nothing visible, the call still succeeds once any rectangle fill is done.
    if (clip.left >= clip.right || clip.top >= clip.bottom) return TRUE;

    const std::u32string cps = CodePoints(text);
    const Line line = TextLine(dc, *font, x, y);
    std::vector<double> pens;
    pens.reserve(cps.size());
    double pen = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        pens.push_back(pen);
        // `dx` is indexed by code point, so a surrogate pair takes one entry. The final pen is the
        // cell length used for the bands below.
        pen += dx ? dx[i] : font->Advance(cps[i]);
    }
    // The band runs from −descent to ascent along the whole run, so it covers the turned cell
    // before any glyph is drawn on it.
    if (dc->state.bkMode == OPAQUE)
        FillBand(b, clip, line, 0, pen, -font->descent, font->ascent, dc->state.background);
    for (size_t i = 0; i < cps.size(); ++i) {
        double px, py;
        line.At(pens[i], 0, &px, &py);
        DrawGlyph(b, clip, *font, cps[i], line, px, py, dc->state.text);
    }
    if (font->request.lfUnderline) {
        // The band [top − thickness, top) is centred on underlinePos; strike-out below is centred
        // on strikePos the same way.
        const double top = font->underlinePos + font->underlineThickness / 2;
        FillBand(b, clip, line, 0, pen, top - font->underlineThickness, top, dc->state.text);
    }
    if (font->request.lfStrikeOut) {
        const double v0 = font->strikePos - font->strikeThickness / 2;
        FillBand(b, clip, line, 0, pen, v0, v0 + font->strikeThickness, dc->state.text);
    }
    return TRUE;
}

}  // namespace tq482::gdi
