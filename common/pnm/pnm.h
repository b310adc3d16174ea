// Binary PNM images (P4 bitmap, P5 grey, P6 colour; 8-bit samples): what the
// scan tool writes and the scanner simulator reads as paper.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tq482::pnm {

enum class Format { Bitmap, Grey, Colour };  // P4, P5, P6

struct Image {
    Format format = Format::Grey;
    int width = 0;
    int height = 0;
    // Rows top to bottom. Bitmap: packed 1 bit per pixel, MSB first, 1 = black,
    // rows padded to whole bytes. Grey: 1 byte per pixel. Colour: R, G, B.
    std::vector<uint8_t> pixels;

    size_t RowBytes() const;
    bool empty() const { return width == 0 || height == 0; }
};

// Parses a P4/P5/P6 image (maxval 1..255; comments allowed in the header).
// On failure returns false and sets error to a one-line reason.
bool Parse(std::span<const uint8_t> bytes, Image& out, std::string& error);
bool Load(const std::filesystem::path& path, Image& out, std::string& error);

// Header for a width × height image of the format (for streamed writing).
std::string Header(Format format, int width, int height);
bool Save(const std::filesystem::path& path, const Image& image, std::string& error);

}  // namespace tq482::pnm
