// Image files checked with independent tools (libtiff's and netpbm's
// programs) and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/imaging/image_file.h"
#include "common/pnm/pnm.h"
#include "tests/support/scan_fixture.h"

namespace tq482::imaging {
namespace {

namespace fs = std::filesystem;

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh folder named after the test under TQ482_ROOT.
        dir_ = fs::path(std::getenv("TQ482_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // A page with text-like strokes, grey ramps or colour bands.
    static Bitmap Page(int bits, int w = 203, int h = 61) {
        Bitmap b;
        EXPECT_TRUE(b.Create(w, h, bits, 300, 150));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Ink falls in every third 7x5 block and on the last column. 8-bit pages ramp grey
                // from left to right. 24-bit pages ramp red across and green down, with blue fixed
                // at 0x40.
                const bool ink = (x / 7 + y / 5) % 3 == 0 || x == w - 1;
                const uint32_t c = bits == 1    ? (ink ? kBlack : kWhite)
                                   : bits == 8  ? uint32_t((x * 255 / w) * 0x010101)
                                                : uint32_t((x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40);
                b.SetPixel(x, y, c);
            }
        return b;
    }
    // Runs a converter with its output in a file.
    std::string Run(const std::vector<std::string>& args) {
        // The tool's stdout goes to a file that is read back whole. A nonzero exit fails the test,
        // but the output is still returned.
        const std::string out = (dir_ / "tool.out").string();
        test::RunOptions o;
        o.stdoutPath = out;
        o.stderrPath = (dir_ / "tool.err").string();
        EXPECT_EQ(test::RunProgram(args, o), 0) << args[0];
        std::ifstream in(out, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The PNM a tool made from our file, compared pixel by pixel.
    void ExpectSameAsPnm(const Bitmap& b, const std::string& pnmBytes, int tolerance) {
        // The test fails when any pixel's largest per-channel difference exceeds the tolerance; 0
        // demands identical pixels.
        pnm::Image img;
        std::string error;
        ASSERT_TRUE(pnm::Parse({reinterpret_cast<const uint8_t*>(pnmBytes.data()), pnmBytes.size()}, img, error)) << error;
        ASSERT_EQ(img.width, b.width());
        ASSERT_EQ(img.height, b.height());
        int worst = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const uint32_t want = b.Pixel(x, y);
                uint32_t got;
                if (img.format == pnm::Format::Bitmap) {
                    // PBM packs eight pixels per byte, most significant bit first, and a set bit
                    // is black.
                    got = (img.pixels[size_t(y) * img.RowBytes() + x / 8] >> (7 - x % 8)) & 1 ? kBlack : kWhite;
                } else if (img.format == pnm::Format::Grey) {
                    // A grey byte is copied into all three channels, like 0x808080.
                    got = img.pixels[size_t(y) * img.RowBytes() + x] * 0x010101u;
                } else {
                    const uint8_t* p = &img.pixels[size_t(y) * img.RowBytes() + size_t(x) * 3];
                    got = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
                }
                for (int s = 0; s < 24; s += 8)
                    worst = std::max(worst, std::abs(int((want >> s) & 0xFF) - int((got >> s) & 0xFF)));
            }
        EXPECT_LE(worst, tolerance);
    }
    fs::path dir_;
};

TEST_F(ImageFileTest, TiffFilesReadByLibtiffTools) {
    struct Case {
        int bits;
        FileFormat format;
        const char* compression;
        const char* photometric;
    };
    // BilevelTiff stores 1-bit pages with Group 4 compression; plain Tiff is uncompressed. Grey is
    // min-is-black, while 1-bit is min-is-white.
    const Case cases[] = {
        {1, FileFormat::BilevelTiff, "CCITT Group 4", "min-is-white"},
        {1, FileFormat::Tiff, "None", "min-is-white"},
        {8, FileFormat::Tiff, "None", "min-is-black"},
        {24, FileFormat::Tiff, "None", "RGB color"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const Bitmap page = Page(c.bits);
        const fs::path file = dir_ / "page.tif";
        ASSERT_EQ(Save(file, page, c.format, {}), SaveResult::Ok);
        const std::string info = Run({"/usr/bin/tiffinfo", file.string()});
        EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.compression), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Photometric Interpretation: ") + c.photometric), std::string::npos) << info;
        // The separate x and y dpi (300 and 150) must both reach the file's resolution tags.
        EXPECT_NE(info.find("Resolution: 300, 150 pixels/inch"), std::string::npos) << info;
        ExpectSameAsPnm(page, Run({"/usr/bin/tifftopnm", file.string()}), 0);
        Bitmap back;
        ASSERT_TRUE(Load(file, back));
        EXPECT_EQ(back.bits(), c.bits);
        EXPECT_EQ(back.yDpi(), 150);
        // The loaded bytes, padding included, must equal the saved ones.
        EXPECT_EQ(back.data(), page.data());
    }
}

TEST_F(ImageFileTest, BmpFilesReadByNetpbm) {
    for (int bits : {1, 8, 24}) {
        SCOPED_TRACE(bits);
        const Bitmap page = Page(bits);
        const fs::path file = dir_ / "page.bmp";
        ASSERT_EQ(Save(file, page, FileFormat::Bmp, {}), SaveResult::Ok);
        ExpectSameAsPnm(page, Run({"/usr/bin/bmptopnm", file.string()}), 0);
        Bitmap back;
        ASSERT_TRUE(Load(file, back));
        EXPECT_EQ(back.bits(), bits);
        EXPECT_EQ(back.xDpi(), 300);
        EXPECT_EQ(back.data(), page.data());
    }
}

TEST_F(ImageFileTest, JpegFilesReadByNetpbm) {
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        Bitmap page;
        ASSERT_TRUE(page.Create(160, 80, bits, 300, 300));
        for (int y = 0; y < 80; ++y)  // smooth content: JPEG keeps it closely
            for (int x = 0; x < 160; ++x) page.SetPixel(x, y, uint32_t(x + 40) << 16 | uint32_t(y * 2 + 60) << 8 | 90);
        const fs::path file = dir_ / "page.jpg";
        ASSERT_EQ(Save(file, page, FileFormat::Jpeg, {}), SaveResult::Ok);
        // JPEG loses detail, so each channel may be off by up to 8.
        ExpectSameAsPnm(page, Run({"/usr/bin/jpegtopnm", file.string()}), 8);
        Bitmap back;
        ASSERT_TRUE(Load(file, back));
        EXPECT_EQ(back.bits(), bits);
        EXPECT_EQ(back.xDpi(), 300);
    }
    // Quality falls as the argument rises: 2 → 100, 10 → 97, 255 → 1.
    EXPECT_EQ(JpegQualityFor(2), 100);
    EXPECT_EQ(JpegQualityFor(10), 97);
    EXPECT_EQ(JpegQualityFor(255), 1);
}

TEST_F(ImageFileTest, SavesNeverLeaveHalfFiles) {
    const Bitmap page = Page(8);
    const fs::path file = dir_ / "page.tif";
    {
        std::ofstream(file) << "keep";
    }
    // Not replacing: the old file stays.
    SaveOptions keep;
    keep.replace = false;
    // With replace off, an existing name gives Exists and the file is not touched.
    EXPECT_EQ(Save(file, page, FileFormat::Tiff, keep), SaveResult::Exists);
    // Stopped by the progress callback halfway: nothing written.
    SaveOptions stop;
    int calls = 0;
    // The comma operator counts the call and then lets the save go on only below 50 percent.
    stop.progress = [&](int percent) { return ++calls, percent < 50; };
    for (FileFormat f : {FileFormat::Tiff, FileFormat::Jpeg, FileFormat::Bmp})
        EXPECT_EQ(Save(file, page, f, stop), SaveResult::Stopped);
    // More than three calls over the three formats shows that progress is reported repeatedly
    // during a save, not only once.
    EXPECT_GT(calls, 3);
    // A folder that is not there.
    std::string error;
    EXPECT_EQ(Save(dir_ / "missing" / "x.tif", page, FileFormat::Tiff, {}, &error), SaveResult::Failed);
    EXPECT_FALSE(error.empty());
    // Only the old file remains: no temporary files.
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
    // Only the first file is left, which proves that no stopped or failed save left a temporary
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ImageFileTest, DamagedFilesAreRefused) {
    std::vector<uint8_t> tiff;
    ASSERT_TRUE(Encode(Page(1), FileFormat::BilevelTiff, 10, tiff));
    // Cuts at 3 bytes, 8 bytes and half the file must each fail with an error message.
    for (size_t cut : {size_t(3), size_t(8), tiff.size() / 2}) {
        Bitmap b;
        std::string error;
        EXPECT_FALSE(Decode(tiff.data(), cut, b, &error)) << cut;
        EXPECT_FALSE(error.empty());
    }
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(Encode(Page(8), FileFormat::Jpeg, 10, jpeg));
    Bitmap b;
    EXPECT_FALSE(Decode(jpeg.data(), 20, b));
}

}  // namespace
}  // namespace tq482::imaging
