// Several processes (each with two threads) updating one profile at once.
#include "platform/ini/profile.h"
#include "tests/ini/ini_test_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace tq482::platform {
namespace {

using testing::FreshTestDir;
using testing::ReadBytes;

// Two child processes of two threads, each writing 40 keys: 160 keys in all, 161 with the seed.
constexpr int kWriters = 2;
constexpr int kThreads = 2;
constexpr int kKeysPerThread = 40;

// Writer 1, thread 0, index 7 gives "w1t0k7", so no two threads share a key.
std::string KeyName(int writer, int thread, int i) {
    return "w" + std::to_string(writer) + "t" + std::to_string(thread) + "k" + std::to_string(i);
}

// Child body: every thread writes its own keys, each twice (create, then change).
[[noreturn]] void Writer(const std::filesystem::path& file, int writer) {
    bool ok = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kKeysPerThread; ++i) {
                std::string key = KeyName(writer, t, i);
                if (!WriteProfileString(file, "Shared", key, "first") ||
                    !WriteProfileString(file, "Shared", key, key))
                    ok = false;
            }
        });
    for (auto& t : threads) t.join();
    // _exit ends the child without running the inherited test framework's exit handlers; the
    // status is the only result the parent reads.
    _exit(ok ? 0 : 1);
}

TEST(IniConcurrency, ProcessesNeverTearTheFileOrLoseKeys) {
    auto file = FreshTestDir() / "TQ482A.dat";
    // The seed is written before forking, so every read during the race must still find it.
    ASSERT_TRUE(WriteProfileString(file, "Shared", "seed", "1"));

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) Writer(file, w);
        children.push_back(pid);
    }

    // Meanwhile every read must find a whole UTF-16 file.
    int running = kWriters, reads = 0;
    // Reads run until both children are reaped. A half-written file fails the UTF-16 byte order
    // mark check, the even-length check or the exact re-serialisation.
    while (running > 0) {
        std::string bytes = ReadBytes(file);
        ASSERT_GE(bytes.size(), 2u);
        ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
        ASSERT_EQ(bytes.size() % 2, 0u);
        IniEditor ini{std::string_view(bytes)};
        ASSERT_EQ(ini.Serialize(), bytes) << "torn file after " << reads << " reads";
        ASSERT_NE(ini.Find("Shared", "seed"), nullptr);
        ++reads;
        for (pid_t& pid : children) {
            int status = 0;
            // WNOHANG polls without blocking, so reading goes on. A reaped pid is set to 0 so it
            // is never waited for twice.
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                pid = 0;
                --running;
            }
        }
    }

    IniEditor ini = ReadProfile(file);
    // One seed plus 160 written keys; a lost update would leave fewer.
    EXPECT_EQ(ini.Keys("Shared").size(), size_t(1 + kWriters * kThreads * kKeysPerThread));
    for (int w = 0; w < kWriters; ++w)
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kKeysPerThread; ++i) {
                std::string key = KeyName(w, t, i);
                const std::string* value = ini.Find("Shared", key);
                ASSERT_NE(value, nullptr) << key << " lost";
                EXPECT_EQ(*value, key);
            }
}

}  // namespace
}  // namespace tq482::platform
