// Where things live. Every machine-wide location the drivers use (system
// folder, shared documents, temp, driver folder, program folder, registry
// store, literal "c:\..." paths) resolves under one root, taken from the
// environment variable TQ482_ROOT (default: $XDG_STATE_HOME/tq482, i.e.
// ~/.local/state/tq482). Tests and demos point TQ482_ROOT at a temporary
// folder, so they never touch the real state. Folders a user sees (scans,
// documents) follow the XDG user directories instead.
#pragma once
#include <filesystem>
#include <string_view>

namespace tq482::platform {

enum class Location {
    Root,             // the state root itself
    WindowsDir,       // the "Windows folder"
    SystemDir,        // the "system folder"
    SharedDocuments,  // the all-users documents folder (shared data file lives here)
    Temp,             // temporary files (private to the root, never /tmp directly)
    DriverDir,        // the printer driver directory (where the UI module is loaded from)
    ProgramDir,       // the utility application's program folder
    RegistryStore,    // the file-backed registry
    LogDir,           // trace logs
    RunDir,           // sockets, shared-memory names and lock files
};

// Absolute path of a location; the folder is created (mode 0700 for private
// ones) when missing. Never throws: on failure returns an empty path.
std::filesystem::path Locate(Location where);

// Maps a Windows-style literal path ("c:\debug.log", "C:/x/y.ini") to a path
// under the root (<root>/c/debug.log). Anything that would climb out of the
// root ("..") maps to an empty path.
std::filesystem::path MapWindowsPath(std::string_view windowsPath);

enum class UserFolder { Documents, Pictures, Desktop, Config, Data, Cache };
// XDG user folders (XDG_*_HOME / xdg-user-dirs, with the usual fallbacks).
std::filesystem::path LocateUser(UserFolder which);

}  // namespace tq482::platform
