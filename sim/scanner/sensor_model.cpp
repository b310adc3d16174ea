/*
 * Models each column of the scanner's line sensor as a seeded dark level plus a three-channel
 * response, both fixed in the constructor, so every reading is repeatable for a given seed. Raw
 * turns a reflectance into a noisy 16-bit count. Correct applies the offset and gain tables that
 * Send stored, and Expose runs one line of paper through both. Read builds the calibration answers
 * from Raw using fixed noise lines. Their layout follows the colour flag that SetColour sets from
 * the last window. The colour matrix starts as identity, and Send replaces it byte for byte.
 */
#include "sim/scanner/sensor_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tq482::sim {
namespace {

// A repeatable hash of a few numbers: the same reading twice gives the same noise.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ a;
    for (uint32_t v : {b, c, d}) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return static_cast<uint32_t>(h);
}

double Unit(uint32_t h) { return (h & 0xFFFFFF) / double(0xFFFFFF); }  // 0..1

void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Base line numbers for the noise of calibration reads. Calibration line k adds k to its base, so
// repeated reads of the strip or of the dark lamp return the same bytes.
constexpr uint32_t kWhiteStripLine = 0x57A1;  // noise seed lines of the strip
constexpr uint32_t kDarkLine = 0xDA4C;

}  // namespace

SensorModel::SensorModel(SensorConfig config) : cfg_(config) {
    dark_.resize(cfg_.columns);
    response_.resize(cfg_.columns);
    const double mid = (cfg_.columns - 1) / 2.0;
    for (uint32_t c = 0; c < cfg_.columns; ++c) {
        // The dark level lies in darkBase..darkBase+darkSpread, which is 1808 to 2008 with the
        // default config.
        dark_[c] = static_cast<uint16_t>(cfg_.darkBase + Mix(cfg_.seed, c, 1, 0) % (cfg_.darkSpread + 1u));
        // Lamp fall-off towards both ends, a slow ripple, and pixel spread.
        const double t = (c - mid) / mid;
        // t runs from -1 at the first column to +1 at the last, so falloff is 0.45 at both ends
        // and 1.0 in the middle.
        const double falloff = 1.0 - 0.55 * t * t;
        const double ripple = 0.06 * std::sin(c / 97.0 + cfg_.seed);
        for (uint32_t ch = 0; ch < 3; ++ch) {
            const double spread = 0.08 * (Unit(Mix(cfg_.seed, c, 2, ch)) - 0.5);
            // Rescales falloff so that 0.45 maps to 0 and 1.0 maps to 1, then adds the ripple (up
            // to ±0.06) and the spread (up to ±0.04). The clamp keeps each column between
            // responseLow and responseHigh: with the defaults, near 0.62 at the ends and about
            // 0.88 at the centre.
            const double shape = std::clamp((falloff - 0.45) / 0.55 + ripple + spread, 0.0, 1.0);
            response_[c][ch] = static_cast<float>(cfg_.responseLow + (cfg_.responseHigh - cfg_.responseLow) * shape);
        }
    }
    // Identity colour matrix until one is sent.
    for (int i : {0, 4, 8}) PutBe16(&matrix_[2 * i], 0x0400);
}

uint16_t SensorModel::Raw(uint32_t column, uint32_t channel, double reflectance, uint32_t line) const {
    // Columns past the end of the sensor read as the last column.
    column = std::min(column, cfg_.columns - 1);
    const double signal = response_[column][channel % 3] * reflectance * 65535.0;
    // Noise is uniform in [-noise, +noise] and depends on column, line and channel, so the same
    // line number gives the same noise each time. The fourth argument is 16 or more, so these
    // hashes never share all four inputs with the constructor's, which pass 0 to 2 there.
    const double noise = (Unit(Mix(cfg_.seed, column, line, channel + 16)) * 2 - 1) * cfg_.noise;
    // Example: response 0.88, reflectance 1.0 and dark 1900 give 57671 + 1900 = 59571, plus at
    // most ±120 of noise. The sum is clamped to 0..65535.
    return static_cast<uint16_t>(std::clamp(dark_[column] + signal + noise, 0.0, 65535.0));
}

