/*
 * Runs the watermark and placement stages on a taken page: the watermark bitmap goes on first,
 * then either whole-page placement or N-up composition. pageReady is set only when job.page holds
 * something to write, the adjusted page or a completed N-up sheet copied out of nupBuf, so a page
 * that only fills a cell of an unfinished sheet returns true with pageReady 0.
 */
#include "render/job/save_page.h"
#include "render/pipeline/page_stages.h"

#include "common/bitmap/ibitmap.h"
#include "common/trace/trace.h"
#include "render/enhance/enhance.h"
#include "render/watermark/watermark.h"

bool Band_PrintOneBandProc(JOB& job) {
    DBG_SCOPE(1, "Band_PrintOneBandProc");
    // Cleared first so each false return leaves the page not ready.
    job.pageReady = 0;
    if (job.wmType != JOB_WM_NONE) {
        WM_ApplyImageWaterMark(job);
        if (job.saveBmp >= 2 && !Band_SavePage(job)) Dbg_Msg(4, "Band_SavePage Fail!");
    }
    if (job.NUP < 2) {
        if (!Band_WholePageAdjust(job)) {
            Dbg_Msg(4, "Band_WholePageOut fail!");
            return false;
        }
    } else {
        if (!NUP_PrintOneBand(job)) {
            Dbg_Msg(4, "NUP_PrintOneBand fail!");
            return false;
        }
        // With NUP 4, page 6 leaves 2 and the sheet waits; page 8 leaves 0 and completes the
        // sheet.
        if (job.pageNumber % job.NUP != 0) {
            Dbg_Msg(1, "not yet %u/%u!", job.pageNumber % job.NUP, job.NUP);
            return true;
        }
        // The sheet is complete: the page becomes a copy of it ("nup flush").
        Dbg_Msg(1, "nup flush");
        if (!job.nupBuf || job.nupLineBytes <= 0 || job.nupLines <= 0) {
            Dbg_Msg(4, "GlobalAlloc NUP buffer fail!");
            return false;
        }
        const size_t bytes = size_t(job.nupLineBytes) * size_t(job.nupLines);
        try {
            job.page.assign(job.nupBuf, job.nupBuf + bytes);
        } catch (const std::bad_alloc&) {
            Dbg_Msg(4, "GlobalAlloc NUP buffer fail!");
            return false;
        }
        job.fmWidthBytes = static_cast<uint32_t>(job.nupLineBytes);
        job.fmHeight = static_cast<uint32_t>(job.nupLines);
        job.fmWidth = 8 * job.fmWidthBytes;
        job.rawSize = static_cast<uint32_t>(bytes);
    }
    job.pageReady = 1;
    Dbg_Msg(1, "lpJob.flag = %u", job.flag);
    return true;
}
