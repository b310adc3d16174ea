// The driver's own fill of realised brushes for the pattern operations, the
// clip rectangle list it keeps, and the band origins.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/trace/trace.h"
#include "render/hooks/hooks.h"

namespace {

// The ways a pattern word p is combined with a destination word d in the fill table.
enum class Op { Copy, And, Or, Xor, Xnor, Nor, Nand };

// One ROP4 the driver fills: the pattern is inverted first when invertPattern is set, then
// combined by op.
struct FillRop {
    ROP4 rop4;
    bool invertPattern;
    Op op;
};

// Both bytes of each ROP4 are equal, so foreground and background agree and no mask is needed.
// With ROP3 bits at P*4 + S*2 + D, 0x50 is set only where P = 1 and D = 0, which is Nor of the
// inverted pattern: ~(~P | D) = P & ~D.
constexpr FillRop kFillRops[] = {
    {0xF0F0, false, Op::Copy}, {0x0F0F, true, Op::Copy},  {0xA0A0, false, Op::And},  {0x0A0A, true, Op::And},
    {0xFAFA, false, Op::Or},   {0xAFAF, true, Op::Or},    {0x5A5A, false, Op::Xor},  {0xA5A5, false, Op::Xnor},
    {0x0505, false, Op::Nor},  {0x5050, true, Op::Nor},   {0x5F5F, false, Op::Nand}, {0xF5F5, true, Op::Nand},
};

const FillRop* FindFillRop(ROP4 rop4) {
    // Only the low 16 bits take part: 0x1F0F0 matches like 0xF0F0.
    for (const FillRop& f : kFillRops)
        if (f.rop4 == (rop4 & 0xFFFF)) return &f;
    return nullptr;
}

uint32_t Apply(Op op, uint32_t p, uint32_t d) {
    switch (op) {
        case Op::Copy: return p;
        case Op::And: return p & d;
        case Op::Or: return p | d;
        case Op::Xor: return p ^ d;
        case Op::Xnor: return ~(p ^ d);
        case Op::Nor: return ~(p | d);
        case Op::Nand: return ~(p & d);
    }
    // Reached only for a value outside the enum, leaving the destination as it was.
    return d;
}

// Band words are 32-bit little-endian; pixel i of a word is bit 7 - i % 8
// of byte i / 8. kLeft[k]: the first k pixels; kRight[k]: the pixels after k.
constexpr uint32_t PixelBit(int i) { return 1u << ((i / 8) * 8 + 7 - i % 8); }
// Built at compile time. Since Load reads bytes little-endian, PixelBit(0) is 0x80 and PixelBit(9)
// is 1 << 14, bit 6 of the second byte. Example: left[3] = 0xE0, pixels 0..2; right[31] = 0.
struct EdgeMasks {
    uint32_t left[32]{}, right[32]{};
    constexpr EdgeMasks() {
        for (int k = 0; k < 32; ++k)
            for (int i = 0; i < 32; ++i) {
                if (i < k) left[k] |= PixelBit(i);
                if (i > k) right[k] |= PixelBit(i);
            }
    }
};
constexpr EdgeMasks kMasks;

// Byte by byte, so the band needs no alignment and the result does not depend on the host's byte
// order.
uint32_t Load(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
void Store(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

LONG Mod(int64_t a, int64_t m) {
    // The remainder brought into 0..m-1: Mod(-3, 32) = 29. m must not be zero.
    const int64_t r = a % m;
    return static_cast<LONG>(r < 0 ? r + m : r);
}


// One rectangle of the fill on a 1-bit band: whole words with edge masks.
void FillRect1(const SURFOBJ* band, const RECTL& r, const std::vector<uint8_t>& pat, uint32_t w, uint32_t h,
               POINTL origin, Op op) {
    // The pattern width is a multiple of 32. The pattern row comes from (y + origin.y) mod h; the
    // horizontal origin picks the starting pattern word from (left + origin.x) / 32, and each band
    // word then takes the next pattern word, wrapping at patWords.
    const uint32_t patWords = w / 32;
    const LONG firstWord = r.left / 32, lastWord = (r.right - 1) / 32;
    for (LONG y = r.top; y < r.bottom; ++y) {
        const uint8_t* prow = pat.data() + size_t(Mod(int64_t{y} + origin.y, h)) * (w / 8);
        uint8_t* line = static_cast<uint8_t*>(band->pvScan0) + int64_t{y} * band->lDelta;
        uint32_t pw = static_cast<uint32_t>(Mod((int64_t{r.left} + origin.x) / 32, patWords));
        for (LONG word = firstWord; word <= lastWord; ++word) {
            uint32_t keep = 0;
            // keep marks the word's pixels outside the rectangle, which keep the band's value.
            // Example: left 35 and right 40 put both ends in word 1, keep = left[3] | right[7], so
            // pixels 3..7 of that word are written.
            if (word == firstWord) keep |= kMasks.left[r.left % 32];
            if (word == lastWord) keep |= kMasks.right[(r.right - 1) % 32];
            uint8_t* at = line + size_t(word) * 4;
            const uint32_t d = Load(at);
            Store(at, (d & keep) | (Apply(op, Load(prow + pw * 4), d) & ~keep));
            if (++pw == patWords) pw = 0;
        }
    }
}

// The same on a 24-bit band: each pattern bit as a pixel of 0x00 or 0xFF in
// all three colours, combined with the band's bytes.
void FillRect24(const SURFOBJ* band, const RECTL& r, const std::vector<uint8_t>& pat, uint32_t w, uint32_t h,
                POINTL origin, Op op) {
    // The pattern is addressed as in the 1-bit fill, but per pixel: pixel x uses pw0 plus the
    // whole words between x and the rectangle's first word, so x = 70 with left 35 uses pw0 + 1.
    const uint32_t patWords = w / 32;
    const LONG firstWord = r.left / 32;
    const uint32_t pw0 = static_cast<uint32_t>(Mod((int64_t{r.left} + origin.x) / 32, patWords));
    for (LONG y = r.top; y < r.bottom; ++y) {
        const uint8_t* prow = pat.data() + size_t(Mod(int64_t{y} + origin.y, h)) * (w / 8);
        uint8_t* line = static_cast<uint8_t*>(band->pvScan0) + int64_t{y} * band->lDelta;
        for (LONG x = r.left; x < r.right; ++x) {
            const uint32_t pw = (pw0 + static_cast<uint32_t>(x / 32 - firstWord)) % patWords;
            const uint32_t bit = pw * 32 + static_cast<uint32_t>(x % 32);
            const uint32_t p = (prow[bit / 8] >> (7 - bit % 8)) & 1 ? 0xFFFFFFFFu : 0;
            for (int c = 0; c < 3; ++c) {
                uint8_t& d = line[size_t(x) * 3 + c];
                // Only the low byte of the 32-bit result is kept.
                d = static_cast<uint8_t>(Apply(op, p, d));
            }
        }
    }
}

}  // namespace

POINTL Pat_ShiftOrigin(const PDEV* pdev, const POINTL* origin) {
    // A null origin reads as (0, 0), and zero dither sizes count as 1. The remainder is negated:
    // epXOffset 100, o.x 5 and cxDither 16 give -(105 % 16) = -9; a negative sum yields a result
    // of zero or above.
    const POINTL o = origin ? *origin : POINTL{0, 0};
    if (pdev->noBanding) return o;
    const int64_t cx = pdev->cxDither ? pdev->cxDither : 1, cy = pdev->cyDither ? pdev->cyDither : 1;
    return {static_cast<LONG>(-((int64_t{pdev->epXOffset} + o.x) % cx)),
            static_cast<LONG>(-((int64_t{pdev->epYOffset} + o.y) % cy))};
}

POINTL Pat_FillOrigin(const PDEV* pdev, const POINTL* origin, const RBRUSH* rb) {
    // A positive sum falls into the device pattern's 0..size-1: epYOffset 1000 with devHeight 32
    // gives 8. The divisors are rb's devWidth and devHeight.
    const POINTL o = origin ? *origin : POINTL{0, 0};
    if (pdev->noBanding) return o;
    return {static_cast<LONG>((int64_t{pdev->epXOffset} + o.x) % rb->devWidth),
            static_cast<LONG>((int64_t{pdev->epYOffset} + o.y) % rb->devHeight)};
}

bool Pat_IsFillRop(ROP4 rop4) { return FindFillRop(rop4) != nullptr; }

PatClipList* Pat_EnumClipLines(CLIPOBJ* clip) {
    // One rectangle per call: first to count them, then to copy them.
    ENUMRECTS one{};
    // count sums ENUMRECTS.c over every call, the last one included, because CLIPOBJ_bEnum answers
    // FALSE on the call that delivers the final batch.
    uint32_t count = 0;
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    for (bool more = true; more;) {
        more = CLIPOBJ_bEnum(clip, sizeof one, reinterpret_cast<ULONG*>(&one)) != FALSE;
        count += one.c;
    }
    // A count of 0 still gives a head with no rectangles after it.
    auto* list = static_cast<PatClipList*>(std::malloc(sizeof(PatClipList) + sizeof(RECTL) * size_t{count}));
    if (!list) return nullptr;
    // The clip's identity lets Pat_FillPattern reuse this list while the same clip comes back.
    list->iUniq = clip->iUniq;
    list->count = 0;
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    // The second pass stops once count rectangles are stored, the number allocated above.
    for (bool more = true; more && list->count < count;) {
        more = CLIPOBJ_bEnum(clip, sizeof one, reinterpret_cast<ULONG*>(&one)) != FALSE;
        if (one.c == 1) PatClipRects(list)[list->count++] = one.arcl[0];
    }
    return list;
}

void Pat_FreeClipList(PDEV* pdev) {
    // std::free accepts null, so this may be called without a list; the pointer is reset so later
    // checks see none.
    std::free(pdev->patClipList);
    pdev->patClipList = nullptr;
}

BOOL Pat_FillPattern(PDEV* pdev, CLIPOBJ* clip, const RECTL& target, const RBRUSH& rb, POINTL origin, ROP4 rop4) {
    const FillRop* f = FindFillRop(rop4);
    if (!f) {
        Dbg_Msg(3, "pattern fill: rop4 %x not filled", static_cast<unsigned>(rop4));
        return TRUE;
    }
    // devWidth must be a nonzero multiple of 32 because both fills step through the pattern in
    // 32-bit words.
    const SURFOBJ* band = pdev->psurf;
    // The 1-bit fill writes whole words: the band's lines are whole words.
    if (!band || !band->pvScan0 || rb.devWidth % 32 || rb.devWidth == 0 || rb.devHeight == 0 ||
        (band->iBitmapFormat == BMF_1BPP && band->lDelta % 4)) {
        Dbg_Msg(4, "pattern fill: no band to fill");
        return FALSE;
    }
    // devWidth / 8 bytes per row times devHeight: 128 bytes for 32 x 32, 1152 for 96 x 96.
    // Inversion works on this local copy and leaves the brush as realised.
    std::vector<uint8_t> pat(rb.device, rb.device + size_t{rb.devWidth} / 8 * rb.devHeight);
    if (f->invertPattern)
        for (uint8_t& b : pat) b = static_cast<uint8_t>(~b);

    std::vector<RECTL> rects;
    // A null or trivial clip gives the target alone, a rectangle clip its bounds, a complex clip
    // the kept list, rebuilt when missing, when its identity differs, or when the clip's iUniq is
    // 0.
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        rects.push_back(target);
    } else if (clip->iDComplexity == DC_RECT) {
        rects.push_back(clip->rclBounds);
    } else {
        if (!pdev->patClipList || clip->iUniq == 0 || pdev->patClipList->iUniq != clip->iUniq) {
            Pat_FreeClipList(pdev);
            pdev->patClipList = Pat_EnumClipLines(clip);
            if (!pdev->patClipList) {
                Dbg_Msg(4, "Alloc memory fail in EnumClipLine");
                return FALSE;
            }
        }
        const RECTL* list = PatClipRects(pdev->patClipList);
        rects.assign(list, list + pdev->patClipList->count);
    }
    const RECTL surface{0, 0, band->sizlBitmap.cx, band->sizlBitmap.cy};
    const bool oneBit = band->iBitmapFormat == BMF_1BPP;
    for (const RECTL& c : rects) {
        // Each rectangle is cut to the target and to the band before filling; an empty cut is
        // skipped.
        const RECTL r = Pat_Intersect(Pat_Intersect(c, target), surface);
        if (r.left >= r.right || r.top >= r.bottom) continue;
        if (oneBit)
            FillRect1(band, r, pat, rb.devWidth, rb.devHeight, origin, f->op);
        else
            FillRect24(band, r, pat, rb.devWidth, rb.devHeight, origin, f->op);
    }
    // An iUniq of 0 means the list cannot be matched to the clip later, so it is dropped after
    // use.
    if (clip && clip->iUniq == 0) Pat_FreeClipList(pdev);
    return TRUE;
}
