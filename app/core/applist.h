// The application list the device's panel shows: the destinations' display
// names in fixed-width entries behind a checksum and a count, and the
// panel's checksum over it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tq482::app {

class Settings;

// The panel's 16-bit checksum (nibble tables; the last high-nibble entry is
// 0x4600). Empty input gives 0xFFFF.
uint16_t AppListCrc(std::span<const uint8_t> bytes);

// The largest block the device takes.
inline constexpr size_t kAppListMaxBytes = 255;

struct AppListBlock {
    std::vector<uint8_t> bytes;   // checksum, count (both 32-bit big-endian), entries
    std::vector<int> order;       // destination index of each entry, in block order
    uint16_t checksum = 0;        // over bytes[4..]: what the header carries
};

// Builds the block: count = min(ApNumber, maxEntries), cut so the block
// stays within 255 bytes; with destination 3 "Filewharf|3" it comes first.
// Each entry is the display name in the ANSI code page, padded with spaces
// to 8 characters, cut or zero-filled to `width` bytes. The checksum is
// computed over the block as built and stored in its header.
AppListBlock BuildAppList(const Settings& settings, int maxEntries, int width);

// The destination a panel entry stands for, through the order the block
// was built in; -1 when the panel's entry is not in the block.
int DestinationForEntry(const AppListBlock& block, int entry);

}  // namespace tq482::app
