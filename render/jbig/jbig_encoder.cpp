// Fast page coding. Lines are copied into three rotating buffers with zero
// margins, so contexts are cut out of 64-bit big-endian windows without
// bounds checks and without ever reading past a line of the caller's page.
// The contexts of 40 pixels are formed eight at a time in SIMD lanes, then
// coded. Typical lines are found by comparing whole lines. A block whose
// first pixel and template are all background (or all foreground) starts a
// run: the pixels up to the first one that breaks the pattern go to the
// coder in one piece.
#include "render/jbig/jbig_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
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

// Pixels coded between two window loads: five groups of eight.
constexpr size_t kGroup = 8;
constexpr size_t kBlock = 5 * kGroup;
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

// Eight 16-bit lanes (GCC/Clang vector extension; plain SIMD on every target).
using Lanes = uint16_t __attribute__((vector_size(16)));

// Template bits of eight pixels x0 .. x0 + 7, as context << 1 | pixel, from
// 16-bit pieces of the lines: r2 = line y - 2 from x0 - 6, r1 = line y - 1
// from x0 - 2, r0 = line y from x0 - 8 (leftmost pixel at bit 15). Lane k
// shifts its piece left by k, so each template pixel lands on a fixed bit.
void ContextsOfGroup(uint16_t r2, uint16_t r1, uint16_t r0, uint16_t* out) {
    const Lanes shift = {1, 2, 4, 8, 16, 32, 64, 128};  // << k as a multiply
    const Lanes l2 = (Lanes{} + r2) * shift;    // x - 1 .. x + 1 at bits 10 .. 8
    const Lanes l1 = (Lanes{} + r1) * shift;    // x - 2 .. x + 1 at bits 15 .. 12
    const Lanes at = (Lanes{} + r0) * shift;    // x - 8 at bit 15
    const Lanes l0 = (Lanes{} + static_cast<uint16_t>(r0 << 1)) * shift;  // x - 2 .. x at 10 .. 8
    const Lanes v = (l2 & 0x700) | ((l1 & 0xF000) >> 8) | ((at & 0x8000) >> 12) | ((l0 & 0x700) >> 8);
    std::memcpy(out, &v, sizeof v);
}

// Codes one line that is not typical. The registers travel by value so they
// stay in machine registers for the whole line.
QmRegisters CodeLine(QmEncoder& coder, QmRegisters r, const uint8_t* cur, const uint8_t* above,
                     const uint8_t* above2, size_t width) {
    uint16_t coded[kBlock];  // context << 1 | pixel
    size_t x = 0;
    while (x < width) {
        // Windows at x: pixel x + j is bit 55 - j, valid for j <= 46.
        const uint64_t w0 = Window(cur, x);
        const uint64_t w1 = Window(above, x);
        const uint64_t w2 = Window(above2, x);
        const uint64_t stops[2] = {RunStops(w0, w1, w2, 0), RunStops(w0, w1, w2, ~uint64_t{0})};
        const size_t n = std::min(kBlock, width - x);
        for (size_t g = 0; g * kGroup < n; ++g) {
            const unsigned b = static_cast<unsigned>(8 * g);
            ContextsOfGroup(static_cast<uint16_t>(w2 >> (46 - b)), static_cast<uint16_t>(w1 >> (42 - b)),
                            static_cast<uint16_t>(w0 >> (48 - b)), coded + 8 * g);
        }
        // A block that starts with context 0 and pixel 0 (or 0x3FF and 1)
        // starts a run; otherwise the whole block is coded pixel by pixel and a
        // run that begins inside it is taken up by the next block.
        const unsigned v = coded[0];
        if (((v + 1) & 0x7FF) <= 1) {
            const unsigned pix = v & 1;
            // Stops among pixels x + 1 .. x + 46 (bits 54 .. 9).
            const uint64_t stop = stops[pix] & ((uint64_t{1} << 55) - (uint64_t{1} << 9));
            const size_t run =
                stop != 0 ? std::min<size_t>(std::countl_zero(stop << 8), width - x)
                          : RunLength(cur, above, above2, x, width, pix ? ~uint64_t{0} : 0);
            coder.EncodeRun(r, v >> 1, pix, static_cast<uint32_t>(run));
            x += run;
            continue;
        }
        for (size_t k = 0; k < n; ++k) coder.Encode(r, coded[k] >> 1, coded[k] & 1);
        x += n;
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

// Typical prediction and coding of one line after another.
class FastLineCoder {
public:
    explicit FastLineCoder(size_t lineBytes) : lineBytes_(lineBytes), ring_(lineBytes) {}

    void Code(QmEncoder& coder, const uint8_t* line) {
        uint8_t* cur = ring_.Slot(y_);
        const uint8_t* above = ring_.Slot(y_ + 2);
        const uint8_t* above2 = ring_.Slot(y_ + 1);
        std::memcpy(cur, line, lineBytes_);
        unsigned lntp = std::memcmp(cur, above, lineBytes_) == 0 ? 0 : 1;
        coder.Encode(kTpContext, (lntp ^ lntpAbove_) ^ 1);  // SLNTP
        lntpAbove_ = lntp;
        if (lntp != 0) coder.Store(CodeLine(coder, coder.Registers(), cur, above, above2, lineBytes_ * 8));
        ++y_;
    }

private:
    size_t lineBytes_;
    LineRing ring_;
    size_t y_ = 0;
    unsigned lntpAbove_ = 1;  // LNTP of line -1
};

void CodeLinesFast(QmEncoder& coder, const PageView& v) {
    FastLineCoder lines(v.lineBytes);
    for (size_t y = 0; y < v.lines; ++y) lines.Code(coder, v.page + y * v.lineBytes);
}

bool CallDrain(void* context, const uint8_t* data, size_t size) {
    return (*static_cast<StreamEncoder::Drain*>(context))(data, size);
}

constexpr size_t kWindowBytes = 64 * 1024;

}  // namespace

int64_t EncodePage(const uint8_t* page, size_t length, uint8_t* out, size_t capacity,
                   size_t lineBytes, int atOffset) {
    return EncodeFramed(page, length, out, capacity, lineBytes, atOffset, CodeLinesFast);
}

struct StreamEncoder::State {
    State(size_t lineBytes, Drain d)
        : drain(std::move(d)), window(kWindowBytes), output(window.data(), window.size(), CallDrain, &drain),
          coder(output), lines(lineBytes) {}
    Drain drain;
    std::vector<uint8_t> window;
    CodeOutput output;
    QmEncoder coder;
    FastLineCoder lines;
};

StreamEncoder::StreamEncoder(size_t lineBytes, Drain drain)
    : state_(std::make_unique<State>(lineBytes, std::move(drain))) {
    PutAtMove(state_->output, kAtOffset);
}

StreamEncoder::~StreamEncoder() = default;

void StreamEncoder::PutLine(const uint8_t* line) { state_->lines.Code(state_->coder, line); }

int64_t StreamEncoder::Finish() {
    PutStripeEnd(state_->coder, state_->output);
    return state_->output.Finish() ? static_cast<int64_t>(state_->output.Length()) : -1;
}

}  // namespace tq482::jbig
