// Bitmap toolkit: row operations on pixel rows held in memory (the streaming
// bilinear scaler, gray conversion, a 256-entry lookup), file operations that
// read one BMP file and write another (the steps that turn a user's picture
// into the 1-bit page-sized overlay image), and the page dump for debugging.
//
// No exception leaves these functions. File operations return 1 on success or
// a negative code (below), log their failures and their result ("rc = %d")
// under their own name, and close or free whatever they obtained. A partly
// written target file is left for the caller to replace or delete.
//
// An object and the files an operation works on belong to one thread at a time.
#pragma once
#include <cstdint>
#include <memory>


// Return codes of the file operations.
enum iBitmapResult : int {
    kBmpOk = 1,
    kBmpNoMemory = -1,     // memory could not be obtained
    kBmpBadImage = -3,     // unusable image: size, stride, palette, layout
    kBmpOpenFail = -4,     // a file could not be opened or created
    kBmpIoFail = -5,       // a read or write failed
    kBmpBadArgument = -7,  // a path missing, empty or naming the source as target;
                           // an unusable table, ratio or size
};
// (-2, "memory could not be made accessible", belongs to memory handles this
// toolkit does not use and is never returned.)

struct iBitmapScaleState;  // the scaler's carry area and position tables

// The toolkit object. Create it with new (or make_unique), release the scaler
// state with iBitmap_ScaleProcess(obj, nullptr, ...) and delete it.
struct iBitmap {
    iBitmap();
    ~iBitmap();
    iBitmap(const iBitmap&) = delete;
    iBitmap& operator=(const iBitmap&) = delete;

    // Belongs to the owner: the page pipeline keeps the number of page lines it
    // has halftoned here. Set to 0 at creation and never touched otherwise.
    uint32_t dwLinesDone = 0;
    // Source lines given to the scaler since its state was last released.
    uint32_t dwSrcLinesIn = 0;
    // Output lines the scaler has produced since then.
    uint32_t dwLinesOut = 0;
    // The scaler state; null ("none") while no image is being scaled.
    std::unique_ptr<iBitmapScaleState> scale;
};

// ---------------------------------------------------------------- row operations

// Stored length of one row: 1, 4, 8, 16, 24 bits rounded up to a multiple of
// 4 bytes, 32 bits 4 x width. 0 for any other bit count, for width < 1 and for
// rows longer than 65,535 bytes (outside the toolkit's range).
uint32_t iBitmap_LineBytes(int bitsPerPixel, int width);

// Streaming bilinear scaler. Scales an image that arrives in pieces of `rows`
// lines (top to bottom, or in file order: the scaler only sees a sequence of
// lines) and keeps its position between calls.
//   src        `rows` source lines, each iBitmap_LineBytes(bits, srcWidth) long;
//              nullptr releases the scaler state and returns 0.
//   srcHeight  line count of the whole image (used to size the row tables).
//   dst        receives the output lines, each iBitmap_LineBytes(bits, dstWidth)
//              long; it must hold iBitmap_ScaleLinesFor(obj, rows, yRatio) lines.
//   xRatio, yRatio  output size / source size, above 0.
//   bits       8, 16, 24 or 32 (each byte is interpolated on its own).
// Returns the number of output lines written; 0 when the state cannot be built
// (no memory, unusable arguments) or when the call's arguments do not match
// the image the state was built for (a new image needs a release first).
// Enlarging, the lines after the last one given so far come with the next
// call; the page pipeline repeats its last line to reach the full height.
int iBitmap_ScaleProcess(iBitmap* obj, const uint8_t* src, int srcWidth, int srcHeight,
                         int rows, uint8_t* dst, int dstWidth, float xRatio, float yRatio,
                         int bits);

// Number of output lines the next iBitmap_ScaleProcess call with `rows` source
// lines will produce (the ratio is the state's once the state is built).
int iBitmap_ScaleLinesFor(const iBitmap* obj, int rows, float yRatio);

