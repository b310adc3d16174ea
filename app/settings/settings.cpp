/*
 * Finds the per-user settings file and wraps key-by-key reads and writes to it. Every read goes to
 * the platform profile by path, and every write is its own EditProfile call in Ansi encoding.
 * Nothing is cached, so each call sees the file as it stands. Destination keys live in index
 * sections, while scan keys live in the section named by the destination's DName.
 */
#include "app/settings/settings.h"

#include <unistd.h>

#include <cstdlib>

#include "app/texts/texts.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"

namespace tq482::app {

std::string SettingsFileNameFor(std::string_view user) {
    // Truncated to 119 bytes before checking. Separators, NUL and the dot names fall back, so
    // "a/b" gives "ini.ini".
    std::string name(user.substr(0, 119));
    const bool usable = !name.empty() && name != "." && name != ".." &&
                        name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
    return (usable ? name : "ini") + ".ini";
}

std::filesystem::path SettingsPath() {
    std::string user;
    // USER is tried first and the login name only when USER is unset or empty. If neither is
    // found, the name is empty and the file is "ini.ini".
    if (const char* u = std::getenv("USER"); u && *u) {
        user = u;
    } else if (const char* l = ::getlogin(); l) {
        user = l;
    }
    return platform::LocateUserSettings() / SettingsFileNameFor(user);
}

// With no "|", find gives npos, so the whole value is returned.
std::string DisplayPart(std::string_view fname) { return std::string(fname.substr(0, fname.find('|'))); }

std::filesystem::path DefaultSaveFolder() {
    std::string name = Text(61184);
    // The localized text names the folder unless it is empty, contains "/" or is a dot name; those
    // fall back to the built-in name.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") name = "Taskloom";
    return platform::LocateUser(platform::UserFolder::Pictures) / name;
}

std::string Settings::Get(std::string_view section, std::string_view key, std::string_view def) const {
    return platform::GetProfileString(file_, section, key, def);
}

int Settings::GetInt(std::string_view section, std::string_view key, int def) const {
    return platform::GetProfileInt(file_, section, key, def);
}

bool Settings::Set(std::string_view section, std::string_view key, std::string_view value) const {
    return platform::EditProfile(
        file_, [&](platform::IniEditor& e) { return e.Set(section, key, value); }, platform::IniEncoding::Ansi);
}

bool Settings::SetInt(std::string_view section, std::string_view key, int value) const {
    return Set(section, key, std::to_string(value));
}

int Settings::DestinationCount() const {
    const int n = GetInt("ApInfo", "ApNumber", 3);
    // For example, ApNumber 40 reads as 16 and -2 reads as 0.
    return n < 0 ? 0 : n > kMaxDestinations + 1 ? kMaxDestinations + 1 : n;
}

std::string Settings::FName(int index) const { return Get(std::to_string(index), "FName"); }
std::string Settings::DName(int index) const { return Get(std::to_string(index), "DName"); }
std::string Settings::Path(int index) const { return Get(std::to_string(index), "Path"); }
int Settings::Office(int index) const { return GetInt(std::to_string(index), "Office", -1); }
int Settings::Format(int index) const { return GetInt(std::to_string(index), "Format", -1); }

ScanSettings Settings::Scan(int index) const {
    // One read of the whole file serves all eight keys. The FilePath default is computed even when
    // the key is present.
    const auto doc = platform::ReadProfile(file_);
    const std::string section = DName(index);
    ScanSettings s;
    auto text = [&](const char* key, std::string def) {
        const std::string* v = doc.Find(section, key);
        return v ? *v : def;
    };
    auto number = [&](const char* key, int def) {
        const std::string* v = doc.Find(section, key);
        return v ? platform::ParseProfileInt(*v) : def;
    };
    s.filePath = text("FilePath", DefaultSaveFolder().string());
    s.file = number("File", 0);
    s.fileFormat = number("File Format", 2);
    s.imageType = number("ImageType", 0);
    s.resolution = number("Resolution", 0);
    s.scanSize = number("ScanSize", 0);
    s.brightness = number("Brightness", 0);
    s.contrast = number("Contrast", 0);
    return s;
}

void Settings::WriteScan(int index, const ScanSettings& s) const {
    const std::string section = DName(index);
    // Without a DName there is no section to write, so nothing changes. Otherwise all eight keys
    // go in one edit, and its result is not returned.
    if (section.empty()) return;
    platform::EditProfile(
        file_,
        [&](platform::IniEditor& e) {
            e.Set(section, "FilePath", s.filePath);
            e.Set(section, "File", std::to_string(s.file));
            e.Set(section, "File Format", std::to_string(s.fileFormat));
            e.Set(section, "ImageType", std::to_string(s.imageType));
            e.Set(section, "Resolution", std::to_string(s.resolution));
            e.Set(section, "ScanSize", std::to_string(s.scanSize));
            e.Set(section, "Brightness", std::to_string(s.brightness));
            e.Set(section, "Contrast", std::to_string(s.contrast));
            return true;
        },
        platform::IniEncoding::Ansi);
}

// The caller supplies the default; SelectionFor passes the button number itself.
int Settings::ButtonDestination(int button, int def) const { return GetInt("BtnNo", std::to_string(button), def); }

}  // namespace tq482::app
