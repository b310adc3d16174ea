/*
 * Builds the initial destination list from what is installed: the three fixed entries plus
 * detected programs. It writes that list, with the copy blocks, into the settings file. On later
 * starts it merges the user's old file into a freshly written default list. SettingsStartup
 * chooses the path: a file with a non-empty [version] ini value is merged, and anything else is
 * rebuilt. IsReservedSectionName guards every place where a display name becomes a section name,
 * so an entry's settings cannot land in the file's own sections.
 */
#include "app/settings/defaults.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>

#include "app/settings/settings.h"
#include "app/texts/texts.h"
#include "platform/locations/locations.h"
#include "platform/registry/registry.h"

namespace tq482::app {
namespace {

using platform::IniEditor;
namespace fs = std::filesystem;

constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The default value of an application key, when the key exists.
std::optional<std::string> AppPath(const char* exe) {
    // Only a missing key gives nullopt. A key without a readable default value gives an empty
    // string.
    platform::RegKey key;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, std::string(kAppPaths) + exe, key) !=
        platform::RegStatus::Ok)
        return std::nullopt;
    std::string value;
    key.GetString("", value);
    return value;
}

std::optional<std::string> RegText(platform::RegRoot root, const char* path, const char* name, bool& keyExists) {
    platform::RegKey key;
    // keyExists reports the key even when the named value is missing.
    keyExists = platform::RegKey::Open(root, path, key) == platform::RegStatus::Ok;
    std::string value;
    if (!keyExists || key.GetString(name, value) != platform::RegStatus::Ok) return std::nullopt;
    return value;
}

// A painting program on PATH for the fixed "Paint" destination; empty lets
// the hand-off open the files with the desktop's default program.
std::string PaintProgram() {
    // An App Paths entry for the paint program wins over any search of PATH.
    if (auto p = AppPath("mspaint.exe")) return *p;
    const char* path = std::getenv("PATH");
    if (!path) return "";
    // Each name is searched through all of PATH before the next name is tried, so the first name
    // in any folder beats the others.
    for (const char* name : {"pinta", "kolourpaint", "gimp"}) {
        std::string dirs = path;
        size_t start = 0;
        while (start <= dirs.size()) {
            // The last segment ends at the string's end, and start <= size lets the loop reach it.
            // For example, "/usr/bin::/bin" gives "/usr/bin", "" and "/bin", and the empty segment
            // is skipped by end > start.
            const size_t end = std::min(dirs.find(':', start), dirs.size());
            const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
            if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            start = end + 1;
        }
    }
    return "";
}

std::string Num(int v) { return std::to_string(v); }

// The keys of an entry section and of its DName section that a merge carries.
constexpr std::array<const char*, 4> kEntryKeys = {"Name", "Office", "Path", "Format"};
constexpr std::array<const char*, 8> kScanKeys = {"FilePath",   "File",     "ImageType", "Resolution",
                                                  "Brightness", "ScanSize", "Contrast",  "File Format"};
constexpr std::array<const char*, 8> kCopyBlockKeys = {"CopyPage", "Scale",      "ImageType",  "Collate",
                                                       "Resolution", "ScanSize", "Brightness", "Contrast"};
constexpr std::array<int, 3> kLayouts = {1, 2, 4};

struct OldEntry {
    // Only keys present in the old file are stored, so PutEntry writes back exactly what existed.
    std::map<std::string, std::string> entry;  // only the keys present
    std::map<std::string, std::string> scan;
    std::string dname;
};

OldEntry ReadOld(const IniEditor& old, int i) {
    OldEntry o;
    const std::string section = Num(i);
    if (const auto* v = old.Find(section, "DName")) o.dname = *v;
    for (const char* k : kEntryKeys)
        if (const auto* v = old.Find(section, k)) o.entry[k] = *v;
    // Without a DName there is no settings section to read, and scan stays empty.
    if (!o.dname.empty())
        for (const char* k : kScanKeys)
            if (const auto* v = old.Find(o.dname, k)) o.scan[k] = *v;
    return o;
}

