// The real scanimage, through SANE's dll backend and libsane-tq482 from the
// build tree, against tq482-sim: each program its own process, the device
// reached through TQ482_DEVICE and SANE's configuration private to the test
// (SANE_CONFIG_DIR holds a dll.conf that names only tq482).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/pnm/pnm.h"
#include "platform/locations/locations.h"
#include "tests/support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;
using tq482::pnm::Format;
using tq482::pnm::Image;
using tq482::test::LevelFitPsnr;
using tq482::test::Paper;
using tq482::test::Resample;
using tq482::test::RunProgram;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an exception, so a failed run shows up as a failed search in the checks.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a fresh directory for its images, outputs and SANE configuration. The environment
// variables set here are inherited by every scanimage process the test launches.
class ScanimageTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef TQ482_SANITIZED_BACKEND
        GTEST_SKIP() << "scanimage cannot load a sanitizer build of the backend";
#endif
        if (!fs::exists(SCANIMAGE_PATH)) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
        // The directory is named after the running test so tests never share files, and it is
        // removed first so output left from an earlier run cannot satisfy a check.
        dir_ = tq482::platform::Locate(tq482::platform::Location::Temp) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sane.d");
        // With tq482 as the only line, SANE's dll backend loads no other backend, so `-L` and `-d
        // tq482:sim` see only the simulated device.
        std::ofstream(dir_ / "sane.d" / "dll.conf") << "tq482\n";
        // The same socket path is given to the simulator in StartSim and to the backend as
        // `sim:<path>` in TQ482_DEVICE, which is how the two processes meet.
        socket_ = (tq482::platform::Locate(tq482::platform::Location::RunDir) / "sane.sock").string();
        ::setenv("TQ482_DEVICE", ("sim:" + socket_).c_str(), 1);
        ::setenv("SANE_CONFIG_DIR", (dir_ / "sane.d").c_str(), 1);
        ::setenv("LD_LIBRARY_PATH", SANE_BACKEND_DIR, 1);
    }
    // The simulator is stopped and the variables are unset so a later test in the same process
    // starts from a clean environment.
    void TearDown() override {
        sim_.Stop();
        for (const char* v : {"TQ482_DEVICE", "SANE_CONFIG_DIR", "LD_LIBRARY_PATH"}) ::unsetenv(v);
    }
    // The glass and each feeder page are written as PNM files in dir_, with feeder pages numbered
    // in order, and `extra` is appended last. A failed ASSERT here only returns from StartSim; the
    // calling test keeps running.
    void StartSim(const Image& glass, const std::vector<Image>& feeder, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--glass", Save("glass.pnm", glass), "--warm-up", "0"};
        for (size_t i = 0; i < feeder.size(); ++i)
            args.insert(args.end(), {"--feeder", Save("feeder" + std::to_string(i) + ".pnm", feeder[i])});
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim_.Start(SIM_PROGRAM_PATH, socket_, args)) << "the simulator did not start";
    }
    std::string Save(const std::string& name, const Image& img) { return tq482::test::SaveImage(dir_ / name, img); }
    Image Load(const std::string& name) { return tq482::test::LoadImage(dir_ / name); }
    // Standard output goes to dir_/out and standard error to dir_/out.err, which Messages reads
    // back. The interrupt test passes `background` and later signals and waits on the pid stored
    // there.
    int Scanimage(std::vector<std::string> args, const std::string& out, pid_t* background = nullptr) {
        args.insert(args.begin(), SCANIMAGE_PATH);
        return RunProgram(args, {.stdoutPath = (dir_ / out).string(),
                                 .stderrPath = (dir_ / (out + ".err")).string(),
                                 .background = background});
    }
    std::string Messages(const std::string& out) { return ReadFile(dir_ / (out + ".err")); }

    fs::path dir_;
    std::string socket_;
    tq482::test::SimProcess sim_;
};

