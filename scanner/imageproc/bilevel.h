// Conversion of 8-bit grey lines to one bit per pixel: fixed threshold,
// ordered dither and error diffusion. A set bit is a dark pixel; bits are
// packed most significant first. Output lines are `outBytes` long and no
// pixel is ever written past them, whatever the pixel count says.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tq482::scanner::imageproc {

struct BilevelBlock {
    const uint8_t* in = nullptr;  // lines of 8-bit grey samples
    size_t inStride = 0;          // bytes from one input line to the next
    uint8_t* out = nullptr;       // lines of outBytes bytes, back to back
    size_t outBytes = 0;          // bytes per output line
    uint32_t pixels = 0;          // pixels per line
    uint32_t lines = 0;           // lines in the block
    uint64_t linesBefore = 0;     // lines delivered before this block (phase)
};

// Bit x is set when the sample is below `threshold`.
void ThresholdLines(const BilevelBlock& b, uint8_t threshold);

// Threshold from the 8x8 matrix at row (linesBefore + line) & 7, column x & 7.
void DitherLines(const BilevelBlock& b);

// The dither matrix, for tests and the simulator.
extern const uint8_t kDitherMatrix[8][8];

// Error diffusion. Keeps two rows of errors between blocks of one scan so the
// diffusion runs on across device reads.
class Diffuser {
public:
    // Returns 0, or 127 when the error rows cannot be had (the block is not
    // converted then).
    int Process(const BilevelBlock& b);
    // Forgets the errors (end of a scan) and frees them.
    void Reset();

private:
    std::vector<int16_t> rows_[2];
    void PrepareLine(const uint8_t* line, const BilevelBlock& b, uint32_t i, const int16_t* above,
                     int16_t* base, int16_t* mask) const;
    void DiffusePair(const int16_t* base1, const int16_t* mask1, int16_t* row1, uint8_t* out1,
                     const int16_t* base2, const int16_t* mask2, int16_t* row2, uint8_t* out2,
                     size_t outBytes) const;

    std::vector<int16_t> base_, mask_, base2_, mask2_;  // per-line work of the diffusion
    uint32_t width_ = 0;
};

}  // namespace tq482::scanner::imageproc
