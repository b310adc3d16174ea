// Encodes arbitrary bitmaps and checks the encoder's promises: the fast path
// and the pixel-by-pixel path agree byte for byte, nothing is written past
// the capacity, a result that does not fit reports the full length needed,
// and what fits decodes (libjbig) to the same bitmap.
// Input: byte 0 = line length - 1 (1..256 bytes), byte 1 = capacity as a
// share of the needed length, the rest = the page (whole lines).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/jbig/jbig_encoder.h"
#include "tests/print/stream_reader.h"

using tq482::jbig::EncodePage;
using tq482::jbig::EncodePageReference;
using tq482::jbig::kAtOffset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t lineBytes = size_t{data[0]} + 1;
    const unsigned share = data[1];
    const size_t lines = (size - 2) / lineBytes;
    if (lines == 0) return 0;
    // The page in a buffer of its exact size, so a read past it is caught.
    std::vector<uint8_t> page(data + 2, data + 2 + lines * lineBytes);

    std::vector<uint8_t> full(page.size() * 2 + 64), ref(full.size());
    const int64_t n = EncodePage(page.data(), page.size(), full.data(), full.size(), lineBytes, kAtOffset);
    const int64_t r = EncodePageReference(page.data(), page.size(), ref.data(), ref.size(), lineBytes,
                                          kAtOffset);
    if (n <= 0 || n != r || !std::equal(full.begin(), full.begin() + n, ref.begin())) std::abort();

    std::vector<uint8_t> bits;
    std::string error;
    if (!DecodeJbigPage(full.data(), static_cast<size_t>(n), static_cast<uint32_t>(lineBytes),
                        static_cast<uint32_t>(lines), bits, error) ||
        bits != page) {
        std::abort();
    }

    const size_t capacity = static_cast<size_t>(n) * share / 256;
    std::vector<uint8_t> small(capacity + 16, 0xA5);
    const int64_t m = EncodePage(page.data(), page.size(), small.data(), capacity, lineBytes, kAtOffset);
    if (m != (static_cast<size_t>(n) <= capacity ? n : -n)) std::abort();
    for (size_t i = capacity; i < small.size(); ++i)
        if (small[i] != 0xA5) std::abort();
    return 0;
}
