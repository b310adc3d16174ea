#include <gtest/gtest.h>

#include <cstring>

#include "common/pnm/pnm.h"

namespace tq482::pnm {
namespace {

Image ParseOk(const std::string& text) {
    Image img;
    std::string error;
    EXPECT_TRUE(Parse({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, img, error)) << error;
    return img;
}

TEST(PnmTest, ParsesTheThreeBinaryFormats) {
    Image g = ParseOk(std::string("P5\n# comment\n3 2\n255\n", 21) + std::string("\x00\x7f\xff\x10\x20\x30", 6));
    EXPECT_EQ(g.format, Format::Grey);
    EXPECT_EQ(g.width, 3);
    EXPECT_EQ(g.pixels, (std::vector<uint8_t>{0x00, 0x7f, 0xff, 0x10, 0x20, 0x30}));
    // maxval 15 is scaled to 0..255.
    Image c = ParseOk(std::string("P6 1 1 15 ") + std::string("\x0f\x00\x05", 3));
    EXPECT_EQ(c.pixels, (std::vector<uint8_t>{255, 0, 85}));
    Image b = ParseOk(std::string("P4\n9 2\n") + std::string("\xff\x80\x00\x00", 4));
    EXPECT_EQ(b.RowBytes(), 2u);
    EXPECT_EQ(b.pixels.size(), 4u);
    EXPECT_EQ(Header(Format::Colour, 4, 5), "P6\n4 5\n255\n");
}

TEST(PnmTest, RejectsBadInputWithAReason) {
    const char* bad[] = {"", "P3\n1 1\n255\n0", "P5\n0 1\n255\n", "P5\n2 2\n255\n\x01", "P5\n1 1\n65535\n\x01\x02",
                         "P5 1", "P5\n99999999 1\n255\n", "P6\n1 1\n255"};
    for (const char* text : bad) {
        Image img;
        img.width = 7;
        std::string error;
        EXPECT_FALSE(Parse({reinterpret_cast<const uint8_t*>(text), std::strlen(text)}, img, error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(img.width, 7);  // untouched
    }
}

}  // namespace
}  // namespace tq482::pnm
