// The cross-process driver lock, with real second processes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/shmlock/shared_lock.h"
#include "scanner/transport/driver_lock.h"

extern char** environ;

namespace tq482::scanner {
namespace {

int RunProbe(const char* mode) {
    const char* argv[] = {LOCK_PROBE_PATH, mode, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, LOCK_PROBE_PATH, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DriverLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        DriverLock::Process().SetWaitMs(200);
        DriverLock::Process().SetSharedJobFlag(false);
    }
    void TearDown() override { DriverLock::Process().SetSharedJobFlag(false); }
};

TEST_F(DriverLockTest, ASecondProcessIsRefusedAtOnceDuringAScanJob) {
    ASSERT_EQ(RunProbe("get"), 0);
    // Only the job flag is set, the lock itself is free: a probe that waited
    // for the lock instead of looking at the flag would get it.
    DriverLock::Process().SetSharedJobFlag(true);
    EXPECT_EQ(RunProbe("get"), 1);
    EXPECT_EQ(RunProbe("clearjob"), 1);  // only the process that set it clears it
    EXPECT_TRUE(DriverLock::Process().SharedJobFlag());
    DriverLock::Process().SetSharedJobFlag(false);
    EXPECT_EQ(RunProbe("get"), 0);
}

TEST_F(DriverLockTest, AJobFlagLeftByADeadProcessIsCleared) {
    ASSERT_EQ(RunProbe("setjob"), 0);
    EXPECT_FALSE(DriverLock::Process().SharedJobFlag());
    EXPECT_EQ(GetSYSControl("InitializeScanner"), 0u);
    ReleaseSYSControl("InitializeScanner");
}

TEST_F(DriverLockTest, ALockLeftByADeadProcessCanBeTaken) {
    ASSERT_EQ(RunProbe("hold"), 0);
    EXPECT_EQ(GetSYSControl("InitializeScanner"), 0u);
    ReleaseSYSControl("InitializeScanner");
}

TEST_F(DriverLockTest, HeldLockMakesOthersWaitThenFailWithBusy) {
    ASSERT_EQ(GetSYSControl("StartScan"), 0u);
    EXPECT_EQ(GetSYSControl("StartScan"), 0u);  // the holder may take it again
    ReleaseSYSControl("StartScan");
    EXPECT_EQ(RunProbe("get"), 1);  // other process: timed wait ends busy
    uint32_t otherThread = 0;
    std::thread([&] { otherThread = GetSYSControl("GetScannerStatus"); }).join();
    EXPECT_EQ(otherThread, kDriverBusy);
    ReleaseSYSControl("StartScan");
    EXPECT_EQ(RunProbe("get"), 0);
}

TEST(SharedLockTest, OpeningTwiceSharesTheBlockAndCounts) {
    auto a = platform::SharedLock::Open("count_test");
    auto b = platform::SharedLock::Open("count_test");
    ASSERT_TRUE(a && b);
    const int32_t base = a->AddAttachCount(0);
    EXPECT_EQ(a->AddAttachCount(1), base + 1);
    EXPECT_EQ(b->AddAttachCount(1), base + 2);
    EXPECT_EQ(b->AddAttachCount(-2), base);
    b->SetJobFlag();
    EXPECT_TRUE(a->JobFlag());
    a->ClearJobFlag();
    EXPECT_FALSE(b->JobFlag());
    EXPECT_FALSE(platform::SharedLock::Open("../escape"));
    EXPECT_FALSE(platform::SharedLock::Open(""));
}

}  // namespace
}  // namespace tq482::scanner
