// The page stages between the page image and the printer data: watermark,
// placement or N-up composition, enhancement, compression and output.
#pragma once
#include "render/job/job.h"
#include "render/nup/nup.h"

// Watermark and placement stages (log "normal type"). Sets `pageReady` when
// the page (or the N-up sheet it completes) must be enhanced and written;
// false when a stage failed and the page must be dropped.
bool Band_PrintOneBandProc(JOB& job);

// Enhancement, compression, framing and output of a ready page or sheet.
// False when any stage failed: nothing of the page reaches the printer then.
bool Page_WriteReadyPage(JOB& job);

// Sends the N-up sheet of the context as it is (empty cells white) when
// cells are pending on it (NUP_FlushBuf): the last sheet at the end of the
// document, or a sheet whose last page failed. False when it fails; nothing
// is pending afterwards either way. The N-up stages are in render/nup, the
// watermark stage is WM_ApplyImageWaterMark (render/watermark).
struct PDEV;
bool Page_FlushNupSheet(PDEV* pdev);
