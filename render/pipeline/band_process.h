// Turning one drawn band into 1-bit lines of the page image: gray
// conversion, streaming scaling with the last-band repetition, halftoning
// with the screen phase carried across bands, and storing the lines. This is
// the work of Page_ImageProcessAndSave, on plain inputs so the band loop can
// be driven and tested without a device context.
#pragma once
#include <cstddef>
#include <cstdint>

struct iBitmap;

struct BandGeometry {
    uint32_t bitsPerPixel = 1;   // band format: 1 (engine-screened) or 24 (B, G, R)
    uint32_t bandWidth = 0;      // pixels per band line (PG_Cross)
    uint32_t bandLineBytes = 0;  // bytes per band line
    size_t bandBufSz = 0;        // bytes of the band buffer
    uint32_t pageHeight = 0;     // lines the engine draws (PG_Down)
    uint32_t destWidth = 0;      // page image size (Page_GetPageDimension)
    uint32_t destHeight = 0;
    uint32_t imgScale = 1000;    // thousandths
    uint32_t dpi = 600;          // horizontal dpi of the resolution row
    uint32_t density = 4;
    bool applyHalftone = true;   // debug setting "ApplyHalftone"
    bool failScaling = false;    // debug: the band's scaling buffers are refused, as when
                                 // memory runs out
};

// Bytes per line of the page image in the page buffer.
inline uint32_t PageLineBytes(const BandGeometry& g) { return (g.destWidth + 7) / 8; }

// Processes the band just drawn (`lines` lines at the top of `band`, which it
// overwrites) and appends its 1-bit lines to `page` (pageBytes bytes) at line
// `linesStored`, advancing it. `scaler` carries the scaling position and, in
// dwLinesDone, the page lines produced so far (the screen phase).
// Returns false when the band could not be stored (no memory for scaling, a
// page buffer too small): the page is then incomplete and must be dropped.
bool Band_ProcessAndStore(const BandGeometry& g, uint8_t* band, uint32_t lines, bool lastBand,
                          iBitmap& scaler, uint8_t* page, size_t pageBytes, uint32_t& linesStored);
