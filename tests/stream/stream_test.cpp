#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/spool_sink/spool_sink.h"
#include "platform/spooler/spooler.h"
#include "render/stream/stream.h"
#include "tests/print/stream_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tq482::platform::ScopedClock;
using tq482::platform::ScriptedSink;
using tq482::platform::VirtualClock;

// Copies the string's characters without a terminating zero, so kUel is nine bytes.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes, then zeros up to `size`.
Bytes Padded(Bytes b, size_t size) {
    // resize pads with zeros when b is shorter than size and drops the tail when it is longer.
    b.resize(size, 0);
    return b;
}

// Joins the parts in the order given.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Nine bytes; it starts and ends the job and is counted as such in the 98-byte job end.
const Bytes kUel = Text("\x1b%-12345X");

// The expected header is a 64-byte padded PJL prologue followed by three 32-byte blocks, 160 bytes
// in all, built from a setup with the image watermark, N-up 2, toner saving and density 5.
TEST(StreamBlocks, JobHeaderByteForByte) {
    PrntPageSetup s;
    s.imageWatermark = true;
    s.NUP = 2;
    s.tonerSaving = 3;
    s.density = 5;
    const Bytes expected = Cat({
        Padded(Cat({kUel, Text("@PJL\r\n@PJL ENTER LANGUAGE=PL\r\n")}), 64),
        Padded({0x0B, 0x06, 0x11, 0x00, 0x13, 0xCB}, 32),  // flags 0x10 | image | N-up
        Padded({0x0B, 0x05, 0x19, 0x01, 0xD6}, 32),        // toner saving on
        Padded({0x0B, 0x05, 0x15, 0x05, 0xD6}, 32),        // density 5
    });
    auto block = PJL_BuildStartJobCmd(s);
    ASSERT_EQ(expected.size(), 160u);
    EXPECT_EQ(Bytes(block.begin(), block.end()), expected);
    // Checks the flag byte on its own for a second set of arguments, apart from the header.
    EXPECT_EQ(PrntJobFlags(true, false, 1), 0x90);
}

