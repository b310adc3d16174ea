// The settings file's start-up: the default destinations (the fixed three and
// one per installed application found), rebuilding a file that has no
// version, and merging a built file into fresh defaults so newly installed
// applications appear while the user's values survive.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini/profile.h"

namespace tq482::app {

struct DefaultEntry {
    std::string display;    // FName's display part, also DName
    std::string name;       // Name
    std::string path;       // Path
    int office = -1;        // Office
    int format = -1;        // Format
    std::string filePath;   // FilePath
    int fileFormat = 0;     // File Format
    int file = 0;           // File
};

struct DefaultSet {
    std::vector<DefaultEntry> entries;  // index order
    bool documentAppFound = false;      // [Docu] Find = 0 when true
};

// The fixed three and the applications the registry's application keys
// name, in the defaults table's order; saveFolder is D (and P).
DefaultSet DetectDefaults(const std::filesystem::path& saveFolder);

// Writes the defaults into e (keys it does not write are left) and returns
// the number of entries written.
int WriteDefaults(platform::IniEditor& e, const DefaultSet& defaults);

// Builds in `out` (a copy of the old file) the merge of `old` into fresh
// defaults. Only keys the old file has are carried; entries keep their
// settings, a default application is matched by its program path, user-added
// entries follow the defaults, and [BtnNo] values follow their entries.
void MergeSettings(const platform::IniEditor& old, platform::IniEditor& out, const DefaultSet& defaults);

enum class StartupOutcome { Created, Rebuilt, Merged, Failed };
// Creates, rebuilds (no [version] ini) or merges the file in one locked,
// atomic write.
StartupOutcome SettingsStartup(const std::filesystem::path& file, const DefaultSet& defaults);

// Section names the file uses for its own purposes; no destination may be
// named like one (its settings section would be one of these).
bool IsReservedSectionName(std::string_view name);

}  // namespace tq482::app
