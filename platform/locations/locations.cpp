/*
 * Maps logical locations onto folders under one private root and onto the user's XDG folders. The
 * root is TQ482_ROOT, or else the XDG state folder plus "tq482"; it is made absolute, then created
 * and checked on every call before anything below it is returned. Locate returns fixed subfolders
 * that mimic a Windows drive tree. MapWindowsPath turns drive paths into paths in that tree,
 * matching existing entries case-insensitively. Locate, LocateUser and LocateUserSettings create
 * the folder they return, and every function returns an empty path on failure.
 */
#include "platform/locations/locations.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tq482::platform {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path HomeDir() {
    std::string home = Env("HOME");
    // A non-empty HOME is used as given; the password database is read only when HOME is unset or
    // empty.
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// An XDG base directory: the variable when it holds an absolute path, else
// $HOME/<fallback>.
fs::path XdgBase(const char* var, const char* fallback) {
    fs::path p = Env(var);
    // A relative value in the variable is ignored and the fallback under the home folder is used
    // instead.
    if (p.is_absolute()) return p;
    fs::path home = HomeDir();
    // An empty result means no home folder was found, and callers treat it as failure.
    return home.empty() ? fs::path() : home / fallback;
}

// Creates every missing folder of an absolute path with mode 0700. Existing
// folders are left as they are. Returns false when a component is not a
// folder or cannot be made.
bool MakeFolders(const fs::path& dir) {
    fs::path partial;
    // For an absolute path the first part is "/", whose mkdir fails with EEXIST and is passed
    // over. A regular file in the middle of the path makes the next mkdir fail, so the function
    // returns false.
    for (const fs::path& part : dir) {
        partial /= part;
        if (mkdir(partial.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return false;
    }
    struct stat st{};
    // EEXIST is also returned for a regular file, so the final stat checks that the last component
    // is really a folder.
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SafeRoot(const fs::path& root) {
    struct stat st{};
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The root must be owned by the effective user or by root and must not be writable by others;
    // a group-writable root is still accepted.
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    return (st.st_mode & S_IWOTH) == 0;
}

fs::path RootPath() {
    fs::path root = Env("TQ482_ROOT");
    if (root.empty()) {
        fs::path state = XdgBase("XDG_STATE_HOME", ".local/state");
        if (state.empty()) return {};
        root = state / "tq482";
    }
    std::error_code ec;
    // A relative TQ482_ROOT is resolved against the current folder. lexically_normal can leave a
    // trailing separator, as in "/x/y/", which the next line strips; "/" itself is kept.
    root = fs::absolute(root, ec).lexically_normal();
    if (ec) return {};
    if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
    return root;
}

fs::path PreparedRoot() {
    fs::path root = RootPath();
    // Nothing is cached: each call creates the root again if needed and checks it again, so a
    // change to the environment takes effect on the next call.
    if (root.empty() || !MakeFolders(root) || !SafeRoot(root)) return {};
    return root;
}

const char* Subfolder(Location where) {
    switch (where) {
        case Location::Root: return "";
        case Location::WindowsDir: return "c/windows";
        case Location::SystemDir: return "c/windows/system32";
        case Location::SharedDocuments: return "c/users/public/documents";
        case Location::Temp: return "c/windows/temp";
        case Location::DriverDir: return "c/windows/system32/spool/drivers/x64/3";
        case Location::ProgramDir: return "c/programs/taskloom";
        case Location::RegistryStore: return "registry";
        case Location::LogDir: return "log";
        case Location::RunDir: return "run";
    }
    // Reached only for a value outside the enum's cases.
    return nullptr;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The entry of dir named like `name` ignoring ASCII case: the exact name when
// it exists, else the smallest matching name (deterministic), else `name`.
std::string MatchEntry(const fs::path& dir, const std::string& name) {
    struct stat st{};
    // lstat does not follow links, so a symbolic link with the exact name is taken as it is.
    if (lstat((dir / name).c_str(), &st) == 0) return name;
    DIR* d = opendir(dir.c_str());
    if (!d) return name;
    std::string best;
    while (const dirent* e = readdir(d)) {
        std::string_view entry = e->d_name;
        // Among the case-insensitive matches the byte-wise smallest is chosen, whatever order
        // readdir uses. Looking up "temp" with both "Temp" and "TEMP" present gives "TEMP",
        // because uppercase letters sort first.
        if (EqualsIgnoreCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    closedir(d);
    return best.empty() ? name : best;
}

// This is also true for an empty string; MapWindowsPath skips empty names before it calls this.
bool OnlyDots(std::string_view s) { return s.find_first_not_of('.') == std::string_view::npos; }

fs::path UserDirFromFile(const char* key) {
    // Lines look like: XDG_PICTURES_DIR="$HOME/Pictures"
    std::ifstream in(XdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::string line, prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        // The first line with the key wins. Blanks may come before the key, but the key must be
        // followed directly by '='.
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(start + prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            fs::path home = HomeDir();
            if (home.empty()) return {};
            // Only a leading $HOME is expanded: with HOME=/h, "$HOME/Pictures" becomes
            // /h/Pictures. Any other value that is not absolute gives an empty path.
            value = home.string() + value.substr(5);
        }
        return fs::path(value).is_absolute() ? fs::path(value) : fs::path();
    }
    return {};
}

fs::path UserDir(const char* key, const char* fallback) {
    fs::path p = Env(key);
    // The environment variable is used only when it holds an absolute path; otherwise
    // user-dirs.dirs is read, and failing that the fallback under the home folder is used.
    if (!p.is_absolute()) p = UserDirFromFile(key);
    if (p.empty()) {
        fs::path home = HomeDir();
        if (!home.empty()) p = home / fallback;
    }
    return p;
}

}  // namespace

fs::path Locate(Location where) {
    const char* sub = Subfolder(where);
    fs::path root = PreparedRoot();
    if (!sub || root.empty()) return {};
    if (!*sub) return root;
    fs::path dir = root / sub;
    return MakeFolders(dir) ? dir : fs::path();
}

fs::path MapWindowsPath(std::string_view p) {
    char drive = 'c';
    // The drive letter is lowercased, a drive that is not a letter such as "1:" is refused, and a
    // path with no drive maps to drive c.
    if (p.size() >= 2 && p[1] == ':') {
        char d = p[0];
        if (d >= 'A' && d <= 'Z') d = char(d - 'A' + 'a');
        if (d < 'a' || d > 'z') return {};
        drive = d;
        p.remove_prefix(2);
    }
    auto isSep = [](char c) { return c == '\\' || c == '/'; };
    // Only paths rooted at a separator are accepted, with or without a drive letter.
    if (p.empty() || !isSep(p[0])) return {};             // relative or "c:x"
    if (p.size() >= 2 && isSep(p[1])) return {};          // UNC "\\server\share"
    // NUL and any further ':' are refused, so "c:\a:b" fails.
    if (p.find('\0') != std::string_view::npos || p.find(':') != std::string_view::npos) return {};

    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = i;
        while (j < p.size() && !isSep(p[j])) ++j;
        std::string_view name = p.substr(i, j - i);
        i = j + 1;
        // Empty components from doubled separators and "." are skipped, and ".." drops the
        // previous part: "C:\a\..\b" keeps only "b". A ".." that would climb above the drive root
        // fails.
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (parts.empty()) return {};
            parts.pop_back();
            continue;
        }
        // Names made only of dots, such as "...", are refused.
        if (OnlyDots(name)) return {};
        parts.emplace_back(name);
    }

    fs::path root = PreparedRoot();
    if (root.empty()) return {};
    fs::path result = root / std::string(1, drive);
    if (!MakeFolders(result)) return {};
    // Each part is resolved case-insensitively in the folder built so far, so "C:\Windows\Temp"
    // maps onto existing "windows" and "temp" folders. Parts that do not exist keep their given
    // spelling, and no folder below the drive folder is created.
    for (const std::string& name : parts) result /= MatchEntry(result, name);
    return result;
}

fs::path LocateUser(UserFolder which) {
    fs::path p;
    switch (which) {
        case UserFolder::Documents: p = UserDir("XDG_DOCUMENTS_DIR", "Documents"); break;
        case UserFolder::Pictures: p = UserDir("XDG_PICTURES_DIR", "Pictures"); break;
        case UserFolder::Desktop: p = UserDir("XDG_DESKTOP_DIR", "Desktop"); break;
        case UserFolder::Config: p = XdgBase("XDG_CONFIG_HOME", ".config"); break;
        case UserFolder::Data: p = XdgBase("XDG_DATA_HOME", ".local/share"); break;
        case UserFolder::Cache: p = XdgBase("XDG_CACHE_HOME", ".cache"); break;
    }
    // Fails when the folder cannot be created or a part of its path is not a folder.
    if (p.empty() || !MakeFolders(p)) return {};
    return p;
}

fs::path LocateUserSettings() {
    fs::path dir;
    // When TQ482_ROOT is set, settings go to "user" under the prepared root instead of the user's
    // config folder.
    if (!Env("TQ482_ROOT").empty()) {
        fs::path root = PreparedRoot();
        if (root.empty()) return {};
        dir = root / "user";
    } else {
        fs::path config = LocateUser(UserFolder::Config);
        if (config.empty()) return {};
        dir = config / "tq482";
    }
    return MakeFolders(dir) ? dir : fs::path();
}

}  // namespace tq482::platform
