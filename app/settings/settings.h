// The utility's per-user settings file: the destinations a scan can be sent
// to (also the device panel's application list), their scan and file
// settings, the panel's user rows and the copy blocks. An 8-bit INI file in
// the user settings folder; every value is text, numbers decimal.
//
// Sections: [version] ini; [ApInfo] ApNumber, DefaultNumber; one section per
// destination index ("0", "1", ...) with FName ("display|index"), DName (also
// the name of its settings section), Name, Office, Path, Format; the DName
// section with the scan keys; [Docu] Find; [BtnNo] 4, 5, 6; [copy] and the
// copy blocks "copy<layout><type>".
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tq482::app {

inline constexpr int kFixedDestinations = 3;   // 0 file, 1 mail, 2 paint program
inline constexpr int kMaxDestinations = 15;    // the device panel shows at most 16 entries (0..15)
inline constexpr int kMaxLcdName = 8;          // characters of a destination's display name

// <user settings>/<login name>.ini; "ini.ini" when the login name is empty or
// unusable as a file name (at most 119 characters are kept).
std::filesystem::path SettingsPath();
std::string SettingsFileNameFor(std::string_view user);

// The display part of an FName value: the text before the first "|".
std::string DisplayPart(std::string_view fname);

// The scan keys of a destination's DName section (defaults when read).
struct ScanSettings {
    std::string filePath;      // FilePath
    int file = 0;              // File: 0 PDF, 1 BMP, 2 TIFF, 3 JPEG
    int fileFormat = 2;        // File Format: position in the file-type list
    int imageType = 0;         // 0 line art, 1 grey, 2 colour
    int resolution = 0;        // 0 150, 1 300, 2 600 dpi
    int scanSize = 0;          // 0 A4, 1 Letter, 2 B5, 3 A5 (4.. business card and others)
    int brightness = 0;        // -10..10
    int contrast = 0;          // -10..10
};

// The default save folder: <Pictures>/<program name>.
std::filesystem::path DefaultSaveFolder();

// Key-by-key access to the file; each write is one locked, atomic change.
// Reads never fail: a missing file or key gives the default.
class Settings {
public:
    explicit Settings(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

    std::string Get(std::string_view section, std::string_view key, std::string_view def = "") const;
    int GetInt(std::string_view section, std::string_view key, int def) const;
    bool Set(std::string_view section, std::string_view key, std::string_view value) const;
    bool SetInt(std::string_view section, std::string_view key, int value) const;

    // [ApInfo] ApNumber (default 3), clamped to 0..kMaxDestinations + 1.
    int DestinationCount() const;
    std::string FName(int index) const;
    std::string DisplayName(int index) const { return DisplayPart(FName(index)); }
    std::string DName(int index) const;
    std::string Path(int index) const;
    int Office(int index) const;
    int Format(int index) const;
    // The DName section of the destination (FilePath default: DefaultSaveFolder()).
    ScanSettings Scan(int index) const;
    void WriteScan(int index, const ScanSettings& s) const;

    // [BtnNo] k with a default.
    int ButtonDestination(int button, int def) const;

private:
    std::filesystem::path file_;
};

}  // namespace tq482::app
