// Bounded helpers for the fixed-size UTF-16 fields of the settings record and
// the watermark item: every scan stops at the field's end.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Length up to the first zero, at most cap units.
inline size_t U16Len(const char16_t* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n] != u'\0') ++n;
    return n;
}

// The field's text (up to its terminator or its end).
inline std::u16string_view U16View(const char16_t* s, size_t cap) { return {s, U16Len(s, cap)}; }

// Copies text into a field of cap units: at most cap - 1 units, zero-filled
// to the end. A cut never splits a surrogate pair.
inline void U16Set(char16_t* field, size_t cap, std::u16string_view text) {
    size_t n = text.size() < cap ? text.size() : cap - 1;
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    for (size_t i = 0; i < cap; ++i) field[i] = i < n ? text[i] : u'\0';
}
