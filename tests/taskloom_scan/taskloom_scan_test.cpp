// taskloom-job scan against tq482-sim, both as their own processes; the
// files it writes are read with independent tools (pdftoppm, pdfinfo,
// tiffinfo, tifftopnm) and compared with the paper on the glass.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/scan/scan_settings.h"
#include "common/pnm/pnm.h"
#include "platform/locations/locations.h"
#include "tests/support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;
using tq482::pnm::Format;
using tq482::pnm::Image;
using tq482::test::Resample;
using tq482::test::RunProgram;

// A page at 300 dpi: light shading with solid dark blocks (text-like
// edges) for line art, or smooth shading over most levels for grey.
Image Glass(int w, int h, bool blocks = true) {
    Image img;
    img.format = Format::Grey;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blocks fill columns 40..79 of every 120 and rows 60..89 of every 120, so the dark
            // edges repeat across the whole page.
            const bool block = blocks && (x / 40) % 3 == 1 && (y / 30) % 4 == 2;
            // The shade runs 0..999 and steps diagonally; it gives line art 150..249, all above
            // the 128 threshold, and grey 60..249 (999 * 19 / 100 = 189).
            const int shade = (x * 7 + y * 3) % 1000;
            img.pixels[size_t(y) * w + x] = block ? 20 : static_cast<uint8_t>(blocks ? 150 + shade / 10 : 60 + shade * 19 / 100);
        }
    return img;
}

// Reads the whole file as bytes; the caller gets whatever the stream delivered, with no error
// reported.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own output folder named after the test, one simulator process and a device
// variable that points the job at that simulator's socket.
class TaskloomScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tq482::platform::Locate(tq482::platform::Location::Temp) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears files left by an earlier run of the same test, so the file counts and the
        // empty-folder check see only this run.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        // The socket name is the same for every test, so only one simulator is expected to run at
        // a time.
        socket_ = (tq482::platform::Locate(tq482::platform::Location::RunDir) / "taskloom_scan.sock").string();
        ::setenv("TQ482_DEVICE", ("sim:" + socket_).c_str(), 1);
    }
    // Later tests in the same process would otherwise inherit the device set here, or the one
    // overridden by the usage test.
    void TearDown() override { ::unsetenv("TQ482_DEVICE"); }
    void StartSim(const Image& glass, int feederPages = 0) {
        // The ideal-sensor flag and the saved glass image let the tests compare output with the
        // image pixel for pixel.
        std::vector<std::string> args = {"--glass", tq482::test::SaveImage(dir_ / "glass.pgm", glass), "--ideal-sensor"};
        // Every feeder page is a copy of the same glass image, so each page should match it; zero
        // pages leaves only the flatbed.
        for (int i = 0; i < feederPages; ++i) {
            args.push_back("--feeder");
            args.push_back(tq482::test::SaveImage(dir_ / ("feeder" + std::to_string(i) + ".pgm"), glass));
        }
        ASSERT_TRUE(sim_.Start(SIM_PROGRAM_PATH, socket_, args)) << "the simulator did not start";
    }
    // Runs the job; its standard output (the files written) in `files`.
    int Job(std::vector<std::string> args, std::vector<std::string>* files = nullptr) {
        // The arguments are taken by value, so prepending the program, the scan verb, the library
        // and the output folder does not change the caller's vector; the caller's options follow
        // these.
        args.insert(args.begin(), {TASKLOOM_JOB_PATH, "scan", "--library", COBALT_LIBRARY_PATH, "-o",
                                   (dir_ / "out").string()});
        tq482::test::RunOptions o;
        o.stdoutPath = (dir_ / "job.out").string();
        o.stderrPath = (dir_ / "job.err").string();
        const int rc = RunProgram(args, o);
        // The job prints one written path per line, and the list is read whatever the exit code.
        if (files) {
            std::istringstream lines(ReadFile(dir_ / "job.out"));
            for (std::string l; std::getline(lines, l);) files->push_back(l);
        }
        return rc;
    }
    std::string Tool(const std::vector<std::string>& args) {
        tq482::test::RunOptions o;
        o.stdoutPath = (dir_ / "tool.out").string();
        o.stderrPath = (dir_ / "tool.err").string();
        // A tool failure is reported with its stderr, but its stdout is still returned so the
        // calling test can go on.
        EXPECT_EQ(RunProgram(args, o), 0) << args[0] << ": " << ReadFile(dir_ / "tool.err");
        return ReadFile(dir_ / "tool.out");
    }
    Image Render(const std::string& pdf, int page, int dpi, bool mono) {
        const fs::path stem = dir_ / "render";
        // Antialiasing is off so edges stay hard and match the thresholded expectation; the
        // single-file option names the output stem plus .pbm or .pgm, with no page number.
        Tool({"/usr/bin/pdftoppm", "-r", std::to_string(dpi), mono ? "-mono" : "-gray", "-aa", "no", "-aaVector",
              "no", "-f", std::to_string(page), "-l", std::to_string(page), "-singlefile", pdf, stem.string()});
        return tq482::test::LoadImage(stem.string() + (mono ? ".pbm" : ".pgm"));
    }
    std::string JobErr() { return ReadFile(dir_ / "job.err"); }

    fs::path dir_;
    std::string socket_;
    tq482::test::SimProcess sim_;
};

