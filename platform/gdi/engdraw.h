// Drawing services of the graphics-engine stand-in: the objects a drawing
// call carries (clip, brush, colour translation, path) and the engine's own
// drawing on bitmap surfaces, which a driver calls from its drawing hooks.
//
// Pixels: a 1-bit bitmap holds palette indexes, most significant bit first
// (on the printer band index 1 is white); a 24-bit bitmap holds B, G, R.
// Rectangles are inclusive-exclusive (left, top in; right, bottom out) and
// must be well ordered. The engine draws only on bitmaps (STYPE_BITMAP); a
// device surface, an unknown object or a bad rectangle is refused with FALSE
// and ERROR_INVALID_PARAMETER; what the stand-in cannot draw (per-pixel
// alpha) is refused with ERROR_NOT_SUPPORTED: it never claims a drawing it
// did not do.
#pragma once
#include <cstddef>

#include "platform/gdi/gdi.h"

// Fixed-point coordinates with 4 fraction bits.
using FIX = LONG;
struct POINTFIX {
    FIX x, y;
};
struct RECTFX {
    FIX xLeft, yTop, xRight, yBottom;
};
using ROP4 = ULONG;
using MIX = ULONG;

inline constexpr ULONG ERROR_NOT_SUPPORTED = 50;
inline constexpr ULONG ERROR_INVALID_FUNCTION = 1;

// ---- Clip objects ----

// Complexity of a clip (iDComplexity): none, its bounds, or a list of
// rectangles inside its bounds.
inline constexpr uint8_t DC_TRIVIAL = 0;
inline constexpr uint8_t DC_RECT = 1;
inline constexpr uint8_t DC_COMPLEX = 3;
inline constexpr uint8_t FC_RECT = 1;
inline constexpr uint8_t FC_COMPLEX = 3;
inline constexpr uint8_t TC_RECTANGLES = 0;
// Enumeration kinds and directions.
inline constexpr ULONG CT_RECTANGLES = 0;
inline constexpr ULONG CD_RIGHTDOWN = 0;
inline constexpr ULONG CD_ANY = 4;

// A drawing call's clip. A driver may change rclBounds and iDComplexity of a
// clip for the calls it makes; the region drawn is then: everything
// (DC_TRIVIAL), rclBounds (DC_RECT), or the clip's rectangles cut by
// rclBounds (DC_COMPLEX).
struct CLIPOBJ {
    ULONG iUniq;  // identity of the region; 0 for a clip made for one call
    RECTL rclBounds;
    uint8_t iDComplexity;
    uint8_t iFComplexity;
    uint8_t iMode;
    uint8_t fjOptions;
};

// One enumeration block: c rectangles follow.
struct ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
};

// ---- Brush objects ----

inline constexpr ULONG kPatternBrush = 0xFFFFFFFF;  // iSolidColor of a brush that is no solid colour

struct BRUSHOBJ {
    ULONG iSolidColor;  // device colour (1-bit: index; 24-bit: 0x00RRGGBB), or kPatternBrush
    void* pvRbrush;     // the driver's realisation, once made
    FLONG flColorType;
};

// ---- Colour translation objects ----

inline constexpr FLONG XO_TRIVIAL = 0x01;
inline constexpr FLONG XO_TABLE = 0x02;
inline constexpr ULONG XO_SRCPALETTE = 1;
inline constexpr ULONG XO_DESTPALETTE = 2;

// Source indexes to device pixels: 1-bit targets get indexes, 24-bit
// targets colours 0x00RRGGBB.
struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    uint16_t iSrcType, iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
};

// ---- Paths ----

inline constexpr FLONG PO_ALL_INTEGERS = 0x04;
inline constexpr FLONG FP_ALTERNATEMODE = 1;
inline constexpr FLONG FP_WINDINGMODE = 2;

// A path of closed or open polylines (figures) in fixed point.
struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;
};

// Line attributes of a stroke.
struct LINEATTRS {
    FLONG fl;
    ULONG iJoin, iEndCap;
    FLONG elWidth;  // width in pixels (0 and 1: one pixel)
    FLONG eMiterLimit;
    ULONG cstyle;
    FLONG* pstyle;
    FLONG elStyleState;
};

