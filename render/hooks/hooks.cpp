// The drawing entry points: each validates its context and draws on the
// band bitmap psurf, never on the device surface it is called with.
#include <algorithm>

#include "common/trace/trace.h"
#include "render/device/device.h"
#include "render/hooks/hooks.h"

namespace {

// Only the format bits under DEV_FORMAT_MASK decide whether the band is 1-bit.
bool Band1Bit(const PDEV* pdev) { return (pdev->dwSurfFormat & DEV_FORMAT_MASK) == DEV_1BPP; }

// The engine's origin as the band needs it (unchanged without banding).
POINTL* Shifted(const PDEV* pdev, POINTL* engine, POINTL& storage) {
    // Without banding the engine's own pointer, null included, goes through untouched; otherwise
    // the shifted origin is written to the caller's storage and its address returned, so that
    // storage must outlive the engine call, which is why each hook declares it in its own frame.
    if (pdev->noBanding) return engine;
    storage = Pat_ShiftOrigin(pdev, engine);
    return &storage;
}

bool UsesSource(ROP4 rop4) {
    // Only the low byte, the foreground ROP3, is tested. With ROP3 bits at P*4 + S*2 + D, shifting
    // by two lines up entries that differ only in S, and 0x33 keeps the S = 0 ones: 0xCC gives
    // (0x33 ^ 0xCC) & 0x33 = 0x33, source used; 0xF0 gives (0x3C ^ 0xF0) & 0x33 = 0, source
    // unused.
    const auto rop = static_cast<uint8_t>(rop4);
    return ((rop >> 2) ^ rop) & 0x33;
}

// A mix (foreground in the low byte, background in the next, each a binary
// raster operation 1..16) as its ROP4.
ROP4 MixToRop4(MIX mix) {
    // Entry r - 1 serves binary operation r: mix 0x0D0D picks index 12 in both bytes and gives
    // 0xF0F0. The & 15 keeps any byte in range, a zero byte landing on index 15, 0xFF.
    static constexpr uint8_t kRop3[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                          0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
    const auto fore = kRop3[((mix & 0xFF) - 1) & 15], back = kRop3[(((mix >> 8) & 0xFF) - 1) & 15];
    return ROP4{fore} | ROP4{back} << 8;
}

void LogMix(MIX mix) {
    // Trace only: the path hooks still hand the engine the mix itself, not this ROP4.
    Dbg_Msg(1, "Bitblt_MixToRop4 before %x after %x", static_cast<unsigned>(mix),
            static_cast<unsigned>(MixToRop4(mix)));
}

// The source rectangle of a blit at sourcePoint with the target's size,
// cut at the source bitmap (the target loses as much).
RECTL SourceRect(const POINTL* sourcePoint, const RECTL& target) {
    // A null point reads as (0, 0). Example: point (10, 20) with a 100 x 50 target gives {10, 20,
    // 110, 70}.
    const POINTL p = sourcePoint ? *sourcePoint : POINTL{0, 0};
    return {p.x, p.y, p.x + (target.right - target.left), p.y + (target.bottom - target.top)};
}

}  // namespace

bool Pat_CutToSource(const SURFOBJ* source, RECTL& sourceRect, RECTL& target) {
    // Only the right and bottom edges are checked. Example: a source 100 pixels wide and a source
    // rectangle ending at 110 take 10 off both right edges, the source now ending at 100, and the
    // answer is true.
    bool cut = false;
    if (sourceRect.right > source->sizlBitmap.cx) {
        target.right -= sourceRect.right - source->sizlBitmap.cx;
        sourceRect.right = source->sizlBitmap.cx;
        cut = true;
    }
    if (sourceRect.bottom > source->sizlBitmap.cy) {
        target.bottom -= sourceRect.bottom - source->sizlBitmap.cy;
        sourceRect.bottom = source->sizlBitmap.cy;
        cut = true;
    }
    return cut;
}

extern "C" {

BOOL DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
    DBG_SCOPE(1, "DrvBitBlt");
    // The context is checked first, then test-tool mode, which reports success without drawing,
    // and only then the target rectangle.
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    if (!pdev) return FALSE;
    if (Drv_Process().testToolMode) return TRUE;
    if (!targetRect) return FALSE;
    // An absent or 1-bit source goes to the driver's pattern fill or to the engine; a colour
    // source takes the halftone or strip path below.
    if (!source || source->iBitmapFormat == BMF_1BPP) {
        // The pattern operations of a realised brush are filled here; one
        // that also takes the source is left to the engine, which draws both.
        const bool patternOp = ((rop4 ^ (rop4 >> 4)) & 0xF) != 0;
        // patternOp holds when the pattern bit changes the low ROP3: 0xF0F0 gives 0x0 ^ 0xF = 0xF,
        // while 0xCCCC gives 0. A realised brush that cannot be had falls through to the engine; a
        // ROP4 outside the driver's fill table still reaches Pat_FillPattern, which answers TRUE
        // without drawing.
        if (!mask && brush && brush->iSolidColor == kPatternBrush && patternOp && !UsesSource(rop4)) {
            auto* rb = static_cast<RBRUSH*>(brush->pvRbrush ? brush->pvRbrush : BRUSHOBJ_pvGetRbrush(brush));
            if (rb) return Pat_FillPattern(pdev, clip, *targetRect, *rb, Pat_FillOrigin(pdev, brushOrigin, rb), rop4);
        }
        POINTL storage;
        // The engine draws on the band, with the brush origin moved by the band's place on the
        // page.
        return EngBitBlt(pdev->psurf, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush,
                         Shifted(pdev, brushOrigin, storage), rop4);
    }
    RECTL trg = *targetRect;
    RECTL src = SourceRect(sourcePoint, trg);
    // The cut's answer is not needed here: both rectangles already carry the cut.
    Pat_CutToSource(source, src, trg);
    const ROP4 low = rop4 & 0xFFFF;
    // 0xCCCC copies the source whatever the mask, 0xCCAA copies it under one mask state only; both
    // are drawn as a halftoned copy of the source.
    if (low == 0xCCCC || low == 0xCCAA) {
        // The screen placed by the band, as the stretch hook places it.
        POINTL origin = Pat_ShiftOrigin(pdev, nullptr);
        // The null origin asks Pat_ShiftOrigin for the band's offset alone.
        return EngStretchBlt(pdev->psurf, source, nullptr, clip, xlate, nullptr, &origin, &trg, &src, nullptr,
                             HALFTONE);
    }
    // Every other raster operation with a colour source is converted strip by strip to the band's
    // format and then drawn with the ROP4.
    return Pat_BitBltSrc24Bits(pdev, source, mask, clip, xlate, trg, src, maskPoint, brush, brushOrigin, rop4);
}

BOOL DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint) {
    DBG_SCOPE(1, "DrvCopyBits");
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    if (!pdev || !source || !targetRect) return FALSE;
    // A band that is not 1-bit, or a source already 1-bit, takes the engine's plain copy; only a
    // colour source onto a 1-bit band is screened.
    if (!Band1Bit(pdev) || source->iBitmapFormat == BMF_1BPP)
        return EngCopyBits(pdev->psurf, source, clip, xlate, targetRect, sourcePoint);
    Dbg_Msg(1, "EngStretchBlt");
    RECTL trg = *targetRect;
    // The source rectangle keeps the target's size, so the stretch below scales nothing and only
    // halftones.
    RECTL src = SourceRect(sourcePoint, trg);
    if (Pat_CutToSource(source, src, trg)) Dbg_Msg(1, "Engine passed SOURCE != DEST size, CLIP IT");
    POINTL origin = Pat_ShiftOrigin(pdev, nullptr);
    return EngStretchBlt(pdev->psurf, source, nullptr, clip, xlate, nullptr, &origin, &trg, &src, nullptr, HALFTONE);
}

