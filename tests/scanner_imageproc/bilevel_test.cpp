#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "scanner/imageproc/bilevel.h"

namespace ip = tq482::scanner::imageproc;

namespace {

constexpr uint8_t kCanary = 0xA5;

using Convert = void (*)(const ip::BilevelBlock&, ip::Diffuser&);
void Threshold(const ip::BilevelBlock& b, ip::Diffuser&) { ip::ThresholdLines(b, 127); }
void Dither(const ip::BilevelBlock& b, ip::Diffuser&) { ip::DitherLines(b); }
void Diffuse(const ip::BilevelBlock& b, ip::Diffuser& d) { ASSERT_EQ(d.Process(b), 0); }

// Converts `in` (lines of `pixels`) to lines of `outBytes` bytes, in blocks
// of `block` lines as device reads would bring them. Each block is converted
// into a buffer of exactly its size plus one canary byte, which must survive.
std::vector<uint8_t> Convert1Bit(Convert conv, const std::vector<uint8_t>& in, uint32_t pixels, size_t outBytes,
                                 uint32_t block) {
    const uint32_t lines = static_cast<uint32_t>(in.size() / pixels);
    std::vector<uint8_t> result;
    ip::Diffuser d;
    for (uint32_t y = 0; y < lines; y += block) {
        const uint32_t n = std::min(block, lines - y);
        // Exactly the block's input: ASan reports any read past its last line.
        const std::vector<uint8_t> blockIn(in.begin() + size_t{y} * pixels, in.begin() + size_t{y + n} * pixels);
        std::vector<uint8_t> out(n * outBytes + 1, kCanary);
        ip::BilevelBlock b;
        b.in = blockIn.data();
        b.inStride = pixels;
        b.out = out.data();
        b.outBytes = outBytes;
        b.pixels = pixels;
        b.lines = n;
        b.linesBefore = y;
        conv(b, d);
        EXPECT_EQ(out.back(), kCanary) << "written past the last line";
        result.insert(result.end(), out.begin(), out.end() - 1);
    }
    return result;
}

double MeanGrey(const std::vector<uint8_t>& out, uint32_t pixels, size_t outBytes) {
    const size_t lines = out.size() / outBytes;
    size_t black = 0;
    for (size_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < pixels; ++x) black += (out[y * outBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
    return 255.0 * (1.0 - double(black) / (double(pixels) * lines));
}

}  // namespace

TEST(Bilevel, ThresholdPacksMostSignificantBitFirstAndStopsAtTheLineEnd) {
    // 13 pixels but a 1-byte line: pixels 8..12 must not reach the canary.
    std::vector<uint8_t> in{0, 200, 126, 127, 128, 255, 10, 0, 0, 0, 0, 0, 0};
    const auto out = Convert1Bit(Threshold, in, 13, 1, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], 0xA3);  // 1010 0011: below 127 is black
}

TEST(Bilevel, DitherOfGrey128SetsTheThirtyCellsAboveIt) {
    std::vector<uint8_t> in(8 * 8, 128);
    const auto out = Convert1Bit(Dither, in, 8, 1, 8);
    int set = 0;
    for (uint8_t byte : out) set += __builtin_popcount(byte);
    EXPECT_EQ(set, 30);
}

struct GreyCase {
    Convert conv;
    const char* name;
    double tolerance;  // levels of 255
};

// Dither resolves only the matrix's own levels (thresholds 19..228 in 64
// steps), so its tolerance is wider; diffusion must track the grey closely.
TEST(Bilevel, MeanGreyIsKept) {
    for (const GreyCase& k : {GreyCase{Dither, "dither", 28}, GreyCase{Diffuse, "diffusion", 1.0}}) {
        for (int v : {0, 20, 64, 100, 128, 160, 200, 240, 255}) {
            std::vector<uint8_t> in(96 * 96, static_cast<uint8_t>(v));
            const auto out = Convert1Bit(k.conv, in, 96, 12, 50);
            EXPECT_NEAR(MeanGrey(out, 96, 12), v, k.tolerance) << k.name << " grey " << v;
        }
    }
}

TEST(Bilevel, DiffusionKeepsMeanGreyOfAPhoto) {
    // Smooth random texture (edges stay below the edge measure mostly).
    std::mt19937 rng(7);
    std::vector<uint8_t> in(200 * 120);
    double sum = 0;
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 0; x < 200; ++x) {
            const int v = 128 + int(90 * std::sin(x / 17.0) * std::cos(y / 23.0)) + int(rng() % 7) - 3;
            in[y * 200 + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            sum += in[y * 200 + x];
        }
    const auto out = Convert1Bit(Diffuse, in, 200, 25, 50);
    EXPECT_NEAR(MeanGrey(out, 200, 25), sum / in.size(), 1.0);
}

// Split into device reads or not, the 1-bit image is the same: the dither
// phase and the error rows run on across blocks. Lines repeat vertically so
// the edge measure, which looks one line down within a block, is the same too.
TEST(Bilevel, ConversionIsContinuousAcrossReads) {
    const uint32_t pixels = 77, lines = 41;  // odd sizes: partial last byte
    std::vector<uint8_t> in(pixels * lines);
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < pixels; ++x) in[y * pixels + x] = static_cast<uint8_t>(x * 255 / (pixels - 1));
    for (Convert conv : {Dither, Diffuse}) {
        const auto whole = Convert1Bit(conv, in, pixels, 10, lines);
        for (uint32_t block : {1u, 7u, 16u}) EXPECT_EQ(Convert1Bit(conv, in, pixels, 10, block), whole) << block;
    }
}

