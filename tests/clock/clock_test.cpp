/*
 * Tests TickCount and SleepMs, which read through a process-wide current clock that is the real
 * one by default. ScopedClock installs a VirtualClock for its scope: sleeps on it return at once,
 * move its tick count forward, and add to TotalSlept. SetClock(nullptr) puts the real clock back.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tq482::platform {
namespace {

TEST(Clock, RealClockIsMonotonicAcrossASleep) {
    uint32_t before = TickCount();
    SleepMs(5);
    // Unsigned difference stays right across the 32-bit wrap.
    EXPECT_GE(static_cast<uint32_t>(TickCount() - before), 5u);
}

TEST(Clock, VirtualClockSleepsInstantlyAndWraps) {
    // Starting 16 ticks below the wrap makes the total of 0x25 ticks cross it: 0xFFFFFFF0 + 0x20 +
    // 5 = 0x100000015, which keeps only the low 32 bits, 0x15.
    VirtualClock clock(0xFFFFFFF0u);
    ScopedClock use(clock);
    uint32_t start = TickCount();
    SleepMs(0x20);
    clock.Advance(5);
    EXPECT_EQ(TickCount(), 0x15u);  // wrapped past 2^32
    EXPECT_EQ(static_cast<uint32_t>(TickCount() - start), 0x25u);
    EXPECT_EQ(clock.TotalSlept(), 0x20u);
}

TEST(Clock, ScopedClockRestoresTheRealClock) {
    {
        VirtualClock clock(7);
        ScopedClock use(clock);
        EXPECT_EQ(&CurrentClock(), &clock);
    }
    // The scope has ended, so the current clock is no longer the virtual one; the ScopedClock
    // destructor put the real clock back.
    EXPECT_EQ(dynamic_cast<VirtualClock*>(&CurrentClock()), nullptr);
    SetClock(nullptr);  // restoring twice is harmless
    EXPECT_EQ(dynamic_cast<VirtualClock*>(&CurrentClock()), nullptr);
}

TEST(Clock, VirtualClockCountsSleepsFromManyThreads) {
    // A default VirtualClock starts at tick 0. After 4 threads × 1000 sleeps of 1 ms, both the
    // sleep total and the tick count must be exactly 4000, so any lost update would show as less.
    VirtualClock clock;
    ScopedClock use(clock);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) SleepMs(1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(clock.TotalSlept(), 4000u);
    EXPECT_EQ(TickCount(), 4000u);
}

}  // namespace
}  // namespace tq482::platform
