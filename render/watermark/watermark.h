// Watermarks on printed pages: once per document the job's watermark is
// turned into a 1-bit bitmap of the page image's size (text by the status
// monitor's bitmap service, images by the bitmap toolkit's file steps), the
// bitmap is loaded into memory, and every page the apply mode selects is
// darkened where the bitmap is black.
//
// Every routine logs under its own name; nothing is thrown. A watermark that
// cannot be made leaves the document without one; printing goes on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/wmlist/wmlist.h"
#include "render/job/job.h"

// Step flags of MISC_CreateOverlayWM.
inline constexpr unsigned kOverlayDensityBits = 0x07;  // any of them: the density step
inline constexpr unsigned kOverlayDensityApply = 0x02; // its apply switch
inline constexpr unsigned kOverlayHalftone = 0x08;
inline constexpr unsigned kOverlayLineart = 0x10;

// Result codes of MISC_CreateOverlayWM besides 1 and the toolkit's codes.
inline constexpr int kOverlayNoMemory = -1;      // also a failed tiling
inline constexpr int kOverlayBadArgument = -7;
inline constexpr int kOverlayNoSource = -4;
inline constexpr int kOverlayNoTempName = -99;
inline constexpr int kOverlayMoveFailed = -5;    // the finished picture could not be put at the target

// Prepares a picture (any BMP the toolkit reads) as a width x height 1-bit
// overlay at `target`: gray, density (when a density bit is set), fitted to
// the box at ratio per cent unless tiling at exactly 100 %, tiled (scale
// method 1), halftoned with the table (bit 3) or thresholded (bit 4). Each
// step writes a fresh temporary file; with the driver's debugging on every
// intermediate is also kept as "1gray.bmp" ... "6bw.bmp" beside them.
// Returns 1, or the failing step's code (nothing at the target then).
int MISC_CreateOverlayWM(const char* source, const char* target, int width, int height, int dstScale, int ratio,
                         const uint8_t* table, int tableWidth, int tableHeight, int densityLevel, int fitMode,
                         int scaleMethod, unsigned stepFlags);

// What the document's watermark is made from.
struct WatermarkJob {
    WM_ITEM item{};              // the job's watermark item
    bool text = true;            // text (status monitor) or image (toolkit)
    uint32_t width = 0;          // the page image in pixels
    uint32_t height = 0;
    uint32_t dpi = 600;          // picks the halftone matrix and nDstScale
    uint32_t density = 4;        // the device density (the text request's nPageDensity)
    bool tonerSaving = false;
    int32_t imgScale = 1000;     // page scale in thousandths
    bool keepFiles = false;      // the driver's debugging: the request file stays
    // The status monitor program; empty: WM_FindStatusMonitor().
    std::filesystem::path statusMonitor;
    uint32_t timeLimitMs = 31000;  // for the status monitor to end
};

// The status monitor program: $TQ482_STATUSMON when set, else "tq482asm" in
// the system folder, the printer driver folder, or the installed programs
// folder. Empty when none exists.
std::filesystem::path WM_FindStatusMonitor();

// The text request for the status monitor, as INI text (UTF-16 file bytes):
// section "Job Information" with "Text", "Param" and "Table0".. keys.
std::string WM_BuildTextRequest(const WatermarkJob& job, const std::string& outputPath);

// Makes the watermark bitmap file `fileName` for the job: a text request in
// a private file beside it (removed afterwards unless keepFiles) and the
// status monitor run on it, ended when it overruns its time limit; or the
// image prepared by MISC_CreateOverlayWM. True when the file was made.
bool WM_CreateWMFile(const std::filesystem::path& fileName, const WatermarkJob& job);

// Loads a watermark bitmap file: a 1-bit bottom-up BMP whose size field is
// the file's length and whose rows all lie inside it. *image receives the
// whole file with its rows in top-down order. False (logged) otherwise.
bool WM_LoadWMFile(const std::filesystem::path& fileName, std::vector<uint8_t>* image);

// Darkens the page of a selected page record (wmType 1 text: the bitmap at
// the top-left corner; 2 image: centred, horizontally on a byte boundary)
// with the loaded bitmap (job.wmImage): page byte AND bitmap byte, bitmap
// rows and columns outside the page unused, page pixels beyond the bitmap
// unchanged.
void WM_ApplyImageWaterMark(JOB& job);
