// Fast page coding. Lines are copied into three rotating buffers with zero
// margins, so contexts are cut out of 64-bit big-endian windows without
// bounds checks and without ever reading past a line of the caller's page.
// Typical lines are found by comparing whole lines; stretches where the
// template and the pixel are all background (or all foreground) are handed
// to the coder as one run.
#include "render/jbig/jbig_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "render/jbig/page_frame.h"

namespace tq482::jbig {
namespace {

constexpr size_t kMarginBefore = 8;  // zero bytes: pixels x < 0, room for the window at x < 8
constexpr size_t kMarginAfter = 16;  // zero bytes: pixels x >= width, room for 8-byte loads

uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// 64 pixels of a margined line from pixel x - 8 on: pixel x - 8 + i is bit
// 63 - i, valid for i <= 55 (the low bits are zero after the shift).
uint64_t Window(const uint8_t* line, size_t x) {
    return LoadBigEndian64(line + (x >> 3) - 1) << (x & 7);
}

// Pixels coded between two window loads (the windows stay valid for 46).
constexpr size_t kBlock = 32;
// Pixels checked per step when measuring a long run.
constexpr size_t kRunStep = 47;

// Pixels that end a run, for windows (w0 current line, w1 and w2 the lines
// above) that hold pixel p at bit 55: bit 55 - j set means pixel p + j has a
// different value, or its adaptive-template pixel (x - 8) or the rightmost
// template pixel of a line above (x + 1) differs from the run's value. Every
// other template pixel of a run pixel is a pixel of the run or of the context
// of its first pixel. flip is all ones for a foreground run.
uint64_t RunStops(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t flip) {
    w0 ^= flip;
    return w0 | (w0 >> 8) | ((w1 ^ flip) << 1) | ((w2 ^ flip) << 1);
}

// Length of the run from pixel p (context 0 with pixel 0, or context 0x3FF
// with pixel 1) to the end of the line or the first pixel that stops it.
size_t RunLength(const uint8_t* cur, const uint8_t* above, const uint8_t* above2, size_t p,
                 size_t width, uint64_t flip) {
    for (size_t q = p + 1; q < width; q += kRunStep) {
        // Windows at q hold pixel q at bit 55; pixels q .. q + 46 are bits 55 .. 9.
        const uint64_t span = ((uint64_t{1} << 56) - 1) & (~uint64_t{0} << 9);
        uint64_t stop =
            RunStops(Window(cur, q), Window(above, q), Window(above2, q), flip) & span;
        if (stop != 0) return std::min(q + std::countl_zero(stop << 8), width) - p;
    }
    return width - p;
}

// Codes one line that is not typical. The registers travel by value so they
// stay in machine registers for the whole line.
QmRegisters CodeLine(QmEncoder& coder, QmRegisters r, const uint8_t* cur, const uint8_t* above,
                     const uint8_t* above2, size_t width) {
    size_t x = 0;
    while (x < width) {
        // The windows move one pixel per coded pixel: pixel x + k is at bit 55,
        // its neighbours at fixed places around it.
        uint64_t w0 = Window(cur, x);
        uint64_t w1 = Window(above, x);
        uint64_t w2 = Window(above2, x);
        const size_t n = std::min(kBlock, width - x);
        size_t k = 0;
        while (k < n) {
            const unsigned cx = static_cast<unsigned>(((w2 >> 47) & 0x380) | ((w1 >> 51) & 0x78) |
                                                      ((w0 >> 61) & 4) | ((w0 >> 56) & 3));
            const unsigned pix = static_cast<unsigned>(w0 >> 55) & 1;
            size_t step = 1;
            if ((cx == 0 && pix == 0) || (cx == 0x3FF && pix == 1)) {
                const uint64_t flip = pix ? ~uint64_t{0} : 0;
                // Stops among pixels x + k + 1 .. x + 46 (still valid in the windows).
                const size_t reach = 46 - k;
                const uint64_t span = ((uint64_t{1} << 55) - 1) & ~((uint64_t{1} << (55 - reach)) - 1);
                uint64_t stop = RunStops(w0, w1, w2, flip) & span;
                if (stop == 0) {  // a long run: measure it on fresh windows
                    size_t run = RunLength(cur, above, above2, x + k, width, flip);
                    coder.EncodeRun(r, cx, pix, static_cast<uint32_t>(run));
                    k += run;
                    break;
                }
                step = std::min<size_t>(std::countl_zero(stop << 8), n - k);
                coder.EncodeRun(r, cx, pix, static_cast<uint32_t>(step));
            } else {
                coder.Encode(r, cx, pix);
            }
            k += step;
            w0 <<= step;
            w1 <<= step;
            w2 <<= step;
        }
        x += k;
    }
    return r;
}

// Three line buffers with zero margins; line y lives in slot y mod 3, and
// lines -1 and -2 are the initial all-zero slots.
class LineRing {
public:
    explicit LineRing(size_t lineBytes)
        : stride_(kMarginBefore + (lineBytes + 7) / 8 * 8 + kMarginAfter),
          memory_(3 * stride_, 0) {}
    uint8_t* Slot(size_t y) { return memory_.data() + (y % 3) * stride_ + kMarginBefore; }

private:
    size_t stride_;
    std::vector<uint8_t> memory_;
};

void CodeLinesFast(QmEncoder& coder, const PageView& v) {
    const size_t width = v.lineBytes * 8;
    LineRing ring(v.lineBytes);
    unsigned lntpAbove = 1;  // LNTP of line -1
    for (size_t y = 0; y < v.lines; ++y) {
        uint8_t* cur = ring.Slot(y);
        const uint8_t* above = ring.Slot(y + 2);
        const uint8_t* above2 = ring.Slot(y + 1);
        std::memcpy(cur, v.page + y * v.lineBytes, v.lineBytes);
        unsigned lntp = std::memcmp(cur, above, v.lineBytes) == 0 ? 0 : 1;
        coder.Encode(kTpContext, (lntp ^ lntpAbove) ^ 1);  // SLNTP
        lntpAbove = lntp;
        if (lntp != 0) coder.Store(CodeLine(coder, coder.Registers(), cur, above, above2, width));
    }
}

}  // namespace

int64_t EncodePage(const uint8_t* page, size_t length, uint8_t* out, size_t capacity,
                   size_t lineBytes, int atOffset) {
    return EncodeFramed(page, length, out, capacity, lineBytes, atOffset, CodeLinesFast);
}

}  // namespace tq482::jbig
