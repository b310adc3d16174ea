// Printing through a private print server to the printer simulator, as a
// user prints: lp on a queue with the generated PPD, our filter and our
// backend. Every wait is for another process and only bounded by a generous
// limit; the simulator's held states keep a job waiting as long as needed.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/private_cupsd.h"
#include "tests/cups/run_tool.h"

namespace fs = std::filesystem;
using cups_test::RunTool;
using tq482::test::SimProcess;
using cups_test::Slurp;
using tq482::testing::WaitUntil;

namespace {


class CupsPrint : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tq482::testing::PrivateCupsd::Available()) GTEST_SKIP() << "cupsd is not installed (cups-daemon)";
        dir_ = fs::path(std::getenv("TQ482_ROOT")) / "cups-print";  // this test process's own root
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(cups_test::WriteTwoPagePdf(dir_));
    }
    void TearDown() override {
        cupsSetServer(nullptr);
        ::unsetenv("CUPS_SERVER");
    }

    // The simulator with a script, and a server with the queue TQ482 on it.
    void Start(const std::string& script = "") {
        socket_ = (dir_ / "printer.sock").string();
        std::vector<std::string> sim{"--record", (dir_ / "record.prn").string(),
                                     "--transcript", (dir_ / "transcript.txt").string()};
        if (!script.empty()) sim.insert(sim.end(), {"--script", script});
        ASSERT_TRUE(sim_.Start(PRINTER_SIM_PATH, socket_, sim));

        // The filter runs as the server's user: its state folder is that user's.
        const fs::path state = cupsd_.dir() / "state-root";
        fs::create_directories(state);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(state.c_str(), 7, 7), 0);  // lp
        }
        cupsd_.SetEnv("TQ482_ROOT", state.string());
        cupsd_.SetEnv("TQ482_PRINT", PRINT_PATH);
        cupsd_.SetEnv("TQ482_STATUS_MONITOR", TQ482ASM_PATH);
        cupsd_.SetEnv("TQ482_QUEUE", "cups");
        cupsd_.AddProgram("filter", FILTER_PATH);
        // The backend reaches the device (here the simulator's socket) as root.
        cupsd_.AddProgram("backend", BACKEND_PATH, fs::perms(0700));
        cupsd_.AddQueue("TQ482", "tq482://sim" + socket_, fs::path(TQ482_BINARY_DIR) / "ppd/tq482a.ppd");
        ASSERT_TRUE(cupsd_.Start()) << cupsd_.Log();
        ::setenv("CUPS_SERVER", cupsd_.socket().c_str(), 1);
        cupsSetServer(cupsd_.socket().c_str());
    }

    // lp's job id.
    int Lp(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/lp", "-d", "TQ482"});
        auto r = RunTool(args, dir_);
        EXPECT_EQ(r.rc, 0) << r.err;
        int id = 0;
        const auto at = r.out.find("TQ482-");
        if (at != std::string::npos) id = std::atoi(r.out.c_str() + at + 6);
        return id;
    }
    ipp_jstate_t JobState(int id) {
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "TQ482", 0, CUPS_WHICHJOBS_ALL);
        ipp_jstate_t state = IPP_JSTATE_PENDING;
        for (int i = 0; i < n; ++i)
            if (jobs[i].id == id) state = jobs[i].state;
        cupsFreeJobs(n, jobs);
        return state;
    }
    bool Finished(int id) {
        // A job the server stopped (its filter or backend failed) is finished too.
        return WaitUntil([&] { return JobState(id) >= IPP_JSTATE_STOPPED; });
    }
    std::string Tool(std::vector<std::string> args, const std::string& doc = "two.pdf") {
        args.insert(args.begin(), PRINT_PATH);
        args.insert(args.end(), {"-o", "-", (dir_ / doc).string()});
        auto r = RunTool(args, dir_);
        EXPECT_EQ(r.rc, 0) << r.err;
        return r.out;
    }

    fs::path dir_;
    std::string socket_;
    SimProcess sim_;
    tq482::testing::PrivateCupsd cupsd_;
};