TEST(Bilevel, NoConversionWritesPastTheLineOrReadsPastTheInput) {
    // 21 pixels into 2-byte lines: pixels 16..20 are dropped (the canary after
    // the last line stays); the input is exactly one block long so ASan
    // catches a read past its end or past a line's last pixel.
    std::mt19937 rng(3);
    for (Convert conv : {Threshold, Dither, Diffuse}) {
        std::vector<uint8_t> in(21 * 9);
        for (auto& v : in) v = static_cast<uint8_t>(rng());
        for (uint32_t block : {1u, 4u, 9u}) {
            const auto out = Convert1Bit(conv, in, 21, 2, block);
            EXPECT_EQ(out.size(), 18u);
        }
    }
}

// The diffusion written out pixel by pixel from its definition, block by
// block, to hold the fast path to it: on an image with sharp edges and
// flats, and on one near mid-grey where the errors reach their extremes.
TEST(Bilevel, DiffusionFollowsItsDefinition) {
    for (int image = 0; image < 2; ++image) {
        const uint32_t pixels = 45, lines = 30, block = 11;
        const size_t outBytes = 6;
        std::mt19937 rng(11);
        std::vector<uint8_t> in(pixels * lines);
        for (auto& v : in)
            v = static_cast<uint8_t>(image == 0 ? (rng() % 3 == 0 ? rng() : 140) : 127 + rng() % 2);
        std::vector<uint8_t> want(outBytes * lines, 0);
        int rows[2][pixels + 2] = {};
        for (uint32_t y0 = 0; y0 < lines; y0 += block) {
            const uint32_t n = std::min(block, lines - y0);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t y = y0 + i;
                int* prev = rows[(y + 1) % 2];
                int* cur = rows[y % 2];
                const uint32_t yb = i + 1 < n ? y + 1 : y;
                for (uint32_t x = 0; x < pixels; ++x) {
                    int d = prev[x], e = prev[x + 1], f = prev[x + 2], g = cur[x];
                    if (x == pixels - 1) e = f = d;
                    const uint32_t xr = std::min(x + 1, pixels - 1);
                    const int a = in[y * pixels + x], b = in[y * pixels + xr];
                    const int c = in[yb * pixels + x], d2 = in[yb * pixels + xr];
                    int value = a;
                    if (std::abs(a - b) + std::abs(a - c) + std::abs(d2 - c) + std::abs(d2 - b) <= 70)
                        value += (d + 5 * e + 3 * f + 7 * g) >> 4;
                    value = value <= 0 ? 0 : (value > 254 ? 255 : value);
                    if (value < 128) want[y * outBytes + x / 8] |= 0x80 >> (x % 8);
                    cur[x + 1] = value < 128 ? value : value - 255;
                }
            }
        }
        EXPECT_EQ(Convert1Bit(Diffuse, in, pixels, outBytes, block), want) << "image " << image;
    }
}
