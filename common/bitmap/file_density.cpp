// Density: a histogram analysis of the picture's range of values, and the
// step that lightens or darkens the picture by a fraction of that range.
#include <algorithm>
#include <array>

#include "common/bitmap/bmp_file.h"
#include "common/bitmap/ibitmap.h"

using namespace tq482::bitmap;

namespace {

constexpr int kDensityLevels = 5;

int BuildDensityTbl(const char* source, int* table, int n) {
    if (!UsablePath(source)) {
        Dbg_Msg(4, "file name error!");
        return kBmpBadArgument;
    }
    if (!table || n < 1) {
        Dbg_Msg(4, "density table error!");
        return kBmpBadArgument;
    }
    BmpSource src;
    int rc = src.Open(source, HeaderMessages::Detailed);
    if (rc != kBmpOk) return rc;
    const BmpInfo& info = src.Info();

    const uint32_t blockLines = LinesPerBlock(info.stride, info.height);
    std::vector<uint8_t> block;
    if (!Allocate(block, static_cast<size_t>(blockLines) * info.stride)) return kBmpNoMemory;

    // The first width bytes of a row are the pixels of an 8-bit image.
    const uint32_t counted = std::min<uint32_t>(info.width, info.stride);
    std::array<uint64_t, 256> histogram{};
    for (uint32_t done = 0; done < static_cast<uint32_t>(info.height);) {
        const uint32_t lines = std::min(blockLines, info.height - done);
        if (!src.ReadRows(block.data(), lines, "fread data fail!")) return kBmpIoFail;
        for (uint32_t r = 0; r < lines; ++r) {
            const uint8_t* row = block.data() + static_cast<size_t>(r) * info.stride;
            for (uint32_t x = 0; x < counted; ++x) ++histogram[row[x]];
        }
        done += lines;
    }
    int hi = 255;
    while (hi > 0 && histogram[hi] == 0) --hi;
    int lo = 0;
    while (lo < 255 && histogram[lo] == 0) ++lo;
    Dbg_Msg(1, "HiLevel = %d", hi);
    Dbg_Msg(1, "LowLevel = %d", lo);

    const int g = (hi - lo) / (n + 2);
    for (int k = 0; k < n; ++k) {
        table[k] = (n / 2) * g - k * g;
        Dbg_Msg(1, "BrightTbl[%d]=%d", k, table[k]);
    }
    for (int k = 0; k < n; ++k) Dbg_Msg(1, "BrightTbl[%d] = %d", k, table[k]);
    return kBmpOk;
}

int ApplyDensity(iBitmap* obj, const char* source, const char* target, int level, int apply) {
    if (!UsablePaths(source, target)) return kBmpBadArgument;
    std::array<int, kDensityLevels> steps{};
    if (iBitmap_BuildDensityTbl(obj, source, steps.data(), kDensityLevels) != kBmpOk && apply) {
        // Without the analysis there is no step to apply: the picture goes on
        // as it is (a source that cannot be read fails below on its own).
        Dbg_Msg(4, "density analysis fail, image left unchanged!");
        apply = 0;
    }

    BmpSource src;
    const int rc = src.Open(source, HeaderMessages::Short);
    if (rc != kBmpOk) return rc;
    const BmpInfo& info = src.Info();

    // Levels are unsigned 16-bit values; anything above 4 acts as 4.
    const int step = steps[std::min<int>(static_cast<uint16_t>(level), kDensityLevels - 1)];
    std::array<uint8_t, 256> lut{};
    for (int j = 0; j < 256; ++j) lut[j] = static_cast<uint8_t>(std::clamp(step + j, 0, 255));

    const uint32_t blockLines = LinesPerBlock(info.stride, info.height);
    std::vector<uint8_t> block;
    if (!Allocate(block, static_cast<size_t>(blockLines) * info.stride)) return kBmpNoMemory;
    return WriteInBlocks(
        target, info.bits, info.xPelsPerMeter, info.width, info.height, blockLines, "fwrite fail!",
        [&](uint32_t, uint32_t lines, const uint8_t*& rows) {
            if (!src.ReadRows(block.data(), lines, "fread fail!")) return kBmpIoFail;
            if (apply)
                iBitmap_ApplyLUT(obj, block.data(), lut.data(), info.width,
                                 static_cast<int>(lines), info.bits);
            rows = block.data();
            return kBmpOk;
        });
}

}  // namespace

int iBitmap_BuildDensityTbl(iBitmap* /*obj*/, const char* source, int* table, int n) {
    return RunLogged("iBitmap_BuildDensityTbl", [&] { return BuildDensityTbl(source, table, n); });
}

int iBitmap_BMPApplyDensity(iBitmap* obj, const char* source, const char* target, int level,
                            int apply) {
    return RunLogged("iBitmap_BMPApplyDensity",
                     [&] { return ApplyDensity(obj, source, target, level, apply); });
}
