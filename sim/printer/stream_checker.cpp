/*
 * Reads the printer data stream one byte at a time through a mode machine, so a stream split at
 * any point gives the same findings. Feed() hands each byte to Byte(), which either passes it to
 * PjlByte() for UEL sequences and PJL lines, or itself collects records, slot padding, page data,
 * the end-of-data block and the zeros before a page trailer. A finished record goes to
 * RecordDone(), which checks its check byte and then reads it as a page header, a page trailer
 * record or a job record. Findings leave through the line and event sinks in stream order, and
 * errors also count in errors_. AbortJob() switches to skipping everything up to the next UEL.
 */
#include "sim/printer/stream_checker.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace tq482::sim {
namespace {

// Both the skip mode and the PJL reader match the UEL one byte at a time against this array, so
// kUelLen leaves out the terminating zero.
constexpr char kUel[] = "\x1B%-12345X";
constexpr size_t kUelLen = sizeof kUel - 1;
// With kSlot this fixes the end-of-data block at 9 marker bytes plus 23 zeros.
constexpr uint8_t kEodMarker[] = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'};
constexpr size_t kSlot = 32;
constexpr size_t kMaxPjlLine = 256;

// Header and trailer fields are little-endian; U16(r, 5) on bytes 0x80 0x02 gives 0x0280.
uint16_t U16(const std::vector<uint8_t>& r, size_t i) { return static_cast<uint16_t>(r[i] | r[i + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& r, size_t i) {
    return r[i] | r[i + 1] << 8 | r[i + 2] << 16 | uint32_t{r[i + 3]} << 24;
}

// Output longer than 255 characters is cut by snprintf, so a transcript line never runs past the
// buffer.
std::string Format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

}  // namespace

std::string StreamChecker::At() const { return Format(" at offset %llu", static_cast<unsigned long long>(offset_)); }

// Each error counts once in errors_ and goes out as a transcript line starting "error: ".
void StreamChecker::Error(const std::string& what) {
    ++errors_;
    Line("error: " + what);
}

// offset_ advances only after Byte() returns, so At() names the byte being read, and a byte handed
// back to Byte() after a mode change keeps its offset.
void StreamChecker::Feed(const uint8_t* data, size_t len) {
    for (size_t i = 0; i < len; ++i, ++offset_) Byte(data[i]);
}

// Clearing pjl_ makes the UEL match start afresh, and clearing inPageTrailer_ keeps a half-read
// trailer from judging the records of the next job.
void StreamChecker::AbortJob() {
    Line("job dropped by the device");
    mode_ = Mode::SkipToUel;
    pjl_.clear();
    inPageTrailer_ = false;
}

void StreamChecker::Byte(uint8_t b) {
    switch (mode_) {
        case Mode::Pjl: PjlByte(b); return;
        case Mode::SkipToUel:
            // pjl_ holds the part of the UEL matched so far; a full match returns to PJL mode with
            // an empty line.
            if (b == static_cast<uint8_t>(kUel[pjl_.size()])) {
                pjl_ += static_cast<char>(b);
                if (pjl_.size() == kUelLen) {
                    pjl_.clear();
                    mode_ = Mode::Pjl;
                }
            } else {
                // On a mismatch an ESC may still begin a UEL: in "\x1B\x1B%-12345X" the second ESC
                // breaks the first match but starts the one that completes.
                pjl_ = b == 0x1B ? "\x1B" : "";
            }
            return;
        case Mode::Binary:
        case Mode::PagePad:
            // Zeros between records are slot padding and pass silently; in PagePad they are
            // counted for the trailer's padding check.
            if (b == 0x00) {
                if (mode_ == Mode::PagePad) ++padSeen_;
                return;
            }
            // 0x0B begins every record; its second byte is the record's full length.
            if (b == 0x0B) {
                record_.assign(1, b);
                recordStart_ = offset_;
                mode_ = Mode::Record;
                return;
            }
            // The ESC is kept in pjl_, so PjlByte() sees either the rest of a UEL or 0xFF, the
            // second byte of a cut job's end-of-data marker.
            if (b == 0x1B && mode_ == Mode::Binary) {  // UEL, or the end-of-data block of a cut job
                mode_ = Mode::Pjl;
                pjl_ = "\x1B";
                return;
            }
            Error(Format("stray byte 0x%02X between records", b) + At());
            return;
        case Mode::Record:
            record_.push_back(b);
            // Lengths 4 to 18 are accepted; otherwise the record is abandoned, and a length byte
            // of 0x0B is read again as the start of a new record.
            if (record_.size() == 2 && (b < 4 || b > 18)) {
                Error(Format("record length %u", b) + At());
                mode_ = inPageTrailer_ ? Mode::PagePad : Mode::Binary;
                if (b == 0x0B) Byte(b);
                return;
            }
            // The record ends when its size reaches its length byte; a length of 18 completes
            // after 16 more bytes.
            if (record_.size() >= 2 && record_.size() == record_[1]) RecordDone();
            return;
        case Mode::SlotPad:
            // The count drops before the byte is checked, so a nonzero byte uses up a slot byte
            // and is then read again in Binary mode.
            if (--slotLeft_ == 0) mode_ = Mode::Binary;
            if (b != 0) {
                Error(Format("record slot holds byte 0x%02X instead of zero padding", b) + At());
                mode_ = Mode::Binary;
                Byte(b);
            }
            return;
        case Mode::PageData:
            // An uncompressed page takes exactly rawSize_ bytes as data without looking for the
            // marker; only after them must the marker follow.
            if (compression_ == 0x00 && dataLength_ < rawSize_) {
                ++dataLength_;
                dataSum_ += b;
                return;
            }
            // Bytes matching the marker are held in markerMatched_, not counted as data, until a
            // mismatch shows they were data.
            if (b == kEodMarker[markerMatched_]) {
                if (++markerMatched_ == sizeof kEodMarker) {
                    markerMatched_ = 0;
                    mode_ = Mode::EndOfData;
                    eodLeft_ = kSlot - sizeof kEodMarker;
                }
                return;
            }
            if (compression_ == 0x00) {
                Error("uncompressed page longer than its raw size" + At());
                compression_ = 0x20;  // read on as coded data to find the end of the page
            }
            // The bytes held as a possible marker were page data after all.
            for (uint8_t i = 0; i < markerMatched_; ++i) dataSum_ += kEodMarker[i];
            dataLength_ += markerMatched_;
            markerMatched_ = 0;
            // The mismatching byte may itself begin a new marker, so it is held rather than
            // counted.
            if (b == kEodMarker[0]) {
                markerMatched_ = 1;
            } else {
                ++dataLength_;
                dataSum_ += b;
            }
            return;
        case Mode::EndOfData:
            if (b != 0) Error("end-of-data block not padded with zeros" + At());
            // padSeen_ restarts here so PagePad counts only the zeros between this block and the
            // trailer.
            if (--eodLeft_ == 0) {
                padSeen_ = 0;
                if (pageStart_ == UINT64_MAX) {  // the filler block of a job cut between pages
                    Line("end-of-data block of a cut job");
                    mode_ = Mode::Binary;
                } else {
                    // inPageTrailer_ makes RecordDone() read the next records as the page trailer.
                    mode_ = Mode::PagePad;
                    inPageTrailer_ = true;
                }
            }
            return;
    }
}

void StreamChecker::PjlByte(uint8_t b) {
    // An empty buffer starts only on ESC (UEL) or '@' (a PJL line); zeros and line ends are
    // skipped, and other bytes are reported once per run until a start byte clears garbage_.
    if (pjl_.empty()) {
        if (b == 0x1B || b == '@') {
            pjl_ += static_cast<char>(b);
            garbage_ = false;
        } else if (b != 0 && b != '\r' && b != '\n' && !garbage_) {
            garbage_ = true;
            Error(Format("stray byte 0x%02X outside the binary zone", b) + At());
        }
        return;
    }
    pjl_ += static_cast<char>(b);
    if (pjl_[0] == 0x1B) {
        // ESC 0xFF are the marker's first two bytes, so page data resumes with two matched,
        // compression 0x20 to scan for the marker at once, and pageStart_ unset, which EndOfData
        // reads as a cut job's filler.
        if (pjl_.size() == 2 && b == 0xFF) {  // end-of-data marker outside a page
            pageStart_ = UINT64_MAX;
            markerMatched_ = 2;
            pjl_.clear();
            mode_ = Mode::PageData;
            compression_ = 0x20;
            return;
        }
        // Each further byte must match the UEL at the same position; a broken sequence is dropped
        // and reading resumes with an empty buffer.
        if (b != static_cast<uint8_t>(kUel[pjl_.size() - 1])) {
            Error("broken UEL sequence" + At());
            pjl_.clear();
            return;
        }
        if (pjl_.size() == kUelLen) pjl_.clear();
        return;
    }
    if (b == '\n') {
        std::string line = pjl_.substr(0, pjl_.size() - 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pjl_.clear();
        if (!pjlOverflow_) PjlLine(line);
        pjlOverflow_ = false;
        return;
    }
    // Past 256 bytes the line is reported once and cut back to its first byte, which keeps the
    // buffer non-empty so the rest of the line is not taken as stray bytes; the line is then
    // discarded at its LF.
    if (pjl_.size() > kMaxPjlLine) {
        if (!pjlOverflow_) Error("PJL line longer than 256 bytes" + At());
        pjlOverflow_ = true;
        pjl_.resize(1);
    }
}

void StreamChecker::PjlLine(const std::string& line) {
    // "@PJL" must be followed by nothing or a space; the rest is compared whole and
    // case-insensitively, so only these two commands change state.
    if (line.compare(0, 4, "@PJL") != 0) {
        Error("not a PJL line: " + line.substr(0, 40) + At());
        return;
    }
    if (line.size() > 4 && line[4] != ' ') {
        Error("not a PJL line: " + line.substr(0, 40) + At());
        return;
    }
    std::string command = line.size() > 5 ? line.substr(5) : "";
    if (EqualsNoCase(command, "ENTER LANGUAGE=PL")) {
        mode_ = Mode::Binary;
        pageStart_ = UINT64_MAX;
    } else if (EqualsNoCase(command, "EOJ")) {
        if (inJob_) Line("end of job");
        inJob_ = false;
    }
}

// The check byte makes all record bytes sum to zero modulo 256: 0x0B 0x04 0x11 needs 0xE0. Slot
// padding of 32 minus the size is expected even after a bad record, e.g. 14 zeros after 18 bytes.
void StreamChecker::RecordDone() {
    const std::vector<uint8_t>& r = record_;
    const uint8_t command = r[2];
    uint8_t sum = 0;
    for (uint8_t v : r) sum = static_cast<uint8_t>(sum + v);
    bool valid = sum == 0;
    if (!valid) Error(Format("record 0x%02X: bad check byte", command) + Format(" at offset %llu", static_cast<unsigned long long>(recordStart_)));
    const bool trailer = inPageTrailer_;
    mode_ = Mode::SlotPad;
    slotLeft_ = kSlot - r.size();
    if (!valid) return;  // the device ignores a record it cannot trust

    // Only an 18-byte 0x0C outside a trailer opens a page; PageData overrides the SlotPad just
    // set, so page data follows the header with no padding.
    if (command == 0x0C && r.size() == 18 && !trailer) {
        pageStart_ = recordStart_;
        compression_ = r[4];
        width_ = U16(r, 5);
        height_ = U16(r, 7);
        rawSize_ = U32(r, 13);
        if (U16(r, 9) != width_ || U16(r, 11) != height_) Error("page header: the two sizes differ");
        if (compression_ != 0x00 && compression_ != 0x20) Error(Format("page header: compression 0x%02X", compression_));
        dataLength_ = 0;
        dataSum_ = 0;
        markerMatched_ = 0;
        cutPage_ = false;
        ++pages_;
        mode_ = Mode::PageData;
        Event(StreamEvent::Page);
        return;
    }
    if (trailer) {
        // Header, data and end-of-data block are padded to the next slot: 100 data bytes give
        // 18+100+32 = 150, 150 % 32 = 22, so 10 zeros are expected.
        const uint64_t expectedPad = kSlot - (18 + dataLength_ + 32) % kSlot;
        switch (command) {
            case 0x1A:
                if (padSeen_ != expectedPad)
                    Error(Format("page %u: %zu padding bytes before the trailer, expected %llu", pages_, padSeen_,
                                 static_cast<unsigned long long>(expectedPad)));
                // The stored checksum is the low 16 bits of the data byte sum plus 0x029E.
                if (U16(r, 3) != static_cast<uint16_t>(dataSum_ + 0x029E))
                    Error(Format("page %u: image checksum 0x%04X, data gives 0x%04X", pages_, U16(r, 3),
                                 static_cast<uint16_t>(dataSum_ + 0x029E)));
                // trailerRecords_ enforces the order 0x1A, 0x1F, 0x18; an out-of-order record is
                // reported but still advances it.
                trailerRecords_ = 1;
                padSeen_ = 0;
                return;
            case 0x1F:
                if (trailerRecords_ != 1) Error("page trailer out of order");
                trailerRecords_ = 2;
                Line(Format("page %u %s %ux%u raw=%u data=%llu black=%u", pages_,
                            compression_ == 0x00 ? "uncompressed" : "jbig", width_, height_, rawSize_,
                            static_cast<unsigned long long>(dataLength_), U32(r, 3)));
                return;
            case 0x18:
                if (trailerRecords_ != 2) Error("page trailer out of order");
                trailerRecords_ = 0;
                inPageTrailer_ = false;
                pageStart_ = UINT64_MAX;
                return;
            // A cancel in place of the trailer closes the page and falls through to the general
            // switch, which raises the cancel event.
            case 0x16:
                Line(Format("page %u cut after %llu data bytes", pages_, static_cast<unsigned long long>(dataLength_)));
                inPageTrailer_ = false;
                pageStart_ = UINT64_MAX;
                break;  // the cancel record itself is handled below
            default:
                Error(Format("record 0x%02X inside a page trailer", command));
                inPageTrailer_ = false;
                return;
        }
    }
    switch (command) {
        case 0x11:
            ++jobs_;
            inJob_ = true;
            Line(Format("job %u flags=0x%02X", jobs_, r.size() > 4 ? r[4] : 0));
            Event(StreamEvent::JobStart);
            return;
        case 0x19: Line(Format("toner-saving %u", r[3])); return;
        case 0x15: Line(Format("density %u", r[3])); return;
        case 0x12:
            // A 0x12 of any other length falls to the unknown-record error below.
            if (r.size() != 18) break;
            Line(Format("page-setup sheet=%u paper=%u media=%u dpi=%ux%u tray=%u copies=%u", U16(r, 15), r[3], r[4],
                        r[5] * 10u, r[6] * 10u, r[7], U16(r, 9)));
            Event(StreamEvent::PageSetup);
            return;
        case 0x13:
            if (r.size() == 12 && U16(r, 3))
                Line(Format("custom-size %ux%u printable %ux%u", U16(r, 3), U16(r, 5), U16(r, 7), U16(r, 9)));
            return;
        case 0x32: return;
        case 0x33:
            Line("job-end");
            Event(StreamEvent::JobEnd);
            return;
        case 0x17: return;
        case 0x1E:
            Line("continue");
            Event(StreamEvent::Continue);
            return;
        case 0x16:
            Line("cancel");
            Event(StreamEvent::Cancel);
            return;
        case 0x1A: case 0x1F: case 0x18:
            Error(Format("page trailer record 0x%02X outside a page", command));
            return;
        default: break;
    }
    // Records reach here with an unknown command or a known command of the wrong size.
    if (valid) Error(Format("unknown record 0x%02X of length %zu", command, r.size()));
}

}  // namespace tq482::sim
