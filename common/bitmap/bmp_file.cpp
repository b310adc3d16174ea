/*
 * Reads, checks and writes uncompressed BMP files for the bitmap file operations. ParseBmpHeaders
 * checks a file's first bytes against its length and fills a BmpInfo. BmpSource opens a file, runs
 * that check and leaves the file at its first stored row, so successive ReadRows calls walk the
 * rows bottom-up in file order. WriteEmptyBmp writes the headers and a standard gray palette and
 * then extends the file with zero rows. BmpTarget builds on that by reopening the file for update
 * at StandardDataOffset, so WriteRows fills the rows in order. Failures are logged at level 4 and
 * returned as a negative code or false.
 */
#include "common/bitmap/bmp_file.h"

#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "common/bitmap/ibitmap.h"

namespace tq482::bitmap {
namespace {

// BMP fields are little-endian, so the bytes 36 00 00 00 read as 54. The cast on p[3] does the top
// shift unsigned, so a top byte of 0x80 or more cannot overflow a signed int.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// The writers mirror U16 and U32: Put32 of 54 appends 36 00 00 00.
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(x & 0xFF);
    v.push_back(x >> 8);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}

// The largest width or height accepted, for both reading and writing: the range of an unsigned
// 16-bit value.
constexpr int32_t kMaxSide = 65535;
constexpr uint32_t kBitFields = 3;  // compression: pixels laid out by colour masks

// Any other size is reported as a bad image, not skipped over.
bool KnownInfoSize(uint32_t size) {
    // The plain header and its later extensions (the fields read are the
    // same; the extra fields are skipped).
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Logs at level 4 and passes rc through, so each check can fail in a single return.
int Fail(int rc, const char* message) {
    Dbg_Msg(4, "%s", message);
    return rc;
}

// The standard palette for a bit count: black/white, 16 or 256 grays.
bool FillPalette(int bits, std::vector<uint8_t>& out) {
    // Each entry is blue, green, red and a reserved zero; a gray has all three equal.
    auto entry = [&out](uint8_t v) {
        out.insert(out.end(), {v, v, v, 0});
    };
    switch (bits) {
        case 1: entry(0); entry(255); return true;
        case 4:
            // The 4-bit steps are 0, 16 … 224, and the last entry is 255 rather than 240, so the
            // palette ends at full white.
            for (int i = 0; i < 15; ++i) entry(static_cast<uint8_t>(16 * i));
            entry(255);
            return true;
        case 8:
            for (int i = 0; i < 256; ++i) entry(static_cast<uint8_t>(i));
            return true;
        // 16 and 24 bits take no palette. Any other bit count, 32 included, is refused.
        case 16:
        case 24: return true;
        default: return false;
    }
}

}  // namespace

bool UsablePath(const char* path) { return path && *path; }

bool UsablePaths(const char* source, const char* target) {
    if (!UsablePath(source) || !UsablePath(target)) {
        Dbg_Msg(4, "file name error!");
        return false;
    }
    // Writing the target would destroy the source before it is read.
    std::error_code ec;
    // Called with an error_code, equivalent does not throw. When the target does not exist yet, it
    // sets ec and returns false, so a new target passes the check.
    if (std::filesystem::equivalent(source, target, ec)) {
        Dbg_Msg(4, "file name error! (%s is the source)", target);
        return false;
    }
    return true;
}

// A failed resize throws bad_alloc. It is turned into false here, so callers can return
// kBmpNoMemory instead of unwinding.
bool Allocate(std::vector<uint8_t>& buffer, size_t bytes) {
    try {
        buffer.resize(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        Dbg_Msg(4, "alloc memory fail!");
        return false;
    }
}

int ParseBmpHeaders(const uint8_t* head, size_t headLength, uint64_t fileLength,
                    HeaderMessages messages, BmpInfo& out) {
    const bool detailed = messages == HeaderMessages::Detailed;
    // Each length check comes before the bytes it guards are read, because head holds only what
    // fread delivered.
    if (headLength < kFileHeaderBytes)
        return Fail(kBmpIoFail, detailed ? "fread BMP file header fail!" : "fread fail!");
    if (head[0] != 'B' || head[1] != 'M') return Fail(kBmpBadImage, "not a BMP file!");
    // The offset of the pixel rows from the start of the file, taken from bytes 10 to 13 of the
    // file header.
    const uint32_t offset = U32(head + 10);

    if (headLength < kFileHeaderBytes + kInfoHeaderBytes)
        return Fail(kBmpIoFail, detailed ? "fread BMP info header fail!" : "fread fail!");
    const uint8_t* info = head + kFileHeaderBytes;
    const uint32_t infoSize = U32(info);
    if (!KnownInfoSize(infoSize)) {
        Dbg_Msg(4, "info header size %u error!", infoSize);
        return kBmpBadImage;
    }
    // A known header size that is longer than what was read, such as a 124-byte header in a
    // 100-byte file, counts as a read failure rather than a bad image.
    if (kFileHeaderBytes + infoSize > headLength)
        return Fail(kBmpIoFail, detailed ? "fread BMP info header fail!" : "fread fail!");

    // These fields sit at the same offsets in every accepted header size: width at 4, height at 8,
    // planes at 12, bit count at 14, compression at 16 and colours used at 32.
    const int32_t width = static_cast<int32_t>(U32(info + 4));
    const int32_t height = static_cast<int32_t>(U32(info + 8));
    const uint16_t planes = U16(info + 12);
    const uint16_t bits = U16(info + 14);
    const uint32_t compression = U32(info + 16);
    const uint32_t colorsUsed = U32(info + 32);
    // A negative height is a top-down image, which the operations do not take.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return Fail(kBmpBadImage, "w or h error!");
    if (planes != 1) {
        Dbg_Msg(4, "planes %u error!", planes);
        return kBmpBadImage;
    }
    // A stride of zero from iBitmap_LineBytes is refused as a bad image.
    const uint32_t stride = iBitmap_LineBytes(bits, width);
    if (stride == 0) return Fail(kBmpBadImage, "line bytes error!");
    // Bit fields are taken when they describe the plain layout (5-5-5 or
    // 8-8-8 with blue lowest); the masks follow a 40-byte header.
    const uint32_t masksBytes = compression == kBitFields && infoSize == kInfoHeaderBytes ? 12 : 0;
    // Bit fields with 8 or 24 bits fall through to the next branch and are refused there. The
    // masks are read at info offsets 40, 44 and 48, which are the 12 bytes after a 40-byte header
    // and lie within the larger headers themselves.
    if (compression == kBitFields && (bits == 16 || bits == 32)) {
        // Whatever the header size, the masks end within the first 66 bytes (14 + 40 + 12).
        if (kFileHeaderBytes + kInfoHeaderBytes + 12 > headLength)
            return Fail(kBmpIoFail, detailed ? "fread BMP info header fail!" : "fread fail!");
        const uint32_t red = U32(info + 40), green = U32(info + 44), blue = U32(info + 48);
        const bool plain = bits == 16 ? red == 0x7C00 && green == 0x03E0 && blue == 0x001F
                                      : red == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
        if (!plain) {
            Dbg_Msg(4, "bit fields %X %X %X not supported!", red, green, blue);
            return kBmpBadImage;
        }
    } else if (compression != 0) {
        Dbg_Msg(4, "compression %u not supported!", compression);
        return kBmpBadImage;
    }

    uint32_t entries = 0;
    // Only images of 8 bits or fewer have a palette. A colours-used value of 0 means the full
    // 2^bits entries, and 300 entries for 8 bits is refused. Above 8 bits, entries stays 0
    // whatever the header says.
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        if (colorsUsed > most) {
            Dbg_Msg(4, "color table size %u error!", colorsUsed);
            return kBmpBadImage;
        }
        entries = colorsUsed ? colorsUsed : most;
    }
    // The palette follows the information header and, for a 40-byte bit-field header, the 12 mask
    // bytes. For example, an 8-bit image with a 40-byte header has its palette at 54, ending at
    // 1078.
    const uint64_t paletteAt = kFileHeaderBytes + infoSize + masksBytes;
    const uint64_t paletteEnd = paletteAt + 4ull * entries;
    if (paletteEnd > headLength) return Fail(kBmpIoFail, "fread color table fail!");
    // The rows may start after a gap following the palette, but they may not overlap it.
    if (offset < paletteEnd) {
        Dbg_Msg(4, "bitmap data offset %u error!", offset);
        return kBmpBadImage;
    }
    // The sums are done in 64 bits, so a large height times stride plus the offset cannot wrap
    // before it is compared with the file length.
    const uint64_t dataBytes = static_cast<uint64_t>(height) * stride;
    if (offset + dataBytes > fileLength)
        return Fail(kBmpIoFail, "image data beyond end of file!");

    // out is cleared first, so palette entries the file does not hold are zero (black) and nothing
    // from an earlier parse survives. out is written only on success.
    out = BmpInfo{};
    out.width = width;
    out.height = height;
    out.bits = bits;
    out.stride = stride;
    out.xPelsPerMeter = static_cast<int32_t>(U32(info + 24));
    out.dataOffset = offset;
    out.paletteEntries = entries;
    std::copy(head + paletteAt, head + paletteEnd, out.palette.begin());
    return kBmpOk;
}

int BmpSource::Open(const char* path, HeaderMessages messages) {
    if (!UsablePath(path)) return Fail(kBmpBadArgument, "file name error!");
    file_.reset(std::fopen(path, "rb"));
    if (!file_) {
        Dbg_Msg(4, "open file %s fail!", path);
        return kBmpOpenFail;
    }
    std::FILE* f = file_.get();
    // The file length is found by seeking to the end. It is needed to check that all the rows lie
    // inside the file.
    if (std::fseek(f, 0, SEEK_END) != 0)
        return Fail(kBmpIoFail, "fread BMP file header fail!");
    const long length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return Fail(kBmpIoFail, "fread BMP file header fail!");
    // Reads up to kMaxHeadBytes; for a shorter file, got tells the parser how many bytes are
    // valid.
    std::array<uint8_t, kMaxHeadBytes> head{};
    const size_t got = std::fread(head.data(), 1, head.size(), f);
    const int rc = ParseBmpHeaders(head.data(), got, static_cast<uint64_t>(length), messages,
                                   info_);
    if (rc != kBmpOk) return rc;
    // Leaves the file at dataOffset, so the first ReadRows call returns the bottom row.
    return SeekRow(0) ? kBmpOk : Fail(kBmpIoFail, "fread data fail!");
}

// Reads from the current position without seeking, so calls must ask for the rows in stored order.
bool BmpSource::ReadRows(uint8_t* buffer, uint32_t rows, const char* failMessage) {
    const size_t bytes = static_cast<size_t>(rows) * info_.stride;
    if (std::fread(buffer, 1, bytes, file_.get()) != bytes) {
        Dbg_Msg(4, "%s", failMessage);
        return false;
    }
    return true;
}

bool BmpSource::SeekRow(uint32_t row) {
    const uint64_t at = info_.dataOffset + static_cast<uint64_t>(row) * info_.stride;
    return std::fseek(file_.get(), static_cast<long>(at), SEEK_SET) == 0;
}

// The header bytes plus the FillPalette palette: 54 for 16 or 24 bits, 62 for 1 bit, 118 for 4
// bits and 1078 for 8 bits.
uint32_t StandardDataOffset(int bits) {
    const uint32_t entries = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    return kFileHeaderBytes + kInfoHeaderBytes + 4 * entries;
}

// Every check runs before fopen with "wb", so a refused request leaves any existing file at path
// untouched.
int WriteEmptyBmp(const char* path, int bits, int32_t pelsPerMeter, int width, int height) {
    if (!UsablePath(path)) return Fail(kBmpBadArgument, "file name error!");
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return Fail(kBmpBadArgument, "w or h error!");
    const uint32_t stride = iBitmap_LineBytes(bits, width);
    if (stride == 0) return Fail(kBmpBadImage, "line bytes error!");
    std::vector<uint8_t> palette;
    if (!FillPalette(bits, palette)) return Fail(kBmpBadImage, "fill pallete data fail!");

    const uint32_t offset = StandardDataOffset(bits);
    const uint64_t imageSize = static_cast<uint64_t>(height) * stride;
    const uint64_t fileSize = offset + imageSize;
    // The size field is 32 bits wide. A larger image is refused before the file is opened.
    if (fileSize > UINT32_MAX) return Fail(kBmpBadImage, "w or h error!");

    File file(std::fopen(path, "wb"));
    if (!file) {
        Dbg_Msg(4, "open file %s fail!", path);
        return kBmpOpenFail;
    }
    // The 14-byte file header: 'BM', the total size, two reserved zero words and the row offset.
    std::vector<uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    Put32(header, static_cast<uint32_t>(fileSize));
    Put16(header, 0);
    Put16(header, 0);
    Put32(header, offset);
    if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size())
        return Fail(kBmpIoFail, "write file header data fail!");

