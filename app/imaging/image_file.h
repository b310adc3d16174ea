// Image files of the utility's bitmaps: TIFF (libtiff), JPEG (libjpeg-turbo)
// and BMP (the bitmap toolkit's writer), written whole to a temporary file
// beside the target and renamed onto it, so a target is never seen half
// written.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/imaging/bitmap.h"

namespace tq482::imaging {

enum class FileFormat {
    Bmp,          // uncompressed; 1-bit files carry the black/white palette
    Tiff,         // uncompressed: min-is-black grey or RGB (1 bit: min-is-white)
    BilevelTiff,  // 1 bit, CCITT group 4, min-is-white (other bits thresholded)
    Jpeg,         // grey or RGB (1-bit images are written as grey)
};

// Called while a file is written with the share of rows done (0..100);
// returning false stops the save (nothing is left behind).
using Progress = std::function<bool(int percent)>;

enum class SaveResult { Ok, Exists, Failed, Stopped };

struct SaveOptions {
    // JPEG compression factor: 2 is the best quality, 255 the smallest file
    // (libjpeg quality 100 - (factor - 2) x 99 / 253).
    int quality = 10;
    // Replace an existing target; otherwise Exists when it is there.
    bool replace = true;
    Progress progress;
};

// libjpeg's quality for a compression factor.
int JpegQualityFor(int factor);

// Writes `image` to `path`. `error` gets a sentence on failure.
SaveResult Save(const std::filesystem::path& path, const Bitmap& image, FileFormat format,
                const SaveOptions& options, std::string* error = nullptr);

// The encoded file in memory.
bool Encode(const Bitmap& image, FileFormat format, int quality, std::vector<uint8_t>& out,
            std::string* error = nullptr);

// Reads a TIFF, JPEG or BMP file (found by its first bytes) with its
// resolution: 1-bit images stay 1 bit, grey 8, everything else 24.
// The CCITT group 4 data of an image (thresholded to 1 bit), rows top
// first, a set bit black, most significant bit first, with the end-of-block
// code: what a PDF's CCITTFaxDecode filter (K -1) reads.
bool EncodeG4(const Bitmap& image, std::vector<uint8_t>& out, std::string* error = nullptr);

// Images whose pixels would take more than maxBytes are refused.
constexpr size_t kMaxImageBytes = size_t{512} << 20;
bool Load(const std::filesystem::path& path, Bitmap& out, std::string* error = nullptr);
bool Decode(const uint8_t* data, size_t size, Bitmap& out, std::string* error = nullptr,
            size_t maxBytes = kMaxImageBytes);

}  // namespace tq482::imaging
