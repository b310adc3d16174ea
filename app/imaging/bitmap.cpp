/*
 * Implements the bitmap's storage and pixel operations on top of one white-initialised byte buffer
 * of stride × height bytes. Every operation reaches pixels through Row, Pixel and SetPixel, so the
 * 1-, 8- and 24-bit layouts and the colour-to-grey rule live in one place. Resize, Rotate,
 * CopyRect and Converted build a new Bitmap and then move it over the original or return it, so a
 * failed Create leaves the source as it was. Paste is the shared copy path that both CopyRect and
 * Converted rely on for clipping and depth conversion.
 */
#include "app/imaging/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tq482::imaging {
namespace {

constexpr int kMaxSide = 65535;

// Only these depths have a row layout that Pixel, SetPixel and Stride handle.
bool ValidBits(int bits) { return bits == 1 || bits == 8 || bits == 24; }

// The byte a row is made white with.
uint8_t WhiteByte(int bits) { return bits == 1 ? 0x00 : 0xFF; }

}  // namespace

// 39.37 is inches per metre, rounded half up; 300 dpi gives 300 × 39.37 = 11811.
int32_t PelsPerMeter(int dpi) { return static_cast<int32_t>(dpi * 39.37 + 0.5); }

uint8_t GreyOf(uint32_t c) {
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // The weights sum to 1000 and the +500 rounds, so white stays 255; pure red gives (255 × 299 +
    // 500) / 1000 = 76.
    return static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

bool Bitmap::Create(int width, int height, int bits, int xDpi, int yDpi) {
    // Freed first, so every false return leaves an empty image rather than the previous one.
    Free();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || !ValidBits(bits)) return false;
    try {
        // Allocation failure is turned into false; size fields are set only after the buffer
        // exists, so empty() and a zero width always agree.
        data_.assign(Stride(width, bits) * size_t(height), WhiteByte(bits));
    } catch (const std::bad_alloc&) {
        return false;
    }
    width_ = width;
    height_ = height;
    bits_ = bits;
    SetResolution(xDpi, yDpi);
    return true;
}

void Bitmap::Free() {
    // Swapping with a fresh vector gives up the capacity as well, which clear() would keep; the
    // resolution is not reset.
    std::vector<uint8_t>().swap(data_);
    width_ = height_ = bits_ = 0;
}

void Bitmap::SetResolution(int xDpi, int yDpi) {
    // Zero or negative resolutions fall back to 300 dpi, which decoders rely on when a file
    // carries no resolution.
    xDpi_ = xDpi > 0 ? xDpi : 300;
    yDpi_ = yDpi > 0 ? yDpi : 300;
}

long Bitmap::PutRow(int y, const uint8_t* line, size_t bytes) {
    if (y < 0 || y >= height_) return -1;
    uint8_t* row = Row(y);
    const size_t used = lineBytes();
    const size_t n = std::min(bytes, used);
    std::memcpy(row, line, n);
    // The padding is whitened up to the stride. For width 10 at 1 bit, lineBytes is 2 and stride
    // 4, and the mask below is 0xFF00 >> 2, truncated to 0xC0, keeping only the two pixel bits.
    // The mask is applied only when the whole line was copied; a shorter line was already padded
    // by this memset.
    std::memset(row + n, WhiteByte(bits_), stride() - n);
    // A last byte only partly covered by pixels keeps its spare bits white.
    if (bits_ == 1 && n == used && width_ % 8) row[used - 1] &= static_cast<uint8_t>(0xFF00 >> (width_ % 8));
    // The count asked for is returned even when fewer bytes fit the row.
    return static_cast<long>(bytes);
}

long Bitmap::PutRows(int y, const uint8_t* lines, size_t lineBytes, int rows) {
    if (y < 0 || y >= height_) return -1;
    // Rows past the bottom are dropped: height 100, y 95 and 10 rows stores 5 rows and returns 5 ×
    // lineBytes.
    const int n = std::min(rows, height_ - y);
    for (int i = 0; i < n; ++i) PutRow(y + i, lines + size_t(i) * lineBytes, lineBytes);
    return static_cast<long>(size_t(n) * lineBytes);
}

