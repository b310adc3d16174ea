// Private-profile INI files with the semantics the drivers rely on:
// sections and keys match case-insensitively, the first match wins, names and
// values are trimmed of blanks, integers parse like the classic profile
// functions (optional sign, leading decimal digits, junk after them ignored,
// no digits -> 0). Files are UTF-16LE with a byte-order mark or plain 8-bit;
// a write keeps the file's encoding (new files: UTF-16LE when created through
// the UTF-16 API or asked for, else 8-bit). Every write rewrites the whole
// file atomically (temp file + rename) under an advisory lock, so concurrent
// processes never see a torn file. Strings at this interface are UTF-8.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tq482::platform {

enum class IniEncoding { Utf16Le, Ansi };

// Returns the value, or defaultValue when the file, section or key is missing.
std::string GetProfileString(const std::filesystem::path& file, std::string_view section,
                             std::string_view key, std::string_view defaultValue);
// Integer as the classic functions parse it; defaultValue when missing.
int GetProfileInt(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, int defaultValue);
// Sets (or with value == nullptr deletes) a key; section is created as needed.
// newFileEncoding applies only when the file does not exist yet.
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, const std::string* value,
                        IniEncoding newFileEncoding = IniEncoding::Utf16Le);
inline bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                               std::string_view key, std::string_view value,
                               IniEncoding newFileEncoding = IniEncoding::Utf16Le) {
    std::string v(value);
    return WriteProfileString(file, section, key, &v, newFileEncoding);
}
bool DeleteProfileSection(const std::filesystem::path& file, std::string_view section);
// Key names of a section in file order (first occurrence only).
std::vector<std::string> GetProfileKeys(const std::filesystem::path& file, std::string_view section);
std::vector<std::string> GetProfileSections(const std::filesystem::path& file);

// Parses profile text already in memory (the fuzz target and tests use this).
struct IniDocument;
struct IniEntry { std::string key, value; };
struct IniSection { std::string name; std::vector<IniEntry> entries; };
struct IniDocument {
    IniEncoding encoding = IniEncoding::Ansi;
    std::vector<IniSection> sections;
};
// Decodes bytes (BOM detection; malformed UTF-16 is replaced, never crashes).
IniDocument ParseProfile(std::string_view bytes);
std::string SerializeProfile(const IniDocument& doc);  // bytes in doc.encoding

}  // namespace tq482::platform