BOOL DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                   POINTL* maskPoint, ULONG mode) {
    DBG_SCOPE(1, "DrvStretchBlt");
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    if (!pdev || !source) return FALSE;
    // A colour source onto a 1-bit band is always halftoned, whatever mode the caller chose; other
    // cases keep the caller's mode.
    if (Band1Bit(pdev) && source->iBitmapFormat != BMF_1BPP) mode = HALFTONE;
    POINTL storage;
    return EngStretchBlt(pdev->psurf, source, mask, clip, xlate, adjust, Shifted(pdev, halftoneOrigin, storage),
                         targetRect, sourceRect, maskPoint, mode);
}

BOOL DrvPlgBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
               COLORADJUSTMENT* adjust, POINTL* brushOrigin, POINTFIX* points, RECTL* sourceRect, POINTL* maskPoint,
               ULONG mode) {
    DBG_SCOPE(1, "DrvPlgBlt");
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    if (!pdev) return FALSE;
    POINTL storage;
    // The brush origin is shifted by the band like those of the other hooks.
    return EngPlgBlt(pdev->psurf, source, mask, clip, xlate, adjust, Shifted(pdev, brushOrigin, storage), points,
                     sourceRect, maskPoint, mode);
}

BOOL DrvTextOut(SURFOBJ* target, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin, MIX mix) {
    DBG_SCOPE(1, "DrvTextOut");
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    if (!pdev) return FALSE;
    POINTL storage;
    // EngTextOut's result is folded to exactly TRUE or FALSE.
    return EngTextOut(pdev->psurf, text, font, clip, extra, opaque, foreground, background,
                      Shifted(pdev, brushOrigin, storage), mix)
               ? TRUE
               : FALSE;
}

