// The job-level part of document start and end: the job's paper, the
// command buffer, the page spool file name, the job flags and the release of
// what the job owned. The page stages (job header, spooled pages, N-up flush)
// hook in here as they are added.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "common/bitmap/ibitmap.h"
#include "common/devmode/u16.h"
#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "platform/ini/profile.h"
#include "render/device/device.h"
#include "render/job/job.h"
#include "render/pipeline/pipeline.h"

namespace {


// Copies a path into a fixed field; false when it does not fit whole.
bool SetPathField(char* field, size_t cap, const std::filesystem::path& path) {
    const std::string& s = path.native();
    if (s.size() >= cap) return false;
    std::memcpy(field, s.c_str(), s.size() + 1);
    return true;
}

void WriteManualDuplexOff() {
    std::filesystem::path file;
    if (!MISC_GetPathName(&file, unsigned{kPathShared} | kPathFileSharedData)) return;
    for (int attempt = 0; attempt < 3; ++attempt)
        if (tq482::platform::WriteProfileString(file, "Printer Information", "ManulDuplex", "0")) return;
}

bool Debugging() { return Dbg_IsModuleDebugOn(); }

// The job's page spool file: a name of its own in the shared folder (process,
// context and job), which the page spool creates exclusively when it takes
// the first sheet. Nothing is created here.
std::string SpoolFileName(const PDEV* pdev) {
    static std::atomic<uint32_t> jobs{0};
    char name[96];
    std::snprintf(name, sizeof name, "$spool-%d-%08x-%u.tmp", static_cast<int>(getpid()), pdev->CurrentID,
                  jobs.fetch_add(1) + 1);
    return name;
}

// Releases what the job owned (only while a job is in progress).
void Page_ResourceFree(PDEV* pdev) {
    DBG_SCOPE(1, "Page_ResourceFree");
    if (!(pdev->dwFlags & PDEV_JOB_STARTED)) {
        Dbg_Msg(1, " job not start!");
        return;
    }
    if (pdev->wmImage) {
        std::free(pdev->wmImage);
        pdev->wmImage = nullptr;
        pdev->wmImageSize = 0;
        Dbg_Msg(1, "free WM memory");
    }
    if (pdev->wmFileName[0] && !Debugging() && !MISC_Remove(pdev->wmFileName))
        Dbg_Msg(4, "remove %s fail!", pdev->wmFileName);
    pdev->wmFileName[0] = '\0';
    std::free(pdev->outCmdBuf);
    pdev->outCmdBuf = nullptr;
    Dbg_Msg(1, "free command buffer");
    pdev->dwFlags &= ~PDEV_JOB_STARTED;
}

}  // namespace

BOOL DrvStartDoc(SURFOBJ* so, const char16_t* docName, DWORD jobId) {
    DBG_SCOPE(1, "DrvStartDoc");
    PDEV* pdev = ValidatePDEVFromSurfObj(so);
    if (!pdev) {
        Dbg_Msg(4, "ValidatePDEVFromSurfObj fail!");
        return FALSE;
    }
    if (!docName && jobId == 0) {
        Dbg_Msg(1, "pwDocName is NULL, job is start!");
        return TRUE;
    }
    if (pdev->dwFlags & PDEV_JOB_STARTED) {
        Dbg_Msg(1, "job flags got, job is start!");
        return TRUE;
    }
    U16Set(pdev->pwDocName, kDocNameUnits, docName ? U16View(docName, kDocNameUnits - 1) : std::u16string_view());
    Drv_SaveJobPaper(pdev->hPrinter, pdev->devmode.dm.dmPaperSize);
    Dbg_Msg(1, "save dmPaperSize = %d", pdev->devmode.dm.dmPaperSize);
    pdev->jobStartTick = tq482::platform::TickCount();

    pdev->outCmdBuf = static_cast<uint8_t*>(std::calloc(kOutCmdBufBytes, 1));
    if (!pdev->outCmdBuf) {
        Dbg_Msg(4, "OUTOFMEMORY for outCmdBuf");
        Drv_ClearJobPaper(pdev->hPrinter);
        return FALSE;
    }
    std::filesystem::path spool;
    if (!MISC_GetPathName(&spool, unsigned{kPathShared} | kPathFileNone) ||
        !SetPathField(pdev->spoolFileName, sizeof pdev->spoolFileName, spool / SpoolFileName(pdev))) {
        Dbg_Msg(4, "GetTemp Name for Spooler fail");
        std::free(std::exchange(pdev->outCmdBuf, nullptr));
        Drv_ClearJobPaper(pdev->hPrinter);
        return FALSE;
    }
    // A file left by an earlier job of the same name goes (the name, not the
    // folder it is in: a folder never goes and would cost the retries).
    MISC_Remove(pdev->spoolFileName);

    // The copies the host makes are settled now: a count set by escape since
    // the context was made takes the pages through the page spool too.
    pdev->fMySpool = pdev->cCopies > 1 || pdev->ReverseOrder ? 1 : 0;
    Page_CreateWatermark(pdev);
    Page_OpenJob(pdev);
    pdev->dwFlags |= PDEV_JOB_STARTED;
    pdev->epPageCount = 0;
    pdev->jobId = jobId;
    WriteManualDuplexOff();
    g_JobTimes = {};
    return TRUE;
}

BOOL DrvEndDoc(SURFOBJ* so, FLONG) {
    DBG_SCOPE(1, "DrvEndDoc");
    auto* pdev = so ? static_cast<PDEV*>(so->dhpdev) : nullptr;
    if (!Enable_bValidatePDEV(pdev)) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Drv_ClearJobPaper(pdev->hPrinter);
    if (EngCheckAbort(so)) {
        pdev->dwFlags |= PDEV_ABORTED;
        Dbg_Msg(3, "job cancel!");
    } else if (!(pdev->dwFlags & PDEV_JOB_STARTED)) {
        Dbg_Msg(1, " job not start!");
        return TRUE;
    }
    // Pending sheets, the job end block and the timing totals (page path).
    const bool ended = !(pdev->dwFlags & PDEV_JOB_STARTED) ||
                       Page_EndJob(pdev, (pdev->dwFlags & PDEV_ABORTED) != 0);
    if (pdev->spoolFileName[0] && !Debugging()) MISC_Remove(pdev->spoolFileName);
    pdev->spoolFileName[0] = '\0';
    Page_ResourceFree(pdev);
    delete pdev->GraphSurf;
    pdev->GraphSurf = nullptr;
    const double seconds = (tq482::platform::TickCount() - pdev->jobStartTick) / 1000.0;
    Dbg_Msg(3, "job using %f seconds", seconds);
    return ended ? TRUE : FALSE;
}
