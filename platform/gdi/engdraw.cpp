/*
 * Draws onto plain bitmap surfaces of 1 or 24 bits per pixel for the drawing hooks, and keeps the
 * clip, colour-translation, brush and path objects those hooks receive. Each object's public
 * record is its first member. Creating an object registers the wrapper in one process-wide Store
 * under a single mutex, and Find turns a public pointer back into its wrapper only while that
 * pointer is registered. Most drawing calls first narrow the area with Region (surface, clip
 * bounds, clip rectangles), then compute each pixel with Translate for source colours, BrushPixels
 * for the pattern and Rop3 for the mix. EngCopyBits, EngPaint, text backgrounds and extra
 * rectangles go through EngBitBlt, and the line and path calls go through DrawPath. The Gdi*
 * functions create and delete the objects, and GdiLiveDrawObjects counts those not yet deleted.
 */
#include "platform/gdi/engdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/gdi/engdraw_internal.h"
#include "platform/gdi/gdi_internal.h"

namespace {

// co is the record handed out. rects is filled only for DC_COMPLEX clips. walk is rebuilt by
// CLIPOBJ_cEnumStart, and next indexes the first rectangle CLIPOBJ_bEnum has not returned yet.
struct EngClip {
    CLIPOBJ co;
    std::vector<RECTL> rects;  // DC_COMPLEX: the region's rectangles
    std::vector<RECTL> walk;   // the enumeration under way
    size_t next = 0;
};

// xo.pulXlate points into table, so table must keep its size and storage after GdiCreateXlate
// fills it.
struct EngXlate {
    XLATEOBJ xo;
    std::vector<ULONG> table;   // source index -> device pixel
    std::vector<ULONG> colors;  // source palette, 0x00RRGGBB
    ULONG targetFormat = BMF_1BPP;
};

// Pattern brushes carry kPatternBrush in bo.iSolidColor. realised holds what
// BRUSHOBJ_pvAllocRbrush handed the driver. GdiDeleteBrush frees ownPattern and xlate but not
// pattern.
struct EngBrush {
    BRUSHOBJ bo;
    std::unique_ptr<uint8_t[]> realised;  // the driver's realisation
    HSURF pattern = nullptr;               // pattern brushes
    HBITMAP ownPattern = nullptr;          // hatch brushes: made here
    XLATEOBJ* xlate = nullptr;             // pattern index -> device pixel, owned
    ULONG hatch = 0;
    SURFOBJ* target = nullptr;
    PFN_DrvRealizeBrush realize = nullptr;
};

// Points are POINTFIX, in sixteenths of a pixel: EngLineTo multiplies by 16 and EngPlgBlt divides
// by 16.
struct EngPath {
    PATHOBJ po;
    std::vector<POINTFIX> points;
    bool closed = false;
};

// The one mutex guards all four sets and uniq. uniq gives every clip from GdiCreateClip and every
// table from GdiCreateXlate a new iUniq.
struct Store {
    std::mutex lock;
    std::set<EngClip*> clips;
    std::set<EngXlate*> xlates;
    std::set<EngBrush*> brushes;
    std::set<EngPath*> paths;
    ULONG uniq = 0;
};

// Created on the first call. Function-local static initialisation runs once even when threads
// race.
Store& S() {
    static Store* store = new Store;  // never destroyed: drivers may call during exit
    return *store;
}

// Callers must hold S().lock, because std::set is read here. A null pointer or one not in the set
// yields null.
template <typename T, typename Obj>
T* Find(std::set<T*>& set, Obj* o) {
    if (!o) return nullptr;
    // The public record is the first member: the object starts where it does.
    auto* t = reinterpret_cast<T*>(o);
    return set.count(t) ? t : nullptr;
}

// Records the error and returns FALSE, so a failing hook can end with `return Refuse();`.
BOOL Refuse(ULONG error = ERROR_INVALID_PARAMETER) {
    EngSetLastError(error);
    return FALSE;
}

// ---- Pixels ----

bool Drawable(const SURFOBJ* so) {
    // Every hook refuses surfaces that fail this check, so the pixel helpers below only ever meet
    // these two formats with memory behind them.
    return so && so->iType == STYPE_BITMAP && so->pvScan0 &&
           (so->iBitmapFormat == BMF_1BPP || so->iBitmapFormat == BMF_24BPP);
}

// The stride is signed, and the product is taken in 64 bits so that a large y times lDelta cannot
// overflow a 32-bit LONG.
uint8_t* Line(const SURFOBJ* so, LONG y) { return static_cast<uint8_t*>(so->pvScan0) + int64_t{y} * so->lDelta; }

// On 1 bit the leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by 7 -
// 2 = 5. On 24 bits the bytes are blue, green, red.
ULONG GetPixel(const SURFOBJ* so, LONG x, LONG y) {
    const uint8_t* line = Line(so, y);
    if (so->iBitmapFormat == BMF_1BPP) return (line[x >> 3] >> (7 - (x & 7))) & 1u;
    const uint8_t* p = line + size_t(x) * 3;
    return ULONG{p[0]} | ULONG{p[1]} << 8 | ULONG{p[2]} << 16;  // B, G, R -> 0x00RRGGBB
}

// On 1 bit only the lowest bit of v counts. On 24 bits the low three bytes of v are stored as
// blue, green, red, and higher bits are dropped.
void SetPixel(const SURFOBJ* so, LONG x, LONG y, ULONG v) {
    uint8_t* line = Line(so, y);
    if (so->iBitmapFormat == BMF_1BPP) {
        const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
        line[x >> 3] = (v & 1) ? line[x >> 3] | bit : line[x >> 3] & static_cast<uint8_t>(~bit);
        return;
    }
    uint8_t* p = line + size_t(x) * 3;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

// Weighted brightness 0..255: white gives 255000 / 1000 = 255, pure red 0xFF0000 gives 76245 /
// 1000 = 76.
ULONG GrayOf(ULONG rgb) {
    return (((rgb >> 16) & 0xFF) * 299 + ((rgb >> 8) & 0xFF) * 587 + (rgb & 0xFF) * 114) / 1000;
}

// A source pixel as a pixel of the target's format.
struct Translate {
    // Set only when the XLATEOBJ carries XO_TABLE and is registered here.
    const EngXlate* x = nullptr;  // null: trivial
    ULONG srcFormat = BMF_1BPP, dstFormat = BMF_1BPP;

    // A 1-bit source index found in the table takes the table value. Otherwise 1 bit to 1 bit
    // passes unchanged, and 1 bit to 24 bits makes any nonzero index white. 24 bits to 24 bits
    // passes unchanged, and 24 bits to 1 bit thresholds the grey: 0x808080 gives 128, so 1.
    ULONG operator()(ULONG v) const {
        if (srcFormat == BMF_1BPP) {
            if (x && v < x->table.size()) return x->table[v];
            if (dstFormat == BMF_1BPP) return v;
            return v ? 0xFFFFFF : 0;
        }
        if (dstFormat == BMF_24BPP) return v;
        return GrayOf(v) >= 128 ? 1 : 0;
    }
};

// An xlate without XO_TABLE, or one not registered, leaves x null, so the format rules of
// Translate decide alone.
Translate TranslateOf(XLATEOBJ* xlate, const SURFOBJ* src, const SURFOBJ* dst) {
    Translate t;
    t.srcFormat = src->iBitmapFormat;
    t.dstFormat = dst->iBitmapFormat;
    if (xlate && (xlate->flXlate & XO_TABLE)) {
        std::lock_guard g(S().lock);
        t.x = Find(S().xlates, xlate);
    }
    return t;
}

// Bitwise ternary raster operation on pixel values.
ULONG Rop3(uint8_t rop, ULONG p, ULONG s, ULONG d) {
    ULONG r = 0;
    for (int i = 0; i < 8; ++i)
        if ((rop >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

// Shifting by 2 lines up each bit with s = 0 against the bit with s = 1 for the same p and d, and
// 0x33 keeps the s = 0 positions. 0xCC gives (0x33 ^ 0xCC) & 0x33 = 0x33, so it uses the source.
// 0xF0 gives (0x3C ^ 0xF0) & 0x33 = 0, so it does not.
bool RopUsesSource(uint8_t rop) { return ((rop >> 2) ^ rop) & 0x33; }
// Same test for the pattern: a shift of 4 pairs p = 0 with p = 1, and 0x0F keeps the p = 0 bits.
bool RopUsesPattern(uint8_t rop) { return ((rop >> 4) ^ rop) & 0x0F; }

// Null counts as not ordered. Equal edges pass, so an empty rectangle is accepted and then draws
// nothing.
bool Ordered(const RECTL* r) { return r && r->left <= r->right && r->top <= r->bottom; }

// Every empty result becomes {0, 0, 0, 0}, so callers see one form of nothing.
RECTL Intersect(const RECTL& a, const RECTL& b) {
    RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) r = {0, 0, 0, 0};
    return r;
}

bool Empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// The parts of `area` to draw: inside the surface and the clip.
std::vector<RECTL> Region(const SURFOBJ* target, CLIPOBJ* clip, const RECTL& area) {
    // Clipping to the surface comes first, so every rectangle returned is inside the bitmap and
    // the pixel helpers need no further bounds checks on the target.
    const RECTL surface{0, 0, target->sizlBitmap.cx, target->sizlBitmap.cy};
    const RECTL base = Intersect(area, surface);
    std::vector<RECTL> out;
    if (Empty(base)) return out;
    // A trivial clip ignores rclBounds entirely.
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        out.push_back(base);
        return out;
    }
    const RECTL bounded = Intersect(base, clip->rclBounds);
    if (Empty(bounded)) return out;
    if (clip->iDComplexity == DC_RECT) {
        out.push_back(bounded);
        return out;
    }
    // A complex clip not registered here yields no rectangles, so nothing is drawn.
    std::lock_guard g(S().lock);
    EngClip* c = Find(S().clips, clip);
    if (!c) return out;
    for (const RECTL& r : c->rects)
        if (RECTL i = Intersect(r, bounded); !Empty(i)) out.push_back(i);
    return out;
}

// The brush as the engine draws it: a solid device colour or its pattern
// through the brush's colours.
struct BrushPixels {
    // For solid brushes only color is read. It is already a device pixel, since BrushOf copies
    // iSolidColor unchanged.
    bool solid = true;
    ULONG color = 0;
    const SURFOBJ* pattern = nullptr;
    Translate xlate;
    POINTL origin{0, 0};

    // The pattern tiles from origin. C++ % keeps the sign of the dividend, so negative offsets are
    // wrapped: x = -1 with origin 0 and w = 8 gives -1, then 7.
    ULONG At(LONG x, LONG y) const {
        if (solid) return color;
        const LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
        LONG px = (x - origin.x) % w, py = (y - origin.y) % h;
        if (px < 0) px += w;
        if (py < 0) py += h;
        return xlate(GetPixel(pattern, px, py));
    }
};

// Holds the pattern surface locked while a brush is drawn.
struct BrushLock {
    // Keeps the pattern surface locked until the hook that drew with it returns, since
    // BrushPixels::At reads its bits directly.
    SURFOBJ* locked = nullptr;
    ~BrushLock() { EngUnlockSurface(locked); }
};

// The store lock covers only the lookup. Hatch brushes read their own bitmap. Only 1-bit patterns
// are accepted, and their two indexes go through the brush's table into the target's format. A
// null brush or an unknown pattern brush fails, and the hooks then refuse.
bool BrushOf(BRUSHOBJ* brush, const SURFOBJ* target, const POINTL* origin, BrushPixels& out, BrushLock& lock) {
    if (!brush) return false;
    if (brush->iSolidColor != kPatternBrush) {
        out.solid = true;
        out.color = brush->iSolidColor;
        return true;
    }
    HSURF pattern = nullptr;
    XLATEOBJ* xlate = nullptr;
    {
        std::lock_guard g(S().lock);
        EngBrush* b = Find(S().brushes, brush);
        if (!b) return false;
        pattern = b->ownPattern ? b->ownPattern : b->pattern;
        xlate = b->xlate;
    }
    lock.locked = EngLockSurface(pattern);
    if (!lock.locked || lock.locked->iBitmapFormat != BMF_1BPP) return false;
    out.solid = false;
    out.pattern = lock.locked;
    out.xlate = TranslateOf(xlate, lock.locked, target);
    out.origin = origin ? *origin : POINTL{0, 0};
    return true;
}

// Source copy of a 1-bit source onto a 1-bit target, whole bytes where both
// line up, through a translation that keeps or swaps the two indexes.
bool FastCopy1(SURFOBJ* target, SURFOBJ* source, const Translate& t, const RECTL& r, LONG sx0, LONG sy0) {
    // Both pixels must map to different values, so the translation either keeps or swaps 0 and 1.
    // Both rectangles must also start at the same bit within a byte (r.left 3 and sx0 11 both give
    // 3), so that whole source bytes fall on whole target bytes.
    if (t.srcFormat != BMF_1BPP || t.dstFormat != BMF_1BPP) return false;
    const ULONG zero = t(0) & 1, one = t(1) & 1;
    if (zero == one || (r.left & 7) != (sx0 & 7)) return false;
    const bool invert = zero == 1;
    for (LONG y = r.top; y < r.bottom; ++y) {
        const LONG sy = sy0 + (y - r.top);
        uint8_t* d = Line(target, y);
        const uint8_t* s = Line(source, sy);
        LONG x = r.left, sx = sx0;
        for (; x < r.right && (x & 7); ++x, ++sx) SetPixel(target, x, y, GetPixel(source, sx, sy) ^ invert);
        // Middle bytes are copied whole, inverted when the translation swaps the indexes. The
        // partial bytes at either end go pixel by pixel.
        for (; x + 8 <= r.right; x += 8, sx += 8) d[x >> 3] = invert ? static_cast<uint8_t>(~s[sx >> 3]) : s[sx >> 3];
        for (; x < r.right; ++x, ++sx) SetPixel(target, x, y, GetPixel(source, sx, sy) ^ invert);
    }
    return true;
}

// A raster operation of the target alone (no source, no pattern), a byte at
// a time.
void FillBytes(const SURFOBJ* target, const RECTL& r, uint8_t rop) {
    for (LONG y = r.top; y < r.bottom; ++y) {
        uint8_t* line = Line(target, y);
        if (target->iBitmapFormat == BMF_24BPP) {
            for (uint8_t* p = line + size_t(r.left) * 3; p < line + size_t(r.right) * 3; ++p)
                *p = static_cast<uint8_t>(Rop3(rop, 0, 0, *p));
            continue;
        }
        for (LONG byte = r.left / 8; byte <= (r.right - 1) / 8; ++byte) {
            uint8_t mask = 0xFF;
            if (byte == r.left / 8) mask &= static_cast<uint8_t>(0xFF >> (r.left % 8));
            if (byte == (r.right - 1) / 8) mask &= static_cast<uint8_t>(0xFF << (7 - (r.right - 1) % 8));
            const uint8_t d = line[byte];
            line[byte] = static_cast<uint8_t>((d & ~mask) | (Rop3(rop, 0, 0, d) & mask));
        }
    }
}

bool InsideSurface(const SURFOBJ* so, LONG x, LONG y) {
    return x >= 0 && y >= 0 && x < so->sizlBitmap.cx && y < so->sizlBitmap.cy;
}

// Rop3 complements whole ULONGs, so ~p and ~s set high bits. This mask keeps results inside the
// format's pixel range.
ULONG PixelMask(ULONG format) { return format == BMF_1BPP ? 1u : 0xFFFFFFu; }

// Binary raster operation 1..16 of a mix as its ternary operation.
uint8_t MixToRop3(MIX mix) {
    static constexpr uint8_t kRop3[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                          0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
    const ULONG m = mix & 0xFF;
    return m >= 1 && m <= 16 ? kRop3[m - 1] : 0xAA;
}

// Calls fn(x, y, sx, sy) for each target pixel of the target rectangle
// inside the clip with the source pixel nearest to it (the rectangles are
// known to be ordered and not empty).
template <typename Fn>
void ForEachStretched(const SURFOBJ* target, const SURFOBJ* source, CLIPOBJ* clip, const RECTL& tr, const RECTL& sr,
                      Fn fn) {
    // Each target pixel's centre is mapped back into the source. With tw = 4 and sw = 2, columns
    // 0..3 give (1·2)/8 = 0, 6/8 = 0, 10/8 = 1, 14/8 = 1. Source pixels outside the source bitmap
    // are skipped.
    const int64_t tw = tr.right - tr.left, th = tr.bottom - tr.top;
    const int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    for (const RECTL& r : Region(target, clip, tr))
        for (LONG y = r.top; y < r.bottom; ++y) {
            const LONG sy = static_cast<LONG>(sr.top + ((2 * (y - tr.top) + 1) * sh) / (2 * th));
            if (sy < 0 || sy >= source->sizlBitmap.cy) continue;
            for (LONG x = r.left; x < r.right; ++x) {
                const LONG sx = static_cast<LONG>(sr.left + ((2 * (x - tr.left) + 1) * sw) / (2 * tw));
                if (sx >= 0 && sx < source->sizlBitmap.cx) fn(x, y, sx, sy);
            }
        }
}

bool EmptyStretch(const RECTL& tr, const RECTL& sr) {
    return tr.right == tr.left || tr.bottom == tr.top || sr.right == sr.left || sr.bottom == sr.top;
}

// Colours put on a target: as they are on 24 bits, screened with the
// device's halftone pattern (placed at the origin) on 1 bit.
struct Screen {
    // n stays 0 for 24-bit targets and when the device has no halftone pattern, and Put then uses
    // the fixed threshold 127.
    const SURFOBJ* target;
    std::vector<uint8_t> pattern;
    ULONG n = 0;
    POINTL origin{0, 0};

    Screen(const SURFOBJ* t, const POINTL* org) : target(t) {
        if (t->iBitmapFormat == BMF_1BPP && !GdiDeviceHalftone(t->hdev, &pattern, &n)) n = 0;
        if (org) origin = *org;
    }
    // The pattern is n by n, row by row, tiled from origin. A pattern value of 200 gives a
    // threshold of 55, so grey 60 becomes 1. Grey 255 always gives 1 and grey 0 always gives 0,
    // whatever the pattern.
    void Put(LONG x, LONG y, ULONG rgb) const {
        if (target->iBitmapFormat != BMF_1BPP) {
            SetPixel(target, x, y, rgb);
            return;
        }
        const ULONG gray = GrayOf(rgb);
        int threshold = 127;
        if (n) {
            LONG px = (x - origin.x) % LONG(n), py = (y - origin.y) % LONG(n);
            if (px < 0) px += LONG(n);
            if (py < 0) py += LONG(n);
            threshold = 255 - pattern[size_t(py) * n + size_t(px)];
        }
        SetPixel(target, x, y, gray == 255 || (gray != 0 && int(gray) >= threshold) ? 1 : 0);
    }
};

// The 8 x 8 hatch patterns of styles 0..5 (1 = line).
constexpr uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
};

}  // namespace

extern "C" {

// When GdiShouldFail reports true for this name, the call fails with ERROR_NOT_ENOUGH_MEMORY. The
// value-initialised clip has zero bounds and iUniq 0.
CLIPOBJ* EngCreateClip() {
    if (GdiShouldFail("EngCreateClip")) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* c = new (std::nothrow) EngClip{};
    if (!c) return nullptr;
    c->co.iDComplexity = DC_TRIVIAL;
    c->co.iFComplexity = FC_RECT;
    c->co.iMode = TC_RECTANGLES;
    std::lock_guard g(S().lock);
    S().clips.insert(c);
    return &c->co;
}

// Null and unregistered pointers are ignored.
void EngDeleteClip(CLIPOBJ* clip) {
    std::lock_guard g(S().lock);
    if (EngClip* c = Find(S().clips, clip)) {
        S().clips.erase(c);
        delete c;
    }
}

// Restarts the enumeration and ignores the type, direction and limit arguments. Clips that are not
// complex yield rclBounds when it is not empty, so a fresh EngCreateClip, with zero bounds, yields
// none. When `all` is set, complex rectangles are not cut to the bounds.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG, ULONG, ULONG) {
    std::lock_guard g(S().lock);
    EngClip* c = Find(S().clips, clip);
    if (!c) return 0;
    c->walk.clear();
    c->next = 0;
    if (clip->iDComplexity != DC_COMPLEX) {
        if (!Empty(clip->rclBounds)) c->walk.push_back(clip->rclBounds);
    } else {
        for (const RECTL& r : c->rects) {
            const RECTL i = all ? r : Intersect(r, clip->rclBounds);
            if (!Empty(i)) c->walk.push_back(i);
        }
    }
    return static_cast<ULONG>(c->walk.size());
}

// cj is the caller's buffer size in bytes, and room counts the RECTLs that fit after the arcl
// offset. The copy goes by bytes, so room may exceed the declared array. Returns TRUE while
// rectangles remain, and FALSE with the last batch; with no prior CLIPOBJ_cEnumStart it returns
// FALSE with c = 0.
BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG cj, ULONG* pul) {
    std::lock_guard g(S().lock);
    EngClip* c = Find(S().clips, clip);
    auto* out = reinterpret_cast<ENUMRECTS*>(pul);
    if (!c || !out || cj < sizeof(ENUMRECTS)) return FALSE;
    const size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    const size_t n = std::min(room, c->walk.size() - c->next);
    for (size_t i = 0; i < n; ++i) std::memcpy(reinterpret_cast<uint8_t*>(out->arcl) + i * sizeof(RECTL),
                                               &c->walk[c->next + i], sizeof(RECTL));
    out->c = static_cast<ULONG>(n);
    c->next += n;
    return c->next < c->walk.size() ? TRUE : FALSE;
}

// Replaces any earlier realisation with a zero-filled block owned by the brush. Returns null for
// an unknown brush, for cj = 0, on a forced failure or when the allocation fails.
void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG cj) {
    std::lock_guard g(S().lock);
    EngBrush* b = Find(S().brushes, brush);
    if (!b || cj == 0 || GdiShouldFail("BRUSHOBJ_pvAllocRbrush")) return nullptr;
    b->realised.reset(new (std::nothrow) uint8_t[cj]());
    return b->realised.get();
}

