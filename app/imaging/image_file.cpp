/*
 * Reads and writes the bitmap as TIFF (uncompressed or CCITT G4), JPEG and BMP. TIFF goes through
 * libtiff with client procedures over a MemoryFile, so encoding and decoding happen in memory;
 * JPEG uses libjpeg's memory source and destination, with its fatal error turned into a longjmp
 * back to JpegGuarded. BMP is written and read by the bitmap toolkit straight to and from a file.
 * Save encodes into a new temporary file beside the target and renames it into place only after
 * everything succeeded, while TempFile removes it on every other path. Load and Decode choose the
 * reader from the first bytes of the data.
 */
#include "app/imaging/image_file.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <stdio.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <random>

#include "common/bitmap/bmp_file.h"

namespace tq482::imaging {
namespace {

void SetError(std::string* error, std::string text) {
    // A null error pointer means the caller wants no text.
    if (error) *error = std::move(text);
}

bool Report(const Progress& progress, int row, int rows) {
    // Without a callback the work always goes on; otherwise the percentage is computed in 64 bits,
    // with max guarding zero rows: row 50 of 200 reports 25.
    return !progress || progress(static_cast<int>(int64_t{row} * 100 / std::max(rows, 1)));
}

// ---- TIFF in memory (libtiff client procedures) ----

struct MemoryFile {
    // Writing mode points data at the output vector; reading mode sets in and size instead, and
    // every procedure prefers in when it is set. pos is the one cursor both modes share.
    std::vector<uint8_t>* data = nullptr;  // writing
    const uint8_t* in = nullptr;           // reading
    size_t size = 0;
    size_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    // While writing, libtiff can read back from the vector it is building.
    const uint8_t* src = f->in ? f->in : f->data->data();
    const size_t size = f->in ? f->size : f->data->size();
    if (f->pos >= size) return 0;
    const size_t take = std::min<size_t>(size_t(n), size - f->pos);
    std::memcpy(buf, src + f->pos, take);
    f->pos += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (!f->data) return -1;
    // Writing past the end grows the vector; a gap left by a seek is zero-filled by resize.
    if (f->pos + size_t(n) > f->data->size()) f->data->resize(f->pos + size_t(n));
    std::memcpy(f->data->data() + f->pos, buf, size_t(n));
    f->pos += size_t(n);
    return n;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    const size_t size = f->in ? f->size : f->data->size();
    int64_t base = whence == SEEK_CUR ? int64_t(f->pos) : whence == SEEK_END ? int64_t(size) : 0;
    const int64_t to = base + int64_t(off);
    if (to < 0) return static_cast<toff_t>(-1);
    // Seeking beyond the end is allowed; the next write fills the gap.
    f->pos = size_t(to);
    return static_cast<toff_t>(to);
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) {
    auto* f = static_cast<MemoryFile*>(h);
    return f->in ? f->size : f->data->size();
}
// Returning 0 tells libtiff there is no mapping, so it uses MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages are discarded; failures come back through return values and the error string.
void QuietTiff(const char*, const char*, va_list) {}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

bool EncodeTiff(const Bitmap& src, bool g4, std::vector<uint8_t>& out, const Progress& progress,
                std::string* error, bool& stopped) {
    TIFFSetErrorHandler(QuietTiff);
    TIFFSetWarningHandler(QuietTiff);
    // G4 codes only black and white, so other depths are thresholded into a copy first, which
    // image then refers to.
    const Bitmap bilevel = g4 && src.bits() != 1 ? src.Converted(1) : Bitmap();
    const Bitmap& image = g4 && src.bits() != 1 ? bilevel : src;
    // out is emptied because MemWrite appends from position 0 onward.
    out.clear();
    MemoryFile mem{&out};
    TiffPtr t(TIFFClientOpen("image", "w", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap));
    if (!t) return SetError(error, "cannot start the TIFF image"), false;
    const int bits = image.bits();
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(bits == 1 ? 1 : 8));
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(bits == 24 ? 3 : 1));
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC,
                 bits == 1 ? PHOTOMETRIC_MINISWHITE : bits == 8 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, g4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
    TIFFSetField(t.get(), TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t.get(), TIFFTAG_XRESOLUTION, float(image.xDpi()));
    TIFFSetField(t.get(), TIFFTAG_YRESOLUTION, float(image.yDpi()));
    // G4 data is one strip; uncompressed rows in strips of about 64 KiB.
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP,
                 g4 ? uint32_t(image.height()) : TIFFDefaultStripSize(t.get(), 0));
    // Each row is copied into a writable buffer of just its pixel bytes, since the scanline call
    // takes a non-const pointer and the stride padding is not part of a TIFF row.
    std::vector<uint8_t> row(image.lineBytes());
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(row.data(), image.Row(y), row.size());
        if (TIFFWriteScanline(t.get(), row.data(), uint32_t(y), 0) < 0)
            return SetError(error, "the TIFF encoder failed"), false;
        // Cancelling sets stopped without error text; the caller tells a stop from a failure by
        // that flag.
        if (!Report(progress, y + 1, image.height())) return stopped = true, false;
    }
    if (!TIFFWriteDirectory(t.get())) return SetError(error, "the TIFF encoder failed"), false;
    // Closing finishes the file in out before the caller uses it.
    t.reset();
    return true;
}