// No bounds check; callers keep x and y inside the image.
uint32_t Bitmap::Pixel(int x, int y) const {
    const uint8_t* row = Row(y);
    switch (bits_) {
        case 1: return (row[x >> 3] & (0x80 >> (x & 7))) ? kBlack : kWhite;
        // A grey level is repeated into all three channels: 0x80 becomes 0x808080.
        case 8: return uint32_t{row[x]} * 0x010101u;
        default: {
            const uint8_t* p = row + size_t(x) * 3;
            return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
    }
}

void Bitmap::SetPixel(int x, int y, uint32_t colour) {
    uint8_t* row = Row(y);
    switch (bits_) {
        case 1: {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            // One bit per pixel keeps only black or white, by luminance against 128.
            if (GreyOf(colour) < 128)
                row[x >> 3] |= bit;
            else
                row[x >> 3] &= static_cast<uint8_t>(~bit);
            break;
        }
        case 8: row[x] = GreyOf(colour); break;
        default: {
            uint8_t* p = row + size_t(x) * 3;
            p[0] = static_cast<uint8_t>(colour >> 16);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour);
        }
    }
}

void Bitmap::Fill(uint32_t colour) {
    if (empty()) return;
    // Converting the colour only along row 0 and then copying that row (padding included) to the
    // rest costs one memcpy per row.
    for (int x = 0; x < width_; ++x) SetPixel(x, 0, colour);
    std::memset(Row(0) + lineBytes(), WhiteByte(bits_), stride() - lineBytes());
    for (int y = 1; y < height_; ++y) std::memcpy(Row(y), Row(0), stride());
}

bool Bitmap::CopyRect(Bitmap& out, int x, int y, int w, int h) const {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Computed in long so x + w cannot overflow int; x −5, w 20 on a 10-wide image gives columns
    // 0..10.
    const int x1 = std::min<long>(long{x} + w, width_), y1 = std::min<long>(long{y} + h, height_);
    if (empty() || x1 <= x0 || y1 <= y0) return false;
    if (!out.Create(x1 - x0, y1 - y0, bits_, xDpi_, yDpi_)) return false;
    out.Paste(0, 0, x1 - x0, y1 - y0, *this, x0, y0);
    return true;
}

bool Bitmap::Resize(int w, int h) {
    if (empty()) return false;
    // The same size keeps the image untouched and returns true.
    if (w == width_ && h == height_) return true;
    Bitmap out;
    if (!out.Create(w, h, bits_, xDpi_, yDpi_)) return false;
    if (bits_ == 1) {
        for (int y = 0; y < h; ++y) {
            // Nearest pixel by integer scaling in 64 bits; only black is set because the new
            // canvas starts white.
            const int sy = static_cast<int>(int64_t{y} * height_ / h);
            for (int x = 0; x < w; ++x)
                if (Pixel(static_cast<int>(int64_t{x} * width_ / w), sy) == kBlack) out.SetPixel(x, y, kBlack);
        }
    } else {
        const int channels = bits_ / 8;
        // Source positions of the output pixel centres, clamped to the image.
        auto position = [](int i, int from, int to, int& i0, int& i1, double& f) {
            // Maps the centre of output pixel i into source coordinates: shrinking 4 to 2, i 0
            // gives s 0.5, so pixels 0 and 1 are blended equally. Clamping and the i1 limit keep
            // edge pixels from reading past the last column or row.
            double s = (i + 0.5) * from / to - 0.5;
            s = std::clamp(s, 0.0, double(from - 1));
            i0 = static_cast<int>(s);
            i1 = std::min(i0 + 1, from - 1);
            f = s - i0;
        };
        std::vector<int> xs0(w), xs1(w);
        std::vector<double> xf(w);
        // Column positions are the same for every row, so they are computed once.
        for (int x = 0; x < w; ++x) position(x, width_, w, xs0[x], xs1[x], xf[x]);
        for (int y = 0; y < h; ++y) {
            int y0, y1;
            double fy;
            position(y, height_, h, y0, y1, fy);
            const uint8_t *r0 = Row(y0), *r1 = Row(y1);
            uint8_t* dst = out.Row(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) {
                    const double a = r0[xs0[x] * channels + c] * (1 - xf[x]) + r0[xs1[x] * channels + c] * xf[x];
                    const double b = r1[xs0[x] * channels + c] * (1 - xf[x]) + r1[xs1[x] * channels + c] * xf[x];
                    // A weighted mean of four bytes stays within 0..255, so the cast after +0.5
                    // rounds without wrapping.
                    dst[x * channels + c] = static_cast<uint8_t>(a * (1 - fy) + b * fy + 0.5);
                }
        }
    }
    *this = std::move(out);
    return true;
}

