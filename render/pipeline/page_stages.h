// The page stages between the page image and the printer data: watermark,
// placement or N-up composition, enhancement, compression and output.
#pragma once
#include "render/job/job.h"

// Watermark and placement stages (log "normal type"). Sets `pageReady` when
// the page (or the N-up sheet it completes) must be enhanced and written;
// false when a stage failed and the page must be dropped.
bool Band_PrintOneBandProc(JOB& job);

// Enhancement, compression, framing and output of a ready page or sheet.
// False when any stage failed: nothing of the page reaches the printer then.
bool Page_WriteReadyPage(JOB& job);

// Stages that belong to N-up composition. This build has the minimal forms:
// one page per sheet (see minimal_stages.cpp). The watermark stage is
// WM_ApplyImageWaterMark (render/watermark).
struct PDEV;
bool NUP_Init(PDEV* pdev);
bool NUP_PrintOneBand(JOB& job);
void NUP_ResourceFree(PDEV* pdev);
