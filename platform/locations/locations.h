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
// The root is refused (empty path) when it is owned by another user (other
// than root) or is writable by everyone.
// Layout under the root: c/windows (WindowsDir), c/windows/system32
// (SystemDir), c/windows/temp (Temp), c/windows/system32/spool/drivers/x64/3
// (DriverDir), c/users/public/documents (SharedDocuments),
// c/programs/taskloom (ProgramDir), registry, log, run.
std::filesystem::path Locate(Location where);

// Maps a Windows-style literal path ("c:\debug.log", "C:/x/y.ini") to a path
// under the root (<root>/c/debug.log). Anything that would climb out of the
// root ("..") maps to an empty path.
// Details: the drive letter is case-insensitive and becomes a folder under the
// root (created on demand); a path without a drive ("\x") is on drive c;
// relative, drive-relative ("c:x") and UNC paths map to an empty path, as do
// names with ':' beyond the drive, NUL, or only dots. Each further name
// matches an existing entry ignoring ASCII case (as Windows would), else is
// taken as written; ".." may step back but never above the drive folder.
std::filesystem::path MapWindowsPath(std::string_view windowsPath);

enum class UserFolder { Documents, Pictures, Desktop, Config, Data, Cache };
// XDG user folders (XDG_*_HOME / xdg-user-dirs, with the usual fallbacks).
// Documents, Pictures and Desktop come from XDG_<NAME>_DIR in the environment,
// else from $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/<Name>. Relative
// settings are ignored. The folder is created (0700) when missing; empty path
// when there is no home.
std::filesystem::path LocateUser(UserFolder which);

// The suite's per-user settings folder (created on demand, 0700):
// <XDG config>/tq482, or <root>/user when TQ482_ROOT is set, so tests and
// demos that point TQ482_ROOT elsewhere never touch the user's real settings.
std::filesystem::path LocateUserSettings();

}  // namespace tq482::platform
