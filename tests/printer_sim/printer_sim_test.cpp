// The printer simulator: what it reads in a stream, its script of states,
// the status reply, faults, and the same device behind its socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/locations/locations.h"
#include "platform/usb/printer_requests.h"
#include "platform/usb/sim_control.h"
#include "sim/printer/sim_printer.h"
#include "tests/printer_sim/job_stream.h"

namespace tq482::sim {
namespace {

using platform::usb::BulkPipe;
using platform::usb::InterfaceKind;
using testing::BuildJob;
using testing::CodedPage;
using testing::JobLayout;
using testing::TestPage;

// True when any line contains part as a substring, so transcript checks can ignore the rest of a
// line.
bool Has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Writes data through the pipe in pieces of `piece` bytes; returns bytes taken.
size_t Send(BulkPipe& pipe, const std::vector<uint8_t>& data, size_t piece = 4096) {
    size_t done = 0;
    while (done < data.size()) {
        auto r = pipe.Write(data.data() + done, std::min(piece, data.size() - done), 1000);
        // A failed or empty write ends the loop, so a refused transfer shows as a return value
        // below data.size() instead of a hang.
        if (!r.ok() || r.count == 0) break;
        done += r.count;
    }
    return done;
}

std::string ReadStatus(BulkPipe& pipe) {
    char buf[96];
    // Reads at most 96 bytes of status; a failed request gives '<failed>', which no expected
    // status text equals.
    auto r = pipe.Control(platform::usb::kReadStatus, buf, sizeof buf, 1000);
    return r.ok() ? std::string(buf, r.count) : std::string("<failed>");
}

TestPage RawPage() {
    TestPage p;
    // Uncompressed 64 x 6 means 8 bytes per row and 48 raw bytes; the 16 marker-like bytes plus 32
    // more make exactly 48, and data=48 in the transcript shows all of them were taken as pixels.
    p.compression = kPrntCompressionNone;
    p.width = 64;
    p.height = 6;
    // Pixel bytes that look like an end-of-data marker and an end-page record.
    p.data = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X', 0x0B, 0x04, 0x18, 0xD9, 0, 0, 0,
              1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    return p;
}

TEST(PrinterSimTest, ReadsAWellFormedJobInAnyPieces) {
    const auto job = BuildJob({CodedPage(1000), RawPage(), CodedPage(14)});
    // Pieces of 1, 7 and 4096 bytes split the records at different points, with a fresh printer
    // each time; raw=64 is 64 / 8 * 8 from the default page size.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
        SimPrinter printer;
        auto pipe = printer.MakeBus()->OpenInterface(0, InterfaceKind::Printer);
        ASSERT_TRUE(pipe);
        ASSERT_EQ(Send(*pipe, job, piece), job.size());
        EXPECT_EQ(printer.Received(), job);
        auto t = printer.Transcript();
        EXPECT_EQ(printer.StreamErrors(), 0u) << Joined(t);
        EXPECT_EQ(printer.Pages(), 3u);
        EXPECT_TRUE(Has(t, "job 1 flags=0x10")) << Joined(t);
        EXPECT_TRUE(Has(t, "page-setup sheet=2 ")) << Joined(t);
        EXPECT_TRUE(Has(t, "page 1 jbig 64x8 raw=64 data=1000")) << Joined(t);
        EXPECT_TRUE(Has(t, "page 2 uncompressed 64x6 raw=48 data=48")) << Joined(t);
        EXPECT_TRUE(Has(t, "page 3 jbig 64x8 raw=64 data=14")) << Joined(t);
        EXPECT_TRUE(Has(t, "end of job")) << Joined(t);
    }
}

TEST(PrinterSimTest, ReportsFaultsInTheStream) {
    JobLayout at;
    // Offsets count from the block starts that BuildJob records, so each case hits its field
    // whatever the block sizes.
    const auto good = BuildJob({CodedPage(100)}, &at);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        const char* error;
    } cases[] = {
        {"page-setup check byte", at.pageSetup[0] + 17, 0x55, "record 0x12: bad check byte"},
        {"slot padding", at.pageSetup[0] + 20, 0x01, "instead of zero padding"},
        {"page data (checksum)", at.pageRecord[0] + 18 + 5, 0x99, "image checksum"},
        {"record length", at.pageSetup[0] + 1, 0x30, "record length 48"},
        {"PJL", 10, 'Q', "not a PJL line"},
    };
    for (const auto& c : cases) {
        // Each case corrupts a fresh copy sent to a fresh printer; at least one error is required
        // because a damaged byte may also cause follow-on errors.
        auto job = good;
        job[c.offset] = c.value;
        SimPrinter printer;
        auto pipe = printer.MakeBus()->OpenInterface(0, InterfaceKind::Printer);
        Send(*pipe, job);
        auto t = printer.Transcript();
        EXPECT_GE(printer.StreamErrors(), 1u) << c.name;
        EXPECT_TRUE(Has(t, c.error)) << c.name << "\n" << Joined(t);
    }
}

