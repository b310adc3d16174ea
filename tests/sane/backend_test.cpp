// libsane-tq482's entry points called the way a front end calls them (the
// library loaded with dlopen, its sane_tq482_* names bound), against the
// scanner simulator served in-process on a socket so a test can hold the
// device and let it go.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sane/sane.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/locations/locations.h"
#include "sim/scanner/sim_scanner.h"
#include "sim/scanner/sim_server.h"

namespace {

using tq482::sim::Fault;

// Pointers to the backend's entry points, typed after the standard SANE functions. Only lib starts
// as nullptr; the others are set by Load.
struct Backend {
    void* lib = nullptr;
    decltype(&sane_init) init;
    decltype(&sane_exit) exit;
    decltype(&sane_get_devices) getDevices;
    decltype(&sane_open) open;
    decltype(&sane_close) close;
    decltype(&sane_get_option_descriptor) describe;
    decltype(&sane_control_option) control;
    decltype(&sane_get_parameters) parameters;
    decltype(&sane_start) start;
    decltype(&sane_read) read;
    decltype(&sane_cancel) cancel;
    decltype(&sane_set_io_mode) ioMode;
    decltype(&sane_get_select_fd) selectFd;

    // RTLD_NOW resolves all of the library's symbols while loading, so a missing dependency fails
    // here and not during a scan. Every name is looked up even after one fails, and the result is
    // false if any is missing.
    bool Load() {
        lib = dlopen(SANE_BACKEND_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        bool ok = true;
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            ok = ok && fn;
        };
        bind(init, "sane_tq482_init");
        bind(exit, "sane_tq482_exit");
        bind(getDevices, "sane_tq482_get_devices");
        bind(open, "sane_tq482_open");
        bind(close, "sane_tq482_close");
        bind(describe, "sane_tq482_get_option_descriptor");
        bind(control, "sane_tq482_control_option");
        bind(parameters, "sane_tq482_get_parameters");
        bind(start, "sane_tq482_start");
        bind(read, "sane_tq482_read");
        bind(cancel, "sane_tq482_cancel");
        bind(ioMode, "sane_tq482_set_io_mode");
        bind(selectFd, "sane_tq482_get_select_fd");
        return ok;
    }
};

// An ideal sensor and no lamp warm-up let a scan start at once and give predictable data.
tq482::sim::SimConfig Config() {
    tq482::sim::SimConfig c;
    c.sensor.ideal = true;
    c.lampWarmUpMs = 0;
    return c;
}

// Members are built in declaration order: sim_ and socket_ exist before server_ starts serving
// sim_ on that socket.
class BackendTest : public ::testing::Test {
protected:
    BackendTest()
        : socket_((tq482::platform::Locate(tq482::platform::Location::RunDir) / "backend.sock").string()),
          server_(sim_, socket_) {}

    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        ::setenv("TQ482_DEVICE", ("sim:" + socket_).c_str(), 1);
        ASSERT_TRUE(be_.Load()) << dlerror();
        SANE_Int version = 0;
        ASSERT_EQ(be_.init(&version, nullptr), SANE_STATUS_GOOD);
        EXPECT_EQ(SANE_VERSION_MAJOR(version), 1);
        const SANE_Device** list = nullptr;
        ASSERT_EQ(be_.getDevices(&list, SANE_TRUE), SANE_STATUS_GOOD);
        ASSERT_TRUE(list[0]);
        EXPECT_STREQ(list[0]->name, "sim");
        EXPECT_EQ(list[1], nullptr);
        ASSERT_EQ(be_.open("sim", &h_), SANE_STATUS_GOOD);
        // One device per process: a second handle waits for the first.
        SANE_Handle second = nullptr;
        // The second handle is refused as busy while h_ is open.
        EXPECT_EQ(be_.open("sim", &second), SANE_STATUS_DEVICE_BUSY);
    }
    void TearDown() override {
        // The guards let TearDown run after a SetUp that stopped early. The handle is closed
        // before sane_exit and sane_exit runs before dlclose, so no backend code runs once the
        // library is unloaded.
        if (h_) be_.close(h_);
        if (be_.exit) be_.exit();
        if (be_.lib) dlclose(be_.lib);
        ::unsetenv("TQ482_DEVICE");
    }

