// The render module's drawing hooks: the engine calls them for the device
// surface, and they draw into the band bitmap (psurf), mostly through the
// engine's own drawing services. What the driver adds for a banded printer
// surface: brush and halftone origins shifted by the band's place on the
// page (so patterns and screens run on across bands), colour sources
// screened onto the 1-bit band, its own realisation and fill of hatch and
// 8 x 8 pattern brushes, strip-wise conversion of colour sources for raster
// operations other than a copy, and the escapes.
//
// Every hook answers FALSE when its surface carries no context or the
// engine service it forwards to fails.
#pragma once
#include <cstdint>

#include "platform/gdi/ddi.h"
#include "platform/gdi/engdraw.h"
#include "render/device/pdev.h"

extern "C" {
BOOL DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
BOOL DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint);
BOOL DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                   POINTL* maskPoint, ULONG mode);
BOOL DrvPlgBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
               COLORADJUSTMENT* adjust, POINTL* brushOrigin, POINTFIX* points, RECTL* sourceRect, POINTL* maskPoint,
               ULONG mode);
BOOL DrvTextOut(SURFOBJ* target, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin, MIX mix);
BOOL DrvFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options);
BOOL DrvStrokeAndFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* stroke,
                          LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options);
BOOL DrvStrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* line, MIX mix);
BOOL DrvGradientFill(SURFOBJ* target, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices, ULONG nVertices,
                     void* mesh, ULONG nMesh, RECTL* bounds, POINTL* ditherOrigin, ULONG mode);
BOOL DrvLineTo(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* bounds,
               MIX mix);
BOOL DrvPaint(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix);
BOOL DrvAlphaBlend(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                   RECTL* sourceRect, BLENDOBJ* blend);
BOOL DrvTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                       RECTL* sourceRect, ULONG transparent, ULONG reserved);
BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                     ULONG hatch);
ULONG DrvDitherColor(DHPDEV dhpdev, ULONG mode, ULONG rgb, ULONG* dither);
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* font);
ULONG DrvEscape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out);
}

// Escapes.
inline constexpr ULONG QUERYESCSUPPORT = 8;
inline constexpr ULONG SETCOPYCOUNT = 17;
inline constexpr ULONG PASSTHROUGH = 19;
inline constexpr ULONG ESCAPE_SAVE_HDC = 6001;
inline constexpr uint32_t kMaxEscapeCopies = 99;

// DrvDitherColor / DrvGetGlyphMode answers.
inline constexpr ULONG DCR_HALFTONE = 2;
inline constexpr ULONG FO_GLYPHBITS = 1;

// ---- Realised brushes ----

inline constexpr uint32_t kRbrushKind = 2;
inline constexpr uint32_t kRbrushDeviceBytes = 8000;

// The driver's realisation of a brush, in the engine's brush memory
// (sizeof(RBRUSH) + 4 x pattern height bytes; the application's pattern
// follows the record).
struct RBRUSH {
    uint32_t kind;                  // kRbrushKind
    int32_t patWidth, patHeight;    // the application's pattern bitmap
    uint32_t patFormat;
    uint32_t patFlags;              // bit 0: stored top-down
    uint32_t patRowBytes;
    uint32_t hatch;                 // 0..5 hatch style, 6 and above a pattern brush
    uint32_t devWidth, devHeight;   // 32 x 32, or 96 x 96
    uint8_t device[kRbrushDeviceBytes];  // rows top-down, devWidth / 8 bytes each; 1 = white
    // The application's rows follow the record, top-down (RbrushOriginal).
};
static_assert(sizeof(RBRUSH) == 8036);
inline constexpr uint32_t kRbrushAllocBytes = 8048;  // the record and its header room
inline uint8_t* RbrushOriginal(RBRUSH* rb) { return reinterpret_cast<uint8_t*>(rb) + sizeof(RBRUSH); }

// The class of an 8 x 8 pattern (rows top-down): 0, 1, 2 and 255..258 for
// the patterns with a rendering of their own, 7 for any other.
uint32_t Pat_ClassifyPattern(const uint8_t rows[8]);
// The device pattern for hatch style 0..5 at a resolution (dpi).
void Pat_HatchDevicePattern(uint32_t hatch, uint32_t dpi, RBRUSH* rb);
// Screens an realised 32 x 32 pattern in two colours (entries as the bytes
// red, green, blue of the translation's palette); at 1200 dpi with a class
// below 256 the brush becomes 96 x 96.
void Pat_ColorRealize(RBRUSH* rb, uint32_t dpi, uint32_t cls, const uint8_t e0[3], const uint8_t e1[3]);

// The common part of two rectangles (empty ones have left >= right or top
// >= bottom).
inline RECTL Pat_Intersect(const RECTL& a, const RECTL& b) {
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

// ---- Origins ----

// The brush or halftone origin for the engine's drawing on the band: while
// banding, the engine's origin (null: (0, 0)) moved by the band's place and
// brought into the dither cell; without banding the engine's origin.
POINTL Pat_ShiftOrigin(const PDEV* pdev, const POINTL* origin);
// The origin of the driver's own pattern fill for a realised brush.
POINTL Pat_FillOrigin(const PDEV* pdev, const POINTL* origin, const RBRUSH* rb);

// ---- Pattern fill and clip list ----

// The kept clip list: a 24-byte head (identity, count) and the rectangles
// after it (PatClipRects).
struct PatClipList {
    uint32_t iUniq;
    uint32_t count;
    uint32_t reserved[4];
};
static_assert(sizeof(PatClipList) == 24);
inline RECTL* PatClipRects(PatClipList* list) {
    return reinterpret_cast<RECTL*>(reinterpret_cast<uint8_t*>(list) + sizeof(PatClipList));
}

// The clip's rectangles, enumerated one at a time; null without memory.
// Free with std::free.
PatClipList* Pat_EnumClipLines(CLIPOBJ* clip);
// Frees the context's kept clip list.
void Pat_FreeClipList(PDEV* pdev);
// Whether the ROP4 is one of the pattern operations the driver fills itself.
bool Pat_IsFillRop(ROP4 rop4);
// Fills the target rectangle (inside the clip) of the band with the realised
// pattern by the ROP4. TRUE also for a ROP4 it does not fill (nothing drawn);
// FALSE when the clip list cannot be had.
BOOL Pat_FillPattern(PDEV* pdev, CLIPOBJ* clip, const RECTL& target, const RBRUSH& rb, POINTL origin, ROP4 rop4);

// A source that is not 1-bit drawn with an operation other than a copy:
// converted in strips of about 1 MiB to the band's format, each strip then
// drawn with the operation.
BOOL Pat_BitBltSrc24Bits(PDEV* pdev, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                         const RECTL& target, const RECTL& sourceRect, POINTL* maskPoint, BRUSHOBJ* brush,
                         POINTL* brushOrigin, ROP4 rop4);
// Cuts the source rectangle at the source bitmap's right and bottom edges;
// the target rectangle loses the same amount. False when something was cut.
bool Pat_CutToSource(const SURFOBJ* source, RECTL& sourceRect, RECTL& target);