// Each page setup is three 32-byte blocks, 96 bytes: the setup record, a second block and the
// shared end block.
TEST(StreamBlocks, PageSetupByteForByte) {
    struct Case {
        const char* name;
        PrntPageSetup s;
        Bytes expected;
    };
    // With a listed paper code the second block is 32 zero bytes; multi-byte fields appear low
    // byte first, so the Y offset 0x123 shows as 0x23, 0x01.
    PrntPageSetup plain;  // two copies made by the printer (no host collation)
    plain.paperCode = 1;
    plain.mediaCode = 2;
    plain.trayCode = 3;
    plain.dmCopies = 2;
    plain.XPrintingOffset = 100;
    plain.YPrintingOffset = 0x123;
    plain.sheetNo = 5;
    // Paper code 255 makes the second block a record of the pixel width and length and the
    // physical output sizes, again low byte first (0x1234 as 0x34, 0x12).
    PrntPageSetup custom;  // custom paper at 1200 dpi, host collates two copies
    custom.paperCode = 255;
    custom.mediaCode = 2;
    custom.cCopies = 2;
    custom.dmCopies = 2;
    custom.collate = 1;
    custom.xDpi = custom.yDpi = 1200;
    custom.sheetNo = 1;
    custom.paperWidthPx = 0x1234;
    custom.paperLengthPx = 0x2345;
    custom.outXPhys = 0x1000;
    custom.outYPhys = 0x2000;
    const Bytes end = Padded({0x0B, 0x04, 0x32, 0xBF}, 32);
    const Case cases[] = {
        {"plain", plain,
         Cat({Padded({0x0B, 0x12, 0x12, 0x01, 0x02, 0x3C, 0x3C, 0x03, 0x00, 0x02, 0x00, 0x64,
                      0x00, 0x23, 0x01, 0x05, 0x00, 0xC4},
                     32),
              Bytes(32, 0), end})},
        {"custom", custom,
         Cat({Padded({0x0B, 0x12, 0x12, 0xFF, 0x00, 0x78, 0x78, 0x00, 0x00, 0x01, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x01, 0x00, 0xE0},
                     32),
              Padded({0x0B, 0x0C, 0x13, 0x34, 0x12, 0x45, 0x23, 0x00, 0x10, 0x04, 0x20, 0xF4}, 32),
              end})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = PJL_BuildStartPageCmd(c.s);
        ASSERT_EQ(c.expected.size(), 96u);
        EXPECT_EQ(Bytes(block.begin(), block.end()), c.expected);
    }
}

// 32 + 32 for the two records, then 9 for the UEL, 16 for the two PJL lines and 9 for the closing
// UEL: 98.
TEST(StreamBlocks, JobEndIs98BytesEndingWithUel) {
    const Bytes expected = Cat({Padded({0x0B, 0x04, 0x33, 0xBE}, 32),
                                Padded({0x0B, 0x04, 0x17, 0xDA}, 32), kUel,
                                Text("@PJL\r\n@PJL EOJ\r\n"), kUel});
    auto block = PJL_BuildCloseJobCmdType1();
    ASSERT_EQ(expected.size(), 98u);
    EXPECT_EQ(Bytes(block.begin(), block.end()), expected);
}

// A page JOB in printer convention (1 = black).
JOB MakeJob(uint32_t lineBytes, uint32_t lines, uint32_t mode, uint8_t fill) {
    // Eight pixels per byte and rawSize equal to lineBytes times lines; every byte starts as fill.
    JOB job;
    job.fmWidthBytes = lineBytes;
    job.fmWidth = lineBytes * 8;
    job.fmHeight = lines;
    job.rawSize = lineBytes * lines;
    job.page.assign(job.rawSize, fill);
    job.compressMode = mode;
    return job;
}

// Mode 0 with an all-zero 8 x 4 page: on success job.page is replaced by the framed band and
// rawSize is set to the framed length.
TEST(StreamPage, AllWhiteUncompressedPageFramedByteForByte) {
    VirtualClock clock;
    ScopedClock use(clock);
    JOB job = MakeJob(8, 4, 0, 0x00);
    ASSERT_TRUE(Prnt_WriteOneBandData(job));
    const Bytes expected = Cat({
        {0x0B, 0x12, 0x0C, 0x00, 0x00, 0x40, 0x00, 0x04, 0x00, 0x40, 0x00, 0x04, 0x00, 0x20,
         0x00, 0x00, 0x00, 0x2F},  // none, 64 x 4, raw 32 bytes
        Bytes(32, 0),              // the page
        Padded({0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'}, 32),
        Bytes(14, 0),                                        // 18 + 32 + 32 + 14 = 96
        Padded({0x0B, 0x06, 0x1A, 0x9E, 0x02, 0x35}, 32),    // checksum 0x029E
        Padded({0x0B, 0x08, 0x1F, 0, 0, 0, 0, 0xCE}, 32),    // no black pixel
        Padded({0x0B, 0x04, 0x18, 0xD9}, 32),
    });
    EXPECT_EQ(job.page, expected);
    EXPECT_EQ(job.rawSize, expected.size());
    EXPECT_EQ(job.blackDots, 0u);
    EXPECT_EQ(job.pageReady, 1u);
}

// The test's name states the rule: when the marker block after the data ends exactly on a 32-byte
// boundary, a full 32 zero bytes follow instead of none.
TEST(StreamPage, RecordEndingOnA32ByteBoundaryGets32BytesOfPadding) {
    VirtualClock clock;
    ScopedClock use(clock);
    JOB job = MakeJob(23, 2, 0, 0x01);  // 46 data bytes: 18 + 46 = 64
    ASSERT_TRUE(Prnt_WriteOneBandData(job));
    // 18-byte header, 46 data bytes and the 32-byte marker put the padding at byte 96; 96 bytes of
    // trailer records come after the padding.
    const size_t trailerAt = 18 + 46 + 32;
    ASSERT_EQ(job.page.size(), trailerAt + 32 + 96);
    EXPECT_EQ(Bytes(job.page.begin() + trailerAt, job.page.begin() + trailerAt + 32), Bytes(32, 0));
    // checksum 46 + 0x029E = 0x02CC, 46 black pixels
    EXPECT_EQ(Bytes(job.page.begin() + trailerAt + 32, job.page.begin() + trailerAt + 38),
              (Bytes{0x0B, 0x06, 0x1A, 0xCC, 0x02, 0x07}));
    EXPECT_EQ(Bytes(job.page.begin() + trailerAt + 64, job.page.begin() + trailerAt + 72),
              (Bytes{0x0B, 0x08, 0x1F, 46, 0, 0, 0, 0xA0}));
}

// Mode 1 is no known compression, so compressing writes 0 bytes and the band write fails; in mode
// 2 a buffer of 31 bytes, shorter than rawSize 32, also fails.
TEST(StreamPage, UnknownModeAndShortPageBufferFail) {
    VirtualClock clock;
    ScopedClock use(clock);
    JOB unknown = MakeJob(8, 4, 1, 0x00);
    Bytes out(64);
    EXPECT_EQ(Prnt_OutputCompression(unknown, out.data(), 32), 0);
    EXPECT_FALSE(Prnt_WriteOneBandData(unknown));

    JOB shortBuffer = MakeJob(8, 4, 2, 0x00);
    shortBuffer.page.resize(31);
    EXPECT_FALSE(Prnt_WriteOneBandData(shortBuffer));
}

// Holds only the last buffer handed to SpoolInto, since each call replaces it.
Bytes g_spooled;
bool SpoolInto(JOB&, const uint8_t* data, uint32_t length) {
    g_spooled.assign(data, data + length);
    return true;
}

// With fMySpool set the band write needs a spool writer: without one it fails, and with one
// job.page keeps the raw bits while the compressed data goes to the writer; the single 0xF0 byte
// gives four black pixels.
TEST(StreamPage, SpooledPageKeepsTheRawPageAndHandsOverTheCompressedData) {
    VirtualClock clock;
    ScopedClock use(clock);
    JOB job = MakeJob(16, 100, 2, 0x00);
    job.page[5] = 0xF0;
    const Bytes raw = job.page;
    job.fMySpool = 1;
    EXPECT_FALSE(Prnt_WriteOneBandData(job));  // no spool writer
    ASSERT_TRUE(Prnt_WriteOneBandData(job, SpoolInto));
    EXPECT_EQ(job.page, raw);
    EXPECT_EQ(job.blackDots, 4u);
    std::vector<uint8_t> bits;
    std::string error;
    ASSERT_TRUE(DecodeJbigPage(g_spooled.data(), g_spooled.size(), 16, 100, bits, error)) << error;
    EXPECT_EQ(bits, raw);
}

// Sink tests: the retry rule of ENGWRITEPRINTER.
TEST(StreamWrite, RetryRule) {
    using S = ScriptedSink;
    // Each case scripts the sink's answers; once the script runs out the sink takes all that is
    // left, as the empty script shows.
    struct Case {
        const char* name;
        std::vector<S::Step> script;
        bool ok;
        uint32_t written;
        uint64_t sleptMs;
    } cases[] = {
        {"everything at once", {}, true, 100, 0},
        {"short counts", {S::Take(10), S::Take(60), S::Take(1)}, true, 100, 0},
        {"five failures then success", std::vector<S::Step>(5, S::Fail()), true, 100, 2500},
        {"six failures", std::vector<S::Step>(6, S::Fail()), false, 0, 2500},
        {"zero-byte successes are failures", std::vector<S::Step>(6, S::Take(0)), false, 0, 2500},
        {"progress resets the count",
         {S::Fail(), S::Take(3), S::Fail(), S::Fail(), S::Fail(), S::Fail(), S::Fail()}, true,
         100, 3000},
        {"failure after part of the data",
         {S::Take(40), S::Fail(), S::Fail(), S::Fail(), S::Fail(), S::Fail(), S::Fail()}, false,
         40, 2500},
    };
    // Distinct byte values let the sink's bytes show both how much was written and in what order.
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        ScopedClock use(clock);
        ScriptedSink sink(c.script);
        // Starts at a value no case expects, so each case shows that the count is always written,
        // 40 even on the failing case.
        uint32_t written = 12345;
        EXPECT_EQ(Prnt_WriteAll(sink, data.data(), 100, &written), c.ok);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(clock.TotalSlept(), c.sleptMs);
        EXPECT_EQ(sink.bytes(), Bytes(data.begin(), data.begin() + c.written));
    }
}

// A printer in the spooler stand-in whose byte sink can refuse calls.
class SpoolerPrinter {
public:
    // The sink lambda captures this, so the object must stay where it is for as long as the
    // spooler can call the sink; it counts every call and refuses the first `failures` of them.
    explicit SpoolerPrinter(int failures) : failures_(failures) {
        SpoolPrinter p;
        p.name = u"TQ482 stream test";
        p.sink = [this](const uint8_t* data, size_t size) {
            ++calls_;
            if (failures_ > 0) {
                --failures_;
                return false;
            }
            bytes_.insert(bytes_.end(), data, data + size);
            return true;
        };
        EXPECT_TRUE(SpoolAddPrinter(p));
        EXPECT_TRUE(OpenPrinterW(p.name.c_str(), &handle_));
        EXPECT_NE(StartDocPrinterW(handle_, u"doc"), 0u);
    }
    // Ends the document before closing the handle and removing the printer.
    ~SpoolerPrinter() {
        EndDocPrinter(handle_);
        ClosePrinter(handle_);
        SpoolRemovePrinter(u"TQ482 stream test");
    }
    HANDLE handle() const { return handle_; }
    const Bytes& bytes() const { return bytes_; }
    int calls() const { return calls_; }

private:
    HANDLE handle_ = nullptr;
    int failures_;
    int calls_ = 0;
    Bytes bytes_;
};

// Six refusals: the header block is tried six times with five 500 ms waits between, and the header
// flag stays clear so the next page start sends the header again.
TEST(StreamWrite, PrinterFailingSixTimesFailsTheBlockAfterFiveWaits) {
    VirtualClock clock;
    ScopedClock use(clock);
    SpoolerPrinter printer(6);
    PrntStream stream{printer.handle(), 0};
    Prnt_OpenJob(stream);
    EXPECT_FALSE(Prnt_StartPage(stream, PrntPageSetup{}));
    EXPECT_EQ(printer.calls(), 6);
    EXPECT_EQ(clock.TotalSlept(), 2500u);
    EXPECT_EQ(stream.dwFlags & kPrntJobHeaderSent, 0u);

    // Five refusals leave the sixth try to succeed; StartPage on a fresh stream sends the 160-byte
    // header and then the 96-byte setup.
    SpoolerPrinter flaky(5);  // the sixth try goes through
    PrntStream again{flaky.handle(), 0};
    EXPECT_TRUE(Prnt_StartPage(again, PrntPageSetup{}));
    EXPECT_EQ(flaky.bytes().size(), 160u + 96u);
}

// Without a printer handle nothing is written, yet the flags advance as though it had been, and
// closing clears the header flag.
TEST(StreamJob, NoPrinterHandleIsSuccessWithoutOutput) {
    PrntStream stream;
    Prnt_OpenJob(stream);
    EXPECT_TRUE(Prnt_StartPage(stream, PrntPageSetup{}));
    EXPECT_EQ(stream.dwFlags, kPrntJobHeaderSent | kPrntPageStarted);
    EXPECT_TRUE(Prnt_CloseJob(stream, false));
    EXPECT_EQ(stream.dwFlags & kPrntJobHeaderSent, 0u);
}

// A whole job through the spooler, read back by the independent stream reader.
TEST(StreamJob, WholeJobReadsBackPageForPage) {
    VirtualClock clock;
    ScopedClock use(clock);
    SpoolerPrinter printer(0);
    PrntStream stream{printer.handle(), 0};
    Prnt_OpenJob(stream);

    // A fixed seed makes the random text and noise the same on every run.
    std::mt19937 rng(7);
    JOB text = MakeJob(75, 120, 2, 0x00);  // 600 pixels, not whole 32-bit words
    for (uint32_t y = 20; y < 100; y += 3)
        for (uint32_t x = 5; x < 70; x += 1 + rng() % 4) text.page[y * 75 + x] = 0x3C;
    // Random bytes make the compressed data larger than the raw page, so this page is read back
    // with compression 0x00.
    JOB noise = MakeJob(13, 40, 2, 0x00);  // JBIG would be larger: goes uncompressed
    for (auto& b : noise.page) b = static_cast<uint8_t>(rng());
    JOB white = MakeJob(13, 40, 0, 0x00);

    JOB* jobs[] = {&text, &noise, &white};
    std::vector<Bytes> raws;
    uint32_t pagesBefore = g_PageCount;
    for (int i = 0; i < 3; ++i) {
        PrntPageSetup setup;
        setup.sheetNo = i + 1;
        setup.density = 3;
        ASSERT_TRUE(Prnt_StartPage(stream, setup));
        JOB& job = *jobs[i];
        raws.push_back(job.page);
        job.hPrinter = printer.handle();
        ASSERT_TRUE(Prnt_WriteOneBandData(job));
        // Flushing succeeds only after the job is flagged as data-ready, and it empties job.page.
        EXPECT_FALSE(Prnt_FlushPage(job));  // not marked ready yet
        job.flag = JOB_FLAG_DATA_READY;
        ASSERT_TRUE(Prnt_FlushPage(job));
        EXPECT_TRUE(job.page.empty());
    }
    EXPECT_EQ(g_PageCount, pagesBefore + 3);
    ASSERT_TRUE(Prnt_CloseJob(stream, false));

    StreamJob read;
    std::string error;
    ASSERT_TRUE(ReadStream(printer.bytes(), read, error)) << error;
    EXPECT_EQ(read.density, 3);
    ASSERT_EQ(read.pages.size(), 3u);
    // Only the text page keeps compression 0x20; the noise and mode-0 pages are read back as 0x00.
    const uint8_t compression[] = {0x20, 0x00, 0x00};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.pages[i].setup.sheetNo, i + 1);
        EXPECT_EQ(read.pages[i].compression, compression[i]);
        EXPECT_EQ(read.pages[i].bits, raws[i]);
    }
}

// Closing with the deleted flag returns false and writes no job end.
TEST(StreamJob, DeletedJobGetsNoJobEndAndTheNextJobItsHeader) {
    VirtualClock clock;
    ScopedClock use(clock);
    SpoolerPrinter printer(0);
    PrntStream stream{printer.handle(), 0};
    ASSERT_TRUE(Prnt_StartPage(stream, PrntPageSetup{}));
    const size_t before = printer.bytes().size();
    EXPECT_FALSE(Prnt_CloseJob(stream, true));
    EXPECT_EQ(printer.bytes().size(), before);

    // The next document on the same context starts with its own job header.
    Prnt_OpenJob(stream);
    ASSERT_TRUE(Prnt_StartPage(stream, PrntPageSetup{}));
    EXPECT_EQ(printer.bytes().size(), before + 160 + 96);
}

}  // namespace
