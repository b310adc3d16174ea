/*
 * Chooses the halftone threshold matrix and density exponent for a resolution: 1200 dpi takes the
 * 32 x 32 screen and its exponent row, any other dpi the 16 x 16 one. With halftoning off, a
 * matrix of the same size filled with 128 is used instead.
 */
#include "render/enhance/threshold.h"

#include <array>
#include <cstddef>

namespace {

template <std::size_t N>
constexpr std::array<uint8_t, N> Filled(uint8_t v) {
    std::array<uint8_t, N> a{};
    a.fill(v);
    return a;
}

// Static constexpr arrays, so the pointer Band_SelectMatrix returns outlives the call.
constexpr auto kFixed16 = Filled<16 * 16>(128);
constexpr auto kFixed32 = Filled<32 * 32>(128);

// Exponents by density 0...7; 1200 dpi has no entry for 0 (the default is used).
constexpr double kGamma600[8] = {1.1, 3.0, 2.0, 1.5, 1.2, 0.9, 0.7, 0.5};
constexpr double kGamma1200[8] = {2.2, 4.4, 3.6, 2.7, 2.2, 1.75, 1.32, 1.1};
constexpr uint32_t kDefaultDensity = 4;

}  // namespace

ThresholdMatrix Band_SelectMatrix(uint32_t horizontalDpi, bool applyHalftone) {
    if (horizontalDpi == 1200)
        return {applyHalftone ? g_Threshold32 : kFixed32.data(), 32, 32};
    return {applyHalftone ? g_Threshold16 : kFixed16.data(), 16, 16};
}

double Band_DensityGamma(uint32_t dpi, uint32_t density) {
    // For example, density 9 becomes 4, giving 1.2 at 600 dpi.
    if (density > 7) density = kDefaultDensity;
    return dpi == 1200 ? kGamma1200[density] : kGamma600[density];
}
