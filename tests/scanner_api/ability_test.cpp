// The ability records from the inquiry data, checked against hand-computed
// values, and the status queries.
#include <gtest/gtest.h>

#include <cstring>

#include "scanner/api/usb_scanner.h"
#include "tests/scanner_api/api_fixture.h"

namespace tq482::scanner {
namespace {

UsbScanner& Scanner() { return dynamic_cast<UsbScanner&>(CurrentScanner()); }

TEST_F(ApiTest, ScannerAbilityFromTheDefaultInquiry) {
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);
    ScannerAbility a;
    std::memset(&a, 0xEE, sizeof a);
    ASSERT_EQ(GetScannerAbility(&a), 1);
    const uint8_t expected[44] = {
        'T', 'Q', '4', '8', '2', ' ', 'M', 0,  // product longer than 8: first 7 characters
        '1', '.', '0', 0,                      // revision, 3 characters
        0x58, 0x02, 0xB0, 0x04, 0xB0, 0x04,    // optical 600, max 1200 x 1200
        0x89, 1, 0xA0, 0x05,                   // data width, extended ability, image type, methods
        0xF6, 0x09, 0xB4, 0x0D,                // flatbed 2550 x 3508
        0xF6, 0x09, 0x68, 0x10,                // feeder 2550 x 4200
        0, 3, 1, 1,                            // halftones 2 + 1; high/shadow and invert offered
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&a, expected, sizeof expected));
    EXPECT_EQ(Scanner().OptionBits(), 0x22u);  // gamma download, accessory detection (the ability subset)
}

TEST_F(ApiTest, MfpAbilityExFromTheDefaultInquiry) {
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);
    ScannerAbilityEx x{};
    x.AppFlags = 1;  // the application's word survives
    ASSERT_EQ(GetScannerAbilityEx(&x), 1);
    EXPECT_STREQ(x.Vendor, "PELLWOO");
    EXPECT_STREQ(x.Product, "TQ482 MFP      ");
    EXPECT_EQ(std::string(x.Revision, 7), "1.04-14");
    EXPECT_STREQ(x.Interface, "USB");
    EXPECT_STREQ(x.InterfaceSub, "None");
    EXPECT_EQ(+x.AppFlags, 1u);
    EXPECT_EQ(+x.CapsA, 0x006D0405u);
    EXPECT_EQ(+x.CapsB, 0x03412BDFu);
    EXPECT_EQ(+x.CapsC, 0u);
    EXPECT_EQ(+x.CapsD, 0x8u);
    EXPECT_EQ(+x.MaxOpticalXRes, 9600);
    EXPECT_EQ(+x.MaxYRes, 9600);
    EXPECT_EQ(+x.ImageTypes, 0xA0);
    EXPECT_EQ(+x.ScanMethods, 0x05);
    const uint8_t callerAlign[6] = {8, 1, 1, 8, 8, 2};
    EXPECT_EQ(0, std::memcmp(x.PixelAlignment, callerAlign, 6));
    EXPECT_EQ(+x.ButtonCount, 4);
    EXPECT_EQ(Scanner().OptionBits(), 0x822u);
}

class PlainScannerTest : public ApiTest {
protected:
    static sim::SimConfig Config() {
        sim::SimConfig c = DefaultConfig();
        c.productId = 0x3010;  // a scanner, not the MFP
        c.inquiry = sim::SimScanner::DefaultInquiry();
        auto& q = c.inquiry;
        q[0x27] = 0xE0;  // no transparency unit flag set, bit 6, resolution words
        q[0x32] = 0xFF;
        q[0x33] = 0xF8;
        q[0x34] = 0xFF;
        q[0x5D] = 0x98;
        q[0x5E] = 0x21;
        q[0x3E] = 0x01;
        q[0x5F] = 0x24;
        q[0x4D] = 0x09;  // transparency width, hidden by 0x27 bit 7
        return c;
    }
    PlainScannerTest() : ApiTest(Config()) {}
};

