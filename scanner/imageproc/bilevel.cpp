#include "scanner/imageproc/bilevel.h"

#include <algorithm>
#include <array>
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

// Every value the diffusion can reach: errors lie in -127..127 and their
// weights sum to 16, so a + (weighted errors >> 4) lies in -127..382.
constexpr int kSettleMin = -128, kSettleMax = 383;

// For each value: 7 x the error passed on in the high half (what the next
// pixel needs first), the error << 1 | output bit in the low half. Values
// are first limited to 0..255; below 128 the pixel is dark and passes on its
// value, else it is light and passes on value - 255.
constexpr auto kSettle = [] {
    std::array<int32_t, kSettleMax - kSettleMin + 1> t{};
    for (int v = kSettleMin; v <= kSettleMax; ++v) {
        const int value = v < 0 ? 0 : (v > 255 ? 255 : v);
        const int dark = value < 128;
        const int g = dark ? value : value - 255;
        t[v - kSettleMin] = static_cast<int32_t>(static_cast<uint32_t>(7 * g) << 16 | static_cast<uint16_t>(g * 2 + dark));
    }
    return t;
}();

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
    for (auto* v : {&base_, &mask_, &base2_, &mask2_}) std::vector<int16_t>().swap(*v);
    width_ = 0;
}

// The part of each pixel's value that does not depend on the error made just
// to its left, in a loop the compiler can vectorise: base = 16a, plus
// d + 5e + 3f when the errors above are known (`above`), where the edge
// measure allows diffusion; mask is -1 there and 0 where it does not.
void Diffuser::PrepareLine(const uint8_t* __restrict line, const BilevelBlock& b, uint32_t i,
                           const int16_t* __restrict above, int16_t* __restrict base, int16_t* __restrict mask) const {
    // The line below, or this line for the last line of the block.
    const uint8_t* __restrict below = i + 1 < b.lines ? line + b.inStride : line;
    const size_t last = width_ - 1;
    for (size_t x = 0; x < last; ++x) {
        const int16_t a = line[x], bb = line[x + 1], c = below[x], d2 = below[x + 1];
        const int16_t edge = static_cast<int16_t>(Abs16(a - bb) + Abs16(a - c) + Abs16(d2 - c) + Abs16(d2 - bb));
        mask[x] = static_cast<int16_t>(-(edge <= 70));
        base[x] = static_cast<int16_t>(16 * a);
    }
    // Last pixel: no right neighbour, so it stands in for itself.
    mask[last] = static_cast<int16_t>(-(2 * std::abs(line[last] - below[last]) <= 70));
    base[last] = static_cast<int16_t>(16 * line[last]);
    if (above) {
        for (size_t x = 0; x < last; ++x)
            base[x] = static_cast<int16_t>(base[x] + ((above[x] + 5 * above[x + 1] + 3 * above[x + 2]) & mask[x]));
        // The errors above and above-right of the last pixel are taken equal to up-left.
        base[last] = static_cast<int16_t>(base[last] + ((9 * above[last]) & mask[last]));
    }
}

void Diffuser::DiffusePair(const int16_t* base1, const int16_t* mask1, int16_t* row1, uint8_t* out1,
                           const int16_t* base2, const int16_t* mask2, int16_t* row2, uint8_t* out2,
                           size_t outBytes) const {
    const size_t pixels = width_, last = pixels - 1;
    std::memset(out1, 0, outBytes);
    if (base2) std::memset(out2, 0, outBytes);
    // value -> settle entry; g7 is 7 x the error just passed on.
    auto settle = [](int value) { return kSettle[value - kSettleMin]; };
    int g7a = 7 * row1[0], g7b = 7 * row2[0];
    unsigned acc1 = 0, acc2 = 0;
    auto first = [&](size_t x) {
        const int32_t t = settle((base1[x] + (g7a & mask1[x])) >> 4);
        g7a = t >> 16;
        acc1 = (acc1 << 1) | (t & 1);
        row1[x + 1] = static_cast<int16_t>(static_cast<int16_t>(t) >> 1);
        if ((x & 7) == 7) out1[x >> 3] = static_cast<uint8_t>(acc1);
    };
    // Line two reads line one's fresh errors (row1) as the errors above it.
    auto second = [&](size_t x, int above) {
        const int32_t t = settle((base2[x] + ((above + g7b) & mask2[x])) >> 4);
        g7b = t >> 16;
        acc2 = (acc2 << 1) | (t & 1);
        row2[x + 1] = static_cast<int16_t>(static_cast<int16_t>(t) >> 1);
        if ((x & 7) == 7) out2[x >> 3] = static_cast<uint8_t>(acc2);
    };
    first(0);
    if (base2) {
        for (size_t x = 1; x < pixels; ++x) {
            first(x);
            second(x - 1, row1[x - 1] + 5 * row1[x] + 3 * row1[x + 1]);
        }
        second(last, 9 * row1[last]);
    } else {
        for (size_t x = 1; x < pixels; ++x) first(x);
    }
    if (pixels & 7) {
        out1[last >> 3] = static_cast<uint8_t>(acc1 << (8 - (pixels & 7)));
        if (base2) out2[last >> 3] = static_cast<uint8_t>(acc2 << (8 - (pixels & 7)));
    }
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
            for (auto* v : {&base_, &mask_, &base2_, &mask2_}) v->resize(pixels);
            width_ = pixels;
        }
    } catch (const std::bad_alloc&) {
        Reset();
        return 127;
    }
    // Lines go in pairs: the second line runs one pixel behind the first,
    // which has by then made the errors above it. The two chains of errors
    // from the left are independent, so the processor works on both at once.
    for (uint32_t i = 0; i < b.lines; i += 2) {
        const uint64_t phase = b.linesBefore + i;
        const uint8_t* line = b.in + i * b.inStride;
        const bool pair = i + 1 < b.lines;
        int16_t* rowA = rows_[(phase + 1) & 1].data();  // errors above line i; then line i + 1's
        int16_t* rowB = rows_[phase & 1].data();        // line i's errors
        PrepareLine(line, b, i, rowA, base_.data(), mask_.data());
        if (pair) PrepareLine(line + b.inStride, b, i + 1, nullptr, base2_.data(), mask2_.data());
        DiffusePair(base_.data(), mask_.data(), rowB, b.out + i * b.outBytes,
                    pair ? base2_.data() : nullptr, mask2_.data(), rowA, b.out + (i + 1) * b.outBytes, b.outBytes);
    }
    return 0;
}

}  // namespace tq482::scanner::imageproc