TEST_F(ScanimageTest, ListsTheDeviceAndItsOptionsWithTheirRanges) {
    StartSim(Paper(10, 10, Format::Grey, 0), {});
    ASSERT_EQ(Scanimage({"-L"}, "list.txt"), 0) << Messages("list.txt");
    EXPECT_NE(ReadFile(dir_ / "list.txt").find("device `tq482:sim' is a "), std::string::npos)
        << ReadFile(dir_ / "list.txt");

    ASSERT_EQ(Scanimage({"-d", "tq482:sim", "-A"}, "options.txt"), 0) << Messages("options.txt");
    const std::string options = ReadFile(dir_ / "options.txt");
    // The default area matches 2550 × 3508 dots at 300 dpi: 2550 / 300 × 25.4 = 215.9 mm, and 3508
    // / 300 × 25.4 ≈ 297.011 mm.
    for (const char* expected : {"--mode Lineart|Halftone|Gray|Color [Color]",
                                 "--source Flatbed|ADF [Flatbed]",
                                 "--resolution 75|100|150|200|300|600|1200dpi [150]",
                                 "--preview[=(yes|no)] [no]",
                                 "--halftone-pattern Dither|Diffusion [inactive]",
                                 "-l 0..215.9mm [0]",
                                 "-t 0..297.011mm [0]",
                                 "-x 0..215.9mm [215.9]",
                                 "-y 0..297.011mm [297.011]"})
        EXPECT_NE(options.find(expected), std::string::npos) << expected << "\n" << options;
    // The feeder is longer than the glass: its range follows the source.
    ASSERT_EQ(Scanimage({"-d", "tq482:sim", "--source", "ADF", "-A"}, "adf.txt"), 0) << Messages("adf.txt");
    // 355.6 mm is 14 inches, which is 4200 dots at 300 dpi.
    EXPECT_NE(ReadFile(dir_ / "adf.txt").find("-y 0..355.6mm [355.6]"), std::string::npos) << ReadFile(dir_ / "adf.txt");
}

// The simulator's own sensor (uneven columns, noise): the backend calibrates
// before the first scan, so the image matches the glass up to its levels.
TEST_F(ScanimageTest, ColourScanMatchesTheGlassThroughTheCalibratedSensor) {
    // Without `--ideal-sensor` the simulator's uneven, noisy sensor is used, so the result is
    // compared by PSNR after a level fit rather than byte for byte.
    const Image glass = Paper(600, 200, Format::Colour, 7);
    StartSim(glass, {}, {});
    // 50.8 x 16.933 mm = 600 x 200 dots at 300 dpi.
    ASSERT_EQ(Scanimage({"-d", "tq482:sim", "--mode", "Color", "--resolution", "300", "-x", "50.8", "-y", "16.933",
                         "--format=pnm"},
                        "colour.ppm"),
              0)
        << Messages("colour.ppm");
    const Image got = Load("colour.ppm");
    ASSERT_EQ(got.format, Format::Colour);
    // 50.8 mm is 2 inches, which gives 600 dots at 300 dpi; 16.933 mm gives 199.99, which arrives
    // as 200 lines.
    ASSERT_EQ(got.width, 600);
    ASSERT_EQ(got.height, 200);
    EXPECT_GE(LevelFitPsnr(got, glass), 40.0);
}

TEST_F(ScanimageTest, FeederBatchWritesEveryPageAndEndsWhenTheFeederIsEmpty) {
    const std::vector<Image> pages = {Paper(400, 300, Format::Grey, 2), Paper(400, 300, Format::Grey, 3),
                                      Paper(400, 300, Format::Grey, 4)};
    // The ideal sensor makes byte-exact comparison of every page possible.
    StartSim(Paper(10, 10, Format::Grey, 0), pages, {"--ideal-sensor"});
    // 33.867 x 25.4 mm = 400 x 300 dots.
    const int rc = Scanimage({"-d", "tq482:sim", "--source", "ADF", "--mode", "Gray", "--resolution", "150", "-x",
                              "33.867", "-y", "25.4", "--format=pnm", "--batch=" + (dir_ / "page%d.pgm").string()},
                             "batch.txt");
    const std::string messages = Messages("batch.txt");
    EXPECT_EQ(rc, 0) << messages;
    // scanimage numbers batch files from 1, so page%d file i + 1 must hold pages[i], resampled
    // from its full 400 × 300 area to 150 dpi.
    for (int i = 0; i < 3; ++i) {
        const Image got = Load("page" + std::to_string(i + 1) + ".pgm");
        EXPECT_TRUE(got.pixels == Resample(pages[i], 0, 0, 400, 300, 150, Format::Grey).pixels) << "page " << i + 1;
    }
    // No fourth file proves the batch stopped as soon as the feeder emptied.
    EXPECT_FALSE(fs::exists(dir_ / "page4.pgm"));
    // The out-of-documents status ends the batch normally, which is why rc is still 0.
    EXPECT_NE(messages.find("Document feeder out of documents"), std::string::npos) << messages;
    EXPECT_NE(messages.find("3 pages"), std::string::npos) << messages;
}