// The first call asks the driver to realise and caches the result in pvRbrush. The store lock is
// released across realize, because the driver may call BRUSHOBJ_pvAllocRbrush, which takes the
// same non-recursive mutex.
void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
    PFN_DrvRealizeBrush realize = nullptr;
    HSURF pattern = nullptr;
    XLATEOBJ* xlate = nullptr;
    SURFOBJ* target = nullptr;
    ULONG hatch = 0;
    {
        std::lock_guard g(S().lock);
        EngBrush* b = Find(S().brushes, brush);
        if (!b) return nullptr;
        if (brush->pvRbrush) return brush->pvRbrush;
        realize = b->realize;
        pattern = b->ownPattern ? b->ownPattern : b->pattern;
        xlate = b->xlate;
        target = b->target;
        hatch = b->hatch;
    }
    if (!realize || !pattern) return nullptr;
    SURFOBJ* so = EngLockSurface(pattern);
    if (!so) return nullptr;
    const BOOL ok = realize(brush, target, so, nullptr, xlate, hatch);
    EngUnlockSurface(so);
    // Looked up again, since the brush may have been deleted while the lock was free. A failed
    // realisation drops the block, so a later call tries again.
    std::lock_guard g(S().lock);
    EngBrush* b = Find(S().brushes, brush);
    if (!b) return nullptr;
    if (!ok) b->realised.reset();
    brush->pvRbrush = ok ? b->realised.get() : nullptr;
    return brush->pvRbrush;
}

