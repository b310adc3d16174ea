// The simulator behind its Unix socket: the same transactions through the
// socket backend, and the tq482-sim program reached through TQ482_DEVICE.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/locations/locations.h"
#include "platform/usb/socket_io.h"
#include "scanner/transport/command_block.h"
#include "scanner/transport/usb_data_io.h"
#include "sim/scanner/sim_scanner.h"
#include "sim/scanner/sim_server.h"

extern char** environ;

namespace tq482::scanner {
namespace {

const uint8_t kInq[6] = {kInquiry, 0, 0, 0, 96, 0};

std::string SocketPath(const char* name) {
    return (platform::Locate(platform::Location::RunDir) / name).string();
}

TEST(SimSocketTest, TransactionsWorkThroughTheSocketBackend) {
    sim::SimScanner scanner;
    sim::SimServer server(scanner, SocketPath("socket_test.sock"));
    ASSERT_TRUE(server.ok()) << server.error();
    UsbDataIo io(platform::usb::MakeSimBus(server.path()));
    io.SetTimeouts({1000, 300, 10});

    std::vector<uint8_t> inq(96);
    EXPECT_EQ(io.InWithIntermediateData(kInq, 6, inq.data(), inq.size()), 0);
    EXPECT_EQ(inq, sim::SimScanner::DefaultInquiry());
    EXPECT_EQ(io.DeviceName(), "sim:" + server.path() + "#0");

    std::vector<uint8_t> image(200000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 253);
    scanner.QueueImageData(image);
    std::vector<uint8_t> buf(image.size());
    EXPECT_EQ(io.SetReadCmd(buf.data(), static_cast<uint32_t>(buf.size())), 0);
    EXPECT_EQ(buf, image);

    scanner.AddFault({.kind = sim::Fault::Kind::Stall, .opcode = kInquiry});
    EXPECT_EQ(io.InWithIntermediateData(kInq, 6, inq.data(), inq.size()), kStatusSystemError);
    scanner.ClearFaults();
    EXPECT_EQ(io.InWithIntermediateData(kInq, 6, inq.data(), inq.size()), 0);

    scanner.Unplug();
    EXPECT_EQ(io.InWithIntermediateData(kInq, 6, inq.data(), inq.size()), kStatusNoDevice);
}

// Replies belong to the connection whose command they answer: a command from
// another connection ends an abandoned one, and nobody else reads its reply.
TEST(SimSocketTest, RepliesGoOnlyToTheConnectionThatAsked) {
    sim::SimScanner scanner;
    sim::SimServer server(scanner, SocketPath("owner_test.sock"));
    ASSERT_TRUE(server.ok()) << server.error();
    auto bus = platform::usb::MakeSimBus(server.path());
    const uint8_t tur[10] = {kTestUnitReady};
    const uint8_t read[10] = {kRead10, 0, 0, 0, 0x0A, 0x0D, 0, 0, 0x10, 0};
    const uint8_t window[10] = {kSetWindow, 0, 0, 0, 0, 0, 0, 0, 70, 0};
    uint8_t in[4096];

    // A READ the device holds back, left waiting on a connection that stays open.
    scanner.QueueImageData(std::vector<uint8_t>(4096, 0x5A));
    scanner.AddFault({.kind = sim::Fault::Kind::Stall, .opcode = kRead10});
    auto a = bus->Open(0);
    auto b = bus->Open(0);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->Write(read, 10, 1000).count, 10u);
    ASSERT_EQ(b->Write(tur, 10, 1000).count, 10u);
    EXPECT_FALSE(a->Read(in, sizeof in, 200).ok());
    auto r = b->Read(in, 1, 1000);
    ASSERT_TRUE(r.ok() && r.count == 1);
    EXPECT_EQ(in[0], 0x00);
    scanner.ClearFaults();

    // A command block from another connection is a command, not the data a
    // half-sent SET WINDOW was waiting for.
    a = bus->Open(0);
    ASSERT_EQ(a->Write(window, 10, 1000).count, 10u);
    ASSERT_EQ(b->Write(tur, 10, 1000).count, 10u);
    r = b->Read(in, 1, 1000);
    ASSERT_TRUE(r.ok() && r.count == 1);
    EXPECT_EQ(in[0], 0x00);

    // A reply nobody read goes with its connection.
    a = bus->Open(0);
    ASSERT_EQ(a->Write(tur, 10, 1000).count, 10u);
    a.reset();
    b = bus->Open(0);
    EXPECT_FALSE(b->Read(in, 1, 200).ok());
}

TEST(SimSocketTest, TheSimulatorProgramIsReachedThroughTheEnvironment) {
    const std::string path = SocketPath("program_test.sock");
    std::filesystem::remove(path);
    const std::string transcript = SocketPath("program_test.transcript");
    const char* argv[] = {SIM_PROGRAM_PATH, "--socket", path.c_str(), "--other", "0:1234:5678", "--index", "2",
                          "--transcript", transcript.c_str(), "--fault", "0x12:*:2:check:sense=5/0x24/0", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, SIM_PROGRAM_PATH, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Ready once it accepts connections.
    bool ready = false;
    for (int i = 0; i < 6000 && !ready; ++i) {  // up to a minute on a loaded machine
        int fd = platform::usb::sim::ConnectUnix(path);
        ready = fd >= 0;
        if (ready)
            ::close(fd);
        else
            ::usleep(10000);
    }
    ASSERT_TRUE(ready);

    ::setenv("TQ482_DEVICE", ("sim:" + path).c_str(), 1);
    UsbDataIo io;  // the bus named by the environment
    std::vector<uint8_t> inq(96);
    EXPECT_EQ(io.InWithIntermediateData(kInq, 6, inq.data(), inq.size()), 0);
    EXPECT_EQ(inq, sim::SimScanner::DefaultInquiry());
    EXPECT_EQ(io.DeviceName(), "sim:" + path + "#2");
    EXPECT_NE(io.InWithIntermediateData(kInq, 6, inq.data(), inq.size()), 0);  // the --fault on the second
    ::unsetenv("TQ482_DEVICE");

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Every command as it came: both inquiries (the second refused), and the
    // REQUEST SENSE after it.
    std::ifstream in(transcript);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text,
              "12 00 00 00 60 00 00 00 00 00 out 0 status 00\n"
              "12 00 00 00 60 00 00 00 00 00 out 0 status 02\n"
              "03 00 00 00 16 00 00 00 00 00 out 0 status 00\n");
}

}  // namespace
}  // namespace tq482::scanner
