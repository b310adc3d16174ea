// cobalt-scan against tq482-sim, both as their own processes, the device
// reached through TQ482_DEVICE.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/pnm/pnm.h"
#include "platform/locations/locations.h"
#include "platform/usb/sim_control.h"
#include "tests/support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;
using tq482::pnm::Format;
using tq482::pnm::Image;

using tq482::test::Paper;
using tq482::test::Resample;
using tq482::platform::usb::sim::ControlOutcome;
using tq482::platform::usb::sim::SendControl;
using tq482::test::RunProgram;

// Each test gets its own temporary directory named after the test. The fixture points TQ482_DEVICE
// at a simulator socket in the run directory and runs cobalt-scan as a child process against a
// simulator it starts.
class CobaltScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tq482::platform::Locate(tq482::platform::Location::Temp) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
        // The socket name is the same for every test, and the "sim:" prefix in TQ482_DEVICE
        // selects the simulator transport; setenv overwrites any earlier value, so the tool run
        // later finds this one.
        socket_ = (tq482::platform::Locate(tq482::platform::Location::RunDir) / "cobalt_scan.sock").string();
        ::setenv("TQ482_DEVICE", ("sim:" + socket_).c_str(), 1);
    }
    // Unsetting the variable keeps a value from this test, including the one set in
    // ReportsAMissingScannerAndBadUsage, out of the next test.
    void TearDown() override { ::unsetenv("TQ482_DEVICE"); }
    // The glass image and each feeder page are saved as PNM files in the test directory and passed
    // as --glass and --feeder options after any caller arguments, with feeder pages in vector
    // order. idealSensor adds --ideal-sensor; the calibration test leaves it off to get the uneven
    // sensor.
    void StartSim(const Image& glass, const std::vector<Image>& feeder, bool idealSensor = true,
                  std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--glass", Save("glass.pnm", glass)});
        if (idealSensor) args.push_back("--ideal-sensor");
        for (size_t i = 0; i < feeder.size(); ++i) {
            args.push_back("--feeder");
            args.push_back(Save("feeder" + std::to_string(i) + ".pnm", feeder[i]));
        }
        // A failed ASSERT here returns only from StartSim, but the failure is still recorded
        // against the test.
        ASSERT_TRUE(sim_.Start(SIM_PROGRAM_PATH, socket_, args)) << "the simulator did not start";
    }
    std::string Save(const std::string& name, const Image& img) { return tq482::test::SaveImage(dir_ / name, img); }
    Image Load(const std::string& name) { return tq482::test::LoadImage(dir_ / name); }
    // The tool path and --library go in front, so callers pass only scan options. Tests below
    // expect the returned exit code to be 0 on success, 1 on failure, 2 on bad usage and 3 on
    // cancel.
    int Scan(std::vector<std::string> args) {
        args.insert(args.begin(), {COBALT_SCAN_PATH, "--library", COBALT_LIBRARY_PATH});
        return RunProgram(args);
    }

    fs::path dir_;
    std::string socket_;
    tq482::test::SimProcess sim_;
};

TEST_F(CobaltScanTest, ScansTheGlassInGreyAndColour) {
    const Image glass = Paper(700, 500, Format::Colour, 1);
    StartSim(glass, {});
    ASSERT_EQ(Scan({"--mode", "gray", "--resolution", "300", "--area", "10,20,400,300", "-o", (dir_ / "g.pgm").string()}), 0);
    const Image grey = Load("g.pgm");
    // With the ideal sensor, the grey scan must equal this resampled area of the glass pixel for
    // pixel.
    const Image expectGrey = Resample(glass, 10, 20, 400, 300, 300, Format::Grey);
    EXPECT_EQ(grey.format, Format::Grey);
    EXPECT_EQ(grey.width, expectGrey.width);
    EXPECT_EQ(grey.height, expectGrey.height);
    EXPECT_TRUE(grey.pixels == expectGrey.pixels);

    ASSERT_EQ(Scan({"--mode", "color", "--resolution", "150", "--area", "0,0,600,480", "-o", (dir_ / "c.ppm").string()}), 0);
    const Image colour = Load("c.ppm");
    const Image expectColour = Resample(glass, 0, 0, 600, 480, 150, Format::Colour);
    // At 150 the 600 by 480 area comes out as 300 by 240, half its size in each direction.
    EXPECT_EQ(colour.width, 300);
    EXPECT_EQ(colour.height, 240);
    EXPECT_TRUE(colour.pixels == expectColour.pixels);
}

