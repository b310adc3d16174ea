// The page path of the render module: the engine's page and band calls, the
// band loop that turns every drawn band into lines of the 1-bit page image,
// and the page operations that send a finished page through the page stages
// to the printer data stream. Document start and end (render/device) call the
// job hooks at the bottom.
//
// All calls for one context come from one engine thread, in order; pages are
// processed and written synchronously inside DrvNextBand (or DrvSendPage).
#pragma once
#include <cstdint>

#include "platform/gdi/ddi.h"
#include "render/device/pdev.h"
#include "render/job/job.h"

extern "C" {
BOOL DrvStartPage(SURFOBJ* so);
BOOL DrvSendPage(SURFOBJ* so);
// The band origin is (x, y) in page pixels; (-1, -1) tells the engine the
// page is complete.
BOOL DrvStartBanding(SURFOBJ* so, POINTL* origin);
BOOL DrvNextBand(SURFOBJ* so, POINTL* origin);
}

// Destination (page image) size: curPaper.XPhys x YPhys, at 24 bits scaled by
// min(imgScale, 1000) / 1000, both rounded down to a multiple of 32.
void Page_GetPageDimension(const PDEV* pdev, uint32_t* width, uint32_t* height);
// Band bookkeeping: first, middle and last band origins and sizes.
void Page_UpdateBandCoord(PDEV* pdev, POINTL* origin);
// Processes the band just drawn into the page image (feedingBuf). False when
// the band could not be processed or stored: the page is marked failed
// (bandFailed), its later bands are skipped and Page_SendOnePage drops it.
bool Page_ImageProcessAndSave(PDEV* pdev);
// Copies the finished page image into the JOB and fills its settings. False
// when a band of the page failed, the page image is incomplete or no memory
// can be had.
bool Page_GetMemPage(PDEV* pdev, JOB& job);
// Fills the JOB's settings from the context.
void Page_GetPageSetting(const PDEV* pdev, JOB& job);
// The page stages for the finished page; a failing stage drops the page.
void Page_SendOnePage(PDEV* pdev);
// At the first page of a sheet: nothing when spooling, else the page-setup
// block (with the job header before the first). False when a write fails.
bool Page_PostPageStart(PDEV* pdev);

// ---- Job hooks of document start and end ----

// Prepares the job's stream (DrvStartDoc).
void Page_OpenJob(PDEV* pdev);
// Makes and loads the document's watermark bitmap (wmImage) when the context
// has a text or image watermark; without one the document prints plain.
void Page_CreateWatermark(PDEV* pdev);
// Flushes what is pending unless the job was aborted or is being deleted,
// closes the job's stream and logs the timing totals (DrvEndDoc). False when
// flushing or closing failed; a cancelled job is not a failure.
bool Page_EndJob(PDEV* pdev, bool aborted);
