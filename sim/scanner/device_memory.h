// The simulated device's memory and services apart from scanning: NVRAM
// behind its address register, the flash areas with their directory, the
// front panel (parameters, text, button id, key presses), the application
// list, firmware identity and download, ASIC registers, the printable area
// and the power-save time. SimScanner owns one and calls it under its lock;
// nothing here is thread-safe on its own.
//
// Flash model (what the driver's flash operations meet):
//   directory  flags 31 (fax-capable, calibration data, debug log), first
//              length 0x8000 (panel block in area 2, phone book in area 1),
//              second length kTextAreaLength (panel text; phone-book upload)
//   area 1     the phone-book image (0x8000 bytes)
//   area 2     read: the panel block (parameters in bytes 0-2) then the text
//              area; write: the phone-book container is staged, and a 4-byte
//              write after at least second-length bytes is its checksum (the
//              32-bit sum, big-endian): a match turns the container's
//              phone-book item into area 1
//   area 8     the firmware debug log
//   area 0     write: 3 bytes set the panel parameters (0xFF keeps one); a
//              longer write is a text: 0x00, 0xFF, 0xFF, length, text
// Reads of an area continue where the last read of that area stopped; a
// directory read, or a read of another area, starts again at the beginning.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tq482::sim {

inline constexpr uint32_t kNvramBytes = 2048;
inline constexpr uint32_t kPhoneBookBytes = 0x8000;
inline constexpr uint32_t kPanelBlockLength = 0x8000;
inline constexpr uint32_t kTextAreaLength = 0x8080;  // >= the phone-book upload (32888 bytes)
inline constexpr size_t kPanelTextMax = 80;
inline constexpr uint8_t kAppEntries = 10;           // application entries the panel shows
inline constexpr uint8_t kAppEntryWidth = 12;        // bytes per entry

// A device answer: data (reads) and GOOD, or CHECK CONDITION with a sense.
struct MemoryReply {
    bool ok = true;
    std::vector<uint8_t> data;
    uint8_t key = 0, asc = 0, ascq = 0;

    static MemoryReply Data(std::vector<uint8_t> d) { return {true, std::move(d)}; }
    static MemoryReply Good() { return {}; }
    static MemoryReply Check(uint8_t k, uint8_t a, uint8_t q) { return {false, {}, k, a, q}; }
};

// What the panel shows and was told; see SimScanner::Panel().
struct PanelState {
    std::array<uint8_t, 3> parameters{1, 1, 1};
    std::string text = "TQ482 READY";
    uint16_t buttonId = 0;                 // last SendButtonID
    std::vector<uint16_t> keys;            // key presses, oldest first (last 256)
    uint16_t appListValue = 0;             // SendAppList / ReadAppList
    std::vector<uint8_t> appListBlock;     // last application list block
    bool appListKeyOk = false;             // the list key was sent and matched
    uint16_t powerSaveMinutes = 15;
};

class DeviceMemory {
public:
    // productId: the device's identity (guarded products refuse NVRAM writes
    // unless the write-enable byte at 0x2EF is 1); product: the inquiry
    // product text; revision: its 4-character firmware revision.
    DeviceMemory(uint16_t productId, std::string product, std::string revision);

    // Handles READ(10)/SEND(10) of the data types this class serves; empty
    // when the type is not one of them. subCode: command byte 3; qualifier:
    // bytes 4-5.
    std::optional<MemoryReply> Read(uint8_t dataType, uint8_t subCode, uint16_t qualifier, uint32_t length);
    std::optional<MemoryReply> Send(uint8_t dataType, uint8_t subCode, uint16_t qualifier,
                                    std::span<const uint8_t> data);

    // Size of the raw calibration data the directory reports.
    void SetCalibrationSize(uint32_t bytes) { calibrationSize_ = bytes; }
    // What the directory and the panel information block report, for tests
    // of devices that answer with odd lengths.
    void SetDirectoryLengths(uint32_t first, uint32_t second) {
        firstLength_ = first;
        secondLength_ = second;
    }
    void SetPanelTextLength(uint16_t length) { panelTextLength_ = length; }
    // Whether the firmware status invites a download (status byte 0).
    void SetAcceptsFirmware(bool accepts) { acceptsFirmware_ = accepts; }
    const std::string& Revision() const { return revision_; }
    uint32_t FirmwareDownloads() const { return downloads_; }
    std::span<const uint8_t> Nvram() const { return nvram_; }
    std::span<const uint8_t> PhoneBook() const { return phoneBook_; }
    const PanelState& Panel() const { return panel_; }
    uint8_t AsicRegister(uint16_t address) const;
    std::span<const uint8_t> DebugLog() const { return log_; }

    // Replaces area 1: a 0x8000-byte image, or a phone-book container
    // ("FPEX" header) whose phone-book item is taken. False with a reason.
    bool LoadPhoneBook(std::span<const uint8_t> bytes, std::string& error);

    // Persistent state (NVRAM, flash, panel, application list, revision).
    // Load refuses a file that is not a state file or is damaged, and keeps
    // the current state then. Save writes a fresh file and renames it over.
    bool LoadState(const std::filesystem::path& file, std::string& error);
    bool SaveState(const std::filesystem::path& file, std::string& error) const;
    // Parses state bytes (the file's content) into this memory.
    bool ParseState(std::span<const uint8_t> bytes, std::string& error);
    std::vector<uint8_t> SerializeState() const;
    // True when persistent state changed since the last ClearDirty().
    bool Dirty() const { return dirty_; }
    void ClearDirty() { dirty_ = false; }

private:
    MemoryReply ReadArea(uint8_t area, uint32_t length);
    MemoryReply WriteArea(uint16_t area, std::span<const uint8_t> data);
    MemoryReply Download(std::span<const uint8_t> data);
    std::vector<uint8_t> Directory() const;

    uint16_t productId_;
    std::string product_;
    std::string revision_;
    std::array<uint8_t, kNvramBytes> nvram_{};
    uint16_t nvramAddress_ = 0;
    std::vector<uint8_t> phoneBook_;
    std::vector<uint8_t> log_;
    std::vector<uint8_t> staged_;  // area-2 write in progress
    int readArea_ = -1;
    size_t readOffset_ = 0;
    PanelState panel_;
    std::map<uint16_t, uint8_t> asic_;
    uint32_t downloads_ = 0;
    uint32_t calibrationSize_ = 0;
    bool acceptsFirmware_ = true;
    uint32_t firstLength_ = kPanelBlockLength;
    uint32_t secondLength_ = kTextAreaLength;
    uint16_t panelTextLength_ = kPanelTextMax;
    bool dirty_ = false;
};

// The factory phone book: the three "KBHP" areas with empty records.
std::vector<uint8_t> EmptyPhoneBook();
// The 32-bit sum (modulo 2^32) of the bytes.
uint32_t ByteSum(std::span<const uint8_t> bytes);

}  // namespace tq482::sim
