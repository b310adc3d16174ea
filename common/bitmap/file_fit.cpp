// Fit-and-scale: sizes the picture for a box and scales it with the streaming
// scaler, block by block in file order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/bitmap/bmp_file.h"
#include "common/bitmap/ibitmap.h"

using namespace tq482::bitmap;

namespace {

// The ratios are what the scaler receives. The sizes are kept as double, so an out-of-range result
// is rejected before it is converted to int.
struct FitSize {
    double width = 0;  // before truncation, to check the range
    double height = 0;
    float xRatio = 1;
    float yRatio = 1;
};

// With r exactly 1, modes 0 and 1 keep the source size and mode 2 fits the box while keeping the
// aspect ratio. For example, 1000×500 in an 800×800 box gives xr 0.8 and yr 1.6, so the result is
// 800×400. Any other mode stretches the image to fill the box.
FitSize ChooseSize(int w, int h, int boxW, int boxH, float r, int mode) {
    const float xr = static_cast<float>(boxW) / static_cast<float>(w);
    const float yr = static_cast<float>(boxH) / static_cast<float>(h);
    FitSize out;
    if (r == 1.0f) {
        if (mode == 0 || mode == 1) {
            out = {static_cast<double>(w), static_cast<double>(h), 1.0f, 1.0f};
        } else if (mode == 2) {
            if (xr > yr)
                out = {std::trunc(static_cast<float>(w) * yr), static_cast<double>(boxH), yr, yr};
            else
                out = {static_cast<double>(boxW), std::trunc(static_cast<float>(h) * xr), xr, xr};
        } else {
            out = {static_cast<double>(boxW), static_cast<double>(boxH), xr, yr};
        }
        return out;
    }
    // When r is not 1, the scale is uniform, min(xr, yr), and modes 0 and 1 multiply it by r. For
    // example, 1000×500 in an 800×800 box with r 0.5 gives s = 0.4 and a 400×200 result.
    float s = std::min(xr, yr);
    if (mode == 0 || mode == 1) {
        Dbg_Msg(1, "ScaleRatio = %f", static_cast<double>(r));
        s *= r;
    }
    return {std::trunc(static_cast<float>(w) * s), std::trunc(static_cast<float>(h) * s), s, s};
}

// Releases the scaler state on every path out of the operation.
struct ScalerRelease {
    // The object whose scaler state is cleared. It must outlive this guard.
    iBitmap& obj;
    // The call with null buffers and all sizes zero is how this file clears scaler state, both
    // here and just before the first block.
    ~ScalerRelease() { iBitmap_ScaleProcess(&obj, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0); }
};

int FitRatioScale(iBitmap& obj, const char* source, const char* target, int boxW, int boxH,
                  float r, int nDstScale, int mode) {
    if (!UsablePaths(source, target)) return kBmpBadArgument;
    // nDstScale is checked but not used further.
    if (nDstScale != 1 && nDstScale != 2) {
        Dbg_Msg(4, "can't using nDstScale = %d", nDstScale);
        return kBmpBadArgument;
    }
    // !(r > 0) also rejects NaN, and isfinite rejects infinity.
    if (!(r > 0) || !std::isfinite(r)) {
        Dbg_Msg(4, "can't using ScaleRatio = %f", static_cast<double>(r));
        return kBmpBadArgument;
    }
    BmpSource src;
    int rc = src.Open(source, HeaderMessages::Short);
    if (rc != kBmpOk) return rc;
    const BmpInfo& info = src.Info();
    const int w = info.width;
    const int h = info.height;

    const FitSize size = ChooseSize(w, h, boxW, boxH, r, mode);
    Dbg_Msg(1, "Xratio = %f", static_cast<double>(size.xRatio));
    Dbg_Msg(1, "Yratio = %f", static_cast<double>(size.yRatio));
    // Sizes are 16-bit values; outside 1 .. 65535 there is no image to make.
    if (!(size.width >= 1 && size.width <= 65535 && size.height >= 1 && size.height <= 65535)) {
        Dbg_Msg(4, "w or h error!");
        return kBmpBadImage;
    }
    const int dstW = static_cast<int>(size.width);
    const int dstH = static_cast<int>(size.height);
    Dbg_Msg(1, "nWidth = %d", dstW);
    Dbg_Msg(1, "nHeight = %d", dstH);
    const uint32_t dstStride = iBitmap_LineBytes(info.bits, dstW);
    if (dstStride == 0) {
        Dbg_Msg(4, "line bytes error!");
        return kBmpBadImage;
    }
    // 1- and 4-bit images can be copied at their own size but cannot be resized.
    const bool scaling = dstW != w || dstH != h;
    if (scaling && info.bits < 8) {
        Dbg_Msg(4, "can't scale %d bits per pixel!", info.bits);
        return kBmpBadImage;
    }

    Dbg_Msg(1, "bitOffset = %d", static_cast<int>(info.dataOffset));
    // Block height comes from the larger stride, so one block stays within kBlockBytes in both the
    // source and target row layouts.
    const uint32_t blockLines = LinesPerBlock(std::max(info.stride, dstStride), h);
    std::vector<uint8_t> block;
    if (!Allocate(block, static_cast<size_t>(blockLines) * info.stride)) return kBmpNoMemory;
    Dbg_Msg(1, "srcDataSize = %d", static_cast<int>(block.size()));
    std::vector<uint8_t> scaled;

    BmpTarget dst;
    rc = dst.Create(target, info.bits, info.xPelsPerMeter, dstW, dstH);
    if (rc != kBmpOk) return rc;

    // The guard is made before the reset call, so every return after this point, failures
    // included, clears the scaler state.
    ScalerRelease release{obj};
    iBitmap_ScaleProcess(&obj, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
    // dstLeft counts the target rows still to write, and srcLeft the source rows still to read.
    uint32_t dstLeft = static_cast<uint32_t>(dstH);
    uint32_t srcLeft = static_cast<uint32_t>(h);
    uint32_t lastLines = 0;
    while (dstLeft > 0) {
        Dbg_Msg(1, "dstLineLeft = %d, srcLineLeft = %d", static_cast<int>(dstLeft),
                static_cast<int>(srcLeft));
        uint32_t lines;
        if (srcLeft > 0) {
            lines = std::min(srcLeft, blockLines);
            Dbg_Msg(1, "blockLines = %d", static_cast<int>(lines));
            if (!src.ReadRows(block.data(), lines, "fread fail!")) return kBmpIoFail;
            srcLeft -= lines;
        } else {
            // Past the end of the source: copies of its last row, so an
            // enlargement reaches its full height.
            lines = std::min(dstLeft, lastLines);
            // memmove is used because, when lastLines is 1, the last row and the start of the
            // block are the same place.
            const uint8_t* last = block.data() + static_cast<size_t>(lastLines - 1) * info.stride;
            std::memmove(block.data(), last, info.stride);
            for (uint32_t i = 1; i < lines; ++i)
                std::memcpy(block.data() + static_cast<size_t>(i) * info.stride, block.data(),
                            info.stride);
        }
        lastLines = lines;

        const uint8_t* out = block.data();
        uint32_t produced = lines;
        if (scaling) {
            // The buffer holds at least one row, so it is never empty even when expected is 0.
            const int expected = iBitmap_ScaleLinesFor(&obj, static_cast<int>(lines), size.yRatio);
            const size_t scaledBytes = static_cast<size_t>(std::max(expected, 1)) * dstStride;
            if (scaled.size() < scaledBytes) {
                Dbg_Msg(1, "scaleDataSize = %zu", scaledBytes);
                if (!Allocate(scaled, scaledBytes)) return kBmpNoMemory;
            }
            produced = static_cast<uint32_t>(iBitmap_ScaleProcess(
                &obj, block.data(), w, h, static_cast<int>(lines), scaled.data(), dstW,
                size.xRatio, size.yRatio, info.bits));
            Dbg_Msg(1, "writeLines = %d", static_cast<int>(produced));
            // A row count that differs from the expected one is reported as an allocation failure.
            if (produced != static_cast<uint32_t>(expected)) {
                Dbg_Msg(4, "alloc memory fail!");
                return kBmpNoMemory;
            }
            out = scaled.data();
        }
        // The scaler may return more rows than the target still needs; the extra rows are dropped.
        const uint32_t written = std::min(produced, dstLeft);
        Dbg_Msg(1, "dstDataBlockSize = %d", static_cast<int>(written * dstStride));
        if (!dst.WriteRows(out, static_cast<size_t>(written) * dstStride, "fwrite fail!"))
            return kBmpIoFail;
        dstLeft -= written;
        // Rows the source cannot give stay zero.
        if (srcLeft == 0 && produced == 0) break;
    }
    // Close flushes the buffered rows, so a late write failure is reported here.
    return dst.Close("fwrite fail!") ? kBmpOk : kBmpIoFail;
}

}  // namespace

int iBitmap_BMPFitRatioScale(iBitmap* obj, const char* source, const char* target, int boxWidth,
                             int boxHeight, float scaleRatio, int nDstScale, int fitMode) {
    return RunLogged("iBitmap_BMPFitRatioScale", [&] {
        // Without obj, a local iBitmap holds the scaler state for this call only. ScalerRelease
        // clears it before it goes out of scope.
        iBitmap local;
        return FitRatioScale(obj ? *obj : local, source, target, boxWidth, boxHeight, scaleRatio,
                             nDstScale, fitMode);
    });
}
