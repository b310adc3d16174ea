// Any bytes as a TIFF or JPEG file: decoding fails cleanly or gives an image
// whose every row can be read, and which encodes again.
#include <cstdint>
#include <vector>

#include "app/imaging/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tq482::imaging::Bitmap b;
    // Images up to 16 MiB keep the work per input small.
    if (!tq482::imaging::Decode(data, size, b, nullptr, size_t{16} << 20)) return 0;
    uint32_t sum = 0;
    for (int y = 0; y < b.height(); ++y) sum += b.Pixel(b.width() - 1, y);
    std::vector<uint8_t> out;
    tq482::imaging::Encode(b, tq482::imaging::FileFormat::BilevelTiff, 10, out);
    return static_cast<int>(sum & 0);
}
