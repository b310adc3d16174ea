#include "render/jbig/page_frame.h"

#include "render/jbig/jbig_encoder.h"

namespace tq482::jbig {

void PutAtMove(CodeOutput& output, int atOffset) {
    // ATMOVE: from line YAT = 0 on, the adaptive-template pixel is at
    // (x - tx, y) with tx = atOffset, ty = 0.
    const uint8_t atmove[8] = {0xFF, 0x06, 0, 0, 0, 0, static_cast<uint8_t>(atOffset), 0};
    for (uint8_t b : atmove) output.PutRaw(b);
}

void PutStripeEnd(QmEncoder& coder, CodeOutput& output) {
    coder.Flush();
    output.PutRaw(0xFF);  // SDNORM
    output.PutRaw(0x02);
}

int64_t EncodeFramed(const uint8_t* page, size_t length, uint8_t* out, size_t capacity,
                     size_t lineBytes, int atOffset, LineCoder codeLines) {
    if (lineBytes == 0 || length % lineBytes != 0 || atOffset != kAtOffset ||
        (page == nullptr && length > 0) || (out == nullptr && capacity > 0)) {
        return 0;
    }
    CodeOutput output(out, capacity);
    PutAtMove(output, atOffset);
    QmEncoder coder(output);
    codeLines(coder, PageView{page, lineBytes, length / lineBytes});
    PutStripeEnd(coder, output);
    auto total = static_cast<int64_t>(output.Length());
    return output.Fits() ? total : -total;
}

std::array<uint8_t, 20> MakeImageHeader(size_t lineBytes, uint32_t lines) {
    auto width = static_cast<uint32_t>(lineBytes * 8);
    uint32_t stripe = lines > 0 ? lines : 1;  // L0 >= Y: a single stripe
    std::array<uint8_t, 20> bih{};
    // DL = 0, D = 0, P = 1, fill byte 0
    bih[2] = 1;
    auto put32 = [&bih](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bih[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(4, width);
    put32(8, lines);
    put32(12, stripe);
    bih[16] = kAtOffset;  // MX
    bih[17] = 0;          // MY
    bih[18] = 0;          // order: irrelevant for one layer and one plane
    bih[19] = 0x08;       // options: TPBON; LRLTWO, VLENGTH, TPDON, DPON off
    return bih;
}

}  // namespace tq482::jbig
