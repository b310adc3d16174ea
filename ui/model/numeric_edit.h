// The pages' one routine for numeric edits: while typing, a value above the
// maximum becomes the maximum; when the edit loses focus, a non-number is
// undone, a value below the minimum becomes the minimum, one above the
// maximum the maximum, and a leading zero is rewritten. A value is taken
// only when it is in range.
#pragma once
#include <optional>
#include <string>

class NumericEdit {
public:
    NumericEdit(int minimum, int maximum) : min_(minimum), max_(maximum) {}
    // Shows a value (from the record) without asking the rules.
    void Show(int value);
    // The user typed: returns the value to take, if any.
    std::optional<int> Typed(const std::u16string& text);
    // The edit lost the focus: returns the value to take, if any.
    std::optional<int> FocusLost();
    const std::u16string& Text() const { return text_; }
    int Minimum() const { return min_; }
    int Maximum() const { return max_; }

private:
    int min_, max_;
    int last_ = 0;  // the last value taken or shown
    std::u16string text_;
};

std::u16string U16Number(int value);
// The digits of text as a number; nullopt when it is empty, holds anything
// else or has more than 9 digits.
std::optional<int> ParseU16Number(const std::u16string& text);
