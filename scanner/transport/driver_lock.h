// The lock that serialises every device operation of every process using the
// driver, with the shared attach count and scan-job flag, and this process's
// job flags.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace tq482::platform {
class SharedLock;
}

namespace tq482::scanner {

inline constexpr uint32_t kDriverBusy = 2000;        // another scan job runs, or the wait timed out
inline constexpr uint32_t kDriverLockUnusable = 2023;  // the lock could not be opened
inline constexpr uint32_t kLockWaitMs = 15000;

class DriverLock {
public:
    // The process's lock, opened (and the attach count raised) on first use;
    // the count is lowered again at process exit. Lives until the process ends.
    static DriverLock& Process();
    // The process's lock if Process() has made it, else null.
    static DriverLock* Existing();
    ~DriverLock();

    // Takes the lock for the calling thread. Returns 0, or the driver error:
    // 2000 at once while any process's scan job is open or when the wait of
    // up to 15 s ends without the lock; 2023 when the lock is unusable.
    uint32_t Get(const char* name);
    // Releases one level of the calling thread's hold; false (and nothing
    // released) when the calling thread holds none.
    bool Release(const char* name);
    // The calling thread holds the lock (a pthread mutex can be released only
    // by the thread that took it).
    bool HeldByThisThread() const;

    bool SharedJobFlag();
    void SetSharedJobFlag(bool on);

    // This process: 1 while no scan job of its own is open.
    std::atomic<bool> outsideJob{true};
    // This process opened the current scan job.
    std::atomic<bool> jobOwner{false};

    // Tests shorten the wait.
    void SetWaitMs(uint32_t ms) { waitMs_ = ms; }

private:
    DriverLock();
    void Detach();
    std::unique_ptr<platform::SharedLock> lock_;
    bool attached_ = false;
    uint32_t waitMs_ = kLockWaitMs;
    // Which thread of this process holds the lock, and how deeply.
    std::atomic<std::thread::id> holder_{};
    std::atomic<uint32_t> depth_{0};
};

// The names the exports use; `name` is only a trace label.
uint32_t GetSYSControl(const char* name);
bool ReleaseSYSControl(const char* name);

}  // namespace tq482::scanner
