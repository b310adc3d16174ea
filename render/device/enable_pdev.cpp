// Creating, resetting and releasing the device context.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/bitmap/ibitmap.h"
#include "common/devmode/devmode.h"
#include "common/devmode/forms.h"
#include "common/devmode/u16.h"
#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"
#include "render/device/device.h"

namespace {

// Maps a resolution code to its table row through LocateResTblInx and returns only the horizontal
// dpi of that row.
int ResolutionDpi(int resCode) { return gResolutionTable[LocateResTblInx(resCode)].xDpi; }

// Lets the UI module's paper names check the record against the printer's
// form list; skipped when the module cannot be loaded.
void CheckFormWithUiModule(PDEV* pdev) {
    std::filesystem::path dir;
    // Both failure paths log the same message and leave the record as it was.
    if (!GetPrinterDriverDirectory(&dir)) {
        Dbg_Msg(3, "LoadLibrary fail!");
        return;
    }
    // The library name comes from Drv_UiModuleName, which picks one of two names by model.
    const std::filesystem::path path = dir / Drv_UiModuleName();
    Dbg_Msg(1, "drvPath = %s", path.c_str());
    tq482::platform::ModuleHandle module = tq482::platform::LoadModule(path);
    if (!module) {
        Dbg_Msg(3, "LoadLibrary fail!");
        return;
    }
    // The settings record is passed by pointer, so the paper fields Enable_FillDevData reads
    // afterwards (Lres_CalPaperFormat, Lres_CalPaperSize) see any change made here.
    ValidateDevModeForm(module, PrinterForms(pdev->hPrinter), &pdev->devmode.dm, gPaperTable);
    // Nothing loaded from the module is kept past this call.
    tq482::platform::FreeModule(module);
}

// Looks the watermark up by name, as an image when WMBGEnable is set and as text otherwise. A flag
// is set only when the lookup filled in a name. In test-tool mode both flags and the name are
// cleared whatever was found.
void ReadWatermark(PDEV* pdev) {
    const PRIVDEVMODE& pdm = pdev->devmode.pdm;
    WM_ReadWMFromName(pdm.wmName, pdm.wmString, pdm.WMBGEnable ? WM_KIND_IMAGE : WM_KIND_TEXT, &pdev->WM);
    if (pdev->WM.szName[0] != u'\0') {
        if (pdm.WMBGEnable) {
            pdev->dwFlags |= PDEV_IMAGE_WATERMARK;
            pdev->WM.wPlacement = 100;  // an image watermark prints at 100 %
        } else {
            pdev->dwFlags |= PDEV_TEXT_WATERMARK;
        }
        Dbg_Msg(1, "enable watermark");
    }
    if (Drv_Process().testToolMode) {
        pdev->dwFlags &= ~(PDEV_TEXT_WATERMARK | PDEV_IMAGE_WATERMARK);
        pdev->WM.szName[0] = u'\0';
    }
}

// Returns the scale in thousandths. With N-up it comes from Lib_CalculatePaperResizeScale, using
// the same paper as source and target. Otherwise both percentages must lie in 25..400, else 1000.
// The integer steps truncate to tens: dmScale 33 and ScaleRatio 50 give 1650/100 = 16, times 10 =
// 160. The largest value, 400 and 400, gives 16000, which still fits int16_t.
int16_t ImageScale(const PDEV* pdev) {
    const DEVMODEW& dm = pdev->devmode.dm;
    const PRIVDEVMODE& pdm = pdev->devmode.pdm;
    if (pdev->NUP != 1)
        return Lib_CalculatePaperResizeScale(static_cast<int>(pdev->NUP), dm.dmPaperSize, dm.dmPaperSize,
                                             dm.dmPaperWidth, dm.dmPaperLength);
    const auto inRange = [](int v) { return v >= 25 && v <= 400; };
    if (inRange(dm.dmScale) && inRange(pdm.ScaleRatio)) return static_cast<int16_t>(dm.dmScale * pdm.ScaleRatio / 100 * 10);
    return 1000;
}

}  // namespace

