// tq482-stream's reader on jobs built byte by byte here: fields read back,
// the same result whatever the pieces it is fed in, and every framing fault
// reported with the offset where it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string_view>

#include "platform/process/process.h"
#include "tools/stream/sheet_decode.h"
#include "tools/stream/stream_parse.h"

namespace fs = std::filesystem;
using namespace tq482::stream;

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// Frames a record as 0x0B, a length that counts the whole record (params plus 4), the command, the
// params and a check byte that makes all bytes sum to zero modulo 256. With slot set, the record
// is zero-filled to 32 bytes. For 0x11 with {0, 0x12} the bytes 0B 06 11 00 12 sum to 0x34, so the
// check byte is 0xCC.
void Record(Bytes& out, uint8_t cmd, Bytes params, bool slot = true) {
    Bytes r = {0x0B, static_cast<uint8_t>(params.size() + 4), cmd};
    r.insert(r.end(), params.begin(), params.end());
    uint8_t sum = 0;
    for (uint8_t b : r) sum = static_cast<uint8_t>(sum + b);
    r.push_back(static_cast<uint8_t>(-sum));
    if (slot) r.resize(32, 0);
    out.insert(out.end(), r.begin(), r.end());
}

// A job of uncompressed sheets of 16 x 2 pixels (two bytes a line).
struct Job {
    Bytes bytes;
    std::vector<size_t> sheetAt;  // offset of each page-setup block
    // Offset of the 0x33 record that opens the job end; two 32-byte records follow, then the PJL
    // end text at jobEndAt + 64.
    size_t jobEndAt = 0;
};

Job MakeJob(const std::vector<Bytes>& sheets) {
    Job j;
    // The PJL text is zero-filled to 64 bytes, so the three job-header records sit at 64, 96 and
    // 128.
    Put(j.bytes, "\x1b%-12345X@PJL\r\n@PJL ENTER LANGUAGE=PL\r\n");
    j.bytes.resize(64, 0);
    Record(j.bytes, 0x11, {0, 0x12});
    Record(j.bytes, 0x19, {1});
    Record(j.bytes, 0x15, {5});
    uint16_t n = 0;
    for (const Bytes& data : sheets) {
        ++n;
        j.sheetAt.push_back(j.bytes.size());
        // A setup block spans 96 bytes: this 18-byte record in its 32-byte slot, 32 zero bytes and
        // the 0x32 record. The raster header therefore starts at sheetAt + 96 and the data at
        // sheetAt + 114; the tests read copies 2, sheetNo n and xOffset 0x64 from these params.
        Record(j.bytes, 0x12, {9, 0, 60, 60, 1, 0, 2, 0, 0x64, 0, 0x64, 0, uint8_t(n), 0});
        j.bytes.insert(j.bytes.end(), 32, 0);
        Record(j.bytes, 0x32, {});
        // The raster header is 18 bytes with no slot fill, so the data follows it directly. Its
        // byte at header + 4 is the compression, 0 here. Its fields never change, and every caller
        // passes four-byte sheets.
        Record(j.bytes, 0x0C, {0, 0x00, 16, 0, 2, 0, 16, 0, 2, 0, 4, 0, 0, 0}, false);
        j.bytes.insert(j.bytes.end(), data.begin(), data.end());
        // The end-of-data block: these nine marker bytes plus 23 zeros fill one 32-byte slot.
        Put(j.bytes, std::string_view("\x1b\xff-12345X", 9));
        j.bytes.insert(j.bytes.end(), 23, 0);
        // Pads so the trailer starts a 32-byte slot counted from the raster header. For four data
        // bytes, (18 + 4 + 32) % 32 is 22, giving 10 zeros and a trailer at header + 64; an exact
        // multiple would add a full 32.
        j.bytes.insert(j.bytes.end(), 32 - (18 + data.size() + 32) % 32, 0);
        // The 0x1A checksum is 0x029E plus every data byte, stored low byte first. The 0x1F record
        // holds the count of set bits in one low byte, which is enough for four-byte sheets.
        uint32_t sum = 0x029E, black = 0;
        for (uint8_t b : data) sum += b, black += static_cast<uint32_t>(__builtin_popcount(b));
        Record(j.bytes, 0x1A, {uint8_t(sum), uint8_t(sum >> 8)});
        Record(j.bytes, 0x1F, {uint8_t(black), 0, 0, 0});
        Record(j.bytes, 0x18, {});
    }
    j.jobEndAt = j.bytes.size();
    Record(j.bytes, 0x33, {});
    Record(j.bytes, 0x17, {});
    Put(j.bytes, "\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X");
    return j;
}

