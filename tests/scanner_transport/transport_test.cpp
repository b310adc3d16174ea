// The scanner transport against the device simulator: discovery, the three
// transaction kinds, the status phase, sense mapping and broken phases.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/clock/clock.h"
#include "scanner/transport/command_block.h"
#include "scanner/transport/usb_data_io.h"
#include "sim/scanner/sim_scanner.h"
#include "tests/scanner_transport/recording_bus.h"

namespace tq482::scanner {
namespace {

using sim::Fault;
using sim::SimConfig;
using sim::SimScanner;

// Six-byte blocks; the transport still writes 10 bytes for them, as the log in the first test
// shows.
const uint8_t kTur[6] = {kTestUnitReady, 0, 0, 0, 0, 0};
const uint8_t kInq[6] = {kInquiry, 0, 0, 0, 96, 0};

class TransportTest : public ::testing::Test {
protected:
    // Every transaction goes through a RecordingBus that wraps the simulator's own bus, so log_
    // sees each open, transfer, reset and close.
    explicit TransportTest(SimConfig cfg = {}) : sim_(std::move(cfg)) {
        log_ = std::make_shared<testing::BusLog>();
        io_ = std::make_unique<UsbDataIo>(std::make_shared<testing::RecordingBus>(sim_.MakeBus(), log_));
        io_->SetTimeouts({1000, 300, 10});
    }
    // A command-only transaction, stored codes returned.
    ErrorState::Codes Tur() {
        io_->OutWithoutIntermediateData(kTur, 6);
        return io_->Get();
    }
    // Pre-filled with 0xEE so that any byte the device did not send stays visibly different from
    // the expected inquiry data.
    ErrorState::Codes Inquiry(std::vector<uint8_t>& buf) {
        buf.assign(96, 0xEE);
        io_->InWithIntermediateData(kInq, 6, buf.data(), buf.size());
        return io_->Get();
    }

