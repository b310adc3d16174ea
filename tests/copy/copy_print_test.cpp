// Copy sheets through the print tool and a private print server: the
// device's queue is found by its device URI, the sheets reach the printer
// simulator as a raw job holding exactly the print tool's stream, and the
// queue's own settings are untouched.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "app/copy/device_printer.h"
#include "app/copy/sheet_printer.h"
#include "common/pnm/pnm.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tq482::copy;
using tq482::platform::DeviceKind;
using tq482::platform::DeviceSelection;
using tq482::testing::WaitUntil;

// A missing file reads as an empty string. WaitUntil depends on this while polling before the
// simulator has created its record.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}


TEST(CopyDevicePrinter, QueueWhoseUriNamesTheDevice) {
    const DeviceSelection sim{DeviceKind::Simulator, "/run/x/scan.sock", ""};
    const DeviceSelection usb{DeviceKind::Usb, "", ""};
    struct Case {
        const char* uri;
        bool sim, usb;
    } cases[] = {
        {"tq482://sim/run/x/scan.sock", true, false},
        {"tq482://sim/run/x/scan%2Esock", true, false},
        {"tq482://sim//run/x/scan.sock?x=1", true, false},
        {"tq482://sim/run/x/other.sock", false, false},
        {"tq482://usb/A123", false, true},
        {"tq482://usb", false, true},
        {"tq482://usbx", false, false},
        {"ipp://host/printers/tq482", false, false},
        {"tq482://sim/run/x/scan%2", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UriNamesDevice(c.uri, sim), c.sim) << c.uri;
        EXPECT_EQ(UriNamesDevice(c.uri, usb), c.usb) << c.uri;
    }
    // Several match: the last wins.
    EXPECT_EQ(PickDeviceQueue({{"A", "tq482://usb/1"}, {"B", "file:///dev/null"}, {"C", "tq482://usb/2"}}, usb), "C");
    // No matching queue gives an empty name.
    EXPECT_EQ(PickDeviceQueue({{"B", "file:///dev/null"}}, usb), "");
}

class CopyPrint : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tq482::testing::PrivateCupsd::Available()) GTEST_SKIP() << "cupsd is not installed (cups-daemon)";
        dir_ = fs::path(std::getenv("TQ482_ROOT")) / "copy-print";
        // The folder is removed and created again, so record.prn and want.prn from an earlier run
        // cannot satisfy the checks.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Puts the CUPS client back on its default server, so later tests do not talk to the private
    // one.
    void TearDown() override { cupsSetServer(nullptr); }

    fs::path dir_;
    tq482::test::SimProcess sim_;
    tq482::testing::PrivateCupsd cupsd_;
};

