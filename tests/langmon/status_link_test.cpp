// The real line to the status monitor: posts reach a window of its class
// through the window-message layer, and the program to start is found where
// the environment says.
#include <gtest/gtest.h>

#include <cstdlib>

#include "langmon/monitor/status_link.h"
#include "platform/window/window.h"

namespace tq482::langmon {
namespace {

TEST(WindowStatusLinkTest, PostsReachTheStatusMonitorsWindow) {
    auto link = MakeWindowStatusLink();
    EXPECT_FALSE(link->WindowExists());
    EXPECT_FALSE(link->Post(kMsgStatus, 32));

    auto window = platform::MessageWindow::Create(kStatusMonitorClass);
    ASSERT_TRUE(window);
    EXPECT_TRUE(link->WindowExists());
    EXPECT_TRUE(link->Post(kMsgStatus, 7 | 128 << 16));
    EXPECT_TRUE(link->Post(kMsgStop, 0));
    std::vector<platform::WindowMessage> got;
    for (int i = 0; i < 50 && got.size() < 2; ++i)
        window->Pump([&](const platform::WindowMessage& m) { got.push_back(m); }, 100);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (platform::WindowMessage{kMsgStatus, kMsgWParam, 7 | 128 << 16}));
    EXPECT_EQ(got[1], (platform::WindowMessage{kMsgStop, kMsgWParam, 0}));
}

TEST(WindowStatusLinkTest, TheProgramComesFromTheEnvironmentAndEmptyMeansNone) {
    ::setenv("TQ482_STATUS_MONITOR", "", 1);
    EXPECT_TRUE(StatusMonitorProgram().empty());
    EXPECT_FALSE(MakeWindowStatusLink()->StartMonitor());
    ::setenv("TQ482_STATUS_MONITOR", "/bin/true", 1);
    EXPECT_EQ(StatusMonitorProgram(), "/bin/true");
    EXPECT_TRUE(MakeWindowStatusLink()->StartMonitor());
    ::unsetenv("TQ482_STATUS_MONITOR");
}

}  // namespace
}  // namespace tq482::langmon
