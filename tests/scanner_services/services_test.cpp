// The device services through the exports, against the simulated device:
// the bytes that go over the wire (the simulator's transcript) and what the
// device holds afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/ini/profile.h"
#include "platform/locations/locations.h"
#include "platform/registry/registry.h"
#include "scanner/api/mfp_nvram_image.h"
#include "scanner/transport/nvram_access.h"
#include "tests/scanner_api/api_fixture.h"

namespace tq482::scanner {
namespace {

using sim::CommandRecord;
using sim::Fault;

struct Wire {
    uint8_t op, dataType, subCode;
    uint16_t qualifier;
    uint32_t length;
    std::vector<uint8_t> data;
};

class Services : public ApiTest {
protected:
    explicit Services(sim::SimConfig c = DefaultConfig()) : ApiTest(std::move(c)) {}
    void SetUp() override {
        Init();
        sim_.ClearTranscript();
    }
    // READ(10)/SEND(10) commands of the transcript, optionally of one data type.
    std::vector<Wire> Commands(int dataType = -1) const {
        std::vector<Wire> out;
        for (const CommandRecord& c : sim_.Transcript()) {
            if (c.cdb[0] != 0x28 && c.cdb[0] != 0x2A) continue;
            if (dataType >= 0 && c.cdb[2] != dataType) continue;
            out.push_back({c.cdb[0], c.cdb[2], c.cdb[3], static_cast<uint16_t>((c.cdb[4] << 8) | c.cdb[5]),
                           (uint32_t{c.cdb[6]} << 16) | (uint32_t{c.cdb[7]} << 8) | c.cdb[8], c.dataOut});
        }
        return out;
    }
    std::vector<Wire> Sends(int dataType) const {
        std::vector<Wire> out;
        for (Wire& w : Commands(dataType))
            if (w.op == 0x2A) out.push_back(std::move(w));
        return out;
    }
};

// --- front panel ---

TEST_F(Services, LcdTextOfEightyBytesGoesOutWithItsHeaderAndLongerIsRefused) {
    const std::string text(80, 'x');
    ASSERT_EQ(SetLCD_String(text.c_str(), 80), 1);
    const auto sends = Sends(0x86);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].qualifier, 0);
    ASSERT_EQ(sends[0].data.size(), 84u);
    EXPECT_EQ(std::vector<uint8_t>(sends[0].data.begin(), sends[0].data.begin() + 4),
              (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 80}));
    EXPECT_EQ(sim_.Panel().text, text);

    const uint64_t before = sim_.TransferCount();
    const std::string longer(81, 'y');
    EXPECT_EQ(SetLCD_String(longer.c_str(), 81), 0);
    EXPECT_EQ(Status(), 151);
    EXPECT_EQ(sim_.TransferCount(), before);
}

TEST_F(Services, PanelTextReadsBackThroughTheFlashAreaAndThePanelCommand) {
    ASSERT_EQ(SetLCD_String("COPY 2", 6), 1);
    std::vector<char> buffer(sim::kTextAreaLength, '?');
    uint32_t length = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(GetLCD_String(buffer.data(), &length), 1);
    EXPECT_EQ(length, sim::kTextAreaLength);
    EXPECT_STREQ(buffer.data(), "COPY 2");

    // A buffer shorter than the panel text: refused, nothing copied.
    std::vector<char> small(16, '?');
    uint32_t smallLength = 16;
    EXPECT_EQ(GetLCD_String(small.data(), &smallLength), 0);
    EXPECT_EQ(std::string(small.begin(), small.end()), std::string(16, '?'));

    char text[COBALT_LCD_TEXT_MAX + 1];
    std::memset(text, '?', sizeof text);
    ASSERT_EQ(GetLCDText(text), 1);
    EXPECT_STREQ(text, "COPY 2");
    // The panel information block is read once per scanner.
    ASSERT_EQ(GetLCDText(text), 1);
    EXPECT_EQ(Commands(0x6D).size(), 1u);
}

// Lengths the device gives are not trusted further than the buffers go.
TEST_F(Services, DeviceLengthsAreBounded) {
    sim_.SetPanelTextLength(200);
    char text[COBALT_LCD_TEXT_MAX + 20];
    std::memset(text, '?', sizeof text);
    ASSERT_EQ(GetLCDText(text), 1);
    const auto reads = Commands(0x6E);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, uint32_t{COBALT_LCD_TEXT_MAX});
    EXPECT_EQ(text[COBALT_LCD_TEXT_MAX], 0);
    EXPECT_EQ(text[COBALT_LCD_TEXT_MAX + 1], '?');

    // A directory whose two lengths overflow 32 bits together: refused
    // before any area read.
    sim_.SetDirectoryLengths(0xFFFFFFF0u, 0x20);
    std::vector<char> buffer(64);
    uint32_t length = 64;
    sim_.ClearTranscript();
    EXPECT_EQ(GetLCD_String(buffer.data(), &length), 0);
    EXPECT_EQ(Status(), 151);
    EXPECT_TRUE(Commands(0x6B).empty());
}

