// Test-side BMP handling, written from the file format and independent of the
// toolkit: a writer for hand-made sources (including deliberately odd ones)
// and a struct-level reader with fixed offsets for the files the toolkit makes.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bmptest {

// Pixels as the picture shows them: row 0 is the top row. For 1, 4 and 8 bits
// a pixel is its palette index; 16 bits the 5-5-5 value; 24 and 32 bits
// 0xRRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width x height
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};
Picture MakePicture(int width, int height, uint32_t fill = 0);

struct Layout {
    int bits = 8;
    bool topDown = false;             // negative height
    uint32_t colorsUsed = 0;          // 0: none stored for >8 bits, 2^bits otherwise
    std::vector<uint32_t> palette;    // 0xRRGGBB; empty: gray ramp of the needed size
    uint32_t gapBeforeRows = 0;       // bytes between palette and rows
    int32_t pelsPerMeter = 3780;

    Layout Bits(int b) const { Layout l = *this; l.bits = b; return l; }
    Layout TopDown() const { Layout l = *this; l.topDown = true; return l; }
    Layout Colors(uint32_t n) const { Layout l = *this; l.colorsUsed = n; return l; }
    Layout Palette(std::vector<uint32_t> p) const { Layout l = *this; l.palette = std::move(p); return l; }
    Layout Gap(uint32_t bytes) const { Layout l = *this; l.gapBeforeRows = bytes; return l; }
    Layout Ppm(int32_t ppm) const { Layout l = *this; l.pelsPerMeter = ppm; return l; }
};

uint32_t Stride(int bits, int width);

// The bytes of a BMP file holding the picture.
std::vector<uint8_t> EncodeBmp(const Picture& picture, const Layout& layout);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// A file parsed with the documented fixed offsets (14-byte file header, 40-byte
// information header, palette, rows at the offset field).
struct ParsedBmp {
    uint32_t fileSize = 0;       // field at byte 2
    uint32_t dataOffset = 0;     // field at byte 10
    uint32_t infoSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
    std::vector<uint32_t> palette;  // 0xRRGGBB
    Picture picture;                // top row first
    std::vector<uint8_t> padding;   // every row's padding bytes, in file order
    size_t actualSize = 0;
};
ParsedBmp ParseBmp(const std::filesystem::path& path);

// A PNM image as an independent program (netpbm's bmptopnm) decodes it.
struct Pnm {
    char kind = 0;  // '4' bitmap (1 = black), '5' gray, '6' colour
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // per pixel: bit, gray or 0xRRGGBB; top row first
};
// True when bmptopnm is installed.
bool HaveBmptopnm();
// Decodes `bmp` with bmptopnm; kind 0 when it failed.
Pnm DecodeWithBmptopnm(const std::filesystem::path& bmp);

// A fresh folder for one test under the test's private root.
std::filesystem::path TestDir(const std::string& name);

}  // namespace bmptest
