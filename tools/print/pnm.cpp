/*
 * Parses a byte buffer holding one or more concatenated PNM images into PageImage pages. ReadPnm
 * walks the buffer with one Reader, whose position carries over from each header and pixel block
 * to the next image. For each image it checks the magic, reads the width, the height and, except
 * for bitmaps, the maximum sample, then reads raw or plain samples into a freshly sized buffer.
 * Bitmaps keep their packed bits, while gray and colour samples are scaled to 0..255. Each
 * completed image is appended, then whitespace and comments are skipped to find the next one.
 */
#include <algorithm>
#include <cctype>
#include <limits>

#include "tools/print/page_image.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t size, pos = 0;

    bool AtEnd() const { return pos >= size; }
    // Whitespace and comments between header fields.
    void SkipSpace() {
        while (pos < size) {
            // A comment runs to the end of its line; the line break itself is then consumed by the
            // whitespace branch on the next pass.
            if (p[pos] == '#') {
                while (pos < size && p[pos] != '\n' && p[pos] != '\r') ++pos;
            } else if (std::isspace(p[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    }
    // Reads a decimal field after skipping whitespace and comments. It fails when no digit comes
    // first, or as soon as the value passes max, so n never grows beyond ten times max plus nine
    // and cannot overflow. Leading zeros are accepted, and the first non-digit is left unread.
    bool Number(uint32_t& v, uint32_t max) {
        SkipSpace();
        if (pos >= size || !std::isdigit(p[pos])) return false;
        uint64_t n = 0;
        while (pos < size && std::isdigit(p[pos])) {
            n = n * 10 + (p[pos++] - '0');
            if (n > max) return false;
        }
        v = static_cast<uint32_t>(n);
        return true;
    }
};

bool Fail(std::string& error, size_t index, const std::string& why) {
    error = "image " + std::to_string(index + 1) + ": " + why;
    return false;
}

// Rounds to the nearest value: with maxval 15, v 7 gives (1785 + 7) / 15 = 119 and v 15 gives
// (3825 + 7) / 15 = 255. Callers only pass a maxval of at least 1.
uint8_t ScaleSample(uint32_t v, uint32_t maxval) {
    return static_cast<uint8_t>((uint64_t{v} * 255 + maxval / 2) / maxval);
}

}  // namespace

bool ReadPnm(const uint8_t* bytes, size_t size, std::vector<PageImage>& pages, std::string& error) {
    Reader r{bytes, size};
    r.SkipSpace();
    if (r.AtEnd()) {
        error = "no image in the file";
        return false;
    }
    while (!r.AtEnd()) {
        const size_t index = pages.size();
        // pos < size holds inside the loop, so the subtraction cannot wrap.
        if (r.size - r.pos < 2 || r.p[r.pos] != 'P' || r.p[r.pos + 1] < '1' || r.p[r.pos + 1] > '6')
            return Fail(error, index, "not a PBM, PGM or PPM image");
        const int format = r.p[r.pos + 1] - '0';
        r.pos += 2;
        const bool raw = format >= 4;
        // P1 and P4 map to 0, P2 and P5 to 1, P3 and P6 to 2; formats 4 to 6 are the raw forms.
        const int type = (format - 1) % 3;  // 0 bitmap, 1 gray, 2 colour

        PageImage img;
        uint32_t maxval = 1;
        if (!r.Number(img.width, kMaxPageSide) || !r.Number(img.height, kMaxPageSide))
            return Fail(error, index, "bad or too large width/height (at most " +
                                          std::to_string(kMaxPageSide) + ")");
        if (img.width == 0 || img.height == 0) return Fail(error, index, "empty image");
        // Bitmaps carry no maximum field, so their maxval stays 1.
        if (type != 0 && (!r.Number(maxval, 65535) || maxval == 0))
            return Fail(error, index, "bad maximum sample value");
        if (raw) {
            // Exactly one whitespace character ends the header of a raw image.
            if (r.AtEnd() || !std::isspace(r.p[r.pos])) return Fail(error, index, "bad header end");
            ++r.pos;
        }
        img.kind = type == 0 ? PageImage::Kind::Bitmap
                             : type == 1 ? PageImage::Kind::Gray : PageImage::Kind::Rgb;
        const uint32_t channels = type == 2 ? 3 : 1;
        // Bitmap lines are padded to whole bytes: a width of 10 gives a stride of 2.
        img.stride = type == 0 ? (img.width + 7) / 8 : img.width * channels;
        img.data.assign(size_t{img.stride} * img.height, 0);

        // Raw bitmap bytes are copied as they are, including the padding bits at the end of each
        // line.
        if (raw && type == 0) {
            const size_t need = img.data.size();
            if (r.size - r.pos < need) return Fail(error, index, "truncated pixel data");
            std::copy(r.p + r.pos, r.p + r.pos + need, img.data.begin());
            r.pos += need;
        } else if (raw) {
            // Samples above 255 take two bytes, most significant first.
            const uint32_t sampleBytes = maxval > 255 ? 2 : 1;
            const size_t samples = size_t{img.width} * channels * img.height;
            // Dividing the remaining byte count, rather than multiplying the sample count by two,
            // keeps the comparison from overflowing.
            if ((r.size - r.pos) / sampleBytes < samples)
                return Fail(error, index, "truncated pixel data");
            for (size_t i = 0; i < samples; ++i) {
                uint32_t v = r.p[r.pos++];
                if (sampleBytes == 2) v = v << 8 | r.p[r.pos++];
                if (v > maxval) return Fail(error, index, "sample above the maximum");
                img.data[i] = ScaleSample(v, maxval);
            }
        } else {
            const size_t samples = size_t{img.width} * channels * img.height;
            for (size_t i = 0; i < samples; ++i) {
                uint32_t v = 0;
                // Plain PBM sets one bit per pixel in the packed line; for x = 10 that is bit 0x20
                // of byte 1 of its line.
                if (type == 0) {
                    // Plain PBM digits need no separators.
                    r.SkipSpace();
                    if (r.AtEnd() || (r.p[r.pos] != '0' && r.p[r.pos] != '1'))
                        return Fail(error, index, "truncated or bad pixel data");
                    if (r.p[r.pos++] == '1') {
                        const size_t x = i % img.width, y = i / img.width;
                        img.data[y * img.stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    }
                    continue;
                }
                // Number already rejects values above maxval, so plain samples need no separate
                // range check.
                if (!r.Number(v, maxval)) return Fail(error, index, "truncated or bad pixel data");
                img.data[i] = ScaleSample(v, maxval);
            }
        }
        pages.push_back(std::move(img));
        // Skipping trailing whitespace lets a file that ends in a newline stop the loop, instead
        // of failing the 'P' check.
        r.SkipSpace();
    }
    return true;
}