struct Result {
    bool ok = false;
    std::string error;
    std::vector<Sheet> sheets;
    std::vector<Bytes> data;
    JobHeader header;
};

// Feeds the bytes in pieces of piece bytes, the last one shorter, and stops at the first refused
// piece. Finish runs only when every Feed succeeded, but the error and header are read either way.
// The callback copies each sheet's data out while it runs.
Result Read(const Bytes& bytes, size_t piece) {
    Result r;
    Parser p([&](const Sheet& s, std::string&) {
        r.sheets.push_back(s);
        r.data.emplace_back(s.data, s.data + s.dataLength);
        return true;
    });
    r.ok = true;
    for (size_t i = 0; i < bytes.size() && r.ok; i += piece)
        r.ok = p.Feed(bytes.data() + i, std::min(piece, bytes.size() - i));
    r.ok = r.ok && p.Finish();
    r.error = p.Error();
    r.header = p.Header();
    return r;
}

// Every piece size must give the same result: one byte at a time, seven (cutting records and slots
// unevenly) and the whole job at once.
TEST(StreamReader, ReadsEveryFieldWhateverThePieces) {
    const Job job = MakeJob({{0xF0, 0x0F, 0xFF, 0x00}, {0x00, 0x00, 0x80, 0x01}});
    for (size_t piece : {size_t{1}, size_t{7}, job.bytes.size()}) {
        const Result r = Read(job.bytes, piece);
        ASSERT_TRUE(r.ok) << r.error;
        // Flags, toner save and density come from the params of records 0x11, 0x19 and 0x15 as
        // MakeJob writes them.
        EXPECT_EQ(r.header.flags, 0x12);
        EXPECT_EQ(r.header.tonerSave, 1);
        EXPECT_EQ(r.header.density, 5);
        ASSERT_EQ(r.sheets.size(), 2u);
        const Sheet& s = r.sheets[1];
        EXPECT_EQ(s.offset, job.sheetAt[1]);
        EXPECT_EQ(s.index, 2u);
        EXPECT_EQ(s.setup.copies, 2);
        EXPECT_EQ(s.setup.sheetNo, 2);
        EXPECT_EQ(s.setup.xOffset, 0x64);
        EXPECT_EQ(s.width, 16);
        EXPECT_EQ(s.height, 2);
        EXPECT_EQ(s.lineBytes, 2u);
        // Sheet two's data 00 00 80 01 has one set bit in each of its last two bytes.
        EXPECT_EQ(s.blackDots, 2u);
        EXPECT_TRUE(s.checksumOk);
        EXPECT_EQ(r.data[0], (Bytes{0xF0, 0x0F, 0xFF, 0x00}));
    }
}