    // Option 0 is the option count in SANE, so the search starts at 1 and stops when describe
    // returns null. A missing name gives -1, which control then receives as an invalid option.
    int Find(const char* name) {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = be_.describe(h_, i);
            if (!d) return -1;
            if (d->name && std::strcmp(d->name, name) == 0) return i;
        }
    }
    // sane_control_option takes a non-const buffer and may write the accepted value back, so the
    // text is copied first.
    SANE_Status SetString(const char* name, const char* value, SANE_Int* info = nullptr) {
        std::string v = value;
        return be_.control(h_, Find(name), SANE_ACTION_SET_VALUE, v.data(), info);
    }
    SANE_Status SetWord(const char* name, SANE_Word value, SANE_Int* info = nullptr) {
        return be_.control(h_, Find(name), SANE_ACTION_SET_VALUE, &value, info);
    }
    SANE_Word GetWord(const char* name) {
        SANE_Word w = 0;
        EXPECT_EQ(be_.control(h_, Find(name), SANE_ACTION_GET_VALUE, &w, nullptr), SANE_STATUS_GOOD);
        return w;
    }
    // Reads the frame to its end; the status that ended it.
    SANE_Status ReadAll(size_t& total, bool nonBlocking = false) {
        std::vector<SANE_Byte> buf(7777);  // not a multiple of any line
        total = 0;
        SANE_Int fd = -1;
        if (nonBlocking) {
            EXPECT_EQ(be_.ioMode(h_, SANE_TRUE), SANE_STATUS_GOOD);
            EXPECT_EQ(be_.selectFd(h_, &fd), SANE_STATUS_GOOD);
        }
        for (;;) {
            if (nonBlocking) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, -1);
            }
            SANE_Int n = 0;
            const SANE_Status s = be_.read(h_, buf.data(), static_cast<SANE_Int>(buf.size()), &n);
            total += static_cast<size_t>(n);
            if (s != SANE_STATUS_GOOD) return s;
        }
    }

    tq482::sim::SimScanner sim_{Config()};
    std::string socket_;
    tq482::sim::SimServer server_;
    Backend be_;
    SANE_Handle h_ = nullptr;
};

