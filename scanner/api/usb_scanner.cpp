/*
 * Implements the scanner family's USB side on top of UsbDataIo. InitializeScanner caches the
 * device's 96-byte inquiry, and both ability queries decode that cache through fixed byte offsets
 * and the rule tables, also recording option bits that later gate the accessory and feeder checks.
 * The extended ability is kept in cachedEx_ for SET WINDOW and calibration to read. The status
 * queries report driverError first, then the codes the transport last recorded, which Fail also
 * sets. The lamp, gamma and accessory operations are single READ(10) or SEND(10) transfers, and a
 * nonzero transport result means failure.
 */
#include "scanner/api/usb_scanner.h"

#include <algorithm>
#include <cstring>

#include "platform/clock/clock.h"
#include "scanner/transport/cobalt_trace.h"
#include "scanner/transport/command_block.h"

namespace tq482::scanner {
namespace {

// Copies at most max characters of a space-padded inquiry field.
void CopyField(char* dst, const uint8_t* src, size_t max) {
    // Copies exactly max bytes and then terminates, so dst needs max + 1 bytes; padding spaces are
    // kept, not trimmed.
    std::memcpy(dst, src, max);
    dst[max] = 0;
}

bool Bit(const uint8_t* q, int byte, int bit) { return (q[byte] >> bit) & 1; }

// Capability rules: inquiry byte and bit -> bits of CapsA..CapsD.
struct CapRule {
    int byte;
    // With -1 the rule tests the whole byte against anyMask: for example, byte 0x34 = 0x40 matches
    // mask 0x60 and adds CapsA bit 7.
    int bit;         // -1: any of `anyMask`
    // An inverted rule fires on a clear bit. For example, the first rule adds CapsA bits 0 and 2
    // and CapsB bit 24 when bit 7 of byte 0x27 is clear.
    bool whenClear;  // the rule fires when the bit is clear
    uint32_t a, b, c, d;
    uint8_t anyMask = 0;
};
constexpr uint32_t B(int n) { return 1u << n; }

// Rules only OR bits in and never clear any, so their order does not change the result.
const CapRule kCapRules[] = {
    {0x27, 7, true, B(0) | B(2), B(24), 0, 0},
    {0x27, 6, false, B(20), 0, 0, 0},
    {0x32, 7, false, B(28), B(20) | B(21), 0, 0},
    {0x32, 6, false, B(23), B(26) | B(27) | B(28) | B(29) | B(30), 0, 0},
    {0x32, 4, false, 0, B(13), 0, 0},
    {0x32, 3, true, B(18) | B(19) | B(22), 0, 0, 0},
    {0x32, 2, false, B(24), 0, 0, 0},
    {0x32, 1, false, B(25), 0, 0, 0},
    {0x32, 0, false, B(26), 0, 0, 0},
    {0x33, 7, false, B(1), 0, 0, 0},
    {0x33, 6, false, B(9), 0, 0, 0},
    {0x33, 5, false, B(8), 0, 0, 0},
    {0x33, 4, false, B(29), 0, 0, 0},
    {0x33, 3, false, B(0) | B(3), 0, 0, 0},
    {0x34, 7, false, B(4), 0, 0, 0},
    {0x34, -1, false, B(7), 0, 0, 0, 0x60},
    {0x34, 4, false, B(12), 0, 0, B(0)},
    {0x34, 3, false, B(13), 0, 0, 0},
    {0x34, 2, false, B(5), 0, 0, 0},
    {0x34, 1, false, B(14), B(31), 0, 0},
    {0x34, 0, false, 0, 0, 0, B(2)},
    {0x5D, 7, false, 0, 0, 0, B(3)},
    {0x5D, 4, false, 0, 0, 0, B(4) | B(5) | B(7)},
    {0x5D, 3, false, 0, 0, 0, B(6)},
    {0x5E, 0, false, B(15), 0, 0, B(15)},
    {0x5E, 5, true, B(10), 0, 0, 0},
    {0x3E, -1, false, 0, B(3), 0, 0, 0x74},
    {0x5F, 5, false, 0, 0, B(17), 0},
    {0x5F, 2, false, 0, 0, B(18), 0},
};

// Private option bits: inquiry byte and bit -> option bit.
struct OptionRule {
    int byte, bit, option;
};
const OptionRule kOptionRules[] = {
    {0x32, 4, 1}, {0x33, 2, 0}, {0x33, 0, 3}, {0x34, 0, 7}, {0x34, 1, 6}, {0x5D, 0, 12},
    {0x5D, 5, 8}, {0x5D, 6, 10}, {0x5D, 7, 5}, {0x5E, 6, 24}, {0x5E, 4, 25},
};
// GetScannerAbility replaces only these option bits; the others keep what an earlier FillAbilityEx
// set.
constexpr uint32_t kAbilityOptionMask = B(0) | B(1) | B(3) | B(5) | B(6) | B(7) | B(8) | B(24);

uint32_t OptionsFrom(const uint8_t* q) {
    uint32_t o = 0;
    for (const OptionRule& r : kOptionRules)
        if (Bit(q, r.byte, r.bit)) o |= B(r.option);
    // Bit 11 is set when the low three bits of byte 0x24 equal 1, e.g. 0x51.
    if ((q[0x24] & 7) == 1) o |= B(11);
    return o;
}

uint16_t ResWord(const uint8_t* q, int at) {
    // When bit 5 of byte 0x27 is clear, every resolution is byte 0x26 times 100, e.g. 6 gives 600.
    // The largest, 25500, still fits 16 bits.
    return Bit(q, 0x27, 5) ? GetBe16(q + at) : static_cast<uint16_t>(q[0x26] * 100);
}

}  // namespace

UsbScanner::UsbScanner(std::shared_ptr<platform::usb::Bus> bus, const DeviceTable& table)
    : UsbDataIo(std::move(bus), table) {}

UsbScanner::~UsbScanner() {
    std::shared_ptr<ScanSession> s = Session();
    if (s) s->Stop();
}

// Records the status with detail 0 and returns false, so callers can write return Fail(...).
bool UsbScanner::Fail(uint8_t status) {
    Set(status, 0);
    return false;
}

uint8_t UsbScanner::ReserveUnit(uint8_t mode) {
    const uint8_t cmd[6] = {kReserveUnit, 0, 0, 0, 0, mode};
    return OutWithoutIntermediateData(cmd, sizeof cmd);
}

uint8_t UsbScanner::ReleaseUnit(uint8_t mode) {
    const uint8_t cmd[6] = {kReleaseUnit, 0, 0, 0, 0, mode};
    return OutWithoutIntermediateData(cmd, sizeof cmd);
}

// Runs TEST UNIT READY on every call, but reads INQUIRY only until one read succeeds. A failed
// read leaves the cache as it was and haveInquiry_ false, so the next call tries again.
bool UsbScanner::InitializeScanner() {
    const uint8_t tur[6] = {kTestUnitReady};
    if (OutWithoutIntermediateData(tur, sizeof tur) != 0) return false;
    if (haveInquiry_) return true;
    std::array<uint8_t, 96> q{};
    const uint8_t inq[6] = {kInquiry, 0, 0, 0, kInquiryLength, 0};
    if (InWithIntermediateData(inq, sizeof inq, q.data(), q.size()) != 0) return false;
    inquiry_ = q;
    haveInquiry_ = true;
    return true;
}

bool UsbScanner::GetScannerAbility(ScannerAbility* a) {
    if (!a) return Fail(kStatusBadParameter);
    const uint8_t* q = inquiry_.data();
    std::memset(a, 0, sizeof *a);
    char product[16];
    CopyField(product, q + 16, 15);
    // A product name of up to 8 characters is copied whole and a longer one is cut to 7; the
    // zeroed record supplies the terminator.
    if (std::strlen(product) <= 8)
        std::memcpy(a->Model, product, std::strlen(product));
    else
        std::memcpy(a->Model, product, 7);
    CopyField(a->FirmwareVersion, q + 32, 3);
    a->OpticalRes = GetBe16(q + 0x59);
    a->MaxXRes = ResWord(q, 0x2C);
    a->MaxYRes = ResWord(q, 0x2E);
    a->DataWidth = 0x89;
    a->HasExtendAbility = 1;
    a->ImageType = 0xA0;
    a->ScanMethod = q[0x3E];
    a->FlatbedMaxWidth = 2550;
    a->FlatbedMaxLength = GetBe16(q + 0x53);
    a->ADFMaxWidth = 2550;
    a->ADFMaxLength = GetBe16(q + 0x57);
    a->HalftoneNum = static_cast<uint8_t>(q[0x3F] + q[0x40]);
    a->HighShadow = Bit(q, 0x32, 3) ? 0 : 1;
    a->Invert = a->HighShadow;
    a->TransparencyMaxWidth = GetBe16(q + 0x4D);
    a->TransparencyMaxLength = GetBe16(q + 0x4F);
    optionBits_ = (optionBits_ & ~kAbilityOptionMask) | (OptionsFrom(q) & kAbilityOptionMask);
    // The flatbed width is fixed at 2550, so only a device length of 2550 or less fails here. The
    // caller still receives the filled record.
    if (a->FlatbedMaxWidth <= 1900 || a->FlatbedMaxLength <= 2550) return Fail(kStatusFlatbedSize);
    return true;
}

bool UsbScanner::FillAbilityEx(ScannerAbilityEx* a, bool mfp) {
    if (!a) return Fail(kStatusBadParameter);
    const uint8_t* q = inquiry_.data();
    // AppFlags is saved across the memset, so the caller's own word comes back unchanged.
    const uint32_t appFlags = a->AppFlags;  // the application's own word
    std::memset(a, 0, sizeof *a);
    a->AppFlags = appFlags;
    CopyField(a->Vendor, q + 8, mfp ? 7 : 8);
    CopyField(a->Product, q + 16, 15);
    if (mfp) {
        std::memcpy(a->Revision, q + 32, 4);
        std::memcpy(a->Revision + 4, "-14", 3);
    } else {
        CopyField(a->Revision, q + 32, 3);
    }
    std::strcpy(a->Interface, "USB");
    std::strcpy(a->InterfaceSub, "None");
    std::memcpy(a->DeviceInfo, q + 0x41, 8);
    a->CapsA = B(16) | B(21);
    a->CapsB = 37825495;
    for (const CapRule& r : kCapRules) {
        const bool set = r.bit < 0 ? (q[r.byte] & r.anyMask) != 0 : Bit(q, r.byte, r.bit);
        // A normal rule fires when the bit is set and an inverted one when it is clear; both cases
        // meet in this one test.
        if (set == r.whenClear) continue;
        a->CapsA |= r.a;
        a->CapsB |= r.b;
        a->CapsC |= r.c;
        a->CapsD |= r.d;
    }
    a->FlatbedMaxWidth = GetBe16(q + 0x51);
    a->FlatbedMaxLength = GetBe16(q + 0x53);
    a->ADFMaxWidth = GetBe16(q + 0x55);
    a->ADFMaxLength = GetBe16(q + 0x57);
    a->OpticalRes = GetBe16(q + 0x59);
    a->MaxOpticalXRes = mfp ? 9600 : ResWord(q, 0x28);
    a->MaxOpticalYRes = mfp ? 9600 : ResWord(q, 0x2A);
    a->MaxXRes = mfp ? 9600 : ResWord(q, 0x2C);
    a->MaxYRes = mfp ? 9600 : ResWord(q, 0x2E);
    const uint8_t types = q[0x24] & 0x70;
    // Bit 0x80 is always set. A type field of 0x10 adds 0x40, and 0x20 or 0x50 adds 0x20, so byte
    // 0x24 = 0x51 gives 0xA0.
    a->ImageTypes = 0x80 | (types == 0x10 ? 0x40 : 0) | ((types == 0x20 || types == 0x50) ? 0x20 : 0);
    a->ScanMethods = static_cast<uint16_t>(q[0x3E] | (Bit(q, 0x5E, 5) ? 0x04 : 0));
    a->InquiryBytes3C[0] = q[0x3C];
    a->InquiryBytes3C[1] = q[0x3D];
    a->HalftoneCount = q[0x3F];
    a->HalftoneCount2 = q[0x40];
    const uint8_t align[6] = {q[0x39], q[0x37], q[0x36], q[0x3A], q[0x3B], q[0x38]};
    std::memcpy(a->PixelAlignment, align, 6);
    // The transparency sizes are read only when bit 7 of byte 0x27 is clear, the same condition
    // under which the first capability rule fires.
    if (!Bit(q, 0x27, 7)) {
        a->TransparencyMaxWidth = GetBe16(q + 0x4D);
        a->TransparencyMaxLength = GetBe16(q + 0x4F);
    }
    a->InquiryWord4B = GetBe16(q + 0x4B);
    a->ButtonCount = q[0x5C];
    optionBits_ = OptionsFrom(q);

    const bool sizeOk = a->FlatbedMaxWidth > 1900 && a->FlatbedMaxLength > 2550;
    // cachedEx_ keeps the uncut record, with CapsA bit 4 and the device's alignment bytes, even
    // when the size check fails. SET WINDOW reads its halftone count and CapsA bit 1 from it,
    // while the caller gets bit 4 cleared and the fixed alignment.
    cachedEx_ = *a;
    a->CapsA &= ~B(4);
    const uint8_t callerAlign[6] = {8, 1, 1, 8, 8, 2};
    std::memcpy(a->PixelAlignment, callerAlign, 6);
    return sizeOk ? true : Fail(kStatusFlatbedSize);
}

bool UsbScanner::GetScannerAbilityEx(ScannerAbilityEx* a) { return FillAbilityEx(a, false); }

bool UsbScanner::GetScannerStatus(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* status) {
    if (ReportDriverError(status, nullptr)) return true;
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
    const Codes codes = Take();
    uint8_t s = codes.byErrorCode;
    // A zero byte code paired with a detail code other than kNoDetail is reported as not ready
    // rather than as success.
    if (s == 0 && codes.dwErrorCode != 0 && codes.dwErrorCode != kNoDetail) s = kStatusNotReady;
    if (status) *status = s;
    return true;
}

bool UsbScanner::GetScannerStatusEx(uint8_t* a, uint8_t* b, uint8_t* c, uint32_t* status) {
    if (ReportDriverError(nullptr, status)) return true;
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
    const Codes codes = Take();
    // The detail code takes precedence, and the byte code is used only when the detail is zero.
    if (status) *status = codes.dwErrorCode != 0 ? codes.dwErrorCode : codes.byErrorCode;
    return true;
}

bool UsbScanner::SetSpeedMode(uint8_t mode) {
    ext_.bSpeedMode = mode == 1;
    return true;
}

bool UsbScanner::GetLightStatus(uint8_t* status) {
    uint8_t s = 0;
    // SetScanParameter reads the same one-byte item and treats 0 as off and 2 as warming.
    if (ReadData10(0xA0, 1, 0, &s) != 0) return false;
    if (status) *status = s;
    return true;
}

bool UsbScanner::LampOn() {
    const uint8_t on = 1;
    // After switching the lamp on, TEST UNIT READY must also succeed for the call to report
    // success.
    if (SendData10(0xA0, 0, 1, &on) != 0) return false;
    const uint8_t tur[6] = {kTestUnitReady};
    return OutWithoutIntermediateData(tur, sizeof tur) == 0;
}

bool UsbScanner::LampOff() {
    const uint8_t off = 0;
    return SendData10(0xA0, 0, 1, &off) == 0;
}

bool UsbScanner::SetGammaTable(const uint8_t* table, int channel, int entries) {
    if (!table || entries <= 0 || entries > 0xFFFFFF) return Fail(kStatusBadParameter);
    return SendData10(0x81, static_cast<uint16_t>(channel - 1), static_cast<uint32_t>(entries), table) == 0;
}

bool UsbScanner::SetGamma16BitTable(const uint16_t* table, int channel, int) {
    if (!table) return Fail(kStatusBadParameter);
    const uint16_t qualifier = (channel >= 1 && channel <= 3) ? static_cast<uint16_t>(channel - 1) : 1;
    return SendData10(0x81, qualifier, 512, table) == 0;
}

bool UsbScanner::DetectOtherAccessories(uint8_t* buffer, uint32_t length) {
    if (buffer) std::memset(buffer, 0, length);
    // Without option bit 5 (byte 0x5D bit 7) the call succeeds with the buffer zeroed.
    // GetADFStatus then reads that as no paper.
    if (!(optionBits_ & B(5))) return true;
    uint8_t reply[8] = {};
    if (ReadData10(0x64, sizeof reply, 0, reply) != 0) return false;
    // Only the low bit of each of the first two reply bytes is passed on, each within the caller's
    // length.
    if (buffer && length > 0) buffer[0] = reply[0] & 1;
    if (buffer && length > 1) buffer[1] = reply[1] & 1;
    return true;
}

}  // namespace tq482::scanner
