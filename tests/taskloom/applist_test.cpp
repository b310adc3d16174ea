// The application list the device's panel shows and its checksum: the
// nibble tables with their odd last entry, entry layout, the order with the
// document application first, the 255-byte cap and the mapping of a panel
// entry back to its destination.
#include <gtest/gtest.h>

#include "app/core/applist.h"
#include "tests/taskloom/settings_fixture.h"

using namespace tq482::app;
using taskloom_test::WriteSettings;

namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

const char* kFiveEntries =
    "[ApInfo]\nApNumber=5\n"
    "[0]\nFName=To File|0\n[1]\nFName=Email|1\n[2]\nFName=Paint|2\n"
    "[3]\nFName=Filewharf|3\n[4]\nFName=Mine|4\n";

}  // namespace

TEST(AppListCrc, PanelTablesIncludingTheChangedLastEntry) {
    struct Case {
        std::vector<uint8_t> in;
        uint16_t crc;
    } cases[] = {
        {Bytes("abc"), 0x9738},
        {{0xF0}, 0x4600},  // standard CRC-16/ARC tables would give 0x4400
        {{}, 0xFFFF},
        {{0x00}, 0x0000},
        {{0x01}, 0xC0C1},  // low nibble table only
        {{0x10}, 0xCC01},  // high nibble table only
    };
    for (const auto& c : cases) EXPECT_EQ(AppListCrc(c.in), c.crc) << c.in.size();
}

TEST(AppList, DocumentApplicationFirstAndCountLimitedByThePanel) {
    const auto s = WriteSettings("five.ini", kFiveEntries);
    const AppListBlock b = BuildAppList(s, 4, 8);
    EXPECT_EQ(b.order, (std::vector<int>{3, 0, 1, 2}));
    ASSERT_EQ(b.bytes.size(), 8u + 4 * 8);
    EXPECT_EQ(Be32(b.bytes, 4), 4u);
    EXPECT_EQ(std::string(b.bytes.begin() + 8, b.bytes.begin() + 16), "Filewhar");
    EXPECT_EQ(std::string(b.bytes.begin() + 16, b.bytes.begin() + 24), "To File ");
    // The header carries the checksum over exactly what is sent after it.
    const uint16_t crc = AppListCrc(std::span(b.bytes).subspan(4));
    EXPECT_EQ(b.checksum, crc);
    EXPECT_EQ(Be32(b.bytes, 0), crc);

    // Without the document application at 3 the order is plain.
    const auto plain = WriteSettings("plain.ini", "[ApInfo]\nApNumber=5\n[3]\nFName=Acrobat|3\n");
    EXPECT_EQ(BuildAppList(plain, 16, 8).order, (std::vector<int>{0, 1, 2, 3, 4}));
    // An entry missing from the file never counts as the document application.
    const auto missing = WriteSettings("missing.ini", "[ApInfo]\nApNumber=5\n");
    EXPECT_EQ(BuildAppList(missing, 16, 8).order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(AppList, ShortNamesPaddedToEightAndZerosBeyond) {
    const auto s = WriteSettings("short.ini", "[ApInfo]\nApNumber=1\n[0]\nFName=Abc|0\n");
    const AppListBlock b = BuildAppList(s, 4, 10);
    ASSERT_EQ(b.bytes.size(), 18u);
    const std::vector<uint8_t> entry(b.bytes.begin() + 8, b.bytes.end());
    EXPECT_EQ(entry, (std::vector<uint8_t>{'A', 'b', 'c', ' ', ' ', ' ', ' ', ' ', 0, 0}));
}

TEST(AppList, BlockNeverExceedsWhatTheDeviceTakes) {
    std::string text = "[ApInfo]\nApNumber=16\n";
    const AppListBlock b = BuildAppList(WriteSettings("many.ini", text), 16, 40);
    EXPECT_LE(b.bytes.size(), kAppListMaxBytes);
    EXPECT_EQ(b.order.size(), 6u);  // 8 + 6 * 40 = 248
    EXPECT_EQ(Be32(b.bytes, 4), 6u);
}

TEST(AppList, PanelEntryMapsBackThroughTheOrderItWasBuiltIn) {
    const auto s = WriteSettings("remap.ini", kFiveEntries);
    const AppListBlock b = BuildAppList(s, 4, 8);
    // The panel's first entry is the document application, the second the file destination.
    EXPECT_EQ(DestinationForEntry(b, 0), 3);
    EXPECT_EQ(DestinationForEntry(b, 1), 0);
    EXPECT_EQ(DestinationForEntry(b, 3), 2);
    EXPECT_EQ(DestinationForEntry(b, 4), -1);  // destination 4 was not on the panel
    EXPECT_EQ(DestinationForEntry(b, 15), -1);
}
