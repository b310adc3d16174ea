#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "common/trace/trace.h"
#include "render/enhance/bits.h"
#include "render/enhance/enhance.h"
#include "render/enhance/page.h"

namespace {

using Spread = std::array<std::array<uint32_t, 16>, 8>;

// Eight bytes of eight consecutive lines form an 8 x 8 pixel block. For line
// i of the block and a nibble n (four pixels), kSpread*[i][n] puts one bit
// per pixel into the byte lane of that pixel (lane j = pixel j of the nibble,
// left to right); OR-ing the eight lines' words gives four output bytes.
// Clockwise, the block's last line becomes the leftmost (most significant)
// output pixel; counter-clockwise the first line does.
constexpr Spread MakeSpread(bool clockwise) {
    Spread t{};
    for (unsigned i = 0; i < 8; ++i)
        for (unsigned n = 0; n < 16; ++n) {
            uint32_t w = 0;
            for (unsigned j = 0; j < 4; ++j)
                if (n & (8u >> j)) w |= 1u << (8 * j + (clockwise ? i : 7 - i));
            t[i][n] = w;
        }
    return t;
}
constexpr Spread kSpreadCw = MakeSpread(true);
constexpr Spread kSpreadCcw = MakeSpread(false);

}  // namespace

void Band_Rotate90(const uint8_t* src, uint32_t w, uint32_t h, size_t srcStride, uint8_t* dst,
                   bool clockwise) {
    if (!src || !dst || w == 0 || h == 0) return;
    const size_t dstStride = (h + 7) / 8;
    // Only bytes inside both the line and the image are read; the rest is 0.
    const size_t readBytes = std::min<size_t>(srcStride, (w + 7) / 8);
    // Clockwise, destination column H-1-y must start a byte for every block:
    // the image is taken as if `pad` zero lines stood above line 0.
    const uint32_t pad = clockwise ? static_cast<uint32_t>(dstStride * 8 - h) : 0;
    const Spread& spread = clockwise ? kSpreadCw : kSpreadCcw;
    const std::vector<uint8_t> zeros(readBytes, 0);

    for (size_t block = 0; block < dstStride; ++block) {
        // Line pointers of the block; missing lines read as zero bytes.
        const uint8_t* line[8];
        for (unsigned i = 0; i < 8; ++i) {
            const int64_t y = static_cast<int64_t>(block * 8 + i) - pad;
            const bool inside = y >= 0 && y < static_cast<int64_t>(h);
            line[i] = inside ? src + static_cast<size_t>(y) * srcStride : zeros.data();
        }
        const size_t dstCol = clockwise ? dstStride - 1 - block : block;
        for (size_t bx = 0; bx < readBytes; ++bx) {
            uint32_t hi = 0, lo = 0;
            for (unsigned i = 0; i < 8; ++i) {
                const uint8_t b = line[i][bx];
                hi |= spread[i][b >> 4];
                lo |= spread[i][b & 15];
            }
            if ((hi | lo) == 0) continue;  // destination is zero-filled
            for (unsigned j = 0; j < 8; ++j) {
                const uint64_t x = bx * 8 + j;  // source column
                if (x >= w) break;
                const uint8_t v = static_cast<uint8_t>((j < 4 ? hi : lo) >> (8 * (j & 3)));
                const uint64_t dstLine = clockwise ? x : w - 1 - x;
                dst[dstLine * dstStride + dstCol] = v;
            }
        }
    }
}

void Band_Rotate90Plain(const uint8_t* src, uint32_t w, uint32_t h, size_t srcStride,
                        uint8_t* dst, bool clockwise) {
    if (!src || !dst) return;
    const size_t dstStride = (h + 7) / 8;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (x / 8 >= srcStride) break;
            if (!(src[y * srcStride + x / 8] & (0x80 >> (x % 8)))) continue;
            const uint64_t dx = clockwise ? h - 1 - y : y;
            const uint64_t dy = clockwise ? x : w - 1 - x;
            dst[dy * dstStride + dx / 8] |= static_cast<uint8_t>(0x80 >> (dx % 8));
        }
}

void Band_Rotate180(uint8_t* data, size_t bytes) {
    if (!data || bytes == 0) return;
    const auto& rev = enhance_detail::kReverse;
    size_t i = 0, j = bytes - 1;
    for (; i < j; ++i, --j) {
        const uint8_t a = data[i];
        data[i] = rev[data[j]];
        data[j] = rev[a];
    }
    if (i == j) data[i] = rev[data[i]];  // middle byte of an odd count
}

bool Band_RotatePage(JOB& job, int direction) {
    DBG_SCOPE(1, "Band_RotatePage");
    if (!PageHoldsImage(job)) {
        Dbg_Msg(4, "source buffer is NULL!");
        return false;
    }
    const uint32_t w = job.fmWidth, h = job.fmHeight;
    const uint32_t dstStride = (h + 7) / 8;
    const uint64_t size = uint64_t{w} * dstStride;
    std::vector<uint8_t> rotated;
    if (!AllocatePage(rotated, size, 0x00)) {
        Dbg_Msg(4, "allocate rotate memory fail!");
        return false;
    }
    Band_Rotate90(job.page.data(), w, h, job.fmWidthBytes, rotated.data(), direction == 1);
    job.page = std::move(rotated);
    job.fmWidth = h;
    job.fmHeight = w;
    job.fmWidthBytes = dstStride;
    job.rawSize = static_cast<uint32_t>(size);
    return true;
}
