/*
 * Parses the SET WINDOW data into a SimWindow and produces that window's image lines from one
 * sheet of paper. The job first works out which paper column each device pixel samples. Read then
 * makes lines one at a time as the host asks for bytes. MakeLine samples the paper row, passes it
 * through the SensorModel when one is given, and applies the gamma tables from SetGamma; Read
 * copies the line out in pieces of any size. lineOffset_ and nextLine_ track the position,
 * BytesLeft reports what remains, and the paper image is held by reference, so it must outlive the
 * job.
 */
#include "sim/scanner/sim_scan.h"

#include <algorithm>
#include <cstring>

namespace tq482::sim {
namespace {
uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
}  // namespace

std::optional<SimWindow> SimWindow::Parse(std::span<const uint8_t> data) {
    // Requires the 8-byte header plus a window descriptor of at least 62 bytes. The descriptor
    // length is the big-endian word at bytes 6 and 7.
    if (data.size() < 70 || Be16(&data[6]) < 62) return std::nullopt;
    const uint8_t* w = &data[8];
    SimWindow win;
    win.resolution = static_cast<uint16_t>(Be16(w + 2));
    win.left1200 = Be32(w + 6);
    win.top1200 = Be32(w + 10);
    win.colour = w[25] == 5;
    win.sixteenBit = w[26] == 12;
    win.filter = w[42] & 0x38;
    win.feeder = (w[42] & 0x80) != 0;
    // Line bytes and line count are 24-bit values: a low word plus a high byte further on in the
    // descriptor.
    win.lineBytes = Be16(w + 45) | (uint32_t{w[59]} << 16);
    win.lines = Be16(w + 47) | (uint32_t{w[60]} << 16);
    // Beyond what any page at 2400 dpi needs: refused like a bad field.
    if (win.resolution == 0 || win.resolution > 2400 || win.lineBytes == 0 || win.lineBytes > (1u << 20) ||
        win.lines > (1u << 20) || win.lineBytes % win.BytesPerPixel() != 0)
        return std::nullopt;
    const uint64_t linePixels = win.lineBytes / win.BytesPerPixel();
    const uint64_t windowPixels = uint64_t{Be32(w + 14)} * win.resolution / 1200;
    // Example: a 300 dpi grey window 2550 units wide gives 637 window pixels, so a 640-byte line
    // leaves 3 fill pixels.
    if (windowPixels < linePixels) win.fillPixels = static_cast<uint32_t>(linePixels - windowPixels);
    return win;
}

// A paper resolution of 0 is taken as 300 dpi.
SimScanJob::SimScanJob(const SimWindow& window, const SimImage& paper, uint32_t dpi, const SensorModel* sensor)
    : w_(window), paper_(paper), dpi_(dpi ? dpi : 300), sensor_(sensor) {
    const uint32_t pixels = w_.lineBytes / w_.BytesPerPixel();
    // The window's first pixel: after the fill on the feeder (fill is white).
    const uint32_t first = w_.feeder ? std::min(w_.fillPixels, pixels) : 0;
    columns_.resize(pixels);
    // Pixel first + 5 of a 300 dpi window over 300 dpi paper with left1200 = 1200 samples column
    // (1200 + 20) × 300 / 1200 = 305.
    for (uint32_t x = 0; x < pixels; ++x)
        columns_[x] = x < first ? -1 : (int64_t{w_.left1200} + int64_t{x - first} * 1200 / w_.resolution) * dpi_ / 1200;
    sensorColumn_ = w_.left1200 / 2;
    const uint32_t fillOptical = static_cast<uint32_t>(uint64_t{first} * 600 / w_.resolution);
    // Moves the window's left edge, at 600 dpi, back by the width of the fill, so the window's
    // first real pixel starts at that edge; the result stops at 0.
    sensorColumn_ = sensorColumn_ > fillOptical ? sensorColumn_ - fillOptical : 0;
    line_.resize(w_.lineBytes);
    lineOffset_ = line_.size();  // no line made yet
}

// Samples one paper row at every device column: channels values per pixel,
// grey from the filter's channel (-1: luminance), white off the paper.
void SimScanJob::SampleLine(int64_t py, int channels, int greyChannel, uint8_t* out) const {
    // An empty sheet, or rows above or below the paper, read as white.
    const bool onPaper = !paper_.empty() && py >= 0 && py < paper_.height;
    if (!onPaper) {
        std::memset(out, 255, columns_.size() * static_cast<size_t>(channels));
        return;
    }
    const uint8_t* row = paper_.pixels.data() + static_cast<size_t>(py) * paper_.RowBytes();
    const int64_t width = paper_.width;
    // One loop per paper format, so the per-pixel work stays small.
    switch (paper_.format) {
        case pnm::Format::Bitmap:
            for (int64_t px : columns_) {
                // Bitmap pixels are packed eight to a byte, most significant bit first; a set bit
                // is black.
                const uint8_t v = (px < 0 || px >= width) ? 255 : ((row[px >> 3] >> (7 - (px & 7))) & 1 ? 0 : 255);
                for (int c = 0; c < channels; ++c) *out++ = v;
            }
            break;
        case pnm::Format::Grey:
            for (int64_t px : columns_) {
                const uint8_t v = (px < 0 || px >= width) ? 255 : row[px];
                for (int c = 0; c < channels; ++c) *out++ = v;
            }
            break;
        case pnm::Format::Colour:
            if (channels == 3) {
                for (int64_t px : columns_) {
                    if (px < 0 || px >= width) {
                        out[0] = out[1] = out[2] = 255;
                    } else {
                        const uint8_t* p = row + px * 3;
                        out[0] = p[0];
                        out[1] = p[1];
                        out[2] = p[2];
                    }
                    out += 3;
                }
            } else {
                for (int64_t px : columns_) {
                    if (px < 0 || px >= width) {
                        *out++ = 255;
                        continue;
                    }
                    // Grey from colour paper uses integer luminance weights with +500 rounding.
                    // Pure red 255 gives (76245 + 500) / 1000 = 76.
                    const uint8_t* p = row + px * 3;
                    *out++ = greyChannel >= 0 ? p[greyChannel]
                                              : static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
                }
            }
            break;
    }
}

void SimScanJob::MakeLine(uint32_t y) {
    // The paper row for device line y, scaled the same way as the columns.
    const int64_t py = (int64_t{w_.top1200} + int64_t{y} * 1200 / w_.resolution) * dpi_ / 1200;
    // Grey takes the filter's channel; -1 is the luminance.
    const int greyChannel = w_.filter == 0x08 ? 0 : w_.filter == 0x10 ? 1 : w_.filter == 0x18 ? 2 : -1;
    const int channels = w_.colour ? 3 : 1;
    if (sensor_) {
        reflectance_.resize(columns_.size() * channels);
        SampleLine(py, channels, greyChannel, reflectance_.data());
        // The sensor samples at the window's resolution and uses the device line number for its
        // noise.
        sensor_->Expose(reflectance_.data(), static_cast<uint32_t>(columns_.size()), channels, sensorColumn_,
                        w_.resolution, y, w_.sixteenBit ? 16 : 8, line_.data());
        ApplyGamma();
        lineOffset_ = 0;
        return;
    }
    if (!w_.sixteenBit) {
        SampleLine(py, channels, greyChannel, line_.data());
    } else {  // 16-bit samples, little-endian
        reflectance_.resize(columns_.size() * channels);
        SampleLine(py, channels, greyChannel, reflectance_.data());
        // Without a sensor, a 16-bit sample holds the paper byte in both bytes, which is the value
        // × 257.
        for (size_t i = 0; i < reflectance_.size(); ++i) line_[2 * i] = line_[2 * i + 1] = reflectance_[i];
    }
    ApplyGamma();
    lineOffset_ = 0;
}

void SimScanJob::ApplyGamma() {
    const size_t channels = w_.colour ? 3 : 1;
    const size_t tableBytes = w_.sixteenBit ? 512 : 256;
    const size_t sampleBytes = w_.sixteenBit ? 2 : 1;
    const size_t samples = line_.size() / sampleBytes;
    for (size_t c = 0; c < channels; ++c) {
        // Grey lines use table 1, the second channel's.
        const std::vector<uint8_t>& t = gamma_[w_.colour ? c : 1];
        // A table of another size, including an unset empty one, leaves its channel unchanged.
        if (t.size() != tableBytes) continue;
        for (size_t i = c; i < samples; i += channels) {
            if (!w_.sixteenBit) {
                line_[i] = t[line_[i]];
            } else {
                const uint8_t high = line_[2 * i + 1];  // little-endian samples
                // 16-bit samples are looked up by their high byte only. The two bytes of entry
                // `high` are copied as they are, so the sample stays little-endian.
                line_[2 * i] = t[2 * high];
                line_[2 * i + 1] = t[2 * high + 1];
            }
        }
    }
}

size_t SimScanJob::Read(size_t bytes, std::vector<uint8_t>& out) {
    size_t added = 0;
    while (added < bytes) {
        if (lineOffset_ == line_.size()) {
            // Stops early once the scan has no lines left, so the result can be smaller than
            // `bytes`.
            if (nextLine_ >= w_.lines) break;
            MakeLine(nextLine_++);
        }
        const size_t n = std::min(bytes - added, line_.size() - lineOffset_);
        out.insert(out.end(), line_.begin() + static_cast<std::ptrdiff_t>(lineOffset_),
                   line_.begin() + static_cast<std::ptrdiff_t>(lineOffset_ + n));
        lineOffset_ += n;
        added += n;
    }
    return added;
}

uint64_t SimScanJob::BytesLeft() const {
    // Before the first line, this is lines × lineBytes, because the current line counts as empty.
    return (line_.size() - lineOffset_) + uint64_t{w_.lines - nextLine_} * w_.lineBytes;
}

}  // namespace tq482::sim
