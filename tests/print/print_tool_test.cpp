// tq482-print end to end: pages printed through the render module, the
// stream read back and every page decoded with jbigkit, compared with the
// input screened and placed independently here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/bitmap/ibitmap.h"
#include "common/tables/tables.h"
#include "platform/locations/locations.h"
#include "platform/process/process.h"
#include "render/enhance/threshold.h"
#include "tests/print/reference.h"
#include "tests/print/stream_reader.h"

namespace fs = std::filesystem;

namespace {

// An input picture: gray or RGB (gray for PBM/PGM), written as the named format.
struct Picture {
    uint32_t w = 0, h = 0;
    bool rgb = false;
    std::vector<uint8_t> px;  // w x h x (rgb ? 3 : 1)
    uint8_t Gray(uint32_t x, uint32_t y) const {
        const uint8_t* p = &px[(size_t{y} * w + x) * (rgb ? 3 : 1)];
        return rgb ? RefGray(p[0], p[1], p[2]) : p[0];
    }
};

Picture Bitmap(uint32_t w, uint32_t h) {  // black and white shapes
    Picture p{w, h, false, std::vector<uint8_t>(size_t{w} * h, 255)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (((x / 23 + y / 17) % 3 == 0) || x == y || x < 3 || y + 3 >= h) p.px[size_t{y} * w + x] = 0;
    return p;
}

Picture Photo(uint32_t w, uint32_t h, bool rgb) {  // smooth tones with edges
    Picture p{w, h, rgb, std::vector<uint8_t>(size_t{w} * h * (rgb ? 3 : 1))};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* d = &p.px[(size_t{y} * w + x) * (rgb ? 3 : 1)];
            d[0] = static_cast<uint8_t>(x * 255 / w);
            if (rgb) {
                d[1] = static_cast<uint8_t>(y * 255 / h);
                d[2] = (x / 50 + y / 40) % 2 ? 30 : 220;
            }
        }
    return p;
}

std::string Pnm(const Picture& p, char kind) {
    std::string s = std::string("P") + kind + "\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n";
    if (kind == '4') {
        for (uint32_t y = 0; y < p.h; ++y) {
            std::string line((p.w + 7) / 8, '\0');
            for (uint32_t x = 0; x < p.w; ++x)
                if (p.Gray(x, y) < 128) line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
            s += line;
        }
        return s;
    }
    s += "255\n";
    s.append(p.px.begin(), p.px.end());
    return s;
}

struct Options {
    std::vector<std::string> args;
    char model = 'a';
    uint16_t paper = 43;  // Japanese postcard: small pages keep the test quick
    uint32_t dpi = 600;
    uint32_t scale = 100, density = 4;
    bool landscape = false, negative = false, center = false;
};

// ---- the independent reference --------------------------------------------

struct Frame {
    uint32_t w = 0, h = 0, lineBytes = 0;
    std::vector<uint8_t> bits;
    bool Get(uint32_t x, uint32_t y) const { return bits[size_t{y} * lineBytes + x / 8] & (0x80 >> (x % 8)); }
};

// The page as the printer must receive it (1 = black).
Frame Expected(const Picture& pic, bool pbm, const Options& o) {
    PaperFormat pf{};
    Lres_CalPaperFormat(o.paper, 0, 0, static_cast<int>(o.dpi), 1000, 1, &pf);
    int16_t wholeW = 0, wholeH = 0;
    Lres_CalPaperSize(o.paper, 0, 0, static_cast<int>(o.dpi), 1000, &wholeW, &wholeH);
    const bool oneBit = o.scale == 100;
    uint32_t xPhys = pf.XPhys, yPhys = pf.YPhys;
    if (oneBit) xPhys &= ~31u, yPhys &= ~31u;
    if (o.landscape) std::swap(xPhys, yPhys);
    const uint32_t reset = std::min<uint32_t>(o.scale * 10, 1000);
    const uint32_t destW = (oneBit ? xPhys : xPhys * reset / 1000) & ~31u;
    const uint32_t destH = (oneBit ? yPhys : yPhys * reset / 1000) & ~31u;

    // What the engine draws (the picture at the top-left, white elsewhere).
    auto drawn = [&](uint32_t x, uint32_t y) -> uint8_t { return x < pic.w && y < pic.h ? pic.Gray(x, y) : 255; };
    std::vector<uint8_t> image;  // destH lines of ceil(destW / 8), 1 = white
    const uint32_t imageBytes = (destW + 7) / 8;
    if (oneBit) {
        image.assign(size_t{imageBytes} * destH, 0);
        const uint32_t n = o.dpi == 1200 ? 32 : 16;
        const uint8_t* m = o.dpi == 1200 ? g_Threshold32 : g_Threshold16;
        for (uint32_t y = 0; y < destH; ++y)
            for (uint32_t x = 0; x < destW; ++x) {
                const uint8_t g = drawn(x, y);
                // Bitmaps are drawn as they are; gray is screened by the engine.
                const bool white = pbm ? g != 0 : (g == 255 || (g != 0 && g >= m[(y % n) * n + x % n]));
                if (white) image[size_t{y} * imageBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
    } else {
        // 24 bits: gray, scaled in one piece (last line repeated), screened.
        const uint32_t extra = 8;  // the last line repeated: enough for every scale offered
        std::vector<uint8_t> gray(size_t{xPhys} * (yPhys + extra));
        for (uint32_t y = 0; y < yPhys + extra; ++y)
            for (uint32_t x = 0; x < xPhys; ++x) gray[size_t{y} * xPhys + x] = drawn(x, std::min(y, yPhys - 1));
        iBitmap scaler;
        const float r = static_cast<float>(o.scale) / 100.0f;
        const uint32_t stride = (destW + 3) / 4 * 4;
        std::vector<uint8_t> scaled(size_t{stride} * iBitmap_ScaleLinesFor(&scaler, yPhys + extra, r));
        const int got = iBitmap_ScaleProcess(&scaler, gray.data(), xPhys, yPhys, yPhys + extra, scaled.data(),
                                             destW, r, r, 8);
        iBitmap_ScaleProcess(&scaler, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
        EXPECT_GE(got, static_cast<int>(destH));
        image = RefScreen(scaled.data(), stride, destW, destH, o.dpi, o.density);
    }

    // Placement on the printable frame (turned for landscape), white around.
    Frame f;
    f.w = o.landscape ? static_cast<uint32_t>(wholeH) : static_cast<uint32_t>(wholeW);
    f.h = o.landscape ? static_cast<uint32_t>(wholeW) : static_cast<uint32_t>(wholeH);
    int64_t dx = 0, dy = 0;
    if (o.center) {
        dx = (int64_t{f.w} - destW) / 2;
        dx = dx >= 0 ? dx / 8 * 8 : -((-dx + 7) / 8 * 8);
        dy = (int64_t{f.h} - destH) / 2;
    }
    f.lineBytes = (f.w + 7) / 8;
    f.bits.assign(size_t{f.lineBytes} * f.h, 0);
    for (uint32_t y = 0; y < f.h; ++y)
        for (uint32_t x = 0; x < f.lineBytes * 8; ++x) {
            const int64_t sx = x - dx, sy = y - dy;
            bool white = true;
            if (x < f.w && sx >= 0 && sy >= 0 && sx < destW && sy < destH)
                white = image[size_t(sy) * imageBytes + size_t(sx) / 8] & (0x80 >> (sx % 8));
            const bool black = o.negative ? white : !white;  // printer convention
            if (black) f.bits[size_t{y} * f.lineBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    if (o.landscape) {  // clockwise to the paper: (x, y) -> (h - 1 - y, x)
        Frame t;
        t.w = f.h, t.h = f.w, t.lineBytes = (t.w + 7) / 8;
        t.bits.assign(size_t{t.lineBytes} * t.h, 0);
        for (uint32_t y = 0; y < f.h; ++y)
            for (uint32_t x = 0; x < f.w; ++x)
                if (f.Get(x, y)) t.bits[size_t{x} * t.lineBytes + (f.h - 1 - y) / 8] |= static_cast<uint8_t>(0x80 >> ((f.h - 1 - y) % 8));
        f = std::move(t);
    }
    return f;
}

// ---- running the tool -------------------------------------------------------

fs::path WorkDir() {
    const char* root = std::getenv("TQ482_ROOT");
    fs::path dir = fs::path(root ? root : ".") / "print_tool_test";
    fs::create_directories(dir);
    return dir;
}

bool RunTool(const std::vector<std::string>& args, const fs::path& out, int* exitCode) {
    std::vector<std::string> argv = {"-o", out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    tq482::platform::ProcessOptions po;
    po.nullOutput = true;
    const auto r = tq482::platform::RunProcess(TQ482_PRINT_PATH, argv, 120000, po);
    *exitCode = r.exitCode;
    return r.end == tq482::platform::ProcessEnd::Ended;
}

// Runs the tool with its standard error in a file, and returns what it said.
std::string RunToolTellingWhy(const std::vector<std::string>& args, const fs::path& out, int* exitCode) {
    const fs::path said = WorkDir() / "stderr.txt";
    std::vector<std::string> all = {TQ482_PRINT_PATH, "-o", out.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    *exitCode = rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(said);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

StreamJob ReadStreamFile(const fs::path& file) {
    std::ifstream s(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
    StreamJob job;
    std::string error;
    EXPECT_TRUE(ReadStream(bytes, job, error)) << error;
    return job;
}

StreamJob PrintAndRead(const std::string& name, const std::string& file, const Options& o) {
    const fs::path dir = WorkDir();
    const fs::path in = dir / name, out = dir / (name + ".prn");
    std::ofstream(in, std::ios::binary) << file;
    std::vector<std::string> args = o.args;
    args.push_back(in.string());
    int exitCode = -1;
    EXPECT_TRUE(RunTool(args, out, &exitCode));
    EXPECT_EQ(exitCode, 0);
    return ReadStreamFile(out);
}

void ExpectPage(const StreamPage& page, const Frame& f, const std::string& what) {
    ASSERT_EQ(page.width, f.w) << what;
    ASSERT_EQ(page.height, f.h) << what;
    ASSERT_EQ(page.lineBytes, f.lineBytes) << what;
    size_t wrong = 0, first = SIZE_MAX;
    for (size_t i = 0; i < f.bits.size(); ++i)
        if (page.bits[i] != f.bits[i]) {
            ++wrong;
            first = std::min(first, i);
        }
    EXPECT_EQ(wrong, 0u) << what << ": first difference at line " << (first / f.lineBytes) << " byte "
                         << (first % f.lineBytes);
}

struct Case {
    const char* name;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
    char format;  // '4' PBM, '5' PGM, '6' PPM
    Options o;
};

std::vector<Case> Cases() {
    auto opt = [](std::vector<std::string> args, auto&& set) {
        Options o;
        o.args = std::move(args);
        set(o);
        return o;
    };
    return {
        {"PbmModelA600", '4', opt({"--paper", "postcard"}, [](Options&) {})},
        {"PbmModelF600", '4', opt({"--model", "f", "--paper", "postcard"}, [](Options& o) { o.model = 'f'; })},
        {"PbmModelF1200", '4', opt({"--model", "f", "--resolution", "1200", "--paper", "postcard"},
                                   [](Options& o) { o.model = 'f', o.dpi = 1200; })},
        {"PgmEngineScreened", '5', opt({"--paper", "postcard"}, [](Options&) {})},
        // Scaled pages take the 24-bit road, where the density curve applies.
        {"PpmScaled50Density1", '6', opt({"--paper", "postcard", "--scale", "50", "--density", "1"},
                                         [](Options& o) { o.scale = 50, o.density = 1; })},
        {"PgmScaled200Density7", '5', opt({"--paper", "postcard", "--scale", "200", "--density", "7"},
                                          [](Options& o) { o.scale = 200, o.density = 7; })},
        {"PbmLandscape", '4', opt({"--paper", "postcard", "--landscape"}, [](Options& o) { o.landscape = true; })},
        {"PbmNegative", '4', opt({"--paper", "postcard", "--negative"}, [](Options& o) { o.negative = true; })},
        {"PpmScaled90Centred", '6', opt({"--paper", "postcard", "--scale", "90", "--center"},
                                        [](Options& o) { o.scale = 90, o.center = true; })},
    };
}

class PrintTool : public testing::TestWithParam<Case> {};

TEST_P(PrintTool, PageArrivesAsScreenedAndPlaced) {
    const Case& c = GetParam();
    const Picture pic = c.format == '4' ? Bitmap(700, 900) : Photo(640, 820, c.format == '6');
    const StreamJob job = PrintAndRead(std::string(c.name) + ".pnm", Pnm(pic, c.format), c.o);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.density, c.o.density);
    EXPECT_EQ(job.pages[0].setup.xDpi10 * 10u, c.o.dpi);
    ExpectPage(job.pages[0], Expected(pic, c.format == '4', c.o), c.name);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, PrintTool, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

bool HaveGhostscript() {
    tq482::platform::ProcessOptions quiet;
    quiet.nullOutput = true;
    return tq482::platform::Process().Start("gs", {"--version"}, quiet);
}

TEST(PrintToolJob, SeveralPagesAndUncollatedCopies) {
    // Two images in one file, three copies made by the printer: one sheet
    // each, the copy count in every page-setup record.
    const Picture a = Bitmap(300, 200), b = Bitmap(120, 500);
    Options o;
    o.args = {"--paper", "postcard", "--copies", "3"};
    const StreamJob job = PrintAndRead("two.pbm", Pnm(a, '4') + Pnm(b, '4'), o);
    ASSERT_EQ(job.pages.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(job.pages[i].setup.copies, 3);
        EXPECT_EQ(job.pages[i].setup.sheetNo, i + 1);
        ExpectPage(job.pages[i], Expected(i == 0 ? a : b, true, o), "page " + std::to_string(i + 1));
    }
}

TEST(PrintToolJob, PostScriptIsRasterisedAtTheDeviceResolution) {
    if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
    // An A5 page with a black square of one inch, one inch from the left and
    // bottom edges of the paper.
    const std::string ps =
        "%!PS\n<< /PageSize [420 595] >> setpagedevice\n0 setgray 72 72 72 72 rectfill showpage\n";
    Options o;
    o.args = {"--paper", "a5"};
    const StreamJob job = PrintAndRead("square.ps", ps, o);
    ASSERT_EQ(job.pages.size(), 1u);
    const StreamPage& page = job.pages[0];

    // Paper pixels -> page pixels: the unprintable margin is cut off.
    PaperFormat pf{};
    Lres_CalPaperFormat(11, 0, 0, 600, 1000, 1, &pf);
    const int64_t paperH = 595 * 600 / 72;
    const int64_t left = 600 - int64_t{pf.XPrintingOffset}, top = paperH - 1200 - int64_t{pf.YPrintingOffset};
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = -1, maxY = -1, black = 0;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            if (page.Black(x, y)) {
                ++black;
                minX = std::min<int64_t>(minX, x), maxX = std::max<int64_t>(maxX, x);
                minY = std::min<int64_t>(minY, y), maxY = std::max<int64_t>(maxY, y);
            }
    EXPECT_NEAR(static_cast<double>(black), 600.0 * 600.0, 600.0 * 8);
    EXPECT_NEAR(static_cast<double>(minX), static_cast<double>(left), 3);
    EXPECT_NEAR(static_cast<double>(maxX), static_cast<double>(left + 599), 3);
    EXPECT_NEAR(static_cast<double>(minY), static_cast<double>(top), 3);
    EXPECT_NEAR(static_cast<double>(maxY), static_cast<double>(top + 599), 3);
}

TEST(PrintToolJob, InvalidValuesAreRefused) {
    const fs::path dir = WorkDir();
    std::ofstream(dir / "one.pbm") << "P1 1 1 1";
    const std::vector<std::vector<std::string>> bad = {
        {"--density", "8"}, {"--resolution", "1200"}, {"--scale", "10"}, {"--copies", "0"},
        {"--copies", "150"},  // more than the settings record carries
        {"--paper", "a3"},  {"--model", "x"},          {"--nup", "3"},    {"--bogus"},
        {"--rotate180"}, {"--nup-border", "dotted"}, {"--nup-order", "5"}};
    for (const auto& args : bad) {
        std::vector<std::string> a = args;
        a.push_back((dir / "one.pbm").string());
        int exitCode = 0;
        ASSERT_TRUE(RunTool(a, dir / "refused.prn", &exitCode));
        EXPECT_EQ(exitCode, 2) << args[0];
    }
    int exitCode = 0;
    ASSERT_TRUE(RunTool({(dir / "missing.pbm").string()}, dir / "refused.prn", &exitCode));
    EXPECT_EQ(exitCode, 1);
}

TEST(PrintToolFaults, PageWithAFailedBandIsDroppedNotSent) {
    // The driver's debug switch refuses the scaling buffers of one band, as
    // when memory runs out. A failed first band used to leave a page whose
    // later bands still filled it: sent with a garbled top and exit 0.
    const fs::path dir = WorkDir();
    const fs::path shared = fs::path(std::getenv("TQ482_ROOT")) / "c/users/public/documents";
    fs::create_directories(shared);
    std::ofstream(dir / "photo.pgm", std::ios::binary) << Pnm(Photo(400, 300, false), '5');
    struct Case { const char* scale; int band; } cases[] = {{"400", 1}, {"200", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        std::ofstream(shared / "TQ482A.dat", std::ios::binary)
            << "[Debug]\r\nDrv=1\r\nFailScaleAtBand=" << c.band << "\r\n";
        int exitCode = 0;
        const std::string said = RunToolTellingWhy(
            {"--paper", "a4", "--scale", c.scale, (dir / "photo.pgm").string()}, dir / "failed.prn", &exitCode);
        EXPECT_EQ(exitCode, 1);
        EXPECT_NE(said.find("NOT printed"), std::string::npos) << said;
        const StreamJob job = ReadStreamFile(dir / "failed.prn");
        EXPECT_TRUE(job.pages.empty());
        EXPECT_EQ(job.pagesWithoutData, 1u);
    }
    fs::remove(shared / "TQ482A.dat");
}

TEST(PrintToolFaults, FailedJobLeavesNoOutputFile) {
    const fs::path dir = WorkDir();
    std::ofstream(dir / "one.pbm") << "P1 1 1 1";
    std::ofstream(dir / "previous.prn") << "an earlier job";
    fs::remove(dir / "new.prn");
    // A render module that cannot be had fails the job after the output was opened.
    ::setenv("TQ482_RENDER_DIR", (dir / "no such folder").c_str(), 1);
    for (const char* out : {"previous.prn", "new.prn"}) {
        int exitCode = 0;
        RunToolTellingWhy({(dir / "one.pbm").string()}, dir / out, &exitCode);
        EXPECT_EQ(exitCode, 1) << out;
    }
    ::unsetenv("TQ482_RENDER_DIR");
    EXPECT_FALSE(fs::exists(dir / "new.prn"));
    std::ifstream in(dir / "previous.prn");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier job");
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind(".new.prn", 0), 0u) << "temporary left: " << e.path();
}

TEST(PrintToolFaults, WriteFailureNamesTheOutputAndTheReason) {
    const fs::path dir = WorkDir();
    std::ofstream(dir / "one.pbm") << "P1 1 1 1";
    int exitCode = 0;
    const std::string said = RunToolTellingWhy({(dir / "one.pbm").string()}, "/dev/full", &exitCode);
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(said.find("cannot write /dev/full: " + std::string(std::strerror(ENOSPC))), std::string::npos)
        << said;
}

uint64_t FolderBytes(const fs::path& dir) {
    uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code sizeEc;
        if (it->is_regular_file(sizeEc)) total += it->file_size(sizeEc) * !sizeEc;
    }
    return total;
}

// Runs the tool and watches the temporary folder meanwhile: every change in
// it (a file made, written or moved in, in any subfolder) is followed by a
// measure of the folder's size. Returns the largest seen.
uint64_t PrintWatchingTemp(const std::vector<std::string>& args, const fs::path& out, int* exitCode) {
    const fs::path temp = tq482::platform::Locate(tq482::platform::Location::Temp);
    const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(in, 0);
    constexpr uint32_t kEvents = IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE;
    inotify_add_watch(in, temp.c_str(), kEvents);
    std::vector<std::string> argv = {"-o", out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    tq482::platform::Process tool;
    tq482::platform::ProcessOptions po;
    po.nullOutput = true;
    EXPECT_TRUE(tool.Start(TQ482_PRINT_PATH, argv, po));
    uint64_t peak = 0;
    for (;;) {
        pollfd p{in, POLLIN, 0};
        ::poll(&p, 1, 100);
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
            for (char* e = buf; e < buf + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len) {
                // Folders made inside (the tool's scratch folder) are watched too.
                const auto* ev = reinterpret_cast<inotify_event*>(e);
                if ((ev->mask & IN_CREATE) && (ev->mask & IN_ISDIR))
                    for (const auto& d : fs::recursive_directory_iterator(temp))
                        if (d.is_directory()) inotify_add_watch(in, d.path().c_str(), kEvents);
            }
        peak = std::max(peak, FolderBytes(temp));
        const auto r = tool.Wait(0);
        if (r.end != tq482::platform::ProcessEnd::TimedOut) {
            *exitCode = r.exitCode;
            break;
        }
    }
    ::close(in);
    std::printf("temporary folder peak: %llu bytes\n", static_cast<unsigned long long>(peak));
    return peak;
}

TEST(PrintToolDocuments, TallPageIsFittedOrCutAtThePaperWithLittleTemporarySpace) {
    if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
    // A page of 8.5 x 20 inches with a black inch square one inch inside its
    // top-left and bottom-right corners, printed on letter paper (8.5 x 11).
    const fs::path dir = WorkDir();
    std::ofstream(dir / "tall.ps") << "%!PS\n<< /PageSize [612 1440] >> setpagedevice\n"
                                      "0 setgray 72 1296 72 72 rectfill 468 72 72 72 rectfill showpage\n";
    // The page rendered whole, as a file of gray pixels, was what the
    // temporary folder held per page; a few of them is the bound.
    const uint64_t paperPage = uint64_t{5100} * 6600;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        double black;  // pixels
    } cases[] = {
        // Scaled by 11 / 20: both squares, 330 pixels a side.
        {"fit", {}, 2 * 330.0 * 330.0},
        // Its own size from the paper's lower-left corner: the lower square only.
        {"actual size", {"--actual-size"}, 600.0 * 600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        for (const char* a : {"--paper", "letter"}) args.push_back(a);
        args.push_back((dir / "tall.ps").string());
        int exitCode = -1;
        const uint64_t peak = PrintWatchingTemp(args, dir / "tall.prn", &exitCode);
        EXPECT_EQ(exitCode, 0);
        EXPECT_LT(peak, 3 * paperPage);
        const StreamJob job = ReadStreamFile(dir / "tall.prn");
        ASSERT_EQ(job.pages.size(), 1u);
        uint64_t black = 0;
        for (uint8_t b : job.pages[0].bits) black += static_cast<uint64_t>(__builtin_popcount(b));
        EXPECT_NEAR(static_cast<double>(black), c.black, c.black * 0.03);
    }
}

TEST(PrintToolDocuments, LongDocumentPrintsPageByPageWithLittleTemporarySpace) {
    if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
    // 40 pages, page k with a bar k x 4 points wide: the stream must hold
    // them all, in order.
    const fs::path dir = WorkDir();
    {
        std::ofstream ps(dir / "forty.ps");
        ps << "%!PS\n";
        for (int k = 1; k <= 40; ++k) ps << "0 setgray 72 200 " << k * 4 << " 36 rectfill showpage\n";
    }
    int exitCode = -1;
    const uint64_t peak =
        PrintWatchingTemp({"--paper", "postcard", (dir / "forty.ps").string()}, dir / "forty.prn", &exitCode);
    EXPECT_EQ(exitCode, 0);
    // A postcard page of gray pixels at 600 dpi is about 8 MB; all forty were 330 MB.
    EXPECT_LT(peak, uint64_t{3} * 2362 * 3496);
    const StreamJob job = ReadStreamFile(dir / "forty.prn");
    ASSERT_EQ(job.pages.size(), 40u);
    uint32_t last = 0;
    for (const StreamPage& page : job.pages) {
        EXPECT_GT(page.blackDots, last);
        last = page.blackDots;
    }
}

}  // namespace