// The source side returns the colours given at creation. A 1-bit target returns black and white,
// and a 24-bit target returns none. A null pal returns the count alone. Entries are written byte
// by byte as red, green, blue, 0, whatever the host's byte order.
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* xlate, ULONG which, ULONG count, ULONG* pal) {
    std::lock_guard g(S().lock);
    EngXlate* x = Find(S().xlates, xlate);
    if (!x) return 0;
    std::vector<ULONG> entries;
    if (which == XO_SRCPALETTE) {
        entries = x->colors;
    } else if (x->targetFormat == BMF_1BPP) {
        entries = {0x000000, 0xFFFFFF};
    }
    if (!pal) return static_cast<ULONG>(entries.size());
    const ULONG n = std::min<ULONG>(count, static_cast<ULONG>(entries.size()));
    for (ULONG i = 0; i < n; ++i) {
        const ULONG c = entries[i];
        const uint8_t bytes[4] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0};
        std::memcpy(&pal[i], bytes, 4);
    }
    return n;
}

// Indexes without a table, or beyond it, come back unchanged.
ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG index) {
    std::lock_guard g(S().lock);
    EngXlate* x = Find(S().xlates, xlate);
    if (!x || !(xlate->flXlate & XO_TABLE) || index >= x->table.size()) return index;
    return x->table[index];
}

