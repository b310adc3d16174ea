// Debug dump of a 1-bit page image as a BMP file beside the shared files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "common/bitmap/bmp_file.h"
#include "common/bitmap/ibitmap.h"
#include "common/misc/misc.h"

using namespace tq482::bitmap;
namespace fs = std::filesystem;

namespace {

// A new unique "<prefix><hex>.tmp" file in `dir`, created empty (it stays);
// empty path when no name could be taken.
fs::path UniqueTempFile(const fs::path& dir, const char* prefix) {
    std::random_device seed;
    // A random starting number spreads the names so that concurrent callers rarely collide.
    const unsigned start = seed() & 0xFFFF;
    // Each of the 65536 numbers is tried at most once, and 0 is skipped.
    for (unsigned i = 0; i < 0x10000; ++i) {
        const unsigned number = (start + i) & 0xFFFF;
        if (number == 0) continue;
        char name[32];
        std::snprintf(name, sizeof name, "%s%X.tmp", prefix, number);
        const fs::path path = dir / name;
        // The "x" mode fails when the file already exists, so creating the file also reserves the
        // name.
        if (std::FILE* f = std::fopen(path.c_str(), "wbx")) {
            std::fclose(f);
            return path;
        }
        // Any error other than "exists" stops the search and yields an empty path.
        if (errno != EEXIST) break;
    }
    return {};
}

int Dbg_WriteNullBMP(const fs::path& path, uint32_t xDpi, uint32_t width, uint32_t height) {
    DBG_SCOPE(1, "Dbg_WriteNullBMP");
    Dbg_Msg(1, "bitoffset = %u", StandardDataOffset(1));
    Dbg_Msg(1, "create file %s", path.c_str());
    // For example, 300 dpi gives 3,000,000 / 254 = 11811 pixels per metre.
    const int32_t pelsPerMeter = static_cast<int32_t>(static_cast<int64_t>(xDpi) * 10000 / 254);
    // The sizes are clamped to INT32_MAX because WriteEmptyBmp takes int.
    const int rc = WriteEmptyBmp(path.c_str(), 1, pelsPerMeter, static_cast<int>(std::min<uint32_t>(width, INT32_MAX)),
                                 static_cast<int>(std::min<uint32_t>(height, INT32_MAX)));
    Dbg_Msg(1, "Out rc = %d", rc);
    return rc;
}

// Creates the empty page file and opens it at its rows; null on failure.
File Dbg_OpenBitmapFile(uint32_t xDpi, uint32_t yDpi, uint32_t width, uint32_t height) {
    Dbg_Msg(1, "In");
    Dbg_Msg(1, "create w = %u", width);
    Dbg_Msg(1, "create h = %u", height);
    Dbg_Msg(1, "y dpi = %u", yDpi);
    File file;
    const fs::path dir = MISC_GetDirectory();
    const fs::path temp = dir.empty() ? fs::path{} : UniqueTempFile(dir, "p");
    if (!temp.empty()) {
        // The .bmp name is derived from the reserved .tmp name, which keeps the page file unique.
        const fs::path path = fs::path(temp).replace_extension(".bmp");
        if (Dbg_WriteNullBMP(path, xDpi, width, height) == kBmpOk) {
            file.reset(std::fopen(path.c_str(), "r+b"));
            // This positions the file at the 1-bit data offset, where the rows begin. If the seek
            // fails, the file is dropped and null is returned.
            if (file && std::fseek(file.get(), StandardDataOffset(1), SEEK_SET) != 0) file.reset();
            if (file) Dbg_Msg(1, "lpCurPos = %u", StandardDataOffset(1));
        }
    }
    Dbg_Msg(1, "Out");
    return file;
}

// Writes the page rows bottom-up, each at the file's row length.
bool Dbg_WriteBitmapData(std::FILE* file, const uint8_t* page, uint32_t width, uint32_t height,
                         uint32_t widthBytes) {
    Dbg_Msg(1, "w = %u", width);
    Dbg_Msg(1, "h = %u", height);
    const uint32_t stride = iBitmap_LineBytes(1, static_cast<int>(width));
    std::vector<uint8_t> block;
    // The whole image is built in memory and written with one fwrite.
    if (!Allocate(block, static_cast<size_t>(stride) * height)) return false;
    // Copying the shorter of the two lengths keeps the copy within both a page line and a file
    // row.
    const uint32_t copy = std::min(stride, widthBytes);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(block.data() + static_cast<size_t>(height - 1 - y) * stride,
                    page + static_cast<size_t>(y) * widthBytes, copy);
    if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
        Dbg_Msg(4, "header written fail!");
        return false;
    }
    return true;
}

bool Dbg_CloseBitmapFile(File file) {
    Dbg_Msg(1, "close bitmap file");
    // release hands the stream to fclose, so File does not close it a second time.
    return std::fclose(file.release()) == 0;
}

}  // namespace

int iBitmap_SavePageImage(const uint8_t* image, uint64_t bytes, int width, int height, int lineBytes,
                          int xDpi, int yDpi) {
    DBG_SCOPE(1, "Band_SavePage");
    // The required size is computed in 64 bits. For example, height 100 with lineBytes 13 needs at
    // least 1300 bytes.
    if (width <= 0 || height <= 0 || lineBytes <= 0 || bytes < static_cast<uint64_t>(height) * lineBytes) {
        Dbg_Msg(4, "page buffer too small!");
        return 0;
    }
    File file = Dbg_OpenBitmapFile(xDpi, yDpi, width, height);
    if (!file) {
        Dbg_Msg(4, "Create file fail!");
        return 0;
    }
    const bool written = Dbg_WriteBitmapData(file.get(), image, width, height, lineBytes);
    // The file is closed even when writing failed. The result is 1 only when both the write and
    // the close succeed.
    const bool closed = Dbg_CloseBitmapFile(std::move(file));
    return written && closed ? 1 : 0;
}
