/*
 * Keeps a tree of registry keys and values in one INI file per root: each key path is a section,
 * and each value is an entry in it. Paths are normalised first. Value names are %XX-escaped into
 * entry keys, and values are stored as "sz:" text or "dword:" decimal, which Decode turns back
 * into a RegValue. Each lookup reads the whole file again, and each change runs as one EditProfile
 * callback on the loaded hive. Names match through ProfileNamesEqual, so a value may be stored
 * under several spellings; the first one in store order is the one that counts.
 */
#include "platform/registry/registry.h"

#include "platform/ini/profile.h"
#include "platform/locations/locations.h"

#include <charconv>

namespace fs = std::filesystem;

namespace tq482::platform {
namespace {

// Prefixes that mark the stored type; a stored value with neither prefix reads back as plain text.
constexpr std::string_view kString = "sz:";
constexpr std::string_view kDword = "dword:";

// Joins the non-empty components with single backslashes; false when a
// component has blanks at its ends or control characters.
bool NormalisePath(std::string_view in, std::string& out) {
    out.clear();
    size_t start = 0;
    // Uses <= so that a path ending in a backslash still finishes its last part. For example,
    // "\\Software\\\\X\\" becomes "Software\\X", and an empty input gives "" (the root) and true.
    while (start <= in.size()) {
        size_t end = in.find('\\', start);
        if (end == std::string_view::npos) end = in.size();
        std::string_view part = in.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part.front() == ' ' || part.back() == ' ') return false;
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7F) return false;
        if (!out.empty()) out += '\\';
        out += part;
    }
    return true;
}

// %XX-escapes what the INI format would not keep as it is.
std::string Escape(std::string_view s, bool isName) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // A one-character string is at both ends, so a lone blank is escaped.
        bool atEnd = i == 0 || i + 1 == s.size();
        // For a name, "a=b" becomes "a%3Db" so the '=' cannot end the entry key. A leading '@' is
        // escaped too, so a real name "@" never collides with the default value's key.
        bool escape = c == '%' || c < 0x20 || c == 0x7F || (atEnd && c == ' ') ||
                      (isName && (c == '=' || (i == 0 && (c == ';' || c == '[' || c == '@'))));
        if (escape) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        // A '%' without two hex digits after it is kept as written, so "%4" stays "%4".
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexDigit(s[i + 1])) >= 0 &&
            (lo = HexDigit(s[i + 2])) >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The empty name maps to "@", so no stored key is ever empty and an empty result from StoredKeyOf
// can mean "missing".
std::string StoredName(std::string_view name) { return name.empty() ? "@" : Escape(name, true); }
std::string ValueName(std::string_view stored) { return stored == "@" ? "" : Unescape(stored); }

RegValue Decode(std::string_view name, std::string_view stored) {
    RegValue v;
    v.name = ValueName(name);
    // A "dword:" entry whose digits do not parse completely falls back to text and keeps its full
    // stored form. For example, "dword:12x" reads as the string "dword:12x".
    if (stored.substr(0, kDword.size()) == kDword) {
        std::string_view digits = stored.substr(kDword.size());
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v.dword);
        if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
            digits[0] != '-') {
            v.type = RegType::Dword;
            return v;
        }
        // Clears any partial result that from_chars left behind before the value is treated as
        // text.
        v.dword = 0;
    }
    v.type = RegType::String;
    v.text = stored.substr(0, kString.size()) == kString ? Unescape(stored.substr(kString.size()))
                                                          : std::string(stored);
    return v;
}

// The stored key of a value: the first key that decodes to the name (a
// hand-written store may spell a name in more than one way). Empty when the
// value is missing.
std::string StoredKeyOf(const IniEditor& hive, std::string_view path, std::string_view name) {
    for (const std::string& stored : hive.Keys(path))
        if (ProfileNamesEqual(ValueName(stored), name)) return stored;
    return {};
}

bool IsBelow(std::string_view section, std::string_view path) {
    // Every non-empty section is below the root.
    if (path.empty()) return !section.empty();
    // The size check requires at least one character after the separator. With path "A", the
    // section "A\\B" is below it, but "AB" and "A\\" are not.
    return section.size() > path.size() + 1 && section[path.size()] == '\\' &&
           ProfileNamesEqual(section.substr(0, path.size()), path);
}

