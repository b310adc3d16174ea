// The cross-process driver lock, with real second processes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/locations/locations.h"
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

// The machine-wide folder (several users): shared when it is safe, refused
// when another user could swap the lock under the driver.
TEST(SharedLockTest, AMachineFolderIsUsedOnlyWhenOthersCannotReplaceTheLock) {
    namespace fs = std::filesystem;
    const fs::path base = platform::Locate(platform::Location::Temp) / "machine_lock";
    fs::remove_all(base);
    const fs::path shared = base / "shared", open = base / "open", linked = base / "linked";
    for (const fs::path& d : {shared, open, linked}) fs::create_directories(d);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all);
    fs::permissions(open, fs::perms::all);  // writable by everyone
    fs::create_symlink(base / "elsewhere.lock", linked / "driver.lock");

    const mode_t mask = ::umask(077);  // the creator gives the group its access anyway
    auto a = platform::SharedLock::OpenIn(shared, "driver");
    auto b = platform::SharedLock::OpenIn(shared, "driver");
    ::umask(mask);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(fs::status(shared / "driver.lock").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
    a->SetJobFlag();
    EXPECT_TRUE(b->JobFlag());
    EXPECT_TRUE(b->ClearJobFlag());

    EXPECT_FALSE(platform::SharedLock::OpenIn(open, "driver"));
    EXPECT_FALSE(platform::SharedLock::OpenIn(linked, "driver"));
    EXPECT_FALSE(fs::exists(base / "elsewhere.lock"));
    EXPECT_FALSE(platform::SharedLock::OpenIn(base / "missing", "driver"));
    EXPECT_FALSE(platform::SharedLock::OpenIn(shared, "../driver"));
}

}  // namespace
}  // namespace tq482::scanner
