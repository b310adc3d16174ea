/*
 * Composes copy sheets from the scanned page. Place pastes a resized and optionally turned copy of
 * the page onto the canvas. Sheet builds the final image from either the canvas region or the page
 * alone, and StoreSheet writes that image as a PNM file through SavePnm.
 */
#include "app/copy/sheet_canvas.h"

#include <cmath>
#include <cstring>

#include "common/pnm/pnm.h"

namespace tq482::copy {

bool SheetCanvas::Place(const Placement& p) {
    if (page_.empty()) return false;
    // A new canvas takes the page's bit depth and resolutions, so the paste below mixes like
    // formats.
    if (p.newCanvas && !canvas_.Create(p.canvas.width, p.canvas.height, page_.bits(), page_.xDpi(), page_.yDpi()))
        return false;
    if (canvas_.empty()) return false;
    imaging::Bitmap piece = page_;
    // The target size is kept at no less than one pixel on each side; the page itself stays
    // unchanged for later placements.
    if (!piece.Resize(std::max(p.resizeTo.width, 1), std::max(p.resizeTo.height, 1))) return false;
    if (p.rotate && !piece.Rotate(9000)) return false;
    canvas_.Paste(p.x, p.y, piece.width(), piece.height(), piece, 0, 0);
    return true;
}

bool SheetCanvas::Sheet(const SheetStore& store, imaging::Bitmap& out) const {
    if (store.composed) {
        // The composed path copies only the requested region of the canvas.
        if (!canvas_.CopyRect(out, store.region.x, store.region.y, store.region.width, store.region.height))
            return false;
    } else {
        if (page_.empty()) return false;
        out = page_;
    }
    if (store.rotate && !out.Rotate(9000)) return false;
    // The new image is larger by the offset, and the sheet is pasted at that offset. For example,
    // 1000x1400 with an offset of 50x0 becomes 1050x1400 with the sheet starting at x 50.
    if (store.offset.width > 0 || store.offset.height > 0) {
        imaging::Bitmap moved;
        if (!moved.Create(out.width() + store.offset.width, out.height() + store.offset.height, out.bits(),
                          out.xDpi(), out.yDpi()))
            return false;
        moved.Paste(store.offset.width, store.offset.height, out.width(), out.height(), out, 0, 0);
        out = std::move(moved);
    }
    // Pixels and dpi are scaled together, so the physical size stays the same: 1000 px at 300 dpi
    // with an enlargement of 1.5 becomes 1500 px at 450 dpi.
    if (store.enlarge != 1.0) {
        const int w = static_cast<int>(std::lround(out.width() * store.enlarge));
        const int h = static_cast<int>(std::lround(out.height() * store.enlarge));
        const int xDpi = static_cast<int>(std::lround(out.xDpi() * store.enlarge));
        const int yDpi = static_cast<int>(std::lround(out.yDpi() * store.enlarge));
        if (!out.Resize(std::max(w, 1), std::max(h, 1))) return false;
        out.SetResolution(xDpi, yDpi);
    }
    return true;
}

bool SheetCanvas::StoreSheet(const std::filesystem::path& file, const SheetStore& store, std::string& error) const {
    imaging::Bitmap sheet;
    if (!Sheet(store, sheet)) {
        error = "the sheet image cannot be made";
        return false;
    }
    return SavePnm(file, sheet, error);
}

bool SavePnm(const std::filesystem::path& file, const imaging::Bitmap& image, std::string& error) {
    pnm::Image out;
    // Depth 1 gives a bitmap, 8 gives grey, and any other depth is written as colour.
    out.format = image.bits() == 1 ? pnm::Format::Bitmap : image.bits() == 8 ? pnm::Format::Grey : pnm::Format::Colour;
    out.width = image.width();
    out.height = image.height();
    const size_t rowBytes = out.RowBytes();
    out.pixels.resize(rowBytes * static_cast<size_t>(out.height));
    // Rows are copied one at a time, so the file gets exactly rowBytes per row whatever the
    // bitmap's own row layout.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + rowBytes * static_cast<size_t>(y), image.Row(y), rowBytes);
    return pnm::Save(file, out, error);
}

}  // namespace tq482::copy
