// Borders around the logical pages of an N-up sheet.
#include <algorithm>

#include "common/trace/trace.h"
#include "render/nup/nup.h"

namespace {

constexpr uint8_t kDash300[] = {0xFF, 0xFF, 0x00, 0x00};
constexpr uint8_t kDash600[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kDash1200[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

// Only 300 and 1200 match exactly; every other resolution, 0 included, gets the 600 dpi pattern.
const uint8_t* NUP_DashPattern(uint32_t resolution, size_t* length) {
    if (resolution == 300) {
        *length = sizeof kDash300;
        return kDash300;
    }
    if (resolution == 1200) {
        *length = sizeof kDash1200;
        return kDash1200;
    }
    *length = sizeof kDash600;
    return kDash600;
}

void NUP_DrawVertLine(uint32_t resolution, uint8_t* image, uint32_t x, uint32_t height, uint32_t lineBytes,
                      uint32_t startPhase, uint32_t borderStyle) {
    // A column whose byte lies past the line's bytes leaves the image untouched; the image must
    // hold height lines of lineBytes bytes.
    if (!image || borderStyle == NUP_BORDER_NONE || x / 8 >= lineBytes) return;
    // Picks pixel x inside its byte, leftmost pixel in the top bit: x = 13 is byte 1 with mask
    // 0x80 >> 5 = 0x04.
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    Dbg_Msg(1, "xS = %u", x);
    Dbg_Msg(1, "vertical line mask = %x", mask);
    size_t length = 0;
    const uint8_t* pattern = NUP_DashPattern(resolution, &length);
    // One period covers every bit of the pattern, one line per bit: 8 bytes at 600 dpi give a
    // 64-line cycle.
    const size_t period = length * 8;
    for (uint32_t y = 0; y < height; ++y) {
        bool black = true;
        if (borderStyle != NUP_BORDER_SOLID) {
            const size_t bit = (size_t{y} + startPhase) % period;
            black = pattern[bit / 8] & (0x80 >> (bit % 8));
        }
        // Clearing the bit makes the pixel black, since a set bit is white here.
        if (black) image[size_t{y} * lineBytes + x / 8] &= static_cast<uint8_t>(~mask);
    }
}

void NUP_DrawHorzLine(uint32_t resolution, uint8_t* image, uint32_t y, uint32_t width, uint32_t lineBytes,
                      uint32_t borderStyle) {
    if (!image || borderStyle == NUP_BORDER_NONE) return;
    size_t length = 0;
    const uint8_t* pattern = NUP_DashPattern(resolution, &length);
    uint8_t* line = image + size_t{y} * lineBytes;
    // Bytes that hold the first `width` pixels, never more than one line.
    const uint32_t bytes = std::min<uint32_t>((width + 7) / 8, lineBytes);
    for (uint32_t k = 0; k < bytes; ++k) {
        const uint8_t value = borderStyle == NUP_BORDER_SOLID ? 0x00 : pattern[k % length];
        // Only the pixels inside the width change.
        const uint32_t inside = std::min<uint32_t>(8, width - k * 8);
        // Example with width 13: byte 0 gets mask 0xFF, byte 1 gets 5 pixels, 0xFF00 >> 5 cast to
        // 0xF8.
        const uint8_t mask = static_cast<uint8_t>(0xFF00 >> inside);
        line[k] = static_cast<uint8_t>((line[k] & ~mask) | (value & mask));
    }
}

// Draws the top and bottom lines and then the left and right columns, both columns starting at
// pattern phase 0.
bool NUP_ApplyBorder(JOB& job) {
    DBG_SCOPE(1, "NUP_ApplyBorder");
    if (job.NUPBorder == NUP_BORDER_NONE) return true;
    if (job.fmHeight == 0 || job.fmWidth == 0) {
        Dbg_Msg(3, "h <= 0!");
        return true;
    }
    // A buffer shorter than its geometry is left untouched and still counts as success, so
    // NUP_AdjustToWholePage is the step that rejects it.
    if (job.page.size() < size_t{job.fmWidthBytes} * job.fmHeight) return true;
    uint8_t* image = job.page.data();
    NUP_DrawHorzLine(job.resolution, image, 0, job.fmWidth, job.fmWidthBytes, job.NUPBorder);
    NUP_DrawHorzLine(job.resolution, image, job.fmHeight - 1, job.fmWidth, job.fmWidthBytes, job.NUPBorder);
    NUP_DrawVertLine(job.resolution, image, 0, job.fmHeight, job.fmWidthBytes, 0, job.NUPBorder);
    NUP_DrawVertLine(job.resolution, image, job.fmWidth - 1, job.fmHeight, job.fmWidthBytes, 0, job.NUPBorder);
    return true;
}
