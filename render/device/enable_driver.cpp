// Driver-level entry points: the function table, the user-mode query, and
// driver disable.
#include <cstring>

#include "common/misc/misc.h"
#include "common/tables/tables.h"
#include "common/trace/trace.h"
#include "render/device/device.h"
#include "render/hooks/hooks.h"
#include "render/pipeline/pipeline.h"

namespace {

// The entry points this driver provides: the context, document and band
// calls, the drawing hooks and the escapes.
DRVFN gDrvFunctions[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<void*>(&DrvEnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<void*>(&DrvCompletePDEV)},
    {INDEX_DrvResetPDEV, reinterpret_cast<void*>(&DrvResetPDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<void*>(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<void*>(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<void*>(&DrvDisableSurface)},
    {INDEX_DrvDisableDriver, reinterpret_cast<void*>(&DrvDisableDriver)},
    {INDEX_DrvQueryPerBandInfo, reinterpret_cast<void*>(&DrvQueryPerBandInfo)},
    {INDEX_DrvStartDoc, reinterpret_cast<void*>(&DrvStartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<void*>(&DrvEndDoc)},
    {INDEX_DrvStartPage, reinterpret_cast<void*>(&DrvStartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<void*>(&DrvSendPage)},
    {INDEX_DrvStartBanding, reinterpret_cast<void*>(&DrvStartBanding)},
    {INDEX_DrvNextBand, reinterpret_cast<void*>(&DrvNextBand)},
    {INDEX_DrvEscape, reinterpret_cast<void*>(&DrvEscape)},
    {INDEX_DrvBitBlt, reinterpret_cast<void*>(&DrvBitBlt)},
    {INDEX_DrvCopyBits, reinterpret_cast<void*>(&DrvCopyBits)},
    {INDEX_DrvStretchBlt, reinterpret_cast<void*>(&DrvStretchBlt)},
    {INDEX_DrvPlgBlt, reinterpret_cast<void*>(&DrvPlgBlt)},
    {INDEX_DrvTextOut, reinterpret_cast<void*>(&DrvTextOut)},
    {INDEX_DrvFillPath, reinterpret_cast<void*>(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<void*>(&DrvStrokeAndFillPath)},
    {INDEX_DrvStrokePath, reinterpret_cast<void*>(&DrvStrokePath)},
    {INDEX_DrvGradientFill, reinterpret_cast<void*>(&DrvGradientFill)},
    {INDEX_DrvLineTo, reinterpret_cast<void*>(&DrvLineTo)},
    {INDEX_DrvPaint, reinterpret_cast<void*>(&DrvPaint)},
    {INDEX_DrvAlphaBlend, reinterpret_cast<void*>(&DrvAlphaBlend)},
    {INDEX_DrvTransparentBlt, reinterpret_cast<void*>(&DrvTransparentBlt)},
    {INDEX_DrvRealizeBrush, reinterpret_cast<void*>(&DrvRealizeBrush)},
    {INDEX_DrvDitherColor, reinterpret_cast<void*>(&DrvDitherColor)},
    {INDEX_DrvGetGlyphMode, reinterpret_cast<void*>(&DrvGetGlyphMode)},
};
// The table must hold exactly INDEX_LAST entries, so adding or dropping an entry without matching
// that count stops the build.
static_assert(sizeof gDrvFunctions / sizeof gDrvFunctions[0] == INDEX_LAST);

}  // namespace

// Checks the engine version first and the caller's block second, so neither failure writes
// anything into ded. It then fills ded with this driver's version, entry count and table, and sets
// up process-wide values. A failed pool setup is only logged and the call still returns TRUE;
// Enable_GetCachedMem then falls back to plain zero-filled allocation because gPool stays null.
extern "C" BOOL DrvEnableDriver(ULONG engineVersion, ULONG cj, DRVENABLEDATA* ded) {
    DBG_SCOPE(1, "DrvEnableDriver");
    if (engineVersion < DDI_DRIVER_VERSION) {
        Dbg_Msg(4, "EngineVersion(%08lx) < Request(%08lx)", static_cast<unsigned long>(engineVersion),
                static_cast<unsigned long>(DDI_DRIVER_VERSION));
        // An engine older than DDI_DRIVER_VERSION is refused with ERROR_BAD_DRIVER_LEVEL.
        EngSetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    // A null or short block is refused before any field is written.
    if (!ded || cj < sizeof(DRVENABLEDATA)) {
        Dbg_Msg(4, "cb=%ld, should be %ld", static_cast<long>(cj), static_cast<long>(sizeof(DRVENABLEDATA)));
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ded->iDriverVersion = DDI_DRIVER_VERSION;
    // The count is taken from the array itself, so it always agrees with the static_assert above.
    ded->c = sizeof gDrvFunctions / sizeof gDrvFunctions[0];
    ded->pdrvfn = gDrvFunctions;

    DriverProcessState& state = Drv_Process();
    state.metric = Lib_IsMetricCountryCached();
    state.osClass = MISC_GetOSFamily();
    // Any OS class the lookup reports below kOsNt50 is raised to kOsNt50 rather than failing the
    // load.
    if (state.osClass < kOsNt50) {
        Dbg_Msg(3, "Get OS version maybe Fail!");
        state.osClass = kOsNt50;
    }
    if (!Enable_InitCachedMem()) Dbg_Msg(4, "Enable_InitCachedMem Fail");
    return TRUE;
}

// Answers only the DRVQUERY_USERMODE query, with the value 1 as a DWORD; every other mode fails
// with ERROR_INVALID_PARAMETER.
extern "C" BOOL DrvQueryDriverInfo(DWORD mode, void* buffer, DWORD cb, DWORD* needed) {
    DBG_SCOPE(1, "DrvQueryDriverInfo");
    if (mode != DRVQUERY_USERMODE) {
        Dbg_Msg(4, "%s:: Unknown dwMode in DrvQueryDriverInfo: %d", "Drv", static_cast<int>(mode));
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The required size is reported before the buffer check, so a caller that passes no buffer or
    // a short one still learns it needs sizeof(DWORD) and can call again.
    if (needed) *needed = sizeof(DWORD);
    if (!buffer || cb < sizeof(DWORD)) {
        EngSetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const DWORD userMode = 1;
    // Written with memcpy, so nothing about the alignment of buffer is assumed.
    std::memcpy(buffer, &userMode, sizeof userMode);
    return TRUE;
}

// Frees the test-tool pool block; because gPool is reset to null, a later Enable_InitCachedMem
// allocates it afresh.
void DrvDisableDriver() {
    DBG_SCOPE(1, "DrvDisableDriver");
    Enable_ReleaseCachedMem();
}