// What sane_get_parameters says before the scan holds during it and is
// exactly what arrives, in every mode (1-bit rows cut to whole bytes, the
// preview resolution, resampled resolutions, non-blocking reads).
TEST_F(BackendTest, ParametersAreExactBeforeAndDuringTheScan) {
    struct Case {
        const char* mode;
        SANE_Word resolution;
        double tlx, tly, brx, bry;  // mm
        bool preview, nonBlocking;
        SANE_Frame format;
        SANE_Int depth;
    };
    const Case cases[] = {
        {"Lineart", 100, 0, 0, 20.1, 10, false, false, SANE_FRAME_GRAY, 1},
        {"Halftone", 150, 3, 2, 30, 12, false, false, SANE_FRAME_GRAY, 1},
        {"Gray", 200, 5.5, 7.25, 31, 19, false, true, SANE_FRAME_GRAY, 8},
        {"Color", 300, 0, 0, 40, 30, true, false, SANE_FRAME_RGB, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(SetString("mode", c.mode), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord("resolution", c.resolution), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord("preview", c.preview ? SANE_TRUE : SANE_FALSE), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord("tl-x", SANE_FIX(c.tlx)), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord("tl-y", SANE_FIX(c.tly)), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord("br-x", SANE_FIX(c.brx)), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord("br-y", SANE_FIX(c.bry)), SANE_STATUS_GOOD);
        SANE_Parameters before{}, during{};
        ASSERT_EQ(be_.parameters(h_, &before), SANE_STATUS_GOOD);
        EXPECT_EQ(before.format, c.format);
        EXPECT_EQ(before.depth, c.depth);
        EXPECT_TRUE(before.last_frame);
        const SANE_Word dpi = c.preview ? 75 : c.resolution;
        // Width is converted to whole pixels at 300 dpi first, then scaled down by integer
        // division. For Lineart, 20.1 mm gives 237.4, so 237 pixels, and 237*100/300 = 79. One-bit
        // rows drop to a multiple of 8, so 72 pixels and 9 bytes per line. For the Color preview,
        // 40 mm gives 472 pixels, and 472*75/300 = 118 pixels times 3 bytes.
        const int width = static_cast<int>(std::lround((c.brx - c.tlx) / 25.4 * 300)) * dpi / 300;
        EXPECT_EQ(before.pixels_per_line, c.depth == 1 ? width & ~7 : width);
        EXPECT_EQ(before.bytes_per_line, before.pixels_per_line * (c.format == SANE_FRAME_RGB ? 3 : 1) * c.depth / 8);

        ASSERT_EQ(be_.start(h_), SANE_STATUS_GOOD);
        ASSERT_EQ(be_.parameters(h_, &during), SANE_STATUS_GOOD);
        // The two results must be equal byte for byte. Zero-initialising both keeps any bytes the
        // backend does not set equal.
        EXPECT_EQ(std::memcmp(&before, &during, sizeof before), 0);
        SANE_Byte none = 0;
        SANE_Int got = -1;
        // A read of zero bytes returns GOOD with nothing read; it must not be taken for the end of
        // the frame.
        EXPECT_EQ(be_.read(h_, &none, 0, &got), SANE_STATUS_GOOD);  // not the end of the frame
        EXPECT_EQ(got, 0);
        size_t total = 0;
        EXPECT_EQ(ReadAll(total, c.nonBlocking), SANE_STATUS_EOF);
        // The frame is exactly bytes_per_line times lines, with no padding or short last row.
        EXPECT_EQ(total, size_t(before.bytes_per_line) * size_t(before.lines));
        be_.cancel(h_);  // what front ends do after the last frame
    }
}

// A read waiting on a stalled device ends when another thread cancels; the
// driver lock is free for the next scan.
TEST_F(BackendTest, CancelFromAnotherThreadEndsABlockedRead) {
    // The simulator stalls on the second matching command, so the reader blocks partway through
    // the frame.
    sim_.AddFault({.kind = Fault::Kind::Stall, .opcode = 0x28, .dataType = 0, .nth = 2});
    ASSERT_EQ(SetString("mode", "Gray"), SANE_STATUS_GOOD);
    // 100 mm needs more lines than one device read, so the scan reaches the stalled command.
    ASSERT_EQ(SetWord("br-y", SANE_FIX(100)), SANE_STATUS_GOOD);  // more lines than one device read
    ASSERT_EQ(be_.start(h_), SANE_STATUS_GOOD);
    SANE_Status ended = SANE_STATUS_GOOD;
    size_t total = 0;
    std::thread reader([&] { ended = ReadAll(total); });
    // The cancel may land before the reader starts or while it is blocked; either way the read
    // must end with CANCELLED.
    be_.cancel(h_);
    reader.join();
    EXPECT_EQ(ended, SANE_STATUS_CANCELLED);
    SANE_Parameters p{};
    ASSERT_EQ(be_.parameters(h_, &p), SANE_STATUS_GOOD);
    EXPECT_LT(total, size_t(p.bytes_per_line) * size_t(p.lines));

    // The cancel may have come before the stall was reached, which would leave the stall waiting
    // to hit the next scan.
    sim_.ClearFaults();  // the cancel may have come before the stall was reached
    ASSERT_EQ(SetWord("br-y", SANE_FIX(10)), SANE_STATUS_GOOD);
    ASSERT_EQ(be_.start(h_), SANE_STATUS_GOOD);
    ASSERT_EQ(be_.parameters(h_, &p), SANE_STATUS_GOOD);
    EXPECT_EQ(ReadAll(total), SANE_STATUS_EOF);
    EXPECT_EQ(total, size_t(p.bytes_per_line) * size_t(p.lines));
}

TEST_F(BackendTest, OptionValuesSnapToTheirConstraints) {
    SANE_Int info = 0;
    // 250 is not an allowed resolution, so it snaps to 200 and INEXACT is set.
    EXPECT_EQ(SetWord("resolution", 250, &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    EXPECT_EQ(GetWord("resolution"), 200);
    // A bottom edge beyond the glass is clamped to the range maximum, 215.9 mm.
    EXPECT_EQ(SetWord("br-x", SANE_FIX(300), &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    EXPECT_NEAR(SANE_UNFIX(GetWord("br-x")), 215.9, 0.001);

    // The halftone pattern is for halftone mode only.
    EXPECT_EQ(SetString("halftone-pattern", "Diffusion"), SANE_STATUS_INVAL);
    EXPECT_EQ(SetString("mode", "Halftone", &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
    EXPECT_EQ(SetString("halftone-pattern", "Diffusion"), SANE_STATUS_GOOD);
    EXPECT_EQ(SetString("mode", "Sepia"), SANE_STATUS_INVAL);

    // The feeder's longer page: an area that covered the glass covers it.
    EXPECT_EQ(SetString("source", "ADF", &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
    // br-y, left at its default of the whole glass, moves to the feeder's 355.6 mm along with its
    // range.
    EXPECT_NEAR(SANE_UNFIX(GetWord("br-y")), 355.6, 0.001);
    EXPECT_NEAR(SANE_UNFIX(be_.describe(h_, Find("br-y"))->constraint.range->max), 355.6, 0.001);

    // The feeder is empty: a clear status, no scan.
    EXPECT_EQ(be_.start(h_), SANE_STATUS_NO_DOCS);
}

}  // namespace