    // The 40-byte info header: its own size, width, a positive height (bottom-up), one plane, the
    // bit count, compression 0, the image size, the same resolution for x and y, and the palette
    // count as both colours used and colours important. The palette follows it.
    std::vector<uint8_t> info;
    const uint32_t entries = static_cast<uint32_t>(palette.size() / 4);
    Put32(info, kInfoHeaderBytes);
    Put32(info, static_cast<uint32_t>(width));
    Put32(info, static_cast<uint32_t>(height));
    Put16(info, 1);
    Put16(info, static_cast<uint16_t>(bits));
    Put32(info, 0);
    Put32(info, static_cast<uint32_t>(imageSize));
    Put32(info, static_cast<uint32_t>(pelsPerMeter));
    Put32(info, static_cast<uint32_t>(pelsPerMeter));
    Put32(info, entries);
    Put32(info, entries);
    info.insert(info.end(), palette.begin(), palette.end());
    // The flush makes write errors show up here, because the File deleter ignores the result of
    // fclose.
    if (std::fwrite(info.data(), 1, info.size(), file.get()) != info.size() ||
        std::fflush(file.get()) != 0)
        return Fail(kBmpIoFail, "write file info data fail!");
    // The stream is closed before resize_file, which changes the file through its path rather than
    // through the stream.
    file.reset();