TEST_F(CupsPrint, PdfReachesThePrinterAsTheToolsStream) {
    Start();
    const int id = Lp({"-o", "media=A4", "-o", "Resolution=600dpi", (dir_ / "two.pdf").string()});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Finished(id)) << cupsd_.Log();
    ASSERT_EQ(JobState(id), IPP_JSTATE_COMPLETED) << cupsd_.Log();
    const std::string printed = Slurp(dir_ / "record.prn");
    EXPECT_TRUE(printed == Tool({"--paper", "a4", "--resolution", "600"})) << "the stream differs from tq482-print's";

    // Options reach the stream: copies, density, toner saving, paper.
    const int second = Lp({"-n", "2", "-o", "media=Letter", "-o", "TQ482Density=6", "-o", "TQ482TonerSaving=True",
                           (dir_ / "two.pdf").string()});
    ASSERT_TRUE(Finished(second));
    ASSERT_EQ(JobState(second), IPP_JSTATE_COMPLETED) << cupsd_.Log();
    const std::string both = Slurp(dir_ / "record.prn");
    ASSERT_GT(both.size(), printed.size());
    EXPECT_TRUE(both.substr(printed.size()) ==
                Tool({"--paper", "letter", "--copies", "2", "--density", "6", "--toner-save"}))
        << "the second job differs from tq482-print's";
}

TEST_F(CupsPrint, PostScriptGoesStraightToTheFilter) {
    // No conversion to PDF on the way: the printer gets tq482-print's stream
    // of the PostScript file itself.
    Start();
    const int id = Lp({"-o", "media=A4", (dir_ / "two.ps").string()});
    ASSERT_TRUE(Finished(id));
    ASSERT_EQ(JobState(id), IPP_JSTATE_COMPLETED) << cupsd_.Log();
    EXPECT_TRUE(Slurp(dir_ / "record.prn") == Tool({"--paper", "a4"}, "two.ps"))
        << "the stream differs from tq482-print's";
}

TEST_F(CupsPrint, MediaTypeReachesThePrinter) {
    // The settings record the UI module makes carries what tq482-print has no
    // option for.
    Start();
    const int id = Lp({"-o", "MediaType=Thick", (dir_ / "two.pdf").string()});
    ASSERT_TRUE(Finished(id));
    ASSERT_EQ(JobState(id), IPP_JSTATE_COMPLETED) << cupsd_.Log();
    const std::string t = Slurp(dir_ / "transcript.txt");
    EXPECT_NE(t.find("page-setup sheet=1 paper=1 media=2 "), std::string::npos) << t;
}

TEST_F(CupsPrint, PwgRasterJobPrints) {
    Start();
    const fs::path raster = dir_ / "two.pwg";
    ASSERT_EQ(RunTool({"/usr/bin/gs", "-q", "-dSAFER", "-sDEVICE=pwgraster", "-r600", "-sPAPERSIZE=a4", "-dFIXEDMEDIA",
                       "-o", raster.string(), (dir_ / "two.pdf").string()},
                      dir_)
                  .rc,
              0);
    const int id = Lp({"-o", "document-format=image/pwg-raster", raster.string()});
    ASSERT_TRUE(Finished(id));
    EXPECT_EQ(JobState(id), IPP_JSTATE_COMPLETED) << cupsd_.Log();
    EXPECT_NE(Slurp(dir_ / "transcript.txt").find("page 2"), std::string::npos) << Slurp(dir_ / "transcript.txt");
}

}  // namespace

namespace {

TEST_F(CupsPrint, PaperOutShowsOnTheQueueAndRefillFinishesTheJob) {
    Start("page-setup 1: 41000 until refill");
    const int id = Lp({(dir_ / "two.pdf").string()});
    ASSERT_GT(id, 0);
    auto lpstat = [&] { return RunTool({"/usr/bin/lpstat", "-l", "-p", "TQ482"}, dir_).out; };
    EXPECT_TRUE(WaitUntil([&] { return lpstat().find("media-empty-error") != std::string::npos; }))
        << lpstat() << cupsd_.Log();
    EXPECT_EQ(JobState(id), IPP_JSTATE_PROCESSING);
    ASSERT_EQ(RunTool({SIMCTL_PATH, socket_, "refill"}, dir_).rc, 0);
    ASSERT_TRUE(Finished(id)) << cupsd_.Log();
    EXPECT_EQ(JobState(id), IPP_JSTATE_COMPLETED) << cupsd_.Log();
    EXPECT_TRUE(WaitUntil([&] { return lpstat().find("media-empty-error") == std::string::npos; })) << lpstat();
    const std::string t = Slurp(dir_ / "transcript.txt");
    EXPECT_EQ(t.find("error:"), std::string::npos) << t;
    EXPECT_NE(t.find("page 2"), std::string::npos) << t;
}

TEST_F(CupsPrint, CancelMidJobLeavesACutJobThePrinterReads) {
    // The printer stays busy after the second page-setup block, so the job
    // is still being sent when it is cancelled.
    Start("page-setup 2: 40000 until continue");
    const int id = Lp({(dir_ / "two.pdf").string()});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return Slurp(dir_ / "transcript.txt").find("CODE=40000") != std::string::npos; }))
        << cupsd_.Log();
    ASSERT_EQ(RunTool({"/usr/bin/cancel", "TQ482-" + std::to_string(id)}, dir_).rc, 0);
    ASSERT_TRUE(Finished(id)) << cupsd_.Log();
    EXPECT_EQ(JobState(id), IPP_JSTATE_CANCELED);
    // The job is cancelled at once; the backend still completes it on the printer.
    EXPECT_TRUE(WaitUntil([&] {
        return RunTool({"/usr/bin/lpstat", "-p", "TQ482"}, dir_).out.find("is idle") != std::string::npos;
    }));
    const std::string t = Slurp(dir_ / "transcript.txt");
    EXPECT_EQ(t.find("error:"), std::string::npos) << t;
    EXPECT_EQ(t.find("page 2 "), std::string::npos) << "the second page was printed:\n" << t;
    EXPECT_NE(t.find("\ncancel\n"), std::string::npos) << t;
    const std::string rec = Slurp(dir_ / "record.prn");
    const std::string eoj = "\x1B%-12345X@PJL\r\n@PJL EOJ\r\n\x1B%-12345X";
    ASSERT_GE(rec.size(), eoj.size());
    EXPECT_EQ(rec.substr(rec.size() - eoj.size()), eoj) << "the job does not end with the PJL end of job";
}

}  // namespace