// Unknown or empty paths give all zeros. Otherwise the result is the min and max of the points,
// still in sixteenths of a pixel.
void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds) {
    if (!bounds) return;
    *bounds = {0, 0, 0, 0};
    std::lock_guard g(S().lock);
    EngPath* p = Find(S().paths, path);
    if (!p || p->points.empty()) return;
    *bounds = {p->points[0].x, p->points[0].y, p->points[0].x, p->points[0].y};
    for (const POINTFIX& q : p->points) {
        bounds->xLeft = std::min(bounds->xLeft, q.x);
        bounds->yTop = std::min(bounds->yTop, q.y);
        bounds->xRight = std::max(bounds->xRight, q.x);
        bounds->yBottom = std::max(bounds->yBottom, q.y);
    }
}

// The low byte of rop4 is the foreground operation and the next byte the background one. With a
// mask, a set mask bit selects the foreground; identical bytes make the mask irrelevant. The
// source, brush and mask are checked only when an operation in use reads them.
BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
    if (!Drawable(target) || !Ordered(targetRect)) return Refuse();
    const auto fore = static_cast<uint8_t>(rop4), back = static_cast<uint8_t>(rop4 >> 8);
    const bool masked = mask && fore != back;
    const bool useSource = RopUsesSource(fore) || (masked && RopUsesSource(back));
    const bool usePattern = RopUsesPattern(fore) || (masked && RopUsesPattern(back));
    if (useSource && (!Drawable(source) || !sourcePoint)) return Refuse();
    if (masked && (mask->iBitmapFormat != BMF_1BPP || !mask->pvScan0)) return Refuse();
    BrushPixels pat;
    BrushLock patLock;
    if (usePattern && !BrushOf(brush, target, brushOrigin, pat, patLock)) return Refuse();
    Translate t;
    if (useSource) t = TranslateOf(xlate, source, target);
    const ULONG pixelMask = PixelMask(target->iBitmapFormat);
    const POINTL maskAt = maskPoint ? *maskPoint : POINTL{0, 0};

    // Operations of the target alone go byte-wise through FillBytes.
    if (!useSource && !usePattern && !masked) {
        for (const RECTL& r : Region(target, clip, *targetRect)) FillBytes(target, r, fore);
        return TRUE;
    }
    for (const RECTL& r : Region(target, clip, *targetRect)) {
        // A plain 24-to-24 copy goes line by line with memcpy, but only when both the first and
        // last source pixels of the rectangle lie inside the source.
        if (useSource && !masked && fore == 0xCC && !t.x && t.srcFormat == BMF_24BPP &&
            t.dstFormat == BMF_24BPP) {
            const LONG sx = sourcePoint->x + (r.left - targetRect->left);
            const LONG sy = sourcePoint->y + (r.top - targetRect->top);
            if (InsideSurface(source, sx, sy) &&
                InsideSurface(source, sx + (r.right - r.left) - 1, sy + (r.bottom - r.top) - 1)) {
                for (LONG y = r.top; y < r.bottom; ++y)
                    std::memcpy(Line(target, y) + size_t(r.left) * 3, Line(source, sy + (y - r.top)) + size_t(sx) * 3,
                                size_t(r.right - r.left) * 3);
                continue;
            }
        }
        // Offsets follow the region rectangle's place within targetRect, so clipping keeps source
        // and target aligned.
        const LONG sx0 = useSource ? sourcePoint->x + (r.left - targetRect->left) : 0;
        const LONG sy0 = useSource ? sourcePoint->y + (r.top - targetRect->top) : 0;
        if (useSource && !masked && fore == 0xCC && InsideSurface(source, sx0, sy0) &&
            InsideSurface(source, sx0 + (r.right - r.left) - 1, sy0 + (r.bottom - r.top) - 1) &&
            FastCopy1(target, source, t, r, sx0, sy0))
            continue;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                uint8_t rop = fore;
                if (masked) {
                    const LONG mx = maskAt.x + (x - targetRect->left), my = maskAt.y + (y - targetRect->top);
                    // Mask pixels beyond the mask bitmap select the background operation.
                    rop = InsideSurface(mask, mx, my) && GetPixel(mask, mx, my) ? fore : back;
                }
                ULONG s = 0;
                if (useSource) {
                    const LONG sx = sx0 + (x - r.left), sy = sy0 + (y - r.top);
                    // Target pixels whose source lies outside the source bitmap are left
                    // untouched.
                    if (!InsideSurface(source, sx, sy)) continue;
                    s = t(GetPixel(source, sx, sy));
                }
                const ULONG p = usePattern ? pat.At(x, y) : 0;
                SetPixel(target, x, y, Rop3(rop, p, s, GetPixel(target, x, y)) & pixelMask);
            }
    }
    return TRUE;
}