TEST_F(Services, PanelParametersRoundTripAndTheFirstReadSendsTheDefaultMatrix) {
    for (int index = 0; index < 3; ++index) ASSERT_EQ(SetControlPanelParm(index, uint8_t(10 + index)), 1);
    EXPECT_EQ(Sends(0x86)[0].data, (std::vector<uint8_t>{0xFF, 0xFF, 10}));  // index 0 is byte 2
    EXPECT_EQ(SetControlPanelParm(7, 1), 1);
    EXPECT_EQ(Sends(0x86)[3].data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));

    ScanParameter p = Window(300, 300, 300, 4);
    ASSERT_EQ(SetScanParameter(&p), 1);
    sim_.ClearTranscript();
    for (int index = 0; index < 3; ++index) {
        uint8_t v = 0;
        ASSERT_EQ(GetControlPanelParm(index, &v), 1);
        EXPECT_EQ(v, 10 + index);
    }
    // Colour mode: the identity matrix, sent once (1.0 codes as 0x0400).
    const auto matrices = Sends(0x83);
    ASSERT_EQ(matrices.size(), 1u);
    const std::vector<uint8_t> identity{4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    EXPECT_EQ(matrices[0].data, identity);

    // Grey mode: luminance weights, never all zero.
    p = Window(300, 300, 300, 2);
    ASSERT_EQ(SetScanParameter(&p), 1);
    sim_.ClearTranscript();
    uint8_t v = 0;
    ASSERT_EQ(GetControlPanelParm(0, &v), 1);
    const auto grey = Sends(0x83);
    ASSERT_EQ(grey.size(), 1u);
    for (int i = 0; i < 9; ++i) EXPECT_NE(grey[0].data[2 * i] | grey[0].data[2 * i + 1], 0) << i;
}

TEST_F(Services, ButtonsAndKeyPresses) {
    uint16_t button = 0;
    ASSERT_EQ(CheckPushButton(&button), 1);
    EXPECT_EQ(button, 131);
    ButtonInfo info{};
    ASSERT_EQ(InitialButton(&info), 1);
    EXPECT_EQ(+info.Kind, 3u);
    EXPECT_EQ(+info.ButtonCount, 4);

    ASSERT_EQ(SendButtonID(0x1234), 1);
    EXPECT_EQ(sim_.Panel().buttonId, 0x1234);
    const auto id = Sends(0x6E);
    ASSERT_EQ(id.size(), 1u);
    EXPECT_EQ(id[0].subCode, 3);
    EXPECT_EQ(id[0].data, (std::vector<uint8_t>{0x12, 0x34}));

    // Menu walk with both sub-menus and the value 500 keyed as "0", "5".
    sim_.ClearTranscript();
    PushButtonScript script{5, 9, 2, 500};
    ASSERT_EQ(SetSimulatePushButton(&script), 1);
    const auto keys = sim_.Panel().keys;
    // 16 fixed presses, 18 for the first menu (7 downs for 9), 7 for the
    // second (2 downs for 2), two digits and START.
    ASSERT_EQ(keys.size(), 16u + 18 + 7 + 2 + 1);
    EXPECT_EQ(keys.front(), 0xFBF7);                   // MENU
    EXPECT_EQ(keys[keys.size() - 3], 0xF7F7);          // 0
    EXPECT_EQ(keys[keys.size() - 2], 0xF7FD);          // 5
    EXPECT_EQ(keys.back(), 0xEFFB);                    // START
    EXPECT_EQ(Sends(0x6E)[0].qualifier, 3);

    // Wrong scripts press nothing.
    sim_.ClearTranscript();
    for (PushButtonScript bad : {PushButtonScript{4, 0, 0, 0}, PushButtonScript{5, 5, 1, 0},
                                 PushButtonScript{5, 9, 4, 0}}) {
        EXPECT_EQ(SetSimulatePushButton(&bad), 0);
        EXPECT_EQ(Status(), 151);
    }
    EXPECT_TRUE(Sends(0x6E).empty());
}

// --- application list ---