// Computed in 64 bits: 10000 × 10000 at 32 bits is 400,000,000 bytes.
bool TooLarge(uint64_t w, uint64_t h, int bits, size_t maxBytes) { return w * h * uint64_t(bits) / 8 > maxBytes; }

bool DecodeTiff(const uint8_t* data, size_t size, Bitmap& out, std::string* error, size_t maxBytes) {
    TIFFSetErrorHandler(QuietTiff);
    TIFFSetWarningHandler(QuietTiff);
    MemoryFile mem{nullptr, data, size};
    TiffPtr t(TIFFClientOpen("image", "rm", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap));
    if (!t) return SetError(error, "not a readable TIFF file"), false;
    uint32_t w = 0, h = 0;
    // These starting values stand when a tag is absent and TIFFGetField leaves them unchanged.
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG, unit = RESUNIT_INCH;
    float xr = 0, yr = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &xr);
    TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &yr);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    // Per centimetre becomes per inch: 118.11 × 2.54 gives 300.
    if (unit == RESUNIT_CENTIMETER) xr *= 2.54f, yr *= 2.54f;
    // A missing resolution stays 0 and Create turns it into 300 dpi.
    const int xDpi = static_cast<int>(xr + 0.5f), yDpi = static_cast<int>(yr + 0.5f);
    if (w == 0 || h == 0 || w > 65535 || h > 65535) return SetError(error, "TIFF image of an unusable size"), false;

    // Checked at 32 bits per pixel, the size of the RGBA buffer the fallback path allocates.
    if (TooLarge(w, h, 32, maxBytes)) return SetError(error, "TIFF image too large"), false;
    const bool bilevel = bps == 1 && spp == 1 &&
                         (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
    const bool grey = bps == 8 && spp == 1 && photometric == PHOTOMETRIC_MINISBLACK;
    if ((bilevel || grey) && planar == PLANARCONFIG_CONTIG) {
        if (!out.Create(int(w), int(h), bilevel ? 1 : 8, xDpi, yDpi)) return SetError(error, "out of memory"), false;
        // TIFFReadScanline fills a whole libtiff scanline, which may be longer than our pixel
        // bytes.
        std::vector<uint8_t> row(std::max<size_t>(size_t(TIFFScanlineSize(t.get())), out.lineBytes()));
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(t.get(), row.data(), y, 0) < 0) return SetError(error, "TIFF data damaged"), false;
            // Min-is-black bilevel data is inverted so a set bit is black; PutRow then clears the
            // spare bits.
            if (bilevel && photometric == PHOTOMETRIC_MINISBLACK)
                for (size_t i = 0; i < out.lineBytes(); ++i) row[i] = static_cast<uint8_t>(~row[i]);
            out.PutRow(int(y), row.data(), out.lineBytes());
        }
        return true;
    }
    // Anything else through libtiff's RGBA reader.
    if (!out.Create(int(w), int(h), 24, xDpi, yDpi)) return SetError(error, "out of memory"), false;
    std::vector<uint32_t> rgba(size_t(w) * h);
    // Oriented top-left so RGBA row 0 is the top row, matching the bitmap; alpha is dropped.
    if (!TIFFReadRGBAImageOriented(t.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0))
        return SetError(error, "TIFF data not readable"), false;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = rgba[size_t(y) * w + x];
            out.SetPixel(int(x), int(y), TIFFGetR(p) << 16 | TIFFGetG(p) << 8 | TIFFGetB(p));
        }
    return true;
}

