/*
 * Turns the device's dark and white calibration reads into offset and gain tables, each split into
 * sends. ParseShadingFormat decodes the record. PlanShading must then accept it and fill the
 * layout, whose `rawBytes` sizes the reads. BuildShadingTables takes a trimmed mean per sample
 * column, removes any dark excess from the white means, and derives gains. It then slices the
 * tables into sends, offsets first. Colour offset and gain tables are planar, except the rounded
 * gain table, which stays interleaved.
 */
#include "scanner/imageproc/shading.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq482::scanner::imageproc {
namespace {

// Reads a big-endian 16-bit value.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Per-column trimmed means of L lines of S samples, in 1/256 of a level.
std::vector<uint16_t> ColumnMeans(const ShadingFormat& f, const ShadingLayout& l,
                                  std::span<const uint8_t> raw) {
    std::vector<uint16_t> means(l.samplesPerLine, 0);
    // All-zero means later become white means of 1 and dark offsets of 0.
    if (raw.size() < l.rawBytes) return means;  // short data: no column is trusted
    std::vector<uint16_t> column(l.lineCount);
    for (uint32_t u = 0; u < l.samplesPerLine; ++u) {
        for (uint32_t k = 0; k < l.lineCount; ++k) {
            const size_t at = (size_t{k} * l.samplesPerLine + u) * f.bytesPerSample;
            // Both sample sizes end up in 1/256 of a level. For example, byte 200 becomes 51200,
            // while 2-byte samples are read little-endian as they are.
            column[k] = f.bytesPerSample == 1
                            ? static_cast<uint16_t>(raw[at] << 8)
                            : static_cast<uint16_t>(raw[at] | (raw[at + 1] << 8));
        }
        // `column` is reused per sample, and TrimmedMean reorders it in place.
        means[u] = TrimmedMean(column);
    }
    return means;
}

// Planar tables hold one plane of W entries per channel.
size_t TableIndex(bool planar, uint32_t u, uint32_t width) {
    // For example, W = 4 and u = 5 (pixel 1, channel 2) give index 1 + 8 = 9.
    return planar ? u / 3 + size_t{width} * (u % 3) : u;
}

ShadingSend Slice(uint16_t qualifier, const std::vector<uint16_t>& table, size_t first, size_t count) {
    ShadingSend s{qualifier, {}};
    s.data.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // Entries are written low byte first.
        s.data[i * 2] = static_cast<uint8_t>(table[first + i]);
        s.data[i * 2 + 1] = static_cast<uint8_t>(table[first + i] >> 8);
    }
    return s;
}

}  // namespace

ShadingFormat ParseShadingFormat(std::span<const uint8_t, kShadingFormatSize> raw) {
    ShadingFormat f;
    f.width = Be16(&raw[0]);
    f.bytesPerSample = raw[2];
    f.lineCount = raw[3];
    f.mode = raw[4];
    f.flags = raw[5];
    for (int c = 0; c < 3; ++c) {
        // White targets sit at bytes 9, 11 and 13, and dark limits at bytes 15, 17 and 19.
        f.whiteTarget[c] = Be16(&raw[9 + 2 * c]);
        f.darkLimit[c] = Be16(&raw[15 + 2 * c]);
    }
    return f;
}

bool PlanShading(const ShadingFormat& f, uint32_t deviceImageMode, ShadingLayout& l) {
    if (f.bytesPerSample != 1 && f.bytesPerSample != 2) return false;
    if (f.width == 0 || f.width > kMaxShadingWidth) return false;
    l.colour = deviceImageMode == 4 || (f.flags & kShadingThreeChannel);
    l.samplesPerLine = l.colour ? 3u * f.width : f.width;
    // For example, N = 24 in colour gives 8 lines of 3W samples.
    l.lineCount = l.colour ? f.lineCount / 3u : f.lineCount;
    l.rawBytes = size_t{f.bytesPerSample} * l.samplesPerLine * l.lineCount;
    return true;
}