// A glyph as a bitmap: sizlBitmap.cy rows of (cx + 7) / 8 bytes at aj, most
// significant bit first, 1 = ink; ptlOrigin places its top-left pixel
// relative to the glyph's position.
struct GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    const uint8_t* aj;
};
struct GLYPHPOS {
    ULONG hg;
    const GLYPHBITS* pgb;
    POINTL ptl;  // the glyph's position on the surface
};
// A run of glyphs as bitmaps, already placed.
struct STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS* pgp;
};

// Objects the stand-in takes but never looks into.
struct XFORMOBJ;
struct FONTOBJ;
struct COLORADJUSTMENT;

// Gradients: vertices with 16-bit colour channels (0xFF00 full), and the
// meshes that join them.
struct TRIVERTEX {
    LONG x, y;
    uint16_t Red, Green, Blue, Alpha;
};
struct GRADIENT_RECT {
    ULONG UpperLeft, LowerRight;
};
struct GRADIENT_TRIANGLE {
    ULONG Vertex1, Vertex2, Vertex3;
};
inline constexpr ULONG GRADIENT_FILL_RECT_H = 0;
inline constexpr ULONG GRADIENT_FILL_RECT_V = 1;
inline constexpr ULONG GRADIENT_FILL_TRIANGLE = 2;

// Blending: a constant alpha (AlphaFormat 0; per-pixel alpha, AC_SRC_ALPHA,
// needs a 32-bit source the stand-in does not have).
struct BLENDFUNCTION {
    uint8_t BlendOp, BlendFlags, SourceConstantAlpha, AlphaFormat;
};
struct BLENDOBJ {
    BLENDFUNCTION BlendFunction;
};
inline constexpr uint8_t AC_SRC_ALPHA = 0x01;

// Stretch modes.
inline constexpr ULONG BLACKONWHITE = 1;
inline constexpr ULONG WHITEONBLACK = 2;
inline constexpr ULONG COLORONCOLOR = 3;
inline constexpr ULONG HALFTONE = 4;

// The driver's brush realisation, called by BRUSHOBJ_pvGetRbrush.
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                                     XLATEOBJ* xlate, ULONG hatch);

extern "C" {

// ---- Services for drivers ----

// A clip for the caller to fill in (DC_TRIVIAL, identity 0); delete it with
// EngDeleteClip. Null without memory.
CLIPOBJ* EngCreateClip();
void EngDeleteClip(CLIPOBJ* clip);
// Starts an enumeration of the clip's rectangles (all of them, or those
// inside rclBounds); returns the count, 0xFFFFFFFF when unknown.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction, ULONG limit);
// Copies the next rectangles into *pul (an ENUMRECTS of cj bytes); TRUE while
// more follow.
BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG cj, ULONG* pul);

// Memory for the driver's realisation, owned by the brush (freed with it).
// Null without memory or for an unknown brush.
void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG cj);
// The realisation, made now through the driver's DrvRealizeBrush when the
// brush has none; null when it cannot be made.
void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);

// Copies up to count entries of the source or target palette, each as the
// bytes red, green, blue, 0; returns the entries copied (with pal null: the
// number there are). 0 for a translation without palettes.
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* xlate, ULONG which, ULONG count, ULONG* pal);
// A source index as a device pixel (unchanged for a trivial translation).
ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG index);

// The path's bounds.
void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds);

// Raster operation ROP4 (low byte where the mask is 1 or there is no mask,
// high byte where it is 0) of brush, source and target onto the target,
// inside the clip. The source is read from *source (its pixels translated
// by xlate to the target's format; a 24-bit source on a 1-bit target is
// black below gray 128), the brush pattern placed with its origin at
// *brushOrigin ((0, 0) when null).
BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
// EngBitBlt with the source copied (ROP4 0xCCCC).
BOOL EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint);
// Scales the source rectangle onto the target rectangle (nearest pixel),
// inside the clip, where the mask (at source resolution) is 1. In HALFTONE
// mode a source that is not 1-bit is screened onto a 1-bit target with the
// device's halftone pattern (GdiSetDeviceHalftone), the pattern's origin at
// *halftoneOrigin: a pixel is white when its gray (299 R + 587 G + 114 B) /
// 1000 is 255, or is not 0 and at least 255 minus the pattern entry (127
// without a pattern). Other modes translate as EngBitBlt.
BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                   POINTL* maskPoint, ULONG mode);
// Fills the clip's region with the brush by the mix (low byte: the binary
// raster operation 1..16 of brush and target).
BOOL EngPaint(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix);

