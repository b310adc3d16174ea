// Profile text in memory: decoding, line classification, edits, serialising.
#include "platform/ini/profile.h"
#include "platform/text/utf.h"

#include <cstdint>

namespace tq482::platform {

// 0x1A is treated as a blank in addition to the usual whitespace characters.
bool IsProfileBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A; }

namespace {

// The cast through unsigned char keeps bytes at or above 0x80, such as UTF-8 continuation bytes,
// from becoming negative; those bytes never count as blanks.
bool IsBlank(char c) { return IsProfileBlank(static_cast<unsigned char>(c)); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A key or value name that reads back as written once trimmed.
bool UsableName(std::string_view name) {
    // This check does not cover '='; Set rejects '=' in a key separately.
    return !name.empty() && name[0] != ';' && name[0] != '[' && !HasLineBreak(name);
}


constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Text of the file as UTF-8 (8-bit files are taken byte for byte).
std::string DecodeText(std::string_view bytes, IniEncoding& encoding, bool& utf8Mark) {
    // Only an FF FE mark selects UTF-16LE; every other input, including UTF-16 without a mark, is
    // taken as 8-bit. With 5 bytes FF FE 41 00 42, the unit count is (5-2)/2 = 1, so the dangling
    // 0x42 is dropped.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        encoding = IniEncoding::Utf16Le;
        std::u16string units((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = char16_t(uint8_t(bytes[2 + 2 * i]) | (uint8_t(bytes[3 + 2 * i]) << 8));
        return Utf16ToUtf8(units);
    }
    encoding = IniEncoding::Ansi;
    // The UTF-8 mark is stripped before parsing and remembered, so Serialize writes it back.
    utf8Mark = bytes.substr(0, 3) == kUtf8Mark;
    if (utf8Mark) bytes.remove_prefix(3);
    return std::string(bytes);
}

std::string EncodeText(std::string_view text, IniEncoding encoding) {
    if (encoding == IniEncoding::Ansi) return std::string(text);
    std::u16string units = Utf8ToUtf16(text);
    // UTF-16 output always begins with the FF FE mark, which DecodeText needs in order to
    // recognise the encoding again.
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * units.size());
    for (char16_t u : units) {
        bytes.push_back(char(u & 0xFF));
        bytes.push_back(char(u >> 8));
    }
    return bytes;
}

}  // namespace

bool ProfileNamesEqual(std::string_view a, std::string_view b) {
    // Only ASCII letters are folded; bytes of multi-byte UTF-8 characters must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

int ParseProfileInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '\r' || text[i] == '\n')) ++i;
    bool negative = false;
    // Only one sign is accepted, so "--5" stops at the second '-' and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + uint32_t(text[i] - '0');
    if (negative) value = 0u - value;
    // Values of 2^31 and above wrap when converted to int, so 0xFFFFFFFF gives -1 and "2147483648"
    // gives INT_MIN.
    return static_cast<int>(value);
}

IniEditor::Line IniEditor::Classify(std::string text) {
    Line line;
    std::string_view t = Trim(text);
    // The name runs to the last ']', so "[a]b]" names "a]b" and "[]" names an empty section. A '['
    // with no ']' after it leaves the line as Other.
    if (!t.empty() && t.front() == '[') {
        size_t close = t.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = Kind::Section;
            line.name = Trim(t.substr(1, close - 1));
        }
    } else if (!t.empty() && t.front() != ';') {
        size_t eq = t.find('=');
        if (eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
            line.kind = Kind::Entry;
            line.name = Trim(t.substr(0, eq));
            // Only the first '=' splits, so "a = b = c" gives key "a" and value "b = c".
            line.value = Trim(t.substr(eq + 1));
        }
    }
    line.text = std::move(text);
    return line;
}

IniEditor::IniEditor(std::string_view bytes) {
    std::string text = DecodeText(bytes, encoding_, utf8Mark_);
    size_t start = 0;
    while (start < text.size()) {
        // A lone LF, a lone CR and a CR LF pair each end a line. A break at the very end adds no
        // empty line, but "a\n\n" gives the two lines "a" and "".
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines_.push_back(Classify(text.substr(start, end - start)));
        // A CR directly followed by LF is skipped as a single break.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

std::pair<size_t, size_t> IniEditor::SectionBody(std::string_view section) const {
    // Only the first section with a matching name is returned, so Find, Keys, Set and Delete never
    // see entries of later duplicates.
    section = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::Section || !ProfileNamesEqual(lines_[i].name, section)) continue;
        size_t end = i + 1;
        while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
        return {i + 1, end};
    }
    return {std::string::npos, std::string::npos};
}

const std::string* IniEditor::Find(std::string_view section, std::string_view key) const {
    key = Trim(key);
    auto [begin, end] = SectionBody(section);
    if (begin == std::string::npos) return nullptr;
    for (size_t i = begin; i < end; ++i)
        if (lines_[i].kind == Kind::Entry && ProfileNamesEqual(lines_[i].name, key)) return &lines_[i].value;
    return nullptr;
}

