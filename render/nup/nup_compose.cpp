// Fitting a page image into its cell and placing the cell on the sheet.
#include <algorithm>
#include <cstring>
#include <new>

#include "render/job/save_page.h"
#include "common/bitmap/ibitmap.h"
#include "common/tables/tables.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "render/nup/nup.h"

namespace {

// The 8 source bits starting at bit p of a line of `bytes` bytes; bits
// outside the line read as white.
inline uint8_t BitsAt(const uint8_t* line, size_t bytes, int64_t p) {
    // b is the byte holding bit p; the right shift rounds toward minus infinity, so p = -3 gives b
    // = -1 and shift 5.
    const int64_t b = p >> 3;
    const int shift = static_cast<int>(p & 7);
    // Bytes before or past the line read as FF, which makes pixels outside the source white.
    const unsigned hi = b >= 0 && static_cast<uint64_t>(b) < bytes ? line[b] : 0xFF;
    const unsigned lo = b + 1 >= 0 && static_cast<uint64_t>(b + 1) < bytes ? line[b + 1] : 0xFF;
    // The 16-bit window of the two bytes is moved left by shift, and its top eight bits are pixels
    // p to p + 7.
    return static_cast<uint8_t>(((hi << 8 | lo) << shift) >> 8);
}

// Copies n bits of src from bit sx to dst from bit dx; the other bits of dst
// keep their value. Works a destination byte at a time.
void CopyBits(const uint8_t* src, size_t srcBytes, uint64_t sx, uint8_t* dst, uint64_t dx, uint64_t n) {
    if (n == 0) return;
    // first and last are the destination bytes the n bits touch.
    const uint64_t first = dx / 8, last = (dx + n - 1) / 8;
    for (uint64_t j = first; j <= last; ++j) {
        uint8_t mask = 0xFF;
        if (j == first) mask &= static_cast<uint8_t>(0xFF >> (dx % 8));
        // Example dx = 5, n = 6: byte 0 gets mask 0xFF >> 5 = 0x07, byte 1 gets 0xFF00 >> 3 cast
        // to 0xE0, which makes 3 + 3 bits.
        if (j == last) mask &= static_cast<uint8_t>(0xFF00 >> ((dx + n - 1) % 8 + 1));
        // Source bit offset of destination byte j's first pixel; it is negative for the first byte
        // when dx is not byte-aligned, and those bits fall outside the mask.
        const uint8_t bits = BitsAt(src, srcBytes, static_cast<int64_t>(j * 8) - static_cast<int64_t>(dx) +
                                                       static_cast<int64_t>(sx));
        dst[j] = static_cast<uint8_t>((dst[j] & ~mask) | (bits & mask));
    }
}

}  // namespace

void NUP_WholeNupFrame(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight, size_t srcStride, uint8_t* dst,
                       uint32_t dstWidth, uint32_t dstHeight, size_t dstStride) {
    // Centred; a larger source is cut equally on both sides instead of being
    // put at a negative offset.
    const uint32_t dstX = srcWidth < dstWidth ? (dstWidth - srcWidth) / 2 : 0;
    const uint32_t dstY = srcHeight < dstHeight ? (dstHeight - srcHeight) / 2 : 0;
    const uint32_t srcX = srcWidth > dstWidth ? (srcWidth - dstWidth) / 2 : 0;
    const uint32_t srcY = srcHeight > dstHeight ? (srcHeight - dstHeight) / 2 : 0;
    // Example: a source 100 pixels wide in an 80-pixel cell gives srcX 10, dstX 0 and width 80; a
    // 60-pixel source gives dstX 10 and width 60.
    const uint32_t width = std::min(srcWidth, dstWidth), height = std::min(srcHeight, dstHeight);
    Dbg_Msg(1, "DstX : %u", dstX);
    Dbg_Msg(1, "DstY : %u", dstY);
    Dbg_Msg(1, "headMask = %x", 0xFFu >> (dstX % 8));
    // Only the bytes that cover dstWidth are whitened; stride padding past them keeps its value.
    const size_t whiteBytes = std::min<size_t>(dstStride, (size_t{dstWidth} + 7) / 8);
    for (uint32_t y = 0; y < dstHeight; ++y) {
        uint8_t* line = dst + size_t{y} * dstStride;
        std::memset(line, 0xFF, whiteBytes);
        if (y >= dstY && y - dstY < height) {
            const uint8_t* from = src + size_t{y - dstY + srcY} * srcStride;
            // The source length is clamped to the stride, so BitsAt never reads past the line.
            CopyBits(from, std::min<size_t>(srcStride, (size_t{srcWidth} + 7) / 8), srcX, line, dstX, width);
        }
    }
}

