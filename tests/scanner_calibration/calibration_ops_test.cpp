// The calibration and correction operations against the simulated device:
// what goes over the wire, and what the device does with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/clock/clock.h"
#include "platform/locations/locations.h"
#include "platform/registry/registry.h"
#include "scanner/calibration/calibration.h"
#include "sim/scanner/sim_scanner.h"

namespace tq482::scanner::calibration {
namespace {

using sim::Fault;
using sim::SimConfig;
using sim::SimScanner;

// One SEND(10) taken from the transcript: the data type from cdb[2], the qualifier from cdb[4]
// (high byte) and cdb[5] (low byte), and the bytes sent.
struct Sent {
    uint8_t dataType;
    uint16_t qualifier;
    std::vector<uint8_t> data;
};

// Members are built in declaration order, so the virtual clock is installed as the current clock
// before the simulator and the data I/O exist, and it is torn down after them. Each test gets a
// fresh simulator, so transcripts and device tables never carry over between tests.
class CalibrationOps : public ::testing::Test {
protected:
    explicit CalibrationOps(SimConfig cfg = {}) : sim_(std::move(cfg)) {
        io_ = std::make_unique<UsbDataIo>(sim_.MakeBus());
        io_->SetTimeouts({1000, 300, 10});
    }
    // SEND(10)s of the transcript, in order.
    std::vector<Sent> Sends(int dataType = -1) const {
        std::vector<Sent> out;
        // A negative dataType keeps every SEND; otherwise only those whose cdb[2] matches, with
        // transcript order preserved.
        for (const auto& c : sim_.Transcript())
            if (c.cdb[0] == 0x2A && (dataType < 0 || c.cdb[2] == dataType))
                out.push_back({c.cdb[2], static_cast<uint16_t>((c.cdb[4] << 8) | c.cdb[5]), c.dataOut});
        return out;
    }
    // One corrected line of a white page across the whole sensor.
    std::vector<uint8_t> WhiteLine() const {
        // The width comes from a default-constructed config, which matches sim_ only because the
        // fixture is built with the default config. The result depends on the tables the device
        // currently holds: the test below reads a visibly different line after DoCalibration.
        const uint32_t w = SimConfig{}.sensor.columns;
        std::vector<uint8_t> paper(w, 255), out(w);
        sim_.Sensor().Expose(paper.data(), w, 1, 0, 600, 3, 8, out.data());
        return out;
    }

    platform::VirtualClock clock_;
    platform::ScopedClock scoped_{clock_};
    SimScanner sim_;
    std::unique_ptr<UsbDataIo> io_;
};

TEST_F(CalibrationOps, ShadingCalibrationFlattensTheSensor) {
    const auto before = WhiteLine();
    const auto [lo, hi] = std::minmax_element(before.begin(), before.end());
    ASSERT_GT(*hi - *lo, 40) << "the simulated sensor must be visibly non-uniform";

    // Mode 2 is the grey layout and 4 the colour one (next test), as in the scan image modes.
    ASSERT_TRUE(DoCalibration(*io_, 2, 0));
    // Grey layout: dark offsets (qualifier 5) then gains (qualifier 2), one
    // little-endian entry per sensor column.
    const auto sends = Sends(0x82);
    // Exactly two tables are expected in grey; a third would mean a channel plane was sent in grey
    // mode.
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].qualifier, 5);
    EXPECT_EQ(sends[1].qualifier, 2);
    EXPECT_EQ(sends[1].data.size(), 2u * SimConfig{}.sensor.columns);

    const auto after = WhiteLine();
    const auto [lo2, hi2] = std::minmax_element(after.begin(), after.end());
    EXPECT_LE(*hi2 - *lo2, 3);
    EXPECT_NEAR(*lo2, 240, 3);  // the device's white target
}

TEST_F(CalibrationOps, ColourCalibrationSendsOnePlanePerChannel) {
    ASSERT_TRUE(DoCalibration(*io_, 4, 0));
    const auto sends = Sends(0x82);
    ASSERT_EQ(sends.size(), 6u);
    // Six planes, checked in this fixed qualifier order.
    const uint16_t q[6] = {3, 4, 5, 0, 1, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sends[i].qualifier, q[i]);
    // The colour white read was asked for (three channels).
    bool colourWhite = false;
    // Data type 0x62 is the colour white read; the grey read faulted in the next test is 0x61.
    for (const auto& c : sim_.Transcript()) colourWhite |= c.cdb[0] == 0x28 && c.cdb[2] == 0x62;
    EXPECT_TRUE(colourWhite);
}

TEST_F(CalibrationOps, AFailedReadSendsNoTablesAndKeepsItsStatus) {
    // The first 0x61 read returns CHECK CONDITION with sense key 4. The driver must map the sense
    // to its own status and stop before any shading table goes out.
    sim_.AddFault({Fault::Kind::CheckCondition, 0x28, 0x61, 1, 0x04, 0x60, 0x00});
    EXPECT_FALSE(DoCalibration(*io_, 2, 0));
    EXPECT_EQ(io_->byErrorCode(), 0xB2);  // lamp failure, from the sense data
    EXPECT_TRUE(Sends(0x82).empty());
}