int OldInt(const IniEditor& e, const char* section, const char* key, int def) {
    const auto* v = e.Find(section, key);
    // An empty value counts as missing and gives the default.
    return v && !v->empty() ? platform::ParseProfileInt(*v) : def;
}

// Rewrites entry `index` of out from an old entry; `fallbackName` is the
// display name when the old entry has no DName.
void PutEntry(IniEditor& out, int index, const OldEntry& o, const std::string& fallbackName) {
    const std::string section = Num(index);
    // A name that is one of the file's own sections would write its settings there.
    const std::string name = o.dname.empty() || IsReservedSectionName(o.dname) ? fallbackName : o.dname;
    out.Set(section, "FName", name + "|" + section);
    out.Set(section, "DName", name);
    for (const auto& [k, v] : o.entry) out.Set(section, k, v);
    // The scan keys go under the display name's section, which is also the name written to FName
    // and DName.
    for (const auto& [k, v] : o.scan) out.Set(name, k, v);
}

void RemoveStaleSettings(const fs::path& settingsFile) {
    std::error_code ec;
    // Only the first drive whose mapped install executable exists is used. The same-named file
    // beside it and the settings file itself are removed, then the search stops.
    for (const char* drive : {"c", "d", "e", "f"}) {
        const fs::path exe = platform::MapWindowsPath(std::string(drive) + ":\\Program Files\\TASKLOOM\\Taskloom.exe");
        if (exe.empty() || !fs::is_regular_file(exe, ec)) continue;
        fs::remove(exe.parent_path() / settingsFile.filename(), ec);
        fs::remove(settingsFile, ec);
        return;
    }
}

}  // namespace

bool IsReservedSectionName(std::string_view name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "version" || lower == "apinfo" || lower == "docu" || lower == "btnno" || lower == "copy") return true;
    // "copy" followed by one or more digits is reserved, such as "Copy12", while "copyx" is not.
    // Any all-digit name is reserved too, and an empty name is not.
    if (lower.rfind("copy", 0) == 0 && lower.size() > 4 &&
        lower.find_first_not_of("0123456789", 4) == std::string::npos)
        return true;
    return !lower.empty() && lower.find_first_not_of("0123456789") == std::string::npos;
}

DefaultSet DetectDefaults(const fs::path& saveFolder) {
    const std::string d = saveFolder.string();
    DefaultSet set;
    // Text 61043 is used when it is non-empty.
    const std::string fileName = Text(61043).empty() ? "Scan to file" : Text(61043);
    set.entries.push_back({"To File", fileName, "", -1, 1, d, 0, 0});
    set.entries.push_back({"Email", "E-mail", "", -1, 1, d, 0, 0});
    set.entries.push_back({"Paint", "Paint", PaintProgram(), -1, -1, d, 1, 1});

    bool exists = false;
    const auto appPath =
        RegText(platform::RegRoot::LocalMachine, "Software\\Corvel\\Filewharf", "AppPath", exists);
    // The document application entry is added only when its machine key exists. Its folder comes
    // from the user key and is empty when missing.
    if (exists) {
        bool userKey = false;
        const auto folder = RegText(platform::RegRoot::CurrentUser, "Software\\Corvel\\Filewharf", "Folder", userKey);
        set.entries.push_back({"Filewharf", "Filewharf",
                               (fs::path(appPath.value_or("")) / "Trayledger.exe").string(), -1, 1,
                               folder.value_or(""), 2, 2});
        set.documentAppFound = true;
    }
    struct App {
        const char* display;
        const char* name;
        const char* exe;
        const char* altExe;
        int office, format, fileFormat, file;
    };
    static constexpr App kApps[] = {
        {"Imaging", "Kodak Imaging", "kodakimg.exe", nullptr, -1, -1, 1, 2},
        {"Acrobat", "Acrobat Reader", "AcroRd32.exe", "Acrobat.exe", -1, 0, 0, 0},
        {"Photoshp", "Adobe Photoshop", "Photoshop.exe", "Photoshp.exe", -1, 1, 2, 2},
        {"Word", "Microsoft Word", "Winword.exe", nullptr, 0, -1, 0, 1},
        {"Excel", "Microsoft Excel", "Excel.exe", nullptr, 1, -1, 0, 1},
        {"PPoint", "Microsoft PowerPoint", "PowerPnt.exe", nullptr, 2, -1, 0, 1},
    };
    for (const App& a : kApps) {
        auto path = AppPath(a.exe);
        // The alternate executable name is tried only when the first has no App Paths entry.
        if (!path && a.altExe) path = AppPath(a.altExe);
        if (path) set.entries.push_back({a.display, a.name, *path, a.office, a.format, d, a.fileFormat, a.file});
    }
    return set;
}

