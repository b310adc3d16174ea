// Bit tables shared by the screening and rotation code.
#pragma once
#include <array>
#include <cstdint>

namespace enhance_detail {

// kReverse[b] = b with its bit order reversed (bit 7 <-> bit 0).
inline constexpr std::array<uint8_t, 256> kReverse = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i)
            if (b & (1u << i)) r |= 0x80u >> i;
        t[b] = static_cast<uint8_t>(r);
    }
    return t;
}();

}  // namespace enhance_detail