// 0xCCCC is a source copy in both bytes, so no mask or brush is needed.
BOOL EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint) {
    return EngBitBlt(target, source, nullptr, clip, xlate, targetRect, sourcePoint, nullptr, nullptr, nullptr, 0xCCCC);
}

// The colour adjustment is ignored. HALFTONE screens only 24-bit sources onto 1-bit targets. Every
// other pair takes the nearest source pixel through Translate, as in ForEachStretched. The mask is
// indexed by source position.
BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT*, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint,
                   ULONG mode) {
    if (!Drawable(target) || !Drawable(source) || !Ordered(targetRect) || !Ordered(sourceRect)) return Refuse();
    if (mask && (mask->iBitmapFormat != BMF_1BPP || !mask->pvScan0)) return Refuse();
    if (GdiShouldFail("EngStretchBlt")) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
    const RECTL& tr = *targetRect;
    const RECTL& sr = *sourceRect;
    const int64_t tw = tr.right - tr.left, th = tr.bottom - tr.top;
    const int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    // A zero extent on either side draws nothing but still succeeds.
    if (tw == 0 || th == 0 || sw == 0 || sh == 0) return TRUE;
    const bool screen = mode == HALFTONE && target->iBitmapFormat == BMF_1BPP && source->iBitmapFormat != BMF_1BPP;
    std::vector<uint8_t> pattern;
    ULONG n = 0;
    if (screen && !GdiDeviceHalftone(target->hdev, &pattern, &n)) n = 0;
    const POINTL org = halftoneOrigin ? *halftoneOrigin : POINTL{0, 0};
    const Translate t = TranslateOf(xlate, source, target);
    const POINTL maskAt = maskPoint ? *maskPoint : POINTL{0, 0};

    for (const RECTL& r : Region(target, clip, tr)) {
        // Nearest source column of each target column: its centre mapped back.
        std::vector<LONG> columns(size_t(r.right - r.left));
        for (LONG x = r.left; x < r.right; ++x)
            columns[size_t(x - r.left)] = static_cast<LONG>(sr.left + ((2 * (x - tr.left) + 1) * sw) / (2 * tw));
        for (LONG y = r.top; y < r.bottom; ++y) {
            const LONG sy = static_cast<LONG>(sr.top + ((2 * (y - tr.top) + 1) * sh) / (2 * th));
            if (sy < 0 || sy >= source->sizlBitmap.cy) continue;
            const uint8_t* row = nullptr;
            if (n) {
                LONG py = (y - org.y) % LONG(n);
                if (py < 0) py += LONG(n);
                row = pattern.data() + size_t(py) * n;
            }
            // k starts at r.left's pattern column and advances before either skip below, so it
            // stays in step with x even when pixels are passed over.
            LONG k = 0;  // pattern column of x
            if (n) {
                k = (r.left - org.x) % LONG(n);
                if (k < 0) k += LONG(n);
            }
            const uint8_t* srcLine = Line(source, sy);
            uint8_t* dstLine = Line(target, y);
            for (LONG x = r.left; x < r.right; ++x) {
                const LONG sx = columns[size_t(x - r.left)];
                const LONG here = k;
                if (n && ++k == LONG(n)) k = 0;
                if (sx < 0 || sx >= source->sizlBitmap.cx) continue;
                if (mask) {
                    const LONG mx = maskAt.x + (sx - sr.left), my = maskAt.y + (sy - sr.top);
                    if (!InsideSurface(mask, mx, my) || !GetPixel(mask, mx, my)) continue;
                }
                if (!screen) {
                    SetPixel(target, x, y, t(GetPixel(source, sx, sy)));
                    continue;
                }
                const uint8_t* p = srcLine + size_t(sx) * 3;  // B, G, R
                // Only 24-bit sources reach this point, since screen excludes 1-bit ones. Same
                // weights as GrayOf, read from the blue, green, red bytes.
                const int gray = (p[2] * 299 + p[1] * 587 + p[0] * 114) / 1000;
                const int threshold = row ? 255 - row[here] : 127;
                // Same rule as Screen::Put: pure white and pure black ignore the threshold.
                const bool white = gray == 255 || (gray != 0 && gray >= threshold);
                const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
                dstLine[x >> 3] = white ? dstLine[x >> 3] | bit : dstLine[x >> 3] & static_cast<uint8_t>(~bit);
            }
        }
    }
    return TRUE;
}

// The whole surface is the target rectangle and the clip limits it. The same operation in both
// bytes leaves no mask. A null clip is refused.
BOOL EngPaint(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix) {
    if (!Drawable(target) || !clip) return Refuse();
    const uint8_t rop3 = MixToRop3(mix);
    RECTL all{0, 0, target->sizlBitmap.cx, target->sizlBitmap.cy};
    return EngBitBlt(target, nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, brush, brushOrigin,
                     ROP4{rop3} | ROP4{rop3} << 8);
}

namespace {

// Draws a path with the brush by the mix, inside the clip.
BOOL DrawPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix, bool fill,
              bool evenOdd, LONG width) {
    // The points are copied under the lock so that rasterising runs without it. span draws pixels
    // x0..x1-1 of line y inside every region rectangle. Fills are always rasterised as closed.
    if (!Drawable(target)) return Refuse();
    std::vector<POINTFIX> points;
    bool closed = false;
    {
        std::lock_guard g(S().lock);
        EngPath* p = Find(S().paths, path);
        if (!p) return Refuse();
        points = p->points;
        closed = p->closed;
    }
    const uint8_t rop3 = MixToRop3(mix);
    BrushPixels pat;
    BrushLock patLock;
    if (RopUsesPattern(rop3) && !BrushOf(brush, target, brushOrigin, pat, patLock)) return Refuse();
    const std::vector<RECTL> region =
        Region(target, clip, {0, 0, target->sizlBitmap.cx, target->sizlBitmap.cy});
    const ULONG pixelMask = PixelMask(target->iBitmapFormat);
    PathDraw draw;
    draw.width = target->sizlBitmap.cx;
    draw.height = target->sizlBitmap.cy;
    draw.span = [&](int y, int x0, int x1) {
        for (const RECTL& r : region) {
            if (y < r.top || y >= r.bottom) continue;
            for (LONG x = std::max<LONG>(x0, r.left); x < std::min<LONG>(x1, r.right); ++x)
                SetPixel(target, x, y, Rop3(rop3, pat.At(x, y), 0, GetPixel(target, x, y)) & pixelMask);
        }
    };
    // A rasteriser failure is reported as out of memory.
    if (!RasterisePath(points, closed || fill, draw, fill, evenOdd, width)) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
    return TRUE;
}