// ---- JPEG ----

struct JpegError {
    // mgr must stay first: JpegFail casts libjpeg's error pointer back to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    c->err->format_message(c, e->message);
    // error_exit must not return to libjpeg, so control jumps back to the setjmp in JpegGuarded.
    std::longjmp(e->jump, 1);
}

// Runs `body`; false when libjpeg reported an error (it jumps back here).
// Only this frame is jumped to, and it changes nothing after setjmp.
template <typename Body>
bool JpegGuarded(JpegError& e, Body&& body) {
    // setjmp returns nonzero only when JpegFail has jumped back here.
    if (setjmp(e.jump)) return false;
    body();
    return true;
}

bool EncodeJpeg(const Bitmap& src, int factor, std::vector<uint8_t>& out, const Progress& progress,
                std::string* error, bool& stopped) {
    // JPEG has no bilevel form, so 1-bit pages are expanded to 8-bit grey.
    const Bitmap grey = src.bits() == 1 ? src.Converted(8) : Bitmap();
    const Bitmap& image = src.bits() == 1 ? grey : src;
    jpeg_compress_struct c{};
    JpegError e{};
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = JpegFail;
    // libjpeg allocates buffer for the memory destination; it is freed below on every path.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool stop = false;
    const bool ok = JpegGuarded(e, [&] {
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &buffer, &size);
        c.image_width = JDIMENSION(image.width());
        c.image_height = JDIMENSION(image.height());
        c.input_components = image.bits() == 24 ? 3 : 1;
        c.in_color_space = image.bits() == 24 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, JpegQualityFor(factor), TRUE);
        // JPEG density fields are 16-bit, hence the clamp.
        c.density_unit = 1;  // dots per inch
        c.X_density = UINT16(std::min(image.xDpi(), 65535));
        c.Y_density = UINT16(std::min(image.yDpi(), 65535));
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(image.Row(int(c.next_scanline)));
            jpeg_write_scanlines(&c, &row, 1);
            // next_scanline has already advanced past the row just written; a stop leaves
            // compression unfinished and destroy discards it.
            if (!Report(progress, int(c.next_scanline), image.height())) {
                stop = true;
                return;
            }
        }
        jpeg_finish_compress(&c);
    });
    // out changes only when the whole image was compressed.
    if (ok && !stop) out.assign(buffer, buffer + size);
    // Runs after a longjmp as well, releasing what libjpeg allocated.
    jpeg_destroy_compress(&c);
    std::free(buffer);
    if (!ok) SetError(error, std::string("the JPEG encoder failed: ") + e.message);
    if (stop) stopped = true;
    return ok && !stop;
}

