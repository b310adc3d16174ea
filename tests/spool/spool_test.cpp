// The page spool file and its replay: entries byte for byte, files that are
// cut short or damaged refused before anything is read past their end, the
// file created privately and never through a link, and sheets sent in the
// order, number and compression they ask for.
#include "render/spool/spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/clock/clock.h"
#include "platform/spooler/spooler.h"
#include "tools/stream/stream_parse.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Files live in spool_test under TQ482_ROOT when that is set, otherwise under the current
// directory, and the folder is created on demand.
fs::path Dir() {
    const char* root = std::getenv("TQ482_ROOT");
    fs::path dir = fs::path(root ? root : ".") / "spool_test";
    fs::create_directories(dir);
    return dir;
}

// Any leftover file of that name is removed so the test starts without one.
std::string FreshName(const std::string& name) {
    const fs::path p = Dir() / name;
    fs::remove(p);
    return p.string();
}

Bytes ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& file, const Bytes& b) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The header's length field is the data size, so the entry written is always consistent with its
// data.
bool Append(const std::string& file, uint32_t w, uint32_t h, uint32_t mode, uint32_t black, const Bytes& data) {
    SpoolPageHeader e{w, h, mode, black, static_cast<uint32_t>(data.size())};
    return SP_WritePageData(file, e, data.data());
}

TEST(SpoolFile, EntriesAreLaidOutAndReadBack) {
    const std::string f = FreshName("entries");
    ASSERT_TRUE(Append(f, 64, 2, 2, 5, {0xAA, 0xBB, 0xCC}));
    ASSERT_TRUE(Append(f, 32, 1, 0, 9, {0x01, 0x02, 0x03, 0x04}));
    // Fields are 32-bit little-endian. An 8-byte file header (page count, then 8) is followed by
    // entries of five fields (width, height, compression, black dots, length) and their data. The
    // first entry takes 20+3 bytes, so the second starts at offset 31, and the count reads 2 after
    // two appends.
    const Bytes expected = {2, 0, 0, 0, 8, 0, 0, 0,                 // pages, header size
                            64, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,    // width, height, compression
                            5, 0, 0, 0, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC,  // black, length, data
                            32, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(ReadAll(f), expected);
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(SP_GetPageCount(f), 2u);
    EXPECT_EQ(SP_GetPageDataSize(f, 1), 4u);
    // Pages are numbered from 0, so index 2 is past the end and its size is 0.
    EXPECT_EQ(SP_GetPageDataSize(f, 2), 0u);  // index = pages
    SpoolPageHeader h;
    Bytes data(4);
    ASSERT_TRUE(SP_GetPageData(f, 1, &h, data.data(), 4));
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(h.width, 32u);
    EXPECT_EQ(h.compressMode, 0u);
    EXPECT_EQ(h.blackDots, 9u);
    // A 3-byte buffer for 4 bytes of data fails instead of truncating.
    EXPECT_FALSE(SP_GetPageData(f, 1, &h, data.data(), 3));  // buffer too small
}

TEST(SpoolFile, DamagedFilesAreRefusedBeforeUse) {
    const std::string good = FreshName("good");
    ASSERT_TRUE(Append(good, 64, 2, 2, 5, {0xAA, 0xBB, 0xCC}));
    ASSERT_TRUE(Append(good, 32, 1, 0, 9, {0x01, 0x02, 0x03, 0x04}));
    const Bytes bytes = ReadAll(good);
    // Offsets follow the layout above. 8+20+3+10 leaves half of the second entry's header. 8+16+3
    // is the top byte of the first entry's length (bytes 24 to 27), which makes the length about
    // 2^31. b[0] claims 3 pages, and b[4] changes the header size from 8.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"cut in the last entry's data", [](Bytes& b) { b.resize(b.size() - 1); }},
        {"cut in an entry header", [](Bytes& b) { b.resize(8 + 20 + 3 + 10); }},
        {"data length past the end", [](Bytes& b) { b[8 + 16 + 3] = 0x7F; }},
        {"more pages than entries", [](Bytes& b) { b[0] = 3; }},
        {"wrong header size", [](Bytes& b) { b[4] = 12; }},
        {"header only half there", [](Bytes& b) { b.resize(5); }},
    };
    for (const Case& c : cases) {
        Bytes b = bytes;
        c.spoil(b);
        const std::string f = FreshName("damaged");
        WriteAll(f, b);
        // Any spoiled file counts as zero pages and page 1 cannot be read.
        EXPECT_EQ(SP_GetPageCount(f), 0u) << c.name;
        SpoolPageHeader h;
        Bytes data(64);
        EXPECT_FALSE(SP_GetPageData(f, 1, &h, data.data(), 64)) << c.name;
        // Nothing is appended to a file that is not sound.
        EXPECT_FALSE(Append(f, 8, 1, 0, 0, {0})) << c.name;
        // The whole file must be byte for byte what was written, so the refused append left
        // nothing behind.
        EXPECT_EQ(ReadAll(f), b) << c.name;
    }
}

