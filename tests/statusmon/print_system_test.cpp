// The status reaching the print queue from outside: the printer simulator
// holds a job (paper out, manual feed), the backend runs the language
// monitor, which starts tq482asm; tq482asm sets the status of a queue of a
// private CUPS server, or of the stand-in queue, which writes it to its dump
// file; the test reads it as a user would read the queue. Every wait is for another process and only
// bounded by a generous limit; the simulator's held states keep the job
// waiting as long as the test needs.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/ini/profile.h"
#include "platform/locations/locations.h"
#include "platform/printqueue/cups_requests.h"
#include "platform/process/process.h"
#include "platform/usb/sim_control.h"
#include "platform/window/window.h"
#include "statusmon/monitor/monitor_app.h"
#include "tests/printer_sim/job_stream.h"
#include "tests/support/private_cupsd.h"

namespace tq482::statusmon {
namespace {

namespace fs = std::filesystem;
using platform::Process;
using platform::ProcessEnd;

constexpr uint32_t kLimitMs = 120000;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Waits until condition holds, watching p: false when p ends first or the limit passes.
bool WaitFor(Process& p, const std::function<bool()>& condition) {
    for (uint32_t waited = 0; waited < kLimitMs; waited += 20) {
        if (condition()) return true;
        if (p.Wait(20).end == ProcessEnd::Ended) return condition();
    }
    return false;
}

int RunTool(const char* program, const std::vector<std::string>& args) {
    platform::ProcessOptions quiet;
    quiet.nullOutput = true;
    const auto r = platform::RunProcess(program, args, kLimitMs, quiet);
    return r.end == ProcessEnd::Ended ? r.exitCode : -1;
}

class PrintSystemTest : public ::testing::Test {
protected:
    // Starts the simulator with a script and the backend on a two-page job;
    // the queue is a private CUPS server's or the stand-in.
    void StartJob(const std::string& script, bool cups = false) {
        if (cups) {
            cupsd_ = std::make_unique<testing::PrivateCupsd>();
            cupsd_->AddQueue("TQ482", "file:///dev/null");
            ASSERT_TRUE(cupsd_->Start()) << cupsd_->Log();
            ::setenv("CUPS_SERVER", cupsd_->socket().c_str(), 1);
            cupsSetServer(cupsd_->socket().c_str());
        }
        dir_ = platform::Locate(platform::Location::Root) / "print-system";
        fs::create_directories(dir_);
        socket_ = (dir_ / "printer.sock").string();
        platform::ProcessOptions quiet;
        quiet.nullOutput = true;
        ASSERT_TRUE(sim_.Start(PRINTER_SIM_PATH,
                               {"--socket", socket_, "--record", (dir_ / "record.prn").string(), "--transcript",
                                (dir_ / "transcript.txt").string(), "--script", script},
                               quiet));
        ASSERT_TRUE(WaitFor(sim_, [&] {
            return platform::usb::sim::SendControl(socket_, "status").outcome == platform::usb::sim::ControlOutcome::Done;
        }));
        const auto stream = testing::BuildJob({testing::CodedPage(3000), testing::CodedPage(500)});
        job_.assign(stream.begin(), stream.end());
        std::ofstream(dir_ / "job.prn", std::ios::binary) << job_;

        ::setenv("TQ482_QUEUE", cups ? "cups" : "stand-in", 1);
        ::setenv("TQ482_STATUS_MONITOR", TQ482ASM_PATH, 1);
        ::setenv("PRINTER", "TQ482", 1);
        ::setenv("DEVICE_URI", ("tq482://sim" + socket_).c_str(), 1);
        ASSERT_TRUE(backend_.Start(BACKEND_PATH, {"7", "user", "doc", "1", "", (dir_ / "job.prn").string()}, quiet));
    }
    void TearDown() override {
        if (sim_.started()) {
            ::kill(sim_.pid(), SIGTERM);
            sim_.Wait(kLimitMs);
        }
        // A monitor left running (a failed case) is told to go.
        platform::PostMessage(kWindowClass, platform::kWmQuit, 0, 0);
        if (cupsd_) cupsSetServer(nullptr);
    }
    std::string QueueReasons() const {
        if (cupsd_) {
            ipp_t* response = cupsDoRequest(
                CUPS_HTTP_DEFAULT, platform::cups::BuildGetReasonsRequest(platform::cups::PrinterUri("TQ482")), "/");
            std::string joined;
            for (const auto& r : platform::cups::ReasonsOf(response)) joined += (joined.empty() ? "" : ",") + r;
            ippDelete(response);
            return joined;
        }
        return platform::GetProfileString(platform::Locate(platform::Location::RunDir) / "queue-status.ini", "TQ482",
                                          "Reasons", "");
    }
    // The job went through whole (with the continue record the monitor
    // sent, when it did) and the monitor ended with the document, leaving
    // the queue clear.
    void ExpectCompleted(bool continued) {
        const auto end = backend_.Wait(kLimitMs);
        ASSERT_EQ(end.end, ProcessEnd::Ended);
        EXPECT_EQ(end.exitCode, 0);
        std::string record = ReadFile(dir_ / "record.prn");
        if (continued) {
            std::string continueRecord("\x0B\x04\x1E\xD3", 4);
            continueRecord.resize(32, '\0');
            const size_t at = record.find(continueRecord);
            ASSERT_NE(at, std::string::npos) << "the continue record reached the printer";
            record.erase(at, continueRecord.size());
        }
        EXPECT_EQ(record, job_);
        Process& watch = sim_;
        EXPECT_TRUE(WaitFor(watch, [] { return !platform::FindWindow(kWindowClass); }));
        EXPECT_EQ(QueueReasons(), "none");
    }

