// The test-side stream reader must itself catch framing faults, or the print
// tests would pass on a broken stream. Jobs here are built by hand; the JBIG
// page data comes from jbigkit's encoder.
#include "tests/print/stream_reader.h"

#include <gtest/gtest.h>
extern "C" {
#include <jbig.h>
}

#include <string_view>

namespace {

// Appends a string's bytes; text holding a NUL must be passed with its length.
void Put(std::vector<uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// A record in a 32-byte slot (or bare) with its check byte.
void Record(std::vector<uint8_t>& out, uint8_t cmd, std::vector<uint8_t> params, bool slot = true) {
    // Length is params + 4: three header bytes, the parameters and the check byte.
    std::vector<uint8_t> r = {0x0B, static_cast<uint8_t>(params.size() + 4), cmd};
    r.insert(r.end(), params.begin(), params.end());
    uint8_t sum = 0;
    for (uint8_t b : r) sum = static_cast<uint8_t>(sum + b);
    // The check byte is minus the sum mod 256, so the record's bytes add to 0 as the reader
    // requires.
    r.push_back(static_cast<uint8_t>(-sum));
    // Slotted records are zero-filled to 32 bytes; bare ones keep their own length.
    if (slot) r.resize(32, 0);
    out.insert(out.end(), r.begin(), r.end());
}

// Encodes one plane with jbigkit the way the reader's decoder expects it. The encoder's output is
// gathered through the callback, then its header is cut off.
std::vector<uint8_t> JbigkitData(const std::vector<uint8_t>& bits, uint32_t lineBytes, uint32_t h) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> img = bits;
    unsigned char* planes[1] = {img.data()};
    jbg_enc_state s;
    jbg_enc_init(&s, lineBytes * 8, h, 1, planes,
                 [](unsigned char* p, size_t n, void* f) {
                     auto* o = static_cast<std::vector<uint8_t>*>(f);
                     o->insert(o->end(), p, p + n);
                 },
                 &out);
    // Order 0, TPBON, one stripe of all h lines, template offset 8 and no vertical offset: the
    // same values DecodeJbigPage writes into the header it rebuilds.
    jbg_enc_options(&s, 0, JBG_TPBON, h, 8, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    out.erase(out.begin(), out.begin() + 20);  // the printer gets no image header
    return out;
}

// Writes one sheet in the layout ReadPageSetup and ReadPage accept. `black` goes into the trailer
// as given, so it must equal the number of set bits in the data.
void Page(std::vector<uint8_t>& out, uint8_t compression, uint16_t w, uint16_t h,
          uint32_t lineBytes, const std::vector<uint8_t>& data, uint32_t black) {
    Record(out, 0x12, {9, 0, 60, 60, 1, 0, 2, 0, 0x64, 0, 0x64, 0, 1, 0});  // copies 2
    // All-zero slot where a custom-paper record would go.
    out.insert(out.end(), 32, 0);
    Record(out, 0x32, {});
    const uint32_t raw = lineBytes * h;
    // The page header is bare: 3 + 14 + 1 = 18 bytes, the length ReadPage asks for.
    Record(out, 0x0C,
           {0, compression, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), uint8_t(w),
            uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), uint8_t(raw), uint8_t(raw >> 8),
            uint8_t(raw >> 16), uint8_t(raw >> 24)},
           false);
    out.insert(out.end(), data.begin(), data.end());
    // Starts at 0x029E, the fixed amount the reader adds for the end-of-data block, so an
    // all-white page's checksum is 0x029E.
    uint32_t sum = 0x029E;
    for (uint8_t b : data) sum += b;
    Put(out, std::string_view("\x1b\xff-12345X", 9));
    out.insert(out.end(), 23, 0);
    // Same padding rule as the reader: 6 data bytes give 8 bytes of padding.
    out.insert(out.end(), 32 - (18 + data.size() + 32) % 32, 0);
    Record(out, 0x1A, {uint8_t(sum), uint8_t(sum >> 8)});
    Record(out, 0x1F, {uint8_t(black), uint8_t(black >> 8), uint8_t(black >> 16), uint8_t(black >> 24)});
    Record(out, 0x18, {});
}