struct FormatCase {
    uint8_t mode, bytesPerSample;
    bool ok;
    uint8_t status;
    size_t transactions;
};

class CalibrationFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CalibrationFormat, FinishedOrUnusableFormatsEndAfterTheFormatRead) {
    const FormatCase& k = GetParam();
    SimConfig cfg;
    cfg.sensor.shadingMode = k.mode;
    cfg.sensor.shadingBytesPerSample = k.bytesPerSample;
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    SimScanner sim(cfg);
    UsbDataIo io(sim.MakeBus());
    EXPECT_EQ(DoCalibration(io, 2, 0), k.ok);
    EXPECT_EQ(io.byErrorCode(), k.status);
    // A transcript of one transaction means the calibration ended straight after reading the
    // shading format.
    EXPECT_EQ(sim.Transcript().size(), k.transactions);
}

INSTANTIATE_TEST_SUITE_P(Formats, CalibrationFormat,
                         ::testing::Values(FormatCase{3, 2, true, 0, 1},      // mode 3: done at once
                                           FormatCase{0, 3, false, 151, 1},   // 3 bytes per sample
                                           FormatCase{0, 0, false, 151, 1}));

TEST_F(CalibrationOps, ShadingCalibrationSendsCaptureThenPositionStep) {
    uint8_t rc[33] = {};
    const uint16_t first = 0x0102;
    // The host-order copy is read back by the driver and sent as 0x01, 0x02, i.e. big-endian. Byte
    // 16 of the control record becomes byte 8 of the capture, and the step argument 9 becomes byte
    // 9.
    std::memcpy(rc, &first, 2);
    rc[16] = 4;
    int32_t pos = 1000;
    std::memcpy(rc + 8, &pos, 4);
    CalibrationState state;
    SendRawDataControl(state, rc);
    ASSERT_TRUE(ShadingCalibration(*io_, state, 9));
    pos = 400;
    std::memcpy(rc + 8, &pos, 4);
    // The second position, 400, is sent as the difference from the previous 1000. That step, -600,
    // is coded as a 0x80 sign byte followed by the 0x0258 magnitude.
    SendRawDataControl(state, rc);
    ASSERT_TRUE(ShadingCalibration(*io_, state, 9));
    const auto sends = Sends();
    // Each ShadingCalibration sends a capture (0x93) then a position step (0x88), so two calls
    // make four sends.
    ASSERT_EQ(sends.size(), 4u);
    EXPECT_EQ(sends[0].dataType, 0x93);
    EXPECT_EQ(sends[0].data, (std::vector<uint8_t>{0x01, 0x02, 0, 0, 0, 0, 0, 0, 4, 9, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sends[1].dataType, 0x88);
    EXPECT_EQ(sends[1].data, (std::vector<uint8_t>{0, 0, 0, 0, 0x00, 0x03, 0xE8, 0, 0, 0}));  // +1000
    EXPECT_EQ(sends[3].data, (std::vector<uint8_t>{0, 0, 0, 0, 0x80, 0x02, 0x58, 0, 0, 0}));  // -600
}

TEST_F(CalibrationOps, RawDataInfoAnalysesTheStripAndWritesPrnuFile) {
    imageproc::RawDataInfo info;
    ASSERT_TRUE(GetRawDataInfo(*io_, info));
    EXPECT_EQ(info.channels, 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(info.largest[c], info.smallest[c]) << c;
        EXPECT_LT(info.smallest[c], 1023) << c;
    }
    // The raw strip is brightest in the middle of the sensor, darkest at an end.
    EXPECT_GT(info.largestAt[1], 500);
    EXPECT_LT(info.largestAt[1], 4600);
    const uint32_t w = SimConfig{}.sensor.columns;
    EXPECT_TRUE(info.smallestAt[1] < 300 || info.smallestAt[1] > w - 300);

    std::ifstream f(platform::Locate(platform::Location::WindowsDir) / "Prnu.dat", std::ios::binary);
    ASSERT_TRUE(f);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
    // A 44-byte header followed by six bytes per sensor column.
    ASSERT_EQ(file.size(), 44u + w * 6);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ILAC");

    // SAVEPATH of the TWAIN key names the folder instead.
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Pellwood\\TWAIN", key),
              platform::RegStatus::Ok);
    ASSERT_EQ(key.SetString("SAVEPATH", "c:\\Service\\Prnu"), platform::RegStatus::Ok);
    ASSERT_TRUE(GetRawDataInfo(*io_, info));
    EXPECT_TRUE(std::filesystem::exists(platform::MapWindowsPath("c:\\Service\\Prnu") / "Prnu.dat"));
    // The value is removed so later tests find Prnu.dat in the default folder again.
    key.DeleteValue("SAVEPATH");
}

TEST_F(CalibrationOps, ColourMatrixRoundTripAndRefusal) {
    imageproc::ColorMatrix m;
    m.dimension = 3;
    const int32_t v[9] = {12000, -1000, -1000, -5000, 15000, 0, 0, -2500, 11000};
    std::copy(std::begin(v), std::end(v), m.coefficient);
    bool sent = false;
    ASSERT_TRUE(SetColorMatrix(*io_, m, sent));
    EXPECT_TRUE(sent);
    imageproc::ColorMatrix back;
    ASSERT_TRUE(GetColorMatrix(*io_, back));
    EXPECT_EQ(back.dimension, 3);
    // Values come back within 10, not exactly, because they pass through the device's coefficient
    // coding.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.coefficient[i], v[i], 10) << i;

    sim_.ClearTranscript();
    m.coefficient[4] = 45000;  // integer part 4 does not fit two bits
    sent = false;
    // The refusal happens before any I/O: the transcript stays empty, sent stays false and the
    // status is 151.
    EXPECT_FALSE(SetColorMatrix(*io_, m, sent));
    EXPECT_FALSE(sent);
    EXPECT_EQ(io_->byErrorCode(), 151);
    EXPECT_TRUE(sim_.Transcript().empty());
}

TEST_F(CalibrationOps, EdgeDataRoundTripsThroughNvram) {
    const uint16_t in[6] = {11, 22, 33, 44, 55, 66};
    uint8_t rec[12];
    std::memcpy(rec, in, 12);
    // Each record is six 16-bit values; sides 0, 1 and 5 are accepted, and each is read back from
    // NVRAM below.
    for (int side : {0, 1, 5}) ASSERT_TRUE(SendEdgeData(*io_, rec, side, false)) << side;
    uint8_t back[12] = {};
    for (int side : {0, 1, 5}) ASSERT_TRUE(ReadEdgeData(*io_, back, side)) << side;
    EXPECT_EQ(std::memcmp(back, rec, 12), 0);
    sim_.ClearTranscript();
    // Sides 3 and 2 are refused without sending anything.
    EXPECT_FALSE(SendEdgeData(*io_, rec, 3, false));
    EXPECT_FALSE(ReadEdgeData(*io_, back, 2));
    EXPECT_TRUE(sim_.Transcript().empty());
}

TEST_F(CalibrationOps, AFailedGuardedWriteDisablesWritingAgain) {
    // NVRAM writes (0x85): enable, edge data (fails), disable.
    sim_.AddFault({Fault::Kind::CheckCondition, 0x2A, 0x85, 2, 0x05, 0x24, 0x00});
    uint8_t rec[12] = {};
    EXPECT_FALSE(SendEdgeData(*io_, rec, 0, true));
    // The disable write that follows the failure must not overwrite the failed write's status.
    EXPECT_EQ(io_->byErrorCode(), 0x75);  // the failed write's own status
    const auto writes = Sends(0x85);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>{1});
    // Writing is disabled (data 0) even though the write before it failed, so the device is never
    // left write-enabled.
    EXPECT_EQ(writes[2].data, std::vector<uint8_t>{0});
    const auto addresses = Sends(0xD0);
    ASSERT_EQ(addresses.size(), 3u);
    // Three address sends accompany the three NVRAM writes; the last one carries 0x02EF.
    EXPECT_EQ(addresses[2].data, (std::vector<uint8_t>{0x02, 0xEF}));
}

