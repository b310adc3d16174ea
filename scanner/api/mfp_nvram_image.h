// The MFP's NVRAM image: built fresh (initialise) or from the device's
// current contents (repair), with the machine's identity, today's date and
// the fax and modem defaults of "CobaltInitNVRam.ini".
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tq482::scanner {

struct MachineType {
    const char* type;       // 7 characters
    const char* model;      // model name stored in the image
    uint8_t productByte;    // 211 model 1, 212 model 2
    uint8_t bytes[4];       // per-machine bytes
};

// The machine type (upper-cased before matching), or empty when unknown.
std::optional<MachineType> FindMachineType(const std::string& type);

using NvramImage = std::array<uint8_t, 2048>;

// Today's month, day and year (local time), as the images store them.
std::array<uint16_t, 3> TodayDate();

// Where the builder places its fields (the rest of the image is the
// device's own on repair, zero on initialise).
namespace mfp_nvram {
inline constexpr uint16_t kProductByte = 0x000;
inline constexpr uint16_t kDate = 0x01C;          // month, day, year, big-endian 16-bit each
inline constexpr uint16_t kMachineBytes = 0x022;  // the four per-machine bytes
inline constexpr uint16_t kMachineType = 0x02E;   // 24 bytes, zero-padded
inline constexpr uint16_t kModelName = 0x0CE;     // length byte, then the text
inline constexpr uint16_t kVendorName = 0x0E2;    // length byte, then the text
inline constexpr uint16_t kLocations = 0x100;     // six 16-bit phone-book location words
inline constexpr uint16_t kDelayHour = 0x116;
inline constexpr uint16_t kDelayMinute = 0x117;
inline constexpr uint16_t kModemRun1 = 0x120;     // first 4 bytes of the modem block
inline constexpr uint16_t kUse25C = 0x25C;        // "CobaltUse_0x25C", big-endian 16-bit
inline constexpr uint16_t kModemRun2 = 0x500;     // next 256 bytes
inline constexpr uint16_t kModemRun3 = 0x600;     // last 48 bytes
}  // namespace mfp_nvram

// Builds the image. `current`: the device's 2048 bytes (repair) or null
// (initialise: zero with 0x700..0x7FB set to 0xFF). `date`: month, day,
// year. `defaults`: the "CobaltInitNVRam.ini" file (a missing file or key
// takes the built-in default). Fails (empty) for an unknown machine type.
std::optional<NvramImage> BuildMfpImage(const std::string& machineType, const NvramImage* current,
                                        const std::array<uint16_t, 3>& date,
                                        const std::filesystem::path& defaults);

}  // namespace tq482::scanner
