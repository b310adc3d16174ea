// Taskloom as the user runs it, on Qt's offscreen platform against tq482-sim:
// a second start hands over and leaves one instance, "Taskloom 0" ends it,
// and the device's buttons reach it through the simulator's button channel:
// the application list exchange, and a scan to the destination the panel
// entry stands for, handed to the desktop's opener.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/locations/locations.h"
#include "platform/usb/sim_control.h"
#include "tests/support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;
using tq482::test::RunOptions;
using tq482::test::RunProgram;

// Waits (up to a minute on a loaded machine) for a condition another process makes true.
template <class F>
bool Eventually(F done) {
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

fs::path InstanceSocket() { return tq482::platform::Locate(tq482::platform::Location::RunDir) / "Taskloom.sock"; }

// Connects to a Unix socket at path, or (bindStale) leaves a socket file there that nobody serves.
bool SocketAt(const fs::path& path, bool bindStale) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    const bool ok = bindStale ? ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
                              : ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class TaskloomApp : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = tq482::platform::Locate(tq482::platform::Location::Root);
        socket_ = (tq482::platform::Locate(tq482::platform::Location::RunDir) / "scanner.sock").string();
        const fs::path bin = root_ / "fakebin";
        fs::create_directories(bin);
        // A desktop opener that only records what it was asked to open.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> \"" << (root_ / "xdg-open.log").string()
                                        << "\"\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const fs::path runtime = root_ / "xdg-runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_PICTURES_DIR", (root_ / "Pictures").c_str(), 1);
        ::setenv("TQ482_DEVICE", ("sim:" + socket_).c_str(), 1);
        ASSERT_TRUE(sim_.Start(SIM_PROGRAM_PATH, socket_, {"--ideal-sensor", "--warm-up", "0"}));
    }

    pid_t StartTaskloom() {
        pid_t pid = 0;
        RunOptions o;
        o.stderrPath = (root_ / "taskloom.err").string();
        o.background = &pid;
        EXPECT_EQ(RunProgram({TASKLOOM_PATH}, o), 0);
        // It is the instance once its hand-over socket takes connections.
        EXPECT_TRUE(Eventually([&] { return SocketAt(InstanceSocket(), false); }));
        return pid;
    }
    std::string Control(const std::string& line) {
        return tq482::platform::usb::sim::SendControl(socket_, line, 10000).text;
    }

    fs::path root_;
    std::string socket_;
    tq482::test::SimProcess sim_;
};

TEST_F(TaskloomApp, SecondStartHandsOverAndZeroEndsTheRunningInstance) {
    // A socket left behind by an instance that was killed does not stop the next one.
    ASSERT_TRUE(SocketAt(InstanceSocket(), true));
    ASSERT_FALSE(SocketAt(InstanceSocket(), false));
    const pid_t first = StartTaskloom();
    EXPECT_EQ(RunProgram({TASKLOOM_PATH}), 0);
    EXPECT_TRUE(Running(first));  // one instance remains
    EXPECT_EQ(RunProgram({TASKLOOM_PATH, "0"}), 0);
    EXPECT_EQ(tq482::test::WaitProgram(first), 0);
}

TEST_F(TaskloomApp, DeviceButtonsReachTheRunningInstance) {
    const pid_t pid = StartTaskloom();
    // The panel asks for the list's checksum, then for the list itself; the
    // defaults give three destinations at the simulated panel's entry width.
    ASSERT_EQ(Control("press checksum"), "pressed checksum");
    EXPECT_TRUE(Eventually([&] { return Control("panel").find("value 0x0000") == std::string::npos; }))
        << Control("panel");
    ASSERT_EQ(Control("press applist"), "pressed applist");
    EXPECT_TRUE(Eventually([&] { return Control("panel").find("block 44 bytes") != std::string::npos; }))
        << Control("panel");

    // Entry 0 of the panel's list is the file destination: the device scans
    // (SCAN in its transcript), a file lands in the default folder and the
    // folder is handed to the desktop's opener.
    const fs::path folder = root_ / "Pictures" / "Taskloom";
    ASSERT_EQ(Control("press scan:0"), "pressed scan:0");
    EXPECT_TRUE(Eventually([&] {
        std::error_code ec;
        return fs::exists(root_ / "xdg-open.log", ec);
    }));
    std::ifstream log(root_ / "xdg-open.log");
    std::string opened;
    std::getline(log, opened);
    EXPECT_EQ(fs::path(opened), folder);
    EXPECT_NE(("\n" + Control("transcript 200")).find("\n1b "), std::string::npos);
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.path().extension() == ".pdf";
    EXPECT_EQ(files, 1);

    EXPECT_EQ(RunProgram({TASKLOOM_PATH, "0"}), 0);
    EXPECT_EQ(tq482::test::WaitProgram(pid), 0);
}

}  // namespace
