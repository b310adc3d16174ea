// tq482-print end to end with pages per sheet, page order, copies and the
// page spool: the stream is read back and every sheet decoded with jbigkit
// (tests/print/stream_reader), then the dark and white areas of the sheets
// compared with what the options ask for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/print/stream_reader.h"

namespace fs = std::filesystem;

namespace {

fs::path WorkDir() {
    const char* root = std::getenv("TQ482_ROOT");
    fs::path dir = fs::path(root ? root : ".") / "sheets_test";
    fs::create_directories(dir);
    return dir;
}

// A PBM page larger than a postcard's printable area: black on its top
// `blackPart` (0 white, 1 all black).
std::string Page(double blackPart) {
    const uint32_t w = 2400, h = 3600, rowBytes = w / 8;
    const auto blackRows = static_cast<uint32_t>(h * blackPart);
    std::string s = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    s.append(size_t{rowBytes} * blackRows, '\xFF');
    s.append(size_t{rowBytes} * (h - blackRows), '\0');
    return s;
}

int Run(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<std::string> argv = {"-o", out.string(), "--paper", "postcard"};
    argv.insert(argv.end(), args.begin(), args.end());
    tq482::platform::ProcessOptions po;
    po.nullOutput = true;
    const auto r = tq482::platform::RunProcess(TQ482_PRINT_PATH, argv, 120000, po);
    return r.end == tq482::platform::ProcessEnd::Ended ? r.exitCode : -1;
}

std::vector<uint8_t> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Prints the pages with the options and reads the job back.
StreamJob Print(const std::string& name, const std::vector<double>& pages, std::vector<std::string> args) {
    const fs::path dir = WorkDir();
    const fs::path in = dir / (name + ".pbm"), out = dir / (name + ".prn");
    std::string file;
    for (double p : pages) file += Page(p);
    std::ofstream(in, std::ios::binary) << file;
    args.push_back(in.string());
    EXPECT_EQ(Run(args, out), 0) << name;
    StreamJob job;
    std::string error;
    EXPECT_TRUE(ReadStream(ReadFile(out), job, error)) << name << ": " << error;
    return job;
}

// Share of black pixels in [x0, x1) x [y0, y1), given as fractions of the sheet.
double Dark(const StreamPage& s, double fx0, double fy0, double fx1, double fy1) {
    const auto x0 = static_cast<uint32_t>(fx0 * s.width), x1 = static_cast<uint32_t>(fx1 * s.width);
    const auto y0 = static_cast<uint32_t>(fy0 * s.height), y1 = static_cast<uint32_t>(fy1 * s.height);
    uint64_t black = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) black += s.Black(x, y);
    return static_cast<double>(black) / (double(x1 - x0) * double(y1 - y0));
}

TEST(Sheets, FourUpPutsPagesInTheirCellsWithAnOutline) {
    const StreamJob job = Print("bwb", {1, 0, 1}, {"--nup", "4", "--nup-border", "solid"});
    ASSERT_EQ(job.pages.size(), 1u);
    const StreamPage& s = job.pages[0];
    EXPECT_EQ(job.jobFlags & 0x02, 0x02);  // N-up in the job header
    EXPECT_GT(Dark(s, 0, 0, 0.5, 0.5), 0.75);
    EXPECT_GT(Dark(s, 0, 0.5, 0.5, 1), 0.75);
    EXPECT_EQ(Dark(s, 0.5, 0.5, 1, 1), 0.0);  // no fourth page

    // The white page (top right): only a closed one-pixel outline.
    const uint32_t x0 = s.width / 2, y1 = s.height / 2;
    std::vector<uint32_t> cols, rows;
    for (uint32_t x = x0; x < s.width; ++x) {
        uint32_t n = 0;
        for (uint32_t y = 0; y < y1; ++y) n += s.Black(x, y);
        if (n > 0) cols.push_back(x);
    }
    for (uint32_t y = 0; y < y1; ++y) {
        uint32_t n = 0;
        for (uint32_t x = x0; x < s.width; ++x) n += s.Black(x, y);
        if (n > 0) rows.push_back(y);
    }
    ASSERT_FALSE(cols.empty());
    ASSERT_FALSE(rows.empty());
    const uint32_t left = cols.front(), right = cols.back(), top = rows.front(), bottom = rows.back();
    EXPECT_GT(right - left, s.width / 4);
    EXPECT_GT(bottom - top, s.height / 4);
    for (uint32_t y = 0; y < y1; ++y)
        for (uint32_t x = x0; x < s.width; ++x) {
            const bool inside = x >= left && x <= right && y >= top && y <= bottom;
            const bool edge = inside && (x == left || x == right || y == top || y == bottom);
            ASSERT_EQ(s.Black(x, y), edge) << x << "," << y;
        }
}