bool DecodeJpeg(const uint8_t* data, size_t size, Bitmap& out, std::string* error, size_t maxBytes) {
    jpeg_decompress_struct d{};
    JpegError e{};
    d.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = JpegFail;
    bool fits = true;
    const bool ok = JpegGuarded(e, [&] {
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
        jpeg_read_header(&d, TRUE);
        // Checked from the header, before any pixel memory is taken.
        if (TooLarge(d.image_width, d.image_height, 24, maxBytes)) {
            fits = false;
            return;
        }
        // Grey JPEGs stay 8-bit; every other colour space is converted by libjpeg to RGB.
        d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&d);
        int dpiX = d.X_density, dpiY = d.Y_density;
        // Unit 2 is dots per centimetre; unit 0 carries only an aspect ratio, so 0 lets Create
        // pick 300 dpi.
        if (d.density_unit == 2) dpiX = int(dpiX * 2.54 + 0.5), dpiY = int(dpiY * 2.54 + 0.5);
        if (d.density_unit == 0) dpiX = dpiY = 0;
        if (!out.Create(int(d.output_width), int(d.output_height), d.output_components == 1 ? 8 : 24, dpiX, dpiY)) {
            fits = false;
            return;
        }
        while (d.output_scanline < d.output_height) {
            // Scanlines are decoded straight into the bitmap rows, whose grey and RGB layouts
            // match libjpeg's output.
            JSAMPROW row = out.Row(int(d.output_scanline));
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
    });
    jpeg_destroy_decompress(&d);
    if (ok && fits) return true;
    // A half-filled image is freed so failure always leaves out empty.
    out.Free();
    SetError(error, !ok ? std::string("JPEG data damaged: ") + e.message : "JPEG image too large");
    return false;
}

// ---- BMP (the bitmap toolkit's reader and writer; rows bottom-up, B G R) ----

bool WriteBmp(const std::filesystem::path& path, const Bitmap& image, const Progress& progress, bool& stopped) {
    bitmap::BmpTarget target;
    // Only the horizontal resolution is passed to the toolkit.
    if (target.Create(path.c_str(), image.bits(), PelsPerMeter(image.xDpi()), image.width(), image.height()) != ::kBmpOk)
        return false;
    // The toolkit's 1-bit palette has black at index 0: bits are inverted.
    std::vector<uint8_t> row(image.stride());
    for (int i = 0; i < image.height(); ++i) {
        // BMP rows run bottom-up: written row i is image row height − 1 − i.
        const uint8_t* src = image.Row(image.height() - 1 - i);
        std::memcpy(row.data(), src, row.size());
        if (image.bits() == 1) {
            // The whole stride is inverted, so the padding is zeroed again next.
            for (uint8_t& b : row) b = static_cast<uint8_t>(~b);
            // Bits past the last pixel stay 0, as the toolkit writes them.
            std::fill(row.begin() + long(image.lineBytes()), row.end(), 0);
            // Keeps only the pixel bits of a partial last byte: width 10 gives 0xC0.
            if (image.width() % 8) row[image.lineBytes() - 1] &= static_cast<uint8_t>(0xFF00 >> (image.width() % 8));
        } else if (image.bits() == 24) {
            // R, G, B becomes the B, G, R order BMP stores.
            for (int x = 0; x < image.width(); ++x) std::swap(row[size_t(x) * 3], row[size_t(x) * 3 + 2]);
        }
        if (!target.WriteRows(row.data(), row.size(), "write bmp fail!")) return false;
        if (!Report(progress, i + 1, image.height())) {
            stopped = true;
            // The close result is ignored on a stop; stopped is what the caller reports.
            target.Close("write bmp fail!");
            return false;
        }
    }
    return target.Close("write bmp fail!");
}

