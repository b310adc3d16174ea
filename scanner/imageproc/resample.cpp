/*
 * Resamples block by block with bilinear weights. Column tables built once per format map each
 * output sample to two source samples and a 16-bit weight. Vertically, output line n starts at
 * input line n × inLength / outLength, using exact integer ratios. Process keeps running counts of
 * consumed input and produced output lines. It also keeps in `carry_` the trailing input lines
 * that later output lines still need, so a line's two sources may span blocks. Any format change
 * resets all of this.
 */
#include "scanner/imageproc/resample.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tq482::scanner::imageproc {
namespace {

constexpr uint64_t kOne = 65536;  // 1.0 in the 16-bit fixed-point weights

// floor(a * num / den) for the non-negative values used here.
int64_t Scaled(int64_t a, uint64_t num, uint64_t den) {
    // For example, Scaled(5, 3, 2) = 15 / 2 = 7. The product is formed in 64 bits.
    if (a <= 0) return 0;  // negative products count as 0
    return static_cast<int64_t>(static_cast<uint64_t>(a) * num / den);
}

template <uint32_t Bps>
uint32_t SampleAt(const uint8_t* line, size_t index) {
    if constexpr (Bps == 1) {
        return line[index];
    } else {
        const uint8_t* p = line + index * 2;
        // Two-byte samples are read little-endian.
        return p[0] | (uint32_t{p[1]} << 8);
    }
}

template <uint32_t Bps>
void StoreSample(uint8_t* line, size_t index, uint32_t v) {
    if constexpr (Bps == 1) {
        line[index] = static_cast<uint8_t>(v);
    } else {
        line[index * 2] = static_cast<uint8_t>(v);
        line[index * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// Blends two input lines vertically (weight wy of the second, in 1/65536)
// into `blend`, then interpolates every output sample horizontally.
template <uint32_t Bps>
void ResampleLine(const uint8_t* r0, const uint8_t* r1, uint64_t wy, size_t inSamples,
                  const std::vector<uint32_t>& left, const std::vector<uint32_t>& right,
                  const std::vector<uint32_t>& weight, uint64_t* blend, uint8_t* out) {
    if (wy == 0) {
        // With a zero vertical weight, the second line is never read. Blend values are scaled by
        // 65536.
        for (size_t s = 0; s < inSamples; ++s) blend[s] = SampleAt<Bps>(r0, s) * kOne;
    } else {
        const uint64_t w0 = kOne - wy;
        for (size_t s = 0; s < inSamples; ++s)
            blend[s] = SampleAt<Bps>(r0, s) * w0 + SampleAt<Bps>(r1, s) * wy;
    }
    const size_t outSamples = left.size();
    for (size_t s = 0; s < outSamples; ++s) {
        const uint64_t wx = weight[s];
        // Blend values carry a scale of 65536 and the two weights sum to 65536, so shifting by 32
        // returns to sample units, truncating. For example, 100 and 200 at wx 32768 give 150.
        const uint64_t v = blend[left[s]] * (kOne - wx) + blend[right[s]] * wx;
        StoreSample<Bps>(out, s, static_cast<uint32_t>(v >> 32));
    }
}

}  // namespace

PixelLayout LayoutOf(uint32_t deviceBits) {
    PixelLayout px{};
    // Results by depth: 8 bits gives 1 byte and 1 sample; 16 gives 2 bytes and 1 sample; 24 gives
    // 3 bytes and 3 samples; 48 gives 6 bytes and 3 samples of 2. Anything under 8 bits counts as
    // 1 byte.
    px.bytesPerPixel = std::max<uint32_t>(1, deviceBits / 8);
    px.bytesPerSample = (deviceBits == 16 || deviceBits == 48) ? 2 : 1;
    px.samplesPerPixel = std::max<uint32_t>(1, px.bytesPerPixel / px.bytesPerSample);
    return px;
}

void Resampler::Reset() {
    started_ = false;
    consumed_ = produced_ = 0;
    carryLines_ = 0;
    std::vector<uint8_t>().swap(carry_);
    std::vector<uint32_t>().swap(left_);
    std::vector<uint32_t>().swap(right_);
    std::vector<uint32_t>().swap(weight_);
    std::vector<uint64_t>().swap(blend_);
}

void Resampler::PrepareColumns(const PixelLayout& px) {
    const uint32_t ch = px.samplesPerPixel;
    const uint64_t win = format_.inWidth, wout = format_.outWidth;
    const size_t n = static_cast<size_t>(wout) * ch;
    left_.resize(n);
    right_.resize(n);
    weight_.resize(n);
    for (uint64_t x = 0; x < wout; ++x) {
        // Source position x / sx = x * Win / Wout, limited to the last pixel;
        // the right neighbour never lies past the end of the line.
        uint64_t x0 = x * win / wout;
        uint64_t frac = x * win % wout;
        if (x0 >= win - 1) {
            x0 = win - 1;
            frac = 0;
        }
        const uint64_t x1 = std::min(x0 + 1, win - 1);
        const auto w = static_cast<uint32_t>((frac << 16) / wout);
        for (uint32_t k = 0; k < ch; ++k) {
            left_[x * ch + k] = static_cast<uint32_t>(x0 * ch + k);
            right_[x * ch + k] = static_cast<uint32_t>(x1 * ch + k);
            weight_[x * ch + k] = w;
        }
    }
    // Sized to one input line of samples, matching the largest index in `right_`.
    blend_.resize(static_cast<size_t>(win) * ch);
}

int Resampler::Process(const ResampleFormat& format, std::span<const uint8_t> in, uint32_t lines,
                       std::vector<uint8_t>& out, uint32_t& outLines) {
    outLines = 0;
    out.clear();
    const PixelLayout px = LayoutOf(format.deviceBits);
    const size_t inLineBytes = size_t{format.inWidth} * px.bytesPerPixel;
    const size_t outLineBytes = size_t{format.outWidth} * px.bytesPerPixel;
    // Returning here leaves all state untouched. It also keeps `inLineBytes` nonzero for the
    // division below.
    if (format.inWidth == 0 || format.outWidth == 0 || format.outLength == 0 || lines == 0) return 0;
    lines = static_cast<uint32_t>(std::min<size_t>(lines, in.size() / inLineBytes));
    // Without a known raw length there is nothing to scale vertically against.
    const uint64_t inL = format.inLength ? format.inLength : 1;
    const uint64_t outL = format.inLength ? format.outLength : 1;

    try {
        if (!started_ || !(format == format_)) {
            Reset();
            format_ = format;
            PrepareColumns(px);
            started_ = true;
        }
        const auto I = static_cast<int64_t>(consumed_);
        const auto O = static_cast<int64_t>(produced_);
        // The carry holds input lines from `base` onward. So local index 0 is the first line
        // output O needs, and `c` counts how many of those precede this block.
        const int64_t base = Scaled(O, inL, outL);  // trunc(O / sy)
        const int64_t c = std::clamp<int64_t>(I - base, 0, carryLines_);
        const int64_t avail = c + lines;

        int64_t count;
        // When enlarging, an output line waits until the line below its source has arrived. For
        // example, inLength 2 and outLength 4 with a first block of 2 lines gives Scaled(0,4,2) −
        // Scaled(0,4,2) = 0 lines, and both input lines go to the carry.
        if (outL > inL)
            count = Scaled(I + lines + c - 2, outL, inL) - Scaled(I, outL, inL);
        else
            count = Scaled(I + lines, outL, inL) - Scaled(I, outL, inL);
        count = std::max<int64_t>(count, 0);
        // The cap is enforced before any buffer grows, so an oversized block fails with 127 and
        // the running state stays unchanged.
        if (static_cast<uint64_t>(count) * outLineBytes > kMaxLineBuffer ||
            static_cast<uint64_t>(avail) * inLineBytes > kMaxLineBuffer)
            throw std::bad_alloc();
        out.resize(static_cast<size_t>(count) * outLineBytes);

        auto source = [&](int64_t y) -> const uint8_t* {
            // The last output lines of an image reuse the last available input line instead of
            // reading past it.
            y = std::min(y, avail - 1);  // never past the last line available
            return y < c ? carry_.data() + y * inLineBytes : in.data() + (y - c) * inLineBytes;
        };
        const size_t inSamples = size_t{format.inWidth} * px.samplesPerPixel;
        for (int64_t j = 0; j < count; ++j) {
            const uint64_t num = static_cast<uint64_t>(O + j) * inL;
            const int64_t y0 = static_cast<int64_t>(num / outL) - base;
            const uint64_t wy = ((num % outL) << 16) / outL;
            uint8_t* dst = out.data() + j * outLineBytes;
            if (px.bytesPerSample == 1)
                ResampleLine<1>(source(y0), source(y0 + 1), wy, inSamples, left_, right_, weight_,
                                blend_.data(), dst);
            else
                ResampleLine<2>(source(y0), source(y0 + 1), wy, inSamples, left_, right_, weight_,
                                blend_.data(), dst);
        }

        // Keep the input lines the next block still needs.
        const int64_t keep = std::clamp<int64_t>(
            lines + I - Scaled(O + count, inL, outL), 0, avail);
        // The carry only grows, until Reset releases it.
        if (carry_.size() < static_cast<size_t>(keep) * inLineBytes)
            carry_.resize(static_cast<size_t>(keep) * inLineBytes);
        if (keep > lines) {
            const int64_t fromCarry = keep - lines;
            // The old carry's last `fromCarry` lines move to the front. The source and destination
            // overlap inside `carry_`, hence memmove.
            std::memmove(carry_.data(), carry_.data() + (c - fromCarry) * inLineBytes,
                         fromCarry * inLineBytes);
            std::memcpy(carry_.data() + fromCarry * inLineBytes, in.data(), size_t{lines} * inLineBytes);
        } else if (keep > 0) {
            std::memcpy(carry_.data(), in.data() + (lines - keep) * inLineBytes, keep * inLineBytes);
        }
        carryLines_ = static_cast<uint32_t>(keep);
        consumed_ += lines;
        produced_ += static_cast<uint64_t>(count);
        outLines = static_cast<uint32_t>(count);
        return 0;
    } catch (const std::bad_alloc&) {
        out.clear();
        outLines = 0;
        return 127;
    }
}

}  // namespace tq482::scanner::imageproc
