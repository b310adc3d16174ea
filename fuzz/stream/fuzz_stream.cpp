// The printer data stream reader of tq482-stream: any bytes, fed in two
// pieces split where the first byte says, every sheet decoded (small sheets
// only, so a hostile header cannot make the decoder allocate much).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/stream/sheet_decode.h"
#include "tools/stream/stream_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tq482::stream;
    if (size == 0) return 0;
    const size_t split = std::min<size_t>(size - 1, size_t{data[0]} * 16);
    Parser parser([](const Sheet& s, std::string& error) {
        std::vector<uint8_t> bits;
        if (DecodeSheet(s, bits, error, 1u << 22)) (void)CountBlack(bits);
        return true;
    });
    if (parser.Feed(data + 1, split) && parser.Feed(data + 1 + split, size - 1 - split)) parser.Finish();
    return 0;
}
