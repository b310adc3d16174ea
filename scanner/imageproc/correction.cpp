/*
 * Converts between host values and the byte layouts the device takes for its own image
 * corrections, without any I/O: colour matrix coefficients, convolution bytes, capture and
 * position blocks, edge-data sides and background raster size. Encoders that can be given values
 * the device cannot hold return an empty optional rather than a truncated code, and the
 * calibration operations treat that as a failure before sending.
 */
#include "scanner/imageproc/correction.h"

#include <cstdlib>
#include <cstring>

namespace tq482::scanner::imageproc {

int32_t DecodeMatrixCoefficient(uint16_t code) {
    const int32_t whole = (code >> 10) & 3;
    // For example, code 0x1600 has the sign bit set, integer part 1 and fraction 512, which gives
    // 5000, so the result is -15000. Bits 13 to 15 are ignored.
    const int32_t fraction = (code & 0x3FF) * 10000 / 1024;
    const int32_t v = whole * 10000 + fraction;
    return (code & 0x1000) ? -v : v;
}

std::optional<uint16_t> EncodeMatrixCoefficient(int32_t v) {
    if (v <= -40000 || v >= 40000) return std::nullopt;  // integer part has two bits
    uint16_t code = 0;
    if (v < 0) {
        code = 0x1000;
        v = -v;
    }
    const int32_t whole = v / 10000;
    // The device's own rounding: the fraction is taken in single precision.
    auto fraction = static_cast<int32_t>((static_cast<float>(v) / 10000.0f - static_cast<float>(whole)) * 1024);
    // Keeps the fraction inside its ten bits whatever the float arithmetic yields.
    fraction = fraction < 0 ? 0 : (fraction > 1023 ? 1023 : fraction);
    return static_cast<uint16_t>(code | (whole << 10) | fraction);
}

ColorMatrix DecodeColorMatrix(const std::array<uint8_t, kColorMatrixWire>& wire) {
    ColorMatrix m;
    // reserved and tail keep their zero defaults.
    m.dimension = 3;
    for (int i = 0; i < 9; ++i)
        m.coefficient[i] = DecodeMatrixCoefficient(static_cast<uint16_t>((wire[2 * i] << 8) | wire[2 * i + 1]));
    return m;
}

std::optional<std::array<uint8_t, kColorMatrixWire>> EncodeColorMatrix(const ColorMatrix& m) {
    if (m.dimension != 3) return std::nullopt;
    std::array<uint8_t, kColorMatrixWire> wire{};
    for (int i = 0; i < 9; ++i) {
        const auto code = EncodeMatrixCoefficient(m.coefficient[i]);
        // A single out-of-range coefficient discards the whole encoding.
        if (!code) return std::nullopt;
        wire[2 * i] = static_cast<uint8_t>(*code >> 8);
        wire[2 * i + 1] = static_cast<uint8_t>(*code);
    }
    return wire;
}

std::array<uint8_t, 6> EncodeConvolution(const uint8_t k[5], uint8_t b6) {
    // Values from 127 upward are read as negative two's complement and sent as sign and magnitude,
    // so 0xFE (-2) becomes 0x82. The kernel is sent last to first, followed by b6 unchanged.
    auto code = [](uint8_t c) { return c < 127 ? c : static_cast<uint8_t>((256 - c) | 0x80); };
    return {code(k[4]), code(k[3]), code(k[2]), code(k[1]), code(k[0]), b6};
}

std::array<uint8_t, kCaptureBlockSize> CaptureBlockFrom(const RawDataControl& control, uint8_t b) {
    std::array<uint8_t, kCaptureBlockSize> block{};
    uint16_t first;
    // The first 16-bit field is read in host order and sent big-endian. Bytes 2 to 7 and byte 16
    // pass unchanged, and bytes 10 to 15 stay zero.
    std::memcpy(&first, control.data(), 2);
    block[0] = static_cast<uint8_t>(first >> 8);
    block[1] = static_cast<uint8_t>(first);
    std::memcpy(&block[2], &control[2], 6);
    block[8] = control[16];
    block[9] = b;
    return block;
}

std::array<uint8_t, kCaptureBlockSize> AnalysisCaptureBlock() {
    return {0x02, 0x58, 1, 1, 1, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 0};
}

int32_t PositionOf(const RawDataControl& control) {
    int32_t v;
    // memcpy reads the value even though offset 8 of the byte array may be unaligned.
    std::memcpy(&v, &control[8], 4);
    return v;
}

std::optional<std::array<uint8_t, kPositionBlockSize>> PositionBlock(int64_t step) {
    const uint64_t mag = static_cast<uint64_t>(std::llabs(step));
    // The step is coded as sign and magnitude in bytes 4 to 6, with the other bytes zero. For
    // example, -150 gives 0x80, 0x00, 0x96.
    if (mag > 0x7FFFFF) return std::nullopt;  // sign bit and 23 bits of magnitude
    std::array<uint8_t, kPositionBlockSize> block{};
    block[4] = static_cast<uint8_t>((step < 0 ? 0x80 : 0) | ((mag >> 16) & 0x7F));
    block[5] = static_cast<uint8_t>(mag >> 8);
    block[6] = static_cast<uint8_t>(mag);
    return block;
}

std::optional<EdgeSide> EdgeSideOf(int side) {
    // Only sides 0, 1 and 5 have an NVRAM address. Side 5, for instance, uses values 3 and 5 at
    // 0x018.
    switch (side) {
    case 0: return EdgeSide{0x010, 0, 1};
    case 1: return EdgeSide{0x014, 2, 4};
    case 5: return EdgeSide{0x018, 3, 5};
    default: return std::nullopt;
    }
}

BackgroundSize BackgroundRasterSize(uint16_t adfMaxWidth, uint16_t xResolution, uint32_t imageMode,
                                    uint8_t sampleLines, uint8_t scanSource) {
    BackgroundSize s;
    // The product is taken in 64 bits and the division truncates. For example, width 2550 at 200
    // dpi gives 1700 pixels and 5100 bytes per line in mode 3 or 4. With sampleLines 0 that is one
    // line, and source 4 doubles it to 10200 bytes over two blocks.
    const uint64_t pixels = uint64_t{adfMaxWidth} * xResolution / 300;
    const uint64_t bytesPerLine = (imageMode == 3 || imageMode == 4) ? pixels * 3 : pixels;
    const uint64_t lines = sampleLines ? sampleLines : 1;
    s.blockBytes = bytesPerLine * lines;
    s.blocks = scanSource == 4 ? 2 : 1;
    s.totalBytes = s.blockBytes * s.blocks;
    return s;
}

}  // namespace tq482::scanner::imageproc
