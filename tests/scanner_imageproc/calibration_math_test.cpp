// Calibration, raw-data and correction arithmetic against hand-computed
// fixtures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <limits>
#include <vector>

#include "scanner/imageproc/correction.h"
#include "scanner/imageproc/rawdata.h"
#include "scanner/imageproc/shading.h"

namespace ip = tq482::scanner::imageproc;

namespace {

// Lays out a 32-byte format record as the parser reads it: width big-endian in bytes 0-1, bytes
// per sample, line count, mode and flags in bytes 2-5, then three big-endian white targets from
// byte 9 and three dark limits from byte 15. Every other byte stays zero.
std::array<uint8_t, 32> FormatBytes(uint16_t w, uint8_t bps, uint8_t n, uint8_t mode, uint8_t flags,
                                    std::array<uint16_t, 3> white, std::array<uint16_t, 3> dark) {
    std::array<uint8_t, 32> b{};
    b[0] = w >> 8, b[1] = w & 0xFF, b[2] = bps, b[3] = n, b[4] = mode, b[5] = flags;
    for (int c = 0; c < 3; ++c) {
        b[9 + 2 * c] = white[c] >> 8, b[10 + 2 * c] = white[c] & 0xFF;
        b[15 + 2 * c] = dark[c] >> 8, b[16 + 2 * c] = dark[c] & 0xFF;
    }
    return b;
}

// Table entries in a send are little-endian, unlike the big-endian format record. Entry i occupies
// bytes 2i and 2i+1.
uint16_t Entry(const ip::ShadingSend& s, size_t i) { return s.data[2 * i] | (s.data[2 * i + 1] << 8); }

// L lines of S 16-bit little-endian samples, every line equal to `line`.
std::vector<uint8_t> Lines16(const std::vector<uint16_t>& line, uint32_t count) {
    std::vector<uint8_t> raw;
    for (uint32_t k = 0; k < count; ++k)
        for (uint16_t v : line) raw.push_back(v & 0xFF), raw.push_back(v >> 8);
    return raw;
}

}  // namespace

TEST(Shading, ParsesTheFormatRecord) {
    // Each field gets a distinct value so that a field read from the wrong offset shows up.
    // whiteTarget[2] and darkLimit[1] come from the third and second big-endian pairs.
    const auto f = ip::ParseShadingFormat(FormatBytes(2550, 2, 12, 0, 0x15, {200, 201, 202}, {7, 8, 9}));
    EXPECT_EQ(f.width, 2550);
    EXPECT_EQ(f.bytesPerSample, 2);
    EXPECT_EQ(f.lineCount, 12);
    EXPECT_EQ(f.flags, 0x15);
    EXPECT_EQ(f.whiteTarget[2], 202);
    EXPECT_EQ(f.darkLimit[1], 8);
}

TEST(Shading, RejectsUnusableFormats) {
    // Only 1- or 2-byte samples are usable. The width must be non-zero and at most
    // kMaxShadingWidth, so 65535 fails as well.
    struct Case { uint16_t w; uint8_t bps; bool ok; } cases[] = {
        {100, 1, true}, {100, 2, true}, {100, 0, false}, {100, 3, false}, {0, 1, false},
        {ip::kMaxShadingWidth, 2, true}, {ip::kMaxShadingWidth + 1, 2, false}, {65535, 1, false}};
    for (const auto& c : cases) {
        const auto f = ip::ParseShadingFormat(FormatBytes(c.w, c.bps, 6, 0, 0, {}, {}));
        ip::ShadingLayout l;
        EXPECT_EQ(ip::PlanShading(f, 2, l), c.ok) << c.w << "/" << int(c.bps);
    }
}

TEST(Shading, LayoutFollowsImageModeOrThreeChannelFlag) {
    ip::ShadingLayout l;
    // Mono layout: 10 samples per line over 7 lines at 2 bytes each gives 10 x 7 x 2 = 140 raw
    // bytes.
    ASSERT_TRUE(ip::PlanShading(ip::ParseShadingFormat(FormatBytes(10, 2, 7, 0, 0, {}, {})), 2, l));
    EXPECT_FALSE(l.colour);
    EXPECT_EQ(l.samplesPerLine, 10u);
    EXPECT_EQ(l.lineCount, 7u);
    EXPECT_EQ(l.rawBytes, 140u);
    ASSERT_TRUE(ip::PlanShading(ip::ParseShadingFormat(FormatBytes(10, 1, 7, 0, 0x08, {}, {})), 2, l));
    EXPECT_TRUE(l.colour);
    EXPECT_EQ(l.samplesPerLine, 30u);
    EXPECT_EQ(l.lineCount, 2u);
    EXPECT_EQ(l.rawBytes, 60u);
    // No flag is set here, yet passing 4 instead of 2 as the second argument still makes the
    // layout colour.
    ASSERT_TRUE(ip::PlanShading(ip::ParseShadingFormat(FormatBytes(10, 1, 7, 0, 0, {}, {})), 4, l));
    EXPECT_TRUE(l.colour);
}

