/*
 * Reads PBM/PGM/PPM images either from a span in memory or from a FILE through a 256 KiB block
 * buffer. Peek, Next, Fill, Copy and Skip make both sources look the same to the parsing code
 * above them. NextImage parses and checks one header, then records format, raw flag, maxval and
 * row count as the current image. ReadRowInto takes one row in one of four ways: raw copy, raw
 * scaled, plain bits or plain numbers. PassOverRows lets the next NextImage discard rows the
 * caller skipped. Fail writes the reason and zeroes rowsLeft_, so a failed image's rows are not
 * passed over later.
 */
#include "common/pnm/row_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace tq482::pnm {
namespace {

constexpr size_t kBlockBytes = 256 * 1024;  // stream input is read in blocks of this size

// Rounds to the nearest value by adding half the divisor. For example, maxval 1023 and v 512 give
// (130560 + 511) / 1023 = 128. maxval is at least 1 here because NextImage refuses 0.
uint8_t ScaleSample(uint32_t v, uint32_t maxval) {
    return static_cast<uint8_t>((uint64_t{v} * 255 + maxval / 2) / maxval);
}

}  // namespace

// Only a file opened by OpenFile is closed; a stream given to OpenStream stays open.
RowReader::~RowReader() {
    if (ownStream_) std::fclose(stream_);
}

void RowReader::SetRules(Rules rules) {
    // NextImage reads rules_ on every call, so the clamped bound 1..65535 is also the bound Number
    // enforces on width and height.
    rules.maxSide = std::clamp(rules.maxSide, 1, kMaxSide);
    rules_ = rules;
}

void RowReader::OpenBytes(std::span<const uint8_t> bytes) {
    // stream_ stays null, so Fill reports the end once the span is used up and KnownLeft gives the
    // exact remainder.
    pos_ = bytes.data();
    end_ = bytes.data() + bytes.size();
}

bool RowReader::OpenFile(const std::filesystem::path& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    OpenStream(f);
    ownStream_ = true;
    struct stat st{};
    // Only regular files record a length, which enables the early truncation check and seeking in
    // Skip. Pipes, or a failed fstat, leave it at -1.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) streamLength_ = st.st_size;
    return true;
}

void RowReader::OpenStream(std::FILE* stream) {
    stream_ = stream;
    buffer_.resize(kBlockBytes);
    // The buffer starts empty (pos_ == end_), so the first Peek triggers a Fill.
    pos_ = end_ = buffer_.data();
}

bool RowReader::Fill() {
    // Reads only once the buffer is drained. A zero-byte read, at the end or on an error, sets
    // streamFailed_ so later calls don't read again.
    if (pos_ != end_) return true;
    if (!stream_ || streamFailed_) return false;
    const size_t n = std::fread(buffer_.data(), 1, buffer_.size(), stream_);
    streamRead_ += n;
    pos_ = buffer_.data();
    end_ = pos_ + n;
    if (n == 0) streamFailed_ = true;
    return n > 0;
}

bool RowReader::KnownLeft(uint64_t& left) const {
    const auto buffered = static_cast<uint64_t>(end_ - pos_);
    if (!stream_) {
        left = buffered;
        return true;
    }
    if (streamLength_ < 0) return false;
    // Consumed means bytes taken from the stream less those still buffered. For example, length
    // 1000, 600 read and 100 buffered leaves 500. A consumed count past the length gives 0.
    const uint64_t consumed = streamRead_ - buffered;
    left = consumed < static_cast<uint64_t>(streamLength_) ? streamLength_ - consumed : 0;
    return true;
}

bool RowReader::Copy(uint8_t* out, size_t n) {
    // Buffered bytes go first, then whole blocks. On false, the bytes copied so far are already
    // written to out and consumed.
    const size_t buffered = std::min<size_t>(n, end_ - pos_);
    std::memcpy(out, pos_, buffered);
    pos_ += buffered;
    out += buffered;
    n -= buffered;
    if (n == 0) return true;
    while (n > 0) {
        if (!Fill()) return false;
        const size_t k = std::min<size_t>(n, end_ - pos_);
        std::memcpy(out, pos_, k);
        pos_ += k;
        out += k;
        n -= k;
    }
    return true;
}