    fs::path dir_;
    std::string socket_;
    std::string job_;
    Process sim_, backend_;
    std::unique_ptr<testing::PrivateCupsd> cupsd_;
};

TEST_F(PrintSystemTest, PaperOutShowsOnTheQueueUntilTheRefill) {
    StartJob("page-setup 1: 41000 until refill");
    ASSERT_TRUE(WaitFor(backend_, [&] { return QueueReasons() == "media-empty-error"; })) << QueueReasons();
    EXPECT_EQ(backend_.Wait(0).end, ProcessEnd::TimedOut) << "the job waits for paper";
    EXPECT_LT(ReadFile(dir_ / "record.prn").size(), job_.size());

    EXPECT_EQ(RunTool(SIMCTL_PATH, {socket_, "refill"}), 0);
    ExpectCompleted(false);
}

TEST_F(PrintSystemTest, PaperOutShowsOnTheCupsQueueUntilTheRefill) {
    if (!testing::PrivateCupsd::Available()) GTEST_SKIP() << "cupsd is not installed";
    StartJob("page-setup 1: 41000 until refill", /*cups=*/true);
    ASSERT_TRUE(WaitFor(backend_, [&] { return QueueReasons() == "media-empty-error"; })) << QueueReasons();
    EXPECT_EQ(backend_.Wait(0).end, ProcessEnd::TimedOut) << "the job waits for paper";

    EXPECT_EQ(RunTool(SIMCTL_PATH, {socket_, "refill"}), 0);
    ExpectCompleted(false);
}

TEST_F(PrintSystemTest, ContinueFromTheStatusMonitorEndsAManualFeedWait) {
    StartJob("page-setup 2: 30096 until continue");
    ASSERT_TRUE(WaitFor(backend_, [&] { return QueueReasons() == "media-needed-warning"; })) << QueueReasons();
    EXPECT_EQ(backend_.Wait(0).end, ProcessEnd::TimedOut) << "the job waits for the manual feed";

    EXPECT_EQ(RunTool(TQ482ASM_PATH, {"continue", "TQ482"}), 0);
    ExpectCompleted(true);
    EXPECT_NE(ReadFile(dir_ / "transcript.txt").find("\ncontinue\n"), std::string::npos);
}

}  // namespace
}  // namespace tq482::statusmon
