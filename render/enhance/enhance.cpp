#include "render/job/save_page.h"
#include "render/enhance/enhance.h"

#include <cstring>

#include "common/bitmap/ibitmap.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "render/enhance/page.h"

namespace {

// Each heavy step of the page path is followed by this pause.
constexpr uint32_t kStepPauseMs = 20;

// The sheet is turned to the paper when it was laid out across it.
bool RotateToPaper(const JOB& job) {
    if (job.orientation == JOB_LANDSCAPE)
        return job.NUP == 1 || job.NUP == 4 || job.NUP == 9 || job.NUP == 16;
    return job.NUP == 2 || job.NUP == 6;
}

// Debug dump of the page after a step, at dump level 2 and above; only logged
// when it fails.
void DumpStep(const JOB& job) {
    if (job.saveBmp >= 2 && !Band_SavePage(job)) Dbg_Msg(4, "Band_SavePage Fail!");
}

}  // namespace

void Band_Invert(uint8_t* data, size_t bytes) {
    if (!data) return;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        w = ~w;
        std::memcpy(data + i, &w, 8);
    }
    for (; i < bytes; ++i) data[i] = static_cast<uint8_t>(~data[i]);
}

bool Band_EnhanceProc(JOB& job) {
    DBG_SCOPE(1, "Band_EnhanceProc");
    if (!PageHoldsImage(job)) {
        Dbg_Msg(4, "page buffer is NULL!");
        return false;
    }
    const size_t imageBytes = size_t{job.fmWidthBytes} * job.fmHeight;
    if (job.negative == 0) {
        Band_Invert(job.page.data(), imageBytes);
        tq482::platform::SleepMs(kStepPauseMs);
        DumpStep(job);
    }
    if (RotateToPaper(job)) {
        if (!Band_RotatePage(job, 1)) {
            Dbg_Msg(4, "rotate page fail!");
            return false;
        }
        tq482::platform::SleepMs(kStepPauseMs);
        DumpStep(job);
    }
    Dbg_Msg(1, "ApplyMirror = %d", 0);
    Dbg_Msg(1, "rotate 180 = %d", job.rotate180);
    if (job.rotate180) {
        Band_Rotate180(job.page.data(), size_t{job.fmWidthBytes} * job.fmHeight);
        tq482::platform::SleepMs(kStepPauseMs);
        DumpStep(job);
    }
    // Dump level 1 asks for the final page only, and a failed dump fails the step.
    if (job.saveBmp == 1 && !Band_SavePage(job)) {
        Dbg_Msg(4, "Band_SavePage Fail!");
        return false;
    }
    return true;
}
