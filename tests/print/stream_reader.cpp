/*
 * Parses a printer job held in memory from front to back with one Cursor: a fixed PJL prefix
 * padded to 64 bytes, three job records, then for each sheet a page-setup block and a page record,
 * then two end records and a fixed PJL tail. Every record is checked for its command, length,
 * zero-sum check byte and zero slot padding. Each page's data is summed for the trailer checksum,
 * decoded (raw copied, JBIG through jbigkit after a rebuilt header) and its set bits counted
 * against the trailer. The first fault stops parsing and leaves its reason and byte offset in the
 * caller's error string.
 */
#include "tests/print/stream_reader.h"

extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kJobStart = "\x1b%-12345X@PJL\r\n@PJL ENTER LANGUAGE=PL\r\n";
constexpr std::string_view kJobEndPjl = "\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X";
constexpr uint8_t kEndOfData[9] = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'};

// Little-endian reads; the caller must already have checked that the bytes are there.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// Reading position over the job bytes. It borrows both the buffer and the caller's error string,
// so neither may go away while it is in use.
struct Cursor {
    const std::vector<uint8_t>& b;
    size_t pos = 0;
    std::string& error;

    bool Fail(const std::string& why) {
        error = why + " at byte " + std::to_string(pos);
        return false;
    }
    bool Have(size_t n) const { return pos + n <= b.size(); }
    const uint8_t* At() const { return b.data() + pos; }

    // One binary record with the expected command; optionally in a 32-byte slot.
    bool Record(uint8_t cmd, uint8_t len, bool slot, const uint8_t*& params) {
        // `len` counts the whole record: 0x0B, the length byte, the command, the parameters and
        // the check byte, and all `len` bytes must sum to 0 mod 256. For example 0B 04 32 BF sums
        // to 0x100. A slotted record still takes 32 bytes, the rest zero.
        const size_t span = slot ? 32 : len;
        if (!Have(span)) return Fail("short record " + std::to_string(cmd));
        const uint8_t* r = At();
        if (r[0] != 0x0B || r[1] != len || r[2] != cmd)
            return Fail("expected record " + std::to_string(cmd));
        uint8_t sum = 0;
        for (size_t i = 0; i < len; ++i) sum = static_cast<uint8_t>(sum + r[i]);
        if (sum != 0) return Fail("bad check byte in record " + std::to_string(cmd));
        for (size_t i = len; i < span; ++i)
            if (r[i] != 0) return Fail("slot padding not zero");
        params = r + 3;
        pos += span;
        return true;
    }
};

// Setup block: the 18-byte 0x12 record, then a 32-byte slot holding either the 0x13 custom-paper
// record or only zeros, then the 0x32 record, each in its own slot; parameter byte 5 is not read.
bool ReadPageSetup(Cursor& c, StreamPageSetup& s) {
    const uint8_t* p = nullptr;
    if (!c.Record(0x12, 18, true, p)) return false;
    s.paperCode = p[0];
    s.mediaCode = p[1];
    s.xDpi10 = p[2];
    s.yDpi10 = p[3];
    s.trayCode = p[4];
    s.copies = Le16(p + 6);
    s.xOffset = Le16(p + 8);
    s.yOffset = Le16(p + 10);
    s.sheetNo = Le16(p + 12);
    if (!c.Have(32)) return c.Fail("short page setup");
    // A leading 0x0B marks a record; anything else must be the all-zero slot.
    if (c.At()[0] == 0x0B) {
        if (!c.Record(0x13, 12, true, p)) return false;
        s.customPaper = true;
        s.paperWidthPx = Le16(p);
        s.paperLengthPx = Le16(p + 2);
        s.outXPhys = Le16(p + 4);
        s.outYPhys = Le16(p + 6);
    } else {
        for (size_t i = 0; i < 32; ++i)
            if (c.At()[i] != 0) return c.Fail("non-custom paper slot not zero");
        c.pos += 32;
    }
    return c.Record(0x32, 4, true, p);
}

