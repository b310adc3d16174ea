// The render module's per-device context PDEV: built by DrvEnablePDEV from
// the settings record, the device tables and the job's watermark item; every
// stage of the page path works on it. A flat record, allocated zero-filled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/devmode/devmode_layout.h"
#include "common/tables/tables.h"
#include "common/wmlist/wmlist.h"
#include "platform/gdi/gdi.h"

struct iBitmap;
struct PatClipList;

inline constexpr uint32_t PDEV_BEGIN_ID = 0x73745044;
inline constexpr uint32_t PDEV_END_ID = 0x656e5044;

// Surface format: high 16 bits the pixel format, low bits the orientation
// mark set by Enable_CalBandSzInfo.
inline constexpr uint32_t DEV_1BPP = 0x01010000;
inline constexpr uint32_t DEV_24BPP_RGB = 0x01180000;
inline constexpr uint32_t DEV_FORMAT_MASK = 0xFFFF0000;
inline constexpr uint32_t DEV_PORTRAIT_MARK = 0x11;
inline constexpr uint32_t DEV_LANDSCAPE_MARK = 0x22;

// Flags.
inline constexpr uint32_t PDEV_JOB_HEADER_SENT = 0x00000100;
inline constexpr uint32_t PDEV_PAGE_STARTED = 0x00000200;
inline constexpr uint32_t PDEV_SCALE_UP = 0x00400000;
inline constexpr uint32_t PDEV_SCALE_DOWN = 0x00800000;
inline constexpr uint32_t PDEV_JOB_STARTED = 0x01000000;
inline constexpr uint32_t PDEV_TEXT_WATERMARK = 0x02000000;
inline constexpr uint32_t PDEV_IMAGE_WATERMARK = 0x10000000;
inline constexpr uint32_t PDEV_ABORTED = 0x80000000;

// compressMode values.
inline constexpr uint32_t COMPRESS_NONE = 0;
inline constexpr uint32_t COMPRESS_JBIG = 2;

inline constexpr uint32_t kDocNameUnits = 260;
inline constexpr uint32_t kPdevPathBytes = 1024;  // UTF-8 paths of the job's temporary files
inline constexpr uint32_t kMaxBandBytes = 16777216;
inline constexpr uint32_t kOutCmdBufBytes = 18000000;

struct PDEV {
    uint32_t dwBeginID;
    uint32_t CurrentID;       // tick count at enable: names the context in the log
    uint32_t dwSize;          // sizeof(PDEV)
    uint32_t dwSurfFormat;    // DEV_1BPP / DEV_24BPP_RGB | orientation mark
    uint32_t dwFlags;
    HDEV hEngDev;             // from DrvCompletePDEV
    HANDLE hPrinter;          // spooler handle: all output goes to it
    char16_t pwDocName[kDocNameUnits];
    SURFOBJ* pso;             // engine surface last validated
    HPALETTE hPalDefault;
    uint32_t cxDither, cyDither;
    uint32_t ulHorzRes, ulVertRes;  // as reported: curPaper.XPhys, YPhys
    iBitmap* GraphSurf;       // the page's scaler object
    uint32_t noBanding;       // 1: the whole page is one band
    uint8_t* pBandBufMem;     // memory of the engine bitmap hsurf
    uint32_t bandLineBytes;
    uint32_t bandBufSz;
    uint32_t bandBufH, bandBufW;
    SIZEL nextBandSz;
    POINTL pageOrigin;        // always 0, 0
    uint32_t epXOffset, epYOffset;
    int32_t bandCount, bandIndex, lastBandLines;
    uint32_t saveBmp;
    uint8_t* outCmdBuf;       // kOutCmdBufBytes, from document start
    uint32_t compressMode;
    DRVDEVMODE devmode;       // the validated settings (dm, pdm)
    uint32_t fMySpool;        // pages go to the page spool file first
    char spoolFileName[kPdevPathBytes];
    uint32_t NUP, NUPBorder, NUPLayoutStyle;
    uint8_t* nupBuf;          // N-up sheet
    int32_t nupLineBytes, nupLines;
    uint32_t cellWidth, cellHeight;
    uint32_t nupPending;      // cells placed on the sheet that has not been sent yet
    uint64_t savedHDC;        // from escape 6001
    PatClipList* patClipList; // clip rectangles kept by the pattern fill (malloc)
    WM_ITEM WM;               // the job's watermark item
    uint8_t* wmImage;         // loaded watermark bitmap
    size_t wmImageSize;
    char wmFileName[kPdevPathBytes];
    uint32_t epPageCount, PageCountBak;
    int32_t sheetNo;
    uint8_t* feedingBuf;      // the 1-bit page image (in feedingStore; null while handed to a JOB)
    size_t feedingBufSz;
    std::vector<uint8_t>* feedingStore;  // owns the page image memory between pages
    uint32_t linesStored;
    uint32_t bandFailed;      // a band of the page being drawn could not be processed
    int16_t orientation;      // dmOrientation when the context was made
    int16_t paperFeed;
    int16_t imgScale;         // thousandths
    PaperFormat curPaper;
    uint16_t wholePageW, wholePageH;
    uint32_t cCopies;         // copies the host makes
    uint32_t collate;
    uint32_t ReverseOrder;
    uint32_t wmApply;         // WMBGApply
    uint32_t density;
    uint32_t tonerSaving;
    uint32_t negative;
    int16_t trayCode, mediaCode;
    uint32_t resolution;      // dpi
    uint32_t jobId;
    uint32_t jobStartTick;
    // The band surfaces of DrvEnableSurface.
    HBITMAP hsurf;            // engine bitmap over pBandBufMem
    SURFOBJ* psurf;           // hsurf, locked
    HSURF hsurf1;             // the device surface returned to the engine
    uint8_t htPattern[32 * 32];  // halftone pattern reported to the engine
    uint32_t dwEndID;
};

inline bool PdevIs24Bit(const PDEV* p) { return (p->dwSurfFormat & DEV_FORMAT_MASK) == DEV_24BPP_RGB; }

// Bytes of the band buffer the engine draws into: the bitmap's lines. The
// rest (room for enlarged bands) is written by the band processing before it
// is read, so it is never filled and costs no memory until used.
inline size_t PdevBandDrawBytes(const PDEV* p) {
    const size_t drawn = size_t{p->bandBufH} * p->bandLineBytes;
    return drawn < p->bandBufSz ? drawn : p->bandBufSz;
}