// Device faults reach the user as the matching SANE status.
TEST_F(ScanimageTest, DeviceFaultsBecomeSaneStatuses) {
    struct Case {
        const char* fault;
        const char* source;
        const char* message;
    };
    // Each fault string is passed verbatim to the simulator's `--fault` option, and `message` is
    // the SANE status text that scanimage must print for it.
    const Case cases[] = {
        {"check:op=0x28,type=0,nth=1,sense=3/0x80/1", "ADF", "Document feeder jammed"},
        {"check:op=0x28,type=0,nth=1,sense=4/0x80/2", "ADF", "Scanner cover is open"},
        {"check:op=0x1B,nth=1,sense=2/0/0", "Flatbed", "Device busy"},
        {"io-data:op=0x28,type=0,nth=1", "Flatbed", "Error during device I/O"},
    };
    const Image page = Paper(100, 100, Format::Grey, 5);
    // Each case starts its own simulator on the same socket; the one from the previous case must
    // already be stopped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The feeder holds one page so the ADF cases reach the faulted command instead of failing
        // on an empty feeder.
        StartSim(page, {page}, {"--ideal-sensor", "--fault", c.fault});
        EXPECT_NE(Scanimage({"-d", "tq482:sim", "--source", c.source, "--mode", "Gray", "--resolution", "75", "-x",
                             "8", "-y", "8"},
                            "fault.pnm"),
                  0);
        const std::string messages = Messages("fault.pnm");
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        // Stop is needed before the next StartSim; TearDown stops the last one.
        sim_.Stop();
    }
    // An empty feeder.
    StartSim(page, {}, {"--ideal-sensor"});
    // With no mode or resolution given, scanimage uses the defaults. Only the empty feeder can
    // make this scan fail.
    EXPECT_NE(Scanimage({"-d", "tq482:sim", "--source", "ADF", "-x", "8", "-y", "8"}, "empty.pnm"), 0);
    EXPECT_NE(Messages("empty.pnm").find("Document feeder out of documents"), std::string::npos)
        << Messages("empty.pnm");
}

// A scan held mid-page by the device: a second program is told the device
// is busy; Ctrl-C cancels the first, and the driver lock is free again.
TEST_F(ScanimageTest, InterruptMidScanCancelsAndFreesTheDriverLock) {
    // The third image read (lines 100..149) stalls until the next command.
    StartSim(Paper(2550, 300, Format::Grey, 6), {}, {"--ideal-sensor", "--fault", "stall:op=0x28,type=0,nth=3"});
    // The default full width at 150 dpi over a 300-line page means the stall at the third read
    // comes while the page is still partway through.
    pid_t first = 0;
    ASSERT_EQ(Scanimage({"-d", "tq482:sim", "--mode", "Gray", "--resolution", "150"}, "first.pgm", &first), 0);
    // Lines arrive, then the device stalls: the scan is in progress.
    for (int i = 0; i < 6000 && fs::file_size(dir_ / "first.pgm") == 0; ++i) ::usleep(10000);
    ASSERT_GT(fs::file_size(dir_ / "first.pgm"), 0u) << Messages("first.pgm");

    // While the first scan holds the device, a second program must fail with "Device busy" rather
    // than wait.
    EXPECT_NE(Scanimage({"-d", "tq482:sim", "--mode", "Gray", "--resolution", "75", "-x", "8", "-y", "8"}, "busy.pgm"),
              0);
    EXPECT_NE(Messages("busy.pgm").find("Device busy"), std::string::npos) << Messages("busy.pgm");

    // SIGINT is what Ctrl-C sends. Matching only "cancel" accepts both the "cancelled" and
    // "canceled" spellings.
    ASSERT_EQ(::kill(first, SIGINT), 0);
    tq482::test::WaitProgram(first);
    EXPECT_NE(Messages("first.pgm").find("sane_read: Operation was cancel"), std::string::npos)
        << Messages("first.pgm");

    // This scan succeeds only if the interrupted program released the driver lock.
    ASSERT_EQ(Scanimage({"-d", "tq482:sim", "--mode", "Gray", "--resolution", "75", "-x", "8", "-y", "8"}, "next.pgm"),
              0)
        << Messages("next.pgm");
    // 8 / 25.4 × 75 = 23.6, so the expected 23 shows the size is truncated, not rounded.
    const Image next = Load("next.pgm");
    EXPECT_EQ(next.width, 23);  // 8 mm at 75 dpi
    EXPECT_EQ(next.height, 23);
}

}  // namespace
