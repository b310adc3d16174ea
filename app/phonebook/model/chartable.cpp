/*
 * Reads the device's character table into two lookups and converts text between the ANSI code page
 * and UTF-8 with iconv. Load fills texts_ (device code to ANSI text, for decoding downloads) and
 * codes_ (UTF-16 unit to device code, for encoding uploads), keeping the first usable value for
 * each key. Decode reads texts_ directly. Encode first turns the ANSI byte into its UTF-16 unit
 * through AnsiToUtf8 and platform::Utf8ToUtf16, then looks that unit up in codes_. A table loaded
 * from a missing file decodes every code but 0x20 to empty text and encodes every byte as '?'.
 */
#include "app/phonebook/model/chartable.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/texts/texts.h"
#include "platform/ini/profile.h"
#include "platform/text/utf.h"

namespace tq482::phonebook {
namespace {

// Returns -1 for any character that is not a hex digit, which ParseHexKey uses to reject the whole
// key; both letter cases are accepted.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Parses a key of exactly `digits` hex digits; -1 otherwise.
long ParseHexKey(std::string_view key, size_t digits) {
    // The length check comes first, so "4A" parses as 74 with digits 2 and "00E9" as 233 with
    // digits 4, while "4A" with digits 4 fails. This is how Load tells the two kinds of key apart.
    if (key.size() != digits) return -1;
    long v = 0;
    for (char c : key) {
        const int d = HexValue(c);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// iconv in one direction over a whole string; unconvertible input becomes '?'.
std::string Convert(const char* to, const char* from, const std::string& in) {
    // When iconv has no converter for the pair of encodings, the input comes back unchanged rather
    // than empty.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return in;
    std::string out;
    char buf[256];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        // Output goes through a 256-byte buffer: each pass appends what was produced, and E2BIG
        // only means the buffer filled, so the loop continues from where src stopped.
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        // Any other error (an invalid or incomplete sequence) writes one '?' and skips one input
        // byte, so a bad sequence of three bytes yields three '?'. The loop therefore always ends.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out.push_back('?');  // a byte without a character: skip it
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) { return Convert("UTF-8", "WINDOWS-1252", ansi); }
std::string Utf8ToAnsi(const std::string& utf8) { return Convert("WINDOWS-1252", "UTF-8", utf8); }

char16_t AnsiByteToUnit(uint8_t byte) {
    // The byte goes ANSI to UTF-8 to UTF-16; for example 0xE9 gives U+00E9 and 0x80 gives U+20AC.
    // Any result that is not exactly one unit becomes u'?'.
    const std::u16string u = platform::Utf8ToUtf16(AnsiToUtf8(std::string(1, static_cast<char>(byte))));
    return u.size() == 1 ? u[0] : u'?';
}

CharTable CharTable::Load(const std::filesystem::path& file) {
    CharTable t;
    const platform::IniEditor ini = platform::ReadProfile(file);
    for (const std::string& key : ini.Keys("Table")) {
        const std::string* value = ini.Find("Table", key);
        if (!value) continue;
        // A two-digit key is a device code 0..255 and indexes texts_ directly. A value that
        // converts to empty text leaves the slot open for a later duplicate key.
        if (const long code = ParseHexKey(key, 2); code >= 0) {
            if (t.texts_[code].empty()) t.texts_[code] = Utf8ToAnsi(*value);
        } else if (const long unit = ParseHexKey(key, 4); unit >= 0) {
            const int v = platform::ParseProfileInt(*value);
            // 0 would end the field early and values above 255 have no code.
            if (v >= 1 && v <= 255 && !t.codes_.count(static_cast<char16_t>(unit)))
                t.codes_[static_cast<char16_t>(unit)] = static_cast<uint8_t>(v);
        }
    }
    return t;
}

// Codes with no table text decode to an empty string, so they vanish from the decoded field.
std::string CharTable::Decode(uint8_t code) const { return code == 0x20 ? " " : texts_[code]; }

uint8_t CharTable::Encode(uint8_t ansiByte) const {
    const auto it = codes_.find(AnsiByteToUnit(ansiByte));
    // The '?' fallback is returned as a device code byte (0x3F), not as text.
    return it == codes_.end() ? '?' : it->second;
}

std::filesystem::path CharTablePath() { return app::DataFilePath("table.ini"); }

}  // namespace tq482::phonebook
