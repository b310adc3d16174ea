/*
 * Checks the page operations that reshape a 1-bit page held in a JOB: quarter turns, table-driven
 * against plain and against a pixel mapping, whole-page turns that update width, height, stride
 * and rawSize, half turns, inversion, placement of the image on the whole-page frame, and
 * Band_EnhanceProc, which inverts and turns the placed page. JobWith and ImageOf move a BitImage
 * into and out of a JOB. The Band_EnhanceProc tests install a VirtualClock through ScopedClock for
 * their scope, and one of them reads the time it records.
 */
#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "render/enhance/enhance.h"
#include "tests/enhance/bitimage.h"

namespace {

// rawSize is the byte count of the copied bits, stride * height.
JOB JobWith(const BitImage& im) {
    JOB job;
    job.fmWidth = im.w;
    job.fmHeight = im.h;
    job.fmWidthBytes = im.stride;
    job.page = im.bits;
    job.rawSize = static_cast<uint32_t>(im.bits.size());
    return job;
}

BitImage ImageOf(const JOB& job) {
    BitImage im(job.fmWidth, job.fmHeight, job.fmWidthBytes);
    // Copies only stride * height bytes, ignoring anything the page holds beyond them.
    im.bits.assign(job.page.begin(), job.page.begin() + size_t{job.fmWidthBytes} * job.fmHeight);
    return im;
}

// --- 90-degree rotation -------------------------------------------------

TEST(Rotate90, HandFixtureBothWays) {
    // 3 x 2 image:  row 0: 1 1 0      clockwise (2 x 3):  1 1     ccw (2 x 3):  0 1
    //               row 1: 1 0 1                         0 1                   1 0
    //                                                    1 0                   1 1
    BitImage src(3, 2);
    // 0xC0 is 1100 0000 (row 1 1 0) and 0xA0 is 1010 0000 (row 1 0 1).
    src.bits = {0xC0, 0xA0};
    BitImage cw(2, 3), ccw(2, 3);
    Band_Rotate90(src.bits.data(), 3, 2, 1, cw.bits.data(), true);
    Band_Rotate90(src.bits.data(), 3, 2, 1, ccw.bits.data(), false);
    // The clockwise output rows are 0xC0 = 1 1, 0x40 = 0 1 and 0x80 = 1 0.
    EXPECT_EQ(cw.bits, (std::vector<uint8_t>{0xC0, 0x40, 0x80}));
    EXPECT_EQ(ccw.bits, (std::vector<uint8_t>{0x40, 0x80, 0xC0}));
}

TEST(Rotate90, TableDrivenMatchesPixelMappingOnOddSizes) {
    // Covers a single pixel, widths that are not multiples of 8, and tall thin and wide flat
    // images.
    const uint32_t sizes[][2] = {{1, 1}, {8, 8}, {13, 5}, {9, 11}, {31, 17}, {64, 32}, {70, 3}, {1, 40}};
    uint32_t seed = 1;
    for (const auto& s : sizes)
        for (bool cw : {true, false}) {
            const BitImage src = BitImage::Random(s[0], s[1], seed++);
            BitImage fast(s[1], s[0]), plain(s[1], s[0]);
            Band_Rotate90(src.bits.data(), src.w, src.h, src.stride, fast.bits.data(), cw);
            Band_Rotate90Plain(src.bits.data(), src.w, src.h, src.stride, plain.bits.data(), cw);
            ASSERT_EQ(fast.bits, plain.bits) << s[0] << "x" << s[1] << (cw ? " cw" : " ccw");
            // Independent check of the mapping, pixel by pixel.
            for (uint32_t y = 0; y < src.h; ++y)
                for (uint32_t x = 0; x < src.w; ++x) {
                    const bool v = src.Get(x, y);
                    // Clockwise, source (x, y) lands at (h - 1 - y, x); counter-clockwise at (y, w
                    // - 1 - x). In the 3 x 2 fixture clockwise, (0, 1) goes to (0, 0).
                    ASSERT_EQ(cw ? fast.Get(src.h - 1 - y, x) : fast.Get(y, src.w - 1 - x), v);
                }
        }
}

TEST(Rotate90, PageRoundTripRestoresTheImage) {
    for (const auto& s : {std::pair{64u, 32u}, std::pair{13u, 29u}, std::pair{5u, 1u}}) {
        const BitImage src = BitImage::Random(s.first, s.second, s.first);
        JOB job = JobWith(src);
        // Direction 1 followed by direction 0 must restore every pixel; after the first, width and
        // height swap and the stride is repacked for the new width.
        ASSERT_TRUE(Band_RotatePage(job, 1));
        EXPECT_EQ(job.fmWidth, src.h);
        EXPECT_EQ(job.fmHeight, src.w);
        EXPECT_EQ(job.fmWidthBytes, (src.h + 7) / 8);
        // For example, 13 x 29 becomes 29 wide with stride 4 over 13 lines, so rawSize = 13 * 4 =
        // 52.
        EXPECT_EQ(job.rawSize, src.w * ((src.h + 7) / 8));
        ASSERT_TRUE(Band_RotatePage(job, 0));
        const BitImage back = ImageOf(job);
        for (uint32_t y = 0; y < src.h; ++y)
            for (uint32_t x = 0; x < src.w; ++x) ASSERT_EQ(back.Get(x, y), src.Get(x, y));
    }
}

TEST(Rotate90, LinesShorterThanTheWidthAreNotOverread) {
    // 20 pixels wide but only 2 bytes per line: pixels 16..19 read as 0.
    BitImage src(20, 3, 2, 0xFF);
    JOB job = JobWith(src);
    // Asks the buffer to hold no spare room past its 6 image bytes.
    job.page.shrink_to_fit();
    ASSERT_TRUE(Band_RotatePage(job, 1));
    const BitImage out = ImageOf(job);
    for (uint32_t x = 0; x < 20; ++x)
        for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(out.Get(2 - y, x), x < 16) << x << "," << y;
}

TEST(Rotate90, MissingBufferFails) {
    // An empty page fails, and so does a page of 4 bytes when 8 x 1 byte is needed.
    JOB job;
    job.fmWidth = 8;
    job.fmHeight = 8;
    job.fmWidthBytes = 1;
    EXPECT_FALSE(Band_RotatePage(job, 1));
    job.page.assign(4, 0);  // shorter than the image
    EXPECT_FALSE(Band_RotatePage(job, 0));
}

// --- 180-degree rotation and inversion ----------------------------------

TEST(Rotate180, ReversesBytesAndBits) {
    // Byte order and the bit order inside each byte both reverse: the last 0xF0 becomes the first
    // 0x0F, and 0x12 (0001 0010) ends as 0x48.
    std::vector<uint8_t> odd = {0x80, 0x01, 0xF0};
    Band_Rotate180(odd.data(), odd.size());
    EXPECT_EQ(odd, (std::vector<uint8_t>{0x0F, 0x80, 0x01}));
    std::vector<uint8_t> even = {0x12, 0x34, 0xC0, 0x01};
    Band_Rotate180(even.data(), even.size());
    EXPECT_EQ(even, (std::vector<uint8_t>{0x80, 0x03, 0x2C, 0x48}));
}

TEST(Invert, EveryByteIncludingTheTail) {
    // 19 bytes, an odd length, so a byte-by-byte tail after any wider chunks is covered too.
    std::vector<uint8_t> v(19);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 37);
    auto expected = v;
    for (auto& b : expected) b = static_cast<uint8_t>(~b);
    Band_Invert(v.data(), v.size());
    EXPECT_EQ(v, expected);
}

