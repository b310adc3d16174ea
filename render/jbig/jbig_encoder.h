// Page encoder for the printer's JBIG page data: one bit plane, the lowest
// resolution layer only, one stripe holding every line, the three-line
// template with typical prediction (TPBON), and the adaptive-template pixel
// moved to (x - 8, y) by an ATMOVE segment before the first line.
//
// Output, in order: the ATMOVE segment (FF 06 00 00 00 00 08 00), the
// protected stripe coded data, SDNORM (FF 02). No image header: the printer
// learns the size from the page record. Pixels are 1 = black, most significant
// bit leftmost; the image is 8 x lineBytes pixels wide (pad bits included).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tq482::jbig {

// The only adaptive-template offset the page data uses.
inline constexpr int kAtOffset = 8;

// Encodes `length` bytes of page (length / lineBytes lines of lineBytes
// bytes; any lineBytes >= 1) into out. Reads exactly `length` bytes of page.
// Returns the length of the complete output; when it would not fit in
// `capacity` bytes, returns minus the length it needs, having written nothing
// beyond out[capacity - 1]. Returns 0 for unusable arguments: lineBytes 0,
// length not a whole number of lines, atOffset other than kAtOffset.
int64_t EncodePage(const uint8_t* page, size_t length, uint8_t* out, size_t capacity,
                   size_t lineBytes, int atOffset);

// The same encoding, pixel by pixel without any shortcut; kept as the
// reference the fast path is checked against. Same contract as EncodePage.
int64_t EncodePageReference(const uint8_t* page, size_t length, uint8_t* out,
                            size_t capacity, size_t lineBytes, int atOffset);

// The 20-byte bi-level image header that describes EncodePage's output to a
// standard decoder (X = 8 x lineBytes, Y = lines, one stripe, MX = 8, TPBON).
std::array<uint8_t, 20> MakeImageHeader(size_t lineBytes, uint32_t lines);

}  // namespace tq482::jbig
