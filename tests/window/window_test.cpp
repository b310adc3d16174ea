/*
 * Tests for MessageWindow, a named receiver that other code reaches by class name through
 * FindWindow and PostMessage. The tests cover one window per class, message order and parameters,
 * reclaiming the socket file left by a killed process, timers under a virtual clock, the Run loop
 * and its quit codes, dropped malformed datagrams, run directories too deep for a socket address,
 * and refused class names. Most tests reuse one class name, so each must destroy its window, by
 * letting the unique_ptr go out of scope, before the next test creates it again.
 */
#include "platform/window/window.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/clock/clock.h"
#include "platform/locations/locations.h"

namespace tq482::platform {
namespace {

// The class name most tests share. It is free again once each test's window is destroyed at the
// end of that test.
constexpr const char* kClass = "TestWindowClass";

// Pump hands over the messages waiting right now, in arrival order, and consumes them. A second
// Drain straight after therefore returns empty.
std::vector<WindowMessage> Drain(MessageWindow& w) {
    std::vector<WindowMessage> got;
    w.Pump([&](const WindowMessage& m) { got.push_back(m); });
    return got;
}

TEST(WindowTest, OneWindowPerClassUntilItIsDestroyed) {
    WindowCreate status;
    auto first = MessageWindow::Create(kClass, &status);
    ASSERT_TRUE(first);
    EXPECT_EQ(status, WindowCreate::Created);

    // A second Create for a live class fails and reports AlreadyExists through the status pointer.
    // A different class name is not affected.
    EXPECT_FALSE(MessageWindow::Create(kClass, &status));
    EXPECT_EQ(status, WindowCreate::AlreadyExists);
    auto other = MessageWindow::Create("AnotherClass", &status);
    EXPECT_TRUE(other) << "classes are independent";

    // Destroying the first window is what frees the class: after the reset FindWindow no longer
    // sees it, and Create succeeds again.
    first.reset();
    EXPECT_FALSE(FindWindow(kClass));
    EXPECT_TRUE(MessageWindow::Create(kClass, &status));
}

TEST(WindowTest, PostedMessagesArriveInOrderWithTheirParameters) {
    EXPECT_FALSE(FindWindow(kClass));
    // With no window for the class, PostMessage fails at once instead of queuing the message for
    // later.
    EXPECT_FALSE(PostMessage(kClass, 1027, 1126, 32));
    auto w = MessageWindow::Create(kClass);
    ASSERT_TRUE(w);
    EXPECT_TRUE(FindWindow(kClass));

    // The first lParam packs 3 in the low 16 bits and 128 above them: 3 + 8388608 = 8388611. The
    // last entry checks that the extreme wParam and lParam values arrive intact.
    const std::vector<WindowMessage> sent = {
        {1027, 1126, 3 | (128 << 16)},
        {1028, 1126, 0},
        {kWmUser + 2000, UINT64_MAX, INT64_MIN},
    };
    for (const auto& m : sent) EXPECT_TRUE(PostMessage(kClass, m.message, m.wParam, m.lParam));
    EXPECT_EQ(Drain(*w), sent);
    EXPECT_TRUE(Drain(*w).empty());
}

TEST(WindowTest, KilledInstanceLeavesAStaleSocketThatTheNextOneReclaims) {
    // The pipe makes the parent wait until the child has tried to create its window before it
    // looks at the socket file.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto w = MessageWindow::Create(kClass);
        // The child reports its Create result as one byte, 1 for success and 0 for failure.
        char c = w ? 1 : 0;
        (void)::write(ready[1], &c, 1);
        ::raise(SIGKILL);  // no destructor runs: the socket file stays
        ::_exit(1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1) << "the child created its window";
    int wstatus = 0;
    // The child is reaped before the checks, so no process is left serving the class even though
    // its file remains.
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ::close(ready[0]);
    ::close(ready[1]);

    // The window's socket file is named after the class with a ".wnd" suffix and sits in the
    // RunDir location.
    ASSERT_TRUE(std::filesystem::exists(Locate(Location::RunDir) / (std::string(kClass) + ".wnd")));
    // A file with no live receiver behind it counts as no window: FindWindow is false and posting
    // fails.
    EXPECT_FALSE(FindWindow(kClass));
    EXPECT_FALSE(PostMessage(kClass, 1026, 1126, 0));

    // Create takes over the stale file rather than reporting AlreadyExists, and posts reach the
    // new window.
    auto w = MessageWindow::Create(kClass);
    ASSERT_TRUE(w);
    EXPECT_TRUE(PostMessage(kClass, 1026, 1126, 0));
    EXPECT_EQ(Drain(*w), (std::vector<WindowMessage>{{1026, 1126, 0}}));
}

TEST(WindowTest, TimersTickOncePerPeriodAcrossTheTickWrap) {
    // The clock starts 100 below the 32-bit limit, so the first tick falls past the wrap:
    // (UINT32_MAX - 100 + 250) mod 2^32 = 149.
    VirtualClock clock(UINT32_MAX - 100);
    ScopedClock use(clock);
    auto w = MessageWindow::Create(kClass);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->SetTimer(1, 250));
    // A zero period is refused.
    EXPECT_FALSE(w->SetTimer(2, 0));