// From the -o name page.pgm, the tool writes page-1.pgm, page-2.pgm and so on, one file per fed
// page.
TEST_F(CobaltScanTest, FeederJobWritesOneFilePerPageAndStopsWhenEmpty) {
    const std::vector<Image> pages = {Paper(400, 300, Format::Grey, 2), Paper(400, 300, Format::Grey, 3),
                                      Paper(400, 300, Format::Grey, 4)};
    StartSim(Paper(10, 10, Format::Grey, 0), pages);
    ASSERT_EQ(Scan({"--source", "feeder", "--resolution", "150", "--area", "0,0,400,300", "-o",
                    (dir_ / "page.pgm").string()}),
              0);
    for (int i = 0; i < 3; ++i) {
        const Image got = Load("page-" + std::to_string(i + 1) + ".pgm");
        EXPECT_TRUE(got.pixels == Resample(pages[i], 0, 0, 400, 300, 150, Format::Grey).pixels) << "page " << i + 1;
    }
    // There is no fourth file: the job ends when the three pages run out instead of writing an
    // empty page.
    EXPECT_FALSE(fs::exists(dir_ / "page-4.pgm"));
    // The feeder is empty now: a clear failure, no file.
    EXPECT_EQ(Scan({"--source", "feeder", "-o", (dir_ / "more.pgm").string()}), 1);
    EXPECT_FALSE(fs::exists(dir_ / "more-1.pgm"));
}

// Ctrl-C while the device holds back the image: the scan ends at once as
// cancelled (not after the read's time-out, not as an error), and the device
// and its lock are free for the next scan.
TEST_F(CobaltScanTest, InterruptOnAStalledDeviceCancelsAndFreesTheDevice) {
    StartSim(Paper(400, 300, Format::Grey, 5), {}, true, {"--fault", "stall:op=0x28,type=0"});
    // This run is not made through Scan because it must run in the background, with stderr going
    // to a log file.
    const std::vector<std::string> args = {COBALT_SCAN_PATH, "--library", COBALT_LIBRARY_PATH, "--no-calibrate",
                                           "--resolution", "150", "--area", "0,0,400,300", "-o",
                                           (dir_ / "cut.pgm").string()};
    pid_t pid = 0;
    const std::string log = (dir_ / "cut.log").string();
    // With background set, RunProgram returns as soon as the child is started and stores its pid;
    // WaitProgram collects the exit status later.
    ASSERT_EQ(RunProgram(args, {.stderrPath = log, .background = &pid}), 0);
    // Interrupt once the image READ is at the device (held there by the stall).
    auto readHeld = [&] {
        const auto r = SendControl(socket_, "transcript 200");
        // The simulator's recent transcript is read over its control socket and searched for the
        // bytes of the read command. Only a Done reply counts, so a failed control request just
        // leads to another poll.
        return r.outcome == ControlOutcome::Done && r.text.find("28 00 00 00 0a 0d") != std::string::npos;
    };
    bool held = false;
    // The loop polls every 10 ms, up to 6000 times.
    for (int i = 0; i < 6000 && !(held = readHeld()); ++i) ::usleep(10000);  // up to a minute on a loaded machine
    ASSERT_TRUE(held);
    ::kill(pid, SIGINT);
    // Exit code 3 is the cancelled status, which is different from 1 for a failed scan.
    EXPECT_EQ(tq482::test::WaitProgram(pid), 3);
    std::ifstream in(log);
    const std::string messages{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(messages.find("cobalt-scan: cancelled"), std::string::npos) << messages;
    // The word "error" must not appear anywhere in stderr, so a cancel is never reported as an
    // error.
    EXPECT_EQ(messages.find("error"), std::string::npos) << messages;
    EXPECT_FALSE(fs::exists(dir_ / "cut.pgm"));
    // The stall was for the first image read only.
    EXPECT_EQ(Scan({"--no-calibrate", "--resolution", "150", "--area", "0,0,400,300", "-o", (dir_ / "next.pgm").string()}),
              0);
}

// A socket that nothing serves means there is no scanner, so the tool exits with 1 and writes no
// file. An unknown mode gives 2 even with no scanner to reach, and --help gives 0.
TEST_F(CobaltScanTest, ReportsAMissingScannerAndBadUsage) {
    ::setenv("TQ482_DEVICE", ("sim:" + (dir_ / "nothing.sock").string()).c_str(), 1);
    EXPECT_EQ(Scan({"-o", (dir_ / "x.pgm").string()}), 1);
    EXPECT_FALSE(fs::exists(dir_ / "x.pgm"));
    EXPECT_EQ(Scan({"--mode", "sepia", "-o", (dir_ / "x.pgm").string()}), 2);
    EXPECT_EQ(Scan({"--help"}), 0);
}

}  // namespace