// Paths (rasterised by FreeType; a pixel at least half covered is drawn):
// strokes of the line width (at least one pixel) along the pixel centres,
// fills by winding or, with FP_ALTERNATEMODE in options, alternate rule.
BOOL EngStrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* line, MIX mix);
BOOL EngFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options);
BOOL EngStrokeAndFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* stroke,
                          LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options);
// A one-pixel line from (x1, y1) to (x2, y2), both ends drawn.
BOOL EngLineTo(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* bounds,
               MIX mix);

// Glyph bitmaps drawn with the foreground brush by the mix, inside the
// clip; first the opaque rectangle (when given) filled with the background
// brush, last the extra rectangles (underlines, strike-outs; the list ends
// with an empty one) with the foreground.
BOOL EngTextOut(SURFOBJ* target, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin, MIX mix);

// Colours interpolated across rectangles (horizontally or vertically) or
// triangles, at pixel centres, inside the clip and the bounds; on a 1-bit
// target screened like EngStretchBlt's halftone mode with the pattern's
// origin at *ditherOrigin.
BOOL EngGradientFill(SURFOBJ* target, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices, ULONG nVertices,
                     void* mesh, ULONG nMesh, RECTL* bounds, POINTL* ditherOrigin, ULONG mode);
// The source scaled onto the target (nearest pixel) and mixed with what is
// there by the constant alpha: d = (s a + d (255 - a)) / 255 for each colour;
// on a 1-bit target the mixed gray is white from 128 on.
BOOL EngAlphaBlend(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                   RECTL* sourceRect, BLENDOBJ* blend);

// The source rectangle onto the parallelogram whose corners points[0]
// (the source's top-left), points[1] (top-right) and points[2] (bottom-left)
// give: each target pixel whose centre lies inside takes the source pixel it
// falls on (where the mask, at source resolution, is 1); HALFTONE screens a
// colour source onto a 1-bit target with the pattern at *brushOrigin.
BOOL EngPlgBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
               COLORADJUSTMENT* adjust, POINTL* brushOrigin, POINTFIX* points, RECTL* sourceRect, POINTL* maskPoint,
               ULONG mode);
BOOL EngTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                       RECTL* sourceRect, ULONG transparent, ULONG reserved);

// ---- Engine side (the harness and tests) ----

// The device's halftone pattern: size x size thresholds row by row (copied).
// Size 0 removes it.
BOOL GdiSetDeviceHalftone(HDEV device, ULONG size, const uint8_t* pattern);

// A clip of the rectangles (DC_COMPLEX, bounds their union, a fresh identity
// number), or of one rectangle (DC_RECT). Null for no rectangles.
CLIPOBJ* GdiCreateClip(const RECTL* rects, ULONG count);
void GdiDeleteClip(CLIPOBJ* clip);

// A translation from source colours (0x00RRGGBB, count of them) to the
// pixels of a target of the format: 1-bit targets take the nearer of black
// (0) and white (1), 24-bit targets the colour.
XLATEOBJ* GdiCreateXlate(const ULONG* sourceColors, ULONG count, ULONG targetFormat);
void GdiDeleteXlate(XLATEOBJ* xlate);

// A solid brush of a device colour.
BRUSHOBJ* GdiCreateSolidBrush(ULONG deviceColor);
// A pattern brush: the 1-bit pattern bitmap (kept, not owned; it must
// outlive the brush) with the colours of its indexes 0 and 1, the hatch
// style (6 and above: a pattern brush) and the driver's realisation for the
// target surface. The engine draws it itself by the colours when asked.
BRUSHOBJ* GdiCreatePatternBrush(HSURF pattern, const ULONG colors[2], ULONG hatch, SURFOBJ* target,
                                PFN_DrvRealizeBrush realize);
// A hatch brush (styles 0..5) with an 8 x 8 pattern of its own: colors[0]
// the background, colors[1] the lines.
BRUSHOBJ* GdiCreateHatchBrush(ULONG hatch, const ULONG colors[2], SURFOBJ* target, PFN_DrvRealizeBrush realize);
void GdiDeleteBrush(BRUSHOBJ* brush);

// A path of one figure through the points (fixed point), closed or open.
PATHOBJ* GdiCreatePath(const POINTFIX* points, ULONG count, BOOL closed);
void GdiDeletePath(PATHOBJ* path);

// Drawing objects alive: tests check that a driver released what it made.
struct GdiDrawCounts {
    size_t clips, brushes, xlates, paths;
};
GdiDrawCounts GdiLiveDrawObjects();

}  // extern "C"