TEST_F(CalibrationOps, ConvolutionBytes) {
    const uint8_t k[5] = {1, 2, 127, 200, 255};
    ASSERT_TRUE(SetConvolution(*io_, k, 7));
    // The kernel bytes come first, and the last argument, 7, ends the send.
    EXPECT_EQ(sim_.LastSent(0x89), (std::vector<uint8_t>{0x81, 0xB8, 0x81, 2, 1, 7}));
}

TEST_F(CalibrationOps, BackgroundRasterNeedsRoomForEveryBlock) {
    // Needed room is 2550 px × 2 lines × 2 blocks = 10200 bytes, so this buffer is one byte short.
    BackgroundParams p{2550, 300, 2, 2, 4};  // 2550 px x 2 lines, two blocks
    std::vector<uint8_t> buf(2550 * 2 * 2 - 1);
    EXPECT_FALSE(GetBackgroundRaster(*io_, buf.data(), static_cast<uint32_t>(buf.size()), p));
    EXPECT_EQ(io_->byErrorCode(), 151);
    // A short buffer is refused with status 151 before any transaction.
    EXPECT_TRUE(sim_.Transcript().empty());
    buf.push_back(0);
    ASSERT_TRUE(GetBackgroundRaster(*io_, buf.data(), static_cast<uint32_t>(buf.size()), p));
    // One transaction per block.
    EXPECT_EQ(sim_.Transcript().size(), 2u);
    EXPECT_GT(*std::min_element(buf.begin(), buf.end()), 100);  // the backing reads light
}

}  // namespace
}  // namespace tq482::scanner::calibration
