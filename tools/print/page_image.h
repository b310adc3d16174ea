// Page images as the print tool reads them: PBM, PGM and PPM files (plain or
// raw, several images per file), each image one page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PageImage {
    enum class Kind { Bitmap, Gray, Rgb };  // 1 bit (set = black), 8-bit gray, 8-bit R, G, B
    Kind kind = Kind::Gray;
    uint32_t width = 0, height = 0;
    uint32_t stride = 0;  // bytes per line: ceil(width / 8), width or 3 x width
    std::vector<uint8_t> data;
};

// Largest page accepted, in pixels per side (a 1200-dpi page of a metre).
inline constexpr uint32_t kMaxPageSide = 48000;

// Parses every image in `bytes`. Samples with a maximum other than 255 are
// scaled to 0...255. Returns false with a reason (and the image number) in
// `error` when the data is not a complete, sane PNM stream; `pages` then
// holds the images read before the fault.
bool ReadPnm(const uint8_t* bytes, size_t size, std::vector<PageImage>& pages, std::string& error);
