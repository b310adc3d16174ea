/*
 * Checks ReadPnm, which turns a PBM, PGM or PPM byte buffer into PageImage pages. Every plain and
 * raw variant of one small picture must give the same kind and pixel bytes. Several images in one
 * buffer become several pages, and bad input returns false with an error naming the cause. Gray
 * samples come out scaled to 0..255, and bitmaps are packed eight pixels per byte with the first
 * pixel in the top bit: row 101 gives 0xA0.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/print/page_image.h"

namespace {

// Passes the string's bytes and its length, so images holding zero bytes are read whole.
bool Read(const std::string& s, std::vector<PageImage>& pages, std::string& error) {
    return ReadPnm(reinterpret_cast<const uint8_t*>(s.data()), s.size(), pages, error);
}

TEST(ReadPnm, EveryFormatGivesTheSamePixels) {
    // A 3 x 2 picture: black, white, black / white, black, white.
    struct Case { const char* name; std::string file; PageImage::Kind kind; std::vector<uint8_t> data; };
    // Explicit string lengths keep embedded zero bytes in the raw cases: 'P5 3 2 255\n' is 11
    // characters plus 6 samples, giving 17. With maxval 15, sample 15 scales to 255; in the 16-bit
    // case 0x8000 gives 128.
    const Case cases[] = {
        {"plain PBM", "P1\n# comment\n3 2\n101\n010\n", PageImage::Kind::Bitmap, {0xA0, 0x40}},
        {"plain PBM packed", "P1 3 2 101010", PageImage::Kind::Bitmap, {0xA0, 0x40}},
        {"raw PBM", std::string("P4\n3 2\n\xA0\x40", 9), PageImage::Kind::Bitmap, {0xA0, 0x40}},
        {"plain PGM maxval 15", "P2 3 2 15 0 15 0 15 0 15", PageImage::Kind::Gray,
         {0, 255, 0, 255, 0, 255}},
        {"raw PGM", std::string("P5 3 2 255\n\x00\xff\x00\xff\x00\xff", 17), PageImage::Kind::Gray,
         {0, 255, 0, 255, 0, 255}},
        {"raw PGM 16-bit", std::string("P5 3 1 65535\n\x00\x00\x80\x00\xff\xff", 19),
         PageImage::Kind::Gray, {0, 128, 255}},
        {"plain PPM", "P3 1 2 255 1 2 3 4 5 6", PageImage::Kind::Rgb, {1, 2, 3, 4, 5, 6}},
        {"raw PPM", std::string("P6 1 1 255\n\x01\x02\x03", 14), PageImage::Kind::Rgb, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<PageImage> pages;
        std::string error;
        ASSERT_TRUE(Read(c.file, pages, error)) << c.name << ": " << error;
        ASSERT_EQ(pages.size(), 1u) << c.name;
        EXPECT_EQ(pages[0].kind, c.kind) << c.name;
        EXPECT_EQ(pages[0].data, c.data) << c.name;
    }
}

TEST(ReadPnm, SeveralImagesMakeSeveralPages) {
    std::vector<PageImage> pages;
    std::string error;
    // A 2 x 1 gray image followed directly by an 8 x 1 raw bitmap whose single byte 0xFF makes all
    // eight pixels black; the trailing newline is accepted.
    ASSERT_TRUE(Read(std::string("P5 2 1 255\n\x10\x20P4 8 1\n\xff\n", 22), pages, error)) << error;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].width, 2u);
    EXPECT_EQ(pages[1].kind, PageImage::Kind::Bitmap);
    EXPECT_EQ(pages[1].data, std::vector<uint8_t>{0xFF});
}

TEST(ReadPnm, BadInputIsRefusedWithAReason) {
    struct Case { const char* name; std::string file; const char* reason; };
    const Case cases[] = {
        {"empty", "", "no image"},
        {"not pnm", "GIF89a", "not a PBM"},
        {"zero width", "P5 0 2 255\n", "empty image"},
        {"huge", "P5 100000 2 255\n", "too large"},
        {"truncated raw", std::string("P5 3 2 255\n\x00\x01", 13), "truncated"},
        {"truncated plain", "P2 2 2 255 1 2 3", "truncated"},
        {"sample above maxval", "P2 1 1 10 11", "truncated or bad"},
        {"maxval zero", "P5 1 1 0\n\x00", "maximum"},
        {"garbage after image", std::string("P5 1 1 255\n\x00xyz", 15), "image 2"},
    };
    // Each case matches only a part of the message. Bytes after a complete image are read as the
    // start of another image, so that error names image 2.
    for (const auto& c : cases) {
        std::vector<PageImage> pages;
        std::string error;
        EXPECT_FALSE(Read(c.file, pages, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
