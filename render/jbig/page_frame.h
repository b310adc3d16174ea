// Shared by the fast and the reference page encoders: argument checks, the
// marker segments around the coded data, the capacity rule, and the contexts
// the two paths must agree on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/jbig/qm_coder.h"

namespace tq482::jbig {

// Context of the typical-prediction pseudo-pixel SLNTP (three-line template).
inline constexpr unsigned kTpContext = 0x0E5;

struct PageView {
    const uint8_t* page;
    size_t lineBytes;
    size_t lines;
};

// Codes every line of the page with the given coder (typical prediction
// included). Called between INITENC and FLUSH.
using LineCoder = void (*)(QmEncoder& coder, const PageView& view);

// The marker segment before the first line: ATMOVE from line 0 on to x - atOffset.
void PutAtMove(CodeOutput& output, int atOffset);
// After the last line: FLUSH and SDNORM.
void PutStripeEnd(QmEncoder& coder, CodeOutput& output);

// Checks the arguments, writes ATMOVE, runs codeLines, flushes, writes SDNORM
// and applies the capacity rule (see EncodePage).
int64_t EncodeFramed(const uint8_t* page, size_t length, uint8_t* out, size_t capacity,
                     size_t lineBytes, int atOffset, LineCoder codeLines);

}  // namespace tq482::jbig
