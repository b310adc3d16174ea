// The line processing on any scan geometry: sizes and modes from the input,
// then blocks of lines of whatever length the rest of the input gives.
#include <cstddef>
#include <cstdint>
#include <span>

#include "scanner/imageproc/line_processor.h"

namespace ip = tq482::scanner::imageproc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    ip::LineFormat f;
    f.rawWidth = 1 + data[0] % 64;
    f.pixelsPerLine = 1 + data[1] % 200;
    f.rawLength = data[2] % 64;
    f.lines = 1 + data[3] % 200;
    static constexpr uint32_t kBits[] = {8, 16, 24, 48};
    f.imageMode = data[4] % 5;
    f.deviceBits = f.imageMode <= 1 ? 8 : kBits[data[5] % 4];
    f.halftonePattern = data[6] % 4;
    const uint32_t bpp = f.imageMode <= 1 ? 1 : f.deviceBits;
    // Sometimes the output line is shorter than the pixels need.
    f.outLineBytes = f.pixelsPerLine * bpp / 8 + (data[7] % 3) - 1;
    if (static_cast<int32_t>(f.outLineBytes) <= 0) f.outLineBytes = 1;
    const uint32_t blockLines = 1 + data[8] % 17;

    ip::LineProcessor proc;
    std::span<const uint8_t> rest(data + 12, size - 12);
    const size_t lineBytes = size_t{f.rawWidth} * (f.deviceBits / 8);
    uint64_t delivered = 0;
    while (!rest.empty()) {
        const size_t take = std::min(rest.size(), blockLines * lineBytes);
        ip::LineBlock lb;
        if (proc.Process(f, rest.first(take), blockLines, delivered, lb) == 0) {
            // Touch the last byte of every line handed out: ASan checks it is ours.
            unsigned sink = 0;
            for (uint32_t i = 0; i < lb.count; ++i) sink += lb.data[i * lb.lineBytes + lb.lineBytes - 1];
            if (sink > 255u * lb.count) __builtin_trap();  // never; keeps the reads
            delivered += lb.count;
        }
        rest = rest.subspan(take);
    }
    return 0;
}
