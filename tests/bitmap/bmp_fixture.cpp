/*
 * Builds and checks BMP files for the bitmap tests. EncodeBmp turns a Picture of palette indices
 * or 0xRRGGBB values, under a Layout, into a 14-byte file header, a 40-byte info header, a
 * palette, an optional filler gap and padded rows. ParseBmp reads such a file back into the header
 * fields, a Picture and the row padding bytes, and DecodeWithBmptopnm runs the external bmptopnm
 * tool as a second, independent reader. PutPixel, GetPixel and Stride are the packing rules both
 * directions share, so values that fit the bit count survive an encode followed by a parse.
 * TestDir and the file helpers give each test a fresh directory to write into.
 */
#include "tests/bitmap/bmp_fixture.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace bmptest {
namespace {

// Little-endian, the byte order of every BMP header field.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}
// at() makes a read past the end throw instead of reading beyond the buffer; the top byte is
// widened to uint32_t so shifting a value of 128 or more by 24 does not overflow int.
uint16_t Get16(const std::vector<uint8_t>& v, size_t at) { return v.at(at) | v.at(at + 1) << 8; }
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return v.at(at) | v.at(at + 1) << 8 | v.at(at + 2) << 16 | uint32_t{v.at(at + 3)} << 24;
}

// Writes pixel x of a row at the given bit count.
void PutPixel(uint8_t* row, int bits, int x, uint32_t v) {
    switch (bits) {
        case 1: if (v & 1) row[x / 8] |= 0x80 >> (x % 8); break;
        case 4: row[x / 2] |= (v & 15) << ((x % 2) ? 0 : 4); break;
        case 8: row[x] = v & 0xFF; break;
        case 16: row[2 * x] = v & 0xFF; row[2 * x + 1] = (v >> 8) & 0xFF; break;
        case 24:
        case 32: {
            uint8_t* p = row + x * (bits / 8);
            p[0] = v & 0xFF;          // blue
            p[1] = (v >> 8) & 0xFF;   // green
            p[2] = (v >> 16) & 0xFF;  // red
            if (bits == 32) p[3] = 0x5A;  // ignored by readers
            break;
        }
    }
}

// The inverse of PutPixel; the default case serves 24 and 32 bits and drops the fourth byte, so
// 24- and 32-bit files read back the same value.
uint32_t GetPixel(const uint8_t* row, int bits, int x) {
    switch (bits) {
        case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
        case 4: return (row[x / 2] >> ((x % 2) ? 0 : 4)) & 15;
        case 8: return row[x];
        case 16: return row[2 * x] | row[2 * x + 1] << 8;
        default: {
            const uint8_t* p = row + x * (bits / 8);
            return p[0] | p[1] << 8 | uint32_t{p[2]} << 16;
        }
    }
}

}  // namespace

// The pixel count is multiplied in size_t so it cannot overflow int.
Picture MakePicture(int width, int height, uint32_t fill) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<size_t>(width) * height, fill);
    return p;
}

// Rows are padded to whole 32-bit words: width 10 at 1 bit gives (10 + 31) / 32 = 1 word, 4 bytes;
// width 3 at 24 bits gives 72 bits, 3 words, 12 bytes. The product is taken in 64 bits.
uint32_t Stride(int bits, int width) {
    return static_cast<uint32_t>(((static_cast<uint64_t>(width) * bits + 31) / 32) * 4);
}