// Page record: a bare 18-byte 0x0C header, the data, a 32-byte end-of-data block and zero padding,
// then the checksum (0x1A), black count (0x1F) and end (0x18) records in slots.
bool ReadPage(Cursor& c, StreamPage& page) {
    const uint8_t* p = nullptr;
    const size_t start = c.pos;
    if (!c.Record(0x0C, 18, false, p)) return false;
    page.compression = p[1];
    page.width = Le16(p + 2);
    page.height = Le16(p + 4);
    if (Le16(p + 6) != page.width || Le16(p + 8) != page.height)
        return c.Fail("page header sizes disagree");
    page.rawSize = Le32(p + 10);
    // Height 0 is refused before it is divided by. For example, 16 x 3 at 2 bytes a line needs
    // rawSize 6.
    if (page.height == 0 || page.rawSize % page.height) return c.Fail("raw size not lines x bytes");
    page.lineBytes = page.rawSize / page.height;
    // Lines may be wider than the page but not narrower: a width of 20 needs at least 3 bytes, and
    // 4 is also accepted.
    if (page.lineBytes * 8 < page.width) return c.Fail("lines shorter than the width");

    // The data runs to the end-of-data block; JBIG data never holds FF 2D
    // (every FF in it is stuffed or a marker), raw data has a known length.
    size_t dataLen = 0;
    if (page.compression == 0x00) {
        dataLen = page.rawSize;
    } else if (page.compression == 0x20) {
        // The JBIG length ends at the first end-of-data block found from the data's start.
        const auto it = std::search(c.b.begin() + c.pos, c.b.end(), std::begin(kEndOfData),
                                    std::end(kEndOfData));
        if (it == c.b.end()) return c.Fail("no end-of-data block");
        dataLen = static_cast<size_t>(it - c.b.begin()) - c.pos;
    } else {
        return c.Fail("unknown compression " + std::to_string(page.compression));
    }
    // The data and the 32-byte end block must both be present before either is read.
    if (!c.Have(dataLen + 32)) return c.Fail("short page data");
    const uint8_t* data = c.At();
    // The checksum adds the data bytes here and the end-of-data bytes further down; only its low
    // 16 bits are compared with the 0x1A record.
    uint32_t sum = 0;
    for (size_t i = 0; i < dataLen; ++i) sum += data[i];
    std::string why;
    if (page.compression == 0x00)
        page.bits.assign(data, data + dataLen);
    else if (!DecodeJbigPage(data, dataLen, page.lineBytes, page.height, page.bits, why))
        return c.Fail("page does not decode: " + why);
    c.pos += dataLen;

    if (std::memcmp(c.At(), kEndOfData, sizeof kEndOfData) != 0) return c.Fail("bad end-of-data");
    for (size_t i = 9; i < 32; ++i)
        if (c.At()[i]) return c.Fail("end-of-data block not zero-padded");
    for (uint8_t v : kEndOfData) sum += v;
    c.pos += 32;
    // Padding brings header, data and end block to a 32-byte boundary; a length already on one
    // still takes 32 zero bytes. For example, 6 data bytes give 18 + 6 + 32 = 56, so the pad is 8
    // and the record is 64 bytes.
    const size_t pad = 32 - ((18 + dataLen + 32) % 32);
    if (!c.Have(pad)) return c.Fail("short padding");
    for (size_t i = 0; i < pad; ++i)
        if (c.At()[i]) return c.Fail("page padding not zero");
    c.pos += pad;
    if ((c.pos - start) % 32) return c.Fail("page record not a multiple of 32 bytes");

    if (!c.Record(0x1A, 6, true, p)) return false;
    if (Le16(p) != (sum & 0xFFFF)) return c.Fail("image checksum mismatch");
    if (!c.Record(0x1F, 8, true, p)) return false;
    page.blackDots = Le32(p);
    uint32_t ones = 0;
    // Every set bit is counted, including pad bits past the page width.
    for (uint8_t b : page.bits) ones += static_cast<uint32_t>(__builtin_popcount(b));
    if (ones != page.blackDots) return c.Fail("black pixel count mismatch");
    return c.Record(0x18, 4, true, p);
}

}  // namespace

