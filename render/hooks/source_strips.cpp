// Sources that are not 1-bit drawn with an operation other than a copy: each
// strip of about 1 MiB is converted to the band's format in a temporary
// bitmap, then drawn onto the band with the operation.
#include <algorithm>

#include "common/trace/trace.h"
#include "render/device/device.h"
#include "render/hooks/hooks.h"

namespace {

// Strip height is chosen so that one strip's bitmap comes to about this many bytes.
constexpr uint64_t kStripBytes = 1048576;

bool Empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// The temporary bitmap, tied to the device and locked.
struct StripBitmap {
    // The surface is unlocked before the bitmap is deleted; whatever Pat_CreateBitmapSURFOBJ
    // managed to create is released on every return.
    HBITMAP bitmap = nullptr;
    SURFOBJ* so = nullptr;
    ~StripBitmap() {
        if (so) EngUnlockSurface(so);
        if (bitmap) EngDeleteSurface(bitmap);
    }
};

bool Pat_CreateBitmapSURFOBJ(PDEV* pdev, SIZEL size, LONG stride, ULONG format, StripBitmap& out) {
    // A failure after creation leaves the handle in out, and the destructor frees it.
    out.bitmap = EngCreateBitmap(size, stride, format, BMF_TOPDOWN, nullptr);
    if (!out.bitmap) {
        Dbg_Msg(4, "FAILED to create Bitmap Format");
        return false;
    }
    if (!EngAssociateSurface(out.bitmap, pdev->hEngDev, 0)) {
        Dbg_Msg(4, "EngAssociateSurface() failed!");
        return false;
    }
    out.so = EngLockSurface(out.bitmap);
    if (!out.so) {
        Dbg_Msg(4, "EngLockSruface(hBmp) failed!");
        return false;
    }
    return true;
}

// The engine's clip as it came, put back when the call ends (or a clip made
// for the call, deleted).
struct ClipUse {
    // The function rewrites the clip's bounds and complexity for each strip; the destructor puts
    // the engine's values back on every return, or deletes a clip made for the call.
    CLIPOBJ* clip = nullptr;
    bool made = false;
    RECTL bounds{};
    uint8_t complexity = DC_TRIVIAL;
    ~ClipUse() {
        if (!clip) return;
        if (made) {
            EngDeleteClip(clip);
            return;
        }
        clip->rclBounds = bounds;
        clip->iDComplexity = complexity;
    }
};

}  // namespace