    // Members are built in declaration order, so the virtual clock is installed before sim_ and
    // io_ are created, even though sim_ appears first in the initializer list, and it is removed
    // only after they are destroyed.
    platform::VirtualClock clock_;
    platform::ScopedClock scoped_{clock_};
    SimScanner sim_;
    std::shared_ptr<testing::BusLog> log_;
    std::unique_ptr<UsbDataIo> io_;
};

TEST_F(TransportTest, StartsWithNothingRecordedAndRecordsSuccessAsZero) {
    // Before any transaction the stored codes read 0xFF and 0xFFFF, which is distinct from the 0
    // recorded for success.
    EXPECT_EQ(io_->byErrorCode(), 0xFF);
    EXPECT_EQ(io_->dwErrorCode(), 0xFFFFu);
    std::vector<uint8_t> inq;
    auto c = Inquiry(inq);
    EXPECT_EQ(c.byErrorCode, 0);
    EXPECT_EQ(c.dwErrorCode, 0u);
    EXPECT_EQ(inq, SimScanner::DefaultInquiry());
    EXPECT_EQ(io_->UsbProductId(), sim::kSimProductId);
    // Command-only transactions write the whole 10-byte block.
    log_->Take();
    Tur();
    // Each transaction opens its own pipe and closes it afterwards: a 10-byte command, then a
    // 1-byte status read.
    EXPECT_EQ(log_->Take(), (std::vector<std::string>{"open 0", "write 10", "read 1", "close 0"}));
}

TEST_F(TransportTest, NoDeviceGives129WithoutAnyTransfer) {
    sim_.Unplug();
    // The transfer count and the empty log together show that no transfer and no open happened for
    // any of the five transaction kinds.
    const uint64_t before = sim_.TransferCount();
    std::vector<uint8_t> buf(96);
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(io_->OutWithoutIntermediateData(kTur, 6), kStatusNoDevice);
    EXPECT_EQ(io_->dwErrorCode(), 0u);
    EXPECT_EQ(io_->OutWithIntermediateData(kTur, 6, data, 4), kStatusNoDevice);
    EXPECT_EQ(io_->InWithIntermediateData(kInq, 6, buf.data(), 96), kStatusNoDevice);
    EXPECT_EQ(io_->ReadData10(0xA0, 1, 0, buf.data()), kStatusNoDevice);
    EXPECT_EQ(io_->SendData10(0xA0, 0, 1, data), kStatusNoDevice);
    EXPECT_EQ(io_->dwErrorCode(), 0u);
    EXPECT_EQ(sim_.TransferCount(), before);
    EXPECT_TRUE(log_->Take().empty());
    EXPECT_EQ(io_->DeviceName(), "");
    EXPECT_EQ(io_->UsbProductId(), 0);
}

// A supported device that is there but cannot be opened: the reason is the
// status, not "no device". The scanner is looked for on its vendor-specific
// interface only.
TEST(DeviceAccessTest, APermissionOrBusyProblemIsReportedAsSuch) {
    // Every open fails with the configured reason, and only index 2 describes itself as the
    // supported scanner, so each failure has to come from opening that one device.
    struct RefusingBus : platform::usb::Bus {
        platform::usb::IoStatus why = platform::usb::IoStatus::Denied;
        std::vector<platform::usb::InterfaceKind> kinds;
        std::unique_ptr<platform::usb::BulkPipe> Open(int) override { return nullptr; }
        std::unique_ptr<platform::usb::BulkPipe> OpenInterface(int, platform::usb::InterfaceKind kind) override {
            // Records the interface kind of each attempt so the test can check that only the
            // vendor-specific interface was tried.
            kinds.push_back(kind);
            return nullptr;
        }
        std::optional<platform::usb::DeviceDescriptor> Describe(int index, platform::usb::InterfaceKind) override {
            if (index != 2) return std::nullopt;
            return platform::usb::DeviceDescriptor{sim::kSimVendorId, sim::kSimProductId, 0x100, 0x409};
        }
        platform::usb::IoStatus LastOpenFailure() const override { return why; }
        std::string PathOf(int index) const override { return "refusing#" + std::to_string(index); }
    };
    const struct {
        platform::usb::IoStatus why;
        uint8_t status;
    } cases[] = {{platform::usb::IoStatus::Denied, kStatusNoPermission},
                 {platform::usb::IoStatus::Busy, kStatusDeviceBusy},
                 {platform::usb::IoStatus::NoDevice, kStatusNoDevice}};
    // Each open failure reason must come out as its own status from a plain transaction, from
    // ReadData10 and from FindDevice alike.
    for (const auto& c : cases) {
        auto bus = std::make_shared<RefusingBus>();
        bus->why = c.why;
        UsbDataIo io(bus);
        uint8_t lamp = 0;
        EXPECT_EQ(io.OutWithoutIntermediateData(kTur, 6), c.status);
        EXPECT_EQ(io.ReadData10(0xA0, 1, 0, &lamp), c.status);
        EXPECT_EQ(io.FindDevice().failure, c.status);
        ASSERT_FALSE(bus->kinds.empty());
        for (auto k : bus->kinds) EXPECT_EQ(k, platform::usb::InterfaceKind::Vendor);
    }
}

class DiscoveryTest : public TransportTest {
protected:
    static SimConfig Config() {
        SimConfig c;
        c.index = 3;
        // Index 0 has a foreign vendor and index 1 has the simulator's vendor with another
        // product; neither should be chosen over the scanner at index 3.
        c.others = {{0, {0x1234, 0x5678, 0x100, 0x409}}, {1, {sim::kSimVendorId, 0x9999, 0x100, 0x409}}};
        return c;
    }
    DiscoveryTest() : TransportTest(Config()) {}
};

TEST_F(DiscoveryTest, SkipsUnsupportedDevicesAndFindsTheScannerAfterAReplug) {
    auto found = io_->FindDevice();
    ASSERT_TRUE(found.pipe);
    EXPECT_EQ(found.productId, sim::kSimProductId);
    EXPECT_EQ(found.path, "simdirect#3");
    found.pipe.reset();
    // The unsupported devices are told apart by their descriptors, never opened.
    EXPECT_EQ(log_->Take(), (std::vector<std::string>{"open 3", "close 3"}));

    // Re-plugged under another index: the next transaction finds it there, and
    // the unit attention it reports after the reset counts as success.
    sim_.Unplug();
    // While the device is unplugged, the transaction reports no device.
    EXPECT_EQ(Tur().byErrorCode, kStatusNoDevice);
    sim_.Replug(7);
    auto c = Tur();
    EXPECT_EQ(c.byErrorCode, 0);
    EXPECT_EQ(c.dwErrorCode, 0u);
    EXPECT_EQ(io_->DeviceName(), "simdirect#7");
    // The last command the device received was REQUEST SENSE, so the success was recorded only
    // after the sense for the unit attention had been read.
    EXPECT_EQ(sim_.Transcript().back().cdb[0], kRequestSense);
}

TEST_F(TransportTest, StatusBytesOtherThanGoodOrCheckConditionAreNotReady) {
    // Each of these status bytes must give 123 with detail 2999.
    for (uint8_t status : {0x08, 0x04, 0x18, 0x28, 0xFF}) {
        sim_.AddFault({.kind = Fault::Kind::Status, .opcode = kTestUnitReady, .status = status});
        auto c = Tur();
        EXPECT_EQ(c.byErrorCode, 123) << int(status);
        EXPECT_EQ(c.dwErrorCode, 2999u) << int(status);
    }
}

// Sense key, ASC and ASCQ go in; by and dw are the expected byErrorCode and dwErrorCode.
struct SenseCase {
    uint8_t key, asc, ascq;
    uint8_t by;
    uint32_t dw;
};

// Every ASC/ASCQ row under sense key 5 (start 0x74 / 2005) and under key 3
// (start 0x67 / 2013), which shows the rows that keep one of the two codes.
const SenseCase kSenseCases[] = {
    {5, 0x00, 0x00, 0x7B, 2999}, {5, 0x00, 0x06, 0xA3, 2023}, {5, 0x15, 0x01, 0x72, 2999},
    {5, 0x15, 0x02, 0xBC, 3001}, {5, 0x15, 0x03, 0xBD, 3002}, {5, 0x15, 0x04, 0xB3, 2005},
    {5, 0x1A, 0x00, 0x97, 2005}, {5, 0x20, 0x00, 0x74, 2005}, {5, 0x24, 0x00, 0x75, 2005},
    {5, 0x25, 0x00, 0x76, 2005}, {5, 0x26, 0x00, 0x77, 2005}, {5, 0x26, 0x01, 0x76, 2005},
    {5, 0x26, 0x02, 0x77, 2005}, {5, 0x29, 0x00, 0x00, 0},    {5, 0x2C, 0x00, 0x78, 2005},
    {5, 0x2F, 0x00, 0x82, 2018}, {5, 0x3D, 0x00, 0x79, 2999}, {5, 0x43, 0x00, 0x79, 2999},
    {5, 0x44, 0x00, 0x6D, 2999}, {5, 0x44, 0x01, 0xBE, 2005}, {5, 0x44, 0x02, 0xBF, 3003},
    {5, 0x44, 0x03, 0x74, 3004}, {5, 0x47, 0x00, 0xAE, 2999}, {5, 0x49, 0x00, 0x79, 2999},
    {5, 0x60, 0x00, 0xB2, 2007}, {5, 0x60, 0x01, 0xC0, 3005}, {5, 0x60, 0x02, 0xC1, 3006},
    {5, 0x62, 0x00, 0x73, 2021}, {5, 0x80, 0x01, 0x67, 2013}, {5, 0x80, 0x02, 0x68, 2014},
    {5, 0x80, 0x03, 0x69, 2015}, {5, 0x80, 0x04, 0xB8, 2022}, {5, 0x80, 0x05, 0xBB, 3101},
    {5, 0x80, 0x06, 0x6C, 2017}, {5, 0x80, 0x07, 0x74, 3007}, {5, 0xA0, 0x01, 0x73, 115},
    // The asymmetric rows under another key.
    {3, 0x15, 0x04, 0xB3, 2013}, {3, 0x44, 0x01, 0xBE, 2013}, {3, 0x44, 0x03, 0x67, 3004},
    {3, 0x80, 0x07, 0x67, 3007},
    // Starting values per key with a pair no row matches (0x3A / 0x00).
    {0, 0x3A, 0, 0x00, 0},    {1, 0x3A, 0, 0x7B, 2999}, {3, 0x3A, 0, 0x67, 2013}, {4, 0x3A, 0, 0x73, 2008},
    {5, 0x3A, 0, 0x74, 2005}, {6, 0x3A, 0, 0x00, 0},    {7, 0x3A, 0, 0x7B, 2999}, {9, 0x3A, 0, 0x7B, 2999},
    {10, 0x3A, 0, 0x7B, 2999}, {12, 0x3A, 0, 0x7B, 2999}, {15, 0x3A, 0, 0x7B, 2999},
    // Final keys ignore the table, even rows that would match.
    {2, 0x24, 0x00, 0xA2, 2001}, {2, 0x29, 0x00, 0xA2, 2001}, {8, 0x80, 0x04, 0xA2, 2001},
    {11, 0x44, 0x02, 0x9F, 2010}, {11, 0x3A, 0x00, 0x9F, 2010},
    // Unit attention after a reset is success; a matching row on key 0 still applies.
    {6, 0x29, 0x00, 0x00, 0}, {0, 0x00, 0x06, 0xA3, 2023}, {6, 0x80, 0x07, 0x00, 3007},
};

// Each row queues a check condition with its sense on TEST UNIT READY and checks both stored
// codes; the message names the row that fails.
TEST_F(TransportTest, CheckConditionIsMappedThroughTheSenseTables) {
    for (const SenseCase& s : kSenseCases) {
        sim_.AddFault({.kind = Fault::Kind::CheckCondition, .opcode = kTestUnitReady,
                       .senseKey = s.key, .asc = s.asc, .ascq = s.ascq});
        auto c = Tur();
        EXPECT_EQ(c.byErrorCode, s.by) << "key " << int(s.key) << " asc " << int(s.asc) << " ascq " << int(s.ascq);
        EXPECT_EQ(c.dwErrorCode, s.dw) << "key " << int(s.key) << " asc " << int(s.asc) << " ascq " << int(s.ascq);
    }
}

TEST_F(TransportTest, CheckConditionOnADataInCommandReportsTheSense) {
    sim_.AddFault({.kind = Fault::Kind::CheckCondition, .opcode = kInquiry, .senseKey = 2});
    std::vector<uint8_t> inq;
    auto c = Inquiry(inq);
    EXPECT_EQ(c.byErrorCode, 0xA2);
    EXPECT_EQ(c.dwErrorCode, 2001u);
    // The check condition was tied to INQUIRY, so the next TEST UNIT READY succeeds.
    EXPECT_EQ(Tur().byErrorCode, 0);
}

// 150000 = 61440 + 61440 + 27120, which is the sequence of read sizes expected in the log.
TEST_F(TransportTest, ImageReadsAreCutIntoPiecesOf61440Bytes) {
    std::vector<uint8_t> image(150000);
    std::iota(image.begin(), image.end(), uint8_t{0});
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 251);
    sim_.QueueImageData(image);
    std::vector<uint8_t> buf(image.size());
    log_->Take();
    EXPECT_EQ(io_->SetReadCmd(buf.data(), static_cast<uint32_t>(buf.size())), 0);
    EXPECT_EQ(buf, image);
    EXPECT_EQ(log_->Take(), (std::vector<std::string>{"open 0", "write 10", "read 61440", "read 61440", "read 27120",
                                                      "read 1", "close 0"}));
    // The image read carries a 32-bit length in bytes 6-9.
    const auto cdb = sim_.Transcript().back().cdb;
    // Byte 2 is the data type (0 for the image); bytes 6-9 are 0x000249F0, which is 150000.
    EXPECT_EQ((std::vector<uint8_t>(cdb.begin(), cdb.end())),
              (std::vector<uint8_t>{0x28, 0, 0, 0, 0x0A, 0x0D, 0x00, 0x02, 0x49, 0xF0}));