// The stream carries no 20-byte JBIG header, so one is built in front of the data and the whole
// buffer is passed to jbigkit in one call.
bool DecodeJbigPage(const uint8_t* data, size_t size, uint32_t lineBytes, uint32_t height,
                    std::vector<uint8_t>& bits, std::string& error) {
    // Bi-level image header the printer is never sent: DL 0, D 0, P 1,
    // X = 8 x lineBytes, Y, L0 = Y, MX 8, MY 0, order 0, options TPBON.
    std::vector<uint8_t> in(20, 0);
    const uint32_t x = lineBytes * 8;
    in[2] = 1;
    for (int i = 0; i < 4; ++i) {
        // X, Y and L0 are written big-endian; L0 equal to Y makes the whole page a single stripe.
        in[4 + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
        in[8 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
        in[12 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    in[16] = 8;
    in[19] = 0x08;
    in.insert(in.end(), data, data + size);

    jbg_dec_state s;
    jbg_dec_init(&s);
    size_t used = 0;
    // `used` must reach the end of the buffer; bytes the decoder does not take count as trailing.
    const int rc = jbg_dec_in(&s, in.data(), in.size(), &used);
    bool ok = rc == JBG_EOK;
    if (!ok) {
        error = jbg_strerror(rc);
    } else if (used != in.size()) {
        error = "trailing bytes after the stripe";
        ok = false;
    } else {
        const unsigned char* img = jbg_dec_getimage(&s, 0);
        bits.assign(img, img + jbg_dec_getsize(&s));
        // Plane 0 must come out as exactly lineBytes x height bytes.
        ok = bits.size() == size_t{lineBytes} * height;
        if (!ok) error = "decoded size differs";
    }
    // The decoder state is freed on every path, after the image has been copied out.
    jbg_dec_free(&s);
    return ok;
}

bool ReadStream(const std::vector<uint8_t>& bytes, StreamJob& job, std::string& error) {
    Cursor c{bytes, 0, error};
    // Front: 64 bytes plus three 32-byte records make 160. Back: two end records plus the 34-byte
    // PJL tail make 98. So a job with no sheet is 258 bytes.
    if (bytes.size() < 160 + 98) return c.Fail("too short for a job");
    if (std::memcmp(bytes.data(), kJobStart.data(), kJobStart.size()) != 0)
        return c.Fail("no job start");
    // Bytes after the PJL prefix, up to offset 64, must be zero.
    for (size_t i = kJobStart.size(); i < 64; ++i)
        if (bytes[i]) return c.Fail("job header gap not zero");
    c.pos = 64;
    const uint8_t* p = nullptr;
    if (!c.Record(0x11, 6, true, p)) return false;
    job.jobFlags = p[1];
    if (!c.Record(0x19, 5, true, p)) return false;
    job.tonerSave = p[0];
    if (!c.Record(0x15, 5, true, p)) return false;
    job.density = p[0];

    // Sheets: a page-setup block then the page record, until the job end.
    // The driver writes the block when a page starts, so a page it dropped
    // leaves the block alone.
    while (c.Have(3) && c.At()[0] == 0x0B && c.At()[2] == 0x12) {
        // The loop test looks only at the first and third bytes; the length is left to the record
        // reader.
        StreamPage page;
        if (!ReadPageSetup(c, page.setup)) return false;
        // A setup block with no 0x0C header after it is counted and skipped.
        if (!(c.Have(3) && c.At()[0] == 0x0B && c.At()[2] == 0x0C)) {
            ++job.pagesWithoutData;
            continue;
        }
        if (!ReadPage(c, page)) return false;
        job.pages.push_back(std::move(page));
    }
    // The 0x33 and 0x17 records must follow the last sheet, in that order.
    if (!c.Record(0x33, 4, true, p) || !c.Record(0x17, 4, true, p)) return false;
    // The PJL tail must end the buffer exactly, so a byte more or less fails.
    if (bytes.size() - c.pos != kJobEndPjl.size() ||
        std::memcmp(c.At(), kJobEndPjl.data(), kJobEndPjl.size()) != 0)
        return c.Fail("bad job end");
    return true;
}
