/*
 * Parses a printer job stream incrementally. Bytes arrive through Feed in chunks of any size and
 * gather in buf_. A state machine (Header, Sheets, Ended, Failed) consumes whole structures from
 * pos_. Each Step either consumes a complete job header, sheet or job end and reports progress, or
 * leaves the buffer as it is until more input comes; Feed repeats Steps until one makes no
 * progress. Each sheet goes to the callback with a data pointer into buf_. A fault moves to Failed
 * with a message naming the absolute byte offset, and Finish must follow the last Feed to reject a
 * stream that stops short.
 */
#include "tools/stream/stream_parse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tq482::stream {

namespace {

constexpr std::string_view kJobStart = "\x1b%-12345X@PJL\r\n@PJL ENTER LANGUAGE=PL\r\n";
constexpr std::string_view kJobEndText = "\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X";
constexpr uint8_t kEndOfData[9] = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'};
// Binary records sit in 32-byte slots. The job header is the start text, a zero gap up to byte 64,
// then three slotted records at 64, 96 and 128. A page-setup block and a trailer are three slots
// each. The job end is two slots followed by the 34-byte end text, 98 bytes in all.
constexpr size_t kSlot = 32;
constexpr size_t kJobHeaderBytes = 160;
constexpr size_t kPageSetupBytes = 96;
constexpr size_t kPageHeaderBytes = 18;
constexpr size_t kEndOfDataBytes = 32;
constexpr size_t kTrailerBytes = 96;
constexpr size_t kJobEndBytes = 98;
// Consumed input is dropped from the buffer once this much has gathered.
constexpr size_t kCompactAt = 1 << 16;

// Little-endian reads: bytes 34 12 give 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to uint32_t before the 24-bit shift, so it is never shifted into an
// int's sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

std::string Hex(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v);
    return s;
}

// Checks one binary record at r (in a 32-byte slot when `slot`): 0x0B, the
// length, the command, a check byte that makes the sum 0, zero padding.
// Returns the offset within the record of the fault, or -1 when it is sound.
long CheckRecord(const uint8_t* r, uint8_t command, uint8_t length, bool slot, std::string& what) {
    const std::string name = "record " + Hex(command);
    // A wrong start byte or command is reported at offset 0, before the length is looked at.
    if (r[0] != 0x0B || r[2] != command) {
        what = "expected " + name;
        return 0;
    }
    if (r[1] != length) {
        what = name + " has length " + std::to_string(r[1]) + ", not " + std::to_string(length);
        return 1;
    }
    // The sum covers the first length bytes modulo 256, including the start byte, length and
    // command. For example 0B 04 32 xx is sound only when xx is 0xBF: 0x0B + 0x04 + 0x32 = 0x41,
    // and 0x41 + 0xBF = 0x100.
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + r[i]);
    if (sum != 0) {
        what = "bad check byte in " + name;
        return length - 1;
    }
    if (slot)
        for (size_t i = length; i < kSlot; ++i)
            if (r[i] != 0) {
                what = "padding after " + name + " is not zero";
                return static_cast<long>(i);
            }
    return -1;
}

}  // namespace

Parser::Parser(SheetFn onSheet) : onSheet_(std::move(onSheet)) {}

// Always returns false so callers can return it directly. Feed returns at once in the Failed
// state, so the message of the first fault is the one kept.
bool Parser::Fail(uint64_t at, const std::string& what) {
    state_ = State::Failed;
    error_ = what + " at offset " + std::to_string(at);
    return false;
}

bool Parser::Feed(const uint8_t* data, size_t size) {
    if (state_ == State::Failed) return false;
    // After the job end, an empty feed is accepted but any further byte is an error.
    if (state_ == State::Ended) {
        if (size == 0) return true;
        return Fail(Offset(), "data after the job end");
    }
    // Compacts only at the start of a Feed, once at least 64 KiB have been consumed; base_ grows
    // by the dropped amount so offsets stay absolute. scanned_ counts from pos_, so it stays valid
    // across the shift. Insertion and compaction may move buf_, so pointers into it last only
    // until the next Feed.
    if (pos_ >= kCompactAt) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
        base_ += pos_;
        pos_ = 0;
    }
    buf_.insert(buf_.end(), data, data + size);
    // Consumes as many whole structures as the buffer holds, stopping at the first Step that
    // consumes nothing.
    for (;;) {
        bool progressed = false;
        if (!Step(progressed)) return false;
        if (!progressed) return true;
        if (state_ == State::Ended) {
            // Anything left in the buffer after the job end is trailing data.
            if (Available() > 0) return Fail(Offset(), "data after the job end");
            return true;
        }
    }
}