// Fills a zeroed context in this order: guard fields, default then caller settings, debug
// switches, N-up and watermark, scale and surface format, copies, device codes, form check, paper
// geometry. A rejected caller record is only logged, so this always returns true.
bool Enable_FillDevData(PDEV* pdev, const void* devmode, size_t devmodeBytes, const char16_t* deviceName) {
    DBG_SCOPE(1, "Enable_FillDevData");
    // The two markers sit at the first and last fields of the record.
    pdev->dwBeginID = PDEV_BEGIN_ID;
    pdev->dwEndID = PDEV_END_ID;
    pdev->dwSize = sizeof(PDEV);
    pdev->dwFlags = 0;

    // The defaults are written first and the caller's record is then validated over them.
    SetDefaultDevMode(&pdev->devmode, deviceName, true);
    if (devmode && ValidateSetDevMode(&pdev->devmode, devmode, devmodeBytes) == 0)
        Dbg_Msg(4, "ValidateSetDevMode fail");
    const DEVMODEW& dm = pdev->devmode.dm;
    const PRIVDEVMODE& pdm = pdev->devmode.pdm;

    // ApplyHalftone 0 selects 24-bit RGB and any other value 1-bit; N-up or scaling overrides this
    // below.
    pdev->dwSurfFormat = Drv_DebugInt("ApplyHalftone", 1) == 0 ? DEV_24BPP_RGB : DEV_1BPP;
    // A negative SaveBmp value is clamped to 0.
    pdev->saveBmp = static_cast<uint32_t>(std::max(0, Drv_DebugInt("SaveBmp", 0)));
    pdev->compressMode = COMPRESS_JBIG;
    // The compression switch is read only with module debugging on; 0 selects none and any other
    // value JBIG.
    if (Dbg_IsModuleDebugOn()) {
        const int mode = Drv_DebugInt("compressMode", COMPRESS_JBIG);
        if (mode == 0) Dbg_Msg(3, "Using COMPRESS_NONE");
        pdev->compressMode = mode == 0 ? COMPRESS_NONE : COMPRESS_JBIG;
    }

    pdev->NUP = pdm.NUP;
    pdev->NUPBorder = pdm.NUPBorder;
    // A layout style of 0 is raised to 1.
    pdev->NUPLayoutStyle = std::max<uint32_t>(pdm.NUPLayoutStyle, 1);
    ReadWatermark(pdev);

    pdev->sheetNo = 0;
    pdev->orientation = dm.dmOrientation;
    // The feed direction comes from the paper table row of dmPaperSize.
    pdev->paperFeed = static_cast<int16_t>(gPaperTable[Lib_LocatePaperFormatIdx(dm.dmPaperSize)].paperFeed);

    pdev->imgScale = ImageScale(pdev);
    // Exactly 1000 sets neither scale flag.
    if (pdev->imgScale > 1000) pdev->dwFlags |= PDEV_SCALE_UP;
    if (pdev->imgScale < 1000) pdev->dwFlags |= PDEV_SCALE_DOWN;
    // Any N-up or any scale other than 1000 forces 24-bit drawing, even when ApplyHalftone asked
    // for 1-bit.
    if (pdev->NUP != 1 || pdev->imgScale != 1000) {
        pdev->dwSurfFormat = DEV_24BPP_RGB;
        Dbg_Msg(1, "DEV_24BPP_RGB on!!");
    }

    // A copy count below 1 becomes 1.
    pdev->cCopies = static_cast<uint32_t>(std::max<int16_t>(dm.dmCopies, 1));
    // Collation is on if either the public or the private record asks for it.
    if (dm.dmCollate == 1 || pdm.Collate == 1) {
        pdev->collate = 1;
    } else {
        pdev->collate = 0;
        pdev->cCopies = 1;  // the printer makes the copies
    }
    pdev->ReverseOrder = pdm.ReverseOrder;
    // Pages go through the page spool when collated copies number more than one, or for reverse
    // order. DrvStartDoc decides again from cCopies, because an escape may have changed it since.
    pdev->fMySpool = (pdev->collate && pdev->cCopies > 1) || pdev->ReverseOrder ? 1 : 0;
    Dbg_Msg(1, "collate %s", pdev->collate ? "ON" : "OFF");

    pdev->wmApply = pdm.WMBGApply;
    pdev->density = pdm.Density;
    pdev->tonerSaving = pdm.TonerSaving;
    pdev->negative = pdm.Negative;
    pdev->trayCode = static_cast<int16_t>(gTrayTable[LocatePaperTray(dm.dmDefaultSource)].devCode);
    pdev->mediaCode = static_cast<int16_t>(gMediaTable[LocateMediaType(static_cast<int>(dm.dmMediaType))].devCode);
    // The one resolution code drives both the dpi and the paper geometry below.
    const int resCode = LocateResCode(dm.dmPrintQuality);
    pdev->resolution = static_cast<uint32_t>(ResolutionDpi(resCode));

    CheckFormWithUiModule(pdev);

    // The paper is laid out at scale 1000 first. The reset then applies the scale capped at 1000,
    // so enlarging never grows the surface: an imgScale of 1500 resets at 1000, one of 800 at 800.
    Lres_CalPaperFormat(dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength, resCode, 1000, static_cast<int>(pdev->NUP),
                        &pdev->curPaper);
    const int resetScale = std::min<int>(pdev->imgScale, 1000);
    Dbg_Msg(1, "ResetScale = %d", resetScale);
    Enable_ResetPaperFormat(pdev->paperFeed, pdev->orientation, pdev->resolution, pdev->dwSurfFormat, pdev->NUP,
                            resetScale, &pdev->curPaper);
    // The whole-page size is taken at scale 1000 without N-up or orientation.
    int16_t w = 0, h = 0;
    Lres_CalPaperSize(dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength, resCode, 1000, &w, &h);
    pdev->wholePageW = static_cast<uint16_t>(w);
    pdev->wholePageH = static_cast<uint16_t>(h);
    // Every path reaches this line, so the result is always true.
    return true;
}

