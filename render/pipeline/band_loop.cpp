// The engine's page and band calls and the band bookkeeping.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/bitmap/ibitmap.h"
#include "common/misc/misc.h"
#include "common/tables/tables.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "platform/ini/profile.h"
#include "render/device/device.h"
#include "render/pipeline/band_process.h"
#include "render/pipeline/page_stages.h"
#include "render/pipeline/pipeline.h"

namespace {

// Tick counts: start of the page being drawn (for the page log line), and
// when the engine was last handed a band to draw (the image creation total).
uint32_t g_pageStartTick = 0;
uint32_t g_bandHandedTick = 0;

// A null surface is logged with type -1.
bool IsDeviceSurface(const SURFOBJ* so) {
    if (so && so->iType == STYPE_DEVICE) return true;
    Dbg_Msg(4, "Invalid surface type %ld passed???", so ? static_cast<long>(so->iType) : -1L);
    return false;
}

void FillBandWhite(PDEV* pdev) {
    // Bytes come from PdevBandDrawBytes; without a band buffer nothing is written.
    if (pdev->pBandBufMem) std::memset(pdev->pBandBufMem, 0xFF, PdevBandDrawBytes(pdev));
}

void ReleaseScaler(PDEV* pdev) {
    // A call with no source or target lines, made once a page's bands are done and before
    // DrvStartPage replaces the scaler.
    if (pdev->GraphSurf) iBitmap_ScaleProcess(pdev->GraphSurf, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
}

// Debug page counter in the shared data file, when asked for.
void CountDebugPage() {
    // Counts only when module debugging is on and CunterEnable is not 0.
    if (!Dbg_IsModuleDebugOn() || Drv_DebugInt("CunterEnable", 0) == 0) return;
    std::filesystem::path file;
    if (!MISC_GetPathName(&file, unsigned{kPathShared} | kPathFileSharedData)) return;
    // The next value comes from the debug settings plus one and is written back to the Debug
    // section of the shared data file.
    const int next = Drv_DebugInt("PageCounter", 0) + 1;
    tq482::platform::WriteProfileString(file, "Debug", "PageCounter", std::to_string(next));
}

// bandIndex drives the state: 0 means a new page, 1 to bandCount the band just drawn.
BOOL NextBand(PDEV* pdev, SURFOBJ* so, POINTL* origin) {
    if (!IsDeviceSurface(so) || !origin) return FALSE;
    if (pdev->bandIndex == 0) {
        Dbg_Msg(1, "job start");
        const int32_t pageDown = static_cast<int32_t>(pdev->curPaper.YPhys);
        const int32_t bandH = static_cast<int32_t>(std::max<uint32_t>(pdev->bandBufH, 1));
        // Example: 6600 page lines in 512-line bands give 13 bands, the last holding 6600 % 512 =
        // 456 lines; an exact multiple gives a full last band.
        pdev->bandCount = (pageDown + bandH - 1) / bandH;
        pdev->lastBandLines = pageDown % bandH ? pageDown % bandH : bandH;
        FillBandWhite(pdev);
        Page_UpdateBandCoord(pdev, origin);
        return TRUE;
    }
    // Each call after the first processes the band the engine has just drawn before a new one is
    // handed out.
    Page_ImageProcessAndSave(pdev);
    // After the last band the page is sent; Page_UpdateBandCoord then returns origin -1,-1 to end
    // the page.
    if (pdev->bandIndex == pdev->bandCount) {
        ReleaseScaler(pdev);
        Page_SendOnePage(pdev);
        const double seconds = (tq482::platform::TickCount() - g_pageStartTick) / 1000.0;
        Dbg_Msg(3, "draw page %u using %f", pdev->epPageCount, seconds);
        // With NUP 0 the count is logged as 0.
        Dbg_Msg(3, "checkInPages = %u", pdev->NUP ? pdev->epPageCount / pdev->NUP : 0);
        Dbg_Msg(3, "job running %f seconds",
                (tq482::platform::TickCount() - pdev->jobStartTick) / 1000.0);
    }
    Page_UpdateBandCoord(pdev, origin);
    return TRUE;
}

}  // namespace

void Page_UpdateBandCoord(PDEV* pdev, POINTL* origin) {
    if (pdev->bandIndex == 0) {
        Dbg_Msg(1, "FIRSTBAND");
        *origin = {0, 0};
        pdev->nextBandSz = {static_cast<LONG>(pdev->bandBufW), static_cast<LONG>(pdev->bandBufH)};
        pdev->epXOffset = pdev->epYOffset = 0;
        pdev->bandIndex = 1;
        g_bandHandedTick = tq482::platform::TickCount();
    } else if (pdev->bandIndex >= pdev->bandCount) {
        Dbg_Msg(1, "LASTBAND");
        *origin = {-1, -1};
        pdev->bandIndex = 0;
    } else {
        Dbg_Msg(1, "MIDDLE BAND");
        pdev->bandIndex += 1;
        const LONG y = static_cast<LONG>(pdev->epYOffset + pdev->bandBufH);
        const LONG pageDown = static_cast<LONG>(pdev->curPaper.YPhys);
        // The last band is cut to the page: at y = 6144 on a 6600-line page it gets 456 lines.
        pdev->nextBandSz.cy = std::min(static_cast<LONG>(pdev->bandBufH), pageDown - y);
        FillBandWhite(pdev);
        *origin = {0, y};
        g_bandHandedTick = tq482::platform::TickCount();
        pdev->epXOffset = 0;
        pdev->epYOffset = static_cast<uint32_t>(y);
    }
}

// 24-bit pages shrink by imgScale per thousand (capped at 1000), then both sides round down to a
// multiple of 32: 4960 at 500 gives 2480, then 2464.
void Page_GetPageDimension(const PDEV* pdev, uint32_t* width, uint32_t* height) {
    uint64_t w = pdev->curPaper.XPhys, h = pdev->curPaper.YPhys;
    if (PdevIs24Bit(pdev)) {
        const uint64_t reset = std::min<int>(pdev->imgScale, 1000);
        w = w * reset / 1000;
        h = h * reset / 1000;
    }
    *width = static_cast<uint32_t>(w) & ~31u;
    *height = static_cast<uint32_t>(h) & ~31u;
}

bool Page_ImageProcessAndSave(PDEV* pdev) {
    // Once a band failed the page is lost; its later bands are not worth the work.
    if (pdev->bandFailed) return false;
    if (!pdev->pBandBufMem || !pdev->feedingBuf || !pdev->GraphSurf) {
        Dbg_Msg(4, "no band or page buffer!");
        pdev->bandFailed = 1;
        return false;
    }
    BandGeometry g;
    g.bitsPerPixel = PdevIs24Bit(pdev) ? 24 : 1;
    g.bandWidth = pdev->bandBufW;
    g.bandLineBytes = pdev->bandLineBytes;
    g.bandBufSz = pdev->bandBufSz;
    g.pageHeight = pdev->curPaper.YPhys;
    Page_GetPageDimension(pdev, &g.destWidth, &g.destHeight);
    // At least 1, since ScaleBand divides by imgScale.
    g.imgScale = static_cast<uint32_t>(std::max<int16_t>(pdev->imgScale, 1));
    g.dpi = gResolutionTable[LocateResTblInx(static_cast<int>(pdev->resolution))].xDpi;
    g.density = pdev->density;
    g.applyHalftone = Drv_DebugInt("ApplyHalftone", 1) != 0;
    const bool last = pdev->bandIndex == pdev->bandCount;
    // The last band uses lastBandLines from NextBand; every other band is full.
    const uint32_t lines = static_cast<uint32_t>(last ? pdev->lastBandLines : pdev->bandBufH);
    // Fault injection for tests, only with the driver's debugging on.
    g.failScaling = Dbg_IsModuleDebugOn() && Drv_DebugInt("FailScaleAtBand", 0) == pdev->bandIndex;
    // Time since the band was handed to the engine counts as drawing time.
    g_JobTimes.imageCreate += (tq482::platform::TickCount() - g_bandHandedTick) / 1000.0;
    // Lines go to feedingBuf at linesStored, which advances across the page's bands.
    if (Band_ProcessAndStore(g, pdev->pBandBufMem, lines, last, *pdev->GraphSurf, pdev->feedingBuf,
                             pdev->feedingBufSz, pdev->linesStored))
        return true;
    Dbg_Msg(4, "band %d of page %u failed: the page is dropped!", pdev->bandIndex, pdev->epPageCount);
    pdev->bandFailed = 1;
    return false;
}

// Start and next band share NextBand; bandIndex tells them apart.
extern "C" BOOL DrvStartBanding(SURFOBJ* so, POINTL* origin) {
    DBG_SCOPE(1, "DrvStartBanding");
    PDEV* pdev = ValidatePDEVFromSurfObj(so);
    if (!pdev) return FALSE;
    return NextBand(pdev, so, origin);
}

extern "C" BOOL DrvNextBand(SURFOBJ* so, POINTL* origin) {
    DBG_SCOPE(1, "DrvNextBand");
    PDEV* pdev = ValidatePDEVFromSurfObj(so);
    if (!pdev) return FALSE;
    return NextBand(pdev, so, origin);
}

extern "C" BOOL DrvSendPage(SURFOBJ* so) {
    DBG_SCOPE(1, "DrvSendPage");
    PDEV* pdev = ValidatePDEVFromSurfObj(so);
    if (!pdev) return FALSE;
    // Only contexts without banding send pages here, as one band each.
    if (!pdev->noBanding) return FALSE;
    POINTL origin;
    return NextBand(pdev, so, &origin);
}

extern "C" BOOL DrvStartPage(SURFOBJ* so) {
    DBG_SCOPE(1, "DrvStartPage");
    PDEV* pdev = ValidatePDEVFromSurfObj(so);
    if (!pdev) return FALSE;
    Dbg_Msg(1, "in page(%u)", pdev->epPageCount);
    pdev->epPageCount += 1;
    // The copy keeps the page number at the start of this page.
    pdev->PageCountBak = pdev->epPageCount;
    Dbg_Msg(1, "to page(%u)", pdev->epPageCount);
    // Per-page state is reset before anything of the new page is drawn.
    pdev->linesStored = 0;
    pdev->bandFailed = 0;
    // The previous page's JOB took the page image memory with it; the page
    // drawn now gets it back (or new memory). Without it the page is dropped.
    if (!pdev->feedingBuf && pdev->feedingStore && !Page_ProvideFeedingBuf(pdev))
        Dbg_Msg(4, "MEMALLOC for feedingBuf Fail!");
    g_pageStartTick = tq482::platform::TickCount();

    const uint32_t nup = std::max<uint32_t>(pdev->NUP, 1);
    // With 4-up, pages 1, 5, 9 begin sheets; with 1-up every page does.
    if (nup == 1 || (pdev->epPageCount - 1) % nup == 0) {
        pdev->sheetNo += 1;
        if (nup > 1) {
            // A sheet still pending goes out before the buffer is cleared for
            // the next one; without a sheet buffer this sheet's pages fail.
            if (pdev->nupPending) Page_FlushNupSheet(pdev);
            if (!NUP_Init(pdev)) Dbg_Msg(4, "NUP_Init fail!");
        }
        // Setup of the output page runs once per sheet, not once per logical page.
        if (!Page_PostPageStart(pdev)) return FALSE;
    }
    if (pdev->noBanding) {
        POINTL origin;
        // Without banding the whole page is one band, set up here with bandIndex 0.
        if (!NextBand(pdev, so, &origin)) return FALSE;
    }
    ReleaseScaler(pdev);
    // Each page gets a new scaler after the old one is released.
    delete pdev->GraphSurf;
    pdev->GraphSurf = new (std::nothrow) iBitmap;
    Dbg_Msg(1, "create lpDevice->GraphSurf");
    if (!pdev->GraphSurf) return FALSE;
    CountDebugPage();
    return TRUE;
}
