/*
 * Turns one parsed sheet into a packed bitmap of 1-bit pixels, counts its set bits, and writes it
 * as a PBM. DecodeSheet either copies uncompressed data or hands JBIG data to libjbig behind a
 * header it builds itself. In both cases it returns exactly height lines of lineBytes bytes, which
 * is the layout CountBlack and SaveSheetPbm read.
 */
#include "tools/stream/sheet_decode.h"

extern "C" {
#include <jbig.h>
}

#include <bit>
#include <cstring>

#include "common/pnm/pnm.h"

namespace tq482::stream {

namespace {

// Big-endian store: 0x00000A20 becomes 00 00 0A 20.
void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

bool DecodeSheet(const Sheet& sheet, std::vector<uint8_t>& bits, std::string& error, uint64_t maxBytes) {
    // Computed in 64 bits so that lineBytes x height cannot wrap before the limit is checked.
    const uint64_t bytes = uint64_t{sheet.lineBytes} * sheet.height;
    if (bytes > maxBytes) {
        error = "sheet of " + std::to_string(bytes) + " bytes is larger than " + std::to_string(maxBytes) +
                " bytes; not decoded";
        return false;
    }
    if (sheet.compression == kCompressionNone) {
        // Uncompressed data must be exactly one page of lineBytes x height bytes.
        if (sheet.dataLength != bytes) {
            error = "uncompressed data is not the page size";
            return false;
        }
        bits.assign(sheet.data, sheet.data + sheet.dataLength);
        return true;
    }
    if (sheet.compression != kCompressionJbig) {
        error = "unknown compression";
        return false;
    }
    // The bi-level image header the printer is never sent: DL 0, D 0, P 1,
    // X = 8 x line bytes, Y = L0 = lines, MX 8, MY 0, order 0, TPBON.
    std::vector<uint8_t> in(20, 0);
    in[2] = 1;
    PutBe32(&in[4], sheet.lineBytes * 8);
    PutBe32(&in[8], sheet.height);
    PutBe32(&in[12], sheet.height);
    in[16] = 8;
    in[19] = 0x08;
    // The sheet data follows the built header, so libjbig gets one complete stream in a single
    // call.
    in.insert(in.end(), sheet.data, sheet.data + sheet.dataLength);

    jbg_dec_state s;
    jbg_dec_init(&s);
    // Limits the image libjbig accepts to this page's size, so it refuses anything larger.
    jbg_dec_maxsize(&s, sheet.lineBytes * 8, sheet.height);
    size_t used = 0;
    // The whole buffer is given in one call. JBG_EAGAIN means libjbig wanted more input, so the
    // data is short; used below in.size() means bytes are left over after the image ends.
    const int rc = jbg_dec_in(&s, in.data(), in.size(), &used);
    bool ok = false;
    if (rc == JBG_EAGAIN) {
        error = "JBIG data ends before the page is complete";
    } else if (rc != JBG_EOK) {
        error = std::string("JBIG data does not decode: ") + jbg_strerror(rc);
    } else if (used != in.size()) {
        error = "bytes after the end of the JBIG data";
    } else if (jbg_dec_getsize(&s) != bytes) {
        error = "JBIG data decodes to another size";
    } else {
        const unsigned char* img = jbg_dec_getimage(&s, 0);
        bits.assign(img, img + bytes);
        ok = true;
    }
    // Every outcome falls through to here, so the decoder state is freed on each path.
    jbg_dec_free(&s);
    return ok;
}

uint64_t CountBlack(const std::vector<uint8_t>& bits) {
    uint64_t n = 0;
    // Counts every bit of each line, including any bits past the width.
    for (uint8_t b : bits) n += static_cast<uint64_t>(std::popcount(b));
    return n;
}

bool SaveSheetPbm(const std::filesystem::path& file, const Sheet& sheet, const std::vector<uint8_t>& bits,
                  std::string& error) {
    pnm::Image image;
    image.format = pnm::Format::Bitmap;
    image.width = sheet.width;
    image.height = sheet.height;
    // A PBM line holds only ceil(width/8) bytes, which may be fewer than lineBytes. For example,
    // width 100 gives 13 bytes per row, and the rest of each stored line is not copied.
    const size_t row = (size_t{sheet.width} + 7) / 8;
    image.pixels.resize(row * sheet.height);
    for (uint32_t y = 0; y < sheet.height; ++y) {
        std::memcpy(&image.pixels[y * row], &bits[size_t{y} * sheet.lineBytes], row);
        // Bits past the width in the last byte stay clear.
        if (sheet.width % 8) image.pixels[y * row + row - 1] &= static_cast<uint8_t>(0xFF00 >> (sheet.width % 8));
    }
    return pnm::Save(file, image, error);
}

}  // namespace tq482::stream
