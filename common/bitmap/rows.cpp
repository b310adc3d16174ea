// Row operations: stride, gray conversion, lookup table.
#include <array>

#include "common/bitmap/ibitmap.h"

// For example, 1-bit width 100 gives 13 bytes, rounded to 16. 24-bit width 5 gives 15, rounded to
// 16. 32-bit width 16384 gives 65536, which is above 0xFFFF and so returns 0.
uint32_t iBitmap_LineBytes(int bitsPerPixel, int width) {
    if (width < 1) return 0;
    // The arithmetic is 64-bit so that 4 x width cannot wrap before the 0xFFFF test.
    const uint64_t w = static_cast<uint64_t>(width);
    uint64_t bytes = 0;
    switch (bitsPerPixel) {
        case 1: bytes = (w + 7) / 8; break;
        case 4: bytes = (w + 1) / 2; break;
        case 8: bytes = w; break;
        case 16: bytes = 2 * w; break;
        case 24: bytes = 3 * w; break;
        case 32: bytes = 4 * w; break;
        default: return 0;
    }
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4.
    bytes = (bytes + 3) & ~uint64_t{3};
    return bytes > 0xFFFF ? 0 : static_cast<uint32_t>(bytes);
}

namespace {

inline uint8_t GrayOf(uint32_t blue, uint32_t green, uint32_t red) {
    // The weights sum to 100, so white (255, 255, 255) gives 25501 / 100 = 255.
    return static_cast<uint8_t>((17 * blue + 53 * green + 30 * red + 1) / 100);
}

// The fields are blue in bits 0-4, green in bits 5-9 and red in bits 10-14. The weights are eight
// times larger to stretch 5-bit values, so an all-31 pixel gives 24801 / 100 = 248.
inline uint8_t GrayOf555(uint32_t v) {
    return static_cast<uint8_t>(
        (424 * ((v >> 5) & 31) + 136 * ((v >> 10) & 31) + 240 * (v & 31) + 1) / 100);
}

// Palette entries are 4 bytes each, blue then green then red then one unused byte. Table slots
// beyond entries stay 0.
std::array<uint8_t, 256> PaletteGray(const uint8_t* palette, int entries) {
    std::array<uint8_t, 256> gray{};
    for (int i = 0; i < entries; ++i) {
        const uint8_t* q = palette + 4 * i;
        gray[i] = GrayOf(q[0], q[1], q[2]);
    }
    return gray;
}

// 1- and 4-bit rows expand, so in place they are converted from the last
// pixel of the last row backwards; every other bit count from the front.
template <typename PixelToGray>
void ExpandBackwards(const uint8_t* src, uint8_t* dst, int width, int rows, uint32_t srcStride,
                     uint32_t dstStride, PixelToGray gray) {
    // Converting rows from last to first and pixels from right to left matters when dst is src. A
    // destination byte sits at or after its source byte, so no source byte is overwritten before
    // it is read.
    for (int r = rows - 1; r >= 0; --r) {
        const uint8_t* s = src + static_cast<size_t>(r) * srcStride;
        uint8_t* d = dst + static_cast<size_t>(r) * dstStride;
        for (int x = width - 1; x >= 0; --x) d[x] = gray(s, x);
    }
}

template <typename PixelToGray>
void ConvertForwards(const uint8_t* src, uint8_t* dst, int width, int rows, uint32_t srcStride,
                     uint32_t dstStride, PixelToGray gray) {
    // Converting from the front is safe in place because the gray output is never longer than the
    // source row here.
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = src + static_cast<size_t>(r) * srcStride;
        uint8_t* d = dst + static_cast<size_t>(r) * dstStride;
        for (int x = 0; x < width; ++x) d[x] = gray(s, x);
    }
}

}  // namespace

void iBitmap_LineToGray(iBitmap* /*obj*/, const uint8_t* src, uint8_t* dst, int width, int rows,
                        uint32_t srcStride, uint32_t dstStride, const uint8_t* palette,
                        int bits) {
    if (!src || !dst || width < 1 || rows < 1) return;
    switch (bits) {
        case 1:
            ExpandBackwards(src, dst, width, rows, srcStride, dstStride,
                            [](const uint8_t* s, int x) -> uint8_t {
                                // For example, x = 10 reads byte 1 under mask 0x20.
                                return (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                            });
            break;
        case 4: {
            // Without a palette, 4- and 8-bit rows are left unwritten.
            if (!palette) return;
            const auto gray = PaletteGray(palette, 16);
            ExpandBackwards(src, dst, width, rows, srcStride, dstStride,
                            [&gray](const uint8_t* s, int x) -> uint8_t {
                                const uint8_t b = s[x >> 1];
                                // Even x takes the high nibble and odd x takes the low nibble.
                                return gray[(x & 1) ? (b & 15) : (b >> 4)];
                            });
            break;
        }
        case 8: {
            if (!palette) return;
            const auto gray = PaletteGray(palette, 256);
            ConvertForwards(src, dst, width, rows, srcStride, dstStride,
                            [&gray](const uint8_t* s, int x) { return gray[s[x]]; });
            break;
        }
        case 16:
            ConvertForwards(src, dst, width, rows, srcStride, dstStride,
                            [](const uint8_t* s, int x) {
                                // The two bytes form a little-endian 16-bit pixel.
                                return GrayOf555(s[2 * x] | (s[2 * x + 1] << 8));
                            });
            break;
        case 24:
        case 32: {
            const int bytes = bits / 8;  // a 32-bit pixel's fourth byte is ignored
            ConvertForwards(src, dst, width, rows, srcStride, dstStride,
                            [bytes](const uint8_t* s, int x) {
                                const uint8_t* p = s + bytes * x;
                                return GrayOf(p[0], p[1], p[2]);
                            });
            break;
        }
        default:
            break;
    }
}

void iBitmap_ApplyLUT(iBitmap* /*obj*/, uint8_t* rows, const uint8_t* table, int width,
                      int rowCount, int bits) {
    if (!rows || !table || width < 1 || rowCount < 1 || (bits != 8 && bits != 24)) return;
    const uint32_t stride = iBitmap_LineBytes(bits, width);
    // A stride of 0 means the row is outside the supported range, and the rows are left unchanged.
    if (stride == 0) return;
    // Only pixel bytes are mapped, not padding. For example, 24-bit width 5 maps 15 of each
    // 16-byte row.
    const size_t pixelBytes = static_cast<size_t>(width) * (bits / 8);
    for (int r = 0; r < rowCount; ++r) {
        uint8_t* p = rows + static_cast<size_t>(r) * stride;
        for (size_t i = 0; i < pixelBytes; ++i) p[i] = table[p[i]];
    }
}
