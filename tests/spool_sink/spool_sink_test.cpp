#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/spool_sink/spool_sink.h"
#include "tests/ini/ini_test_dir.h"

namespace {

using tq482::platform::DescriptorSink;
using tq482::platform::OpenFileSink;

TEST(SpoolSink, FileSinkCreatesTruncatesAndTakesTheBytes) {
    auto path = tq482::platform::testing::FreshTestDir() / "spool_sink_file.bin";
    tq482::platform::testing::WriteBytes(path, "old content that must go");
    std::string error;
    auto sink = OpenFileSink(path.string(), &error);
    ASSERT_NE(sink, nullptr) << error;
    const std::vector<uint8_t> data = {1, 2, 3, 0xFF, 0};
    uint32_t written = 0;
    ASSERT_TRUE(sink->Write(data.data(), 5, &written));
    EXPECT_EQ(written, 5u);
    sink.reset();  // closes
    std::string back = tq482::platform::testing::ReadBytes(path);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), data);
}

TEST(SpoolSink, FileSinkReportsWhyItCannotOpen) {
    std::string error;
    EXPECT_EQ(OpenFileSink("/nonexistent-dir/x.prn", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(SpoolSink, PipeWithoutReaderFailsTheCall) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto old = std::signal(SIGPIPE, SIG_IGN);
    auto sink = DescriptorSink(fds[1]);
    const uint8_t byte = 7;
    uint32_t written = 99;
    ASSERT_TRUE(sink->Write(&byte, 1, &written));
    EXPECT_EQ(written, 1u);
    ::close(fds[0]);
    EXPECT_FALSE(sink->Write(&byte, 1, &written));
    EXPECT_EQ(written, 0u);
    ::close(fds[1]);
    std::signal(SIGPIPE, old);
}

}  // namespace