bool RowReader::Skip(uint64_t n) {
    const uint64_t buffered = std::min<uint64_t>(n, end_ - pos_);
    pos_ += buffered;
    n -= buffered;
    if (n == 0) return true;
    if (!stream_ || streamFailed_) return false;
    // The buffer is empty at this point, so seeking forward from the stream's position skips
    // exactly n unread bytes. Success requires the seek not to pass the recorded length; otherwise
    // the bytes are read and dropped block by block.
    if (streamLength_ >= 0 && fseeko(stream_, static_cast<off_t>(n), SEEK_CUR) == 0) {
        streamRead_ += n;
        return streamRead_ <= static_cast<uint64_t>(streamLength_);
    }
    while (n > 0) {
        if (!Fill()) return false;
        const uint64_t k = std::min<uint64_t>(n, end_ - pos_);
        pos_ += k;
        n -= k;
    }
    return true;
}

void RowReader::SkipSpace() {
    for (int c = Peek(); c >= 0; c = Peek()) {
        // A comment runs to the line end; the line-end character is then eaten as whitespace on
        // the next pass.
        if (c == '#') {
            while ((c = Peek()) >= 0 && c != '\n' && c != '\r') Next();
        } else if (std::isspace(c)) {
            Next();
        } else {
            break;
        }
    }
}

bool RowReader::Number(uint32_t& value, uint32_t max) {
    SkipSpace();
    if (Peek() < 0 || !std::isdigit(Peek())) return false;
    uint64_t n = 0;
    while (Peek() >= 0 && std::isdigit(Peek())) {
        n = n * 10 + static_cast<uint64_t>(Next() - '0');
        // Stops as soon as the value exceeds max, so a long digit run cannot overflow; the
        // remaining digits are left unread.
        if (n > max) return false;
    }
    value = static_cast<uint32_t>(n);
    return true;
}

bool RowReader::Fail(std::string& error, std::string why) {
    // A read error on the stream replaces the given reason.
    if (stream_ && std::ferror(stream_)) why = std::string("read error: ") + std::strerror(errno);
    error = rules_.severalImages ? "image " + std::to_string(images_) + ": " + why : std::move(why);
    rowsLeft_ = 0;
    return false;
}

bool RowReader::PassOverRows(std::string& error) {
    if (rowsLeft_ == 0) return true;
    // Raw bitmap rows and maxval-255 rows have no value to check, so they are skipped in one step.
    // Other rows are read into row_ so that bad samples fail just as they would for the caller.
    if (raw_ && (info_.format == Format::Bitmap || maxval_ == 255)) {
        // Rows that need no check: passed over without reading them.
        if (!Skip(uint64_t(rowsLeft_) * info_.RowBytes())) return Fail(error, "truncated pixel data");
        rowsLeft_ = 0;
        return true;
    }
    row_.resize(info_.RowBytes());
    while (rowsLeft_ > 0)
        if (!ReadRowInto(row_.data(), error)) return false;
    return true;
}

