// Profile files on disk: whole-file reads, and writes that replace the file
// atomically while holding an exclusive lock on a sidecar lock file.
#include "platform/ini/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace tq482::platform {
namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadBytes(const fs::path& file, std::string& out) {
    out.clear();
    Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n == 0) return ReadResult::Ok;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Failed;
        out.append(buf, size_t(n));
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

mode_t NewFileMode() {
    // The process umask, read without changing it (threads may be creating
    // files at the same time).
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}

// Replaces file with bytes: a temporary file in the same folder, flushed to
// disk, then renamed over the old one, so readers see the old or the new file
// and never a mix.
bool ReplaceFile(const fs::path& file, std::string_view bytes) {
    struct stat st{};
    mode_t mode = stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    std::string tmp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    int raw = mkostemp(tmp.data(), O_CLOEXEC);
    if (raw < 0) return false;
    bool ok;
    {
        Fd fd(raw);
        ok = fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), bytes) && fdatasync(fd.get()) == 0;
    }
    if (ok && rename(tmp.c_str(), file.c_str()) == 0) return true;
    unlink(tmp.c_str());
    return false;
}

// Holds an exclusive lock on "<folder>/.<name>.lock" for as long as it lives.
// flock locks belong to the open file, so threads of one process exclude each
// other as well as other processes do.
class WriteLock {
public:
    explicit WriteLock(const fs::path& file)
        : fd_(open((file.parent_path() / ("." + file.filename().string() + ".lock")).c_str(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (fd_.get() < 0) return;
        int rc;
        while ((rc = flock(fd_.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        locked_ = rc == 0;
    }
    bool locked() const { return locked_; }

private:
    Fd fd_;
    bool locked_ = false;
};

// The file the profile really lives in: a symbolic link is followed so the
// rename replaces its target and keeps the link.
fs::path TargetOf(const fs::path& file) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        fs::path target = fs::canonical(file, ec);
        if (!ec) return target;
    }
    return file;
}

}  // namespace

IniEditor ReadProfile(const fs::path& file) {
    std::string bytes;
    ReadBytes(file, bytes);
    return IniEditor(std::string_view(bytes));
}

bool EditProfile(const fs::path& path, const std::function<bool(IniEditor&)>& edit,
                 IniEncoding newFileEncoding) {
    fs::path file = TargetOf(path);
    if (file.filename().empty()) return false;
    WriteLock lock(file);
    if (!lock.locked()) return false;
    std::string bytes;
    ReadResult read = ReadBytes(file, bytes);
    if (read == ReadResult::Failed) return false;
    IniEditor editor = bytes.empty() ? IniEditor(newFileEncoding) : IniEditor(std::string_view(bytes));
    if (!edit(editor)) return false;
    if (!editor.modified()) return true;
    return ReplaceFile(file, editor.Serialize());
}

std::string GetProfileString(const fs::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultValue) {
    IniEditor profile = ReadProfile(file);
    const std::string* value = profile.Find(section, key);
    if (!value) return std::string(defaultValue);
    std::string_view v = *value;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

int GetProfileInt(const fs::path& file, std::string_view section, std::string_view key,
                  int defaultValue) {
    std::string value = GetProfileString(file, section, key, "");
    return value.empty() ? defaultValue : ParseProfileInt(value);
}

bool WriteProfileString(const fs::path& file, std::string_view section, std::string_view key,
                        const std::string* value, IniEncoding newFileEncoding) {
    return EditProfile(
        file,
        [&](IniEditor& ini) {
            if (!value) {
                ini.Delete(section, key);
                return true;
            }
            return ini.Set(section, key, *value);
        },
        newFileEncoding);
}

bool DeleteProfileSection(const fs::path& file, std::string_view section) {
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