bool Parser::Finish() {
    switch (state_) {
        case State::Failed:
            return false;
        case State::Ended:
            return true;
        case State::Header:
            return Fail(Offset(), Available() ? "the stream ends inside the job header"
                                              : "empty stream: no job header");
        case State::Sheets:
            return Fail(Offset(), Available() ? "the stream ends inside a sheet or the job end"
                                              : "the stream ends without the job end");
    }
    return false;
}

// In the Sheets state it looks at the start byte and the command of the next record to choose
// between a sheet and the job end; fewer than 3 bytes means wait. Ended and Failed make no
// progress, which ends Feed's loop.
bool Parser::Step(bool& progressed) {
    switch (state_) {
        case State::Header:
            return ParseHeader(progressed);
        case State::Sheets: {
            if (Available() < 3) return true;
            const uint8_t* r = buf_.data() + pos_;
            if (r[0] == 0x0B && r[2] == 0x12) return ParseSheet(progressed);
            if (r[0] == 0x0B && r[2] == 0x33) return ParseJobEnd(progressed);
            return Fail(Offset(), "expected a page-setup block (record 0x12) or the job end (record 0x33)");
        }
        default:
            return true;
    }
}

bool Parser::ParseHeader(bool& done) {
    // The fixed text can be checked before the whole header is there.
    if (Available() == 0) return true;
    // Comparing only the bytes present lets a stream that is not a print job fail on its first
    // chunk instead of after 160 bytes.
    const size_t have = std::min(Available(), kJobStart.size());
    if (std::memcmp(buf_.data() + pos_, kJobStart.data(), have) != 0)
        return Fail(Offset(), "not a printer data stream: no job start (UEL and ENTER LANGUAGE=PL)");
    if (Available() < kJobHeaderBytes) return true;
    const uint8_t* b = buf_.data() + pos_;
    // The bytes between the job start text and offset 64 must all be zero.
    for (size_t i = kJobStart.size(); i < 64; ++i)
        if (b[i]) return Fail(Offset() + i, "job header gap is not zero");
    struct Want {
        size_t at;
        uint8_t command, length;
    };
    // A fault offset is the record's position plus CheckRecord's offset inside it. For example, a
    // bad check byte in the length-5 record at 96 is reported at the header start plus 100.
    for (const Want& w : {Want{64, 0x11, 6}, Want{96, 0x19, 5}, Want{128, 0x15, 5}}) {
        std::string what;
        const long bad = CheckRecord(b + w.at, w.command, w.length, true, what);
        if (bad >= 0) return Fail(Offset() + w.at + static_cast<size_t>(bad), what);
    }
    // Values are read after each record's three-byte head: the flags from the second payload byte
    // of the record at 64, and toner saving and density from the first payload byte of the other
    // two.
    header_.flags = b[64 + 4];
    header_.tonerSave = b[96 + 3];
    header_.density = b[128 + 3];
    pos_ += kJobHeaderBytes;
    state_ = State::Sheets;
    done = true;
    return true;
}

