// The device's halftone screens: a 16 x 16 threshold matrix for 600 dpi and a
// 32 x 32 one for 1200 dpi (bytes 1...255, row by row), and the density
// exponents applied to them. The same screens are reported to the graphics
// engine as its halftone pattern, so host and engine screening match.
#pragma once
#include <cstdint>

struct ThresholdMatrix {
    const uint8_t* data;  // width x height thresholds, row by row
    uint32_t width;
    uint32_t height;
};

extern const uint8_t g_Threshold16[16 * 16];
extern const uint8_t g_Threshold32[32 * 32];

// The matrix for a horizontal resolution: 1200 dpi -> 32 x 32, else 16 x 16.
// With applyHalftone false (debug setting "ApplyHalftone" = 0) a matrix of the
// same size filled with 128, i.e. a fixed threshold.
ThresholdMatrix Band_SelectMatrix(uint32_t horizontalDpi, bool applyHalftone);

// Exponent applied to the thresholds for `Density` 0...7 (1 lightest, 7
// darkest) at a resolution: the 1200-dpi row at 1200 dpi, else the 600-dpi
// row. Values outside the table take the default density 4.
double Band_DensityGamma(uint32_t dpi, uint32_t density);
