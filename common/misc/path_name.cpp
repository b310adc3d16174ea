// Locating the suite's shared files.
//
// The folders are those of the location resolver; the all-users documents
// folder (a machine-wide registry value on the original system) is its
// SharedDocuments location.
#include <stdlib.h>
#include <unistd.h>

#include <system_error>

#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/locations/locations.h"

namespace fs = std::filesystem;
using tq482::platform::Locate;
using tq482::platform::Location;

namespace {

// The folder of a path kind's high byte; empty when unknown or unresolved.
fs::path KindFolder(unsigned kind) {
    switch (kind & 0xFF00) {
        case kPathShared:
            return Locate(Location::SharedDocuments);
        case kPathWinTemp:
            return Locate(Location::Temp);
        case kPathSystem:
            return Locate(Location::SystemDir);
        case kPathWindows:
            return Locate(Location::WindowsDir);
        case kPathCurrent: {
            std::error_code ec;
            fs::path current = fs::current_path(ec);
            return ec ? fs::path{} : current;
        }
        case kPathDriver:
            return Locate(Location::DriverDir);
        default:
            return {};
    }
}

// A new empty file "$XXXXXX.tmp" in the folder.
bool CreateTempFile(const fs::path& folder, fs::path* out) {
    std::string name = (folder / "$XXXXXX.tmp").string();
    int fd = mkstemps(name.data(), 4);
    if (fd < 0) return false;
    close(fd);
    *out = name;
    return true;
}

// Makes sure an INI file is UTF-16: created when missing, converted (never
// deleted) when in another encoding.
bool EnsureUniFile(const fs::path& file) {
    switch (MISC_CheckUniFile(file)) {
        case 1:
            return true;
        case -1:
            return MISC_CreateUniFile(file);
        default:
            return MISC_ConvertToUniFile(file);
    }
}

}  // namespace

bool MISC_GetPathName(fs::path* out, unsigned kind) {
    DBG_SCOPE(1, "MISC_GetPathName");
    if (!out) return false;
    fs::path folder = KindFolder(kind);
    if (folder.empty()) {
        Dbg_Msg(4, "get directory fail!");
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        Dbg_Msg(4, "directory %s not exist", folder.c_str());
        return false;
    }
    folder /= "";  // trailing separator

    fs::path path;
    switch (kind & 0xFF) {
        case kPathFileNone:
            path = folder;
            break;
        case kPathFileWmList:
            path = folder / "wm_ml.ini";
            if (!EnsureUniFile(path)) return false;
            break;
        case kPathFileSmIni:
            path = folder / "TQ482ASM.ini";
            break;
        case kPathFileSmExe:
        case kPathFileSmExeAlt:
            path = folder / "TQ482ASM.exe";
            break;
        case kPathFileSharedData:
            path = folder / kSharedDataFileName;
            if (!EnsureUniFile(path)) return false;
            break;
        default:
            if (!CreateTempFile(folder, &path)) {
                Dbg_Msg(4, "create temp file name fail!");
                return false;
            }
            break;
    }
    *out = path;
    Dbg_Msg(1, "pathname = %s", path.c_str());
    return true;
}

fs::path MISC_GetDirectory() {
    DBG_SCOPE(1, "MISC_GetDirectory");
    fs::path shared;
    if (MISC_GetPathName(&shared, kPathShared | kPathFileNone)) return shared;
    Dbg_Msg(3, "Dir doesn't exist. (%s)", Locate(Location::SharedDocuments).c_str());
    fs::path system = Locate(Location::SystemDir);
    if (system.empty()) return {};
    return system / "";
}