bool RowReader::NextImage(ImageInfo& info, std::string& error) {
    error.clear();
    // The order matters: finish the previous image, then stop if only one image is allowed, then
    // treat the end of input as a normal end.
    if (images_ > 0 && !PassOverRows(error)) return false;
    if (images_ > 0 && !rules_.severalImages) return false;
    if (rules_.severalImages) {
        SkipSpace();
        if (AtEnd()) {
            if (images_ == 0) error = "no image in the file";
            if (stream_ && std::ferror(stream_)) error = std::string("read error: ") + std::strerror(errno);
            return false;
        }
    }
    // The count goes up before the header is parsed, so its faults name the image being read.
    ++images_;
    const char lowest = rules_.plainAndWide ? '1' : '4';
    if (Next() != 'P' || Peek() < lowest || Peek() > '6')
        return Fail(error, rules_.plainAndWide ? "not a PBM, PGM or PPM image"
                                               : "not a raw PBM, PGM or PPM image (P4, P5 or P6)");
    const int magic = Next() - '0';
    const bool raw = magic >= 4;
    // For example, P1 and P4 give 0, P2 and P5 give 1, P3 and P6 give 2.
    const int type = (magic - 1) % 3;  // 0 bitmap, 1 grey, 2 colour

    const auto maxSide = static_cast<uint32_t>(rules_.maxSide);
    uint32_t width = 0, height = 0, maxval = 1;
    if (!Number(width, maxSide) || !Number(height, maxSide))
        return Fail(error, "bad or too large width/height (at most " + std::to_string(maxSide) + ")");
    if (width == 0 || height == 0) return Fail(error, "empty image");
    const uint32_t maxMaxval = rules_.plainAndWide ? 65535 : 255;
    // Bitmaps have no maxval field; maxval keeps its value of 1.
    if (type != 0 && (!Number(maxval, maxMaxval) || maxval == 0))
        return Fail(error, "bad maximum sample value (1 to " + std::to_string(maxMaxval) + ")");
    if (raw) {
        // Exactly one whitespace character ends the header of a raw image.
        if (Peek() < 0 || !std::isspace(Peek())) return Fail(error, "bad header end");
        Next();
    }

    ImageInfo next;
    next.format = type == 0 ? Format::Bitmap : type == 1 ? Format::Grey : Format::Colour;
    next.width = static_cast<int>(width);
    next.height = static_cast<int>(height);
    // Every sample takes at least one byte of input: when the input's length
    // is known, a short file is refused before any row is read.
    const uint64_t samples = uint64_t{width} * (type == 2 ? 3 : 1) * height;
    const uint32_t sampleBytes = raw && maxval > 255 ? 2 : 1;
    // For example, raw P6 at 100 × 50 with maxval 65535 needs 100 × 3 × 50 × 2 = 30000 bytes. A
    // raw bitmap 10 wide needs 2 bytes per row. For plain forms, one character per sample is a
    // lower bound.
    const uint64_t needed = raw && type == 0 ? uint64_t{next.RowBytes()} * height : samples * sampleBytes;
    uint64_t left = 0;
    // When the length is unknown (a pipe), truncation shows up only while rows are read.
    if (KnownLeft(left) && left < needed) return Fail(error, "truncated pixel data");

    // The current-image state changes only after the whole header has passed its checks.
    info_ = next;
    raw_ = raw;
    maxval_ = maxval;
    rowsLeft_ = static_cast<int>(height);
    info = next;
    return true;
}

bool RowReader::ReadRowInto(uint8_t* row, std::string& error) {
    if (rowsLeft_ <= 0) return Fail(error, "no rows left in the image");
    const size_t rowBytes = info_.RowBytes();
    const size_t samples = size_t(info_.width) * (info_.format == Format::Colour ? 3 : 1);
    // These bytes are already in the output layout. Raw images with a maxval below 255 take the
    // scaled path.
    if (raw_ && (info_.format == Format::Bitmap || maxval_ == 255)) {
        if (!Copy(row, rowBytes)) return Fail(error, "truncated pixel data");
    } else if (raw_) {
        const bool wide = maxval_ > 255;
        for (size_t i = 0; i < samples; ++i) {
            int v = Next();
            if (wide && v >= 0) {
                const int low = Next();
                // High byte first: for example, 0x01 then 0x2C gives 300. A missing low byte
                // counts as truncation.
                v = low < 0 ? -1 : v << 8 | low;
            }
            if (v < 0) return Fail(error, "truncated pixel data");
            if (static_cast<uint32_t>(v) > maxval_) return Fail(error, "sample above the maximum");
            row[i] = ScaleSample(static_cast<uint32_t>(v), maxval_);
        }
    } else if (info_.format == Format::Bitmap) {
        // Cleared first because only 1 bits are ORed in; the padding bits of the last byte stay 0.
        std::memset(row, 0, rowBytes);
        for (size_t x = 0; x < samples; ++x) {
            // Plain PBM digits need no separators.
            SkipSpace();
            const int c = Next();
            if (c != '0' && c != '1') return Fail(error, "truncated or bad pixel data");
            // For example, x = 9 sets mask 0x40 in byte 1.
            if (c == '1') row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    } else {
        for (size_t i = 0; i < samples; ++i) {
            uint32_t v = 0;
            // Number's bound refuses samples above maxval_; comments may sit between samples.
            if (!Number(v, maxval_)) return Fail(error, "truncated or bad pixel data");
            row[i] = ScaleSample(v, maxval_);
        }
    }
    --rowsLeft_;
    return true;
}

const uint8_t* RowReader::ReadRow(std::string& error) {
    // row_ is shared with PassOverRows and reused on every call.
    row_.resize(info_.RowBytes());
    return ReadRowInto(row_.data(), error) ? row_.data() : nullptr;
}

}  // namespace tq482::pnm