int WriteDefaults(IniEditor& e, const DefaultSet& defaults) {
    int index = 0;
    for (const DefaultEntry& d : defaults.entries) {
        const std::string section = Num(index);
        e.Set(section, "FName", d.display + "|" + section);
        e.Set(section, "DName", d.display);
        e.Set(section, "Name", d.name);
        e.Set(section, "Path", d.path);
        e.Set(section, "Office", Num(d.office));
        e.Set(section, "Format", Num(d.format));
        e.Set(d.display, "FilePath", d.filePath);
        e.Set(d.display, "File Format", Num(d.fileFormat));
        e.Set(d.display, "File", Num(d.file));
        ++index;
    }
    // Find is 1 when no document application was detected.
    e.Set("Docu", "Find", defaults.documentAppFound ? "0" : "1");
    e.Set("ApInfo", "ApNumber", Num(index));
    // DefaultNumber equals the count, so every detected entry counts as a default and user entries
    // begin after them.
    e.Set("ApInfo", "DefaultNumber", Num(index));
    // Layouts 1, 2 and 4 each get a [copy] value 0 and three blocks. Layout 1, for example, gets
    // copy10, copy11 and copy12.
    for (int layout : kLayouts) {
        e.Set("copy", Num(layout), "0");
        for (int type = 0; type < 3; ++type) {
            const std::string block = "copy" + Num(layout) + Num(type);
            e.Set(block, "CopyPage", "1");
            e.Set(block, "Scale", "100");
            e.Set(block, "ImageType", "1");
            e.Set(block, "Collate", "0");
            e.Set(block, "Resolution", "0");
            e.Set(block, "ScanSize", "0");
            e.Set(block, "Brightness", "0");
            e.Set(block, "Contrast", "0");
        }
    }
    e.Set("version", "ini", "1.0");
    return index;
}

