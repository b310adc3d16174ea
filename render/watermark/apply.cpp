// Laying the loaded watermark bitmap over a page.
#include <algorithm>

#include "common/trace/trace.h"
#include "render/watermark/watermark.h"

namespace {

uint32_t Field32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

void WM_ApplyImageWaterMark(JOB& job) {
    DBG_SCOPE(1, "WM_ApplyImageWaterMark");
    Dbg_Msg(1, "width = %u", job.fmWidth);
    Dbg_Msg(1, "height = %u", job.fmHeight);
    Dbg_Msg(1, "wmType = %u", job.wmType);
    if (job.wmType == JOB_WM_NONE) {
        Dbg_Msg(1, "wmType = 0, exit");
        return;
    }
    // The image was checked when it was loaded (WM_LoadWMFile); the fields
    // are read again with their bounds so a bad record cannot reach memory
    // outside it.
    const uint8_t* wm = job.wmImage;
    if (!wm || job.wmImageSize < 62) {
        Dbg_Msg(3, "lpWM NULL!");
        return;
    }
    const uint32_t offset = Field32(wm + 10);
    const int32_t width = static_cast<int32_t>(Field32(wm + 18));
    const int32_t rawHeight = static_cast<int32_t>(Field32(wm + 22));
    const int64_t height = rawHeight < 0 ? -int64_t(rawHeight) : rawHeight;
    const uint16_t bits = static_cast<uint16_t>(wm[28] | wm[29] << 8);
    const uint64_t stride = (uint64_t(std::max(width, 0)) * bits + 31) / 32 * 4;
    if (width < 1 || bits != 1 || offset > job.wmImageSize || stride * height > job.wmImageSize - offset) {
        Dbg_Msg(4, "watermark bitmap unusable!");
        return;
    }
    const int64_t pageW = job.fmWidth, pageH = job.fmHeight;
    if (pageW < 1 || pageH < 1 || job.page.size() < uint64_t(job.fmWidthBytes) * pageH) return;

    int64_t dstXBytes = 0, dstY = 0;
    if (job.wmType == JOB_WM_IMAGE) {
        dstXBytes = std::max<int64_t>(0, (pageW - width) / 2) / 8;
        dstY = (pageH - height) / 2;
    }
    const int64_t skipSource = dstY < 0 ? -dstY : 0;  // bitmap rows above the page
    const int64_t firstPageRow = std::max<int64_t>(dstY, 0);
    const int64_t usingLines = std::max<int64_t>(0, std::min(height - skipSource, pageH - firstPageRow));
    Dbg_Msg(1, "SkipSource = %lld", static_cast<long long>(skipSource));
    Dbg_Msg(1, "usingLines = %lld", static_cast<long long>(usingLines));
    Dbg_Msg(1, "leftlines = %lld", static_cast<long long>(pageH - firstPageRow - usingLines));
    Dbg_Msg(1, "skiplines = %lld", static_cast<long long>(firstPageRow));

    // Pixels per row: the bitmap's width, cut at the page's right edge.
    const int64_t pixels = std::min<int64_t>(width, int64_t(job.fmWidthBytes - dstXBytes) * 8);
    if (pixels <= 0) return;
    const int64_t fullBytes = pixels / 8;
    const int tailBits = static_cast<int>(pixels % 8);
    const uint8_t* src = wm + offset + skipSource * stride;
    uint8_t* dst = job.page.data() + firstPageRow * job.fmWidthBytes + dstXBytes;
    for (int64_t row = 0; row < usingLines; ++row, src += stride, dst += job.fmWidthBytes) {
        for (int64_t k = 0; k < fullBytes; ++k) dst[k] &= src[k];
        // Beyond the bitmap's last pixel the page keeps its own pixels.
        if (tailBits) dst[fullBytes] &= static_cast<uint8_t>(src[fullBytes] | (0xFF >> tailBits));
    }
}
