// The band surfaces, context validation and the per-band query.
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/trace/trace.h"
#include "platform/spooler/spooler.h"
#include "render/device/device.h"

namespace {

// Drawing calls the driver takes over from the engine on the band device surface; it is passed to
// EngAssociateSurface for hsurf1 only, and the plain band bitmap hsurf is associated with no
// hooks.
constexpr FLONG kDriverHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PLGBLT | HOOK_TEXTOUT | HOOK_PAINT |
                               HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_LINETO |
                               HOOK_COPYBITS | HOOK_TRANSPARENTBLT | HOOK_ALPHABLEND | HOOK_GRADIENTFILL;
// Pins the combined mask, so adding or dropping a hook flag fails the build until this value is
// updated too.
static_assert(kDriverHooks == 0x385FF);

}  // namespace

// A failed status query counts as not cancelled, so only a job the spooler reports as deleting
// stops the output.
bool Page_IsJobCancel(HANDLE printer, DWORD jobId) {
    DWORD status = 0;
    if (!GetJobStatus(printer, jobId, &status)) return false;
    if (!(status & JOB_STATUS_DELETING)) return false;
    Dbg_Msg(3, "Job cancel!!!");
    return true;
}

// Grows the store to feedingBufSz but never shrinks it, then takes data() afresh because resize
// may move the storage.
bool Page_ProvideFeedingBuf(PDEV* pdev) {
    if (!pdev->feedingStore) return false;
    try {
        if (pdev->feedingStore->size() < pdev->feedingBufSz) pdev->feedingStore->resize(pdev->feedingBufSz);
    } catch (const std::bad_alloc&) {
        // Clearing the pointer on allocation failure keeps callers from using a stale address into
        // the old storage.
        pdev->feedingBuf = nullptr;
        return false;
    }
    pdev->feedingBuf = pdev->feedingStore->data();
    return true;
}

void Page_ReclaimFeedingBuf(PDEV* pdev, std::vector<uint8_t>& buffer) {
    // Swaps only when the store exists, no feeding pointer is handed out and the offered buffer is
    // large enough; after the swap the caller's vector holds the old store.
    if (!pdev->feedingStore || pdev->feedingBuf || buffer.capacity() < pdev->feedingBufSz) return;
    buffer.clear();
    pdev->feedingStore->swap(buffer);
}

bool Enable_bValidatePDEV(const PDEV* pdev) {
    // All three markers and the size must match before any other PDEV field is read.
    return pdev && pdev->dwBeginID == PDEV_BEGIN_ID && pdev->dwSize == sizeof(PDEV) && pdev->dwEndID == PDEV_END_ID;
}

