// One scan inside the simulator: the window the driver set, and the lines it
// makes from a sheet of paper (the glass image or a feeder page), sampled at
// the window's resolution, area, mode and colour filter.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/scanner/sensor_model.h"
#include "sim/scanner/sim_image.h"

namespace tq482::sim {

struct SimWindow {
    uint16_t resolution = 300;
    uint32_t left1200 = 0, top1200 = 0;  // window origin, 1/1200 inch
    bool colour = false;
    bool sixteenBit = false;
    uint8_t filter = 0x30;  // 0x30 luminance, 0x08 red, 0x10 green, 0x18 blue
    bool feeder = false;
    uint32_t lineBytes = 0;
    uint32_t lines = 0;
    // Line pixels beyond the window's width (the host's alignment pixels):
    // the device puts them first on the feeder and last on the flatbed.
    uint32_t fillPixels = 0;

    uint32_t BytesPerPixel() const { return (colour ? 3u : 1u) * (sixteenBit ? 2u : 1u); }
    // Parses the 70-byte SET WINDOW data; empty when it is malformed.
    static std::optional<SimWindow> Parse(std::span<const uint8_t> data);
};

class SimScanJob {
public:
    // paper: the sheet (may be empty: white); dpi: the paper image's resolution.
    // With a sensor, the paper is read through it (non-uniformity, noise and
    // the calibration tables the driver sent).
    SimScanJob(const SimWindow& window, const SimImage& paper, uint32_t dpi, const SensorModel* sensor = nullptr);

    // Appends up to `bytes` bytes of image data; returns how many were added
    // (fewer once the scan's lines are used up).
    size_t Read(size_t bytes, std::vector<uint8_t>& out);
    // Gamma tables by channel (SEND(10) 0x81, qualifier = channel - 1): 256
    // bytes map 8-bit samples, 512 bytes (16-bit entries, little-endian) map
    // 16-bit samples by their high byte. Grey lines use channel 2's table.
    // Tables of other sizes are ignored.
    void SetGamma(const std::array<std::vector<uint8_t>, 3>& tables) { gamma_ = tables; }
    uint64_t BytesLeft() const;

private:
    void MakeLine(uint32_t y);
    void ApplyGamma();
    void SampleLine(int64_t py, int channels, int greyChannel, uint8_t* out) const;

    SimWindow w_;
    const SimImage& paper_;
    uint32_t dpi_;
    std::vector<int64_t> columns_;  // paper column of each device pixel (-1: fill)
    uint32_t sensorColumn_ = 0;     // sensor column (600 dpi) of the line's first pixel
    std::vector<uint8_t> line_;
    const SensorModel* sensor_ = nullptr;
    std::vector<uint8_t> reflectance_;  // one line of paper, for the sensor
    std::array<std::vector<uint8_t>, 3> gamma_;
    size_t lineOffset_ = 0;
    uint32_t nextLine_ = 0;
};

}  // namespace tq482::sim
