// Page image operations between composition and compression: placing the
// page on the printable frame, 90- and 180-degree rotation, and the final
// enhancement that turns the page to the printer's convention (1 = black).
// All work on the JOB's page buffer (`fmWidth` x `fmHeight` pixels, lines of
// `fmWidthBytes` bytes, most significant bit leftmost) and report failure by
// their result, with the reason in the trace log; the caller drops the page.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/job/job.h"

// Places the page image on the printable frame `wholePageW` x `wholePageH`
// (swapped in landscape with NUP 1, 4, 9, 16 and in portrait with NUP 2), at
// the top-left corner or centred (`CenterImage`), x on a byte boundary. The
// rest of the frame is white (0xFF). An image larger than the frame is cut to
// it: at the right and bottom when placed at the corner, equally on both sides
// when centred.
bool Band_WholePageAdjust(JOB& job);

// Rotates the page image by 90 degrees: direction 1 clockwise (pixel (x, y)
// goes to (H-1-y, x)), 0 counter-clockwise (to (y, W-1-x)). The new image has
// lines of ceil(H / 8) bytes; bits outside the old image are 0.
bool Band_RotatePage(JOB& job, int direction);

// The last image step before counting and compression: inverts the page to
// the printer's convention unless `negative` is set, rotates it clockwise to
// the paper when the layout needs it (portrait with NUP 2 or 6, landscape
// with NUP 1, 4, 9, 16), and turns it by 180 degrees when `rotate180` is set.
// On failure the page must not be sent: the buffer may be half-processed.
bool Band_EnhanceProc(JOB& job);

// Building blocks, exposed for the pipeline and the tests.

// Clockwise (true) or counter-clockwise rotation of a w x h 1-bit image with
// lines of srcStride bytes into dst (lines of ceil(h / 8) bytes, w lines,
// zero-filled by the caller). Reads at most srcStride bytes of each line.
void Band_Rotate90(const uint8_t* src, uint32_t w, uint32_t h, size_t srcStride, uint8_t* dst,
                   bool clockwise);
// The same mapping pixel by pixel; tests compare the two.
void Band_Rotate90Plain(const uint8_t* src, uint32_t w, uint32_t h, size_t srcStride,
                        uint8_t* dst, bool clockwise);

// 180-degree turn in place: byte order reversed and the bits of each byte
// reversed.
void Band_Rotate180(uint8_t* data, size_t bytes);

// Inverts every byte.
void Band_Invert(uint8_t* data, size_t bytes);
