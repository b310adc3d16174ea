// The MFP forms of the panel, NVRAM and printable-area services.
#include "scanner/api/mfp_scanner.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/locations/locations.h"
#include "platform/registry/registry.h"
#include "scanner/api/mfp_nvram_image.h"
#include "scanner/transport/command_block.h"
#include "scanner/transport/nvram_access.h"

namespace tq482::scanner {
namespace {

// Implements the MFP panel, calibration-value, printable-area and NVRAM-image services using
// ReadData10/SendData10 with the data-type codes below, and NvramRead/NvramWrite at fixed
// addresses. The panel calls share one cached panel block (LoadPanelInfo). A push-button script is
// turned into a list of key codes, which are then sent one per transfer. The two image services
// differ only in whether the device's current contents are read first. Both build a full image
// with BuildMfpImage, write it in pieces, and can dump it to files when a registry switch is set.
constexpr uint8_t kDtPrintableArea = 0x42;
constexpr uint8_t kDtPanelInfo = 0x6D;
constexpr uint8_t kDtPanel = 0x6E;
// Detail code set together with kStatusBadParameter when either image path meets a machine type
// BuildMfpImage does not know.
constexpr uint32_t kDetailUnknownMachine = 2005;

// NVRAM addresses of the calibration and printable-area values: vertical magnification takes 4
// bytes, skew 8, edge data 4, printable area 8.
constexpr uint16_t kVerticalMag = 0x26E;
constexpr uint16_t kSkew = 0x272;
constexpr uint16_t kAdjustEdge = 0x27A;
constexpr uint16_t kPrintableArea = 0x260;

// Panel key codes of the simulated key presses.
enum Key : uint16_t {
    kMenu = 0xFBF7,
    kDown = 0xFBFB,
    kSelect = 0xFBFE,
    kBack = 0xEFEF,
    kStart = 0xEFFB,
};
constexpr uint16_t kDigits[10] = {0xF7F7, 0xF7FB, 0xF7FE, 0xF7EF, 0xFBDF, 0xF7FD, 0xF7DF, 0xFBBF, 0xF77F, 0xF7BF};

// A count of 0 adds nothing, which is how a menu entry needing zero downs is keyed.
void Repeat(std::vector<uint16_t>& keys, uint16_t key, int times) { keys.insert(keys.end(), times, key); }

// The key presses of a script, or empty when the script is not one the
// panel knows (nothing is pressed then).
std::vector<uint16_t> ScriptKeys(const PushButtonScript& s) {
    std::vector<uint16_t> k;
    // Only script magic 5 is accepted. Anything else returns empty, and SetSimulatePushButton
    // turns that into a bad-parameter failure before any key is sent.
    if (s.Magic != 5) return {};
    k.push_back(kMenu);
    Repeat(k, kDown, 7);
    k.push_back(kSelect);
    Repeat(k, kDown, 4);
    Repeat(k, kSelect, 2);
    k.push_back(kBack);
    if (s.FirstMenu != 0) {
        // Menu entry by value: 9 -> 7 downs, 4 -> 6, 1 -> 5, 8 -> 4, 7 -> 3, 6 -> 2, 3 -> 1, 2 -> 0.
        static constexpr int kFirst[10] = {-1, 5, 0, 1, 6, -1, 2, 3, 4, 7};
        static constexpr int kSecond[4] = {-1, 0, 2, 1};
        // FirstMenu 0 skips this block. Otherwise FirstMenu 5 or 10 and above, or SecondMenu 0 or
        // 4 and above, rejects the whole script, so no partial sequence is pressed. Example:
        // SecondMenu 2 maps to 2 downs, and 3 to 1.
        const int first = s.FirstMenu < 10 ? kFirst[s.FirstMenu] : -1;
        const int second = s.SecondMenu < 4 ? kSecond[s.SecondMenu] : -1;
        if (first < 0 || second < 0) return {};
        k.push_back(kMenu);
        Repeat(k, kDown, 6);
        k.insert(k.end(), {kSelect, kDown, kSelect});
        Repeat(k, kDown, first);
        k.push_back(kSelect);
        k.insert(k.end(), {kMenu, kSelect, kDown, kSelect});
        Repeat(k, kDown, second);
        k.push_back(kSelect);
    }
    // The value is keyed as its thousands digit and its hundreds, each when
    // it is a single digit.
    const unsigned thousands = s.Value / 1000u, hundreds = s.Value / 100u;
    // Example: Value 500 gives thousands 0 and hundreds 5, keying digits 0 then 5. Value 1500
    // gives 1 and 15, so only digit 1 is keyed. Value 10000 keys neither digit, only Start.
    if (thousands <= 9) k.push_back(kDigits[thousands]);
    if (hundreds <= 9) k.push_back(kDigits[hundreds]);
    k.push_back(kStart);
    return k;
}

// An empty mapped path skips the dump. The file is opened for append, so each call adds to what
// earlier calls wrote, and write errors are not reported.
void AppendFile(const char* windowsPath, const uint8_t* data, size_t length) {
    const std::filesystem::path p = platform::MapWindowsPath(windowsPath);
    if (p.empty()) return;
    std::ofstream out(p, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
}

}  // namespace

bool MfpScanner::LoadPanelInfo() {
    // The block is read once per object. A failed read leaves the flag clear, so the next call
    // tries again.
    if (havePanelInfo_) return true;
    uint8_t block[40] = {};
    if (ReadData10(kDtPanelInfo, sizeof block, 0, block) != 0) return false;
    // GetBe16 decodes big-endian pairs; the sixteen fields occupy bytes 2..33 of the 40-byte
    // block.
    for (size_t i = 0; i < panelFields_.size(); ++i) panelFields_[i] = GetBe16(block + 2 + 2 * i);
    havePanelInfo_ = true;
    return true;
}

bool MfpScanner::GetLCDText(char* buffer) {
    if (!buffer) return Fail(kStatusBadParameter);
    if (!LoadPanelInfo()) return false;
    // The caller's buffer holds COBALT_LCD_TEXT_MAX characters and a terminator.
    const uint32_t length = std::min<uint32_t>(panelFields_[1], COBALT_LCD_TEXT_MAX);
    // The zero fill puts a terminator after the copied text; a length of 0 skips the read and
    // hands back an empty string.
    char text[COBALT_LCD_TEXT_MAX + 1] = {};
    if (length > 0 && ReadData10(kDtPanel, length, 1, text) != 0) return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

bool MfpScanner::SendButtonID(uint16_t code) {
    if (!LoadPanelInfo()) return false;
    uint8_t data[2];
    PutBe16(data, code);
    // The panel block must have loaded even though its fields are not used here; if that read
    // fails, no button code is sent.
    return SendData10(kDtPanel, 3, 0, sizeof data, data) == 0;
}

bool MfpScanner::SetSimulatePushButton(const void* record) {
    if (!record) return Fail(kStatusBadParameter);
    PushButtonScript s;
    // The script is copied into a local, so the caller's record needs no particular alignment.
    std::memcpy(&s, record, sizeof s);
    const std::vector<uint16_t> keys = ScriptKeys(s);
    if (keys.empty()) return Fail(kStatusBadParameter);
    // Keys go out in order, one per transfer. The first failing send stops the sequence and
    // returns false, and the presses already sent stay made.
    for (uint16_t key : keys) {
        uint8_t data[2];
        PutBe16(data, key);
        if (SendData10(kDtPanel, 0, 3, sizeof data, data) != 0) return false;
    }
    return true;
}

bool MfpScanner::SetImageVerticalMag(uint32_t value) {
    uint8_t data[4];
    std::memcpy(data, &value, 4);  // stored as the caller gives it
    return NvramWrite(*this, kVerticalMag, data, 4);
}

bool MfpScanner::GetImageVerticalMag(uint32_t* value) {
    if (!value) return Fail(kStatusBadParameter);
    uint8_t data[4];
    if (!NvramRead(*this, kVerticalMag, data, 4)) return false;
    std::memcpy(value, data, 4);
    return true;
}

bool MfpScanner::SetImgSkewDegree(uint32_t a, uint32_t b) {
    uint8_t data[8];
    // Unlike vertical magnification, both skew words are stored big-endian, and GetImgSkewDegree
    // decodes them the same way.
    PutBe32(data, a);
    PutBe32(data + 4, b);
    return NvramWrite(*this, kSkew, data, sizeof data);
}

bool MfpScanner::GetImgSkewDegree(uint32_t* a, uint32_t* b) {
    if (!a || !b) return Fail(kStatusBadParameter);
    uint8_t data[8];
    if (!NvramRead(*this, kSkew, data, sizeof data)) return false;
    *a = GetBe32(data);
    *b = GetBe32(data + 4);
    return true;
}

bool MfpScanner::SetAdjEdgeData(uint16_t a, uint16_t b) {
    uint8_t data[4];
    PutBe16(data, a);
    PutBe16(data + 2, b);
    return NvramWrite(*this, kAdjustEdge, data, sizeof data);
}

bool MfpScanner::GetAdjEdgeData(uint16_t* a, uint16_t* b) {
    if (!a || !b) return Fail(kStatusBadParameter);
    uint8_t data[4];
    if (!NvramRead(*this, kAdjustEdge, data, sizeof data)) return false;
    *a = GetBe16(data);
    *b = GetBe16(data + 2);
    return true;
}

bool MfpScanner::SendPrintableArea(const void* record) {
    if (!record) return Fail(kStatusBadParameter);
    // Converted in a copy: the caller's record keeps its byte order.
    PrintableAreaRecord r;
    std::memcpy(&r, record, sizeof r);
    uint8_t data[sizeof r];
    for (int i = 0; i < 4; ++i) PutBe16(data + 2 * i, r.Values[i]);
    std::memcpy(data + 8, r.Extra, sizeof r.Extra);
    return SendData10(kDtPrintableArea, 0, sizeof data, data) == 0;
}

bool MfpScanner::ReadPrintableArea(void* record) {
    if (!record) return Fail(kStatusBadParameter);
    uint8_t data[8];
    if (!NvramRead(*this, kPrintableArea, data, sizeof data)) return false;
    PrintableArea a;
    // Example: reply words A, B, C, D land in the record as A, C, B, D.
    static constexpr int kOrder[4] = {0, 2, 1, 3};  // record word receiving reply word i
    for (int i = 0; i < 4; ++i) a.Values[kOrder[i]] = GetBe16(data + 2 * i);
    std::memcpy(record, &a, sizeof a);
    return true;
}

bool MfpScanner::ReadNVRAMData(uint32_t address, uint32_t length, void* buffer) {
    // Address is bounded first, so kNvramSize - address cannot wrap. An address equal to
    // kNvramSize passes only with length 0.
    if (!buffer || address > kNvramSize || length > kNvramSize - address) return Fail(kStatusBadParameter);
    return NvramRead(*this, static_cast<uint16_t>(address), static_cast<uint8_t*>(buffer), length);
}

bool MfpScanner::CheckNVMData(const void* record) {
    if (!record) return Fail(kStatusBadParameter);
    NvmCheckRecord r;
    std::memcpy(&r, record, sizeof r);
    // strnlen is limited to the field, so a type filling it without a terminator counts as full
    // length and fails; only exactly 7 characters pass.
    if (strnlen(r.MachineType, sizeof r.MachineType) != 7) return Fail(kStatusBadParameter);
    uint8_t stored[24];
    if (!NvramRead(*this, mfp_nvram::kMachineType, stored, sizeof stored)) return false;
    // A match needs the first 7 stored bytes equal and stored byte 7 zero, so a longer stored type
    // does not match.
    return std::memcmp(stored, r.MachineType, 7) == 0 && stored[7] == 0 ? true : Fail(kStatusBadParameter);
}

bool MfpScanner::BuildAndWriteImage(const char* machineType, bool repair) {
    // At most 8 bytes are read, so the caller's type need not be terminated within them.
    const std::string type(machineType, strnlen(machineType, 8));
    NvramImage current{};
    if (repair) {
        // On repair the type is checked before the 2048-byte device read, so an unknown type costs
        // no transfer. On initialise only BuildMfpImage's empty result catches it.
        if (!FindMachineType(type)) {
            Set(kStatusBadParameter, kDetailUnknownMachine);
            return false;
        }
        if (!NvramRead(*this, 0, current.data(), current.size())) return false;
    }
    const auto image = BuildMfpImage(type, repair ? &current : nullptr, TodayDate(),
                                     platform::MapWindowsPath("c:\\CobaltInitNVRam.ini"));
    if (!image) {
        Set(kStatusBadParameter, kDetailUnknownMachine);
        return false;
    }
    const uint8_t zero = 0;
    // Byte 0x7FC is zeroed first, then image bytes 0..0x7FB are written, then 0x7FD and 0x7FF are
    // zeroed. Byte 0x7FE and the image's last four bytes are never sent. The first failing write
    // ends the sequence with false.
    if (!NvramWrite(*this, 0x7FC, &zero, 1) || !NvramWrite(*this, 0, image->data(), 2044) ||
        !NvramWrite(*this, 0x7FD, &zero, 1) || !NvramWrite(*this, 0x7FF, &zero, 1))
        return false;

    platform::RegKey key;
    uint32_t dump = 0;
    // The dump runs only when the key opens, GETNVRAMDATA reads, and its value is non-zero; any
    // failure there skips the dump and still returns true.
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Pellwood\\TWAIN", key) ==
            platform::RegStatus::Ok &&
        key.GetDword("GETNVRAMDATA", dump) == platform::RegStatus::Ok && dump != 0) {
        AppendFile("c:\\SendNVRamData.txt", image->data(), image->size());
        NvramImage back{};
        // After a successful write, a failed read-back still makes the call return false.
        if (!NvramRead(*this, 0, back.data(), back.size())) return false;
        AppendFile("c:\\NVRamDataFromScanner.txt", back.data(), back.size());
    }
    return true;
}

bool MfpScanner::InitializeNVM(const void* record) {
    if (!record) return Fail(kStatusBadParameter);
    MfpServiceRecord r;
    std::memcpy(&r, record, sizeof r);
    // Initialise uses the record's InitMachineType and reads nothing from the device.
    return BuildAndWriteImage(r.InitMachineType, false);
}

bool MfpScanner::SetRepairValueToNVRam(const void* record) {
    if (!record) return Fail(kStatusBadParameter);
    MfpServiceRecord r;
    std::memcpy(&r, record, sizeof r);
    // Repair uses the record's RepairMachineType, keeping the device's own bytes outside the
    // builder's fields.
    return BuildAndWriteImage(r.RepairMachineType, true);
}

}  // namespace tq482::scanner