void Enable_ResetPaperFormat(int16_t paperFeed, int16_t orientation, uint32_t, uint32_t surfFormat, uint32_t nup,
                             int resetScale, PaperFormat* p) {
    DBG_SCOPE(1, "Enable_ResetPaperFormat");
    // The product is formed in 64 bits, so large sizes cannot overflow: 4960 at scale 750 gives
    // 3720.
    const auto scaled = [resetScale](uint32_t v) { return static_cast<uint32_t>(uint64_t{v} * resetScale / 1000); };
    // Then rounds down to a multiple of 32 pixels: 3720 becomes 3712.
    const auto scaled32 = [&](uint32_t v) { return scaled(v) & ~31u; };
    // Only a 1-bit surface scales the paper and physical sizes; a 24-bit one keeps them, and only
    // the output size below is scaled.
    if ((surfFormat & DEV_FORMAT_MASK) == DEV_1BPP) {
        p->XPaperSize = scaled(p->XPaperSize);
        p->YPaperSize = scaled(p->YPaperSize);
        p->XPhys = scaled32(p->XPhys);
        p->YPhys = scaled32(p->YPhys);
    }
    p->outXPhys = scaled32(p->outXPhys);
    p->outYPhys = scaled32(p->outYPhys);

    // The output size grows by the cell grid; 2-up and 6-up also swap the axes. With a 2400 x 3200
    // cell, 4-up gives 4800 x 6400 and 2-up 3200 x 4800. Any other count, 1 included, leaves the
    // size unchanged.
    const uint32_t x = p->outXPhys, y = p->outYPhys;
    switch (nup) {
        case 2: p->outXPhys = y; p->outYPhys = 2 * x; break;
        case 4: p->outXPhys = 2 * x; p->outYPhys = 2 * y; break;
        case 9: p->outXPhys = 3 * x; p->outYPhys = 3 * y; break;
        case 16: p->outXPhys = 4 * x; p->outYPhys = 4 * y; break;
        case 6: p->outXPhys = 2 * y; p->outYPhys = 3 * x; break;
        default: break;
    }
    // Landscape swaps the drawing and paper sizes, not the output size.
    if (orientation == DMORIENT_LANDSCAPE) {
        std::swap(p->XPhys, p->YPhys);
        std::swap(p->XPaperSize, p->YPaperSize);
    }
    // Feed 2 swaps the output size and the printing offsets.
    if (paperFeed == 2) {
        std::swap(p->outXPhys, p->outYPhys);
        std::swap(p->XPrintingOffset, p->YPrintingOffset);
    }
    Dbg_Msg(1, "XPaperSize = %d", static_cast<int>(p->XPaperSize));
    Dbg_Msg(1, "YPaperSize = %d", static_cast<int>(p->YPaperSize));
    Dbg_Msg(1, "XPhys = %d", static_cast<int>(p->XPhys));
    Dbg_Msg(1, "YPhys = %d", static_cast<int>(p->YPhys));
    Dbg_Msg(1, "outXPhys = %d", static_cast<int>(p->outXPhys));
    Dbg_Msg(1, "outYPhys = %d", static_cast<int>(p->outYPhys));
    Dbg_Msg(1, "XPrintingOffset = %d", static_cast<int>(p->XPrintingOffset));
    Dbg_Msg(1, "YPrintingOffset = %d", static_cast<int>(p->YPrintingOffset));
}