TEST_F(Services, ApplicationList) {
    ASSERT_EQ(SendAppList(0xBEEF), 1);
    EXPECT_EQ(Sends(0xC1)[0].data, (std::vector<uint8_t>{0xBE, 0xEF, 0, 0}));
    uint16_t value = 0;
    ASSERT_EQ(ReadAppList(&value), 1);
    EXPECT_EQ(value, 0xBEEF);

    LcdInformation lcd{};
    ASSERT_EQ(ReadLcdInformation(&lcd), 1);
    EXPECT_EQ(+lcd.MaxEntries, sim::kAppEntries);
    EXPECT_EQ(+lcd.EntryWidth, sim::kAppEntryWidth);
    EXPECT_EQ(+lcd.Word2, 20);
    EXPECT_EQ(+lcd.Word4, 20);

    sim_.ClearTranscript();
    std::vector<uint8_t> block(255, 0x41);
    ASSERT_EQ(SendApplistAndCheckSum(255, block.data()), 1);
    EXPECT_EQ(sim_.Panel().appListBlock, block);
    // 300 bytes do not fit the one-byte length: refused, nothing sent.
    block.resize(300);
    const uint64_t before = sim_.TransferCount();
    EXPECT_EQ(SendApplistAndCheckSum(300, block.data()), 0);
    EXPECT_EQ(Status(), 151);
    EXPECT_EQ(sim_.TransferCount(), before);

    ASSERT_EQ(SendApplistKey(), 1);
    EXPECT_TRUE(sim_.Panel().appListKeyOk);
}

// --- flash areas ---

TEST_F(Services, FlashWritesAreCutIntoTransfersOf32KiB) {
    std::vector<uint8_t> data(0x10000, 0x5A);
    ASSERT_EQ(WriteFlashRAMData(data.data(), 0x10000, 2), 1);
    auto sends = Sends(0x86);
    ASSERT_EQ(sends.size(), 2u);
    for (const Wire& w : sends) {
        EXPECT_EQ(w.qualifier, 2);
        EXPECT_EQ(w.length, 0x8000u);
    }
    // (A directory read starts a new upload on the device: the next 4 bytes
    // are data, not the checksum of what was staged.)
    FlashDirectory d{};
    ASSERT_EQ(ReadFlashRAMInfo(&d), 1);
    sim_.ClearTranscript();
    ASSERT_EQ(WriteFlashRAMData(data.data(), 4, 2), 1);
    sends = Sends(0x86);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].length, 4u);

    // A failing second transfer fails the write.
    sim_.ClearTranscript();
    sim_.AddFault({Fault::Kind::CheckCondition, 0x2A, 0x86, 2, 0x05, 0x24, 0x00});
    EXPECT_EQ(WriteFlashRAMData(data.data(), 0x10000, 2), 0);
}

TEST_F(Services, DirectoryAndAreaOneReads) {
    FlashDirectory d{};
    ASSERT_EQ(ReadFlashRAMInfo(&d), 1);
    EXPECT_EQ(d.ContentFlags, 31);
    EXPECT_EQ(+d.FirstLength, 0x8000u);
    EXPECT_EQ(+d.SecondLength, sim::kTextAreaLength);
    // The device says 6 lines; the calibration format's byte 2 (1) x 3 x W wins.
    EXPECT_EQ(+d.CalibrationSize, 3u * 5100);
    EXPECT_GT(+d.DebugLogSize, 0u);

    sim_.ClearTranscript();
    std::vector<uint8_t> book(0x9000, 0xEE);
    ASSERT_EQ(ReadFlashRAMData(book.data(), 0x9000, 1), 1);
    const auto reads = Commands(0x6B);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, 0x8000u);
    EXPECT_EQ(reads[0].subCode, 1);
    EXPECT_EQ(std::memcmp(book.data(), "KBHP", 4), 0);
    EXPECT_EQ(book[0x8000], 0xEE);  // nothing past the area
}

TEST_F(Services, AreaThreeIsTheRawCalibrationData) {
    FlashDirectory d{};
    ASSERT_EQ(ReadFlashRAMInfo(&d), 1);
    const uint32_t device = 6 * 3 * 5100;  // the directory's own value, not the corrected one
    std::vector<uint8_t> small(device - 1);
    EXPECT_EQ(ReadFlashRAMData(small.data(), static_cast<uint32_t>(small.size()), 3), 0);
    EXPECT_EQ(Status(), 151);
    sim_.ClearTranscript();
    std::vector<uint8_t> data(device);
    ASSERT_EQ(ReadFlashRAMData(data.data(), device, 3), 1);
    const auto reads = Commands(0x71);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, device);
    // Without a raw-data control of 4 each byte comes three times.
    for (uint32_t i = 0; i < device; i += 3 * 101) {
        EXPECT_EQ(data[i], data[i + 1]);
        EXPECT_EQ(data[i], data[i + 2]);
    }
}

