// The status monitor's normal mode: the single hidden instance with its
// 250 ms timer, handling the language monitor's window messages.
#pragma once
#include <memory>

#include "platform/printqueue/print_queue.h"
#include "platform/window/window.h"
#include "statusmon/monitor/status_monitor.h"

namespace tq482::statusmon {

inline constexpr const char* kWindowClass = "VTXTQ482AStatusMonitor";
inline constexpr const char* kWindowTitle = "Varden Tessaly Status Monitor";
inline constexpr uint32_t kTimerId = 1;
inline constexpr uint32_t kTimerPeriodMs = 250;

class MonitorApp {
public:
    enum class StartResult {
        Running,         // this process holds the window
        AlreadyRunning,  // another instance does ("SM executed")
        Failed,          // the window could not be made
    };
    // The start of normal mode: trace as "SM::", the data file, the window
    // and its timer. Null unless Running.
    static std::unique_ptr<MonitorApp> Start(platform::QueueControl& queues, StartResult* result);

    // One pass of the message loop (tests drive it with a virtual clock);
    // false once the loop has ended.
    bool Pump(int waitMs = 0);
    // The message loop until the window is gone; the exit code.
    int Run();

    StatusMonitor& monitor() { return *monitor_; }

private:
    MonitorApp() = default;
    void Handle(const platform::WindowMessage& m);
    void Destroy();

    std::unique_ptr<platform::MessageWindow> window_;
    std::unique_ptr<StatusMonitor> monitor_;
};

// Runs normal mode to its end; the process exit code (0).
int SM_RunNormalMode(platform::QueueControl& queues);

}  // namespace tq482::statusmon
