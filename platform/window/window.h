// Window messages between processes: a hidden "window" per window class that
// other processes find by its class name and post small messages to.
//
// Each class is one Unix datagram socket "<RunDir>/<class>.wnd" beside an
// instance lock "<RunDir>/<class>.wnd.lock" (flock): exactly one window per
// class exists under a state root at a time, whichever process asks first;
// the socket file left behind by a killed instance is replaced by the next
// one. Messages carry the sender's credentials (SO_PASSCRED): only datagrams
// from the same user (or root) are delivered; malformed datagrams are dropped.
//
//   auto w = MessageWindow::Create("VTXTQ482AStatusMonitor", &status);
//   w->SetTimer(1, 250);
//   int code = w->Run([&](const WindowMessage& m) { ... w->PostQuit(0); });
//
// Other processes: FindWindow(cls) and PostMessage(cls, msg, wParam, lParam).
// Timers run on the platform clock (platform/clock), so a test drives them
// with a VirtualClock and Pump(); Run() waits on real time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tq482::platform {

inline constexpr uint32_t kWmQuit = 0x0012;
inline constexpr uint32_t kWmTimer = 0x0113;  // wParam = the timer id
inline constexpr uint32_t kWmUser = 0x0400;

struct WindowMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    bool operator==(const WindowMessage&) const = default;
};

// A class name is 1..64 characters of letters, digits, '_', '-' and '.'
// (never "." or ".."); anything else is refused by every call below.
bool ValidWindowClass(std::string_view className);

// True when a window of the class exists and accepts messages (its socket is
// bound by a live process). A stale socket file reads as no window.
bool FindWindow(std::string_view className);

// Queues the message for the class's window without blocking. False when
// there is no such window, its queue is full, or the class name is invalid.
bool PostMessage(std::string_view className, uint32_t message, uint64_t wParam, int64_t lParam);

enum class WindowCreate {
    Created,
    AlreadyExists,  // another window of the class holds the instance lock
    Failed,         // run folder, lock or socket unusable (errno kept)
};

class MessageWindow {
public:
    using Handler = std::function<void(const WindowMessage&)>;

    // Creates the class's window. Null when it is not Created (*status says why).
    static std::unique_ptr<MessageWindow> Create(std::string_view className, WindowCreate* status = nullptr);
    // Destroying the window removes its socket file and releases the lock.
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    const std::string& className() const { return className_; }

    // Periodic timer: a kWmTimer message with wParam = id each time the period
    // has passed on the platform clock. At most one tick is delivered per
    // pass of the loop, however late it runs (ticks do not pile up). Setting
    // an existing id restarts it. periodMs 0 is refused.
    bool SetTimer(uint32_t id, uint32_t periodMs);
    bool KillTimer(uint32_t id);

    // Ends the loop after the current message: Run() returns exitCode.
    void PostQuit(int exitCode);

    // One pass: waits up to waitMs real milliseconds (0: not at all, < 0:
    // no limit) for a message, but never past the next timer; hands the
    // queued messages to the handler, then the ticks of the timers that are
    // due. A posted kWmQuit is not handed on: it ends the loop with its
    // wParam as exit code. Returns false once the loop has ended (PostQuit
    // or kWmQuit); exitCode() holds the code.
    bool Pump(const Handler& handler, int waitMs = 0);
    // Pumps until the quit message; returns its exit code.
    int Run(const Handler& handler);
    int exitCode() const { return exitCode_; }

    // The socket descriptor (for callers that wait on several sources).
    int fd() const { return fd_; }

private:
    struct Timer {
        uint32_t id;
        uint32_t period;
        uint32_t due;
    };
    MessageWindow() = default;
    bool Receive(WindowMessage* out);
    // Milliseconds until the next timer is due (0 when overdue), -1 without timers.
    int NextTimerWait() const;

    std::string className_;
    std::string socketPath_;
    int fd_ = -1;
    int lockFd_ = -1;
    std::vector<Timer> timers_;
    bool quit_ = false;
    int exitCode_ = 0;
};

}  // namespace tq482::platform