PDEV* ValidatePDEVFromSurfObj(SURFOBJ* so) {
    if (!so) {
        Dbg_Msg(4, "Null Pso");
        EngSetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* pdev = static_cast<PDEV*>(so->dhpdev);
    if (!pdev) {
        Dbg_Msg(4, "NULL lpDevice");
        EngSetLastError(ERROR_INVALID_ACCESS);
        return nullptr;
    }
    if (pdev->dwBeginID != PDEV_BEGIN_ID) {
        Dbg_Msg(4, "Invalid PDEV Begin ID (%08lx)", static_cast<unsigned long>(pdev->dwBeginID));
        EngSetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (pdev->dwSize != sizeof(PDEV)) {
        Dbg_Msg(4, "Invalid PDEV size (%ld)", static_cast<long>(pdev->dwSize));
        EngSetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (pdev->dwEndID != PDEV_END_ID) {
        Dbg_Msg(4, "Invalid PDEV End ID (%08lx)", static_cast<unsigned long>(pdev->dwEndID));
        EngSetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Recorded before the abort checks, so the surface is stored even when null is returned for an
    // abort.
    pdev->pso = so;
    if (EngCheckAbort(so)) {
        pdev->dwFlags |= PDEV_ABORTED;
        Dbg_Msg(3, "EngCheckAbort returns TRUE");
        return nullptr;
    }
    // The spooler is asked about cancellation only after the job has started.
    if ((pdev->dwFlags & PDEV_JOB_STARTED) && Page_IsJobCancel(pdev->hPrinter, pdev->jobId)) return nullptr;
    return pdev;
}

void DrvDisableSurface(DHPDEV dhpdev) {
    DBG_SCOPE(1, "DrvDisableSurface");
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!Enable_bValidatePDEV(pdev)) {
        Dbg_Msg(4, "Enable_bValidatePDEV fail!");
        return;
    }
    if (pdev->feedingStore) {
        delete pdev->feedingStore;
        Dbg_Msg(1, "free PAGE buffer");
    }
    // The lock taken in DrvEnableSurface is released before its surface is deleted.
    if (pdev->psurf) EngUnlockSurface(pdev->psurf);
    if (pdev->hsurf) {
        EngDeleteSurface(pdev->hsurf);
        Dbg_Msg(1, "free serface buffer");
    }
    if (pdev->hsurf1) {
        EngDeleteSurface(pdev->hsurf1);
        Dbg_Msg(1, "free serface1 buffer");
    }
    if (pdev->pBandBufMem) {
        std::free(pdev->pBandBufMem);
        Dbg_Msg(1, "free banding buffer");
    }
    // Resetting every member lets this run again, or after a partial enable, without freeing
    // anything twice.
    pdev->feedingBuf = nullptr;
    pdev->feedingBufSz = 0;
    pdev->feedingStore = nullptr;
    pdev->psurf = nullptr;
    pdev->hsurf = nullptr;
    pdev->hsurf1 = nullptr;
    pdev->pBandBufMem = nullptr;
}

namespace {

// Tears down whatever the enable got through, since DrvDisableSurface skips null members, and
// returns the null surface the engine expects on failure.
HSURF Fail(PDEV* pdev, const char* message) {
    Dbg_Msg(4, "%s", message);
    DrvDisableSurface(pdev);
    return nullptr;
}

}  // namespace

HSURF DrvEnableSurface(DHPDEV dhpdev) {
    DBG_SCOPE(1, "DrvEnableSurface");
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!Enable_bValidatePDEV(pdev)) {
        Dbg_Msg(4, "Enable_bValidatePDEV fail!");
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A 24-bit device draws into 24-bpp bands and any other into 1-bpp bands; the same format
    // serves both surfaces.
    const ULONG format = PdevIs24Bit(pdev) ? BMF_24BPP : BMF_1BPP;
    const SIZEL band{static_cast<LONG>(pdev->bandBufW), static_cast<LONG>(pdev->bandBufH)};

    pdev->pBandBufMem = static_cast<uint8_t*>(std::malloc(pdev->bandBufSz));
    if (!pdev->pBandBufMem) {
        Dbg_Msg(4, "MEMALLOC for pBandBufMem Fail, %d!", static_cast<int>(pdev->bandBufSz));
        return Fail(pdev, "no band buffer");
    }
    pdev->hsurf = EngCreateBitmap(band, static_cast<LONG>(pdev->bandLineBytes), format,
                                  BMF_TOPDOWN | BMF_NOZEROINIT, pdev->pBandBufMem);
    if (!pdev->hsurf) {
        Dbg_Msg(4, "EngCreateBitmap for hsurf Fail, %ld!", static_cast<long>(EngGetLastError()));
        return Fail(pdev, "no band bitmap");
    }
    pdev->psurf = EngLockSurface(pdev->hsurf);
    if (!pdev->psurf) return Fail(pdev, "EngLockSurface for psurf Fail!");
    if (!EngAssociateSurface(pdev->hsurf, pdev->hEngDev, 0)) return Fail(pdev, "EngAssociateSurface for hsurf Fail!");
    // Starts the band white: 0xFF is white both as 24-bit colour and under the engine's
    // set-bit-is-white rule for 1-bit bands.
    std::memset(pdev->pBandBufMem, 0xFF, PdevBandDrawBytes(pdev));

    Dbg_Msg(1, "nom edit alloc memory!!");
    // Feed mode 2 swaps the page sides. Otherwise, for a 4961 x 7016 page: lines = 7016, lineBytes
    // = (4961 + 7) / 8 = 621, feedingBufSz = 4,356,936.
    const bool across = pdev->paperFeed == 2;
    const size_t lines = across ? pdev->wholePageW : pdev->wholePageH;
    const size_t lineBytes = ((across ? pdev->wholePageH : pdev->wholePageW) + 7u) / 8u;
    pdev->feedingBufSz = lines * lineBytes;
    pdev->feedingStore = new (std::nothrow) std::vector<uint8_t>;
    if (!pdev->feedingStore || !Page_ProvideFeedingBuf(pdev)) return Fail(pdev, "MEMALLOC for feedingBuf Fail!");

    // The device surface is the one returned to the engine and carries the drawing hooks; hsurf is
    // the bitmap over pBandBufMem.
    pdev->hsurf1 = EngCreateDeviceSurface(pdev, band, format);
    if (!pdev->hsurf1) return Fail(pdev, "EngCreateDeviceSurface for hsurf1 Fail!");
    if (pdev->noBanding) {
        Dbg_Msg(1, "No Banding");
    } else {
        Dbg_Msg(1, "Banding");
        EngMarkBandingSurface(pdev->hsurf1);
    }
    if (!EngAssociateSurface(pdev->hsurf1, pdev->hEngDev, kDriverHooks))
        return Fail(pdev, "EngAssociateSurface for hsurf1 Fail!");
    return pdev->hsurf1;
}

BOOL DrvQueryPerBandInfo(SURFOBJ* so, PERBANDINFO* info) {
    DBG_SCOPE(1, "DrvQueryPerBandInfo");
    auto* pdev = so ? static_cast<PDEV*>(so->dhpdev) : nullptr;
    if (!Enable_bValidatePDEV(pdev) || !info) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each band is drawn once, at the size held in nextBandSz.
    info->bRepeatThisBand = FALSE;
    info->szlBand = pdev->nextBandSz;
    info->ulHorzRes = pdev->ulHorzRes;
    info->ulVertRes = pdev->ulVertRes;
    return TRUE;
}
