// Profile files on disk: whole-file reads, and read-modify-write cycles under
// the file's write lock ending in an atomic replacement.
#include "platform/ini/profile.h"
#include "platform/ini/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace tq482::platform {
namespace {

// Missing is kept apart from Failed so that an edit can treat an absent file as a new, empty
// profile while a real read error aborts the edit.
enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadBytes(const fs::path& file, std::string& out) {
    out.clear();
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Only ENOENT counts as missing; errors such as a denied permission are failures.
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    ReadResult result = ReadResult::Ok;
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) out.append(buf, size_t(n));
        else if (n == 0) break;
        else if (errno != EINTR) {
            result = ReadResult::Failed;
            break;
        }
    }
    close(fd);
    return result;
}

// The file the profile really lives in: a symbolic link is followed so the
// rename replaces its target and keeps the link.
fs::path TargetOf(const fs::path& file) {
    std::error_code ec;
    // The link is resolved only when the given path is itself a link. canonical follows the whole
    // chain; if it fails, the link path is used as it stands.
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        fs::path target = fs::canonical(file, ec);
        if (!ec) return target;
    }
    return file;
}

}  // namespace

IniEditor ReadProfile(const fs::path& file) {
    std::string bytes;
    // The read result is ignored here, so a file that cannot be opened reads as an empty 8-bit
    // profile.
    ReadBytes(file, bytes);
    return IniEditor(std::string_view(bytes));
}

bool EditProfile(const fs::path& path, const std::function<bool(IniEditor&)>& edit,
                 IniEncoding newFileEncoding) {
    fs::path file = TargetOf(path);
    // A path with no file name, such as one ending in a separator, cannot name a lock file or be
    // renamed over.
    if (file.filename().empty()) return false;
    // The lock is taken before the read, so no other writer can change the file between this read
    // and the replacement.
    FileWriteLock lock(file);
    if (!lock.locked()) return false;
    std::string bytes;
    ReadResult read = ReadBytes(file, bytes);
    if (read == ReadResult::Failed) return false;
    // Both a missing and an empty file start in newFileEncoding; a non-empty file keeps the
    // encoding detected from its bytes.
    IniEditor editor = bytes.empty() ? IniEditor(newFileEncoding) : IniEditor(std::string_view(bytes));
    if (!edit(editor)) return false;
    // An edit that changed nothing succeeds without rewriting the file, so the file's timestamp
    // stays as it was.
    if (!editor.modified()) return true;
    return ReplaceFileContents(file, editor.Serialize());
}

std::string GetProfileString(const fs::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultValue) {
    IniEditor profile = ReadProfile(file);
    const std::string* value = profile.Find(section, key);
    if (!value) return std::string(defaultValue);
    std::string_view v = *value;
    // Quotes are removed only when the same quote character is both first and last: 'abc' gives
    // abc, while 'abc" and a lone " are returned unchanged.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

int GetProfileInt(const fs::path& file, std::string_view section, std::string_view key,
                  int defaultValue) {
    std::string value = GetProfileString(file, section, key, "");
    // An empty value, including "" once its quotes are removed, gives defaultValue; a non-numeric
    // value such as abc gives 0.
    return value.empty() ? defaultValue : ParseProfileInt(value);
}

bool WriteProfileString(const fs::path& file, std::string_view section, std::string_view key,
                        const std::string* value, IniEncoding newFileEncoding) {
    return EditProfile(
        file,
        [&](IniEditor& ini) {
            // A null value deletes the key. This reports success even when the key or file is
            // absent; the editor stays unmodified, so no file is created.
            if (!value) {
                ini.Delete(section, key);
                return true;
            }
            return ini.Set(section, key, *value);
        },
        newFileEncoding);
}

bool DeleteProfileSection(const fs::path& file, std::string_view section) {
    // No encoding is passed, so the default applies; when the section is absent nothing changes
    // and no file is created.
    return EditProfile(file, [&](IniEditor& ini) {
        ini.DeleteSection(section);
        return true;
    });
}

std::vector<std::string> GetProfileKeys(const fs::path& file, std::string_view section) {
    return ReadProfile(file).Keys(section);
}

std::vector<std::string> GetProfileSections(const fs::path& file) {
    return ReadProfile(file).Sections();
}

}  // namespace tq482::platform
