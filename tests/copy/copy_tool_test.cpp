// taskloom-job copy against tq482-sim, both as their own processes: three
// feeder pages two to a sheet give a printer data stream of two sheets
// (checked and decoded by tq482-stream) whose upper halves hold the pages
// turned and reduced and whose last lower half is blank; an empty feeder
// with four to a sheet prints nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "common/pnm/pnm.h"
#include "platform/locations/locations.h"
#include "tests/support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int rc = -1;
    std::string err;
};

// An A4 page at 300 dpi cut into 2 x 3 cells, black where `cells` says.
tq482::pnm::Image CellPage(const std::vector<std::pair<int, int>>& cells) {
    tq482::pnm::Image p;
    p.format = tq482::pnm::Format::Bitmap;
    p.width = 2480;
    p.height = 3508;
    p.pixels.assign(p.RowBytes() * p.height, 0);
    for (auto [cx, cy] : cells)
        for (int y = cy * p.height / 3; y < (cy + 1) * p.height / 3; ++y)
            for (int x = cx * p.width / 2; x < (cx + 1) * p.width / 2; ++x)
                p.pixels[y * p.RowBytes() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return p;
}

class CopyTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tq482::platform::Locate(tq482::platform::Location::Temp) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
        socket_ = (tq482::platform::Locate(tq482::platform::Location::RunDir) / "copy.sock").string();
        ::setenv("TQ482_DEVICE", ("sim:" + socket_).c_str(), 1);
        ::setenv("TQ482_PRINT_TOOL", PRINT_PATH, 1);
        // Line art, so the printed sheets can be compared without a screen.
        std::ofstream(dir_ / "settings.ini") << "[copy]\n2=0\n4=0\n[copy20]\nImageType=0\n[copy40]\nImageType=0\n";
    }
    void TearDown() override {
        ::unsetenv("TQ482_DEVICE");
        ::unsetenv("TQ482_PRINT_TOOL");
    }
    ToolRun Run(std::vector<std::string> args, const char* program = TASKLOOM_JOB_PATH) {
        args.insert(args.begin(), program);
        tq482::test::RunOptions o;
        o.stderrPath = (dir_ / "run.err").string();
        ToolRun r;
        r.rc = tq482::test::RunProgram(args, o);
        std::ifstream in(o.stderrPath);
        r.err.assign(std::istreambuf_iterator<char>(in), {});
        return r;
    }
    ToolRun Copy(std::vector<std::string> args) {
        args.insert(args.begin(), {"copy", "--library", COBALT_LIBRARY_PATH, "--settings", (dir_ / "settings.ini").string()});
        return Run(args);
    }

    fs::path dir_;
    std::string socket_;
    tq482::test::SimProcess sim_;
};

TEST_F(CopyTool, ThreeFeederPagesTwoToASheet) {
    // Cells (column, row) of each page.
    const std::vector<std::vector<std::pair<int, int>>> pages = {
        {{0, 0}, {1, 1}, {0, 2}}, {{1, 0}, {0, 1}, {1, 2}}, {{0, 0}, {1, 0}, {1, 2}}};
    std::vector<std::string> sim = {"--ideal-sensor", "--warm-up", "0"};
    for (size_t i = 0; i < pages.size(); ++i) {
        const fs::path f = dir_ / ("page" + std::to_string(i + 1) + ".pbm");
        tq482::test::SaveImage(f, CellPage(pages[i]));
        sim.insert(sim.end(), {"--feeder", f.string()});
    }
    ASSERT_TRUE(sim_.Start(SIM_PROGRAM_PATH, socket_, sim));
    const fs::path stream = dir_ / "copy.prn";
    const ToolRun r = Copy({"--layout", "2", "-o", stream.string()});
    ASSERT_EQ(r.rc, 0) << r.err;

    const ToolRun dump = Run({"dump", stream.string(), (dir_ / "sheets").string()}, STREAM_TOOL_PATH);
    ASSERT_EQ(dump.rc, 0) << dump.err;
    ASSERT_TRUE(fs::exists(dir_ / "sheets/sheet-0002.pbm"));
    ASSERT_FALSE(fs::exists(dir_ / "sheets/sheet-0003.pbm"));
    tq482::pnm::Image sheets[2] = {tq482::test::LoadImage(dir_ / "sheets/sheet-0001.pbm"),
                                   tq482::test::LoadImage(dir_ / "sheets/sheet-0002.pbm")};
    // Share of black in a 64-pixel square around (x, y) of a printed sheet.
    auto black = [](const tq482::pnm::Image& s, int x, int y) {
        int n = 0, on = 0;
        for (int j = y - 32; j < y + 32; ++j)
            for (int i = x - 32; i < x + 32; ++i, ++n)
                on += s.pixels[j * s.RowBytes() + i / 8] >> (7 - i % 8) & 1;
        return static_cast<double>(on) / n;
    };
    // The A4 page scanned at 150 dpi is 1240 x 1753; on a two-up sheet it
    // is reduced to 832 x 1176, turned clockwise to 1176 x 832 and placed at
    // x 32 of its half. Printed at its size at 600 dpi: four times that.
    // Page cell (cx, cy) turned is cell (2 - cy, cx) of a 3 x 2 grid.
    auto expectPage = [&](const tq482::pnm::Image& s, int page, int top) {
        for (int cy = 0; cy < 3; ++cy)
            for (int cx = 0; cx < 2; ++cx) {
                const int rx = 2 - cy, ry = cx;
                const int x = 4 * (32 + (2 * rx + 1) * 1176 / 6), y = 4 * (top + (2 * ry + 1) * 832 / 4);
                bool want = false;
                for (auto c : pages[page]) want |= c == std::make_pair(cx, cy);
                EXPECT_NEAR(black(s, x, y), want ? 1.0 : 0.0, 0.05)
                    << "page " << page + 1 << " cell " << cx << "," << cy;
            }
    };
    expectPage(sheets[0], 0, 0);
    expectPage(sheets[0], 1, 876);
    expectPage(sheets[1], 2, 0);
    // The second sheet's lower half is blank.
    const tq482::pnm::Image& last = sheets[1];
    size_t lowerBlack = 0;
    for (size_t i = (last.height / 2 + 8) * last.RowBytes(); i < last.pixels.size(); ++i)
        lowerBlack += __builtin_popcount(last.pixels[i]);
    EXPECT_EQ(lowerBlack, 0u);
}

TEST_F(CopyTool, FourUpWithAnEmptyFeederPrintsNothing) {
    ASSERT_TRUE(sim_.Start(SIM_PROGRAM_PATH, socket_, {"--ideal-sensor", "--warm-up", "0"}));
    const fs::path stream = dir_ / "none.prn";
    const ToolRun r = Copy({"--layout", "4", "-o", stream.string()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("status 105"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(stream));
}

TEST_F(CopyTool, NoQueueForTheDeviceEndsBeforeScanning) {
    ASSERT_TRUE(sim_.Start(SIM_PROGRAM_PATH, socket_, {"--ideal-sensor", "--warm-up", "0"}));
    // A print server that does not answer has no queue for the device.
    ::setenv("CUPS_SERVER", (dir_ / "no-server.sock").c_str(), 1);
    const ToolRun r = Copy({"--layout", "1"});
    ::unsetenv("CUPS_SERVER");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("No printer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Scanning"), std::string::npos) << r.err;
}

}  // namespace
