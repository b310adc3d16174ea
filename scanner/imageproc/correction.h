// Records and codings of the image corrections the device applies itself:
// colour matrix, convolution kernel, raw-data capture and calibration
// position, edge data, and the size of a background raster read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tq482::scanner::imageproc {

inline constexpr uint8_t kDtCaliFormat = 0x70;
inline constexpr uint8_t kDtRawCalibration = 0x71;
inline constexpr uint8_t kDtColorMatrix = 0x83;
inline constexpr uint8_t kDtPosition = 0x88;
inline constexpr uint8_t kDtConvolution = 0x89;
inline constexpr uint8_t kDtFirmwareStatus = 0x90;
inline constexpr uint8_t kDtCapture = 0x93;
inline constexpr uint8_t kDtBackground = 0x9B;

// ColorMatrix record (48 bytes): coefficients scaled by 10000, device order.
struct ColorMatrix {
    uint16_t dimension = 0;  // 3
    uint16_t reserved = 0;
    int32_t coefficient[9] = {};
    uint8_t tail[8] = {};
};
static_assert(sizeof(ColorMatrix) == 48);

inline constexpr size_t kColorMatrixWire = 18;  // nine 16-bit big-endian codes

// Device coding of one coefficient: bit 12 sign, bits 10-11 integer part,
// bits 0-9 fraction in 1/1024.
int32_t DecodeMatrixCoefficient(uint16_t code);
// Empty when the value does not fit the coding (|v| of 4.0 and more).
std::optional<uint16_t> EncodeMatrixCoefficient(int32_t v);

ColorMatrix DecodeColorMatrix(const std::array<uint8_t, kColorMatrixWire>& wire);
// Empty when the dimension is not 3 or a coefficient does not fit.
std::optional<std::array<uint8_t, kColorMatrixWire>> EncodeColorMatrix(const ColorMatrix& m);

// The six convolution bytes in the order the device takes them.
std::array<uint8_t, 6> EncodeConvolution(const uint8_t k[5], uint8_t b6);

// RawDataControl record (33 bytes) as the caller hands it over.
using RawDataControl = std::array<uint8_t, 33>;
inline constexpr size_t kCaptureBlockSize = 16;
inline constexpr size_t kPositionBlockSize = 10;

// Capture block of ShadingCalibration(b) from the stored control record.
std::array<uint8_t, kCaptureBlockSize> CaptureBlockFrom(const RawDataControl& control, uint8_t b);
// The fixed capture block of the photo-response analysis.
std::array<uint8_t, kCaptureBlockSize> AnalysisCaptureBlock();
// Position value (32-bit host order at offset 8) of the stored record.
int32_t PositionOf(const RawDataControl& control);
// Position block for a step; empty when the step needs more than 23 bits.
std::optional<std::array<uint8_t, kPositionBlockSize>> PositionBlock(int64_t step);

// EdgeData record (12 bytes): six 16-bit values; a side uses two of them.
struct EdgeSide {
    uint16_t nvramAddress;
    int first, second;  // indexes of the record's 16-bit values
};
std::optional<EdgeSide> EdgeSideOf(int side);

// Background raster: one block of bytesPerLine x lines, two for source 4.
struct BackgroundSize {
    uint64_t blockBytes = 0;
    uint64_t totalBytes = 0;
    int blocks = 1;
};
BackgroundSize BackgroundRasterSize(uint16_t adfMaxWidth, uint16_t xResolution, uint32_t imageMode,
                                    uint8_t sampleLines, uint8_t scanSource);

}  // namespace tq482::scanner::imageproc
