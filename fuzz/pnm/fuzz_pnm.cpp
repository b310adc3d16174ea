#include <cstddef>
#include <cstdint>

#include "common/pnm/pnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tq482::pnm::Image img;
    std::string error;
    if (tq482::pnm::Parse({data, size}, img, error)) {
        // A parsed image always holds exactly its rows.
        if (img.pixels.size() != img.RowBytes() * static_cast<size_t>(img.height)) __builtin_trap();
    }
    return 0;
}