bool IniEditor::HasSection(std::string_view section) const {
    return SectionBody(section).first != std::string::npos;
}

std::vector<std::string> IniEditor::Sections() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (line.kind != Kind::Section) continue;
        bool seen = false;
        // Names are compared case-insensitively, so [Foo] followed by [FOO] lists only "Foo", the
        // first spelling.
        for (const std::string& n : names) seen = seen || ProfileNamesEqual(n, line.name);
        if (!seen) names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> IniEditor::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    auto [begin, end] = SectionBody(section);
    if (begin == std::string::npos) return keys;
    for (size_t i = begin; i < end; ++i) {
        if (lines_[i].kind != Kind::Entry) continue;
        bool seen = false;
        for (const std::string& k : keys) seen = seen || ProfileNamesEqual(k, lines_[i].name);
        if (!seen) keys.push_back(lines_[i].name);
    }
    return keys;
}

bool IniEditor::Set(std::string_view section, std::string_view key, std::string_view value) {
    key = Trim(key);
    value = Trim(value);
    // Every check runs before AddSection, so a refused Set never leaves a new empty section
    // behind; AddSection itself refuses a section name that holds a line break.
    if (!UsableName(key) || key.find('=') != std::string_view::npos || HasLineBreak(value) ||
        !AddSection(section))
        return false;
    auto [begin, end] = SectionBody(section);
    size_t insertAt = begin;  // after the last non-blank line of the section
    for (size_t i = begin; i < end; ++i) {
        Line& line = lines_[i];
        if (line.kind == Kind::Entry && ProfileNamesEqual(line.name, key)) {
            // Writing the value already stored leaves modified_ false, so EditProfile skips the
            // rewrite.
            if (line.value != value) {
                // Keep the key as it is spelt in the file.
                line = Classify(line.name + "=" + std::string(value));
                modified_ = true;
            }
            return true;
        }
        // Comments count as non-blank. For a body of "a=1", "", "" the new key goes right after
        // "a=1", ahead of the blank lines before the next section; for an empty body it goes right
        // after the header.
        if (!Trim(line.text).empty()) insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + insertAt, Classify(std::string(key) + "=" + std::string(value)));
    modified_ = true;
    return true;
}

bool IniEditor::AddSection(std::string_view section) {
    section = Trim(section);
    if (HasLineBreak(section)) return false;
    if (HasSection(section)) return true;
    // A new section is appended at the end, with one blank line before it unless the file is empty
    // or already ends with a blank line.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Classify(""));
    // The trimmed name may be empty, which writes "[]"; Classify reads that back as a section with
    // an empty name.
    lines_.push_back(Classify("[" + std::string(section) + "]"));
    modified_ = true;
    return true;
}

void IniEditor::Delete(std::string_view section, std::string_view key) {
    key = Trim(key);
    auto [begin, end] = SectionBody(section);
    if (begin == std::string::npos) return;
    // The scan runs backwards so each erase shifts only lines already checked. Every duplicate of
    // the key in the first matching section is removed.
    for (size_t i = end; i-- > begin;) {
        if (lines_[i].kind == Kind::Entry && ProfileNamesEqual(lines_[i].name, key)) {
            lines_.erase(lines_.begin() + i);
            modified_ = true;
        }
    }
}

void IniEditor::DeleteSection(std::string_view section) {
    for (;;) {
        auto [begin, end] = SectionBody(section);
        if (begin == std::string::npos) return;
        // Erasing begins at begin - 1, the header line, and the body's comments and blank lines
        // are erased along with it. The loop repeats until no section of that name is left.
        lines_.erase(lines_.begin() + (begin - 1), lines_.begin() + end);
        modified_ = true;
    }
}

IniDocument IniEditor::Document() const {
    IniDocument doc;
    doc.encoding = encoding_;
    for (const Line& line : lines_) {
        // Entries before the first section are dropped, while duplicate sections and keys are kept
        // in file order.
        if (line.kind == Kind::Section) doc.sections.push_back({line.name, {}});
        else if (line.kind == Kind::Entry && !doc.sections.empty())
            doc.sections.back().entries.push_back({line.name, line.value});
    }
    return doc;
}

std::string IniEditor::Serialize() const {
    // utf8Mark_ is set only when an 8-bit file is read, so only such files get the UTF-8 mark
    // back. Every line, including the last, ends with CR LF.
    std::string text(utf8Mark_ ? kUtf8Mark : "");
    for (const Line& line : lines_) text += line.text + "\r\n";
    return EncodeText(text, encoding_);
}

IniDocument ParseProfile(std::string_view bytes) { return IniEditor(bytes).Document(); }

// Produces a canonical form: one blank line between sections and no spaces around '='. Names and
// values are written as given, without checking.
std::string SerializeProfile(const IniDocument& doc) {
    std::string text;
    for (const IniSection& section : doc.sections) {
        if (!text.empty()) text += "\r\n";
        text += "[" + section.name + "]\r\n";
        for (const IniEntry& e : section.entries) text += e.key + "=" + e.value + "\r\n";
    }
    return EncodeText(text, doc.encoding);
}

}  // namespace tq482::platform