TEST_F(CopyPrint, SheetsReachTheDevicesQueueAsTheToolsStream) {
    const std::string socket = (dir_ / "printer.sock").string();
    ASSERT_TRUE(sim_.Start(PRINTER_SIM_PATH, socket, {"--record", (dir_ / "record.prn").string()}));
    cupsd_.AddProgram("backend", BACKEND_PATH, fs::perms(0700));
    cupsd_.AddQueue("Office", "file:///dev/null");
    cupsd_.AddQueue("TQ482", "tq482://sim" + socket);
    ASSERT_TRUE(cupsd_.Start()) << cupsd_.Log();
    cupsSetServer(cupsd_.socket().c_str());

    const std::string queue = PickDeviceQueue(ListQueues(), {DeviceKind::Simulator, socket, ""});
    ASSERT_EQ(queue, "TQ482");
    auto queueSettings = [&] {
        // cupsGetNamedDest may give null. The loop is then skipped and zero destinations are
        // freed.
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, "TQ482", nullptr);
        std::string all;
        for (int i = 0; dest && i < dest->num_options; ++i)
            if (std::string(dest->options[i].name).rfind("printer-state", 0) != 0)  // the job moves the state
                all += std::string(dest->options[i].name) + "=" + dest->options[i].value + "\n";
        cupsFreeDests(dest ? 1 : 0, dest);
        return all;
    };
    const std::string before = queueSettings();

    // Two 150-dpi grey A5 sheets, printed 1 2 1 (as the copy order would give).
    SheetPrint job;
    for (int n = 1; n <= 2; ++n) {
        const fs::path f = dir_ / (std::to_string(n) + ".pgm");
        tq482::test::SaveImage(f, tq482::test::Paper(874, 1240, tq482::pnm::Format::Grey, n));
        job.sheets.push_back(f);
    }
    // Reusing the first path gives the 1 2 1 order without a third file.
    job.sheets.push_back(job.sheets[0]);
    job.paperCode = 11;
    // This is the driver scale for 100 % at 150 dpi on the 600-dpi printer, as SheetPrintScale
    // gives it.
    job.driverScale = 400;
    job.scratch = dir_;
    std::string error;
    ToolSheetPrinter toQueue({.queue = queue, .printTool = PRINT_PATH});
    ASSERT_TRUE(toQueue.PrintSheets(job, error)) << error;
    // The same job printed to a file gives the exact stream the print tool makes, which the
    // recorded bytes must equal.
    ToolSheetPrinter toFile({.output = dir_ / "want.prn", .printTool = PRINT_PATH});
    ASSERT_TRUE(toFile.PrintSheets(job, error)) << error;
    const std::string want = Slurp(dir_ / "want.prn");
    ASSERT_FALSE(want.empty());

    // The check waits only until the record is at least as long as the expected stream. The full
    // comparison follows.
    ASSERT_TRUE(WaitUntil([&] { return Slurp(dir_ / "record.prn").size() >= want.size(); })) << cupsd_.Log();
    EXPECT_TRUE(Slurp(dir_ / "record.prn") == want) << "the printer did not get the print tool's stream";
    EXPECT_EQ(queueSettings(), before);
}

// An unknown queue fails with an error that names the queue. A sheet that is not an image fails
// with an error that mentions the print tool.
TEST_F(CopyPrint, RefusedJobIsAFailureWithTheServersReason) {
    cupsd_.AddQueue("TQ482", "file:///dev/null");
    ASSERT_TRUE(cupsd_.Start()) << cupsd_.Log();
    cupsSetServer(cupsd_.socket().c_str());
    const fs::path sheet = dir_ / "1.pbm";
    tq482::test::SaveImage(sheet, tq482::test::Paper(64, 64, tq482::pnm::Format::Bitmap, 1));
    SheetPrint job{.sheets = {sheet}, .scratch = dir_};
    std::string error;
    EXPECT_FALSE(ToolSheetPrinter({.queue = "NoSuchQueue", .printTool = PRINT_PATH}).PrintSheets(job, error));
    EXPECT_NE(error.find("NoSuchQueue"), std::string::npos) << error;
    error.clear();
    // A sheet the print tool cannot read fails before anything is sent.
    std::ofstream(dir_ / "2.pgm") << "not an image";
    job.sheets = {dir_ / "2.pgm"};
    EXPECT_FALSE(ToolSheetPrinter({.queue = "TQ482", .printTool = PRINT_PATH}).PrintSheets(job, error));
    EXPECT_NE(error.find("print tool"), std::string::npos) << error;
}

// A print tool that does not end: the cancel request stops it and nothing
// is sent.
TEST_F(CopyPrint, CancelStopsThePrintTool) {
    // The tool sleeps for 600 s. Because cancelRequested is always true, the first poll stops the
    // tool, so pump runs exactly once and no output file appears.
    const fs::path tool = dir_ / "slow-print";
    std::ofstream(tool) << "#!/bin/sh\nexec sleep 600\n";
    fs::permissions(tool, fs::perms(0755));
    const fs::path sheet = dir_ / "1.pbm";
    tq482::test::SaveImage(sheet, tq482::test::Paper(64, 64, tq482::pnm::Format::Bitmap, 1));
    int polls = 0;
    ToolSheetPrinter printer({.output = dir_ / "out.prn",
                              .queue = {},
                              .printTool = tool,
                              .model = 'a',
                              .pump = [&] { ++polls; },
                              .cancelRequested = [] { return true; }});
    std::string error;
    EXPECT_FALSE(printer.PrintSheets({.sheets = {sheet}, .scratch = dir_}, error));
    EXPECT_EQ(error, "printing was cancelled");
    EXPECT_EQ(polls, 1);
    EXPECT_FALSE(fs::exists(dir_ / "out.prn"));
}

}  // namespace
