// Pixel-by-pixel page coding: every context built from single pixel reads.
// Slow on purpose; the fast path in jbig_encoder.cpp must match it byte for byte.
#include "render/jbig/jbig_encoder.h"
#include "render/jbig/page_frame.h"

namespace tq482::jbig {
namespace {

// Pixel (x, y); everything outside the image is 0.
unsigned Pixel(const PageView& v, long x, long y) {
    long width = static_cast<long>(v.lineBytes * 8);
    if (x < 0 || y < 0 || x >= width) return 0;
    const uint8_t* line = v.page + static_cast<size_t>(y) * v.lineBytes;
    return (line[x >> 3] >> (7 - (x & 7))) & 1;
}

bool SameAsLineAbove(const PageView& v, long y) {
    for (size_t x = 0; x < v.lineBytes * 8; ++x) {
        long px = static_cast<long>(x);
        if (Pixel(v, px, y) != Pixel(v, px, y - 1)) return false;
    }
    return true;
}

void CodeLinesReference(QmEncoder& coder, const PageView& v) {
    long width = static_cast<long>(v.lineBytes * 8);
    unsigned lntpAbove = 1;  // LNTP of line -1
    for (long y = 0; y < static_cast<long>(v.lines); ++y) {
        unsigned lntp = SameAsLineAbove(v, y) ? 0 : 1;
        coder.Encode(kTpContext, (lntp ^ lntpAbove) ^ 1);  // SLNTP
        lntpAbove = lntp;
        if (lntp == 0) continue;
        for (long x = 0; x < width; ++x) {
            unsigned cx = Pixel(v, x - 1, y - 2) << 9 | Pixel(v, x, y - 2) << 8 |
                          Pixel(v, x + 1, y - 2) << 7 | Pixel(v, x - 2, y - 1) << 6 |
                          Pixel(v, x - 1, y - 1) << 5 | Pixel(v, x, y - 1) << 4 |
                          Pixel(v, x + 1, y - 1) << 3 | Pixel(v, x - kAtOffset, y) << 2 |
                          Pixel(v, x - 2, y) << 1 | Pixel(v, x - 1, y);
            coder.Encode(cx, Pixel(v, x, y));
        }
    }
}

}  // namespace

int64_t EncodePageReference(const uint8_t* page, size_t length, uint8_t* out,
                            size_t capacity, size_t lineBytes, int atOffset) {
    return EncodeFramed(page, length, out, capacity, lineBytes, atOffset, CodeLinesReference);
}

}  // namespace tq482::jbig
