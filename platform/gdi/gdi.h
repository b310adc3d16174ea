// The graphics-engine stand-in: the services a printer driver calls
// (palettes, bitmaps over the driver's memory, surface locks, device
// surfaces with hook flags, banding marks, the abort flag, the last error),
// and the engine-side calls the engine harness uses to play the engine.
//
// One instance per process (a shared library), so the harness and every
// driver it loads see the same objects. Thread-safe. Handles are checked:
// a stale or foreign handle is refused (FALSE / null, ERROR_INVALID_HANDLE),
// never dereferenced.
#pragma once
#include <cstddef>

#include "platform/gdi/gdi_types.h"

// Bitmap formats.
inline constexpr ULONG BMF_1BPP = 1;
inline constexpr ULONG BMF_24BPP = 4;
// Bitmap creation flags.
inline constexpr FLONG BMF_TOPDOWN = 0x0001;
inline constexpr FLONG BMF_NOZEROINIT = 0x0002;
// Surface types.
inline constexpr uint16_t STYPE_BITMAP = 0;
inline constexpr uint16_t STYPE_DEVICE = 1;

// Hook flags of EngAssociateSurface: drawing the driver does itself.
inline constexpr FLONG HOOK_BITBLT = 0x00000001;
inline constexpr FLONG HOOK_STRETCHBLT = 0x00000002;
inline constexpr FLONG HOOK_PLGBLT = 0x00000004;
inline constexpr FLONG HOOK_TEXTOUT = 0x00000008;
inline constexpr FLONG HOOK_PAINT = 0x00000010;
inline constexpr FLONG HOOK_STROKEPATH = 0x00000020;
inline constexpr FLONG HOOK_FILLPATH = 0x00000040;
inline constexpr FLONG HOOK_STROKEANDFILLPATH = 0x00000080;
inline constexpr FLONG HOOK_LINETO = 0x00000100;
inline constexpr FLONG HOOK_COPYBITS = 0x00000400;
inline constexpr FLONG HOOK_TRANSPARENTBLT = 0x00008000;
inline constexpr FLONG HOOK_ALPHABLEND = 0x00010000;
inline constexpr FLONG HOOK_GRADIENTFILL = 0x00020000;

// Palette modes.
inline constexpr ULONG PAL_INDEXED = 0x01;
inline constexpr ULONG PAL_BITFIELDS = 0x02;
inline constexpr ULONG PAL_BGR = 0x08;

// The engine's view of a locked surface.
struct SURFOBJ {
    DHSURF dhsurf = nullptr;  // driver's surface context (device surfaces)
    HSURF hsurf = nullptr;
    DHPDEV dhpdev = nullptr;  // driver's device context once associated
    HDEV hdev = nullptr;
    SIZEL sizlBitmap{};
    ULONG cjBits = 0;         // bytes of the bitmap (bitmaps only)
    void* pvBits = nullptr;   // first byte of the bitmap memory
    void* pvScan0 = nullptr;  // first line (top-down: pvBits)
    LONG lDelta = 0;          // bytes from one line to the next
    ULONG iUniq = 0;
    ULONG iBitmapFormat = 0;
    uint16_t iType = STYPE_BITMAP;
    uint16_t fjBitmap = 0;
};

extern "C" {

// ---- Services for drivers ----

// A palette: PAL_INDEXED with count colours (0x00RRGGBB), or PAL_BITFIELDS /
// PAL_BGR with the three channel masks. Null on bad arguments or no memory.
HPALETTE EngCreatePalette(ULONG mode, ULONG count, const ULONG* colors, FLONG red, FLONG green,
                          FLONG blue);
BOOL EngDeletePalette(HPALETTE palette);

// A bitmap over the caller's memory (bits, which must hold |stride| x cy
// bytes and outlive the bitmap); stride is the line distance in bytes and
// must be at least the line width. With bits null the engine allocates the
// memory (zero-filled unless BMF_NOZEROINIT). Null on bad arguments.
HBITMAP EngCreateBitmap(SIZEL size, LONG stride, ULONG format, FLONG flags, void* bits);
// A device-managed surface (no memory); dhsurf is handed back in SURFOBJ.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format);
// Locks a surface for access; the SURFOBJ stays valid until unlocked. Null
// for an unknown handle.
SURFOBJ* EngLockSurface(HSURF surface);
void EngUnlockSurface(SURFOBJ* locked);
// Ties a surface to a device (its SURFOBJ then carries the device's DHPDEV)
// with the drawing calls the driver hooks.
BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks);
// Marks a device surface as drawn band by band.
BOOL EngMarkBandingSurface(HSURF surface);
// Deletes a surface; a locked surface is refused.
BOOL EngDeleteSurface(HSURF surface);
// TRUE when the job on the surface's device has been aborted.
BOOL EngCheckAbort(SURFOBJ* surface);

void EngSetLastError(ULONG error);  // per thread
ULONG EngGetLastError();

// ---- Engine side (the harness and tests) ----

// A device for a driver context, after DrvEnablePDEV; null without memory.
HDEV GdiCreateDevice(DHPDEV dhpdev);
// Forgets the device; surfaces associated with it keep their DHPDEV.
void GdiDeleteDevice(HDEV device);
void GdiSetAbort(HDEV device, BOOL aborted);
// The first bitmap surface associated with the device that is still alive
// (the driver's drawing memory, not the temporary bitmaps it draws through),
// locked for the caller; null when there is none.
SURFOBJ* GdiLockDeviceBitmap(HDEV device);

struct GdiSurfaceInfo {
    uint16_t type;   // STYPE_*
    FLONG hooks;     // from EngAssociateSurface
    BOOL banding;    // EngMarkBandingSurface called
    HDEV device;     // null until associated
    ULONG format;
    SIZEL size;
};
BOOL GdiQuerySurface(HSURF surface, GdiSurfaceInfo* info);

// Engine objects alive (palettes, surfaces, devices) and locks held; tests
// check that a driver released what it made.
struct GdiCounts {
    size_t palettes, surfaces, devices, locks;
};
GdiCounts GdiLiveObjects();

// Failure injection: the next call of the named service fails as if out of
// memory (names: "EngCreatePalette", "EngCreateBitmap",
// "EngCreateDeviceSurface", "EngLockSurface", "EngAssociateSurface",
// "EngCreateClip", "BRUSHOBJ_pvAllocRbrush", "EngStretchBlt").
void GdiFailNext(const char* service);

}  // extern "C"
