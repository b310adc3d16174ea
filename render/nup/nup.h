// N-up composition: several logical pages on one sheet. Each page image
// (already scaled to fit a cell by the band loop) gets an optional border, is
// centred in its cell and copied into the sheet buffer at the cell the layout
// style chooses. The pipeline sends the sheet when its last cell is filled or
// the document ends; the sheet is turned to the paper by Band_EnhanceProc.
//
// Images here are 1 bit per pixel in the engine's convention (1 = white),
// most significant bit leftmost.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/job/job.h"

struct PDEV;

// `NUPBorder` values: 0 none, 1 solid, anything else dashed.
inline constexpr uint32_t NUP_BORDER_NONE = 0;
inline constexpr uint32_t NUP_BORDER_SOLID = 1;
inline constexpr uint32_t NUP_BORDER_DASH = 2;

// Columns x rows of the sheet for `nup` pages (2, 4, 6, 9, 16) and the
// document's orientation (JOB_PORTRAIT / JOB_LANDSCAPE). False for other counts.
bool NUP_Grid(uint32_t nup, int orientation, uint32_t* columns, uint32_t* rows);

// Cell size from the printable page W x H at 100 % (integer division).
bool NUP_CellSize(uint32_t nup, int orientation, uint32_t W, uint32_t H, uint32_t* cellWidth,
                  uint32_t* cellHeight);

// At the first page of each sheet. On the job's first call (no sheet buffer)
// sets the cell size and the sheet geometry (line bytes: the grid's width
// rounded up to 32 pixels; lines: rounded up to 32) and allocates the sheet;
// every call then makes the sheet white. A sheet still pending (cells placed
// but not sent, `nupPending`) is never wiped: the call fails and the caller
// must send it first. False when the sheet cannot be had.
bool NUP_Init(PDEV* pdev);

// Border, fit to the cell and placement in the sheet, in that order. False
// when the page cannot be placed (no page, no sheet buffer).
bool NUP_PrintOneBand(JOB& job);

// Draws the border on the page image (fmWidth x fmHeight) when NUPBorder is
// not 0. Always true.
bool NUP_ApplyBorder(JOB& job);

// One column x of an image (height lines of lineBytes bytes): solid makes
// every pixel black; dashed makes the pixel of line y black when bit
// ((y + startPhase) mod period) of the resolution's pattern is 1 (most
// significant bit first) and leaves it otherwise.
void NUP_DrawVertLine(uint32_t resolution, uint8_t* image, uint32_t x, uint32_t height,
                      uint32_t lineBytes, uint32_t startPhase, uint32_t borderStyle);
// One line y of an image, its first `width` pixels: solid makes them black;
// dashed puts pattern byte (k mod pattern length) in byte k (FF white, 00
// black). Pixels past the width keep their value.
void NUP_DrawHorzLine(uint32_t resolution, uint8_t* image, uint32_t y, uint32_t width,
                      uint32_t lineBytes, uint32_t borderStyle);

// The dash pattern for a resolution: 300 dpi FF FF 00 00, 1200 dpi eight FF
// then eight 00, otherwise four FF then four 00. *length gets its bytes.
const uint8_t* NUP_DashPattern(uint32_t resolution, size_t* length);

// Centres the page image in a white cell (cellWidth x cellHeight, lines of
// ceil(cellWidth / 8) bytes), which replaces the page buffer. False without
// a page ("page data buffer is NULL!") or a cell.
bool NUP_AdjustToWholePage(JOB& job);

// Copies the source image centred into the white target, to the exact pixel.
// A source larger than the target is cut equally on both sides, never placed
// at a negative offset. Bits outside the source stay white.
void NUP_WholeNupFrame(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight, size_t srcStride,
                       uint8_t* dst, uint32_t dstWidth, uint32_t dstHeight, size_t dstStride);

// Copies the cell image into the sheet at the cell whose layout value is the
// page's index within the sheet ((pageNumber - 1) mod NUP), clipped to the
// sheet. False without a sheet buffer; an index missing from the layout
// places nothing.
bool NUP_ComposeXY(JOB& job);

// Releases the sheet buffer ("free NUP memory").
void NUP_ResourceFree(PDEV* pdev);
