// Minimal N-up and watermark stages: this build composes one page per sheet
// and makes no watermark image. They refuse or skip honestly rather than
// pretend: a page that asks for N-up composition is dropped with a message,
// and a page that asks for a watermark finds no image, as when the
// watermark could not be made.
#include "common/trace/trace.h"
#include "render/pipeline/page_stages.h"

bool NUP_Init(PDEV*) {
    DBG_SCOPE(1, "NUP_Init");
    Dbg_Msg(4, "N-up sheets are not available!");
    return false;
}

void NUP_ResourceFree(PDEV*) {}

bool NUP_PrintOneBand(JOB& job) {
    DBG_SCOPE(1, "NUP_PrintOneBand");
    Dbg_Msg(4, "N-up composition of %u pages per sheet is not available!", job.NUP);
    return false;
}

void WM_ApplyImageWaterMark(JOB& job) {
    DBG_SCOPE(1, "WM_ApplyImageWaterMark");
    Dbg_Msg(1, "wmType = %u", job.wmType);
    if (job.wmType == JOB_WM_NONE) {
        Dbg_Msg(1, "wmType = 0, exit");
        return;
    }
    if (!job.wmImage) Dbg_Msg(3, "lpWM NULL!");
}