// The phone-book upload as the application makes it: the container in a
// block of the directory's second length, then its 32-bit sum.
TEST_F(Services, PhoneBookUploadReplacesAreaOne) {
    FlashDirectory d{};
    ASSERT_EQ(ReadFlashRAMInfo(&d), 1);
    std::vector<uint8_t> block(+d.SecondLength, 0);
    const auto le32 = [&](size_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
    std::memcpy(&block[0], "FPEX", 4);
    le32(4, 0x8078);
    le32(8, 20);
    le32(16, 2);
    le32(20, 0xFFFFFFFF);
    std::memcpy(&block[28], "LDAD", 4);
    le32(60, 4);
    le32(64, 116);
    le32(68, 0xFFFFFFFF);
    std::memcpy(&block[76], "RZPHBK", 6);
    le32(108, 0x8000);
    le32(112, 120);
    le32(116, 0xFE3F0000);
    std::memcpy(&block[120], "KBHPnew book", 12);
    uint32_t sum = 0;
    for (uint8_t b : block) sum += b;
    const uint8_t check[4] = {uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum)};
    ASSERT_EQ(WriteFlashRAMData(block.data(), d.SecondLength, 2), 1);
    ASSERT_EQ(WriteFlashRAMData(check, 4, 2), 1);
    EXPECT_EQ(std::memcmp(sim_.PhoneBook().data(), "KBHPnew book", 12), 0);

    // A wrong sum is refused and the book stays.
    ASSERT_EQ(ReadFlashRAMInfo(&d), 1);
    ASSERT_EQ(WriteFlashRAMData(block.data(), d.SecondLength, 2), 1);
    const uint8_t wrong[4] = {0, 0, 0, 1};
    EXPECT_EQ(WriteFlashRAMData(wrong, 4, 2), 0);
    EXPECT_EQ(std::memcmp(sim_.PhoneBook().data(), "KBHPnew book", 12), 0);
}

TEST_F(Services, FirmwareDebugLogLandsInTheTemporaryFolder) {
    ASSERT_EQ(SaveFirmDebug(), 1);
    std::ifstream in(platform::Locate(platform::Location::Temp) / "heron" / "firmDebug.txt");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "TQ482 firmware debug log");
}

// --- NVRAM ---

TEST_F(Services, NvramReadsStayInsideTheAddressSpace) {
    char type[8] = {};
    ASSERT_EQ(ReadNVRAMData(0x2E, 7, type), 1);
    EXPECT_STREQ(type, "KQ7A101");
    std::vector<uint8_t> all(2048);
    ASSERT_EQ(ReadNVRAM(all.data(), 2048), 1);
    EXPECT_EQ(all[0x7FC], 0xDE);

    const uint64_t before = sim_.TransferCount();
    uint8_t buffer[32];
    EXPECT_EQ(ReadNVRAMData(2040, 16, buffer), 0);
    EXPECT_EQ(Status(), 151);
    EXPECT_EQ(ReadNVRAMData(0xFFFFFFF0u, 32, buffer), 0);  // no wrap-around either
    EXPECT_EQ(sim_.TransferCount(), before);

    NvmCheckRecord good{};
    std::memcpy(good.MachineType, "KQ7A101", 8);
    EXPECT_EQ(CheckNVMData(&good), 1);
    NvmCheckRecord six{};
    std::memcpy(six.MachineType, "KQ7A10", 7);
    const uint64_t mark = sim_.TransferCount();
    EXPECT_EQ(CheckNVMData(&six), 0);
    EXPECT_EQ(sim_.TransferCount(), mark);
}

TEST_F(Services, NvmDataRecordConvertsTheDeviceNumbers) {
    UsbDataIo io(sim_.MakeBus());
    std::vector<uint8_t> bytes(70);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(NvramWrite(io, 0, bytes.data(), 70));
    uint8_t b = 0;
    ASSERT_EQ(ReadNVRAMData(0, 1, &b), 1);  // the address register back at 0
    NvmDataRecord r{};
    r.Kept[0] = 0x77;
    ASSERT_EQ(ReadNVMData(&r), 1);
    EXPECT_EQ(+r.Numbers[0], 0x01020304u);
    EXPECT_EQ(+r.Numbers[3], 0x0D0E0F10u);
    EXPECT_EQ(+r.Words[0], 0x1112);
    EXPECT_EQ(+r.Words[13], 0x2B2C);
    EXPECT_EQ(r.Kept[0], 0x77);  // left as the caller had it
    EXPECT_EQ(r.Text[0], 47);
    EXPECT_EQ(r.Text[23], 70);
}

TEST_F(Services, MfpCalibrationWordsRoundTrip) {
    ASSERT_EQ(SetImageVerticalMag(0x11223344), 1);
    const auto nv = sim_.Nvram();
    EXPECT_EQ(std::vector<uint8_t>(nv.begin() + 0x26E, nv.begin() + 0x272),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));  // stored as given
    uint32_t mag = 0, a = 0, b = 0;
    ASSERT_EQ(GetImageVerticalMag(&mag), 1);
    EXPECT_EQ(mag, 0x11223344u);
    ASSERT_EQ(SetImgSkewDegree(7, 0xFFFFFFFE), 1);
    ASSERT_EQ(GetImgSkewDegree(&a, &b), 1);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 0xFFFFFFFEu);
    EXPECT_EQ(sim_.Nvram()[0x275], 7);  // big-endian in the device
    uint16_t x = 0, y = 0;
    ASSERT_EQ(SetAdjEdgeData(300, 5), 1);
    ASSERT_EQ(GetAdjEdgeData(&x, &y), 1);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 5);
}

