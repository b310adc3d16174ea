// The language monitor's view of the printer data stream: it finds the
// binary records the render module writes so the stream can be sent in
// pieces that end where the printer must be asked for its status (after the
// page-setup block, the page header, the end of a page and the job end).
//
// The scanner is a byte machine with no I/O: Feed() consumes bytes and
// updates what the stream has said so far (job in progress, filler allowed,
// sheet number, page bytes still due). The monitor first asks how far it may
// send (Plan, on a copy), then feeds exactly the bytes the port took, so a
// remainder offered again by the spooler is never scanned twice.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tq482::langmon {

// The monitor's job state (moved on by the status replies).
enum JobState : int {
    JOB_IDLE = 0,
    JOB_OPENED = 1,
    JOB_DATA = 2,
    JOB_PAGE_WAIT = 3,
    JOB_NEXT_PAGE_WAIT = 4,
    JOB_PAGE_DATA = 5,
    JOB_END_WAIT = 99,
};

// Record commands the monitor acts on.
inline constexpr uint8_t kRecPageHeader = 0x0C;
inline constexpr uint8_t kRecJobOptions = 0x11;
inline constexpr uint8_t kRecPageSetup = 0x12;
inline constexpr uint8_t kRecJobClose = 0x17;
inline constexpr uint8_t kRecEndPage = 0x18;
inline constexpr uint8_t kRecPageSetupEnd = 0x32;
inline constexpr uint8_t kRecJobEnd = 0x33;

inline constexpr size_t kSlotBytes = 32;

// The largest uncompressed page any paper and resolution of the device
// tables gives (bytes); the page bytes still due never exceed it.
uint32_t MaxRawPageBytes();

class RecordScanner {
public:
    // Consumes bytes from data until a stop point (the end of the slot of a
    // page header, page-setup end, job end or end-of-page record) or the end
    // of the data. Returns the bytes consumed; stopped() tells whether the
    // last of them completed a stop point. state gates the page header,
    // which only counts in JOB_PAGE_DATA.
    size_t Feed(const uint8_t* data, size_t len, JobState state);

    // How many bytes of data may be sent now (Feed on a copy).
    size_t Plan(const uint8_t* data, size_t len, JobState state) const {
        RecordScanner copy = *this;
        return copy.Feed(data, len, state);
    }

    bool stopped() const { return stopped_; }
    // Command of the last valid record (0: none, or forgotten).
    uint8_t lastCommand() const { return lastCommand_; }
    void ForgetCommand() { lastCommand_ = 0; }
    bool inPageData() const { return mode_ == Mode::PageData; }
    // Set by record 0x11, cleared by record 0x17.
    bool jobInProgress() const { return jobInProgress_; }
    // Bit 0x10 of record 0x11's flags: the job may be completed with filler.
    bool fillerAllowed() const { return fillerAllowed_; }
    // Page bytes announced by the page header and not yet taken.
    uint32_t pageDataLeft() const { return pageDataLeft_; }
    void ClearPageDataLeft() { pageDataLeft_ = 0; }
    // Sheet number of the last page-setup record and how many were seen.
    uint16_t pageNo() const { return pageNo_; }
    uint32_t pageSetups() const { return pageSetups_; }
    // Valid records dropped for a bad check byte, length or command.
    uint32_t droppedRecords() const { return dropped_; }

private:
    enum class Mode : uint8_t { Scan, Record, PageData };

    bool ScanByte(uint8_t b, JobState state);
    bool RecordByte(uint8_t b, JobState state);
    bool PageByte(uint8_t b);
    void Accept();
    void Drop(uint8_t b);
    // Counts one byte of a slot tail; true when the slot just ended.
    bool SlotByte();

    Mode mode_ = Mode::Scan;
    uint8_t record_[kSlotBytes] = {};
    uint8_t recordLen_ = 0;    // bytes collected
    uint8_t slotLeft_ = 0;     // slot bytes still to pass before a stop
    bool stopPending_ = false;
    bool stopped_ = false;
    uint8_t lastCommand_ = 0;
    bool jobInProgress_ = false;
    bool fillerAllowed_ = false;
    uint32_t pageDataLeft_ = 0;
    uint16_t pageNo_ = 0;
    uint32_t pageSetups_ = 0;
    uint32_t dropped_ = 0;
    // Page data: the raw bytes still to skip (uncompressed page), the bytes
    // of the end-of-data marker and of the end-of-page record matched.
    bool rawPage_ = false;
    uint32_t rawLeft_ = 0;
    uint8_t eodMatched_ = 0;
    bool eodSeen_ = false;
    uint8_t endMatched_ = 0;
};

}  // namespace tq482::langmon