bool ReadBmp(const std::filesystem::path& path, Bitmap& out, std::string* error) {
    bitmap::BmpSource source;
    if (source.Open(path.c_str(), bitmap::HeaderMessages::Short) != ::kBmpOk)
        return SetError(error, "not a readable BMP file"), false;
    const bitmap::BmpInfo& info = source.Info();
    auto paletteGrey = [&](unsigned i) {
        const uint8_t* e = &info.palette[size_t(i) * 4];
        return GreyOf(uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[0]);
    };
    // 1- and 8-bit files keep their depth; 4-, 16-, 24- and 32-bit files become 24-bit.
    const int bits = info.bits == 1 ? 1 : info.bits == 8 ? 8 : 24;
    // Both axes take the horizontal resolution.
    const int dpi = static_cast<int>(info.xPelsPerMeter / 39.37 + 0.5);
    if (!out.Create(info.width, info.height, bits, dpi, dpi)) return SetError(error, "BMP image of an unusable size"), false;
    std::vector<uint8_t> row(info.stride);
    for (int i = 0; i < info.height; ++i) {
        if (!source.ReadRows(row.data(), 1, "read bmp fail!")) return SetError(error, "BMP data ends early"), false;
        const int y = info.height - 1 - i;
        for (int x = 0; x < info.width; ++x) {
            uint32_t c;
            switch (info.bits) {
                // Each pixel goes through the palette and SetPixel, so 1-bit output is thresholded
                // and palette order does not matter. A 4-bit row holds the left pixel in the high
                // nibble: x 3 reads the low nibble of byte 1.
                case 1: c = paletteGrey((row[x >> 3] >> (7 - (x & 7))) & 1) * 0x010101u; break;
                case 4: c = paletteGrey((row[x >> 1] >> (x & 1 ? 0 : 4)) & 0xF) * 0x010101u; break;
                case 8: {
                    // Palette entries are four bytes: B, G, R and one unused.
                    const uint8_t* e = &info.palette[size_t(row[x]) * 4];
                    c = uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[0];
                    break;
                }
                case 16: {
                    const uint16_t v = uint16_t(row[size_t(x) * 2] | row[size_t(x) * 2 + 1] << 8);
                    // Five bits per channel scaled to 0..255: 31 becomes 255, 16 becomes 131.
                    c = uint32_t((v >> 10) & 31) * 255 / 31 << 16 | uint32_t((v >> 5) & 31) * 255 / 31 << 8 |
                        uint32_t(v & 31) * 255 / 31;
                    break;
                }
                default: {
                    // 24- and 32-bit pixels are B, G, R; a fourth byte is ignored.
                    const uint8_t* p = &row[size_t(x) * (info.bits / 8)];
                    c = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
                }
            }
            out.SetPixel(x, y, c);
        }
    }
    return true;
}

// ---- writing through a temporary file ----

struct TempFile {
    std::filesystem::path path;
    ~TempFile() {
        // Save clears path after the rename so the finished file is kept.
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// Creates an empty private file beside `target` with a fresh name.
bool MakeTemp(const std::filesystem::path& target, TempFile& temp) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(rd()));
        // A hidden name in the target's own folder, so the final rename stays on one file system.
        std::filesystem::path p = target.parent_path() / ("." + target.filename().string() + suffix);
        // O_EXCL fails when the name exists, so a taken name is retried; O_NOFOLLOW refuses a
        // symbolic link there.
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            temp.path = std::move(p);
            return true;
        }
        // Any other error ends the attempts, leaving errno for Save's message.
        if (errno != EEXIST) return false;
    }
    return false;
}

bool WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Opens the temporary file made earlier (no O_CREAT) and truncates it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure so the loop cannot spin.
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    // Synced before closing so the data reaches the disk before the rename makes it visible; a
    // failed close also fails.
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

bool ReadAll(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    // Reaching the end sets eof and fail, which is normal; only bad() means a read error.
    return !in.bad();
}

}  // namespace

// Factor 2..255 maps linearly onto quality 100..1: 2 gives 100, 128 gives 100 − 126 × 99 / 253 =
// 51, 255 gives 1.
int JpegQualityFor(int factor) { return std::clamp(100 - (std::clamp(factor, 2, 255) - 2) * 99 / 253, 1, 100); }

bool Encode(const Bitmap& image, FileFormat format, int quality, std::vector<uint8_t>& out, std::string* error) {
    bool stopped = false;
    if (image.empty()) return SetError(error, "no image"), false;
    switch (format) {
        case FileFormat::Tiff: return EncodeTiff(image, false, out, {}, error, stopped);
        case FileFormat::BilevelTiff: return EncodeTiff(image, true, out, {}, error, stopped);
        case FileFormat::Jpeg: return EncodeJpeg(image, quality, out, {}, error, stopped);
        // BMP goes only through the toolkit's file writer, so it has no in-memory form.
        default: return SetError(error, "BMP images are written to files only"), false;
    }
}

