/*
 * Reads and writes binary PNM images held as packed rows: bitmap P4, grey P5 and colour P6. Parse
 * and ParseAll set rules on a RowReader and open the bytes, then alternate NextImage for each
 * header with ReadWhole for its rows. Parse accepts one image within kMaxSide with plainAndWide
 * off; ParseAll accepts several, with plainAndWide on and a caller-given side limit. Load wraps
 * Parse for a file, and Save writes Header followed by the pixel bytes unchanged.
 */
#include "common/pnm/pnm.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/pnm/row_reader.h"

namespace tq482::pnm {
namespace {

// The current image of r, rows and all.
bool ReadWhole(RowReader& r, const ImageInfo& info, Image& out, std::string& error) {
    // The image is built locally and moved into out only after every row reads, so out is
    // untouched on failure.
    Image img;
    img.format = info.format;
    img.width = info.width;
    img.height = info.height;
    const size_t rowBytes = info.RowBytes();
    img.pixels.resize(rowBytes * static_cast<size_t>(info.height));
    for (int y = 0; y < info.height; ++y)
        if (!r.ReadRowInto(&img.pixels[rowBytes * static_cast<size_t>(y)], error)) return false;
    out = std::move(img);
    return true;
}

}  // namespace

size_t RowBytes(Format format, int width) {
    switch (format) {
        // Bitmap rows pack 8 pixels per byte, rounded up: width 10 needs 2 bytes, while colour
        // width 10 needs 30.
        case Format::Bitmap: return (static_cast<size_t>(width) + 7) / 8;
        case Format::Grey: return static_cast<size_t>(width);
        case Format::Colour: return static_cast<size_t>(width) * 3;
    }
    return 0;
}

size_t Image::RowBytes() const { return pnm::RowBytes(format, width); }

bool Parse(std::span<const uint8_t> bytes, Image& out, std::string& error) {
    RowReader r;
    r.SetRules({.plainAndWide = false, .severalImages = false, .maxSide = kMaxSide});
    r.OpenBytes(bytes);
    ImageInfo info;
    if (!r.NextImage(info, error)) {
        if (error.empty()) error = "no image";
        return false;
    }
    return ReadWhole(r, info, out, error);
}

bool ParseAll(std::span<const uint8_t> bytes, std::vector<Image>& out, std::string& error, int maxSide) {
    out.clear();
    RowReader r;
    r.SetRules({.plainAndWide = true, .severalImages = true, .maxSide = maxSide});
    r.OpenBytes(bytes);
    ImageInfo info;
    // The loop ends when NextImage fails. An empty error means the data simply ran out, so success
    // is judged by the error text. Images read before a failure remain in out.
    while (r.NextImage(info, error)) {
        Image img;
        if (!ReadWhole(r, info, img, error)) return false;
        out.push_back(std::move(img));
    }
    return error.empty();
}

bool Load(const std::filesystem::path& path, Image& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.string() + ": cannot open";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!Parse(bytes, out, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    return true;
}

std::string Header(Format format, int width, int height) {
    char buf[64];
    if (format == Format::Bitmap)
        std::snprintf(buf, sizeof buf, "P4\n%d %d\n", width, height);
    else
        std::snprintf(buf, sizeof buf, "P%c\n%d %d\n255\n", format == Format::Grey ? '5' : '6', width, height);
    return buf;
}

bool Save(const std::filesystem::path& path, const Image& image, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string header = Header(image.format, image.width, image.height);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    out.close();
    // Open and write failures are only detected here, from the stream state after close.
    if (!out) {
        error = path.string() + ": cannot write";
        return false;
    }
    return true;
}

}  // namespace tq482::pnm