TEST(PrinterSimTest, ScriptHoldsTheStateUntilTheUserActs) {
    std::vector<ScriptRule> rules;
    std::string error;
    // Rules are separated by ';' or a newline; each gives an event, which occurrence of it, a
    // five-digit status code and optionally the action that ends the hold.
    ASSERT_TRUE(ParseScript("page-setup 1: 41000 until refill; page 2: 10023\n job-end 1: 30096 until continue",
                            rules, error))
        << error;
    PrinterConfig config;
    config.script = rules;
    SimPrinter printer(config);
    auto pipe = printer.MakeBus()->OpenInterface(0, InterfaceKind::Printer);
    JobLayout at;
    const auto job = BuildJob({CodedPage(100), CodedPage(50)}, &at);

    EXPECT_EQ(ReadStatus(*pipe), "@PJL INFO STATUS\r\nCODE=10001\r\n");
    // Job header and first page-setup block: paper out.
    std::vector<uint8_t> head(job.begin(), job.begin() + static_cast<ptrdiff_t>(at.pageRecord[0]));
    ASSERT_EQ(Send(*pipe, head), head.size());
    EXPECT_EQ(ReadStatus(*pipe), "@PJL INFO STATUS\r\nCODE=41000\r\n");
    // While paper out is held, a write takes nothing and is counted as refused.
    auto r = pipe->Write(job.data() + head.size(), 10, 1000);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(printer.RefusedWrites(), 1u);

    std::string reply;
    // The wrong action is refused, and the reply names the one awaited.
    EXPECT_FALSE(printer.Act("continue", reply));
    EXPECT_NE(reply.find("waits for refill"), std::string::npos) << reply;
    EXPECT_TRUE(printer.Act("refill", reply));
    // Page 2 starts toner low: a warning beside the ready state.
    std::vector<uint8_t> rest(job.begin() + static_cast<ptrdiff_t>(head.size()),
                              job.begin() + static_cast<ptrdiff_t>(at.jobEnd));
    ASSERT_EQ(Send(*pipe, rest), rest.size());
    EXPECT_EQ(ReadStatus(*pipe), "@PJL INFO STATUS\r\nCODE=10023\r\nCODE=10001\r\n");
    // The job end waits for continue; the host's continue record gives it.
    std::vector<uint8_t> end(job.begin() + static_cast<ptrdiff_t>(at.jobEnd), job.begin() + static_cast<ptrdiff_t>(at.jobEnd) + 32);
    // Only the first 32 bytes of the job end are sent; they fire the job-end rule, so the next
    // write of job data is refused.
    ASSERT_EQ(Send(*pipe, end), end.size());
    EXPECT_EQ(printer.State(), 30096);
    EXPECT_EQ(pipe->Write(job.data() + at.jobEnd + 32, 10, 1000).count, 0u);  // not ready: job data refused
    // A 32-byte record, zero past its first four bytes; during the job-end hold this record is
    // taken and returns the printer to ready without a stream error.
    const uint8_t cont[32] = {0x0B, 0x04, 0x1E, 0xD3};
    ASSERT_EQ(pipe->Write(cont, 32, 1000).count, 32u);  // the record that ends the wait is taken
    EXPECT_EQ(printer.StreamErrors(), 0u) << Joined(printer.Transcript());
    EXPECT_TRUE(Has(printer.Transcript(), "continue"));
    EXPECT_EQ(printer.State(), kStatusReady);
}

TEST(PrinterSimTest, BadScriptsAreRefusedWithTheRule) {
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"page-setup 1 41000", "expected 'EVENT N: CODE [until ACTION]'"},
        {"sheet 1: 41000", "unknown event 'sheet'"},
        {"page 0: 41000", "1 or more"},
        {"page 1: 4100", "five digits"},
        {"page 1: 41000 until dance", "until refill|continue"},
        {"page 1: 10001; page x: 41000", "script rule 'page x: 41000'"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptRule> rules;
        std::string error;
        // Each bad script fails with a message containing the listed text; the last case shows the
        // message quotes the offending rule even after a good one.
        EXPECT_FALSE(ParseScript(c.script, rules, error)) << c.script;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << " -> " << error;
    }
    std::vector<ScriptRule> rules;
    std::string error;
    // Comments, CRLF line ends and the empty rules between ';;' are skipped, and no space is
    // needed after the colon, leaving one rule for the second page with code 10023.
    EXPECT_TRUE(ParseScript("# comment only\r\n\r\n;; page 2:10023 # toner low\r\n", rules, error)) << error;
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].nth, 2u);
    EXPECT_EQ(rules[0].code, 10023);
}

