// Watermarks from outside: tq482-watermarks edits the list, tq482-print prints
// white pages with the watermark through the render module (text drawn by the
// status monitor), and the stream's pages are decoded with jbigkit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/bitmap/bmp_fixture.h"
#include "tests/print/stream_reader.h"

namespace fs = std::filesystem;

namespace {

int Exec(const char* program, const std::vector<std::string>& args) {
    tq482::platform::ProcessOptions po;
    po.nullOutput = true;
    const auto r = tq482::platform::RunProcess(program, args, 120000, po);
    return r.end == tq482::platform::ProcessEnd::Ended ? r.exitCode : -1;
}

// White postcard pages at 600 dpi, printed with the options; the decoded job.
StreamJob PrintWhite(const fs::path& dir, int pages, std::vector<std::string> options) {
    const fs::path in = dir / "white.pbm", out = dir / "out.prn";
    {
        std::ofstream f(in, std::ios::binary);
        for (int p = 0; p < pages; ++p) f << "P1\n8 8\n" << std::string(64, '0') << "\n";
    }
    options.insert(options.begin(), {"--paper", "postcard", "-o", out.string()});
    options.push_back(in.string());
    EXPECT_EQ(Exec(TQ482_PRINT_PATH, options), 0);
    std::ifstream s(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
    StreamJob job;
    std::string error;
    EXPECT_TRUE(ReadStream(bytes, job, error)) << error;
    return job;
}

struct Count {
    size_t centre = 0, edges = 0, top = 0, bottom = 0, all = 0;
};
Count Black(const StreamPage& page) {
    Count c;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            if (!page.Black(x, y)) continue;
            ++c.all;
            const bool nearCentre = x > page.width / 4 && x < page.width * 3 / 4 && y > page.height / 4 &&
                                    y < page.height * 3 / 4;
            const bool nearEdge = x < page.width / 10 || x > page.width * 9 / 10 || y < page.height / 10 ||
                                  y > page.height * 9 / 10;
            c.centre += nearCentre;
            c.edges += nearEdge;
            (y < page.height / 2 ? c.top : c.bottom) += 1;
        }
    return c;
}

}  // namespace

TEST(PrintWatermark, TextWatermarkDarkensTheCentreOfEverySelectedPage) {
    const fs::path dir = bmptest::TestDir("print-wm-text");
    ASSERT_EQ(Exec(TQ482_WATERMARKS_PATH, {"add-text", "DRAFT", "DRAFT", "--size", "72", "--angle", "45"}), 0);
    EXPECT_EQ(Exec(TQ482_WATERMARKS_PATH, {"add-text", "DRAFT", "again"}), 1) << "names are unique";

    StreamJob job = PrintWhite(dir, 1, {"--watermark", "DRAFT"});
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_TRUE(job.jobFlags & 0x80) << "the job header says text watermark";
    const Count c = Black(job.pages[0]);
    EXPECT_GT(c.centre, 5000u);
    EXPECT_EQ(c.edges, 0u);

    // First page only: the second page stays white; after the first: the reverse.
    job = PrintWhite(dir, 2, {"--watermark", "DRAFT", "--watermark-pages", "first"});
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_GT(Black(job.pages[0]).centre, 5000u);
    EXPECT_EQ(Black(job.pages[1]).all, 0u);
    job = PrintWhite(dir, 2, {"--watermark", "DRAFT", "--watermark-pages", "after-first"});
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(Black(job.pages[0]).all, 0u);
    EXPECT_GT(Black(job.pages[1]).centre, 5000u);

    // Unknown name: refused before printing.
    EXPECT_EQ(Exec(TQ482_PRINT_PATH, {"--watermark", "NOPE", "-o", (dir / "x.prn").string(), (dir / "white.pbm").string()}), 2);
    ASSERT_EQ(Exec(TQ482_WATERMARKS_PATH, {"remove", "DRAFT"}), 0);
    EXPECT_EQ(Exec(TQ482_WATERMARKS_PATH, {"remove", "DRAFT"}), 1);
}

TEST(PrintWatermark, ImageWatermarkDarkensWhereThePictureIsBlack) {
    const fs::path dir = bmptest::TestDir("print-wm-image");
    bmptest::Picture p = bmptest::MakePicture(64, 64, 0xFFFFFF);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) p.At(x, y) = 0;
    bmptest::WriteFile(dir / "tophalf.bmp", bmptest::EncodeBmp(p, bmptest::Layout().Bits(24)));
    ASSERT_EQ(Exec(TQ482_WATERMARKS_PATH, {"add-image", "TOP", (dir / "tophalf.bmp").string()}), 0);
    const StreamJob job = PrintWhite(dir, 1, {"--watermark", "TOP"});
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_TRUE(job.jobFlags & 0x01) << "the job header says image watermark";
    const StreamPage& page = job.pages[0];
    const Count c = Black(page);
    const size_t half = size_t(page.width) * page.height / 2;
    // Black, lightened by the density step and screened: well over half of
    // the top is black; the bottom stays white but for the scaled edge.
    EXPECT_GT(c.top, half * 6 / 10);
    EXPECT_LT(c.bottom, half / 50);
    ASSERT_EQ(Exec(TQ482_WATERMARKS_PATH, {"remove", "TOP"}), 0);
}
