/*
 * Checks the PNM readers: Parse takes one raw 8-bit image, ParseAll takes every PBM, PGM and PPM
 * form and several images in one input, and RowReader streams rows from a file or an open stream.
 * The streamed rows must match what ParseAll gives for the same bytes. A refused input returns
 * false with a one-line reason, and Parse leaves its image as it was.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/pnm/pnm.h"
#include "common/pnm/row_reader.h"

namespace tq482::pnm {
namespace {

// The span points into s without copying, so each string passed here, temporaries included, is
// parsed within the same full expression.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A failed parse is reported with its error, but the image is still returned so the checks after
// it run.
Image ParseOk(const std::string& text) {
    Image img;
    std::string error;
    EXPECT_TRUE(Parse(Bytes(text), img, error)) << error;
    return img;
}

TEST(PnmTest, ParsesTheThreeBinaryFormats) {
    // Lengths are given explicitly because the pixel bytes begin with a zero byte, which would end
    // a string built from a C string.
    Image g = ParseOk(std::string("P5\n# comment\n3 2\n255\n", 21) + std::string("\x00\x7f\xff\x10\x20\x30", 6));
    EXPECT_EQ(g.format, Format::Grey);
    EXPECT_EQ(g.width, 3);
    EXPECT_EQ(g.pixels, (std::vector<uint8_t>{0x00, 0x7f, 0xff, 0x10, 0x20, 0x30}));
    // maxval 15 is scaled to 0..255.
    Image c = ParseOk(std::string("P6 1 1 15 ") + std::string("\x0f\x00\x05", 3));
    // Samples are scaled by 255 / 15, so 15 gives 255 and 5 gives 85.
    EXPECT_EQ(c.pixels, (std::vector<uint8_t>{255, 0, 85}));
    // Nine pixels take two packed bytes a row, so two rows make four bytes.
    Image b = ParseOk(std::string("P4\n9 2\n") + std::string("\xff\x80\x00\x00", 4));
    EXPECT_EQ(b.RowBytes(), 2u);
    EXPECT_EQ(b.pixels.size(), 4u);
    EXPECT_EQ(Header(Format::Colour, 4, 5), "P6\n4 5\n255\n");
}

TEST(PnmTest, RejectsBadInputWithAReason) {
    // Parse takes raw 8-bit images only: plain and 16-bit ones are refused too.
    const char* bad[] = {"", "P3\n1 1\n255\n0", "P5\n0 1\n255\n", "P5\n2 2\n255\n\x01", "P5\n1 1\n65535\n\x01\x02",
                         "P5 1", "P5\n99999999 1\n255\n", "P6\n1 1\n255", "P5 1 1 15\n\x10"};
    for (const char* text : bad) {
        Image img;
        // Preset so that a refused parse can be seen to leave the image unchanged.
        img.width = 7;
        std::string error;
        // Lengths come from strlen, so none of these inputs may hold a zero byte.
        EXPECT_FALSE(Parse({reinterpret_cast<const uint8_t*>(text), std::strlen(text)}, img, error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(img.width, 7);  // untouched
    }
}

TEST(PnmParseAll, EveryFormatGivesTheSamePixels) {
    // A 3 x 2 picture: black, white, black / white, black, white.
    struct Case { const char* name; std::string file; Format format; std::vector<uint8_t> data; };
    // Bits pack high bit first with 1 for black, so 101 is 0xA0 and 010 is 0x40; the 16-bit sample
    // 0x8000 gives 32768 * 255 / 65535 = 127.5, rounded to 128.
    const Case cases[] = {
        {"plain PBM", "P1\n# comment\n3 2\n101\n010\n", Format::Bitmap, {0xA0, 0x40}},
        {"plain PBM packed", "P1 3 2 101010", Format::Bitmap, {0xA0, 0x40}},
        {"raw PBM", std::string("P4\n3 2\n\xA0\x40", 9), Format::Bitmap, {0xA0, 0x40}},
        {"plain PGM maxval 15", "P2 3 2 15 0 15 0 15 0 15", Format::Grey, {0, 255, 0, 255, 0, 255}},
        {"raw PGM", std::string("P5 3 2 255\n\x00\xff\x00\xff\x00\xff", 17), Format::Grey, {0, 255, 0, 255, 0, 255}},
        {"raw PGM 16-bit", std::string("P5 3 1 65535\n\x00\x00\x80\x00\xff\xff", 19), Format::Grey, {0, 128, 255}},
        {"plain PPM", "P3 1 2 255 1 2 3 4 5 6", Format::Colour, {1, 2, 3, 4, 5, 6}},
        {"raw PPM", std::string("P6 1 1 255\n\x01\x02\x03", 14), Format::Colour, {1, 2, 3}},
        // Comments may end with a carriage return; samples round to the nearest 8-bit value.
        {"CR comment, raw PGM maxval 3", std::string("P5 #x\r3 1 3\n\x01\x02\x03", 15), Format::Grey, {85, 170, 255}},
    };
    for (const auto& c : cases) {
        std::vector<Image> pages;
        std::string error;
        ASSERT_TRUE(ParseAll(Bytes(c.file), pages, error)) << c.name << ": " << error;
        ASSERT_EQ(pages.size(), 1u) << c.name;
        EXPECT_EQ(pages[0].format, c.format) << c.name;
        EXPECT_EQ(pages[0].pixels, c.data) << c.name;
    }
}

TEST(PnmParseAll, SeveralImagesMakeSeveralPages) {
    std::vector<Image> pages;
    std::string error;
    // Two images with nothing between the first's pixel bytes and the next P4; the newline after
    // the second image is accepted.
    ASSERT_TRUE(ParseAll(Bytes(std::string("P5 2 1 255\n\x10\x20P4 8 1\n\xff\n", 22)), pages, error)) << error;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].width, 2);
    EXPECT_EQ(pages[1].format, Format::Bitmap);
    EXPECT_EQ(pages[1].pixels, std::vector<uint8_t>{0xFF});
}

TEST(PnmParseAll, BadInputIsRefusedWithAReason) {
    struct Case { const char* name; std::string file; const char* reason; int maxSide = kMaxSide; };
    // Maxval 1000 means two bytes a sample, so three bytes cut off the second sample; 0x03E9 is
    // 1001, above 1000; the bytes after the first image are reported as image 2.
    const Case cases[] = {
        {"empty", "", "no image"},
        {"not pnm", "GIF89a", "not a PBM"},
        {"zero width", "P5 0 2 255\n", "empty image"},
        {"huge", "P5 100000 2 255\n", "too large"},
        {"above the caller's limit", "P5 48001 1 255\n", "at most 48000", 48000},
        {"truncated raw", std::string("P5 3 2 255\n\x00\x01", 13), "truncated"},
        {"truncated raw 16-bit", std::string("P5 2 1 1000\n\x00\x01\x02", 15), "truncated"},
        {"truncated plain", "P2 2 2 255 1 2 3", "truncated"},
        // A few bytes must not make the reader set aside room for the claimed size.
        {"tiny file, huge plain image", "P3 65535 65535 255 1", "truncated"},
        {"bad plain PBM digit", "P1 2 1 12", "truncated or bad"},
        {"sample above maxval", "P2 1 1 10 11", "truncated or bad"},
        {"raw sample above maxval", std::string("P5 1 1 1000\n\x03\xe9", 14), "above the maximum"},
        {"maxval zero", "P5 1 1 0\n\x00", "maximum"},
        {"maxval above 16 bits", "P5 1 1 65536\n\x00", "maximum"},
        {"no space after raw header", "P5 1 1 255", "header end"},
        {"garbage after image", std::string("P5 1 1 255\n\x00xyz", 15), "image 2"},
    };
    for (const auto& c : cases) {
        std::vector<Image> pages;
        std::string error;
        EXPECT_FALSE(ParseAll(Bytes(c.file), pages, error, c.maxSide)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        // Every reason must fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
    }
    // The images before the fault are kept.
    std::vector<Image> pages;
    std::string error;
    // This is the same input as the garbage case: ParseAll returns false yet keeps the image it
    // finished.
    EXPECT_FALSE(ParseAll(Bytes(std::string("P5 1 1 255\n\x00xyz", 15)), pages, error));
    EXPECT_EQ(pages.size(), 1u);
}

}  // namespace
}  // namespace tq482::pnm

namespace tq482::pnm {
namespace {

// Reading a file a row at a time gives what reading it whole gives, across
// the reader's blocks, with rows left unread passed over (and still checked).
TEST(PnmRowReader, StreamsAFileAsParseAllReadsIt) {
    // 4000 pixels pack into 500 bytes a row, and 700 rows make 350,000 bytes.
    std::string file = "P4\n4000 700\n";  // 350 kB: longer than one block
    for (int i = 0; i < 500 * 700; ++i) file += static_cast<char>(i * 7 % 251);
    file += "\n# plain\nP2 3 2 9\n0 9 4\n1 2 3\n";
    // The samples 1000, 0, 500 and 1 out of 1000 give 255, 0, 128 and 0.
    file += std::string("P5 2 2 1000\n\x03\xe8\x00\x00\x01\xf4\x00\x01", 20);
    file += std::string("P5 1 1 255\n\x42", 12);
    std::vector<Image> whole;
    std::string error;
    ASSERT_TRUE(ParseAll(Bytes(file), whole, error)) << error;
    ASSERT_EQ(whole.size(), 4u);

    const auto path = std::filesystem::temp_directory_path() / ("rows" + std::to_string(getpid()) + ".pnm");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    RowReader r;
    ASSERT_TRUE(r.OpenFile(path, error)) << error;
    // Rows read of each image; the rest are passed over.
    const int readRows[] = {650, 1, 0, 1};
    ImageInfo info;
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(r.NextImage(info, error)) << i << ": " << error;
        EXPECT_EQ(info.width, whole[i].width);
        EXPECT_EQ(info.format, whole[i].format);
        for (int y = 0; y < readRows[i]; ++y) {
            const uint8_t* row = r.ReadRow(error);
            ASSERT_TRUE(row) << error;
            // Each streamed row must equal row y of the whole-file parse, RowBytes bytes long.
            ASSERT_TRUE(std::equal(row, row + info.RowBytes(), &whole[i].pixels[y * info.RowBytes()])) << i << " row " << y;
        }
    }
    // After the last image NextImage returns false with an empty error, so the end of input is not
    // a fault.
    EXPECT_FALSE(r.NextImage(info, error));
    EXPECT_EQ(error, "");
    std::filesystem::remove(path);
}

// Where the input's length is unknown (a pipe), missing pixel data shows at
// the row that lacks it; the rows before it are delivered. Bad samples in
// rows never read are found when the reader passes over them.
TEST(PnmRowReader, FaultsInStreamedRowsShowWhereTheyAre) {
    // goodRows rows are read before the fault: 2 x 3 pixels need 6 bytes and 5 are given, so row 2
    // fails; 0x65 is 101, above maxval 100.
    struct Case {
        const char* name;
        std::string file;
        int goodRows;
        const char* reason;
    } cases[] = {
        {"raw rows cut short", std::string("P5 2 3 255\n\x01\x02\x03\x04\x05", 16), 2, "image 1: truncated pixel data"},
        {"16-bit sample cut in half", std::string("P5 1 2 1000\n\x00\x01\x02", 15), 1, "image 1: truncated pixel data"},
        {"plain rows cut short", "P2 2 3 9\n1 2 3 4 5", 2, "image 1: truncated or bad pixel data"},
        {"bad sample in a row passed over", std::string("P5 1 2 100\n\x01\x65P5 1 1 255\n\x00", 23), 0,
         "image 1: sample above the maximum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fmemopen gives a FILE* over the string, and OpenStream sees only the stream, as it would
        // a pipe.
        std::FILE* pipe = fmemopen(const_cast<char*>(c.file.data()), c.file.size(), "rb");
        ASSERT_TRUE(pipe);
        RowReader r;
        r.OpenStream(pipe);
        ImageInfo info;
        std::string error;
        ASSERT_TRUE(r.NextImage(info, error)) << error;
        for (int y = 0; y < c.goodRows; ++y) ASSERT_TRUE(r.ReadRow(error)) << y << ": " << error;
        // With rows delivered, the fault shows on the next ReadRow; with none read, NextImage
        // finds it while passing over the unread rows.
        if (c.goodRows > 0)
            EXPECT_EQ(r.ReadRow(error), nullptr);
        else
            EXPECT_FALSE(r.NextImage(info, error));
        EXPECT_EQ(error, c.reason);
        std::fclose(pipe);
    }
}

}  // namespace
}  // namespace tq482::pnm