// Frame around the sheets: a 64-byte PJL prefix; job flags 0x10, toner save 1 and density 4 in the
// three job records; then the two end records and the PJL tail.
std::vector<uint8_t> Job(const std::vector<uint8_t>& pages) {
    std::vector<uint8_t> out;
    Put(out, "\x1b%-12345X@PJL\r\n@PJL ENTER LANGUAGE=PL\r\n");
    out.resize(64, 0);
    Record(out, 0x11, {0, 0x10});
    Record(out, 0x19, {1});
    Record(out, 0x15, {4});
    out.insert(out.end(), pages.begin(), pages.end());
    Record(out, 0x33, {});
    Record(out, 0x17, {});
    Put(out, "\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X");
    return out;
}

TEST(StreamReader, ReadsRawAndJbigPages) {
    // Page 1: 16 x 3, all white, uncompressed (checksum 0x029E, no black).
    // Page 2: 20 x 4 with lines of 4 bytes, a diagonal, JBIG.
    std::vector<uint8_t> pages;
    Page(pages, 0x00, 16, 3, 2, std::vector<uint8_t>(6, 0), 0);
    std::vector<uint8_t> diag(16, 0);
    // Sets the top bit shifted by y in line y's first byte, so pixels (0,0) to (3,3) are black, 4
    // in all.
    for (int y = 0; y < 4; ++y) diag[y * 4] = static_cast<uint8_t>(0x80 >> y);
    Page(pages, 0x20, 20, 4, 4, JbigkitData(diag, 4, 4), 4);
    StreamJob job;
    std::string error;
    ASSERT_TRUE(ReadStream(Job(pages), job, error)) << error;
    EXPECT_EQ(job.jobFlags, 0x10);
    EXPECT_EQ(job.tonerSave, 1);
    EXPECT_EQ(job.density, 4);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[0].setup.copies, 2);
    EXPECT_EQ(job.pages[0].setup.xDpi10, 60);
    EXPECT_EQ(job.pages[0].bits, std::vector<uint8_t>(6, 0));
    EXPECT_EQ(job.pages[1].lineBytes, 4u);
    EXPECT_EQ(job.pages[1].bits, diag);
    EXPECT_TRUE(job.pages[1].Black(3, 3));
}

TEST(StreamReader, RefusesFramingFaults) {
    std::vector<uint8_t> pages;
    // Six bytes of 0xFF are 48 black bits, so the good job passes before any fault is applied.
    Page(pages, 0x00, 16, 3, 2, std::vector<uint8_t>(6, 0xFF), 48);
    const std::vector<uint8_t> good = Job(pages);
    StreamJob job;
    std::string error;
    ASSERT_TRUE(ReadStream(good, job, error)) << error;

    struct Fault { const char* what; size_t at; uint8_t value; };
    // The first sheet starts at 160, after the 64-byte prefix and three job slots. Its page header
    // starts 96 bytes later, after the setup, empty custom and 0x32 slots.
    const size_t page = 160, header = page + 96;
    // Offsets: 64 + 5 is the job-flags record's check byte. page + 9 is the low copies byte, so
    // only the check byte catches it. header + 20 is a data byte; header + 27 falls inside the
    // end-of-data block. header + 56 is the first padding byte, since 6 data bytes leave 8.
    const Fault faults[] = {
        {"check byte", 64 + 5, 0x00},
        {"copies without check byte", page + 9, 3},
        {"page data (checksum and count)", header + 18 + 2, 0x7F},
        {"end-of-data", header + 18 + 6 + 3, '0'},
        {"padding", header + 18 + 6 + 32, 1},
    };
    for (const auto& f : faults) {
        std::vector<uint8_t> bad = good;
        bad[f.at] = f.value;
        EXPECT_FALSE(ReadStream(bad, job, error)) << f.what;
    }
    // Dropping the last byte breaks the exact PJL tail.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    EXPECT_FALSE(ReadStream(cut, job, error));
}

}  // namespace
