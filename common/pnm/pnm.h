// PBM/PGM/PPM images. Parse reads one raw image (P4 bitmap, P5 grey, P6
// colour; 8-bit samples): what the scan tool writes and the scanner simulator
// reads as paper. ParseAll reads the page files the print tool takes: plain
// and raw P1-P6, samples up to 16 bits, several images one after the other.
// Both are built on the streaming RowReader (row_reader.h), which reads the
// same forms a row at a time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tq482::pnm {

enum class Format { Bitmap, Grey, Colour };  // P4, P5, P6 (and plain P1, P2, P3)

// Bytes of one row: packed bits, grey bytes or R, G, B.
size_t RowBytes(Format format, int width);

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

// Largest width or height read (Parse always, ParseAll unless told less).
inline constexpr int kMaxSide = 65535;

// Parses a P4/P5/P6 image (maxval 1..255; comments allowed in the header);
// bytes after the image are ignored. Samples are scaled to 0..255.
// On failure returns false, leaves out alone and sets error to a one-line reason.
bool Parse(std::span<const uint8_t> bytes, Image& out, std::string& error);
bool Load(const std::filesystem::path& path, Image& out, std::string& error);

// Parses every image in bytes: plain or raw P1-P6, maxval up to 65535 (raw
// samples above 255 take two bytes, high byte first), all scaled to 0..255.
// Images wider or taller than maxSide are refused. On failure returns false
// with "image N: reason" in error; out then holds the images read before the fault.
bool ParseAll(std::span<const uint8_t> bytes, std::vector<Image>& out, std::string& error,
              int maxSide = kMaxSide);

// Header for a width × height image of the format (for streamed writing).
std::string Header(Format format, int width, int height);
bool Save(const std::filesystem::path& path, const Image& image, std::string& error);

}  // namespace tq482::pnm
