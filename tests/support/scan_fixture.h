// Helpers of the tests that run the scanner front ends (cobalt-scan,
// scanimage over the SANE backend) against tq482-sim as separate processes.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/pnm/pnm.h"

namespace tq482::test {

struct RunOptions {
    std::string stdoutPath;  // empty: inherited
    std::string stderrPath;
    pid_t* background = nullptr;  // set: start and return 0 at once
};

// Runs a program from an argument vector (argv[0] a path); returns its exit
// status, -1 when it could not start or died of a signal.
int RunProgram(const std::vector<std::string>& args, const RunOptions& options = {});
// Waits for a program started in the background; its exit status or -1.
int WaitProgram(pid_t pid);

// tq482-sim serving a socket; stopped when the object goes.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator with these arguments after --socket and waits
    // until the socket takes connections; false when it does not.
    bool Start(const std::string& program, const std::string& socket, const std::vector<std::string>& args);
    void Stop();

private:
    pid_t pid_ = 0;
};

// Writes and reads images in a test's folder (a failure is a test failure).
std::string SaveImage(const std::filesystem::path& path, const pnm::Image& image);
pnm::Image LoadImage(const std::filesystem::path& path);

// A test page: a pattern of every level, different per seed.
pnm::Image Paper(int w, int h, pnm::Format f, int seed);

// The paper (300 dpi) sampled as the device does for a window at res dpi:
// nearest pixel; grey from colour is the rounded luminance.
pnm::Image Resample(const pnm::Image& paper, int left, int top, int w300, int h300, int res, pnm::Format out);

// Peak signal-to-noise ratio in dB of got against want (same size and
// format, 8-bit samples) after fitting got's levels to want's by least
// squares per channel (gain and offset): a scan read through a calibrated
// sensor matches the paper up to its white and black levels. Infinity when
// they are equal after the fit.
double LevelFitPsnr(const pnm::Image& got, const pnm::Image& want);

}  // namespace tq482::test
