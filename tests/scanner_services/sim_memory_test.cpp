// The simulated device's memory on its own: the state file, the phone-book
// preload, the NVRAM guard and bounds, gamma tables in scans, button reports.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/clock/clock.h"
#include "platform/locations/locations.h"
#include "scanner/transport/nvram_access.h"
#include "sim/scanner/sim_scanner.h"
#include "sim/scanner/sim_verbs.h"
#include "tests/scanner_api/api_fixture.h"

namespace tq482::sim {
namespace {

using scanner::NvramRead;
using scanner::NvramWrite;
using scanner::UsbDataIo;

// One fixed path under the Temp location, shared by both SimState tests; each test rewrites or
// removes it before use, so nothing carries over from an earlier run.
std::filesystem::path StateFile() { return platform::Locate(platform::Location::Temp) / "sim.state"; }

TEST(SimState, NvramPanelAndPhoneBookSurviveARestart) {
    // Removing the file first makes the first UseStateFile start from a fresh device instead of a
    // state left by another test.
    std::filesystem::remove(StateFile());
    std::string error;
    {
        // This simulator and its bus live only inside the braces, so they are gone before the
        // second simulator opens the same file; what the second one shows can only have come
        // through the file.
        SimScanner s;
        ASSERT_TRUE(s.UseStateFile(StateFile(), error)) << error;
        UsbDataIo io(s.MakeBus());
        const uint8_t bytes[3] = {7, 8, 9};
        // Three bytes from 0x123, so 0x124 holds the middle value 8, which the restarted device
        // must report.
        ASSERT_TRUE(NvramWrite(io, 0x123, bytes, 3));
        // Sent as data type 0x86; the payload ends with the letters that the restarted panel must
        // show as its text.
        const uint8_t text[] = {0x00, 0xFF, 0xFF, 5, 'H', 'E', 'L', 'L', 'O'};
        ASSERT_EQ(io.SendData10(0x86, 0, sizeof text, text), 0);
        // A zero-filled buffer of exactly kPhoneBookBytes, tagged in its first 10 bytes so the
        // copy can be recognised after the restart.
        std::vector<uint8_t> book(kPhoneBookBytes, 0);
        std::memcpy(book.data(), "KBHPstored", 10);
        ASSERT_TRUE(s.LoadPhoneBook(book, error)) << error;
    }
    SimScanner again;
    ASSERT_TRUE(again.UseStateFile(StateFile(), error)) << error;
    EXPECT_EQ(again.Nvram()[0x124], 8);
    EXPECT_EQ(again.Panel().text, "HELLO");
    EXPECT_EQ(std::memcmp(again.PhoneBook().data(), "KBHPstored", 10), 0);
}

TEST(SimState, DamagedFilesAreRefusedAndKept) {
    SimScanner s;
    // The first 12 serialized bytes of a fresh device's state serve as a valid header; each
    // damaged case below is built on top of it.
    const std::string good(reinterpret_cast<const char*>(DeviceMemory(0x4820, "TQ482 MFP", "1.04").SerializeState().data()), 12);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string cut = good + "NVRM";
    cut += std::string("\x00\x08\x00\x00", 4) + std::string(100, '\0');  // says 2048, holds 100
    // The record's stated length (4) and its payload agree, so the refusal can only come from the
    // length itself.
    std::string shortNvram = good + "NVRM" + std::string("\x04\x00\x00\x00", 4) + "abcd";
    const Case cases[] = {
        {"not a state file", "hello world, not a state"},
        {"record past the end", cut},
        {"wrong NVRAM length", shortNvram},
        {"half a header", good + "NV"},
    };
    for (const Case& c : cases) {
        // Each damaged file is written before the load, and its bytes are compared again
        // afterwards, because a refused file must be left untouched on disk.
        std::ofstream(StateFile(), std::ios::binary | std::ios::trunc) << c.bytes;
        std::string error;
        EXPECT_FALSE(s.UseStateFile(StateFile(), error)) << c.what;
        // A refusal must always come with a reason in error.
        EXPECT_FALSE(error.empty());
        std::ifstream in(StateFile(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes) << "the file stays as it was";
    }
}

TEST(SimPhoneBook, ImageOrContainerElseRefused) {
    SimScanner s;
    std::string error;
    std::vector<uint8_t> image(kPhoneBookBytes, 0x33);
    ASSERT_TRUE(s.LoadPhoneBook(image, error));
    EXPECT_EQ(s.PhoneBook()[100], 0x33);

    // Container layout built here: "FPEX" at 0, the value 2 at 16, "LDAD" at 28, "RZPHBK" at 76,
    // the item length at 108 and its offset at 112, with the item itself starting at byte 120.
    std::vector<uint8_t> container(120 + kPhoneBookBytes, 0);
    const auto le32 = [&](size_t at, uint32_t v) { std::memcpy(&container[at], &v, 4); };
    std::memcpy(container.data(), "FPEX", 4);
    le32(16, 2);
    std::memcpy(&container[28], "LDAD", 4);
    std::memcpy(&container[76], "RZPHBK", 6);
    le32(108, kPhoneBookBytes);
    le32(112, 120);
    // Byte 100 of the item differs from the plain image's 0x33, so the check shows the item was
    // taken from offset 120 and not from the start of the container.
    container[120 + 100] = 0x44;
    ASSERT_TRUE(s.LoadPhoneBook(container, error)) << error;
    EXPECT_EQ(s.PhoneBook()[100], 0x44);

    // Offset 200 plus kPhoneBookBytes is larger than the buffer's 120 plus kPhoneBookBytes.
    le32(112, 200);  // the item would run past the container
    EXPECT_FALSE(s.LoadPhoneBook(container, error));
    // A 1000-byte buffer of zeros carries no "FPEX" tag and is refused.
    EXPECT_FALSE(s.LoadPhoneBook(std::vector<uint8_t>(1000, 0), error));
    // Both refused loads left the book from the last good container in place.
    EXPECT_EQ(s.PhoneBook()[100], 0x44);
}

TEST(SimNvram, GuardedProductsAndBounds) {
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    SimConfig c;
    // A product id for which NVRAM writes are guarded: the first write is refused until 1 is
    // written at 0x2EF.
    c.productId = 0x3012;
    SimScanner s(c);
    UsbDataIo io(s.MakeBus());
    const uint8_t v = 0x99, on = 1;
    EXPECT_FALSE(NvramWrite(io, 0x10, &v, 1));
    EXPECT_EQ(io.byErrorCode(), 0x7B);  // data protect
    // The refused write changed nothing.
    EXPECT_EQ(s.Nvram()[0x10], 0);
    ASSERT_TRUE(NvramWrite(io, 0x2EF, &on, 1));
    EXPECT_TRUE(NvramWrite(io, 0x10, &v, 1));
    EXPECT_EQ(s.Nvram()[0x10], 0x99);

    uint8_t buffer[16];
    // 2047 + 2 reaches byte 2048, one past the 2048-byte NVRAM.
    EXPECT_FALSE(NvramRead(io, 2047, buffer, 2));     // past the end
    // 0x800 is 2048, the first address outside the NVRAM.
    EXPECT_FALSE(NvramRead(io, 0x800, buffer, 1));    // address out of range
    EXPECT_EQ(io.byErrorCode(), 0x77);
}

TEST(SimButtons, NamesMakeReports) {
    struct Case {
        const char* name;
        ButtonReport report;
    };
    // The plain "scan" gives 0x10 in the third byte, while "scan:N" gives 0x20 + N, so 15 gives
    // 0x2F.
    const Case cases[] = {
        {"scan", {1, 0x00, 0x10}},   {"scan:0", {1, 0x00, 0x20}}, {"scan:15", {1, 0x00, 0x2F}},
        {"cancel", {1, 0x04, 0x00}}, {"checksum", {1, 0x02, 0x00}}, {"applist", {1, 0x10, 0x00}},
    };
    SimScanner s;
    for (const Case& c : cases) {
        ASSERT_TRUE(s.PressButton(c.name)) << c.name;
        EXPECT_EQ(s.TakeButtonReport(0), c.report) << c.name;
    }
    // Each of these is refused: 16 is past the last number, an empty or non-numeric suffix, an
    // unknown name, and an empty name; none of them queues a report.
    for (const char* bad : {"scan:16", "scan:", "scan:x", "power", ""}) EXPECT_FALSE(s.PressButton(bad)) << bad;
    EXPECT_FALSE(s.TakeButtonReport(0).has_value());
    s.PressButton("scan");
    s.PressButton("cancel");
    EXPECT_EQ(s.PendingButtonReports(), 2u);
    // The scan report has 0x00 in its second byte and the cancel report has 0x04, so this shows
    // the scan report comes out first.
    EXPECT_EQ(s.TakeButtonReport(0)->at(1), 0x00);  // oldest first
}

TEST(SimVerbs, AnswersAndRefusals) {
    SimScanner s;
    ControlVerbs verbs("scanner simulator");
    AddScannerVerbs(verbs, s);
    struct Case {
        const char* line;
        bool ok;
        const char* text;  // expected reply, or a part of it
    };
    // The cases run in order and share one simulator: the first "report" takes the report queued
    // by "press scan:4" (0x20 + 4 = 0x24), and the second finds the queue empty. "nvram 2040 16"
    // ends at 2056, past 2048.
    const Case cases[] = {
        {"nvram 0x2e 7", true, "4b 51 37 41 31 30 31"},
        {"nvram 2040 16", false, "inside 2048"},
        {"nvram 0 257", false, "at most 256"},
        {"nvram -1 2", false, ""},
        {"press scan:4", true, "pressed scan:4"},
        {"report", true, "01 00 24"},
        {"report", false, "no button report"},
        {"report 10001", false, "0..10000"},
        {"press", false, "press"},
        {"firmware", true, "revision 1.04, downloads 0"},
        {"accept-firmware maybe", false, "on or off"},
        {"transcript 201", false, "0..200"},
        {"transcript clear", true, "cleared"},
        {"panel", true, "text: TQ482 READY"},
    };
    for (const Case& c : cases) {
        const ControlResult r = verbs.Dispatch(c.line);
        EXPECT_EQ(r.ok, c.ok) << c.line << ": " << r.text;
        // An empty expected text matches any reply, because find("") returns 0; the "nvram -1 2"
        // case therefore checks only that it is refused.
        EXPECT_NE(r.text.find(c.text), std::string::npos) << c.line << ": " << r.text;
    }
}

// The gamma table the driver sends shapes the scanned lines.
class SimGamma : public scanner::ApiTest {};

TEST_F(SimGamma, TablesApplyToScans) {
    Init();
    ScanParameter p = scanner::Window(300, 100, 300);
    std::vector<uint8_t> plain, inverted;
    ASSERT_TRUE(Scan(p, plain));
    uint8_t table[256];
    // An inverting table, so every output byte should become 255 minus the plain value.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    // The same table goes to channels 1 through 3, and each call must return 1.
    for (int ch = 1; ch <= 3; ++ch) ASSERT_EQ(SetGammaTable(table, ch, 256), 1);
    ASSERT_TRUE(Scan(p, inverted));
    ASSERT_EQ(plain.size(), inverted.size());
    // Every 97th byte is sampled instead of the whole image.
    for (size_t i = 0; i < plain.size(); i += 97) ASSERT_EQ(inverted[i], 255 - plain[i]) << i;
}

}  // namespace
}  // namespace tq482::sim