TEST(Shading, TrimmedMeanUsesTheFirmwaresPartialSort) {
    // Moving the two smallest to the front leaves 9, 8 at positions 2 and 3.
    std::vector<uint16_t> v{9, 1, 8, 2, 7, 3};
    // The mean of 9 and 8 truncates to 8. Two values leave nothing to average and give 0. Three
    // samples of 65535 stay 65535, so the sum does not wrap at 16 bits.
    EXPECT_EQ(ip::TrimmedMean(v), 8);
    std::vector<uint16_t> two{500, 600};
    EXPECT_EQ(ip::TrimmedMean(two), 0);
    std::vector<uint16_t> big{65535, 65535, 65535};
    EXPECT_EQ(ip::TrimmedMean(big), 65535);
}

TEST(Shading, MonoGainsFromWhiteLines) {
    // W = 4, 1-byte samples, 3 lines; target 200 -> T = 51200.
    const auto f = ip::ParseShadingFormat(FormatBytes(4, 1, 3, 0, 0, {200, 0, 0}, {}));
    ip::ShadingLayout l;
    ASSERT_TRUE(ip::PlanShading(f, 2, l));
    // Three identical lines make each column's trimmed mean equal its own value. 1-byte samples
    // are scaled by 256 before the gain is taken.
    const std::vector<uint8_t> white{160, 200, 250, 40, 160, 200, 250, 40, 160, 200, 250, 40};
    // With no dark data and no dark flag, only the gain table is sent, under qualifier 2, with one
    // 2-byte entry per column.
    const auto sends = ip::BuildShadingTables(f, l, {}, white, 0);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].qualifier, 2);
    ASSERT_EQ(sends[0].data.size(), 8u);
    EXPECT_EQ(Entry(sends[0], 0), 51200u * 16384 / (160 * 256));  // 20480
    EXPECT_EQ(Entry(sends[0], 1), 16384);                          // exactly 1.0
    EXPECT_EQ(Entry(sends[0], 2), 16384);                          // brighter than target: 1.0
    EXPECT_EQ(Entry(sends[0], 3), 65535);                          // too dark: limited
}

TEST(Shading, GainsAreComputedWithoutThirtyTwoBitOverflow) {
    // Target 1024: T x 16384 = 2^32. A 32-bit product wraps to 0 (gain 1.0);
    // the right gain for a white of 0xFFFF is 65537, limited to 65535.
    const auto f = ip::ParseShadingFormat(FormatBytes(1, 2, 3, 0, 0, {1024, 0, 0}, {}));
    ip::ShadingLayout l;
    ASSERT_TRUE(ip::PlanShading(f, 2, l));
    // A single column of 0xFFFF in three lines. 2-byte samples are used unscaled, so the gain is
    // 2^32 / 65535, which is just over 65536.
    const auto sends = ip::BuildShadingTables(f, l, {}, Lines16({0xFFFF}, 3), 0);
    EXPECT_EQ(Entry(sends[0], 0), 65535);
}