TEST_F(PlainScannerTest, CapabilityBitsFollowTheInquiryBits) {
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);
    ScannerAbilityEx x{};
    ASSERT_EQ(GetScannerAbilityEx(&x), 1);
    EXPECT_STREQ(x.Vendor, "PELLWOOD");
    EXPECT_STREQ(x.Revision, "1.0");
    EXPECT_EQ(+x.MaxOpticalXRes, 600);
    EXPECT_EQ(+x.MaxXRes, 1200);
    EXPECT_EQ(+x.CapsA, 0x37B1F3ABu);  // bit 4 cleared in the caller's copy
    EXPECT_EQ(+x.CapsB, 0xFE712BD7u);
    EXPECT_EQ(+x.CapsC, 0x60000u);
    EXPECT_EQ(+x.CapsD, 0x80FDu);
    EXPECT_EQ(+x.ScanMethods, 0x05);  // 0x3E plus 4 for 0x5E bit 5
    EXPECT_EQ(+x.TransparencyMaxWidth, 0);
    EXPECT_EQ(Scanner().OptionBits(), 0x8E2u);
    ScannerAbility a{};
    ASSERT_EQ(GetScannerAbility(&a), 1);
    EXPECT_EQ(+a.HighShadow, 0);  // 0x32 bit 3 set
}

class SmallFlatbedTest : public ApiTest {
protected:
    static sim::SimConfig Config() {
        sim::SimConfig c = DefaultConfig();
        c.inquiry = sim::SimScanner::DefaultInquiry();
        c.inquiry[0x53] = 0x09;  // flatbed length 2550: too short
        c.inquiry[0x54] = 0xF6;
        return c;
    }
    SmallFlatbedTest() : ApiTest(Config()) {}
};

TEST_F(SmallFlatbedTest, AnOddFlatbedSizeIsReportedWithTheRecordFilled) {
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);
    ScannerAbility a{};
    EXPECT_EQ(GetScannerAbility(&a), 0);
    EXPECT_EQ(Status(), 154);
    EXPECT_EQ(+a.FlatbedMaxLength, 2550);
    ScannerAbilityEx x{};
    EXPECT_EQ(GetScannerAbilityEx(&x), 0);
    EXPECT_EQ(+x.FlatbedMaxWidth, 2550);
}

TEST_F(ApiTest, StatusQueriesReportOnceAndReset) {
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);  // the inquiry is held from now on: only TEST UNIT READY
    uint8_t a = 9, b = 9, c = 9, s = 0;
    uint32_t s32 = 0;
    GetScannerStatus(&a, &b, &c, &s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(a + b + c, 0);
    GetScannerStatus(&a, &b, &c, &s);
    EXPECT_EQ(s, 0xFF);  // reset by the first query
    // A check condition with a detail but status 0 reads as 123.
    sim_.AddFault({.kind = sim::Fault::Kind::CheckCondition, .opcode = 0x00, .senseKey = 6, .asc = 0x80, .ascq = 0x07});
    EXPECT_EQ(InitializeScanner(), 1);
    GetScannerStatus(&a, &b, &c, &s);
    EXPECT_EQ(s, 123);
    GetScannerStatus(&a, &b, &c, &s);
    EXPECT_EQ(s, 0xFF);
    sim_.AddFault({.kind = sim::Fault::Kind::CheckCondition, .opcode = 0x00, .senseKey = 4, .asc = 0x3A});
    EXPECT_EQ(InitializeScanner(), 0);
    GetScannerStatusEx(&a, &b, &c, &s32);
    EXPECT_EQ(s32, 2008u);
    // A refusal of the lock is reported as 150, once.
    DriverLock::Process().SetSharedJobFlag(true);
    EXPECT_EQ(InitializeScanner(), 0);
    DriverLock::Process().SetSharedJobFlag(false);
    GetScannerStatusEx(&a, &b, &c, &s32);
    EXPECT_EQ(s32, 2000u);
    EXPECT_EQ(InitializeScanner(), 1);
    EXPECT_EQ(Status(), 0);
}

TEST_F(ApiTest, GammaTablesGoToTheirChannels) {
    ASSERT_EQ(InitializeDriver(), 1);
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    ASSERT_EQ(SetGammaTable(table, 3, 256), 1);
    auto rec = sim_.Transcript().back();
    EXPECT_EQ(rec.cdb, (std::vector<uint8_t>{0x2A, 0, 0x81, 0, 0, 2, 0, 1, 0, 0}));
    EXPECT_EQ(rec.dataOut, std::vector<uint8_t>(table, table + 256));
    uint16_t wide[256] = {};
    ASSERT_EQ(SetGamma16BitTable(wide, 7, 0), 1);  // an odd channel uses qualifier 1
    rec = sim_.Transcript().back();
    EXPECT_EQ(rec.cdb, (std::vector<uint8_t>{0x2A, 0, 0x81, 0, 0, 1, 0, 2, 0, 0}));
    EXPECT_EQ(SetGammaTable(nullptr, 1, 256), 0);
}

}  // namespace
}  // namespace tq482::scanner
