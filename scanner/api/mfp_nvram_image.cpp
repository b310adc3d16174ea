/*
 * Builds an MFP's NVRAM image from a machine type code, either fresh or by repairing a current
 * image. BuildMfpImage looks the code up in a fixed table. It then clears the repair ranges, or
 * pre-fills a fresh image, and writes the product byte, date, type code, and the model and vendor
 * strings. Last come location offsets and modem settings, each read from a profile file, falling
 * back to the built-in defaults.
 */
#include "scanner/api/mfp_nvram_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/ini/profile.h"
#include "scanner/transport/command_block.h"

namespace tq482::scanner {
namespace {

// Each row holds a type code (exactly 7 bytes are copied), a model name, a product byte and four
// machine bytes.
const MachineType kMachineTypes[] = {
    {"KQ7A101", "Brellan KQ7", 211, {0, 0, 240, 4}},    {"KQ7A102", "Brellan KQ7", 211, {1, 0, 240, 4}},
    {"KQ7A103", "Brellan KQ7", 211, {1, 0, 240, 4}},    {"KQ7A104", "Brellan KQ7", 211, {0, 1, 240, 8}},
    {"KQ7A105", "Brellan KQ7", 211, {0, 1, 240, 8}},    {"KQ7A106", "Brellan KQ7", 211, {0, 1, 240, 8}},
    {"KQ7B101", "Brellan KQ7n", 212, {0, 1, 124, 16}},  {"KQ7B102", "Brellan KQ7n", 212, {1, 1, 124, 16}},
    {"KQ7B103", "Brellan KQ7n", 212, {1, 1, 124, 16}},  {"KQ7B104", "Brellan KQ7n", 212, {0, 1, 124, 16}},
    {"KQ7B105", "Brellan KQ7n", 212, {0, 1, 124, 16}},
};

constexpr const char* kVendor = "Brellan International";
// The section for the location keys, the modem keys and CobaltUse_0x25C. The delay values use
// "Cobalt NVRam".
constexpr const char* kSection = "CobaltNVRamDefault";

struct Key {
    const char* name;
    // Passed as the default to GetProfileInt, so it applies when the profile lacks the key.
    int value;  // built-in default
};

// Written in order as big-endian 16-bit values from kLocations on, 12 bytes in all.
const Key kLocationKeys[] = {
    {"Entries_wroted", 0},           {"Entries_used", 0},           {"FAX_PHBK_OFFSET_ADDR", 0x0000},
    {"ONETOUCH_OFFSET_ADDR", 0x2000}, {"GROUP_DIAL_OFFSET_ADDR", 0x4000}, {"BLOCK_FAX_OFFSET_ADDR", 0x6000},
};

// The 77 modem and fax keys in storage order, each a big-endian 32-bit number.
const Key kModemKeys[] = {
    {"FAX_LOG_JOBS", 40},          {"RANSMIT_LEVEL", 10},          {"ENABLE_CEQ", 1},
    {"DISABLE_V17TX_FILTER", 0},   {"IMPEDANCE", 0},               {"DIAL_TIMEOUT", 60},
    {"RECEIVE_THRESHOLD", 43},     {"DTMF_LOW_POWER_LEVEL", 10},   {"DTMF_HIGH_POWER_LEVEL", 8},
    {"POSITIVE_TWIST_CONTROL", 6}, {"NEGATIVE_TWIST_CONTROL", 6},  {"ARA_EQM_BIAS", 0},
    {"V34_PREEMPHASIS_FILTER", 0}, {"DIALTONE_TIMEOUT", 5},        {"MAX_BUSY_CHECK", 3},
    {"FLAG_DT_ON_LINE", 1},        {"ATV25_ON_LINE", 0},           {"PULSE_MAKE_TIME", 33},
    {"PULSE_BREAK_TIME", 67},      {"PULSE_DIAL_TYPE", 0},         {"PULSE_INTERDIGIT_DELAY", 800},
    {"DIAL_WAIT_TIME", 2},         {"PAUSE_TIMEOUT", 2},           {"DIGITAL_AGC_REFERENCE", 0},
    {"xxx_empty", 0},              {"PROGRESS_THRESHOLD", 43},     {"PROGRESS_THRESHU", 40},
    {"DIALTONE_THRESHOLD", 43},    {"ENABLE_DIAL_MODE", 1},        {"BIQUAD1_A3", 0},
    {"BIQUAD1_A2", 0},             {"BIQUAD1_A1", 0},              {"BIQUAD1_B2", 0},
    {"BIQUAD1_B1", 0},             {"BIQUAD2_A3", 0},              {"BIQUAD2_A2", 0},
    {"BIQUAD2_A1", 0},             {"BIQUAD2_B2", 0},              {"BIQUAD2_B1", 0},
    {"LPFBK", 0},                  {"LPGAIN", 0},                  {"THRESHU", 0},
    {"THRESHL", 0},                {"DCCHARACTERISTIC", 0},        {"BT_CYCLES", 2},
    {"BT_MIN_ON_TIME", 200},       {"BT_MAX_ON_TIME", 600},        {"BT_MIN_OFF_TIME", 200},
    {"BT_MAX_OFF_TIME", 600},      {"CT_CYCLES", 2},               {"CT_MIN_ON_TIME", 800},
    {"CT_MAX_ON_TIME", 1200},      {"CT_MIN_OFF_TIME", 2500},      {"CT_MAX_OFF_TIME", 4500},
    {"FAX_OLD_COUNTRY", 0},        {"FAX_CALLER_ID_PATTERN", 0},   {"FAX_MODEM_TYPE", 0},
    {"FAX_DISABLE_2ND_JACK", 0},   {"FAX_AUTO_PRINT_T30_LOGS", 0}, {"FAX_DETECT_EOLS", 1},
    {"FAX_SEND_MAXSPEED", 5},      {"FAX_SEND_ALLOW_V34", 1},      {"FAX_SEND_ALLOW_V17", 1},
    {"FAX_SEND_ALLOW_V27", 1},     {"FAX_SEND_ALLOW_V29", 1},      {"FAX_RECEIVE_MAXSPEED", 5},
    {"FAX_RECEIVE_ALLOW_V34", 1},  {"FAX_RECEIVE_ALLOW_V17", 1},   {"FAX_RECEIVE_ALLOW_V27", 1},
    {"FAX_RECEIVE_ALLOW_V29", 1},  {"ADJUST_POWER_FSK", 0},        {"FAX_REPORT_BACKUP", 0},
    {"FAX_FAXQUEUE_BACKUP", 0},    {"FAX_STATION_ID", 0},          {"FAX_SEND_BEHIND_PABX", 0},
    {"FAX_DEBUG_LEVEL", 0},        {"FAX_DEBUG_MASK", 0},
};
// 77 keys give 308 bytes, exactly the 4+256+48 copied at the modem runs. A new key needs those
// copies changed too.
static_assert(std::size(kModemKeys) == 77);

// Byte ranges a repair clears before the builder fills them again.
constexpr std::pair<uint16_t, uint16_t> kRepairCleared[] = {
    {0, 15}, {34, 39}, {206, 247}, {256, 265}, {278, 283}, {288, 307}, {1028, 1048}, {1072, 1278},
};

// Writes a length byte, then the text with no terminator. For example, kVendor gives 21 followed
// by 21 bytes.
void PutCounted(NvramImage& image, uint16_t at, const char* text) {
    const size_t n = std::strlen(text);
    image[at] = static_cast<uint8_t>(n);
    std::memcpy(&image[at + 1u], text, n);
}

}  // namespace

// Returns month, day, year. tm_mon counts from 0 and tm_year from 1900.
std::array<uint16_t, 3> TodayDate() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {static_cast<uint16_t>(tm.tm_mon + 1), static_cast<uint16_t>(tm.tm_mday),
            static_cast<uint16_t>(tm.tm_year + 1900)};
}