namespace {

TEST_F(CupsPrint, LpinfoListsTheDevice) {
    // The server asks every backend for its devices; ours lists the simulator
    // it is pointed at as it lists a printer on USB.
    cupsd_.SetEnv("TQ482_DEVICE", "sim:" + (dir_ / "printer.sock").string());
    Start();
    const auto r = RunTool({"/usr/sbin/lpinfo", "--timeout", "60", "--include-schemes", "tq482", "-l", "-v"}, dir_);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("uri = tq482://sim" + socket_), std::string::npos) << r.out << cupsd_.Log();
    EXPECT_NE(r.out.find("MDL:TQ482;"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// The script forms: cups-private.sh starts a server offering our PPDs and
// programs, add-printer.sh makes the queue from what that server finds, and
// stop ends the server by its process id.
TEST_F(CupsPrint, ScriptsMakeAQueueFromWhatTheServerFinds) {
    const std::string scripts = std::string(TQ482_SOURCE_DIR) + "/scripts/";
    const fs::path server = cupsd_.dir() / "scripted";  // a short folder of the fixture's
    socket_ = (dir_ / "printer.sock").string();
    ASSERT_TRUE(sim_.Start(PRINTER_SIM_PATH, socket_, {}));
    const fs::path ppd = fs::path(TQ482_BINARY_DIR) / "ppd";
    auto start = RunTool({"/bin/bash", scripts + "cups-private.sh", "start", server.string(), "--program",
                          std::string("filter=") + FILTER_PATH, "--program", std::string("backend=") + BACKEND_PATH,
                          "--model", (ppd / "tq482a.ppd").string(), "--model", (ppd / "tq482f.ppd").string(),
                          "--env", "TQ482_DEVICE=sim:" + socket_},
                         dir_);
    // Stopped however the test ends (stop does nothing once it is stopped).
    struct Stop {
        std::vector<std::string> args;
        fs::path dir;
        ~Stop() { RunTool(args, dir); }
    } stop{{"/bin/bash", scripts + "cups-private.sh", "stop", server.string()}, dir_};
    ASSERT_EQ(start.rc, 0) << start.err;
    EXPECT_EQ(start.out, "CUPS_SERVER=" + (server / "cups.sock").string() + "\n");
    ::setenv("CUPS_SERVER", (server / "cups.sock").c_str(), 1);

    auto add = RunTool({"/bin/bash", scripts + "add-printer.sh", "--model", "f"}, dir_);
    EXPECT_EQ(add.rc, 0) << add.err << Slurp(server / "log/error_log");
    EXPECT_NE(RunTool({"/usr/bin/lpstat", "-v", "TQ482"}, dir_).out.find("tq482://sim" + socket_), std::string::npos);
    // Model F's PPD: it offers 1200 dpi.
    EXPECT_NE(Slurp(server / "etc/ppd/TQ482.ppd").find("*Resolution 1200dpi"), std::string::npos);
    EXPECT_NE(RunTool({"/bin/bash", scripts + "add-printer.sh", "--model", "x"}, dir_).rc, 0);

    const std::string pid = Slurp(server / "cupsd.pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(RunTool({"/bin/bash", scripts + "cups-private.sh", "stop", server.string()}, dir_).rc, 0);
    EXPECT_NE(::kill(std::atoi(pid.c_str()), 0), 0) << "the server still runs";
    EXPECT_FALSE(fs::exists(server / "cupsd.pid"));
}

}  // namespace
