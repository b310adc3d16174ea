/*
 * Helpers for scan tests. RunProgram spawns a program and can send standard output and error to
 * files. It either waits for the exit status or hands the pid back for WaitProgram. SimProcess
 * uses the background form to start a simulator on a Unix socket, polls until the socket accepts a
 * connection and ends it with SIGTERM. The image helpers save and load PNM files as test
 * expectations, build a repeatable test page, crop and rescale it from 300-dpi coordinates to
 * another resolution and format, and score a result by PSNR after fitting each channel's level.
 */
#include "tests/support/scan_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "platform/usb/socket_io.h"

extern char** environ;

namespace tq482::test {

using pnm::Format;
using pnm::Image;

// Returns -1 when the spawn fails. With options.background set, it stores the pid and returns 0 at
// once, leaving the wait to the caller. Otherwise it returns WaitProgram's result.
int RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!options.stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    if (options.background) {
        *options.background = pid;
        return 0;
    }
    return WaitProgram(pid);
}

// Only a normal exit yields its code; a signal or a failed waitpid gives -1.
int WaitProgram(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SimProcess::~SimProcess() { Stop(); }

// Runs program --socket socket plus args in the background and tries to connect every 10 ms, up to
// 6000 times. An early exit is reaped and clears pid_, so Stop has nothing to end. After a timeout
// pid_ is kept, so the destructor still ends the process.
bool SimProcess::Start(const std::string& program, const std::string& socket, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program, "--socket", socket};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.background = &pid_;
    if (RunProgram(argv, options) != 0) return false;
    // Waits for the server to listen (it may also exit on bad arguments).
    for (int i = 0; i < 6000; ++i) {  // up to a minute on a loaded machine
        const int fd = platform::usb::sim::ConnectUnix(socket);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = 0;
            return false;
        }
        ::usleep(10000);
    }
    return false;
}

// Returns at once while pid_ is cleared, so a second call or a call after a failed Start does
// nothing.
void SimProcess::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

// A failed save is a non-fatal test failure; the path is returned anyway so it can go straight
// onto a command line.
std::string SaveImage(const std::filesystem::path& path, const Image& image) {
    std::string error;
    EXPECT_TRUE(pnm::Save(path, image, error)) << error;
    return path.string();
}

Image LoadImage(const std::filesystem::path& path) {
    Image img;
    std::string error;
    EXPECT_TRUE(pnm::Load(path, img, error)) << error;
    return img;
}

// Bytes follow (i * 31 + i / 97 + seed) mod 256 over the buffer, so the same seed and size give
// the same page. i = 1 with seed 0 gives 31. The i / 97 term shifts the pattern so it never
// repeats at a 256-byte stride.
Image Paper(int w, int h, Format f, int seed) {
    Image img;
    img.format = f;
    img.width = w;
    img.height = h;
    img.pixels.resize(img.RowBytes() * static_cast<size_t>(h));
    for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint8_t>((i * 31 + i / 97 + seed) & 0xFF);
    return img;
}

// Output size is w300 * res / 300 by h300 * res / 300. Each output pixel takes the paper pixel
// under its corner, worked in 1200ths of an inch and floored: at res 600, y = 3 gives (top * 4 +
// 6) * 300 / 1200, which is row top + 1. Nothing checks that the region lies inside paper.
Image Resample(const Image& paper, int left, int top, int w300, int h300, int res, Format out) {
    Image img;
    img.format = out;
    img.width = w300 * res / 300;
    img.height = h300 * res / 300;
    for (int y = 0; y < img.height; ++y) {
        const int py = (top * 4 + y * 1200 / res) * 300 / 1200;
        for (int x = 0; x < img.width; ++x) {
            const int px = (left * 4 + x * 1200 / res) * 300 / 1200;
            const uint8_t* p = &paper.pixels[paper.RowBytes() * py + (paper.format == Format::Colour ? px * 3 : px)];
            if (out == Format::Colour) {
                img.pixels.insert(img.pixels.end(), p, p + 3);
            } else if (paper.format == Format::Colour) {
                // Colour to grey weights the channels 299, 587 and 114 per thousand, rounded by
                // adding 500 before dividing.
                img.pixels.push_back(static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000));
            } else {
                img.pixels.push_back(*p);
            }
        }
    }
    return img;
}

// Fits want ≈ gain * got + offset by least squares per channel and takes the PSNR of what the fit
// leaves. A result exactly twice want gets gain 0.5, offset 0 and infinity. Mismatched size or
// format, bitmaps and empty images score 0.
double LevelFitPsnr(const Image& got, const Image& want) {
    if (got.format != want.format || got.width != want.width || got.height != want.height ||
        got.pixels.size() != want.pixels.size() || got.format == Format::Bitmap || got.pixels.empty())
        return 0;
    const size_t channels = got.format == Format::Colour ? 3 : 1;
    double squared = 0;
    for (size_t c = 0; c < channels; ++c) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = c; i < got.pixels.size(); i += channels) {
            const double x = got.pixels[i], y = want.pixels[i];
            n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        const double det = n * sxx - sx * sx;
        // A channel holding one value throughout makes det zero; gain 1 then leaves the offset to
        // absorb the difference of means.
        const double gain = det != 0 ? (n * sxy - sx * sy) / det : 1;
        const double offset = (sy - gain * sx) / n;
        for (size_t i = c; i < got.pixels.size(); i += channels) {
            const double e = gain * got.pixels[i] + offset - want.pixels[i];
            squared += e * e;
        }
    }
    // The mean covers every sample of every channel, and 255 is the peak of an 8-bit sample.
    const double mse = squared / static_cast<double>(got.pixels.size());
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tq482::test