TEST_F(Services, PrintableAreaLeavesTheCallersRecordAlone) {
    PrintableAreaRecord r{{100, 200, 300, 400}, {1, 2, 3, 4}};
    const PrintableAreaRecord copy = r;
    ASSERT_EQ(SendPrintableArea(&r), 1);
    EXPECT_EQ(std::memcmp(&r, &copy, sizeof r), 0);
    const auto sent = Sends(0x42);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0, 100, 0, 200, 1, 44, 1, 144, 1, 2, 3, 4}));
    PrintableArea back{};
    ASSERT_EQ(ReadPrintableArea(&back), 1);
    const std::vector<uint16_t> values{back.Values[0], back.Values[1], back.Values[2], back.Values[3]};
    EXPECT_EQ(values, (std::vector<uint16_t>{100, 200, 300, 400}));
}

TEST_F(Services, NvmTestRestoresTheDevice) {
    const auto before = sim_.Nvram();
    ASSERT_EQ(TestNVM(), 1);
    EXPECT_EQ(sim_.Nvram(), before);
    // Every pair: save, test word, read back, restore.
    const auto writes = Sends(0x85);
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{10, 0}));  // host order

    // The read-back of the second pair fails: the device is restored all the same.
    sim_.ClearTranscript();
    sim_.AddFault({Fault::Kind::CheckCondition, 0x28, 0x69, 4, 0x04, 0x44, 0x00});
    EXPECT_EQ(TestNVM(), 0);
    EXPECT_EQ(Status(), 0x6D);
    EXPECT_EQ(sim_.Nvram(), before);
}

TEST_F(Services, MfpImageBuilders) {
    MfpServiceRecord r{};
    std::memcpy(r.InitMachineType, "KQ7B102", 7);
    ASSERT_EQ(InitializeNVM(&r), 1);
    auto nv = sim_.Nvram();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&nv[0x2E])), "KQ7B102");
    EXPECT_EQ(nv[0], 211);  // initialise always takes product byte 211
    EXPECT_EQ(nv[0x7FC], 0);
    EXPECT_EQ(nv[0x7FD], 0);
    EXPECT_EQ(nv[0x7FE], 0xBE);  // left as it was
    EXPECT_EQ(nv[0x7FF], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&nv[0xE3]), nv[0xE2]), "Brellan International");
    // The image itself goes in one write of 2044 bytes from address 0.
    const auto writes = Sends(0x85);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1].data.size(), 2044u);

    // Repair keeps the bytes outside the rebuilt ranges.
    const uint8_t mark = 0x5C;
    ASSERT_EQ(SetAdjEdgeData(0x5C5C, 0x5C5C), 1);
    std::memcpy(r.RepairMachineType, "kq7b103", 7);  // compared upper-cased
    ASSERT_EQ(SetRepairValueToNVRam(&r), 1);
    nv = sim_.Nvram();
    EXPECT_EQ(nv[0], 212);
    EXPECT_EQ(nv[0x27A], mark);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&nv[0x2E])), "KQ7B103");

    std::memcpy(r.RepairMachineType, "KQ9X999", 7);
    EXPECT_EQ(SetRepairValueToNVRam(&r), 0);
    uint32_t detail = 0;
    uint8_t a, b, c;
    GetScannerStatusEx(&a, &b, &c, &detail);
    EXPECT_EQ(detail, 2005u);
}

// The fax and modem values come from "c:\CobaltInitNVRam.ini" (a missing key
// takes its default); GETNVRAMDATA makes the builder keep what it sent and
// what it read back.
TEST_F(Services, MfpImageTakesTheDefaultsFileAndDumpsOnRequest) {
    const auto ini = platform::MapWindowsPath("c:\\CobaltInitNVRam.ini");
    ASSERT_FALSE(ini.empty());
    ASSERT_TRUE(platform::WriteProfileString(ini, "CobaltNVRamDefault", "FAX_DEBUG_MASK", "305419896"));
    ASSERT_TRUE(platform::WriteProfileString(ini, "CobaltNVRamDefault", "FAX_LOG_JOBS", "7"));
    ASSERT_TRUE(platform::WriteProfileString(ini, "CobaltNVRamDefault", "ONETOUCH_OFFSET_ADDR", "4660"));
    ASSERT_TRUE(platform::WriteProfileString(ini, "Cobalt NVRam", "Delay_Hour", "9"));
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Pellwood\\TWAIN", key),
              platform::RegStatus::Ok);
    ASSERT_EQ(key.SetDword("GETNVRAMDATA", 1), platform::RegStatus::Ok);

    MfpServiceRecord r{};
    std::memcpy(r.InitMachineType, "KQ7A104", 7);
    ASSERT_EQ(InitializeNVM(&r), 1);
    const auto nv = sim_.Nvram();
    namespace at = mfp_nvram;
    // First of the 77 keys in the first run, the last one at the end of the third.
    EXPECT_EQ(std::vector<uint8_t>(nv.begin() + at::kModemRun1, nv.begin() + at::kModemRun1 + 4),
              (std::vector<uint8_t>{0, 0, 0, 7}));
    EXPECT_EQ(std::vector<uint8_t>(nv.begin() + at::kModemRun3 + 44, nv.begin() + at::kModemRun3 + 48),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ((nv[at::kLocations + 6] << 8) | nv[at::kLocations + 7], 4660);
    EXPECT_EQ(nv[at::kDelayHour], 9);
    EXPECT_EQ(std::vector<uint8_t>(nv.begin() + at::kMachineBytes, nv.begin() + at::kMachineBytes + 4),
              (std::vector<uint8_t>{0, 1, 240, 8}));

    const auto size = [](const char* p) { return std::filesystem::file_size(platform::MapWindowsPath(p)); };
    EXPECT_EQ(size("c:\\SendNVRamData.txt"), 2048u);
    EXPECT_EQ(size("c:\\NVRamDataFromScanner.txt"), 2048u);
}