TEST(Sheets, OrderMovesTheCells) {
    // The second page is the dark one; where it lands, by order.
    struct Case {
        const char* order;
        double x, y;  // its cell's top-left, as fractions of the sheet
    } cases[] = {{"1", 0.5, 0}, {"2", 0, 0.5}, {"3", 0, 0}, {"4", 0.5, 0.5}};
    for (const Case& c : cases) {
        const StreamJob job = Print(std::string("order") + c.order, {0, 1}, {"--nup", "4", "--nup-order", c.order});
        ASSERT_EQ(job.pages.size(), 1u);
        for (double y : {0.0, 0.5})
            for (double x : {0.0, 0.5}) {
                const double dark = Dark(job.pages[0], x, y, x + 0.5, y + 0.5);
                if (x == c.x && y == c.y)
                    EXPECT_GT(dark, 0.75) << "order " << c.order;
                else
                    EXPECT_EQ(dark, 0.0) << "order " << c.order << " cell " << x << "," << y;
            }
    }
}

TEST(Sheets, DashedBorderHasTheResolutionsPeriod) {
    const StreamJob job = Print("dashed", {0}, {"--nup", "4", "--nup-border", "dashed"});
    ASSERT_EQ(job.pages.size(), 1u);
    const StreamPage& s = job.pages[0];
    // The outline's left column: the leftmost column with black in it.
    uint32_t left = UINT32_MAX, top = UINT32_MAX, bottom = 0;
    for (uint32_t y = 0; y < s.height / 2; ++y)
        for (uint32_t x = 0; x < s.width / 2; ++x)
            if (s.Black(x, y)) {
                left = std::min(left, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_NE(left, UINT32_MAX);
    ASSERT_GT(bottom - top, 200u);
    // 600 dpi: black for 32 lines, white for 32, from the page's first line.
    for (uint32_t y = top + 1; y < bottom; ++y)
        ASSERT_EQ(s.Black(left, y), (y - top) % 64 < 32) << "line " << y - top;
}

TEST(Sheets, TwoUpPortraitIsTurnedSixUpLandscapeIsNot) {
    // First page dark. 2-up portrait lays the pages side by side across the
    // paper and turns the sheet clockwise: the first page comes out on top.
    const StreamJob two = Print("two-up", {1, 0}, {"--nup", "2"});
    ASSERT_EQ(two.pages.size(), 1u);
    EXPECT_LT(two.pages[0].width, two.pages[0].height);
    EXPECT_GT(Dark(two.pages[0], 0, 0, 1, 0.5), 0.6);
    EXPECT_EQ(Dark(two.pages[0], 0, 0.5, 1, 1), 0.0);
    // 6-up landscape: two columns, three rows on the paper as it is; the
    // first page top left.
    const StreamJob six = Print("six-up", {1, 0}, {"--nup", "6", "--landscape"});
    ASSERT_EQ(six.pages.size(), 1u);
    EXPECT_LT(six.pages[0].width, six.pages[0].height);
    // (The wide page fills its cell's width only.)
    EXPECT_GT(Dark(six.pages[0], 0, 0, 0.5, 1.0 / 3), 0.3);
    EXPECT_EQ(Dark(six.pages[0], 0.5, 0, 1, 1), 0.0);
    EXPECT_EQ(Dark(six.pages[0], 0, 1.0 / 3, 0.5, 1), 0.0);
}

TEST(Sheets, SixPagesAtFourUpMakeTwoSheets) {
    const StreamJob job = Print("six-pages", {1, 1, 1, 1, 1, 1}, {"--nup", "4"});
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_GT(Dark(job.pages[0], 0.5, 0.5, 1, 1), 0.75);
    EXPECT_GT(Dark(job.pages[1], 0.5, 0, 1, 0.5), 0.75);
    EXPECT_EQ(Dark(job.pages[1], 0, 0.5, 1, 1), 0.0);
    EXPECT_EQ(job.pages[1].setup.sheetNo, 2);
}

TEST(Sheets, ReverseOrderSendsTheLastSheetFirst) {
    const StreamJob job = Print("reverse", {0.1, 0.2, 0.3}, {"--reverse"});
    ASSERT_EQ(job.pages.size(), 3u);
    EXPECT_GT(job.pages[0].blackDots, job.pages[1].blackDots);
    EXPECT_GT(job.pages[1].blackDots, job.pages[2].blackDots);
    // Three areas in the ratio 1 : 2 : 3.
    EXPECT_NEAR(double(job.pages[0].blackDots) / job.pages[2].blackDots, 3.0, 0.1);
    for (const StreamPage& p : job.pages) EXPECT_EQ(p.setup.copies, 1);
    // The spool file is gone with the job.
    for (const auto& e : fs::directory_iterator(fs::path(std::getenv("TQ482_ROOT")) / "c/users/public/documents"))
        EXPECT_EQ(e.path().filename().string().rfind("$spool", 0), std::string::npos) << e.path();

    const StreamJob four = Print("reverse-4up", {0.1, 0.1, 0.1, 0.1, 1, 1}, {"--nup", "4", "--reverse"});
    ASSERT_EQ(four.pages.size(), 2u);
    EXPECT_GT(Dark(four.pages[0], 0, 0, 1, 0.5), 0.75);  // pages 5 and 6 first
    EXPECT_EQ(Dark(four.pages[0], 0, 0.5, 1, 1), 0.0);
    EXPECT_GT(Dark(four.pages[1], 0, 0.5, 1, 1), 0.0);
}

TEST(Sheets, CopiesCollatedOrByThePrinter) {
    const StreamJob collated = Print("collated", {0.1, 0.3}, {"--copies", "2", "--collate"});
    ASSERT_EQ(collated.pages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(collated.pages[i].setup.copies, 1) << i;
        EXPECT_EQ(collated.pages[i].blackDots, collated.pages[i % 2].blackDots) << i;
    }
    EXPECT_LT(collated.pages[0].blackDots, collated.pages[1].blackDots);

    const StreamJob printer = Print("uncollated", {0.1, 0.3}, {"--copies", "3"});
    ASSERT_EQ(printer.pages.size(), 2u);
    for (const StreamPage& p : printer.pages) EXPECT_EQ(p.setup.copies, 3);
}

TEST(Sheets, UnusableStateFolderFailsTheJobButEndsIt) {
    // The page spool cannot be made: the pages are lost, the tool says so,
    // and the printer still gets the job end. The folder is read-only to the
    // tool (run as an unprivileged user when the test runs as root).
    char tmpl[] = "/tmp/tq482-readonly-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl, docs = root / "c/users/public/documents", out = root / "out.prn";
    fs::create_directories(docs);
    std::ofstream(root / "page.pbm", std::ios::binary) << Page(0.5);
    std::vector<std::string> cmd = {"env", "TQ482_ROOT=" + root.string()};
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    if (geteuid() == 0) {
        // The unprivileged user must reach the tool in the build tree.
        std::vector<std::string> probe = asNobody;
        probe.insert(probe.end(), {"test", "-x", TQ482_PRINT_PATH});
        tq482::platform::ProcessOptions quiet;
        quiet.nullOutput = true;
        const auto p = tq482::platform::RunProcess(probe[0], {probe.begin() + 1, probe.end()}, 30000, quiet);
        if (p.end != tq482::platform::ProcessEnd::Ended || p.exitCode != 0) {
            fs::remove_all(root);
            GTEST_SKIP() << "running as root, and user 65534 cannot run " << TQ482_PRINT_PATH;
        }
        for (const auto& e : fs::recursive_directory_iterator(root)) ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(root.c_str(), 65534, 65534), 0);
        cmd.insert(cmd.end(), asNobody.begin(), asNobody.end());
    }
    fs::permissions(docs, fs::perms::owner_read | fs::perms::owner_exec);
    cmd.insert(cmd.end(), {TQ482_PRINT_PATH, "--paper", "postcard", "--reverse", "-o", "-", (root / "page.pbm").string()});
    // Standard output into a file the test keeps, whatever the tool does with
    // its own output on failure.
    std::vector<std::string> args = {"-c", "out=$1; shift; exec \"$@\" > \"$out\"", "sh", out.string()};
    args.insert(args.end(), cmd.begin(), cmd.end());
    tq482::platform::ProcessOptions po;
    po.nullOutput = true;
    const auto r = tq482::platform::RunProcess("sh", args, 120000, po);
    const std::vector<uint8_t> bytes = ReadFile(out);
    fs::permissions(docs, fs::perms::owner_all);
    std::error_code ec;
    fs::remove_all(root, ec);
    ASSERT_EQ(r.end, tq482::platform::ProcessEnd::Ended);
    EXPECT_EQ(r.exitCode, 1);
    const std::string end = "\x0b\x04\x33\xbe";
    ASSERT_GE(bytes.size(), 98u);
    EXPECT_EQ(std::string(bytes.end() - 98, bytes.end() - 94), end);
    EXPECT_EQ(std::string(bytes.end() - 9, bytes.end()), "\x1b%-12345X");
}

// Bytes handed to the driver's pass-through escape reach the stream once,
// whole, and in pieces the escape takes (more than one piece here); the
// driver's own records around them stay intact.
TEST(Sheets, PassThroughBytesGoOutOnceBetweenTheDriversRecords) {
    const fs::path dir = WorkDir();
    std::vector<uint8_t> raw;
    for (int i = 0; i < 70000; ++i) raw.push_back(static_cast<uint8_t>(i * 7 + i / 251));
    const std::string marker = "@PJL COMMENT pass-through test\r\n";
    raw.insert(raw.begin(), marker.begin(), marker.end());
    std::ofstream(dir / "raw.bin", std::ios::binary).write(reinterpret_cast<const char*>(raw.data()),
                                                           static_cast<std::streamsize>(raw.size()));
    std::ofstream(dir / "white.pbm", std::ios::binary) << Page(0);
    ASSERT_EQ(::Run({"--passthrough", (dir / "raw.bin").string(), (dir / "white.pbm").string()}, dir / "raw.prn"), 0);
    std::vector<uint8_t> out = ReadFile(dir / "raw.prn");
    const auto at = std::search(out.begin(), out.end(), raw.begin(), raw.end());
    ASSERT_NE(at, out.end());
    EXPECT_EQ(std::search(at + 1, out.end(), marker.begin(), marker.end()), out.end());  // once
    out.erase(at, at + static_cast<std::ptrdiff_t>(raw.size()));
    StreamJob job;
    std::string error;
    ASSERT_TRUE(ReadStream(out, job, error)) << error;
    EXPECT_EQ(job.pages.size(), 1u);

    // A file that cannot be read or holds nothing stops the job before it starts.
    std::ofstream(dir / "empty.bin", std::ios::binary);
    for (const char* bad : {"missing.bin", "empty.bin"})
        EXPECT_EQ(::Run({"--passthrough", (dir / bad).string(), (dir / "white.pbm").string()}, dir / "bad.prn"), 1)
            << bad;
}

// Copies set through the copy-count escape are made by the driver, the
// whole set each time.
TEST(Sheets, CopiesSetByEscapeAreMadeByTheDriver) {
    const StreamJob job = Print("escape_copies", {1, 0}, {"--escape-copies", "2"});
    ASSERT_EQ(job.pages.size(), 4u);
    EXPECT_GT(Dark(job.pages[0], 0.2, 0.2, 0.8, 0.8), 0.9);
    EXPECT_LT(Dark(job.pages[1], 0.2, 0.2, 0.8, 0.8), 0.1);
    EXPECT_EQ(job.pages[2].bits, job.pages[0].bits);
    EXPECT_EQ(job.pages[3].bits, job.pages[1].bits);
}

}  // namespace
