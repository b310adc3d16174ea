// Private-profile INI files with the semantics the drivers rely on:
// sections and keys match case-insensitively (ASCII), the first match wins,
// names and values are trimmed of blanks, integers parse like the classic
// profile functions (optional sign, leading decimal digits, junk after them
// ignored, no digits -> 0). Files are UTF-16LE with a byte-order mark or plain
// 8-bit; a write keeps the file's encoding (new files: UTF-16LE when created
// through the UTF-16 API or asked for, else 8-bit). Every write rewrites the
// whole file atomically (temp file + rename) under an advisory lock, so
// concurrent processes never see a torn file and never lose each other's
// updates. Strings at this interface are UTF-8.
//
// File syntax as read:
// - lines end with CR LF, LF or CR; blanks are space, tab, VT, FF and 0x1A;
// - "[name]" starts a section (the name runs to the last ']', trimmed);
// - ";" first on a line marks a comment; lines without '=' are ignored, as
//   are lines with an empty key and keys before the first section;
// - "key = value": the key runs to the first '=';
// - a leading UTF-8 byte-order mark in an 8-bit file is skipped (and kept on
//   rewrite).
// Writes keep every other line (comments included) as it was, and end lines
// with CR LF.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tq482::platform {

enum class IniEncoding { Utf16Le, Ansi };

// The blanks that names and values are trimmed of: space, tab, VT, FF, 0x1A.
bool IsProfileBlank(char32_t c);

// Whether two section or key names match: equal ignoring ASCII case.
bool ProfileNamesEqual(std::string_view a, std::string_view b);

// Returns the value, or defaultValue when the file, section or key is missing.
// A value enclosed in a matching pair of quotes (' or ") is returned without
// them, like the classic functions do.
std::string GetProfileString(const std::filesystem::path& file, std::string_view section,
                             std::string_view key, std::string_view defaultValue);
// Integer as the classic functions parse it; defaultValue when missing or
// when the value is empty.
int GetProfileInt(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, int defaultValue);
// The classic integer parse: leading blanks, an optional sign, decimal digits
// up to the first other character; "0x" is not special ("0x1F" -> 0). Digits
// accumulate modulo 2^32 as the classic unsigned accumulator does, so
// "4294967295" reads as -1.
int ParseProfileInt(std::string_view text);
// Sets (or with value == nullptr deletes) a key; section is created as needed.
// newFileEncoding applies only when the file does not exist yet (or is empty).
// Fails (false) when the folder is missing or the file cannot be written; a
// failed write leaves the old file untouched. Deleting from a missing file
// succeeds without creating it. Text that would not read back as written
// (line breaks, '=' in the key; see IniEditor::Set) is refused.
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, const std::string* value,
                        IniEncoding newFileEncoding = IniEncoding::Utf16Le);
inline bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                               std::string_view key, std::string_view value,
                               IniEncoding newFileEncoding = IniEncoding::Utf16Le) {
    std::string v(value);
    return WriteProfileString(file, section, key, &v, newFileEncoding);
}
// Removes every section of that name with all its lines.
bool DeleteProfileSection(const std::filesystem::path& file, std::string_view section);
// Key names of a section in file order (first occurrence only).
std::vector<std::string> GetProfileKeys(const std::filesystem::path& file, std::string_view section);
std::vector<std::string> GetProfileSections(const std::filesystem::path& file);

// Parses profile text already in memory (the fuzz target and tests use this).
struct IniDocument;
struct IniEntry {
    std::string key, value;
    bool operator==(const IniEntry&) const = default;
};
struct IniSection {
    std::string name;
    std::vector<IniEntry> entries;  // in file order, duplicates included
    bool operator==(const IniSection&) const = default;
};
struct IniDocument {
    IniEncoding encoding = IniEncoding::Ansi;
    std::vector<IniSection> sections;  // in file order, duplicates included
    bool operator==(const IniDocument&) const = default;
};
// Decodes bytes (BOM detection; malformed UTF-16 is replaced, never crashes;
// a dangling odd byte at the end of UTF-16 is dropped).
IniDocument ParseProfile(std::string_view bytes);
// Bytes in doc.encoding: "[name]" and "key=value" lines, CR LF line ends,
// a byte-order mark for UTF-16. Parsing the result gives doc back when doc
// came from ParseProfile.
std::string SerializeProfile(const IniDocument& doc);

// The whole file as lines, for several reads or changes at once. Mutators
// edit the first matching section and keep every other line as it was.
// Section and key arguments are trimmed of blanks before matching.
class IniEditor {
public:
    explicit IniEditor(IniEncoding encoding) : encoding_(encoding) {}
    explicit IniEditor(std::string_view bytes);  // decodes like ParseProfile

    IniEncoding encoding() const { return encoding_; }
    // True once a mutator has changed something.
    bool modified() const { return modified_; }

    // Raw value of the first matching key of the first matching section.
    const std::string* Find(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    std::vector<std::string> Sections() const;  // first spelling of each name
    std::vector<std::string> Keys(std::string_view section) const;

    // Names and values are trimmed. Refused (false, nothing changed) when a
    // name or value holds a line break, or the key is empty, holds '=' or
    // starts with ';' or '[': such text would not read back as written.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    bool AddSection(std::string_view section);  // no change when present
    void Delete(std::string_view section, std::string_view key);
    void DeleteSection(std::string_view section);  // every section of that name

    IniDocument Document() const;
    std::string Serialize() const;

private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        std::string text;   // the line as read or written
        Kind kind = Kind::Other;
        std::string name;   // section name or key, trimmed
        std::string value;  // entry value, trimmed
    };
    static Line Classify(std::string text);
    // [begin, end) line range of the first matching section's body; begin ==
    // npos when there is none.
    std::pair<size_t, size_t> SectionBody(std::string_view section) const;

    IniEncoding encoding_ = IniEncoding::Ansi;
    bool utf8Mark_ = false;  // an 8-bit file began with a UTF-8 byte-order mark
    std::vector<Line> lines_;
    bool modified_ = false;
};

// Reads the file (missing or empty file: an empty editor in newFileEncoding),
// lets edit change it, and when edit returns true and something changed
// writes it back atomically; all inside the file's write lock, so concurrent
// read-modify-write cycles never lose each other's updates. False when edit
// returns false (nothing is written) or the file cannot be read, locked or
// written.
bool EditProfile(const std::filesystem::path& file, const std::function<bool(IniEditor&)>& edit,
                 IniEncoding newFileEncoding = IniEncoding::Utf16Le);
// The file as an editor without taking the lock (reads are always whole files).
IniEditor ReadProfile(const std::filesystem::path& file);

}  // namespace tq482::platform