// Missing line attributes and widths of 1 or less give one pixel.
LONG StrokeWidth(const LINEATTRS* line) { return line && LONG(line->elWidth) > 1 ? LONG(line->elWidth) : 1; }

}  // namespace

BOOL EngStrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ*, BRUSHOBJ* brush, POINTL* brushOrigin,
                   LINEATTRS* line, MIX mix) {
    return DrawPath(target, path, clip, brush, brushOrigin, mix, false, false, StrokeWidth(line));
}

BOOL EngFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options) {
    return DrawPath(target, path, clip, brush, brushOrigin, mix, true, (options & FP_ALTERNATEMODE) != 0, 1);
}

// The fill is drawn first and the stroke over it. If the fill fails, && skips the stroke.
BOOL EngStrokeAndFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ*, BRUSHOBJ* stroke,
                          LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options) {
    return DrawPath(target, path, clip, fill, brushOrigin, mix, true, (options & FP_ALTERNATEMODE) != 0, 1) &&
                   DrawPath(target, path, clip, stroke, brushOrigin, mix, false, false, StrokeWidth(line))
               ? TRUE
               : FALSE;
}

// Pixel coordinates become POINTFIX by multiplying by 16. The temporary path is deleted whatever
// the result, and the bounds rectangle is ignored.
BOOL EngLineTo(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*,
               MIX mix) {
    const POINTFIX points[2] = {{x1 * 16, y1 * 16}, {x2 * 16, y2 * 16}};
    PATHOBJ* path = GdiCreatePath(points, 2, FALSE);
    if (!path) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
    const BOOL ok = DrawPath(target, path, clip, brush, nullptr, mix, false, false, 1);
    GdiDeletePath(path);
    return ok;
}

