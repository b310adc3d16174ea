// Photo-response analysis of the raw calibration data, and the "Prnu.dat"
// file service tools read it from.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tq482::scanner::imageproc {

// RawDataInfo record (40 bytes, 16-bit fields in host order).
struct RawDataInfo {
    uint16_t channels = 0;
    uint16_t reserved0 = 0;
    uint16_t largest[3] = {};
    uint16_t smallest[3] = {};
    uint16_t reserved1[3] = {};
    uint16_t largestAt[3] = {};
    uint16_t smallestAt[3] = {};
    uint16_t reserved2[3] = {};
};
static_assert(sizeof(RawDataInfo) == 40);

// Calibration format (data type 0x70): W, bytes per sample and N lead the
// 32 bytes; the rest is passed through.
struct CaliFormat {
    uint16_t width = 0;
    uint8_t bytesPerSample = 0;
    uint8_t lineCount = 0;
};
CaliFormat ParseCaliFormat(std::span<const uint8_t, 32> raw);

// Bytes of one raw calibration read: W x bytes per sample x N.
inline size_t RawCalibrationBytes(const CaliFormat& f) {
    return size_t{f.width} * f.bytesPerSample * f.lineCount;
}

// First sample index examined: the big-endian word at offset 1 of the
// 8-byte firmware status, times 3.
uint32_t FirstAnalysedSample(std::span<const uint8_t, 8> firmwareStatus);

// Averages the N/3 groups of 3W bytes column by column and records, per
// channel, the largest and smallest average and the pixel where each lies
// (1-byte samples only). Never reads outside `data`; with fewer than three
// lines there is nothing to average and the record keeps its start values.
RawDataInfo AnalyseRawData(const CaliFormat& f, uint32_t firstSample, std::span<const uint8_t> data);

// Raw calibration data read back from flash area 3: as read when the stored
// capture control's channel mode (its byte 16) is 4, otherwise one channel
// was captured and each of the first size/3 bytes becomes three in a row.
void ExpandRawCalibration(std::span<uint8_t> data, uint8_t channelMode);

inline constexpr size_t kPrnuHeaderSize = 44;
inline constexpr char kPrnuFileName[] = "Prnu.dat";
std::array<uint8_t, kPrnuHeaderSize> PrnuHeader(const CaliFormat& f);

}  // namespace tq482::scanner::imageproc