// --- firmware ---

class Firmware : public Services {
protected:
    // An image that names the product and carries the version 16 bytes later.
    static std::vector<uint8_t> Image(const char* version, size_t size = 4096) {
        std::vector<uint8_t> img(size, 0x11);
        std::memcpy(&img[100], "tq482 mf", 8);  // found ignoring case, all but the last character
        std::memcpy(&img[116], version, 4);
        return img;
    }
    std::filesystem::path Write(const std::vector<uint8_t>& img, const char* name = "fw.bin") {
        const auto p = platform::Locate(platform::Location::Temp) / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
        return p;
    }
};

TEST_F(Firmware, StatusAndVersionRecords) {
    FirmwareStatus s{};
    ASSERT_EQ(DetectFirmwareStatus(&s), 1);
    EXPECT_EQ(s.Bytes[2], 1);  // the device's byte 0
    EXPECT_EQ(s.Bytes[0], 0);
    FirmwareVersion v{};
    ASSERT_EQ(GetFirmwareVersion(&v), 1);
    EXPECT_STREQ(v.Strings[1], "revision 1.04");
    EXPECT_EQ(v.Reserved0[0], 0);
}

TEST_F(Firmware, DownloadsOnlyANewerVersionWithItsSum) {
    const auto same = Write(Image("1.04"));
    ASSERT_EQ(DownLoadFirmware(same.c_str()), 1);
    EXPECT_TRUE(Sends(0x90).empty());
    EXPECT_EQ(sim_.FirmwareDownloads(), 0u);

    const auto img = Image("1.10");
    const auto newer = Write(img);
    ASSERT_EQ(DownLoadFirmware(newer.c_str()), 1);
    const auto sent = Sends(0x90);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].data.size(), img.size() + 4);
    uint32_t sum = 0;
    for (uint8_t b : img) sum += b;
    EXPECT_EQ(sent[0].data[img.size()], uint8_t(sum >> 24));
    EXPECT_EQ(sent[0].data[img.size() + 3], uint8_t(sum));
    EXPECT_EQ(sim_.Revision(), "1.10");

    // Now the device runs 1.10: the same image is not sent again.
    sim_.ClearTranscript();
    ASSERT_EQ(DownLoadFirmware(newer.c_str()), 1);
    EXPECT_TRUE(Sends(0x90).empty());
}

TEST_F(Firmware, RefusalsSendNothing) {
    // Missing file: 166 and success; a file too large, or another product's: 151.
    EXPECT_EQ(DownLoadFirmware((platform::Locate(platform::Location::Temp) / "none.bin").c_str()), 1);
    EXPECT_EQ(Status(), 166);
    EXPECT_EQ(DownLoadFirmware(Write(Image("1.10", COBALT_FIRMWARE_MAX + 1)).c_str()), 0);
    EXPECT_EQ(Status(), 151);
    std::vector<uint8_t> other(4096, 0x11);
    EXPECT_EQ(DownLoadFirmware(Write(other).c_str()), 0);
    EXPECT_EQ(Status(), 151);
    // The version text must lie inside the image.
    auto cut = Image("1.10");
    cut.resize(118);
    EXPECT_EQ(DownLoadFirmware(Write(cut).c_str()), 0);
    EXPECT_TRUE(Sends(0x90).empty());

    // Without a path the image is "<product>.bin" in the system folder.
    const auto img = Image("2.00");
    const auto p = platform::Locate(platform::Location::SystemDir) / "TQ482 MFP.bin";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
    ASSERT_EQ(DownLoadFirmware(nullptr), 1);
    EXPECT_EQ(sim_.Revision(), "2.00");
}