// Size 4 (4 x 2.5 in) centred on the 8.5-inch glass: left 225 hundredths =
// 675/300 in, lowered to the mode's alignment (4 for line art, 1 for grey),
// then the record's 8 units back.
constexpr int kLineArtLeft = 672 - 8, kGreyLeft = 675 - 8;

TEST_F(TaskloomScanTest, LineArtPdfPageMatchesTheGlass) {
    // 2550 x 900 is 8.5 x 3 inches at 300 dpi; size 4 then gives a 1200 x 750 window, 4 x 2.5
    // inches.
    const Image glass = Glass(2550, 900);
    StartSim(glass);
    std::vector<std::string> files;
    ASSERT_EQ(Job({"--to", "pdf", "--mode", "lineart", "--resolution", "300", "--size", "4"}, &files), 0) << JobErr();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).extension(), ".pdf");
    // The image list names the encoding, so this checks the line art is stored with CCITT
    // compression.
    EXPECT_NE(Tool({"/usr/bin/pdfimages", "-list", files[0]}).find("ccitt"), std::string::npos);

    // The window thresholded.
    const Image want = Resample(glass, kLineArtLeft, 0, 1200, 750, 300, Format::Grey);
    const Image got = Render(files[0], 1, 300, true);
    ASSERT_EQ(got.width, 1200);
    ASSERT_EQ(got.height, 750);
    size_t same = 0;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            // PBM rows hold 8 pixels per byte, leftmost in the high bit, 1 meaning black, and each
            // row is padded to RowBytes.
            const bool black = (got.pixels[size_t(y) * got.RowBytes() + x / 8] >> (7 - x % 8)) & 1;
            same += black == (want.pixels[size_t(y) * want.width + x] < 128);
        }
    // Of 1200 * 750 = 900000 pixels, at most 4500 may disagree.
    EXPECT_GE(double(same) / (got.width * got.height), 0.995);
}

TEST_F(TaskloomScanTest, GreyPdfPageMatchesTheGlass) {
    // Smooth paper: the renderer may place sharp edges a pixel off.
    const Image glass = Glass(2550, 900, false);
    StartSim(glass);
    std::vector<std::string> files;
    ASSERT_EQ(Job({"--to", "pdf", "--mode", "gray", "--resolution", "300", "--size", "4"}, &files), 0) << JobErr();
    ASSERT_EQ(files.size(), 1u);
    // Grey pages are expected as JPEG data rather than CCITT.
    EXPECT_NE(Tool({"/usr/bin/pdfimages", "-list", files[0]}).find("jpeg"), std::string::npos);
    // JPEG data of the window through the default tone curve.
    const auto tone = tq482::app::scan::BuildToneTable(tq482::app::scan::ScanSettings{});
    Image wantGrey = Resample(glass, kGreyLeft, 0, 1200, 750, 300, Format::Grey);
    // The tone table is indexed by the input level, so each expected pixel takes the level the
    // default settings would produce.
    for (uint8_t& v : wantGrey.pixels) v = tone[v];
    const Image gotGrey = Render(files[0], 1, 300, false);
    ASSERT_EQ(gotGrey.width, 1200);
    ASSERT_EQ(gotGrey.height, 750);
    // JPEG is lossy, so a PSNR floor of 30 dB replaces an exact comparison.
    EXPECT_GE(tq482::test::LevelFitPsnr(gotGrey, wantGrey), 30.0);
}