// A sheet is a page-setup block, the 18-byte page header, the data, the end-of-data block, padding
// to a 32-byte boundary, and a three-slot trailer. The setup block holds records 0x12, 0x13 or a
// zero slot, and 0x32. Nothing is consumed until the whole sheet is buffered, and each retry
// checks the setup records again.
bool Parser::ParseSheet(bool& done) {
    constexpr size_t kFixed = kPageSetupBytes + kPageHeaderBytes;
    // Waits for the whole setup block plus three more bytes, enough for the orphan test below.
    if (Available() < kPageSetupBytes + 3) return true;
    const uint8_t* b = buf_.data() + pos_;
    const uint64_t at = Offset();
    Sheet s;
    s.offset = at;
    std::string what;
    long bad = CheckRecord(b, 0x12, 18, true, what);
    if (bad >= 0) return Fail(at + static_cast<size_t>(bad), what);
    const uint8_t* p = b + 3;
    s.setup.paperCode = p[0];
    s.setup.mediaCode = p[1];
    s.setup.xDpi10 = p[2];
    s.setup.yDpi10 = p[3];
    s.setup.trayCode = p[4];
    s.setup.copies = Le16(p + 6);
    s.setup.xOffset = Le16(p + 8);
    s.setup.yOffset = Le16(p + 10);
    s.setup.sheetNo = Le16(p + 12);
    // A start byte in the second slot means a paper-size record; otherwise the whole slot must be
    // zero.
    if (b[kSlot] == 0x0B) {
        bad = CheckRecord(b + kSlot, 0x13, 12, true, what);
        if (bad >= 0) return Fail(at + kSlot + static_cast<size_t>(bad), what);
        p = b + kSlot + 3;
        s.setup.customPaper = true;
        s.setup.paperWidthPx = Le16(p);
        s.setup.paperLengthPx = Le16(p + 2);
        s.setup.outXPhys = Le16(p + 4);
        s.setup.outYPhys = Le16(p + 6);
    } else {
        for (size_t i = 0; i < kSlot; ++i)
            if (b[kSlot + i]) return Fail(at + kSlot + i, "paper-size slot is neither record 0x13 nor zero");
    }
    bad = CheckRecord(b + 2 * kSlot, 0x32, 4, true, what);
    if (bad >= 0) return Fail(at + 2 * kSlot + static_cast<size_t>(bad), what);

    // The driver writes the page-setup block when a sheet begins; a sheet
    // whose pages were all dropped leaves the block without a page record.
    const uint8_t* next = b + kPageSetupBytes;
    // An orphan block consumes only its 96 bytes and is counted. It is not passed to the callback
    // and does not advance sheets_.
    if (next[0] == 0x0B && (next[2] == 0x12 || next[2] == 0x33)) {
        ++orphanSetups_;
        pos_ += kPageSetupBytes;
        done = true;
        return true;
    }
    if (Available() < kFixed) return true;

    const uint8_t* h = b + kPageSetupBytes;
    const uint64_t headerAt = at + kPageSetupBytes;
    bad = CheckRecord(h, 0x0C, 18, false, what);
    if (bad >= 0) return Fail(headerAt + static_cast<size_t>(bad), what);
    s.compression = h[4];
    s.width = Le16(h + 5);
    s.height = Le16(h + 7);
    s.rawSize = Le32(h + 13);
    // The page header gives width and height twice, and both copies must match.
    if (Le16(h + 9) != s.width || Le16(h + 11) != s.height)
        return Fail(headerAt + 9, "page header sizes disagree");
    if (s.width == 0 || s.height == 0) return Fail(headerAt + 5, "page header gives an empty page");
    // rawSize must split evenly into height lines, each wide enough for width bits. For width 4961
    // and height 7016 a line needs at least 621 bytes: a raw size of 7016 x 624 passes with
    // lineBytes 624, while 7016 x 620 fails because 620 x 8 = 4960 < 4961.
    if (s.rawSize % s.height != 0 || uint64_t{s.rawSize / s.height} * 8 < s.width)
        return Fail(headerAt + 13, "raw size " + std::to_string(s.rawSize) + " is not " +
                                       std::to_string(s.height) + " lines of at least " +
                                       std::to_string((s.width + 7) / 8) + " bytes");
    s.lineBytes = s.rawSize / s.height;
    if (s.compression != kCompressionNone && s.compression != kCompressionJbig)
        return Fail(headerAt + 4, "unknown compression " + Hex(s.compression));

    // The data runs to the end-of-data block: its length is the raw size when
    // uncompressed; JBIG data never holds FF 2D (each FF in it is stuffed or
    // starts a marker) and is never longer than the raw page.
    size_t dataLen = 0;
    const size_t dataAt = kFixed;
    if (s.compression == kCompressionNone) {
        dataLen = s.rawSize;
    } else {
        // The search window is rawSize bytes of data plus the marker itself, so a missing marker
        // is detected once that much is buffered.
        const size_t limit = size_t{s.rawSize} + sizeof kEndOfData;  // bytes that may hold data + marker
        const size_t to = std::min(Available(), dataAt + limit);
        // scanned_ records how far earlier calls searched, so a sheet arriving in many chunks is
        // not rescanned from its start each time.
        const size_t from = std::min(std::max(scanned_, dataAt), to);
        const uint8_t* first = b + from;
        const uint8_t* last = b + to;
        const uint8_t* hit = std::search(first, last, std::begin(kEndOfData), std::end(kEndOfData));
        if (hit == last) {
            if (Available() >= dataAt + limit)
                return Fail(at + dataAt, "no end-of-data block within the page's raw size");
            // Resume where a marker cut by the end of the input may begin.
            scanned_ = to >= sizeof kEndOfData ? std::max(dataAt, to - sizeof kEndOfData + 1) : dataAt;
            return true;
        }
        dataLen = static_cast<size_t>(hit - (b + dataAt));
    }
    // Pads page header, data and end-of-data block up to the next multiple of 32, and adds a full
    // 32 when they are already aligned. For example dataLen 100 gives 18 + 100 + 32 = 150, 150 %
    // 32 = 22, padding 10, and total = 114 + 100 + 32 + 10 + 96 = 352.
    const size_t padding = kSlot - (kPageHeaderBytes + dataLen + kEndOfDataBytes) % kSlot;
    const size_t total = dataAt + dataLen + kEndOfDataBytes + padding + kTrailerBytes;
    if (Available() < total) return true;

    const uint8_t* eod = b + dataAt + dataLen;
    const uint64_t eodAt = at + dataAt + dataLen;
    if (std::memcmp(eod, kEndOfData, sizeof kEndOfData) != 0) return Fail(eodAt, "bad end-of-data block");
    // After the marker, the rest of the 32-byte end-of-data block and all padding must be zero.
    for (size_t i = sizeof kEndOfData; i < kEndOfDataBytes + padding; ++i)
        if (eod[i]) return Fail(eodAt + i, "end-of-data block or page padding is not zero");
    const uint8_t* t = eod + kEndOfDataBytes + padding;
    const uint64_t trailerAt = eodAt + kEndOfDataBytes + padding;
    bad = CheckRecord(t, 0x1A, 6, true, what);
    if (bad >= 0) return Fail(trailerAt + static_cast<size_t>(bad), what);
    bad = CheckRecord(t + kSlot, 0x1F, 8, true, what);
    if (bad >= 0) return Fail(trailerAt + kSlot + static_cast<size_t>(bad), what);
    bad = CheckRecord(t + 2 * kSlot, 0x18, 4, true, what);
    if (bad >= 0) return Fail(trailerAt + 2 * kSlot + static_cast<size_t>(bad), what);

    // The checksum covers the data bytes and the marker bytes, and only its low 16 bits are
    // compared. A mismatch marks the sheet but does not stop parsing.
    uint32_t sum = 0;
    for (size_t i = 0; i < dataLen; ++i) sum += b[dataAt + i];
    for (uint8_t v : kEndOfData) sum += v;
    s.checksum = Le16(t + 3);
    s.checksumOk = s.checksum == (sum & 0xFFFF);
    s.blackDots = Le32(t + kSlot + 3);
    // Points into buf_: the callback must use it before returning, since a later Feed may move or
    // drop these bytes.
    s.data = b + dataAt;
    s.dataLength = static_cast<uint32_t>(dataLen);
    // Raised before the callback so a callback error names this sheet's number.
    s.index = ++sheets_;
    if (onSheet_) {
        std::string why;
        if (!onSheet_(s, why)) return Fail(at, "sheet " + std::to_string(s.index) + ": " + why);
    }
    // scanned_ counts from this sheet's start, so it is cleared for the next sheet.
    pos_ += total;
    scanned_ = 0;
    done = true;
    return true;
}

