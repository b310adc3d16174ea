// The printer simulator's reading of the printer data stream: PJL lines
// around the binary zone, records with their check bytes and 32-byte slots,
// page records (data up to the end-of-data block, padding to a multiple of 32
// bytes, checksum and black-pixel count), the job end, and the records the
// host's monitor adds (continue 0x1E, cancel 0x16, filler of a cut job).
//
// Bytes arrive in any pieces; Feed() keeps its place between calls. Each
// finding is one line of text (the transcript); faults in the stream are
// lines starting "error:".
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tq482::sim {

// Points in the stream the device reacts to (its script and the continue and
// cancel records).
enum class StreamEvent { JobStart, PageSetup, Page, JobEnd, Continue, Cancel };

class StreamChecker {
public:
    // Called for every transcript line and every event, in stream order.
    using LineSink = std::function<void(const std::string& line)>;
    using EventSink = std::function<void(StreamEvent event)>;

    StreamChecker(LineSink lines, EventSink events) : lines_(std::move(lines)), events_(std::move(events)) {}

    void Feed(const uint8_t* data, size_t len);
    // The device dropped the job (its cancel request): everything up to the
    // next UEL is skipped.
    void AbortJob();

    uint32_t errors() const { return errors_; }
    uint32_t pages() const { return pages_; }
    uint32_t jobs() const { return jobs_; }
    // True between the job header and the end of the job's PJL.
    bool inJob() const { return inJob_; }

private:
    enum class Mode {
        Pjl,         // between jobs and around the binary zone: UEL and "@PJL" lines
        Binary,      // records in slots, zero padding
        Record,      // collecting one record
        SlotPad,     // zeros up to the end of a record's slot
        PageData,    // compressed or raw page bytes
        EndOfData,   // the rest of the 32-byte end-of-data block (zeros)
        PagePad,     // zeros before the page trailer
        SkipToUel,   // a cancelled job: everything up to the next UEL
    };

    void Byte(uint8_t b);
    void PjlByte(uint8_t b);
    void PjlLine(const std::string& line);
    void RecordDone();
    void PageRecordDone();
    void Error(const std::string& what);
    void Line(const std::string& line) { if (lines_) lines_(line); }
    void Event(StreamEvent e) { if (events_) events_(e); }
    std::string At() const;

    LineSink lines_;
    EventSink events_;
    Mode mode_ = Mode::Pjl;
    uint64_t offset_ = 0;       // stream offset of the current byte
    uint64_t recordStart_ = 0;  // offset of the current record's first byte
    std::vector<uint8_t> record_;
    size_t slotLeft_ = 0;
    std::string pjl_;           // current PJL line (or UEL) being read
    bool pjlOverflow_ = false;
    bool inJob_ = false;
    bool garbage_ = false;      // an error about stray bytes was reported for this run

    // Current page.
    uint64_t pageStart_ = 0;
    uint8_t compression_ = 0;
    uint32_t width_ = 0, height_ = 0, rawSize_ = 0;
    uint64_t dataLength_ = 0;
    uint32_t dataSum_ = 0;
    uint8_t markerMatched_ = 0;  // bytes of the end-of-data marker seen
    size_t eodLeft_ = 0;
    size_t padSeen_ = 0;
    int trailerRecords_ = 0;     // 0x1A, 0x1F, 0x18 seen after the padding
    bool inPageTrailer_ = false;
    bool cutPage_ = false;

    uint32_t errors_ = 0;
    uint32_t pages_ = 0;
    uint32_t jobs_ = 0;
};

}  // namespace tq482::sim
