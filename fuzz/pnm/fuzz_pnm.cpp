// Any bytes given to the single-image reader (scanner paper, bitmaps to
// encode) and to the several-image reader (print tool pages).
#include <cstddef>
#include <cstdint>

#include "common/pnm/pnm.h"

namespace {

// A parsed image always holds exactly its rows.
void CheckShape(const tq482::pnm::Image& img) {
    if (img.width <= 0 || img.height <= 0 ||
        img.pixels.size() != img.RowBytes() * static_cast<size_t>(img.height))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tq482::pnm::Image img;
    std::string error;
    if (tq482::pnm::Parse({data, size}, img, error)) CheckShape(img);
    std::vector<tq482::pnm::Image> pages;
    const bool ok = tq482::pnm::ParseAll({data, size}, pages, error);
    for (const auto& page : pages) CheckShape(page);
    if (!ok && error.empty()) __builtin_trap();
    return 0;
}
