// The device's character table "table.ini", section "Table": keys of two hex
// digits map a device code to the text shown for it; keys of four hex digits
// (a UTF-16 code unit, high byte first) map a host character to its device
// code. The file is installation data; the program only reads it.
#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace tq482::phonebook {

class CharTable {
public:
    CharTable() = default;
    // Reads the file; a missing or unreadable file is an empty table.
    static CharTable Load(const std::filesystem::path& file);

    // Text shown for a device code, as ANSI bytes; 0x20 is always a space.
    std::string Decode(uint8_t code) const;
    // Device code of one ANSI byte; '?' when the table has no usable code
    // for it (missing, or outside 1..255: a 0 would end the field early).
    uint8_t Encode(uint8_t ansiByte) const;

private:
    std::array<std::string, 256> texts_{};
    std::unordered_map<char16_t, uint8_t> codes_;
};

// Where the program finds "table.ini" (see app::DataFilePath).
std::filesystem::path CharTablePath();

// Windows-1252 <-> UTF-8 for one byte string (bytes without a character in
// the code page become '?' on the way in, U+FFFD never leaves).
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);
// The UTF-16 code unit of one ANSI byte.
char16_t AnsiByteToUnit(uint8_t byte);

}  // namespace tq482::phonebook