std::optional<MachineType> FindMachineType(const std::string& type) {
    std::string upper = type;
    // The unsigned char parameter keeps toupper defined for bytes above 127. "kq7a101" thus
    // matches "KQ7A101".
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const MachineType& m : kMachineTypes)
        if (upper == m.type) return m;
    return std::nullopt;
}

std::optional<NvramImage> BuildMfpImage(const std::string& machineType, const NvramImage* current,
                                        const std::array<uint16_t, 3>& date,
                                        const std::filesystem::path& defaults) {
    namespace at = mfp_nvram;
    const std::optional<MachineType> m = FindMachineType(machineType);
    // An unknown type is the only failure. A null current means a fresh image.
    if (!m) return std::nullopt;
    NvramImage image{};
    if (current) {
        image = *current;
        // Range ends are inclusive, so {0, 15} clears 16 bytes. The rest of the current image is
        // kept.
        for (const auto& [from, to] : kRepairCleared) std::fill(&image[from], &image[to] + 1, 0);
    } else {
        // A fresh image is zero except 0x700 through 0x7FB. 0x7FC is left at 0.
        std::fill(image.begin() + 0x700, image.begin() + 0x7FC, 0xFF);
    }
    // A fresh image always gets 211. Only a repair takes the table byte, so a repaired KQ7B101
    // gets 212.
    image[at::kProductByte] = current ? m->productByte : 211;
    for (int i = 0; i < 3; ++i) PutBe16(&image[at::kDate + 2u * i], date[i]);
    // Zeroing the 24-byte field leaves zeros after the 7-character code.
    std::fill(&image[at::kMachineType], &image[at::kMachineType] + 24, 0);
    std::memcpy(&image[at::kMachineType], m->type, 7);
    std::memcpy(&image[at::kMachineBytes], m->bytes, 4);
    PutCounted(image, at::kModelName, m->model);
    PutCounted(image, at::kVendorName, kVendor);

    const auto value = [&](const char* section, const Key& k) {
        return platform::GetProfileInt(defaults, section, k.name, k.value);
    };
    // The cast keeps only the low 16 bits of a profile value.
    for (size_t i = 0; i < std::size(kLocationKeys); ++i)
        PutBe16(&image[at::kLocations + 2 * i], static_cast<uint16_t>(value(kSection, kLocationKeys[i])));
    // The first value goes to run 1, the next 64 (256 bytes) to run 2, and the last 12 (48 bytes)
    // to run 3.
    std::vector<uint8_t> modem(4 * std::size(kModemKeys));
    for (size_t i = 0; i < std::size(kModemKeys); ++i)
        PutBe32(&modem[4 * i], static_cast<uint32_t>(value(kSection, kModemKeys[i])));
    std::memcpy(&image[at::kModemRun1], &modem[0], 4);
    std::memcpy(&image[at::kModemRun2], &modem[4], 256);
    std::memcpy(&image[at::kModemRun3], &modem[260], 48);
    PutBe16(&image[at::kUse25C], static_cast<uint16_t>(value(kSection, {"CobaltUse_0x25C", 0})));
    // Hour and minute keep only their low byte.
    image[at::kDelayHour] = static_cast<uint8_t>(value("Cobalt NVRam", {"Delay_Hour", 0}));
    image[at::kDelayMinute] = static_cast<uint8_t>(value("Cobalt NVRam", {"Delay_min", 0}));
    return image;
}

}  // namespace tq482::scanner
