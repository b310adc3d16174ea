#include "render/pipeline/band_process.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "common/bitmap/ibitmap.h"
#include "common/trace/trace.h"
#include "render/enhance/halftone.h"
#include "render/job/job.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::unique_ptr<uint8_t[]> TryAllocate(size_t bytes) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// Scales the gray band in place. Returns the lines the band now holds
// (cut at the destination height), or -1 when no memory could be had.
int64_t ScaleBand(const BandGeometry& g, uint8_t* band, uint32_t grayStride, uint32_t lines,
                  bool lastBand, iBitmap& scaler) {
    const uint32_t produced = scaler.dwLinesDone;
    if (produced >= g.destHeight) return 0;  // the page is complete already
    if (g.failScaling) return -1;
    const float ratio = static_cast<float>(g.imgScale) / 1000.0f;

    // The last band offers enough source lines to reach the destination
    // height: its last line repeated after it.
    uint64_t offered = lines;
    const uint64_t needed = uint64_t{g.destHeight - produced} * 1000 / g.imgScale + 1;
    if (lastBand && needed > lines) {
        offered = needed;
        Dbg_Msg(1, "LASTBAND, duplicate = %llu", static_cast<unsigned long long>(needed - lines));
    }
    std::unique_ptr<uint8_t[]> source;
    const uint8_t* src = band;
    if (offered > lines) {
        if (lines == 0 || offered > uint64_t{INT32_MAX}) return -1;
        source = TryAllocate(offered * grayStride);
        if (!source) return -1;
        std::memcpy(source.get(), band, size_t{lines} * grayStride);
        for (uint64_t i = lines; i < offered; ++i)
            std::memcpy(source.get() + i * grayStride, band + size_t{lines - 1} * grayStride,
                        grayStride);
        src = source.get();
    }

    // Sized from what the scaler says this call produces, not from a guess.
    const uint32_t outStride = iBitmap_LineBytes(8, static_cast<int>(g.destWidth));
    const int expect = iBitmap_ScaleLinesFor(&scaler, static_cast<int>(offered), ratio);
    if (outStride == 0 || expect < 0) return -1;
    auto scaled = TryAllocate(size_t{outStride} * std::max(expect, 1));
    if (!scaled) return -1;
    const int n = iBitmap_ScaleProcess(&scaler, src, static_cast<int>(g.bandWidth),
                                       static_cast<int>(g.pageHeight), static_cast<int>(offered),
                                       scaled.get(), static_cast<int>(g.destWidth), ratio, ratio, 8);
    const uint32_t keep = std::min<uint32_t>(static_cast<uint32_t>(std::max(n, 0)),
                                             g.destHeight - produced);
    // The band holds at least one source band of 24-bit pixels; the scaled
    // gray lines go back over it only where they fit.
    if (uint64_t{keep} * outStride > g.bandBufSz) return -1;
    std::memcpy(band, scaled.get(), size_t{keep} * outStride);
    return keep;
}

}  // namespace

bool Band_ProcessAndStore(const BandGeometry& g, uint8_t* band, uint32_t lines, bool lastBand,
                          iBitmap& scaler, uint8_t* page, size_t pageBytes,
                          uint32_t& linesStored) {
    DBG_SCOPE(1, "Page_ImageProcessAndSave");
    Dbg_Msg(1, "DestWidth = %u", g.destWidth);
    Dbg_Msg(1, "DestHeight = %u", g.destHeight);
    const uint32_t outBytes = PageLineBytes(g);
    const uint8_t* lineSrc = band;
    size_t lineStep = g.bandLineBytes;

    if (g.bitsPerPixel == 24) {
        const auto start = std::chrono::steady_clock::now();
        // Gray in place, one byte per pixel.
        uint32_t grayStride = iBitmap_LineBytes(8, static_cast<int>(g.bandWidth));
        iBitmap_LineToGray(&scaler, band, band, static_cast<int>(g.bandWidth),
                           static_cast<int>(lines), g.bandLineBytes, grayStride, nullptr, 24);
        if (g.imgScale != 1000) {
            const auto scaleStart = std::chrono::steady_clock::now();
            const int64_t kept = ScaleBand(g, band, grayStride, lines, lastBand, scaler);
            g_JobTimes.scale += SecondsSince(scaleStart);
            if (kept < 0) {
                Dbg_Msg(4, "ERROR allocation memory for scale fail!");
                return false;
            }
            lines = static_cast<uint32_t>(kept);
            grayStride = iBitmap_LineBytes(8, static_cast<int>(g.destWidth));
        }
        // Screen to 1 bit over the band, the phase continuing down the page.
        Band_HalftoneLines(band, grayStride, band, outBytes, g.dpi, g.density,
                           Band_SelectMatrix(g.dpi, g.applyHalftone), scaler.dwLinesDone,
                           g.destWidth, lines);
        lineStep = outBytes;
        g_JobTimes.imageProcess += SecondsSince(start);
    }
    scaler.dwLinesDone += lines;
    Dbg_Msg(1, "%u / %u", scaler.dwLinesDone, g.destHeight);

    // Store the lines. Lines below the page image's height (the engine's page
    // is taller than the rounded-down image) are not part of it.
    if (linesStored >= g.destHeight) return true;
    lines = std::min(lines, g.destHeight - linesStored);
    if (uint64_t{linesStored + lines} * outBytes > pageBytes) {
        Dbg_Msg(4, "page buffer full at line %u!", linesStored);
        return false;
    }
    const size_t copyBytes = std::min<size_t>(outBytes, lineStep);
    for (uint32_t i = 0; i < lines; ++i)
        std::memcpy(page + size_t{linesStored + i} * outBytes, lineSrc + i * lineStep, copyBytes);
    linesStored += lines;
    return true;
}
