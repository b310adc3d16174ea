#include "common/pnm/pnm.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

namespace tq482::pnm {
namespace {

class HeaderReader {
public:
    explicit HeaderReader(std::span<const uint8_t> b) : b_(b) {}

    // Reads one non-negative decimal number after whitespace and comments.
    bool Number(long& value) {
        SkipSpace();
        if (pos_ >= b_.size() || !std::isdigit(b_[pos_])) return false;
        value = 0;
        while (pos_ < b_.size() && std::isdigit(b_[pos_])) {
            value = value * 10 + (b_[pos_++] - '0');
            if (value > 1000000) return false;
        }
        return true;
    }
    // The single whitespace byte that ends the header.
    bool EndOfHeader() {
        if (pos_ >= b_.size() || !std::isspace(b_[pos_])) return false;
        ++pos_;
        return true;
    }
    size_t pos() const { return pos_; }

private:
    void SkipSpace() {
        while (pos_ < b_.size()) {
            if (b_[pos_] == '#') {
                while (pos_ < b_.size() && b_[pos_] != '\n') ++pos_;
            } else if (std::isspace(b_[pos_])) {
                ++pos_;
            } else {
                break;
            }
        }
    }
    std::span<const uint8_t> b_;
    size_t pos_ = 2;
};

}  // namespace

size_t Image::RowBytes() const {
    switch (format) {
        case Format::Bitmap: return (static_cast<size_t>(width) + 7) / 8;
        case Format::Grey: return static_cast<size_t>(width);
        case Format::Colour: return static_cast<size_t>(width) * 3;
    }
    return 0;
}

bool Parse(std::span<const uint8_t> bytes, Image& out, std::string& error) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '4' && bytes[1] != '5' && bytes[1] != '6')) {
        error = "not a binary PNM image (P4, P5 or P6)";
        return false;
    }
    Image img;
    img.format = bytes[1] == '4' ? Format::Bitmap : bytes[1] == '5' ? Format::Grey : Format::Colour;
    HeaderReader h(bytes);
    long w = 0, ht = 0, maxval = 1;
    if (!h.Number(w) || !h.Number(ht) || (img.format != Format::Bitmap && !h.Number(maxval)) || !h.EndOfHeader()) {
        error = "malformed PNM header";
        return false;
    }
    if (w <= 0 || ht <= 0 || w > 65535 || ht > 65535) {
        error = "PNM size out of range";
        return false;
    }
    if (maxval < 1 || maxval > 255) {
        error = "PNM maxval must be 1..255";
        return false;
    }
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(ht);
    const size_t need = img.RowBytes() * static_cast<size_t>(img.height);
    if (bytes.size() - h.pos() < need) {
        error = "PNM image data is truncated";
        return false;
    }
    img.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(h.pos()),
                      bytes.begin() + static_cast<std::ptrdiff_t>(h.pos() + need));
    if (maxval != 255 && img.format != Format::Bitmap) {
        for (auto& p : img.pixels) p = static_cast<uint8_t>(std::min<long>(p, maxval) * 255 / maxval);
    }
    out = std::move(img);
    return true;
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
    if (!out) {
        error = path.string() + ": cannot write";
        return false;
    }
    return true;
}

}  // namespace tq482::pnm