SaveResult Save(const std::filesystem::path& path, const Bitmap& image, FileFormat format, const SaveOptions& options,
                std::string* error) {
    if (image.empty()) return SetError(error, "no image"), SaveResult::Failed;
    TempFile temp;
    // errno still holds the last open's error from MakeTemp.
    if (!MakeTemp(path, temp)) {
        SetError(error, std::string("cannot write in ") + path.parent_path().string() + ": " + std::strerror(errno));
        return SaveResult::Failed;
    }
    bool stopped = false, ok;
    if (format == FileFormat::Bmp) {
        ok = WriteBmp(temp.path, image, options.progress, stopped);
        if (!ok && !stopped) SetError(error, "writing the BMP file failed");
    } else {
        std::vector<uint8_t> bytes;
        ok = format == FileFormat::Jpeg
                 ? EncodeJpeg(image, options.quality, bytes, options.progress, error, stopped)
                 : EncodeTiff(image, format == FileFormat::BilevelTiff, bytes, options.progress, error, stopped);
        if (ok && !WriteAll(temp.path, bytes)) {
            SetError(error, std::string("writing ") + path.string() + " failed: " + std::strerror(errno));
            ok = false;
        }
    }
    // A stop wins over failure; in both cases TempFile removes the temporary file.
    if (stopped) return SaveResult::Stopped;
    if (!ok) return SaveResult::Failed;
    // Without replace, the rename fails with EEXIST when the target exists, reported as Exists
    // with no error text.
    const unsigned flags = options.replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, path.c_str(), flags) != 0) {
        if (errno == EEXIST) return SaveResult::Exists;
        SetError(error, std::string("cannot write ") + path.string() + ": " + std::strerror(errno));
        return SaveResult::Failed;
    }
    // Cleared so the destructor does not try to remove the renamed file.
    temp.path.clear();
    return SaveResult::Ok;
}

bool EncodeG4(const Bitmap& image, std::vector<uint8_t>& out, std::string* error) {
    std::vector<uint8_t> tiff;
    bool stopped = false;
    if (image.empty() || !EncodeTiff(image, true, tiff, {}, error, stopped)) return false;
    // The TIFF holds the page as one strip: that strip is the data.
    MemoryFile mem{nullptr, tiff.data(), tiff.size()};
    TiffPtr t(TIFFClientOpen("image", "rm", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap));
    if (!t || TIFFNumberOfStrips(t.get()) != 1) return SetError(error, "the G4 encoder failed"), false;
    uint64_t* counts = nullptr;
    if (!TIFFGetField(t.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        return SetError(error, "the G4 encoder failed"), false;
    out.resize(size_t(counts[0]));
    if (TIFFReadRawStrip(t.get(), 0, out.data(), tmsize_t(out.size())) != tmsize_t(out.size()))
        return SetError(error, "the G4 encoder failed"), false;
    return true;
}

bool Decode(const uint8_t* data, size_t size, Bitmap& out, std::string* error, size_t maxBytes) {
    out.Free();
    // "II" then 42 is little-endian TIFF, "MM" then 42 big-endian.
    if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                      (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)))
        return DecodeTiff(data, size, out, error, maxBytes);
    // FF D8 FF opens every JPEG stream.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data, size, out, error, maxBytes);
    return SetError(error, "not a TIFF or JPEG image"), false;
}

bool Load(const std::filesystem::path& path, Bitmap& out, std::string* error) {
    out.Free();
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, bytes)) return SetError(error, "cannot read " + path.string()), false;
    // The whole file is read only to look at its first bytes; a BMP is then read again from the
    // path by the toolkit.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ReadBmp(path, out, error);
    return Decode(bytes.data(), bytes.size(), out, error);
}

}  // namespace tq482::imaging
