// cobalt-service against tq482-sim, both as their own processes: the bytes
// that reach the device come from the simulator's transcript verb.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/locations/locations.h"
#include "platform/usb/sim_control.h"
#include "platform/usb/socket_io.h"
#include "scanner/transport/nvram_access.h"

// Declared so that each posix_spawn call hands the test's own environment to the child, including
// the TQ482_DEVICE value that SetUp sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace wire = tq482::platform::usb::sim;

// rc stays -1 when the spawn fails or the child ends without a normal exit. out and err hold what
// the child wrote to its captured standard output and standard error.
struct Outcome {
    int rc = -1;
    std::string out, err;
};

class CobaltServiceTest : public ::testing::Test {
protected:
    // Each test gets its own folder named after the test, so out.txt, err.txt and the files
    // written by File() are kept apart between tests. The socket path is the same for every test.
    // TQ482_DEVICE is overwritten with "sim:" followed by that path, which points every spawned
    // service at the simulator.
    void SetUp() override {
        dir_ = tq482::platform::Locate(tq482::platform::Location::Temp) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
        socket_ = (tq482::platform::Locate(tq482::platform::Location::RunDir) / "cobalt_service.sock").string();
        ::setenv("TQ482_DEVICE", ("sim:" + socket_).c_str(), 1);
    }
    // StopSim does nothing when no simulator is running. That lets TearDown run after a test that
    // already stopped the simulator itself. Unsetting the variable keeps it out of later tests in
    // the same process.
    void TearDown() override {
        StopSim();
        ::unsetenv("TQ482_DEVICE");
    }
    // The simulator counts as started once a "status" request comes back Done. It is polled 6000
    // times 10 ms apart, which is 60 s.
    void StartSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {SIM_PROGRAM_PATH, "--socket", socket_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // The argv entries point into the strings held by args, so args must stay alive until
        // posix_spawn returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&sim_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        for (int i = 0; i < 6000; ++i) {  // up to a minute on a loaded machine
            if (Control("status").outcome == wire::ControlOutcome::Done) return;
            ::usleep(10000);
        }
        FAIL() << "the simulator did not start";
    }
    // Resetting sim_ to 0 after the wait lets StartSim be called again, as the state-file test
    // does to restart the simulator with the same file.
    void StopSim() {
        if (sim_ <= 0) return;
        ::kill(sim_, SIGTERM);
        ::waitpid(sim_, nullptr, 0);
        sim_ = 0;
    }
    wire::ControlReply Control(const std::string& line) { return wire::SendControl(socket_, line, 5000); }
    // The commands the device received since the last clear, one per line.
    std::vector<std::string> Transcript() {
        // A reply other than Done is recorded as a non-fatal failure, and its text is still split
        // into lines. getline drops the trailing newline, so no empty last entry appears.
        const auto r = Control("transcript 200");
        EXPECT_EQ(r.outcome, wire::ControlOutcome::Done);
        std::vector<std::string> lines;
        std::istringstream in(r.text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Lines of SEND(10) commands of one data type ("2a 00 86 ...").
    std::vector<std::string> Sends(const char* dataType) {
        std::vector<std::string> out;
        // rfind with position 0 is a starts-with test. For example, Sends("86") keeps the lines
        // that begin "2a 00 86". Each call fetches a fresh transcript.
        for (const auto& l : Transcript())
            if (l.rfind(std::string("2a 00 ") + dataType, 0) == 0) out.push_back(l);
        return out;
    }
    Outcome Service(std::vector<std::string> args) {
        // The service runs with its library argument first. Its descriptors 1 and 2 are opened on
        // files truncated at every call, so an Outcome holds only that run's output. The helper
        // waits for the child, so transcript checks made afterwards see everything it sent.
        args.insert(args.begin(), {COBALT_SERVICE_PATH, "--library", COBALT_LIBRARY_PATH});
        const std::string out = (dir_ / "out.txt").string(), err = (dir_ / "err.txt").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        Outcome r;
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }
    // Reads the whole file as bytes. A missing file gives an empty string.
    static std::string Slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before its path reaches a child process.
    std::string File(const std::string& name, const std::string& bytes) {
        const auto p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    fs::path dir_;
    std::string socket_;
    pid_t sim_ = 0;
};

// 80 bytes go out in one SEND of type 86. 81 bytes are refused with exit 1 and code 151, and
// nothing is sent. lcd-get then still returns the 80-byte text, which shows that the refused
// request left the panel unchanged.
TEST_F(CobaltServiceTest, PanelTextOfEightyBytesIsSentWhole) {
    StartSim();
    Control("transcript clear");
    ASSERT_EQ(Service({"lcd-set", std::string(80, 'T')}).rc, 0);
    auto sends = Sends("86");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_NE(sends[0].find(" out 84 status 00"), std::string::npos) << sends[0];

    Control("transcript clear");
    const Outcome longer = Service({"lcd-set", std::string(81, 'T')});
    EXPECT_EQ(longer.rc, 1);
    EXPECT_NE(longer.err.find("151"), std::string::npos) << longer.err;
    EXPECT_TRUE(Sends("86").empty());

    const Outcome get = Service({"lcd-get"});
    ASSERT_EQ(get.rc, 0) << get.err;
    EXPECT_EQ(get.out, std::string(80, 'T') + "\n");
}

// 0x10000 is 65536 bytes. At 0x8000 (32768) bytes per SEND, that makes exactly two transfers.
TEST_F(CobaltServiceTest, FlashWriteOf64KiBIsTwoTransfers) {
    StartSim();
    const std::string file = File("64k.bin", std::string(0x10000, 'F'));
    Control("transcript clear");
    ASSERT_EQ(Service({"flash-write", "2", file}).rc, 0);
    const auto sends = Sends("86");
    ASSERT_EQ(sends.size(), 2u);
    for (const auto& s : sends) {
        EXPECT_EQ(s.substr(0, 30), "2a 00 86 00 00 02 00 80 00 00 ") << s;  // area 2, 0x8000 bytes
        EXPECT_NE(s.find(" out 32768 "), std::string::npos) << s;
    }
}

// The transcript is not cleared between the two calls. So exactly one c1 line also proves that the
// refused 300-byte list sent nothing.
TEST_F(CobaltServiceTest, ApplicationListOver255BytesIsRefused) {
    StartSim();
    Control("transcript clear");
    const Outcome r = Service({"applist-send", File("list.bin", std::string(300, 'A'))});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("151"), std::string::npos) << r.err;
    EXPECT_TRUE(Sends("c1").empty());
    ASSERT_EQ(Service({"applist-send", File("ok.bin", std::string(200, 'A'))}).rc, 0);
    EXPECT_EQ(Sends("c1").size(), 1u);
}

// The image is 8192 bytes of 0x11. It has the model text at offset 64 and the version at offset
// 80. The same version as the simulator's is only reported and not sent (no type-90 SEND). Writing
// "1.20" at the same offset changes only the version, and that one is downloaded.
TEST_F(CobaltServiceTest, FirmwareOfTheRunningVersionIsNotDownloaded) {
    StartSim();
    std::string image(8192, '\x11');
    image.replace(64, 9, "TQ482 MFP");
    image.replace(80, 4, "1.04");
    Control("transcript clear");
    const Outcome same = Service({"firmware-download", File("same.bin", image)});
    ASSERT_EQ(same.rc, 0) << same.err;
    EXPECT_NE(same.out.find("nothing downloaded"), std::string::npos) << same.out;
    EXPECT_TRUE(Sends("90").empty());

    image.replace(80, 4, "1.20");
    const Outcome newer = Service({"firmware-download", File("new.bin", image)});
    ASSERT_EQ(newer.rc, 0) << newer.err;
    EXPECT_NE(newer.out.find("-> 1.20"), std::string::npos) << newer.out;
    EXPECT_EQ(Control("firmware").text, "revision 1.20, downloads 1");
}

// NVRAM is written straight through the transport, while the panel text goes through the service.
// The inner block ends io's lifetime before the service is spawned. After a restart with the same
// --state file, both values read back.
TEST_F(CobaltServiceTest, StateFileKeepsNvramAndPanelAcrossRestarts) {
    const std::string state = (dir_ / "device.state").string();
    StartSim({"--state", state});
    {
        tq482::scanner::UsbDataIo io;
        const uint8_t bytes[4] = {0xCA, 0xFE, 0xF0, 0x0D};
        ASSERT_TRUE(tq482::scanner::NvramWrite(io, 0x300, bytes, 4));
    }
    ASSERT_EQ(Service({"lcd-set", "KEPT"}).rc, 0);
    StopSim();

    StartSim({"--state", state});
    const Outcome nv = Service({"nvram-read", "0x300", "4"});
    ASSERT_EQ(nv.rc, 0) << nv.err;
    // The nvram-read output is the address as four hex digits, a colon, then the bytes in
    // lower-case hex.
    EXPECT_EQ(nv.out, "0300: ca fe f0 0d\n");
    EXPECT_EQ(Service({"lcd-get"}).out, "KEPT\n");
}

// The 0x8000-byte phone book with its 8-byte header must come back unchanged from a 32768-byte
// read of flash area 1. One press of scan:2 queues exactly one report, so a second "report"
// request is refused. The power button is refused as well.
TEST_F(CobaltServiceTest, PhoneBookPreloadAndButtons) {
    std::string book(0x8000, '\0');
    book.replace(0, 8, "KBHPtest");
    StartSim({"--phonebook", File("book.bin", book)});
    const std::string out = (dir_ / "area1.bin").string();
    ASSERT_EQ(Service({"flash-read", "1", "32768", "-o", out}).rc, 0);
    EXPECT_EQ(Slurp(out), book);

    EXPECT_EQ(Control("press scan:2").outcome, wire::ControlOutcome::Done);
    EXPECT_EQ(Control("report").text, "01 00 22");
    EXPECT_EQ(Control("report").outcome, wire::ControlOutcome::Refused);
    EXPECT_EQ(Control("press power").outcome, wire::ControlOutcome::Refused);
}

TEST_F(CobaltServiceTest, UsageErrorsTouchNoDevice) {
    // No simulator is started in this test, so any command that reached the device would fail with
    // exit 1, as info shows. Exit 2 for each bad argument list means the service rejected it
    // first.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"nvram-read", "2048", "1"}, {"flash-read", "1", "10"}, {"lcd-set"}}) {
        EXPECT_EQ(Service(args).rc, 2);
    }
    EXPECT_EQ(Service({"info"}).rc, 1);  // no simulator at the socket
}

}  // namespace