bool NUP_AdjustToWholePage(JOB& job) {
    DBG_SCOPE(1, "NUP_AdjustToWholePage");
    const uint32_t start = tq482::platform::TickCount();
    // The image must hold every line its geometry claims before it is read.
    if (job.page.empty() || job.page.size() < size_t{job.fmWidthBytes} * job.fmHeight) {
        Dbg_Msg(4, "page data buffer is NULL!");
        return false;
    }
    if (job.cellWidth <= 0 || job.cellHeight <= 0) {
        Dbg_Msg(4, "no N-up cell!");
        return false;
    }
    const auto cw = static_cast<uint32_t>(job.cellWidth), ch = static_cast<uint32_t>(job.cellHeight);
    const uint32_t cellBytes = (cw + 7) / 8;
    Dbg_Msg(1, "SrcW = %u, SrcH = %u", job.fmWidth, job.fmHeight);
    Dbg_Msg(1, "trgW = %u, trgH = %u", cw, ch);
    std::vector<uint8_t> cell;
    try {
        // The cell is separate memory, since the source is read while the cell is written.
        cell.resize(size_t{cellBytes} * ch);
    } catch (const std::bad_alloc&) {
        Dbg_Msg(4, "alloc cell memory fail!");
        return false;
    }
    NUP_WholeNupFrame(job.page.data(), job.fmWidth, job.fmHeight, job.fmWidthBytes, cell.data(), cw, ch, cellBytes);
    // The move hands the cell to the page buffer and releases the old image; the geometry is
    // changed afterwards so it describes the cell.
    job.page = std::move(cell);
    job.fmWidth = cw;
    job.fmHeight = ch;
    job.fmWidthBytes = cellBytes;
    job.rawSize = cellBytes * ch;
    // At dump level 2 or higher the fitted cell is dumped, and a failed dump fails the whole page.
    if (job.saveBmp >= 2 && !Band_SavePage(job)) {
        Dbg_Msg(4, "Band_SavePage Fail!");
        return false;
    }
    // TickCount difference divided by 1000 is logged as seconds.
    Dbg_Msg(1, "using %f second", (tq482::platform::TickCount() - start) / 1000.0);
    return true;
}

bool NUP_ComposeXY(JOB& job) {
    DBG_SCOPE(1, "NUP_ComposeXY");
    // The sheet belongs to the device context, so a JOB from a context with no sheet has nothing
    // to place into.
    if (!job.nupBuf || job.nupLineBytes <= 0 || job.nupLines <= 0) {
        Dbg_Msg(4, "no N-up sheet buffer!");
        return false;
    }
    uint32_t xUp = 0, yUp = 0;
    if (job.NUP < 2 || !NUP_Grid(job.NUP, job.orientation, &xUp, &yUp)) return false;
    // Example with 4-up: pages 1 and 5 give index 0, page 4 gives index 3.
    const uint32_t index = (job.pageNumber - 1) % job.NUP;
    Dbg_Msg(1, "checkIn = %u", index);
    Dbg_Msg(1, "x_up = %u", xUp);
    Dbg_Msg(1, "y_up = %u", yUp);
    // The layout holds xUp x yUp page indexes row by row; the first matching entry names the cell.
    const uint8_t* layout = Lib_GetNUPLayout(job.orientation, static_cast<int>(job.NUP),
                                             static_cast<int>(job.NUPLayoutStyle));
    if (!layout) return true;  // nothing to place by
    for (uint32_t r = 0; r < yUp; ++r)
        for (uint32_t c = 0; c < xUp; ++c) {
            if (layout[r * xUp + c] != index) continue;
            Dbg_Msg(1, "position is [%u][%u] = %u", r, c, index);
            const auto sheetBytes = static_cast<uint64_t>(job.nupLineBytes);
            const auto sheetLines = static_cast<uint64_t>(job.nupLines);
            // Cell origins split the sheet evenly, with x in whole bytes: a 2-column sheet of
            // 828-byte lines starts column 1 at byte 414.
            const uint64_t startLine = r * sheetLines / yUp, startByte = c * sheetBytes / xUp;
            Dbg_Msg(1, "start x %llu", static_cast<unsigned long long>(startByte));
            Dbg_Msg(1, "start y %llu", static_cast<unsigned long long>(startLine));
            // Clipped to the sheet: a cell never writes past it.
            const uint64_t lines = std::min<uint64_t>(job.fmHeight, sheetLines - startLine);
            const uint64_t bytes = std::min<uint64_t>(job.fmWidthBytes, sheetBytes - startByte);
            for (uint64_t y = 0; y < lines; ++y)
                std::memcpy(job.nupBuf + (startLine + y) * sheetBytes + startByte,
                            job.page.data() + y * job.fmWidthBytes, bytes);
            // Only the first matching cell is filled.
            return true;
        }
    Dbg_Msg(3, "page %u has no cell in the layout", index);
    // An index absent from the layout is logged but is not an error.
    return true;
}

// The border goes on before fitting, so it traces the page image's own edge and not the cell's.
bool NUP_PrintOneBand(JOB& job) {
    DBG_SCOPE(1, "NUP_PrintOneBand");
    if (!NUP_ApplyBorder(job)) {
        Dbg_Msg(4, "NUP_ApplyBorder fail!");
        return false;
    }
    if (!NUP_AdjustToWholePage(job)) {
        Dbg_Msg(4, "NUP_AdjustToWholePage fail!");
        return false;
    }
    return NUP_ComposeXY(job);
}
