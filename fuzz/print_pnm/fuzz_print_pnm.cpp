// Any bytes given to the print tool's page reader.
#include <cstddef>
#include <cstdint>

#include "tools/print/page_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<PageImage> pages;
    std::string error;
    ReadPnm(data, size, pages, error);
    return 0;
}
