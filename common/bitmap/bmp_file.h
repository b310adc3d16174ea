// BMP reading and writing shared by the file operations (internal to the
// toolkit). Messages are logged under the calling operation's name.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/bitmap/ibitmap.h"
#include "common/trace/trace.h"

namespace tq482::bitmap {

// Rows move in blocks of at most this many bytes.
constexpr uint32_t kBlockBytes = 6451200;
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
// The most a BMP can hold before its rows: file header, the largest
// information header and a full 256-entry palette.
constexpr size_t kMaxHeadBytes = kFileHeaderBytes + 124 + 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct BmpInfo {
    int32_t width = 0;
    int32_t height = 0;
    int bits = 0;
    uint32_t stride = 0;
    int32_t xPelsPerMeter = 0;
    uint32_t dataOffset = 0;
    uint32_t paletteEntries = 0;  // palette entries stored in the file
    // Blue, green, red, 0 per entry; entries the file does not hold are black.
    std::array<uint8_t, 1024> palette{};

    uint64_t DataBytes() const { return static_cast<uint64_t>(height) * stride; }
};

// The operations word their header read failures differently.
enum class HeaderMessages { Detailed, Short };

// Checks the headers at the start of a BMP file: `head` holds the file's first
// headLength bytes (kMaxHeadBytes, or the whole file when it is shorter) and
// fileLength is the file's length. Accepts uncompressed bottom-up images of 1,
// 4, 8, 16, 24 or 32 bits (16 and 32 bits also as bit fields that describe the
// plain layout), 1 .. 65,535 pixels each way, with their palette (at most
// 2^bits entries), the rows at the offset the header names, and all of it
// inside the file. Logs the reason and returns 1 or a negative code.
int ParseBmpHeaders(const uint8_t* head, size_t headLength, uint64_t fileLength,
                    HeaderMessages messages, BmpInfo& out);

// A source file positioned at its first stored row (the bottom row).
class BmpSource {
public:
    // "file name error!" (-7), "open file %s fail!" (-4), header checks.
    int Open(const char* path, HeaderMessages messages);
    const BmpInfo& Info() const { return info_; }
    // Reads the next `rows` stored rows; false (logged with `failMessage`)
    // when the file ends early or cannot be read.
    bool ReadRows(uint8_t* buffer, uint32_t rows, const char* failMessage);
    // Positions the file at stored row `row` (0 is the bottom row).
    bool SeekRow(uint32_t row);

private:
    File file_;
    BmpInfo info_;
};

// Creates or truncates a BMP file: headers, the standard palette for the bit
// count and zero rows; resolution pelsPerMeter in both fields. Logged as
// iBitmap_CreateBMP.
int CreateBmpFile(const char* path, int bits, int32_t pelsPerMeter, int width, int height);

// The same without a trace scope of its own (the page dump writes its empty
// file under its own name).
int WriteEmptyBmp(const char* path, int bits, int32_t pelsPerMeter, int width, int height);

// Bytes before the rows of a file written by CreateBmpFile.
uint32_t StandardDataOffset(int bits);

// A target file being filled row by row.
class BmpTarget {
public:
    // Creates the file as CreateBmpFile does and opens it for update at its
    // first row ("open file %s fail!", -4).
    int Create(const char* path, int bits, int32_t pelsPerMeter, int width, int height);
    bool WriteRows(const uint8_t* rows, size_t bytes, const char* failMessage);
    // Closes the file; false (logged with failMessage) when the last writes failed.
    bool Close(const char* failMessage);

private:
    File file_;
};

// A path is usable when present and not empty.
bool UsablePath(const char* path);
// Both paths usable and not the same file; else logs "file name error!".
bool UsablePaths(const char* source, const char* target);

// Sizes a row buffer; false and "alloc memory fail!" when memory is short.
bool Allocate(std::vector<uint8_t>& buffer, size_t bytes);

// The frame of the operations that write their target in file order: the
// target is created, then for each block of up to blockLines rows
// `step(firstRow, lines, rows)` points `rows` at the block's target rows (or
// returns a failure code, already logged) and the rows are written.
template <typename Step>
int WriteInBlocks(const char* target, int bits, int32_t pelsPerMeter, int width, int height,
                  uint32_t blockLines, const char* writeFail, Step&& step) {
    BmpTarget dst;
    int rc = dst.Create(target, bits, pelsPerMeter, width, height);
    if (rc != kBmpOk) return rc;
    const size_t stride = iBitmap_LineBytes(bits, width);
    for (uint32_t done = 0; done < static_cast<uint32_t>(height);) {
        const uint32_t lines = std::min<uint32_t>(blockLines, height - done);
        const uint8_t* rows = nullptr;
        rc = step(done, lines, rows);
        if (rc != kBmpOk) return rc;
        if (!dst.WriteRows(rows, lines * stride, writeFail)) return kBmpIoFail;
        done += lines;
    }
    return dst.Close(writeFail) ? kBmpOk : kBmpIoFail;
}

// Runs one file operation under its own name and logs its result.
template <typename Operation>
int RunLogged(const char* name, Operation&& operation) {
    DBG_SCOPE(1, name);
    const int rc = operation();
    Dbg_Msg(1, "rc = %d", rc);
    return rc;
}

// Rows per block for the larger of the strides involved; no more than the
// image has.
inline uint32_t LinesPerBlock(uint32_t stride, int32_t height) {
    const uint32_t lines = stride ? kBlockBytes / stride : 0;
    return height > 0 && static_cast<uint32_t>(height) < lines ? static_cast<uint32_t>(height) : lines;
}

}  // namespace tq482::bitmap
