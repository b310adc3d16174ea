// Tiling: target pixel (x, y) = source pixel (x mod w, y mod h), both counted
// from the top-left corner.
#include <algorithm>
#include <cstring>

#include "common/bitmap/bmp_file.h"
#include "common/bitmap/ibitmap.h"

using namespace tq482::bitmap;

namespace {

// Fills a target row of W pixels by repeating a source row of w pixels.
void RepeatRow(const uint8_t* src, int w, uint8_t* dst, int W, int bits) {
    if (bits >= 8) {
        const size_t unit = static_cast<size_t>(w) * (bits / 8);
        const size_t total = static_cast<size_t>(W) * (bits / 8);
        for (size_t at = 0; at < total; at += unit) std::memcpy(dst + at, src, std::min(unit, total - at));
        return;
    }
    // 1 and 4 bits: pixel by pixel, high bits first.
    const int perByte = 8 / bits;
    const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
    for (int x = 0; x < W; ++x) {
        const int sx = x % w;
        const int sShift = 8 - bits * (sx % perByte + 1);
        const int dShift = 8 - bits * (x % perByte + 1);
        const uint8_t v = (src[sx / perByte] >> sShift) & mask;
        uint8_t& d = dst[x / perByte];
        d = static_cast<uint8_t>((d & ~(mask << dShift)) | (v << dShift));
    }
}

int TiledImage(const char* source, const char* target, int W, int H) {
    if (!UsablePaths(source, target)) return kBmpBadArgument;
    if (W < 1 || H < 1) {
        Dbg_Msg(4, "w or h error!");
        return kBmpBadArgument;
    }
    BmpSource src;
    const int rc = src.Open(source, HeaderMessages::Detailed);
    if (rc != kBmpOk) return rc;
    const BmpInfo& info = src.Info();
    const uint32_t h = static_cast<uint32_t>(info.height);

    const uint32_t dstStride = iBitmap_LineBytes(info.bits, W);
    const uint32_t blockLines = LinesPerBlock(std::max(info.stride, dstStride), H);
    std::vector<uint8_t> row;
    std::vector<uint8_t> block;
    if (!Allocate(row, info.stride) ||
        !Allocate(block, static_cast<size_t>(blockLines) * dstStride))
        return kBmpNoMemory;

    // Rows are stored bottom-up: target stored row 0 is top row H-1, which
    // repeats source top row (H-1) mod h, stored as row h-1-((H-1) mod h).
    // From there on both advance one stored row at a time, the source wrapping.
    uint32_t s = h - 1 - (static_cast<uint32_t>(H - 1) % h);
    auto seek = [&src](uint32_t at) {
        if (src.SeekRow(at)) return true;
        Dbg_Msg(4, "fread data fail!");
        return false;
    };
    if (!seek(s)) return kBmpIoFail;
    return WriteInBlocks(
        target, info.bits, info.xPelsPerMeter, W, H, blockLines, "fwrite data fail!",
        [&](uint32_t, uint32_t lines, const uint8_t*& rows) {
            for (uint32_t k = 0; k < lines; ++k) {
                if (!src.ReadRows(row.data(), 1, "fread data fail!")) return kBmpIoFail;
                RepeatRow(row.data(), info.width,
                          block.data() + static_cast<size_t>(k) * dstStride, W, info.bits);
                if (++s == h && !seek(s = 0)) return kBmpIoFail;
            }
            rows = block.data();
            return kBmpOk;
        });
}

}  // namespace

int iBitmap_BMPTiledImage(iBitmap* /*obj*/, const char* source, const char* target, int width,
                          int height) {
    return RunLogged("iBitmap_BMPTiledImage", [&] { return TiledImage(source, target, width, height); });
}
