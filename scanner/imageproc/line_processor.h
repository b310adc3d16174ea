// The line processing ReadScan applies to every block of device lines before
// handing them out: resampling to the requested size, then for line art a
// fixed threshold and for halftone an ordered dither or error diffusion.
// One object per scan; its state (the resampler's carry, the diffusion's
// error rows) runs on from block to block and is dropped by Reset().
//
//   LineProcessor proc;                       // per scan
//   LineBlock lb;
//   if (proc.Process(fmt, block, n, linesDelivered, lb) != 0) -> fail with 127
//   copy lb.count lines of lb.lineBytes from lb.data; linesDelivered += lb.count
//   proc.Reset();                             // StopScan
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scanner/imageproc/bilevel.h"
#include "scanner/imageproc/resample.h"

namespace tq482::scanner::imageproc {

// What the scan parameters say about the lines (names of the scan state).
struct LineFormat {
    uint32_t rawWidth = 0;       // device pixels per line after pad removal (wRawWidth - dwPadPixels)
    uint32_t rawLength = 0;      // device lines of the whole scan (wRawLength)
    uint32_t pixelsPerLine = 0;  // PixelsPerLine
    uint32_t lines = 0;          // Lines
    uint32_t deviceBits = 8;     // byDeviceBits
    uint8_t imageMode = 2;       // ImageMode as the caller gave it (0 line art, 1 halftone)
    uint8_t halftonePattern = 0; // HalftonePattern: below 2 dither, else diffusion
    uint32_t outLineBytes = 0;   // dwOutLineBytes
};

struct LineBlock {
    const uint8_t* data = nullptr;  // `count` lines of `lineBytes` bytes
    size_t lineBytes = 0;
    uint32_t count = 0;
};

inline constexpr uint8_t kLineArtThreshold = 127;

class LineProcessor {
public:
    // Processes `lines` device lines held back to back in `block` (each
    // rawWidth * deviceBits / 8 bytes, pad already removed). On success
    // (0) `result` describes the lines to hand out: either `block` itself
    // or memory of this object, valid until the next call. A buffer that
    // cannot be had returns 127 and an empty result; nothing unprocessed is
    // ever handed out.
    int Process(const LineFormat& format, std::span<const uint8_t> block, uint32_t lines,
                uint64_t linesDelivered, LineBlock& result);

    // Drops the state of the scan and frees its memory.
    void Reset();

private:
    Resampler resampler_;
    Diffuser diffuser_;
    std::vector<uint8_t> resampled_;
    std::vector<uint8_t> bilevel_;
};

}  // namespace tq482::scanner::imageproc
