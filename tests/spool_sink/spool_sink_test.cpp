/*
 * Tests the output sinks. A file sink leaves the named file untouched until Commit, then replaces
 * it (through a symlink, keeping its permissions), and leaves nothing when dropped uncommitted. A
 * device is written directly, and a failed open or write explains itself. A descriptor sink
 * reports a pipe with no reader as EPIPE with zero bytes written.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/spool_sink/spool_sink.h"
#include "tests/ini/ini_test_dir.h"

namespace {

using tq482::platform::DescriptorSink;
using tq482::platform::OpenFileSink;

// Names are sorted so comparisons do not depend on directory order.
std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writing through link.prn: the bytes land in out.prn only at Commit. The link is still a link,
// the target keeps mode 0640, and no other entry is left.
TEST(SpoolSink, FileSinkReplacesTheFileOnlyAtCommit) {
    const auto dir = tq482::platform::testing::FreshTestDir();
    const auto path = dir / "out.prn";
    tq482::platform::testing::WriteBytes(path, "old content that must go");
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    std::filesystem::create_symlink("out.prn", dir / "link.prn");
    std::string error;
    auto sink = OpenFileSink((dir / "link.prn").string(), &error);
    ASSERT_NE(sink, nullptr) << error;
    const std::vector<uint8_t> data = {1, 2, 3, 0xFF, 0};
    uint32_t written = 0;
    ASSERT_TRUE(sink->Write(data.data(), 5, &written));
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(tq482::platform::testing::ReadBytes(path), "old content that must go");
    ASSERT_TRUE(sink->Commit(&error)) << error;
    sink.reset();
    const std::string back = tq482::platform::testing::ReadBytes(path);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), data);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.prn"));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"link.prn", "out.prn"}));
}

TEST(SpoolSink, FileSinkDroppedUncommittedLeavesNoTrace) {
    // A job that fails part way: an existing file keeps its contents, a new
    // one never appears, and no temporary is left behind.
    const auto dir = tq482::platform::testing::FreshTestDir();
    tq482::platform::testing::WriteBytes(dir / "old.prn", "previous job");
    // Each sink is destroyed at the end of its iteration without Commit.
    for (const char* name : {"old.prn", "new.prn"}) {
        std::string error;
        auto sink = OpenFileSink((dir / name).string(), &error);
        ASSERT_NE(sink, nullptr) << error;
        const uint8_t byte = 7;
        uint32_t written = 0;
        ASSERT_TRUE(sink->Write(&byte, 1, &written));
    }
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"old.prn"});
    EXPECT_EQ(tq482::platform::testing::ReadBytes(dir / "old.prn"), "previous job");
}

TEST(SpoolSink, DeviceIsWrittenDirectlyAndItsFailureExplained) {
    std::string error;
    // /dev/full opens normally, but every write fails with ENOSPC.
    auto sink = OpenFileSink("/dev/full", &error);
    ASSERT_NE(sink, nullptr) << error;
    const uint8_t byte = 7;
    uint32_t written = 0;
    EXPECT_FALSE(sink->Write(&byte, 1, &written));
    EXPECT_EQ(sink->FailureReason(), std::strerror(ENOSPC));
}

TEST(SpoolSink, FileSinkReportsWhyItCannotOpen) {
    std::string error;
    EXPECT_EQ(OpenFileSink("/nonexistent-dir/x.prn", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(SpoolSink, PipeWithoutReaderFailsTheCall) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // SIGPIPE is ignored so that writing to a pipe without a reader returns EPIPE instead of
    // ending the process; the old handler is restored at the end.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    auto sink = DescriptorSink(fds[1]);
    const uint8_t byte = 7;
    // Starting at 99 shows that the sink sets the count itself; after the failed write it is set
    // to 0.
    uint32_t written = 99;
    ASSERT_TRUE(sink->Write(&byte, 1, &written));
    EXPECT_EQ(written, 1u);
    ::close(fds[0]);
    EXPECT_FALSE(sink->Write(&byte, 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(sink->FailureReason(), std::strerror(EPIPE));
    ::close(fds[1]);
    std::signal(SIGPIPE, old);
}

}  // namespace
