#include "render/enhance/enhance.h"

#include <cstring>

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
    }
    if (RotateToPaper(job)) {
        if (!Band_RotatePage(job, 1)) {
            Dbg_Msg(4, "rotate page fail!");
            return false;
        }
        tq482::platform::SleepMs(kStepPauseMs);
    }
    Dbg_Msg(1, "ApplyMirror = %d", 0);
    Dbg_Msg(1, "rotate 180 = %d", job.rotate180);
    if (job.rotate180) {
        Band_Rotate180(job.page.data(), size_t{job.fmWidthBytes} * job.fmHeight);
        tq482::platform::SleepMs(kStepPauseMs);
    }
    return true;
}