void Enable_CalBandSzInfo(PDEV* pdev) {
    DBG_SCOPE(1, "Enable_CalBandSzInfo");
    const bool is24 = PdevIs24Bit(pdev);
    pdev->dwSurfFormat = (pdev->dwSurfFormat & DEV_FORMAT_MASK) |
                         (pdev->orientation == DMORIENT_LANDSCAPE ? DEV_LANDSCAPE_MARK : DEV_PORTRAIT_MARK);
    const uint32_t cross = pdev->curPaper.XPhys, down = pdev->curPaper.YPhys;
    const uint32_t cross32 = (cross + 31) / 32 * 32;
    const uint32_t lineBytes = is24 ? cross32 * 3 : cross32 / 8;
    uint32_t bandH = down;
    // A zero line width would divide by zero, so the whole page height is used instead.
    const uint32_t maxLines = lineBytes ? kMaxBandBytes / lineBytes : down;
    pdev->noBanding = 1;
    if (bandH > maxLines) {
        bandH = maxLines;
        pdev->noBanding = 0;
    }
    pdev->bandLineBytes = lineBytes;
    pdev->bandBufW = cross;
    pdev->bandBufH = bandH;
    // The buffer is a whole multiple of the band: (imgScale + 1000) / 1000 gives 2 at 1000 or
    // 1500, 3 at 2000, and 1 at 800. A negative scale counts as 0.
    const uint64_t factor = (static_cast<uint64_t>(std::max<int16_t>(pdev->imgScale, 0)) + 1000) / 1000;
    // 1200 dpi adds a further 8000 bytes; the product is formed in 64 bits before narrowing.
    pdev->bandBufSz = static_cast<uint32_t>(factor * bandH * lineBytes + (pdev->resolution == 1200 ? 8000 : 0));
    pdev->epXOffset = pdev->epYOffset = 0;
    Dbg_Msg(1, "band %u x %u, %u bytes a line, buffer %u, %s", pdev->bandBufW, pdev->bandBufH, lineBytes,
            pdev->bandBufSz, pdev->noBanding ? "No Banding" : "Banding");
}

