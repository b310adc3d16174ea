#include "langmon/records/record_scanner.h"

#include <algorithm>

#include "common/tables/tables.h"

namespace tq482::langmon {
namespace {

// The end-of-data block's marker (1B FF "-12345X") and the end-of-page record.
constexpr uint8_t kEndOfData[] = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'};
constexpr uint8_t kEndPage[] = {0x0B, 0x04, kRecEndPage, 0xD9};

// User-defined sizes are clamped to at most 215.9 x 355.6 mm by the settings
// record's rules.
constexpr uint32_t kMaxUserWidth = 21590, kMaxUserLength = 35560;  // hundredths of a mm

uint32_t ComputeMaxRawPage() {
    uint32_t dpi = 0;
    for (const ResolutionEntry* r = gResolutionTable; r->code; ++r) dpi = std::max<uint32_t>({dpi, r->xDpi, r->yDpi});
    uint32_t width = kMaxUserWidth, length = kMaxUserLength;
    for (const PaperFormat* p = gPaperTable; p->code; ++p) {
        width = std::max(width, p->width);
        length = std::max(length, p->length);
    }
    // Lines are whole 32-bit words; one extra line of slack for rounding.
    uint64_t px = (uint64_t{width} * dpi + 2539) / 2540;
    uint64_t lines = (uint64_t{length} * dpi + 2539) / 2540 + 1;
    uint64_t bytes = (px + 31) / 32 * 4 * lines;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

// Whether a record of this command and length is one the monitor knows.
bool KnownRecord(uint8_t command, uint8_t length, JobState state) {
    switch (command) {
        case kRecPageHeader: return length == 18 && state == JOB_PAGE_DATA;
        case kRecJobOptions: return length == 6;
        case kRecPageSetup: return length == 18;
        case kRecJobClose:
        case kRecPageSetupEnd:
        case kRecJobEnd: return length == 4;
        case 0x13: case 0x14: case 0x15: case 0x19: case 0x1A: case 0x1F: return true;
        default: return false;
    }
}

}  // namespace

uint32_t MaxRawPageBytes() {
    static const uint32_t max = ComputeMaxRawPage();
    return max;
}

size_t RecordScanner::Feed(const uint8_t* data, size_t len, JobState state) {
    stopped_ = false;
    for (size_t i = 0; i < len; ++i) {
        const bool inTail = stopPending_;
        bool startedStop = false;
        const uint8_t b = data[i];
        switch (mode_) {
            case Mode::Scan: startedStop = ScanByte(b, state); break;
            case Mode::Record: startedStop = RecordByte(b, state); break;
            case Mode::PageData: startedStop = PageByte(b); break;
        }
        if (inTail && !startedStop && SlotByte()) {
            stopped_ = true;
            return i + 1;
        }
    }
    return len;
}

bool RecordScanner::SlotByte() {
    if (--slotLeft_ > 0) return false;
    stopPending_ = false;
    return true;
}

bool RecordScanner::ScanByte(uint8_t b, JobState) {
    if (b == 0x0B) {
        mode_ = Mode::Record;
        record_[0] = b;
        recordLen_ = 1;
    }
    return false;
}

void RecordScanner::Drop(uint8_t b) {
    ++dropped_;
    mode_ = Mode::Scan;
    ScanByte(b, JOB_IDLE);  // a 0x0B that broke a record starts the next one
}

bool RecordScanner::RecordByte(uint8_t b, JobState state) {
    if (recordLen_ == 1) {
        if (b == 0x0B) return false;  // a second 0x0B restarts the record
        if (b < 4 || b > 18) {
            Drop(b);
            return false;
        }
    } else if (recordLen_ == 2 && !KnownRecord(b, record_[1], state)) {
        Drop(b);
        return false;
    }
    record_[recordLen_++] = b;
    if (recordLen_ < record_[1]) return false;
    uint8_t sum = 0;
    for (uint8_t i = 0; i < recordLen_; ++i) sum = static_cast<uint8_t>(sum + record_[i]);
    mode_ = Mode::Scan;
    if (sum != 0) {
        ++dropped_;
        return false;
    }
    const uint8_t command = record_[2];
    lastCommand_ = command;
    auto startStop = [&] {
        stopPending_ = true;
        slotLeft_ = static_cast<uint8_t>(kSlotBytes - recordLen_);
        return true;
    };
    switch (command) {
        case kRecPageHeader: {
            const uint32_t raw = record_[13] | record_[14] << 8 | record_[15] << 16 | uint32_t{record_[16]} << 24;
            pageDataLeft_ = std::min(raw, MaxRawPageBytes());
            rawPage_ = record_[4] == 0x00;
            rawLeft_ = rawPage_ ? pageDataLeft_ : 0;
            eodMatched_ = 0;
            eodSeen_ = false;
            endMatched_ = 0;
            mode_ = Mode::PageData;
            return startStop();
        }
        case kRecJobOptions:
            jobInProgress_ = true;
            fillerAllowed_ = (record_[4] & 0x10) != 0;
            return false;
        case kRecPageSetup:
            pageNo_ = static_cast<uint16_t>(record_[15] | record_[16] << 8);
            ++pageSetups_;
            return false;
        case kRecJobClose: jobInProgress_ = false; return false;
        case kRecPageSetupEnd:
        case kRecJobEnd: return startStop();
        default: return false;
    }
}

// Page data: an uncompressed page is passed over by its raw size first, so
// pixel bytes never end it; then the end-of-data marker, which coded data
// cannot contain, and after it the end-of-page record.
bool RecordScanner::PageByte(uint8_t b) {
    if (pageDataLeft_ > 0) --pageDataLeft_;
    if (rawLeft_ > 0) {
        --rawLeft_;
        return false;
    }
    if (!eodSeen_) {
        if (b == kEndOfData[eodMatched_]) {
            if (++eodMatched_ == sizeof kEndOfData) eodSeen_ = true;
        } else {
            eodMatched_ = b == kEndOfData[0] ? 1 : 0;
        }
        return false;
    }
    if (b == kEndPage[endMatched_]) {
        if (++endMatched_ < sizeof kEndPage) return false;
        mode_ = Mode::Scan;
        lastCommand_ = kRecEndPage;
        pageDataLeft_ = 0;
        stopPending_ = true;
        slotLeft_ = static_cast<uint8_t>(kSlotBytes - sizeof kEndPage);
        return true;
    }
    endMatched_ = b == kEndPage[0] ? 1 : 0;
    return false;
}

}  // namespace tq482::langmon
