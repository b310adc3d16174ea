// The per-page record handed from stage to stage of the page path ("lpJob" in
// the log): created zeroed for each page (and for the final partial N-up
// sheet), filled from the device context by Page_GetPageSetting, and owner of
// its page buffer. Stages read the geometry fields and replace the buffer:
// placement and rotation swap in a new image, framing swaps in the framed page
// record, flushing frees it.
//
// Up to Band_EnhanceProc a set bit is white (engine convention); afterwards a
// set bit is black (printer convention) unless `negative` is set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// `flag` values.
inline constexpr uint32_t JOB_FLAG_NONE = 0;        // nothing to write
inline constexpr uint32_t JOB_FLAG_DATA_READY = 2;  // framed page data ready for Prnt_FlushPage

// `wmType` values.
inline constexpr uint16_t JOB_WM_NONE = 0;
inline constexpr uint16_t JOB_WM_TEXT = 1;
inline constexpr uint16_t JOB_WM_IMAGE = 2;

// `orientation` values (as dmOrientation).
inline constexpr int16_t JOB_PORTRAIT = 1;
inline constexpr int16_t JOB_LANDSCAPE = 2;

struct JOB {
    void* hPrinter = nullptr;  // spooler handle of the context; null = no output
    uint32_t dwJobId = 0;      // spooler job ID
    uint32_t dmPaperSize = 0;  // paper code of the settings
    uint32_t flag = JOB_FLAG_NONE;
    uint32_t negative = 0;     // `Negative`: keep the page as drawn (prints as a negative)
    int16_t orientation = JOB_PORTRAIT;
    int16_t paperFeed = 1;
    int16_t rotate180 = 0;     // `Rotate180` of the private settings
    uint32_t CenterImage = 0;  // centre the page image on the paper
    uint32_t printQuality = 0; // dmPrintQuality (x dpi)
    uint32_t yResolution = 0;  // dmYResolution
    uint32_t fMySpool = 0;     // page goes to the page spool file
    std::string spoolFileName; // the job's page spool file (UTF-8 path)

    // N-up (the sheet buffer belongs to the device context, the JOB only borrows it)
    uint32_t NUP = 1;
    uint8_t* nupBuf = nullptr;
    int32_t nupLineBytes = 0;
    int32_t nupLines = 0;
    uint32_t NUPBorder = 0;
    uint32_t NUPLayoutStyle = 1;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    uint32_t pageReady = 0;    // 1 when the sheet is complete: enhance and write it

    uint32_t saveBmp = 0;      // debug dump level
    uint16_t wmType = JOB_WM_NONE;
    const uint8_t* wmImage = nullptr;  // watermark bitmap file image (borrowed from the context)
    size_t wmImageSize = 0;

    uint16_t wholePageW = 0;   // printable page size in pixels at 100 %
    uint16_t wholePageH = 0;
    uint32_t resolution = 600; // dpi
    uint32_t pageNumber = 0;   // epPageCount when the page was taken

    uint32_t fmWidth = 0;      // page image width in pixels
    uint32_t fmHeight = 0;     // lines
    uint32_t fmWidthBytes = 0; // bytes per line
    std::vector<uint8_t> page; // the page image, later the framed page record
    uint32_t rawSize = 0;      // page buffer bytes in use (fmWidthBytes x fmHeight; after framing the record length)

    uint32_t checkSum = 0;     // 16-bit running sum of the compressed bytes
    uint32_t blackDots = 0;    // black pixel count
    uint32_t paperCode = 0;    // printer codes
    uint32_t mediaCode = 0;
    uint32_t trayCode = 0;     // 250 becomes 0
    uint32_t compressMode = 2; // 0 COMPRESS_NONE, 2 COMPRESS_JBIG
    uint32_t CurPageDataLen = 0;
};

// Process-wide values of the page path. Single-threaded use: the engine calls
// one context from one thread.
inline uint32_t g_PageCount = 0;  // pages written since the module was loaded

// Timing totals of the current document in seconds; reset by DrvStartDoc and
// logged by DrvEndDoc. Each stage adds its own time.
struct JobTimes {
    double imageCreate = 0;   // engine drawing into the bands
    double imageProcess = 0;  // band processing and page stages
    double compress = 0;      // JBIG compression
    double scale = 0;         // band scaling
};
inline JobTimes g_JobTimes;
