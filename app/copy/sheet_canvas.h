// The images of a copy: the page just scanned and the canvas of the sheet
// being composed, with the placing and storing the copy job asks for.
#pragma once
#include <filesystem>
#include <string>

#include "app/copy/compose.h"
#include "app/copy/copy_job.h"
#include "app/imaging/bitmap.h"

namespace tq482::copy {

class SheetCanvas {
public:
    imaging::Bitmap& page() { return page_; }
    const imaging::Bitmap& canvas() const { return canvas_; }
    Size PageSize() const { return {page_.width(), page_.height()}; }

    // The page onto the canvas: a fresh white canvas of the page's depth
    // first when the placement asks, then a resized (and turned) copy of
    // the page pasted, clipped to the canvas.
    bool Place(const Placement& p);
    // The sheet as an image: the canvas's region (composed) or the page,
    // turned, moved by the offset onto white, enlarged as asked.
    bool Sheet(const SheetStore& store, imaging::Bitmap& out) const;
    // The sheet written as a PBM (1 bit), PGM (8) or PPM (24) file.
    bool StoreSheet(const std::filesystem::path& file, const SheetStore& store, std::string& error) const;

    void FreePage() { page_.Free(); }
    void FreeCanvas() { canvas_.Free(); }

private:
    imaging::Bitmap page_;
    imaging::Bitmap canvas_;
};

// A bitmap as a PBM/PGM/PPM file (1-bit: set = black, as PBM has it).
bool SavePnm(const std::filesystem::path& file, const imaging::Bitmap& image, std::string& error);

}  // namespace tq482::copy