// Works on a copy of the caller's record, so the caller's own record is never written. Into that
// copy it puts the paper saved by a running job on this printer, then fills the context, the caps,
// the device info and the patterns, and sizes the band.
DHPDEV DrvEnablePDEV(const DEVMODEW* devmode, ULONG devmodeBytes, const char16_t*, ULONG cPatterns, HSURF* patterns,
                     ULONG cjCaps, GDIINFO* caps, ULONG cjDevInfo, DEVINFO* devInfo, HDEV, const char16_t* deviceName,
                     HANDLE printer) {
    Dbg_Init(kModuleDrv);
    DBG_SCOPE(1, "DrvEnablePDEV");
    // A context made while this printer's job runs prints on the job's paper.
    std::vector<uint8_t> record;
    if (devmode && devmodeBytes > 0) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(devmode);
        record.assign(bytes, bytes + devmodeBytes);
        int16_t jobPaper = 0;
        constexpr size_t paperAt = offsetof(DEVMODEW, dmPaperSize);
        // The paper is replaced only when the record is long enough to hold dmPaperSize.
        if (Drv_JobPaper(printer, &jobPaper) && record.size() >= paperAt + sizeof jobPaper) {
            std::memcpy(record.data() + paperAt, &jobPaper, sizeof jobPaper);
            Dbg_Msg(1, "change to dmPaperSize = %d", jobPaper);
        }
    }

    // Either source hands back zero-filled memory.
    PDEV* pdev = Enable_GetCachedMem();
    if (!pdev) {
        Dbg_Msg(4, "PDEV Allocation Fail");
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pdev->hPrinter = printer;
    // An empty copy is passed as null, so only the defaults apply.
    if (!Enable_FillDevData(pdev, record.empty() ? nullptr : record.data(), record.size(), deviceName)) {
        Dbg_Msg(4, "Enable_FillDevData Fail!");
        Enable_FreeCachedMem(pdev);
        return nullptr;
    }
    if (caps) {
        GDIINFO info;
        Enable_FillDevCaps(pdev, &info);
        // A caller block shorter than the struct receives only its leading part.
        std::memcpy(caps, &info, std::min<size_t>(cjCaps, sizeof info));
    }
    if (devInfo) {
        DEVINFO info;
        // A failure here frees the context, although the caps have already been written.
        if (!Enable_FillDevInfo(pdev, &info)) {
            Enable_FreeCachedMem(pdev);
            return nullptr;
        }
        std::memcpy(devInfo, &info, std::min<size_t>(cjDevInfo, sizeof info));
    }
    // Every pattern slot is set to null.
    if (patterns)
        for (ULONG i = 0; i < cPatterns; ++i) patterns[i] = nullptr;
    // This must follow the fill, since it reads curPaper, orientation, imgScale and resolution.
    Enable_CalBandSzInfo(pdev);
    // The tick count names the page spool file in DrvStartDoc and is carried across DrvResetPDEV.
    pdev->CurrentID = tq482::platform::TickCount();
    return pdev;
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    DBG_SCOPE(1, "DrvCompletePDEV");
    auto* pdev = static_cast<PDEV*>(dhpdev);
    // The engine handle is stored only into a context that passes validation.
    if (Enable_bValidatePDEV(pdev)) pdev->hEngDev = hdev;
}

namespace {

// Frees what the context owns; each only if present.
void ReleaseContextBuffers(PDEV* pdev) {
    // The surfaces go through DrvDisableSurface whenever any surface or band buffer is still held.
    if (pdev->hsurf || pdev->hsurf1 || pdev->pBandBufMem || pdev->feedingBuf) DrvDisableSurface(pdev);
    std::free(pdev->outCmdBuf);
    std::free(pdev->nupBuf);
    std::free(pdev->wmImage);
    std::free(pdev->patClipList);
    pdev->patClipList = nullptr;
    delete pdev->GraphSurf;
    pdev->outCmdBuf = pdev->nupBuf = pdev->wmImage = nullptr;
    pdev->GraphSurf = nullptr;
    if (pdev->hPalDefault) EngDeletePalette(pdev->hPalDefault);
    pdev->hPalDefault = nullptr;
}

}  // namespace

