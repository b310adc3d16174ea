#include "scanner/imageproc/bilevel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tq482::scanner::imageproc {

const uint8_t kDitherMatrix[8][8] = {
    {127, 46, 154, 26, 134, 53, 161, 19},   {73, 208, 100, 188, 80, 215, 120, 181},
    {167, 32, 140, 66, 174, 39, 147, 59},   {113, 194, 86, 228, 120, 201, 93, 221},
    {134, 53, 161, 19, 127, 46, 154, 26},   {80, 215, 120, 181, 73, 208, 100, 188},
    {174, 39, 147, 59, 167, 32, 140, 66},   {120, 201, 93, 221, 113, 194, 86, 228},
};

namespace {

// Pixels that fit the output line: never more than outBytes * 8.
uint32_t UsablePixels(const BilevelBlock& b) {
    return static_cast<uint32_t>(std::min<uint64_t>(b.pixels, uint64_t{b.outBytes} * 8));
}

// Packs one line by comparing each sample with thresholds[x & 7].
void PackLine(const uint8_t* in, uint8_t* out, size_t outBytes, uint32_t pixels,
              const uint8_t thresholds[8]) {
    std::memset(out, 0, outBytes);
    const uint32_t whole = pixels / 8;
    for (uint32_t i = 0; i < whole; ++i) {
        const uint8_t* s = in + i * 8;
        uint8_t v = 0;
        for (int k = 0; k < 8; ++k) v |= static_cast<uint8_t>((s[k] < thresholds[k]) << (7 - k));
        out[i] = v;
    }
    for (uint32_t x = whole * 8; x < pixels; ++x)
        if (in[x] < thresholds[x & 7]) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

inline int16_t Abs16(int v) { return static_cast<int16_t>(v < 0 ? -v : v); }

}  // namespace

void ThresholdLines(const BilevelBlock& b, uint8_t threshold) {
    uint8_t t[8];
    std::fill(std::begin(t), std::end(t), threshold);
    const uint32_t pixels = UsablePixels(b);
    for (uint32_t i = 0; i < b.lines; ++i)
        PackLine(b.in + i * b.inStride, b.out + i * b.outBytes, b.outBytes, pixels, t);
}

void DitherLines(const BilevelBlock& b) {
    const uint32_t pixels = UsablePixels(b);
    for (uint32_t i = 0; i < b.lines; ++i)
        PackLine(b.in + i * b.inStride, b.out + i * b.outBytes, b.outBytes, pixels,
                 kDitherMatrix[(b.linesBefore + i) & 7]);
}

void Diffuser::Reset() {
    for (auto& r : rows_) std::vector<int16_t>().swap(r);
    std::vector<int16_t>().swap(base_);
    std::vector<int16_t>().swap(mask_);
    width_ = 0;
}

int Diffuser::Process(const BilevelBlock& b) {
    const uint32_t pixels = UsablePixels(b);
    if (pixels == 0) {
        for (uint32_t i = 0; i < b.lines; ++i) std::memset(b.out + i * b.outBytes, 0, b.outBytes);
        return 0;
    }
    try {
        // Entry x + 1 holds the error of pixel x; entries 0 and pixels + 1
        // stay 0 so the neighbours of the edge pixels read as no error.
        if (width_ != pixels) {
            for (auto& r : rows_) r.assign(size_t{pixels} + 2, 0);
            base_.resize(pixels);
            mask_.resize(pixels);
            width_ = pixels;
        }
    } catch (const std::bad_alloc&) {
        Reset();
        return 127;
    }
    const uint32_t last = pixels - 1;
    for (uint32_t i = 0; i < b.lines; ++i) {
        const uint64_t phase = b.linesBefore + i;
        const int16_t* __restrict prev = rows_[(phase + 1) & 1].data();
        int16_t* __restrict cur = rows_[phase & 1].data();
        const uint8_t* __restrict line = b.in + i * b.inStride;
        // The line below, or this line for the last line of the block.
        const uint8_t* __restrict below = i + 1 < b.lines ? line + b.inStride : line;
        int16_t* __restrict base = base_.data();
        int16_t* __restrict mask = mask_.data();

        // Everything that does not depend on the error just made to the left,
        // in loops the compiler can vectorise: base = 16a + (d + 5e + 3f) where
        // the edge measure allows diffusion, 16a where it does not; mask keeps
        // or drops the left error 7g.
        for (size_t x = 0; x < last; ++x) {
            const int16_t a = line[x], bb = line[x + 1], c = below[x], d2 = below[x + 1];
            const int16_t edge = static_cast<int16_t>(Abs16(a - bb) + Abs16(a - c) + Abs16(d2 - c) + Abs16(d2 - bb));
            const int16_t m = static_cast<int16_t>(-(edge <= 70));
            base[x] = static_cast<int16_t>(16 * a + ((prev[x] + 5 * prev[x + 1] + 3 * prev[x + 2]) & m));
            mask[x] = m;
        }
        {
            // Last pixel: no right neighbour, so it stands in for itself, and
            // the errors above and above-right are taken equal to up-left.
            const int a = line[last], c = below[last];
            const int16_t m = 2 * std::abs(a - c) <= 70 ? -1 : 0;
            base[last] = static_cast<int16_t>(16 * a + ((9 * prev[last]) & m));
            mask[last] = m;
        }

        uint8_t* out = b.out + i * b.outBytes;
        std::memset(out, 0, b.outBytes);
        int g = cur[0];
        auto step = [&](size_t x) {
            int value = (base[x] + ((7 * g) & mask[x])) >> 4;
            value = value < 0 ? 0 : (value > 255 ? 255 : value);
            const unsigned dark = value < 128;
            g = dark ? value : value - 255;
            cur[x + 1] = static_cast<int16_t>(g);
            return dark;
        };
        const size_t whole = pixels / 8;
        for (size_t byte = 0; byte < whole; ++byte) {
            unsigned acc = 0;
            for (size_t k = 0; k < 8; ++k) acc = (acc << 1) | step(byte * 8 + k);
            out[byte] = static_cast<uint8_t>(acc);
        }
        unsigned acc = 0;
        for (size_t x = whole * 8; x < pixels; ++x) acc = (acc << 1) | step(x);
        if (pixels & 7) out[last >> 3] = static_cast<uint8_t>(acc << (8 - (pixels & 7)));
    }
    return 0;
}

}  // namespace tq482::scanner::imageproc
