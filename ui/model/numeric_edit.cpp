/*
 * Converts between ints and UTF-16 digit strings and keeps a NumericEdit's text and last taken
 * value in step. Typed caps a value at the maximum at once but takes nothing below the minimum;
 * FocusLost clamps both ends and restores the last value when the text is not a number.
 */
#include "ui/model/numeric_edit.h"

std::u16string U16Number(int value) {
    std::u16string s;
    for (char c : std::to_string(value)) s += static_cast<char16_t>(c);
    return s;
}

std::optional<int> ParseU16Number(const std::u16string& text) {
    // At most nine digits keeps v within int, since 999999999 fits.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return v;
}

void NumericEdit::Show(int value) {
    last_ = value;
    text_ = U16Number(value);
}

std::optional<int> NumericEdit::Typed(const std::u16string& text) {
    text_ = text;
    std::optional<int> v = ParseU16Number(text);
    if (!v) return std::nullopt;
    if (*v > max_) {
        *v = max_;
        text_ = U16Number(max_);
    }
    if (*v < min_) return std::nullopt;
    last_ = *v;
    return v;
}

std::optional<int> NumericEdit::FocusLost() {
    std::optional<int> v = ParseU16Number(text_);
    if (!v) {
        text_ = U16Number(last_);
        return std::nullopt;
    }
    // With 1..99, "0" becomes 1 and "05" becomes 5, and the text is rewritten to match.
    const int taken = *v < min_ ? min_ : *v > max_ ? max_ : *v;
    text_ = U16Number(taken);  // also rewrites a leading zero
    const bool changed = taken != last_;
    last_ = taken;
    return changed ? std::optional<int>(taken) : std::nullopt;
}
