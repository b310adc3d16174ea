// Gray -> 1-bit black/white BMP, by a threshold matrix (halftone screening)
// or at a fixed threshold (line art). Set bits are white.
#include <algorithm>
#include <cstring>

#include "common/bitmap/bmp_file.h"
#include "common/bitmap/ibitmap.h"

using namespace tq482::bitmap;

namespace {

// Threshold for pixel x of stored row k.
struct Thresholds {
    // With a null table, ThresholdRow uses a fixed limit of 128 and ignores width and height.
    const uint8_t* table = nullptr;  // null: line art
    // width and height are the matrix's column and row counts. Pixel x uses column x mod width.
    int width = 0;
    int height = 0;

    // Stored row 0 uses matrix row 0, stored row k >= 1 matrix row (k-1) mod height.
    const uint8_t* Row(uint32_t k) const {
        // With height 4, stored rows 0 and 1 both use matrix row 0, row 2 uses row 1, row 4 uses
        // row 3 and row 5 wraps back to row 0.
        return table + static_cast<size_t>(k == 0 ? 0 : (k - 1) % height) * width;
    }
};

void ThresholdRow(const uint8_t* gray, int width, const Thresholds& t, uint32_t k, uint8_t* out,
                  uint32_t outStride) {
    // The output row is cleared first because only white pixels set bits. Black pixels and the row
    // padding stay 0.
    std::memset(out, 0, outStride);
    const uint8_t* row = t.table ? t.Row(k) : nullptr;
    for (int x = 0; x < width; ++x) {
        const uint8_t limit = row ? row[x % t.width] : 128;
        // Bit 7 of each byte is the leftmost pixel. For example, x = 10 sets 0x20 in byte 1.
        if (gray[x] >= limit) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
}

int ToBlackWhite(iBitmap* obj, const char* source, const char* target, const Thresholds& t) {
    BmpSource src;
    const int rc = src.Open(source, HeaderMessages::Detailed);
    if (rc != kBmpOk) return rc;
    const BmpInfo& info = src.Info();

    const uint32_t dstStride = iBitmap_LineBytes(1, info.width);
    // The block count is sized from the wider row, but the source block uses info.stride and the
    // output uses dstStride.
    const uint32_t blockLines = LinesPerBlock(std::max(info.stride, dstStride), info.height);
    std::vector<uint8_t> block, gray, out;
    // The gray row is only needed when the source is not 8-bit, so it is sized 0 for 8-bit
    // sources. 8-bit rows are thresholded on their stored bytes without consulting the palette.
    if (!Allocate(block, static_cast<size_t>(blockLines) * info.stride) ||
        !Allocate(gray, info.bits == 8 ? 0 : static_cast<size_t>(info.width)) ||
        !Allocate(out, static_cast<size_t>(blockLines) * dstStride))
        return kBmpNoMemory;

    return WriteInBlocks(
        target, 1, info.xPelsPerMeter, info.width, info.height, blockLines, "fwrite data fail!",
        [&](uint32_t done, uint32_t lines, const uint8_t*& rows) {
            if (!src.ReadRows(block.data(), lines, "fread data fail!")) return kBmpIoFail;
            for (uint32_t r = 0; r < lines; ++r) {
                const uint8_t* row = block.data() + static_cast<size_t>(r) * info.stride;
                if (info.bits != 8) {
                    // Not a gray picture yet: its gray values first.
                    iBitmap_LineToGray(obj, row, gray.data(), info.width, 1, info.stride,
                                       info.stride, info.palette.data(), info.bits);
                    row = gray.data();
                }
                // done, the callback's first argument, plus r is passed as the stored row index.
                // This lets the matrix row continue from one block into the next instead of
                // restarting.
                ThresholdRow(row, info.width, t, done + r,
                             out.data() + static_cast<size_t>(r) * dstStride, dstStride);
            }
            rows = out.data();
            return kBmpOk;
        });
}

}  // namespace

int iBitmap_BMPGrayToHalftone(iBitmap* obj, const char* source, const char* target,
                              const uint8_t* table, int tableWidth, int tableHeight) {
    return RunLogged("iBitmap_BMPGrayToHalftone", [&] {
        // The casts are needed because the lambda's return type is deduced and must match the int
        // that ToBlackWhite returns.
        if (!UsablePaths(source, target)) return static_cast<int>(kBmpBadArgument);
        if (!table) {
            Dbg_Msg(4, "halftone table null!");
            return static_cast<int>(kBmpBadArgument);
        }
        // For example, 16 x 4 is accepted, while widths 60 (not a multiple of 8) and 64 (too wide)
        // are refused, as is height 0.
        if (tableWidth < 8 || tableWidth >= 64 || tableWidth % 8 != 0 || tableHeight < 1 ||
            tableHeight > 32) {
            Dbg_Msg(4, "halftone table size can't accept %d x %d!", tableWidth, tableHeight);
            return static_cast<int>(kBmpBadArgument);
        }
        return ToBlackWhite(obj, source, target, Thresholds{table, tableWidth, tableHeight});
    });
}

int iBitmap_BMPGrayToLineart(iBitmap* obj, const char* source, const char* target) {
    return RunLogged("iBitmap_BMPGrayToLineart", [&] {
        if (!UsablePaths(source, target)) return static_cast<int>(kBmpBadArgument);
        // Empty Thresholds means a null table, which gives line art at threshold 128.
        return ToBlackWhite(obj, source, target, Thresholds{});
    });
}
