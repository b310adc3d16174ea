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
            width_ = pixels;
        }
    } catch (const std::bad_alloc&) {
        Reset();
        return 127;
    }
    const uint32_t last = pixels - 1;
    for (uint32_t i = 0; i < b.lines; ++i) {
        const uint64_t phase = b.linesBefore + i;
        const int16_t* prev = rows_[(phase + 1) & 1].data();
        int16_t* cur = rows_[phase & 1].data();
        const uint8_t* line = b.in + i * b.inStride;
        // The line below, or this line for the last line of the block.
        const uint8_t* below = i + 1 < b.lines ? line + b.inStride : line;
        uint8_t* out = b.out + i * b.outBytes;
        std::memset(out, 0, b.outBytes);
        uint8_t acc = 0;
        for (uint32_t x = 0; x < pixels; ++x) {
            const int d = prev[x];
            int e = prev[x + 1], f = prev[x + 2];
            const int g = cur[x];
            const uint32_t xr = x < last ? x + 1 : x;  // never past the line's end
            if (x == last) e = f = d;
            const int a = line[x], bb = line[xr], c = below[x], d2 = below[xr];
            const int edge = std::abs(a - bb) + std::abs(a - c) + std::abs(d2 - c) + std::abs(d2 - bb);
            int value = a;
            if (edge <= 70) value += (d + 5 * e + 3 * f + 7 * g) >> 4;
            value = value <= 0 ? 0 : (value > 254 ? 255 : value);
            int err;
            if (value < 128) {
                acc |= static_cast<uint8_t>(0x80 >> (x & 7));
                err = value;
            } else {
                err = value - 255;
            }
            cur[x + 1] = static_cast<int16_t>(err);
            if ((x & 7) == 7 || x == last) {
                out[x >> 3] = acc;
                acc = 0;
            }
        }
    }
    return 0;
}

}  // namespace tq482::scanner::imageproc
