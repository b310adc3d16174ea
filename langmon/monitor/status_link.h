// The language monitor's line to the status monitor program: its window
// (found by class "VTXTQ482AStatusMonitor"), the messages posted to it, and
// starting the program when the window is missing. The real link goes
// through platform/window and platform/process; tests use the recording one.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace tq482::langmon {

inline constexpr const char* kStatusMonitorClass = "VTXTQ482AStatusMonitor";
inline constexpr uint32_t kMsgStop = 1026;    // the job is over / the printer is fine again
inline constexpr uint32_t kMsgStatus = 1027;  // lParam = class | sub-code << 16
inline constexpr uint32_t kMsgAlive = 1028;   // the same status lasted another 10 s
inline constexpr uint64_t kMsgWParam = 1126;

class StatusLink {
public:
    virtual ~StatusLink() = default;
    virtual bool WindowExists() = 0;
    // Posts to the window (wParam kMsgWParam); false when there is none.
    virtual bool Post(uint32_t message, int64_t lParam) = 0;
    // Starts the status monitor program (verb "JD4071"), not waiting for it.
    virtual bool StartMonitor() = 0;
};

// The status monitor program: TQ482_STATUS_MONITOR when set (empty: never
// start it), else "tq482asm" beside the running program, else in the
// installed programs folder.
std::filesystem::path StatusMonitorProgram();

// Over platform/window; the program starts from an argument vector in a
// session of its own with its standard streams on /dev/null.
std::unique_ptr<StatusLink> MakeWindowStatusLink();

// Test double: a window that exists or not, and a record of every post.
class RecordingStatusLink final : public StatusLink {
public:
    struct Post_ {
        uint32_t message;
        int64_t lParam;
    };
    bool windowExists = false;
    bool startCreatesWindow = true;  // a started program opens its window
    int starts = 0;
    std::vector<Post_> posts;

    bool WindowExists() override { return windowExists; }
    bool Post(uint32_t message, int64_t lParam) override {
        if (!windowExists) return false;
        posts.push_back({message, lParam});
        return true;
    }
    bool StartMonitor() override {
        ++starts;
        if (startCreatesWindow) windowExists = true;
        return true;
    }
};

}  // namespace tq482::langmon
