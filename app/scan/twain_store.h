// The store of the values the scanner driver's installation and the utility
// share in the TWAIN key (HKEY_LOCAL_MACHINE "Software\Pellwood\TWAIN"):
// the driver's path, its INI file, the button interface's ids, the
// printer's name. When the key cannot be written the store falls back to
// the INI file "c:\temp\twain32.ini" (section "TWAIN", same names), mapped
// under the state root.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tq482::app::scan {

inline constexpr const char* kTwainKey = "Software\\Pellwood\\TWAIN";

class TwainStore {
public:
    // Writes a text value; false when neither the key nor the fallback file took it.
    bool WriteText(std::string_view name, std::string_view value);
    bool WriteNumber(std::string_view name, uint32_t value);
    // Reads a value ("" or 0 when missing); the result says whether the key
    // held it. With the fallback in use the file's value is returned.
    bool ReadText(std::string_view name, std::string& out) const;
    bool ReadNumber(std::string_view name, uint32_t& out) const;

    bool fallback() const { return fallback_; }
    const std::string& fallbackPath() const { return fallbackPath_; }

private:
    bool Write(std::string_view name, const std::string& text, bool number, uint32_t value);
    bool FallbackActive() const;

    bool fallback_ = false;
    std::string fallbackPath_;
};

}  // namespace tq482::app::scan
