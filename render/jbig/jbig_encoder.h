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
#include <functional>
#include <memory>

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

// The same coding for a page that arrives a line at a time (the encoder keeps
// three lines), its output handed to `drain` in pieces as it is made. Lines
// are lineBytes bytes (lineBytes >= 1); the page ends at Finish.
class StreamEncoder {
public:
    // Takes the next piece of output; false stops the encoder.
    using Drain = std::function<bool(const uint8_t* data, size_t size)>;

    StreamEncoder(size_t lineBytes, Drain drain);
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    void PutLine(const uint8_t* line);
    // Ends the page; the length of the whole output, or -1 when the drain
    // refused a piece.
    int64_t Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The 20-byte bi-level image header that describes EncodePage's output to a
// standard decoder (X = 8 x lineBytes, Y = lines, one stripe, MX = 8, TPBON).
std::array<uint8_t, 20> MakeImageHeader(size_t lineBytes, uint32_t lines);

}  // namespace tq482::jbig
