// Fuzzes the BMP reader: the header check over the bytes in memory (whatever
// it accepts must lie inside the input, so its rows convert without reading
// past it), then an accepted input as the source file of the overlay steps,
// whose reader must accept it too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/bitmap/bmp_file.h"
#include "common/bitmap/ibitmap.h"
#include "platform/locations/locations.h"

namespace fs = std::filesystem;
using namespace tq482::bitmap;

namespace {

const fs::path& WorkDir() {
    static const fs::path dir = [] {
        fs::path d = tq482::platform::Locate(tq482::platform::Location::Temp) /
                     (std::to_string(std::random_device{}()) + "-fuzz_bmp");
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string PathOf(const char* name) { return (WorkDir() / name).string(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BmpInfo info;
    if (ParseBmpHeaders(data, std::min(size, kMaxHeadBytes), size, HeaderMessages::Detailed,
                        info) != kBmpOk)
        return 0;  // the file operations read through the same check
    std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * info.height);
    iBitmap_LineToGray(nullptr, data + info.dataOffset, pixels.data(), info.width, info.height,
                       info.stride, static_cast<uint32_t>(info.width), info.palette.data(),
                       info.bits);

    const std::string src = PathOf("src.bmp"), gray = PathOf("gray.bmp"),
                      out = PathOf("out.bmp");
    {
        std::ofstream f(src, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    iBitmap obj;
    if (iBitmap_ConvertToGray(&obj, src.c_str(), gray.c_str()) != kBmpOk) __builtin_trap();
    iBitmap_BMPApplyDensity(&obj, gray.c_str(), out.c_str(), 1, 1);
    iBitmap_BMPFitRatioScale(&obj, gray.c_str(), out.c_str(), 37, 23, 1.0f, 1, 2);
    iBitmap_BMPGrayToLineart(&obj, src.c_str(), out.c_str());
    iBitmap_BMPTiledImage(&obj, src.c_str(), out.c_str(), 9, 7);
    return 0;
}
