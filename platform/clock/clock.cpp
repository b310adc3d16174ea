/*
 * Supplies the process clock. The real clock is monotonic by default. It is reached through an
 * atomic pointer that tests can swap for a virtual clock, whose sleeps only advance its counters.
 */
#include "platform/clock/clock.h"

#include <cerrno>
#include <ctime>

namespace tq482::platform {
namespace {

class MonotonicClock : public Clock {
public:
    uint32_t TickCount() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Truncation to 32 bits is the wrap callers expect from a tick count.
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                     static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }
    void Sleep(uint32_t ms) override {
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // nanosleep writes the unslept time back into left, so an interrupted sleep resumes for
        // what remains rather than restarting.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
};

MonotonicClock g_realClock;
std::atomic<Clock*> g_clock{&g_realClock};

}  // namespace

Clock& CurrentClock() { return *g_clock.load(std::memory_order_acquire); }

void SetClock(Clock* clock) {
    // Mapping null to the real clock keeps CurrentClock from ever dereferencing null.
    g_clock.store(clock ? clock : &g_realClock, std::memory_order_release);
}

uint32_t VirtualClock::TickCount() { return now_.load(); }

// Sleep advances time and also adds to TotalSlept, whereas Advance only moves time.
void VirtualClock::Sleep(uint32_t ms) {
    now_.fetch_add(ms);
    slept_.fetch_add(ms);
}

void VirtualClock::Advance(uint32_t ms) { now_.fetch_add(ms); }

uint64_t VirtualClock::TotalSlept() const { return slept_.load(); }

}  // namespace tq482::platform
