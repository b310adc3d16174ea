// The page dump of the band stages: a page record's image as a BMP file
// (the bitmap toolkit writes it).
#pragma once
#include "common/bitmap/ibitmap.h"
#include "render/job/job.h"

// Dumps the record's page (fmWidth x fmHeight pixels, fmWidthBytes per line,
// top line first) at printQuality x yResolution; 1 when written, else 0.
inline int Band_SavePage(const JOB& job) {
    return iBitmap_SavePageImage(job.page.data(), job.page.size(), static_cast<int>(job.fmWidth),
                                 static_cast<int>(job.fmHeight), static_cast<int>(job.fmWidthBytes),
                                 static_cast<int>(job.printQuality), static_cast<int>(job.yResolution));
}
