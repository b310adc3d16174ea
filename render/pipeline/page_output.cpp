// The output end of the page path: enhancement, compression, framing and
// writing, the page-setup blocks and the job's stream state.
#include <chrono>
#include <filesystem>
#include <new>

#include "common/misc/misc.h"
#include "common/tables/tables.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "render/device/device.h"
#include "render/enhance/enhance.h"
#include "render/pipeline/page_stages.h"
#include "render/pipeline/pipeline.h"
#include "render/spool/spool.h"
#include "render/stream/stream.h"

namespace {

constexpr uint32_t kStreamBits = PDEV_JOB_HEADER_SENT | PDEV_PAGE_STARTED | kPrntFlag400;

// The job's stream state lives in the context's flags; the writer works on a
// copy that is put back afterwards.
struct StreamOf {
    PDEV* pdev;
    PrntStream stream;
    explicit StreamOf(PDEV* p) : pdev(p), stream{p->hPrinter, p->dwFlags & kStreamBits} {}
    ~StreamOf() { pdev->dwFlags = (pdev->dwFlags & ~kStreamBits) | (stream.dwFlags & kStreamBits); }
};

PrntPageSetup PageSetupOf(const PDEV* pdev) {
    PrntPageSetup s;
    s.textWatermark = pdev->dwFlags & PDEV_TEXT_WATERMARK;
    s.imageWatermark = pdev->dwFlags & PDEV_IMAGE_WATERMARK;
    s.NUP = pdev->NUP;
    s.tonerSaving = pdev->tonerSaving;
    s.density = pdev->density;
    s.paperCode = static_cast<uint8_t>(pdev->curPaper.devCode);
    s.mediaCode = pdev->mediaCode;
    s.trayCode = pdev->trayCode;
    const ResolutionEntry& res = gResolutionTable[LocateResTblInx(static_cast<int>(pdev->resolution))];
    s.xDpi = res.xDpi;
    s.yDpi = res.yDpi;
    s.cCopies = pdev->cCopies;
    s.dmCopies = static_cast<uint32_t>(std::max<int16_t>(pdev->devmode.dm.dmCopies, 1));
    s.collate = pdev->collate;
    s.XPrintingOffset = static_cast<int32_t>(pdev->curPaper.XPrintingOffset);
    s.YPrintingOffset = static_cast<int32_t>(pdev->curPaper.YPrintingOffset);
    s.sheetNo = pdev->sheetNo;
    Lres_CalPaperPixels(static_cast<int>(pdev->resolution), &pdev->curPaper, &s.paperWidthPx,
                        &s.paperLengthPx);
    s.outXPhys = pdev->curPaper.outXPhys;
    s.outYPhys = pdev->curPaper.outYPhys;
    return s;
}

}  // namespace

bool Page_WriteReadyPage(JOB& job) {
    // A failed enhancement leaves the page half-turned or uninverted: it is
    // never written.
    if (!Band_EnhanceProc(job)) {
        Dbg_Msg(4, "Band_EnhanceProc fail!");
        return false;
    }
    if (!Prnt_WriteOneBandData(job, job.fMySpool ? SP_SpoolJobPage : nullptr)) return false;
    job.flag = JOB_FLAG_DATA_READY;
    return Prnt_FlushPage(job);
}

bool Page_FlushNupSheet(PDEV* pdev) {
    DBG_SCOPE(1, "NUP_FlushBuf");
    const bool pending = pdev->nupPending != 0;
    pdev->nupPending = 0;
    if (!pending || !pdev->nupBuf || pdev->nupLineBytes <= 0 || pdev->nupLines <= 0) return true;
    JOB sheet;
    Page_GetPageSetting(pdev, sheet);
    sheet.fmWidthBytes = static_cast<uint32_t>(pdev->nupLineBytes);
    sheet.fmHeight = static_cast<uint32_t>(pdev->nupLines);
    sheet.fmWidth = 8 * sheet.fmWidthBytes;
    sheet.rawSize = sheet.fmWidthBytes * sheet.fmHeight;
    try {
        sheet.page.assign(pdev->nupBuf, pdev->nupBuf + sheet.rawSize);
    } catch (const std::bad_alloc&) {
        Dbg_Msg(4, "GlobalAlloc NUP buffer fail!");
        return false;
    }
    sheet.pageReady = 1;
    return Page_WriteReadyPage(sheet);
}

bool Page_PostPageStart(PDEV* pdev) {
    if (pdev->fMySpool) return true;
    StreamOf s(pdev);
    return Prnt_StartPage(s.stream, PageSetupOf(pdev));
}

void Page_OpenJob(PDEV* pdev) {
    StreamOf s(pdev);
    Prnt_OpenJob(s.stream);
}

bool Page_EndJob(PDEV* pdev, bool aborted) {
    DBG_SCOPE(1, "Page_EndJob");
    bool ok = true;
    const bool deleting = Page_IsJobCancel(pdev->hPrinter, pdev->jobId);
    if (!aborted && !deleting) {
        // A partly filled N-up sheet goes out from a copy of the sheet.
        if (!Page_FlushNupSheet(pdev)) ok = false;
        // The spooled sheets, in order and copies. A document without pages
        // has nothing to replay; pages that left nothing in the spool fail.
        if (pdev->fMySpool && pdev->epPageCount > 0) {
            StreamOf s(pdev);
            pdev->sheetNo = 0;
            SpoolReplay replay;
            replay.fileName = pdev->spoolFileName;
            replay.stream = &s.stream;
            replay.setup = PageSetupOf(pdev);
            replay.copies = pdev->cCopies;
            replay.reverse = pdev->ReverseOrder != 0;
            replay.jobCancelled = [pdev] { return Page_IsJobCancel(pdev->hPrinter, pdev->jobId); };
            if (!SP_FlushFile(replay)) ok = false;
        }
    }
    NUP_ResourceFree(pdev);
    {
        StreamOf s(pdev);
        // A job being deleted gets no job end; that is a cancel, not a failure.
        if (!Prnt_CloseJob(s.stream, deleting) && !deleting && !aborted) ok = false;
    }

    const double seconds = (tq482::platform::TickCount() - pdev->jobStartTick) / 1000.0;
    Dbg_Msg(3, "total job using %f seconds", seconds);
    const uint32_t pages = pdev->epPageCount;
    if (pages > 0) {
        const uint32_t msPerPage = static_cast<uint32_t>(seconds * 1000.0) / pages;
        // No division by zero when pages come faster than a millisecond each.
        if (msPerPage > 0) Dbg_Msg(3, "%f PPM", 60.0 / (msPerPage / 1000.0));
    }
    Dbg_Msg(3, "jbig compress using %f seconds", g_JobTimes.compress);
    Dbg_Msg(3, "image create using %f seconds", g_JobTimes.imageCreate);
    Dbg_Msg(3, "image process using %f second", g_JobTimes.imageProcess);
    return ok;
}