bool Bitmap::Rotate(int angleHundredths) {
    // Angles are in hundredths of a degree, so 9000 is a quarter turn.
    if (empty() || angleHundredths % 9000) return false;
    // Normalised into 0..3 for negative angles too: −9000 gives (−1 % 4 + 4) % 4 = 3, the same as
    // 27000.
    const int quarters = ((angleHundredths / 9000) % 4 + 4) % 4;
    if (quarters == 0) return true;
    Bitmap out;
    // Quarter and three-quarter turns swap the canvas sides and the two resolutions.
    const bool swap = quarters != 2;
    if (!out.Create(swap ? height_ : width_, swap ? width_ : height_, bits_, swap ? yDpi_ : xDpi_,
                    swap ? xDpi_ : yDpi_))
        return false;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const uint32_t c = Pixel(x, y);
            // The new canvas is already white, so only other pixels are copied.
            if (c == kWhite) continue;
            switch (quarters) {
                // Source (x, y) lands at (height − 1 − y, x): the top-left pixel becomes the
                // top-right one.
                case 1: out.SetPixel(height_ - 1 - y, x, c); break;  // clockwise
                case 2: out.SetPixel(width_ - 1 - x, height_ - 1 - y, c); break;
                // Three quarters, that is a quarter turn anticlockwise.
                default: out.SetPixel(y, width_ - 1 - x, c); break;
            }
        }
    *this = std::move(out);
    return true;
}

void Bitmap::Paste(int x, int y, int w, int h, const Bitmap& source, int sx, int sy) {
    if (empty() || source.empty()) return;
    // Clip against the source, then the destination, moving both origins.
    auto clip = [](int& d, int& s, int& n, int sLimit, int dLimit) {
        // A negative origin shortens the run and moves the other origin forward: sx −3, x 0, n 10
        // becomes sx 0, x 3, n 7. The last line then limits n to what is left in both images.
        if (s < 0) n += s, d -= s, s = 0;
        if (d < 0) n += d, s -= d, d = 0;
        n = std::min({n, sLimit - s, dLimit - d});
    };
    clip(x, sx, w, source.width_, width_);
    clip(y, sy, h, source.height_, height_);
    if (w <= 0 || h <= 0) return;
    // Whole rows are copied with memcpy only for equal byte-aligned depths; 1-bit runs can start
    // inside a byte, and differing depths need conversion, so those go pixel by pixel.
    if (bits_ == source.bits_ && bits_ != 1) {
        const size_t bpp = size_t(bits_) / 8;
        for (int r = 0; r < h; ++r)
            std::memcpy(Row(y + r) + size_t(x) * bpp, source.Row(sy + r) + size_t(sx) * bpp, size_t(w) * bpp);
        return;
    }
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) SetPixel(x + c, y + r, source.Pixel(sx + c, sy + r));
}

Bitmap Bitmap::Converted(int bits) const {
    Bitmap out;
    // An empty image or a failed Create returns an empty bitmap, which callers test with empty().
    if (empty() || !out.Create(width_, height_, bits, xDpi_, yDpi_)) return out;
    out.Paste(0, 0, width_, height_, *this, 0, 0);
    return out;
}

}  // namespace tq482::imaging