// --- placement on the frame ---------------------------------------------

struct PlaceCase {
    const char* name;
    uint32_t imgW, imgH;
    uint16_t wholeW, wholeH;
    int16_t orientation;
    // nup and center are copied into the JOB's NUP and CenterImage fields.
    uint32_t nup, center;
    uint32_t frameW, frameH;
    int dstX, dstY;  // where image pixel (0, 0) lands; negative = cut off
};

class Placement : public testing::TestWithParam<PlaceCase> {};

// Every frame pixel must be either the source pixel at (x - dstX, y - dstY) or white (bit 1) where
// that falls outside the image.
TEST_P(Placement, ImageLandsAtItsPlaceAndTheRestIsWhite) {
    const PlaceCase& c = GetParam();
    const BitImage src = BitImage::Random(c.imgW, c.imgH, c.imgW * 31 + c.imgH);
    JOB job = JobWith(src);
    job.page.shrink_to_fit();
    job.wholePageW = c.wholeW;
    job.wholePageH = c.wholeH;
    job.orientation = c.orientation;
    job.NUP = c.nup;
    job.CenterImage = c.center;
    ASSERT_TRUE(Band_WholePageAdjust(job));
    ASSERT_EQ(job.fmWidth, c.frameW);
    ASSERT_EQ(job.fmHeight, c.frameH);
    ASSERT_EQ(job.fmWidthBytes, (c.frameW + 7) / 8);
    ASSERT_EQ(job.rawSize, job.fmWidthBytes * c.frameH);
    const BitImage out = ImageOf(job);
    for (uint32_t y = 0; y < c.frameH; ++y)
        for (uint32_t x = 0; x < c.frameW; ++x) {
            const int sx = static_cast<int>(x) - c.dstX, sy = static_cast<int>(y) - c.dstY;
            const bool inside = sx >= 0 && sy >= 0 && sx < int(c.imgW) && sy < int(c.imgH);
            ASSERT_EQ(out.Get(x, y), inside ? src.Get(sx, sy) : true) << x << "," << y;
        }
}