// A job that never ended loses its paper entry and, outside debugging, its page spool file. The
// buffers are then released and the record goes back to the pool or is freed.
void DrvDisablePDEV(DHPDEV dhpdev) {
    DBG_SCOPE(1, "DrvDisablePDEV");
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!Enable_bValidatePDEV(pdev)) return;
    Dbg_Msg(1, "CurrentID = %u, hPrinter = %p, device = %s", pdev->CurrentID, pdev->hPrinter,
            tq482::platform::Utf16ToUtf8(U16View(pdev->devmode.dm.dmDeviceName, CCHDEVICENAME)).c_str());
    // A job that never reached its end leaves no paper behind for the printer.
    if (pdev->dwFlags & PDEV_JOB_STARTED) {
        // Without this, later contexts on this printer would keep taking the job's paper through
        // Drv_JobPaper in DrvEnablePDEV.
        Drv_ClearJobPaper(pdev->hPrinter);
        // Nor its page spool file.
        if (pdev->spoolFileName[0] && !Dbg_IsModuleDebugOn()) MISC_Remove(pdev->spoolFileName);
    }
    ReleaseContextBuffers(pdev);
    Enable_FreeCachedMem(pdev);
}

// Needs two valid contexts and a started job on the old one. Buffers owned by the job move with
// std::exchange, so releasing the old context frees none of them. The names, copies and page
// counts are copied across.
BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
    DBG_SCOPE(1, "DrvResetPDEV");
    auto* from = static_cast<PDEV*>(oldPdev);
    auto* to = static_cast<PDEV*>(newPdev);
    if (!Enable_bValidatePDEV(from) || !Enable_bValidatePDEV(to) || !(from->dwFlags & PDEV_JOB_STARTED)) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Dbg_Msg(1, "reset PDEV info");
    // The flags are copied whole, PDEV_JOB_STARTED included, so DrvEndDoc on the new context
    // finishes the job.
    to->dwFlags = from->dwFlags;
    to->outCmdBuf = std::exchange(from->outCmdBuf, nullptr);
    to->wmImage = std::exchange(from->wmImage, nullptr);
    to->wmImageSize = std::exchange(from->wmImageSize, 0);
    to->CurrentID = from->CurrentID;
    std::memcpy(to->spoolFileName, from->spoolFileName, sizeof to->spoolFileName);
    std::memcpy(to->wmFileName, from->wmFileName, sizeof to->wmFileName);
    std::memcpy(to->pwDocName, from->pwDocName, sizeof to->pwDocName);
    // The job's page handling stays as the job began: a sheet half built, the
    // pages already spooled and the copies to make belong to the job.
    to->NUP = from->NUP;
    to->fMySpool = from->fMySpool;
    to->cCopies = from->cCopies;
    to->collate = from->collate;
    to->ReverseOrder = from->ReverseOrder;
    // The half-built sheet moves only for an N-up job that has already counted pages; the new
    // context's own sheet is freed first.
    if (from->NUP != 1 && from->epPageCount > 0) {
        std::free(to->nupBuf);
        to->nupBuf = std::exchange(from->nupBuf, nullptr);
        to->nupLineBytes = from->nupLineBytes;
        to->nupLines = from->nupLines;
        to->cellWidth = from->cellWidth;
        to->cellHeight = from->cellHeight;
        to->nupPending = std::exchange(from->nupPending, 0);
        to->NUPBorder = from->NUPBorder;
        to->NUPLayoutStyle = from->NUPLayoutStyle;
    }
    to->epPageCount = from->epPageCount;
    to->sheetNo = from->sheetNo;
    to->savedHDC = from->savedHDC;
    to->orientation = from->orientation;
    to->devmode.dm.dmPrintQuality = from->devmode.dm.dmPrintQuality;
    to->devmode.dm.dmYResolution = from->devmode.dm.dmYResolution;
    to->hPrinter = from->hPrinter;
    to->jobId = from->jobId;
    to->jobStartTick = from->jobStartTick;
    // Clearing the old flags keeps DrvDisablePDEV on the old context from dropping the paper entry
    // and the spool file that now belong to the new one.
    from->dwFlags = 0;  // the job has moved on
    // The band is sized again from the new context's paper, using the job's orientation copied
    // above.
    Enable_CalBandSzInfo(to);
    Dbg_Msg(1, "page count = %u", to->epPageCount);
    Dbg_Msg(1, "old paper = %d", from->devmode.dm.dmPaperSize);
    return TRUE;
}
