// Any BMP -> 8-bit gray BMP of the same size.
#include <algorithm>
#include <cstring>

#include "common/bitmap/bmp_file.h"
#include "common/bitmap/ibitmap.h"

using namespace tq482::bitmap;

namespace {

// Logs the paths it was given and checks them before opening the source, then streams the image
// through one buffer in blocks of rows. Each block is converted to gray in place and handed to the
// writer.
int ConvertToGray(iBitmap* obj, const char* source, const char* target) {
    if (source) Dbg_Msg(1, "souce_file = %s", source);
    if (target) Dbg_Msg(1, "target_file = %s", target);
    if (!UsablePaths(source, target)) return kBmpBadArgument;
    BmpSource src;
    const int rc = src.Open(source, HeaderMessages::Detailed);
    if (rc != kBmpOk) return rc;
    const BmpInfo& info = src.Info();

    // Rows are converted in place, so the buffer holds the wider of the two.
    const uint32_t dstStride = iBitmap_LineBytes(8, info.width);
    // Each buffer row must fit the wider of the source and gray rows. For example, a 1-bit source
    // of width 100 has 16-byte rows but 100-byte gray rows, while a 24-bit source of width 100 has
    // 300-byte rows.
    const uint32_t stride = std::max(info.stride, dstStride);
    const uint32_t blockLines = LinesPerBlock(stride, info.height);
    std::vector<uint8_t> block;
    if (!Allocate(block, static_cast<size_t>(blockLines) * stride)) return kBmpNoMemory;

    return WriteInBlocks(
        target, 8, info.xPelsPerMeter, info.width, info.height, blockLines, "fwrite data fail!",
        [&](uint32_t, uint32_t lines, const uint8_t*& rows) {
            if (!src.ReadRows(block.data(), lines, "fread data fail!")) return kBmpIoFail;
            // The source and destination are the same buffer. This works under
            // iBitmap_LineToGray's in-place rule because each row slot is stride bytes, the larger
            // of the two row lengths.
            iBitmap_LineToGray(obj, block.data(), block.data(), info.width,
                               static_cast<int>(lines), info.stride, dstStride,
                               info.palette.data(), info.bits);
            // In place, the row padding still holds source bytes.
            for (uint32_t r = 0; r < lines; ++r)
                std::memset(block.data() + static_cast<size_t>(r) * dstStride + info.width, 0,
                            dstStride - info.width);
            // The writer gets the converted rows spaced dstStride apart from the start of the
            // buffer.
            rows = block.data();
            return kBmpOk;
        });
}

}  // namespace

// RunLogged wraps the conversion under the public name for logging.
int iBitmap_ConvertToGray(iBitmap* obj, const char* source, const char* target) {
    return RunLogged("iBitmap_ConvertToGray", [&] { return ConvertToGray(obj, source, target); });
}