// The simulator's own sensor is uneven across the page until the tool's
// calibration (on unless --no-calibrate) has sent it shading tables; then a
// white page reads flat, and the halftones of it keep its grey.
TEST_F(CobaltScanTest, CalibrateFlattensAWhitePage) {
    Image white;
    white.format = Format::Grey;
    white.width = 2550;
    white.height = 60;
    white.pixels.assign(size_t{2550} * 60, 255);
    // Without --ideal-sensor, the simulator applies its own uneven response across the page.
    StartSim(white, {}, /*idealSensor=*/false);
    // Each column is averaged over all rows, so the returned spread (highest minus lowest column
    // mean) measures unevenness across the page. The mean of the column means is written to mean,
    // which each call overwrites.
    auto columnSpread = [&](const std::string& name, double& mean) {
        const Image img = Load(name);
        std::vector<double> col(static_cast<size_t>(img.width), 0);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) col[x] += img.pixels[static_cast<size_t>(y) * img.width + x];
        double lo = 1e9, hi = 0, sum = 0;
        for (double& c : col) {
            c /= img.height;
            lo = std::min(lo, c), hi = std::max(hi, c), sum += c;
        }
        mean = sum / static_cast<double>(col.size());
        return hi - lo;
    };
    const std::vector<std::string> area = {"--resolution", "150", "--area", "0,0,2550,60"};
    // The shared area options and the output path go after the extra options, so every scan covers
    // the same 2550 by 60 strip.
    auto scan = [&](std::vector<std::string> extra, const std::string& out) {
        extra.insert(extra.end(), area.begin(), area.end());
        extra.insert(extra.end(), {"-o", (dir_ / out).string()});
        return Scan(extra);
    };
    double mean = 0;
    ASSERT_EQ(scan({"--no-calibrate"}, "before.pgm"), 0);
    EXPECT_GT(columnSpread("before.pgm", mean), 40.0);
    ASSERT_EQ(scan({}, "after.pgm"), 0);
    EXPECT_LE(columnSpread("after.pgm", mean), 2.0);  // flat within 2 of 255 levels
    // This mean comes from after.pgm, and the halftone checks below compare against it. The
    // flattened level is expected near 240, not 255.
    EXPECT_NEAR(mean, 240.0, 2.0);

    for (const char* halftone : {"dither", "diffusion"}) {
        ASSERT_EQ(scan({"--mode", "halftone", "--halftone", halftone}, "ht.pbm"), 0);
        const Image ht = Load("ht.pbm");
        size_t black = 0;
        // PBM packs eight pixels per byte with set bits as black, so popcount counts black pixels.
        for (uint8_t b : ht.pixels) black += static_cast<size_t>(__builtin_popcount(b));
        // The black fraction becomes a grey level on 0 to 255; for example, 6% black gives 255 ×
        // 0.94 ≈ 240.
        const double grey = 255.0 * (1.0 - double(black) / (double(ht.width) * ht.height));
        // Ordered dither may be up to 28 levels off the calibrated grey, while error diffusion
        // must be within 2.
        EXPECT_NEAR(grey, mean, std::string(halftone) == "dither" ? 28.0 : 2.0) << halftone;
    }
}
