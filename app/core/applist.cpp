/*
 * Builds the panel's application-list block and its checksum from the settings' destinations. It
 * also maps panel entries back to destination indices through the order the block recorded.
 * PutBe32 writes the checksum and count into the header, and AppListCrc computes the checksum over
 * everything after the first four bytes.
 */
#include "app/core/applist.h"

#include <algorithm>

#include "app/phonebook/model/chartable.h"
#include "app/settings/settings.h"

namespace tq482::app {
namespace {

constexpr uint16_t kLow[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
                               0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440};
constexpr uint16_t kHigh[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4600};

// Writes the most significant byte first; 3 becomes 00 00 00 03.
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

uint16_t AppListCrc(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return 0xFFFF;
    uint16_t crc = 0;
    // Each byte is XORed into the checksum's low byte. The checksum is shifted right by 8 and
    // XORed with one table entry for each nibble of that combined value.
    for (uint8_t b : bytes) {
        const uint8_t a = static_cast<uint8_t>((crc & 0xFF) ^ b);
        crc = static_cast<uint16_t>((crc >> 8) ^ kLow[a & 0x0F] ^ kHigh[a >> 4]);
    }
    return crc;
}

AppListBlock BuildAppList(const Settings& settings, int maxEntries, int width) {
    AppListBlock block;
    const int total = settings.DestinationCount();
    width = std::max(width, 0);
    // The count is also capped at 16. For example, with width 16 the byte limit allows (255-8)/16
    // = 15 entries; with width 20 it allows 12.
    int count = std::clamp(std::min(total, maxEntries), 0, 16);
    // A width of zero skips the byte limit, since entries then take no space.
    if (width > 0) count = std::min(count, static_cast<int>((kAppListMaxBytes - 8) / width));

    // The maker's document application, when installed, is listed first.
    const bool documentAppFirst = total > 3 && settings.FName(3) == "Filewharf|3";
    if (documentAppFirst) block.order.push_back(3);
    // Index 3 is skipped because it has already been placed first.
    for (int i = 0; static_cast<int>(block.order.size()) < count && i < total; ++i)
        if (!(documentAppFirst && i == 3)) block.order.push_back(i);

    // The block is zero-filled, so names shorter than the width end in zeros after their space
    // padding. With width 12, "Mail" is stored as "Mail" plus 4 spaces plus 4 zero bytes.
    block.bytes.assign(8 + block.order.size() * width, 0);
    PutBe32(&block.bytes[4], static_cast<uint32_t>(block.order.size()));
    for (size_t e = 0; e < block.order.size(); ++e) {
        std::string text = phonebook::Utf8ToAnsi(settings.DisplayName(block.order[e]));
        if (text.size() < 8) text.resize(8, ' ');
        std::copy_n(text.begin(), std::min<size_t>(text.size(), width), block.bytes.begin() + 8 + e * width);
    }
    // The checksum covers the count and entries; the header word that will hold it is left out.
    block.checksum = AppListCrc(std::span(block.bytes).subspan(4));
    PutBe32(&block.bytes[0], block.checksum);
    return block;
}

int DestinationForEntry(const AppListBlock& block, int entry) {
    // Any entry the block does not hold maps to -1, including negative entries.
    return entry >= 0 && entry < static_cast<int>(block.order.size()) ? block.order[entry] : -1;
}

}  // namespace tq482::app
