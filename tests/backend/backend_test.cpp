// The tq482 backend as the print system runs it, against the printer
// simulator program: device URIs, discovery, a job from tq482-print sent
// byte for byte, a job held by paper out until the user refills, and a job
// cancelled with SIGTERM in the middle.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process/process.h"
#include "platform/usb/sim_control.h"
#include "tests/printer_sim/job_stream.h"
#include "platform/ini/profile.h"
#include "sim/printer/sim_printer.h"
#include "sim/server/device_server.h"
#include "tools/backend/device_uri.h"
#include "tools/backend/job_status.h"

extern char** environ;

namespace tq482::backend {
namespace {

namespace fs = std::filesystem;
using platform::usb::sim::ControlOutcome;
using platform::usb::sim::SendControl;

// Uses TQ482_ROOT, or the current directory when it is unset; each call creates the directory if
// needed, and every test works in its own subdirectory of it.
fs::path WorkDir() {
    const char* root = std::getenv("TQ482_ROOT");
    fs::path dir = fs::path(root ? root : ".") / "backend_test";
    fs::create_directories(dir);
    return dir;
}

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string, which
// tests on records and transcripts rely on before anything has been written.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Waits (bounded) until pred holds; the simulator and the backend are other processes.
template <class Pred>
bool WaitFor(Pred pred, int seconds = 60) {
    // Polls every 20 ms until pred holds or the deadline passes; false means timeout, and the
    // caller decides whether that fails the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The printer simulator program on a socket of its own.
class SimProgram {
public:
    // Starts the simulator in a freshly wiped directory, recording every byte it receives and
    // writing a transcript, with an optional behaviour script; it waits until the control socket
    // answers "status" so no test races the socket's creation.
    explicit SimProgram(const std::string& name, const std::string& script = "") {
        dir_ = WorkDir() / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        socket_ = (dir_ / "printer.sock").string();
        std::vector<std::string> args = {"--socket", socket_, "--record", record().string(), "--transcript",
                                         transcript().string()};
        if (!script.empty()) args.insert(args.end(), {"--script", script});
        platform::ProcessOptions o;
        o.nullOutput = true;
        EXPECT_TRUE(process_.Start(PRINTER_SIM_PATH, args, o));
        EXPECT_TRUE(WaitFor([&] { return SendControl(socket_, "status").outcome == ControlOutcome::Done; }));
    }
    // Ends the simulator with SIGTERM and waits for it, so each test's simulator is gone before
    // the next one starts.
    ~SimProgram() {
        ::kill(process_.pid(), SIGTERM);
        process_.Wait(10000);
    }
    const std::string& socket() const { return socket_; }
    fs::path record() const { return dir_ / "record.prn"; }
    fs::path transcript() const { return dir_ / "transcript.txt"; }
    fs::path dir() const { return dir_; }
    std::string Transcript() const { return ReadFile(transcript()); }

private:
    fs::path dir_;
    std::string socket_;
    platform::Process process_;
};

// The backend with the print system's arguments, its environment and
// standard streams in files.
class Backend {
public:
    // Spawns the backend directly so argv[0] is "tq482" and the environment holds only the listed
    // variables. Standard input comes from stdinFile or /dev/null; standard output and error go to
    // files in dir, truncated by each new Backend there.
    Backend(const std::string& deviceUri, const std::vector<std::string>& args, const fs::path& dir,
            const fs::path& stdinFile = {}) {
        err_ = dir / "backend.err";
        std::vector<std::string> argv = {"tq482"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> av;
        for (auto& a : argv) av.push_back(a.data());
        av.push_back(nullptr);
        std::vector<std::string> env = {"DEVICE_URI=" + deviceUri, "TQ482_STATUS_MONITOR=", "TQ482_BACKEND_WAIT=5",
                                        "PRINTER=TQ482", std::string("TQ482_ROOT=") + std::getenv("TQ482_ROOT")};
        std::vector<char*> ev;
        for (auto& e : env) ev.push_back(e.data());
        ev.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string in = stdinFile.empty() ? "/dev/null" : stdinFile.string();
        posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, (dir / "backend.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&pid_, BACKEND_PATH, &fa, nullptr, av.data(), ev.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    // Kills and reaps a backend that was never waited for, so a failing test leaves no process
    // behind; after Wait, pid_ is -1 and nothing is done.
    ~Backend() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    // Polls waitpid without blocking; on timeout it sends SIGKILL, reaps blocking and returns -1.
    // Otherwise it returns the exit status, or 128 plus the signal number as a shell would, so a
    // backend killed by SIGTERM reads as 143.
    int Wait(int seconds = 120) {
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (!ended) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    std::string Said() const { return ReadFile(err_); }

private:
    pid_t pid_ = -1;
    fs::path err_;
};

std::string Uri(const SimProgram& sim) { return "tq482://sim" + sim.socket(); }

// On success value is the serial for USB and the socket path for the simulator; on failure it is a
// piece of the expected error text and kind is not checked.
TEST(DeviceUriTest, NamesTheDeviceOrSaysWhatIsWrong) {
    struct Case {
        const char* uri;
        bool ok;
        DeviceUri::Kind kind;
        const char* value;
    } cases[] = {
        {"tq482://usb/ABC123", true, DeviceUri::Kind::Usb, "ABC123"},
        {"tq482://usb", true, DeviceUri::Kind::Usb, ""},
        {"tq482://usb/A%20B", true, DeviceUri::Kind::Usb, "A B"},
        {"tq482://sim//tmp/p.sock", true, DeviceUri::Kind::Simulator, "/tmp/p.sock"},
        {"tq482://sim/tmp/p.sock", true, DeviceUri::Kind::Simulator, "/tmp/p.sock"},
        {"tq482://sim/", false, DeviceUri::Kind::Usb, "names no socket"},
        {"tq482://lpt/1", false, DeviceUri::Kind::Usb, "unknown device kind 'lpt'"},
        {"usb://TQ482", false, DeviceUri::Kind::Usb, "not a tq482:// device URI"},
        {"tq482://usb/A%2", false, DeviceUri::Kind::Usb, "bad percent-escape"},
        {"tq482://usb/A%00", false, DeviceUri::Kind::Usb, "bad percent-escape"},
    };
    for (const auto& c : cases) {
        DeviceUri u;
        std::string error;
        ASSERT_EQ(ParseDeviceUri(c.uri, u, error), c.ok) << c.uri;
        if (!c.ok) {
            EXPECT_NE(error.find(c.value), std::string::npos) << c.uri << " -> " << error;
            continue;
        }
        EXPECT_EQ(u.kind, c.kind) << c.uri;
        EXPECT_EQ(u.kind == DeviceUri::Kind::Usb ? u.serial : u.socketPath, c.value) << c.uri;
    }
}

// A printer on USB is listed as tq482://usb/SERIAL, and that URI names it
// again, whatever characters its serial number holds.
TEST(DeviceUriTest, DiscoveryListsAUsbPrinterByItsSerialNumber) {
    sim::PrinterConfig config;
    config.index = 2;
    // The space, slash and percent sign must survive the escaping that discovery applies and
    // ParseDeviceUri undoes, so the parsed serial equals the configured one.
    config.serial = "SN 7/A%";
    sim::SimPrinter printer(config);
    auto usb = sim::MakeInProcessBus(printer);
    const auto found = DiscoverDevices(*usb, "");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].uri.rfind("tq482://usb/", 0), 0u) << found[0].uri;
    EXPECT_EQ(DiscoveryLine(found[0]).rfind("direct " + found[0].uri + " \"", 0), 0u) << DiscoveryLine(found[0]);
    DeviceUri uri;
    std::string error;
    ASSERT_TRUE(ParseDeviceUri(found[0].uri, uri, error)) << error;
    EXPECT_EQ(uri.kind, DeviceUri::Kind::Usb);
    EXPECT_EQ(uri.serial, config.serial);
    int index = -1;
    // The index set in the config must come back through the URI's serial, showing the same
    // printer was opened.
    EXPECT_NE(OpenUriDevice(*usb, uri, &index), nullptr);
    EXPECT_EQ(index, 2);
}

// The states the backend reports follow the status monitor's reading of the
// same report: reasons replace each other, a repeated report says nothing,
// the stop message clears them.
TEST(JobStatusTest, ReportsTheQueueReasonsOfEachStatusReport) {
    // Each step writes three keys into the status profile and polls once; only the output added
    // since the previous step is compared, using seen as the offset into the file.
    const fs::path file = WorkDir() / "status" / "TQ482A.dat";
    fs::create_directories(file.parent_path());
    const fs::path said = WorkDir() / "status" / "said.txt";
    // Opened "w+" so the test can read the file back; it is flushed after each Poll because it is
    // read through a separate stream.
    FILE* out = std::fopen(said.c_str(), "w+");
    ASSERT_NE(out, nullptr);
    JobStatusReporter reporter(file, out);
    struct Step {
        const char* message;
        const char* lastMsg;
        const char* status;
        std::string lines;  // what this report adds to the output
    } steps[] = {
        {"1027", "1", "34|", "STATE: +media-needed-warning\nINFO: "},  // manual feed
        {"1027", "1", "34|", ""},                                       // the same report again
        {"1027", "2", "32|", "STATE: -media-needed-warning\nSTATE: +media-empty-error\nINFO: Out of paper"},
        {"1027", "3", "999|", ""},  // a code that leaves the queue as it is
        {"1027", "4", "129|", "STATE: -media-empty-error\n"},  // ready again
        {"1027", "5", "32|", "STATE: +media-empty-error\nINFO: Out of paper"},
        {"1026", "5", "", "STATE: -media-empty-error\nINFO: Printing\n"},
    };
    size_t seen = 0;
    for (const Step& st : steps) {
        platform::EditProfile(file, [&](platform::IniEditor& ini) {
            ini.Set("Printer Information", "Message", st.message);
            ini.Set("Printer Information", "LastMsg", st.lastMsg);
            ini.Set("Printer Information", "Status", st.status);
            return true;
        });
        reporter.Poll();
        std::fflush(out);
        const std::string all = ReadFile(said), added = all.substr(seen);
        seen = all.size();
        // Expected text that does not end in a newline ends in an INFO line whose remainder is not
        // fixed, so only that prefix is compared.
        if (st.lines.empty() || st.lines.back() == '\n') {
            EXPECT_EQ(added, st.lines) << "after Status " << st.status;
        } else {
            EXPECT_EQ(added.substr(0, st.lines.size()), st.lines) << "after Status " << st.status;
        }
    }
    std::fclose(out);
}

// With no arguments the backend lists devices; TQ482_DEVICE is set only around the run and the
// shell redirects the listing into a file.
TEST(BackendTest, ListsTheSimulatedPrinterWhenCalledWithoutArguments) {
    SimProgram sim("discover");
    ::setenv("TQ482_DEVICE", ("sim:" + sim.socket()).c_str(), 1);
    const fs::path out = sim.dir() / "discovery.txt";
    std::vector<std::string> argv = {"/bin/sh", "-c", std::string(BACKEND_PATH) + " > " + out.string()};
    auto r = platform::RunProcess("/bin/sh", {"-c", std::string(BACKEND_PATH) + " > '" + out.string() + "'"}, 60000);
    ::unsetenv("TQ482_DEVICE");
    ASSERT_EQ(r.end, platform::ProcessEnd::Ended);
    EXPECT_EQ(r.exitCode, 0);
    const std::string said = ReadFile(out);
    EXPECT_NE(said.find("direct tq482://sim" + sim.socket() + " \"Pellwood TQ482\""), std::string::npos) << said;
    EXPECT_NE(said.find("MDL:TQ482;"), std::string::npos) << said;
}

// Two 64 x 32 plain PBM pages with 8-pixel checks, the second page's pattern shifted by one
// square; the print tool turns them into a job file, and the simulator's record must equal that
// file exactly.
TEST(BackendTest, SendsAPrintedJobByteForByte) {
    SimProgram sim("printed");
    // Two pages from the print tool.
    const fs::path pages = sim.dir() / "pages.pbm";
    {
        std::ofstream p(pages);
        for (int page = 0; page < 2; ++page) {
            p << "P1\n64 32\n";
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 64; ++x) p << (((x / 8 + y / 8 + page) % 2) ? "1 " : "0 ");
            p << "\n";
        }
    }
    const fs::path job = sim.dir() / "job.prn";
    auto printed = platform::RunProcess(PRINT_PATH, {"-o", job.string(), pages.string()}, 120000);
    ASSERT_EQ(printed.exitCode, 0);
    // The six arguments follow the print system's order: job id, user, title, copies, options and
    // the file.
    Backend backend(Uri(sim), {"1", "user", "doc", "1", "", job.string()}, sim.dir());
    EXPECT_EQ(backend.Wait(), 0) << backend.Said();
    EXPECT_EQ(ReadFile(sim.record()), ReadFile(job));
    const std::string t = sim.Transcript();
    EXPECT_EQ(t.find("error:"), std::string::npos) << t;
    EXPECT_NE(t.find("page 2 jbig"), std::string::npos) << t;
    EXPECT_NE(t.find("end of job"), std::string::npos) << t;
}

// With five arguments the job is read from standard input; with a file and copies "2" it is sent
// twice, so the one record the shared simulator keeps must hold the stream three times.
TEST(BackendTest, ReadsStandardInputAndMakesCopiesOfAFile) {
    SimProgram sim("stdin");
    const auto stream = testing::BuildJob({testing::CodedPage(3000), testing::CodedPage(500)});
    const fs::path job = sim.dir() / "job.prn";
    WriteFile(job, stream);
    {
        Backend backend(Uri(sim), {"2", "user", "doc", "1", ""}, sim.dir(), job);
        EXPECT_EQ(backend.Wait(), 0) << backend.Said();
    }
    {
        Backend backend(Uri(sim), {"3", "user", "doc", "2", "", job.string()}, sim.dir());
        EXPECT_EQ(backend.Wait(), 0) << backend.Said();
    }
    std::string expected;
    for (int i = 0; i < 3; ++i) expected += std::string(stream.begin(), stream.end());
    EXPECT_EQ(ReadFile(sim.record()), expected);
}

TEST(BackendTest, WaitsForPaperAndCompletesAfterRefill) {
    // The script keeps the printer out of paper at the first page setup until a refill arrives
    // through the control tool.
    SimProgram sim("paper_out", "page-setup 1: 41000 until refill");
    const auto stream = testing::BuildJob({testing::CodedPage(3000), testing::CodedPage(500)});
    const fs::path job = sim.dir() / "job.prn";
    WriteFile(job, stream);
    Backend backend(Uri(sim), {"4", "user", "doc", "1", "", job.string()}, sim.dir());
    // The backend keeps asking while the paper is out.
    ASSERT_TRUE(WaitFor([&] {
        auto s = SendControl(sim.socket(), "status");
        return sim.Transcript().find("status CODE=41000") != std::string::npos &&
               s.text.find("status reads") != std::string::npos;
    }));
    // Before the refill only part of the job may have arrived; after it the whole stream must, and
    // the backend's error stream must show the paper-empty state it raised.
    const size_t before = ReadFile(sim.record()).size();
    EXPECT_LT(before, stream.size());
    const auto refill = platform::RunProcess(SIMCTL_PATH, {sim.socket(), "refill"}, 30000);
    EXPECT_EQ(refill.exitCode, 0);
    EXPECT_EQ(backend.Wait(), 0) << backend.Said();
    EXPECT_EQ(ReadFile(sim.record()), std::string(stream.begin(), stream.end()));
    EXPECT_NE(backend.Said().find("STATE: +media-empty-error"), std::string::npos) << backend.Said();
}

TEST(BackendTest, SigtermLeavesAWellFormedCutJob) {
    // The printer stays busy after the second page-setup block: the backend
    // waits there until it is cancelled.
    SimProgram sim("cancel", "page-setup 2: 40000 until continue");
    // Three pages, so the cut happens with a page still to send and the record must be shorter
    // than the stream.
    const auto stream = testing::BuildJob({testing::CodedPage(3000), testing::CodedPage(500), testing::CodedPage(100)});
    const fs::path job = sim.dir() / "job.prn";
    WriteFile(job, stream);
    Backend backend(Uri(sim), {"5", "user", "doc", "1", "", job.string()}, sim.dir());
    // SIGTERM is sent only once the printer reports busy, so the cancel lands while the backend is
    // waiting inside the job.
    ASSERT_TRUE(WaitFor([&] { return sim.Transcript().find("status CODE=40000") != std::string::npos; }));
    backend.Signal(SIGTERM);
    EXPECT_EQ(backend.Wait(), 0) << backend.Said();
    const std::string t = sim.Transcript();
    EXPECT_EQ(t.find("error:"), std::string::npos) << t;
    EXPECT_NE(t.find("end-of-data block of a cut job"), std::string::npos) << t;
    EXPECT_NE(t.find("\ncancel\n"), std::string::npos) << t;
    EXPECT_NE(t.find("end of job"), std::string::npos) << t;
    const std::string rec = ReadFile(sim.record());
    EXPECT_LT(rec.size(), stream.size());
    // The record must still end with the PJL end-of-job sequence, so the printer sees a complete
    // if shortened job.
    const std::string eoj = "\x1B%-12345X@PJL\r\n@PJL EOJ\r\n\x1B%-12345X";
    ASSERT_GE(rec.size(), eoj.size());
    EXPECT_EQ(rec.substr(rec.size() - eoj.size()), eoj);
}

// Each case is a backend run whose exit code and a piece of its error text are checked: too few
// arguments, a foreign URI scheme, a missing job file and a socket nobody listens on.
TEST(BackendTest, RefusesBadCallsWithTheExitCodesThePrintSystemExpects) {
    const fs::path dir = WorkDir() / "bad";
    fs::create_directories(dir);
    struct Case {
        std::string uri;
        std::vector<std::string> args;
        int exit;
        const char* said;
    } cases[] = {
        {"tq482://sim/x", {"1", "u"}, 1, "Usage"},
        {"http://x", {"1", "u", "t", "1", ""}, 1, "not a tq482:// device URI"},
        {"tq482://sim/x", {"1", "u", "t", "1", "", (dir / "missing.prn").string()}, 1, "missing.prn"},
        {"tq482://sim" + (dir / "nobody.sock").string(), {"1", "u", "t", "1", ""}, 6, "is not there"},
    };
    for (const auto& c : cases) {
        Backend b(c.uri, c.args, dir);
        EXPECT_EQ(b.Wait(), c.exit) << c.uri;
        EXPECT_NE(b.Said().find(c.said), std::string::npos) << b.Said();
    }
}

}  // namespace
}  // namespace tq482::backend
