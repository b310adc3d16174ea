// The device services of the scanner family: lamp and power, the front
// panel and the application list, NVRAM, the flash areas, firmware and the
// ASIC registers. Each is one or a few transactions; a failure leaves the
// transaction's status (or the service's own: 151 bad argument, 127 no
// memory, 163 no capability, 166/167 firmware download) in the ErrorState.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "platform/ini/profile.h"
#include "platform/locations/locations.h"
#include "scanner/api/mfp_nvram_image.h"
#include "scanner/api/usb_scanner.h"
#include "scanner/imageproc/correction.h"
#include "scanner/imageproc/rawdata.h"
#include "scanner/transport/command_block.h"
#include "scanner/transport/nvram_access.h"

namespace tq482::scanner {
namespace {

constexpr uint8_t kDtFirmwareVersion = 0x52;
constexpr uint8_t kDtFlashDirectory = 0x6A;
constexpr uint8_t kDtFlashArea = 0x6B;
constexpr uint8_t kDtFlashWrite = 0x86;
constexpr uint8_t kDtFirmware = 0x90;
constexpr uint8_t kDtLamp = 0xA0;
constexpr uint8_t kDtPowerSave = 0xA2;
constexpr uint8_t kDtAsic = 0xB0;
constexpr uint8_t kDtAppList = 0xC1;
constexpr uint8_t kDtFinish = 0xC2;
constexpr uint8_t kDtNvramRead = 0x69;
constexpr uint8_t kStatusNoCapability = 163;
constexpr uint8_t kStatusNoFirmwareFile = 166;
constexpr uint8_t kStatusNoDownload = 167;
constexpr uint8_t kStatusSystem = 250;
constexpr uint8_t kStatusAllocation = 152;
constexpr uint32_t kDetailAllocation = 2006;
constexpr uint32_t kFlashTransfer = 0x8000;
constexpr uint32_t kMaxTransfer = 0xFFFFFF;  // 24-bit transfer length
// The application-list key: four ASCII letters, the same in every build.
constexpr uint8_t kAppListKey[4] = {'T', 'Q', 'A', 'L'};

// Scanner products whose image carries the option byte at 0x104, and the one
// that gets 24 bytes of 0xFF at 0x4AD.
constexpr uint16_t kOptionByteProducts[] = {0x3010, 0x3011, 0x3012, 0x0201, 0x0202};
constexpr uint16_t kFfBlockProduct = 0x0A10;
// The ten model bytes of the "RZ7710" image, at 0x3F0.
constexpr uint8_t kRz7710ModelBytes[10] = {0x52, 0x5A, 0x77, 0x10, 0x01, 0x00, 0x02, 0x58, 0x09, 0x60};

uint32_t Bit(int n) { return 1u << n; }

// "d.dd" -> 100 d + 10 d + d; a text whose second character is not a point is 0.
int VersionNumber(const uint8_t* t) {
    if (t[1] != '.' || !std::isdigit(t[0]) || !std::isdigit(t[2]) || !std::isdigit(t[3])) return 0;
    return (t[0] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
}

// A product id may become a file name only when it names nothing else.
bool SafeFileName(const std::string& s) {
    if (s.empty() || s.find('/') != std::string::npos || s.find("..") != std::string::npos) return false;
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The colour matrices GetControlPanelParm sends when none was sent since the
// last scan parameters: identity in colour, luminance weights in grey
// (coefficients x 10000).
imageproc::ColorMatrix DefaultMatrix(bool colour) {
    imageproc::ColorMatrix m;
    m.dimension = 3;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            static constexpr int32_t kGrey[3] = {2990, 5870, 1140};
            m.coefficient[r * 3 + c] = colour ? (r == c ? 10000 : 0) : kGrey[c];
        }
    return m;
}

}  // namespace

// --- lamp, power, paper ---

bool UsbScanner::SetPowerSaveTime(uint16_t minutes) {
    // The minutes go to the device as a big-endian 16-bit value, so a value of 300 travels as the
    // bytes 0x01 0x2C.
    uint8_t v[2];
    PutBe16(v, minutes);
    return SendData10(kDtPowerSave, 0, 2, v) == 0;
}

bool UsbScanner::FlatbedTransLightSwitch(uint8_t selector) {
    // Only selectors 0 and 2 are accepted. The lamp is switched only when the accessory report
    // shows bit 0 of its second byte, which marks a transparency unit.
    if (selector != 0 && selector != 2) return Fail(kStatusBadParameter);
    uint8_t accessories[2] = {};
    if (!DetectOtherAccessories(accessories, sizeof accessories)) return false;
    if (!(accessories[1] & 1)) return Fail(kStatusBadParameter);  // no transparency unit
    // Selector 0 sends lamp code 4, and selector 2 sends lamp code 3.
    const uint8_t lamp = selector == 0 ? 4 : 3;
    return SendData10(kDtLamp, 0, 1, &lamp) == 0;
}

bool UsbScanner::DoPaperFeed() {
    // The command block is nine bytes: the object-position opcode, then 0x02, then zeros.
    const uint8_t cmd[9] = {kObjectPosition, 0x02};
    return OutWithoutIntermediateData(cmd, sizeof cmd) == 0;
}

// --- buttons ---

bool UsbScanner::CheckPushButton(uint16_t* button) {
    // The pointer may be null. Otherwise it always receives 131, and the call always succeeds.
    if (button) *button = 131;
    return true;
}

bool UsbScanner::InitialButton(void* record) {
    if (!record) return Fail(kStatusBadParameter);
    ScannerAbilityEx ex{};
    // The record is written even when the ability query fails; ButtonCount then stays at zero. The
    // return value reports only that query.
    const bool ok = GetScannerAbilityEx(&ex);
    ButtonInfo info{3, ex.ButtonCount};
    std::memcpy(record, &info, sizeof info);
    return ok;
}

// --- front panel ---

bool UsbScanner::SetLCD_String(const char* text, uint32_t length) {
    // A null text is allowed only with a length of zero. Because the length is checked against the
    // maximum, it fits in the single byte that carries it.
    if (length > COBALT_LCD_TEXT_MAX || (!text && length > 0)) return Fail(kStatusBadParameter);
    // The payload is a four-byte header (0x00, 0xFF, 0xFF, then the text length) followed by the
    // text itself, sent as flash-write data with parameter 0.
    std::vector<uint8_t> data{0x00, 0xFF, 0xFF, static_cast<uint8_t>(length)};
    data.insert(data.end(), text, text + length);
    return SendData10(kDtFlashWrite, 0, static_cast<uint32_t>(data.size()), data.data()) == 0;
}

bool UsbScanner::ReadDirectory(FlashDirectory& d) {
    // The directory arrives as 40 bytes. Its eight 32-bit fields start at offset 2 and are
    // big-endian on the wire, so they must be swapped before the bytes are copied over the struct.
    uint8_t raw[40] = {};
    if (ReadData10(kDtFlashDirectory, sizeof raw, 0, raw) != 0) return false;
    // The eight 32-bit fields from offset 2 to host order, in place.
    for (int i = 0; i < 8; ++i) {
        const uint32_t v = GetBe32(raw + 2 + 4 * i);
        std::memcpy(raw + 2 + 4 * i, &v, 4);
    }
    std::memcpy(&d, raw, sizeof d);
    return true;
}

bool UsbScanner::ReadFlashArea(uint8_t area, uint8_t* buffer, uint32_t length) {
    // The area is read in chunks of at most 0x8000 bytes, each chunk tagged with the area number.
    // For example, a length of 0x12000 takes three reads: 0x8000, 0x8000, then 0x2000. A length of
    // zero reads nothing and succeeds.
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = std::min(kFlashTransfer, length - done);
        if (ReadData10(kDtFlashArea, n, area, buffer + done) != 0) return false;
        done += n;
    }
    return true;
}

bool UsbScanner::GetLCD_String(char* buffer, uint32_t* length) {
    if (!buffer || !length) return Fail(kStatusBadParameter);
    FlashDirectory d{};
    if (!ReadDirectory(d)) return false;
    // The caller's capacity is checked only against the text part. On success, *length is
    // overwritten with the number of bytes copied.
    if (*length < d.SecondLength) return Fail(kStatusBadParameter);
    // The text sits after the first part of area 2, so both parts are read. The sum is taken in 64
    // bits so that two large 32-bit lengths cannot wrap around to a small total.
    const uint64_t total = uint64_t{d.FirstLength} + d.SecondLength;
    if (total > kMaxTransfer) return Fail(kStatusBadParameter);  // not a directory this driver can trust
    std::vector<uint8_t> area;
    try {
        area.resize(total);
    } catch (const std::bad_alloc&) {
        Set(kStatusNoMemory, kDetailAllocation);
        return false;
    }
    if (!ReadFlashArea(2, area.data(), static_cast<uint32_t>(total))) return false;
    std::memcpy(buffer, area.data() + d.FirstLength, d.SecondLength);
    *length = d.SecondLength;
    return true;
}

bool UsbScanner::SetControlPanelParm(int index, uint8_t value) {
    uint8_t data[3] = {0xFF, 0xFF, 0xFF};
    // The three parameters are stored in reverse: index 0 is the last byte. The other two bytes
    // stay 0xFF, and an index outside 0..2 sends all three bytes as 0xFF.
    if (index >= 0 && index <= 2) data[2 - index] = value;
    return SendData10(kDtFlashWrite, 0, sizeof data, data) == 0;
}

bool UsbScanner::GetControlPanelParm(int index, uint8_t* value) {
    if (!value || index < 0 || index > 2) return Fail(kStatusBadParameter);
    if (!ext_.bMatrixSent) {
        // Image mode 4 takes the colour identity matrix, and every other mode takes the grey
        // weights.
        const imageproc::ColorMatrix m = DefaultMatrix(ext_.wImageMode == 4);
        if (!SetColorMatrix(&m)) return false;
    }
    FlashDirectory d{};
    if (!ReadDirectory(d)) return false;
    // The parameters are the first three bytes of area 2, in the reversed order that
    // SetControlPanelParm writes, so the first part of area 2 must hold at least three bytes.
    if (d.FirstLength < 3) return Fail(kStatusBadParameter);
    uint8_t params[3] = {};
    if (!ReadFlashArea(2, params, sizeof params)) return false;
    *value = params[2 - index];
    return true;
}

bool UsbScanner::ReadLcdInformation(void* record) {
    if (!record) return Fail(kStatusBadParameter);
    uint8_t r[32] = {};
    if (ReadData10(kDtAppList, sizeof r, 1, r) != 0) return false;
    LcdInformation info{r[0], r[1], GetBe16(r + 4), GetBe16(r + 4), r[6], r[7]};
    std::memcpy(record, &info, sizeof info);
    return true;
}

// --- application list ---

bool UsbScanner::ReadAppList(uint16_t* value) {
    // The first two bytes of the reply hold the list value, big-endian. The value pointer may be
    // null, in which case the reply is read and then discarded.
    uint8_t r[4] = {};
    if (ReadData10(kDtAppList, sizeof r, 0, r) != 0) return false;
    if (value) *value = GetBe16(r);
    return true;
}

bool UsbScanner::SendAppList(uint16_t value) {
    // The four-byte block carries the value in its first two bytes and zeros in the rest.
    // Parameter 0 sends the list, 1 sends the list block, and 2 sends the key.
    uint8_t data[4] = {};
    PutBe16(data, value);
    return SendData10(kDtAppList, 0, sizeof data, data) == 0;
}

bool UsbScanner::SendApplistAndCheckSum(uint32_t length, const void* data) {
    // The length travels as one byte: a longer block would be cut, so it is refused.
    if (length > COBALT_APPLIST_MAX || (!data && length > 0)) return Fail(kStatusBadParameter);
    return SendData10(kDtAppList, 1, length, data) == 0;
}

bool UsbScanner::SendApplistKey() { return SendData10(kDtAppList, 2, sizeof kAppListKey, kAppListKey) == 0; }

// --- NVRAM ---

bool UsbScanner::ReadNVMData(void* record) {
    if (!record) return Fail(kStatusBadParameter);
    uint8_t r[128] = {};
    if (ReadData10(kDtNvramRead, sizeof r, 0, r) != 0) return false;
    // The record starts as a copy of the caller's, so any fields not filled here keep the values
    // the caller gave.
    NvmDataRecord rec;
    std::memcpy(&rec, record, sizeof rec);
    // The 128-byte reply holds four big-endian 32-bit numbers at offset 0, fourteen big-endian
    // 16-bit words at offset 16, and text from offset 46.
    for (int i = 0; i < 4; ++i) rec.Numbers[i] = GetBe32(r + 4 * i);
    for (int i = 0; i < 14; ++i) rec.Words[i] = GetBe16(r + 16 + 2 * i);
    std::memcpy(rec.Text, r + 46, sizeof rec.Text);
    std::memcpy(record, &rec, sizeof rec);
    return true;
}

bool UsbScanner::ReadNVRAM(void* buffer, uint32_t length) {
    // The read always starts at NVRAM address 0, so the length is bounded by the size of the
    // NVRAM.
    if (!buffer || length > kNvramSize) return Fail(kStatusBadParameter);
    return NvramRead(*this, 0, static_cast<uint8_t*>(buffer), length);
}

bool UsbScanner::TestNVM() {
    // Each pair is an NVRAM address and the 16-bit word written there as a test.
    static constexpr std::pair<uint16_t, uint16_t> kTests[] = {{0x10, 10}, {0x1C, 20}, {0x24, 30}};
    NvramWriteGuard guard(*this, Guarded());
    if (!guard.Begin()) return guard.End(false);
    for (const auto& [address, word] : kTests) {
        uint8_t saved[2], test[2], back[2] = {};
        std::memcpy(test, &word, 2);  // host byte order, as the device test expects
        // The original two bytes are read first, so the test leaves the address as it found it
        // once the restore succeeds.
        if (!NvramRead(*this, address, saved, 2)) return guard.End(false);
        bool ok = NvramWrite(*this, address, test, 2) && NvramRead(*this, address, back, 2);
        // The saved bytes go back whatever happened; the first failure is the one reported.
        const Codes failure = Get();
        const bool restored = NvramWrite(*this, address, saved, 2);
        if (!ok) Set(failure.byErrorCode, failure.dwErrorCode);
        ok = ok && restored;
        // A read-back that differs from what was written fails the test with status 151.
        if (ok && std::memcmp(back, test, 2) != 0) {
            Set(kStatusBadParameter, 0);
            ok = false;
        }
        if (!ok) return guard.End(false);
    }
    return guard.End(true);
}

bool UsbScanner::SetMemberOfStructure(int, int, const void* table, int, int) {
    if (!table) return Fail(kStatusBadParameter);
    // Work on a copy: the caller's table keeps its byte order.
    ToneCurveTable t{};
    // The header is taken in host order. Bits 8 to 11 give the point count, bit 5 selects a curve,
    // and bits 3 to 4 choose which curve.
    std::memcpy(&t.Header, table, sizeof t.Header);
    const uint32_t header = t.Header;
    const uint32_t n = (header >> 8) & 0xF;
    if (n > COBALT_TONE_CURVE_MAX_POINTS) return Fail(kStatusBadParameter);
    // The points follow the four header bytes as 2n 16-bit values: n x values, then n y values.
    std::memcpy(t.Points, static_cast<const uint8_t*>(table) + 4, 4 * n);

    uint16_t xAddress = 0x80;
    if (n > 0 && (header & Bit(5))) {
        static constexpr uint16_t kCurves[4] = {0, 0x50, 0x60, 0x70};
        // Take header 0x328 as an example: n = 3, bit 5 is set, and (0x328 >> 3) & 3 = 1, so x
        // goes to 0x50. Selector 0 is refused. Without bit 5, x goes to 0x80.
        xAddress = kCurves[(header >> 3) & 3];
        if (xAddress == 0) return Fail(kStatusBadParameter);
    }
    NvramWriteGuard guard(*this, Guarded());
    if (!guard.Begin()) return guard.End(false);
    // A curve with no points writes the default pair (255, then 0x10001) at 0x48 and marks the
    // colour filter as reset.
    if (n == 0) {
        uint8_t reset[8];
        PutBe32(reset, 255);
        PutBe32(reset + 4, 0x10001);
        const bool ok = NvramWrite(*this, 0x48, reset, sizeof reset);
        if (ok) resetColorFilter_ = true;
        return guard.End(ok);
    }
    resetColorFilter_ = false;
    // The arrays are sized for the largest allowed curve, and n was checked against that maximum
    // above.
    uint8_t x[2 * COBALT_TONE_CURVE_MAX_POINTS], y[2 * COBALT_TONE_CURVE_MAX_POINTS];
    for (uint32_t i = 0; i < n; ++i) {
        PutBe16(x + 2 * i, t.Points[i]);
        PutBe16(y + 2 * i, t.Points[n + i]);
    }
    // The count pair stored at 0x4E is the number of points followed by 1. It is written after
    // both coordinate arrays.
    const uint8_t count[2] = {static_cast<uint8_t>(n), 1};
    const bool ok = NvramWrite(*this, xAddress, x, 2 * n) && NvramWrite(*this, 0x90, y, 2 * n) &&
                    NvramWrite(*this, 0x4E, count, sizeof count);
    return guard.End(ok);
}

bool UsbScanner::InitializeNVM(const void* record) {
    if (!record) return Fail(kStatusBadParameter);
    NvmServiceRecord rec;
    std::memcpy(&rec, record, sizeof rec);
    const uint16_t pid = UsbProductId();
    // Product bytes in the inquiry data start at offset 16.
    const bool rz7710 = std::memcmp(Inquiry() + 16, "RZ7710", 6) == 0;

    // The image is zero except for 0xFF over 0x700 to 0x7FB, a four-byte marker at 0x7FC, and, for
    // the RZ7710, the model bytes at 0x3F0.
    std::array<uint8_t, kNvramSize> image{};
    std::fill(image.begin() + 0x700, image.begin() + 0x7FC, 0xFF);
    const uint8_t marker[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(&image[0x7FC], marker, 4);
    if (rz7710) std::memcpy(&image[0x3F0], kRz7710ModelBytes, sizeof kRz7710ModelBytes);
    // While the image is written the write-enable byte in it stays set: a zero
    // there would end the write permission half-way. The guard clears it last.
    if (Guarded()) image[kNvramWriteEnable] = 1;

    NvramWriteGuard guard(*this, Guarded());
    if (!guard.Begin()) return guard.End(false);
    bool ok = true;
    // The whole image goes out first in 128-byte blocks, and the first failure stops the loop. The
    // writes after it then overwrite single fields of the fresh image.
    for (uint32_t block = 0; ok && block < kNvramSize / 128; ++block)
        ok = NvramWrite(*this, static_cast<uint16_t>(block * 128), &image[block * 128], 128);
    uint8_t date[6];
    const auto today = TodayDate();
    // The date is stored as three big-endian 16-bit values at 0x1C.
    for (int i = 0; i < 3; ++i) PutBe16(date + 2 * i, today[i]);
    ok = ok && NvramWrite(*this, 0x1C, date, sizeof date);
    // The 24 identification bytes from the caller's record are written at 0x2E.
    ok = ok && NvramWrite(*this, 0x2E, reinterpret_cast<const uint8_t*>(rec.Identification), 24);
    if (ok && std::find(std::begin(kOptionByteProducts), std::end(kOptionByteProducts), pid) !=
                  std::end(kOptionByteProducts))
        ok = NvramWrite(*this, 0x104, &rec.Option, 1);
    if (ok && pid == kFfBlockProduct) {
        uint8_t ff[24];
        std::memset(ff, 0xFF, sizeof ff);
        ok = NvramWrite(*this, 0x4AD, ff, sizeof ff);
    }
    if (ok && rz7710) ok = NvramWrite(*this, 0x400, rec.ModelBlock, sizeof rec.ModelBlock);
    return guard.End(ok);
}

// --- flash areas ---

bool UsbScanner::ReadFlashRAMInfo(void* directory) {
    if (!directory) return Fail(kStatusBadParameter);
    FlashDirectory d{};
    if (!ReadDirectory(d)) return false;
    // The figure the device reports is kept before any correction below. ReadFlashRAMData(area 3)
    // reads exactly that many bytes, so this call must come first.
    deviceCalibrationSize_ = d.CalibrationSize;
    std::array<uint8_t, 32> fmt{};
    if (ReadData10(imageproc::kDtCaliFormat, fmt.size(), 0, fmt.data()) != 0) return false;
    const imageproc::CaliFormat f = imageproc::ParseCaliFormat(fmt);
    // The size is recomputed from the calibration format as fmt[2] × 3 × width. For example, 2 × 3
    // × 5100 = 30600. When it differs, the caller sees this figure instead of the device's.
    const uint64_t expected = uint64_t{fmt[2]} * 3 * f.width;
    if (expected != d.CalibrationSize) d.CalibrationSize = static_cast<uint32_t>(expected);
    // Bit 0x04 is always set in the caller's copy of ContentFlags.
    d.ContentFlags |= 0x04;
    std::memcpy(directory, &d, sizeof d);
    return true;
}

bool UsbScanner::ReadFlashRAMData(void* buffer, uint32_t length, int area) {
    if (!buffer || area < 0 || area > 0xFF) return Fail(kStatusBadParameter);
    auto* out = static_cast<uint8_t*>(buffer);
    if (area == 3) {
        // Raw calibration data of the size the device last gave, copied as
        // read or each of its first size/3 bytes three times over.
        const uint32_t size = deviceCalibrationSize_;
        // When rawControl[16] is 4, the data is copied as it was read. Otherwise each of the first
        // size/3 bytes is written three times: a size of 10 copies 3 source bytes into 9 output
        // bytes, and 9 is also the length required.
        const bool asRead = calibration_.rawControl[16] == 4;
        if (size > kMaxTransfer || length < (asRead ? size : size / 3 * 3)) return Fail(kStatusBadParameter);
        std::vector<uint8_t> raw(size);
        if (ReadData10(imageproc::kDtRawCalibration, size, 0, raw.data()) != 0) return false;
        if (asRead) {
            std::memcpy(out, raw.data(), size);
        } else {
            for (uint32_t i = 0; i < size / 3; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = raw[i];
        }
        return true;
    }
    // Area 1 is a single read of at most 0x8000 bytes. Anything beyond that in the caller's length
    // is not read.
    if (area == 1) return ReadData10(kDtFlashArea, std::min(length, kFlashTransfer), 1, out) == 0;
    return ReadFlashArea(static_cast<uint8_t>(area), out, length);
}

bool UsbScanner::WriteFlashRAMData(const void* data, uint32_t length, int area) {
    // The area travels as the 16-bit parameter of the transfer, which is why it may go up to
    // 0xFFFF, where reads allow only 0xFF.
    if ((!data && length > 0) || area < 0 || area > 0xFFFF) return Fail(kStatusBadParameter);
    const auto* in = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    // Because this is a do-while loop, a length of zero still sends one empty transfer to the
    // area.
    do {
        const uint32_t n = std::min(kFlashTransfer, length - done);
        if (SendData10(kDtFlashWrite, static_cast<uint16_t>(area), n, in + done) != 0) return false;
        done += n;
    } while (done < length);
    return true;
}

// --- firmware ---

bool UsbScanner::DetectFirmwareStatus(void* record) {
    if (!record) return Fail(kStatusBadParameter);
    FirmwareStatus s{};
    if (ReadData10(kDtFirmware, sizeof s.Bytes, 0, s.Bytes) != 0) return false;
    // Bytes 0 and 2 of the status are exchanged before the record is handed to the caller.
    std::swap(s.Bytes[0], s.Bytes[2]);
    std::memcpy(record, &s, sizeof s);
    return true;
}

bool UsbScanner::GetFirmwareVersion(void* record) {
    if (!record) return Fail(kStatusBadParameter);
    uint8_t r[256] = {};
    if (ReadData10(kDtFirmwareVersion, sizeof r, 0, r) != 0) return false;
    FirmwareVersion v{};
    std::memcpy(v.Strings, r, sizeof r);
    std::memcpy(record, &v, sizeof v);
    return true;
}

bool UsbScanner::FreshInquiry(std::array<uint8_t, 96>& q) {
    const uint8_t inq[6] = {kInquiry, 0, 0, 0, kInquiryLength, 0};
    return InWithIntermediateData(inq, sizeof inq, q.data(), q.size()) == 0;
}

bool UsbScanner::DownLoadFirmware(const char* path) {
    uint8_t status[8] = {};
    if (ReadData10(kDtFirmware, sizeof status, 0, status) != 0) return false;
    // A first status byte of zero means no download takes place. Status 167 is recorded, yet the
    // call reports success.
    if (status[0] == 0) {
        Set(kStatusNoDownload, 0);
        return true;
    }
    std::array<uint8_t, 96> q{};
    // A fresh inquiry is issued here rather than using the cached one, and its product name (bytes
    // 16 to 31) has trailing spaces and NULs removed.
    if (!FreshInquiry(q)) return false;
    std::string product(reinterpret_cast<const char*>(q.data() + 16), 16);
    while (!product.empty() && (product.back() == ' ' || product.back() == '\0')) product.pop_back();

    std::filesystem::path file;
    if (path && *path) {
        file = path;
    } else {
        // Only a name that passes SafeFileName may build the default path, which is the product
        // name plus ".bin" in the system directory.
        if (!SafeFileName(product)) return Fail(kStatusBadParameter);
        file = platform::Locate(platform::Location::SystemDir) / (product + ".bin");
    }
    const uint8_t tur[6] = {kTestUnitReady};
    std::error_code ec;
    // A missing file is not a failure either: the device gets a test-unit-ready, status 166 is
    // recorded, and the call returns true.
    if (!std::filesystem::is_regular_file(file, ec)) {
        OutWithoutIntermediateData(tur, sizeof tur);
        Set(kStatusNoFirmwareFile, 0);
        return true;
    }
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return Fail(kStatusSystem);
    if (size == 0 || size > COBALT_FIRMWARE_MAX) return Fail(kStatusBadParameter);  // never sent cut short
    std::vector<uint8_t> image;
    try {
        // Four bytes are added past the image to hold the checksum.
        image.resize(size + 4);
    } catch (const std::bad_alloc&) {
        Set(kStatusAllocation, kDetailAllocation);
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(size))) return Fail(kStatusSystem);

    const std::filesystem::path profile = platform::Locate(platform::Location::WindowsDir) / "win.ini";
    if (platform::GetProfileInt(profile, "CALI_INFO", "CheckFirmVersion", 1) != 0 && product.size() >= 2) {
        // The image names its product; its version text lies 16 bytes after
        // that name. Only whole names and texts inside the image count.
        const std::string key = product.substr(0, product.size() - 1);
        const auto same = [](uint8_t a, char b) {
            return std::tolower(a) == std::tolower(static_cast<unsigned char>(b));
        };
        const auto end = image.begin() + static_cast<std::ptrdiff_t>(size);
        const auto it = std::search(image.begin(), end, key.begin(), key.end(), same);
        const size_t at = static_cast<size_t>(it - image.begin());
        if (it == end || at + 16 + 4 > size) return Fail(kStatusBadParameter);  // not this product's image
        // The device's version text is at inquiry offset 32. For example, a device at "1.05" (105)
        // against an image at "1.10" (110) downloads, while an equal or newer device skips the
        // download. A text that is not in "d.dd" form counts as 0.
        if (VersionNumber(q.data() + 32) >= VersionNumber(image.data() + at + 16))
            return OutWithoutIntermediateData(tur, sizeof tur) == 0;
    }
    uint32_t sum = 0;
    // The checksum is the sum of all image bytes, modulo 2^32, appended big-endian after the
    // image.
    for (size_t i = 0; i < size; ++i) sum += image[i];
    PutBe32(image.data() + size, sum);
    if (SendData10(kDtFirmware, 0, static_cast<uint32_t>(image.size()), image.data()) != 0) return false;
    // A test-unit-ready follows the download in every successful path.
    return OutWithoutIntermediateData(tur, sizeof tur) == 0;
}

bool UsbScanner::SaveFirmDebug() {
    FlashDirectory d{};
    if (!ReadDirectory(d)) return false;
    // Flag 0x08 in ContentFlags marks that a debug log is present. Without it, nothing is written
    // and the call succeeds.
    if (!(d.ContentFlags & 0x08)) return true;
    if (d.DebugLogSize > kMaxTransfer) return Fail(kStatusBadParameter);
    std::vector<uint8_t> log;
    try {
        log.resize(d.DebugLogSize);
    } catch (const std::bad_alloc&) {
        Set(kStatusNoMemory, kDetailAllocation);
        return false;
    }
    const std::filesystem::path dir = platform::Locate(platform::Location::Temp) / "heron";
    std::error_code ec;
    // An error creating the directory is ignored here. It surfaces only if the file then cannot be
    // opened.
    std::filesystem::create_directories(dir, ec);
    // The file is opened and truncated before the log is read, so a failed read leaves it empty.
    std::ofstream out(dir / "firmDebug.txt", std::ios::binary | std::ios::trunc);
    if (!out) return Fail(kStatusSystem);
    if (!ReadFlashArea(8, log.data(), d.DebugLogSize)) return false;
    out.write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));
    return out.good() ? true : Fail(kStatusSystem);
}

// The finish command carries no data.
bool UsbScanner::SendFinishCmd() { return SendData10(kDtFinish, 0, 0, nullptr) == 0; }

// --- ASIC registers ---

bool UsbScanner::SendAsicRegister(uint16_t address, uint8_t value) {
    // Bit 6 of the cached CapsD gates this call with status 163. WriteAsicRegister itself does no
    // capability check.
    if (!(cachedEx_.CapsD & Bit(6))) return Fail(kStatusNoCapability);
    return WriteAsicRegister(address, value);
}

bool UsbScanner::WriteAsicRegister(uint16_t address, uint8_t value) {
    uint8_t data[3];
    // The payload is the register address (big-endian) followed by the value byte.
    PutBe16(data, address);
    data[2] = value;
    return SendData10(kDtAsic, 0, sizeof data, data) == 0;
}

bool UsbScanner::ReadAsicRegister(uint16_t address, uint8_t* value) {
    uint8_t v = 0;
    // The register address travels as an extra argument of the read, and exactly one byte comes
    // back.
    if (ReadData10(kDtAsic, 1, 0, address, &v) != 0) return false;
    if (value) *value = v;
    return true;
}

}  // namespace tq482::scanner
