#include "app/texts/texts.h"

#include <string_view>

#include "platform/ini/profile.h"
#include "platform/locations/locations.h"

#ifndef TQ482_APP_DATADIR
// An empty data directory is skipped by the check inside the lookup loop.
#define TQ482_APP_DATADIR ""
#endif

namespace tq482::app {

// Searches the program folder, then the source texts folder, then the installed data folder; the
// error_code overload makes an unreadable path count as missing instead of throwing. If none holds
// the file, the program folder path is returned anyway.
std::filesystem::path DataFilePath(const char* name) {
    std::error_code ec;
    const auto local = platform::Locate(platform::Location::ProgramDir) / name;
    if (std::filesystem::is_regular_file(local, ec)) return local;
    for (std::string_view dir : {std::string_view(TQ482_APP_SOURCE_TEXTS), std::string_view(TQ482_APP_DATADIR)}) {
        const auto file = std::filesystem::path(dir) / name;
        if (!dir.empty() && std::filesystem::is_regular_file(file, ec)) return file;
    }
    return local;
}

std::filesystem::path TextTablePath() { return DataFilePath("rc.ini"); }

std::string Text(int number) {
    // The file is read on every call; a missing file or key yields an empty string.
    return platform::GetProfileString(TextTablePath(), "String", std::to_string(number), "");
}

}  // namespace tq482::app