std::vector<uint8_t> EncodeBmp(const Picture& picture, const Layout& layout) {
    std::vector<uint32_t> palette = layout.palette;
    // Without a palette a grey ramp is built: 2 entries give 0 and 255, 16 entries go up in steps
    // of 17, and 256 entries give 0 to 255.
    if (palette.empty() && layout.bits <= 8) {
        const int n = 1 << layout.bits;
        for (int i = 0; i < n; ++i) {
            const uint32_t g = n == 2 ? i * 255 : i * 255 / (n - 1);
            palette.push_back(g << 16 | g << 8 | g);
        }
    }
    // A nonzero colorsUsed sets the palette length; resize cuts the palette or pads it with zero
    // (black) entries, so headers claiming more or fewer colours than the picture uses can be
    // built.
    uint32_t entries = layout.colorsUsed;
    if (entries == 0) entries = static_cast<uint32_t>(palette.size());
    palette.resize(entries);

    const uint32_t stride = Stride(layout.bits, picture.width);
    // 54 is the 14-byte file header plus the 40-byte info header; the palette follows at 4 bytes
    // an entry, then the gap, and the rows start at offset.
    const uint32_t offset = 54 + 4 * entries + layout.gapBeforeRows;
    const uint32_t imageSize = stride * picture.height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(picture.width));
    // A negative height marks rows stored top-down.
    Put32(out, static_cast<uint32_t>(layout.topDown ? -picture.height : picture.height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(layout.bits));
    Put32(out, 0);
    Put32(out, imageSize);
    Put32(out, static_cast<uint32_t>(layout.pelsPerMeter));
    Put32(out, static_cast<uint32_t>(layout.pelsPerMeter));
    // The colour count in the header is written only up to 8 bits; above that it is 0, though any
    // palette entries given are still written and counted in offset.
    Put32(out, layout.bits <= 8 ? entries : 0);
    Put32(out, 0);
    for (uint32_t c : palette) {
        out.push_back(c & 0xFF);
        out.push_back((c >> 8) & 0xFF);
        out.push_back((c >> 16) & 0xFF);
        out.push_back(0);
    }
    // The gap is filled with 0xEE, so a reader that ignores the data offset reads wrong pixels.
    out.resize(out.size() + layout.gapBeforeRows, 0xEE);
    for (int stored = 0; stored < picture.height; ++stored) {
        // Bottom-up files store the last picture row first.
        const int y = layout.topDown ? stored : picture.height - 1 - stored;
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < picture.width; ++x) PutPixel(row.data(), layout.bits, x, picture.At(x, y));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// actualSize is always set; a file shorter than 54 bytes or without "BM" comes back with just
// that. The palette is read from byte 54, right after the 40-byte info header, for colorsUsed
// entries.
ParsedBmp ParseBmp(const fs::path& path) {
    const std::vector<uint8_t> b = ReadFile(path);
    ParsedBmp p;
    p.actualSize = b.size();
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return p;
    p.fileSize = Get32(b, 2);
    p.dataOffset = Get32(b, 10);
    p.infoSize = Get32(b, 14);
    p.width = static_cast<int32_t>(Get32(b, 18));
    p.height = static_cast<int32_t>(Get32(b, 22));
    p.planes = Get16(b, 26);
    p.bits = Get16(b, 28);
    p.compression = Get32(b, 30);
    p.imageSize = Get32(b, 34);
    p.xPelsPerMeter = static_cast<int32_t>(Get32(b, 38));
    p.yPelsPerMeter = static_cast<int32_t>(Get32(b, 42));
    p.colorsUsed = Get32(b, 46);
    p.colorsImportant = Get32(b, 50);
    for (uint32_t i = 0; i < p.colorsUsed; ++i) {
        const size_t at = 54 + 4 * i;
        p.palette.push_back(b.at(at) | b.at(at + 1) << 8 | uint32_t{b.at(at + 2)} << 16);
    }
    const int h = p.height < 0 ? -p.height : p.height;
    p.picture = MakePicture(p.width, h);
    // used is the bytes holding pixels in each row and the rest of the stride is padding, which is
    // collected so tests can check it is zero.
    const uint32_t stride = Stride(p.bits, p.width);
    const size_t used = (static_cast<size_t>(p.width) * p.bits + 7) / 8;
    for (int stored = 0; stored < h; ++stored) {
        const size_t at = p.dataOffset + static_cast<size_t>(stored) * stride;
        // Throws rather than reading past the file when the header promises more rows than it
        // holds.
        if (at + stride > b.size()) throw std::runtime_error("rows beyond the file");
        const int y = p.height < 0 ? stored : h - 1 - stored;
        for (int x = 0; x < p.width; ++x) p.picture.At(x, y) = GetPixel(&b[at], p.bits, x);
        // Bits past the last pixel of a packed byte count as padding too.
        if (p.bits < 8 && (p.width * p.bits) % 8) {
            // For width 10 at 1 bit, used is 2 bytes and usedBits is 2, so the mask 0xFF >> 2
            // keeps the six unused low bits of the last pixel byte, and the two bytes after it
            // follow.
            const int usedBits = (p.width * p.bits) % 8;
            p.padding.push_back(b[at + used - 1] & (0xFF >> usedBits));
        }
        p.padding.insert(p.padding.end(), b.begin() + at + used, b.begin() + at + stride);
    }
    return p;
}

// Asks the shell whether the tool is on the path, so tests can skip the external check when it is
// absent.
bool HaveBmptopnm() { return std::system("command -v bmptopnm >/dev/null 2>&1") == 0; }

// The tool writes next to the input with ".pnm" appended. On any failure (the command, the magic,
// a maxval other than 255) a default Pnm returns; kind is assigned only once the raster has been
// read.
Pnm DecodeWithBmptopnm(const fs::path& bmp) {
    Pnm pnm;
    const fs::path out = fs::path(bmp).concat(".pnm");
    const std::string command =
        "bmptopnm '" + bmp.string() + "' > '" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return pnm;
    const std::vector<uint8_t> b = ReadFile(out);
    // Header: magic, width, height, [maxval], one whitespace, raster.
    size_t at = 0;
    // Skips whitespace and "#" comments up to the line end, then returns the next run of non-space
    // bytes.
    auto token = [&]() {
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < b.size() && b[at] != '\n') ++at;
            else
                ++at;
        }
        std::string t;
        while (at < b.size() && !std::isspace(b[at])) t += static_cast<char>(b[at++]);
        return t;
    };
    const std::string magic = token();
    if (magic.size() != 2 || magic[0] != 'P') return pnm;
    const char kind = magic[1];
    pnm.width = std::stoi(token());
    pnm.height = std::stoi(token());
    // P4 has no maxval token, so the read is skipped for it.
    if (kind != '4' && std::stoi(token()) != 255) return pnm;
    // Exactly one whitespace byte separates the header from the raster, and the raster can begin
    // with a byte that looks like whitespace, so it is skipped without scanning.
    ++at;
    for (int y = 0; y < pnm.height; ++y) {
        for (int x = 0; x < pnm.width; ++x) {
            if (kind == '4') {
                // P4 rows are packed from the high bit and padded to whole bytes; each bit is
                // addressed from the raster start, so at is not moved.
                const size_t rowBytes = (pnm.width + 7) / 8;
                pnm.pixels.push_back((b.at(at + y * rowBytes + x / 8) >> (7 - x % 8)) & 1);
            } else if (kind == '5') {
                pnm.pixels.push_back(b.at(at++));
            } else {
                // Any other kind is read as three bytes a pixel and packed as 0xRRGGBB, the same
                // form GetPixel gives for 24-bit rows, so both readers can be compared directly.
                const uint32_t r = b.at(at), g = b.at(at + 1), bl = b.at(at + 2);
                at += 3;
                pnm.pixels.push_back(r << 16 | g << 8 | bl);
            }
        }
    }
    pnm.kind = kind;
    return pnm;
}

// TQ482_ROOT is used when set and non-empty, otherwise a folder under the current directory; the
// named directory is wiped and recreated on every call.
fs::path TestDir(const std::string& name) {
    const char* root = std::getenv("TQ482_ROOT");
    fs::path dir = (root && *root ? fs::path(root) : fs::current_path() / "bitmap-test-root") /
                   "bitmap-tests" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace bmptest
