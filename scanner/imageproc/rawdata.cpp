/*
 * Decodes the calibration format and turns the firmware status into a starting sample index. It
 * averages raw calibration lines column by column to find each channel's extreme values and where
 * they lie. It also widens single-channel calibration data into triples in place and fills the
 * 44-byte header for "Prnu.dat".
 */
#include "scanner/imageproc/rawdata.h"

#include <vector>

namespace tq482::scanner::imageproc {
namespace {

void PutLe(uint8_t* p, uint32_t v, int bytes) {
    // Writes the low byte first. For example, PutLe(p, 0x0102, 2) gives p[0] = 0x02 and p[1] =
    // 0x01.
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

CaliFormat ParseCaliFormat(std::span<const uint8_t, 32> raw) {
    // The width is big-endian in bytes 0 and 1.
    return CaliFormat{static_cast<uint16_t>((raw[0] << 8) | raw[1]), raw[2], raw[3]};
}

uint32_t FirstAnalysedSample(std::span<const uint8_t, 8> s) {
    // For example, bytes 1 and 2 of 0x00 and 0x05 give pixel 5, which is sample 15.
    return ((uint32_t{s[1]} << 8) | s[2]) * 3;
}

RawDataInfo AnalyseRawData(const CaliFormat& f, uint32_t firstSample, std::span<const uint8_t> data) {
    RawDataInfo info;
    // Every average is at most 255 << 2 = 1020, so 1023 is replaced by the first value examined.
    // The largest values start at 0.
    for (auto& v : info.smallest) v = 1023;
    info.channels = 3;
    const uint32_t groups = f.lineCount / 3u;
    const size_t positions = size_t{f.width} * 3;
    if (groups == 0 || positions == 0) return info;

    // lineCount fits in a byte, so groups is at most 85. Since 85 × 255 = 21675, the sums never
    // actually wrap.
    std::vector<uint16_t> sums(positions, 0);  // 16-bit, wrapping, as the device tools expect
    for (size_t g = 0; g < groups; ++g)
        for (size_t p = 0; p < positions; ++p) {
            const size_t at = g * positions + p;
            // Positions past the end of `data` add nothing, so short data lowers the averages
            // instead of overrunning.
            if (at < data.size()) sums[p] = static_cast<uint16_t>(sums[p] + data[at]);
        }
    std::vector<uint16_t> avg(positions);
    // The average is scaled to ten bits. For example, sums of 600 over 3 groups give 200, which
    // becomes 800.
    for (size_t p = 0; p < positions; ++p) avg[p] = static_cast<uint16_t>((sums[p] / groups) << 2);

    if (f.bytesPerSample == 1) {
        // Steps one pixel (three samples) at a time, and `p + 2 < positions` keeps the whole
        // triple inside the line. Strict comparisons keep the first position on ties.
        for (size_t p = firstSample; p + 2 < positions; p += 3)
            for (int c = 0; c < 3; ++c) {
                const uint16_t v = avg[p + c];
                if (v > info.largest[c]) {
                    info.largest[c] = v;
                    info.largestAt[c] = static_cast<uint16_t>(p / 3);
                }
                if (v < info.smallest[c]) {
                    info.smallest[c] = v;
                    info.smallestAt[c] = static_cast<uint16_t>(p / 3);
                }
            }
    }
    return info;
}

void ExpandRawCalibration(std::span<uint8_t> data, uint8_t channelMode) {
    if (channelMode == 4) return;
    // Backwards, so every byte is read before its place is written.
    for (size_t i = data.size() / 3; i-- > 0;) data[3 * i] = data[3 * i + 1] = data[3 * i + 2] = data[i];
}

std::array<uint8_t, kPrnuHeaderSize> PrnuHeader(const CaliFormat& f) {
    std::array<uint8_t, kPrnuHeaderSize> h{};
    // After "ILAC", the fields follow as 16-bit little-endian values: channel count, 8 or 12,
    // group count, width, group line bytes and width again. Then come the total raw bytes and a 1
    // as 32-bit values. Bytes 24 to 43 stay zero.
    h[0] = 'I', h[1] = 'L', h[2] = 'A', h[3] = 'C';
    PutLe(&h[4], 3, 2);
    PutLe(&h[6], f.bytesPerSample == 2 ? 12 : 8, 2);
    PutLe(&h[8], f.lineCount / 3u, 2);
    PutLe(&h[10], f.width, 2);
    PutLe(&h[12], uint32_t{f.width} * f.bytesPerSample * 3, 2);
    PutLe(&h[14], f.width, 2);
    // The total is truncated to 32 bits by PutLe.
    PutLe(&h[16], static_cast<uint32_t>(RawCalibrationBytes(f)), 4);
    PutLe(&h[20], 1, 4);
    return h;
}

}  // namespace tq482::scanner::imageproc
