// The printer-driver interface between the graphics engine and a driver: the
// records the engine hands in and the driver fills, the function table the
// driver reports, and the entry point signatures. The engine harness is the
// caller on this system.
#pragma once
#include <cstddef>

#include "platform/gdi/engdraw.h"
#include "platform/gdi/gdi.h"

struct DEVMODEW;

inline constexpr ULONG DDI_DRIVER_VERSION = 0x20000;  // engine versions below are refused
inline constexpr ULONG GDI_DRIVER_VERSION = 0x500;    // GDIINFO::ulVersion
inline constexpr ULONG DT_RASPRINTER = 2;

// Halftone pattern sizes (GDIINFO::ulHTPatternSize).
inline constexpr ULONG HT_PATSIZE_6x6_M = 6;
inline constexpr ULONG HT_PATSIZE_8x8_M = 8;
inline constexpr ULONG HT_PATSIZE_USER = 18;
// Halftone output formats.
inline constexpr ULONG HT_FORMAT_1BPP = 0;
inline constexpr ULONG HT_FORMAT_24BPP = 5;
inline constexpr FLONG HT_FLAG_HAS_BLACK_DYE = 0x00000002;

// Device gamma, in 1/10000.
struct COLORINFO {
    ULONG RedGamma = 0, GreenGamma = 0, BlueGamma = 0;
};

// Device capabilities reported by DrvEnablePDEV.
struct GDIINFO {
    ULONG ulVersion = 0;
    ULONG ulTechnology = 0;
    ULONG ulHorzSize = 0;  // millimetres
    ULONG ulVertSize = 0;
    ULONG ulHorzRes = 0;   // pixels
    ULONG ulVertRes = 0;
    ULONG cBitsPixel = 0;
    ULONG cPlanes = 0;
    LONG ulNumColors = 0;
    ULONG ulLogPixelsX = 0;
    ULONG ulLogPixelsY = 0;
    ULONG ulDACRed = 0, ulDACGreen = 0, ulDACBlue = 0;
    ULONG ulAspectX = 0, ulAspectY = 0, ulAspectXY = 0;
    LONG xStyleStep = 0, yStyleStep = 0, denStyleStep = 0;
    POINTL ptlPhysOffset{};
    SIZEL szlPhysSize{};
    LONG ulNumPalReg = 0;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI = 0;
    ULONG ulHTPatternSize = 0;
    ULONG ulHTOutputFormat = 0;
    FLONG flHTFlags = 0;
    // User halftone patterns (ulHTPatternSize HT_PATSIZE_USER): cx x cy
    // thresholds each, row by row; valid while the context lives.
    ULONG cxHTPat = 0, cyHTPat = 0;
    const uint8_t* pHTPatA = nullptr;
    const uint8_t* pHTPatB = nullptr;
    const uint8_t* pHTPatC = nullptr;
};

// Graphics capabilities (DEVINFO::flGraphicsCaps).
inline constexpr FLONG GCAPS_PRINTER_DEFAULT = 0x7000A430;
// Dither formats.
inline constexpr ULONG BMF_DITHER_1BPP = BMF_1BPP;
inline constexpr ULONG BMF_DITHER_24BPP = BMF_24BPP;

struct DEVINFO {
    FLONG flGraphicsCaps = 0;
    ULONG cFonts = 0;
    ULONG iDitherFormat = 0;
    ULONG cxDither = 0;
    ULONG cyDither = 0;
    HPALETTE hpalDefault = nullptr;
};

struct PERBANDINFO {
    BOOL bRepeatThisBand = FALSE;
    SIZEL szlBand{};
    ULONG ulHorzRes = 0;
    ULONG ulVertRes = 0;
};

// Function indexes of the driver's table.
enum DrvIndex : ULONG {
    INDEX_DrvEnablePDEV,
    INDEX_DrvCompletePDEV,
    INDEX_DrvDisablePDEV,
    INDEX_DrvEnableSurface,
    INDEX_DrvDisableSurface,
    INDEX_DrvResetPDEV,
    INDEX_DrvDisableDriver,
    INDEX_DrvStartDoc,
    INDEX_DrvEndDoc,
    INDEX_DrvStartPage,
    INDEX_DrvSendPage,
    INDEX_DrvStartBanding,
    INDEX_DrvNextBand,
    INDEX_DrvQueryPerBandInfo,
    INDEX_DrvEscape,
    INDEX_DrvLineTo,
    INDEX_DrvStrokePath,
    INDEX_DrvStrokeAndFillPath,
    INDEX_DrvFillPath,
    INDEX_DrvRealizeBrush,
    INDEX_DrvDitherColor,
    INDEX_DrvBitBlt,
    INDEX_DrvStretchBlt,
    INDEX_DrvCopyBits,
    INDEX_DrvPlgBlt,
    INDEX_DrvAlphaBlend,
    INDEX_DrvGradientFill,
    INDEX_DrvTransparentBlt,
    INDEX_DrvPaint,
    INDEX_DrvGetGlyphMode,
    INDEX_DrvTextOut,
    INDEX_LAST
};

struct DRVFN {
    ULONG iFunc;
    void* pfn;
};

struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;  // entries of pdrvfn
    DRVFN* pdrvfn;
};

// Entry point signatures. The settings record arrives as bytes of a known
// length (devmodeBytes), so a driver never reads past it.
using PFN_DrvEnableDriver = BOOL (*)(ULONG engineVersion, ULONG cj, DRVENABLEDATA* ded);
using PFN_DrvQueryDriverInfo = BOOL (*)(DWORD mode, void* buffer, DWORD cb, DWORD* needed);
using PFN_DrvDisableDriver = void (*)();
using PFN_DrvEnablePDEV = DHPDEV (*)(const DEVMODEW* devmode, ULONG devmodeBytes, const char16_t* logAddress,
                                     ULONG cPatterns, HSURF* patterns, ULONG cjCaps, GDIINFO* caps,
                                     ULONG cjDevInfo, DEVINFO* devInfo, HDEV hdev, const char16_t* deviceName,
                                     HANDLE printer);
using PFN_DrvCompletePDEV = void (*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvResetPDEV = BOOL (*)(DHPDEV oldPdev, DHPDEV newPdev);
using PFN_DrvDisablePDEV = void (*)(DHPDEV dhpdev);
using PFN_DrvEnableSurface = HSURF (*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void (*)(DHPDEV dhpdev);
using PFN_DrvStartDoc = BOOL (*)(SURFOBJ* so, const char16_t* docName, DWORD jobId);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ* so, FLONG flags);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ* so);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ* so);
using PFN_DrvStartBanding = BOOL (*)(SURFOBJ* so, POINTL* origin);
using PFN_DrvNextBand = BOOL (*)(SURFOBJ* so, POINTL* origin);
using PFN_DrvQueryPerBandInfo = BOOL (*)(SURFOBJ* so, PERBANDINFO* info);

// The drawing hooks and the escape the engine harness calls.
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                               RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                               POINTL* brushOrigin, ROP4 rop4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                                 POINTL* sourcePoint);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                   COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* targetRect,
                                   RECTL* sourceRect, POINTL* maskPoint, ULONG mode);
using PFN_DrvEscape = ULONG (*)(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out);

// DrvQueryDriverInfo modes.
inline constexpr DWORD DRVQUERY_USERMODE = 1;
// DrvEndDoc flags.
inline constexpr FLONG ED_ABORTDOC = 1;