    // Other data types are one read of the whole count.
    std::vector<uint8_t> fw(256);
    log_->Take();
    EXPECT_EQ(io_->ReadData10(0x52, 256, 0, fw.data()), 0);
    EXPECT_EQ(log_->Take(), (std::vector<std::string>{"open 0", "write 10", "read 256", "read 1", "close 0"}));
    // For data type 0x52 the count 256 sits in bytes 6-8 as 0x00 0x01 0x00, and byte 9 stays 0.
    EXPECT_EQ((sim_.Transcript().back().cdb),
              (std::vector<uint8_t>{0x28, 0, 0x52, 0, 0x0A, 0x0D, 0x00, 0x01, 0x00, 0}));
}

TEST_F(TransportTest, SendCarriesTypeQualifierAndLength) {
    const uint8_t table[3] = {9, 8, 7};
    // Type 0x81 goes to byte 2, 0x05 to byte 3, 2 to byte 5 and the length 3 to byte 8, as the
    // expected block shows.
    EXPECT_EQ(io_->SendData10(0x81, 0x05, 2, 3, table), 0);
    const auto rec = sim_.Transcript().back();
    EXPECT_EQ(rec.cdb, (std::vector<uint8_t>{0x2A, 0, 0x81, 0x05, 0x00, 0x02, 0, 0, 3, 0}));
    EXPECT_EQ(rec.dataOut, (std::vector<uint8_t>{9, 8, 7}));
}

struct BrokenPhase {
    const char* name;
    Fault fault;
    uint8_t status;
};

// Each broken phase gives its status with detail 0 (not a stale value), and
// the next transaction on the same device is read correctly.
TEST_F(TransportTest, BrokenPhasesGiveTheirStatusAndLeaveThePipeUsable) {
    // Short or empty data-in gives 157, short writes give 163, failed transfers and stalls give
    // 250, and unplugging gives 129.
    const BrokenPhase cases[] = {
        {"short data-in", {.kind = Fault::Kind::ShortData, .opcode = kInquiry, .bytes = 40}, 157},
        {"zero-length data-in", {.kind = Fault::Kind::ZeroLengthData, .opcode = kInquiry}, 157},
        {"short image data", {.kind = Fault::Kind::ShortData, .opcode = kRead10, .dataType = 0, .bytes = 70000}, 157},
        {"short data-out", {.kind = Fault::Kind::ShortWrite, .opcode = kSend10, .bytes = 100}, 163},
        {"short command block", {.kind = Fault::Kind::ShortWrite, .opcode = kTestUnitReady, .bytes = 6}, 163},
        {"command write fails", {.kind = Fault::Kind::IoErrorCommand, .opcode = kInquiry}, 250},
        {"data read fails", {.kind = Fault::Kind::IoErrorData, .opcode = kInquiry}, 250},
        {"data write fails", {.kind = Fault::Kind::IoErrorData, .opcode = kSend10}, 250},
        {"status read fails", {.kind = Fault::Kind::IoErrorStatus, .opcode = kTestUnitReady}, 250},
        {"device stalls", {.kind = Fault::Kind::Stall, .opcode = kInquiry}, 250},
        {"device unplugged", {.kind = Fault::Kind::Unplug, .opcode = kInquiry}, 129},
    };
    // 150000 bytes, so an image read spans several 61440-byte pieces and the short image fault at
    // 70000 ends inside the second piece; the send uses only the first 256 bytes.
    std::vector<uint8_t> big(150000, 0x55);
    std::vector<uint8_t> buf(big.size());
    for (const BrokenPhase& c : cases) {
        SCOPED_TRACE(c.name);
        // A failure with a detail code first, so a stale detail would show.
        sim_.AddFault({.kind = Fault::Kind::CheckCondition, .opcode = kTestUnitReady, .senseKey = 4, .asc = 0x3A});
        ASSERT_EQ(Tur().dwErrorCode, 2008u);
        sim_.AddFault(c.fault);
        uint8_t status = 0;
        switch (c.fault.opcode) {
            case kInquiry: status = io_->InWithIntermediateData(kInq, 6, buf.data(), 96); break;
            case kTestUnitReady: status = io_->OutWithoutIntermediateData(kTur, 6); break;
            case kSend10: status = io_->SendData10(0x81, 0, 256, big.data()); break;
            case kRead10:
                sim_.QueueImageData(big);
                status = io_->SetReadCmd(buf.data(), static_cast<uint32_t>(big.size()));
                break;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(io_->byErrorCode(), c.status);
        EXPECT_EQ(io_->dwErrorCode(), 0u);
        sim_.ClearFaults();
        // The unplug fault leaves the device gone, so it is plugged back in before the follow-up
        // inquiry.
        if (c.status == 129) sim_.Replug(0);
        std::vector<uint8_t> inq;
        // The follow-up inquiry must succeed with the default data on the same device, showing the
        // broken phase left nothing behind.
        auto next = Inquiry(inq);
        EXPECT_EQ(next.byErrorCode, 0);
        EXPECT_EQ(inq, SimScanner::DefaultInquiry());
    }
}

TEST_F(TransportTest, AnAbandonedReadResetsThePipeBeforeItIsClosed) {
    sim_.AddFault({.kind = Fault::Kind::Stall, .opcode = kInquiry});
    std::vector<uint8_t> buf(96);
    log_->Take();
    // The stalled inquiry gives 250, and the last two events must be the reset followed by the
    // close of the pipe.
    EXPECT_EQ(io_->InWithIntermediateData(kInq, 6, buf.data(), 96), 250);
    const auto events = log_->Take();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "reset");
    EXPECT_EQ(events.back(), "close 0");
}

TEST_F(TransportTest, ShortDataInConsumesTheStatusThatFollows) {
    sim_.AddFault({.kind = Fault::Kind::ShortData, .opcode = kInquiry, .bytes = 40});
    std::vector<uint8_t> inq;
    log_->Take();
    // The log records the 96 bytes requested, not the 40 that arrived.
    EXPECT_EQ(Inquiry(inq).byErrorCode, kStatusShortRead);
    // 40 bytes arrive, then the zero-length end and the status byte are read.
    EXPECT_EQ(log_->Take(), (std::vector<std::string>{"open 0", "write 10", "read 96", "read 1", "read 1", "close 0"}));
}

TEST_F(TransportTest, NthCallFaultsFireOnTheRightCommand) {
    std::vector<uint8_t> lamp(1);
    // nth = 3 counts only READ(10) commands with data type 0xA0, so the third 0xA0 read fails with
    // key 2 (0xA2).
    sim_.AddFault({.kind = Fault::Kind::CheckCondition, .opcode = kRead10, .dataType = 0xA0, .nth = 3,
                   .senseKey = 2});
    EXPECT_EQ(io_->ReadData10(0x64, 8, 0, std::vector<uint8_t>(8).data()), 0);  // other data type: not counted
    EXPECT_EQ(io_->ReadData10(0xA0, 1, 0, lamp.data()), 0);
    EXPECT_EQ(io_->ReadData10(0xA0, 1, 0, lamp.data()), 0);
    EXPECT_EQ(io_->ReadData10(0xA0, 1, 0, lamp.data()), 0xA2);
    // The fourth 0xA0 read succeeds, so the fault fired on the third read only.
    EXPECT_EQ(io_->ReadData10(0xA0, 1, 0, lamp.data()), 0);
}

}  // namespace
}  // namespace tq482::scanner