bool Parser::ParseJobEnd(bool& done) {
    // Waits for all 98 bytes: two slotted records, then the closing text straight after the second
    // slot.
    if (Available() < kJobEndBytes) return true;
    const uint8_t* b = buf_.data() + pos_;
    std::string what;
    long bad = CheckRecord(b, 0x33, 4, true, what);
    if (bad >= 0) return Fail(Offset() + static_cast<size_t>(bad), what);
    bad = CheckRecord(b + kSlot, 0x17, 4, true, what);
    if (bad >= 0) return Fail(Offset() + kSlot + static_cast<size_t>(bad), what);
    if (std::memcmp(b + 2 * kSlot, kJobEndText.data(), kJobEndText.size()) != 0)
        return Fail(Offset() + 2 * kSlot, "bad job end text (expected @PJL EOJ and the closing UEL)");
    pos_ += kJobEndBytes;
    // Ended makes Feed and Finish refuse any later byte.
    state_ = State::Ended;
    done = true;
    return true;
}

std::string DescribeSheet(const Sheet& s) {
    // Any compression other than JBIG prints as "uncompressed"; the parser passes on only these
    // two.
    const char* compression = s.compression == kCompressionJbig ? "JBIG" : "uncompressed";
    // The resolution is stored in tens of dpi, so 60 prints as 600 dpi.
    std::string line = "sheet " + std::to_string(s.index) + ": " + std::to_string(s.width) + " x " +
                       std::to_string(s.height) + " pixels at " + std::to_string(s.setup.xDpi10 * 10) +
                       " dpi, copies " + std::to_string(s.setup.copies) + ", sheet number " +
                       std::to_string(s.setup.sheetNo) + ", " + compression + " " +
                       std::to_string(s.dataLength) + " bytes, black pixels " + std::to_string(s.blackDots) +
                       ", checksum " + (s.checksumOk ? "OK" : "WRONG");
    return line;
}

}  // namespace tq482::stream
