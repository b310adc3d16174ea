// Streaming PBM/PGM/PPM reading: the images of a file (or of bytes in
// memory, or of standard input) one header and one row at a time, so a page
// of any size costs one row of memory. Parse and ParseAll are built on it.
//
//   RowReader r;
//   if (!r.OpenFile(path, error)) ...
//   ImageInfo info;
//   while (r.NextImage(info, error))           // false at the end, or error set
//       for (int y = 0; y < info.height; ++y)
//           if (const uint8_t* row = r.ReadRow(error)) ... else fail
//   if (!error.empty()) fail
//
// Rows come in Image's layout (packed bits with 1 = black, grey bytes, or
// R, G, B) with samples scaled to 0..255. Rows the caller does not read are
// passed over by the next NextImage, checked the same way.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/pnm/pnm.h"

namespace tq482::pnm {

struct ImageInfo {
    Format format = Format::Grey;
    int width = 0;
    int height = 0;
    size_t RowBytes() const { return pnm::RowBytes(format, width); }
};

class RowReader {
public:
    // What the reader takes: every form (plain and raw P1-P6, samples up to
    // 16 bits) or only raw 8-bit P4/P5/P6; images larger than maxSide a side
    // are refused. With severalImages, images follow one another with
    // whitespace and comments between them, an input without any is a fault
    // ("no image in the file") and reasons start with "image N: "; without
    // it the first image is the only one and what follows it is not read.
    struct Rules {
        bool plainAndWide = true;
        bool severalImages = true;
        int maxSide = kMaxSide;
    };

    RowReader() = default;
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    void SetRules(Rules rules);
    // Reads bytes the caller keeps alive while reading.
    void OpenBytes(std::span<const uint8_t> bytes);
    // Opens a file; false with the system's reason.
    bool OpenFile(const std::filesystem::path& path, std::string& error);
    // Reads an open stream (standard input), which stays the caller's.
    void OpenStream(std::FILE* stream);

    // The next image's header. Returns false at the end of the input (error
    // empty) or on a fault (error set to a one-line reason). Truncated pixel
    // data is found here when the input's length is known.
    bool NextImage(ImageInfo& info, std::string& error);
    // The next row of the current image (valid until the next call), or null
    // with error set.
    const uint8_t* ReadRow(std::string& error);
    // The same into the caller's RowBytes() bytes.
    bool ReadRowInto(uint8_t* row, std::string& error);
    // Rows of the current image not read yet.
    int RowsLeft() const { return rowsLeft_; }
    // Images whose header was read (the number of the current image).
    int Images() const { return images_; }

private:
    bool Fill();  // at least one byte buffered, false at the end of the input
    bool AtEnd() { return pos_ == end_ && !Fill(); }
    int Peek() { return AtEnd() ? -1 : *pos_; }
    int Next() { return AtEnd() ? -1 : *pos_++; }
    void SkipSpace();
    bool Number(uint32_t& value, uint32_t max);
    bool Copy(uint8_t* out, size_t n);  // raw bytes; false when the input ends first
    bool Skip(uint64_t n);
    bool KnownLeft(uint64_t& left) const;
    bool Fail(std::string& error, std::string why);
    bool PassOverRows(std::string& error);

    Rules rules_;
    // Input: memory, or a stream read in blocks through buffer_.
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
    std::FILE* stream_ = nullptr;
    bool ownStream_ = false;
    bool streamFailed_ = false;
    int64_t streamLength_ = -1;  // regular files: their length
    uint64_t streamRead_ = 0;    // bytes taken from the stream into buffer_
    std::vector<uint8_t> buffer_;

    // The current image.
    ImageInfo info_;
    bool raw_ = true;
    uint32_t maxval_ = 255;
    int rowsLeft_ = 0;
    int images_ = 0;
    std::vector<uint8_t> row_;
};

}  // namespace tq482::pnm
