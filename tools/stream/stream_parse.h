// Reader of the printer data stream for tools and tests: the job header, one
// page-setup block and page record per sheet, and the job end. Every record's
// framing is checked (check byte, 32-byte slots, zero padding, sizes that
// agree, the image checksum); the sheet's raster is handed out as it is in
// the stream (JBIG or uncompressed) and decoded by sheet_decode.h.
//
// The parser is fed in pieces of any size, so a stream is read with memory
// for one sheet only:
//
//   Parser p([&](const Sheet& s, std::string& why) { ...; return true; });
//   while (more) if (!p.Feed(data, n)) -> p.Error()  ("... at offset N")
//   if (!p.Finish()) -> p.Error()
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tq482::stream {

// Compression byte of the page header.
inline constexpr uint8_t kCompressionNone = 0x00;
inline constexpr uint8_t kCompressionJbig = 0x20;

struct JobHeader {
    uint8_t flags = 0;      // 0x10 always, 0x80 text watermark, 0x01 image watermark, 0x02 N-up
    uint8_t tonerSave = 0;  // 1 on
    uint8_t density = 0;
};

struct PageSetup {
    uint8_t paperCode = 0, mediaCode = 0, xDpi10 = 0, yDpi10 = 0, trayCode = 0;
    uint16_t copies = 0;
    uint16_t xOffset = 0, yOffset = 0;
    uint16_t sheetNo = 0;
    bool customPaper = false;  // record 0x13 present
    uint16_t paperWidthPx = 0, paperLengthPx = 0, outXPhys = 0, outYPhys = 0;
};

struct Sheet {
    uint64_t offset = 0;     // of the sheet's page-setup block in the stream
    uint32_t index = 0;      // 1, 2, ... in stream order
    PageSetup setup;
    uint8_t compression = 0;
    uint16_t width = 0, height = 0;  // pixels, lines (page header)
    uint32_t rawSize = 0;    // uncompressed bytes
    uint32_t lineBytes = 0;  // rawSize / height
    uint16_t checksum = 0;   // as the trailer states it
    bool checksumOk = false; // the data and end-of-data bytes add up to it
    uint32_t blackDots = 0;  // as the trailer states it
    const uint8_t* data = nullptr;  // the raster as sent; valid during the callback only
    uint32_t dataLength = 0;
};

class Parser {
public:
    // Called for each complete sheet; a false result stops the parse with the
    // callback's reason. May be empty.
    using SheetFn = std::function<bool(const Sheet& sheet, std::string& error)>;

    explicit Parser(SheetFn onSheet = {});

    // Takes the next bytes of the stream. False once the stream is found
    // malformed (and for every later call); Error() says what and at which
    // offset.
    bool Feed(const uint8_t* data, size_t size);
    // The input is over: false when the stream stopped before its job end.
    bool Finish();

    const std::string& Error() const { return error_; }
    const JobHeader& Header() const { return header_; }
    uint32_t Sheets() const { return sheets_; }
    // Page-setup blocks followed by no page record (the sheet's pages were
    // dropped by the driver).
    uint32_t OrphanSetups() const { return orphanSetups_; }
    bool Ended() const { return state_ == State::Ended; }
    uint64_t Offset() const { return base_ + pos_; }  // bytes taken so far

private:
    enum class State { Header, Sheets, Ended, Failed };
    bool Step(bool& progressed);
    bool ParseHeader(bool& done);
    bool ParseSheet(bool& done);
    bool ParseJobEnd(bool& done);
    bool Fail(uint64_t at, const std::string& what);
    size_t Available() const { return buf_.size() - pos_; }

    SheetFn onSheet_;
    State state_ = State::Header;
    std::vector<uint8_t> buf_;  // unconsumed input starts at pos_
    size_t pos_ = 0;
    uint64_t base_ = 0;         // stream offset of buf_[0]
    size_t scanned_ = 0;        // end-of-data search resumes here (relative to the sheet)
    JobHeader header_;
    uint32_t sheets_ = 0;
    uint32_t orphanSetups_ = 0;
    std::string error_;
};

// A sheet line for people: size, copies, sheet number, compression, black
// pixel count and whether the checksum holds.
std::string DescribeSheet(const Sheet& sheet);

}  // namespace tq482::stream