TEST(PrinterSimTest, FaultsShortenRefuseAndUnplug) {
    SimPrinter printer;
    auto pipe = printer.MakeBus()->OpenInterface(0, InterfaceKind::Printer);
    const auto job = BuildJob({CodedPage(100)});
    // Each fault names the write it acts on: the first write is cut to 10 bytes, the second takes
    // nothing yet succeeds, and the third unplugs the device.
    printer.AddFault({PrinterFault::Kind::ShortWrite, 1, 10});
    printer.AddFault({PrinterFault::Kind::ZeroWrite, 2, 0});
    printer.AddFault({PrinterFault::Kind::Unplug, 3, 0});
    auto r = pipe->Write(job.data(), 100, 1000);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.count, 10u);
    r = pipe->Write(job.data() + 10, 100, 1000);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(pipe->Write(job.data() + 10, 100, 1000).status, platform::usb::IoStatus::NoDevice);
    // An unplugged device offers no interface until Replug.
    EXPECT_FALSE(printer.MakeBus()->OpenInterface(0, InterfaceKind::Printer));
    printer.Replug();
    pipe = printer.MakeBus()->OpenInterface(0, InterfaceKind::Printer);
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->Write(job.data() + 10, 90, 1000).count, 90u);
    // Received holds 100 bytes: 10 from the short write and 90 after replugging; the zero write
    // and the failed write added nothing.
    EXPECT_EQ(printer.Received(), std::vector<uint8_t>(job.begin(), job.begin() + 100));
    // The scanner's interface is not the printer's.
    EXPECT_FALSE(printer.MakeBus()->OpenInterface(0, InterfaceKind::Vendor));
}

TEST(PrinterSimTest, TheSocketCarriesTransfersControlRequestsAndVerbs) {
    SimPrinter printer;
    // The same simulated printer is served on a socket in the run folder; MakeSimBus connects to
    // it by that path.
    DeviceServer server(printer, (platform::Locate(platform::Location::RunDir) / "printer.sock").string());
    ASSERT_TRUE(server.ok()) << server.error();
    auto bus = platform::usb::MakeSimBus(server.path());
    auto pipe = bus->OpenInterface(0, InterfaceKind::Printer);
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->SerialNumber(), "TQ482SIM0001");
    const auto job = BuildJob({CodedPage(5000)});
    EXPECT_EQ(Send(*pipe, job, 4096), job.size());
    EXPECT_EQ(printer.Received(), job);

    EXPECT_EQ(ReadStatus(*pipe), "@PJL INFO STATUS\r\nCODE=10001\r\n");
    uint8_t id[1024];
    auto r = pipe->Control(platform::usb::kGetDeviceId, id, sizeof id, 1000);
    ASSERT_TRUE(r.ok());
    ASSERT_GE(r.count, 2u);
    // The device ID starts with its total length as a big-endian 16-bit count that includes those
    // two bytes; the rest must contain the model field.
    EXPECT_EQ(size_t(id[0] << 8 | id[1]), r.count);
    EXPECT_NE(std::string(reinterpret_cast<char*>(id) + 2, r.count - 2).find("MDL:TQ482;"), std::string::npos);
    uint8_t cancel = 1;
    EXPECT_TRUE(pipe->Control(platform::usb::kJobControl, &cancel, 1, 1000).ok());

    // Control verbs go to the server by path; state sets the status code directly.
    auto reply = platform::usb::sim::SendControl(server.path(), "state 41000");
    EXPECT_EQ(reply.outcome, platform::usb::sim::ControlOutcome::Done) << reply.text;
    EXPECT_EQ(ReadStatus(*pipe), "@PJL INFO STATUS\r\nCODE=41000\r\n");
    reply = platform::usb::sim::SendControl(server.path(), "refill");
    // A state set this way holds no wait for refill, so the refill verb is refused and the reply
    // says so.
    EXPECT_EQ(reply.outcome, platform::usb::sim::ControlOutcome::Refused);
    EXPECT_NE(reply.text.find("does not wait for refill"), std::string::npos) << reply.text;
    EXPECT_EQ(platform::usb::sim::SendControl(server.path(), "status").outcome,
              platform::usb::sim::ControlOutcome::Done);
}

}  // namespace
}  // namespace tq482::sim