BOOL DrvFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options) {
    DBG_SCOPE(1, "DrvFillPath");
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    if (!pdev) return FALSE;
    // In test-tool mode the fill is reported done without drawing.
    if (Drv_Process().testToolMode) return TRUE;
    LogMix(mix);
    POINTL storage;
    return EngFillPath(pdev->psurf, path, clip, brush, Shifted(pdev, brushOrigin, storage), mix, options);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* stroke,
                          LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options) {
    DBG_SCOPE(1, "DrvStrokeAndFillPath");
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    if (!pdev) return FALSE;
    LogMix(mix);
    POINTL storage;
    return EngStrokeAndFillPath(pdev->psurf, path, clip, transform, stroke, line, fill,
                                Shifted(pdev, brushOrigin, storage), mix, options);
}

BOOL DrvStrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* line, MIX mix) {
    DBG_SCOPE(1, "DrvStrokePath");
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    if (!pdev) return FALSE;
    // Drawn like the other hooks: with the band's origin alone when the
    // engine gives none.
    POINTL storage;
    // While banding, a null brush origin becomes the band's offset rather than staying null.
    POINTL* origin = Shifted(pdev, brushOrigin, storage);
    CLIPOBJ* use = clip;
    CLIPOBJ* widened = nullptr;
    // Only a single-rectangle clip is checked. The path bounds are 28.4 fixed point, so >> 4 gives
    // whole pixels and negatives count as 0: xRight 0x640 is pixel 100, equal to a clip right of
    // 100, an exclusive edge that would cut off column 100.
    if (clip && path && clip->iDComplexity == DC_RECT) {
        RECTFX b{};
        PATHOBJ_vGetBounds(path, &b);
        const auto whole = [](FIX f) { return f < 0 ? 0 : f >> 4; };
        const RECTL& c = clip->rclBounds;
        const bool right = whole(b.xRight) == c.right, bottom = whole(b.yBottom) == c.bottom;
        // A path lying on the clip's right or bottom edge would lose that
        // edge: the clip grows by the pixel.
        if (whole(b.xLeft) == c.left && whole(b.yTop) == c.top && (right || bottom)) {
            // Widening also needs the path's top-left corner on the clip's; a right edge at 100
            // becomes 101. If EngCreateClip fails, the engine's clip is used unchanged; a made
            // clip is deleted after the stroke.
            widened = EngCreateClip();
            if (widened) {
                widened->iDComplexity = DC_RECT;
                widened->rclBounds = c;
                if (right) widened->rclBounds.right += 1;
                if (bottom) widened->rclBounds.bottom += 1;
                use = widened;
            }
        }
    }
    const BOOL ok = EngStrokePath(pdev->psurf, path, use, transform, brush, origin, line, mix);
    if (widened) EngDeleteClip(widened);
    return ok;
}

BOOL DrvGradientFill(SURFOBJ* target, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices, ULONG nVertices,
                     void* mesh, ULONG nMesh, RECTL* bounds, POINTL* ditherOrigin, ULONG mode) {
    DBG_SCOPE(1, "DrvGradientFill");
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    if (!pdev) return FALSE;
    POINTL storage;
    // The dither origin is shifted by the band like a brush origin.
    return EngGradientFill(pdev->psurf, clip, xlate, vertices, nVertices, mesh, nMesh, bounds,
                           Shifted(pdev, ditherOrigin, storage), mode);
}

BOOL DrvLineTo(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* bounds,
               MIX mix) {
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    // Lines carry no brush origin, so only the surface is swapped for the band.
    return pdev ? EngLineTo(pdev->psurf, clip, brush, x1, y1, x2, y2, bounds, mix) : FALSE;
}

BOOL DrvPaint(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix) {
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    // The brush origin goes to the engine as given.
    return pdev ? EngPaint(pdev->psurf, clip, brush, brushOrigin, mix) : FALSE;
}

BOOL DrvAlphaBlend(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                   RECTL* sourceRect, BLENDOBJ* blend) {
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    return pdev ? EngAlphaBlend(pdev->psurf, source, clip, xlate, targetRect, sourceRect, blend) : FALSE;
}

BOOL DrvTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                       RECTL* sourceRect, ULONG transparent, ULONG reserved) {
    PDEV* pdev = ValidatePDEVFromSurfObj(target);
    return pdev ? EngTransparentBlt(pdev->psurf, source, clip, xlate, targetRect, sourceRect, transparent, reserved)
                : FALSE;
}

// Every colour is answered with halftoning and the dither buffer is left untouched.
ULONG DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return DCR_HALFTONE; }

// Glyphs are asked for as bitmaps.
ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

}  // extern "C"
