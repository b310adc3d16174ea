// The utility's in-memory image: scanned pages and copy sheets.
//
// A bitmap is 1, 8 or 24 bits per pixel with a horizontal and vertical
// resolution in dots per inch. Rows are stored top first, each `stride()`
// bytes long: the pixels' bytes rounded up to a multiple of 4, the bytes
// past the last pixel kept white. 1 bit: a set bit is black (index 0 white,
// index 1 black; the most significant bit is the leftmost pixel). 8 bits:
// grey levels, 0 black. 24 bits: R, G, B.
//
// Colours passed to the operations are 0xRRGGBB; 0xFFFFFF is white. A colour
// becomes grey by its rounded luminance and black-or-white at grey < 128.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tq482::imaging {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// Pixels per metre for a resolution in dots per inch, as image files carry it.
int32_t PelsPerMeter(int dpi);

class Bitmap {
public:
    Bitmap() = default;

    // A white image; false (and empty) for a size outside 1..65535 each way,
    // bits other than 1, 8 or 24, or memory that cannot be had.
    bool Create(int width, int height, int bits, int xDpi = 300, int yDpi = 300);
    void Free();

    bool empty() const { return data_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int bits() const { return bits_; }
    int xDpi() const { return xDpi_; }
    int yDpi() const { return yDpi_; }
    void SetResolution(int xDpi, int yDpi);
    // Bytes of a row that hold pixels, and the stored row length.
    size_t lineBytes() const { return LineBytes(width_, bits_); }
    size_t stride() const { return Stride(width_, bits_); }
    static size_t LineBytes(int width, int bits) { return (size_t(width) * bits + 7) / 8; }
    static size_t Stride(int width, int bits) { return (LineBytes(width, bits) + 3) / 4 * 4; }

    uint8_t* Row(int y) { return data_.data() + size_t(y) * stride(); }
    const uint8_t* Row(int y) const { return data_.data() + size_t(y) * stride(); }

    // Stores one row from `bytes` bytes of a line: what fits the row's pixels
    // is copied, the rest of the row is made white. Returns `bytes`, or -1
    // for a row outside the image.
    long PutRow(int y, const uint8_t* line, size_t bytes);
    // Stores `rows` lines of `lineBytes` bytes each, one after another,
    // from row `y` on (rows past the bottom are dropped). Returns the bytes
    // taken, -1 when y is outside the image.
    long PutRows(int y, const uint8_t* lines, size_t lineBytes, int rows);

    uint32_t Pixel(int x, int y) const;               // 0xRRGGBB
    void SetPixel(int x, int y, uint32_t colour);

    void Fill(uint32_t colour);
    // A copy of the rectangle (clipped to the image); false when nothing of
    // it lies inside.
    bool CopyRect(Bitmap& out, int x, int y, int w, int h) const;
    // Exactly w × h: 1-bit images by nearest pixel, others bilinear. The
    // resolution is kept.
    bool Resize(int w, int h);
    // Turns by a multiple of a quarter turn (angle in hundredths of a
    // degree, positive clockwise as seen on the page); the canvas takes the
    // turned size. Other angles: false, unchanged.
    bool Rotate(int angleHundredths);
    // Copies w × h pixels of `source` from (sx, sy) to (x, y): source
    // pixels replace ours. The rectangle is clipped to both images; a
    // source of other bits is converted pixel by pixel.
    void Paste(int x, int y, int w, int h, const Bitmap& source, int sx, int sy);

    // The same image at other bits (thresholded, grey or expanded).
    Bitmap Converted(int bits) const;

    const std::vector<uint8_t>& data() const { return data_; }

private:
    int width_ = 0, height_ = 0, bits_ = 0;
    int xDpi_ = 300, yDpi_ = 300;
    std::vector<uint8_t> data_;
};

uint8_t GreyOf(uint32_t colour);

}  // namespace tq482::imaging