TEST_F(TaskloomScanTest, FeederPagesInOnePdfAndG4Tiffs) {
    // Three feeder pages are loaded, and the first job is expected to use all of them.
    StartSim(Glass(2550, 900), 3);
    std::vector<std::string> files;
    ASSERT_EQ(Job({"--to", "pdf", "--size", "4"}, &files), 0) << JobErr();
    ASSERT_EQ(files.size(), 1u);
    const std::string pdfInfo = Tool({"/usr/bin/pdfinfo", files[0]});
    // The spacing after the label is matched exactly as the tool prints it.
    EXPECT_NE(pdfInfo.find("Pages:           3\n"), std::string::npos) << pdfInfo;
    // The feeder is empty now: the flatbed page, one G4 TIFF without a page suffix.
    files.clear();
    ASSERT_EQ(Job({"--to", "tiff", "--mode", "lineart", "--size", "4"}, &files), 0) << JobErr();
    ASSERT_EQ(files.size(), 1u);
    // Only the stem's length is compared with a 15-character sample, so any page suffix would make
    // it longer.
    EXPECT_EQ(fs::path(files[0]).stem().string().size(), std::string("20240305-090704").size());
    const std::string info = Tool({"/usr/bin/tiffinfo", files[0]});
    EXPECT_NE(info.find("Compression Scheme: CCITT Group 4"), std::string::npos) << info;
    // No resolution was given, and 600 x 375 for 4 x 2.5 inches means 150 dpi.
    EXPECT_NE(info.find("Image Width: 600 Image Length: 375"), std::string::npos) << info;
}

TEST_F(TaskloomScanTest, MailGetsOneAttachmentPerPage) {
    StartSim(Glass(2550, 900), 2);
    // A stand-in mail helper first on the PATH records its arguments.
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const fs::path record = dir_ / "xdg-email.args";
    {
        // The script writes each argument on its own line, replacing the record on every run.
        std::ofstream(bin / "xdg-email") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
    }
    // Owner read, write and execute are enough for the job to run the script.
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    // An unset PATH becomes an empty string, so restoring it later never dereferences null.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    std::vector<std::string> files;
    // The result is kept and PATH restored before any assertion, so a failing assertion cannot
    // leave the changed PATH behind.
    const int rc = Job({"--to", "mail", "--format", "jpeg", "--size", "4"}, &files);
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(rc, 0) << JobErr();
    ASSERT_EQ(files.size(), 2u);
    std::string want;
    // The expected arguments are one attach flag per page, in the order the job printed the files.
    for (const auto& f : files) want += "--attach\n" + f + "\n";
    EXPECT_EQ(ReadFile(record), want);
    // The stem's characters after the first 15 are the page suffix; the second page carries -2.
    EXPECT_EQ(fs::path(files[1]).stem().string().substr(15), "-2");
}

TEST_F(TaskloomScanTest, UsageAndAMissingScanner) {
    // Exit code 2 means a usage error: an unknown destination here, and 200 dpi on the next line.
    EXPECT_EQ(Job({"--to", "fax"}), 2);
    EXPECT_EQ(Job({"--to", "pdf", "--resolution", "200"}), 2);
    EXPECT_EQ(Job({"--help"}), 0);
    ::setenv("TQ482_DEVICE", ("sim:" + (dir_ / "nothing.sock").string()).c_str(), 1);
    // With no simulator behind the socket, the job fails with 1.
    EXPECT_EQ(Job({"--to", "pdf"}), 1);
    // The folder was emptied in SetUp, so any file here came from the failed job.
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

}  // namespace
