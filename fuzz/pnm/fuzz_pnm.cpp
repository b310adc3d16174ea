// Any bytes given to the single-image reader (scanner paper, bitmaps to
// encode), to the several-image reader (print tool pages), and to the
// streaming reader over a stream, which must read what the several-image
// reader read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/pnm/pnm.h"
#include "common/pnm/row_reader.h"

namespace {

// A parsed image always holds exactly its rows.
void CheckShape(const tq482::pnm::Image& img) {
    if (img.width <= 0 || img.height <= 0 ||
        img.pixels.size() != img.RowBytes() * static_cast<size_t>(img.height))
        __builtin_trap();
}

// Rows streamed from a stream of unknown length match the images read whole;
// where the whole read failed, the stream fails too, at that image or later
// (a pipe finds a short image only when its rows run out).
void CheckStreamed(const uint8_t* data, size_t size, const std::vector<tq482::pnm::Image>& pages, bool ok) {
    if (size == 0) return;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return;
    tq482::pnm::RowReader r;
    r.OpenStream(f);
    tq482::pnm::ImageInfo info;
    std::string error;
    size_t images = 0;
    for (; r.NextImage(info, error) && images < pages.size(); ++images) {
        for (int y = 0; y < info.height; ++y) {
            const uint8_t* row = r.ReadRow(error);
            if (!row || std::memcmp(row, &pages[images].pixels[size_t(y) * info.RowBytes()], info.RowBytes()) != 0)
                __builtin_trap();
        }
    }
    if (ok && (images != pages.size() || !error.empty())) __builtin_trap();
    if (!ok && images < pages.size()) __builtin_trap();
    std::fclose(f);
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
    CheckStreamed(data, size, pages, ok);
    return 0;
}
