// Shading calibration arithmetic: from the device's dark and white
// calibration lines to the per-pixel offset and gain tables it is sent back.
// Pure functions; the device exchanges live with the scanner.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tq482::scanner::imageproc {

inline constexpr size_t kShadingFormatSize = 32;

// Flags of the shading format.
inline constexpr uint8_t kShadingPerChannel = 0x01;   // one table per channel
inline constexpr uint8_t kShadingDarkLines = 0x04;    // dark lines present
inline constexpr uint8_t kShadingThreeChannel = 0x08; // three-channel data
inline constexpr uint8_t kShadingRoundedGains = 0x10; // gains as one rounded table
inline constexpr uint8_t kShadingModeDone = 3;        // mode: nothing to calibrate

// Gain 1.0 in the device's gain tables.
inline constexpr uint32_t kUnityGain = 16384;
// Widest calibration line accepted (8.5 inches at 1200 dpi); a device that
// reports more is not believed.
inline constexpr uint32_t kMaxShadingWidth = 10200;

// Data types and qualifiers of the calibration exchange.
inline constexpr uint8_t kDtShadingFormat = 0x60;
inline constexpr uint8_t kDtWhiteMono = 0x61;
inline constexpr uint8_t kDtWhiteColour = 0x62;
inline constexpr uint8_t kDtDark = 0x66;
inline constexpr uint8_t kDtShadingTable = 0x82;
inline constexpr uint16_t kQualGain[3] = {0, 1, 2};
inline constexpr uint16_t kQualOffset[3] = {3, 4, 5};
inline constexpr uint16_t kQualRoundedMono = 17;
inline constexpr uint16_t kQualRoundedColour = 18;

struct ShadingFormat {
    uint16_t width = 0;          // W, pixels per calibration line
    uint8_t bytesPerSample = 0;  // 1, or 2 (little-endian samples)
    uint8_t lineCount = 0;       // N
    uint8_t mode = 0;
    uint8_t flags = 0;
    uint16_t whiteTarget[3] = {};
    uint16_t darkLimit[3] = {};
};

// Reads the 32-byte record (16-bit fields big-endian).
ShadingFormat ParseShadingFormat(std::span<const uint8_t, kShadingFormatSize> raw);

struct ShadingLayout {
    bool colour = false;          // three channels, pixel-interleaved
    uint32_t samplesPerLine = 0;  // S: 3W or W
    uint32_t lineCount = 0;       // L: N/3 or N
    size_t rawBytes = 0;          // bytes of one dark or white read
};

// Works out the layout for the device image mode of the current scan
// parameters. False for a format the calibration cannot use: bytes per
// sample other than 1 and 2, zero width, or a width beyond kMaxShadingWidth.
bool PlanShading(const ShadingFormat& format, uint32_t deviceImageMode, ShadingLayout& layout);

// Trimmed mean as the device firmware expects it: partially sorts the t = n/3
// smallest values to the front and averages the next t. 0 for n < 3.
uint16_t TrimmedMean(std::span<uint16_t> values);

// One SEND(10) of a shading table: data type 0x82 with this qualifier.
struct ShadingSend {
    uint16_t qualifier = 0;
    std::vector<uint8_t> data;  // 16-bit little-endian entries
};

// Computes the offset and gain tables and the sends that carry them, in the
// order they go to the device (offsets first). `darkRaw` is empty when the
// format has no dark lines; both reads are layout.rawBytes long.
// `defaultTarget` is the extended ability's word at 126 (0 when unknown).
std::vector<ShadingSend> BuildShadingTables(const ShadingFormat& format, const ShadingLayout& layout,
                                            std::span<const uint8_t> darkRaw,
                                            std::span<const uint8_t> whiteRaw, uint16_t defaultTarget);

}  // namespace tq482::scanner::imageproc