    // The rows read as zero: the file is extended to its full size.
    std::error_code ec;
    // Growing the file with resize_file fills the new bytes with zeros, which gives zero rows
    // without writing them.
    std::filesystem::resize_file(path, fileSize, ec);
    if (ec) return Fail(kBmpIoFail, "write remain image data fail!");
    return kBmpOk;
}

// The scope name makes the messages logged by WriteEmptyBmp appear under iBitmap_CreateBMP.
int CreateBmpFile(const char* path, int bits, int32_t pelsPerMeter, int width, int height) {
    DBG_SCOPE(1, "iBitmap_CreateBMP");
    const int rc = WriteEmptyBmp(path, bits, pelsPerMeter, width, height);
    Dbg_Msg(1, "rc = %d", rc);
    return rc;
}

// Reopens the file with "r+b", which updates it without truncating, then seeks past the headers
// and palette to the first row.
int BmpTarget::Create(const char* path, int bits, int32_t pelsPerMeter, int width, int height) {
    const int rc = CreateBmpFile(path, bits, pelsPerMeter, width, height);
    if (rc != kBmpOk) return rc;
    file_.reset(std::fopen(path, "r+b"));
    if (!file_ || std::fseek(file_.get(), StandardDataOffset(bits), SEEK_SET) != 0) {
        Dbg_Msg(4, "open file %s fail!", path);
        return kBmpOpenFail;
    }
    return kBmpOk;
}

bool BmpTarget::Close(const char* failMessage) {
    // release hands the stream out before fclose, so the deleter does not close it a second time.
    // fclose flushes the buffered rows and reports whether that write failed.
    if (std::fclose(file_.release()) != 0) {
        Dbg_Msg(4, "%s", failMessage);
        return false;
    }
    return true;
}

bool BmpTarget::WriteRows(const uint8_t* rows, size_t bytes, const char* failMessage) {
    if (std::fwrite(rows, 1, bytes, file_.get()) != bytes) {
        Dbg_Msg(4, "%s", failMessage);
        return false;
    }
    return true;
}

}  // namespace tq482::bitmap

int iBitmap_CreateBMP(iBitmap* /*obj*/, const char* path, int bitsPerPixel, int dpi, int width,
                      int height) {
    // Dots per inch to pixels per metre (one inch is 0.0254 m). For example, 300 dpi gives 3000000
    // / 254 = 11811 after truncation. The product is done in 64 bits, so a large dpi does not
    // overflow.
    const int32_t pelsPerMeter = static_cast<int32_t>(static_cast<int64_t>(dpi) * 10000 / 254);
    return tq482::bitmap::CreateBmpFile(path, bitsPerPixel, pelsPerMeter, width, height);
}