// Offsets follow MakeJob's layout: raster header at sheet + 96, data at header + 18, then four
// data bytes, the 32-byte end-of-data block and 10 padding zeros before the trailer.
TEST(StreamReader, FaultsNameTheirOffset) {
    const Job job = MakeJob({{0xF0, 0x0F, 0xFF, 0x00}});
    const size_t sheet = job.sheetAt[0], header = sheet + 96, data = header + 18;
    const size_t trailer = data + 4 + 32 + 10;  // data, end-of-data block, padding
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
        std::string message;
        size_t at;
    };
    // Spoilers that change a field move header + 17, the raster header's check byte, by the
    // opposite amount so the sum stays zero and the named fault is the one reached. The unknown
    // block case leaves its check byte wrong, yet the block complaint is expected. The job header
    // case flips the flags byte and expects the offset of that record's check byte, 64 + 5.
    const std::vector<Case> cases = {
        {"not a stream", [](Bytes& b) { b[1] = 'X'; }, "no job start", 0},
        {"job header record", [](Bytes& b) { b[64 + 4] ^= 1; }, "bad check byte in record 0x11", 64 + 5},
        {"page setup check byte", [&](Bytes& b) { b[sheet + 3] ^= 1; }, "bad check byte in record 0x12", sheet + 17},
        {"slot padding", [&](Bytes& b) { b[sheet + 20] = 1; }, "padding after record 0x12", sheet + 20},
        {"unknown block", [&](Bytes& b) { b[sheet + 2] = 0x40; }, "expected a page-setup block", sheet},
        {"sizes disagree", [&](Bytes& b) { b[header + 9] = 17, b[header + 17] -= 1; }, "sizes disagree", header + 9},
        {"compression", [&](Bytes& b) { b[header + 4] = 0x10, b[header + 17] -= 0x10; }, "unknown compression",
         header + 4},
        {"end-of-data", [&](Bytes& b) { b[data + 4 + 2] = '*'; }, "bad end-of-data block", data + 4},
        {"trailer", [&](Bytes& b) { b[trailer + 2] = 0x1B; }, "expected record 0x1A", trailer},
        {"data after the end", [](Bytes& b) { b.push_back(0); }, "data after the job end",
         job.bytes.size()},
        {"job end text", [](Bytes& b) { b[b.size() - 12] = 'X'; }, "bad job end text", job.jobEndAt + 64},
        {"cut inside a sheet", [&](Bytes& b) { b.resize(data + 2); }, "ends inside a sheet", sheet},
        {"no job end", [&](Bytes& b) { b.resize(job.jobEndAt); }, "without the job end", job.jobEndAt},
        {"empty", [](Bytes& b) { b.clear(); }, "empty stream", 0},
    };
    for (const Case& c : cases) {
        Bytes b = job.bytes;
        c.spoil(b);
        // A piece of b.size() + 1 feeds everything at once. For the empty case that is 1 and no
        // Feed happens, so the fault must come from Finish.
        for (size_t piece : {size_t{1}, b.size() + 1}) {
            const Result r = Read(b, piece);
            EXPECT_FALSE(r.ok) << c.name;
            EXPECT_NE(r.error.find(c.message), std::string::npos) << c.name << ": " << r.error;
            EXPECT_NE(r.error.find("at offset " + std::to_string(c.at)), std::string::npos)
                << c.name << ": " << r.error;
        }
    }
}

TEST(StreamReader, PageSetupWithoutASheetIsCountedNotFatal) {
    // The driver writes the block when a sheet begins; a sheet whose pages
    // were all dropped leaves it alone before the next block or the job end.
    const Job job = MakeJob({{0xF0, 0x0F, 0xFF, 0x00}});
    Bytes b = job.bytes;
    // The whole 96-byte setup block: the 0x12 record in its slot, the zero slot and the 0x32
    // record.
    const Bytes setup(b.begin() + static_cast<long>(job.sheetAt[0]), b.begin() + static_cast<long>(job.sheetAt[0] + 96));
    // The later offset is filled first, so sheetAt[0] still points at the sheet when the second
    // copy goes in.
    b.insert(b.begin() + static_cast<long>(job.jobEndAt), setup.begin(), setup.end());  // before the job end
    b.insert(b.begin() + static_cast<long>(job.sheetAt[0]), setup.begin(), setup.end());  // before a sheet
    Parser p;
    ASSERT_TRUE(p.Feed(b.data(), b.size()) && p.Finish()) << p.Error();
    EXPECT_EQ(p.Sheets(), 1u);
    EXPECT_EQ(p.OrphanSetups(), 2u);
}

TEST(StreamReader, WrongChecksumIsReportedNotFatal) {
    Job job = MakeJob({{0xF0, 0x0F, 0xFF, 0x00}});
    // Flipping every bit of 0xF0 gives 0x0F, which has the same four set bits. Only the 0x1A
    // checksum disagrees, not the black count.
    job.bytes[job.sheetAt[0] + 96 + 18] ^= 0xFF;  // data changed after the checksum was taken
    const Result r = Read(job.bytes, job.bytes.size());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.sheets[0].checksumOk);
}

TEST(StreamReader, JbigDataWithoutEndIsBoundedByTheRawSize) {
    // A JBIG sheet whose end-of-data block never comes: refused once more than
    // the raw page has arrived, not read to the end of the input.
    Job job = MakeJob({{0xF0, 0x0F, 0xFF, 0x00}});
    Bytes& b = job.bytes;
    const size_t header = job.sheetAt[0] + 96;
    // Compression byte set to 0x20, with the check byte lowered by the same amount.
    b[header + 4] = 0x20, b[header + 17] -= 0x20;
    // Keeps the four data bytes and replaces the rest with 100 bytes of 0x55, so no end-of-data
    // marker arrives. The raw page is 16 x 2 at two bytes a line, four bytes, and the error names
    // the data start, header + 18.
    b.erase(b.begin() + static_cast<long>(header + 18 + 4), b.end());
    b.insert(b.end(), 100, 0x55);
    const Result r = Read(b, 3);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("no end-of-data block within the page's raw size at offset " +
                           std::to_string(header + 18)),
              std::string::npos)
        << r.error;
}

