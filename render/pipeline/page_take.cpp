// Taking the finished page image into a JOB and sending it through the page
// stages.
#include <algorithm>
#include <cstring>
#include <new>

#include "render/job/save_page.h"
#include "common/bitmap/ibitmap.h"
#include "common/trace/trace.h"
#include "render/device/device.h"
#include "render/enhance/enhance.h"
#include "render/pipeline/page_stages.h"
#include "render/pipeline/pipeline.h"

void Page_GetPageSetting(const PDEV* pdev, JOB& job) {
    const DEVMODEW& dm = pdev->devmode.dm;
    const PRIVDEVMODE& pdm = pdev->devmode.pdm;
    job.hPrinter = pdev->hPrinter;
    job.dwJobId = pdev->jobId;
    job.dmPaperSize = static_cast<uint32_t>(dm.dmPaperSize);
    job.negative = pdev->negative;
    job.orientation = pdev->orientation;
    job.paperFeed = pdev->paperFeed;
    job.rotate180 = pdm.Rotate180;
    job.CenterImage = static_cast<uint32_t>(pdm.CenterImage);
    job.printQuality = static_cast<uint32_t>(dm.dmPrintQuality);
    job.yResolution = static_cast<uint32_t>(dm.dmYResolution);
    job.fMySpool = pdev->fMySpool;
    job.spoolFileName = pdev->spoolFileName;
    job.NUP = pdev->NUP;
    job.nupBuf = pdev->nupBuf;
    job.nupLineBytes = pdev->nupLineBytes;
    job.nupLines = pdev->nupLines;
    job.NUPBorder = pdev->NUPBorder;
    job.NUPLayoutStyle = pdev->NUPLayoutStyle;
    job.cellWidth = static_cast<int32_t>(pdev->cellWidth);
    job.cellHeight = static_cast<int32_t>(pdev->cellHeight);
    job.saveBmp = pdev->saveBmp;
    job.wmImage = pdev->wmImage;
    job.wmImageSize = pdev->wmImageSize;
    job.wholePageW = pdev->wholePageW;
    job.wholePageH = pdev->wholePageH;
    job.resolution = pdev->resolution;
    job.pageNumber = pdev->epPageCount;
    job.paperCode = pdev->curPaper.devCode;
    job.mediaCode = static_cast<uint32_t>(pdev->mediaCode);
    job.trayCode = pdev->trayCode == 250 ? 0 : static_cast<uint32_t>(pdev->trayCode);
    job.compressMode = pdev->compressMode;

    // Watermark: mode 1 every page, 0 every page after the first, 2 the first only.
    const bool selected = pdev->wmApply == 1 || (pdev->wmApply == 0 && pdev->epPageCount > 1) ||
                          (pdev->wmApply == 2 && pdev->epPageCount == 1);
    job.wmType = JOB_WM_NONE;
    if (selected) {
        if (pdev->dwFlags & PDEV_IMAGE_WATERMARK)
            job.wmType = JOB_WM_IMAGE;
        else if (pdev->dwFlags & PDEV_TEXT_WATERMARK)
            job.wmType = JOB_WM_TEXT;
    }
    Dbg_Msg(1, "NUP = %u", job.NUP);
    Dbg_Msg(1, "NUPWidth = %d", job.cellWidth);
    Dbg_Msg(1, "NUPHeight = %d", job.cellHeight);
}

bool Page_GetMemPage(PDEV* pdev, JOB& job) {
    DBG_SCOPE(1, "Page_GetMemPage");
    uint32_t w = 0, h = 0;
    Page_GetPageDimension(pdev, &w, &h);
    // A band that failed leaves a gap or garbage in the page image, even when
    // later bands filled it up to its height; a short page would carry
    // another page's lines. Either page is dropped, never sent.
    if (pdev->bandFailed) {
        Dbg_Msg(4, "a band of page %u failed!", pdev->epPageCount);
        return false;
    }
    if (pdev->linesStored < h || !pdev->feedingBuf) {
        Dbg_Msg(4, "page image incomplete (%u of %u lines)!", pdev->linesStored, h);
        return false;
    }
    job.fmWidth = w;
    job.fmHeight = h;
    job.fmWidthBytes = w / 32 * 4;
    job.rawSize = job.fmWidthBytes * h;
    const size_t pitch = (w + 7) / 8;  // lines as the band loop stored them
    if (size_t{h} * pitch > pdev->feedingBufSz) {
        Dbg_Msg(4, "page image larger than its buffer!");
        return false;
    }
    if (pitch == job.fmWidthBytes && pdev->feedingStore) {
        // The page buffer is the page image itself, handed over; the context
        // gets memory again for its next page (Page_ProvideFeedingBuf).
        job.page.clear();
        job.page.swap(*pdev->feedingStore);
        job.page.resize(job.rawSize);
        pdev->feedingBuf = nullptr;
    } else {
        try {
            job.page.assign(job.rawSize, 0);
        } catch (const std::bad_alloc&) {
            Dbg_Msg(4, "alloc page memory fail!");
            return false;
        }
        const size_t copy = std::min<size_t>(pitch, job.fmWidthBytes);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&job.page[size_t{y} * job.fmWidthBytes], pdev->feedingBuf + y * pitch, copy);
    }
    Page_GetPageSetting(pdev, job);
    if (job.saveBmp > 1 && !Band_SavePage(job)) Dbg_Msg(4, "Band_SavePage Fail!");
    return true;
}

namespace {

// The page stages after the page was taken, up to the sheet; true when the
// page was placed (and sent, when it completed its sheet).
bool SendTakenPage(PDEV* pdev, JOB& job) {
    // The settings changed the orientation during the job.
    if (pdev->orientation != pdev->devmode.dm.dmOrientation && !Band_RotatePage(job, 1)) {
        Dbg_Msg(4, "rotate page fail!");
        return false;
    }
    Dbg_Msg(1, "normal type");
    if (!Band_PrintOneBandProc(job)) return false;
    if (!job.pageReady) {
        pdev->nupPending = 1;  // on the sheet, which waits for its other pages
        return true;
    }
    Page_WriteReadyPage(job);
    pdev->nupPending = 0;
    return true;
}

}  // namespace

void Page_SendOnePage(PDEV* pdev) {
    DBG_SCOPE(1, "Page_SendOnePage");
    JOB job;
    bool placed = false;
    if (!Page_GetMemPage(pdev, job)) {
        Dbg_Msg(4, "Can't get current page data!");
    } else {
        placed = SendTakenPage(pdev, job);
        // Whatever page-sized memory the JOB ends with serves the next page.
        Page_ReclaimFeedingBuf(pdev, job.page);
    }
    // A failed page that should have completed its sheet: the sheet still
    // goes out, with that cell white.
    const uint32_t nup = std::max<uint32_t>(pdev->NUP, 1);
    if (!placed && nup > 1 && pdev->epPageCount % nup == 0) Page_FlushNupSheet(pdev);
}
