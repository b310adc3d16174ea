// Independent reference for the page path, written from the rules rather
// than from the driver code: gray from B, G, R, the density curve applied to
// the device's threshold matrices, and the screening rule.
#pragma once
#include <cstdint>
#include <vector>

// (17 B + 53 G + 30 R + 1) / 100 of one pixel given as R, G, B.
inline uint8_t RefGray(uint8_t r, uint8_t g, uint8_t b) {
    const unsigned v = (17u * b + 53u * g + 30u * r + 1u) / 100u;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Screens width x height gray pixels (one byte each, `stride` per line),
// page line numbers starting at firstLine. Returns lines of ceil(width / 8)
// bytes with set bits white (engine convention).
std::vector<uint8_t> RefScreen(const uint8_t* gray, uint32_t stride, uint32_t width,
                               uint32_t height, uint32_t dpi, uint32_t density,
                               bool applyHalftone = true, uint32_t firstLine = 0);