void MergeSettings(const IniEditor& old, IniEditor& out, const DefaultSet& defaults) {
    // ApNumber is clamped to 0..kMaxDestinations+1, and DefaultNumber to between min(3, n) and n.
    // ApNumber 5 without DefaultNumber gives d 3, and ApNumber 2 gives d 2.
    const int n = std::clamp(OldInt(old, "ApInfo", "ApNumber", 0), 0, kMaxDestinations + 1);
    const int d = std::clamp(OldInt(old, "ApInfo", "DefaultNumber", 3), std::min(kFixedDestinations, n), n);
    std::vector<OldEntry> entries;
    for (int i = 0; i < n; ++i) entries.push_back(ReadOld(old, i));

    // What the defaults rewrite but the user may have changed.
    std::map<std::pair<std::string, std::string>, std::string> kept;
    auto keep = [&](const std::string& section, const char* key) {
        if (const auto* v = old.Find(section, key)) kept[{section, key}] = *v;
    };
    for (int layout : kLayouts) {
        keep("copy", Num(layout).c_str());
        for (int type = 0; type < 3; ++type)
            for (const char* k : kCopyBlockKeys) keep("copy" + Num(layout) + Num(type), k);
    }
    // The printer value is kept only when it parses to something other than -1.
    if (OldInt(old, "copy", "Printer", -1) != -1) keep("copy", "Printer");

    // The old entries and their settings sections go; the new list replaces them.
    for (int i = 0; i <= kMaxDestinations + 1; ++i) out.DeleteSection(Num(i));
    for (const OldEntry& o : entries)
        if (!o.dname.empty() && !IsReservedSectionName(o.dname)) out.DeleteSection(o.dname);

    // WriteDefaults overwrites the copy values, so the kept ones are restored afterwards.
    const int m = WriteDefaults(out, defaults);
    std::vector<int> newIndex(n, 0);  // old index -> new index (0: gone)
    std::vector<bool> taken(n, false);
    for (int o = 0; o < m; ++o) {
        int from = -1;
        // Fixed entries map by index, when the old file had them.
        if (o < kFixedDestinations) {
            if (o < n) from = o;
        } else {
            // A detected entry takes the first unused old default entry in [3, d) with an equal
            // Path. If a program moved from old 4 to new 3, old 4's data lands at 3.
            for (int l = kFixedDestinations; l < d && from < 0; ++l) {
                const auto it = entries[l].entry.find("Path");
                if (!taken[l] && it != entries[l].entry.end() && it->second == defaults.entries[o].path) from = l;
            }
        }
        // An unmatched new entry keeps what WriteDefaults wrote.
        if (from < 0) continue;
        taken[from] = true;
        newIndex[from] = o;
        PutEntry(out, o, entries[from], defaults.entries[o].display);
    }
    int next = m;
    // User entries from d onward are appended after the defaults, up to index kMaxDestinations.
    // Those without a DName are dropped and keep new index 0.
    for (int l = d; l < n && next <= kMaxDestinations; ++l) {
        if (entries[l].dname.empty()) continue;  // nothing to show for it
        newIndex[l] = next;
        PutEntry(out, next, entries[l], "App" + Num(next));
        ++next;
    }
    for (const char* button : {"4", "5", "6"}) {
        const auto* v = old.Find("BtnNo", button);
        if (!v) continue;
        const int i = platform::ParseProfileInt(*v);
        // A button pointing at a dropped or out-of-range entry becomes 0.
        out.Set("BtnNo", button, Num(i >= 0 && i < n ? newIndex[i] : 0));
    }
    for (const auto& [where, value] : kept) out.Set(where.first, where.second, value);
    // This replaces the ApNumber WriteDefaults wrote, while DefaultNumber stays at the default
    // count.
    out.Set("ApInfo", "ApNumber", Num(next));
    out.Set("version", "ini", "1.0");
}

StartupOutcome SettingsStartup(const fs::path& file, const DefaultSet& defaults) {
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    const std::string version = exists ? platform::GetProfileString(file, "version", "ini", "") : "";
    // Stale files are removed only when the settings file is missing or has no version, so
    // EditProfile then starts from nothing.
    if (!exists || version.empty()) RemoveStaleSettings(file);
    StartupOutcome outcome = StartupOutcome::Failed;
    const bool ok = platform::EditProfile(
        file,
        [&](IniEditor& e) {
            const bool built = e.Find("version", "ini") && !e.Find("version", "ini")->empty();
            if (built) {
                // MergeSettings deletes sections from e while it still reads old values, so it
                // reads from this snapshot.
                const IniEditor old = e;
                MergeSettings(old, e, defaults);
                outcome = StartupOutcome::Merged;
            } else {
                const bool had = !e.Sections().empty();
                e = IniEditor(platform::IniEncoding::Ansi);
                WriteDefaults(e, defaults);
                // Rebuilt when the versionless file had sections, Created for a missing or empty
                // file.
                outcome = had ? StartupOutcome::Rebuilt : StartupOutcome::Created;
            }
            return true;
        },
        platform::IniEncoding::Ansi);
    // Failed when EditProfile could not read or write the file.
    return ok ? outcome : StartupOutcome::Failed;
}

}  // namespace tq482::app
