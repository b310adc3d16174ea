// tq482-printer-settings and tq482-print --settings as a user runs them.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/private_cupsd.h"
#include "tests/support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;
using tq482::test::RunOptions;
using tq482::test::RunProgram;

// Every test here shares this folder under TQ482_ROOT, created on first use, so stdout.txt and
// stderr.txt hold the most recent run only.
fs::path Dir() {
    const fs::path d = fs::path(std::getenv("TQ482_ROOT")) / "settings-tool";
    fs::create_directories(d);
    return d;
}

// Reads the whole file as text; a file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the tool; its standard output in *out.
int Settings(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {SETTINGS_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // Output goes to files, overwritten on each call, so a Slurp of stderr.txt in a failure
    // message shows the run just made.
    RunOptions o;
    o.stdoutPath = (Dir() / "stdout.txt").string();
    o.stderrPath = (Dir() / "stderr.txt").string();
    const int rc = RunProgram(argv, o);
    if (out) *out = Slurp(o.stdoutPath);
    return rc;
}

// The same capabilities query for two models: model f offers 1200x1200 and model a does not, while
// model a still lists A4 by its quoted name.
TEST(PrinterSettingsTool, CapabilitiesFollowTheModel) {
    std::string a, f;
    ASSERT_EQ(Settings({"--model", "a", "--capabilities"}, &a), 0) << Slurp(Dir() / "stderr.txt");
    ASSERT_EQ(Settings({"--model", "f", "--capabilities"}, &f), 0);
    EXPECT_NE(f.find("1200x1200"), std::string::npos) << f;
    EXPECT_EQ(a.find("1200x1200"), std::string::npos) << a;
    EXPECT_NE(a.find("\"A4\""), std::string::npos);
}

TEST(PrinterSettingsTool, PreviewOfFourUpShowsFourCells) {
    const fs::path png = Dir() / "p.png";
    ASSERT_EQ(Settings({"--render-preview", "135x146", "--set", "NUP=4", "--set", "NUPBorder=1", "-o", png.string()}), 0)
        << Slurp(Dir() / "stderr.txt");
    QImage img(QString::fromStdString(png.string()));
    ASSERT_EQ(img.size(), QSize(135, 146));
    // The 4-up sheet at 100 %: solid outlines of the four 33 x 48 cells.
    const int x0 = (135 - 72) / 2, y0 = (146 - 102) / 2;
    // The 72 x 102 sheet is centred in the 135 x 146 image, so x0 = 31 and y0 = 22. For the cell
    // at (2, 2) the probes are (33, 34) on its left outline and (65, 34) on its right, 32 columns
    // apart for a 33-wide cell; 0xFF000000 is opaque black.
    for (const auto& [cx, cy] : {std::pair{2, 2}, {37, 2}, {2, 52}, {37, 52}}) {
        EXPECT_EQ(img.pixel(x0 + cx, y0 + cy + 10), 0xFF000000u) << cx << "," << cy;
        EXPECT_EQ(img.pixel(x0 + cx + 32, y0 + cy + 10), 0xFF000000u) << cx << "," << cy;
    }
}

TEST(PrinterSettingsTool, ScreenshotsOfThePages) {
    for (const char* page : {"layout", "device"}) {
        const fs::path png = Dir() / (std::string("page-") + page + ".png");
        // Removing the old screenshot first keeps a file from an earlier run from passing the size
        // checks.
        fs::remove(png);
        ASSERT_EQ(Settings({"--screenshot", page, png.string()}), 0) << page << Slurp(Dir() / "stderr.txt");
        const QImage img(QString::fromStdString(png.string()));
        EXPECT_GT(img.width(), 300) << page;
        EXPECT_GT(img.height(), 200) << page;
    }
    EXPECT_EQ(Settings({"--screenshot", "nosuchpage", (Dir() / "x.png").string()}), 2);
}

TEST(PrinterSettingsTool, ValuesAreTypedAsOnThePagesAndKept) {
    const fs::path rec = Dir() / "kept.rec";
    // Starting without the record makes the first run begin from defaults.
    fs::remove(rec);
    std::string out;
    ASSERT_EQ(Settings({"--save", rec.string(), "--set", "ScaleRatio=500", "--show"}, &out), 0);
    // The requested 500 comes back as 400.
    EXPECT_NE(out.find("ScaleRatio=400\n"), std::string::npos) << out;
    ASSERT_EQ(Settings({"--save", rec.string(), "--set", "NUP=4", "--show"}, &out), 0);
    EXPECT_NE(out.find("NUP=4\n"), std::string::npos);
    EXPECT_NE(out.find("ScaleRatio=100\n"), std::string::npos) << "4 pages per sheet fix the scale";
    // With four pages per sheet stored, another scale or an unoffered page count is refused with
    // exit 2; the --show below confirms the refused runs left the record unchanged.
    EXPECT_EQ(Settings({"--save", rec.string(), "--set", "ScaleRatio=150"}), 2);
    EXPECT_EQ(Settings({"--save", rec.string(), "--set", "NUP=3"}), 2);
    // Model a offers no 1200 dpi quality, matching its capabilities above.
    EXPECT_EQ(Settings({"--model", "a", "--set", "dmPrintQuality=1200"}), 2);
    EXPECT_EQ(Settings({"--set", "NoSuchField=1"}), 2);
    EXPECT_EQ(Settings({"--render-preview", "0x10", "-o", (Dir() / "x.png").string()}), 2);
    ASSERT_EQ(Settings({"--save", rec.string(), "--show"}, &out), 0);
    EXPECT_NE(out.find("NUP=4\n"), std::string::npos) << "the file keeps what was set";

    // A stored printer keeps its record between runs (a print server that
    // is not there has no queue for it: the machine's own is never asked).
    setenv("CUPS_SERVER", (Dir() / "no-server.sock").c_str(), 1);
    // CUPS_SERVER names a socket no server listens on, so no queue exists for Office and only its
    // stored record is written.
    ASSERT_EQ(Settings({"--printer", "Office", "--set", "Density=6"}), 0) << Slurp(Dir() / "stderr.txt");
    ASSERT_EQ(Settings({"--printer", "Office", "--show"}, &out), 0);
    EXPECT_NE(out.find("Density=6\n"), std::string::npos) << out;
    // Cleared so later tests do not inherit the address.
    unsetenv("CUPS_SERVER");
}

TEST(PrinterSettingsTool, PrintWithTheStoredRecord) {
    const fs::path rec = Dir() / "print.rec";
    fs::remove(rec);
    ASSERT_EQ(Settings({"--save", rec.string(), "--set", "NUP=2", "--set", "dmCopies=1"}), 0);
    // Two small pages: with two pages per sheet they make one sheet.
    const fs::path pages = Dir() / "pages.pbm";
    {
        std::ofstream f(pages, std::ios::binary);
        for (int n = 0; n < 2; ++n) {
            // Each page is 64 x 64 raw PBM: 8 bytes per row times 64 rows, all white for the first
            // page and all black for the second.
            f << "P4\n64 64\n";
            f << std::string(8 * 64, n ? '\xff' : '\0');
        }
    }
    const fs::path prn = Dir() / "pages.prn";
    RunOptions o;
    o.stderrPath = (Dir() / "print-stderr.txt").string();
    ASSERT_EQ(RunProgram({PRINT_PATH, "--settings", rec.string(), "-o", prn.string(), pages.string()}, o), 0)
        << Slurp(o.stderrPath);
    o.stdoutPath = (Dir() / "dump.txt").string();
    ASSERT_EQ(RunProgram({STREAM_PATH, "dump", prn.string()}, o), 0);
    const std::string dump = Slurp(o.stdoutPath);
    // The dump must show the N-up job flag and a single sheet for the two pages.
    EXPECT_NE(dump.find("flags 0x12 (N-up)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("job end: 1 sheet(s)"), std::string::npos) << dump;
    EXPECT_NE(RunProgram({PRINT_PATH, "--settings", (Dir() / "missing.rec").string(), "-o", prn.string(),
                          pages.string()}, o), 0);

    // With the UI module in the driver folder the render module checks the
    // record's paper against the form database by the module's paper names.
    const fs::path driverDir = fs::path(std::getenv("TQ482_ROOT")) / "c/windows/system32/spool/drivers/x64/3";
    fs::create_directories(driverDir);
    // Overwriting lets a rerun succeed when an earlier run left the module behind.
    fs::copy_file(UI_MODULE_A_PATH, driverDir / "libtq482aui.so", fs::copy_options::overwrite_existing);
    EXPECT_EQ(RunProgram({PRINT_PATH, "--settings", rec.string(), "-o", prn.string(), pages.string()}, o), 0)
        << Slurp(o.stderrPath);
    // Removed again so later tests print without the UI module in the driver folder.
    fs::remove(driverDir / "libtq482aui.so");
}

TEST(PrinterSettingsTool, PrintQueueFollowsThePrintersSettings) {
    // Skipped where no private cupsd can be started.
    if (!tq482::testing::PrivateCupsd::Available()) GTEST_SKIP() << "no cupsd";
    tq482::testing::PrivateCupsd cupsd;
    cupsd.AddQueue("TQ482", "file:///dev/null", TQ482A_PPD);
    ASSERT_TRUE(cupsd.Start()) << cupsd.Log();
    setenv("CUPS_SERVER", cupsd.socket().c_str(), 1);
    // Chosen on the pages: the queue's PPD defaults follow (the server keeps
    // the queue's PPD in its configuration folder).
    ASSERT_EQ(Settings({"--printer", "TQ482", "--set", "NUP=4", "--set", "NUPBorder=2", "--set", "Density=6"}), 0)
        << Slurp(Dir() / "stderr.txt");
    // The queue's PPD is read from the private server's folder; NUPBorder=2 appears there as
    // Dashed.
    const std::string ppd = Slurp(cupsd.dir() / "etc/ppd/TQ482.ppd");
    EXPECT_NE(ppd.find("*DefaultTQ482PagesPerSheet: 4"), std::string::npos);
    EXPECT_NE(ppd.find("*DefaultTQ482PageBorder: Dashed"), std::string::npos);
    EXPECT_NE(ppd.find("*DefaultTQ482Density: 6"), std::string::npos);
    // Showing changes nothing; a printer without a queue is no error.
    std::string out;
    ASSERT_EQ(Settings({"--printer", "TQ482", "--show"}, &out), 0);
    EXPECT_NE(out.find("NUP=4\n"), std::string::npos);
    // A printer name with no queue on the server still succeeds.
    EXPECT_EQ(Settings({"--printer", "NoQueue", "--set", "NUP=2"}), 0) << Slurp(Dir() / "stderr.txt");
    // Reset so other tests do not talk to this server.
    unsetenv("CUPS_SERVER");
}

}  // namespace