// points[0], [1] and [2] are where the source's top-left, top-right and bottom-left land. Each
// target pixel centre inside the box of the four corners is mapped back by solving for u and v. A
// zero determinant means a flat parallelogram, and nothing is drawn.
BOOL EngPlgBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT*,
               POINTL* brushOrigin, POINTFIX* points, RECTL* sourceRect, POINTL* maskPoint, ULONG mode) {
    if (!Drawable(target) || !Drawable(source) || !points || !Ordered(sourceRect)) return Refuse();
    if (mask && (mask->iBitmapFormat != BMF_1BPP || !mask->pvScan0)) return Refuse();
    const double ax = points[0].x / 16.0, ay = points[0].y / 16.0;
    const double ux = points[1].x / 16.0 - ax, uy = points[1].y / 16.0 - ay;  // along the source's lines
    const double vx = points[2].x / 16.0 - ax, vy = points[2].y / 16.0 - ay;  // down the source
    const double det = ux * vy - vx * uy;
    const RECTL& sr = *sourceRect;
    const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    if (det == 0 || sw == 0 || sh == 0) return TRUE;
    const double xs[4] = {ax, ax + ux, ax + vx, ax + ux + vx}, ys[4] = {ay, ay + uy, ay + vy, ay + uy + vy};
    const RECTL box{static_cast<LONG>(std::floor(*std::min_element(xs, xs + 4))),
                    static_cast<LONG>(std::floor(*std::min_element(ys, ys + 4))),
                    static_cast<LONG>(std::ceil(*std::max_element(xs, xs + 4))),
                    static_cast<LONG>(std::ceil(*std::max_element(ys, ys + 4)))};
    const bool screen = mode == HALFTONE && target->iBitmapFormat == BMF_1BPP && source->iBitmapFormat != BMF_1BPP;
    const Screen halftone(target, brushOrigin);
    const Translate t = TranslateOf(xlate, source, target);
    const POINTL maskAt = maskPoint ? *maskPoint : POINTL{0, 0};
    for (const RECTL& r : Region(target, clip, box))
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                // Where the pixel's centre lies in the parallelogram.
                const double px = x + 0.5 - ax, py = y + 0.5 - ay;
                // With u = (4, 0), v = (0, 2) and origin (0, 0), det is 8, and pixel (1, 1) gives
                // u = 3/8 and v = 6/8. With sw = 8 and sh = 4 that is source (sr.left + 3, sr.top
                // + 3).
                const double u = (px * vy - vx * py) / det, v = (ux * py - uy * px) / det;
                if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
                const LONG sx = sr.left + static_cast<LONG>(u * sw), sy = sr.top + static_cast<LONG>(v * sh);
                if (!InsideSurface(source, sx, sy)) continue;
                if (mask) {
                    const LONG mx = maskAt.x + (sx - sr.left), my = maskAt.y + (sy - sr.top);
                    if (!InsideSurface(mask, mx, my) || !GetPixel(mask, mx, my)) continue;
                }
                const ULONG value = GetPixel(source, sx, sy);
                // brushOrigin places the halftone pattern here.
                if (screen)
                    halftone.Put(x, y, value);
                else
                    SetPixel(target, x, y, t(value));
            }
    return TRUE;
}
// The opaque rectangle is filled first with the background brush using 0xF0F0, a pattern copy.
// Glyph bits are one per pixel, with the top bit leftmost and rows padded to whole bytes; each set
// bit is drawn with the foreground brush by the mix. The FONTOBJ is unused.
BOOL EngTextOut(SURFOBJ* target, STROBJ* text, FONTOBJ*, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin, MIX mix) {
    if (!Drawable(target) || !text || (text->cGlyphs && !text->pgp)) return Refuse();
    if (opaque && background &&
        !EngBitBlt(target, nullptr, nullptr, clip, nullptr, opaque, nullptr, nullptr, background, brushOrigin, 0xF0F0))
        return FALSE;
    const uint8_t rop3 = MixToRop3(mix);
    BrushPixels pat;
    BrushLock patLock;
    if (RopUsesPattern(rop3) && !BrushOf(foreground, target, brushOrigin, pat, patLock)) return Refuse();
    const ULONG pixelMask = PixelMask(target->iBitmapFormat);
    for (ULONG g = 0; g < text->cGlyphs; ++g) {
        const GLYPHPOS& pos = text->pgp[g];
        const GLYPHBITS* gb = pos.pgb;
        // Null and zero-sized glyphs are skipped. A sized glyph without bits refuses the call.
        if (!gb || gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
        if (!gb->aj) return Refuse();
        const LONG left = pos.ptl.x + gb->ptlOrigin.x, top = pos.ptl.y + gb->ptlOrigin.y;
        const size_t rowBytes = (size_t(gb->sizlBitmap.cx) + 7) / 8;
        const RECTL box{left, top, left + gb->sizlBitmap.cx, top + gb->sizlBitmap.cy};
        for (const RECTL& r : Region(target, clip, box))
            for (LONG y = r.top; y < r.bottom; ++y) {
                const uint8_t* row = gb->aj + size_t(y - top) * rowBytes;
                for (LONG x = r.left; x < r.right; ++x)
                    if ((row[(x - left) / 8] << ((x - left) % 8)) & 0x80)
                        SetPixel(target, x, y, Rop3(rop3, pat.At(x, y), 0, GetPixel(target, x, y)) & pixelMask);
            }
    }
    // The extra rectangles are read until the first empty one, so the array must end with one.
    for (RECTL* r = extra; r && !Empty(*r); ++r)
        if (!EngBitBlt(target, nullptr, nullptr, clip, nullptr, r, nullptr, nullptr, foreground, brushOrigin,
                       ROP4{rop3} | ROP4{rop3} << 8))
            return FALSE;
    return TRUE;
}
// TRIVERTEX channels are 16 bits, and >> 8 turns them into 8-bit ones. Rectangle modes interpolate
// from UpperLeft to LowerRight along x for GRADIENT_FILL_RECT_H and along y otherwise. Triangles
// use weights of their corners. An index beyond nVertices refuses the call after the earlier mesh
// entries have been drawn.
BOOL EngGradientFill(SURFOBJ* target, CLIPOBJ* clip, XLATEOBJ*, TRIVERTEX* vertices, ULONG nVertices, void* mesh,
                     ULONG nMesh, RECTL* bounds, POINTL* ditherOrigin, ULONG mode) {
    if (!Drawable(target) || !vertices || !mesh || mode > GRADIENT_FILL_TRIANGLE) return Refuse();
    Screen screen(target, ditherOrigin);
    const RECTL limit = bounds ? *bounds : RECTL{0, 0, target->sizlBitmap.cx, target->sizlBitmap.cy};
    // Puts the colour (16-bit channels) at (x, y).
    const auto put = [&](LONG x, LONG y, double r, double g, double b) {
        const auto c = [](double v) { return static_cast<ULONG>(std::clamp(v, 0.0, 65535.0)) >> 8; };
        screen.Put(x, y, c(r) << 16 | c(g) << 8 | c(b));
    };
    for (ULONG m = 0; m < nMesh; ++m) {
        if (mode != GRADIENT_FILL_TRIANGLE) {
            const GRADIENT_RECT& gr = static_cast<const GRADIENT_RECT*>(mesh)[m];
            if (gr.UpperLeft >= nVertices || gr.LowerRight >= nVertices) return Refuse();
            const TRIVERTEX& a = vertices[gr.UpperLeft];
            const TRIVERTEX& b = vertices[gr.LowerRight];
            const RECTL box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
            const bool across = mode == GRADIENT_FILL_RECT_H;
            const double span = across ? double(b.x) - a.x : double(b.y) - a.y;
            for (const RECTL& r : Region(target, clip, Intersect(box, limit)))
                for (LONG y = r.top; y < r.bottom; ++y)
                    for (LONG x = r.left; x < r.right; ++x) {
                        // Sampled at pixel centres: a.x = 0, b.x = 10 and x = 4 give t = 4.5 / 10
                        // = 0.45.
                        const double t = span == 0 ? 0 : ((across ? x - a.x : y - a.y) + 0.5) / span;
                        put(x, y, a.Red + (b.Red - a.Red) * t, a.Green + (b.Green - a.Green) * t,
                            a.Blue + (b.Blue - a.Blue) * t);
                    }
            continue;
        }
        const GRADIENT_TRIANGLE& gt = static_cast<const GRADIENT_TRIANGLE*>(mesh)[m];
        if (gt.Vertex1 >= nVertices || gt.Vertex2 >= nVertices || gt.Vertex3 >= nVertices) return Refuse();
        const TRIVERTEX& a = vertices[gt.Vertex1];
        const TRIVERTEX& b = vertices[gt.Vertex2];
        const TRIVERTEX& c = vertices[gt.Vertex3];
        // Twice the signed area. Dividing by it makes the weights positive inside whatever the
        // winding; a zero area is skipped.
        const double area = double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y);
        if (area == 0) continue;
        const RECTL box{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                        std::max({a.y, b.y, c.y})};
        for (const RECTL& r : Region(target, clip, Intersect(box, limit)))
            for (LONG y = r.top; y < r.bottom; ++y)
                for (LONG x = r.left; x < r.right; ++x) {
                    // Weights of the three corners at the pixel's centre.
                    const double px = x + 0.5, py = y + 0.5;
                    // Each weight is the share of the sub-triangle opposite that corner, and the
                    // three sum to 1. Any negative weight puts the centre outside.
                    const double wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
                    const double wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
                    const double wc = 1 - wa - wb;
                    if (wa < 0 || wb < 0 || wc < 0) continue;
                    put(x, y, wa * a.Red + wb * b.Red + wc * c.Red, wa * a.Green + wb * b.Green + wc * c.Green,
                        wa * a.Blue + wb * b.Blue + wc * c.Blue);
                }
    }
    return TRUE;
}

// Only the constant alpha is used, and per-pixel source alpha is refused as not supported. Each
// channel blends as (s·a + d·(255 - a)) / 255: a = 128, s = 255, d = 0 gives 128. A 1-bit target
// is read as black or white and its result thresholded at grey 128.
BOOL EngAlphaBlend(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                   RECTL* sourceRect, BLENDOBJ* blend) {
    if (!Drawable(target) || !Drawable(source) || !Ordered(targetRect) || !Ordered(sourceRect) || !blend)
        return Refuse();
    if (blend->BlendFunction.AlphaFormat & AC_SRC_ALPHA) return Refuse(ERROR_NOT_SUPPORTED);
    const uint32_t a = blend->BlendFunction.SourceConstantAlpha;
    if (EmptyStretch(*targetRect, *sourceRect)) return TRUE;
    // Colours of both sides as 0x00RRGGBB.
    Translate toColour = TranslateOf(xlate, source, target);
    // Forcing 24 bits makes a 24-bit source pass its colour and a 1-bit source without a table
    // become black or white.
    toColour.dstFormat = BMF_24BPP;
    const auto colourOfTarget = [&](ULONG v) { return target->iBitmapFormat == BMF_1BPP ? (v ? 0xFFFFFFu : 0u) : v; };
    const auto mix = [&](ULONG s, ULONG d, int shift) {
        return ((((s >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * (255 - a)) / 255) << shift;
    };
    ForEachStretched(target, source, clip, *targetRect, *sourceRect, [&](LONG x, LONG y, LONG sx, LONG sy) {
        const ULONG s = toColour(GetPixel(source, sx, sy));
        const ULONG d = colourOfTarget(GetPixel(target, x, y));
        const ULONG m = mix(s, d, 16) | mix(s, d, 8) | mix(s, d, 0);
        SetPixel(target, x, y, target->iBitmapFormat == BMF_1BPP ? (GrayOf(m) >= 128 ? 1 : 0) : m);
    });
    return TRUE;
}

// The raw source pixel, before translation, is compared with the transparent value. The last
// argument is ignored.
BOOL EngTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                       RECTL* sourceRect, ULONG transparent, ULONG) {
    if (!Drawable(target) || !Drawable(source) || !Ordered(targetRect) || !Ordered(sourceRect)) return Refuse();
    if (EmptyStretch(*targetRect, *sourceRect)) return TRUE;
    const Translate t = TranslateOf(xlate, source, target);
    ForEachStretched(target, source, clip, *targetRect, *sourceRect, [&](LONG x, LONG y, LONG sx, LONG sy) {
        const ULONG v = GetPixel(source, sx, sy);
        if (v != transparent) SetPixel(target, x, y, t(v));
    });
    return TRUE;
}

// Bounds are the union of all rectangles. One rectangle makes a DC_RECT clip whose bounds are that
// rectangle; more keep the list as DC_COMPLEX.
CLIPOBJ* GdiCreateClip(const RECTL* rects, ULONG count) {
    if (!rects || count == 0) return nullptr;
    auto* c = new (std::nothrow) EngClip{};
    if (!c) return nullptr;
    RECTL bounds = rects[0];
    for (ULONG i = 0; i < count; ++i) {
        const RECTL& r = rects[i];
        bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                  std::max(bounds.bottom, r.bottom)};
    }
    c->co.rclBounds = bounds;
    c->co.iMode = TC_RECTANGLES;
    if (count == 1) {
        c->co.iDComplexity = DC_RECT;
        c->co.iFComplexity = FC_RECT;
    } else {
        c->co.iDComplexity = DC_COMPLEX;
        c->co.iFComplexity = FC_COMPLEX;
        c->rects.assign(rects, rects + count);
    }
    std::lock_guard g(S().lock);
    c->co.iUniq = ++S().uniq;
    S().clips.insert(c);
    return &c->co;
}

