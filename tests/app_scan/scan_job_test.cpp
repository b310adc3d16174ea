// The scan job's page loop against the in-process simulator.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/scanjob/scan_job.h"
#include "tests/app_scan/app_scan_fixture.h"

namespace tq482::app::scanjob {
namespace {

namespace fs = std::filesystem;
using scan::SimTest;

// Records the program and the file name of each argument instead of launching anything, so
// expectations do not depend on the test directory's full path; every run reports success.
class RecordingLauncher : public dest::Launcher {
public:
    bool Run(const std::string& program, const std::vector<std::string>& args) override {
        std::string line = program;
        for (const auto& a : args) line += " " + fs::path(a).filename().string();
        runs.push_back(line);
        return true;
    }
    std::vector<std::string> runs;
};

// One simulated sheet: 600 x 800 grey pixels, all 255.
sim::SimImage WhitePage() {
    sim::SimImage img;
    img.format = pnm::Format::Grey;
    img.width = 600;
    img.height = 800;
    img.pixels.assign(size_t(600) * 800, 255);
    return img;
}

class ScanJobTest : public SimTest {
protected:
    // Each test gets its own directory named after the test, wiped and recreated, so Files() sees
    // only what this run saved.
    void SetUp() override {
        dir_ = fs::path(std::getenv("TQ482_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        settings_.destination.folder = dir_;
        settings_.scanSize = 4;  // 4 x 2.5 in at 150 dpi: small pages
        // A fixed clock makes the time-stamped file names the same on every run.
        job_.clock = [] {
            std::tm t{};
            t.tm_year = 123, t.tm_mon = 11, t.tm_mday = 1, t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9;
            return t;
        };
        // The job asks this hook for free space, so a test sets freeKb_ to decide whether the
        // space check passes; the default of 1 << 30 KiB never stops a job.
        job_.freeKb = [this](const fs::path&) { return freeKb_; };
    }
    // Sorted so the expected lists do not depend on directory iteration order.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    JobSettings settings_;
    RecordingLauncher launcher_;
    // launcher_ is declared before job_, so it is already constructed when job_ takes a reference
    // to it; link_ and ui_ come from SimTest.
    ScanJob job_{link_, ui_, launcher_};
    uint64_t freeKb_ = 1u << 30;
};

// Three sheets in the feeder give three files with suffixes -1 to -3 and one launcher run that
// opens the folder.
TEST_F(ScanJobTest, FeederJobScansEveryPage) {
    sim().SetFeeder({WhitePage(), WhitePage(), WhitePage()});
    settings_.destination.fileType = dest::kBmp;
    const JobResult r = job_.Run(settings_);
    EXPECT_EQ(r.pagesSaved, 3);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(Files(), (std::vector<std::string>{"20231201-140509-1.bmp", "20231201-140509-2.bmp",
                                                 "20231201-140509-3.bmp"}));
    EXPECT_EQ(launcher_.runs, std::vector<std::string>{"xdg-open " + dir_.filename().string()});
    EXPECT_EQ(ui_.statusLines.front(), "Scanning image...Page 1");
}

// With no feeder loaded the job scans one flatbed page and names it without a page suffix; the
// second run requires the feeder, fails before saving and adds no file.
TEST_F(ScanJobTest, FlatbedJobScansOnePageNamedWithoutASuffix) {
    settings_.destination.fileType = dest::kTiff;
    EXPECT_EQ(job_.Run(settings_).pagesSaved, 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"20231201-140509.tif"});
    // A job that asks for the feeder fails when it is empty.
    settings_.requireFeeder = true;
    const JobResult r = job_.Run(settings_);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.pagesSaved, 0);
    EXPECT_EQ(ui_.reports, std::vector<std::string>{"status 105 information"});
    EXPECT_EQ(Files().size(), 1u);
}

// Counting pumps: page 1 takes the job's pump (1), acquisition before its block (2) and after it
// (3); page 2 takes the job's pump (4) and acquisition before its block (5), where cancel hits, so
// only page 1 is saved and then handed to the mail launcher.
TEST_F(ScanJobTest, CancelKeepsTheEarlierPages) {
    sim().SetFeeder({WhitePage(), WhitePage(), WhitePage()});
    settings_.destination.fileType = dest::kPdf;
    settings_.destination.index = dest::kEmail;
    // A page is one block: the job pumps once before it, acquisition
    // before and after the block. Cancel before the second page's block.
    ui_.cancelAfterPumps = 5;
    const JobResult r = job_.Run(settings_);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.pagesSaved, 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"2023121-1459.pdf"});
    EXPECT_EQ(launcher_.runs, std::vector<std::string>{"xdg-email --attach 2023121-1459.pdf"});
    EXPECT_EQ(ui_.reports, std::vector<std::string>{"status 159 information"});
}

// 600 x 375 grey bytes is 225,000, which divides to 219 KiB; twice that is 438, so 437 KiB stops
// the job before any scan and 438 lets one page through.
TEST_F(ScanJobTest, TooLittleDiskSpaceScansNothing) {
    settings_.destination.fileType = dest::kBmp;
    // Size 4 at 150 dpi grey needs 219 KiB a page; twice that is required.
    freeKb_ = 437;
    const JobResult r = job_.Run(settings_);
    EXPECT_EQ(r.pagesSaved, 0);
    EXPECT_EQ(ui_.reports, std::vector<std::string>{"text 10236 information"});
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(launcher_.runs.empty());
    freeKb_ = 438;
    EXPECT_EQ(job_.Run(settings_).pagesSaved, 1);
}

// The "removed" folder is never created, so saving fails; freeKb is replaced with a constant so
// the space check, which would otherwise look at the missing folder, passes and the failure comes
// from the save alone.
TEST_F(ScanJobTest, AFailedSaveIsReportedAndNothingHandedOn) {
    settings_.destination.fileType = dest::kJpeg;
    settings_.destination.folder = dir_ / "removed";
    job_.freeKb = [](const fs::path&) { return uint64_t{1} << 30; };
    const JobResult r = job_.Run(settings_);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(ui_.reports, std::vector<std::string>{"text 61037 error"});
    EXPECT_TRUE(launcher_.runs.empty());
}

}  // namespace
}  // namespace tq482::app::scanjob
