// The render module's driver-level entry points and the device-context
// operations the page path uses. The engine finds the entry points through
// the table DrvEnableDriver reports; only DrvEnableDriver and
// DrvQueryDriverInfo are exported by name.
#pragma once
#include "platform/gdi/ddi.h"
#include "render/device/pdev.h"

extern "C" {
BOOL DrvEnableDriver(ULONG engineVersion, ULONG cj, DRVENABLEDATA* ded);
BOOL DrvQueryDriverInfo(DWORD mode, void* buffer, DWORD cb, DWORD* needed);
}

void DrvDisableDriver();
DHPDEV DrvEnablePDEV(const DEVMODEW* devmode, ULONG devmodeBytes, const char16_t* logAddress, ULONG cPatterns,
                     HSURF* patterns, ULONG cjCaps, GDIINFO* caps, ULONG cjDevInfo, DEVINFO* devInfo, HDEV hdev,
                     const char16_t* deviceName, HANDLE printer);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
void DrvDisablePDEV(DHPDEV dhpdev);
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
BOOL DrvQueryPerBandInfo(SURFOBJ* so, PERBANDINFO* info);
BOOL DrvStartDoc(SURFOBJ* so, const char16_t* docName, DWORD jobId);
BOOL DrvEndDoc(SURFOBJ* so, FLONG flags);

// ---- Device-context operations ----

// The context on an engine surface, or null (logged, last error set) when
// there is none, it is damaged, the job was aborted or is being deleted.
PDEV* ValidatePDEVFromSurfObj(SURFOBJ* so);
// True when the spooler reports the job as being deleted (false when its
// status cannot be read).
bool Page_IsJobCancel(HANDLE printer, DWORD jobId);
// Begin ID, size and end ID intact.
bool Enable_bValidatePDEV(const PDEV* pdev);

// The page image buffer. The finished page is handed to its JOB rather than
// copied (Page_GetMemPage); the buffer the JOB gives back when the page is
// done (Page_ReclaimFeedingBuf, its memory kept) serves the next page, so a
// job's pages reuse the same memory. Provide makes feedingBuf point to
// feedingBufSz bytes again; false when no memory can be had.
bool Page_ProvideFeedingBuf(PDEV* pdev);
void Page_ReclaimFeedingBuf(PDEV* pdev, std::vector<uint8_t>& buffer);

// Fills the context from the application's record (may be null; bytes is
// its readable length) for the named device (may be null). False when the
// context cannot be made.
bool Enable_FillDevData(PDEV* pdev, const void* devmode, size_t devmodeBytes, const char16_t* deviceName = nullptr);
// Scales the paper format to ResetScale, enlarges it for N-up and turns it
// for the orientation and feed direction.
void Enable_ResetPaperFormat(int16_t paperFeed, int16_t orientation, uint32_t resolution, uint32_t surfFormat,
                             uint32_t nup, int resetScale, PaperFormat* paper);
// Band geometry from the paper format and surface format.
void Enable_CalBandSzInfo(PDEV* pdev);
void Enable_FillDevCaps(PDEV* pdev, GDIINFO* caps);
bool Enable_FillDevInfo(PDEV* pdev, DEVINFO* info);

// Context memory: plain allocation, or the pool in test-tool mode.
PDEV* Enable_GetCachedMem();
void Enable_FreeCachedMem(PDEV* pdev);
bool Enable_InitCachedMem();
void Enable_ReleaseCachedMem();

// ---- Process-wide state ----

struct DriverProcessState {
    bool testToolMode = false;  // hosted by a driver test tool
    bool metric = true;         // IsMetricCountry at driver enable
    int osClass = 0;
};
DriverProcessState& Drv_Process();
// Run when the module is loaded: reads the trace settings for "Drv::" and
// sets test-tool mode from the hosting program's name.
void Drv_ModuleInit();

// The paper of the job running on a printer handle: set at document start,
// cleared at document end (or when its context goes away), and used by
// contexts created for the same printer handle during the job. Keyed by the
// printer so no other printer's or job's context picks it up.
void Drv_SaveJobPaper(HANDLE printer, int16_t paperSize);
void Drv_ClearJobPaper(HANDLE printer);
bool Drv_JobPaper(HANDLE printer, int16_t* paperSize);

// An integer of section "Debug" of the shared data file.
int Drv_DebugInt(const char* key, int defaultValue);

// The UI module of this model, loaded from the printer driver directory for
// its paper names.
const char* Drv_UiModuleName();