TEST(Shading, ColourOffsetsAndGainsArePlanarAndSentPerChannel) {
    // Colour by the three-channel flag while the image mode is grey: offsets
    // must be planar like the gains, as they are sent one plane per qualifier.
    const uint8_t flags = ip::kShadingPerChannel | ip::kShadingDarkLines | ip::kShadingThreeChannel;
    const auto f = ip::ParseShadingFormat(FormatBytes(2, 2, 3, 0, flags, {200, 200, 200}, {1, 2, 3}));
    ip::ShadingLayout l;
    ASSERT_TRUE(ip::PlanShading(f, 2, l));
    // Three lines with the three-channel flag are 3 / 3 = 1 line, too few for a trimmed mean. The
    // nine-line format below gives three.
    ASSERT_EQ(l.lineCount, 1u);  // 3 lines of 3W samples are one three-channel line
    const auto f9 = ip::ParseShadingFormat(FormatBytes(2, 2, 9, 0, flags, {200, 200, 200}, {1, 2, 3}));
    ASSERT_TRUE(ip::PlanShading(f9, 2, l));
    // Pixel-interleaved samples r0 g0 b0 r1 g1 b1; dark = mean - limit x 256.
    const std::vector<uint16_t> dark{256 + 10, 512 + 20, 768 + 30, 256 + 11, 512 + 21, 768 + 31};
    const std::vector<uint16_t> white{40000, 41000, 42000, 43000, 44000, 45000};
    const auto sends = ip::BuildShadingTables(f9, l, Lines16(dark, 3), Lines16(white, 3), 0);
    ASSERT_EQ(sends.size(), 6u);
    // The three offset planes (qualifiers 3, 4, 5 for red, green, blue) go before the three gain
    // planes (0, 1, 2). Each plane holds two pixels of 2 bytes.
    const uint16_t q[6] = {3, 4, 5, 0, 1, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sends[i].qualifier, q[i]);
        EXPECT_EQ(sends[i].data.size(), 4u);
    }
    // Red pixel 0: 266 - 1 x 256 = 10. Red pixel 1: 267 - 256 = 11.
    EXPECT_EQ(Entry(sends[0], 0), 10);  // red plane: pixels 0, 1
    EXPECT_EQ(Entry(sends[0], 1), 11);
    EXPECT_EQ(Entry(sends[1], 0), 20);  // green plane
    EXPECT_EQ(Entry(sends[2], 1), 31);  // blue plane, pixel 1
    // The gain divides by white minus that pixel's dark offset. For green pixel 0 that is 41000 -
    // 20.
    EXPECT_EQ(Entry(sends[4], 0), 51200u * 16384 / (41000 - 20));  // green gain, pixel 0
    EXPECT_EQ(Entry(sends[5], 1), 51200u * 16384 / (45000 - 31));
}

TEST(Shading, MonoDarkLimitsAreTakenColumnByColumnInTurn) {
    const auto f = ip::ParseShadingFormat(FormatBytes(4, 1, 3, 0, ip::kShadingDarkLines, {200, 0, 0}, {1, 2, 3}));
    ip::ShadingLayout l;
    ASSERT_TRUE(ip::PlanShading(f, 2, l));
    // 1-byte samples count x 256: every column reads 3 (768).
    const std::vector<uint8_t> dark(12, 3), white(12, 150);
    const auto sends = ip::BuildShadingTables(f, l, dark, white, 0);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].qualifier, 5);
    // Limits 1, 2, 3, 1 (x 256): 768-256 = 512 -> low 8 bits 0; equal -> 0.
    for (int u = 0; u < 4; ++u) EXPECT_EQ(Entry(sends[0], u), 0) << u;
}

TEST(Shading, FewerThanThreeLinesGiveZeroDarkAndUnitWhite) {
    // A target of 100 gives T = 25600. Only two lines are declared, so the dark bytes of 50 and
    // white bytes of 90 yield no trimmed mean.
    const auto f = ip::ParseShadingFormat(FormatBytes(2, 1, 2, 0, ip::kShadingDarkLines, {100, 0, 0}, {0, 0, 0}));
    ip::ShadingLayout l;
    ASSERT_TRUE(ip::PlanShading(f, 2, l));
    const auto sends = ip::BuildShadingTables(f, l, std::vector<uint8_t>(4, 50), std::vector<uint8_t>(4, 90), 0);
    EXPECT_EQ(Entry(sends[0], 0), 0);      // dark
    EXPECT_EQ(Entry(sends[1], 0), 65535);  // 25600 x 16384 / 1, limited
}

TEST(Shading, RoundedGainsAreZeroOutsideTheUsableRange) {
    // The rounded-gains flag sends one table under qualifier 17, whose gains are either in range
    // or 0.
    const auto f = ip::ParseShadingFormat(FormatBytes(3, 2, 3, 0, ip::kShadingRoundedGains, {200, 200, 200}, {}));
    ip::ShadingLayout l;
    ASSERT_TRUE(ip::PlanShading(f, 2, l));
    // White 30000 keeps its gain. White 51201, brighter than the 51200 target, and white 16383,
    // whose unrounded gain would be about 51203, both give 0 instead of being clamped.
    const auto sends = ip::BuildShadingTables(f, l, {}, Lines16({16383, 30000, 51201}, 3), 0);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].qualifier, 17);
    EXPECT_EQ(Entry(sends[0], 0), 0);
    EXPECT_EQ(Entry(sends[0], 1), 27962);  // 51200 x 16384 / 30000 = 27962.03
    EXPECT_EQ(Entry(sends[0], 2), 0);
}