TEST_F(Firmware, DeviceTakingNoDownloadIs167) {
    sim_.SetAcceptsFirmware(false);
    ASSERT_EQ(DownLoadFirmware(Write(Image("9.99")).c_str()), 1);
    EXPECT_EQ(Status(), 167);
    EXPECT_TRUE(Sends(0x90).empty());
}

// A product id that would leave the system folder is never a file name.
TEST(FirmwareName, ProductIdWithPathCharactersIsRefused) {
    for (const char* product : {"../../x", "A/B", "BAD\x01"}) {
        sim::SimConfig c;
        c.inquiry = sim::SimScanner::DefaultInquiry();
        std::memset(&c.inquiry[16], ' ', 16);
        std::memcpy(&c.inquiry[16], product, std::strlen(product));
        platform::VirtualClock clock;
        platform::ScopedClock scoped(clock);
        sim::SimScanner s(c);
        SetDriverBus(s.MakeBus());
        ASSERT_EQ(InitializeDriver(), 1);
        ASSERT_EQ(InitializeScanner(), 1);
        EXPECT_EQ(DownLoadFirmware(nullptr), 0) << product;
        EXPECT_EQ(Status(), 151);
        TerminateDriver();
        SetDriverBus(nullptr);
    }
}

// --- lamp, power, ASIC ---

TEST_F(Services, LampPowerPaperAndRegisters) {
    ASSERT_EQ(SetPowerSaveTime(0x0102), 1);
    EXPECT_EQ(Sends(0xA2)[0].data, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(sim_.Panel().powerSaveMinutes, 0x0102);

    ASSERT_EQ(LampOff(), 1);
    EXPECT_FALSE(sim_.LampOn());
    ASSERT_EQ(LampOn(), 1);
    EXPECT_TRUE(sim_.LampOn());
    EXPECT_EQ(FlatbedTransLightSwitch(0), 0);  // no transparency unit attached

    sim_.ClearTranscript();
    ASSERT_EQ(DoPaperFeed(), 1);
    const auto t = sim_.Transcript();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].cdb, (std::vector<uint8_t>{0x31, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));

    EXPECT_EQ(SendAsicRegister(0x1234, 9), 0);  // CapsD bit 6 clear
    EXPECT_EQ(Status(), 163);
    ASSERT_EQ(WriteAsicRegister(0x1234, 9), 1);
    EXPECT_EQ(sim_.AsicRegister(0x1234), 9);
    uint8_t v = 0;
    ASSERT_EQ(ReadAsicRegister(0x1234, &v), 1);
    EXPECT_EQ(v, 9);
    const auto reads = Commands(0xB0);
    EXPECT_EQ(reads.back().qualifier, 0x1234);  // the address in bytes 4-5

    ASSERT_EQ(SendFinishCmd(), 1);
    EXPECT_EQ(Sends(0xC2).size(), 1u);
    EXPECT_EQ(SetPrintPortMode(1), 0);
    EXPECT_EQ(DoHousekeeping(0), 0);
}

class TransparencyUnit : public Services {
protected:
    static sim::SimConfig Config() {
        auto c = DefaultConfig();
        c.transparencyUnit = true;
        return c;
    }
    TransparencyUnit() : Services(Config()) {}
};

TEST_F(TransparencyUnit, LightSwitchSelectors) {
    ASSERT_EQ(FlatbedTransLightSwitch(2), 1);
    EXPECT_TRUE(sim_.TransparencyLampOn());
    ASSERT_EQ(FlatbedTransLightSwitch(0), 1);
    EXPECT_FALSE(sim_.TransparencyLampOn());
    const auto lamp = Sends(0xA0);
    EXPECT_EQ(lamp[0].data, (std::vector<uint8_t>{3}));
    EXPECT_EQ(lamp[1].data, (std::vector<uint8_t>{4}));
    EXPECT_EQ(FlatbedTransLightSwitch(1), 0);
}

// --- guarded scanner products ---

class GuardedScanner : public Services {
protected:
    static sim::SimConfig Config() {
        auto c = DefaultConfig();
        c.productId = 0x3011;  // a scanner whose NVRAM writes need the enable byte
        return c;
    }
    GuardedScanner() : Services(Config()) {}
    // Addresses of the NVRAM writes in order (from the address commands before them).
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> NvramWrites() const {
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
        uint16_t address = 0;
        for (const Wire& w : Commands()) {
            if (w.op != 0x2A) continue;
            if (w.dataType == 0xD0) address = static_cast<uint16_t>((w.data[0] << 8) | w.data[1]);
            if (w.dataType == 0x85) out.push_back({address, w.data});
        }
        return out;
    }
};

