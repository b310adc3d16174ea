// The simulated scanner's image sensor as a physical model: every column of
// the 600-dpi sensor has its own dark level and its own response (lamp
// fall-off towards the ends, a fixed ripple and a little random spread per
// pixel, all seeded), and each reading carries a little noise. The device
// holds a white calibration strip and can read with the lamp dark, and it
// applies the offset and gain tables the driver sends to every image line,
// as the real device would. It answers the calibration and correction data
// types (0x60, 0x61, 0x62, 0x66, 0x70, 0x71, 0x83, 0x9B) and keeps what is
// sent with 0x82 and 0x83.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace tq482::sim {

struct SensorConfig {
    // An ideal sensor reads the paper exactly (tests of other parts that
    // compare scans with the paper); the calibration data stay physical.
    bool ideal = false;
    uint32_t seed = 482;
    uint32_t columns = 5100;     // 8.5 inches at the optical resolution
    uint32_t opticalDpi = 600;
    double responseLow = 0.62;   // column response to white, full scale = 1
    double responseHigh = 0.88;
    uint16_t darkBase = 7 * 256 + 16;  // dark level, 16-bit units
    uint16_t darkSpread = 200;         // plus up to this much per column
    uint16_t noise = 120;              // +- peak noise, 16-bit units
    uint8_t whiteTarget = 240;         // what calibrated white should read (8-bit)
    uint8_t darkLimit = 7;             // dark limit in the shading format (x 256)
    uint8_t calibrationLines = 12;     // N of the shading format
    uint8_t shadingMode = 0;           // mode byte of the shading format (3: nothing to do)
    uint8_t shadingBytesPerSample = 2; // what the shading format claims (tests try bad ones)
};

class SensorModel {
public:
    explicit SensorModel(SensorConfig config = {});

    // The image composition of the last window (descriptor byte 25): 5 is
    // colour, which the shading format reports as three-channel data.
    void SetColour(bool colour) { colour_ = colour; }

    // Answers a READ(10) of one of the sensor's data types; empty when the
    // type is not one of them.
    std::optional<std::vector<uint8_t>> Read(uint8_t dataType, uint32_t length);
    // Takes a SEND(10) of one of the sensor's data types; false when not.
    bool Send(uint8_t dataType, uint16_t qualifier, std::span<const uint8_t> data);

    // One device line: `paper` holds the reflectance (8-bit, 255 white) of
    // `pixels` pixels x `channels` samples as sampled at `dpi`, starting at
    // sensor column `firstColumn`. `line` numbers the line for the noise.
    // Output: 8-bit samples, or 16-bit little-endian when bits is 16.
    void Expose(const uint8_t* paper, uint32_t pixels, uint32_t channels, uint32_t firstColumn, uint32_t dpi,
                uint32_t line, uint32_t bits, uint8_t* out) const;

    // The raw 16-bit reading of a column before any correction.
    uint16_t Raw(uint32_t column, uint32_t channel, double reflectance, uint32_t line) const;
    // True once gain tables have been sent.
    bool Calibrated() const { return !tables_.empty(); }
    void ForgetCalibration() { tables_.clear(); }

private:
    std::vector<uint8_t> CalibrationLines(bool dark) const;
    uint16_t Correct(uint32_t raw, uint32_t column, uint32_t channel, bool colour) const;
    const std::vector<uint16_t>* Table(uint16_t qualifier) const;

    SensorConfig cfg_;
    std::vector<uint16_t> dark_;                    // per column
    std::vector<std::array<float, 3>> response_;    // per column and channel
    std::map<uint16_t, std::vector<uint16_t>> tables_;  // 0x82 tables by qualifier
    std::array<uint8_t, 18> matrix_{};
    bool colour_ = false;
};

}  // namespace tq482::sim
