// Band halftoning: 8-bit gray lines to 1-bit lines with the device's threshold
// matrix and density curve. Engine convention: a set bit is white.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "render/enhance/threshold.h"

// Density curve L[i] = floor(255 * (i / 255)^gamma + 0.5) for the resolution's
// density exponent (Band_DensityGamma). Applied to the thresholds, never to
// the pixels: a higher exponent lowers the thresholds, so more pixels turn
// white.
std::array<uint8_t, 256> Band_DensityCurve(uint32_t dpi, uint32_t density);

// Screens `lines` gray lines of `width` pixels into 1-bit lines of
// ceil(width / 8) bytes, most significant bit = leftmost pixel, pad bits of the
// last byte white. Line k is the page's line firstLine + k and uses matrix row
// (firstLine + k) mod matrix height, so the screen stays anchored at the
// page's top-left corner across bands. A pixel is white when its gray is 255,
// or when it is not 0 and at least the density-adjusted threshold; 0 is
// always black.
// In place is allowed (out == gray) as long as outStride <= grayStride.
void Band_HalftoneLines(const uint8_t* gray, size_t grayStride, uint8_t* out, size_t outStride,
                        uint32_t dpi, uint32_t density, const ThresholdMatrix& matrix,
                        uint32_t firstLine, uint32_t width, uint32_t lines);

// The same rule pixel by pixel, without the vector path; tests compare the two.
void Band_HalftoneLinesPlain(const uint8_t* gray, size_t grayStride, uint8_t* out,
                             size_t outStride, uint32_t dpi, uint32_t density,
                             const ThresholdMatrix& matrix, uint32_t firstLine, uint32_t width,
                             uint32_t lines);