bool KeyExists(const IniEditor& hive, std::string_view path) {
    // A key exists as its own section or, without one, through any section below it.
    if (path.empty() || hive.HasSection(path)) return true;
    for (const std::string& s : hive.Sections())
        if (IsBelow(s, path)) return true;
    return false;
}

}  // namespace

fs::path RegStoreFile(RegRoot root) {
    // The machine root lives in the registry store folder, and the user root lives in the user
    // settings folder.
    fs::path dir = root == RegRoot::LocalMachine ? Locate(Location::RegistryStore) : LocateUserSettings();
    if (dir.empty()) return {};
    return dir / (root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE.ini" : "HKEY_CURRENT_USER.ini");
}

RegStatus RegKey::Open(RegRoot root, std::string_view path, RegKey& key) {
    key = RegKey();
    std::string norm;
    if (!NormalisePath(path, norm)) return RegStatus::BadName;
    fs::path file = RegStoreFile(root);
    if (file.empty()) return RegStatus::IoError;
    // Open only checks that the key exists and writes nothing. The key can still disappear before
    // the next call.
    if (!KeyExists(ReadProfile(file), norm)) return RegStatus::NotFound;
    key.root_ = root;
    key.path_ = norm;
    key.open_ = true;
    return RegStatus::Ok;
}

RegStatus RegKey::Create(RegRoot root, std::string_view path, RegKey& key) {
    key = RegKey();
    std::string norm;
    if (!NormalisePath(path, norm)) return RegStatus::BadName;
    fs::path file = RegStoreFile(root);
    bool ok = !file.empty() && EditProfile(
                                   file,
                                   [&](IniEditor& hive) {
                                       // Every parent becomes a key of its own, as in the registry.
                                       for (size_t pos = norm.find('\\'); pos != std::string::npos;
                                            pos = norm.find('\\', pos + 1))
                                           hive.AddSection(norm.substr(0, pos));
                                       return hive.AddSection(norm);
                                   },
                                   IniEncoding::Ansi);
    if (!ok) return RegStatus::IoError;
    key.root_ = root;
    key.path_ = norm;
    key.open_ = true;
    return RegStatus::Ok;
}

RegStatus RegKey::GetValue(std::string_view name, RegValue& out) const {
    if (!open_) return RegStatus::NotFound;
    fs::path file = RegStoreFile(root_);
    if (file.empty()) return RegStatus::IoError;
    IniEditor hive = ReadProfile(file);
    std::string stored = StoredKeyOf(hive, path_, name);
    if (stored.empty()) return RegStatus::NotFound;
    // The stored key comes from Keys on the same hive, so Find is looked up for an entry that was
    // just listed.
    out = Decode(stored, *hive.Find(path_, stored));
    return RegStatus::Ok;
}

RegStatus RegKey::GetString(std::string_view name, std::string& out) const {
    RegValue v;
    RegStatus st = GetValue(name, v);
    if (st != RegStatus::Ok) return st;
    if (v.type != RegType::String) return RegStatus::WrongType;
    out = std::move(v.text);
    return RegStatus::Ok;
}

RegStatus RegKey::GetDword(std::string_view name, uint32_t& out) const {
    RegValue v;
    RegStatus st = GetValue(name, v);
    if (st != RegStatus::Ok) return st;
    if (v.type != RegType::Dword) return RegStatus::WrongType;
    out = v.dword;
    return RegStatus::Ok;
}

RegStatus RegKey::Set(std::string_view name, const std::string& stored) {
    if (!open_) return RegStatus::NotFound;
    fs::path file = RegStoreFile(root_);
    bool ok = !file.empty() &&
              EditProfile(
                  file,
                  [&](IniEditor& hive) {
                      std::string key = StoredKeyOf(hive, path_, name);
                      // Reuses an existing spelling, so setting "PATH" over a stored "Path"
                      // rewrites "Path" instead of adding a second entry. New names are escaped
                      // through StoredName.
                      return hive.Set(path_, key.empty() ? StoredName(name) : key, stored);
                  },
                  IniEncoding::Ansi);
    return ok ? RegStatus::Ok : RegStatus::IoError;
}

RegStatus RegKey::SetString(std::string_view name, std::string_view value) {
    // Escapes the value as text, not as a name, so '=' and a leading ';' are kept as they are.
    return Set(name, std::string(kString) + Escape(value, false));
}

RegStatus RegKey::SetDword(std::string_view name, uint32_t value) {
    return Set(name, std::string(kDword) + std::to_string(value));
}

RegStatus RegKey::DeleteValue(std::string_view name) {
    if (!open_) return RegStatus::NotFound;
    fs::path file = RegStoreFile(root_);
    RegStatus status = RegStatus::Ok;
    bool ok = !file.empty() && EditProfile(
                                   file,
                                   [&](IniEditor& hive) {
                                       // Every spelling of the name goes.
                                       std::string stored = StoredKeyOf(hive, path_, name);
                                       if (stored.empty()) status = RegStatus::NotFound;
                                       // Searches again after each delete until no spelling of the
                                       // name remains. NotFound is reported only when none existed
                                       // at the start.
                                       for (; !stored.empty(); stored = StoredKeyOf(hive, path_, name))
                                           hive.Delete(path_, stored);
                                       // Returns true even when nothing was found.
                                       return true;
                                   },
                                   IniEncoding::Ansi);
    return ok ? status : RegStatus::IoError;
}

RegStatus RegKey::EnumSubKeys(std::vector<std::string>& names) const {
    names.clear();
    if (!open_) return RegStatus::NotFound;
    fs::path file = RegStoreFile(root_);
    if (file.empty()) return RegStatus::IoError;
    for (const std::string& section : ReadProfile(file).Sections()) {
        if (!IsBelow(section, path_)) continue;
        // The immediate child name starts after "path\\", or at the start of the section when the
        // key is the root.
        size_t start = path_.empty() ? 0 : path_.size() + 1;
        // When there is no further backslash, find gives npos, and substr then takes the rest of
        // the section.
        std::string child = section.substr(start, section.find('\\', start) - start);
        bool seen = false;
        // Case-insensitive de-duplication keeps the first spelling of a child that several deeper
        // sections share.
        for (const std::string& n : names) seen = seen || ProfileNamesEqual(n, child);
        if (!seen) names.push_back(child);
    }
    return RegStatus::Ok;
}

RegStatus RegKey::EnumValues(std::vector<RegValue>& values) const {
    values.clear();
    if (!open_) return RegStatus::NotFound;
    fs::path file = RegStoreFile(root_);
    if (file.empty()) return RegStatus::IoError;
    IniEditor hive = ReadProfile(file);
    for (const std::string& stored : hive.Keys(path_)) {
        // Listed as lookups see them: the first of several spellings of a name.
        RegValue v = Decode(stored, *hive.Find(path_, stored));
        bool seen = false;
        for (const RegValue& earlier : values) seen = seen || ProfileNamesEqual(earlier.name, v.name);
        if (!seen) values.push_back(std::move(v));
    }
    return RegStatus::Ok;
}

RegStatus RegDeleteKey(RegRoot root, std::string_view path) {
    std::string norm;
    // An empty normalised path is the root, which cannot be deleted.
    if (!NormalisePath(path, norm) || norm.empty()) return RegStatus::BadName;
    fs::path file = RegStoreFile(root);
    RegStatus status = RegStatus::Ok;
    bool ok = !file.empty() && EditProfile(
                                   file,
                                   [&](IniEditor& hive) {
                                       // A missing key is reported as NotFound, but the edit still
                                       // goes ahead.
                                       if (!KeyExists(hive, norm)) status = RegStatus::NotFound;
                                       for (const std::string& s : hive.Sections())
                                           if (IsBelow(s, norm)) hive.DeleteSection(s);
                                       // Removes the key's own section after its descendants.
                                       hive.DeleteSection(norm);
                                       return true;
                                   },
                                   IniEncoding::Ansi);
    return ok ? status : RegStatus::IoError;
}

}  // namespace tq482::platform
