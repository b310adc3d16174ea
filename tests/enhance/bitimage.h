// A small 1-bit image for the enhancement tests: lines of `stride` bytes,
// most significant bit leftmost.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

struct BitImage {
    uint32_t w = 0, h = 0, stride = 0;
    std::vector<uint8_t> bits;

    BitImage() = default;
    // The stride defaults to whole bytes for the width, for example width 13 gives (13 + 7) / 8 =
    // 2, while a nonzero lineBytes overrides it and may even be shorter than the width needs.
    BitImage(uint32_t width, uint32_t height, uint32_t lineBytes = 0, uint8_t fill = 0)
        : w(width), h(height), stride(lineBytes ? lineBytes : (width + 7) / 8),
          bits(size_t{stride} * height, fill) {}

    // Pixel x sits in byte x / 8 under mask 0x80 >> (x % 8), for example x = 10 is byte 1, mask
    // 0x20; nothing checks x against w or the stride.
    bool Get(uint32_t x, uint32_t y) const { return bits[y * stride + x / 8] & (0x80 >> (x % 8)); }
    void Set(uint32_t x, uint32_t y, bool v) {
        uint8_t& b = bits[y * stride + x / 8];
        b = v ? (b | (0x80 >> (x % 8))) : (b & ~(0x80 >> (x % 8)));
    }
    static BitImage Random(uint32_t w, uint32_t h, uint32_t seed, uint32_t lineBytes = 0) {
        BitImage im(w, h, lineBytes);
        std::mt19937 rng(seed);
        // Every byte is randomised, including pad bits past the width in the last byte of each
        // line.
        for (auto& b : im.bits) b = static_cast<uint8_t>(rng());
        return im;
    }
};