// Two junk bytes as JBIG data must be refused, and so must a page of 60000 lines of 60000 bytes,
// 3.6 billion bytes; the second call must report "not decoded".
TEST(StreamReader, DecodeRefusesWhatDoesNotFit) {
    Sheet s;
    s.compression = kCompressionJbig;
    s.width = 16, s.height = 2, s.lineBytes = 2;
    const uint8_t junk[] = {0x12, 0x34};
    s.data = junk, s.dataLength = 2;
    Bytes bits;
    std::string error;
    EXPECT_FALSE(DecodeSheet(s, bits, error));
    s.height = 60000, s.lineBytes = 60000;
    EXPECT_FALSE(DecodeSheet(s, bits, error));
    EXPECT_NE(error.find("not decoded"), std::string::npos) << error;
}

// ---- the tool ----

fs::path WorkDir() {
    // Files go under TQ482_ROOT when it is set, otherwise under the current folder; the same
    // folder is reused across runs.
    const char* root = std::getenv("TQ482_ROOT");
    fs::path dir = fs::path(root ? root : ".") / "stream_tool_test";
    fs::create_directories(dir);
    return dir;
}

// Runs the tool with its output discarded. Any end other than a normal exit maps to -1, which no
// expected code here uses.
int RunTool(const std::vector<std::string>& args) {
    tq482::platform::ProcessOptions po;
    po.nullOutput = true;
    const auto r = tq482::platform::RunProcess(TQ482_STREAM_PATH, args, 60000, po);
    return r.end == tq482::platform::ProcessEnd::Ended ? r.exitCode : -1;
}

TEST(StreamTool, DumpWritesEachSheetAsPbm) {
    const fs::path dir = WorkDir();
    const Job job = MakeJob({{0xF0, 0x0F, 0xFF, 0x00}, {0x00, 0x00, 0x80, 0x01}});
    std::ofstream(dir / "good.prn", std::ios::binary).write(reinterpret_cast<const char*>(job.bytes.data()),
                                                            static_cast<std::streamsize>(job.bytes.size()));
    ASSERT_EQ(RunTool({"dump", (dir / "good.prn").string(), (dir / "sheets").string()}), 0);
    std::ifstream pbm(dir / "sheets" / "sheet-0002.pbm", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(pbm)), std::istreambuf_iterator<char>());
    // A P4 header then the raw rows, two bytes each, 12 bytes in all, the same bits as sheet two's
    // data.
    EXPECT_EQ(got, std::string("P4\n16 2\n\x00\x00\x80\x01", 12));

    // A black pixel count (well framed) that the image does not have.
    Bytes bad = job.bytes;
    // The first param byte of the first sheet's 0x1F record: data start, four data bytes,
    // end-of-data block, 10 padding zeros, the 0x1A slot, then three framing bytes. count + 4 is
    // that record's check byte, moved the other way to keep the sum at zero.
    const size_t count = job.sheetAt[0] + 96 + 18 + 4 + 32 + 10 + 32 + 3;
    bad[count] += 1, bad[count + 4] -= 1;
    std::ofstream(dir / "bad.prn", std::ios::binary).write(reinterpret_cast<const char*>(bad.data()),
                                                           static_cast<std::streamsize>(bad.size()));
    // Expected codes: 0 when no output folder is given, 1 when one is, 2 without an input path,
    // and 1 for an input that does not exist.
    EXPECT_EQ(RunTool({"dump", (dir / "bad.prn").string()}), 0);  // framing alone is sound
    EXPECT_EQ(RunTool({"dump", (dir / "bad.prn").string(), (dir / "bad").string()}), 1);
    EXPECT_EQ(RunTool({"dump"}), 2);
    EXPECT_EQ(RunTool({"dump", (dir / "missing.prn").string()}), 1);
}

}  // namespace
