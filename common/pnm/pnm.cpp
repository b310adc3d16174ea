#include "common/pnm/pnm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace tq482::pnm {
namespace {

class Reader {
public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}

    bool AtEnd() const { return pos_ >= b_.size(); }
    size_t Left() const { return b_.size() - pos_; }
    uint8_t Peek() const { return b_[pos_]; }
    uint8_t Next() { return b_[pos_++]; }
    std::span<const uint8_t> Take(size_t n) {
        const auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

    // Whitespace and comments between header fields and plain samples.
    void SkipSpace() {
        while (pos_ < b_.size()) {
            if (b_[pos_] == '#') {
                while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
            } else if (std::isspace(b_[pos_])) {
                ++pos_;
            } else {
                break;
            }
        }
    }
    // One decimal number after whitespace and comments, refused above max.
    bool Number(uint32_t& value, uint32_t max) {
        SkipSpace();
        if (pos_ >= b_.size() || !std::isdigit(b_[pos_])) return false;
        uint64_t n = 0;
        while (pos_ < b_.size() && std::isdigit(b_[pos_])) {
            n = n * 10 + (b_[pos_++] - '0');
            if (n > max) return false;
        }
        value = static_cast<uint32_t>(n);
        return true;
    }

private:
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
};

// What a single-image caller takes (raw, 8-bit) or the print tool's pages take.
struct Accept {
    bool plainAndWide;  // P1-P3 and maxval above 255
    uint32_t maxSide;
};

uint8_t ScaleSample(uint32_t v, uint32_t maxval) {
    return static_cast<uint8_t>((uint64_t{v} * 255 + maxval / 2) / maxval);
}

// Reads the image at the reader's position into img; on failure sets a
// one-line reason.
bool ReadImage(Reader& r, const Accept& accept, Image& img, std::string& error) {
    const auto fail = [&](std::string why) {
        error = std::move(why);
        return false;
    };
    const char lowest = accept.plainAndWide ? '1' : '4';
    if (r.Left() < 2 || r.Next() != 'P' || r.Peek() < lowest || r.Peek() > '6')
        return fail(accept.plainAndWide ? "not a PBM, PGM or PPM image"
                                        : "not a raw PBM, PGM or PPM image (P4, P5 or P6)");
    const int magic = r.Next() - '0';
    const bool raw = magic >= 4;
    const int type = (magic - 1) % 3;  // 0 bitmap, 1 grey, 2 colour

    uint32_t width = 0, height = 0, maxval = 1;
    if (!r.Number(width, accept.maxSide) || !r.Number(height, accept.maxSide))
        return fail("bad or too large width/height (at most " + std::to_string(accept.maxSide) + ")");
    if (width == 0 || height == 0) return fail("empty image");
    const uint32_t maxMaxval = accept.plainAndWide ? 65535 : 255;
    if (type != 0 && (!r.Number(maxval, maxMaxval) || maxval == 0))
        return fail("bad maximum sample value (1 to " + std::to_string(maxMaxval) + ")");
    if (raw) {
        // Exactly one whitespace character ends the header of a raw image.
        if (r.AtEnd() || !std::isspace(r.Peek())) return fail("bad header end");
        r.Next();
    }

    Image out;
    out.format = type == 0 ? Format::Bitmap : type == 1 ? Format::Grey : Format::Colour;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    const size_t rowBytes = out.RowBytes();
    const size_t samples = size_t{width} * (type == 2 ? 3 : 1) * height;
    // Every sample takes at least one byte of input: check before allocating
    // so a short file cannot claim a huge image.
    const uint32_t sampleBytes = raw && maxval > 255 ? 2 : 1;
    const size_t needed = raw && type == 0 ? rowBytes * height : samples * sampleBytes;
    if (r.Left() < needed) return fail("truncated pixel data");

    if (raw && (type == 0 || maxval == 255)) {
        const auto data = r.Take(needed);
        out.pixels.assign(data.begin(), data.end());
    } else if (raw) {
        out.pixels.resize(samples);
        for (uint8_t& p : out.pixels) {
            uint32_t v = r.Next();
            if (sampleBytes == 2) v = v << 8 | r.Next();
            if (v > maxval) return fail("sample above the maximum");
            p = ScaleSample(v, maxval);
        }
    } else if (type == 0) {
        out.pixels.assign(rowBytes * height, 0);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // Plain PBM digits need no separators.
                r.SkipSpace();
                if (r.AtEnd() || (r.Peek() != '0' && r.Peek() != '1'))
                    return fail("truncated or bad pixel data");
                if (r.Next() == '1') out.pixels[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    } else {
        out.pixels.resize(samples);
        for (uint8_t& p : out.pixels) {
            uint32_t v = 0;
            if (!r.Number(v, maxval)) return fail("truncated or bad pixel data");
            p = ScaleSample(v, maxval);
        }
    }
    img = std::move(out);
    return true;
}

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
    Reader r(bytes);
    return ReadImage(r, {false, kMaxSide}, out, error);
}

bool ParseAll(std::span<const uint8_t> bytes, std::vector<Image>& out, std::string& error, int maxSide) {
    out.clear();
    Reader r(bytes);
    r.SkipSpace();
    if (r.AtEnd()) {
        error = "no image in the file";
        return false;
    }
    const Accept accept{true, static_cast<uint32_t>(std::clamp(maxSide, 1, kMaxSide))};
    while (!r.AtEnd()) {
        Image img;
        if (!ReadImage(r, accept, img, error)) {
            error = "image " + std::to_string(out.size() + 1) + ": " + error;
            return false;
        }
        out.push_back(std::move(img));
        r.SkipSpace();
    }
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