BOOL Pat_BitBltSrc24Bits(PDEV* pdev, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                         const RECTL& target, const RECTL& sourceRect, POINTL* maskPoint, BRUSHOBJ* brush,
                         POINTL* brushOrigin, ROP4 rop4) {
    DBG_SCOPE(1, "Pat_BitBltSrc24Bits");
    SURFOBJ* band = pdev->psurf;
    // Empty rectangles draw nothing and succeed; only a missing band fails.
    if (!band || Empty(target) || Empty(sourceRect)) return band ? TRUE : FALSE;
    ClipUse use;
    if (clip) {
        use.clip = clip;
        use.bounds = clip->rclBounds;
        use.complexity = clip->iDComplexity;
    } else {
        use.clip = EngCreateClip();
        if (!use.clip) {
            Dbg_Msg(4, "CreateClip Fail");
            return FALSE;
        }
        use.made = true;
    }
    CLIPOBJ* co = use.clip;
    // A trivial clip becomes the target rectangle so that per-strip bounds can be set on it.
    if (co->iDComplexity == DC_TRIVIAL) {
        co->iDComplexity = DC_RECT;
        co->rclBounds = target;
    }
    // The area that may be drawn: the clip bounds cut to the band; an empty area means success
    // with nothing drawn.
    const RECTL working = Pat_Intersect(co->rclBounds, {0, 0, band->sizlBitmap.cx, band->sizlBitmap.cy});
    if (Empty(working)) return TRUE;

    const ULONG format = band->iBitmapFormat;
    // A 24-bit band gets 24-bit strips; any other format is taken as 1 bit per pixel.
    const uint64_t bits = format == BMF_24BPP ? 24 : 1;
    const LONG width = sourceRect.right - sourceRect.left;
    // Rows are padded to four bytes: a width of 1000 gives 3000 bytes at 24 bits and 128 at 1 bit.
    const uint64_t stride = ((uint64_t(width) * bits + 7) / 8 + 3) / 4 * 4;
    uint64_t rows = kStripBytes / stride;
    // Rows per strip are rounded up to a multiple of 8 and then capped at the target height:
    // 1048576 / 3000 = 349 becomes 352, and a stride above 1 MiB still gets 8 rows.
    rows = rows == 0 ? 8 : (rows + 7) / 8 * 8;
    rows = std::min<uint64_t>(rows, uint64_t(target.bottom - target.top));
    StripBitmap strip;
    if (!Pat_CreateBitmapSURFOBJ(pdev, {width, static_cast<LONG>(rows)}, static_cast<LONG>(stride), format, strip)) {
        Dbg_Msg(4, "CreateBitMapSurfObj Fail");
        return FALSE;
    }
    POINTL engineOrigin = brushOrigin ? *brushOrigin : POINTL{0, 0};
    bool allDrawn = true;
    // Source and target advance together by each strip's rows; the last strip may be shorter.
    for (LONG s = sourceRect.top, t = target.top; s < sourceRect.bottom && t < target.bottom;) {
        const RECTL srcStrip{sourceRect.left, s, sourceRect.right,
                             static_cast<LONG>(std::min<int64_t>(int64_t{s} + rows, sourceRect.bottom))};
        const LONG stripRows = srcStrip.bottom - s;
        RECTL trgStrip{target.left, t, target.right, std::min(target.bottom, t + stripRows)};
        // Only the part of this strip inside the working area may be drawn; a strip outside it is
        // skipped without being converted.
        co->rclBounds = Pat_Intersect(working, trgStrip);
        if (!Empty(co->rclBounds)) {
            // The screen of the strip placed where the strip lies on the page.
            const POINTL corner{trgStrip.left, trgStrip.top};
            POINTL origin = Pat_ShiftOrigin(pdev, &corner);
            // Without banding Pat_ShiftOrigin returns the corner itself, so it is reduced here:
            // corner y 700 with cyDither 16 gives -(700 % 16) = -12.
            if (pdev->noBanding) origin = {-(corner.x % LONG(std::max(pdev->cxDither, 1u))),
                                           -(corner.y % LONG(std::max(pdev->cyDither, 1u)))};
            RECTL whole{0, 0, width, stripRows};
            RECTL from = srcStrip;
            // The strip is halftoned 1:1 into the top-left of the temporary bitmap, in the band's
            // format.
            if (EngStretchBlt(strip.so, source, nullptr, nullptr, xlate, nullptr, &origin, &whole, &from, nullptr,
                              HALFTONE)) {
                // The temporary bitmap holds the strip at (0, 0), so the source point is zero.
                POINTL zero{0, 0};
                // The mask moves down with the strip.
                POINTL maskAt = maskPoint ? *maskPoint : POINTL{0, 0};
                // Example: the third strip of 352 rows moves the mask down by 704.
                maskAt.y += t - target.top;
                if (!EngBitBlt(band, strip.so, mask, co, nullptr, &trgStrip, &zero, &maskAt, brush, &engineOrigin,
                               rop4))
                    allDrawn = false;
            } else {
                // A failed conversion skips that strip while the loop goes on; the call then
                // answers FALSE.
                Dbg_Msg(4, "strip at source line %d not converted: skipped", static_cast<int>(s));
                allDrawn = false;
            }
        }
        s += stripRows;
        t += stripRows;
    }
    return allDrawn ? TRUE : FALSE;
}