// Appending is refused through a link to a file (the target keeps its bytes), through a dangling
// link (its target is not created) and into a directory.
TEST(SpoolFile, NeverWritesThroughALinkOrIntoAnotherKindOfFile) {
    const std::string target = FreshName("target");
    WriteAll(target, {'k', 'e', 'e', 'p'});
    const std::string link = FreshName("link");
    fs::create_symlink(target, link);
    EXPECT_FALSE(Append(link, 8, 1, 0, 0, {0}));
    EXPECT_EQ(ReadAll(target), (Bytes{'k', 'e', 'e', 'p'}));
    const std::string dangling = FreshName("dangling");
    fs::create_symlink(Dir() / "nowhere", dangling);
    EXPECT_FALSE(Append(dangling, 8, 1, 0, 0, {0}));
    EXPECT_FALSE(fs::exists(Dir() / "nowhere"));
    const std::string dir = FreshName("a folder");
    fs::create_directory(dir);
    EXPECT_FALSE(Append(dir, 8, 1, 0, 0, {0}));
}

// A printer of the spooler stand-in with an open job, collecting the bytes.
struct OpenJob {
    Bytes bytes;
    HANDLE printer = nullptr;
    // Registers a printer whose sink appends every write to bytes and reports success, opens it
    // and starts a document; the destructor undoes all three, so later tests can register the same
    // name again.
    OpenJob() {
        SpoolAddPrinter({u"spool replay", [this](const uint8_t* d, size_t n) {
                             bytes.insert(bytes.end(), d, d + n);
                             return true;
                         }, nullptr});
        OpenPrinterW(u"spool replay", &printer);
        StartDocPrinterW(printer, u"replay");
    }
    ~OpenJob() {
        EndDocPrinter(printer);
        ClosePrinter(printer);
        SpoolRemovePrinter(u"spool replay");
    }
};

struct Sent {
    uint8_t compression;
    uint16_t copies, sheetNo;
    uint32_t black;
    Bytes data;
    bool checksumOk;
};

// A close-job command is appended so the parser sees a finished job; both Feed and Finish must
// succeed. Sheets are returned in the order they arrived.
std::vector<Sent> SheetsOf(const Bytes& stream) {
    std::vector<Sent> out;
    tq482::stream::Parser p([&](const tq482::stream::Sheet& s, std::string&) {
        out.push_back({s.compression, s.setup.copies, s.setup.sheetNo, s.blackDots,
                       Bytes(s.data, s.data + s.dataLength), s.checksumOk});
        return true;
    });
    Bytes closed = stream;
    const auto end = PJL_BuildCloseJobCmdType1();
    closed.insert(closed.end(), end.begin(), end.end());
    EXPECT_TRUE(p.Feed(closed.data(), closed.size()) && p.Finish()) << p.Error();
    return out;
}

// With reverse set, the stored sheet 1 (raw) goes first, and collating 2 copies sends the whole
// set twice: raw, jbig, raw, jbig. Stored mode 2 is framed as compression 0x20 and mode 0 as 0x00.
TEST(SpoolReplay, SheetsGoOutInOrderCopiesAndTheirOwnCompression) {
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock use(clock);
    const std::string f = FreshName("replay");
    // Sheet 0 was JBIG-coded, sheet 1 went uncompressed (its JBIG data would
    // have been larger); the replay must frame each as it was stored.
    const Bytes jbig = {0x12, 0x34, 0xFF, 0x02};
    const Bytes raw = {0xF0, 0x0F, 0x00, 0xFF};  // 16 x 2
    ASSERT_TRUE(Append(f, 16, 2, 2, 7, jbig));
    ASSERT_TRUE(Append(f, 16, 2, 0, 16, raw));

    OpenJob job;
    PrntStream stream{job.printer, 0};
    SpoolReplay r;
    r.fileName = f;
    r.stream = &stream;
    r.setup.collate = 1;
    r.setup.dmCopies = 2;
    r.copies = 2;
    r.reverse = true;
    ASSERT_TRUE(SP_FlushFile(r));
    const std::vector<Sent> sent = SheetsOf(job.bytes);
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // Odd positions carry the JBIG sheet, which was stored first and goes out second in each
        // set.
        const bool first = i % 2 == 1;  // last sheet first, twice
        EXPECT_EQ(sent[i].data, first ? jbig : raw) << i;
        EXPECT_EQ(sent[i].compression, first ? 0x20 : 0x00) << i;
        EXPECT_EQ(sent[i].black, first ? 7u : 16u) << i;
        EXPECT_EQ(sent[i].copies, 1) << i;  // collated: one of each
        EXPECT_EQ(sent[i].sheetNo, 0) << i;
        EXPECT_TRUE(sent[i].checksumOk) << i;
    }
}

// SP_FlushFile fails for a file that was never written, for zero copies, and when jobCancelled
// reports true; in none of these cases does a byte reach the printer.
TEST(SpoolReplay, NothingToSendCancelledOrNoCopiesFails) {
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock use(clock);
    OpenJob job;
    PrntStream stream{job.printer, 0};
    SpoolReplay r;
    r.stream = &stream;
    r.fileName = FreshName("never written");
    EXPECT_FALSE(SP_FlushFile(r));
    r.fileName = FreshName("one sheet");
    ASSERT_TRUE(Append(r.fileName, 8, 1, 0, 0, {0}));
    r.copies = 0;
    EXPECT_FALSE(SP_FlushFile(r));
    r.copies = 1;
    r.jobCancelled = [] { return true; };
    EXPECT_FALSE(SP_FlushFile(r));
    EXPECT_TRUE(job.bytes.empty());
}

}  // namespace