TEST(ColorMatrix, CoefficientCoding) {
    // The fixtures follow this coding: the magnitude is scaled by 1024 / 10000 and truncated into
    // 12 bits, and 0x1000 marks a negative value. For example, 1234 codes to 126, which decodes to
    // 1230. 39999 codes to 4095 (0x0FFF), which decodes to 39990. 40000 would need 4096 and is
    // rejected.
    struct Case { int32_t v; uint16_t code; int32_t back; } cases[] = {
        {-5000, 0x1200, -5000}, {10000, 0x0400, 10000}, {0, 0, 0},
        {1234, 126, 1230}, {39999, 0x0FFF, 39990}, {-25000, 0x1A00, -25000}};
    for (const auto& c : cases) {
        const auto code = ip::EncodeMatrixCoefficient(c.v);
        ASSERT_TRUE(code) << c.v;
        EXPECT_EQ(*code, c.code) << c.v;
        EXPECT_EQ(ip::DecodeMatrixCoefficient(*code), c.back) << c.v;
    }
    for (int32_t bad : {40000, -40000, 100000, std::numeric_limits<int32_t>::min()})
        EXPECT_FALSE(ip::EncodeMatrixCoefficient(bad)) << bad;
}

TEST(ColorMatrix, RecordNeedsDimensionThreeAndCodableValues) {
    ip::ColorMatrix m;
    m.dimension = 3;
    m.coefficient[0] = 10000;
    m.coefficient[8] = -5000;
    // The nine coefficients are coded as big-endian pairs in order. Coefficient 0 (0x0400) starts
    // at byte 0, and coefficient 8 (0x1200) starts at byte 16.
    const auto wire = ip::EncodeColorMatrix(m);
    ASSERT_TRUE(wire);
    EXPECT_EQ((*wire)[0], 0x04);
    EXPECT_EQ((*wire)[16], 0x12);
    const auto back = ip::DecodeColorMatrix(*wire);
    EXPECT_EQ(back.dimension, 3);
    EXPECT_EQ(back.coefficient[8], -5000);
    // A single uncodable coefficient, or any dimension other than 3, makes the whole record fail.
    m.coefficient[4] = 50000;
    EXPECT_FALSE(ip::EncodeColorMatrix(m));
    m.coefficient[4] = 0;
    m.dimension = 2;
    EXPECT_FALSE(ip::EncodeColorMatrix(m));
}

TEST(Correction, ConvolutionBytesAreCodedAndReversed) {
    const uint8_t k[5] = {127, 255, 128, 126, 0};
    // Five coded kernel bytes are followed by the second argument, 9, as the sixth byte.
    EXPECT_EQ(ip::EncodeConvolution(k, 9), (std::array<uint8_t, 6>{0x00, 0x7E, 0x80, 0x81, 0x81, 9}));
}