// The expected frames show a portrait frame turned for a landscape job and for 2-up portrait, but
// not for 6-up landscape; centred x is rounded down to a multiple of 8 (50 to 48, -23.5 to -24).
INSTANTIATE_TEST_SUITE_P(
    Band, Placement,
    testing::Values(
        PlaceCase{"Corner", 40, 30, 64, 50, JOB_PORTRAIT, 1, 0, 64, 50, 0, 0},
        // 100 pixels narrower: x = 50 rounded down to 48; y = (50 - 30) / 2.
        PlaceCase{"Centred", 100, 30, 200, 50, JOB_PORTRAIT, 1, 1, 200, 50, 48, 10},
        PlaceCase{"LandscapeFrameTurned", 50, 20, 40, 60, JOB_LANDSCAPE, 1, 0, 60, 40, 0, 0},
        PlaceCase{"PortraitTwoUpTurned", 50, 20, 40, 60, JOB_PORTRAIT, 2, 0, 60, 40, 0, 0},
        PlaceCase{"LandscapeSixUpNotTurned", 30, 20, 40, 60, JOB_LANDSCAPE, 6, 0, 40, 60, 0, 0},
        PlaceCase{"LargerCutAtCorner", 90, 70, 41, 33, JOB_PORTRAIT, 1, 0, 41, 33, 0, 0},
        // (41 - 90) / 2 = -24 (already a multiple of 8); (33 - 71) / 2 = -19.
        PlaceCase{"LargerCentredCutEqually", 90, 71, 41, 33, JOB_PORTRAIT, 1, 1, 41, 33, -24, -19},
        PlaceCase{"WiderOnlyCentred", 77, 10, 30, 20, JOB_PORTRAIT, 1, 1, 30, 20, -24, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Placement, FrameSizedImagePassesUnchanged) {
    // The stride of 4 is wider than the 3 bytes the width needs; a frame-sized image keeps that
    // stride and its bytes unchanged.
    const BitImage src = BitImage::Random(20, 10, 3, 4);
    JOB job = JobWith(src);
    job.wholePageW = 20;
    job.wholePageH = 10;
    ASSERT_TRUE(Band_WholePageAdjust(job));
    EXPECT_EQ(job.fmWidthBytes, 4u);
    EXPECT_EQ(job.page, src.bits);
}

// Without a page buffer, placement fails.
TEST(Placement, MissingBufferFails) {
    JOB job;
    job.fmWidth = job.fmHeight = 8;
    job.fmWidthBytes = 1;
    job.wholePageW = job.wholePageH = 16;
    EXPECT_FALSE(Band_WholePageAdjust(job));
}

// --- the enhancement step -----------------------------------------------

TEST(EnhanceProc, InvertsUnlessNegative) {
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock use(clock);
    const BitImage src = BitImage::Random(24, 5, 9);
    // negative 0 must invert every byte and negative 1 must leave the page unchanged.
    for (uint32_t negative : {0u, 1u}) {
        JOB job = JobWith(src);
        job.negative = negative;
        ASSERT_TRUE(Band_EnhanceProc(job));
        for (size_t i = 0; i < src.bits.size(); ++i)
            ASSERT_EQ(job.page[i], negative ? src.bits[i] : uint8_t(~src.bits[i]));
    }
    EXPECT_EQ(clock.TotalSlept(), 20u);  // one pause after the inversion
}

TEST(EnhanceProc, LandscapePageIsPlacedTurnedAndRotatedToPortrait) {
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock use(clock);
    // Portrait frame 24 x 40; the landscape image 36 x 16 goes into 40 x 24.
    const BitImage src = BitImage::Random(36, 16, 11);
    JOB job = JobWith(src);
    job.orientation = JOB_LANDSCAPE;
    job.NUP = 1;
    // The landscape 36 x 16 image is first placed into the turned 40 x 24 frame, then
    // Band_EnhanceProc turns it back to the portrait 24 x 40.
    job.wholePageW = 24;
    job.wholePageH = 40;
    ASSERT_TRUE(Band_WholePageAdjust(job));
    ASSERT_TRUE(Band_EnhanceProc(job));
    ASSERT_EQ(job.fmWidth, 24u);
    ASSERT_EQ(job.fmHeight, 40u);
    const BitImage out = ImageOf(job);
    // Frame pixel (x, y) of the 40 x 24 frame goes to (23 - y, x); printer convention.
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            // Placement pads with white (1), and the inversion makes image and padding bits the
            // opposite of this value.
            const bool white = (x < 36 && y < 16) ? src.Get(x, y) : true;
            // This is the clockwise mapping (h - 1 - y, x) with h = 24, applied after inversion.
            ASSERT_EQ(out.Get(23 - y, x), !white) << x << "," << y;
        }
}

TEST(EnhanceProc, Rotate180TurnsTheInvertedPage) {
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock use(clock);
    const BitImage src = BitImage::Random(16, 6, 5);
    JOB job = JobWith(src);
    // Width 16 fills whole bytes, so the half turn moves no pad bits into view: out(15 - x, 5 - y)
    // = !src(x, y).
    job.rotate180 = 1;
    ASSERT_TRUE(Band_EnhanceProc(job));
    const BitImage out = ImageOf(job);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(out.Get(15 - x, 5 - y), !src.Get(x, y));
}

// Without a page buffer, the enhancement step fails.
TEST(EnhanceProc, FailsWithoutAPage) {
    JOB job;
    job.fmWidth = job.fmHeight = 8;
    job.fmWidthBytes = 1;
    EXPECT_FALSE(Band_EnhanceProc(job));
}

}  // namespace
