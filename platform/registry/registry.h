// A small file-backed registry: hierarchical keys under two roots
// (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER) holding text and 32-bit number
// values. Key paths use backslashes ("Software\\Pellwood\\TWAIN"); key and
// value names match ignoring ASCII case, and keep the spelling they were
// created with.
//
// Storage: one INI file per root, the key path as section name:
//   machine: Locate(Location::RegistryStore)/HKEY_LOCAL_MACHINE.ini
//   user:    LocateUserSettings()/HKEY_CURRENT_USER.ini
// Values are "name=sz:text" or "name=dword:decimal"; the default (unnamed)
// value is stored as "@"; characters the INI format cannot hold ('%', '=',
// line breaks, blanks at the ends, a leading ';', '[' or '@') are written as
// %XX. A value written by hand without one of the two prefixes reads as text
// exactly as written. Every change is one atomic, locked rewrite of the file,
// so concurrent processes never lose each other's changes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tq482::platform {

enum class RegRoot { LocalMachine, CurrentUser };

enum class RegStatus {
    Ok,
    NotFound,   // key or value missing
    WrongType,  // the value exists with the other type
    BadName,    // a key path component is empty-at-the-ends, has blanks at its
                // ends or control characters; or the root key is to be deleted
    IoError,    // the store could not be read or written
};

enum class RegType { String, Dword };

struct RegValue {
    std::string name;  // "" is the default value
    RegType type = RegType::String;
    std::string text;  // RegType::String
    uint32_t dword = 0;  // RegType::Dword
};

// An open key: the root and the normalised path. Cheap to copy; holds no
// file open. A key deleted by someone else while open is created again by
// the next Set.
class RegKey {
public:
    RegKey() = default;

    // Opens an existing key (a key that only has subkeys exists too).
    static RegStatus Open(RegRoot root, std::string_view path, RegKey& key);
    // Opens a key, creating it and every missing parent.
    static RegStatus Create(RegRoot root, std::string_view path, RegKey& key);

    bool IsOpen() const { return open_; }
    const std::string& path() const { return path_; }

    RegStatus GetString(std::string_view name, std::string& out) const;
    RegStatus GetDword(std::string_view name, uint32_t& out) const;
    RegStatus GetValue(std::string_view name, RegValue& out) const;
    RegStatus SetString(std::string_view name, std::string_view value);
    RegStatus SetDword(std::string_view name, uint32_t value);
    RegStatus DeleteValue(std::string_view name);  // NotFound when missing
    // Immediate subkey names and the values, in store order.
    RegStatus EnumSubKeys(std::vector<std::string>& names) const;
    RegStatus EnumValues(std::vector<RegValue>& values) const;

private:
    RegStatus Set(std::string_view name, const std::string& stored);

    RegRoot root_ = RegRoot::LocalMachine;
    std::string path_;
    bool open_ = false;
};

// Deletes a key with all its subkeys and values; NotFound when missing.
RegStatus RegDeleteKey(RegRoot root, std::string_view path);

// The file a root is stored in (for tools and tests); empty when the store
// folder cannot be made.
std::filesystem::path RegStoreFile(RegRoot root);

}  // namespace tq482::platform