// Writes one gray byte per pixel (width bytes per destination row).
//   bits 1: set bit 255, clear bit 0 (bit 7 is the leftmost pixel);
//   bits 4, 8: the palette entry's (17 blue + 53 green + 30 red + 1) / 100;
//   bits 16: 5-5-5 pixel, (424 G + 136 R + 240 B + 1) / 100 of the 5-bit fields;
//   bits 24, 32: the first three bytes as blue, green, red, same weights as 8.
// `palette` holds 2^bits entries of blue, green, red, 0 for 4 and 8 bits and
// is ignored otherwise. Other bit counts write nothing. dst may be src (in
// place) when, for 8 bits and more, dstStride <= srcStride, and for 1 and 4
// bits, dstStride >= srcStride.
void iBitmap_LineToGray(iBitmap* obj, const uint8_t* src, uint8_t* dst, int width, int rows,
                        uint32_t srcStride, uint32_t dstStride, const uint8_t* palette,
                        int bits);

// Maps the pixel bytes of `rows` rows (stride iBitmap_LineBytes(bits, width))
// through a 256-byte table in place: 8 bits every byte, 24 bits each of the
// three bytes of a pixel. Other bit counts are left unchanged.
void iBitmap_ApplyLUT(iBitmap* obj, uint8_t* rows, const uint8_t* table, int width, int rowCount,
                      int bits);

// --------------------------------------------------------------- file operations
// Paths are UTF-8 file system paths. Sources are bottom-up BMP files without
// compression (16 and 32 bits may use bit fields of the plain layout); the
// rows are read at the offset the header names. Anything else, a top-down
// source (negative height) included, is refused with -3 (-5 when the file
// ends before its rows do).

// Creates (or truncates) a BMP file of zero rows: bits 1, 4, 8 (gray palettes),
// 16 or 24; resolution dpi x 10000 / 254 pixels per metre.
int iBitmap_CreateBMP(iBitmap* obj, const char* path, int bitsPerPixel, int dpi, int width,
                      int height);

// Any source bit count -> 8-bit gray target of the same size.
int iBitmap_ConvertToGray(iBitmap* obj, const char* source, const char* target);

// Histogram analysis: with hi/lo the highest and lowest byte values in the
// pixel bytes of the rows, g = (hi - lo) / (n + 2), table[k] = (n / 2) g - k g
// for k = 0 .. n-1. `table` holds n >= 1 entries.
int iBitmap_BuildDensityTbl(iBitmap* obj, const char* source, int* table, int n);

// Lightens (level 0, 1) or darkens (3, 4) a gray image by the analysed step;
// level 2 and apply == 0 copy the image. Levels above 4 act as 4. When the
// analysis cannot run for lack of memory the image is copied unchanged and the
// log says so.
int iBitmap_BMPApplyDensity(iBitmap* obj, const char* source, const char* target, int level,
                            int apply);

// Scales the picture into a box of boxWidth x boxHeight (fit modes 0/1 keep the
// aspect and apply scaleRatio, mode 2 fits keeping the aspect, any other mode
// stretches to the box when scaleRatio is 1). nDstScale must be 1 or 2.
int iBitmap_BMPFitRatioScale(iBitmap* obj, const char* source, const char* target, int boxWidth,
                             int boxHeight, float scaleRatio, int nDstScale, int fitMode);

// Repeats the picture from its top-left corner over width x height.
int iBitmap_BMPTiledImage(iBitmap* obj, const char* source, const char* target, int width,
                          int height);

// 8-bit gray -> 1-bit black/white by a threshold matrix of tableHeight rows of
// tableWidth bytes (width 8..56 in steps of 8, height 1..32): a pixel is white
// (set bit) when gray >= its threshold. Other source bit counts are converted
// to gray first.
int iBitmap_BMPGrayToHalftone(iBitmap* obj, const char* source, const char* target,
                              const uint8_t* table, int tableWidth, int tableHeight);

// 8-bit gray -> 1-bit black/white: white when gray >= 128.
int iBitmap_BMPGrayToLineart(iBitmap* obj, const char* source, const char* target);

// -------------------------------------------------------------------- page dump

// Dumps a 1-bit page image (width x height pixels, lineBytes per line, top
// line first; `bytes` long) as "p<unique>.bmp" in the shared folder (the
// system folder when the shared folder is missing) at xDpi x yDpi. Returns 1
// when written, 0 when the image is shorter than its lines, or the file could
// not be created ("Create file fail!") or written. The render module's
// Band_SavePage (render/job/save_page.h) dumps a page record with it.
int iBitmap_SavePageImage(const uint8_t* image, uint64_t bytes, int width, int height, int lineBytes,
                          int xDpi, int yDpi);
