/*
 * Runs each block of device lines through up to two stages and reports where the finished lines
 * lie. The first stage resamples, and runs only when the requested width differs from the raw
 * width. The second makes bilevel lines, and runs only for image modes 0 and 1. Each stage's
 * output becomes the next stage's input by replacing `data` and `stride`. So `result` points into
 * `block`, `resampled_` or `bilevel_`. Reset clears the resampler and diffuser state between scans
 * and releases both buffers.
 */
#include "scanner/imageproc/line_processor.h"

#include <algorithm>
#include <new>

namespace tq482::scanner::imageproc {

void LineProcessor::Reset() {
    resampler_.Reset();
    diffuser_.Reset();
    std::vector<uint8_t>().swap(resampled_);
    std::vector<uint8_t>().swap(bilevel_);
}

int LineProcessor::Process(const LineFormat& f, std::span<const uint8_t> block, uint32_t lines,
                           uint64_t linesDelivered, LineBlock& result) {
    result = {};
    const PixelLayout px = LayoutOf(f.deviceBits);
    const uint8_t* data = block.data();
    size_t stride = size_t{f.rawWidth} * px.bytesPerPixel;
    // Only whole lines in the block are counted, and a zero stride yields zero lines. For example,
    // rawWidth 100 at 3 bytes per pixel gives a stride of 300, so a 1000-byte block asked for 5
    // lines gives a count of 3.
    uint32_t count = stride ? static_cast<uint32_t>(std::min<size_t>(lines, block.size() / stride)) : 0;

    if (f.pixelsPerLine != f.rawWidth) {
        ResampleFormat rf{f.rawWidth, f.pixelsPerLine, f.rawLength, f.lines, f.deviceBits};
        // `count` is overwritten with the lines the resampler produced. This can be 0 when the
        // block only feeds its carry, and the bilevel stage is then skipped.
        if (resampler_.Process(rf, block, count, resampled_, count) != 0) return 127;
        data = resampled_.data();
        stride = size_t{f.pixelsPerLine} * px.bytesPerPixel;
    }

    if (f.imageMode <= 1 && count > 0) {
        BilevelBlock b;
        b.in = data;
        b.inStride = stride;
        b.outBytes = f.outLineBytes;
        b.pixels = std::min<uint32_t>(f.pixelsPerLine, static_cast<uint32_t>(stride));
        b.lines = count;
        b.linesBefore = linesDelivered;
        try {
            // An oversized request is turned into bad_alloc, so it fails through the same 127 path
            // as a real allocation failure.
            if (uint64_t{count} * f.outLineBytes > kMaxLineBuffer) throw std::bad_alloc();
            bilevel_.resize(size_t{count} * f.outLineBytes);
        } catch (const std::bad_alloc&) {
            return 127;
        }
        b.out = bilevel_.data();
        // Mode 0 is a fixed threshold. Mode 1 uses ordered dither for patterns 0 and 1, and
        // otherwise the diffuser, whose error rows run on into the next block.
        if (f.imageMode == 0)
            ThresholdLines(b, kLineArtThreshold);
        else if (f.halftonePattern < 2)
            DitherLines(b);
        else if (diffuser_.Process(b) != 0)
            return 127;
        data = bilevel_.data();
        stride = f.outLineBytes;
    }

    // The returned `lineBytes` is the stride of the last stage that ran.
    result.data = data;
    result.lineBytes = stride;
    result.count = count;
    return 0;
}

}  // namespace tq482::scanner::imageproc