    const WindowMessage tick{kWmTimer, 1, 0};
    EXPECT_TRUE(Drain(*w).empty());
    // At 249 of the 250 no tick is due yet; the next single unit makes it due.
    clock.Advance(249);
    EXPECT_TRUE(Drain(*w).empty());
    clock.Advance(1);
    EXPECT_EQ(Drain(*w), std::vector<WindowMessage>{tick});
    // 1000 units spans four periods, but only one tick is delivered.
    clock.Advance(1000);
    EXPECT_EQ(Drain(*w), std::vector<WindowMessage>{tick}) << "late ticks do not pile up";
    EXPECT_TRUE(Drain(*w).empty());

    // Once the timer is killed, no tick arrives even after a full period.
    EXPECT_TRUE(w->KillTimer(1));
    clock.Advance(250);
    EXPECT_TRUE(Drain(*w).empty());
}

TEST(WindowTest, RunEndsOnThePostedQuitOrPostQuit) {
    auto w = MessageWindow::Create(kClass);
    ASSERT_TRUE(w);
    ASSERT_TRUE(PostMessage(kClass, 1027, 1126, 7));
    ASSERT_TRUE(PostMessage(kClass, kWmQuit, 5, 0));
    ASSERT_TRUE(PostMessage(kClass, 1028, 1126, 0));
    std::vector<WindowMessage> seen;
    // Run stops at the quit message and returns its wParam, 5. The quit itself is not handed to
    // the handler, and neither is the 1028 message posted after it.
    EXPECT_EQ(w->Run([&](const WindowMessage& m) { seen.push_back(m); }), 5);
    EXPECT_EQ(seen, (std::vector<WindowMessage>{{1027, 1126, 7}})) << "the quit message is not handed on";

    // The second half quits from inside the handler. The due timer tick triggers the handler,
    // which calls PostQuit(3), and Run returns that code.
    VirtualClock clock;
    ScopedClock use(clock);
    auto v = MessageWindow::Create("QuitFromHandler");
    ASSERT_TRUE(v);
    v->SetTimer(9, 250);
    clock.Advance(250);
    EXPECT_EQ(v->Run([&](const WindowMessage& m) { v->PostQuit(m.message == kWmTimer ? 3 : 4); }), 3);
}

TEST(WindowTest, MalformedDatagramsAreDropped) {
    auto w = MessageWindow::Create(kClass);
    ASSERT_TRUE(w);
    // A raw datagram socket bypasses PostMessage so that bytes PostMessage would never produce
    // reach the window.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The socket is addressed through /proc/self/fd and an open directory descriptor, which keeps
    // the address short however deep RunDir is.
    const int dir = ::open(Locate(Location::RunDir).c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s.wnd", dir, kClass);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(dir);
    // Three bad datagrams are sent: one that holds only the four leading bytes, one of 24 zero
    // bytes without them, and one of 100 bytes that starts with them.
    const char shortOne[4] = {'T', 'Q', 'W', 'M'};
    char wrongMagic[24] = {};
    char longOne[100] = {};
    std::memcpy(longOne, "TQWM", 4);
    for (auto [data, size] : {std::pair<const void*, size_t>{shortOne, 4}, {wrongMagic, 24}, {longOne, 100}})
        ASSERT_EQ(::send(fd, data, size, 0), static_cast<ssize_t>(size));
    ::close(fd);
    // After the bad datagrams, a proper post still arrives, and it is the only message drained.
    ASSERT_TRUE(PostMessage(kClass, 1026, 1126, 0));
    EXPECT_EQ(Drain(*w), (std::vector<WindowMessage>{{1026, 1126, 0}}));
}

TEST(WindowTest, WorksUnderARootTooDeepForASocketAddress) {
    // The root variable is saved so that it can be restored at the end of the test.
    const std::string saved = std::getenv("TQ482_ROOT");
    // Two 60-character components push the run directory past what a sockaddr_un path can hold.
    const auto deep = std::filesystem::path(saved) / std::string(60, 'd') / std::string(60, 'e');
    std::filesystem::create_directories(deep);
    ::setenv("TQ482_ROOT", deep.c_str(), 1);
    {
        // This precondition confirms that a plain socket path under the deep root would not fit in
        // sun_path.
        ASSERT_GT((Locate(Location::RunDir) / "x").string().size(), sizeof(sockaddr_un::sun_path));
        auto w = MessageWindow::Create(kClass);
        ASSERT_TRUE(w);
        EXPECT_TRUE(FindWindow(kClass));
        EXPECT_TRUE(PostMessage(kClass, 1027, 1126, 5));
        EXPECT_EQ(Drain(*w), (std::vector<WindowMessage>{{1027, 1126, 5}}));
    }
    ::setenv("TQ482_ROOT", saved.c_str(), 1);
}

TEST(WindowTest, ClassNamesThatAreNotPlainNamesAreRefused) {
    // These names are refused: empty, the dot entries, anything with a slash or space, and a
    // 65-character name. All three entry points reject them.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "../up", "a/b", "sp ace", std::string(65, 'x')}) {
        WindowCreate status;
        EXPECT_FALSE(MessageWindow::Create(name, &status)) << name;
        EXPECT_EQ(status, WindowCreate::Failed) << name;
        EXPECT_FALSE(FindWindow(name)) << name;
        EXPECT_FALSE(PostMessage(name, 1, 0, 0)) << name;
    }
    // A plain name of letters and digits is accepted.
    EXPECT_TRUE(ValidWindowClass("VTXTQ482AStatusMonitor"));
}

}  // namespace
}  // namespace tq482::platform
