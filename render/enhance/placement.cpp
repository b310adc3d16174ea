#include <algorithm>
#include <cstring>

#include "common/trace/trace.h"
#include "render/enhance/enhance.h"
#include "render/enhance/page.h"

namespace {

// The frame is turned when the sheet will be rotated to the paper later.
bool FrameSwapped(const JOB& job) {
    if (job.orientation == JOB_LANDSCAPE)
        return job.NUP == 1 || job.NUP == 4 || job.NUP == 9 || job.NUP == 16;
    return job.NUP == 2;
}

// Offset of an image of `image` pixels in a frame of `frame` pixels for
// placement column/row 0 (start), 1 (middle) or 2 (end). Negative when the
// image is larger than the frame.
int64_t PlaceOffset(int place, int64_t frame, int64_t image) {
    switch (place) {
        case 1: return (frame - image) / 2;
        case 2: return frame - image;
        default: return 0;
    }
}

int64_t FloorTo8(int64_t v) { return v >= 0 ? v / 8 * 8 : -((-v + 7) / 8 * 8); }

}  // namespace

bool Band_WholePageAdjust(JOB& job) {
    DBG_SCOPE(1, "Band_WholePageAdjust");
    if (!PageHoldsImage(job)) {
        Dbg_Msg(4, "application image buffer null!");
        return false;
    }
    if (job.fmWidth == job.wholePageW && job.fmHeight == job.wholePageH) {
        Dbg_Msg(1, "pass past");
        return true;
    }
    const bool swapped = FrameSwapped(job);
    const uint32_t frameW = swapped ? job.wholePageH : job.wholePageW;
    const uint32_t frameH = swapped ? job.wholePageW : job.wholePageH;
    const uint32_t frameBytes = (frameW + 7) / 8;

    const int mode = job.CenterImage ? 4 : 0;
    const int64_t x = FloorTo8(PlaceOffset(mode % 3, frameW, job.fmWidth));
    const int64_t y = PlaceOffset(mode / 3, frameH, job.fmHeight);
    Dbg_Msg(1, "DstW = %u", frameW);
    Dbg_Msg(1, "DstH = %u", frameH);
    Dbg_Msg(1, "DstX = %lld", static_cast<long long>(x));
    Dbg_Msg(1, "DstY = %lld", static_cast<long long>(y));

    std::vector<uint8_t> frame;
    if (!AllocatePage(frame, uint64_t{frameBytes} * frameH, 0xFF)) {
        Dbg_Msg(4, "lock hMem fail!");
        return false;
    }

    // A negative offset cuts the image instead: skip that many source lines
    // and bytes and paste at the frame's edge.
    const uint64_t dstByte = x > 0 ? static_cast<uint64_t>(x / 8) : 0;
    const uint64_t srcByte = x < 0 ? static_cast<uint64_t>(-x / 8) : 0;
    const uint64_t dstLine = y > 0 ? static_cast<uint64_t>(y) : 0;
    const uint64_t srcLine = y < 0 ? static_cast<uint64_t>(-y) : 0;
    // Bytes of a source line that hold image pixels.
    const uint64_t imageBytes = std::min<uint64_t>(job.fmWidthBytes, (job.fmWidth + 7) / 8);
    uint64_t copyBytes = 0, copyLines = 0;
    if (srcByte < imageBytes && dstByte < frameBytes)
        copyBytes = std::min(imageBytes - srcByte, frameBytes - dstByte);
    if (srcLine < job.fmHeight && dstLine < frameH)
        copyLines = std::min<uint64_t>(job.fmHeight - srcLine, frameH - dstLine);
    Dbg_Msg(1, "shiftBytes = %llu", static_cast<unsigned long long>(dstByte));
    Dbg_Msg(1, "skip len = %llu", static_cast<unsigned long long>(frameBytes - dstByte - copyBytes));

    // Pad bits after the image's last pixel stay white.
    const bool lastByteCopied = copyBytes > 0 && srcByte + copyBytes == (job.fmWidth + 7) / 8;
    const uint8_t padMask =
        lastByteCopied && job.fmWidth % 8 ? static_cast<uint8_t>(0xFF >> (job.fmWidth % 8)) : 0;
    for (uint64_t i = 0; i < copyLines && copyBytes > 0; ++i) {
        uint8_t* dst = &frame[(dstLine + i) * frameBytes + dstByte];
        std::memcpy(dst, &job.page[(srcLine + i) * job.fmWidthBytes + srcByte], copyBytes);
        dst[copyBytes - 1] |= padMask;
    }
    Dbg_Msg(1, "paste finish.");

    job.page = std::move(frame);
    job.fmWidth = frameW;
    job.fmHeight = frameH;
    job.fmWidthBytes = frameBytes;
    job.rawSize = frameBytes * frameH;
    return true;
}
