// Clock and sleep seam. Timing logic (retries, polls, timeouts) calls these
// instead of the system so tests can run it on virtual time.
#pragma once
#include <atomic>
#include <cstdint>

namespace tq482::platform {

// Source of time for one process. The default is the real monotonic clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps like a 32-bit tick count.
    virtual uint32_t TickCount() = 0;
    // Blocks the calling thread for ms milliseconds (virtual clocks just advance).
    virtual void Sleep(uint32_t ms) = 0;
};

// The clock in use; never null.
Clock& CurrentClock();
// Installs a clock for the process (tests); nullptr restores the real clock.
// Not thread-safe with respect to concurrent TickCount/Sleep calls.
void SetClock(Clock* clock);

inline uint32_t TickCount() { return CurrentClock().TickCount(); }
inline void SleepMs(uint32_t ms) { CurrentClock().Sleep(ms); }

// A manual clock for tests: Sleep advances time instantly; Advance moves it too.
// Safe to use from several threads (a reading thread may sleep while the test
// advances time).
class VirtualClock : public Clock {
public:
    explicit VirtualClock(uint32_t start = 0) : now_(start) {}
    uint32_t TickCount() override;
    void Sleep(uint32_t ms) override;
    void Advance(uint32_t ms);
    uint64_t TotalSlept() const;

private:
    std::atomic<uint32_t> now_;
    std::atomic<uint64_t> slept_{0};
};

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { SetClock(&c); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace tq482::platform