uint16_t TrimmedMean(std::span<uint16_t> v) {
    const size_t n = v.size();
    const size_t t = n / 3;
    if (t == 0) return 0;
    // Each pass moves the smallest remaining value to position i. The values left behind are
    // reordered but not sorted.
    for (size_t i = 0; i < t; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (v[i] > v[j]) std::swap(v[i], v[j]);
    uint64_t sum = 0;
    // Averages whatever occupies positions t to 2t − 1, and the last n − 2t values never count.
    // For example, with n = 5 and t = 1, only v[1] is used.
    for (size_t i = t; i < 2 * t; ++i) sum += v[i];
    return static_cast<uint16_t>(sum / t);
}

std::vector<ShadingSend> BuildShadingTables(const ShadingFormat& f, const ShadingLayout& l,
                                            std::span<const uint8_t> darkRaw,
                                            std::span<const uint8_t> whiteRaw, uint16_t defaultTarget) {
    const uint32_t S = l.samplesPerLine, W = f.width;
    const bool hasDark = (f.flags & kShadingDarkLines) != 0;
    const bool rounded = (f.flags & kShadingRoundedGains) != 0;
    const bool perChannel = (f.flags & kShadingPerChannel) != 0;
    std::vector<ShadingSend> sends;

    std::vector<uint16_t> white = ColumnMeans(f, l, whiteRaw);
    for (auto& w : white)
        if (w == 0) w = 1;

    if (hasDark) {
        const std::vector<uint16_t> means = ColumnMeans(f, l, darkRaw);
        // Offsets are laid out like the gains of this layout: planar in colour.
        std::vector<uint16_t> offsets(S, 0);
        for (uint32_t u = 0; u < S; ++u) {
            // The limit is picked by u % 3 in mono too. Only the low byte of the excess is kept.
            // For example, a mean of 0x0520 against a limit of 0x0500 gives 32.
            const uint32_t limit = uint32_t{f.darkLimit[u % 3]} * 256;
            const uint16_t dark = means[u] > limit ? static_cast<uint16_t>((means[u] - limit) & 0xFF) : 0;
            white[u] = static_cast<uint16_t>(white[u] - dark);
            if (white[u] == 0) white[u] = 1;
            offsets[TableIndex(l.colour, u, W)] = dark;
        }
        // Per-channel colour sends one W-entry plane per channel. Otherwise one send carries the
        // first W entries under qualifier 3.
        if (perChannel && l.colour) {
            for (int c = 0; c < 3; ++c) sends.push_back(Slice(kQualOffset[c], offsets, size_t{W} * c, W));
        } else {
            sends.push_back(Slice(kQualOffset[2], offsets, 0, W));
        }
    }

    std::vector<uint16_t> gains(S, 0);
    if (!rounded) {
        // 64-bit products: targets of 1024 and more overflow 32 bits.
        uint64_t T = defaultTarget ? defaultTarget : 4095;
        for (uint32_t u = 0; u < S; ++u) {
            if (!l.colour)
                T = uint64_t{f.whiteTarget[0]} * 256;
            else if (f.whiteTarget[0] != 0)
                T = uint64_t{f.whiteTarget[u % 3]} * 256;
            // For example, T = 51200 and a white mean of 40960 give 51200 × 16384 / 40960 = 20480,
            // which is 1.25. Gains are clamped to between 1.0 and 65535.
            const uint64_t g = std::clamp<uint64_t>(T * kUnityGain / white[u], kUnityGain, 65535);
            gains[TableIndex(l.colour, u, W)] = static_cast<uint16_t>(g);
        }
    } else {
        for (uint32_t u = 0; u < S; ++u) {
            const uint32_t T = uint32_t{f.whiteTarget[u % 3]} * 256;
            // White means below unity gain or above the target leave a gain of 0. Rounded gains
            // are stored at the interleaved index u.
            if (white[u] < kUnityGain || white[u] > T) continue;  // gain 0
            const double g = std::round(double(T) * kUnityGain / white[u]);
            gains[u] = static_cast<uint16_t>(std::min(g, 65535.0));
        }
    }

    if (rounded) {
        // The rounded table goes out whole, with all S entries in one send.
        sends.push_back(Slice(l.colour ? kQualRoundedColour : kQualRoundedMono, gains, 0, S));
    } else if (perChannel && l.colour) {
        for (int c = 0; c < 3; ++c) sends.push_back(Slice(kQualGain[c], gains, size_t{W} * c, W));
    } else {
        // Otherwise a single send carries the first W gains.
        sends.push_back(Slice(kQualGain[2], gains, 0, W));
    }
    return sends;
}

}  // namespace tq482::scanner::imageproc