TEST_F(GuardedScanner, ToneCurveWritesAreBracketedAndLeaveTheTableAlone) {
    ToneCurveTable t{};
    t.Header = (3u << 8) | (1u << 5) | (2u << 3);  // 3 points, curve 2
    const uint16_t points[6] = {1, 2, 3, 0x0100, 0x0200, 0x0300};
    std::memcpy(t.Points, points, sizeof points);
    const ToneCurveTable copy = t;
    ASSERT_EQ(SetMemberOfStructure(0, 0, &t, 0, 0), 1);
    EXPECT_EQ(std::memcmp(&t, &copy, sizeof t), 0);
    const auto w = NvramWrites();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0], (std::pair<uint16_t, std::vector<uint8_t>>{0x2EF, {1}}));
    EXPECT_EQ(w[1], (std::pair<uint16_t, std::vector<uint8_t>>{0x60, {0, 1, 0, 2, 0, 3}}));
    EXPECT_EQ(w[2], (std::pair<uint16_t, std::vector<uint8_t>>{0x90, {1, 0, 2, 0, 3, 0}}));
    EXPECT_EQ(w[3], (std::pair<uint16_t, std::vector<uint8_t>>{0x4E, {3, 1}}));
    EXPECT_EQ(w[4], (std::pair<uint16_t, std::vector<uint8_t>>{0x2EF, {0}}));

    // More than 8 points, or curve bits 0 with bit 5: refused before any write.
    sim_.ClearTranscript();
    t.Header = 9u << 8;
    EXPECT_EQ(SetMemberOfStructure(0, 0, &t, 0, 0), 0);
    EXPECT_EQ(Status(), 151);
    t.Header = (2u << 8) | (1u << 5);
    EXPECT_EQ(SetMemberOfStructure(0, 0, &t, 0, 0), 0);
    EXPECT_TRUE(NvramWrites().empty());
}

TEST_F(GuardedScanner, ToneCurveResetClearsTheNextColourFilter) {
    ToneCurveTable t{};
    ASSERT_EQ(SetMemberOfStructure(0, 0, &t, 0, 0), 1);
    const auto w = NvramWrites();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1], (std::pair<uint16_t, std::vector<uint8_t>>{0x48, {0, 0, 0, 255, 0, 1, 0, 1}}));
    ScanParameter p = Window(300, 300, 300);
    p.ColorFilter = 2;
    ASSERT_EQ(SetScanParameter(&p), 1);
    EXPECT_EQ(p.ColorFilter, 0);
}

TEST_F(GuardedScanner, FailedWritesStillClearWriteEnable) {
    // The curve's second write fails: the enable byte is cleared all the same.
    ToneCurveTable t{};
    t.Header = 2u << 8;
    sim_.AddFault({Fault::Kind::CheckCondition, 0x2A, 0x85, 3, 0x04, 0x44, 0x00});
    EXPECT_EQ(SetMemberOfStructure(0, 0, &t, 0, 0), 0);
    EXPECT_EQ(Status(), 0x6D);  // the write's failure, not the clean-up's
    EXPECT_EQ(sim_.Nvram()[0x2EF], 0);

    // TestNVM: the test word's write fails on the first pair.
    sim_.ClearTranscript();
    const auto before = sim_.Nvram();
    sim_.AddFault({Fault::Kind::CheckCondition, 0x2A, 0x85, 2, 0x04, 0x44, 0x00});
    EXPECT_EQ(TestNVM(), 0);
    EXPECT_EQ(sim_.Nvram(), before);
    EXPECT_EQ(NvramWrites().back(), (std::pair<uint16_t, std::vector<uint8_t>>{0x2EF, {0}}));
}

TEST_F(GuardedScanner, InitializeBuildsTheScannerImage) {
    NvmServiceRecord r{};
    std::memcpy(r.Identification, "SCANNER-ID", 10);
    r.Option = 0x42;
    ASSERT_EQ(InitializeNVM(&r), 1);
    const auto nv = sim_.Nvram();
    EXPECT_EQ(std::vector<uint8_t>(nv.begin() + 0x7FC, nv.end()), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(nv[0x6FF], 0);
    EXPECT_EQ(nv[0x700], 0xFF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&nv[0x2E])), "SCANNER-ID");
    EXPECT_EQ(nv[0x104], 0x42);  // this product carries the option byte
    EXPECT_GE((nv[0x1C] << 8) | nv[0x1D], 1);
    EXPECT_LE((nv[0x1C] << 8) | nv[0x1D], 12);
    const auto w = NvramWrites();
    // Enable, 16 blocks of 128, date, identification, option, disable.
    ASSERT_EQ(w.size(), 21u);
    EXPECT_EQ(w[16].first, 0x780);
    EXPECT_EQ(w[16].second.size(), 128u);
    EXPECT_EQ(w.back(), (std::pair<uint16_t, std::vector<uint8_t>>{0x2EF, {0}}));
    EXPECT_EQ(nv[0x2EF], 0);
}

}  // namespace
}  // namespace tq482::scanner
