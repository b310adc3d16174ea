#include "render/enhance/halftone.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/enhance/bits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kChunk = 16;  // pixels per vector step

// Density-adjusted thresholds, one row per matrix row, each row extended by
// kChunk entries (entry j = T[row][j mod width]) so that the thresholds of
// any kChunk consecutive pixels are contiguous. Thresholds are raised to at
// least 1: "white when g != 0 and g >= T, or g = 255" is then simply g >= T'.
struct Screen {
    uint32_t width = 0, height = 0, stride = 0;
    std::vector<uint8_t> rows;

    Screen(uint32_t dpi, uint32_t density, const ThresholdMatrix& m)
        : width(m.width), height(m.height), stride(m.width + kChunk) {
        const auto curve = Band_DensityCurve(dpi, density);
        rows.resize(size_t{stride} * height);
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t j = 0; j < stride; ++j)
                rows[size_t{r} * stride + j] =
                    std::max<uint8_t>(curve[m.data[size_t{r} * width + j % width]], 1);
    }
    const uint8_t* Row(uint32_t line) const { return &rows[size_t{line % height} * stride]; }
};

// Pixels [x, width) of one line, one at a time; pad bits of the last byte white.
void ScreenTail(const uint8_t* g, uint8_t* o, const Screen& s, const uint8_t* t, uint32_t x,
                uint32_t width) {
    for (; x < width; x += 8) {
        unsigned byte = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t px = x + i;
            const bool white = px >= width || g[px] >= t[px % s.width];
            byte = (byte << 1) | (white ? 1u : 0u);
        }
        o[x / 8] = static_cast<uint8_t>(byte);
    }
}

bool ValidArgs(const uint8_t* gray, const uint8_t* out, const ThresholdMatrix& m) {
    return gray && out && m.data && m.width > 0 && m.height > 0;
}

}  // namespace

std::array<uint8_t, 256> Band_DensityCurve(uint32_t dpi, uint32_t density) {
    const double gamma = Band_DensityGamma(dpi, density);
    std::array<uint8_t, 256> lut{};
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        const double v = std::floor(255.0 * std::pow(static_cast<double>(x), gamma) + 0.5);
        lut[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    return lut;
}

void Band_HalftoneLinesPlain(const uint8_t* gray, size_t grayStride, uint8_t* out,
                             size_t outStride, uint32_t dpi, uint32_t density,
                             const ThresholdMatrix& matrix, uint32_t firstLine, uint32_t width,
                             uint32_t lines) {
    if (!ValidArgs(gray, out, matrix)) return;
    const Screen s(dpi, density, matrix);
    for (uint32_t k = 0; k < lines; ++k)
        ScreenTail(gray + k * grayStride, out + k * outStride, s, s.Row(firstLine + k), 0, width);
}

void Band_HalftoneLines(const uint8_t* gray, size_t grayStride, uint8_t* out, size_t outStride,
                        uint32_t dpi, uint32_t density, const ThresholdMatrix& matrix,
                        uint32_t firstLine, uint32_t width, uint32_t lines) {
    if (!ValidArgs(gray, out, matrix)) return;
    const Screen s(dpi, density, matrix);
    for (uint32_t k = 0; k < lines; ++k) {
        const uint8_t* g = gray + k * grayStride;
        uint8_t* o = out + k * outStride;
        const uint8_t* t = s.Row(firstLine + k);
        uint32_t x = 0;
#if defined(__SSE2__)
        // 16 pixels per step: g >= t  <=>  max(g, t) == g; the compare mask
        // comes out least significant bit first, so each byte is reversed.
        // Both source bytes are read before the two output bytes are stored,
        // which keeps the in-place case safe.
        for (; x + kChunk <= width; x += kChunk) {
            const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
            const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x % s.width));
            const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(gv, tv), gv));
            o[x / 8] = enhance_detail::kReverse[mask & 0xFF];
            o[x / 8 + 1] = enhance_detail::kReverse[(mask >> 8) & 0xFF];
        }
#endif
        ScreenTail(g, o, s, t, x, width);
    }
}