TEST(Correction, PositionAndCaptureBlocks) {
    // Bytes 4-6 hold a 24-bit magnitude, big-endian, with 0x80 in byte 4 for a negative value: -5
    // becomes 0x80 0x00 0x05. A magnitude of 0x800000 does not fit and is rejected in both signs.
    EXPECT_EQ(*ip::PositionBlock(-5), (std::array<uint8_t, 10>{0, 0, 0, 0, 0x80, 0, 5, 0, 0, 0}));
    EXPECT_EQ(*ip::PositionBlock(0x123456), (std::array<uint8_t, 10>{0, 0, 0, 0, 0x12, 0x34, 0x56, 0, 0, 0}));
    EXPECT_FALSE(ip::PositionBlock(0x800000));
    EXPECT_FALSE(ip::PositionBlock(-0x800000));

    ip::RawDataControl rc{};
    const uint16_t first = 0x1234;
    // The control's first two bytes are a native-order uint16. The capture block writes it
    // big-endian as 0x12 0x34 and copies bytes 2-7 unchanged.
    std::memcpy(rc.data(), &first, 2);
    for (int i = 2; i < 8; ++i) rc[i] = static_cast<uint8_t>(i);
    rc[16] = 4;
    const int32_t pos = -300;
    // Bytes 8-11 of the control hold a native int32 position, which PositionOf reads back. Byte 8
    // of the capture block comes from rc[16], and byte 9 comes from the second argument.
    std::memcpy(&rc[8], &pos, 4);
    EXPECT_EQ(ip::CaptureBlockFrom(rc, 7),
              (std::array<uint8_t, 16>{0x12, 0x34, 2, 3, 4, 5, 6, 7, 4, 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ip::PositionOf(rc), -300);
    EXPECT_EQ(ip::AnalysisCaptureBlock(),
              (std::array<uint8_t, 16>{0x02, 0x58, 1, 1, 1, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(Correction, BackgroundRasterSize) {
    auto s = ip::BackgroundRasterSize(2550, 300, 4, 0, 4);
    EXPECT_EQ(s.blockBytes, 2550u * 3);
    EXPECT_EQ(s.totalBytes, 2550u * 3 * 2);
    s = ip::BackgroundRasterSize(2550, 600, 2, 8, 1);
    EXPECT_EQ(s.blockBytes, 5100u * 8);
    EXPECT_EQ(s.totalBytes, 5100u * 8);
    s = ip::BackgroundRasterSize(65535, 65535, 3, 255, 4);  // no overflow
    // The product is about 2.2e10, far above 2^32, so the size must be computed in 64 bits.
    EXPECT_EQ(s.totalBytes, uint64_t{65535} * 65535 / 300 * 3 * 255 * 2);
}

TEST(RawData, AnalysisFindsExtremesPerChannel) {
    // W = 2 (6 positions), N = 6: two groups averaged, x 4.
    ip::CaliFormat f{2, 1, 6};
    const std::vector<uint8_t> data{10, 20, 30, 4, 50, 60,  //
                                    12, 22, 32, 2, 52, 62};
    const auto info = ip::AnalyseRawData(f, 0, data);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.largest[0], 11 * 4);  // pixel 0: (10+12)/2
    EXPECT_EQ(info.largestAt[0], 0);
    EXPECT_EQ(info.smallest[0], 3 * 4);  // pixel 1: (4+2)/2
    EXPECT_EQ(info.smallestAt[0], 1);
    EXPECT_EQ(info.largest[2], 61 * 4);
    EXPECT_EQ(info.largestAt[2], 1);
}

TEST(RawData, DegenerateInputsLeaveTheStartValues) {
    const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6};
    struct Case { ip::CaliFormat f; uint32_t first; } cases[] = {
        {{2, 1, 2}, 0},      // fewer than three lines: no group to divide by
        {{2, 1, 6}, 6},      // first index past the line
        {{0, 1, 6}, 0},      // no width
        {{2, 2, 6}, 0},      // 2-byte samples are not analysed
    };
    for (const auto& c : cases) {
        // Each case leaves the starting values in place: largest at 0 and smallest at 1023.
        const auto info = ip::AnalyseRawData(c.f, c.first, data);  // data shorter than declared
        EXPECT_EQ(info.channels, 3);
        EXPECT_EQ(info.largest[1], 0);
        EXPECT_EQ(info.smallest[1], 1023);
    }
}

TEST(RawData, FlashCalibrationDataIsSpreadUnlessThreeChannel) {
    std::vector<uint8_t> d{1, 2, 3, 4, 5, 6, 7, 8};
    ip::ExpandRawCalibration(d, 4);
    EXPECT_EQ(d, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The first 8 / 3 = 2 bytes are each written to three positions. Bytes 6 and 7 keep their old
    // values.
    ip::ExpandRawCalibration(d, 0);
    EXPECT_EQ(d, (std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 7, 8}));  // 8 / 3 = 2 bytes spread
}

TEST(RawData, PrnuHeader) {
    const auto h = ip::PrnuHeader(ip::CaliFormat{0x1234, 2, 9});
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "ILAC");
    // Header fields after the 4-byte tag are little-endian. The 16-bit field at byte 12 keeps only
    // the low 16 bits of width x bytes per sample x 3, while bytes 16-19 hold the full width x
    // bytes per sample x lines.
    EXPECT_EQ(h[4] | h[5] << 8, 3);
    EXPECT_EQ(h[6] | h[7] << 8, 12);
    EXPECT_EQ(h[8] | h[9] << 8, 3);
    EXPECT_EQ(h[10] | h[11] << 8, 0x1234);
    EXPECT_EQ(h[12] | h[13] << 8, (0x1234 * 2 * 3) & 0xFFFF);
    EXPECT_EQ(h[14] | h[15] << 8, 0x1234);
    EXPECT_EQ(h[16] | h[17] << 8 | h[18] << 16 | h[19] << 24, 0x1234 * 2 * 9);
    EXPECT_EQ(h[20], 1);
    for (size_t i = 24; i < 44; ++i) EXPECT_EQ(h[i], 0);
}