void GdiDeleteClip(CLIPOBJ* clip) { EngDeleteClip(clip); }

// Accepts 1 to 256 colours. Each entry is already in the target's format: grey at least 128 gives
// 1 on 1 bit, and on other formats the colour is cut to 24 bits.
XLATEOBJ* GdiCreateXlate(const ULONG* sourceColors, ULONG count, ULONG targetFormat) {
    if (!sourceColors || count == 0 || count > 256) return nullptr;
    auto* x = new (std::nothrow) EngXlate{};
    if (!x) return nullptr;
    x->colors.assign(sourceColors, sourceColors + count);
    x->targetFormat = targetFormat;
    for (ULONG c : x->colors) x->table.push_back(targetFormat == BMF_1BPP ? (GrayOf(c) >= 128 ? 1u : 0u) : c & 0xFFFFFF);
    x->xo.flXlate = XO_TABLE;
    x->xo.cEntries = count;
    x->xo.pulXlate = x->table.data();
    std::lock_guard g(S().lock);
    x->xo.iUniq = ++S().uniq;
    S().xlates.insert(x);
    return &x->xo;
}

void GdiDeleteXlate(XLATEOBJ* xlate) {
    std::lock_guard g(S().lock);
    if (EngXlate* x = Find(S().xlates, xlate)) {
        S().xlates.erase(x);
        delete x;
    }
}

// deviceColor must already be a pixel of the target's format, since BrushOf hands it out
// unchanged.
BRUSHOBJ* GdiCreateSolidBrush(ULONG deviceColor) {
    auto* b = new (std::nothrow) EngBrush{};
    if (!b) return nullptr;
    b->bo.iSolidColor = deviceColor;
    std::lock_guard g(S().lock);
    S().brushes.insert(b);
    return &b->bo;
}

// The two colours become the table for the pattern's indexes 0 and 1, and the brush owns that
// table. The pattern surface stays the caller's. GdiDeleteXlate ignores null, so the failure path
// works with or without a table.
BRUSHOBJ* GdiCreatePatternBrush(HSURF pattern, const ULONG colors[2], ULONG hatch, SURFOBJ* target,
                                PFN_DrvRealizeBrush realize) {
    if (!pattern || !colors || !target) return nullptr;
    XLATEOBJ* xlate = GdiCreateXlate(colors, 2, target->iBitmapFormat);
    auto* b = xlate ? new (std::nothrow) EngBrush{} : nullptr;
    if (!b) {
        GdiDeleteXlate(xlate);
        return nullptr;
    }
    b->bo.iSolidColor = kPatternBrush;
    b->pattern = pattern;
    b->xlate = xlate;
    b->hatch = hatch;
    b->target = target;
    b->realize = realize;
    std::lock_guard g(S().lock);
    S().brushes.insert(b);
    return &b->bo;
}

// Styles 0..5 only. The 8 by 8 1-bit bitmap gets one byte per row, and GdiDeleteBrush frees it
// through ownPattern.
BRUSHOBJ* GdiCreateHatchBrush(ULONG hatch, const ULONG colors[2], SURFOBJ* target, PFN_DrvRealizeBrush realize) {
    if (hatch >= 6) return nullptr;
    // Rows of 4 bytes, as every engine bitmap line is padded.
    HBITMAP bitmap = EngCreateBitmap({8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
    if (!bitmap) return nullptr;
    SURFOBJ* so = EngLockSurface(bitmap);
    if (!so) {
        EngDeleteSurface(bitmap);
        return nullptr;
    }
    for (int y = 0; y < 8; ++y) Line(so, y)[0] = kHatch[hatch][y];
    EngUnlockSurface(so);
    BRUSHOBJ* brush = GdiCreatePatternBrush(bitmap, colors, hatch, target, realize);
    if (!brush) {
        EngDeleteSurface(bitmap);
        return nullptr;
    }
    std::lock_guard g(S().lock);
    Find(S().brushes, brush)->ownPattern = bitmap;
    return brush;
}

// The brush leaves the set under the lock, but its table and bitmap are freed after the lock is
// released, because GdiDeleteXlate takes the same mutex.
void GdiDeleteBrush(BRUSHOBJ* brush) {
    EngBrush* b = nullptr;
    {
        std::lock_guard g(S().lock);
        b = Find(S().brushes, brush);
        if (!b) return;
        S().brushes.erase(b);
    }
    GdiDeleteXlate(b->xlate);
    if (b->ownPattern) EngDeleteSurface(b->ownPattern);
    delete b;
}

// cCurves is set to the point count.
PATHOBJ* GdiCreatePath(const POINTFIX* points, ULONG count, BOOL closed) {
    if (!points || count == 0) return nullptr;
    auto* p = new (std::nothrow) EngPath{};
    if (!p) return nullptr;
    p->points.assign(points, points + count);
    p->closed = closed != FALSE;
    p->po.cCurves = count;
    std::lock_guard g(S().lock);
    S().paths.insert(p);
    return &p->po;
}

void GdiDeletePath(PATHOBJ* path) {
    std::lock_guard g(S().lock);
    if (EngPath* p = Find(S().paths, path)) {
        S().paths.erase(p);
        delete p;
    }
}

// Counts of registered objects in the order clips, brushes, tables, paths.
GdiDrawCounts GdiLiveDrawObjects() {
    std::lock_guard g(S().lock);
    return {S().clips.size(), S().brushes.size(), S().xlates.size(), S().paths.size()};
}

}  // extern "C"
