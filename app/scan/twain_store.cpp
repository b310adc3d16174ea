/*
 * Reads and writes named text and number values in the TWAIN registry key, with an INI file as a
 * fallback when the key cannot be written. The first failed write switches to the fallback. A
 * later successful key write turns the fallback off again. The file is actually used only while
 * its path is set, which happens when no SAVEPATH value could be read at the moment of switching.
 * Reads try the key first, and while the fallback is active the file's value replaces whatever the
 * key gave.
 */
#include "app/scan/twain_store.h"

#include <filesystem>
#include <system_error>

#include "platform/ini/profile.h"
#include "platform/locations/locations.h"
#include "platform/registry/registry.h"

namespace tq482::app::scan {
namespace {

constexpr const char* kFallbackFile = "c:\\temp\\twain32.ini";
constexpr const char* kSection = "TWAIN";
constexpr size_t kMaxFallbackText = 60;

std::filesystem::path FallbackFile() { return platform::MapWindowsPath(kFallbackFile); }

}  // namespace

// Both conditions are needed: the flag alone is set even when a SAVEPATH value kept the file path
// empty.
bool TwainStore::FallbackActive() const { return fallback_ && fallbackPath_ == kFallbackFile; }

bool TwainStore::Write(std::string_view name, const std::string& text, bool number, uint32_t value) {
    platform::RegKey key;
    platform::RegStatus s = platform::RegKey::Create(platform::RegRoot::LocalMachine, kTwainKey, key);
    if (s == platform::RegStatus::Ok) s = number ? key.SetDword(name, value) : key.SetString(name, text);
    if (s == platform::RegStatus::Ok) {
        fallback_ = false;
        return true;
    }
    // The path is cleared before ReadText, so during that read the fallback is inactive and
    // SAVEPATH comes only from the key.
    if (!fallback_) {
        fallbackPath_.clear();
        fallback_ = true;
        std::string savePath;
        ReadText("SAVEPATH", savePath);
        // When the key already holds SAVEPATH, fallbackPath_ stays empty, the fallback is not
        // active and the write returns false.
        if (savePath.empty()) {
            const std::filesystem::path file = FallbackFile();
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            fallbackPath_ = kFallbackFile;
            // The new file is seeded with its own SAVEPATH entry next to the value being written.
            platform::WriteProfileString(file, kSection, "SAVEPATH", "c:\\temp\\", platform::IniEncoding::Ansi);
        }
    }
    if (!FallbackActive()) return false;
    return platform::WriteProfileString(FallbackFile(), kSection, name, number ? std::to_string(value) : text,
                                        platform::IniEncoding::Ansi);
}

bool TwainStore::WriteText(std::string_view name, std::string_view value) {
    return Write(name, std::string(value), false, 0);
}

bool TwainStore::WriteNumber(std::string_view name, uint32_t value) { return Write(name, {}, true, value); }

bool TwainStore::ReadText(std::string_view name, std::string& out) const {
    out.clear();
    platform::RegKey key;
    bool found = platform::RegKey::Create(platform::RegRoot::LocalMachine, kTwainKey, key) == platform::RegStatus::Ok &&
                 key.GetString(name, out) == platform::RegStatus::Ok;
    if (!found) out.clear();
    if (FallbackActive()) {
        out = platform::GetProfileString(FallbackFile(), kSection, name, "");
        // Fallback text is cut to 60 characters: a 75-character value comes back as its first 60.
        if (out.size() > kMaxFallbackText) out.resize(kMaxFallbackText);
    }
    return found;
}

bool TwainStore::ReadNumber(std::string_view name, uint32_t& out) const {
    out = 0;
    platform::RegKey key;
    const bool found = platform::RegKey::Create(platform::RegRoot::LocalMachine, kTwainKey, key) ==
                           platform::RegStatus::Ok &&
                       key.GetDword(name, out) == platform::RegStatus::Ok;
    if (!found) out = 0;
    // A name missing from the file reads as 0 through the default, even when the key held a value.
    if (FallbackActive()) out = static_cast<uint32_t>(platform::GetProfileInt(FallbackFile(), kSection, name, 0));
    return found;
}

}  // namespace tq482::app::scan
