// Resampling of scanned lines to the size the caller asked for. The device
// scans at one of a few fixed resolutions; this stretches or shrinks each
// block of lines bilinearly, horizontally by Wout/Win and vertically by
// Lines/RawLength, carrying the last input lines of a block over to the next
// so the output has no seams between device reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tq482::scanner::imageproc {

struct ResampleFormat {
    uint32_t inWidth = 0;     // pixels per input line (raw width without pad)
    uint32_t outWidth = 0;    // pixels per output line (PixelsPerLine)
    uint32_t inLength = 0;    // lines of the whole scan at the device resolution
    uint32_t outLength = 0;   // lines of the whole delivered image (Lines)
    uint32_t deviceBits = 8;  // bits per pixel: 8, 16 (grey), 24, 48 (colour)

    bool operator==(const ResampleFormat&) const = default;
};

// Byte layout of one pixel. 16-bit samples (deviceBits 16 and 48) are
// little-endian and interpolated as whole samples.
struct PixelLayout {
    uint32_t bytesPerPixel;   // B, at least 1
    uint32_t bytesPerSample;  // 1 or 2
    uint32_t samplesPerPixel; // B / bytesPerSample
};
PixelLayout LayoutOf(uint32_t deviceBits);

// Largest buffer the line processing will ask for; bigger requests are
// treated like a failed allocation.
inline constexpr size_t kMaxLineBuffer = size_t{1} << 30;

class Resampler {
public:
    // Resamples `lines` input lines (each inWidth * B bytes, back to back in
    // `in`) into `out`, which is resized to the produced lines. `outLines`
    // receives their count (0 is a valid result for a block that only feeds
    // the carry). A changed format starts a new image. Returns 0, or 127 when
    // a buffer cannot be had; `out` is then empty.
    int Process(const ResampleFormat& format, std::span<const uint8_t> in, uint32_t lines,
                std::vector<uint8_t>& out, uint32_t& outLines);

    // Forgets the carry and the running counts (end of a scan); frees memory.
    void Reset();

    uint64_t LinesConsumed() const { return consumed_; }
    uint64_t LinesProduced() const { return produced_; }
    uint32_t CarryLines() const { return carryLines_; }

private:
    void PrepareColumns(const PixelLayout& px);

    ResampleFormat format_{};
    bool started_ = false;
    uint64_t consumed_ = 0;  // input lines consumed before this block (I)
    uint64_t produced_ = 0;  // output lines produced before this block (O)
    std::vector<uint8_t> carry_;
    uint32_t carryLines_ = 0;
    // Per output sample: byte offsets of the left and right source samples and
    // the weight of the right one in 1/65536.
    std::vector<uint32_t> left_, right_, weight_;
    std::vector<uint64_t> blend_;  // one vertically blended input line
};

}  // namespace tq482::scanner::imageproc