const std::vector<uint16_t>* SensorModel::Table(uint16_t qualifier) const {
    auto it = tables_.find(qualifier);
    // Null when no table was sent for this qualifier.
    return it == tables_.end() ? nullptr : &it->second;
}

uint16_t SensorModel::Correct(uint32_t raw, uint32_t column, uint32_t channel, bool colour) const {
    // Grey scans use the single-channel tables (gains 2, offsets 5); colour
    // the per-channel planes, falling back to the single ones.
    uint32_t offset = 0, gain = 16384;
    const std::vector<uint16_t>* g = nullptr;
    const std::vector<uint16_t>* o = nullptr;
    size_t index = column;
    if (const auto* r = Table(colour ? 18 : 17)) {
        g = r;
        // In the combined colour table, the three channels of a column sit next to each other.
        if (colour) index = size_t{column} * 3 + channel;
    } else {
        g = colour ? Table(static_cast<uint16_t>(channel)) : nullptr;
        if (!g) g = Table(2);
    }
    o = colour ? Table(static_cast<uint16_t>(3 + channel)) : nullptr;
    if (!o) o = Table(5);
    // A column beyond the end of a short table keeps gain 16384 and offset 0.
    if (g && index < g->size()) gain = (*g)[index];
    if (o && column < o->size()) offset = (*o)[column];
    // Gain is fixed-point with 14 fraction bits, so 16384 is 1.0. For example, raw 30000, offset
    // 2000 and gain 24576 give 28000 × 1.5 = 42000. A raw value below the offset clamps to 0.
    const int64_t v = (int64_t{raw} - offset) * gain >> 14;
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

void SensorModel::Expose(const uint8_t* paper, uint32_t pixels, uint32_t channels, uint32_t firstColumn,
                         uint32_t dpi, uint32_t line, uint32_t bits, uint8_t* out) const {
    const bool colour = channels == 3;
    // The ideal path bypasses the response, noise and tables entirely and copies the paper bytes.
    if (cfg_.ideal) {
        for (size_t i = 0; i < size_t{pixels} * channels; ++i) {
            if (bits == 16) out[2 * i] = out[2 * i + 1] = paper[i];  // v x 257
            else out[i] = paper[i];
        }
        return;
    }
    for (uint32_t x = 0; x < pixels; ++x) {
        // Maps the output pixel to a sensor column: at 300 dpi, pixel 10 lands 20 columns past
        // firstColumn. A dpi of 0 is treated as 1.
        const uint32_t column = firstColumn + static_cast<uint32_t>(uint64_t{x} * cfg_.opticalDpi / std::max(dpi, 1u));
        for (uint32_t ch = 0; ch < channels; ++ch) {
            // Pixels past the last sensor column read that column.
            const uint32_t c = std::min(column, cfg_.columns - 1);
            // A grey reading uses the green channel of the sensor.
            const uint32_t sensorChannel = colour ? ch : 1;
            // Correct receives the output channel rather than sensorChannel. It only uses the
            // channel in colour, so grey still picks the single-channel tables.
            const uint16_t v = Correct(Raw(c, sensorChannel, paper[x * channels + ch] / 255.0, line), c, ch, colour);
            const size_t i = size_t{x} * channels + ch;
            if (bits == 16) {
                out[2 * i] = static_cast<uint8_t>(v);
                out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            } else {
                // 8-bit output keeps the high byte of the corrected value.
                out[i] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
}

std::vector<uint8_t> SensorModel::CalibrationLines(bool dark) const {
    // Shading lines: 2-byte little-endian samples, W per line, or 3W
    // pixel-interleaved in colour (N/3 lines then).
    const uint32_t channels = colour_ ? 3 : 1;
    // Example: 12 calibration lines in colour give 4 lines of 5100 columns × 3 channels × 2 bytes,
    // which is 122400 bytes.
    const uint32_t lines = colour_ ? cfg_.calibrationLines / 3u : cfg_.calibrationLines;
    std::vector<uint8_t> raw;
    raw.reserve(size_t{lines} * cfg_.columns * channels * 2);
    for (uint32_t k = 0; k < lines; ++k)
        for (uint32_t c = 0; c < cfg_.columns; ++c)
            for (uint32_t ch = 0; ch < channels; ++ch) {
                // Dark lines read reflectance 0 and white lines reflectance 1. The bytes therefore
                // hold the dark level, or the dark level plus the full response.
                const uint16_t v = Raw(c, colour_ ? ch : 1, dark ? 0.0 : 1.0, (dark ? kDarkLine : kWhiteStripLine) + k);
                raw.push_back(static_cast<uint8_t>(v));
                raw.push_back(static_cast<uint8_t>(v >> 8));
            }
    return raw;
}

std::optional<std::vector<uint8_t>> SensorModel::Read(uint8_t dataType, uint32_t length) {
    std::vector<uint8_t> d;
    switch (dataType) {
        case 0x60: {  // shading format
            d.assign(32, 0);
            PutBe16(&d[0], static_cast<uint16_t>(cfg_.columns));
            d[2] = cfg_.shadingBytesPerSample;
            d[3] = cfg_.calibrationLines;
            d[4] = cfg_.shadingMode;
            d[5] = 0x01 | 0x04 | (colour_ ? 0x08 : 0);
            for (int c = 0; c < 3; ++c) {
                PutBe16(&d[9 + 2 * c], cfg_.whiteTarget);
                PutBe16(&d[15 + 2 * c], cfg_.darkLimit);
            }
            break;
        }
        case 0x61:  // white strip, one channel
        case 0x62:  // white strip, three channels
        case 0x66:  // lamp dark
            // 0x61 and 0x62 both return the layout chosen by colour_, not by the data type.
            d = CalibrationLines(dataType == 0x66);
            break;
        case 0x70: {  // calibration format: W, 1 byte per sample, 6 lines
            d.assign(32, 0);
            PutBe16(&d[0], static_cast<uint16_t>(cfg_.columns));
            d[2] = 1;
            d[3] = 6;
            break;
        }
        case 0x71: {  // raw white strip, 8-bit, three channels interleaved, uncorrected
            d.resize(length);
            for (size_t i = 0; i < length; ++i) {
                const uint32_t pos = static_cast<uint32_t>(i % (size_t{cfg_.columns} * 3));
                const uint32_t group = static_cast<uint32_t>(i / (size_t{cfg_.columns} * 3));
                d[i] = static_cast<uint8_t>(Raw(pos / 3, pos % 3, 1.0, kWhiteStripLine + group) >> 8);
            }
            break;
        }
        case 0x83:  // colour matrix
            d.assign(matrix_.begin(), matrix_.end());
            break;
        case 0x9B: {  // background raster: the bare feeder backing, grey 8-bit
            d.resize(length);
            for (size_t i = 0; i < length; ++i) {
                const uint32_t c = static_cast<uint32_t>(i % cfg_.columns);
                // The backing is read at reflectance 0.9 through the grey tables, with the row of
                // the byte index as its noise line.
                d[i] = static_cast<uint8_t>(Correct(Raw(c, 1, 0.9, static_cast<uint32_t>(i / cfg_.columns)), c, 0, false) >> 8);
            }
            break;
        }
        default:
            return std::nullopt;
    }
    // Every answer is padded with zeros or cut to the requested length.
    d.resize(length, 0);
    return d;
}

bool SensorModel::Send(uint8_t dataType, uint16_t qualifier, std::span<const uint8_t> data) {
    switch (dataType) {
        case 0x82: {  // shading table: 16-bit little-endian entries
            std::vector<uint16_t> t(data.size() / 2);
            // An odd final byte is dropped. A new table replaces any earlier one with the same
            // qualifier.
            for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
            tables_[qualifier] = std::move(t);
            return true;
        }
        case 0x83:
            // Copies at most the 18 matrix bytes; a shorter send leaves the rest of the matrix
            // unchanged.
            if (!data.empty()) std::memcpy(matrix_.data(), data.data(), std::min(data.size(), matrix_.size()));
            return true;
        default:
            return false;
    }
}

}  // namespace tq482::sim
